/*
 * Holds the handshake answers and touch mode as process-wide atomics.
 */
#include "pipeline/WbHandshake.h"

WBHSKINFO g_stWbHskInfo;
std::atomic<int> g_nTouchMode{1};

int HID_GetWbSupportMode() { return g_stWbHskInfo.supportMode.load(); }
