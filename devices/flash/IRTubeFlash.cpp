// A multi-IR frame's own tube layout from its flash blocks 0x60..0x62,
// handed to the recognition engine of the board's pool slot.
#include "store/Log.h"
#include "devices/flash/IRTubeConfig.h"
#include "devices/HidFlash.h"
#include "devices/VXOHid.h"
#include "irengine/IrEngine.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/PubUtil.h"

#include <cstring>
#include <memory>

namespace {
// Reads a frame's own tube layout from flash and converts it to engine coordinates.
// HID_GetFlashIRTubConfigInfo drives the sequence: summary block, sender block, sender positions,
// tube summary, receiver stream, receiver records. The parsers work on plain byte buffers and do
// no device access, while the HID_Get functions do the transfers around them. Tube numbers on both
// the sender and the receiver side come from IRTube_SideFirstIndex. The stream reader stops on
// m_nRcvNum of the slot's engine object, so that total has to be current before the stream is
// requested.
const int kSide3 = 3, kSide2 = 2, kSide1 = 1, kSide0 = 0;

// Low byte first: 34 12 gives 0x1234 = 4660.
int U16(const uint8_t* p) { return p[0] | (p[1] << 8); }
// Assembles the bits by shifts, so the result does not depend on the host's byte order, and copies
// them with memcpy because p need not be aligned for a float. 00 00 80 3F gives 1.0.
float F32(const uint8_t* p) {
    const uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    float f;
    memcpy(&f, &u, sizeof(f));
    return f;
}
bool SlotOk(int slot) { return slot >= 0 && slot < IRENG_MAX_BOARDS; }
// A reported length outside 1..HID_REPORT_MAX is replaced by HID_REPORT_MAX, so callers get a
// usable length in either case.
int ReportLen(HIDDevice* pDev) {
    const int n = pDev->ReportLen();
    return n > 0 && n <= HID_REPORT_MAX ? n : HID_REPORT_MAX;
}
void HexLog(const char* fn, const char* fmt, const uint8_t* p, int n) {
    // Leaves before the conversion, so reports cost no formatting below debug level 6.
    if (g_nDebugLevel < 6) return;
    char hex[HID_REPORT_MAX * 3 + 4];
    HID_HexText(p, n, hex, sizeof(hex));
    DebugLog(LOG_COM, fn, 6, fmt, hex);
}
}  // namespace

// ---------------------------------------------------------------- numbering

void IRTube_SideFirstIndex(int startpos, int scandir, int T, int L, int aFirst[4]) {
    // columns: side 3, side 2, side 1, side 0
    int c3 = 0, c2 = 0, c1 = 0, c0 = 0;
    // Scandir 0 numbers the sides in the order 3, 2, 1, 0 and scandir 1 in the order 0, 1, 2, 3,
    // with startpos choosing the side that gets number 0. A row's four ranges join without gaps.
    // For T = 10, L = 6, startpos 0: scandir 0 gives side 3 from 0, side 2 from 10, side 1 from
    // 16, side 0 from 26; scandir 1 gives side 0 from 0, side 1 from 6, side 2 from 16, side 3
    // from 22.
    if (scandir == 0 || scandir == 1) {
        const bool d = scandir == 1;
        switch (startpos) {
        case 0: if (!d) { c3 = 0; c2 = T; c1 = T + L; c0 = 2 * T + L; } else { c3 = T + 2 * L; c2 = T + L; c1 = L; c0 = 0; } break;
        case 1: if (!d) { c3 = T + 2 * L; c2 = 0; c1 = L; c0 = T + L; } else { c3 = 0; c2 = 2 * T + L; c1 = T + L; c0 = T; } break;
        case 2: if (!d) { c3 = T + L; c2 = 2 * T + L; c1 = 0; c0 = T; } else { c3 = L; c2 = 0; c1 = T + 2 * L; c0 = T + L; } break;
        case 3: if (!d) { c3 = L; c2 = T + L; c1 = T + 2 * L; c0 = 0; } else { c3 = T + L; c2 = T; c1 = 0; c0 = 2 * T + L; } break;
        default: break;
        }
    }
    aFirst[kSide3] = c3;
    aFirst[kSide2] = c2;
    aFirst[kSide1] = c1;
    aFirst[kSide0] = c0;
}

