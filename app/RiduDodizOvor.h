#pragma once
// The one main window object: the main window plus the receivers of the
// device side's notifications and the hand-over to a companion driver.
#include "app/MainWindow.h"

#include <atomic>

class RiduDodizOvor : public MainWindow {
    Q_OBJECT
public:
    explicit RiduDodizOvor(QWidget* parent = nullptr);
    // The start-up hand-over rule of COMMON/checkboard.
    void CheckBoard();
};

extern RiduDodizOvor* g_pMainWindow;
extern int g_gui_nIsScanning;
// Non-zero while a burn page of the maintenance tools is open (set by the tray
// menu); HID ring reads then wait up to 2000 ms instead of 50 ms.
extern std::atomic<int> g_gui_nBurnPageMode;
