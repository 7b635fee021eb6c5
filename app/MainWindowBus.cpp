// The main window on the window-message bus: other programs (aligner, the
// partner application, partner programs) find touchhub by the class
// "RiduDodizOvor" and its title, and send it their commands.
#include "app/Log.h"
#include "app/MainWindow.h"
#include "pipeline/AppBridge.h"
#include "platform/WmBus.h"

#include <atomic>

namespace {
std::atomic<uint32_t> g_nMainWndId{0};

void BusLogToPub(int level, const char* fn, const char* text) { DebugLog(LOG_PUB, fn, level, "%s", text); }
}  // namespace

uint32_t Gui_GetMainWndId() { return g_nMainWndId.load(); }

MainWindow::~MainWindow() {
    if (m_pWmEndpoint) m_pWmEndpoint->Unregister();
    g_nMainWndId.store(0);
    // Posts still queued have no sender any more; their threads end here,
    // not in the static destructors after the log is gone.
    Wm_ShutdownPosts();
}

void MainWindow::RegisterOnBus() {
    Wm_SetLogSink(BusLogToPub);
    if (!m_pWmEndpoint) m_pWmEndpoint = std::make_unique<CWmEndpoint>();
    const int rc = m_pWmEndpoint->Register("RiduDodizOvor", windowTitle().toStdString(),
                                           [this](const WMMSG& m) { return WmEvent(m); }, this);
    g_nMainWndId.store(rc == 0 ? m_pWmEndpoint->Id() : 0);
    if (rc != 0)
        DebugLog(LOG_GUI, "MainWindow::RegisterOnBus", 3, "window-message bus registration failed");
    else
        DebugLog(LOG_GUI, "MainWindow::RegisterOnBus", 6, "main window is bus window %u", m_pWmEndpoint->Id());
}

int64_t MainWindow::WmEvent(const WMMSG& msg) {
    const char* fn = "MainWindow::nativeEvent";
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
        Wm_ReplyMessage(0);
        DealWithQuit();
    }
    // Display and device changes come from Qt's screen signals and the device monitor.
    return 0;
}
