// The page launchers of the tray menu: one page at a time, each page created
// anew and shown; the calibration launchers start calibration on the boards
// first; the 1 ms timers stop the device side after a page is painted.
#include "store/ConfigAccess.h"
#include "boardservices/ScanControl.h"
#include "app/GuiInit.h"
#include "store/Log.h"
#include "app/MainWindow.h"
#include "gui/PageFactory.h"
#include "app/RiduDodizOvor.h"
#include "store/ServerConfig.h"
#include "devices/DeviceScan.h"
#include "devices/HidCommands.h"
#include "devices/VXOWireless.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PipelineSetup.h"
#include "pipeline/Screens.h"
#include "platform/Prompt.h"

#include <QTimer>

namespace {
// The common launcher: nothing while a page is open; else a new page in the
// pointer (the one it replaces is released), the page-open flag, shown.
template <class T>
T* OpenPage(QPointer<T>& ptr, const char* szName, const char* szFn) {
    // Null means that a page is already open or that the new one could not be created; callers
    // simply return on both. The flag is raised only once the page exists, so a failed creation
    // does not block later launches.
    if (g_gui_bPageOpen) return nullptr;
    T* p = Gui_NewPage<T>(szName);
    if (!p) {
        DebugLog(LOG_GUI, szFn, 3, "%s == NULL", szName);
        return nullptr;
    }
    // The old page goes only after its successor exists, and through deleteLater, so events still
    // running in it can finish before it is destroyed.
    if (ptr) ptr->deleteLater();
    ptr = p;
    g_gui_bPageOpen = 1;
    return p;
}

void NoBoardBox() {
    Plat_ShowBox(QMessageBox::Warning, GetLangStr(671), QString::fromUtf8("没有连接白板或者白板异常"));
}
}  // namespace

void MainWindow::SetScreenDialog() {
    SetScreen* p = OpenPage(setScreen, "setScreen", "MainWindow::SetScreenDialog");
    if (!p) return;
    p->OnInitDialog();
    p->show();
}

void MainWindow::SimulateHotkeyDialog() {
    if (SimulateHotkey* p = OpenPage(simulateHotkey, "simulateHotkey", "MainWindow::SimulateHotkeyDialog")) p->show();
}
void MainWindow::SetIRParamDialog() {
    if (SetIRParam* p = OpenPage(setIrParam, "setIrParam", "MainWindow::SetIRParamDialog")) p->show();
}
void MainWindow::SetLanParamDialog() {
    if (SetLanParam* p = OpenPage(setLanParam, "setLanParam", "MainWindow::SetLanParamDialog")) p->show();
}
void MainWindow::SetConfigDialog() {
    if (SetConfigDetail* p = OpenPage(setConfig, "setConfig", "MainWindow::SetConfigDialog")) p->show();
}
void MainWindow::DealWithSetAP() {
    if (SetAP* p = OpenPage(setAP, "setAP", "MainWindow::DealWithSetAP")) p->show();
}
void MainWindow::DealWithSetImcc() {
    if (SetImcc* p = OpenPage(setImcc, "setImcc", "MainWindow::DealWithSetImcc")) p->show();
}
void MainWindow::DealWithSetProjector() {
    if (SetProjector* p = OpenPage(setProjector, "setProjector", "MainWindow::DealWithSetProjector")) p->show();
}
void MainWindow::DealWithCapSen() {
    SetCapSensitivity* p = OpenPage(setCapSen, "setCapSen", "MainWindow::DealWithCapSen");
    if (!p) return;
    // Set only after OpenPage succeeded, so a refused launch leaves the value alone.
    capSensitivity = 1;
    p->show();
}

void MainWindow::RemoteDiagnoseDialog() {
    RemoteDiagnose* p = OpenPage(remoteDiagnose, "remoteDiagnose", "MainWindow::RemoteDiagnoseDialog");
    if (!p) return;
    // Raised only when the page exists; otherwise a refused launch would leave the diagnosis
    // marked as running.
    g_gui_nRemoteDiagnoseRunning = 1;
    p->show();
}

