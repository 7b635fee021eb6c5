#pragma once
// The calibration and hotkey pages as far as the main window uses them: the
// launchers create and place them, the board event receiver hands them points
// and quit requests. Until a page is built its members log "not built yet".
#include "pipeline/CursorData.h"

#include <QDialog>
#include <QWidget>

#include "calibration/Calibrate.h"
#include "calibration/SetScreen.h"

// The classroom preset dialogs the screen choice dialog opens.
class SaveCalDlg : public QDialog {
public:
    explicit SaveCalDlg(QWidget* parent = nullptr) : QDialog(parent) {}
};

class SetCalDlg : public QDialog {
public:
    explicit SetCalDlg(QWidget* parent = nullptr) : QDialog(parent) {}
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
