// The multi-IR test window.
#include "diagnostics/MultiIRTest.h"

#include "store/ConfigAccess.h"
#include "store/Log.h"
#include "gui/PageHost.h"
#include "store/ServerConfig.h"
#include "diagnostics/CalResultWin.h"
#include "diagnostics/ErrSendDetailDlg.h"
#include "diagnostics/LightImgWidget.h"
#include "diagnostics/MultiIRImgWidget.h"
#include "diagnostics/RecvImgWidget.h"
#include "diagnostics/SendImgWidget.h"
#include "diagnostics/SetLightOpenCloseTime.h"
#include "irengine/IrEngine.h"
#include "irengine/PcbDesign.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubUtil.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cstring>
#include <mutex>

// Runs the operator's side of a multi-touch infrared frame test: it starts the device stream,
// works out the frame's emitter and receiver layout, and switches the views and buttons as the
// test begins and ends. A click on start goes through startTimer to StartTest, which fills
// g_gui_stCurMultiIRInfo from a sub-type record or a PCB design, and showImageTimer then leads to
// ShowImage. SetConnectStatus polls the device and moves the window back to idle, so stopping is
// finished there and not in DealWithStop. Slider moves pass through slots that update the shared
// settings and the views. Device calls go through g_dev, whose functions can be replaced.
int g_gui_bMultiIRByteData = 0;
int& g_gui_nMultiIRDiff = g_stCfgCommon.multiirdiff;
int& g_gui_nMultiIRCompare = g_stCfgCommon.multiircompare;
int& g_gui_nMultiIRBasic = g_stCfgCommon.multiirbasic;

namespace {
const int kBtnW = 120, kBtnH = 50;
const int kBoardType13 = 13;
MULTIIRTESTDEVICE g_dev;
// A QPointer turns null when the window is destroyed, so MultiIRTest_Window then returns null here
// instead of a dangling pointer.
QPointer<MultiIRTest> g_pLastWindow;

// The replacement is looked up on every call, so a table installed while the window is open takes
// effect from the next device call.
int DevStart(int ms, IRMULTTESTINFO* p) { return g_dev.fnStart ? g_dev.fnStart(ms, p) : IRMULTDeviceTest_Start(ms, p); }
int DevStop() { return g_dev.fnStop ? g_dev.fnStop() : IRMULTDeviceTest_Stop(); }
void DevStatus(int* p) {
    if (g_dev.fnStatus) g_dev.fnStatus(p);
    else IRMULTTest_GetConnectStatus(p);
}
int DevLineStart() { return g_dev.fnLineStart ? g_dev.fnLineStart() : IRMULTDevLineTest_Start(); }
void DevSleep(int ms) {
    if (g_dev.fnSleep) g_dev.fnSleep(ms);
    else Pub_Sleep(ms);
}

QPushButton* Button(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setFixedSize(kBtnW, kBtnH);
    return b;
}

// One label / read-only edit / slider group of the settings rows.
void SliderGroup(QHBoxLayout* row, QWidget* parent, int textId, QLineEdit** ppEdit, QSlider** ppSlider, int lo,
                 int hi, int value) {
    // The range must be set before the value: a new QSlider runs from 0 to 99, so a stored 500 set
    // first would be cut to 99. The edit is left empty because valueChanged is not connected yet,
    // and InitUi writes the first text itself.
    auto* lab = new QLabel(GetLangStr(textId), parent);
    lab->setFixedWidth(100);
    *ppEdit = new QLineEdit(parent);
    (*ppEdit)->setReadOnly(true);
    (*ppEdit)->setFixedWidth(60);
    *ppSlider = new QSlider(Qt::Horizontal, parent);
    (*ppSlider)->setFixedWidth(120);
    (*ppSlider)->setRange(lo, hi);
    (*ppSlider)->setValue(value);
    row->addWidget(lab);
    row->addWidget(*ppEdit);
    row->addWidget(*ppSlider);
}
}  // namespace

void MultiIRTest_SetDevice(const MULTIIRTESTDEVICE& dev) { g_dev = dev; }
void MultiIRTest_ResetDevice() { g_dev = MULTIIRTESTDEVICE(); }

MultiIRTest* MultiIRTest_Window() {
    // The static_cast has no run-time check, so only a MultiIRTest may be registered under this
    // page name.
    if (auto* p = static_cast<MultiIRTest*>(Gui_HostPage("multiIRTest"))) return p;
    return g_pLastWindow;
}

