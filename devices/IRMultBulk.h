#pragma once
// Raw-data multi-touch IR frames on bulk transport (board type 13, bulk flag
// 0xAA): the frame streams the light value of every sender-to-receiver path
// on bulk endpoint 0x83 of interface 2, and the recognition engine
// (irengine/) finds the touches. Commands stay on the HID (interface 1).
//
// Bulk transport commands (64-byte output reports, rest zero):
//   05 06 01 00 kk kk pp pp   data-kind switch: kind 16 bits (0 full data,
//                             1 baseline, 2 difference data), parameter 16
//                             bits (0, 30, the difference threshold)
//   answer  05 xx 01 00 kk 00 [size lo size hi]   accepted when byte 0 is 5,
//           byte 2 is 1, byte 3 is 0, byte 4 the kind, byte 5 is 0; for full
//           data bytes 6..7 give the bulk transport size
//   05 08 01 08 08 08 x x     frame notice from the board (consumed)
//
// Bulk frame (one bulk read of N x 64 bytes, N the engine's packets per
// frame for the layout):
//   packet 0     01 06 01 03 00 00 ..   (baseline: 05 06 01 00 01 03)
//   packets 1..N-2 the values, one byte each, in index-slot order
//   packet N-1   01 06 01 04 00 00 ..   (baseline: 05 06 01 00 01 04)
// The transport checks nothing but hands the whole read to the engine, which
// drops a frame of another length or with other markers, logged.
//
// Threads per board: control (HID: set-up, requests, data-kind switches,
// events, silence; IRMULTCtrlHID_ThreadFn for frames of the HID scan,
// IRMCtrlBulk_ThreadFn for standard-module frames), receive (bulk reads into
// the engine's ring) and processing (ring into the engine). The raw-data flags and the last-data time are kept per
// pool slot, and the bulk device is the one on the HID path's USB port, so
// two frames never read or stop each other's stream.
#include "devices/VXOHid.h"
#include "pipeline/ConnectPool.h"
#include "platform/UsbBackend.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#define IRBULK_VID_A 0x4623
#define IRBULK_PID_A 0x011A
#define IRBULK_VID_B 0x2757
#define IRBULK_PID_B 0x0100
#define IRBULK_EP_IN 0x83
#define IRBULK_IFACE 2
#define IRBULK_READ_WAIT_MS 1000
#define IRBULK_BUF_SIZE 64000
#define IRBULK_SILENCE_MS 2000
#define IRBULK_SILENCE_DESIGN_MS 30000
// No bulk data for this long: whatever the engine reported as down is lifted
// (a frame unplugged mid-stroke must not hold the button until the silence
// limit ends the board).
#define IRBULK_RELEASE_MS 500
#define IRBULK_SETUP_TRIES 10

// Data kinds of the switch command.
enum { IRBULK_KIND_FULL = 0, IRBULK_KIND_BASE = 1, IRBULK_KIND_DIFF = 2 };

// The bulk interface of a raw-data frame.
class LIBUSBDevice {
public:
    LIBUSBDevice() = default;
    ~LIBUSBDevice() { Close(); }
    LIBUSBDevice(const LIBUSBDevice&) = delete;
    LIBUSBDevice& operator=(const LIBUSBDevice&) = delete;
    // Opens the first frame of the two id pairs (on szPort when given, the
    // USB port of its HID path) and claims interface 2. 1 success; -3 the open
    // failed; -4 the configuration could not be set; -5 the interface could
    // not be claimed; -6 no such device.
    int Open(const char* szPort = nullptr);
    // One bulk read on endpoint 0x83, waiting up to 1000 ms: bytes read, 0
    // when nothing came, -1 when not open, for a length of 0 or less, or an error.
    int BulkRead(uint8_t* pBuf, int nLen);
    // Releases the interface and closes (nothing when closed). 0.
    int Close();
    bool IsOpen() const { return m_pHandle != nullptr; }

private:
    std::unique_ptr<IPlatUsbHandle> m_pHandle;
    int m_nInterface = -1;
};

// The USB port of a HID path ("hid#vid_..#PORT"): the text after its last '#'.
std::string IRMBULK_PortOfPath(const char* szHidPath);
// The scan's probe: the frame's bulk interface (on the HID path's port) is
// opened and closed again. 0 opened, -1 not.
int LIBUSBDevice_Probe(const char* szHidPath);

