/*
 * Builds a fixed-size dialog with two coarse/fine slider pairs and hands their values to the
 * device side as one block of eight integers. A map ties a slider to its read-only edit and to its
 * element of the run-wide time array: moving a slider changes the edit, pressing set copies the
 * four positions into the array and starts the transfer. From then on statusTimer polls for the
 * result while a one-shot timer limits the wait. An active statusTimer marks a pending set, so the
 * slot that ends the wait stops it and enables the set button again.
 */
#include "diagnostics/SetLightOpenCloseTime.h"

#include "store/ConfigAccess.h"
#include "store/Log.h"
#include "devices/IRMultHid.h"
#include "irengine/IrEngine.h"
#include "pipeline/Screens.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

// Outlives the dialog, which deletes itself on close, so a dialog opened later starts with the
// times that were set last.
int g_gui_nLightOpenCloseTime[4] = {0, 0, 0, 0};
int g_gui_bLightTimeOpen = 0;

namespace {
// Text ids of the dialog.
enum {
    kLtQuit = 10, kLtSent = 498, kLtSet = 503, kLtFailed = 506, kLtTitle = 749, kLtOpen = 750, kLtClose = 751,
    kLtCoarse = 752, kLtFine = 753, kLtTimedOut = 754,
};
const int kPollMs = 1000;
const int kTimeoutMs = 60000;

// One row of a group: label, read-only edit, horizontal slider.
void MakeRow(QGroupBox* box, int y, const char* labelName, const char* editName, const char* sliderName, int max,
             QLabel** ppLabel, QLineEdit** ppEdit, QSlider** ppSlider) {
    *ppLabel = new QLabel(box);
    (*ppLabel)->setObjectName(labelName);
    (*ppLabel)->setGeometry(10, y, 102, 24);
    *ppEdit = new QLineEdit(box);
    (*ppEdit)->setObjectName(editName);
    (*ppEdit)->setGeometry(114, y, 50, 24);
    (*ppEdit)->setReadOnly(true);
    *ppSlider = new QSlider(Qt::Horizontal, box);
    (*ppSlider)->setObjectName(sliderName);
    (*ppSlider)->setGeometry(172, y, 195, 24);
    (*ppSlider)->setRange(0, max);
    // The default page step of 10 would cross most of a 0..15 range at once; with 5 the stops from
    // zero are 0, 5, 10 and 15. The 0..1000 sliders keep the default.
    if (max == 15) (*ppSlider)->setPageStep(5);
}
}  // namespace

setLightOpenCloseTime::setLightOpenCloseTime(QWidget* parent) : CToolPage<QWidget>(parent) {
    setObjectName("setLightOpenCloseTime");
    // CustomizeWindowHint drops the default decorations, so the window gets just the title and
    // close button named here.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Closing frees the object, so it has to be created with new and its pointer must not be used
    // after close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(GetLangStr(kLtTitle));

    groupBoxLightOpen = new QGroupBox(this);
    groupBoxLightOpen->setObjectName("groupBoxLightOpen");
    groupBoxLightOpen->setGeometry(10, 2, 380, 84);
    MakeRow(groupBoxLightOpen, 20, "labelOpenBig", "lineEditOpenBig", "sliderOpenBig", 15, &labelOpenBig,
            &lineEditOpenBig, &sliderOpenBig);
    MakeRow(groupBoxLightOpen, 52, "labelOpenSmall", "lineEditOpenSmall", "sliderOpenSmall", 1000, &labelOpenSmall,
            &lineEditOpenSmall, &sliderOpenSmall);
    groupBoxLightClose = new QGroupBox(this);
    groupBoxLightClose->setObjectName("groupBoxLightClose");
    groupBoxLightClose->setGeometry(10, 88, 380, 84);
    MakeRow(groupBoxLightClose, 20, "labelCloseBig", "lineEditCloseBig", "sliderCloseBig", 15, &labelCloseBig,
            &lineEditCloseBig, &sliderCloseBig);
    MakeRow(groupBoxLightClose, 52, "labelCloseSmall", "lineEditCloseSmall", "sliderCloseSmall", 1000,
            &labelCloseSmall, &lineEditCloseSmall, &sliderCloseSmall);

    labelStatus = new QLabel(this);
    labelStatus->setObjectName("labelStatus");
    labelStatus->setGeometry(10, 174, 380, 76);
    labelStatus->setWordWrap(true);
    QFont statusFont = labelStatus->font();
    statusFont.setPointSize(8);   // the status heading mark-up must fit three lines
    labelStatus->setFont(statusFont);
    horizontalLayoutWidget = new QWidget(this);
    horizontalLayoutWidget->setObjectName("horizontalLayoutWidget");
    horizontalLayoutWidget->setGeometry(225, 255, 165, 40);
    horizontalLayout = new QHBoxLayout(horizontalLayoutWidget);
    horizontalLayout->setObjectName("horizontalLayout");
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    setBtn = new QPushButton(horizontalLayoutWidget);
    setBtn->setObjectName("setBtn");
    quitBtn = new QPushButton(horizontalLayoutWidget);
    quitBtn->setObjectName("quitBtn");
    horizontalLayout->addWidget(setBtn);
    horizontalLayout->addWidget(quitBtn);

    // Each slider writes its edit; its element of the run's times changes only on set.
    m_mapSlider.insert(sliderOpenBig, {lineEditOpenBig, 0});
    m_mapSlider.insert(sliderOpenSmall, {lineEditOpenSmall, 1});
    m_mapSlider.insert(sliderCloseBig, {lineEditCloseBig, 2});
    m_mapSlider.insert(sliderCloseSmall, {lineEditCloseSmall, 3});
    for (auto it = m_mapSlider.constBegin(); it != m_mapSlider.constEnd(); ++it) {
        connect(it.key(), &QSlider::valueChanged, this, &setLightOpenCloseTime::SliderValueChanged);
        // The range was set in MakeRow before this, so a stored value outside it would be clamped
        // to the nearest end.
        it.key()->setValue(g_gui_nLightOpenCloseTime[it.value().nIndex]);
        // Needed although the slot is already connected: a new slider stands at 0, and setting 0
        // again emits no valueChanged, which would leave the edit blank.
        it.value().pEdit->setText(QString::number(it.key()->value()));
    }

    groupBoxLightOpen->setTitle(GetLangStr(kLtOpen));
    groupBoxLightClose->setTitle(GetLangStr(kLtClose));
    labelOpenBig->setText(GetLangStr(kLtCoarse));
    labelCloseBig->setText(GetLangStr(kLtCoarse));
    labelOpenSmall->setText(GetLangStr(kLtFine));
    labelCloseSmall->setText(GetLangStr(kLtFine));
    setBtn->setText(GetLangStr(kLtSet));
    quitBtn->setText(GetLangStr(kLtQuit));

    connect(&statusTimer, &QTimer::timeout, this, &setLightOpenCloseTime::CheckSetStatus);
    // Wires on_setBtn_clicked and on_quitBtn_clicked by matching the object names, so the buttons
    // must exist and be named before this call. Renaming a button or its slot breaks the link
    // without a build error.
    QMetaObject::connectSlotsByName(this);
    // Centres the 400 x 300 window: on a 1920 x 1080 screen it lands at (760, 390).
    move((g_nMainScreenX - 400) / 2, (g_nMainScreenY - 300) / 2);
    setFixedSize(400, 300);
}

