#include "app/RiduDodizOvor.h"

#include "app/Log.h"
#include "app/ServerConfig.h"

RiduDodizOvor* g_pMainWindow = nullptr;
int g_gui_nIsScanning = 0;
std::atomic<int> g_gui_nBurnPageMode{0};

RiduDodizOvor::RiduDodizOvor(QWidget* parent) : MainWindow(parent) {}

void RiduDodizOvor::CheckBoard() {
    if (g_nCheckBoardFlag == 0) return;
    // The companion hand-over comes with the board event receiver.
    DebugLog(LOG_GUI, "RiduDodizOvor::CheckBoard", 3, "not built yet (checkboard %d)", g_nCheckBoardFlag);
}

// The one-page-at-a-time flag of the tray pages: 1 while a page opened from
// the tray menu is open.
int g_gui_bPageOpen = 0;
