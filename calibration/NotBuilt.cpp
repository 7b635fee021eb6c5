// The calibration and hotkey pages are not built yet.
#include "app/NotBuilt.h"
#include "calibration/CalibrationPages.h"

int g_gui_nCalibratePageMode = 0;
int g_gui_nDualPosition = 0;
int g_gui_nNoDriverCalibrate = 0;

void Calibrate::OnInitDialog() { NOT_BUILT_YET(LOG_GUI, "Calibrate::OnInitDialog"); }
void Calibrate::StartCalibrateFlash() { NOT_BUILT_YET(LOG_GUI, "Calibrate::StartCalibrateFlash"); }
void Calibrate::SetBoardConnected(int) { NOT_BUILT_YET(LOG_GUI, "Calibrate::SetBoardConnected"); }
void Calibrate::OnWBClicked(int, int) { NOT_BUILT_YET(LOG_GUI, "Calibrate::OnWBClicked"); }
void Calibrate::ClearClickState() { NOT_BUILT_YET(LOG_GUI, "Calibrate::ClearClickState"); }
void Calibrate::SetQuitFlag(int) { NOT_BUILT_YET(LOG_GUI, "Calibrate::SetQuitFlag"); }
void SetScreen::OnInitDialog() { NOT_BUILT_YET(LOG_GUI, "SetScreen::OnInitDialog"); }