setLightOpenCloseTime::~setLightOpenCloseTime() { statusTimer.stop(); }

// Finds the row through sender(), so it works as a slot only; a direct call finds no slider in the
// map and returns. The array stays as it is, so closing without set drops the moves.
void setLightOpenCloseTime::SliderValueChanged(int nValue) {
    QSlider* pSlider = qobject_cast<QSlider*>(sender());
    const auto it = m_mapSlider.constFind(pSlider);
    if (it == m_mapSlider.constEnd()) return;
    it.value().pEdit->setText(QString::number(nValue));
}

void setLightOpenCloseTime::on_setBtn_clicked() {
    const char* fn = "setLightOpenCloseTime::on_setBtn_clicked";
    PageStatusClear(labelStatus);
    // Words 0..3 are the side gains and 4..7 the times. Board types other than 13 send zero gains:
    // sliders at 2, 300, 1 and 50 then give 0, 0, 0, 0, 2, 300, 1, 50.
    int32_t block[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // Frames with bulk data take the side gains of the recognition engine's header.
    if (m_nBoardType == 13)
        for (int i = 0; i < 4; ++i) block[i] = g_cBaseInfo[0].m_stHeader.gain[i];
    // The array takes the new times before the outcome is known, so they stay there after a
    // failure or time-out as well.
    for (auto it = m_mapSlider.constBegin(); it != m_mapSlider.constEnd(); ++it)
        g_gui_nLightOpenCloseTime[it.value().nIndex] = it.key()->value();
    for (int i = 0; i < 4; ++i) block[4 + i] = g_gui_nLightOpenCloseTime[i];
    DebugLog(LOG_GUI, fn, 6, "  sidegain:(%d, %d, %d, %d)", block[0], block[1], block[2], block[3]);
    DebugLog(LOG_GUI, fn, 6, "  light time value:%d, %d, %d, %d", block[4], block[5], block[6], block[7]);
    IRMULTHID_SetIncrInfo_Start(block);
    // Stays disabled until success, failure or time-out, which keeps a second press from starting
    // another set during the poll.
    setBtn->setEnabled(false);
    statusTimer.start(kPollMs);
    // Each press asks for its own time-out; whichever comes first ends the poll running then.
    QTimer::singleShot(kTimeoutMs, this, &setLightOpenCloseTime::DealWithTimeOut);
}

// Runs on each tick of statusTimer, first one second after the press. Status 0 ends the wait as
// sent and -1 as failed; other values leave the timer running, so the time-out is what bounds
// them.
void setLightOpenCloseTime::CheckSetStatus() {
    if (IRMULTHID_GetSetIncrInfoStatus() == 0) {
        statusTimer.stop();
        PageStatusOk(labelStatus, kLtSent);
        setBtn->setEnabled(true);
        return;
    }
    if (IRMULTHID_GetSetIncrInfoStatus() == -1) {
        statusTimer.stop();
        PageStatusError(labelStatus, kLtFailed);
        setBtn->setEnabled(true);
    }
    // 1: still pending, poll again
}

void setLightOpenCloseTime::DealWithTimeOut() {
    // An inactive timer means the result has already been shown, so a late shot must not replace
    // it with the time-out text.
    if (!statusTimer.isActive()) return;
    statusTimer.stop();
    PageStatusError(labelStatus, kLtTimedOut);
    setBtn->setEnabled(true);
}

void setLightOpenCloseTime::on_quitBtn_clicked() { close(); }

// The quit button and the window's close button both end here. Stopping the timer keeps a tick
// from arriving between the close and the later deletion; a set already started is not called
// back. Clearing the flag marks the dialog as closed.
void setLightOpenCloseTime::closeEvent(QCloseEvent* e) {
    statusTimer.stop();
    e->accept();
    g_gui_bLightTimeOpen = 0;
}
