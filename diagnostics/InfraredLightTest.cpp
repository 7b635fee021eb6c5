/*
 * Runs the test of an infrared tube on a motor-driven fixture and shows its curve and report.
 * Setting the mode or resetting the motor enables Start, which goes through a short timer to
 * StartTest; that checks the fields, starts the device and then prepares the curve view for the
 * run. The requirement sliders and edits keep each other in step and write to the shared
 * g_stCfgLightTest, where the tube type picks the receive or the send limits. Motor moves are
 * followed by polling a step counter. Closing the window stops the device before scanning is
 * restarted.
 */
#include "diagnostics/InfraredLightTest.h"

#include "store/ConfigAccess.h"
#include "gui/GuiHelpers.h"
#include "store/Log.h"
#include "devices/IRTube.h"
#include "diagnostics/LightImgWidget.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRegExpValidator>
#include <QScreen>
#include <QSlider>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>

// Holds the name last chosen in the save dialog, also when writing that picture failed.
char g_gui_szMultiImgName[CFG_PATH_SIZE] = {0};

namespace {
// Used for the fixed window size and for the grabbed area, so a saved picture covers the whole
// window.
const int kSaveSize = 750;
// When set, it replaces the file dialog, so a save can run without an operator. Setting an empty
// function brings the file dialog back.
LightSaveDialogFn g_fnSaveDialog;

QString AskSaveName(QWidget* parent, const QString& dir, const QString& filter) {
    if (g_fnSaveDialog) return g_fnSaveDialog(parent, dir, filter);
    return QFileDialog::getSaveFileName(parent, QString(), dir, filter);
}

// The integer of an edit's text; false when it is no integer.
bool EditInt(const QLineEdit* e, int* pOut) {
    // An empty text, other characters or a number too large for int all clear ok, and *pOut then
    // keeps its old value.
    bool ok = false;
    const int v = e->text().toInt(&ok, 10);
    if (ok) *pOut = v;
    return ok;
}
}  // namespace

void InfraredLightTest_SetSaveDialog(LightSaveDialogFn fn) { g_fnSaveDialog = std::move(fn); }

InfraredLightTest::InfraredLightTest() {
    setWindowTitle(GetLangStr(609));
    setWindowFlags(Qt::WindowCloseButtonHint);
    setFixedSize(kSaveSize, kSaveSize);
    InitUi();
    // Works because the fixed size is already set. On a 1920 x 1080 screen the centres are (959,
    // 539) and (374, 374), so the window goes to (585, 165).
    if (QScreen* s = QApplication::primaryScreen()) move(s->geometry().center() - rect().center());
}

