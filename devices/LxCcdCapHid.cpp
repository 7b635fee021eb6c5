/*
 * Runs the read thread of one HID board, linear CCD or capacitive, from opening the device to
 * giving up its pool record. RunThread checks the record, calls the family's ThreadBegin, repeats
 * CCDCAP_ThreadRound while nStatus stays at THREAD_RUNNING or above, and finishes with
 * CCDCAP_ThreadEnd. A round serves pending flash requests first, then waits for one report, which
 * is copied into a zero-filled buffer for IRMULTHID_PressXYPos. CCDCAPTHREAD carries the state
 * between rounds: lastReportTime feeds the silence limit, while lastPenDownTime and released
 * decide when a pen left down is lifted.
 */
#include "devices/LxCcdCapHid.h"

#include "store/Log.h"
#include "devices/flash/FlashWriteBacks.h"
#include "devices/CapHidRequest.h"
#include "devices/HidCommands.h"
#include "devices/HidQuietTail.h"
#include "devices/HidScan.h"
#include "devices/IRMultHid.h"
#include "devices/IrHid.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubUtil.h"

#include <algorithm>
#include <cstring>

namespace {
const char* const kLxFn = "LXCCDHID_ThreadFn";
const char* const kCapFn = "CAPHID_ThreadFn";

const char* FnOf(const CCDCAPTHREAD& t) { return t.bCap ? kCapFn : kLxFn; }

// The status is stored first because t.pInfo must not be touched once Pub_BoardDisconnected has
// given up the record.
void Unregister(CCDCAPTHREAD& t) {
    __atomic_store_n(&t.pInfo->nStatus, THREAD_ENDED, __ATOMIC_RELEASE);
    HID_ReleaseBoardThread(t.seq);
    Pub_BoardDisconnected(t.comNo);
}

void ReleaseAll(CCDCAPTHREAD& t) {
    IRMULTHID_ReleaseAll(t.comNo);
    t.released = 1;
}

// Open and start-up common to both families: 0, or 1 when the open failed.
int OpenCommon(CCDCAPTHREAD& t, CONNECTINFO* pInfo, bool bRing) {
    const char* fn = FnOf(t);
    t.pInfo = pInfo;
    t.comNo = pInfo->comNo;
    t.seq = g_cPool.GetSeqByComNo(t.comNo);
    IRMULTHID_ResetDecoder(t.seq >= 0 && t.seq < MAX_BOARD_NUM ? t.seq : MAX_BOARD_NUM);
    DebugLog(LOG_COM, fn, 6, "Begin");
    Pub_Sleep(t.bCap ? 250 : 25);
    if (t.dev.OpenHID(pInfo->sDeviceName, HIDKIND_BOARD) <= 0) {
        DebugLog(LOG_COM, fn, 3, "[%d]Open hid(%s) failed.", t.comNo, pInfo->sDeviceName);
        Unregister(t);
        return 1;
    }
    if (bRing) t.dev.CreateReadThread();
    DebugLog(LOG_COM, fn, 6, "[%d]Open hid (type:%04x)OK.", t.comNo, pInfo->subType);
    return 0;
}

// Running, unless a stop was asked for while the thread started (then the loop ends at once).
void MarkRunning(CCDCAPTHREAD& t) {
    int expected = THREAD_ENDED;
    // Only THREAD_ENDED is replaced. A plain store would overwrite a stop value written by another
    // thread during start-up.
    __atomic_compare_exchange_n(&t.pInfo->nStatus, &expected, THREAD_RUNNING, false, __ATOMIC_ACQ_REL,
                                __ATOMIC_ACQUIRE);
    t.lastReportTime = t.lastPenDownTime = Pub_GetTickMs();
    t.released = 1;
}

// A pending calibration write-back into the board's flash.
void ServeWriteBack(CCDCAPTHREAD& t) {
    CONNECTINFO* ci = t.pInfo;
    if (ci->needWriteFlash != 1) return;
    HID_ServeCalWriteBack(&t.dev, ci, t.seq);  // a save asked for again meanwhile stays pending
    // No report is read during the flash write, so both clocks restart; otherwise its duration
    // would count as silence and as time since the last touch.
    t.lastReportTime = t.lastPenDownTime = Pub_GetTickMs();
}

// A pending capacitive sensitivity command: sent once, its result kept beside the request.
void ServeCapCommand(CCDCAPTHREAD& t) {
    if (g_com_nCapSetLMDStatus.load(std::memory_order_acquire) == 0) return;
    // The request number is taken before the type and value are read. A command queued after this
    // point changes nRaised, so the comparison below fails and the command is served in a later
    // round.
    const unsigned no = FlashReq_Take(g_stCapCmdReq);
    const int type = g_com_nCapSetLMDStatus.load(std::memory_order_acquire);
    const int rc = HID_WriteFlashCapLMD(&t.dev, t.seq, type, g_com_nCapSetLMDValue.load());
    DebugLog(LOG_COM, kCapFn, rc == 0 ? 6 : 3, "[%d]HID_WriteFlashCapLMD(%d) return(%d)", t.comNo, type, rc);
    {
        // kept beside the request; a command queued again while this one was
        // written (even of the same type) stays pending
        std::lock_guard<std::mutex> g(g_stCapCmdReq.mtx);
        if (g_stCapCmdReq.nRaised == no) {
            // The result goes in before the status is cleared with release order, so a thread that
            // reads 0 with acquire order also sees the result.
            g_com_nCapSetLMDResult = rc;
            g_com_nCapSetLMDStatus.store(0, std::memory_order_release);
        }
    }
    t.lastReportTime = t.lastPenDownTime = Pub_GetTickMs();
}
}  // namespace

