/*
 * Lets the user edit a capacitive board's settings and turns each button press into one queued
 * command. The sliders and check boxes hold the values: the edits only mirror the sliders, and
 * SendCommand never reads an edit. SendCommand disables the other two buttons and starts the
 * command's timer; then either QueryTick finds the command taken or CloseQuery runs out of time,
 * and both stop the timer and enable the buttons again. The constructor must build the form and
 * read the mode before it loads the values, because loading needs both.
 */
#include "devicedialogs/SetCapSensitivity.h"

#include "store/ConfigAccess.h"
#include "store/Log.h"
#include "devicedialogs/DialogConfigFile.h"
#include "devices/CapHidRequest.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/Screens.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Numbers of the interface texts, passed to GetLangStr or the status helpers; they have to match
// the language table.
enum {
    kTextOk = 206, kTextDefault = 658, kTextTitle = 724, kTextGroup = 725, kTextSave = 726,
    kTextSending = 728, kTextSendingDefault = 729, kTextHigh = 730, kTextLow = 731,
    kTextRealTime = 829, kTextEdge = 830, kTextCover = 831, kTextStylus = 832, kTextSensitivity = 833,
};
// Each number less one is also the index of the command's timer, poll interval and time-out, so
// they must stay 1 to 3. Save is 2: it uses m_apQueryTimer[1], which by default polls every 1000
// ms for up to 120000 ms.
const int kCmdApply = 1, kCmdSave = 2, kCmdDefault = 3;

QSlider* NewSlider(QWidget* parent, const char* name, int lo, int hi) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(name);
    s->setRange(lo, hi);
    // Qt's default page step is 10; with 1, Page Up and Page Down move the value by a single unit.
    s->setPageStep(1);
    return s;
}
QLineEdit* NewEdit(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setFixedWidth(50);
    return e;
}
}  // namespace

// The value is not range-checked here; on_okButton_clicked passes the slider's value, which is
// already within 0..255.
bool SaveCapSensitivityValue(int value) {
    CDialogConfigFile file;
    file.Ini().SetValue("CAPPARAM/sensivityvalue", value);
    return file.Finish("SaveCapSensitivityValue");
}

SetCapSensitivity::SetCapSensitivity(QWidget* parent)
    : CToolPage<QWidget>(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
    BuildForm();
    setWindowTitle(GetLangStr(kTextTitle));
    // Must be set before InitTexts, because LoadValues chooses its source by the mode. It is read
    // once, so an open page keeps its mode even if the pool slot changes.
    m_nMode = g_cPool.ConInfo[0].subType;
    DebugLog(LOG_GUI, "SetCapSensitivity::SetCapSensitivity", 6, "  page mode(%d)", m_nMode);
    InitTexts();
    setFixedWidth(370);
    setMinimumHeight(151);
    setMaximumHeight(320);
    adjustSize();
    // Needs the final size, so it follows InitTexts and adjustSize. On a screen 1920 wide the 370
    // wide page starts at x = (1920 - 370) / 2 = 775. While either screen size is still 0 the page
    // is not moved.
    if (g_nMainScreenX > 0 && g_nMainScreenY > 0) move((g_nMainScreenX - width()) / 2, (g_nMainScreenY - height()) / 2);
    // One timer per command, owned by the page. They only start in SendCommand, so opening the
    // page polls nothing.
    for (int k = 0; k < 3; ++k) m_apQueryTimer[k] = new QTimer(this);
    connect(m_apQueryTimer[0], &QTimer::timeout, this, &SetCapSensitivity::SloTQueryTimerOut1);
    connect(m_apQueryTimer[1], &QTimer::timeout, this, &SetCapSensitivity::SloTQueryTimerOut2);
    connect(m_apQueryTimer[2], &QTimer::timeout, this, &SetCapSensitivity::SloTQueryTimerOut3);
    // With a validator set, Qt holds back editingFinished until the text is a whole number the
    // validator accepts, so a half-typed value does not move the slider.
    capSenLineEdit->setValidator(new QIntValidator(0, 255, capSenLineEdit));
    defaultButton->setCursor(Qt::PointingHandCursor);
}