void MainWindow::SetWirelessDialog() {
    SetWirelessDlg* p = OpenPage(setWireless, "setWireless", "MainWindow::SetWirelessDialog");
    if (!p) return;
    p->show();
    // The short timer returns control to the event loop, so the page can appear before the boards
    // are disconnected. StartShowNode stops the timer again, which keeps this to one run per
    // opening.
    showNodeTimer->start(1);
}

void MainWindow::PktLossTestDialog() {
    PktLossTestDlg* p = OpenPage(pktLossTest, "pktLossTest", "MainWindow::PktLossTestDialog");
    if (!p) return;
    p->show();
    DebugLog(LOG_GUI, "MainWindow::PktLossTestDialog", 6, "    start disconnectTimer!!");
    // DealWithDisconnect stops this timer, disconnects the boards and then enables the page's
    // start button.
    disconnectTimer->start(1);
}

void MainWindow::MultiIRTestDialog() {
    const char* fn = "MainWindow::MultiIRTestDialog";
    MultiIRTest* p = OpenPage(multiIRTest, "multiIRTest", fn);
    if (!p) return;
    p->resize(g_nMainScreenX, g_nMainScreenY);
    gui_WidgetType = 6;
    // With boards still connected the test cannot be started yet. DealWithMultiIRDisconnect
    // enables the button again once they are disconnected and no scan cycle is running.
    if (g_cPool.m_nTotalNum > 0) p->SetStartButtonEnabled(false);
    p->FocusStartButton();
    p->show();
    DebugLog(LOG_GUI, fn, 6, "  start checkConnectTimer, 1ms");
    p->StartCheckConnectTimer(1);
    DebugLog(LOG_GUI, fn, 6, "    start multiIRDisconnectTimer!!");
    multiIRDisconnectTimer->start(1);
}

void MainWindow::LinearTestDialog() {
    const char* fn = "MainWindow::LinearTestDialog";
    // Without a board in the current slot there is nothing to test.
    const int seq = gui_seqNo;
    // The range is tested before seq is used as an index, and the slot must hold 1. This comes
    // before OpenPage, so a missing board does not raise the page-open flag.
    if (seq < 0 || seq >= MAX_BOARD_NUM || g_cPool.Slot[seq] != 1) {
        DebugLog(LOG_GUI, fn, 3, "  no board in slot(%d), LinearTest Page not opened", seq);
        return;
    }
    LinearTest* p = OpenPage(linearTest, "linearTest", fn);
    if (!p) return;
    p->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    p->setGeometry(0, 0, g_nMainScreenX, g_nMainScreenY);
    const int comNo = g_cPool.ConInfo[seq].comNo;
    DebugLog(LOG_GUI, fn, 6, "  Enter LinearTest Page, comNo(%d)", comNo);
    Pub_StartLinearTest(comNo);
    p->show();
}

void MainWindow::LightTestDialog() {
    InfraredLightTest* p = OpenPage(lightTest, "lightTest", "MainWindow::LightTestDialog");
    if (!p) return;
    // Scanning stops only once the page has really been created, and g_gui_nIsScanning is cleared
    // with it so that the flag keeps matching the scan state.
    if (g_gui_nIsScanning == 1) {
        Pub_StopScan();
        g_gui_nIsScanning = 0;
    }
    p->show();
}

void MainWindow::CheckUpdate() {
    if (g_gui_bPageOpen) return;
    // The flag is set first: a flow that ends inside the constructor clears it.
    g_gui_bPageOpen = 1;
    VxoUpdate* p = Gui_NewPage<VxoUpdate>("updateDialog", this);
    if (!p) {
        DebugLog(LOG_GUI, "MainWindow::CheckUpdate", 3, "updateDialog == NULL");
        // The flag was raised before the constructor ran, so a failed creation has to lower it;
        // otherwise the launchers that test it would refuse from then on.
        g_gui_bPageOpen = 0;
        return;
    }
    if (updateDialog) updateDialog->deleteLater();
    updateDialog = p;
    // A maximum size of 0 by 0 leaves the page no area of its own to show.
    p->setMaximumSize(0, 0);
    p->showMinimized();
    p->show();
}

