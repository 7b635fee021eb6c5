#pragma once
// The one main window object: the main window plus the receivers of the
// device side's notifications and the hand-over to a companion driver.
#include "app/MainWindow.h"

class RiduDodizOvor : public MainWindow {
    Q_OBJECT
public:
    explicit RiduDodizOvor(QWidget* parent = nullptr);
    // The start-up hand-over rule of COMMON/checkboard.
    void CheckBoard();
};

extern RiduDodizOvor* g_pMainWindow;
extern int g_gui_nIsScanning;