void InfraredLightTest::InitUi() {
    // Everything fits the fixed 750 x 750 window: rows of 26 pixels, small gaps.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(4);
    // Width 0 leaves the size to the layout, here and in the edit helper below.
    auto label = [this](const QString& text, int width = 0) {
        auto* l = new QLabel(text, this);
        if (width > 0) l->setMinimumWidth(width);
        return l;
    };
    auto edit = [this](int width = 0, bool readOnly = false) {
        auto* e = new QLineEdit(this);
        if (width > 0) e->setFixedWidth(width);
        e->setFixedHeight(26);
        e->setReadOnly(readOnly);
        return e;
    };
    // Digits with at least one that is not zero: 16 and 010 match, 0 and -5 do not.
    const QRegExp positive(QStringLiteral("^[0-9]*[1-9][0-9]*$"));

    // row 1: tube type, set, centre samples, remark
    auto* r1 = new QHBoxLayout;
    m_cbLightType = new QComboBox(this);
    m_cbLightType->setMinimumWidth(130);
    m_cbLightType->setFixedHeight(26);
    // The order of the two entries matters: index 0 stands for the receive limits and mode 0,
    // index 1 for the send limits and mode 1.
    m_cbLightType->addItem(GetLangStr(560));
    m_cbLightType->addItem(GetLangStr(554));
    m_btnSet = new QPushButton(QStringLiteral("设置"), this);
    m_btnSet->setFixedSize(80, 26);
    // Read-only for the operator, yet StartTest parses its text like the other number fields.
    leCenterSampleNum = edit(45, true);
    leCenterSampleNum->setText(QStringLiteral("400"));
    m_leRemark = edit(200);
    r1->addWidget(label(GetLangStr(659)));
    r1->addWidget(m_cbLightType);
    r1->addWidget(m_btnSet);
    r1->addWidget(label(QStringLiteral("中心点采样个数")));
    r1->addWidget(leCenterSampleNum);
    r1->addWidget(label(QStringLiteral("备注")));
    r1->addWidget(m_leRemark);
    column->addLayout(r1);

    // row 2: test parameters and the reference gains
    auto* r2 = new QHBoxLayout;
    leScanCircle = edit(45);
    leScanCircle->setValidator(new QRegExpValidator(positive, leScanCircle));
    leScanCircle->setText(QStringLiteral("1"));
    // Has no validator because a negative count is allowed: the sign gives the direction of the
    // motor.
    leRotate = edit(50);
    leRotate->setText(QStringLiteral("1320"));
    leSampleCircle = edit(45);
    leSampleCircle->setValidator(new QRegExpValidator(positive, leSampleCircle));
    leSampleCircle->setText(QStringLiteral("16"));
    // StartTest fills the four gain edits with the values the device returns; they are not inputs
    // to the test.
    m_leStdRcvGain = edit(60);
    m_leStdSndGain = edit(60);
    r2->addWidget(label(GetLangStr(607)));
    r2->addWidget(leScanCircle);
    r2->addWidget(label(GetLangStr(608)));
    r2->addWidget(leRotate);
    r2->addWidget(label(GetLangStr(614)));
    r2->addWidget(leSampleCircle);
    r2->addWidget(label(QStringLiteral("固定端接收管增益")));
    r2->addWidget(m_leStdRcvGain);
    r2->addWidget(label(QStringLiteral("固定端发射管增益")));
    r2->addWidget(m_leStdSndGain);
    column->addLayout(r2);

    // rows 3 and 4: currents and the gains of the tube under test
    auto* r3 = new QHBoxLayout;
    m_leTestSndElec = edit();
    m_leStdSndElec = edit();
    r3->addWidget(label(QStringLiteral("测试端发射管电流(mA)"), 150));
    r3->addWidget(m_leTestSndElec);
    r3->addWidget(label(QStringLiteral("固定端发射管电流(mA)"), 150));
    r3->addWidget(m_leStdSndElec);
    column->addLayout(r3);
    auto* r4 = new QHBoxLayout;
    m_leRcvGain = edit();
    m_leSndGain = edit();
    r4->addWidget(label(QStringLiteral("测试端接收管增益"), 150));
    r4->addWidget(m_leRcvGain);
    r4->addWidget(label(QStringLiteral("测试端发射管增益"), 150));
    r4->addWidget(m_leSndGain);
    column->addLayout(r4);

    // rows 5 and 6: the requirements
    auto slider = [this](int max, int value) {
        auto* s = new QSlider(Qt::Horizontal, this);
        // The range must come before the value: a new slider ends at 99 and would cut a larger
        // value down.
        s->setRange(0, max);
        s->setFixedWidth(110);
        s->setValue(value);
        return s;
    };
    // The receive limits are shown first because the type box starts at index 0.
    const CFGLIGHTTEST& lt = g_stCfgLightTest;
    m_leMinValuePercent = edit(50);
    m_leMinValuePercent->setText(QString::number(lt.minvaluepercent));
    m_slMinValuePercent = slider(100, lt.minvaluepercent);
    m_leMinAngleNeed = edit(50);
    m_leMinAngleNeed->setText(QString::number(lt.recvminangle));
    m_slMinAngleNeed = slider(180, lt.recvminangle);
    m_leMinValueNeed = edit(50);
    m_leMinValueNeed->setText(QString::number(lt.recvminvalue));
    m_slMinValueNeed = slider(4096, lt.recvminvalue);
    auto* r5 = new QHBoxLayout;
    r5->addWidget(label(QStringLiteral("最小可用信号百分比"), 150));
    r5->addWidget(m_leMinValuePercent);
    r5->addWidget(m_slMinValuePercent);
    r5->addWidget(label(QStringLiteral("可用角度要求")));
    r5->addWidget(m_leMinAngleNeed);
    r5->addWidget(m_slMinAngleNeed);
    r5->addStretch();
    column->addLayout(r5);
    auto* r6 = new QHBoxLayout;
    r6->addWidget(label(QStringLiteral("最小可用信号幅度要求"), 150));
    r6->addWidget(m_leMinValueNeed);
    r6->addWidget(m_slMinValueNeed);
    r6->addStretch();
    column->addLayout(r6);

    // rows 7 and 8: the curve view and the report
    m_pView = new LightImgWidget(this, this);
    column->addWidget(m_pView);
    m_teResult = new QTextEdit(this);
    m_teResult->setReadOnly(true);
    m_teResult->setFixedSize(620, 170);
    column->addWidget(m_teResult);

    // row 9: the buttons
    auto button = [this](const QString& text, bool enabled) {
        auto* b = new QPushButton(text, this);
        b->setFixedSize(80, 40);
        b->setEnabled(enabled);
        return b;
    };
    m_btnReset = button(GetLangStr(610), true);
    // Enabled once the mode has been set or a reset move has been accepted.
    m_btnStart = button(GetLangStr(542), false);
    m_btnStepForward = button(GetLangStr(612), true);
    m_btnStepBackward = button(GetLangStr(613), true);
    m_btnStop = button(GetLangStr(548), true);
    // Enabled by pressing Start and disabled again when StartTest fails.
    m_btnSave = button(GetLangStr(478), false);
    m_btnClose = AddCloseButton(this);
    m_btnClose->setFixedSize(80, 40);
    auto* r9 = new QHBoxLayout;
    for (QPushButton* b : {m_btnReset, m_btnStart, m_btnStepForward, m_btnStepBackward, m_btnStop, m_btnSave}) {
        r9->addWidget(b);
        r9->addStretch();
    }
    r9->addWidget(m_btnClose);
    column->addLayout(r9);

    // rows 10 and 11: status and the reset's progress
    m_statusBar = new QStatusBar(this);
    m_statusBar->setFixedHeight(30);
    m_statusBar->setSizeGripEnabled(false);
    m_labStatus = new QLabel(this);
    m_statusBar->addWidget(m_labStatus, 1);
    column->addWidget(m_statusBar);
    // the reset's progress at the right of the status line
    m_progressBar = new QProgressBar(this);
    m_progressBar->setFixedWidth(250);
    m_statusBar->addPermanentWidget(m_progressBar);
    m_progressBar->hide();

    m_startTimer = new QTimer(this);
    m_startTimer->setSingleShot(true);
    m_progressTimer = new QTimer(this);

    // The signals are connected after everything is built. Adding the first entry to the type box
    // already changes its index, and the slot for that uses sliders and a view which did not exist
    // at that point.
    connect(m_cbLightType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &InfraredLightTest::DealWithSelectLightType);
    connect(m_btnSet, &QPushButton::clicked, this, &InfraredLightTest::DealWithSet);
    // Slider and edit do not call each other endlessly: setText raises no editingFinished, and a
    // slider set to the value it already has raises no valueChanged.
    connect(m_slMinValuePercent, &QSlider::valueChanged, this, &InfraredLightTest::SetMinValuePercentLineEditValue);
    connect(m_leMinValuePercent, &QLineEdit::editingFinished, this,
            &InfraredLightTest::SlotMinValuePercentEditingFinished);
    connect(m_slMinAngleNeed, &QSlider::valueChanged, this, &InfraredLightTest::SetMinAngelNeedLineEditValue);
    connect(m_leMinAngleNeed, &QLineEdit::editingFinished, this, &InfraredLightTest::SlotMinAngelNeedEditingFinished);
    connect(m_slMinValueNeed, &QSlider::valueChanged, this, &InfraredLightTest::SetMinValueNeedLineEditValue);
    connect(m_leMinValueNeed, &QLineEdit::editingFinished, this, &InfraredLightTest::SlotMinValueNeedEditingFinished);
    connect(m_btnReset, &QPushButton::clicked, this, &InfraredLightTest::DealWithReset);
    connect(m_btnStart, &QPushButton::clicked, this, &InfraredLightTest::DealWithStart);
    connect(m_btnStepForward, &QPushButton::clicked, this, &InfraredLightTest::DealWithStepForward);
    connect(m_btnStepBackward, &QPushButton::clicked, this, &InfraredLightTest::DealWithStepBackward);
    connect(m_btnStop, &QPushButton::clicked, this, &InfraredLightTest::DealWithStop);
    connect(m_btnSave, &QPushButton::clicked, this, &InfraredLightTest::DealWithSave);
    connect(m_startTimer, &QTimer::timeout, this, &InfraredLightTest::StartTest);
    connect(m_progressTimer, &QTimer::timeout, this, &InfraredLightTest::UpdateProgress);
}