int HID_CalcIRTubFirstIndex(int startpos, int scandir, int T, int L) {
    int a[4];
    IRTube_SideFirstIndex(startpos, scandir, T, L, a);
    return a[kSide3];
}

// ---------------------------------------------------------------- parsers

int IRTube_ParseSummary(const uint8_t* p, int nLen, IRTUBEFLASHHEAD* pOut) {
    if (!p || !pOut || nLen < 12) return 1;
    // Filled locally and copied out at the end, so a refused summary leaves *pOut as it was. The
    // counts are per side, hence the doubling in the check below: 20 and 10 receivers make 60 and
    // pass, 20 and 11 make 62 and are refused.
    IRTUBEFLASHHEAD h;
    h.tbsndnum = U16(p);
    h.rlsndnum = U16(p + 2);
    h.tbrcvnum = U16(p + 4);
    h.rlrcvnum = U16(p + 6);
    h.pcbtype = p[9];
    h.startpos = p[10];
    h.scandir = p[11];
    // the receiver working set and the engine's sender tables bound the frame
    if (2 * (h.tbrcvnum + h.rlrcvnum) > IRTUBE_FLASH_RCV || 2 * (h.tbsndnum + h.rlsndnum) > IRTUBE_FLASH_SND) return 1;
    *pOut = h;
    return 0;
}

int IRTube_ParseSender(const uint8_t* p, int nLen, IRTUBESUMMARY* s) {
    // The last float read starts at byte 44, so 48 bytes are the least that will do.
    if (!p || !s || nLen < 48) return 1;
    s->maxX = F32(p);
    s->maxY = F32(p + 4);
    s->offsetX = F32(p + 8);
    s->offsetY = F32(p + 12);
    s->offsetfirst[0] = F32(p + 16);
    // The floats at 20 and 24, and later at 36 and 40, are passed over. The count fields of *s are
    // not touched, so the caller may fill them beforehand.
    s->offsetfirst[1] = F32(p + 28);
    s->offsetfirst[2] = F32(p + 32);
    s->offsetfirst[3] = F32(p + 44);
    return 0;
}

int IRTube_ParseRcvReport(const uint8_t* r, int nLen, float* pX, float* pY, RCVINFO* pRcv, int* pLastId) {
    if (!r || nLen < 4 || r[0] != 0x02 || r[1] != 0xF3 || r[2] != 0x62 || r[3] != 0x00) return -2;
    if (!pX || !pY || !pRcv || nLen < 7) return -1;
    // Start and end are both included: 4 to 7 means four records. The count is then cut to the
    // stream's maximum and to the whole records that fit, (64 - 7) / 13 = 4 for a 64-byte report,
    // so the loop stays inside the buffer whatever the board claims.
    int n = r[6] - r[5] + 1;
    if (n > IRTUBE_STREAM_RECORDS) n = IRTUBE_STREAM_RECORDS;
    const int fit = (nLen - 7) / IRTUBE_RECORD_LEN;
    if (n > fit) n = fit;
    if (n <= 0) return -1;
    for (int k = 0; k < n; ++k) {
        const uint8_t* q = r + 7 + IRTUBE_RECORD_LEN * k;
        const int id = q[0];
        // The id indexes the 60-entry working arrays, so it is checked before the first store.
        // Records ahead of it in the same report stay stored.
        if (id >= IRTUBE_FLASH_RCV) return 1;
        RCVINFO& rc = pRcv[id];
        rc.rcvNo = id;
        rc.firstSnd = U16(q + 9);
        rc.lastSnd = U16(q + 11);
        // The window includes both ends: submin 5 and submax 12 make 8 senders.
        rc.sndCount = rc.lastSnd - rc.firstSnd + 1;
        pX[id] = F32(q + 1);
        pY[id] = F32(q + 5);
        if (pLastId) *pLastId = id;
        DebugLog(LOG_COM, "HID_GetFlashIRTubRcverConfigInfo", 7,
                 "index[%d], rcvid[%d], submin[%d], submax[%d], fcurrcvx[%f], fcurrcvy[%f]", k, id, rc.firstSnd,
                 rc.lastSnd, static_cast<double>(pX[id]), static_cast<double>(pY[id]));
    }
    return 0;
}

