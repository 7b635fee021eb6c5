/*
 * Turns the reports of an IR touch board into pen points and runs the thread that reads them. The
 * thread opens the device, repeats rounds until its status drops or a round fails, then shuts the
 * device down. A round serves pending requests, sends a heart beat when due, waits for a report
 * and decodes it; the result code sets the timers for pen release and heart beat. Decoder state is
 * kept by pool slot and carries over between reports, so it is reset before the first read. Points
 * and releases leave through two replaceable function pointers.
 */
#include "devices/IrHid.h"

#include "devices/flash/FlashWriteBacks.h"

#include "store/Log.h"
#include "store/ServerConfig.h"
#include "devices/DeviceRequests.h"
#include "devices/HidCommands.h"
#include "devices/HidQuietTail.h"
#include "devices/HidScan.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubUtil.h"
#include "pipeline/ThreadTable.h"

#include <algorithm>
#include <cstring>

// Calibration write-back into the board's flash (board threads' write-backs).

IRHIDDECODER g_stIrHidDecoder[MAX_BOARD_NUM + 1];

namespace {
void DefaultPenLeft(int comNo) { Pub_PenLeftBoard(comNo, 0, 0, 0, 0, 0); }
std::atomic<IRHIDPOINTFN> g_pfnPoint{Pub_ProcessCursorData};
std::atomic<IRHIDPENLEFTFN> g_pfnPenLeft{DefaultPenLeft};

// Maps a board number to its decoder slot. A board the pool does not know gets the spare last
// entry, so the index stays inside the table; boards that end up there share one state.
IRHIDDECODER& DecoderOf(int comNo) {
    const int seq = g_cPool.GetSeqByComNo(comNo);
    return g_stIrHidDecoder[(seq >= 0 && seq < MAX_BOARD_NUM) ? seq : MAX_BOARD_NUM];
}

struct PENREC {
    int status, pen, x, y;
};
// Record i starts at byte 1 + 6 * i, so record 0 covers bytes 1 to 6 and record 1 bytes 7 to 12.
// Coordinates have the low byte first: 0x34 0x12 gives 0x1234, or 4660. There is no length check
// here; the caller must hold at least 13 bytes.
PENREC RecordOf(const uint8_t* r, int i) {
    const uint8_t* p = r + 1 + 6 * i;
    return PENREC{p[0], p[1], p[2] | (p[3] << 8), p[4] | (p[5] << 8)};
}
bool IsDown(const PENREC& p) { return p.status == 7; }
bool IsLifted(const PENREC& p) { return p.status == 2 || p.status == 4; }

// Hands one point to the pipeline and keeps the pen's down state.
void Send(IRHIDDECODER& d, int comNo, int penID, int penType, int x, int y) {
    CURSORDATA c;
    memset(&c, 0, sizeof(c));
    c.penID = penID;
    c.penType = penType;
    c.x = x;
    c.y = y;
    // The range test keeps the index inside penDown, whose entry 0 is unused. Rover points change
    // nothing here, so a pen that was down before rover mode still counts as held and can get its
    // pen-up later.
    if (penID >= 1 && penID <= 2) {
        if (penType == PENTYPE_DOWN) d.penDown[penID] = 1;
        if (penType == PENTYPE_UP) d.penDown[penID] = 0;
    }
    g_pfnPoint.load()(comNo, c);
}

// A pen that is held down but lifted in this report (or absent from it while
// the other pen goes on alone) gets its pen-up at the record's position.
void LiftIfHeld(IRHIDDECODER& d, int comNo, int penID, const PENREC& rec, int expectedPen) {
    // Send clears this flag with the pen-up, so a repeated call sends nothing.
    if (!d.penDown[penID]) return;
    // If the record carries another pen's number, its coordinates are not this pen's, and the
    // pen-up goes out at 0, 0.
    const bool own = rec.pen == expectedPen;
    Send(d, comNo, penID, PENTYPE_UP, own ? rec.x : 0, own ? rec.y : 0);
}

void LogReport(int comNo, const uint8_t* r, int n) {
    if (g_nDebugLevel < 7) return;
    char hex[HID_REPORT_MAX * 3 + 4];
    HID_HexText(r, n, hex, sizeof(hex));
    DebugLog(LOG_COM, "IRHID_PressXYPos", 7, "[%d] %s", comNo, hex);
}
}  // namespace