void InfraredLightTest::StatusError(const QString& text) { m_labStatus->setText(FormatErrorText(text)); }
void InfraredLightTest::StatusOk(const QString& text) { m_labStatus->setText(FormatOkText(text)); }

void InfraredLightTest::ClearTestResult() { m_teResult->clear(); }
void InfraredLightTest::AppendTestResult(const QString& text) { m_teResult->append(text); }
// Index 0 is the sending tube on the test side, 1 the one on the fixed side; other values are
// ignored.
void InfraredLightTest::SetSndElecLineEditText(int index, const QString& text) {
    if (index == 0) m_leTestSndElec->setText(text);
    else if (index == 1) m_leStdSndElec->setText(text);
}

void InfraredLightTest::DealWithSet() {
    // Anything but the second entry, including no selection (-1), becomes mode 0.
    const int mode = m_cbLightType->currentIndex() == 1 ? 1 : 0;
    if (IRTubeDevTestSwitchMode_Start(mode) == 0) {
        StatusOk(QStringLiteral("设置模式成功"));
        m_btnStart->setEnabled(true);
    } else {
        // A failure leaves the Start button as it was, so an earlier success still counts.
        DebugLog(LOG_GUI, "InfraredLightTest::DealWithSet", 6, "  IRTubeDevTestSwitchMode_Start(%d) Failed", mode);
        StatusError(QStringLiteral("设置模式失败"));
    }
}