// A BOARDTYPE_LXCCD report counts as two records whatever its length. For other types a 32-byte
// report gives (32 - 1) / 6 = 5 and a 64-byte one 63 / 6 = 10; a length of 1 or less gives 0, and
// IRMULT_RECORDS is the ceiling.
int LXCCDHID_RecordCount(int nBoardType, int nLen) {
    if (nBoardType == BOARDTYPE_LXCCD) return 2;
    const int n = nLen > 1 ? (nLen - 1) / 6 : 0;
    return n < IRMULT_RECORDS ? n : IRMULT_RECORDS;
}

int LXCCDHID_DecodeReport(int comNo, int seq, int nBoardType, const uint8_t* pReport, int nLen) {
    if (!pReport || nLen < 1) return IRMULT_RES_BAD;
    // the decoder always looks at ten records: it reads a copy in which every
    // byte after the last whole record of the report is 0 (empty records)
    uint8_t r[IRMULT_REPORT_LEN];
    memset(r, 0, sizeof(r));
    const int nRecords = LXCCDHID_RecordCount(nBoardType, nLen);
    // Only touch reports (kind 1) are cut after their records: two records keep 1 + 6 * 2 = 13
    // bytes, five keep 31. Other kinds keep all nLen bytes. The two limits below keep memcpy
    // inside both the report and the buffer.
    int nKeep = pReport[0] == 1 ? 1 + 6 * nRecords : nLen;
    if (nKeep > nLen) nKeep = nLen;
    if (nKeep > IRMULT_REPORT_LEN) nKeep = IRMULT_REPORT_LEN;
    memcpy(r, pReport, static_cast<size_t>(nKeep));
    return IRMULTHID_PressXYPos(comNo, seq, r, nBoardType);
}

int CAPHID_DecodeReport(int comNo, int seq, const uint8_t* pReport, int nLen) {
    if (!pReport || nLen < 1) return IRMULT_RES_BAD;
    uint8_t r[IRMULT_REPORT_LEN];
    memset(r, 0, sizeof(r));
    memcpy(r, pReport, static_cast<size_t>(nLen < IRMULT_REPORT_LEN ? nLen : IRMULT_REPORT_LEN));
    return IRMULTHID_PressXYPos(comNo, seq, r, 8);
}

int LXCCDHID_ThreadBegin(CCDCAPTHREAD& t, CONNECTINFO* pInfo, bool bRing) {
    t.bCap = false;
    if (OpenCommon(t, pInfo, bRing) != 0) return 1;
    // boards dated before the work modes report without being asked
    t.bWorkModes = static_cast<uint32_t>(pInfo->handshakeId) >= LXCCD_WORKMODE_ID;
    if (t.bWorkModes && HID_WB_SetWorkMode(&t.dev, pInfo->sDeviceName, HID_WMODE_DRIVER) != 0)
        DebugLog(LOG_COM, kLxFn, 3, "[%d]HID_SetWorkMode T0=%d failed.", t.comNo, HID_WMODE_DRIVER);
    MarkRunning(t);
    return 0;
}

