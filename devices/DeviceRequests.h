#pragma once
// Requests from the GUI to the device threads.

// Pen-sensor threshold of EM boards: refuses values outside 300..3000 (-1);
// nApply 1 also asks the connected boards. 0 accepted.
int SetPSThreshold_Start(int nThreshold, int nApply);
// Requests from the GUI and the partner application to the board threads.
// The pen-status request (double-pen mode of the board): set and clear.
void App_SetPenStatusFlag();
void App_ClearPenStatusFlag();