void InfraredLightTest::DealWithStart() {
    // Enabled ahead of the result; StartTest takes it back if the run does not start.
    m_btnSave->setEnabled(true);
    // The slot runs after control returns to the event loop, so the status clear below comes
    // before any message from StartTest.
    m_startTimer->start(1);
    PageStatusClear(m_labStatus);
}

void InfraredLightTest::StartTest() {
    const char* fn = "InfraredLightTest::StartTest";
    bool started = false;
    // The loop runs once; break serves as the jump to the common clean-up after it.
    do {
        const struct {
            QLineEdit* e;
            int textId;
        } required[] = {{leScanCircle, 607}, {leRotate, 608}, {leSampleCircle, 614}};
        bool empty = false;
        // The first empty field is named in the status line and ends the check.
        for (const auto& r : required)
            if (r.e->text().isEmpty()) {
                StatusError(GetLangStr(r.textId) + GetLangStr(599));
                empty = true;
                break;
            }
        if (empty) break;
        const struct {
            QLineEdit* e;
            int* p;
            const char* name;
        } fields[] = {{leScanCircle, &m_nScanCircle, "leScanCircle"},
                      {leRotate, &m_nStepNum, "leRotate"},
                      {leSampleCircle, &m_nSampleCircle, "leSampleCircle"},
                      {leCenterSampleNum, &m_nCenterSampleNum, "leCenterSampleNum"}};
        bool bad = false;
        // EditInt writes straight into the members, so when the second field fails, the first has
        // already taken its new value.
        for (const auto& f : fields)
            if (!EditInt(f.e, f.p)) {
                DebugLog(LOG_GUI, fn, 6, "  %s: %s to Int Error", f.name, f.e->text().toUtf8().constData());
                bad = true;
                break;
            }
        if (bad) break;
        m_nLightType = m_cbLightType->currentIndex();
        const int flag = m_nLightType == 1 ? 1 : 0;
        // The step count goes to the device with its sign. The four gains come back through the
        // pointers and are shown after a return of 0.
        const int r = IRTubeDevTest_Start(m_nScanCircle, m_nStepNum, m_nSampleCircle, flag, &SndGain, &RcvGain,
                                          &StdSndGain, &StdRcvGain);
        if (r != 0) {
            DebugLog(LOG_GUI, fn, 6, "  call ComInterface IRTubeDevTest_Start failed, nRet :%d", r);
            StatusError(GetLangStr(547));
            break;
        }
        // Six significant digits: 1.234567 is shown as 1.23457.
        m_leRcvGain->setText(QString::number(RcvGain, 'g', 6));
        m_leSndGain->setText(QString::number(SndGain, 'g', 6));
        m_leStdRcvGain->setText(QString::number(StdRcvGain, 'g', 6));
        m_leStdSndGain->setText(QString::number(StdSndGain, 'g', 6));
        // The view is reset after the device has accepted the start, so a failed start leaves the
        // earlier curve and report in place. The refresh timer comes last, when type, counts and
        // flags already belong to the new run.
        m_pView->SetLightType(m_nLightType);
        m_pView->SetCenterSampleNum(m_nCenterSampleNum);
        m_pView->DeleteImage();
        ClearTestResult();
        // The view gets the size without the direction: -1320 becomes 1320.
        m_pView->SetTotalStepNum(m_nStepNum < 0 ? -m_nStepNum : m_nStepNum);
        m_pView->SetResetDone(0);
        m_pView->SetNeedAnalyse(1);
        m_pView->SetTestRunning(1);
        m_pView->SetNoiseValue(0);
        m_pView->StartRefreshTimer(100);
        started = true;
    } while (false);
    // Undoes what DealWithStart did in advance.
    if (!started) {
        m_btnStart->setEnabled(true);
        m_btnSave->setEnabled(false);
    }
}

