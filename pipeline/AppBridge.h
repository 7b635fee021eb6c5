#pragma once
// The partner whiteboard application's state as the bridge keeps it: whether
// it is registered or connected, and the values it set by command.
#include <atomic>

// 1 while the partner application is registered (window command 100 or 1585)
// or connected to the app socket server; the socket thread clears it when
// its client leaves.
extern std::atomic<int> g_nAppRunning;
// The third mouse-control value (window commands 222, 223, socket command 7);
// stored, read by nothing else. Initially 1.
extern std::atomic<int> g_nAppMouseCtrl3;
// The rover mode (window command 248, socket command 9; 0 after command 100).
extern std::atomic<int> g_nAppRoverMode;

// g_nAppRunning.
int IsAppRuning();
