#include "pipeline/AppBridge.h"

std::atomic<int> g_nAppRunning{0};
std::atomic<int> g_nAppMouseCtrl3{1};
std::atomic<int> g_nAppRoverMode{0};

int IsAppRuning() { return g_nAppRunning.load(); }
