#pragma once
// The IR tube test fixture: a turntable that turns the tube under test step
// by step in front of a reference tube and samples the light at each step.
// It is interface 1 of the composite HID device 4623:011a (64-byte reports),
// the same path text a multi-IR frame has; its identity answer tells them
// apart (device type 90).
//
// Identity:   host 02 01 00            fixture 02 01 <type> .. byte 12 = 0
// Gains:      flash block 0x80 (HID_FlashRead): floats at payload 0, 4, 8, 12
//             (sender, receiver, standard sender, standard receiver);
//             payload bytes 0..3 all FF = unset (every gain 1.0)
// Command (host to fixture, report 6), answered by an echo 06 <sub>:
//   [0] 06 [1] sub [2..10] parameters, the rest 0
//   sub 1 start test   [2..3] |StepNum| LE16 [4..5] ScanCircle LE16
//                      [6] 1 when StepNum > 0, else 0 [7..8] sampleCircle LE16
//   sub 2 stop test
//   sub 3 motor move   [2..3] |steps| LE16 [4] 1 when steps > 0, else 0
//   sub 6 test mode    [2] mode
// Data (fixture to host, report 6), by byte 1:
//   2  test ended      [4..5] centre step LE16
//   4  samples         used only when [3] < [2]: [4] count n, then n LE16
//                      samples from byte 5; 64 bytes hold at most 29, so a
//                      larger count is cut to 29
//   5  motor position  [2..3] rotation count LE16
//   7  currents        [4..5] test sender, [6..7] standard sender LE16
//
// Every operation opens the fixture, does its exchange and closes it again.
// Commands go only to a device that answered the identity check with type 90,
// and one reader thread at a time fills the results: a start or a motor move
// ends a running reader (stop flag, bounded wait) before it starts its own.
// The curve is read by the window through IRTube_CopyCurve, under the lock
// the reader writes it with.
#include "devices/VXOHid.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#define IRTUBE_PATH_TEXT "#vid_4623&pid_011a&mi_01"
#define IRTUBE_DEVICE_TYPE 90
#define IRTUBE_REPORT_LEN 64
#define IRTUBE_REPORT_ID 6
#define IRTUBE_MAX_SAMPLES 29       // (64 - 5) / 2 samples fit one report
#define IRTUBE_SILENCE_MS 500       // a reader ends after this long without a report
#define IRTUBE_READER_END_WAIT_MS 2000  // bound of the wait for a running reader

enum {
    IRTUBE_CMD_START = 1, IRTUBE_CMD_STOP = 2, IRTUBE_CMD_MOTOR = 3, IRTUBE_CMD_MODE = 6
};
enum {
    IRTUBE_DATA_END = 2, IRTUBE_DATA_SAMPLES = 4, IRTUBE_DATA_MOTOR = 5, IRTUBE_DATA_CURRENT = 7
};

// One data report taken apart. type is byte 1, or -1 when the report is no
// fixture data (short, or byte 0 not 6).
struct IRTUBEREPORT {
    int type = -1;
    int nCenterStep = 0;         // type 2
    int nCount = 0;              // type 4: samples carried (0 when byte 3 >= byte 2)
    int bCountCut = 0;           // type 4: the report claimed more than 29
    int anSample[IRTUBE_MAX_SAMPLES] = {0};
    int nRotateNum = 0;          // type 5
    int nTestSndElec = 0, nStdSndElec = 0;  // type 7
};
// Takes one report apart (never reads past n). The type, or -1.
int IRTube_ParseReport(const uint8_t* p, int n, IRTUBEREPORT* pOut);
// A sample as stored: scaled by the sender gain in test mode 1, by the
// receiver gain in mode 0, raw in any other mode; truncated and clamped to int.
int IRTube_ScaleSample(int nRaw, int nMode, float fSndGain, float fRcvGain);

// 0 found, 1 not found.
int IRTubeSearchDev();
// Identity check of an opened device: 0 when it is of nExpectType, else 1.
int IRTubeDevHandshake(HIDDevice* pDev, int nExpectType);
// Sends a command (pCmd10: sub-command first) and checks its echo. 0 or 1.
int IRTubeDevSndCmd(HIDDevice* pDev, int nReportId, const uint8_t* pCmd10);
// The four gains of flash block 0x80 (1.0 when unset; a gain that is not a
// finite number reads 1.0). 0; 1 read failed; -1 missing device.
int HID_GetFlashTubDevGainInfo(HIDDevice* pDev, float* pSnd, float* pRcv, float* pStdSnd, float* pStdRcv);
// Starts a test. 0 started, 1 failed.
int IRTubeDevTest_Start(int nScanCircle, int nStepNum, int nSampleCircle, int nLightFlag, float* pSnd, float* pRcv,
                        float* pStdSnd, float* pStdRcv);
// Sets the test mode (0 receiver gain, 1 sender gain). 0 or 1.
int IRTubeDevTestSwitchMode_Start(int nMode);
// Ends a test: clears the curve, ends the reader, sends the stop command and
// forgets the fixture path. 0 or 1.
int IRTubeDevTest_Stop();
// Turns the table by nSteps (sign = direction) and follows the move. 0 or 1.
int IRTubeTestMotor_Reset(int nSteps);
// The reader threads (started by the operations above).
unsigned IRTubeDevTst_ThreadFn(void* pArg);
unsigned IRTubeDevRst_ThreadFn(void* pArg);

// The curve in step order (a copy taken under the fixture's lock).
void IRTube_CopyCurve(std::vector<int>* pOut);
int IRTube_CurveSize();
// 1 while a reader thread runs.
int IRTube_ReaderRunning();
// 1 while the test reader runs (the currents and the centre step come after
// the last samples, so a curve is judged once the reader has ended).
int IRTube_TestReaderRunning();
// The fixture path found last (empty when unknown).
void IRTube_GetPath(char* szOut, size_t nSize);
// Back to the start state (tests); ends a running reader first.
void IRTube_Reset();

// Fixture state shared with the light test window.
extern std::atomic<int> g_nIrTubeStop;             // 1: the readers end
extern std::atomic<int> g_nIrTubeTestMode;         // last switch-mode value; -1 none
extern std::atomic<float> g_fIrTubeSndGain, g_fIrTubeRcvGain, g_fIrTubeStdSndGain, g_fIrTubeStdRcvGain;
extern std::map<int, int> g_mapIrTubeRotateNumAndValue;  // under g_mtxIrTube
extern std::mutex g_mtxIrTube;
extern std::atomic<int> g_nIrTubeCenterStep;
extern std::atomic<int> g_nTubeTestSndElec, g_nTubeStdSndElec;
extern std::atomic<int> g_ulIrTubeResetCurRotateNum;
