#pragma once
// The board diagnostics windows as far as the main window uses them. Until a
// window is built its members log "not built yet".
#include "diagnostics/DongleSignalTest.h"
#include "diagnostics/InfraredLightTest.h"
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

class LinearTest : public QWidget {
public:
    LinearTest() = default;
    void GetOriginData(int boardType, int x, int y);
};

class CalResultWin : public QWidget { public: CalResultWin() = default; };
