// The main window on the window-message bus: other programs (aligner, the
// partner application, partner programs) find touchhub by the class
// "RiduDodizOvor" and its title, and send it their commands.
#include "store/Log.h"
#include "app/MainWindow.h"
#include "pipeline/AppBridge.h"
#include "platform/WmBus.h"
#include "store/ServerConfig.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/Pipeline.h"
#include "pipeline/Screens.h"
#include "platform/Screens.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <cstring>

#include <atomic>

namespace {
// The text goes through "%s", so a percent sign in a bus message is printed and not taken as a
// format.
void BusLogToPub(int level, const char* fn, const char* text) { DebugLog(LOG_PUB, fn, level, "%s", text); }
}  // namespace

// The order matters. The device monitor stops first, since its callback uses this window; then the
// pages go, then the bus registration, whose handler also uses it, and last the queued posts.
MainWindow::~MainWindow() {
    Plat_DeviceMonitor().Stop();
    // Pages have no parent: the ones still alive end with the window.
    QWidget* const pages[] = {calibrate, setScreen, hotkeyTest, guiBurnsBoardInfo, hotkeyCalibrate,
                              complexBrdCalibrate, simulateHotkey, setIrParam, setLanParam, pktLossTest,
                              remoteDiagnose, setConfig, setProjector, setImcc, setCapSen, firmUpgrade, firmBurn,
                              setWireless, setAP, multiIRTest, linearTest, calResultWin, lightTest};
    // A pointer whose page is already gone is null, and deleting null does nothing.
    for (QWidget* w : pages) delete w;
    if (m_pWmEndpoint) m_pWmEndpoint->Unregister();
    Gui_SetMainWndId(0);
    // Posts still queued have no sender any more; their threads end here,
    // not in the static destructors after the log is gone.
    Wm_ShutdownPosts();
}

// May be called again after UnregisterFromBus, as the companion hand-over does when the
// replacement fails. The endpoint object is made once and reused.
void MainWindow::RegisterOnBus() {
    Wm_SetLogSink(BusLogToPub);
    if (!m_pWmEndpoint) m_pWmEndpoint = std::make_unique<CWmEndpoint>();
    // The title is read at this moment; a later change of the window title does not reach this
    // registration.
    const int rc = m_pWmEndpoint->Register("RiduDodizOvor", windowTitle().toStdString(),
                                           [this](const WMMSG& m) { return WmEvent(m); }, this);
    // Id 0 stands for no bus window. A failed registration stores it, and the program goes on
    // without being reachable on the bus.
    Gui_SetMainWndId(rc == 0 ? m_pWmEndpoint->Id() : 0);
    if (rc != 0)
        DebugLog(LOG_GUI, "MainWindow::RegisterOnBus", 3, "window-message bus registration failed");
    else
        DebugLog(LOG_GUI, "MainWindow::RegisterOnBus", 6, "main window is bus window %u", m_pWmEndpoint->Id());
}

// The endpoint object itself is kept, so RegisterOnBus can bind it again. Clearing the id keeps
// other code from naming a window that has left the bus.
void MainWindow::UnregisterFromBus() {
    if (m_pWmEndpoint) m_pWmEndpoint->Unregister();
    Gui_SetMainWndId(0);
}

// The three command messages hand their parameters on unchanged, and the handler's result goes
// back as the reply. Other messages get 0.
int64_t MainWindow::WmEvent(const WMMSG& msg) {
    const char* fn = "MainWindow::nativeEvent";
    DebugLog(LOG_GUI, fn, 8, "Enter winEvent message process function!!!!");
    DebugLog(LOG_GUI, fn, 8, "Message ID == %u, wParam == %lld, lParam == %lld", msg.nMsg,
             static_cast<long long>(msg.wParam), static_cast<long long>(msg.lParam));
    const long long w = static_cast<long long>(msg.wParam), l = static_cast<long long>(msg.lParam);
    switch (msg.nMsg) {
    case UM_WBCOMMANDMSG:
        DebugLog(LOG_GUI, fn, 6, "receive UM_WBCOMMANDMSG from app:%lld, %lld", w, l);
        return WinAPP_ProcessWinMsg(msg.wParam, msg.lParam);
    case WM_BOARD_COMM:
        DebugLog(LOG_GUI, fn, 6, "receive WM_BOARD_COMM from app:%lld, %lld", w, l);
        return WinAPP_ProcessWinMsg_Boardcom(msg.wParam, msg.lParam);
    case WM_BOARD_DUALPENCHK:
        DebugLog(LOG_GUI, fn, 6, "receive WM_BOARD_DUALPENCHK from app:%lld, %lld", w, l);
        return WinAPP_ProcessWinMsg_DualPenCheck(msg.wParam, msg.lParam);
    default:
        break;
    }
    if (msg.nMsg == WMB_MSG_CLOSE) {
        DebugLog(LOG_GUI, fn, 6, "receive WM_CLOSE: wParam == %lld, lParam == %lld", static_cast<long long>(msg.wParam),
                 static_cast<long long>(msg.lParam));
        // The reply goes out before the quit, so the sender does not wait while scanning stops and
        // the settings are written.
        Wm_ReplyMessage(0);
        DealWithQuit();
    }
    // Display and device changes come from Qt's screen signals and the device monitor.
    return 0;
}