void InfraredLightTest::DealWithStop() {
    const int r = IRTubeDevTest_Stop();
    // The polling ends whatever the device answered, while the view is marked as not running after
    // a return of 0 and otherwise stays as it is.
    m_progressBar->hide();
    m_progressTimer->stop();
    if (r == 0) m_pView->SetTestRunning(0);
    else DebugLog(LOG_GUI, "InfraredLightTest::DealWithStop", 3, "   call Com Interface: IRTubeDevTest_Stop Error, nRet:%d", r);
}

void InfraredLightTest::DealWithReset() {
    int a = 0;
    if (!EditInt(leRotate, &a)) {
        StatusError(GetLangStr(610) + GetLangStr(611));
        return;
    }
    // The reset turns back by the step count of a run: 1320 in the edit asks for -1320.
    // UpdateProgress derives its target from this member.
    m_nResetStepNum = -a;
    const int r = IRTubeTestMotor_Reset(-a);
    if (r == 0) {
        m_btnStart->setEnabled(true);
        const int n = a < 0 ? -a : a;
        // With a count of 0 the equal limits make Qt show a busy bar, and the first UpdateProgress
        // ends it because the target 0 is already reached.
        m_progressBar->setRange(0, n);
        m_progressBar->setValue(0);
        m_progressBar->show();
        m_progressTimer->start(100);
    } else {
        DebugLog(LOG_GUI, "InfraredLightTest::DealWithReset", 3, "   IRTubeTestMotor_Reset Error, nRet:%d", r);
        StatusError(GetLangStr(610) + GetLangStr(611));
    }
}