// ---------------------------------------------------------------- blocks

int HID_GetFlashIRTubSnderConfigInfo(HIDDevice* pDev, IRTUBESUMMARY* pSum) {
    const char* fn = "HID_GetFlashIRTubSnderConfigInfo";
    uint8_t d[HID_FLASH_READ_LEN] = {0};
    // The order of the tests matters: the pointers are checked before the read, and the parser
    // runs only on a block that was read.
    if (!pDev || !pSum || HID_FlashRead(pDev, HIDFLASH_TUBESENDER, d, ReportLen(pDev)) != 0 ||
        IRTube_ParseSender(d, sizeof(d), pSum) != 0) {
        DebugLog(LOG_COM, fn, 3, "get sender config failed");
        return 1;
    }
    HexLog(fn, "get sender(%s)", d, sizeof(d));
    DebugLog(LOG_COM, fn, 7, "maxX=%f, maxY=%f, offsetX=%f, offsetY=%f, offsetfirst[%f][%f][%f][%f]",
             static_cast<double>(pSum->maxX), static_cast<double>(pSum->maxY), static_cast<double>(pSum->offsetX),
             static_cast<double>(pSum->offsetY), static_cast<double>(pSum->offsetfirst[0]),
             static_cast<double>(pSum->offsetfirst[1]), static_cast<double>(pSum->offsetfirst[2]),
             static_cast<double>(pSum->offsetfirst[3]));
    DebugLog(LOG_COM, fn, 6, "get sender config OK");
    return 0;
}

int HID_GetFlashIRTubRcverConfigInfo(HIDDevice* pDev, int slot, float* pX, float* pY, RCVINFO* pRcv) {
    const char* fn = "HID_GetFlashIRTubRcverConfigInfo";
    if (!pDev || !SlotOk(slot) || !pX || !pY || !pRcv) return -1;
    uint8_t req[HID_REPORT_MAX] = {0x02, 0xF2, 0x62, 0x00};
    if (pDev->WriteHID(req, HID_REPORT_MAX) <= 0) {
        DebugLog(LOG_COM, fn, 3, "write failed.");
        return 1;
    }
    HexLog(fn, "write [64](%s)", req, HID_REPORT_MAX);
    // Taken from the engine object rather than passed in, so the tube summary has to be set before
    // this call.
    const int total = g_cBaseInfo[slot].m_nRcvNum;
    const int start = Pub_GetTickMs();
    // The time is checked between reads, so the last round can run past the limit by its sleep and
    // its read.
    while (Pub_TickDiff(Pub_GetTickMs(), start) < IRTUBE_STREAM_MS) {
        Pub_Sleep(IRTUBE_STREAM_WAIT_MS);
        uint8_t ans[HID_REPORT_MAX] = {0};
        const int n = pDev->ReadHIDWait(ans, HID_REPORT_MAX);
        if (n <= 0) {
            DebugLog(LOG_COM, fn, 3, "read failed.");
            continue;
        }
        int last = -1;
        const int rc = IRTube_ParseRcvReport(ans, n, pX, pY, pRcv, &last);
        // A report that belongs to something else is dropped and polling goes on; the request is
        // not sent again.
        if (rc == -2) {
            DebugLog(LOG_COM, fn, 3, "get data error");
            continue;
        }
        HexLog(fn, "read [64](%s)", ans, n);
        DebugLog(LOG_COM, fn, 7, "startrcvid[%d], endrcvid[%d]", n > 5 ? ans[5] : 0, n > 6 ? ans[6] : 0);
        if (rc == 1) {
            DebugLog(LOG_COM, fn, 3, "receiver id outside 0..%d, refused", IRTUBE_FLASH_RCV - 1);
            return 1;
        }
        if (rc != 0) continue;
        DebugLog(LOG_COM, fn, 6, "currcvid[%d], totalrcvnum[%d]", last, total);
        // Completion rests on the id of the report's last record, not on a count: with a total of
        // 30, id 29 ends the stream.
        if (last + 1 >= total) {
            DebugLog(LOG_COM, fn, 6, "get receiver config OK");
            return 0;
        }
    }
    DebugLog(LOG_COM, fn, 3, "receiver config incomplete after %d ms", IRTUBE_STREAM_MS);
    return 1;
}

