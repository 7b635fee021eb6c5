// The board event receiver: the device side's notifications arrive here on
// the GUI thread (queued) and reach the tray, the pop-ups and the open pages.
// Also the hand-over of the boards to a companion driver (COMMON/checkboard).
#include "app/RiduDodizOvor.h"
#include "boardservices/ScanControl.h"
#include "app/AboutText.h"

#include "store/ConfigAccess.h"
#include "store/DataFiles.h"
#include "store/Folders.h"
#include "gui/GuiHelpers.h"
#include "gui/PageHost.h"
#include "app/GuiInit.h"
#include "store/Log.h"
#include "gui/PopupWidgets.h"
#include "store/ServerConfig.h"
#include "devices/DeviceScan.h"
#include "devices/HidCommands.h"
#include "pipeline/AppBridge.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PipelineSetup.h"
#include "pipeline/PubCom.h"
#include "pipeline/SocketServer.h"
#include "platform/Process.h"
#include "platform/Prompt.h"
#include "platform/WmBus.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <cstdio>

// The page host at the end of the file reads this on every call and answers as having no window
// while it is null.
RiduDodizOvor* g_pMainWindow = nullptr;

namespace {
// The offsets the hotkey test page shows, per test pen.
CALPOINT g_gui_astTestOffsets[12];

// Gives the same serverconfig.dat that the quit path writes. snprintf cuts the path to n bytes,
// ending zero included.
void SettingsPath(char* out, size_t n) { snprintf(out, n, "%s/serverconfig.dat", g_szConfigPath); }

// Changes the flag in memory and in the settings file together, so the two do not drift apart.
// CheckBoard acts on it: 0 runs as normal, 1 hands over to the companion, 2 starts the timed
// check.
void SetCheckBoardFlag(int value) {
    g_nCheckBoardFlag = value;
    char path[400];
    SettingsPath(path, sizeof(path));
    ChangeConfigInfo("COMMON/checkboard", value, path);
}

// Both users test the result for empty before use, because an empty folder plus "/" and the
// program name would point at the root folder.
QString CompanionDir() { return QString::fromLocal8Bit(g_stCfgPath.DunmarDriverPath); }
}  // namespace

RiduDodizOvor::RiduDodizOvor(QWidget* parent) : MainWindow(parent) {
    setConfig = nullptr;
    // Created idle; CheckBoard starts it when the flag is 2. It is not single shot, so it fires
    // again until one of the outcomes stops it.
    checkBoardTimer = new QTimer(this);
    connect(checkBoardTimer, &QTimer::timeout, this, &RiduDodizOvor::DealWithCheckBrdTimeout);
    Gui_SetMainWidget(this);
}

RiduDodizOvor::~RiduDodizOvor() {
    // Cleared only if it still names this window, so another main widget set in the meantime is
    // kept.
    if (Gui_MainWidget() == this) Gui_SetMainWidget(nullptr);
    delete m_pMessageWidget.data();
    delete m_pTipsWidget.data();
}

void RiduDodizOvor::SlotBoardnotconnectwarning() {
    Plat_ShowBox(QMessageBox::Warning, GetLangStr(671), QString::fromUtf8("没有连接白板或者白板异常"));
    DebugLog(LOG_GUI, "RiduDodizOvor::SlotBoardnotconnectwarning", 3, "  No hid device found or hid device error");
}

