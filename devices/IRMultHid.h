#pragma once
// Multi-touch IR frames that compute their touches themselves (board types 8
// and 13 in report mode): 64-byte reports, ten contacts.
//
// IrMultHidReport (64 bytes, 16-bit values little endian), byte 0 the kind:
//   1 touch    ten contact records of 6 bytes, record i at byte 1 + 6 * i:
//                [0] state: 7 down or moving (tip, in range, confident), 4 lifted,
//                    anything else an empty record
//                [1] contact id 0..9
//                [2..3] x   [4..5] y   (raw frame units)
//              a caller passing record count 9 means a two-record report
//   2 answer   byte 1 = 3 heart beat (the frame wants 02 03 00 back when its
//              firmware date, the handshake id, is 0x20120731 or later)
//   3 event    byte 1 = 0x09 rover (byte 2: 1 begins, 2 ends);
//              byte 1 = 0x0E pen tray (byte 2: one bit per tray slot, lowest wins);
//              byte 1 = 0x0A remote control
//   5 answer   to the 05 commands (light increments, bulk transport) and notices
//
// Light increments go out as 05 07 g1 g2 g3 g4 t1 t2 t3 t4 (gains one byte,
// light times 16 bits), rest zero. Frames of touch protocol 2 take the gains
// as they are; every other frame takes 7 - gain.
//
// The light increment command and its request are served by every thread
// that reads a multi-touch IR frame (report mode, standard module, bulk,
// device test).
#include "devices/VXOHid.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/CursorData.h"

#include <atomic>
#include <cstdint>

struct TUIOPOINT;

// Results of IRMULTHID_PressXYPos.
enum { IRMULT_RES_BAD = -1, IRMULT_RES_NONE = 0, IRMULT_RES_TOUCH = 1, IRMULT_RES_LIFT = 3, IRMULT_RES_HEARTBEAT = 10 };
#define IRMULT_RECORDS 10
#define IRMULT_REPORT_LEN 64
// Firmware dates from which a frame expects its heart beat answered.
#define IRMULT_HEARTBEAT_REPLY_ID 0x20120731

// The decoder state of one frame, kept per pool slot (index 8: frames not in the pool).
struct IRMULTDECODER {
    std::atomic<int> rover{0};  // 1 while rover mode is on
};
extern IRMULTDECODER g_stIrMultDecoder[MAX_BOARD_NUM + 1];
void IRMULTHID_ResetDecoder(int seq);

// Where decoded output goes (the pipeline and the TUIO server unless a test installs its own).
typedef void (*IRMULTPOINTFN)(int comNo, CURSORDATA data);
typedef void (*IRMULTPENLEFTFN)(int comNo);
typedef void (*IRMULTTUIOFN)(const TUIOPOINT* pPoints, int nCount);
typedef void (*IRMULTPENTRAYFN)(int comNo, int pen, int colour);
typedef int (*IRMULTREMOTEFN)(const uint8_t* pReport, int comNo);
struct IRMULTSINKS {
    IRMULTPOINTFN point = nullptr;
    IRMULTPENLEFTFN penLeft = nullptr;
    IRMULTTUIOFN tuio = nullptr;
    IRMULTPENTRAYFN pentray = nullptr;
    IRMULTREMOTEFN remote = nullptr;
};
// Null members restore the defaults.
void IRMULTHID_SetSinks(const IRMULTSINKS& sinks);

// Decodes one report of comNo's frame (slot: its pool slot, only logged).
// -1 null report, negative comNo or count, or a kind other than 1, 2, 3;
// kind 1: 3 when more contacts were lifted than put down, else 1;
// 10 heart beat; 0 otherwise.
int IRMULTHID_PressXYPos(int comNo, int slot, const uint8_t* pReport, int nRecordCount);
// Every contact of comNo's board leaves: the pen-left sink, and with TUIO on an
// empty frame so that no cursor outlives the contacts (the boards whose
// reports this decoder reads release their pens through it).
void IRMULTHID_ReleaseAll(int comNo);
// The pen-tray slot of an event report (byte 2, lowest bit first): pen 4..1, colour 13..10; 0, 0 when empty.
void IRMULTHID_PentrayPen(const uint8_t* pReport, int* pPen, int* pColour);

// 64-byte output report 05 07, four side gains (one byte each), four light
// times (16 bits each, low byte first), rest zero. The gains follow the touch
// protocol given (connProtocol of the served frame). 0 written (also when the
// board's answer could not be read), -1 no device or the write failed.
int IRMULTHID_BulkSetIncrInfo(HIDDevice* pDev, int nConnProtocol);
// The same for the frame in the pool whose device path is pDev's (pool slot 0
// when none matches).
int IRMULTHID_BulkSetIncrInfo(HIDDevice* pDev);
// Stores the four side gains and four light times (32-bit values, gains
// first) and raises the request: 0 (-1 for a null block).
int IRMULTHID_SetIncrInfo_Start(const int32_t* pBlock);
// The request's status: 1 pending, 0 done, -1 failed (0 at start).
int IRMULTHID_GetSetIncrInfoStatus();
// A copy of the increment record (four side increments, four light times).
void IRMULTHID_GetIncrBlock(int32_t* pOut8);
// Serves a pending request on pDev with the frame's touch protocol; the
// status becomes the write's result. Nothing when none is pending.
void IRMULTHID_ServeIncrRequest(HIDDevice* pDev, int nConnProtocol);
// Builds the 64-byte command from a block (tests and the threads).
void IRMULTHID_IncrCommand(const int32_t* pBlock, int nConnProtocol, uint8_t* pOut64);

// The report-mode read thread of one frame; the argument is its record in the pool.
unsigned IRMULTHID_ThreadFn(void* pArg);

// The thread's steps, callable one by one (tests drive them on a fake clock).
struct IRMULTTHREAD {
    CONNECTINFO* pInfo = nullptr;
    HIDDevice dev;
    int comNo = 0;
    int seq = -1;
    int lastReportTime = 0;
    int lastPenDownTime = 0;
    int released = 1;
};
// Start-up: 0 running, 1 open failed, 2 work mode failed (both already disconnected).
// bRing: read through the ring reader thread (the real thread does).
int IRMULTHID_ThreadBegin(IRMULTTHREAD& t, CONNECTINFO* pInfo, bool bRing);
// One loop round: 0 go on, 1 end (silence).
int IRMULTHID_ThreadRound(IRMULTTHREAD& t);
// The end: every contact lifted, work mode 2, close, nStatus 0, Pub_BoardDisconnected.
void IRMULTHID_ThreadEnd(IRMULTTHREAD& t, bool bStatusChanged);

#define IRMULT_RELEASE_MS 80
#define IRMULT_SILENCE_MS 6000
