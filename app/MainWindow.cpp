/*
 * Sets up the main window at start and takes the program down at quit. The constructor picks the
 * title, makes the tray icon, menu and timers, then joins the message bus and the screen and
 * device notifications, which can call back into the window from then on. Closing the window leads
 * into the quit path, which stops scanning, writes a fixed set of keys to serverconfig.dat and
 * leaves the event loop. The page lookup at the end turns a page's name into the typed pointer
 * that holds it, so pages can be read or stored by name.
 */
#include "app/MainWindow.h"
#include "boardservices/ScanControl.h"

#include "store/ConfigAccess.h"
#include "store/Folders.h"
#include "app/GuiInit.h"
#include "store/IniFile.h"
#include "store/Log.h"
#include "app/RiduDodizOvor.h"
#include "store/ServerConfig.h"
#include "app/Startup.h"
#include "devices/CapHidRequest.h"
#include "devices/DeviceScan.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/PipelineSetup.h"
#include "pipeline/SocketServer.h"

#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QCloseEvent>
#include <cstdio>
#include <cstring>

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    const char* fn = "MainWindow::MainWindow";
    // The title is more than display text: RegisterOnBus passes windowTitle() to the bus, where
    // other programs look the window up. It must therefore be final before that call.
    if (g_stCfgCommon.manufacture == 10 && g_stCfgCommon.oemsoftware == 1) {
        setWindowTitle(QStringLiteral("Slatix"));
        DebugLog(LOG_GUI, fn, 6, "setWindowTitle to Slatix ");
    } else {
        setWindowTitle(QStringLiteral("VXO-Tablo"));
        DebugLog(LOG_GUI, fn, 6, "setWindowTitle to VXO-Tablo");
    }
    DebugLog(LOG_GUI, fn, 6, "After setWindowTitle, MainWindowTile == %s", windowTitle().toUtf8().constData());
    m_pTrayIcon = new QSystemTrayIcon(this);
    // The menu has no parent widget; the window owns it.
    m_pTrayMenu = std::make_unique<QMenu>();
    m_pTrayMenu->setFont(g_gui_fontSystem);
    SetDisconnectQicon();
    showNodeTimer = new QTimer(this);
    disconnectTimer = new QTimer(this);
    multiIRDisconnectTimer = new QTimer(this);
    // Single shot: once started, each timer calls its slot one time and must be started again for
    // another run.
    for (QTimer* t : {showNodeTimer, disconnectTimer, multiIRDisconnectTimer}) t->setSingleShot(true);
    connect(showNodeTimer, &QTimer::timeout, this, &MainWindow::StartShowNode);
    connect(disconnectTimer, &QTimer::timeout, this, &MainWindow::DealWithDisconnect);
    connect(multiIRDisconnectTimer, &QTimer::timeout, this, &MainWindow::DealWithMultiIRDisconnect);
    RegisterOnBus();
    WatchScreens();
    // The callback keeps a bare this pointer, so the destructor stops the monitor before anything
    // else. A nonzero result is logged and the program runs on without device events.
    if (Plat_DeviceMonitor().Start([this](const PLATDEVEVENT& ev) { DealWithDeviceChange(ev); }) != 0)
        DebugLog(LOG_GUI, fn, 3, "device monitor not available: device arrivals are not seen");
}

// The event is refused so that Qt does not close the window itself; DealWithQuit hides it and ends
// the program in its own order.
void MainWindow::closeEvent(QCloseEvent* e) {
    e->ignore();
    DealWithQuit();
}