MultiIRTest::MultiIRTest() {
    g_pLastWindow = this;
    // These three must be loaded before InitUi, which hands them to the sliders, the graph and the
    // bar view.
    m_nDiffPercent = g_gui_nMultiIRDiff;
    m_nComparePercent = g_gui_nMultiIRCompare;
    m_nBasicValue = g_gui_nMultiIRBasic;
    // The primary screen gives the window its size.
    QScreen* scr = QApplication::primaryScreen();
    // Without a primary screen both sizes stay 0, and the fixed size at the end of the constructor
    // is skipped.
    m_nScreenWidth = scr ? scr->geometry().width() : 0;
    m_nScreenHeight = scr ? scr->geometry().height() : 0;
    setWindowTitle(GetLangStr(kMirTextTitle));
    InitUi();
    FillSubTypeCombo();

    // startTimer and showImageTimer fire once per start, while checkConnectTimer repeats until it
    // is stopped. The constructor starts none of them; polling waits for StartCheckConnectTimer.
    startTimer = new QTimer(this);
    startTimer->setSingleShot(true);
    showImageTimer = new QTimer(this);
    showImageTimer->setSingleShot(true);
    checkConnectTimer = new QTimer(this);
    // Connecting after InitUi and FillSubTypeCombo keeps the initial slider values and combo
    // entries from running the slots on a half-built window.
    connect(startTimer, &QTimer::timeout, this, &MultiIRTest::StartTest);
    connect(showImageTimer, &QTimer::timeout, this, &MultiIRTest::ShowImage);
    connect(checkConnectTimer, &QTimer::timeout, this, &MultiIRTest::SetConnectStatus);
    connect(m_btnStart, &QPushButton::clicked, this, &MultiIRTest::DealWithStart);
    connect(m_btnStop, &QPushButton::clicked, this, &MultiIRTest::DealWithStop);
    connect(m_btnDetail, &QPushButton::clicked, this, &MultiIRTest::DealWithDetail);
    connect(m_btnSndInfo, &QPushButton::clicked, this, &MultiIRTest::DealWithSndInfo);
    connect(m_btnDrawLine, &QPushButton::clicked, this, &MultiIRTest::DealWithDrawLine);
    connect(m_btnSave, &QPushButton::clicked, this, &MultiIRTest::DealWithSave);
    connect(m_btnQuit, &QPushButton::clicked, this, &MultiIRTest::DealWithQuit);
    connect(m_btnLightTime, &QPushButton::clicked, this, &MultiIRTest::DealWithLightTime);
    connect(m_cbSubType, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &MultiIRTest::ResetBrdInfo);
    connect(m_slInterval, &QSlider::valueChanged, this, &MultiIRTest::SetIntervalLineEditValue);
    connect(m_slDiff, &QSlider::valueChanged, this, &MultiIRTest::SetDiffPercentLineEditValue);
    connect(m_slBasic, &QSlider::valueChanged, this, &MultiIRTest::SetBaicValueLineEditValue);
    connect(m_slCompare, &QSlider::valueChanged, this, &MultiIRTest::SetComparePercentLineEditValue);

    setWindowFlags(Qt::WindowCloseButtonHint);
    // Leaves 50 pixels of the screen height free: 1920 x 1080 gives a window of 1920 x 1030. The
    // check also prevents a zero or negative height.
    if (m_nScreenWidth > 0 && m_nScreenHeight > 50) setFixedSize(m_nScreenWidth, m_nScreenHeight - 50);
}

// Defined here and not in the header because the unique_ptr to PCBDESIGNINFO needs the complete
// type to delete it, and the header only declares the struct's name.
MultiIRTest::~MultiIRTest() = default;