// Refreshes the tray, saves the about text and resets the companion flag, then looks at every
// connected board and reminds the user if at least one is not calibrated.
void RiduDodizOvor::BoardConnected(int comNo) {
    const char* fn = "RiduDodizOvor::BoardConnected";
    DebugLog(LOG_GUI, fn, 6, "BoardConnected(%d)!!!!\n", comNo);
    DebugLog(LOG_KEY, fn, 6, "  pressure test, BoardConnected(%d)", comNo);
    if (g_cPool.m_nTotalNum > 0) SetQicon();
    SaveAboutInfoToFile();
    // touchhub has a board itself, so the hand-over is called off, also in the settings file.
    SetCheckBoardFlag(0);
    bool allOk = true;
    for (int n = 0; n < g_cPool.m_nTotalNum && n < MAX_BOARD_NUM; ++n) {
        const int seq = g_cPool.GetSeqByIndex(n);
        // A counted board without a slot ends the whole method, so no reminder is shown from an
        // incomplete check.
        if (seq < 0) {
            DebugLog(LOG_GUI, fn, 3, "GetValidSeq failed, return -1");
            return;
        }
        if (!g_cPool.CalInfo[seq].IsCalibrateOK) allOk = false;
    }
    DebugLog(LOG_GUI, fn, 6, "  isAllCalibrateOK:%d", allOk ? 1 : 0);
    // Any one of these conditions is enough to leave without a reminder: an open burn mode, the
    // multi IR test, a running remote diagnosis, or one of the two device settings tested last.
    if (g_gui_nBurnPageMode.load() != 0 || g_stCfgCommon.multiirtest == 1 || g_gui_nRemoteDiagnoseRunning == 1 ||
        (g_stWbHskInfo.deviceType.load() == 2 && g_stWbHskInfo.supportMode.load() >= 1) || g_nOEMDeviceType == 1)
        return;
    // Sent as a signal and not called directly; Gui_ConnectPubCom ties it to
    // SlotHideMessageWidget.
    if (g_nTouchMode.load() == 1) g_cPubCom.PostSignalHideMessageWidget();
    if (!allOk) {
        DebugLog(LOG_GUI, fn, 6, "(先定位弹窗!!!!\n");
        Gui_ShowNotCalibratedBox();
    }
}

// Saves what belongs to the board in the current slot, gui_seqNo, then tells an open calibration
// page, then updates the tray. comNo decides only whether the page is told.
void RiduDodizOvor::BoardDisconnectd(int comNo) {
    const char* fn = "RiduDodizOvor::BoardDisconnectd";
    DebugLog(LOG_GUI, fn, 6, "BoardDisconnectd(g_cPool.m_nTotalNum%d)!!!!", g_cPool.m_nTotalNum);
    DebugLog(LOG_GUI, fn, 6, "BoardDisconnectd: comNo == %d", comNo);
    DebugLog(LOG_KEY, fn, 6, "  pressure test, BoardDisconnectd(%d)", comNo);
    const int seq = gui_seqNo;
    // The current slot may be outside the table; then there is nothing to save and the method goes
    // straight to the tray.
    if (seq >= 0 && seq < MAX_BOARD_NUM) {
        const CONNECTINFO& c = g_cPool.ConInfo[seq];
        if (c.needSaveAndSet == 1) SaveAutoCalInfo();
        if (c.boardType == 11) {
            char path[400];
            SettingsPath(path, sizeof(path));
            ChangeCalibrateInfo(path);
        }
        // The page is told only when the lost board is the current one. Widget type 1 is the
        // calibration page and 4 the one for complex boards.
        if (comNo == c.comNo) {
            if (gui_WidgetType == 1 && calibrate) calibrate->SetBoardConnected(0);
            if (gui_WidgetType == 4 && complexBrdCalibrate) complexBrdCalibrate->SetBoardConnected(0);
        }
    }
    // Other boards may still be connected, so the error icon is shown only once the pool is empty.
    if (g_cPool.m_nTotalNum > 0) SetQicon();
    else SetDisconnectQicon();
}

// Outside burn mode a point goes to the calibration page. In burn mode the burnt board's type and
// g_nIREMSPECIAL choose the page, and a point with no open page is ignored.
void RiduDodizOvor::GetCalibratePoint(int boardType, int x, int y) {
    DebugLog(LOG_GUI, "RiduDodizOvor::GetCalibratePoint", 6,
             "boardType == %d, GetCalibratePoint(%d, %d), g_nIREMSPECIAL == %d!!!!", boardType, x, y, g_nIREMSPECIAL);
    if (g_gui_nBurnPageMode.load() == 0) {
        if (calibrate) calibrate->OnWBClicked(x, y);
        return;
    }
    const int t = g_gui_nBurnBoardType;
    if ((t == 7 || t == 11) && g_nIREMSPECIAL == 1) {
        if (complexBrdCalibrate) complexBrdCalibrate->OnWBClicked(boardType, x, y);
    } else if ((t == 7 || t == 11) && g_nIREMSPECIAL == 0) {
        // Here only points reported with board type 0 count. With burn type 11 and g_nIREMSPECIAL
        // 0, a point with boardType 11 enters this branch and is not passed on.
        if (boardType == 0 && hotkeyCalibrate) hotkeyCalibrate->OnWBClicked(x, y);
    } else if (t == 7) {
        // dropped
    } else if (hotkeyCalibrate) {
        hotkeyCalibrate->OnWBClicked(x, y);
    }
}