void MainWindow::HotKeytest() {
    const char* fn = "MainWindow::HotKeytest";
    DebugLog(LOG_GUI, fn, 6, "Enter MainWindow::HotKeytest()");
    Pub_StartTestMode();
    const int mode = g_nHidCurWorkMode.load();
    DebugLog(LOG_GUI, fn, 6, "  current workmode:%d", mode);
    // Both modes are compared first and switched only when they differ from 3 and 1, so no
    // needless switch is requested.
    if (mode != 3) Pub_SwitchWorkMode(3);
    if (g_nSwitchOEMWorkModeValue.load() != 1) Pub_SwitchOEMWorkMode(1);
    HotKeyTest* p = Gui_NewPage<HotKeyTest>("hotkeyTest");
    if (!p) {
        DebugLog(LOG_GUI, fn, 3, "hotkeyTest == NULL");
        return;
    }
    if (hotkeyTest) hotkeyTest->deleteLater();
    hotkeyTest = p;
    p->setWindowFlags(Qt::FramelessWindowHint);
    p->setGeometry(0, 0, g_nMainScreenX, g_nMainScreenY);
    p->DrawTestBackground();
    p->show();
}

// Starts calibration board by board and stops at the first refusal, which is a return of 1 from
// Pub_StartCalibrate. A board without a valid slot is skipped. With no boards at all the loop does
// not run and the result is true, so the callers still open the page.
bool MainWindow::StartCalibrateOnAllBoards() {
    const char* fn = "MainWindow::StartCalibrate";
    for (int n = 0; n < g_cPool.m_nTotalNum && n < MAX_BOARD_NUM; ++n) {
        // n counts connected boards while seq is the slot that indexes ConInfo, and the two can
        // differ. With boards in slots 0 and 2, n = 1 gives seq 2.
        const int seq = g_cPool.GetSeqByIndex(n);
        if (seq < 0) {
            DebugLog(LOG_GUI, fn, 3, "GetValidSeq failed, return -1");
            continue;
        }
        const int comNo = g_cPool.ConInfo[seq].comNo;
        if (Pub_StartCalibrate(comNo) == 1) {
            DebugLog(LOG_GUI, fn, 3, "Pub_StartCalibrate(),return 1,can't begin Calibrate");
            return false;
        }
        Pub_SetScreenParm(comNo, g_nMainScreenX, g_nMainScreenY, 0, 0);
        // After the loop this holds the last board started, which EndStartedCalibration uses to
        // choose the port.
        gui_seqNo = seq;
    }
    return true;
}

// Ends the calibrating state a launcher started when no page could be opened.
static void EndStartedCalibration() {
    const int seq = gui_seqNo;
    // An out-of-range slot falls back to port 0, the one the left and right launchers start on.
    Pub_EndCalibrate((seq >= 0 && seq < MAX_BOARD_NUM) ? g_cPool.ConInfo[seq].comNo : 0);
}

// Expects calibration to have been started by the caller. If the page cannot be created it ends
// that calibration and returns null; otherwise the page comes back placed, initialised and
// flashing but not shown, and the caller must show it.
Calibrate* MainWindow::OpenCalibratePage(int pageMode, int x, int y, int w, int h) {
    const char* fn = "MainWindow::OpenCalibratePage";
    Calibrate* p = Gui_NewPage<Calibrate>("calibrate");
    if (!p) {
        DebugLog(LOG_GUI, fn, 3, "calibrate == NULL");
        EndStartedCalibration();
        return nullptr;
    }
    if (calibrate) calibrate->deleteLater();
    calibrate = p;
    // These globals and the geometry are in place before OnInitDialog runs, so the page can rely
    // on them while it initialises.
    g_gui_bIsSubScreen = 0;
    g_gui_nCalibrateMode = pageMode;
    Cal_PlacePage(p, x, y, w, h);
    p->OnInitDialog();
    DebugLog(LOG_GUI, fn, 6, "calibrate->OnInitDialog() ok");
    p->StartCalibrateFlash();
    return p;
}

