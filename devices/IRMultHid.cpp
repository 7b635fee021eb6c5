/*
 * Turns the reports of a multi-touch IR frame into pen data for the pipeline or cursors for TUIO,
 * and runs the thread that reads them. The thread begins, loops over rounds and ends; a round
 * first serves pending flash and light increment requests, then releases contacts that have gone
 * quiet, then waits for one report and decodes it. Output passes through replaceable sinks held in
 * atomics. Rover mode is kept per pool slot between reports, while the light increment values sit
 * behind a mutex with an atomic status that tells a reading thread to send them.
 */
#include "devices/IRMultHid.h"

#include "store/Log.h"
#include "store/ServerConfig.h"
#include "devices/flash/FlashWriteBacks.h"
#include "devices/DeviceRequests.h"
#include "devices/NewTouchHid.h"
#include "devices/HidCommands.h"
#include "devices/HidQuietTail.h"
#include "devices/HidScan.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubUtil.h"
#include "pipeline/ThreadTable.h"
#include "pipeline/TuioServer.h"
#include "platform/Priority.h"
#include "pipeline/BoardWake.h"

#include <algorithm>
#include <cstring>
#include <mutex>


IRMULTDECODER g_stIrMultDecoder[MAX_BOARD_NUM + 1];

namespace {
void DefaultPenLeft(int comNo) { Pub_PenLeftBoard(comNo, 0, 0, 0, 0, 0); }
void DefaultTuio(const TUIOPOINT* p, int n) { g_cTuioServer.UpdateCursors(p, n); }

std::atomic<IRMULTPOINTFN> g_pfnPoint{Pub_ProcessCursorData};
std::atomic<IRMULTPENLEFTFN> g_pfnPenLeft{DefaultPenLeft};
std::atomic<IRMULTTUIOFN> g_pfnTuio{DefaultTuio};
std::atomic<IRMULTPENTRAYFN> g_pfnPentray{Pub_ProcessPentrayData};
std::atomic<IRMULTREMOTEFN> g_pfnRemote{ScreenRemoteControlProcess};

// An unknown comNo maps to MAX_BOARD_NUM, the extra last element of g_stIrMultDecoder, so the
// result can index that array unchecked. It is not a valid index for g_cPool.ConInfo.
int SeqOf(int comNo) {
    const int seq = g_cPool.GetSeqByComNo(comNo);
    return (seq >= 0 && seq < MAX_BOARD_NUM) ? seq : MAX_BOARD_NUM;
}

// Contacts of a frame in its normal state go to TUIO only, when TUIO output is on.
bool TuioRoute(int seq) {
    if (g_stCfgTUIO.enabletuio != 1) return false;
    // The range test must come first: it keeps the index MAX_BOARD_NUM away from ConInfo and lets
    // a frame outside the pool count as normal.
    return seq >= MAX_BOARD_NUM || g_cPool.ConInfo[seq].comStatus == COMSTATUS_NORMAL;
}

void SendPoint(int comNo, int penID, int penType, int x, int y) {
    CURSORDATA c;
    // Fields not set below reach the sink as 0 instead of stack contents.
    memset(&c, 0, sizeof(c));
    c.penID = penID;
    c.penType = penType;
    c.x = x;
    c.y = y;
    g_pfnPoint.load()(comNo, c);
}

// Low byte first: the bytes 34 12 give 0x1234.
int Get16(const uint8_t* p) { return p[0] | (p[1] << 8); }

// The light increment request: the block is copied under the lock, the
// status published last.
std::mutex g_mtxIncr;
int32_t g_aIncrBlock[8] = {0, 0, 0, 0, 0, 0, 0, 0};
std::atomic<int> g_nIncrStatus{0};
}  // namespace

void IRMULTHID_ResetDecoder(int seq) {
    // MAX_BOARD_NUM itself is accepted, since the array has one element more for frames outside
    // the pool.
    if (seq < 0 || seq > MAX_BOARD_NUM) return;
    g_stIrMultDecoder[seq].rover = 0;
}

