#pragma once
// Records of the hotkey strips printed on a board frame: the 150-slot key
// table a board's flash carries (left strip slots 0..49, right 50..99,
// bottom 100..149) and the measured strip geometry.
#include "pipeline/BoardConfig.h"

#include <cstdint>

#define KEYINFO_SLOTS 150
// KEYINFO (the 150-slot key table) is declared with the board configuration records.

// Measured key size and gap per strip and the bounds of each strip's first key.
struct REALHOTKEYINFO {
    int32_t nHeight, nWidth, nInterval;
    int32_t nHeightR, nWidthR, nIntervalR;
    int32_t nHeightB, nWidthB, nIntervalB;
    int32_t nX0L, nY0L, nX1L, nY1L;
    int32_t nX0R, nY0R, nX1R, nY1R;
    int32_t nX0B, nY0B, nX1B, nY1B;
};
static_assert(sizeof(REALHOTKEYINFO) == 21 * 4, "REALHOTKEYINFO is 21 ints");

extern KEYINFO g_stKeyInfo;
extern REALHOTKEYINFO g_stRealHotkeyInfo;