void MultiIRTest::InitUi() {
    auto* column = new QVBoxLayout(this);
    auto* box = new QGroupBox(this);
    box->setFixedHeight(90);
    auto* boxRows = new QVBoxLayout(box);
    boxRows->setContentsMargins(4, 2, 4, 2);
    boxRows->setSpacing(2);

    auto* row1 = new QHBoxLayout;
    auto* labSub = new QLabel(GetLangStr(kMirTextSubType), box);
    labSub->setFixedWidth(50);
    m_cbSubType = new QComboBox(box);
    m_cbSubType->setFixedWidth(260);
    QFont f = QApplication::font();
    f.setPointSize(15);
    m_cbSubType->setFont(f);
    row1->addWidget(labSub);
    row1->addWidget(m_cbSubType);
    row1->addStretch();
    boxRows->addLayout(row1);

    auto* row2 = new QHBoxLayout;
    SliderGroup(row2, box, kMirTextInterval, &m_leInterval, &m_slInterval, 20, 50, 50);
    // Must match the slider's starting value in the call above, since no signal fills this edit
    // until the slider moves.
    m_leInterval->setText("50");
    SliderGroup(row2, box, kMirTextDiff, &m_leDiff, &m_slDiff, 5, 30, m_nDiffPercent);
    // Reads the slider back so that the text shows the value after clamping: a stored 40 appears
    // as 30%.
    m_leDiff->setText(QString::number(m_slDiff->value()) + "%");
    SliderGroup(row2, box, kMirTextBasic, &m_leBasic, &m_slBasic, 100, 800, m_nBasicValue);
    m_leBasic->setText(QString::number(m_slBasic->value()));
    SliderGroup(row2, box, kMirTextCompare, &m_leCompare, &m_slCompare, 5, 100, m_nComparePercent);
    m_leCompare->setText(QString::number(m_slCompare->value()) + "%");
    row2->addStretch();
    boxRows->addLayout(row2);

    auto* row3 = new QHBoxLayout;
    auto* labHigh = new QLabel(GetLangStr(kMirTextHighCount), box);
    labHigh->setFixedWidth(100);
    m_leHighRecv = new QLineEdit("0", box);
    m_leHighRecv->setReadOnly(true);
    m_leHighRecv->setFixedWidth(60);
    m_labResult1 = new QLabel(box);
    m_labResult2 = new QLabel(box);
    m_labRecvInfo = new QLabel(box);
    row3->addWidget(labHigh);
    row3->addWidget(m_leHighRecv);
    row3->addWidget(m_labResult1);
    row3->addWidget(m_labResult2);
    row3->addWidget(m_labRecvInfo);
    row3->addStretch();
    boxRows->addLayout(row3);
    column->addWidget(box);

    auto* views = new QHBoxLayout;
    m_pGraph = new MultiIRImgWidget(this);
    m_pGraph->SetDiffPercent(m_nDiffPercent);
    m_pGraph->SetComparePercent(m_nComparePercent);
    m_pGraph->SetBasicValue(m_nBasicValue);
    m_pRecvView = new RecvImgWidget(this);
    m_pRecvView->SetBasicValue(m_nBasicValue);
    views->addWidget(m_pGraph);
    views->addWidget(m_pRecvView);
    views->addStretch();
    column->addLayout(views, 1);

    auto* buttons = new QHBoxLayout;
    m_btnStart = Button(GetLangStr(kMirTextStart), this);
    m_btnStop = Button(GetLangStr(kMirTextStop), this);
    // Stop, detail, emitter and save need a running test, so they start disabled until ShowImage
    // enables them.
    m_btnStop->setEnabled(false);
    m_btnDetail = Button(GetLangStr(kMirTextDetail), this);
    m_btnDetail->setEnabled(false);
    m_btnSndInfo = Button(GetLangStr(kMirTextEmitter), this);
    m_btnSndInfo->setEnabled(false);
    m_btnDrawLine = Button(GetLangStr(kMirTextDrawLine), this);
    m_btnSave = Button(GetLangStr(kMirTextSave), this);
    m_btnSave->setShortcut(QKeySequence("Ctrl+S"));
    m_btnSave->setEnabled(false);
    m_btnQuit = Button(GetLangStr(kTextClose), this);
    m_btnLightTime = Button(QString::fromUtf8("灯时间参数"), this);
    // Stays hidden until StartTest meets a board type other than 13. It is added after the loop
    // below, so the other buttons keep their even spacing.
    m_btnLightTime->hide();
    for (QPushButton* b : {m_btnStart, m_btnStop, m_btnDetail, m_btnSndInfo, m_btnDrawLine, m_btnSave, m_btnQuit}) {
        buttons->addWidget(b);
        buttons->addStretch();
    }
    buttons->addWidget(m_btnLightTime);
    column->addLayout(buttons);

    m_statusBar = new QStatusBar(this);
    m_statusBar->setFixedHeight(50);
    m_labStatus = new QLabel(m_statusBar);
    m_statusBar->addWidget(m_labStatus, 1);
    column->addWidget(m_statusBar);
    m_btnStart->setFocus();
}

void MultiIRTest::FillSubTypeCombo() {
    // Adding the first item to an empty combo moves its index from -1 to 0 and would emit
    // currentIndexChanged. The automatic entry takes index 0, so record i sits at index i + 1,
    // which StartTest relies on.
    m_cbSubType->blockSignals(true);
    m_cbSubType->addItem(GetLangStr(kMirTextAuto));
    // The loaded count may exceed the table, so the loop is limited to the table's size.
    // ResetBrdInfo and StartTest apply the same limit.
    const int n = g_nMultiIRTypeNum < MULTIIR_MAX_TYPES ? g_nMultiIRTypeNum : MULTIIR_MAX_TYPES;
    for (int i = 0; i < n; ++i) m_cbSubType->addItem(QString::fromLocal8Bit(MultiIRTypeInfo[i].subtype));
    m_cbSubType->blockSignals(false);
}

// ---------------------------------------------------------------- launcher and views

void MultiIRTest::SetStartButtonEnabled(bool enabled) { m_btnStart->setEnabled(enabled); }
void MultiIRTest::SetSubTypeComboEnabled(bool enabled) { m_cbSubType->setEnabled(enabled); }
void MultiIRTest::FocusStartButton() { m_btnStart->setFocus(); }

void MultiIRTest::StartCheckConnectTimer(int ms) {
    DebugLog(LOG_GUI, "MultiIRTest::StartCheckConnectTimer", 6, "  start checkConnectTimer, %d ms", ms);
    checkConnectTimer->start(ms);
}

void MultiIRTest::SetResultText1(QString text) { m_labResult1->setText(text); }
void MultiIRTest::SetResultText2(QString text) { m_labResult2->setText(text); }
void MultiIRTest::SetRecvInfoText(QString text) { m_labRecvInfo->setText(text); }
void MultiIRTest::SetHighRecvCountText(QString text) { m_leHighRecv->setText(text); }
void MultiIRTest::SetGraphSelRecv(int recv) { m_pGraph->m_nSelRecv = recv; }
void MultiIRTest::SetGraphOverview(int overview) { m_pGraph->SetOverview(overview); }
void MultiIRTest::ShowGraphRecvText(QString& text) { m_pGraph->GetSelRecvText(text); }
void MultiIRTest::SetRecvViewVisible(bool visible) { m_pRecvView->setVisible(visible); }