// The sinks are stored one by one, so a decoder running meanwhile may use a new point sink
// together with an old pen-left sink. Install them before the read thread starts if they must
// change as one set.
void IRMULTHID_SetSinks(const IRMULTSINKS& s) {
    g_pfnPoint = s.point ? s.point : Pub_ProcessCursorData;
    g_pfnPenLeft = s.penLeft ? s.penLeft : DefaultPenLeft;
    g_pfnTuio = s.tuio ? s.tuio : DefaultTuio;
    g_pfnPentray = s.pentray ? s.pentray : Pub_ProcessPentrayData;
    g_pfnRemote = s.remote ? s.remote : ScreenRemoteControlProcess;
}

void IRMULTHID_ReleaseAll(int comNo) {
    g_pfnPenLeft.load()(comNo);
    if (TuioRoute(SeqOf(comNo))) g_pfnTuio.load()(nullptr, 0);
}

// Bits are tested from 0 up and the first one set decides: r[2] = 0x06 has bits 1 and 2 set and
// gives pen 3, colour 12. Both outputs are cleared before the null check, so a null report also
// yields 0, 0; the output pointers themselves must be valid.
void IRMULTHID_PentrayPen(const uint8_t* r, int* pPen, int* pColour) {
    static const int kPen[4] = {4, 3, 2, 1}, kColour[4] = {13, 12, 11, 10};
    *pPen = *pColour = 0;
    if (!r) return;
    for (int b = 0; b < 4; ++b)
        if (r[2] & (1 << b)) {
            *pPen = kPen[b];
            *pColour = kColour[b];
            return;
        }
}

int IRMULTHID_PressXYPos(int comNo, int slot, const uint8_t* r, int nRecordCount) {
    const char* fn = "IRMULTHID_PressXYPos";
    // The report length is not passed in, so the caller must supply a buffer that covers all
    // records: ten of them reach up to byte 60.
    if (!r || comNo < 0 || nRecordCount < 0) return IRMULT_RES_BAD;
    const int seq = SeqOf(comNo);
    IRMULTDECODER& d = g_stIrMultDecoder[seq];
    switch (r[0]) {
    case 1: {
        // In rover mode just the first record is used. It goes out as pen 1 through the point sink
        // even when TUIO output is on, and its contact id is ignored.
        if (d.rover.load() != 0) {
            SendPoint(comNo, 1, PENTYPE_ROVER, Get16(r + 3), Get16(r + 5));
            return r[1] == 4 ? IRMULT_RES_LIFT : IRMULT_RES_TOUCH;
        }
        // The count is a selector, not a loop limit: 9 means two records and every other value
        // means ten.
        const int nRecords = nRecordCount == 9 ? 2 : IRMULT_RECORDS;
        // The route is chosen once per report, so its contacts cannot be split between TUIO and
        // the pipeline if the board's status changes midway.
        const bool tuio = TuioRoute(seq);
        TUIOPOINT pts[IRMULT_RECORDS];
        int nPts = 0, net = 0;
        for (int i = 0; i < nRecords; ++i) {
            const uint8_t* p = r + 1 + 6 * i;
            const int state = p[0], id = p[1];
            // Besides unknown states, this skips ids that do not fit the record's position: an id
            // may lag its index by one at most. For record 3, id 2 passes (3 < 3 is false) and id
            // 1 is skipped (2 < 3).
            if (id >= nRecords || id + 1 < i || (state != 7 && state != 4)) continue;
            const int penType = state == 7 ? PENTYPE_DOWN : PENTYPE_UP;
            // Balance of contacts down against contacts lifted. One down and two lifted give -1
            // and the report counts as a lift; one of each gives 0 and still counts as a touch, as
            // does a report without valid records.
            net += state == 7 ? 1 : -1;
            const int x = Get16(p + 2), y = Get16(p + 4);
            if (tuio) {
                ABSPOINT a{0, 0};
                Pub_MapRawToAbsolute(comNo, x, y, &a);
                // Lifted contacts are left out of the list. The mapped position is divided by
                // 65535 to give a fraction, so 32768 becomes about 0.5.
                if (penType == PENTYPE_DOWN && id <= 9)
                    pts[nPts++] = TUIOPOINT{id + 1, penType, 0, 0, static_cast<float>(a.x / 65535.0),
                                            static_cast<float>(a.y / 65535.0)};
            } else {
                SendPoint(comNo, id + 1, penType, x, y);
            }
        }
        // one TUIO frame per report: the contacts still down, in report order
        if (tuio) g_pfnTuio.load()(pts, nPts);
        (void)slot;
        return net < 0 ? IRMULT_RES_LIFT : IRMULT_RES_TOUCH;
    }
    case 2: return r[1] == 3 ? IRMULT_RES_HEARTBEAT : IRMULT_RES_NONE;
    case 3:
        if (r[1] == 0x09) {
            if (r[2] == 1) {
                // The mode stays on across reports until an end event or a decoder reset; other
                // values of byte 2 leave it unchanged.
                d.rover = 1;
                DebugLog(LOG_COM, fn, 6, "rover begin");
            } else if (r[2] == 2) {
                d.rover = 0;
                DebugLog(LOG_COM, fn, 6, "rover end");
            }
        } else if (r[1] == 0x0E) {
            int pen = 0, colour = 0;
            IRMULTHID_PentrayPen(r, &pen, &colour);
            // An empty tray is reported too, as pen 0 and colour 0.
            g_pfnPentray.load()(comNo, pen, colour);
            DebugLog(LOG_COM, fn, 6, "select pen[%d], color[%d]", pen, colour);
        } else if (r[1] == 0x0A) {
            DebugLog(LOG_COM, fn, 6, "  receive remote control command");
            g_pfnRemote.load()(r, comNo);
        }
        return IRMULT_RES_NONE;
    default: return IRMULT_RES_BAD;
    }
}