// The test page shows one board at a time. The first event from a different comNo redraws the
// background; further events from the same board leave it, so drawn strokes stay. The number is
// remembered even without an open page.
void RiduDodizOvor::TestBackgroundFor(int comNo) {
    if (comNo == g_gui_nTestComNo) return;
    g_gui_nTestComNo = comNo;
    if (hotkeyTest) hotkeyTest->DrawTestBackground();
}

void RiduDodizOvor::GetTestPoint(int comNo, int boardType, TESTPOINTINFO p) {
    // Must run before the point is drawn, or the new background would cover it.
    TestBackgroundFor(comNo);
    const int seq = gui_seqNo;
    DebugLog(LOG_GUI, "RiduDodizOvor::GetTestPoint", 6,
             "  GetTestPoint:(g_cPool.ConInfo[gui_seqNo].boardType=%d)(boardType=%d)(comNo==%d) PointInfo "
             "(penID=%d)(MTPenID=%d)(OrgX=%d ,OrgY=%d) (pixX=%d, pixY=%d)(penType=%d)(inHotkey=%d)",
             (seq >= 0 && seq < MAX_BOARD_NUM) ? g_cPool.ConInfo[seq].boardType : -1, boardType, comNo, p.penID,
             p.MTPenID, p.OrgX, p.OrgY, p.pixX, p.pixY, p.penType, p.inHotkey);
    Pub_CalcPenDownSpeed(p.MTPenID, p.penType, 0);
    // p is this slot's own copy. The offsets are worked out for pen types 1 and 3 and collected in
    // the array that the file keeps for the test page.
    if (p.penType == 1 || p.penType == 3) Pub_CalcTestPointOffset(&p, g_gui_astTestOffsets);
    if (hotkeyTest) hotkeyTest->drawAdjustPointImage(comNo, boardType, p);
}

void RiduDodizOvor::GetTestButton(int comNo, TESTBUTTONINFO b) {
    TestBackgroundFor(comNo);
    DebugLog(LOG_GUI, "RiduDodizOvor::GetTestButton", 6,
             "  GetTestButton: comNo(%d), buttonNo(%d), posFlag(%d), offX(%d), offY(%d), parm1(%d), parm2(%d)", comNo,
             b.buttonNo, b.posFlag, b.offX, b.offY, b.parm1, b.parm2);
    if (!hotkeyTest) return;
    // posFlag picks the row: 0 left, 1 right, 2 level. Any other value draws nothing.
    if (b.posFlag == 0) hotkeyTest->drawLeftKeyImage(b);
    else if (b.posFlag == 1) hotkeyTest->drawRightKeyImage(b);
    else if (b.posFlag == 2) hotkeyTest->drawLevelKeyImage(b);
}

