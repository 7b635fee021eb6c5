#pragma once
// EM pen boards on USB HID and the boards that pair an EM pen layer with an
// IR touch frame.
//
// EM report (the EM ComFrame with lead 0x80, padded with zeros to the board's
// report length: 32 bytes for board type 1, 64 for type 10, 7, 11 and 12):
//   [0] 80  [1] length  [2] inner id  [3] FA board to host (anything else is
//   logged as a data type error and dropped)  [4] frame type (see
//   EMPenDecoder.h: 11/31 pen 1, 91/32 pen 2, 13 pressure, 15 button,
//   33/92 brush, 41 two pens, 52 heart beat)  ... CE
// Heart beat 80 04 00 FA 52 CE; the host answers with the output report
//   80 04 00 7A 52 CE 00 .. 00   (zeros up to the report length)
//
// Board type 7 (one HID, 64 bytes): EM frames (byte 0 = 80) and multi-touch
// IR reports (anything else, see IRMultHid.h) on the same collection. Work
// mode 0, or 6 (EM and IR together) while the burn page is open or after a
// multi-calibrate request.
//
// Board types 11 (IR board) and 12 (EM board): two HIDs that form one pair.
// One supervisor thread holds the first board open and starts two halves, the
// IR half (work mode 3, IR reports) and the EM half (work mode 0, EM frames);
// a half that falls silent for 6000 ms ends on its own and the supervisor
// keeps the other. Only one pair is connected at a time.
//
// Timing: reads wait at most 50 ms; a pen is released 80 ms after the last
// report; silence ends an EM board after 8000 ms and the others after 6000 ms
// (never while the burn page is open); the supervisor polls every 5 ms and
// waits at most 120000 ms for its halves when the pair is stopped.
#include "devices/VXOHid.h"
#include "pipeline/ConnectPool.h"

#include <atomic>
#include <memory>
#include <string>

#define EMHID_RELEASE_MS 80
#define EMHID_SILENCE_MS 8000
#define EMIRHID_SILENCE_MS 6000
#define NEWEMIR_STOP_WAIT_MS 120000

// Pair state, one set for the whole program.
// 2 running, 1 stop: what the halves poll (0 at start).
extern std::atomic<int> g_com_nEmirPairStatus;
// 1 while the IR or the EM half runs.
extern std::atomic<int> g_com_nEmirIrRunning;
extern std::atomic<int> g_com_nEmirEmRunning;
// Which half remains of a type-11 pair: -1 both or none, 0 the IR half, 1 the EM half.
extern std::atomic<int> g_com_nEmirRemain;
// Back to the start state (tests).
void EMHID_ResetPairState();

// Writes the heart-beat answer padded to nReportLen (at most 64) bytes.
// 0 written; -1 for a null device, a length of 0 or less, or a failed write.
int EMHID_SendReplyHB(HIDDevice* pDev, int comNo, int nReportLen);
// The frequency windows of the board's pen kind (second firmware-type byte).
void EMHID_SetFREQInfo(CONNECTINFO* pInfo, FREQINFO* pFreq);
// EMHID_GetHardwareInfo is declared with the other handshake parts in HidCommands.h.

// One report of an EM board or a one-HID EM+IR board into the decoders: a
// board of type 7 sends EM frames (byte 0 = 80) and IR reports, every other
// board EM frames only, whose byte 3 must be FA. EMHID_DROPPED for a report
// that is not board-to-host data, else the decoder's result (10 heart beat).
#define EMHID_DROPPED (-2)
int EMHID_DecodeReport(int comNo, int seq, const uint8_t* pReport, int nLen, const FREQINFO* pFreq, int boardType);

unsigned EMHID_ThreadFn(void* pArg);
unsigned EMIRHID_ThreadFn(void* pArg);
unsigned NEWEMIRHID_ThreadFn(void* pArg);
// The halves; the argument is a heap copy of the pair's CONNECTINFO that the
// half owns (and frees) from its first instruction on.
unsigned NEWEMIR_EMThreadFn(void* pArg);
unsigned NEWEMIR_IRThreadFn(void* pArg);

// ---------------------------------------------------------------- steps
// Each thread is written as steps a test can call one by one on a fake clock.

// One EM board (EMHID) or one-HID EM+IR board (EMIRHID).
struct EMHIDTHREAD {
    CONNECTINFO* pInfo = nullptr;
    HIDDevice dev;
    FREQINFO freq{};
    int comNo = 0;
    int seq = -1;
    int boardType = 0;
    int reportLen = 32;
    int lastReportTime = 0;
    int released = 1;
};
// Start-up: 0 running; 1 the board is already closed and disconnected.
// bRing: read through the ring reader thread (the real thread does).
int EMHID_ThreadBegin(EMHIDTHREAD& t, CONNECTINFO* pInfo, bool bRing);
// One loop round: 0 go on, 1 end (silence; a type-10 board after its calibration write-back).
int EMHID_ThreadRound(EMHIDTHREAD& t);
int EMIRHID_ThreadBegin(EMHIDTHREAD& t, CONNECTINFO* pInfo, bool bRing);
int EMIRHID_ThreadRound(EMHIDTHREAD& t);
// The end of both: pens released, work mode 2, close, nStatus 0, disconnected.
void EMHID_ThreadEnd(EMHIDTHREAD& t, bool bStatusChanged, const char* szFn);

// The pair's supervisor.
struct NEWEMIRTHREAD {
    CONNECTINFO* pInfo = nullptr;
    HIDDevice first;  // the first board, held open until the supervisor ends
    std::string irPath, emPath;
    int comNo = 0;
    int seq = -1;
    int boardType = 0;
    // Starts a half (VOS_CreateThread unless a test installs its own); 0 started.
    int (*pfnStartHalf)(bool bIR, std::unique_ptr<CONNECTINFO> copy) = nullptr;
};
// 0 running; 1 ended at start (already disconnected).
int NEWEMIR_Begin(NEWEMIRTHREAD& s, CONNECTINFO* pInfo);
// One 5 ms supervision round: 0 go on, 1 neither half runs any more.
int NEWEMIR_SuperviseRound(NEWEMIRTHREAD& s);
// Stops the halves (waiting at most 120000 ms) and disconnects the pair.
void NEWEMIR_End(NEWEMIRTHREAD& s, bool bStatusChanged);

// One half of the pair.
struct NEWEMIRHALF {
    CONNECTINFO ci{};  // the half's own copy
    HIDDevice dev;
    bool bIR = false;
    int comNo = 0;
    int seq = -1;
    int lastReportTime = 0;
};
// 0 running (the half counted in g_com_nEmirHalves); 1 it cannot start (marked not running).
int NEWEMIR_HalfBegin(NEWEMIRHALF& h, const CONNECTINFO& ci, bool bIR, bool bRing);
// One round: 0 go on, 1 leave (silence or the pair stopped).
int NEWEMIR_HalfRound(NEWEMIRHALF& h);
// Work mode 2 (when still marked running), close, marked not running.
void NEWEMIR_HalfEnd(NEWEMIRHALF& h);