// ---------------------------------------------------------------- positions

int HID_CalcIRTubSnderLogicPosNew(int slot, int startpos, int scandir, const IRTUBESUMMARY& s) {
    if (!SlotOk(slot)) return -1;
    CBaseInfo& b = g_cBaseInfo[slot];
    int first[4];
    IRTube_SideFirstIndex(startpos, scandir, s.tbsndnum, s.rlsndnum, first);
    const bool known = scandir == 0 || scandir == 1;
    const float sgn = scandir == 1 ? -1.0f : 1.0f;  // scandir 0 runs the way of the table
    // Drops a number outside the engine's sender table instead of writing past it.
    auto put = [&](int idx, int x, int y) {
        if (idx < 0 || idx >= IRENG_MAX_SND) return;
        b.m_anSndXY[idx][0] = x;
        b.m_anSndXY[idx][1] = y;
        DebugLog(LOG_COM, "HID_CalcIRTubSnderLogicPosNew", 7, "sndindex[%d], x=[%d], y=[%d]", idx, x, y);
    };
    // Sides 3 and 0 step with sgn, sides 2 and 1 against it, so the numbering runs round the frame
    // in one direction. With a first sender at 10, a pitch of 5 and maxX 1000, sender 2 of side 3
    // lies at 20, which scales to 655; with scandir 1 it lies at 0. An unknown scandir puts the
    // coordinate along the side at 0.
    for (int i = 0; i < s.tbsndnum; ++i) {
        const float x = known ? s.offsetfirst[0] + sgn * static_cast<float>(i) * s.offsetX : 0.0f;
        put(first[kSide3] + i, IRTube_TouchScale(x, s.maxX), 32767);
    }
    for (int i = 0; i < s.rlsndnum; ++i) {
        const float y = known ? s.offsetfirst[1] - sgn * static_cast<float>(i) * s.offsetY : 0.0f;
        put(first[kSide2] + i, 32767, IRTube_TouchScale(y, s.maxY));
    }
    for (int i = 0; i < s.tbsndnum; ++i) {
        const float x = known ? s.offsetfirst[2] - sgn * static_cast<float>(i) * s.offsetX : 0.0f;
        put(first[kSide1] + i, IRTube_TouchScale(x, s.maxX), 0);
    }
    for (int i = 0; i < s.rlsndnum; ++i) {
        const float y = known ? s.offsetfirst[3] + sgn * static_cast<float>(i) * s.offsetY : 0.0f;
        put(first[kSide0] + i, 0, IRTube_TouchScale(y, s.maxY));
    }
    return 0;
}