void MainWindow::WatchScreens() {
    // Qt reports one change as several signals (screen added, geometry,
    // primary); they are gathered into one display change after 300 ms.
    m_pDisplayChangeTimer = new QTimer(this);
    m_pDisplayChangeTimer->setSingleShot(true);
    m_pDisplayChangeTimer->setInterval(300);
    connect(m_pDisplayChangeTimer, &QTimer::timeout, this, &MainWindow::DealWithDisplayChange);
    // start() on a running timer begins its interval again, so the 300 ms count from the last
    // signal. Signals at 0, 100 and 250 ms give one display change at about 550 ms.
    auto kick = [this]() { m_pDisplayChangeTimer->start(); };
    auto watch = [this, kick](QScreen* sc) {
        if (!sc) return;
        connect(sc, &QScreen::geometryChanged, this, kick);
    };
    // Covers the screens present now; those plugged in later are picked up by the screenAdded
    // handler below.
    for (QScreen* sc : QGuiApplication::screens()) watch(sc);
    connect(qApp, &QGuiApplication::screenAdded, this, [watch, kick](QScreen* sc) {
        // A new screen needs its own geometry connection, otherwise a later resolution change on
        // it would go unnoticed.
        watch(sc);
        kick();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, kick);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, kick);
}

// Works in three steps: read the screens again, swap the two board records if the primary screen
// moved, then send every connected board with a matching record its screen area.
void MainWindow::DealWithDisplayChange() {
    const char* fn = "MainWindow::nativeEvent";
    DebugLog(LOG_GUI, fn, 6, "receive WM_DISPLAYCHANGE: screens changed");
    // Must come first, since the screen sizes and offsets passed to the boards below are taken
    // from globals that describe the current screens.
    Pub_FreshScreenInfo();
    const int count = static_cast<int>(Plat_Screens().Screens().size());
    const int pri = Plat_Screens().PrimaryIndex();
    DebugLog(LOG_GUI, fn, 6, "  screenCount:%d, currentPriScreenIndex:%d, g_gui_nPriScreenIndex:%d", count, pri,
             g_gui_nPriScreenIndex);
    // A swap makes sense only between exactly two screens, and only if the primary index differs
    // from the one remembered from the last change.
    if (count == 2 && pri != g_gui_nPriScreenIndex) {
        for (int i = 0; i < 2; ++i)
            DebugLog(LOG_GUI, fn, 6, " Before switch main sub screen, g_stBoardScr[%d], position:%d, SN:%s", i,
                     g_stBoardScr[i].position, g_stBoardScr[i].SN);
        int& p0 = g_stBoardScr[0].position;
        int& p1 = g_stBoardScr[1].position;
        // Position 1 is the main screen and 2 the second. Records at 1 and 2 become 2 and 1, so
        // each board stays with the display it hangs on although that display changed its role.
        // Two boards at the same position are left alone.
        if ((p0 == 1 && p1 == 2) || (p0 == 2 && p1 == 1)) std::swap(p0, p1);
        for (int i = 0; i < 2; ++i)
            DebugLog(LOG_GUI, fn, 6, " After switch main sub screen, g_stBoardScr[%d], position:%d, SN:%s", i,
                     g_stBoardScr[i].position, g_stBoardScr[i].SN);
    }
    // Remembered for any number of screens, so the next change is compared with the latest state.
    g_gui_nPriScreenIndex = pri;
    DebugLog(LOG_GUI, fn, 6, "  TotalConnetNum:%d", g_cPool.m_nTotalNum);
    for (int n = 0; n < g_cPool.m_nTotalNum && n < MAX_BOARD_NUM; ++n) {
        const int seq = g_cPool.GetSeqByIndex(n);
        if (seq < 0) continue;
        const CONNECTINFO& c = g_cPool.ConInfo[seq];
        // Records and boards are matched by serial number. The lengths are bounded by the field
        // sizes and must agree before the bytes are compared, so a serial that merely begins like
        // another does not match.
        for (int i = 0; i < 2; ++i) {
            const size_t a = strnlen(g_stBoardScr[i].SN, sizeof(g_stBoardScr[i].SN));
            const size_t b = strnlen(c.SN, sizeof(c.SN));
            if (a != b || memcmp(g_stBoardScr[i].SN, c.SN, a) != 0) continue;
            const int pos = g_stBoardScr[i].position;
            // A board on the second screen gets that screen's size and its start offset; a board
            // on the main screen starts at 0, 0.
            if (pos == 2 && count >= 2) {
                DebugLog(LOG_GUI, fn, 6, "  call Pub_SetScreenParm to set the Screen[%d] to SubScreen", i);
                Pub_SetScreenParm(c.comNo, g_nSubScreenX, g_nSubScreenY, g_nSubStartX, g_nSubStartY);
            } else if (pos == 2) {
                DebugLog(LOG_GUI, fn, 6,
                         "  memory to subscreen but no subscreen now, so call Pub_SetScreenParm to set the "
                         "Screen[%d] to MainScreen",
                         i);
                // The record itself changes, not just this one call: later display changes treat
                // the board as on the main screen, and the quit path saves position 1.
                g_stBoardScr[i].position = 1;
                Pub_SetScreenParm(c.comNo, g_nMainScreenX, g_nMainScreenY, 0, 0);
            } else if (pos == 1) {
                DebugLog(LOG_GUI, fn, 6, "  call Pub_SetScreenParm to set the Screen[%d] to MainScreen", i);
                Pub_SetScreenParm(c.comNo, g_nMainScreenX, g_nMainScreenY, 0, 0);
            }
        }
    }
    DebugLog(LOG_GUI, fn, 6, "WM_DISPLAYCHANGE: g_nMainScreenX == %d, g_nMainScreenY == %d", g_nMainScreenX,
             g_nMainScreenY);
}