void InfraredLightTest::UpdateProgress() {
    const int target = m_nResetStepNum < 0 ? -m_nResetStepNum : m_nResetStepNum;
    const int now = g_ulIrTubeResetCurRotateNum.load();
    // QProgressBar ignores values outside its range, so a counter that overshoots, say 1325 of
    // 1320, is cut to 1320 to fill the bar.
    m_progressBar->setValue(now < target ? now : target);
    // Tested before the reader's state, so a reader that has ended after reaching the count is
    // reported as a success.
    if (now >= target) {
        m_progressTimer->stop();
        m_progressBar->hide();
        StatusOk(GetLangStr(610) + GetLangStr(591));
    } else if (IRTube_ReaderRunning() == 0) {
        // the move reader ended before the count (the fixture fell silent)
        m_progressTimer->stop();
        m_progressBar->hide();
        StatusError(GetLangStr(610) + GetLangStr(546));
    }
}

void InfraredLightTest::StepMove(bool bForward) {
    int a = 0;
    if (!EditInt(leRotate, &a)) {
        StatusError(GetLangStr(bForward ? 612 : 613) + GetLangStr(611));
        return;
    }
    // Forward follows the sign of the step count: 1320 steps by +10 and -1320 by -10, and backward
    // is the opposite. A count of 0 is treated like a negative one.
    const int forward = a > 0 ? 10 : -10;
    // Uses the same motor call as the reset, but neither the progress bar nor m_nResetStepNum is
    // touched.
    const int r = IRTubeTestMotor_Reset(bForward ? forward : -forward);
    if (r != 0) DebugLog(LOG_GUI, "InfraredLightTest::StepMove", 3, "   IRTubeTestMotor_Reset Error, nRet:%d", r);
}
void InfraredLightTest::DealWithStepForward() { StepMove(true); }
void InfraredLightTest::DealWithStepBackward() { StepMove(false); }

void InfraredLightTest::DealWithSelectLightType(int index) {
    m_nLightType = index;
    const CFGLIGHTTEST& lt = g_stCfgLightTest;
    // Angle and value have separate limits per type. The signal percentage is shared by both
    // types, so its slider stays as it is.
    const int angle = index == 0 ? lt.recvminangle : lt.sendminangle;
    const int value = index == 0 ? lt.recvminvalue : lt.sendminvalue;
    // the sliders show the values of the new type without storing them again
    m_slMinAngleNeed->blockSignals(true);
    m_slMinValueNeed->blockSignals(true);
    m_slMinAngleNeed->setValue(angle);
    m_slMinValueNeed->setValue(value);
    m_slMinAngleNeed->blockSignals(false);
    m_slMinValueNeed->blockSignals(false);
    // The blocked sliders did not update their edits, so the texts are set here.
    m_leMinAngleNeed->setText(QString::number(angle));
    m_leMinValueNeed->setText(QString::number(value));
    m_pView->SetLightType(index);
    m_pView->update();
}