void IRHID_ResetDecoder(int seq) {
    if (seq < 0 || seq > MAX_BOARD_NUM) return;
    g_stIrHidDecoder[seq] = IRHIDDECODER{0, 0, 0, {0, 0, 0}};
}

void IRHID_SetSinks(IRHIDPOINTFN pointFn, IRHIDPENLEFTFN penLeftFn) {
    g_pfnPoint = pointFn ? pointFn : Pub_ProcessCursorData;
    g_pfnPenLeft = penLeftFn ? penLeftFn : DefaultPenLeft;
}

// Decodes the one record chosen by mainPen, which IRHID_PressXYPos sets beforehand: 2 takes record
// B as pen 2, while 1 or 0 takes record A as pen 1. Returns 0 if the record carries a different
// pen number and -1 for a status that is neither down nor lifted; in the latter case pX and pY
// have already been written.
int IRHID_SinglePenXYPos(int comNo, const uint8_t* r, double* pX, double* pY, char rover) {
    if (!r || !pX || !pY) return -1;
    IRHIDDECODER& d = DecoderOf(comNo);
    DebugLog(LOG_COM, "IRHID_SinglePenXYPos", 7, "[%d] enter mainPenNo[%d], DoublePen[%d].", comNo, d.mainPen,
             d.doublePen);
    const bool useB = d.mainPen == 2;
    const PENREC rec = RecordOf(r, useB ? 1 : 0);
    const int expected = useB ? 1 : 0, penID = useB ? 2 : 1;
    if (rec.pen != expected) return 0;
    *pX = rec.x;
    *pY = rec.y;
    if (rec.status == 7) {
        Send(d, comNo, penID, rover ? PENTYPE_ROVER : PENTYPE_DOWN, rec.x, rec.y);
        return rover ? IRHID_RES_ROVER : IRHID_RES_DOWN;
    }
    if (IsLifted(rec)) {
        Send(d, comNo, penID, rover ? PENTYPE_ROVER : PENTYPE_UP, rec.x, rec.y);
        d.mainPen = 0;
        return rover ? IRHID_RES_ROVER : IRHID_RES_UP;
    }
    return -1;
}

// Reached when both pens are down, or when neither is but the last touch had two. pX and pY
// receive pen 1's position; if pen 1 is not down they stay unwritten, even when the result is a
// pen-up.
int IRHID_DualPenXYPos(int comNo, const uint8_t* r, double* pX, double* pY) {
    if (!r || !pX || !pY) return -1;
    IRHIDDECODER& d = DecoderOf(comNo);
    DebugLog(LOG_COM, "IRHID_DualPenXYPos", 7, "[%d] enter mainPenNo[%d], DoublePen[%d].", comNo, d.mainPen,
             d.doublePen);
    const PENREC a = RecordOf(r, 0), b = RecordOf(r, 1);
    if (r[0] != 1) return -1;
    if (!(IsDown(a) && a.pen == 0)) {
        // both pens lifted at once: each pen still held gets its pen-up
        if (d.penDown[1] || d.penDown[2]) {
            LiftIfHeld(d, comNo, 1, a, 0);
            LiftIfHeld(d, comNo, 2, b, 1);
            d.mainPen = 0;
            d.doublePen = 0;
            return IRHID_RES_UP;
        }
        return -1;
    }
    *pX = a.x;
    *pY = a.y;
    Send(d, comNo, 1, PENTYPE_DOWN, a.x, a.y);
    if (IsDown(b) && b.pen == 1)
        Send(d, comNo, 2, PENTYPE_DOWN, b.x, b.y);
    else
        LiftIfHeld(d, comNo, 2, b, 1);  // the second pen left while the first stays
    return IRHID_RES_DOWN;
}