int CAPHID_ThreadBegin(CCDCAPTHREAD& t, CONNECTINFO* pInfo, bool bRing) {
    t.bCap = true;
    t.bWorkModes = true;
    if (OpenCommon(t, pInfo, bRing) != 0) return 1;
    // Unlike the linear-CCD start, a refused work mode ends this one. The device is closed and the
    // board unregistered here, because RunThread skips CCDCAP_ThreadEnd after a failed begin.
    if (HID_WB_SetWorkMode(&t.dev, pInfo->sDeviceName, HID_WMODE_DRIVER) != 0) {
        t.dev.CloseHID();
        Unregister(t);
        DebugLog(LOG_COM, kCapFn, 3, "[%d]HID_SetWorkMode T0=%d failed.", t.comNo, HID_WMODE_DRIVER);
        return 2;
    }
    MarkRunning(t);
    return 0;
}

int CCDCAP_ThreadRound(CCDCAPTHREAD& t) {
    const char* fn = FnOf(t);
    CONNECTINFO* ci = t.pInfo;
    const int releaseMs = t.bCap ? CAP_RELEASE_MS : LXCCD_RELEASE_MS;
    const int reportLen = t.bCap ? CAP_REPORT_LEN : LXCCD_REPORT_LEN;
    ServeWriteBack(t);
    if (t.bCap) ServeCapCommand(t);
    // Checked before the read, so that a board which keeps sending reports without touches still
    // has its pen lifted. With a capacitive board last touched at tick 1000, the first round at
    // 1080 or later releases it.
    if (t.released == 0 && Pub_TickDiff(Pub_GetTickMs(), t.lastPenDownTime) >= releaseMs) {
        if (t.bCap)
            DebugLog(LOG_COM, fn, 6, "Pub_PenLeftBoard, lastpendownTime:%d", t.lastPenDownTime);
        else
            DebugLog(LOG_COM, fn, 6, "Pub_PenLeftBoard, activetime[%d], lastpendownTime:%d", Pub_GetTickMs(),
                     t.lastPenDownTime);
        ReleaseAll(t);
        t.lastPenDownTime = Pub_GetTickMs();
    }
    uint8_t r[HID_REPORT_MAX];
    memset(r, 0, sizeof(r));
    HIDQUIETTAIL q;
    q.fn = fn;
    q.comNo = t.comNo;
    q.subType = ci->subType;
    q.releaseMs = releaseMs;
    q.silenceMs = LXCCD_SILENCE_MS;
    // the wait ends when a contact is due for release (from its last touch or
    // the board's last report) or at the silence limit
    int waitMs = HID_QuietWaitMs(q, t.released == 0, t.lastReportTime, HID_IDLE_WAIT_MS);
    if (t.released == 0) waitMs = std::min(waitMs, HID_WaitBefore(t.lastPenDownTime, releaseMs, waitMs));
    const int n = t.dev.ReadHIDIdle(r, reportLen, waitMs);
    if (n > 0) {
        if (g_nDebugLevel >= 7) {
            char hex[HID_REPORT_MAX * 3 + 4];
            HID_HexText(r, n, hex, sizeof(hex));
            if (t.bCap)
                DebugLog(LOG_COM, fn, 7, "[%d]get data[%d]:(%s)", t.comNo, n, hex);
            else
                DebugLog(LOG_COM, fn, 7, "[%d]Get data len[%d](%s)", t.comNo, n, hex);
        }
        // A report starting with two zero bytes is dropped before lastReportTime is renewed, so it
        // does not put off the silence limit.
        if (r[0] == 0 && r[1] == 0) {
            Pub_Sleep(1);
            return 0;
        }
        const int res = t.bCap ? CAPHID_DecodeReport(t.comNo, t.seq, r, n)
                               : LXCCDHID_DecodeReport(t.comNo, t.seq, ci->boardType, r, n);
        DebugLog(LOG_COM, fn, 7, "[%d]IRMULTHID_PressXYPos return(%d)", t.comNo, res);
        t.lastReportTime = Pub_GetTickMs();
        if (res == IRMULT_RES_HEARTBEAT) {
            int rc = 0;
            if (t.bCap) {
                rc = IRHID_SendHeartBeat(&t.dev, 0, CAP_REPORT_LEN);
            } else {
                const uint8_t q[LXCCD_REPORT_LEN] = {0x02, 0x03, 0x00};
                rc = t.dev.WriteHID(q, LXCCD_REPORT_LEN) > 0 ? 0 : 1;
            }
            if (rc != 0) DebugLog(LOG_COM, fn, 3, "send reply heartbeat failed");
        } else if (t.bCap) {
            // Here every result but a heart beat arms the timed release, while only a touch moves
            // the time it counts from.
            t.released = 0;
            if (res == IRMULT_RES_TOUCH) t.lastPenDownTime = Pub_GetTickMs();
        } else if (res == IRMULT_RES_TOUCH) {
            t.released = 0;
            t.lastPenDownTime = Pub_GetTickMs();
        } else if (res == IRMULT_RES_LIFT) {
            DebugLog(LOG_COM, fn, 6, "Pub_PenLeftBoard, get PEN_LEFTUP");
            ReleaseAll(t);
        }
        // other reports (events, answers) leave a pen that is down as it is:
        // its release still comes 40 ms after its last touch report
        DebugLog(LOG_COM, fn, 7, "[%d]end one process data circle.", t.comNo);
        return 0;
    }
    // a capacitive board with a write-back pending gets its time again
    q.bKeepAlive = t.bCap && ci->needWriteFlash == 1;
    // The tail's return value becomes the round's: anything but 0 makes RunThread leave its loop.
    return HID_QuietTail(q, t.released == 0, t.lastReportTime, [&t] {
        ReleaseAll(t);
        if (t.bCap) t.lastPenDownTime = Pub_GetTickMs();
    });
}

