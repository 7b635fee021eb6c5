#pragma once
// Pipeline set-up and the start and stop of scanning.
int PubInit();
void PubExit();
int Pub_StartScan();
void Pub_StopScan();
// Stops and waits for the scan threads and the socket thread that still run,
// and nothing else: the last step before the application object and the
// program's statics go, whatever way the event loop ended (a thread left
// running would scan through destroyed objects).
void Pub_StopScanThreadsLeft();
// Asks the standard-module touch thread to switch the board to a work mode
// (5 merge, 7 special, 3 driver); returns the mode.
int Pub_SwitchWorkMode(int mode);
