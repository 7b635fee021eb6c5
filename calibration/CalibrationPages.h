#pragma once
// The calibration and hotkey pages as far as the main window uses them: the
// launchers create and place them, the board event receiver hands them points
// and quit requests. Until a page is built its members log "not built yet".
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

class HotKeyTest : public QWidget {
public:
    HotKeyTest() = default;
    void DrawTestBackground();
    void drawAdjustPointImage(int comNo, int boardType, TESTPOINTINFO pointInfo);
    void drawLeftKeyImage(TESTBUTTONINFO buttonInfo);
    void drawRightKeyImage(TESTBUTTONINFO buttonInfo);
    void drawLevelKeyImage(TESTBUTTONINFO buttonInfo);
    void drawLeftKeyImageUp();
    void drawRightKeyImageUp();
    void drawLevelKeyImageUp();
    void PaintWorkereaUp();
};

class HotkeyCalibrate : public QWidget {
public:
    HotkeyCalibrate() = default;
    void OnWBClicked(int x, int y);
    void ClearClickState();
    void SetQuitFlag(int flag);
};

class ComplexBrdCalibrate : public QWidget {
public:
    ComplexBrdCalibrate() = default;
    void OnWBClicked(int boardType, int x, int y);
    void SetBoardConnected(int connected);
    void SetQuitFlag(int flag);
};

class SimulateHotkey : public QWidget {
public:
    SimulateHotkey() = default;
};