// Values are set one by one and written out by Sync at the end. Keys of a switched-off function
// are left out, so what the file already holds for them is not replaced by this run's values.
void WriteQuitKeys(const char* szSettingsPath) {
    CIniFile ini(QString::fromLocal8Bit(szSettingsPath));
    if (g_stCfgCommon.savelangtype == 1) ini.SetValue("LANGUAGE/Langtype", g_nLanguage);
    ini.SetValue("CONNECTION/boardType", g_stCfgConnection.boardType);
    ini.SetValue("CONNECTION/conntype", g_stCfgConnection.conntype);
    ini.SetValue("CONNECTION/port", g_stCfgConnection.port);
    ini.SetValue("CONNECTION/baud", g_stCfgConnection.baud);
    ini.SetValue("BoardScreen1/SN", QString::fromUtf8(g_stBoardScr[0].SN));
    ini.SetValue("BoardScreen1/position", g_stBoardScr[0].position);
    ini.SetValue("BoardScreen2/SN", QString::fromUtf8(g_stBoardScr[1].SN));
    ini.SetValue("BoardScreen2/position", g_stBoardScr[1].position);
    ini.SetValue("COMMON/DUAL", g_stCfgCommon.DUAL);
    if (g_stCfgCommon.multiirtest == 1) {
        ini.SetValue("COMMON/multiirbasic", g_stCfgCommon.multiirbasic);
        ini.SetValue("COMMON/multiirdiff", g_stCfgCommon.multiirdiff);
        ini.SetValue("COMMON/multiircompare", g_stCfgCommon.multiircompare);
        ini.SetValue("PATH/MultiIRImgPath", QString::fromUtf8(g_gui_szMultiIRImgPath));
    }
    if (g_stCfgLightTest.lighttest == 1) {
        ini.SetValue("PATH/LightImgPath", QString::fromUtf8(g_gui_szLightImgPath));
        ini.SetValue("LightTest/minvaluepercent", g_stCfgLightTest.minvaluepercent);
        ini.SetValue("LightTest/recvminangle", g_stCfgLightTest.recvminangle);
        ini.SetValue("LightTest/recvminvalue", g_stCfgLightTest.recvminvalue);
        ini.SetValue("LightTest/sendminangle", g_stCfgLightTest.sendminangle);
        ini.SetValue("LightTest/sendminvalue", g_stCfgLightTest.sendminvalue);
    }
    // Nine significant digits read back as the same float.
    for (int i = 0; i < 8; ++i)
        ini.SetValue(QStringLiteral("EMIRPARAM/posrate%1").arg(i),
                     QString::number(static_cast<double>(g_afEM2IRPosRate[i]), 'g', 9));
    const BOARDINFO& b = g_stEMIRBoardInfo;
    // The board's text fields have a fixed size and may be full without an ending zero. strnlen
    // stops at the field's size, so the conversion does not read into the next member.
    ini.SetValue("EMIRPARAM/subtype", QString::fromUtf8(b.acSubType, static_cast<int>(strnlen(b.acSubType, sizeof(b.acSubType)))));
    ini.SetValue("EMIRPARAM/serialnum", QString::fromUtf8(b.szSerialNum, static_cast<int>(strnlen(b.szSerialNum, sizeof(b.szSerialNum)))));
    ini.SetValue("EMIRPARAM/bomno", QString::fromUtf8(b.acBomNo, static_cast<int>(strnlen(b.acBomNo, sizeof(b.acBomNo)))));
    ini.SetValue("EMIRPARAM/expresskey", b.nExpressKey);
    ini.SetValue("EMIRPARAM/lefthotkeynum", b.nLeftHotkeyNum);
    ini.SetValue("EMIRPARAM/righthotkeynum", b.nRightHotkeyNum);
    ini.SetValue("EMIRPARAM/bottomhotkeynum", b.nBottomHotkeyNum);
    ini.SetValue("EMIRPARAM/hotkeywidth", b.nHotkeyWidth);
    ini.SetValue("EMIRPARAM/hotkeyheight", b.nHotkeyHeight);
    ini.SetValue("EMIRPARAM/hotkeyinterval", b.nHotkeyInterval);
    // A failed write is logged and not reported to the caller, so the quit goes on.
    if (!ini.Sync()) DebugLog(LOG_GUI, "MainWindow::DealWithQuit", 3, "write %s failed", szSettingsPath);
}

