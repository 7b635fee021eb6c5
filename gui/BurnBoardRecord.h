#pragma once
// What the board-information burn window (maintenance/BurnBoardInfo) shares
// with the calibration pages it opens (calibration/HotkeyCalibrate,
// calibration/ComplexBrdCalibrate): the board record being burned, the two
// strip operations on it, and the window's buttons that a finished
// calibration enables. The pages find the window through the page host, so
// neither folder includes the other.
#include "store/BoardInfo.h"

// The record the burn window fills from the model table and burns; the
// hotkey-strip and composite pages read its board type, strip key counts,
// nominal key size and strip end points.
extern BOARDINFO g_stBoardInfo;

// The key total of g_stKeyInfo from the strips g_stBoardInfo has keys on.
void Gui_BurnSumHotkeyNum();
// Whether every strip of g_stBoardInfo that has keys has its end points
// (false when no strip has keys).
bool Gui_BurnHotkeyCoordValid();

// The burn window as the calibration pages see it.
class IBurnBoardPage {
public:
    // Button indices of SetButtonEnabled.
    enum { kBtnDetect = 0, kBtnWrite = 1, kBtnCalibrate = 2, kBtnQuit = 3, kBtnRead = 4, kBtnHotkey = 5,
           kBtnMultiCal = 6 };
    virtual ~IBurnBoardPage() = default;
    virtual void SetButtonEnabled(int button, bool enabled) = 0;
};

// Enables a button of the burn window the page host holds
// ("guiBurnsBoardInfo"); nothing when none is open.
void Gui_EnableBurnButton(int button);
