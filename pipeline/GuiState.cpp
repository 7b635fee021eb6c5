/*
 * Defines the page and window state the GUI shares with the rest of the program. The main window's
 * id and pointer are atomics behind accessors, so they can be exchanged between threads; storing
 * the widget pointer does not take ownership of it.
 */
#include "pipeline/GuiState.h"

int g_gui_bPageOpen = 0;
int g_gui_nRemoteDiagnoseRunning = 0;
int g_gui_nIsScanning = 0;
std::atomic<int> g_gui_nBurnPageMode{0};
int gui_WidgetType = -1;
int gui_seqNo = 0;
int g_gui_nTestComNo = -1;
int g_nIREMSPECIAL = 0;
int g_gui_nBurnBoardType = 0;

namespace {
std::atomic<uint32_t> g_nMainWndId{0};
std::atomic<QWidget*> g_pMainWidget{nullptr};
}  // namespace

uint32_t Gui_GetMainWndId() { return g_nMainWndId.load(); }
void Gui_SetMainWndId(uint32_t nId) { g_nMainWndId.store(nId); }
void Gui_SetMainWidget(QWidget* pWidget) { g_pMainWidget.store(pWidget); }
QWidget* Gui_MainWidget() { return g_pMainWidget.load(); }