// The widget pointers have no initial value in the class, so this must run before anything else
// touches them. The signals are connected at the end, before LoadValues, so the edits already
// follow the sliders when the first values arrive.
void SetCapSensitivity::BuildForm() {
    capSenGroupBox = new QGroupBox(this);
    capSenGroupBox->setObjectName("capSenGroupBox");
    capSenLabel = new QLabel(capSenGroupBox);
    capSenSlider = NewSlider(capSenGroupBox, "capSenSlider", 0, 255);
    capSenLineEdit = NewEdit(capSenGroupBox, "capSenLineEdit");
    highLabel = new QLabel(capSenGroupBox);
    lowLabel = new QLabel(capSenGroupBox);
    capRealTimeDisplay = new QLabel(capSenGroupBox);
    capRealTimeSlider = NewSlider(capSenGroupBox, "capRealTimeSlider", -127, 127);
    capRealTimeDlyEdit = NewEdit(capSenGroupBox, "capRealTimeDlyEdit");
    capEdgeSensitivity = new QLabel(capSenGroupBox);
    capEdgeSenSlider = NewSlider(capSenGroupBox, "capEdgeSenSlider", 0, 255);
    capEdgeSenEdit = NewEdit(capSenGroupBox, "capEdgeSenEdit");
    capCoverScreenLabel = new QLabel(capSenGroupBox);
    capBlackBrdCover = new QCheckBox(capSenGroupBox);
    capBlackBrdCover->setObjectName("capBlackBrdCover");
    capStylusAndEraserLabel = new QLabel(capSenGroupBox);
    capStylusAndEraser = new QCheckBox(capSenGroupBox);
    capStylusAndEraser->setObjectName("capStylusAndEraser");

    // Each value row: label, slider, edit; the scale's ends under the sensitivity slider.
    auto* g = new QGridLayout(capSenGroupBox);
    g->addWidget(capSenLabel, 0, 0);
    g->addWidget(capSenSlider, 0, 1, 1, 2);
    g->addWidget(capSenLineEdit, 0, 3);
    g->addWidget(lowLabel, 1, 1, Qt::AlignLeft);
    g->addWidget(highLabel, 1, 2, Qt::AlignRight);
    g->addWidget(capRealTimeDisplay, 2, 0);
    g->addWidget(capRealTimeSlider, 2, 1, 1, 2);
    g->addWidget(capRealTimeDlyEdit, 2, 3);
    g->addWidget(capEdgeSensitivity, 3, 0);
    g->addWidget(capEdgeSenSlider, 3, 1, 1, 2);
    g->addWidget(capEdgeSenEdit, 3, 3);
    g->addWidget(capCoverScreenLabel, 4, 0);
    g->addWidget(capBlackBrdCover, 4, 1);
    g->addWidget(capStylusAndEraserLabel, 5, 0);
    g->addWidget(capStylusAndEraser, 5, 1);
    // Both slider columns get the same stretch, so spare width goes to the sliders and the two
    // scale labels keep equal halves.
    g->setColumnStretch(1, 1);
    g->setColumnStretch(2, 1);

    statusLabel = new QLabel(this);
    statusLabel->setObjectName("statusLabel");
    statusLabel->setMinimumHeight(40);
    defaultButton = new QPushButton(this);
    defaultButton->setObjectName("defaultButton");
    defaultButton->setStyleSheet(
        "QPushButton{background:transparent;border:1px solid transparent;font-size:13px;color:rgb(0,159,239);}"
        "QPushButton:hover{color:rgb(54,199,239);border-bottom:1px solid rgb(54,199,239);}");
    okButton = new QPushButton(this);
    okButton->setObjectName("okButton");
    okButton->setMinimumSize(94, 29);
    saveButton = new QPushButton(this);
    saveButton->setObjectName("saveButton");
    saveButton->setMinimumSize(94, 29);
    for (QPushButton* b : {defaultButton, okButton, saveButton}) b->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(defaultButton);
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(saveButton);
    auto* v = new QVBoxLayout(this);
    v->addWidget(capSenGroupBox);
    v->addWidget(statusLabel);
    v->addLayout(buttons);

    // The slots are connected by hand. Their names and the object names also fit Qt's automatic
    // naming pattern, so an added call of connectSlotsByName would run each of them twice per
    // signal.
    connect(capSenSlider, &QSlider::valueChanged, this, &SetCapSensitivity::on_capSenSlider_valueChanged);
    connect(capRealTimeSlider, &QSlider::valueChanged, this, &SetCapSensitivity::on_capRealTimeSlider_valueChanged);
    connect(capEdgeSenSlider, &QSlider::valueChanged, this, &SetCapSensitivity::on_capEdgeSenSlider_valueChanged);
    connect(capSenLineEdit, &QLineEdit::editingFinished, this, &SetCapSensitivity::on_capSenLineEdit_editingFinished);
    connect(capRealTimeDlyEdit, &QLineEdit::editingFinished, this,
            &SetCapSensitivity::on_capRealTimeDlyEdit_editingFinished);
    connect(capEdgeSenEdit, &QLineEdit::editingFinished, this, &SetCapSensitivity::on_capEdgeSenEdit_editingFinished);
    connect(defaultButton, &QPushButton::clicked, this, &SetCapSensitivity::on_defaultButton_clicked);
    connect(okButton, &QPushButton::clicked, this, &SetCapSensitivity::on_okButton_clicked);
    connect(saveButton, &QPushButton::clicked, this, &SetCapSensitivity::on_saveButton_clicked);
}

