#pragma once
// Standard-module boards (touch protocols 1 and 2): the touch thread and the
// decoder of their 64-byte input reports (StdTouchReport; 16-bit values
// little endian).
//
//   byte 0  report kind: 1 touch, 2 command answer, 3 board event, 5 hotkey
//
// Kind 1, touch: six contact records of 10 bytes at 1, 11, 21, 31, 41, 51;
// 61..62 board time stamp (unused); 63 the frame's contact count, in the
// frame's first report only (0 in the others).
//   record +0 state   07 17 27 down or moving, 04 14 24 lifted, else empty
//                     bit 4: stylus (pen kind 1), bit 5: eraser (pen kind 2);
//                     neither bit: the kind of the report's previous record
//          +1 board contact id 0..254 (255 refused)
//          +2 x  +4 y  +6 width  +8 height
// A frame of more than six contacts comes as several reports of six records;
// the last one holds the remainder. A report with a non-zero byte 63 always
// starts a new frame, so a dropped report costs one frame, not the next ones.
//
// Kind 2: byte 1 = 3 heart beat; byte 2 = 1 needs no reply, any other value
// asks for the reply 02 03 00 (64 bytes).
// Kind 3: byte 1 = 0E pen tray (byte 2: one bit per tray slot), 0A remote
// control (the report goes to ScreenRemoteControlProcess); others ignored.
// Kind 5, hotkey: 1 key flag, 2 key number, 3 action (7 pressed, 4 released),
// 4..5 offset x, 6..7 offset y, 8..9 point x, 10..11 point y.
//
// Board contact ids are mapped to small contact ids (1, 2, ...: the lowest
// free one) while the contact is down. The decoder state is kept per pool
// slot, so two such boards never share counters or id maps.
#include "devices/VXOHid.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/CursorData.h"
#include "pipeline/TuioServer.h"

#include <atomic>
#include <cstdint>
#include <map>

#define STDTOUCH_REPORT_LEN 64
#define STDTOUCH_RECORDS 6
#define STDTOUCH_QUIET_PEN_MS 80
#define STDTOUCH_SILENCE_MS 6000

// Results of IRStdModuleHID_PressXYPos.
enum {
    STDTOUCH_RES_BAD = -1, STDTOUCH_RES_NONE = 0, STDTOUCH_RES_DOWN = 1, STDTOUCH_RES_UP = 3,
    STDTOUCH_RES_HEARTBEAT_REPLY = 10, STDTOUCH_RES_HEARTBEAT = 11
};

// Where a decoded contact goes.
enum { STDTOUCH_ROUTE_CURSOR = 0, STDTOUCH_ROUTE_CAPSOCKET = 1, STDTOUCH_ROUTE_SPECIAL = 2 };

// The decoder state of one board.
struct STDTOUCHDECODER {
    int nTotal = 0;     // contacts of the current frame
    int nPackNum = 0;   // reports of the current frame
    int nPackSeq = -1;  // report counter within the frame
    std::map<int, int> mapOrigId;  // board contact id + 1 -> contact id, while down
    std::map<int, int> mapUsedId;  // contact id -> 1 in use, 0 free
    TUIOPOINT tuio[TUIO_MAX_CURSORS];  // the frame's TUIO points so far
    int nTuio = 0;
};
// Index 8: boards not in the pool (the fuzz target, tests).
extern STDTOUCHDECODER g_stStdTouchDecoder[MAX_BOARD_NUM + 1];
void NEWTOUCHHID_ResetDecoder(int seq);
// Forgets the board's contacts (an all-pens lift): empty id maps, no frame open.
void NEWTOUCHHID_ForgetContacts(int seq);

// Outputs (the pipeline and the TUIO bridge unless a test installs its own).
typedef void (*STDTOUCHPOINTFN)(int route, int comNo, int seq, CURSORDATA data);
typedef void (*STDTOUCHPENLEFTFN)(int comNo);
typedef void (*STDTOUCHTUIOFN)(const TUIOPOINT* pPoints, int nCount);
void NEWTOUCHHID_SetSinks(STDTOUCHPOINTFN pointFn, STDTOUCHPENLEFTFN penLeftFn, STDTOUCHTUIOFN tuioFn);

// Decodes one 64-byte report of the board comNo in pool slot seq (see above).
int IRStdModuleHID_PressXYPos(int comNo, int seq, const uint8_t* pReport);

// The key flag of the last hotkey press (read by the touch-mode switch).
extern std::atomic<int> g_nStdTouchLastKeyFlag;
// The touch-mode request's result (HID_SwitchTouchMode), read after the flag falls.
extern std::atomic<int> g_nSwitchTouchModeResult;

// Flash requests the standard-module and multi-touch threads serve, raised by
// the settings and calibration windows (1 pending; the thread leaves its
// result: 0 written, -1 failed).
extern std::atomic<int> g_nSleepIntervalReq;
extern std::atomic<int> g_anSleepIntervalValue[3];
extern std::atomic<int> g_nAutoCaliSaveReq;
extern std::atomic<int> g_anAutoCaliEdge[12];
extern std::atomic<int> g_anAutoCaliParm[4];  // kx, ky, xoffset, yoffset

// The read thread of one board; the argument is the board's record in the pool.
unsigned NEWTOUCHHID_ThreadFn(void* pArg);

// The thread's steps, callable one by one (tests drive them on a fake clock).
struct STDTOUCHTHREAD {
    CONNECTINFO* pInfo = nullptr;
    HIDDevice dev;
    int comNo = 0;
    int seq = -1;
    int workMode = 3;
    int lastReportTime = 0;
    int lastPenDownTime = 0;
    int released = 1;
};
// Start-up: 0 running, 1 open failed, 2 work mode failed (both already disconnected).
// bRing: read through the ring reader thread (the real thread does).
int NEWTOUCHHID_ThreadBegin(STDTOUCHTHREAD& t, CONNECTINFO* pInfo, bool bRing);
// One loop round: 0 go on, 1 end (silence).
int NEWTOUCHHID_ThreadRound(STDTOUCHTHREAD& t);
// The end: work mode 2, close, nStatus 0, Pub_BoardDisconnected.
void NEWTOUCHHID_ThreadEnd(STDTOUCHTHREAD& t, bool bStatusChanged);
// The work mode a board gets from its handshake's support mode and COMMON/usemergemode.
int NEWTOUCHHID_ChooseWorkMode(int nSupportMode, int nUseMergeMode);
