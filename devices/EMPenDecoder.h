#pragma once
// The EM pen packet decoder: one ComFrame of an EM board (or the same bytes
// in an EM HID report) into pen points, board buttons and pen-tray events.
//
// Packet (16-bit values little-endian):
//   [0] lead: 7E serial/LAN, 80 HID boards (comNo 601..799), FE accepted from both
//   [1] length byte   [2] inner id   [3] FA (device to host), else ignored
//   [4] type:
//     11, 31  pen 1: x 5-6, y 7-8, frequency 9-10
//     91, 32  pen 2: same layout
//     13      x 5-6, y 7-8, pen-tray bits 9, pressure 10 (x = y = 0: tray state)
//     15      board button code at 5 (length byte 5)
//     33, 92  two coils: A x 5-6, y 7-8, f 9-10; B x 11-12, y 13-14, f 15-16
//     41      pen 1 x,y,status at 5-9, pen 2 at 10-14, pen-tray bits at 15
//     52      heart beat
// A packet counts when any of bytes len-1, 16, 5, 12 or 18 is CE.
//
// The pen type comes from the coil frequency looked up in the board's
// frequency windows (FREQINFO). A brush pen has two coils of different
// frequencies: its midpoint and angle are derived from both. While the
// brush is down (or just lifted) other packets are dropped for 1000 ms.
//
// Decoder state lives per board (keyed by comNo), so two EM boards never
// share a pen state.
#include "pipeline/ConnectPool.h"

struct EMDECODESTATE {
    int nPenState;       // 0; 1, 3, 4, 5 after a pen pair; 11 brush down; 13 brush lifted
    int nLastMidX, nLastMidY;
    int nLastAngle;
    int nLastBrushTime;  // program clock of the last brush point
    int anLastStatus[2]; // last status byte of pen 1 and 2 in type-41 packets
};

// -1 dropped during a brush hold; 0 nothing handed on (or a tray event);
// 1, 3, 4, 5, 6 the pen type handed on; 10 heart beat; 11 brush point; 13 brush lifted.
int EMCOM_PressXYPos(int comNo, const unsigned char* pData, int nLen, const FREQINFO* pFreq, int boardType);
// The state of board comNo (created on first use).
EMDECODESTATE* EMCOM_GetDecodeState(int comNo);
// Back to the start state for board comNo (a new connection, tests).
void EMCOM_ResetDecodeState(int comNo);
// Raw EM position into the paired IR frame's coordinates (EMIRPARAM/posrate0..7).
void EMIR_TransformPos(int x, int y, int* pX, int* pY);
// Direction of (dx, dy) from coil A to coil B in whole degrees.
int EMCOM_CalcAngle(float dx, float dy);
// The multi-point calibration raw mode: EM points pass untransformed. 0.
int SetMultiCalibrateOn();
int SetMultiCalibrateOff();
// 1 while the multi-point calibration raw mode is on.
int EMCOM_GetMultiCalibrate();