// ---------------------------------------------------------------- sub-type

void MultiIRTest::LogCurrentInfo(const char* szFn, const char* szHead) {
    const MULTIIRTYPEINFO& c = g_gui_stCurMultiIRInfo;
    DebugLog(LOG_GUI, szFn, 6, "%s", szHead);
    DebugLog(LOG_GUI, szFn, 6, "      acSubType == %s", c.subtype);
    DebugLog(LOG_GUI, szFn, 6, "      nTotalRecvNum == %d", c.totalRecvNum);
    DebugLog(LOG_GUI, szFn, 6, "      nTotalSendNum == %d", c.totalSendNum);
    DebugLog(LOG_GUI, szFn, 6, "      nMirroring == %d", c.mirroring);
    // The second bound keeps the index inside rangeSize even when a record states more receivers
    // than the table holds.
    for (int i = 0; i < c.totalRecvNum && i < MULTIIR_MAX_RANGES; ++i)
        DebugLog(LOG_GUI, szFn, 6, "      nSendNum[%d] == %d", i, c.rangeSize[i]);
}

// Finds the record by the combo's text and ignores the index. If no record matches, as when the
// automatic entry has a label no record uses, the current record stays as it was. The loop does
// not stop at a match, so with duplicate names the last one is kept.
void MultiIRTest::ResetBrdInfo(int) {
    const char* fn = "MultiIRTest::ResetBrdInfo";
    const QByteArray cur = m_cbSubType->currentText().toLocal8Bit();
    const int n = g_nMultiIRTypeNum < MULTIIR_MAX_TYPES ? g_nMultiIRTypeNum : MULTIIR_MAX_TYPES;
    for (int i = 0; i < n; ++i) {
        const MULTIIRTYPEINFO& r = MultiIRTypeInfo[i];
        // strnlen limits the read to the array, because a name that fills it completely has no
        // terminating zero.
        if (cur != QByteArray(r.subtype, (int)strnlen(r.subtype, sizeof(r.subtype)))) continue;
        g_gui_stCurMultiIRInfo = r;
        g_gui_nMultiIRMirror = r.mirroring;
        m_btnStart->setEnabled(true);
        m_btnStart->setFocus();
    }
    LogCurrentInfo(fn, "  Current MultiIR Info:");
}

// ---------------------------------------------------------------- sliders

void MultiIRTest::SetIntervalLineEditValue(int v) { m_leInterval->setText(QString::number(v)); }

void MultiIRTest::SetDiffPercentLineEditValue(int v) {
    // One move updates the member, the shared setting, the graph and the text together; a change
    // that skips this slot would leave them showing different values.
    m_nDiffPercent = v;
    g_gui_nMultiIRDiff = v;
    m_pGraph->SetDiffPercent(v);
    m_leDiff->setText(QString::number(v) + "%");
}

void MultiIRTest::SetComparePercentLineEditValue(int v) {
    m_nComparePercent = v;
    g_gui_nMultiIRCompare = v;
    m_pGraph->SetComparePercent(v);
    m_leCompare->setText(QString::number(v) + "%");
}

void MultiIRTest::SetBaicValueLineEditValue(int v) {
    m_nBasicValue = v;
    m_pGraph->SetBasicValue(v);
    // Unlike the two percentages, the basic value is also used by the bar view, so both views must
    // receive it.
    m_pRecvView->SetBasicValue(v);
    g_gui_nMultiIRBasic = v;
    m_leBasic->setText(QString::number(v));
}

// A new range clamps the slider's value into it; the clamp reaches the
// views through valueChanged like an operator's move.
void MultiIRTest::SetBasicRange(int lo, int hi) { m_slBasic->setRange(lo, hi); }

// ---------------------------------------------------------------- start, show, poll, stop

int MultiIRTest::DealWithStart() {
    // Disabled at once so that a second click cannot start another test before the timer fires.
    m_btnStart->setEnabled(false);
    DebugLog(LOG_GUI, "MultiIRTest::DealWithStart", 6, "  start startTimer");
    // The 1 ms timer lets the click handler return to the event loop before StartTest makes its
    // device calls.
    startTimer->start(1);
    PageStatusClear(m_labStatus);
    return 0;
}

// Puts the views and the running flag back to idle and shows the reason. It neither stops the
// device nor enables the start button; the caller handles whichever of these its case needs.
void MultiIRTest::StartFailed(int textId) {
    m_pGraph->SetTestRunning(0);
    m_pRecvView->SetActive(0);
    m_bTestRunning = false;
    PageStatusError(m_labStatus, textId);
}

