#pragma once
// The multi-IR test window: takes a multi-touch IR frame (board types 8 and
// 13) out of touch operation, asks the device layer to stream its receivers'
// light values (devices/IRMultTest.h), and shows them in the receiver graph
// (MultiIRImgWidget) and the receiver bar view (RecvImgWidget). From here the
// operator opens the emitter view, the faulty-emitter detail, the draw-line
// test and the tube time dialog, and saves the graph.
//
// The frame's layout is the current multi-IR record g_gui_stCurMultiIRInfo:
// a multi_ir.dat record chosen by sub-type (type 8, or the operator's pick),
// or, for type 13, built from the PCB design named like the frame's firmware.
//
// States: idle (status 0: start on, window buttons off, draw-line on) ->
// starting (StartTest) -> waiting for the show delay (interval x 20 + 1000 ms)
// -> running (views refresh every 100 ms) -> idle when the device reports the
// test ended or the frame lost. Closing stops a running test and restarts
// scanning when COMMON/needconnect is 1.
#include "store/DataFiles.h"
#include "gui/GuiHelpers.h"
#include "gui/PageFrame.h"
#include "devices/IRMultTest.h"
#include "irengine/IrEngineTypes.h"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class MultiIRImgWidget;
class RecvImgWidget;
class setLightOpenCloseTime;
struct PCBDESIGNINFO;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QStatusBar;
class QTimer;

// ---- globals of the multi-IR test (set here, read by the views)
// g_gui_stCurMultiIRInfo and g_gui_nMultiIRMirror (app/GuiHelpers.h),
// g_gui_bSendImgOpen (diagnostics/SendImgWidget.h), g_gui_bLightTimeOpen
// (diagnostics/SetLightOpenCloseTime.h) and g_gui_nMultiIRFullScale
// (diagnostics/LightImgWidget.h) are written here too.
// 1 when the frame delivers byte values (full value 256), else 0 (4096).
extern int g_gui_bMultiIRByteData;
// The in-memory COMMON/multiirdiff, multiircompare and multiirbasic; the
// sliders write them, the settings file is written only at quit.
extern int& g_gui_nMultiIRDiff;
extern int& g_gui_nMultiIRCompare;
extern int& g_gui_nMultiIRBasic;

// Text ids of the window.
enum {
    kMirTextStart = 542, kMirTextTitle = 545, kMirTextStartFailed = 547, kMirTextStop = 548,
    kMirTextSubType = 549, kMirTextInterval = 550, kMirTextDiff = 571, kMirTextBasic = 577,
    kMirTextDetail = 578, kMirTextEmitter = 588, kMirTextCompare = 589, kMirTextDrawLine = 592,
    kMirTextAuto = 693, kMirTextNoSubType = 694, kMirTextNoDesign = 695, kMirTextNotMatched = 696,
    kMirTextHighCount = 697, kMirTextNoPoints = 698, kMirTextSave = 478,
};

// The device calls of the window; tests install their own (nullptr members
// fall back to the real device functions).
struct MULTIIRTESTDEVICE {
    std::function<int(int nInterval, IRMULTTESTINFO* pInfo)> fnStart;   // IRMULTDeviceTest_Start
    std::function<int()> fnStop;                                         // IRMULTDeviceTest_Stop
    std::function<void(int* pStatus)> fnStatus;                          // IRMULTTest_GetConnectStatus
    std::function<int()> fnLineStart;                                    // IRMULTDevLineTest_Start
    std::function<void(int ms)> fnSleep;                                 // Pub_Sleep
};
void MultiIRTest_SetDevice(const MULTIIRTESTDEVICE& dev);
// Back to the real device functions.
void MultiIRTest_ResetDevice();

class MultiIRTest;
// The open test window the views call back into: the main window's page
// pointer, or (no main window, as in tests) the last window built.
MultiIRTest* MultiIRTest_Window();

class MultiIRTest : public CToolPage<QDialog> {
    Q_OBJECT
public:
    MultiIRTest();
    ~MultiIRTest() override;

