#pragma once
// The board diagnostics windows as far as the main window uses them. Until a
// window is built its members log "not built yet".
#include "diagnostics/CalResultWin.h"
#include "diagnostics/DongleSignalTest.h"
#include "diagnostics/InfraredLightTest.h"
#include "diagnostics/LinearTest.h"
#include "diagnostics/PktLossTestDlg.h"

#include <QWidget>

class MultiIRTest : public QWidget {
public:
    MultiIRTest() = default;
    void SetStartButtonEnabled(bool enabled);
    void SetSubTypeListEnabled(bool enabled);
    void FocusStartButton();
    void StartCheckConnectTimer(int ms);
};