void MainWindow::DealWithLeftCalibrate() {
    if (Pub_StartCalibrate(0) == 1) {
        DebugLog(LOG_GUI, "MainWindow::DealWithLeftCalibrate", 3, "Pub_StartCalibrate(),return 1,can't begin Calibrate");
        return;
    }
    // Set after calibration has started, so a refusal keeps the previous position, and before the
    // page is created. 1 goes with the left half, 2 with the right and 0 with the whole screen.
    g_gui_nBoardPosition = 1;
    if (Calibrate* p = OpenCalibratePage(0, 0, 0, g_nMainScreenX / 2, g_nMainScreenY)) {
        p->show();
        DebugLog(LOG_GUI, "MainWindow::DealWithLeftCalibrate", 6, "calibrate->show() ok");
    }
    // Cleared even when no page could be opened; only the early return above leaves it as it was.
    g_gui_bNoDriverCalibrate = 0;
}

void MainWindow::DealWithRightCalibrate() {
    if (Pub_StartCalibrate(0) == 1) {
        DebugLog(LOG_GUI, "MainWindow::DealWithRightCalibrate", 3,
                 "Pub_StartCalibrate(),return 1,can't begin Calibrate");
        return;
    }
    g_gui_nBoardPosition = 2;
    // The x offset and the width are both half the main screen: at 1920 pixels the left page
    // covers 0 to 959 and this one 960 to 1919.
    if (Calibrate* p = OpenCalibratePage(0, g_nMainScreenX / 2, 0, g_nMainScreenX / 2, g_nMainScreenY)) {
        p->show();
        DebugLog(LOG_GUI, "MainWindow::DealWithRightCalibrate", 6, "calibrate->show() ok");
    }
    g_gui_bNoDriverCalibrate = 0;
}

void MainWindow::SlotEnterCalibratePageDirectely(int pageMode) {
    // Nothing below runs after a refusal, so the board position and the page pointer keep their
    // values.
    if (!StartCalibrateOnAllBoards()) return;
    g_gui_nBoardPosition = 0;  // a whole screen, whatever a dual-board calibration left
    if (Calibrate* p = OpenCalibratePage(pageMode, 0, 0, g_nMainScreenX, g_nMainScreenY)) {
        p->show();
        DebugLog(LOG_GUI, "MainWindow::SlotEnterCalibratePageDirectely", 6, "calibrate->show() ok");
    }
    g_gui_bNoDriverCalibrate = 0;
}

void MainWindow::SlotCorvelaCalibrate() { SlotEnterCalibratePageDirectely(0); }

void MainWindow::DealWithNoDriverCalibrate() {
    const char* fn = "MainWindow::DealWithNoDriverCalibrate";
    if (!StartCalibrateOnAllBoards()) return;
    g_gui_nBoardPosition = 0;
    Calibrate* p = OpenCalibratePage(2, 0, 0, g_nMainScreenX, g_nMainScreenY);
    if (!p) return;
    const int mode = g_nHidCurWorkMode.load();
    DebugLog(LOG_GUI, fn, 6, "  current workmode:%d", mode);
    // The modes are switched only after the page exists, so a failed opening does not change them.
    if (mode != 3) Pub_SwitchWorkMode(3);
    if (g_nSwitchOEMWorkModeValue.load() != 1) Pub_SwitchOEMWorkMode(1);
    p->show();
    DebugLog(LOG_GUI, fn, 6, "calibrate->show() ok");
    // Set last, so it is 1 only after the page has been shown. The other calibration launchers
    // reset it to 0.
    g_gui_bNoDriverCalibrate = 1;
}