    // Called by the launcher and the main window's disconnect step.
    void SetStartButtonEnabled(bool enabled);
    void SetSubTypeComboEnabled(bool enabled);
    void SetSubTypeListEnabled(bool enabled) { SetSubTypeComboEnabled(enabled); }
    void FocusStartButton();
    void StartCheckConnectTimer(int ms);

    // Called by the views.
    void SetResultText1(QString text);
    void SetResultText2(QString text);
    void SetRecvInfoText(QString text);
    void SetHighRecvCountText(QString text);
    void SetGraphSelRecv(int recv);
    void SetGraphOverview(int overview);
    void ShowGraphRecvText(QString& text);
    void SetRecvViewVisible(bool visible);

    MultiIRImgWidget* Graph() const { return m_pGraph; }
    RecvImgWidget* RecvView() const { return m_pRecvView; }

    // ---- state (names as the device layer and the views know them)
    bool m_bTestRunning = false;
    int m_nConnectStatus = 0;
    int m_nBoardType = 0;
    int m_nDiffPercent = 15;
    int m_nComparePercent = 33;
    int m_nBasicValue = 500;
    int m_nScreenWidth = 0;
    int m_nScreenHeight = 0;
    int m_nEngineSlot = 0;
    char m_pcSN[31] = {0};
    char m_pcSubType[20] = {0};
    IRMULTTESTINFO m_stDevInfo;
    QString firmwareName;
    std::unique_ptr<PCBDESIGNINFO> m_stPcbDesign;
    IRPARAMHEADER m_stIrParamHeader{};
    QPointer<setLightOpenCloseTime> m_SetLightTimeWidget;

    QTimer* startTimer = nullptr;
    QTimer* showImageTimer = nullptr;
    QTimer* checkConnectTimer = nullptr;

    // ---- widgets
    QPushButton* m_btnStart = nullptr;
    QPushButton* m_btnStop = nullptr;
    QPushButton* m_btnDetail = nullptr;
    QPushButton* m_btnSndInfo = nullptr;
    QPushButton* m_btnDrawLine = nullptr;
    QPushButton* m_btnSave = nullptr;
    QPushButton* m_btnQuit = nullptr;
    QPushButton* m_btnLightTime = nullptr;
    QComboBox* m_cbSubType = nullptr;
    QSlider* m_slInterval = nullptr;
    QSlider* m_slDiff = nullptr;
    QSlider* m_slBasic = nullptr;
    QSlider* m_slCompare = nullptr;
    QLineEdit* m_leInterval = nullptr;
    QLineEdit* m_leDiff = nullptr;
    QLineEdit* m_leBasic = nullptr;
    QLineEdit* m_leCompare = nullptr;
    QLineEdit* m_leHighRecv = nullptr;
    QLabel* m_labResult1 = nullptr;
    QLabel* m_labResult2 = nullptr;
    QLabel* m_labRecvInfo = nullptr;
    QLabel* m_labStatus = nullptr;
    QStatusBar* m_statusBar = nullptr;

public slots:
    int DealWithStart();
    int DealWithQuit();
    int DealWithStop();
    int DealWithSave();
    int DealWithDetail();
    int DealWithSndInfo();
    int DealWithDrawLine();
    void DealWithLightTime();
    int StartTest();
    void ShowImage();
    void SetConnectStatus();
    void ResetBrdInfo(int index);
    void SetIntervalLineEditValue(int v);
    void SetDiffPercentLineEditValue(int v);
    void SetComparePercentLineEditValue(int v);
    void SetBaicValueLineEditValue(int v);

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void InitUi();
    void FillSubTypeCombo();
    void LogCurrentInfo(const char* szFn, const char* szHead);
    void StartFailed(int textId);
    void SetBasicRange(int lo, int hi);
    int FillInfoFromDesign(const char* szFn);

    MultiIRImgWidget* m_pGraph = nullptr;
    RecvImgWidget* m_pRecvView = nullptr;
};
