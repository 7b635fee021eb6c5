#pragma once
// Records of the hotkey strips printed on a board frame: the 150-slot key
// table a board's flash carries (left strip slots 0..49, right 50..99,
// bottom 100..149) and the measured strip geometry.
//
// Geometry: the two end points of each strip (centres of its first and last
// key, raw board units, "first" = upper end of a side strip, left end of the
// bottom strip as seen on the screen) give the key pitch of the side strips
// and the bounds of each strip's first key; every further key of a strip
// lies a whole number of pitches from the first. The raw axis may run either
// way, so the bounds and steps follow the direction of the two end points.
//
// Every operation has two forms with the same computation: one on the
// process-wide records (g_pHotkeyCalibratePoints, g_stRealHotkeyInfo,
// g_stKeyInfo and the burn window's g_stBoardInfo), static members of
// HotkeyCalibrate; one free form on records the caller passes (the touch
// pipeline's no-driver hotkeys and the burn image builder).
#include "store/BoardInfo.h"
#include "pipeline/BoardConfig.h"

#include <cstdint>

// KEYINFO (the 150-slot key table) is declared with the board configuration
// records, KEYINFO_SLOTS with the board information records.

// Number of stored key-layout templates, chosen by their nType.
#define HOTKEY_TEMPLATE_NUM 50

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

// One raw point, board units.
struct Point {
    int x, y;
};

// Strip end points, in this order: left first/last, right first/last, bottom first/last.
enum { HK_LEFT_FIRST = 0, HK_LEFT_LAST, HK_RIGHT_FIRST, HK_RIGHT_LAST, HK_BOTTOM_FIRST, HK_BOTTOM_LAST, HK_POINT_NUM };

extern KEYINFO g_stKeyInfo;
extern REALHOTKEYINFO g_stRealHotkeyInfo;
extern Point g_pHotkeyCalibratePoints[HK_POINT_NUM];
// The stored key layouts (filled from the layout data file); empty entries have nType 0.
extern KEYINFO g_stHotkeyLayoutTemplate[HOTKEY_TEMPLATE_NUM];

// The strip geometry from the six end points and the nominal key size of
// boardInfo: fills pointsOut[0..pointsNum-1] (may be points itself) and the
// fields of *out of every strip that has keys and a measured first point
// (x > 0); other strips keep their fields. A side strip of one key or a
// nominal pitch of 0 has no defined scale and keeps its fields too (logged).
void SaveHotkeyCalibrateParm(int pointsNum, const Point* points, REALHOTKEYINFO* out, BOARDINFO boardInfo,
                             Point* pointsOut);
// The rectangles of every used slot of *keyInfo from the strip geometry; a
// layout of type 16 also gets its three fixed bottom keys. Always 0.
int SetHotkeyBoundInfo(KEYINFO* keyInfo, REALHOTKEYINFO real, const Point* points);
// The hotkey-strip calibration page's bound forms: SaveHotkeyCalibrateParm
// and SetHotkeyBoundInfo on the strip records the page works on
// (g_stRealHotkeyInfo, g_stKeyInfo, g_pHotkeyCalibratePoints).
void HotkeyStrip_SaveBound(int pointsNum, const Point* points, const BOARDINFO& b);
int HotkeyStrip_BoundInfoBound();
// Clears the slots of the strips boardInfo has no keys on and sets the key total.
void ApplyHotkeyStripFlags(KEYINFO* keyInfo, BOARDINFO boardInfo);

// The key layout of a board used without calibration: the template whose
// nType is the board's nExpressKey, with the rectangles from the six strip
// end points in pPoints (12 ints, x then y; copied back in place). Nothing
// is written when no template matches.
void Pub_CalNoDriverHotkeyInfo(KEYINFO* pOut, BOARDINFO in, int* pPoints);