// ---------------------------------------------------------------- light increments

void IRMULTHID_IncrCommand(const int32_t* b, int nConnProtocol, uint8_t* q) {
    memset(q, 0, IRMULT_REPORT_LEN);
    q[0] = 0x05;
    q[1] = 0x07;
    for (int i = 0; i < 4; ++i) {
        // With protocol 2 a gain of 2 is sent as 2; with any other it is sent as 7 - 2 = 5.
        const int g = nConnProtocol == 2 ? b[i] : 7 - b[i];
        q[2 + i] = static_cast<uint8_t>(g & 0xFF);
        // Light times start at byte 6, low byte first: 300 in b[4] puts 2C in byte 6 and 01 in
        // byte 7. Bits above the low 16 are dropped.
        q[6 + 2 * i] = static_cast<uint8_t>(b[4 + i] & 0xFF);
        q[7 + 2 * i] = static_cast<uint8_t>((b[4 + i] >> 8) & 0xFF);
    }
}

int IRMULTHID_BulkSetIncrInfo(HIDDevice* pDev, int nConnProtocol) {
    const char* fn = "IRMULTHID_BulkSetIncrInfo";
    if (!pDev) return -1;
    int32_t b[8];
    {
        // The block is copied out so that the lock is not held during the slow device traffic
        // below.
        std::lock_guard<std::mutex> g(g_mtxIncr);
        memcpy(b, g_aIncrBlock, sizeof(b));
    }
    uint8_t q[IRMULT_REPORT_LEN];
    IRMULTHID_IncrCommand(b, nConnProtocol, q);
    char hex[HID_REPORT_MAX * 3 + 4];
    // 14 is the used part of the command: 2 header bytes, 4 gains and 4 times of 2 bytes.
    HID_HexText(q, 14, hex, sizeof(hex));
    if (pDev->WriteHID(q, IRMULT_REPORT_LEN) <= 0) {
        DebugLog(LOG_COM, fn, 3, "write increment failed");
        return -1;
    }
    DebugLog(LOG_COM, fn, 6, "write increment (%s) OK", hex);
    Pub_Sleep(5);
    // the frame's 05 07; touches and heart beats before it stay for the read thread
    uint8_t a[HID_REPORT_MAX] = {0};
    const int n = pDev->ReadHIDAnswer(a, IRMULT_REPORT_LEN, HIDANSWER{0x05, 0x07}, pDev->ReadWaitMs());
    if (n <= 0) {
        DebugLog(LOG_COM, fn, 3, "read increment answer failed");
    } else {
        HID_HexText(a, n < 16 ? n : 16, hex, sizeof(hex));
        DebugLog(LOG_COM, fn, 6, "increment answer (%s)", hex);
    }
    return 0;
}

// Looks the touch protocol up by device path among the occupied pool slots. With a null path the
// loop does not run and slot 0's protocol is used.
int IRMULTHID_BulkSetIncrInfo(HIDDevice* pDev) {
    if (!pDev) return -1;
    int proto = g_cPool.ConInfo[0].connProtocol;
    const char* path = pDev->Path();
    for (int s = 0; path && s < MAX_BOARD_NUM; ++s)
        if (g_cPool.Slot[s] == 1 &&
            strncmp(g_cPool.ConInfo[s].sDeviceName, path, sizeof(g_cPool.ConInfo[s].sDeviceName)) == 0) {
            proto = g_cPool.ConInfo[s].connProtocol;
            break;
        }
    return IRMULTHID_BulkSetIncrInfo(pDev, proto);
}

