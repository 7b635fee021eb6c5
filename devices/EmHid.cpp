/*
 * Reads pen reports from EM boards over HID and turns them into pen points, heart-beat replies and
 * pen releases. A single board has one thread that runs a Begin step, then rounds while its pool
 * status stays at THREAD_RUNNING or above, then an End step; a Begin that fails has already
 * cleaned up, so End must not follow it. An IR and EM pair has a supervisor thread and up to two
 * half threads, each half reading its own device. The halves and the supervisor meet only in the
 * pair's atomics and in PairWake: the halves report pen time and their own end, the supervisor
 * releases pens and stops the halves through the pair status. Unregistering comes last because it
 * gives the pool record away.
 */
#include "devices/EmHid.h"
#include "pipeline/ConnectPool.h"

#include "store/Log.h"
#include "pipeline/GuiState.h"
#include "devices/flash/FlashWriteBacks.h"
#include "devices/DevTap.h"
#include "devices/EMCom.h"
#include "devices/EMPenDecoder.h"
#include "devices/HidCommands.h"
#include "devices/HidQuietTail.h"
#include "devices/HidScan.h"
#include "devices/IRMultHid.h"
#include "devices/IrHid.h"
#include "pipeline/BoardWake.h"
#include "pipeline/PubUtil.h"
#include "pipeline/ThreadTable.h"

#include <cstring>

// 2 lets the halves run; NEWEMIR_HalfRound ends its half on any lower value. A failed start leaves
// 0, a stopped pair 1.
std::atomic<int> g_com_nEmirPairStatus{0};
// 1 from just before the half is started until it fails, goes silent or ends. The supervisor
// treats these two flags as the truth about which half is alive.
std::atomic<int> g_com_nEmirIrRunning{0};
std::atomic<int> g_com_nEmirEmRunning{0};
// Which half is left alone: 0 the IR half, 1 the EM half, -1 neither case recorded.
std::atomic<int> g_com_nEmirRemain{-1};
// Defined with the pool: 0 "(EM)IR", 1 "EM(IR)", 2 "EMIR" in the board's description.