// Dispatches on byte 0 and returns a result code for the thread round to act on. Reports of 14
// bytes or fewer are refused, which also covers the 13 bytes RecordOf needs.
int IRHID_PressXYPos(int comNo, const uint8_t* r, int nLen, double* pX, double* pY, void* pUnused, char* pRover) {
    (void)pUnused;
    if (!r || !pX || !pY || !pRover || nLen <= 14) return -1;
    LogReport(comNo, r, nLen);
    IRHIDDECODER& d = DecoderOf(comNo);
    switch (r[0]) {
    case 1: {
        const PENREC a = RecordOf(r, 0), b = RecordOf(r, 1);
        if (IsDown(a) && a.pen == 0) {
            d.mainPen = 1;
            d.doublePen = 1;
            if (IsDown(b) && b.pen == 1) {
                d.doublePen = 2;
                return IRHID_DualPenXYPos(comNo, r, pX, pY);
            }
            const int res = IRHID_SinglePenXYPos(comNo, r, pX, pY, d.rover);
            LiftIfHeld(d, comNo, 2, b, 1);  // the second pen is gone from the report
            return res;
        }
        if (IsDown(b) && b.pen == 1) {
            d.mainPen = 2;
            d.doublePen = 1;
            LiftIfHeld(d, comNo, 1, a, 0);  // the first pen is gone from the report
            return IRHID_SinglePenXYPos(comNo, r, pX, pY, d.rover);
        }
        // Neither pen is down, so the state left by the last touch decides: after two pens both
        // may need a pen-up, after one pen the record named by mainPen holds the lift. If pen 2
        // was alone, mainPen is 2 and record B is read.
        if (d.doublePen == 2) return IRHID_DualPenXYPos(comNo, r, pX, pY);
        return IRHID_SinglePenXYPos(comNo, r, pX, pY, d.rover);
    }
    case 2:
        if (r[1] == 3) return r[2] == 1 ? IRHID_RES_HEARTBEAT_REPLY : IRHID_RES_HEARTBEAT;
        return 0;
    case 3:
        if (r[1] == 9) {
            if (r[2] == 1) {
                DebugLog(LOG_COM, "IRHID_PressXYPos", 6, "rover begin.");
                // The character '0' is not the value zero, so it tests as true in the single-pen
                // decoder. The mode stays on until byte 2 is 2 or the decoder is reset.
                d.rover = '0';
            } else if (r[2] == 2) {
                DebugLog(LOG_COM, "IRHID_PressXYPos", 6, "rover end");
                d.rover = 0;
            }
            *pRover = d.rover;
            return IRHID_RES_ROVER;
        }
        if (r[1] == 14) {
            static const int kPen[5] = {0, 4, 3, 2, 1}, kColour[5] = {0, 13, 12, 11, 10};
            // Byte 2 indexes both tables, whose entry 0 is filler: 2 gives pen 3 and colour 12.
            // Other values call nothing but still return the rover result.
            if (r[2] >= 1 && r[2] <= 4) Pub_ProcessPentrayData(comNo, kPen[r[2]], kColour[r[2]]);
            return IRHID_RES_ROVER;
        }
        return 0;
    default: return 0;
    }
}