int IRMULTHID_SetIncrInfo_Start(const int32_t* pBlock) {
    if (!pBlock) return -1;
    {
        std::lock_guard<std::mutex> g(g_mtxIncr);
        memcpy(g_aIncrBlock, pBlock, sizeof(g_aIncrBlock));
    }
    // The order matters: the block is complete before the status turns 1, and the wake-up comes
    // last so that a woken thread finds the request. A second start before the first is served
    // replaces the block, and the newer values go out.
    g_nIncrStatus.store(1, std::memory_order_release);
    BoardWake_All();
    return 0;
}

void IRMULTHID_GetIncrBlock(int32_t* pOut8) {
    if (!pOut8) return;
    std::lock_guard<std::mutex> g(g_mtxIncr);
    memcpy(pOut8, g_aIncrBlock, sizeof(g_aIncrBlock));
}

int IRMULTHID_GetSetIncrInfoStatus() { return g_nIncrStatus.load(std::memory_order_acquire); }

// The status stays 1 until the write has returned, so pollers see the request as pending during
// the transfer. A request names no frame: a reading thread that finds the status at 1 takes it.
void IRMULTHID_ServeIncrRequest(HIDDevice* pDev, int nConnProtocol) {
    if (g_nIncrStatus.load(std::memory_order_acquire) != 1) return;
    g_nIncrStatus = IRMULTHID_BulkSetIncrInfo(pDev, nConnProtocol);
}

// ---------------------------------------------------------------- the read thread

namespace {
// Every contact of the frame leaves: the pipeline's pens, and with TUIO on an
// empty frame so that no cursor outlives the contacts.
void ReleaseAll(const IRMULTTHREAD& t) {
    // Same release as IRMULTHID_ReleaseAll, but with the pool slot remembered at thread start
    // instead of a new lookup.
    g_pfnPenLeft.load()(t.comNo);
    if (TuioRoute(t.seq >= 0 ? t.seq : MAX_BOARD_NUM)) g_pfnTuio.load()(nullptr, 0);
}

// The status must be written first, because Pub_BoardDisconnected frees the pool record that pInfo
// points to.
void Unregister(IRMULTTHREAD& t) {
    __atomic_store_n(&t.pInfo->nStatus, THREAD_ENDED, __ATOMIC_RELEASE);
    HID_ReleaseBoardThread(t.seq);
    Pub_BoardDisconnected(t.comNo);
}
}  // namespace

int IRMULTHID_ThreadBegin(IRMULTTHREAD& t, CONNECTINFO* pInfo, bool bRing) {
    const char* fn = "IRMULTHID_ThreadFn";
    t.pInfo = pInfo;
    t.comNo = pInfo->comNo;
    t.seq = g_cPool.GetSeqByComNo(t.comNo);
    // Clears a rover mode left on by the frame that used this slot before.
    IRMULTHID_ResetDecoder(t.seq >= 0 ? t.seq : MAX_BOARD_NUM);
    if (Plat_Priority().RaiseThreadPriority() == 0)
        DebugLog(LOG_COM, fn, 6, "set thread priority success");
    else
        DebugLog(LOG_COM, fn, 3, "set thread priority to realtime failed");
    DebugLog(LOG_COM, fn, 6, "Begin");
    Pub_Sleep(250);
    if (t.dev.OpenHID(pInfo->sDeviceName, HIDKIND_BOARD) <= 0) {
        DebugLog(LOG_COM, fn, 3, "[%d]Open hid(%s) failed.", t.comNo, pInfo->sDeviceName);
        Unregister(t);
        return 1;
    }
    if (bRing) t.dev.CreateReadThread();
    DebugLog(LOG_COM, fn, 6, "[%d]Open hid (type:%04x)OK.", t.comNo, pInfo->subType);
    if (HID_WB_SetWorkMode(&t.dev, pInfo->sDeviceName, HID_WMODE_DRIVER) != 0) {
        // The device is closed before the board leaves the pool; the open failure above has
        // nothing to close.
        t.dev.CloseHID();
        Unregister(t);
        DebugLog(LOG_COM, fn, 3, "[%d]HID_SetWorkMode T0=%d failed.", t.comNo, HID_WMODE_DRIVER);
        return 2;
    }
    // running, unless a stop was asked for while the thread started (then the loop ends at once)
    int expected = THREAD_ENDED;
    __atomic_compare_exchange_n(&pInfo->nStatus, &expected, THREAD_RUNNING, false, __ATOMIC_ACQ_REL,
                                __ATOMIC_ACQUIRE);
    // The silence limit counts from here, not from the time spent on start-up.
    t.lastReportTime = t.lastPenDownTime = Pub_GetTickMs();
    t.released = 1;
    return 0;
}

