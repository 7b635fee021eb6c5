#pragma once
// Linear-CCD boards (board types 9 and 14, 32-byte reports) and capacitive
// boards (board type 15, 64-byte reports): both send the multi-touch report
// of devices/IRMultHid.h, decoded by IRMULTHID_PressXYPos.
//
// LxCcdReport (32 bytes):
//   [0]     kind: 1 touch, 2 answer (02 03 heart beat), 3 event
//   [1..]   contact records of 6 bytes (state, id, x LE16, y LE16)
//   type 9 carries two records (bytes 1..12); type 14 as many whole records
//   as the report holds: five (bytes 1..30), byte 31 belongs to none.
//   Heart beat 02 03 00 is answered with 02 03 00 (32 bytes).
//   Work modes (3 while read, 2 at the end) only for firmware dated
//   0x20120816 or later (the handshake id); older boards report at once.
//
// CapReport (64 bytes): ten records from byte 1; the heart beat is answered
// with 02 03 00 (64 bytes). Between reports the thread serves the capacitive
// sensitivity command (devices/CapHidRequest.h) with a block 0xA1 flash write.
//
// A pen that was down is released 40 ms (linear CCD) or 80 ms (capacitive)
// after its last touch report; 6000 ms without any report end the thread.
#include "devices/VXOHid.h"
#include "pipeline/ConnectPool.h"

#include <cstdint>

#define LXCCD_REPORT_LEN 32
#define CAP_REPORT_LEN 64
#define LXCCD_RELEASE_MS 40
#define CAP_RELEASE_MS 80
#define LXCCD_SILENCE_MS 6000
// Firmware dates from which a linear-CCD board is switched between work modes.
#define LXCCD_WORKMODE_ID 0x20120816

// Whole contact records a linear-CCD report of nLen bytes carries for a board
// of nBoardType (9: two; 14: ten as far as the report holds them).
int LXCCDHID_RecordCount(int nBoardType, int nLen);
// Decodes one linear-CCD report of nLen bytes: records past the report's end
// are never read. The result of IRMULTHID_PressXYPos (-1 for a null report).
int LXCCDHID_DecodeReport(int comNo, int seq, int nBoardType, const uint8_t* pReport, int nLen);
// Decodes one capacitive report of nLen bytes (missing bytes read as 0).
int CAPHID_DecodeReport(int comNo, int seq, const uint8_t* pReport, int nLen);

unsigned LXCCDHID_ThreadFn(void* pArg);
unsigned CAPHID_ThreadFn(void* pArg);

// The threads' steps, callable one by one (tests drive them on a fake clock).
struct CCDCAPTHREAD {
    CONNECTINFO* pInfo = nullptr;
    HIDDevice dev;
    bool bCap = false;
    bool bWorkModes = true;  // linear CCD: firmware switched between work modes
    int comNo = 0;
    int seq = -1;
    int lastReportTime = 0;
    int lastPenDownTime = 0;
    int released = 1;
};
// Start-up: 0 running; 1 open failed; 2 work mode failed (capacitive); both
// failures have already unregistered the board. bRing: read through the ring
// reader thread (the real threads do).
int LXCCDHID_ThreadBegin(CCDCAPTHREAD& t, CONNECTINFO* pInfo, bool bRing);
int CAPHID_ThreadBegin(CCDCAPTHREAD& t, CONNECTINFO* pInfo, bool bRing);
// One loop round: 0 go on, 1 end (silence).
int CCDCAP_ThreadRound(CCDCAPTHREAD& t);
// The end: pens released, work mode 2 where used, close, nStatus 0, Pub_BoardDisconnected.
void CCDCAP_ThreadEnd(CCDCAPTHREAD& t, bool bStatusChanged);