void MainWindow::BurnBoardInfoDialog() {
    const char* fn = "MainWindow::BurnBoardInfoDialog";
    int protocol = 0;
    // The detected protocol picks the page: 0 opens the BurnBoardInfo page, other values the
    // FirmUpgrade page. Detection comes before the page-open test, so its warning can appear while
    // another page is open.
    if (DetectNewFlashProtocol_Start(&protocol) != 0) {
        NoBoardBox();
        DebugLog(LOG_GUI, fn, 3, "  No hid device found or hid device error");
        // When connections are wanted, scanning is started and the flag set to match, so a board
        // can still be found after the failed detection.
        if (g_stCfgCommon.needconnect == 1) {
            Pub_StartScan();
            g_gui_nIsScanning = 1;
        }
        return;
    }
    DebugLog(LOG_GUI, fn, 6, "BurnProtocol:%d", protocol);
    if (protocol == 0) {
        // This page is kept and reused instead of being created anew, so its visibility is tested
        // as well as the flag, and the state of its last use is reset below.
        if ((guiBurnsBoardInfo && guiBurnsBoardInfo->isVisible()) || g_gui_bPageOpen) return;
        if (!guiBurnsBoardInfo) {
            guiBurnsBoardInfo = Gui_NewPage<BurnBoardInfo>("guiBurnsBoardInfo");
            if (!guiBurnsBoardInfo) {
                DebugLog(LOG_GUI, fn, 3, "guiBurnsBoardInfo == NULL");
                return;
            }
        }
        if (g_gui_nIsScanning == 1) {
            Pub_StopScan();
            g_gui_nIsScanning = 0;
        }
        BurnBoardInfo_SetDialogOpen();
        // Chosen before the page is shown: 2 when readflash is 1, otherwise 1.
        g_gui_nBurnPageMode = g_stCfgCommon.readflash == 1 ? 2 : 1;
        BurnBoardInfo* p = guiBurnsBoardInfo;
        p->SetButtonEnabled(0, true);
        p->SetButtonEnabled(1, false);
        p->SetButtonEnabled(2, false);
        p->SetButtonEnabled(3, true);
        p->SetButtonEnabled(5, false);
        p->SetButtonEnabled(6, false);
        // Button 4 is touched only when readflash is 1; in other configurations it keeps the state
        // the page gave it.
        if (g_stCfgCommon.readflash == 1) p->SetButtonEnabled(4, true);
        p->ClearStatus();
        p->ClearAll();
        p->ClearSubTypes();
        p->SetEditReadOnly(1, true);
        DebugLog(LOG_GUI, fn, 6, "before guiBurnsBoardInfo->show()");
        p->show();
        g_gui_bPageOpen = 1;
        DebugLog(LOG_GUI, fn, 6, "after guiBurnsBoardInfo->show()");
        return;
    }
    if ((firmBurn && firmBurn->isVisible()) || g_gui_bPageOpen) return;
    if (!firmBurn) {
        firmBurn = Gui_NewPage<FirmUpgrade>("firmBurn", QString(), 1);
        if (!firmBurn) {
            DebugLog(LOG_GUI, fn, 3, "firmBurn == NULL");
            return;
        }
    }
    // The reused page is cleared first and then given the protocol found just now, which may
    // differ from that of its last use.
    firmBurn->ResetSerialPage();
    firmBurn->SetBurnProtocol(protocol);
    StopScan();
    g_gui_bPageOpen = 1;
    g_gui_nBurnPageMode = 1;
    firmBurn->show();
    DebugLog(LOG_GUI, fn, 6, "after firmUpgrade->show()");
}

