#pragma once
// Requests from the GUI and the partner application to the board threads.
// The pen-status request (double-pen mode of the board): set and clear.
void App_SetPenStatusFlag();
void App_ClearPenStatusFlag();
