#pragma once
// The board diagnostics windows as far as the main window uses them.
#include "diagnostics/CalResultWin.h"
#include "diagnostics/DongleSignalTest.h"
#include "diagnostics/InfraredLightTest.h"
#include "diagnostics/LinearTest.h"
#include "diagnostics/MultiIRTest.h"
#include "diagnostics/PktLossTestDlg.h"

#include <QWidget>