// Mode 0 fills only the sensitivity row and returns; the other modes fill all five values from
// cur, a local copy, so they belong to one reading.
void SetCapSensitivity::LoadValues() {
    const QByteArray path = DialogConfigPath().toLocal8Bit();
    int value = GetConfigValue("CAPPARAM/sensivityvalue", path.constData());
    const CAPPARAM cur = CapParam_Current();
    // A stored -100 or 0 is not used as a sensitivity. With 0 in the file and a current LMD of 60,
    // the slider starts at 60.
    if (value == -100 || value == 0) value = cur.nLMD;
    if (m_nMode == 0) {
        capSenSlider->setValue(value);
        // Set directly because a slider sends valueChanged only when its value changes: at a start
        // value of 0 no signal comes and the edit would stay empty.
        capSenLineEdit->setText(QString::number(capSenSlider->value()));
        return;
    }
    capSenSlider->setValue(cur.nLMD);
    capRealTimeSlider->setValue(cur.nRealtimeValueThreshold);
    capEdgeSenSlider->setValue(cur.nEdgeSensitivity);
    capBlackBrdCover->setChecked(cur.nIsBlackBrdCover != 0);
    capStylusAndEraser->setChecked(cur.nIsStylusAndEraserOn != 0);
    capSenLineEdit->setText(QString::number(cur.nLMD));
    capRealTimeDlyEdit->setText(QString::number(cur.nRealtimeValueThreshold));
    capEdgeSenEdit->setText(QString::number(cur.nEdgeSensitivity));
}

// Also loads the values, so calling it again for new texts would overwrite changes not yet sent.
void SetCapSensitivity::InitTexts() {
    LoadValues();
    capSenGroupBox->setTitle(GetLangStr(kTextGroup));
    capSenLabel->setText(GetLangStr(kTextSensitivity));
    highLabel->setText(GetLangStr(kTextHigh));
    lowLabel->setText(GetLangStr(kTextLow));
    capRealTimeDisplay->setText(GetLangStr(kTextRealTime));
    capEdgeSensitivity->setText(GetLangStr(kTextEdge));
    capCoverScreenLabel->setText(GetLangStr(kTextCover));
    capStylusAndEraserLabel->setText(GetLangStr(kTextStylus));
    defaultButton->setText(GetLangStr(kTextDefault));
    okButton->setText(GetLangStr(kTextOk));
    saveButton->setText(GetLangStr(kTextSave));
}

// Setting an edit's text from code does not send editingFinished, so slider and edit cannot call
// each other in a loop.
void SetCapSensitivity::on_capSenSlider_valueChanged(int value) { capSenLineEdit->setText(QString::number(value)); }
void SetCapSensitivity::on_capRealTimeSlider_valueChanged(int value) {
    capRealTimeDlyEdit->setText(QString::number(value));
}
void SetCapSensitivity::on_capEdgeSenSlider_valueChanged(int value) { capEdgeSenEdit->setText(QString::number(value)); }
// Not a number gives 0; the slider clamps to its range.
void SetCapSensitivity::on_capSenLineEdit_editingFinished() { capSenSlider->setValue(capSenLineEdit->text().toInt()); }
// No validator here; the slider's range is the limit. With the slider at 10, typing -200 sets it
// to -127, and its valueChanged writes -127 back into the edit.
void SetCapSensitivity::on_capRealTimeDlyEdit_editingFinished() {
    capRealTimeSlider->setValue(capRealTimeDlyEdit->text().toInt());
}
void SetCapSensitivity::on_capEdgeSenEdit_editingFinished() { capEdgeSenSlider->setValue(capEdgeSenEdit->text().toInt()); }

// The button of command k itself is left alone and can be pressed again, which restarts its poll.
// Callers must pass the same k to disable and to enable, or the wrong pair comes back.
void SetCapSensitivity::SetCommandButtons(int k, bool enabled) {
    if (k == kCmdApply) {
        defaultButton->setEnabled(enabled);
        saveButton->setEnabled(enabled);
    } else if (k == kCmdSave) {
        defaultButton->setEnabled(enabled);
        okButton->setEnabled(enabled);
    } else {
        okButton->setEnabled(enabled);
        saveButton->setEnabled(enabled);
    }
}