// Sorts an event into three kinds: USB disks are logged, counted subsystems move the arrival
// count, and the rest is ignored.
void MainWindow::DealWithDeviceChange(const PLATDEVEVENT& ev) {
    const char* fn = "MainWindow::nativeEvent";
    // A USB disk or one of its partitions (ID_BUS comes from udev's rules).
    const bool disk = ev.subsystem == "block" && ev.idBus == "usb";
    if (disk) {
        DebugLog(LOG_GUI, fn, 6, ev.bAdd ? "  USBDisk insert" : "  USBDisk remove");
        return;
    }
    // One count per device: a USB device, not each of its interfaces; other
    // block devices (partitions, internal disks) are not arrivals.
    const bool counted = ev.subsystem == "hidraw" || ev.subsystem == "tty" ||
                         (ev.subsystem == "usb" && ev.devtype == "usb_device");
    if (!counted) {
        DebugLog(LOG_GUI, fn, 7, "  device change of %s/%s ignored", ev.subsystem.c_str(), ev.devtype.c_str());
        return;
    }
    if (ev.bAdd) {
        ++m_nDeviceArrivals;
        // The menu is refreshed only when the count goes from 0 to 1. If a hidraw and a tty device
        // arrive one after the other, the count reaches 2 with a single refresh.
        if (m_nDeviceArrivals == 1) {
            DebugLog(LOG_GUI, fn, 6, "  hid device insert, update menu");
            Gui_UpdateMenu();
        }
    } else if (m_nDeviceArrivals > 0) {
        // The test above keeps the count at 0 or more when a device is removed that was plugged in
        // before the monitor started.
        --m_nDeviceArrivals;
        if (m_nDeviceArrivals == 0) DebugLog(LOG_GUI, fn, 7, "   hid device remove");
    }
}
