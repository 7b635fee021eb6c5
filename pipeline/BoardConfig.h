#pragma once
// The general configuration that standard-module boards keep in flash
// (788 bytes: 780 bytes of fields, SumLen, CheckSum), the fields the pipeline
// reads, and the hotkey helpers of those boards.
#include <cstdint>

#pragma pack(push, 1)
struct COMMMIXHOTKEY {
    int32_t index;
    int32_t x0, y0;  // Edge 0: smaller x and y
    int32_t x1, y1;  // Edge 1: larger x and y
    uint8_t K0, K1, K3, spare;
    int32_t C0;      // key count of the layout
};
struct COMMBOARDINFO {
    int32_t BoardType;              // 0
    uint8_t fields4[316];           // 4..319
    COMMMIXHOTKEY stMixHotkey[6];   // 320..487
    uint8_t fields488[176];         // 488..663
    int16_t xPixelRatio;            // 664
    int16_t yPixelRatio;            // 666
    uint8_t fields668[112];         // 668..779
    int32_t SumLen;                 // 780
    uint32_t CheckSum;              // 784
};
#pragma pack(pop)
static_assert(sizeof(COMMMIXHOTKEY) == 28, "a mix hotkey entry is 28 bytes");
static_assert(sizeof(COMMBOARDINFO) == 788, "COMMBOARDINFO is a 788-byte record");

// The general configuration of the board in each pool slot (filled by the device layer).
extern COMMBOARDINFO g_stCommBoardInfo[8];

// A key layout of the hotkey geometry (the calibration subsystem's record,
// 3472 bytes): layout type, key counts, then per slot (0-49 left strip, 50-99
// right strip, 100-149 bottom strip) the key number (0 = no key), the key's
// corners (not ordered) and three key-code bytes.
struct KEYINFO {
    int32_t nType;
    int32_t nTotalNum;
    int32_t nLeftNum, nRightNum, nBottomNum;
    int32_t nSeqNo[150];
    int32_t X0[150], X1[150], Y0[150], Y1[150];
    uint8_t K0[150], K1[150], K3[150];
};
static_assert(sizeof(KEYINFO) == 3472, "KEYINFO is a 3472-byte record");

uint32_t Pub_CheckSumOfCommBoardInfo(COMMBOARDINFO info);
void Pub_FillCommBrdInfoMixHotkeyInfo(COMMBOARDINFO* pInfo, KEYINFO keyInfo);
