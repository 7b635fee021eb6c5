#pragma once
// IR HID boards (board type 0): 32-byte reports, at most two pens.
//
// IrHidReport (16-bit values little endian), byte 0 the kind:
//   1 touch    bytes 1..6 pen record A: status, pen number, x, y; 7..12 record B
//              status 7 down or moving, 2 or 4 lifted; pen number 0 first pen, 1 second
//   2 answer   byte 1 = 3 heart beat; byte 2 = 1 the board wants replies
//   3 event    byte 1 = 9 rover (byte 2: 1 begins, 2 ends);
//              byte 1 = 14 pen tray (byte 2: 1..4 = pens 4..1, colours 13..10)
// Sent to the board: 02 03 00 active heart beat, 02 03 01 reply, 03 0D s pen status.
#include "devices/VXOHid.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/CursorData.h"

#include <atomic>
#include <cstdint>

// Results of IRHID_PressXYPos.
enum {
    IRHID_RES_NONE = 0, IRHID_RES_DOWN = 1, IRHID_RES_UP = 3, IRHID_RES_ROVER = 8, IRHID_RES_HEARTBEAT = 10,
    IRHID_RES_HEARTBEAT_REPLY = 11, IRHID_RES_BAD = -1
};

// The decoder state of one board, kept per pool slot (index 8: boards not in the pool).
struct IRHIDDECODER {
    int mainPen;    // 0 none, 1 record A, 2 record B
    int doublePen;  // 0 unknown, 1 one pen, 2 two pens
    char rover;     // '0' while rover mode is on, 0 off
    int penDown[3]; // pens 1 and 2 held down (sent down, no up yet)
};
extern IRHIDDECODER g_stIrHidDecoder[MAX_BOARD_NUM + 1];
void IRHID_ResetDecoder(int seq);

// Where decoded points and pen releases go (the pipeline unless a test installs its own).
typedef void (*IRHIDPOINTFN)(int comNo, CURSORDATA data);
typedef void (*IRHIDPENLEFTFN)(int comNo);
void IRHID_SetSinks(IRHIDPOINTFN pointFn, IRHIDPENLEFTFN penLeftFn);

int IRHID_PressXYPos(int comNo, const uint8_t* pReport, int nLen, double* pX, double* pY, void* pUnused,
                     char* pRover);
int IRHID_SinglePenXYPos(int comNo, const uint8_t* pReport, double* pX, double* pY, char rover);
int IRHID_DualPenXYPos(int comNo, const uint8_t* pReport, double* pX, double* pY);
int IRHID_SwitchPenStatus(HIDDevice* pDev, int nStatus, int nReportLen);
int IRHID_SendHeartBeat(HIDDevice* pDev, int nValue, int nReportLen);
int IRHID_GetHardwareInfo(const uint8_t* pAnswer, CONNECTINFO* pInfo);
void IRHID_SetHardwareInfo(CONNECTINFO* pInfo);
void IRHID_SetHotkeyInfo(CONNECTINFO* pInfo, HOTKEYINFO* pHot);

// The read thread of one board; the argument is the board's record in the pool.
unsigned IRHID_ThreadFn(void* pArg);

// The thread's steps, callable one by one (tests drive them on a fake clock).
struct IRHIDTHREAD {
    CONNECTINFO* pInfo = nullptr;
    HIDDevice dev;
    int comNo = 0;
    int seq = -1;
    int lastReportTime = 0;
    int lastPenDownTime = 0;
    int lastHeartBeatTime = 0;
    int replyMode = 0;
    int released = 1;
};
// Start-up: 0 running, 1 open failed, 2 work mode failed (both already disconnected).
// bRing: read through the ring reader thread (the real thread does).
int IRHID_ThreadBegin(IRHIDTHREAD& t, CONNECTINFO* pInfo, bool bRing);
// One loop round: 0 go on, 1 end (silence or a failed heart beat).
int IRHID_ThreadRound(IRHIDTHREAD& t);
// The end: work mode 2, close, nStatus 0, Pub_BoardDisconnected.
void IRHID_ThreadEnd(IRHIDTHREAD& t, bool bStatusChanged);

#define IRHID_QUIET_PEN_MS 40
#define IRHID_SILENCE_MS 6000
#define IRHID_HEARTBEAT_MS 2000
