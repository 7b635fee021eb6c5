#pragma once
// Pipeline set-up.
// The start and stop of scanning and PubExit are the board services' scan
// control (boardservices/ScanControl.h).
int PubInit();
// Asks the standard-module touch thread to switch the board to a work mode
// (5 merge, 7 special, 3 driver); returns the mode.
int Pub_SwitchWorkMode(int mode);