namespace {
// A cleared record with the working slot's receiver number and window.
void StoreRcv(int slot, const RCVINFO& src, int r, int x, int y, int group) {
    // Fields not set below, such as side and the two ranges, reach the engine as zero.
    std::unique_ptr<RCVINFO> rc(new RCVINFO);
    memset(rc.get(), 0, sizeof(RCVINFO));
    rc->rcvNo = r;
    rc->firstSnd = src.firstSnd;
    rc->lastSnd = src.lastSnd;
    rc->sndCount = src.sndCount;
    rc->x = x;
    rc->y = y;
    rc->group = group;
    g_cBaseInfo[slot].SetRcvInfo(*rc);
    DebugLog(LOG_COM, "HID_CalcIRTubRcverLogicPos", 7, "rcvindex[%d], submin[%d], submax[%d], x[%d], y[%d], ledgrp[%d]",
             r, rc->firstSnd, rc->lastSnd, x, y, group);
}
// Guards the 60-entry working arrays, since a first index plus the offset is used to index them
// directly.
bool RcvOk(int r) { return r >= 0 && r < IRTUBE_FLASH_RCV; }
}  // namespace

int HID_CalcIRTubRcverLogicPos(int slot, int startpos, int scandir, const IRTUBESUMMARY& s, const RCVINFO* pRcv,
                               const float* pX, const float* pY) {
    if (!SlotOk(slot) || !pRcv || !pX || !pY) return -1;
    const int T = s.tbrcvnum, L = s.rlrcvnum;
    int first[4];
    IRTube_SideFirstIndex(startpos, scandir, T, L, first);
    // Neighbouring receivers alternate between two groups, 2 and 3 on sides 3 and 1, 0 and 1 on
    // sides 2 and 0.
    for (int i = 0; i < T; ++i) {
        const int r = first[kSide3] + i;
        if (RcvOk(r)) StoreRcv(slot, pRcv[r], r, IRTube_TouchScale(pX[r], s.maxX), 32767, 2 + (r & 1));
    }
    for (int i = 0; i < L; ++i) {
        const int r = first[kSide2] + i;
        // T is taken off before the parity is formed. With T = 10 and side 2 starting at 10,
        // receiver 10 gets group 0 and 11 gets group 1. The difference can be negative, where & 1
        // still yields 0 or 1 but % 2 could yield -1.
        if (RcvOk(r)) StoreRcv(slot, pRcv[r], r, 32767, IRTube_TouchScale(pY[r], s.maxY), (r - T) & 1);
    }
    for (int i = 0; i < T; ++i) {
        const int r = first[kSide1] + i;
        if (RcvOk(r)) StoreRcv(slot, pRcv[r], r, IRTube_TouchScale(pX[r], s.maxX), 0, 2 + ((r - L) & 1));
    }
    for (int i = 0; i < L; ++i) {
        const int r = first[kSide0] + i;
        if (RcvOk(r)) StoreRcv(slot, pRcv[r], r, 0, IRTube_TouchScale(pY[r], s.maxY), r & 1);
    }
    return 0;
}

int HID_CalcIR2TubRcverLogicPos(int slot, const IRTUBESUMMARY& s, const RCVINFO* pRcv, const float* pX) {
    if (!SlotOk(slot) || !pRcv || !pX) return -1;
    // Side 3 cycles through groups 0, 1, 2, 3; side 1 uses this order instead. With T = 8,
    // receivers 8 to 11 get groups 2, 1, 0, 3.
    static const int kSide1Group[4] = {2, 1, 0, 3};
    const int T = s.tbrcvnum;
    // The numbering is fixed here, side 3 first and then side 1, without startpos or scandir.
    for (int r = 0; r < 2 * T && RcvOk(r); ++r) {
        const int x = IRTube_TouchScale(pX[r], s.maxX);
        if (r < T)
            StoreRcv(slot, pRcv[r], r, x, 32767, r % 4);
        else
            StoreRcv(slot, pRcv[r], r, x, 0, kSide1Group[(r - T) % 4]);
    }
    return 0;
}

// ---------------------------------------------------------------- the whole read

