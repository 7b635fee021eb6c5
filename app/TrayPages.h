#pragma once
// State of the tray pages that device threads read.
#include <atomic>

// 0 no burn page open; 1 the burn page, 2 the burn page in flash-read mode.
extern std::atomic<int> g_gui_nBurnPageMode;