namespace {
// The pair's pen time (last report of either half) and its released flag.
std::atomic<int> g_nEmirPenTime{0};
// 0 while a pen is reported and not yet released, 1 otherwise. A half sets it to 0, the supervisor
// sets it back to 1 after releasing.
std::atomic<int> g_nEmirReleased{1};
// What the pair's supervisor sleeps on: a half that ends, a pen that went down.
CBoardWaitPoint& PairWake() {
    static CBoardWaitPoint* const s_p = new CBoardWaitPoint;  // never destroyed: halves may end at exit
    return *s_p;
}

bool SlotOk(int seq) { return seq >= 0 && seq < MAX_BOARD_NUM; }

bool Elapsed(int since, int ms) { return Pub_TickDiff(Pub_GetTickMs(), since) >= ms; }

// nStatus is a plain int shared between threads, so it is read and written through the atomic
// builtins here; a direct access in a loop could miss a stop request.
int Status(const CONNECTINFO* ci) { return __atomic_load_n(&ci->nStatus, __ATOMIC_ACQUIRE); }
void SetStatus(CONNECTINFO* ci, int v) { __atomic_store_n(&ci->nStatus, v, __ATOMIC_RELEASE); }
// Running, unless a stop was asked for while the thread started (the loop then ends at once).
void SetRunning(CONNECTINFO* ci) {
    // The swap succeeds only from THREAD_ENDED. A plain store would overwrite a stop request made
    // during the 250 ms start delay, and the thread would keep running.
    int expected = THREAD_ENDED;
    __atomic_compare_exchange_n(&ci->nStatus, &expected, THREAD_RUNNING, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

// The board leaves the pool and its thread entry is freed.
void Unregister(CONNECTINFO* ci, int comNo, int seq) {
    // The status goes first, while the record still belongs to this board; after
    // Dev_BoardDisconnected ci must not be touched.
    SetStatus(ci, THREAD_ENDED);
    HID_ReleaseBoardThread(seq);
    Dev_BoardDisconnected(comNo);
}

// Every pen of the board leaves.
void ReleaseAll(int comNo) { Dev_PenLeftBoard(comNo, 0, 0); }

// A pending calibration write-back of the board in pool slot seq: the flag
// becomes 0 when the board took it, -1 otherwise. True when one was served.
bool ServeWriteBack(HIDDevice& dev, CONNECTINFO* ci, int seq) {
    if (!ci || ci->needWriteFlash != 1) return false;
    HID_ServeCalWriteBack(&dev, ci, seq);  // a save asked for again meanwhile stays pending
    return true;
}

// Reads r[3] and r[4] whatever n is, so r must hold at least 5 bytes; the callers pass a zeroed
// buffer of HID_REPORT_MAX bytes.
void LogReport(const char* fn, int comNo, const uint8_t* r, int n) {
    DebugLog(LOG_COM, fn, 7, "[%d] Get data(%d):%02X %02X, g_nMouseRate = %d", comNo, n, r[3], r[4],
             g_nMouseRate.load());
}

// The pool record of the pair's board while it is still the same board.
CONNECTINFO* PairRecord(int seq, int comNo) {
    // The number is compared as well as the slot, because a slot may have been given to another
    // board since the half looked it up.
    if (!SlotOk(seq) || g_cPool.Slot[seq] != 1 || g_cPool.ConInfo[seq].comNo != comNo) return nullptr;
    return &g_cPool.ConInfo[seq];
}
}  // namespace

void EMHID_ResetPairState() {
    g_com_nEmirPairStatus = 0;
    g_com_nEmirIrRunning = 0;
    g_com_nEmirEmRunning = 0;
    g_com_nEmirRemain = -1;
    g_nEmirPenTime = 0;
    g_nEmirReleased = 1;
}

// Answers a heart beat so the board hears from the host. Returns 0 when the report was written, -1
// on bad arguments or a failed write.
int EMHID_SendReplyHB(HIDDevice* pDev, int comNo, int nReportLen) {
    const char* fn = "EMHID_SendReplyHB";
    if (!pDev || nReportLen <= 0) return -1;
    // The report is written at the board's full report length, but never beyond q. With a length
    // of 64 and a buffer at least that large, 6 bytes carry data and 58 are zero.
    const int n = nReportLen < HID_REPORT_MAX ? nReportLen : HID_REPORT_MAX;
    // Same layout as the board's packets: lead 80, length 04, type 52 (heart beat) at byte 4 and
    // the end mark CE at byte 5. Byte 3 is 7A here, where packets from the board carry FA.
    uint8_t q[HID_REPORT_MAX] = {0x80, 0x04, 0x00, 0x7A, 0x52, 0xCE};
    char hex[HID_REPORT_MAX * 3 + 4];
    HID_HexText(q, 6, hex, sizeof(hex));
    if (pDev->WriteHID(q, n) <= 0) {
        DebugLog(LOG_COM, fn, 3, "wirte (%s) failed", hex);
        return -1;
    }
    DebugLog(LOG_COM, fn, 7, "[%d]SendBackIdle (%s)", comNo, hex);
    return 0;
}

void EMHID_SetFREQInfo(CONNECTINFO* pInfo, FREQINFO* pFreq) {
    if (!pInfo || !pFreq) return;
    EMCOM_SetFreqInfo(pInfo, pFreq);
    DebugLog(LOG_COM, "EMHID_SetFREQInfo", 6, "paibi lmin[%d], lmax[%d], hmin[%d], hmax[%d], upmin[%d], upmax[%d]",
             pFreq->nFREQ_PAIBIL_MIN, pFreq->nFREQ_PAIBIL_MAX, pFreq->nFREQ_PAIBIH_MIN, pFreq->nFREQ_PAIBIH_MAX,
             pFreq->nFREQ_PAIBIUP_MIN, pFreq->nFREQ_PAIBIUP_MAX);
}

// The answer must hold at least 15 bytes, since the sub type code is read from byte 14.
int EMHID_GetHardwareInfo(const uint8_t* pAnswer64, CONNECTINFO* pInfo) {
    if (!pAnswer64 || !pInfo) return -1;
    // the serial handshake's maker exception does not apply to HID boards
    EMCOM_SetSubTypeByCode(pInfo, pAnswer64[14]);
    DebugLog(LOG_COM, "EMHID_GetHardwareInfo", 6, "from hardware subType code[%02x], subType[%04x]", pAnswer64[14],
             pInfo->subType);
    HID_GetFirmwareInfo(pAnswer64, pInfo);
    return 0;
}

// ---------------------------------------------------------------- EM boards

int EMHID_DecodeReport(int comNo, int seq, const uint8_t* r, int n, const FREQINFO* pFreq, int boardType) {
    // Picks the decoder for one report and passes its result through. EMHID_DROPPED means no
    // decoder saw the report, which differs from the decoder's own -1 for a packet dropped during
    // a brush hold.
    const char* fn = "EMHID_DecodeReport";
    if (!r || n < 1 || !pFreq) return EMHID_DROPPED;
    // the decoders read fixed offsets: a short report is read as zero-filled
    uint8_t q[HID_REPORT_MAX];
    memset(q, 0, sizeof(q));
    const int len = n < HID_REPORT_MAX ? n : HID_REPORT_MAX;
    memcpy(q, r, static_cast<size_t>(len));
    int res;
    // Board type 7 sends two report formats, told apart by the lead byte: 80 goes on to the EM
    // decoder, anything else to the IR decoder. The FA check below is skipped for this type, so a
    // report 80 xx xx 00 is dropped for type 1 but reaches EMCOM_PressXYPos for type 7.
    if (boardType == 7 && q[0] != 0x80) {
        res = IRMULTHID_PressXYPos(comNo, seq, q, 8);
        DebugLog(LOG_COM, fn, 7, "[%d]IRMULTHID_PressXYPos return(%d)", comNo, res);
        return res;
    }
    if (boardType != 7 && q[3] != 0xFA) {
        DebugLog(LOG_COM, fn, 3, "[%d] Data type error(%02X[%02X])", comNo, q[3], q[4]);
        return EMHID_DROPPED;
    }
    res = EMCOM_PressXYPos(comNo, q, len, pFreq, boardType);
    DebugLog(LOG_COM, fn, 7, "[%d]EMCOM_PressXYPos return(%d)", comNo, res);
    return res;
}

namespace {
// The shared start: slot, "Begin", 250 ms, open. 0 open; 1 failed (disconnected).
int OpenBoard(EMHIDTHREAD& t, CONNECTINFO* pInfo, bool bRing, const char* fn, const char* szOpenFailed) {
    // Fills t completely before the first step that can fail, because the failure paths and the
    // later rounds work from t.
    t.pInfo = pInfo;
    t.comNo = pInfo->comNo;
    t.seq = g_cPool.GetSeqByComNo(t.comNo);
    t.boardType = pInfo->boardType;
    // A copy, indexed without a check: both thread functions have tested the slot before they get
    // here. Frequency windows changed in the pool later are not seen by this thread.
    t.freq = g_cPool.FreqInfo[t.seq];
    // A brush hold or pen state left from an earlier connection would otherwise drop or mislabel
    // the first packets.
    EMCOM_ResetDecodeState(t.comNo);
    DebugLog(LOG_COM, fn, 6, "Begin");
    Pub_Sleep(250);
    if (t.dev.OpenHID(pInfo->sDeviceName, HIDKIND_BOARD) <= 0) {
        t.dev.CloseHID();
        // Logged before Unregister, because the device name lives in the record that is given away
        // there.
        DebugLog(LOG_COM, fn, 3, szOpenFailed, t.comNo, pInfo->sDeviceName);
        Unregister(pInfo, t.comNo, t.seq);
        return 1;
    }
    if (bRing) t.dev.CreateReadThread();
    return 0;
}

// Undoes OpenBoard after a failed work mode and returns 1, so a Begin function can return its
// result directly. The message needs two integer places, for the board number and the mode.
int StartFail(EMHIDTHREAD& t, const char* fn, const char* szMsg, int mode) {
    t.dev.CloseHID();
    Unregister(t.pInfo, t.comNo, t.seq);
    DebugLog(LOG_COM, fn, 3, szMsg, t.comNo, mode);
    return 1;
}

// Last step of a successful start. The clock starts now, so time spent opening the device and
// setting its mode does not count as silence.
void StartLoop(EMHIDTHREAD& t) {
    SetRunning(t.pInfo);
    t.lastReportTime = Pub_GetTickMs();
    t.released = 1;
}

// Releases the pens when none was reported for 80 ms.
void QuietRelease(EMHIDTHREAD& t, const char* fn, const char* szLog) {
    if (t.released == 0 && Elapsed(t.lastReportTime, EMHID_RELEASE_MS)) {
        DebugLog(LOG_COM, fn, 7, szLog, Pub_TickDiff(Pub_GetTickMs(), t.lastReportTime), t.lastReportTime);
        ReleaseAll(t.comNo);
        t.released = 1;
        // Restarts the clock, so the silence limit counts from the release and not from the last
        // report. With a last report at 1000 the pens leave at 1080 or soon after, and silence is
        // measured from that moment.
        t.lastReportTime = Pub_GetTickMs();
    }
}
}  // namespace

// Returns 0 with the loop ready to run, or 1 with the device closed and the board unregistered;
// pInfo must not be used after a 1.
int EMHID_ThreadBegin(EMHIDTHREAD& t, CONNECTINFO* pInfo, bool bRing) {
    const char* fn = "EMHID_ThreadFn";
    if (OpenBoard(t, pInfo, bRing, fn, "[%d]Open (%s) failed.") != 0) return 1;
    t.reportLen = HID_GetReportLen(t.boardType);
    DebugLog(LOG_COM, fn, 6, "[%d]open (%s) OK.", t.comNo, pInfo->sDeviceName);
    // Only board type 1 passes through HID_WMODE_NODRIVER first; for other types the test stops at
    // the type and nothing is sent. A failure in either mode ends the start.
    if (t.boardType == 1 && HID_WB_SetWorkMode(&t.dev, pInfo->sDeviceName, HID_WMODE_NODRIVER) != 0)
        return StartFail(t, fn, "[%d]HID_SetWorkMode T0=%d failed.", HID_WMODE_NODRIVER);
    if (HID_WB_SetWorkMode(&t.dev, pInfo->sDeviceName, HID_WMODE_EMDRIVER) != 0)
        return StartFail(t, fn, "[%d]HID_SetWorkMode T0=%d failed.", HID_WMODE_EMDRIVER);
    DebugLog(LOG_COM, fn, 6, "[%d]HID_SetWorkMode T0=%d OK", t.comNo, HID_WMODE_EMDRIVER);
    StartLoop(t);
    return 0;
}

// One pass: serve a calibration save, release quiet pens, then wait for one report and decode it.
// Returns 0 to go on and 1 to end the thread.
int EMHID_ThreadRound(EMHIDTHREAD& t) {
    const char* fn = "EMHID_ThreadFn";
    CONNECTINFO* ci = t.pInfo;
    if (ServeWriteBack(t.dev, ci, t.seq)) {
        // No reports are read while the flash is written, so the clock is restarted; otherwise a
        // long save would look like silence and could end the thread.
        t.lastReportTime = Pub_GetTickMs();
        // Leaving the loop here leads to EMHID_ThreadEnd, which unregisters the board so that it
        // can connect afresh.
        if (t.boardType == 10) {
            DebugLog(LOG_COM, fn, 6, "emir2, need to re-connect after saving calibration");
            Pub_Sleep(200);
            return 1;
        }
    }
    // Needed besides the quiet tail below, which runs only when a read brings nothing. A board
    // that keeps sending dropped reports never gets there, yet its pens must still leave.
    QuietRelease(t, fn, "Pub_PenLeftBoard, activetime[%d], penlastdownTime:%d");
    HIDQUIETTAIL q;
    q.fn = fn;
    q.comNo = t.comNo;
    q.subType = ci->subType;
    q.releaseMs = EMHID_RELEASE_MS;
    q.releaseLogLevel = 7;
    q.silenceMs = EMHID_SILENCE_MS;
    q.silenceText = "[%d] End(%04x), long time no receive!!";
    uint8_t r[HID_REPORT_MAX];
    memset(r, 0, sizeof(r));
    const int n = t.dev.ReadHIDIdle(r, t.reportLen, HID_QuietWaitMs(q, t.released == 0, t.lastReportTime, HID_IDLE_WAIT_MS));
    if (n <= 0) {
        // Read after the wait, so a save asked for while the thread was waiting is taken into
        // account.
        q.bKeepAlive = ci->needWriteFlash == 1;
        return HID_QuietTail(q, t.released == 0, t.lastReportTime, [&t] {
            ReleaseAll(t.comNo);
            t.released = 1;
        });
    }
    LogReport(fn, t.comNo, r, n);
    const int res = EMHID_DecodeReport(t.comNo, t.seq, r, n, &t.freq, t.boardType);
    if (res == EMHID_DROPPED) return 0;
    // A packet dropped during a brush hold (-1) does not refresh the clock. A heart beat does, but
    // leaves the released flag alone: it shows that the board is alive, not that a pen is down.
    if (res != -1) t.lastReportTime = Pub_GetTickMs();
    if (res == 10)
        EMHID_SendReplyHB(&t.dev, t.comNo, t.reportLen);
    else
        t.released = 0;
    DebugLog(LOG_COM, fn, 8, "[%d] end one process data circle.", t.comNo);
    return 0;
}

int EMIRHID_ThreadBegin(EMHIDTHREAD& t, CONNECTINFO* pInfo, bool bRing) {
    const char* fn = "EMIRHID_ThreadFn";
    if (OpenBoard(t, pInfo, bRing, fn, "[%d]Open hid(%s) failed.") != 0) return 1;
    t.reportLen = 64;
    // The IR decoder keeps its state per slot. Without a valid slot, index MAX_BOARD_NUM is used,
    // one past the board slots, so no other board's state is reset.
    IRMULTHID_ResetDecoder(SlotOk(t.seq) ? t.seq : MAX_BOARD_NUM);
    DebugLog(LOG_COM, fn, 6, "[%d]Open hid (type:%04x)OK.", t.comNo, pInfo->subType);
    // The work mode depends on whether the burn page is open at this moment; opening it later does
    // not change the mode here.
    const int mode = g_gui_nBurnPageMode.load() != 0 ? HID_WMODE_DOUBLE : HID_WMODE_EMDRIVER;
    if (HID_WB_SetWorkMode(&t.dev, pInfo->sDeviceName, mode) != 0)
        return StartFail(t, fn, "[%d]set work mode T0=%d failed", mode);
    StartLoop(t);
    return 0;
}

int EMIRHID_ThreadRound(EMHIDTHREAD& t) {
    const char* fn = "EMIRHID_ThreadFn";
    CONNECTINFO* ci = t.pInfo;
    if (ServeWriteBack(t.dev, ci, t.seq)) t.lastReportTime = Pub_GetTickMs();
    // The calibration flag serves as a one-time request: it is cleared only after the board took
    // the double mode. On failure it stays 1 and the round ends without reading, so the next round
    // tries again.
    if (EMCOM_GetMultiCalibrate() == 1) {
        if (HID_WB_SetWorkMode(&t.dev, ci->sDeviceName, HID_WMODE_DOUBLE) != 0) {
            DebugLog(LOG_COM, fn, 3, "[%d]set to double work mode T0=%d failed", t.comNo, HID_WMODE_DOUBLE);
            return 0;  // tried again next round
        }
        DebugLog(LOG_COM, fn, 6, "[%d]set to double mode OK", t.comNo);
        SetMultiCalibrateOff();
    }
    QuietRelease(t, fn, "Pub_PenLeftBoard, activetime[%d], lastpenTime:%d");
    HIDQUIETTAIL q;
    q.fn = fn;
    q.comNo = t.comNo;
    q.subType = ci->subType;
    q.releaseMs = EMHID_RELEASE_MS;
    q.releaseLogLevel = 7;
    q.silenceMs = EMIRHID_SILENCE_MS;
    q.bNeverEnds = g_gui_nBurnPageMode.load() != 0;
    uint8_t r[HID_REPORT_MAX];
    memset(r, 0, sizeof(r));
    const int n = t.dev.ReadHIDIdle(r, 64, HID_QuietWaitMs(q, t.released == 0, t.lastReportTime, HID_IDLE_WAIT_MS));
    if (n <= 0) {
        q.bKeepAlive = ci->needWriteFlash == 1;
        // Read a second time because the burn page may have been opened or closed during the wait;
        // the first value only served to choose the wait.
        q.bNeverEnds = g_gui_nBurnPageMode.load() != 0;
        return HID_QuietTail(q, t.released == 0, t.lastReportTime, [&t] {
            ReleaseAll(t.comNo);
            t.released = 1;
        });
    }
    LogReport(fn, t.comNo, r, n);
    const int res = EMHID_DecodeReport(t.comNo, t.seq, r, n, &t.freq, t.boardType);
    // Unlike in EMHID_ThreadRound, each report received refreshes the clock, also one that was
    // dropped, and anything but a heart beat counts as a pen to be released later.
    t.lastReportTime = Pub_GetTickMs();
    if (res == 10)
        EMHID_SendReplyHB(&t.dev, t.comNo, 64);
    else
        t.released = 0;
    DebugLog(LOG_COM, fn, 8, "[%d]end one process data circle.", t.comNo);
    return 0;
}

// Ends a thread whose Begin returned 0. Pens leave first, while the board is still registered; the
// work mode is put back while the device is open; the record goes last.
void EMHID_ThreadEnd(EMHIDTHREAD& t, bool bStatusChanged, const char* fn) {
    CONNECTINFO* ci = t.pInfo;
    if (bStatusChanged) DebugLog(LOG_COM, fn, 3, "[%d]Status changed, thread exit(%04x)", t.comNo, ci->subType);
    // no pen outlives the board
    if (t.released == 0) ReleaseAll(t.comNo);
    t.released = 1;
    Pub_Sleep(250);
    if (HID_WB_SetWorkMode(&t.dev, ci->sDeviceName, HID_WMODE_NODRIVER) != 0)
        DebugLog(LOG_COM, fn, 3, "[%d]HID_SetWorkMode T0=%d failed.", t.comNo, HID_WMODE_NODRIVER);
    t.dev.CloseHID();
    const int subType = ci->subType;
    Unregister(ci, t.comNo, t.seq);  // frees the pool record: ci is not used after this
    DebugLog(LOG_COM, fn, 3, "[%d] End(%04x)", t.comNo, subType);
}

unsigned EMHID_ThreadFn(void* pArg) {
    auto* ci = static_cast<CONNECTINFO*>(pArg);
    if (!ci || !SlotOk(g_cPool.GetSeqByComNo(ci->comNo))) return 0;
    EMHIDTHREAD t;
    if (EMHID_ThreadBegin(t, ci, true) != 0) return 0;
    bool ended = false;
    // The loop ends in two ways: a round asks for it, or the status falls below THREAD_RUNNING.
    // ended keeps them apart so that only the second is logged as a status change.
    while (Status(ci) >= THREAD_RUNNING) {
        if (EMHID_ThreadRound(t) != 0) {
            ended = true;
            break;
        }
    }
    EMHID_ThreadEnd(t, !ended, "EMHID_ThreadFn");
    return 0;
}

unsigned EMIRHID_ThreadFn(void* pArg) {
    const char* fn = "EMIRHID_ThreadFn";
    auto* ci = static_cast<CONNECTINFO*>(pArg);
    if (!ci) {
        DebugLog(LOG_COM, fn, 3, "invalid input parameter.");
        return 1;
    }
    const int seq = g_cPool.GetSeqByComNo(ci->comNo);
    if (!SlotOk(seq)) {
        DebugLog(LOG_COM, fn, 3, "GetSeq return [%d] error.", seq);
        return 1;
    }
    EMHIDTHREAD t;
    if (EMIRHID_ThreadBegin(t, ci, true) != 0) return t.dev.IsOpen() ? 0 : 1;
    bool ended = false;
    while (Status(ci) >= THREAD_RUNNING) {
        if (EMIRHID_ThreadRound(t) != 0) {
            ended = true;
            break;
        }
    }
    if (!ended) DebugLog(LOG_COM, fn, 3, "[%d] status changed, thread exit( %04x )", t.comNo, ci->subType);
    // Passes false because the status change, if there was one, has just been logged with this
    // thread's own text.
    EMHID_ThreadEnd(t, false, fn);
    return 0;
}

// ---------------------------------------------------------------- EM+IR pairs

namespace {
std::atomic<int>& RunningFlag(bool bIR) { return bIR ? g_com_nEmirIrRunning : g_com_nEmirEmRunning; }

// Ownership moves to the new thread only when it was created; on failure copy still owns the
// record and frees it on return. Returns 0 on success, -1 otherwise.
int StartHalfThread(bool bIR, std::unique_ptr<CONNECTINFO> copy) {
    std::atomic<uint32_t> id{0};
    if (VOS_CreateThread(&id, bIR ? NEWEMIR_IRThreadFn : NEWEMIR_EMThreadFn, copy.get()) != 0) return -1;
    copy.release();  // the half owns it now
    return 0;
}

// Takes back a pair start that failed, including the shared pair status and half count. The record
// must not be used afterwards.
void CloseAndFail(NEWEMIRTHREAD& s) {
    SetStatus(s.pInfo, THREAD_ENDED);
    g_com_nEmirPairStatus = 0;
    g_com_nEmirHalves = 0;
    s.first.CloseHID();
    HID_ReleaseBoardThread(s.seq);
    Dev_BoardDisconnected(s.comNo);
}

// Keeps the per-slot state in step for board type 11, where 2 stands for no single half left over:
// remain -1 gives 2, 0 gives 0 and 1 gives 1.
void SetRemain(NEWEMIRTHREAD& s, int remain) {
    g_com_nEmirRemain = remain;
    if (SlotOk(s.seq) && s.boardType == 11) g_nCombinedBoardState[s.seq] = remain < 0 ? 2 : remain;
}
}  // namespace

// Finds both device paths, checks that they open and starts one half for each that does. One
// working device is enough; returns 1, with everything taken back, when no half runs.
int NEWEMIR_Begin(NEWEMIRTHREAD& s, CONNECTINFO* pInfo) {
    const char* fn = "NEWEMIRHID_ThreadFn";
    s.pInfo = pInfo;
    s.comNo = pInfo->comNo;
    s.seq = g_cPool.GetSeqByComNo(s.comNo);
    s.boardType = pInfo->boardType;
    // A start function set by the caller beforehand is kept, so the halves can be started in
    // another way.
    if (!s.pfnStartHalf) s.pfnStartHalf = StartHalfThread;
    DebugLog(LOG_COM, fn, 6, "emir main thread Begin");
    Pub_Sleep(250);
    DebugLog(LOG_COM, fn, 6, "current board type[%d]", s.boardType);
    // The length is bounded because a name that fills the whole array has no terminating zero.
    const std::string own(pInfo->sDeviceName, strnlen(pInfo->sDeviceName, sizeof(pInfo->sDeviceName)));
    bool firstIsIR = true;
    // Type 11 is registered under the IR device and takes the EM path from map key 1; type 12 is
    // registered under the EM device and takes the IR path from key 0. count is asked first
    // because operator[] would insert a missing key.
    if (s.boardType == 11) {
        s.irPath = own;
        s.emPath = g_com_mapEmirDevPath.count(1) ? g_com_mapEmirDevPath[1] : std::string();
    } else if (s.boardType == 12) {
        s.emPath = own;
        s.irPath = g_com_mapEmirDevPath.count(0) ? g_com_mapEmirDevPath[0] : std::string();
        firstIsIR = false;
    }
    const std::string& firstPath = firstIsIR ? s.irPath : s.emPath;
    const std::string& secondPath = firstIsIR ? s.emPath : s.irPath;
    // For any other board type the test stops before OpenHID, and the start fails.
    if ((s.boardType != 11 && s.boardType != 12) || s.first.OpenHID(firstPath.c_str(), HIDKIND_BOARD) <= 0) {
        DebugLog(LOG_COM, fn, 3, "[%d]Open first hid failed.", s.comNo);
        CloseAndFail(s);
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "[%d]Open first board(%04x)OK.", s.comNo, pInfo->subType);
    bool irAvail = firstIsIR, emAvail = !firstIsIR;
    {
        // Opened only to learn whether the device is there, then closed at once; the half opens
        // its own handle. A failure here is not an error for the pair, it merely leaves that half
        // out.
        HIDDevice second;
        const bool ok = !secondPath.empty() && second.OpenHID(secondPath.c_str(), HIDKIND_BOARD) > 0;
        second.CloseHID();
        if (ok) {
            (firstIsIR ? emAvail : irAvail) = true;
            DebugLog(LOG_COM, fn, 6, firstIsIR ? "[%d]Open second board(em) OK." : "[%d]Open second board(ir) OK.",
                     s.comNo);
        } else {
            DebugLog(LOG_COM, fn, 3, firstIsIR ? "[%d]Open second hid(em) failed." : "[%d]Open second hid(ir) failed.",
                     s.comNo);
        }
    }
    // Must be set before a half starts: one whose first round read a lower value would end at
    // once.
    g_com_nEmirPairStatus = 2;  // the halves run while it is 2
    g_nEmirPenTime = Pub_GetTickMs();
    g_nEmirReleased = 1;
    for (const bool ir : {true, false}) {
        if (!(ir ? irAvail : emAvail)) continue;
        // Set before the thread exists, because a half that fails clears it itself. Set
        // afterwards, the 1 could overwrite that 0 and the supervisor would count a dead half as
        // running.
        RunningFlag(ir) = 1;
        // Each half gets its own copy of the record, so its life does not depend on the pool
        // entry.
        const bool started = s.pfnStartHalf(ir, std::make_unique<CONNECTINFO>(*pInfo)) == 0;
        if (!started) RunningFlag(ir) = 0;
        DebugLog(LOG_COM, fn, started ? 6 : 3, ir ? (started ? "ir thread create success." : "ir thread create failed.")
                                                  : (started ? "em thread create success." : "em thread create failed."));
    }
    // Reads the flags instead of the start results, so a half that was created but has already
    // failed is counted as missing too.
    const bool irRuns = g_com_nEmirIrRunning.load() == 1, emRuns = g_com_nEmirEmRunning.load() == 1;
    if (!irRuns && !emRuns) {
        CloseAndFail(s);
        return 1;
    }
    if (s.boardType == 11) {
        if (!emRuns) SetRemain(s, 0);
        else if (!irRuns) SetRemain(s, 1);
    }
    SetRunning(pInfo);
    g_nEmirPenTime = Pub_GetTickMs();
    g_nEmirReleased = 1;
    return 0;
}

// Watches both halves: releases pens when neither half has reported for the release time, notes
// when one half is left alone, and returns 1 once both are gone.
int NEWEMIR_SuperviseRound(NEWEMIRTHREAD& s) {
    const char* fn = "NEWEMIRHID_ThreadFn";
    if (g_nEmirReleased.load() == 0 && Elapsed(g_nEmirPenTime.load(), EMHID_RELEASE_MS)) {
        DebugLog(LOG_COM, fn, 7, "Pub_PenLeftBoard, emtime[%d], lastpenTime:%d",
                 Pub_TickDiff(Pub_GetTickMs(), g_nEmirPenTime.load()), g_nEmirPenTime.load());
        ReleaseAll(s.comNo);
        g_nEmirReleased = 1;
    }
    const bool irRuns = g_com_nEmirIrRunning.load() == 1, emRuns = g_com_nEmirEmRunning.load() == 1;
    if (!irRuns && !emRuns) {
        DebugLog(LOG_COM, fn, 3, "em+ir disconnected");
        return 1;
    }
    // The test on the remain value makes this run once per change, not each round. When the IR
    // half falls silent, remain becomes 1, the half count 1, and the board's record takes the EM
    // path as its device name.
    if (emRuns && !irRuns && g_com_nEmirRemain.load() != 1) {
        g_com_nEmirHalves = 1;
        SetRemain(s, 1);
        snprintf(s.pInfo->sDeviceName, sizeof(s.pInfo->sDeviceName), "%s", s.emPath.c_str());
    } else if (irRuns && !emRuns && g_com_nEmirRemain.load() != 0) {
        g_com_nEmirHalves = 1;
        SetRemain(s, 0);
    }
    // asleep until a pen is due for release, or a half changes what is watched here (PairWake)
    const int waitMs = g_nEmirReleased.load() == 0 ? HID_WaitBefore(g_nEmirPenTime.load(), EMHID_RELEASE_MS, HID_IDLE_WAIT_MS)
                                                    : HID_IDLE_WAIT_MS;
    PairWake().Wait(waitMs);
    return 0;
}

void NEWEMIR_End(NEWEMIRTHREAD& s, bool bStatusChanged) {
    const char* fn = "NEWEMIRHID_ThreadFn";
    CONNECTINFO* ci = s.pInfo;
    if (bStatusChanged) {
        // Any value below 2 makes a half's next round return 1.
        g_com_nEmirPairStatus = 1;
        BoardWake_All();  // the halves wait on their boards
        DebugLog(LOG_COM, fn, 3, "[%d] status changed, thread exit( %04x )", s.comNo, ci->subType);
    }
    const int start = Pub_GetTickMs();
    // Both halves should have closed their devices before the board is unregistered. The wait is
    // limited, so a half stuck in a device call cannot hold up the end forever; if both ended by
    // themselves the loop is passed at once.
    while (g_com_nEmirIrRunning.load() == 1 || g_com_nEmirEmRunning.load() == 1) {
        if (Elapsed(start, NEWEMIR_STOP_WAIT_MS)) {
            DebugLog(LOG_COM, fn, 3, "waiting too long...quit");
            break;
        }
        DebugLog(LOG_COM, fn, 8, "waiting for sub thread to quit");
        Pub_Sleep(10);
    }
    // Done after the wait, so that a last report from a half still stopping is covered by the
    // release.
    if (g_nEmirReleased.load() == 0) ReleaseAll(s.comNo);
    g_nEmirReleased = 1;
    g_com_nEmirHalves = 0;
    SetRemain(s, -1);
    Pub_Sleep(250);
    s.first.CloseHID();
    // Copied for the closing log line, which is written after the record has been given away.
    const int subType = ci->subType;
    SetStatus(ci, THREAD_ENDED);
    g_com_nEmirPairStatus = 1;
    HID_ReleaseBoardThread(s.seq);
    Dev_BoardDisconnected(s.comNo);
    DebugLog(LOG_COM, fn, 3, "[%d] End(%04x)", s.comNo, subType);
}

unsigned NEWEMIRHID_ThreadFn(void* pArg) {
    const char* fn = "NEWEMIRHID_ThreadFn";
    auto* ci = static_cast<CONNECTINFO*>(pArg);
    if (!ci) {
        DebugLog(LOG_COM, fn, 3, "invalid input parameter.");
        return 1;
    }
    const int seq = g_cPool.GetSeqByComNo(ci->comNo);
    if (!SlotOk(seq)) {
        DebugLog(LOG_COM, fn, 3, "GetSeq return [%d] error.", seq);
        return 1;
    }
    NEWEMIRTHREAD s;
    // Begin has cleaned up after itself when it fails, so NEWEMIR_End is not called.
    if (NEWEMIR_Begin(s, ci) != 0) return 1;
    bool left = false;
    while (Status(ci) >= THREAD_RUNNING) {
        if (NEWEMIR_SuperviseRound(s) != 0) {
            left = true;
            break;
        }
    }
    NEWEMIR_End(s, !left);
    return 0;
}

// Opens this half's device and sets its work mode. Each failure clears the running flag before
// returning 1, since NEWEMIR_HalfEnd is not run then and the supervisor would go on counting this
// half.
int NEWEMIR_HalfBegin(NEWEMIRHALF& h, const CONNECTINFO& ci, bool bIR, bool bRing) {
    const char* fn = bIR ? "NEWEMIR_IRThreadFn" : "NEWEMIR_EMThreadFn";
    h.ci = ci;
    h.bIR = bIR;
    h.comNo = ci.comNo;
    h.seq = g_cPool.GetSeqByComNo(h.comNo);
    DebugLog(LOG_COM, fn, 6, bIR ? "IR Begin" : "EM Begin");
    // Only the IR half needs a valid slot, because its decoder state is kept per slot; the EM
    // decoder's state is kept per board number.
    if (bIR && !SlotOk(h.seq)) {
        DebugLog(LOG_COM, fn, 3, "GetSeq return [%d] error.", h.seq);
        RunningFlag(bIR) = 0;
        return 1;
    }
    // The record's device name belongs to this half only if the board type matches. The EM half of
    // a type 11 pair has own = 12, so it takes its path from map key 1 instead.
    const int own = bIR ? 11 : 12;
    std::string path;
    if (ci.boardType == own)
        path.assign(ci.sDeviceName, strnlen(ci.sDeviceName, sizeof(ci.sDeviceName)));
    else if (g_com_mapEmirDevPath.count(bIR ? 0 : 1))
        path = g_com_mapEmirDevPath[bIR ? 0 : 1];
    // Written to the half's own copy; the name in the pool record stays as it is.
    snprintf(h.ci.sDeviceName, sizeof(h.ci.sDeviceName), "%s", path.c_str());
    if (h.dev.OpenHID(h.ci.sDeviceName, HIDKIND_BOARD) <= 0) {
        h.dev.CloseHID();
        DebugLog(LOG_COM, fn, 3, "failed to open(%s)", h.ci.sDeviceName);
        RunningFlag(bIR) = 0;
        return 1;
    }
    if (bRing) h.dev.CreateReadThread();
    const int mode = bIR ? HID_WMODE_DRIVER : HID_WMODE_EMDRIVER;
    if (HID_WB_SetWorkMode(&h.dev, h.ci.sDeviceName, mode) != 0) {
        DebugLog(LOG_COM, fn, 3, bIR ? "[%d]set ir to driver mode failed" : "[%d]set em to driver mode failed",
                 h.comNo);
        h.dev.CloseHID();
        RunningFlag(bIR) = 0;
        return 1;
    }
    if (bIR) IRMULTHID_ResetDecoder(h.seq);
    else EMCOM_ResetDecodeState(h.comNo);
    // Counted only once the device is open and in its mode, so failed starts never enter the
    // number.
    ++g_com_nEmirHalves;
    h.lastReportTime = Pub_GetTickMs();
    return 0;
}

// Handles one report or one quiet wait. Returns 0 to go on, and 1 on a pair stop or when the
// device has been silent too long.
int NEWEMIR_HalfRound(NEWEMIRHALF& h) {
    const char* fn = h.bIR ? "NEWEMIR_IRThreadFn" : "NEWEMIR_EMThreadFn";
    if (g_com_nEmirPairStatus.load() < 2) {
        DebugLog(LOG_COM, fn, 3, "[%d] status changed, thread exit( %04x )", h.comNo, h.ci.subType);
        return 1;
    }
    if (h.bIR) {
        // Calibration saves go through the IR half alone. The request is in the pool record, not
        // in h.ci, and the record is looked up each round because the board may have left the
        // pool.
        CONNECTINFO* rec = PairRecord(h.seq, h.comNo);
        if (rec && ServeWriteBack(h.dev, rec, h.seq)) {
            h.lastReportTime = Pub_GetTickMs();
            // The shared pen time moves as well, so the time taken by the save does not make the
            // supervisor release a pen.
            g_nEmirPenTime = h.lastReportTime;
        }
    }
    uint8_t r[HID_REPORT_MAX];
    memset(r, 0, sizeof(r));
    // the wait ends at the silence limit (never while the burn page is open) or with a pair stop (BoardWake_All)
    const int waitMs = g_gui_nBurnPageMode.load() != 0 ? HID_IDLE_WAIT_MS
                                                        : HID_WaitBefore(h.lastReportTime, EMIRHID_SILENCE_MS, HID_IDLE_WAIT_MS);
    const int n = h.dev.ReadHIDIdle(r, 64, waitMs);
    // An IR report starting with two zero bytes is skipped: it neither refreshes the clocks nor
    // marks a pen as down.
    if (n > 0 && h.bIR && r[0] == 0 && r[1] == 0) return 0;
    if (n > 0) {
        if (g_nDebugLevel >= 7) {
            char hex[HID_REPORT_MAX * 3 + 4];
            HID_HexText(r, n < 16 ? n : 16, hex, sizeof(hex));
            DebugLog(LOG_COM, fn, 7, "got [%s]", hex);
        }
        int res;
        if (h.bIR) {
            res = IRMULTHID_PressXYPos(h.comNo, h.seq, r, 8);
            DebugLog(LOG_COM, fn, 7, "[%d]IRMULTHID_PressXYPos return(%d)", h.comNo, res);
        } else {
            // The frequency windows are read from the pool for each report, so changes there take
            // effect at once, unlike in the single-board threads. Without a valid slot, those of
            // slot 0 are used.
            res = EMCOM_PressXYPos(h.comNo, r, n, &g_cPool.FreqInfo[SlotOk(h.seq) ? h.seq : 0], h.ci.boardType);
            DebugLog(LOG_COM, fn, 7, "[%d]EMCOM_PressXYPos return(%d)", h.comNo, res);
            // A packet dropped during a brush hold leaves both clocks alone, so it cannot delay
            // the pen release.
            if (res == -1) {
                Pub_Sleep(1);
                return 0;
            }
        }
        h.lastReportTime = Pub_GetTickMs();
        g_nEmirPenTime = h.lastReportTime;
        // A heart beat refreshes the clocks but not the released flag. For other results the
        // exchange reports the old value, so the supervisor is woken only by the first report
        // after a release and not by each one.
        if (res == 10) {
            if (h.bIR) IRHID_SendHeartBeat(&h.dev, 0, 64);
            else EMHID_SendReplyHB(&h.dev, h.comNo, 64);
        } else if (g_nEmirReleased.exchange(0) != 0) {
            PairWake().Signal();  // the supervisor times the release from now on
        }
        return 0;
    }
    if (g_gui_nBurnPageMode.load() == 0 && Elapsed(h.lastReportTime, EMIRHID_SILENCE_MS)) {
        // Cleared here already, which tells NEWEMIR_HalfEnd that the device went silent and lets
        // the supervisor react without waiting for the close.
        RunningFlag(h.bIR) = 0;
        PairWake().Signal();
        DebugLog(LOG_COM, fn, 3, h.bIR ? "[%d]ir long time no data" : "[%d]em long time no data", h.comNo);
        return 1;
    }
    return 0;
}

void NEWEMIR_HalfEnd(NEWEMIRHALF& h) {
    const char* fn = h.bIR ? "NEWEMIR_IRThreadFn" : "NEWEMIR_EMThreadFn";
    // The flag is still 1 only when the pair was stopped. After silence it is 0, and no work mode
    // is sent to a device that no longer answers.
    if (RunningFlag(h.bIR).load() == 1 && HID_WB_SetWorkMode(&h.dev, h.ci.sDeviceName, HID_WMODE_NODRIVER) != 0)
        DebugLog(LOG_COM, fn, 3, h.bIR ? "[%d]set ir to no driver mode failed." : "[%d]set em to no driver mode failed.",
                 h.comNo);
    h.dev.CloseHID();
    RunningFlag(h.bIR) = 0;  // last: the supervisor may end as soon as it reads 0
    PairWake().Signal();
    DebugLog(LOG_COM, fn, 6, h.bIR ? "IR end" : "EM end");
}

namespace {
// Body of both half threads. It owns the record copy and frees it on return, and gives back its
// own thread entry on each path. Returns 0 when the half ran, 1 when it could not start.
unsigned RunHalf(void* pArg, bool bIR) {
    std::unique_ptr<CONNECTINFO> own(static_cast<CONNECTINFO*>(pArg));
    std::atomic<uint32_t> self{VOS_CurrentThreadId()};
    if (!own) {
        RunningFlag(bIR) = 0;
        VOS_ReleaseThread(&self);
        return 1;
    }
    NEWEMIRHALF h;
    unsigned rc = 1;
    if (NEWEMIR_HalfBegin(h, *own, bIR, true) == 0) {
        while (NEWEMIR_HalfRound(h) == 0) {
        }
        NEWEMIR_HalfEnd(h);
        rc = 0;
    }
    VOS_ReleaseThread(&self);
    return rc;
}
}  // namespace

unsigned NEWEMIR_EMThreadFn(void* pArg) { return RunHalf(pArg, false); }
unsigned NEWEMIR_IRThreadFn(void* pArg) { return RunHalf(pArg, true); }
