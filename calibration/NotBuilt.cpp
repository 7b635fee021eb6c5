// The hotkey pages that are not built yet.
#include "app/NotBuilt.h"
#include "calibration/CalibrationPages.h"

// Each of these bodies hands the log module and its own full name to NOT_BUILT_YET and uses no
// argument, which is why the parameters have no names. The signatures must match the class
// declarations in the headers, or the file does not compile.
void HotKeyTest::DrawTestBackground() { NOT_BUILT_YET(LOG_GUI, "HotKeyTest::DrawTestBackground"); }
void HotKeyTest::drawAdjustPointImage(int, int, TESTPOINTINFO) { NOT_BUILT_YET(LOG_GUI, "HotKeyTest::drawAdjustPointImage"); }
void HotKeyTest::drawLeftKeyImage(TESTBUTTONINFO) { NOT_BUILT_YET(LOG_GUI, "HotKeyTest::drawLeftKeyImage"); }
void HotKeyTest::drawRightKeyImage(TESTBUTTONINFO) { NOT_BUILT_YET(LOG_GUI, "HotKeyTest::drawRightKeyImage"); }
void HotKeyTest::drawLevelKeyImage(TESTBUTTONINFO) { NOT_BUILT_YET(LOG_GUI, "HotKeyTest::drawLevelKeyImage"); }
void HotKeyTest::drawLeftKeyImageUp() { NOT_BUILT_YET(LOG_GUI, "HotKeyTest::drawLeftKeyImageUp"); }
void HotKeyTest::drawRightKeyImageUp() { NOT_BUILT_YET(LOG_GUI, "HotKeyTest::drawRightKeyImageUp"); }
void HotKeyTest::drawLevelKeyImageUp() { NOT_BUILT_YET(LOG_GUI, "HotKeyTest::drawLevelKeyImageUp"); }
void HotKeyTest::PaintWorkereaUp() { NOT_BUILT_YET(LOG_GUI, "HotKeyTest::PaintWorkereaUp"); }
// HotkeyCalibrate.cpp defines these same three methods, so a program can link only one of the two
// sets.
void HotkeyCalibrate::OnWBClicked(int, int) { NOT_BUILT_YET(LOG_GUI, "HotkeyCalibrate::OnWBClicked"); }
void HotkeyCalibrate::ClearClickState() { NOT_BUILT_YET(LOG_GUI, "HotkeyCalibrate::ClearClickState"); }
void HotkeyCalibrate::SetQuitFlag(int) { NOT_BUILT_YET(LOG_GUI, "HotkeyCalibrate::SetQuitFlag"); }
// This page's points carry three integers, one more than the hotkey page's OnWBClicked takes.
void ComplexBrdCalibrate::OnWBClicked(int, int, int) { NOT_BUILT_YET(LOG_GUI, "ComplexBrdCalibrate::OnWBClicked"); }
void ComplexBrdCalibrate::SetBoardConnected(int) { NOT_BUILT_YET(LOG_GUI, "ComplexBrdCalibrate::SetBoardConnected"); }
void ComplexBrdCalibrate::SetQuitFlag(int) { NOT_BUILT_YET(LOG_GUI, "ComplexBrdCalibrate::SetQuitFlag"); }
