#pragma once
// The calibration and hotkey pages as far as the main window uses them: the
// launchers create and place them, the board event receiver hands them points
// and quit requests. Until a page is built its members log "not built yet".
#include "calibration/CalPresets.h"
#include "calibration/ComplexBrdCalibrate.h"
#include "calibration/HotKeyTest.h"
#include "calibration/HotkeyCalibrate.h"
#include "calibration/SimulateHotkey.h"
#include "pipeline/CursorData.h"

#include <QWidget>

// Read by the calibration page when it starts: its mode (0 normal, 2 without
// driver, or the mode a partner asked for), the board position in dual mode
// 3 (1 left, 2 right) and the no-driver-calibration flag.
extern int g_gui_nCalibratePageMode;
extern int g_gui_nDualPosition;
extern int g_gui_nNoDriverCalibrate;

class Calibrate : public QWidget {
public:
    Calibrate() = default;
    void OnInitDialog();
    void StartCalibrateFlash();
    void SetBoardConnected(int connected);
    void OnWBClicked(int x, int y);
    void ClearClickState();
    void SetQuitFlag(int flag);
};

class SetScreen : public QWidget {
public:
    SetScreen() = default;
    void OnInitDialog();
};