// Takes the values from the form as it stands, so callers fill the form first. k must be 1 to 3,
// as it indexes the timer arrays.
void SetCapSensitivity::SendCommand(int k, int textId) {
    const int r = CAPHIDAdjustLMD_Start(k, capSenSlider->value(), capBlackBrdCover->isChecked() ? 1 : 0,
                                        capRealTimeSlider->value(), capEdgeSenSlider->value(),
                                        capStylusAndEraser->isChecked() ? 1 : 0);
    DebugLog(LOG_GUI, "SetCapSensitivity::SendCommand", 6, "  command(%d) LMD(%d): %d", k, capSenSlider->value(), r);
    QTimer* t = m_apQueryTimer[k - 1];
    if (t->isActive()) t->stop();
    PageStatusClear(statusLabel);
    PageStatusOk(statusLabel, textId);
    // CAPHID_GetCmdType takes no command number, so a poll cannot tell whose command is pending.
    // Blocking the other two buttons keeps a different command from being queued meanwhile.
    SetCommandButtons(k, false);
    t->start(m_anPollMs[k - 1]);
    // A one-off call that is not cancelled: it ends whatever poll of command k
    // still runs when it comes.
    QTimer::singleShot(m_anTimeoutMs[k - 1], this, [this, k] { CloseQuery(k); });
}

void SetCapSensitivity::on_okButton_clicked() {
    if (m_nMode == 1 || m_nMode == 2) {
        close();
        return;
    }
    if (m_nMode != 0) return;
    // File and command get the same slider value: at 120, the file stores 120 and command 1
    // carries LMD 120.
    SaveCapSensitivityValue(capSenSlider->value());
    SendCommand(kCmdApply, kTextSending);
}

void SetCapSensitivity::on_saveButton_clicked() { SendCommand(kCmdSave, kTextSending); }

void SetCapSensitivity::on_defaultButton_clicked() {
    if (m_nMode == 0) {
        // Mode 0 resets the sensitivity alone; the other four values go out as the form shows
        // them.
        capSenSlider->setValue(CapParam_Current().nLMD);
    } else if (m_nMode == 1 || m_nMode == 2) {
        const CAPPARAM c = CapParam_AtConnect();
        capSenSlider->setValue(c.nLMD);
        capRealTimeSlider->setValue(c.nRealtimeValueThreshold);
        capEdgeSenSlider->setValue(c.nEdgeSensitivity);
        capBlackBrdCover->setChecked(c.nIsBlackBrdCover != 0);
        capStylusAndEraser->setChecked(c.nIsStylusAndEraserOn != 0);
        // Read back from the sliders, so the edits show the values after clamping, which are the
        // ones SendCommand sends, even where a slider did not move and gave no signal.
        capSenLineEdit->setText(QString::number(capSenSlider->value()));
        capRealTimeDlyEdit->setText(QString::number(capRealTimeSlider->value()));
        capEdgeSenEdit->setText(QString::number(capEdgeSenSlider->value()));
    }
    SendCommand(kCmdDefault, kTextSendingDefault);
}

// Any answer other than 0 means still pending, and the timer simply ticks again. Success here
// means the command was taken; CloseQuery sets the limit on waiting.
void SetCapSensitivity::QueryTick(int k) {
    if (CAPHID_GetCmdType() != 0) return;
    m_apQueryTimer[k - 1]->stop();
    SetCommandButtons(k, true);
    PageStatusOk(statusLabel, kTextSucceeded);
}

void SetCapSensitivity::CloseQuery(int k) {
    QTimer* t = m_apQueryTimer[k - 1];
    // A stopped timer means QueryTick has already finished this command, so its success text must
    // not be replaced by a failure.
    if (!t->isActive()) return;
    t->stop();
    DebugLog(LOG_GUI, "SetCapSensitivity::CloseQuery", 3, "  command(%d) not taken in time", k);
    PageStatusError(statusLabel, kTextFailed);
    SetCommandButtons(k, true);
}

void SetCapSensitivity::SloTQueryTimerOut1() { QueryTick(kCmdApply); }
void SetCapSensitivity::SloTQueryTimerOut2() { QueryTick(kCmdSave); }
void SetCapSensitivity::SloTQueryTimerOut3() { QueryTick(kCmdDefault); }
void SetCapSensitivity::SlotCloseQueryTimer1() { CloseQuery(kCmdApply); }