// The current record from the frame's PCB design (board type 13).
int MultiIRTest::FillInfoFromDesign(const char* fn) {
    // Allocated on first use and then reused until the window is destroyed; each lookup passes the
    // same buffer to GetParam.
    if (!m_stPcbDesign) m_stPcbDesign.reset(new PCBDESIGNINFO());
    const QByteArray name = firmwareName.toLocal8Bit();
    // Only a return of 1 counts as found. On any other value the current record is left untouched
    // and StartTest ends the test.
    if (g_cPcbDesign.GetParam(name.constData(), m_stPcbDesign.get()) != 1) {
        DebugLog(LOG_GUI, fn, 3, "g_cPcbDesign.GetParam by name(%s) error", name.constData());
        return -1;
    }
    const PCBDESIGNINFO& d = *m_stPcbDesign;
    MULTIIRTYPEINFO& c = g_gui_stCurMultiIRInfo;
    DebugLog(LOG_GUI, fn, 6, "  PcbDesign Info:");
    DebugLog(LOG_GUI, fn, 6, "      rcvNum:%d", d.rcvNum);
    DebugLog(LOG_GUI, fn, 6, "      sndNum:%d", d.sndNum);
    int R = d.rcvNum;
    if (R < 0) R = 0;
    if (R > MULTIIR_MAX_RANGES) {
        // The record's tables hold 90 receivers.
        DebugLog(LOG_GUI, fn, 3, "  %d receivers, the record holds %d", R, MULTIIR_MAX_RANGES);
        R = MULTIIR_MAX_RANGES;
    }
    c.totalRecvNum = R;
    c.totalSendNum = d.sndNum;
    // Adds up the emitters seen by the first half of the receivers. R / 2 rounds down, so with 5
    // receivers only numbers 0 and 1 are counted.
    int half = 0;
    for (int i = 0; i < R; ++i) {
        c.rangeStart[i] = d.rcvInfo[i].minSnd;
        c.rangeEnd[i] = d.rcvInfo[i].maxSnd;
        // Both ends belong to the range, hence the + 1: emitters 10 to 25 give a size of 16.
        c.rangeSize[i] = d.rcvInfo[i].maxSnd - d.rcvInfo[i].minSnd + 1;
        if (i < R / 2) half += c.rangeSize[i];
    }
    c.totalSendNum2 = half;
    DebugLog(LOG_GUI, fn, 6, "      nHalfRcvSndNum:%d", half);
    // Emitters are numbered bottom, right, top, left without gaps. With TBS 100, RLS 60 and S 320,
    // bottom is 0 to 99, right 100 to 159, top 160 to 259 and left 260 to 319. The left side ends
    // at the design's total and not at a computed length.
    const int TBS = d.tbsndnum, RLS = d.rlsndnum, S = d.sndNum;
    c.bottomStart = 0;
    c.bottomEnd = TBS - 1;
    c.rightStart = TBS;
    c.rightEnd = TBS + RLS - 1;
    c.topStart = TBS + RLS;
    c.topEnd = 2 * TBS + RLS - 1;
    c.leftStart = 2 * TBS + RLS;
    c.leftEnd = S - 1;
    c.bottomRecvNum = c.topRecvNum = d.tbrcvnum;
    c.rightRecvNum = c.leftRecvNum = d.rlrcvnum;
    // Clamped to the record's per-side tables, because take writes this many entries into each of
    // them.
    const int TBP = qBound(0, d.tbPcbNum, MULTIIR_MAX_PCBS), RLP = qBound(0, d.rlPcbNum, MULTIIR_MAX_PCBS);
    c.bottomPcbNum = c.topPcbNum = TBP;
    c.rightPcbNum = c.leftPcbNum = RLP;
    // p runs on across the four take calls, so their order must follow the order of the boards in
    // pcbInfo. With TBP 2 and RLP 1, bottom takes entries 0 and 1, right 2, top 3 and 4, and left
    // 5.
    int p = 0;
    auto take = [&](int count, int* first, int* last) {
        for (int i = 0; i < count; ++i, ++p) {
            // The four sides together could ask for more boards than pcbInfo holds, so copying
            // stops at its end.
            if (p >= PCB_MAX_PCBS) return;
            first[i] = d.pcbInfo[p].firstSnd;
            last[i] = d.pcbInfo[p].lastSnd;
        }
    };
    take(TBP, c.bottomPcbStart, c.bottomPcbEnd);
    take(RLP, c.rightPcbStart, c.rightPcbEnd);
    take(TBP, c.topPcbStart, c.topPcbEnd);
    take(RLP, c.leftPcbStart, c.leftPcbEnd);
    return 0;
}

