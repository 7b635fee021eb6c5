#pragma once
// The smart-pen receiver (26e3:af02 interface 1, opened outside the board
// list): a rescan thread connects it every 8000 ms while scanning is on, and
// its read thread switches it into its work mode, answers its heart beats and
// hands every key press on.
//
// SmartPenReport (64 bytes, report id first, rest zero):
//   receiver -> PC   07 AA C1 ..   handshake answer
//                    07 AA FF D2   heart beat
//                    07 AA 55 k    key k pressed
//   PC -> receiver   08 AA C1 11   handshake
//                    08 AA FF D1   heart-beat answer
//                    08 AA C5 22   work mode
// A report whose bytes 0 and 1 are both 0 is empty; any other report is
// ignored. 6000 ms without a report end the read thread; the next rescan
// round connects the receiver again when it is still (or again) there.
#include "devices/VXOHid.h"

#include <atomic>
#include <cstdint>

#define SMARTPEN_REPORT_LEN 64
#define SMARTPEN_RESCAN_MS 8000
#define SMARTPEN_SILENCE_MS 6000
#define SMARTPEN_STOP_WAIT_MS 8000

enum { SMARTPEN_SCAN_STOPPED = 0, SMARTPEN_SCAN_RUNNING = 1, SMARTPEN_SCAN_STOPPING = 2 };
// Scan state: 0 stopped, 1 running, 2 stop requested.
extern std::atomic<int> g_nSmartPenScanStatus;
// Thread-table ids of the receiver's read thread and of the rescan thread (0: none).
extern std::atomic<uint32_t> g_nSmartPenThreadId;
extern std::atomic<uint32_t> g_nSmartPenScanThreadId;

// Starts the rescan thread: 1 started; 0 when scanning already runs or the
// thread could not be started (then the state is back at 0, so a later start
// can try again).
int SmartPenDeviceScan_Start();
// Asks the rescan thread to stop (a scan that is not running stays stopped).
// With bWait, waits in 50 ms steps, at most 8000 ms, until the rescan and the
// read thread have ended. Always 0.
int SmartPenDeviceScan_Stop(int bWait);
// The rescan thread, and one round of it (a scan, then the pause that a stop
// cuts short): 0 go on, 1 leave.
unsigned SmartPenDeviceScan(void* pArg);
int SmartPenDeviceScan_Round();

// The receiver's read thread: 1 when the receiver cannot be opened, else 0.
unsigned SmartPenHID_ThreadFn(void* pArg);
// Its steps, callable one by one (tests drive them on a fake clock).
struct SMARTPENTHREAD {
    HIDDevice dev;
    int lastDataTime = 0;
};
// 0 running; 1 open failed; 2 work mode failed (closed again).
int SmartPenHID_ThreadBegin(SMARTPENTHREAD& t, bool bRing);
// One round: 0 go on, 1 end (silence).
int SmartPenHID_ThreadRound(SMARTPENTHREAD& t);
void SmartPenHID_ThreadEnd(SMARTPENTHREAD& t);
// What the read thread does with one report of nLen bytes: a heart beat is
// answered on pDev, a key press handed on, anything else ignored. 0 for an
// empty report (bytes 0 and 1 both 0, or no bytes), else 1.
int SmartPen_HandleReport(HIDDevice* pDev, const uint8_t* pReport, int nLen);

// Where key presses go (HID_ProcessSmartPenKeypress unless a test installs its own; null restores it).
typedef int (*SMARTPENKEYFN)(int nKey);
void SmartPen_SetKeyHandler(SMARTPENKEYFN fn);
// Back to the start state (tests): scan stopped, no thread ids.
void SmartPen_Reset();