int IRMULTHID_ThreadRound(IRMULTTHREAD& t) {
    const char* fn = "IRMULTHID_ThreadFn";
    CONNECTINFO* ci = t.pInfo;
    if (__atomic_load_n(&ci->needWriteFlash, __ATOMIC_ACQUIRE) == 1) {
        HID_ServeCalWriteBack(&t.dev, ci, t.seq);
        // Flash work blocks this thread, so both clocks restart; otherwise the time spent on it
        // would count as silence or as a lost contact. The two requests below do the same.
        t.lastReportTime = t.lastPenDownTime = Pub_GetTickMs();
    }
    if (g_nAutoCaliSaveReq.load(std::memory_order_acquire) == 1) {
        const unsigned no = FlashReq_Take(g_stAutoCaliReq);
        const int rc = HID_SetAutoCalibrateInfo(&t.dev, t.seq, g_anAutoCaliParm[0].load(), g_anAutoCaliParm[1].load(),
                                                g_anAutoCaliParm[2].load(), g_anAutoCaliParm[3].load());
        FlashReq_Finish(g_stAutoCaliReq, g_nAutoCaliSaveReq, no, rc == 0 ? 0 : -1);
        t.lastReportTime = t.lastPenDownTime = Pub_GetTickMs();
    }
    if (g_nSleepIntervalReq.load(std::memory_order_acquire) == 1) {
        const unsigned no = FlashReq_Take(g_stSleepIntervalReq);
        const int rc = HID_WriteFlashSleepInterval(&t.dev, t.seq, g_anSleepIntervalValue[0].load(),
                                                   g_anSleepIntervalValue[1].load(), g_anSleepIntervalValue[2].load());
        FlashReq_Finish(g_stSleepIntervalReq, g_nSleepIntervalReq, no, rc == 0 ? 0 : -1);
        t.lastReportTime = t.lastPenDownTime = Pub_GetTickMs();
    }
    IRMULTHID_ServeIncrRequest(&t.dev, ci->connProtocol);
    // Contacts are released once no touch has arrived for the release time. With a last touch at
    // 1000 ms, the first round at 1080 ms or later lets them go, even if lift reports came in
    // between.
    if (t.released == 0 && Pub_TickDiff(Pub_GetTickMs(), t.lastPenDownTime) >= IRMULT_RELEASE_MS) {
        DebugLog(LOG_COM, fn, 6, "Pub_PenLeftBoard, lastpendownTime:%d", t.lastPenDownTime);
        ReleaseAll(t);
        t.lastPenDownTime = Pub_GetTickMs();
        t.released = 1;
    }
    uint8_t r[HID_REPORT_MAX];
    memset(r, 0, sizeof(r));
    HIDQUIETTAIL q;
    q.fn = fn;
    q.comNo = t.comNo;
    q.subType = ci->subType;
    q.releaseMs = IRMULT_RELEASE_MS;
    q.silenceMs = IRMULT_SILENCE_MS;
    // the wait ends when a contact is due for release or at the silence limit
    int waitMs = HID_QuietWaitMs(q, t.released == 0, t.lastReportTime, HID_IDLE_WAIT_MS);
    if (t.released == 0) waitMs = std::min(waitMs, HID_WaitBefore(t.lastPenDownTime, IRMULT_RELEASE_MS, waitMs));
    const int n = t.dev.ReadHIDIdle(r, IRMULT_REPORT_LEN, waitMs);
    if (n > 0) {
        if (g_nDebugLevel >= 7) {
            char hex[HID_REPORT_MAX * 3 + 4];
            HID_HexText(r, n, hex, sizeof(hex));
            DebugLog(LOG_COM, fn, 7, "[%d]get data[%d]:(%s)", t.comNo, n, hex);
        }
        // bytes a short report did not carry read as 0 (empty records)
        const int res = IRMULTHID_PressXYPos(t.comNo, t.seq, r, 8);
        DebugLog(LOG_COM, fn, 7, "[%d]IRMULTHID_PressXYPos return(%d)", t.comNo, res);
        // Heart beats count as well, so an idle frame that still sends them does not reach the
        // silence limit.
        t.lastReportTime = Pub_GetTickMs();
        if (res == IRMULT_RES_HEARTBEAT) {
            // The id holds the date as hex digits, so plain comparison follows the calendar:
            // 0x20120801 is greater than 0x20120731.
            if (static_cast<uint32_t>(ci->handshakeId) >= IRMULT_HEARTBEAT_REPLY_ID) {
                uint8_t q[IRMULT_REPORT_LEN] = {0x02, 0x03, 0x00};
                if (t.dev.WriteHID(q, IRMULT_REPORT_LEN) <= 0) DebugLog(LOG_COM, fn, 3, "send reply heartbeat failed");
            }
        } else {
            // Results other than a heart beat, events included, make a release due, but just a
            // touch moves its clock. After a lift the release therefore comes 80 ms after the last
            // touch, not after the lift.
            t.released = 0;
            if (res == IRMULT_RES_TOUCH) t.lastPenDownTime = Pub_GetTickMs();
        }
        DebugLog(LOG_COM, fn, 7, "[%d]end one process data circle.", t.comNo);
        return 0;
    }
    q.bKeepAlive = ci->needWriteFlash == 1;
    // The tail gets the same release steps as the check at the top of the round. Its result is the
    // round's result, so a nonzero value ends the thread loop.
    return HID_QuietTail(q, t.released == 0, t.lastReportTime, [&t] {
        ReleaseAll(t);
        t.lastPenDownTime = Pub_GetTickMs();
        t.released = 1;
    });
}