void MainWindow::DealWithQuit() {
    const char* fn = "MainWindow::DealWithQuit";
    // Set before any other work, so a second request, such as a close message on the bus after the
    // tray's quit, returns here and the steps below run once.
    if (m_bQuitting) return;
    m_bQuitting = true;
    hide();
    if (capSensitivity) SaveCapSensitivityValue(CapParam_Current().nLMD);
    char settings[400];
    snprintf(settings, sizeof(settings), "%s/serverconfig.dat", g_szConfigPath);

    if (!(g_stCfgCommon.supportotherbrd == 1 && otherboardtype == 1)) {
        // n counts connected boards, while seq is the slot that ConInfo is indexed by; the two
        // need not be equal. The second bound keeps n inside the table whatever the count says.
        for (int n = 0; n < g_cPool.m_nTotalNum && n < MAX_BOARD_NUM; ++n) {
            const int seq = g_cPool.GetSeqByIndex(n);
            if (seq < 0) {
                // A counted board without a used slot: skip it, the quit goes on
                // (stopping here would leave the program half quit).
                DebugLog(LOG_GUI, fn, 3, "GetValidSeq failed, return -1");
                continue;
            }
            DebugLog(LOG_GUI, fn, 6, "  seq:%d, boardtype:%d", seq, g_cPool.ConInfo[seq].boardType);
            if (g_cPool.ConInfo[seq].boardType == 11) ChangeCalibrateInfo(settings);
        }
    }
    DebugLog(LOG_GUI, fn, 6, "Quit app.  Pub_StopScan().....");
    // Scanning ends before PubExit takes down what it works with. The flag follows because the
    // companion check reads it to tell whether touchhub is scanning.
    Pub_StopScan();
    g_gui_nIsScanning = 0;
    // What lives for the whole run (the shared-memory blocks) ends here, once.
    PubExit();
    DebugLog(LOG_GUI, fn, 6, "Save config start");
    // The attribute is 0 while the keys are written and 1 again afterwards; keep the write between
    // the two calls.
    SetCfgDirAttr(g_szConfigPath, 0);
    WriteQuitKeys(settings);
    SetCfgDirAttr(g_szConfigPath, 1);

    // These boxes are held by globals. Qt needs widgets destroyed while the QApplication still
    // exists, so they go here and not at static destruction.
    g_gui_updateMsgBox.reset();
    g_gui_aboutMsgBox.reset();
    g_gui_warningBox.reset();
    g_gui_versionMsgBox.reset();

    DebugLog(LOG_GUI, fn, 6, "Quit app OK!!!");
    // The logs close after the last message. quit() only asks the event loop to end, so control
    // still returns to the caller.
    CloseLogFiles();
    QApplication::quit();
}

namespace {
// qobject_cast yields null for an object of another class: storing a SetScreen page under
// "calibrate" empties that pointer, and SetPageByName still returns true because the name is
// known.
template <class T>
void StorePage(QPointer<T>& slot, QWidget* pPage) { slot = qobject_cast<T*>(pPage); }

// Calls f with the page pointer of that name; false for an unknown name.
template <class F>
bool ForPage(MainWindow& w, const char* szPointer, F&& f) {
    if (!szPointer) return false;
    const auto is = [szPointer](const char* n) { return strcmp(szPointer, n) == 0; };
    // The comma runs f on the slot, drops its result and returns true. The slots have different
    // types, so f must be a generic lambda, and a new page needs its own line here. Names are
    // compared exactly, including case.
    if (is("calibrate")) return f(w.calibrate), true;
    if (is("setScreen")) return f(w.setScreen), true;
    if (is("hotkeyTest")) return f(w.hotkeyTest), true;
    if (is("guiBurnsBoardInfo")) return f(w.guiBurnsBoardInfo), true;
    if (is("hotkeyCalibrate")) return f(w.hotkeyCalibrate), true;
    if (is("complexBrdCalibrate")) return f(w.complexBrdCalibrate), true;
    if (is("simulateHotkey")) return f(w.simulateHotkey), true;
    if (is("setIrParam")) return f(w.setIrParam), true;
    if (is("setLanParam")) return f(w.setLanParam), true;
    if (is("pktLossTest")) return f(w.pktLossTest), true;
    if (is("remoteDiagnose")) return f(w.remoteDiagnose), true;
    if (is("setConfig")) return f(w.setConfig), true;
    if (is("setProjector")) return f(w.setProjector), true;
    if (is("setImcc")) return f(w.setImcc), true;
    if (is("setCapSen")) return f(w.setCapSen), true;
    if (is("firmUpgrade")) return f(w.firmUpgrade), true;
    if (is("firmBurn")) return f(w.firmBurn), true;
    if (is("setWireless")) return f(w.setWireless), true;
    if (is("setAP")) return f(w.setAP), true;
    if (is("multiIRTest")) return f(w.multiIRTest), true;
    if (is("linearTest")) return f(w.linearTest), true;
    if (is("calResultWin")) return f(w.calResultWin), true;
    if (is("lightTest")) return f(w.lightTest), true;
    if (is("updateDialog")) return f(w.updateDialog), true;
    return false;
}
}  // namespace

// Null means either an unknown name or a known page that does not exist now; the two cannot be
// told apart here.
QWidget* MainWindow::PageByName(const char* szPointer) {
    QWidget* p = nullptr;
    ForPage(*this, szPointer, [&p](auto& slot) { p = slot.data(); });
    return p;
}

bool MainWindow::SetPageByName(const char* szPointer, QWidget* pPage) {
    return ForPage(*this, szPointer, [pPage](auto& slot) { StorePage(slot, pPage); });
}
