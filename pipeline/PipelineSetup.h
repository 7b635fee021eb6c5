#pragma once
// Pipeline set-up and the start and stop of scanning.
int PubInit();
void PubExit();
int Pub_StartScan();
void Pub_StopScan();
// Asks the standard-module touch thread to switch the board to a work mode
// (5 merge, 7 special, 3 driver); returns the mode.
int Pub_SwitchWorkMode(int mode);
