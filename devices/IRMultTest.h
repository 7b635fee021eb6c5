#pragma once
// Device side of the multi-IR test windows: the device test (receiver light
// values into the two diagnostic tables) and the line test (raw reports of
// the frame in line-test mode for the draw-line window).
//
// Test command (64-byte output report): 05 04 01 ivL ivH, the scan interval.
// Test reports of the frame in work mode 0xAA (64 bytes):
//   05 04 01 03              test data starts
//   05 04 01 xx 04           test data ends (xx not 3); the thread waits one interval
//   05 xx 01 01 r fL fH lL lH v0L v0H v1L v1H ...
//                            receiver block: receiver r sees senders f..l,
//                            one 16-bit value each; a 64-byte report holds at
//                            most 27 values (bytes 9..62), so a longer block
//                            is cut there; a block with l < f is dropped
//   any other 05 report      invalid data
// Receivers 60 and above are outside the tables and ignored.
//
// What the windows use (everything here may be called from the GUI thread):
//   IRMULTDeviceTest_Start / _Stop, IRMULTDevLineTest_Start / _Stop,
//   IRMULTTest_SetRedrawFlag (restart the averaging of the reference table),
//   IRMULTTest_GetConnectStatus (1 while the device test has the frame; a
//   raw-data frame's test ends when its control thread leaves the pool),
//   IRMULTTest_SnapshotValues (both value tables copied once under their lock),
//   IRMULTTest_SetLineReportSink / IRMULTTest_PostLineReportsTo (line-test
//   reports as copies, in arrival order; the window takes them on the GUI
//   thread through a queued call of a slot taking a QByteArray).
#include "devices/VXOHid.h"
#include "pipeline/ConnectPool.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class QObject;

// Entries of the device control block used by the tests.
#define DEVCTRL_IRTEST_STOP 12    // 0 device test runs, 1 stop requested
#define DEVCTRL_IRTEST_REDRAW 13  // 1 restart the averaging
#define DEVCTRL_IRLINE_STOP 14    // 0 line test runs, 1 stop requested

#define IRTEST_SILENCE_MS 2000
#define IRTEST_AVERAGE_BLOCKS 100
#define IRTEST_MAX_VALUES 27
#define IRTEST_SN_RETRIES 2000
#define IRTEST_WMODE_LINE 10

// The frame under test, for the window.
struct IRMULTTESTINFO {
    int boardType = 0;
    char szFwName[16] = {0};    // board type 13 only
    char szSubType[9] = {0};    // read from block 0x21 when shorter than 3 characters
    int nSubTypeValue = 0;      // the 32-bit value after the text in block 0x21
    char szSerial[31] = {0};    // block 0x22, up to 30 characters, ends at 0xFF
};

// 0 a test thread was started; 1 failed; -1 the sub-type block could not be read.
int IRMULTDeviceTest_Start(int nInterval, IRMULTTESTINFO* pInfo);
int IRMULTDeviceTest_Stop();
// 0 the line-test thread was started, else 1.
int IRMULTDevLineTest_Start();
int IRMULTDevLineTest_Stop();
void IRMULTTest_SetRedrawFlag();
void IRMULTTest_GetConnectStatus(int* pStatus);
// The thread functions (through the thread table).
unsigned IRMULTDeviceTst_ThreadFn(void* pArg);  // pArg: the interval as intptr_t
unsigned IRMULTDevLineTst_ThreadFn(void* pArg);

// Both value tables, copied once under their lock: per receiver 0..59 sender -> value.
struct IRMULTTESTVALUES {
    std::vector<std::map<int, int>> basic;  // averaged reference
    std::vector<std::map<int, int>> cur;    // latest values
};
void IRMULTTest_SnapshotValues(IRMULTTESTVALUES* pOut);

// Where line-test reports go: a copy of each 64-byte report, in arrival order.
typedef void (*IRMULTLINEFN)(void* pCtx, std::vector<uint8_t> report);
void IRMULTTest_SetLineReportSink(IRMULTLINEFN fn, void* pCtx);
// The window's seam: every report reaches pReceiver's slot szSlot (taking
// one QByteArray) as a queued call on the receiver's thread. Null: none.
void IRMULTTest_PostLineReportsTo(QObject* pReceiver, const char* szSlot);

// ---------------------------------------------------------------- steps (tests, fuzzing)

// Averaging state of the device test thread.
struct IRMULTTESTAVG {
    int count = 0;     // receiver changes since the last restart
    int lastRcv = -1;
};
// Kinds of a test report.
enum {
    IRTEST_REP_INVALID = 0, IRTEST_REP_START = 1, IRTEST_REP_END = 2, IRTEST_REP_BLOCK = 3,
    IRTEST_REP_DROPPED = 4  // a receiver block that is not used (l < f, receiver >= 60)
};
int IRMULTTest_ReportKind(const uint8_t* pRep, int nLen);
// Handles one report: receiver blocks go into the tables (under their lock);
// a pending redraw request restarts the averaging. Its kind.
int IRMULTTest_HandleReport(const uint8_t* pRep, int nLen, IRMULTTESTAVG& avg);

// The device test thread's steps, callable one by one on a fake clock.
struct IRMULTTESTTHREAD {
    HIDDevice dev;
    int interval = 0;
    int connProtocol = 0;
    int lastMs = 0;
    IRMULTTESTAVG avg;
};
// 0 running; 1 failed (closed).
int IRMULTTest_ThreadBegin(IRMULTTESTTHREAD& t, int nInterval);
// 0 go on; 1 end (stop requested or 2000 ms without a report).
int IRMULTTest_ThreadRound(IRMULTTESTTHREAD& t);
void IRMULTTest_ThreadEnd(IRMULTTESTTHREAD& t);

// The path of the frame under test ("" when none); the start functions set
// it, the threads empty it when they end (tests set it directly).
std::string IRMULTTest_DevicePath();
void IRMULTTest_SetDevicePath(const std::string& szPath);
// The HID paths the last start found.
std::vector<std::string> IRMULTTest_LastPaths();
// True for a path of a multi-touch IR frame's command interface.
bool IRMULTTest_IsMultiIRPath(const std::string& szPath);
// Back to the start state (tests).
void IRMULTTest_Reset();
