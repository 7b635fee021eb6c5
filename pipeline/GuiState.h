#pragma once
// What the GUI tells the device and pipeline side: which page is open and
// what it works on, and the main window's identity. The pages and the shell
// write these; the read threads, the key simulation and the partner-app
// bridge only read them.
#include <atomic>
#include <cstdint>

class QWidget;

// Non-zero while a tool page is open (the tray menu then refuses another).
extern int g_gui_bPageOpen;
// Non-zero while a remote diagnosis runs.
extern int g_gui_nRemoteDiagnoseRunning;
extern int g_gui_nIsScanning;
// Non-zero while a burn page of the maintenance tools is open (set by the tray
// menu); HID ring reads then wait up to 2000 ms instead of 50 ms.
extern std::atomic<int> g_gui_nBurnPageMode;
// Which page receives pen-up and quit notifications: 1 calibration, 2 hotkey
// test, 3 hotkey calibration, 4 composite-board calibration, 6 multi-IR test, -1 none.
extern int gui_WidgetType;
// The pool slot of the board the pages work on (-1 none).
extern int gui_seqNo;
// The comNo whose points the hotkey test page shows last (-1 none).
extern int g_gui_nTestComNo;
// 0 while the burn page runs a hotkey calibration, 1 a composite-board calibration.
extern int g_nIREMSPECIAL;
// The board type of the board on the burn page (set by the burn page).
extern int g_gui_nBurnBoardType;

// The main window's endpoint on the window-message bus (0 while it has none);
// the main window records it when it opens and closes its endpoint.
uint32_t Gui_GetMainWndId();
void Gui_SetMainWndId(uint32_t nId);
// The main window as a widget (null when none); the main window registers
// itself while it exists.
void Gui_SetMainWidget(QWidget* pWidget);
QWidget* Gui_MainWidget();
