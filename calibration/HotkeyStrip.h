#pragma once
// Records of the hotkey strips printed on a board frame: the 150-slot key
// table a board's flash carries (left strip slots 0..49, right 50..99,
// bottom 100..149) and the measured strip geometry.
#include <cstdint>

#define KEYINFO_SLOTS 150

struct KEYINFO {
    int32_t nType;         // key-layout type (16: three fixed bottom keys)
    int32_t nTotalNum;     // keys of the enabled strips
    int32_t nLeftNum, nRightNum, nBottomNum;
    int32_t nSeqNo[KEYINFO_SLOTS];  // 0: the slot holds no key
    int32_t X0[KEYINFO_SLOTS], X1[KEYINFO_SLOTS], Y0[KEYINFO_SLOTS], Y1[KEYINFO_SLOTS];  // corners, either order
    uint8_t K0[KEYINFO_SLOTS], K1[KEYINFO_SLOTS], K3[KEYINFO_SLOTS];                     // key codes
};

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
