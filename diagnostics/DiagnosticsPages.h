#pragma once
// The board diagnostics windows as far as the main window uses them. Until a
// window is built its members log "not built yet".
#include "diagnostics/DongleSignalTest.h"
#include "diagnostics/InfraredLightTest.h"
#include "diagnostics/MultiIRTest.h"
#include "diagnostics/PktLossTestDlg.h"

#include <QWidget>

class LinearTest : public QWidget {
public:
    LinearTest() = default;
    void GetOriginData(int boardType, int x, int y);
};

class CalResultWin : public QWidget { public: CalResultWin() = default; };