// Resets the pressed state on the page that gui_WidgetType names: 1 calibration, 2 hotkey test, 3
// hotkey calibration. Other values need no reset here.
void RiduDodizOvor::PenLeftBoard(int comNo) {
    const char* fn = "RiduDodizOvor::PenLeftBoard";
    DebugLog(LOG_GUI, fn, 6, "PenLeftBoard!!!comNo == %d, gui_WidgetType == %d", comNo, gui_WidgetType);
    if (gui_WidgetType == 1) {
        DebugLog(LOG_GUI, fn, 6, "PenLeftBoard!!!, Calibrate Page!! comNo == %d", comNo);
        if (calibrate) calibrate->ClearClickState();
    } else if (gui_WidgetType == 2) {
        DebugLog(LOG_GUI, fn, 6, "PenLeftBoard!!!!, HotkeyTest Page !!! comNo == %d", comNo);
        // The pen may have left a board that was not the one shown, so the background is switched
        // before the keys are drawn as released.
        TestBackgroundFor(comNo);
        if (hotkeyTest) {
            hotkeyTest->drawLeftKeyImageUp();
            hotkeyTest->drawRightKeyImageUp();
            hotkeyTest->drawLevelKeyImageUp();
            hotkeyTest->PaintWorkereaUp();
        }
    } else if (gui_WidgetType == 3) {
        DebugLog(LOG_GUI, fn, 6, "PenLeftBoard ----------gui_WidgetType == 3");
        if (hotkeyCalibrate) hotkeyCalibrate->ClearClickState();
    }
}

void RiduDodizOvor::DoCalibrate(int comNo) {
    DebugLog(LOG_GUI, "RiduDodizOvor::DoCalibrate", 6, "DoCalibrate(%d)!!!!", comNo);
    // The qualified name calls the base class's dialog directly. comNo is only logged; the dialog
    // is not told which board asked.
    MainWindow::SetScreenDialog();
}

// Sets a quit flag on the active calibration page, which ends by itself. The hotkey test, type 2,
// has no such flag and is not touched.
void RiduDodizOvor::QuitCalibrate(int comNo) {
    const char* fn = "RiduDodizOvor::QuitCalibrate";
    DebugLog(LOG_GUI, fn, 6, "RightButtonDown, quit calibrate");
    DebugLog(LOG_GUI, fn, 6, "comNo == %d", comNo);
    if (gui_WidgetType == 1 && calibrate) calibrate->SetQuitFlag(1);
    else if (gui_WidgetType == 3 && hotkeyCalibrate) hotkeyCalibrate->SetQuitFlag(1);
    else if (gui_WidgetType == 4 && complexBrdCalibrate) complexBrdCalibrate->SetQuitFlag(1);
}

void RiduDodizOvor::RefreshMenu() {
    DebugLog(LOG_GUI, "RiduDodizOvor::RefreshMenu", 6, "Receive RefreshMenu SIGNAL");
    Gui_UpdateMenu();
}

void RiduDodizOvor::RefreshIRGui() {}
void RiduDodizOvor::RefreshCapGui() {}

void RiduDodizOvor::SlotMessageWidget(QString title, QString text, int showTime, int side) {
    // At most one message exists: the old widget goes before the new one is made. The guarded
    // pointer is null if it was already deleted, so this delete is harmless then.
    delete m_pMessageWidget.data();
    m_pMessageWidget = new MessageWidget(nullptr);
    m_pMessageWidget->ShowMessage(title, text, showTime, side);
}

void RiduDodizOvor::SlotHideMessageWidget() {
    // Only hides; the widget stays until the next message replaces it or the window is destroyed.
    if (m_pMessageWidget && m_pMessageWidget->isVisible()) m_pMessageWidget->hide();
}

void RiduDodizOvor::SlotTipsWidget(QString message, int showtime, QWidget* parent) {
    delete m_pTipsWidget.data();
    // With a parent, Qt deletes the tip together with that parent. The guarded pointer then turns
    // null, so neither the next call nor the destructor deletes it twice.
    m_pTipsWidget = new TipsWidget(message, showtime, parent);
    m_pTipsWidget->show();
}

// One box is made on first use and reused. The global that owns it is reset on the quit path.
void RiduDodizOvor::SlotDriverVersionIncorret() {
    const QString text = GetLangStr(775) + QString::fromLatin1(g_szInFwDrvVersion);
    if (!g_gui_versionMsgBox) g_gui_versionMsgBox = std::make_unique<QMessageBox>();
    QMessageBox& box = *g_gui_versionMsgBox;
    // While the box is open it is left as it is, so repeated signals neither stack boxes nor
    // change the text being read.
    if (box.isVisible()) return;
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(GetLangStr(671));
    box.setText(text);
    // Not modal, so show() returns at once and board events are still handled while the box is
    // open.
    box.setModal(false);
    box.show();
}

