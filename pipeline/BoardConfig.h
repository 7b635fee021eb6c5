#pragma once
// The general configuration that standard-module boards keep in flash
// (788 bytes: 780 bytes of fields, SumLen, CheckSum), the fields the pipeline
// reads, and the hotkey helpers of those boards.
#include <cstddef>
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
    char SubType[20];               // 4: begins with the sub-type number
    char SN[32];                    // 24
    char BomNo[16];                 // 56
    int32_t ExpressKey;             // 72
    int32_t LeftHotkeyNum, RightHotkeyNum, BottomHotkeyNum;  // 76
    int32_t HotkeyWidth, HotkeyHeight, HotkeyInterval;       // 88
    int32_t HardkeyNum;             // 100
    int32_t KeyType;                // 104
    int8_t TouchSopportWidth;       // 108
    int8_t DeviceType;              // 109: 3 = integrated machine
    int8_t uartmsgsupport;          // 110
    uint8_t reserved111;            // 111
    int16_t screenleft, screenright, screentop, screenbottom;  // 112
    int16_t x10distance, y10distance;                          // 120
    int32_t LX0, LY0, LX1, LY1, RX0, RY0, RX1, RY1, BX0, BY0, BX1, BY1;  // 124: hotkey strip corners
    int8_t penTray[4];              // 172
    int32_t point[17][2];           // 176: calibration points x, y
    int32_t MaxPoints;              // 312
    int32_t Mirroring;              // 316
    COMMMIXHOTKEY stMixHotkey[6];   // 320..487
    int32_t kx, ky, xoff, yoff;     // 488: automatic calibration
    uint8_t uartareanum;            // 504
    uint8_t nl[2];                  // 505: port, pin
    uint8_t type;                   // 507: I2C type
    uint8_t scl[2], sda[2];         // 508
    int32_t start, end;             // 512
    uint8_t sin[2], ack[2], led[2]; // 520
    uint8_t support, reserve;       // 526
    int32_t MagicNum;               // 528
    uint8_t RLFlag, UDFlag;         // 532
    uint8_t reserved534[2];         // 534
    int16_t AdjCalibrate[9][2];     // 536
    float fRate[4];                 // 572
    int32_t anAdjCalibrate[9][2];   // 588
    uint8_t uartrcvport, uartrcvpin, uartsndport, uartsndpin;  // 660
    int16_t xPixelRatio;            // 664
    int16_t yPixelRatio;            // 666
    uint16_t resolution[4];         // 668: max width, max height, screen width, screen height (0: not sent)
    int16_t penRange, eraserRange;  // 676
    uint8_t reserved680[100];       // 680..779
    int32_t SumLen;                 // 780: 780
    uint32_t CheckSum;              // 784: byte sum of 0..779
};
#pragma pack(pop)
static_assert(sizeof(COMMMIXHOTKEY) == 28, "a mix hotkey entry is 28 bytes");
static_assert(sizeof(COMMBOARDINFO) == 788, "COMMBOARDINFO is a 788-byte record");
static_assert(offsetof(COMMBOARDINFO, SN) == 24 && offsetof(COMMBOARDINFO, BomNo) == 56 &&
                  offsetof(COMMBOARDINFO, KeyType) == 104 && offsetof(COMMBOARDINFO, screenleft) == 112 &&
                  offsetof(COMMBOARDINFO, LX0) == 124 && offsetof(COMMBOARDINFO, point) == 176 &&
                  offsetof(COMMBOARDINFO, MaxPoints) == 312 && offsetof(COMMBOARDINFO, kx) == 488 &&
                  offsetof(COMMBOARDINFO, uartareanum) == 504 && offsetof(COMMBOARDINFO, start) == 512 &&
                  offsetof(COMMBOARDINFO, sin) == 520 && offsetof(COMMBOARDINFO, MagicNum) == 528 &&
                  offsetof(COMMBOARDINFO, AdjCalibrate) == 536 && offsetof(COMMBOARDINFO, fRate) == 572 &&
                  offsetof(COMMBOARDINFO, anAdjCalibrate) == 588 && offsetof(COMMBOARDINFO, uartrcvport) == 660 &&
                  offsetof(COMMBOARDINFO, resolution) == 668 && offsetof(COMMBOARDINFO, penRange) == 676 &&
                  offsetof(COMMBOARDINFO, SumLen) == 780,
              "COMMBOARDINFO field offsets");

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