int IRHID_SwitchPenStatus(HIDDevice* pDev, int nStatus, int nReportLen) {
    const char* fn = "IRHID_SwitchPenStatus";
    if (!pDev || (nStatus != 0 && nStatus != 1) || nReportLen < 1) return 1;
    if (nReportLen > HID_REPORT_MAX) nReportLen = HID_REPORT_MAX;
    uint8_t req[HID_REPORT_MAX] = {0x03, 0x0D, static_cast<uint8_t>(nStatus)};
    char hex[HID_REPORT_MAX * 3 + 4];
    HID_HexText(req, 3, hex, sizeof(hex));
    if (pDev->WriteHID(req, nReportLen) <= 0) {
        DebugLog(LOG_COM, fn, 3, "write irhid(%s) failed", hex);
        return 1;
    }
    Pub_Sleep(25);
    // the board's 03 0D s; touches before it stay for the read thread
    uint8_t a[HID_REPORT_MAX] = {0};
    const int n = pDev->ReadHIDAnswer(a, nReportLen, HIDANSWER{0x03, 0x0D, nStatus}, pDev->ReadWaitMs());
    if (n <= 0) {
        DebugLog(LOG_COM, fn, 3, "read failed");
        return 1;
    }
    HID_HexText(a, n, hex, sizeof(hex));
    DebugLog(LOG_COM, fn, 6, "get (%s) OK", hex);
    Pub_Sleep(25);
    return 0;
}

int IRHID_SendHeartBeat(HIDDevice* pDev, int nValue, int nReportLen) {
    if (!pDev || nReportLen < 1 || nReportLen > HID_REPORT_MAX) return 1;
    uint8_t req[HID_REPORT_MAX] = {0};
    req[0] = 0x02;
    req[1] = 0x03;
    req[2] = static_cast<uint8_t>(nValue);
    return pDev->WriteHID(req, nReportLen) > 0 ? 0 : 1;
}

int IRHID_GetHardwareInfo(const uint8_t* a, CONNECTINFO* pInfo) {
    if (!a || !pInfo) return 1;
    // Takes the low four bits of bytes 6 down to 3 as hex digits, so ASCII digits and plain values
    // work alike. Bytes 3 to 6 holding '5', '7', '1', '3' give 0x3175, which is 12661. The answer
    // must have at least 7 bytes.
    pInfo->subType = (a[6] & 0x0F) * 0x1000 + (a[5] & 0x0F) * 0x100 + (a[4] & 0x0F) * 0x10 + (a[3] & 0x0F);
    DebugLog(LOG_COM, "IRHID_GetHardwareInfo", 6, "get subType is [0x%x]", pInfo->subType);
    return 0;
}

namespace {
bool KnownSubType(int s) { return s == 12661 || (s >= 12930 && s <= 12933) || (s >= 12950 && s <= 12953); }
}  // namespace

void IRHID_SetHardwareInfo(CONNECTINFO* pInfo) {
    if (!pInfo) return;
    const bool known = KnownSubType(pInfo->subType);
    pInfo->nRange = known ? 256 : 0;
    pInfo->calibrateFlag = known ? 1 : 0;
}