void RiduDodizOvor::SlotEnterCalibratePageDirectely(int pageMode) { MainWindow::SlotEnterCalibratePageDirectely(pageMode); }

void RiduDodizOvor::GetOriginData(int nBoardType, int x, int y) {
    DebugLog(LOG_GUI, "RiduDodizOvor::GetOriginData", 7, "  LinearTest, GetOriginData(x:%d, y:%d), boardType(%d)", x,
             y, nBoardType);
    if (linearTest) linearTest->DrawOriginPoint(nBoardType, x, y);
}

// Acts once on the companion flag: 0 changes nothing, 1 replaces this process with the companion,
// and 2 starts the timed check that finds out which program can use the board.
void RiduDodizOvor::CheckBoard() {
    const char* fn = "RiduDodizOvor::CheckBoard";
    if (g_nCheckBoardFlag == 0) {
        DebugLog(LOG_GUI, fn, 6, "g_nCheckBoardFlag == 0, remain the same as normal");
    } else if (g_nCheckBoardFlag == 1) {
        DebugLog(LOG_GUI, fn, 6, "g_nCheckBoardFlag == 1, will run Dunmar Driver and quit touchhub");
        const QString dir = CompanionDir();
        const QByteArray d = dir.toLocal8Bit();
        // Tested before the lock and the bus window are given up, so a missing folder leaves
        // touchhub running untouched.
        if (dir.isEmpty() || !QDir(dir).exists()) {
            DebugLog(LOG_GUI, fn, 3, "File: %s not exists", d.constData());
            return;
        }
        DebugLog(LOG_GUI, fn, 6, "File: %s exist, will run it", d.constData());
        // The companion takes over this process: the instance lock and the
        // bus window go first, so nothing of touchhub seems to run on.
        ReleaseAppRunLock();
        UnregisterFromBus();
        CloseLogFiles();
        Plat_Process().ExecReplace(dir + "/" COMPANION_PROGRAM, dir);
        // Still here: the replacement failed; touchhub goes on as normal.
        check_app_run();
        // Undoes the earlier UnregisterFromBus. The kept endpoint is registered again with the
        // current title, and other programs can find touchhub once more.
        RegisterOnBus();
        DebugLog(LOG_GUI, fn, 3, "File: %s/%s not exists", d.constData(), COMPANION_PROGRAM);
    } else if (g_nCheckBoardFlag == 2) {
        DebugLog(LOG_GUI, fn, 6, "g_nCheckBoardFlag == 2, will start checkBoardTimer !");
        // The interval is 30000 ms, and the timer repeats. Each tick carries out one step of the
        // hand-over.
        checkBoardTimer->start(30000);
    }
}

