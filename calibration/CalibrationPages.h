#pragma once
// The calibration and hotkey pages as far as the main window uses them: the
// launchers create and place them, the board event receiver hands them points
// and quit requests.
#include "calibration/CalPresets.h"
#include "calibration/ComplexBrdCalibrate.h"
#include "calibration/HotKeyTest.h"
#include "calibration/HotkeyCalibrate.h"
#include "calibration/SimulateHotkey.h"
#include "pipeline/CursorData.h"

#include <QDialog>
#include <QWidget>

#include "calibration/Calibrate.h"
#include "calibration/SetScreen.h"