void IRMULTHID_ThreadEnd(IRMULTTHREAD& t, bool bStatusChanged) {
    const char* fn = "IRMULTHID_ThreadFn";
    CONNECTINFO* ci = t.pInfo;
    if (bStatusChanged) DebugLog(LOG_COM, fn, 3, "[%d] Status changed, thread exit( %04x )", t.comNo, ci->subType);
    // no contact and no TUIO cursor outlives the frame
    if (t.released == 0) ReleaseAll(t);
    t.released = 1;
    Pub_Sleep(250);
    // The mode is switched back while the device is still open. A failure is logged and the
    // shutdown goes on, so that the board still leaves the pool.
    if (HID_WB_SetWorkMode(&t.dev, ci->sDeviceName, HID_WMODE_NODRIVER) != 0)
        DebugLog(LOG_COM, fn, 3, "[%d]HID_SetWorkMode T0=%d failed.", t.comNo, HID_WMODE_NODRIVER);
    t.dev.CloseHID();
    const int subType = ci->subType;
    Unregister(t);  // frees the pool record: ci is not used after this
    DebugLog(LOG_COM, fn, 3, "[%d] End(%04x)", t.comNo, subType);
}

unsigned IRMULTHID_ThreadFn(void* pArg) {
    if (!pArg) {
        DebugLog(LOG_COM, "IRMULTHID_ThreadFn", 3, "invalid input parameter.");
        return 1;
    }
    IRMULTTHREAD t;
    const int begin = IRMULTHID_ThreadBegin(t, static_cast<CONNECTINFO*>(pArg), true);
    // Only a failed open gives exit code 1 here; a failed work mode gives 0. ThreadBegin has
    // already unregistered the board in both cases, so ThreadEnd must not run.
    if (begin != 0) return begin == 1 ? 1 : 0;
    bool ended = false;
    // A stop request lowers the status below THREAD_RUNNING and is noticed between rounds.
    while (__atomic_load_n(&t.pInfo->nStatus, __ATOMIC_ACQUIRE) >= THREAD_RUNNING) {
        if (IRMULTHID_ThreadRound(t) != 0) {
            // Tells an end by silence from one by status change, which ThreadEnd logs.
            ended = true;
            break;
        }
    }
    IRMULTHID_ThreadEnd(t, !ended);
    return 0;
}