// One step per tick, chosen by g_gui_nIsScanning. Example without a board: at 30 s touchhub is
// scanning, so it stops and starts the companion; at 60 s it is no longer scanning, so it looks
// for the companion's window and asks about the board. Early returns leave the timer running,
// except when touchhub has found a board itself.
void RiduDodizOvor::DealWithCheckBrdTimeout() {
    const char* fn = "RiduDodizOvor::DealWithCheckBrdTimeout";
    DebugLog(LOG_GUI, fn, 6, "Enter DealWithCheckBrdTimeout function, g_gui_nIsScanning == %d", g_gui_nIsScanning);
    if (g_gui_nIsScanning == 1) {
        if (g_cPool.m_nTotalNum > 0) {
            DebugLog(LOG_GUI, fn, 6, "Our touchhub could recognize the board, will set g_nCheckBoardFlag to 0 !!");
            // A board in the pool settles the matter for touchhub; clearing the flag in the file
            // as well keeps the check from being asked for again.
            SetCheckBoardFlag(0);
            checkBoardTimer->stop();
            DebugLog(LOG_GUI, fn, 6, "stop checkBoardTimer !!!");
            return;
        }
        const QString dir = CompanionDir();
        const QString program = dir + "/" COMPANION_PROGRAM;
        const QByteArray p = program.toLocal8Bit();
        // Without the companion nothing is stopped: touch input stays.
        if (dir.isEmpty() || !QFile::exists(program)) {
            DebugLog(LOG_GUI, fn, 3, "File: %s not exists", p.constData());
            return;
        }
        // Scanning ends and PubExit runs before the companion starts, so the two programs do not
        // work on the boards at the same time. The flag set to 0 sends the next tick to the asking
        // part.
        Pub_StopScan();
        g_gui_nIsScanning = 0;
        PubExit();
        DebugLog(LOG_GUI, fn, 6, "DeviceScan_Stop, will run Dunmar driver, and our touchhub will remain running");
        DebugLog(LOG_GUI, fn, 6, "File: %s exist, will run it", p.constData());
        // A failed start is only logged. Scanning stays off, and the following ticks look for the
        // companion's window.
        if (Plat_Process().StartDetached(program, QStringList(), dir) != 0)
            DebugLog(LOG_GUI, fn, 3, "start %s failed", p.constData());
        return;
    }
    const uint32_t hWnd = Wm_FindWindow(COMPANION_WND_CLASS, COMPANION_WND_TITLE);
    // A match with touchhub's own window is treated as no companion. The timer still runs, so the
    // search is repeated 30 s later.
    if (hWnd == 0 || hWnd == Gui_GetMainWndId()) {
        DebugLog(LOG_GUI, fn, 6, "hWnd == NULL, Dunmar Window not found");
        return;
    }
    int64_t r = 0;
    // The bus takes an announcement only when it names its sender's own window.
    const uint32_t self = Gui_GetMainWndId();
    // Tells the companion which window is touchhub's, as the last parameter. The result is not
    // looked at: a companion that does not answer in time is still asked the question.
    Wm_SendMessageTimeout(self, hWnd, WM_BOARD_COMM, 1585, self, COMPANION_SEND_TIMEOUT_MS, &r);
    // The question follows 200 ms later, without holding the GUI thread.
    QTimer::singleShot(200, this, [this, hWnd]() { AskCompanion(hWnd); });
}

// Asks whether the companion can use the board. 160 means no and touchhub takes over again, 161
// means yes and touchhub quits. A timeout or any other answer changes nothing, and the next tick
// asks again.
void RiduDodizOvor::AskCompanion(uint32_t hWnd) {
    const char* fn = "RiduDodizOvor::DealWithCheckBrdTimeout";
    int64_t r = 0;
    if (Wm_SendMessageTimeout(Gui_GetMainWndId(), hWnd, WM_BOARD_COMM, 1588, 0, COMPANION_SEND_TIMEOUT_MS, &r) != 0) {
        DebugLog(LOG_GUI, fn, 6, "no answer from the Dunmar window");
        return;
    }
    if (r == 160) {
        DebugLog(LOG_GUI, fn, 6,
                 "Dunmar Driver could not  recognize the board, will exit Dunmar Driver!! Our Driver will run normal !");
        // Stopped first, so no further tick can start another hand-over once scanning is back on.
        checkBoardTimer->stop();
        // Posted, not sent: touchhub does not wait for the companion to close before it goes on.
        Wm_PostMessage(Gui_GetMainWndId(), hWnd, WMB_MSG_CLOSE, 0, 0);
        // Brings back what the timer step took down, in reverse: PubInit before the scan, and the
        // flag last, once scanning has been started.
        PubInit();
        Pub_StartScan();
        g_gui_nIsScanning = 1;
    } else if (r == 161) {
        DebugLog(LOG_GUI, fn, 6, "Dunmar Driver connect the board OK!!! will set g_nCheckBoardFlag to 1");
        checkBoardTimer->stop();
        // Also stored in the settings file, where the value 1 stands for a hand-over to the
        // companion.
        SetCheckBoardFlag(1);
        DebugLog(LOG_GUI, fn, 6, "Dunmar Driver connect the board OK!!! Our touchhub will quit");
        DebugLog(LOG_GUI, fn, 6, "Quit app.  EndSocketThread().....");
        // This way out does not pass through DealWithQuit, so the quit keys are not written here.
        // The socket thread and the other threads end before the logs close, since they may still
        // write to them.
        EndSocketThread();
        DebugLog(LOG_GUI, fn, 6, "Threads_Stop().....");
        Threads_Stop();
        CloseLogFiles();
        QApplication::quit();
    }
}