// Order matters: pens are lifted while the board is still registered, the work mode is sent while
// the device is open, and the record is given up last. bStatusChanged is true when nStatus ended
// the loop and false after silence.
void CCDCAP_ThreadEnd(CCDCAPTHREAD& t, bool bStatusChanged) {
    const char* fn = FnOf(t);
    CONNECTINFO* ci = t.pInfo;
    if (bStatusChanged) DebugLog(LOG_COM, fn, 3, "[%d] Status changed, thread exit( %04x )", t.comNo, ci->subType);
    // no contact outlives the board
    if (t.released == 0) ReleaseAll(t);
    Pub_Sleep(250);
    if (t.bWorkModes && HID_WB_SetWorkMode(&t.dev, ci->sDeviceName, HID_WMODE_NODRIVER) != 0)
        DebugLog(LOG_COM, fn, 3, "[%d]HID_SetWorkMode T0=%d failed.", t.comNo, HID_WMODE_NODRIVER);
    t.dev.CloseHID();
    const int subType = ci->subType;
    Unregister(t);  // frees the pool record: ci is not used after this
    DebugLog(LOG_COM, fn, 3, "[%d] End(%04x)", t.comNo, subType);
}

namespace {
unsigned RunThread(void* pArg, bool bCap) {
    const char* fn = bCap ? kCapFn : kLxFn;
    auto* pInfo = static_cast<CONNECTINFO*>(pArg);
    if (!pInfo) {
        DebugLog(LOG_COM, fn, 3, "invalid input parameter.");
        return 1;
    }
    const int seq = g_cPool.GetSeqByComNo(pInfo->comNo);
    if (seq < 0 || seq >= MAX_BOARD_NUM) {
        DebugLog(LOG_COM, fn, 3, "GetSeq return [%d] error.", seq);
        return 1;
    }
    CCDCAPTHREAD t;
    const int begin = bCap ? CAPHID_ThreadBegin(t, pInfo, true) : LXCCDHID_ThreadBegin(t, pInfo, true);
    // A failed begin has already unregistered the board, so CCDCAP_ThreadEnd must not run. A
    // failed open exits with 1, a refused work mode with 0.
    if (begin != 0) return begin == 1 ? 1 : 0;
    bool ended = false;
    while (__atomic_load_n(&t.pInfo->nStatus, __ATOMIC_ACQUIRE) >= THREAD_RUNNING) {
        if (CCDCAP_ThreadRound(t) != 0) {
            ended = true;
            break;
        }
    }
    CCDCAP_ThreadEnd(t, !ended);
    return 0;
}
}  // namespace

unsigned LXCCDHID_ThreadFn(void* pArg) { return RunThread(pArg, false); }
unsigned CAPHID_ThreadFn(void* pArg) { return RunThread(pArg, true); }