// Starts the device first, because the reply carries the board type, sub-type and firmware name
// that decide where the layout comes from. In automatic mode type 13 uses the PCB design and other
// types search the sub-type records; with a picked sub-type the record set by ResetBrdInfo stays
// in use. Every failure returns -1 before the views are started.
int MultiIRTest::StartTest() {
    const char* fn = "MultiIRTest::StartTest";
    const int interval = m_slInterval->value();
    DebugLog(LOG_GUI, fn, 6, "  Interval time:%d ms", interval);
    memset(m_pcSubType, 0, sizeof(m_pcSubType));
    const bool autoMode = m_cbSubType->currentIndex() == 0;
    if (!autoMode) {
        const QByteArray t = m_cbSubType->currentText().toLocal8Bit();
        // Copies at most 19 characters into the 20-byte buffer; the memset above supplies the
        // terminating zero when a longer name is cut.
        strncpy(m_pcSubType, t.constData(), sizeof(m_pcSubType) - 1);
    }

    // Cleared so that no field of an earlier test's reply can be taken for this frame's.
    m_stDevInfo = IRMULTTESTINFO();
    DebugLog(LOG_GUI, fn, 6, "  call Com Interface to Start MULTI IR TEST !!m_pcSubType == %s", m_pcSubType);
    const int ret = DevStart(interval, &m_stDevInfo);
    // Only 1 and -1 are treated as failures, each with its own message; any other return value
    // goes on to read the reply.
    if (ret == 1) {
        DebugLog(LOG_GUI, fn, 3, "Start MultiIR Test Error! Error NO:%d", ret);
        m_btnStart->setEnabled(true);
        StartFailed(kMirTextStartFailed);
        return -1;
    }
    if (ret == -1) {
        DebugLog(LOG_GUI, fn, 3, "   Start MultiIR Test Error! Get subtype error!");
        m_btnStart->setEnabled(true);
        StartFailed(kMirTextNoSubType);
        return -1;
    }
    static_assert(sizeof(m_pcSN) >= sizeof(m_stDevInfo.szSerial), "the serial fits");
    memset(m_pcSN, 0, sizeof(m_pcSN));
    // Leaves out the last byte of the serial, so the zero written by memset always ends the
    // string.
    memcpy(m_pcSN, m_stDevInfo.szSerial, sizeof(m_stDevInfo.szSerial) - 1);
    memset(m_pcSubType, 0, sizeof(m_pcSubType));
    memcpy(m_pcSubType, m_stDevInfo.szSubType, strnlen(m_stDevInfo.szSubType, sizeof(m_stDevInfo.szSubType) - 1));
    m_nBoardType = m_stDevInfo.boardType;
    // The explicit length stops the conversion at the end of the array even when the name has no
    // terminating zero.
    firmwareName = QString::fromLocal8Bit(m_stDevInfo.szFwName, (int)strnlen(m_stDevInfo.szFwName, sizeof(m_stDevInfo.szFwName)));
    DebugLog(LOG_GUI, fn, 6, "  Subtype:%s", m_pcSubType);
    DebugLog(LOG_GUI, fn, 6, "  SN:%s", m_pcSN);
    DebugLog(LOG_GUI, fn, 6, "  szSubType:%s", m_pcSubType);
    DebugLog(LOG_GUI, fn, 6, "  firmwareName:%s", firmwareName.toLocal8Bit().constData());
    DebugLog(LOG_GUI, fn, 6, "  boardtype:%d", m_nBoardType);
    DebugLog(LOG_GUI, fn, 6, "  pcbDesign TotalNum:%d", g_cPcbDesign.Count());

    if (autoMode && m_nBoardType == kBoardType13) {
        // closeEvent clears this flag again for board type 13, so the two calls must keep the same
        // board condition.
        Pub_SetTestFlag(1);
        if (FillInfoFromDesign(fn) != 0) {
            PageStatusError(m_labStatus, kMirTextNoDesign);
            DebugLog(LOG_GUI, fn, 6, "  call Com Interface to stop MULTI IR Test !! Auto GetSubType Error,2013 MultiIRBoard");
            // The start call has already succeeded at this point, so the device must be told to
            // stop before giving up.
            DevStop();
            DebugLog(LOG_GUI, fn, 6, "  Stop MULTI IR Test OK!!");
            return -1;
        }
        LogCurrentInfo(fn, "  Current MultiIR Info(Auto Get):");
        // The pause comes before the header copy, so the work mode used below is the one the slot
        // holds a second after the layout was built.
        DevSleep(1000);
        // With a slot outside the table the header keeps its earlier content, which is all zero on
        // a new window and so gives work mode 0.
        if (m_nEngineSlot >= 0 && m_nEngineSlot < IRENG_MAX_BOARDS) {
            // The header is copied under its mutex so that another thread holding the same lock
            // cannot change it halfway. The lock ends with this block, and the code below works on
            // the copy.
            std::lock_guard<std::mutex> g(g_cBaseInfo[m_nEngineSlot].HeaderMutex());
            m_stIrParamHeader = g_cBaseInfo[m_nEngineSlot].m_stHeader;
        }
        const int mode = m_stIrParamHeader.workMode;
        DebugLog(LOG_GUI, fn, 6, "  workmode:%d", mode);
        // The frame's set-up refused a design whose work mode builds lines only:
        // no frame data will come, and the operator learns why here. The
        // frame's threads already ended with that refusal, so no stop request
        // is left behind for them (nothing would take it back).
        if (mode != 0 && !IRWork_GivesPoints(mode)) {
            DebugLog(LOG_GUI, fn, 3, "  Start MultiIR Test Error! work mode %d of the frame's design gives no touch points",
                     mode);
            m_btnStart->setEnabled(true);
            StartFailed(kMirTextNoPoints);
            return -1;
        }
        // Modes 1, 2, 3 and those from 7 up use byte values with a full scale of 350. The rest,
        // such as 0 or 5, use the wide values with a full scale of 5000.
        if (mode == 1 || mode == 2 || mode == 3 || mode >= 7) {
            g_gui_bMultiIRByteData = 1;
            g_gui_nMultiIRFullScale = 350;
            // Narrowing the range can change the operator's setting: a basic value of 500 becomes
            // 255 and is written to the shared setting through valueChanged. Going back to 100 to
            // 800 later does not restore the 500.
            SetBasicRange(0, 255);
        } else {
            g_gui_bMultiIRByteData = 0;
            g_gui_nMultiIRFullScale = 5000;
            SetBasicRange(100, 800);
        }
    } else if (autoMode) {
        // The last record whose support list names the frame's sub-type wins.
        const int n = g_nMultiIRTypeNum < MULTIIR_MAX_TYPES ? g_nMultiIRTypeNum : MULTIIR_MAX_TYPES;
        bool matched = false;
        const QString sub = QString::fromLocal8Bit(m_pcSubType);
        for (int i = 0; i < n; ++i) {
            for (const QString& entry : MultiIRTypeInfo[i].supportList) {
                if (entry == sub) {
                    // Changing the index emits currentIndexChanged, and ResetBrdInfo then loads
                    // the record, so no copy is needed here. The combo also leaves the automatic
                    // entry, so the next start uses this sub-type as the operator's pick. The
                    // break ends only the search of this support list.
                    m_cbSubType->setCurrentIndex(i + 1);
                    matched = true;
                    break;
                }
            }
        }
        if (!matched) {
            DebugLog(LOG_GUI, fn, 3, "   Start MultiIR Test Error!SubType Not matched!");
            m_pGraph->SetTestRunning(0);
            m_pRecvView->SetActive(0);
            m_bTestRunning = false;
            DebugLog(LOG_GUI, fn, 6, "  call Com Interface to stop MULTI IR Test !! 2012 MultiIRBoard");
            // The device is already streaming and must be stopped. The start button is left to
            // SetConnectStatus, which enables it at status 0, or at status 1 with no test running.
            DevStop();
            DebugLog(LOG_GUI, fn, 6, "  Stop MULTI IR Test OK!!");
            PageStatusError(m_labStatus, kMirTextNotMatched);
            return -1;
        }
    }

    DebugLog(LOG_GUI, fn, 6, "  Start MULT IR TEST OK!!");
    m_pGraph->SetTestRunning(1);
    m_pRecvView->InitWidget();
    m_pGraph->ResetImages();
    m_pGraph->SetSN(m_pcSN);
    // Drops the faults collected by an earlier test so that they are not mixed with this frame's.
    MultiIRFaults_Clear();
    // The delay grows with the interval: 50 ms gives 2000 ms, and 20 ms gives 1400 ms.
    showImageTimer->start(interval * 20 + 1000);
    if (m_nBoardType == kBoardType13) {
        m_btnLightTime->hide();
    } else {
        m_btnLightTime->show();
        // Other board types always use the wide values, so anything left by an earlier byte-mode
        // test is undone here. Type 13 must skip this, or the scale chosen from its work mode
        // would be lost.
        g_gui_bMultiIRByteData = 0;
        g_gui_nMultiIRFullScale = 5000;
        SetBasicRange(100, 800);
    }
    return 0;
}

