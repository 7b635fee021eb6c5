/*
 * Holds the single definitions of the global key table and strip geometry.
 */
#include "calibration/HotkeyStrip.h"

KEYINFO g_stKeyInfo;
REALHOTKEYINFO g_stRealHotkeyInfo;