void InfraredLightTest::SetMinValuePercentLineEditValue(int v) {
    g_stCfgLightTest.minvaluepercent = v;
    m_leMinValuePercent->setText(QString::number(v));
}
// Writes to the limit of the type selected at this moment, which is why the type switch must block
// this slider's signals.
void InfraredLightTest::SetMinAngelNeedLineEditValue(int v) {
    (m_cbLightType->currentIndex() == 0 ? g_stCfgLightTest.recvminangle : g_stCfgLightTest.sendminangle) = v;
    m_leMinAngleNeed->setText(QString::number(v));
}
void InfraredLightTest::SetMinValueNeedLineEditValue(int v) {
    (m_cbLightType->currentIndex() == 0 ? g_stCfgLightTest.recvminvalue : g_stCfgLightTest.sendminvalue) = v;
    m_leMinValueNeed->setText(QString::number(v));
}
void InfraredLightTest::SlotMinValuePercentEditingFinished() {
    // The slider limits the number and its slot writes the result back: with the slider at 40,
    // typing 250 moves it to 100, stores 100 and changes the edit to 100.
    m_slMinValuePercent->setValue(m_leMinValuePercent->text().toInt());
}
void InfraredLightTest::SlotMinAngelNeedEditingFinished() {
    // A text that is no number counts as 0, and 200 is cut to the slider's end at 180.
    m_slMinAngleNeed->setValue(m_leMinAngleNeed->text().toInt());
}
void InfraredLightTest::SlotMinValueNeedEditingFinished() {
    // Same path with an upper end of 4096.
    m_slMinValueNeed->setValue(m_leMinValueNeed->text().toInt());
}

void InfraredLightTest::DealWithSave() {
    const char* fn = "InfraredLightTest::DealWithSave";
    PageStatusClear(m_labStatus);
    // Taken before the dialog opens, so the picture shows the window as it was when Save was
    // pressed, however long the choice of a name takes.
    const QPixmap pic = grab(QRect(0, 0, kSaveSize, kSaveSize));
    const QString name = AskSaveName(this, QString::fromUtf8(g_gui_szLightImgPath), QStringLiteral("PNG (*.png);;BMP (*.bmp)"));
    // An empty name means the dialog was cancelled; the stored name and folder stay unchanged.
    if (name.isEmpty()) return;
    snprintf(g_gui_szMultiImgName, sizeof(g_gui_szMultiImgName), "%s", name.toUtf8().constData());
    const QString msg = GetLangStr(590) + name;
    // Qt picks the format from the ending of the name.
    if (!pic.save(name)) {
        DebugLog(LOG_GUI, fn, 3, "   Save Image to %s error", name.toUtf8().constData());
        StatusError(msg + GetLangStr(546));
        return;
    }
    // "D:/pics/a.png" gives "D:/pics". The folder is remembered after a successful save, and the
    // next dialog opens there.
    const QByteArray folder = name.left(name.lastIndexOf('/')).toUtf8();
    // The size is counted in UTF-8 bytes, where a Chinese character usually takes three. Strictly
    // smaller leaves one zero byte from the memset as the terminator.
    if (folder.size() < static_cast<int>(sizeof(g_gui_szLightImgPath))) {
        memset(g_gui_szLightImgPath, 0, sizeof(g_gui_szLightImgPath));
        memcpy(g_gui_szLightImgPath, folder.constData(), static_cast<size_t>(folder.size()));
    } else {
        DebugLog(LOG_GUI, fn, 3, "   folder of %s too long for the picture path, the old one kept",
                 name.toUtf8().constData());
    }
    StatusOk(msg + GetLangStr(591));
}

void InfraredLightTest::closeEvent(QCloseEvent* e) {
    PageCloseEvent(e);
    // Ends the polling of a reset that is still running; the window may close in the middle of a
    // move.
    m_progressTimer->stop();
    // Called whether or not a test was started. An error is logged, and scanning is restarted all
    // the same.
    const int r = IRTubeDevTest_Stop();
    if (r != 0) DebugLog(LOG_GUI, "InfraredLightTest::closeEvent", 3, "   call Com Interface: IRTubeDevTest_Stop Error, nRet:%d", r);
    PageRestartScan();
}