// The only place that sets m_bTestRunning, on which the status poll, stop and close depend to know
// that a test is running.
void MultiIRTest::ShowImage() {
    m_bTestRunning = true;
    m_btnStop->setEnabled(true);
    m_btnStop->setFocus();
    for (QPushButton* b : {m_btnSave, m_btnDetail, m_btnSndInfo, m_btnLightTime}) b->setEnabled(true);
    m_pGraph->show();
    m_pGraph->StartRefreshTimer(100);
    m_pRecvView->SetActive(1);
    m_pRecvView->show();
}

// Sets the buttons from the device's status and the running flag together. Status 0 means idle and
// ends a running test, status 1 splits on m_bTestRunning, and any other value leaves the window
// unchanged.
void MultiIRTest::SetConnectStatus() {
    DevStatus(&m_nConnectStatus);
    auto windowButtons = [this](bool on) {
        for (QPushButton* b : {m_btnStop, m_btnSave, m_btnDetail, m_btnSndInfo, m_btnLightTime}) b->setEnabled(on);
    };
    if (m_nConnectStatus == 0) {
        m_btnStart->setEnabled(true);
        windowButtons(false);
        m_btnDrawLine->setEnabled(true);
        DebugLog(LOG_GUI, "MultiIRTest::SetConnectStatus", 7, "IRMulti Board disconnect!!");
        // Clearing the flag here completes a stop, whether the operator asked for it or the frame
        // was lost.
        m_bTestRunning = false;
        m_pGraph->SetOverview(1);
        m_pGraph->SetTestRunning(0);
        m_pRecvView->SetActive(0);
    } else if (m_nConnectStatus == 1 && m_bTestRunning) {
        m_btnStart->setEnabled(false);
        windowButtons(true);
        m_btnDrawLine->setEnabled(false);
    } else if (m_nConnectStatus == 1) {
        // Connected but with no test running: a start is possible, while the buttons that need
        // live data stay off.
        m_btnStart->setEnabled(true);
        windowButtons(false);
        m_btnDrawLine->setEnabled(false);
    }
}