// Wires the device side's signals to the window's slots. Call it once per window: Qt does not
// merge equal connections, so a second call would run each slot twice per signal.
void Gui_ConnectPubCom(RiduDodizOvor* w) {
    if (!w) return;
    PUBComClass* c = &g_cPubCom;
    QObject::connect(c, &PUBComClass::Boardnotconnectwarning, w, &RiduDodizOvor::SlotBoardnotconnectwarning);
    QObject::connect(c, &PUBComClass::BoardConnected, w, &RiduDodizOvor::BoardConnected);
    QObject::connect(c, &PUBComClass::BoardDisconnectd, w, &RiduDodizOvor::BoardDisconnectd);
    QObject::connect(c, &PUBComClass::GetCalibratePoint, w, &RiduDodizOvor::GetCalibratePoint);
    QObject::connect(c, &PUBComClass::GetOriginData, w, &RiduDodizOvor::GetOriginData);
    QObject::connect(c, &PUBComClass::GetTestPoint, w, &RiduDodizOvor::GetTestPoint);
    QObject::connect(c, &PUBComClass::GetTestButton, w, &RiduDodizOvor::GetTestButton);
    QObject::connect(c, &PUBComClass::PenLeftBoard, w, &RiduDodizOvor::PenLeftBoard);
    QObject::connect(c, &PUBComClass::DoCalibrate, w, &RiduDodizOvor::DoCalibrate);
    QObject::connect(c, &PUBComClass::QuitCalibrate, w, &RiduDodizOvor::QuitCalibrate);
    QObject::connect(c, &PUBComClass::RefreshMenu, w, &RiduDodizOvor::RefreshMenu);
    QObject::connect(c, &PUBComClass::RefreshIRGui, w, &RiduDodizOvor::RefreshIRGui);
    QObject::connect(c, &PUBComClass::RefreshCapGui, w, &RiduDodizOvor::RefreshCapGui);
    QObject::connect(c, &PUBComClass::SignalMessageWidget, w, &RiduDodizOvor::SlotMessageWidget);
    QObject::connect(c, &PUBComClass::SignalHideMessageWidget, w, &RiduDodizOvor::SlotHideMessageWidget);
    QObject::connect(c, &PUBComClass::SignalTipsWidget, w, &RiduDodizOvor::SlotTipsWidget);
    QObject::connect(c, &PUBComClass::SignalDriverVersionIncorrect, w, &RiduDodizOvor::SlotDriverVersionIncorret);
    QObject::connect(c, &PUBComClass::EnterCalibratePageDirectely, w, &RiduDodizOvor::SlotEnterCalibratePageDirectely);
    // The settings action as it exists now opens the settings window.
    QAction* settings = w->findChild<QAction*>(QStringLiteral("settingsAction"));
    // The action is found by its object name, so it must exist before this call. If it is missing,
    // the signal stays unconnected; an action made later is not picked up here.
    if (settings) QObject::connect(c, &PUBComClass::SignalTriggered, settings, &QAction::trigger);
}

namespace {
// Lets the pages reach the main window through an interface. The global is read on each call, so
// the host can be installed before the window exists; until then lookups give null and stores give
// false.
class CMainWindowPageHost : public IPageHost {
public:
    bool HasMainWindow() override { return g_pMainWindow != nullptr; }
    QWidget* Page(const char* szPointer) override {
        return g_pMainWindow ? g_pMainWindow->PageByName(szPointer) : nullptr;
    }
    bool SetPage(const char* szPointer, QWidget* pPage) override {
        return g_pMainWindow && g_pMainWindow->SetPageByName(szPointer, pPage);
    }
    void UpdateMenu() override { Gui_UpdateMenu(); }
};
}  // namespace

void Gui_InstallPageHost() {
    // Static, because Gui_SetPageHost receives its address and the host must outlast this call.
    // Installing again passes the same object.
    static CMainWindowPageHost s_host;
    Gui_SetPageHost(&s_host);
}