void IRHID_SetHotkeyInfo(CONNECTINFO* pInfo, HOTKEYINFO* h) {
    if (!pInfo || !h) return;
    const int yCount = g_nIRYCount.load();
    if (yCount == 0) return;
    const double r = static_cast<double>(g_nIRXCount.load()) / yCount;
    DebugLog(LOG_COM, "IRHID_SetHotkeyInfo", 6, "get subType is [0x%x]", pInfo->subType);
    struct ROW {
        int sub, ek, ck, kt, kn, l, rr, lv;
        double hMul;  // 0: fixed height below
        int hFix, w, iv;
    };
    static const ROW kRows[] = {
        {12661, 104, 1, 0, 13, 13, 13, 11, 82, 0, 67, 0}, {12930, 2, 1, 0, 12, 12, 12, 0, 82, 0, 67, 0},
        {12931, 6, 1, 0, 15, 15, 15, 0, 7, 0, 7, 0},       {12932, 4, 1, 0, 23, 23, 23, 0, 7, 0, 7, 0},
        {12933, 3, 1, 0, 25, 25, 25, 0, 7, 0, 7, 0},       {12950, 2, 1, 0, 12, 12, 0, 0, 0, 50, 30, 0},
        {12951, 6, 1, 0, 15, 15, 0, 0, 7, 0, 7, 0},        {12952, 4, 1, 0, 23, 25, 0, 0, 7, 0, 7, 0},
        {12953, 3, 1, 0, 25, 25, 0, 0, 7, 0, 7, 0},
    };
    // A subtype missing from the table keeps this all-zero row, which clears the key fields
    // instead of leaving old values.
    ROW row{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (const ROW& k : kRows)
        if (k.sub == pInfo->subType) row = k;
    h->expressKey = row.ek;
    h->CheckKey = row.ck;
    h->nKeyType = row.kt;
    h->nKeyNum = row.kn;
    h->nHasLeftKey = row.l;
    h->nHasRightKey = row.rr;
    h->nHasLevelKey = row.lv;
    // A positive hMul scales with the ratio of the counts and drops the fraction: 64 by 32 gives r
    // = 2, so hMul 82 becomes 164. With hMul 0 the fixed height applies, as the 50 of subtype
    // 12950.
    h->nHeight = row.hMul > 0 ? static_cast<int>(r * row.hMul) : row.hFix;
    h->nWidth = row.w;
    h->nInterval = row.iv;
    // Clears 15 ints in a row starting at nLeftL, so it depends on the order of the fields in
    // HOTKEYINFO.
    memset(&h->nLeftL, 0, 15 * sizeof(int));  // zones and offsets; the scaled sizes stay
}

// ---------------------------------------------------------------- the read thread

int IRHID_ThreadBegin(IRHIDTHREAD& t, CONNECTINFO* pInfo, bool bRing) {
    const char* fn = "IRHID_ThreadFn";
    t.pInfo = pInfo;
    t.comNo = pInfo->comNo;
    t.seq = g_cPool.GetSeqByComNo(t.comNo);
    // The slot may still hold pens down or rover mode from the board that used it before.
    IRHID_ResetDecoder(t.seq >= 0 ? t.seq : MAX_BOARD_NUM);
    DebugLog(LOG_COM, fn, 6, "Begin");
    Pub_Sleep(250);
    if (t.dev.OpenHID(pInfo->sDeviceName, HIDKIND_BOARD) <= 0) {
        DebugLog(LOG_COM, fn, 3, "[%d]Open hid(%s) failed.", t.comNo, pInfo->sDeviceName);
        pInfo->nStatus = THREAD_ENDED;
        HID_ReleaseBoardThread(t.seq);
        Pub_BoardDisconnected(t.comNo);
        return 1;
    }
    if (bRing) t.dev.CreateReadThread();
    DebugLog(LOG_COM, fn, 6, "[%d]Open hid (type:%04x)OK.", t.comNo, pInfo->subType);
    if (pInfo->boardType != BOARDTYPE_LXCCD && HID_WB_SetWorkMode(&t.dev, pInfo->sDeviceName, HID_WMODE_DRIVER) != 0) {
        t.dev.CloseHID();
        pInfo->nStatus = THREAD_ENDED;
        HID_ReleaseBoardThread(t.seq);
        Pub_BoardDisconnected(t.comNo);
        DebugLog(LOG_COM, fn, 3, "[%d]HID_SetWorkMode T0=%d failed.", t.comNo, HID_WMODE_DRIVER);
        return 2;
    }
    // running, unless a stop was asked for while the thread started (then the loop ends at once)
    int expected = THREAD_ENDED;
    // Only THREAD_ENDED is replaced; a plain store could overwrite a stop request made during the
    // start.
    __atomic_compare_exchange_n(&pInfo->nStatus, &expected, THREAD_RUNNING, false, __ATOMIC_ACQ_REL,
                                __ATOMIC_ACQUIRE);
    const int now = Pub_GetTickMs();
    t.lastReportTime = t.lastPenDownTime = t.lastHeartBeatTime = now;
    t.released = 1;
    t.replyMode = 0;
    return 0;
}

int IRHID_ThreadRound(IRHIDTHREAD& t) {
    const char* fn = "IRHID_ThreadFn";
    CONNECTINFO* ci = t.pInfo;
    if (__atomic_load_n(&ci->needWriteFlash, __ATOMIC_ACQUIRE) == 1) {
        HID_ServeCalWriteBack(&t.dev, ci, t.seq);
        // No report is read during the write-back; restarting the clocks keeps that time from
        // counting as silence or as a quiet pen.
        t.lastReportTime = t.lastPenDownTime = Pub_GetTickMs();
    }
    if (t.replyMode == 0 && Pub_TickDiff(Pub_GetTickMs(), t.lastHeartBeatTime) > IRHID_HEARTBEAT_MS) {
        if (IRHID_SendHeartBeat(&t.dev, 0, 32) != 0) {
            DebugLog(LOG_COM, fn, 3, "send active heartbeat failed");
            return 1;
        }
        t.lastHeartBeatTime = Pub_GetTickMs();
    }
    const int penReq = g_anDevCtrl[DEVCTRL_PENSTATUS].load();
    if (penReq != -1) {
        if (IRHID_SwitchPenStatus(&t.dev, penReq, 32) != 0)
            DebugLog(LOG_COM, fn, 3, "IRHID_SwitchPenStatus(0x%02x) failed.", penReq);
        // Cleared on failure too, so a request is tried once and not repeated in every round. -1
        // stands for no request.
        g_anDevCtrl[DEVCTRL_PENSTATUS] = -1;
    }
    // A pen with no pen report for 40 ms is let go, though other reports (heart
    // beats) come. Looked at once the report at hand has been read: a thread
    // that was held up must not release a pen whose reports wait to be read.
    auto releaseIfQuiet = [&t, fn] {
        if (t.released == 0 && Pub_TickDiff(Pub_GetTickMs(), t.lastPenDownTime) >= IRHID_QUIET_PEN_MS) {
            DebugLog(LOG_COM, fn, 6, "Pub_PenLeftBoard, activetime[%d], lastpendownTime:%d", Pub_GetTickMs(),
                     t.lastPenDownTime);
            g_pfnPenLeft.load()(t.comNo);
            t.lastPenDownTime = Pub_GetTickMs();
            t.released = 1;
        }
    };
    HIDQUIETTAIL q;
    q.fn = fn;
    q.comNo = t.comNo;
    q.subType = ci->subType;
    q.releaseMs = IRHID_QUIET_PEN_MS;
    q.silenceMs = IRHID_SILENCE_MS;
    // the wait for the next report ends when a release, the silence limit or
    // the next active heart beat is due
    int waitMs = HID_QuietWaitMs(q, t.released == 0, t.lastReportTime, HID_IDLE_WAIT_MS);
    if (t.released == 0) waitMs = std::min(waitMs, HID_WaitBefore(t.lastPenDownTime, IRHID_QUIET_PEN_MS, waitMs));
    // The extra millisecond matches the greater-than test above: at exactly 2000 ms the heart beat
    // is not yet due, and waking then would just cost another round.
    if (t.replyMode == 0) waitMs = std::min(waitMs, HID_WaitBefore(t.lastHeartBeatTime, IRHID_HEARTBEAT_MS + 1, waitMs));
    uint8_t r[HID_REPORT_MAX];
    memset(r, 0, sizeof(r));
    const int n = t.dev.ReadHIDIdle(r, 32, waitMs);
    if (n > 0) {
        DebugLog(LOG_COM, fn, 7, "[%d]Get data(%d):%02X %02X, g_nMouseRate = %d", t.comNo, n, r[0], r[1],
                 g_stCfgCommon.filterrate);
        // Data that starts with two zero bytes is not decoded. lastReportTime is not touched, so
        // such data does not put off the silence limit.
        if (r[0] == 0 && r[1] == 0) {
            releaseIfQuiet();
            Pub_Sleep(1);
            return 0;
        }
        double x = 0, y = 0;
        char rover = 0;
        const int res = IRHID_PressXYPos(t.comNo, r, n, &x, &y, nullptr, &rover);
        DebugLog(LOG_COM, fn, 7, "[%d]IRHID_PressXYPos return(%d), x[%f], y[%f]", t.comNo, res, x, y);
        t.lastReportTime = Pub_GetTickMs();
        switch (res) {
        case IRHID_RES_DOWN: case IRHID_RES_UP: case IRHID_RES_ROVER:
            t.released = 0;
            t.lastPenDownTime = Pub_GetTickMs();
            break;
        case IRHID_RES_HEARTBEAT:
            t.replyMode = 0;
            t.lastHeartBeatTime = Pub_GetTickMs();
            break;
        case IRHID_RES_HEARTBEAT_REPLY:
            // From here the board asks and the thread answers, so active heart beats stop. A
            // failed reply is just logged, whereas a failed active one ends the thread.
            t.replyMode = 1;
            if (IRHID_SendHeartBeat(&t.dev, 1, 32) != 0) DebugLog(LOG_COM, fn, 3, "send reply heartbeat failed");
            break;
        default: t.released = 1; break;
        }
        releaseIfQuiet();
        DebugLog(LOG_COM, fn, 7, "[%d]end one process data circle.", t.comNo);
        return 0;
    }
    q.bKeepAlive = ci->needWriteFlash == 1;
    // Reached when the wait brought no report. The callback leaves the same state as
    // releaseIfQuiet, so one pause yields one release; the tail's result becomes the result of the
    // round.
    return HID_QuietTail(q, t.released == 0, t.lastReportTime, [&t] {
        g_pfnPenLeft.load()(t.comNo);
        t.lastPenDownTime = Pub_GetTickMs();
        t.released = 1;
    });
}

void IRHID_ThreadEnd(IRHIDTHREAD& t, bool bStatusChanged) {
    const char* fn = "IRHID_ThreadFn";
    CONNECTINFO* ci = t.pInfo;
    if (bStatusChanged) DebugLog(LOG_COM, fn, 3, "[%d] Status changed, thread exit( %04x )", t.comNo, ci->subType);
    Pub_Sleep(250);
    // Must come before CloseHID, since the command goes over the open device.
    if (HID_WB_SetWorkMode(&t.dev, ci->sDeviceName, HID_WMODE_NODRIVER) != 0)
        DebugLog(LOG_COM, fn, 3, "[%d]HID_SetWorkMode T0=%d failed.", t.comNo, HID_WMODE_NODRIVER);
    g_anDevCtrl[DEVCTRL_PENSTATUS] = -1;
    t.dev.CloseHID();
    const int subType = ci->subType;
    ci->nStatus = THREAD_ENDED;
    HID_ReleaseBoardThread(t.seq);
    Pub_BoardDisconnected(t.comNo);  // frees the pool record: ci is not used after this
    DebugLog(LOG_COM, fn, 3, "[%d] End(%04x)", t.comNo, subType);
}

unsigned IRHID_ThreadFn(void* pArg) {
    if (!pArg) {
        DebugLog(LOG_COM, "IRHID_ThreadFn", 3, "invalid input parameter.");
        return 1;
    }
    IRHIDTHREAD t;
    const int begin = IRHID_ThreadBegin(t, static_cast<CONNECTINFO*>(pArg), true);
    if (begin != 0) return begin == 1 ? 1 : 0;
    bool ended = false;
    while (__atomic_load_n(&t.pInfo->nStatus, __ATOMIC_ACQUIRE) >= THREAD_RUNNING) {
        if (IRHID_ThreadRound(t) != 0) {
            ended = true;
            break;
        }
    }
    IRHID_ThreadEnd(t, !ended);
    return 0;
}