// Stops the views at once and then asks the device to stop. m_bTestRunning stays set, and the
// buttons change only when SetConnectStatus reads status 0, so the window follows the device's
// real state.
int MultiIRTest::DealWithStop() {
    const char* fn = "MultiIRTest::DealWithStop";
    m_pGraph->SetTestRunning(0);
    m_pRecvView->SetActive(0);
    // Ends the 100 ms refresh that ShowImage started; the next test's ShowImage starts it again.
    m_pGraph->StopRefreshTimer();
    m_labResult1->clear();
    m_labResult2->clear();
    if (m_bTestRunning) {
        DebugLog(LOG_GUI, fn, 6, "  call Com Interface to stop MULTI IR Test !!");
        DevStop();
        DebugLog(LOG_GUI, fn, 6, "  Stop MULTI IR Test OK!!");
    }
    return 0;
}

// ---------------------------------------------------------------- other windows

int MultiIRTest::DealWithSave() {
    PageStatusClear(m_labStatus);
    // 0 reports success and -1 failure; any other result leaves the status line empty, as cleared
    // above.
    const int r = m_pGraph->SaveImgToFile();
    if (r == 0) PageStatusOk(m_labStatus, kTextSucceeded);
    else if (r == -1) PageStatusError(m_labStatus, kTextFailed);
    return 0;
}

int MultiIRTest::DealWithDetail() {
    hide();
    // Has no parent, so WA_DeleteOnClose is what frees it. The test goes on while this window is
    // hidden, since nothing here stops it.
    auto* dlg = new ErrSendDetailDlg();
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->show();
    return 0;
}

int MultiIRTest::DealWithSndInfo() {
    auto* view = new SendImgWidget();
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setWindowFlags(view->windowFlags() | Qt::FramelessWindowHint);
    view->show();
    g_gui_bSendImgOpen = 1;
    return 0;
}

int MultiIRTest::DealWithDrawLine() {
    const char* fn = "MultiIRTest::DealWithDrawLine";
    PageStatusClear(m_labStatus);
    auto* win = new CalResultWin();
    const bool host = Gui_HasMainWindow();
    if (host) {
        // deleteLater waits for the event loop, so the old page is not destroyed in the middle of
        // this handler. The page pointer is replaced straight afterwards.
        if (QWidget* old = Gui_HostPage("calResultWin")) old->deleteLater();
        Gui_HostSetPage("calResultWin", win);
    } else {
        win->setAttribute(Qt::WA_DeleteOnClose);
    }
    win->setWindowFlags(Qt::FramelessWindowHint);
    win->move(0, 0);
    win->resize(m_nScreenWidth, m_nScreenHeight);
    // The running light test must be asked to stop before the draw-line test is started on the
    // same device layer.
    DealWithStop();
    DebugLog(LOG_GUI, fn, 6, "Call Com Interface to Start MultiIR DrawLine Test");
    if (DevLineStart() != 0) {
        PageStatusError(m_labStatus, kMirTextStartFailed);
        // WA_DeleteOnClose works only when a window is closed, and this one was never shown, so it
        // has to be deleted explicitly.
        if (!host) win->deleteLater();
        return -1;
    }
    DebugLog(LOG_GUI, fn, 6, "  MultiIR DrawLine Test start OK!!");
    win->startPlay();
    win->show();
    return 0;
}

void MultiIRTest::DealWithLightTime() {
    auto* dlg = new setLightOpenCloseTime();
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    m_SetLightTimeWidget = dlg;
    if (g_gui_bLightTimeOpen == 1) {
        dlg->deleteLater();
        return;
    }
    g_gui_bLightTimeOpen = 1;
    // The dialog gets the board type of the last started test, and it must have it before it is
    // shown.
    dlg->SetBoardType(m_nBoardType);
    dlg->show();
}

int MultiIRTest::DealWithQuit() {
    // Goes through closeEvent, so the button and the title bar's close box share the same
    // clean-up.
    close();
    return 0;
}

// Takes down whatever is still active: the test flag, both views, the refresh and poll timers, and
// a running test.
void MultiIRTest::closeEvent(QCloseEvent* e) {
    const char* fn = "MultiIRTest::closeEvent";
    if (m_nBoardType == kBoardType13) Pub_ClearTestFlag();
    PageCloseEvent(e);
    gui_WidgetType = -1;
    m_pGraph->SetTestRunning(0);
    m_pRecvView->SetActive(0);
    m_pGraph->StopRefreshTimer();
    if (checkConnectTimer->isActive()) {
        DebugLog(LOG_GUI, fn, 6, " checkConnectTimer stop!!");
        // Without this the poll would go on changing the buttons and views of a closed window.
        checkConnectTimer->stop();
    }
    if (m_bTestRunning) {
        DebugLog(LOG_GUI, fn, 6, "  call Com Interface to stop MULTI IR Test !!");
        DevStop();
        // Cleared here because the poll that normally does it has just been stopped; a second
        // close then sends no second stop.
        m_bTestRunning = false;
        DebugLog(LOG_GUI, fn, 6, "  Stop MULTI IR Test OK!!");
    }
    // Comes last so that scanning restarts only after the test has been told to stop.
    if (g_stCfgCommon.needconnect == 1) PageRestartScan();
}
