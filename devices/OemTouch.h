#pragma once
// Read threads and decoders of OEM touch frames (commands in devices/OemHid.h).
//
// Standard touch report (report 1 in work mode 2; 64 bytes, 16-bit values
// little-endian): six contact records of 10 bytes from byte 1
//   +0 state  07/17/27 down or moving, 04/14/24 lifted, other: empty record
//             (bit 4 pen kind 1 stylus, bit 5 pen kind 2 eraser; neither:
//             the kind of the report's previous record)
//   +1 board contact id 0..254 (255 refused)
//   +2 x  +4 y  +6 width  +8 height
//   [61..62] time stamp  [63] contacts of the frame (0 in its later reports)
// A frame of more than six contacts comes as several reports, the last with
// the remainder. Board ids become contact ids 1.. (the smallest free one).
//
// Work mode 1 report (report 1): ten 6-byte records from byte 1: state (7
// down, 4 lifted), contact id 0..9 (pen id + 1; a record at an index above
// its pen id is skipped), x, y.
//
// Command reports (FE):
//   FE A5 r   heart beat; r = 1: no reply wanted, else reply FE A4
//   FE C0 b   pen tray: bit 0 pen 4 colour 13, bit 1 pen 3/12, bit 2 pen 2/11,
//             bit 3 pen 1/10, none pen 0/0
//   FE C1 ..  remote-control command (the whole report)
//   FE C2 f k a ...  hotkey, flag f, number k, action a (7 pressed, 4 released);
//             IR-hotkey frames: offset x, offset y, point x, point y at 5, 7, 9, 11;
//             soft-key frames:  point x, point y, key width, key height at 5, 7, 9, 11
//
// Timing: a read waits at most 50 ms; pens quiet for 80 ms are released
// (not on type-17 frames); 6000 ms without a report end the thread unless
// a calibration write-back is pending.
#include "devices/VXOHid.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/CursorData.h"

#include <cstdint>

// Decoder results.
enum {
    OEMTOUCH_RES_BAD = -1, OEMTOUCH_RES_NONE = 0, OEMTOUCH_RES_DOWN = 1, OEMTOUCH_RES_UP = 3,
    OEMTOUCH_RES_HEARTBEAT = 10, OEMTOUCH_RES_HEARTBEAT_NOREPLY = 11
};
#define OEMTOUCH_REPORT_LEN 64
#define OEMTOUCH_QUIET_PEN_MS 80
#define OEMTOUCH_SILENCE_MS 6000

// Decoder state of the frame in each pool slot (index 8: frames not in the
// pool): frame counters, contact-id maps and the frame kind its hotkeys use.
void OEMIRM_ResetDecoder(int seq);
void OEMIRM_SetSlotKind(int seq, int kind);
int OEMIRM_SlotKind(int seq);

// Where decoded points and pen releases go (the pipeline unless a test installs its own).
typedef void (*OEMPOINTFN)(int comNo, CURSORDATA data);
typedef void (*OEMPENLEFTFN)(int comNo, int penID);
void OEMIRM_SetSinks(OEMPOINTFN pointFn, OEMPENLEFTFN penLeftFn);
// Pen-tray selections and hotkeys as they go to the pipeline: tray (pen,
// colour in a, b), IR hotkey (offset x, offset y, abs x, abs y) or soft key
// (abs x, abs y, width, height).
enum { OEMKEY_TRAY = 0, OEMKEY_HOTKEY = 1, OEMKEY_SOFTKEY = 2 };
struct OEMKEYEVENT {
    int what;
    int comNo, keyNo, flag;
    int a, b, c, d;
};
typedef void (*OEMKEYFN)(const OEMKEYEVENT& e);
void OEMIRM_SetKeySink(OEMKEYFN fn);  // nullptr: the pipeline

// One 64-byte report of the frame with device key comNo.
int OEMIRM_NewStdTouchProc(int comNo, const uint8_t* pReport64);
int OEMIRM_PressXYPos(int comNo, const uint8_t* pReport64);

unsigned OEMIRMNewTouch_ThreadFn(void* pArg);
unsigned OEMIRM_ThreadFn(void* pArg);
unsigned OEMTouch_ThreadFn(void* pArg);

// The thread's steps, callable one by one (tests drive them on a fake clock).
enum { OEMTHREAD_NEWTOUCH = 0, OEMTHREAD_IRM = 1, OEMTHREAD_TOUCH = 2 };
struct OEMTHREAD {
    int kind = OEMTHREAD_NEWTOUCH;
    CONNECTINFO* pInfo = nullptr;
    HIDDevice dev;
    int comNo = 0;
    int seq = -1;
    int lastReportTime = 0;
    int lastPenDownTime = 0;
    int released = 1;
};
// Start-up: 0 running, 1 open failed, 2 work mode failed (both already disconnected).
int OEMTHREAD_Begin(OEMTHREAD& t, int kind, CONNECTINFO* pInfo, bool bRing);
// One pass: 0 go on, 1 end (silence).
int OEMTHREAD_Round(OEMTHREAD& t);
// The end: work mode 0, close, nStatus 0, Pub_BoardDisconnected.
void OEMTHREAD_End(OEMTHREAD& t, bool bStatusChanged);