int HID_GetFlashIRTubConfigInfo(HIDDevice* pDev, int comNo, int* pWorkMode) {
    const char* fn = "HID_GetFlashIRTubConfigInfo";
    const int seq = g_cPool.GetSeqByComNo(comNo);
    if (!pDev || !SlotOk(seq)) {
        DebugLog(LOG_COM, fn, 3, "GetSeq return (%d).", seq);
        return -1;
    }
    uint8_t d[HID_FLASH_READ_LEN] = {0};
    if (HID_FlashRead(pDev, HIDFLASH_TUBESUMMARY, d, ReportLen(pDev)) != 0) {
        DebugLog(LOG_COM, fn, 3, "get irtube summary config failed");
        return 1;
    }
    HexLog(fn, "get tube(%s)", d, sizeof(d));
    IRTUBEFLASHHEAD h;
    if (IRTube_ParseSummary(d, sizeof(d), &h) != 0) {
        // The counts are decoded again from the raw block because a refused parse leaves h at
        // zero.
        DebugLog(LOG_COM, fn, 3, "irtube summary of %d/%d receivers, %d/%d senders refused (at most %d and %d)",
                 U16(d + 4), U16(d + 6), U16(d), U16(d + 2), IRTUBE_FLASH_RCV, IRTUBE_FLASH_SND);
        return 1;
    }
    DebugLog(LOG_COM, fn, 7,
             "irtube summary config: tbsndnum=%d, rlsndnum=%d, tbrcvnum=%d, rlrcvnum=%d, pcbtype=%d, startpos=%d, "
             "scandir=%d",
             h.tbsndnum, h.rlsndnum, h.tbrcvnum, h.rlrcvnum, h.pcbtype, h.startpos, h.scandir);
    // Without receivers on sides 2 and 0 the stored pcbtype is overridden, and the same value
    // later selects the two-sided calculation.
    const int mode = h.rlrcvnum == 0 ? 1 : h.pcbtype;
    IRTUBESUMMARY s;
    s.tbsndnum = h.tbsndnum;
    s.rlsndnum = h.rlsndnum;
    s.tbrcvnum = h.tbrcvnum;
    s.rlrcvnum = h.rlrcvnum;
    if (HID_GetFlashIRTubSnderConfigInfo(pDev, &s) != 0) {
        DebugLog(LOG_COM, fn, 6, "get irtube sender config failed");
        return 1;
    }
    // Senders and summary go into the engine object before the stream is read, so a failure
    // further down leaves them there while *pWorkMode stays unwritten.
    HID_CalcIRTubSnderLogicPosNew(seq, h.startpos, h.scandir, s);
    g_cBaseInfo[seq].SetTubeSummary(s.tbrcvnum, s.rlrcvnum, s.tbsndnum, s.rlsndnum, s.maxX, s.maxY, s.offsetX,
                                    s.offsetY, s.offsetfirst[0], s.offsetfirst[1], s.offsetfirst[2], s.offsetfirst[3]);
    DebugLog(LOG_COM, fn, 6, "get irtube sender config OK");
    std::unique_ptr<RCVINFO[]> rcv(new RCVINFO[IRTUBE_FLASH_RCV]);
    // Indexed by receiver id, so an id that never arrives keeps an empty record.
    memset(rcv.get(), 0, sizeof(RCVINFO) * IRTUBE_FLASH_RCV);
    float x[IRTUBE_FLASH_RCV] = {0}, y[IRTUBE_FLASH_RCV] = {0};
    if (HID_GetFlashIRTubRcverConfigInfo(pDev, seq, x, y, rcv.get()) != 0) {
        DebugLog(LOG_COM, fn, 6, "get irtube receiver config failed");
        return 1;
    }
    if (mode == 1)
        HID_CalcIR2TubRcverLogicPos(seq, s, rcv.get(), x);
    else
        HID_CalcIRTubRcverLogicPos(seq, h.startpos, h.scandir, s, rcv.get(), x, y);
    DebugLog(LOG_COM, fn, 6, "get irtube receiver config OK");
    if (pWorkMode) *pWorkMode = mode;
    return 0;
}
