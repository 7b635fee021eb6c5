#pragma once
// BOARDINFO: the 8400-byte board-information record of one board model.
// With the FW burn protocol these bytes are, one for one, the general
// configuration image written to the board's flash, so the layout is a
// flash format: little-endian, fields at fixed offsets (checked below).
#include <cstddef>
#include <cstdint>

// Slots of the key table a board's flash carries (left strip 0..49, right
// 50..99, bottom 100..149; the KEYINFO record of pipeline/BoardConfig.h).
#define KEYINFO_SLOTS 150

#pragma pack(push, 1)
struct BOARDINFO {
    char acSubType[20];          // 0   model name, NUL-terminated
    int32_t nBoardType;          // 20  BOARDTYPE
    char szSerialNum[30];        // 24  empty: no serial number burned
    char acBomNo[18];            // 54
    int32_t nExpressKey;         // 72  hotkey layout id
    int32_t nLeftHotkeyNum;      // 76
    int32_t nRightHotkeyNum;     // 80
    int32_t nBottomHotkeyNum;    // 84
    int32_t nHotkeyWidth;        // 88
    int32_t nHotkeyHeight;       // 92
    int32_t nHotkeyInterval;     // 96
    int32_t nHardkeyNum;         // 100
    int32_t nKeyType;            // 104
    int32_t nScrX0, nScrY0, nScrX1, nScrY1;      // 108 display area
    int32_t nHotLX0, nHotLY0, nHotLX1, nHotLY1;  // 124 left strip
    int32_t nHotRX0, nHotRY0, nHotRX1, nHotRY1;  // 140 right strip
    int32_t nHotBX0, nHotBY0, nHotBX1, nHotBY1;  // 156 bottom strip
    int32_t nSupportGes;         // 172
    int32_t nGesStartY;          // 176
    int32_t nGesEndY;            // 180
    int32_t nMaxPoints;          // 184
    int32_t nMirroring;          // 188
    int32_t nNoDriverKx, nNoDriverKy;        // 192
    int32_t nNoDriverXOff, nNoDriverYOff;    // 200
    uint8_t ucUartAreaNum;       // 208
    uint8_t ucNlPort, ucNlPin;   // 209
    uint8_t ucI2cType;           // 211
    uint8_t ucSclPort, ucSclPin, ucSdaPort, ucSdaPin;  // 212
    int32_t nGesStartY2, nGesEndY2;          // 216
    uint8_t ucSinPort, ucSinPin, ucAckPort, ucAckPin, ucLedPort, ucLedPin;  // 224
    uint8_t ucSupportPen;        // 230
    uint8_t ucPenReserve;        // 231
    uint8_t ucUartRcvPort, ucUartRcvPin, ucUartSndPort, ucUartSndPin;  // 232
    int16_t sXPixelRatio, sYPixelRatio;      // 236
    int16_t sPenRange, sEraserRange;         // 240
    int32_t nExtraGenParmNum;    // 244
    uint8_t aucExtraGenParm[8036];  // 248  P0, P1, ...
    int32_t nParmNum;            // 8284
    uint8_t aucParm[30];         // 8288
    uint8_t aucReserved1[2];     // 8318
    int32_t anSideGain[4];       // 8320 bottom, right, top, left
    int32_t nParmNum2;           // 8336
    uint8_t aucParm2[30];        // 8340
    uint8_t aucReserved2[2];     // 8370
    int32_t nSpecialKey;         // 8372
    uint8_t aucSpecialKey[9];    // 8376
    int8_t cDeviceType;          // 8385
    int8_t cTouchWidthSupport;   // 8386
    int8_t cUartMsgSupport;      // 8387
    int16_t sScreenLeft, sScreenRight, sScreenTop, sScreenBottom;  // 8388
    int16_t sX10mmDistance, sY10mmDistance;  // 8396
};
#pragma pack(pop)

static_assert(sizeof(BOARDINFO) == 8400, "BOARDINFO is a flash image of 8400 bytes");
static_assert(offsetof(BOARDINFO, szSerialNum) == 24, "layout");
static_assert(offsetof(BOARDINFO, acBomNo) == 54, "layout");
static_assert(offsetof(BOARDINFO, nExpressKey) == 72, "layout");
static_assert(offsetof(BOARDINFO, nGesStartY2) == 216, "layout");
static_assert(offsetof(BOARDINFO, sXPixelRatio) == 236, "layout");
static_assert(offsetof(BOARDINFO, nParmNum) == 8284, "layout");
static_assert(offsetof(BOARDINFO, anSideGain) == 8320, "layout");
static_assert(offsetof(BOARDINFO, nSpecialKey) == 8372, "layout");
static_assert(offsetof(BOARDINFO, sScreenLeft) == 8388, "layout");
