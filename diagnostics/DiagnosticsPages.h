#pragma once
// The board diagnostics windows as far as the main window uses them. Until a
// window is built its members log "not built yet".
#include "diagnostics/CalResultWin.h"
#include "diagnostics/DongleSignalTest.h"
#include "diagnostics/InfraredLightTest.h"
#include "diagnostics/LinearTest.h"
#include "diagnostics/MultiIRTest.h"
#include "diagnostics/PktLossTestDlg.h"

#include <QWidget>