void MainWindow::FirmwareUpgradeDialog() {
    const char* fn = "MainWindow::FirmwareUpgradeDialog";
    int protocol = 0;
    if (DetectNewFlashProtocol_Start(&protocol) != 0) {
        NoBoardBox();
        DebugLog(LOG_GUI, fn, 3, "  No hid device found or hid device error");
        return;
    }
    // There is no older page to fall back on here, unlike in BurnBoardInfoDialog: protocol 0 ends
    // in a warning.
    if (protocol == 0) {
        Plat_ShowBox(QMessageBox::Warning, GetLangStr(671), QString::fromUtf8("连接的白板不支持新式烧录"));
        DebugLog(LOG_GUI, fn, 3, "  Burnprotocol is old, FirmwareUpgrade not supported");
        return;
    }
    DebugLog(LOG_GUI, fn, 6, " BurnProtocol:%d", protocol);
    if (g_gui_bPageOpen) return;
    FirmUpgrade* p = Gui_NewPage<FirmUpgrade>("firmUpgrade", QString::fromUtf8("固件升级"), 0);
    if (!p) {
        DebugLog(LOG_GUI, fn, 3, "firmUpgrade == NULL");
        return;
    }
    if (firmUpgrade) firmUpgrade->deleteLater();
    firmUpgrade = p;
    // Runs after the page exists, so a failed creation leaves the scan as it was.
    StopScan();
    g_gui_bPageOpen = 1;
    p->SetBurnProtocol(protocol);
    p->SetDeviceIndex(0);
    p->show();
}

void MainWindow::DealWithDisconnect() {
    const char* fn = "MainWindow::DealWithDisconnect";
    if (disconnectTimer->isActive()) {
        // A repeating 1 ms timer would otherwise enter this method again and again.
        disconnectTimer->stop();
        DebugLog(LOG_GUI, fn, 6, "    stop disconnectTimer!!");
    }
    // The page gets the total before the next line resets it to 0; swapping the two would save 0.
    if (pktLossTest) pktLossTest->SetSavedTotalConnect(g_nTotalConnectNum);
    g_nTotalConnectNum = 0;
    // The lambda may run long after this method has returned. It therefore tests pktLossTest
    // again, as the page may be gone by then, while fn points to a string literal and stays valid.
    DisconnectAllWhenScanIdle([this, fn] {
        DebugLog(LOG_GUI, fn, 6, "Disconnect all board ok!!");
        if (pktLossTest) pktLossTest->EnableStartButton(true);
    });
}

// Disconnects, then calls then once no scan cycle is running. If one is, it retries every 50 ms
// through the event loop, so the GUI stays responsive. A cycle that ends after 120 ms gives calls
// at about 0, 50, 100 and 150 ms, and then runs in the last.
void MainWindow::DisconnectAllWhenScanIdle(const std::function<void()>& then) {
    DisconnectAllBrd();
    if (DeviceScan_InCycle()) {
        // With this as context object, Qt drops the pending retry if the window is destroyed.
        QTimer::singleShot(50, this, [this, then] { DisconnectAllWhenScanIdle(then); });
        return;
    }
    then();
}

void MainWindow::DealWithMultiIRDisconnect() {
    const char* fn = "MainWindow::DealWithMultiIRDisconnect";
    if (multiIRDisconnectTimer->isActive()) {
        multiIRDisconnectTimer->stop();
        DebugLog(LOG_GUI, fn, 6, "    stop multiIRDisconnectTimer!!");
    }
    DisconnectAllWhenScanIdle([this, fn] {
        DebugLog(LOG_GUI, fn, 6, "Disconnect all board ok!!");
        // Tested when the lambda runs, not when it is made, since the page can be closed during
        // the wait.
        if (multiIRTest) {
            multiIRTest->SetStartButtonEnabled(true);
            multiIRTest->SetSubTypeListEnabled(true);
        }
    });
}

void MainWindow::StartShowNode() {
    if (showNodeTimer->isActive()) showNodeTimer->stop();
    // The wireless setup starts before the boards are disconnected, and the page gets its first
    // node information after both. Unlike the two disconnect handlers, this one does not wait for
    // a scan cycle to end.
    g_cWireless.StartSet();
    DisconnectAllBrd();
    DebugLog(LOG_GUI, "MainWindow::StartShowNode", 6, "After DisconnectAllBrd!!");
    if (setWireless) setWireless->ShowInitialNodeInfo();
}