// Data-kind switch on the frame's HID. 0 accepted; 1 bad argument, failed
// write, no answer or a refused answer.
int IRMULTHID_BulkSwitchMode(HIDDevice* pDev, uint16_t nKind, uint16_t nParam);
// A switch answer for nKind: 1 accepted, 0 refused, -1 not a switch answer.
int IRMULTHID_SwitchAnswer(const uint8_t* pAnswer, int nLen, int nKind);
// What the control thread does with a HID report of the frame.
enum { IRBULK_REPORT_NONE = 0, IRBULK_REPORT_NOTICE = 1, IRBULK_REPORT_TOUCH = 2, IRBULK_REPORT_OTHER = 3 };
int IRMBULK_ReportKind(const uint8_t* pReport, int nLen);
// The difference threshold of difference data (initially 30).
extern std::atomic<int> g_nIrBulkDiffThreshold;

// Raw-data state of one pool slot.
struct IRBULKSTATE {
    std::atomic<int> stop{1};    // 1: the receive thread ends
    std::atomic<int> pause{0};   // 1: the control thread writes increment data, no bulk read
    std::atomic<int> lastMs{0};  // last bulk data (Pub_GetTickMs)
};
extern IRBULKSTATE g_stIrBulk[MAX_BOARD_NUM];

// Tube set-up sources of a board in pool slot seq: the layout calls of the
// engine (everything but SetWorkMode, SetGain and FinishSet, which the
// control thread makes). 0 and the design's work mode, else failure.
// Design: the design of that name; flash: the board's flash through its HID.
typedef int (*IRBULKDESIGNFN)(int seq, const char* szDesign, int* pWorkMode);
typedef int (*IRBULKFLASHFN)(int seq, HIDDevice* pDev, int comNo, int* pWorkMode);
// Null restores the defaults.
void IRMBULK_SetTubeSources(IRBULKDESIGNFN fnDesign, IRBULKFLASHFN fnFlash);

// The control thread's steps (the thread functions run them; tests drive
// them one by one on a fake clock).
struct IRBULKCTRL {
    CONNECTINFO* pInfo = nullptr;
    HIDDevice dev;
    int comNo = 0;
    int seq = -1;
    int subType = 0;
    bool bStdMod = false;   // IRMCtrlBulk_ThreadFn: standard-module board
    bool bDesign = false;   // the tube set-up came from a design
    int silenceMs = IRBULK_SILENCE_MS;
    std::thread rcv, proc;
};
// Start-up: set-up, work mode 0xAA, receive and processing threads (when
// bThreads). 0 running, 1 ended (already disconnected): also when a design
// is unknown, refused by the engine, or puts the engine into a work mode
// that gives no touch points (IRWork_GivesPoints).
int IRMBULK_CtrlBegin(IRBULKCTRL& t, CONNECTINFO* pInfo, bool bStdMod, bool bThreads);
// One round: requests, a data-kind switch when the engine asks, one HID
// report. 0 go on, 1 end (silence: the board was reset unless a test stopped it).
int IRMBULK_CtrlRound(IRBULKCTRL& t);
// The end: work mode 2, the bulk stream stopped, threads joined, closed,
// nStatus 0, Pub_BoardDisconnected.
void IRMBULK_CtrlEnd(IRBULKCTRL& t, bool bStatusChanged);

// The receive thread's steps: open (0 running, 1 failed), one read (0 go
// on, 1 end), close.
struct IRBULKRCV {
    LIBUSBDevice usb;
    int seq = -1;
    int comNo = 0;
    int subType = 0;
    std::unique_ptr<uint8_t[]> buf;
};
int IRMBULK_RcvBegin(IRBULKRCV& r, CONNECTINFO* pInfo);
int IRMBULK_RcvRound(IRBULKRCV& r);
void IRMBULK_RcvEnd(IRBULKRCV& r);

// The thread functions (argument: the board's record in the pool). 1 when
// the thread cannot start, else 0.
unsigned IRMULTCtrlHID_ThreadFn(void* pArg);
unsigned IRMCtrlBulk_ThreadFn(void* pArg);
unsigned IRMULTLIBUSBRcv_ThreadFn(void* pArg);
unsigned IRMULTLIBUSBProc_ThreadFn(void* pArg);
