// Bulk reads of a raw-data IR board into the recognition engine: the ring's
// frame checks (length, first and last packet), the entry kinds, the value
// decoding by the index table, baseline acquisition, lines, crossings,
// tracking and the test tables, on a small four-sided board (16 receivers,
// 40 senders, 5 packets per frame) configured in pool slot 0.
// Input: byte 0: bits 0-1 the layout's work mode (2, 3, 7, 8), bit 2 the board
// sends its own baseline, bit 3 a multi-IR test runs, bit 4 the log on;
// then commands:
//   00-7F  a frame of the right length and markers, its values the next
//          input bytes (missing ones 200); the command's low bits darken
//          nothing (0) or one value in 8 to that byte / 2
//   80-BF  the last frame again, (c - 0x7F) times
//   C0-EF  a bulk read of (c - 0xC0) * 16 + next byte bytes, taken as they come
//   F0-FF  the control thread: acknowledge the switch, baseline, full data,
//          poll the status (+6 s), gains, increment status
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTarget.h"
#include "devices/DeviceRequests.h"
#include "irengine/IrEngine.h"
#include "pipeline/CursorData.h"
#include "pipeline/Pipeline.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {
const int kTb = 4, kRl = 4, kTbs = 10, kRls = 10;

void NoPoint(int, CURSORDATA) {}
void NoPenLeft(int, int, int, int, int, int) {}
void NoRedraw() {}

// Receivers evenly spaced, each seeing about four receiver pitches of the opposite side.
void Configure(int modeSel) {
    CBaseInfo& b = g_cBaseInfo[0];
    b.SetTubeSummary(kTb, kRl, kTbs, kRls, 400, 400, 0, 0, 0, 0, 0, 0);
    const int snd = 2 * (kTbs + kRls);
    for (int s = 0; s < snd; ++s) {
        b.m_anSndXY[s][0] = (s * 7919) % 32768;
        b.m_anSndXY[s][1] = (s * 104729) % 32768;
        b.m_anSndSec[s] = s / 10;
    }
    for (int r = 0; r < 2 * (kTb + kRl); ++r) {
        RCVINFO rc;
        memset(&rc, 0, sizeof(rc));
        rc.rcvNo = r;
        const bool tb = r < kTb || (r >= kTb + kRl && r < 2 * kTb + kRl);
        const int pos = r < kTb ? r : (r < kTb + kRl ? r - kTb : (r < 2 * kTb + kRl ? r - kTb - kRl : r - 2 * kTb - kRl));
        const int n = tb ? kTb : kRl, ns = tb ? kTbs : kRls;
        const int lo = std::max(0, (pos - 2) * ns / n), hi = std::min(ns - 1, (pos + 2) * ns / n - 1);
        const int base = r < kTb ? kTbs + kRls : (r < kTb + kRl ? 2 * kTbs + kRls : (tb ? 0 : kTbs));
        rc.firstSnd = base + lo;
        rc.lastSnd = base + std::max(lo, hi);
        rc.range1First = rc.firstSnd;
        rc.range1Last = rc.lastSnd;
        rc.range2First = modeSel == 1 ? rc.firstSnd + 1 : rc.firstSnd;
        rc.range2Last = rc.lastSnd;
        rc.x = (pos * 9001) % 32768;
        rc.y = (r * 5003) % 32768;
        b.SetRcvInfo(rc);
    }
    const int design[4] = {2, 2, 7, 8};
    b.FinishSet(0, design[modeSel]);
}

void Drain() {
    for (int i = 0; i < 4000 && IREngine_ProcessOneEntry(0); ++i) {
    }
}
}  // namespace

TOUCHHUB_FUZZ_TARGET(irengine_packets) {
    Fuzz_Setup();
    static CFakeClock s_clock(1000000);
    Plat_SetClock(&s_clock);
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    g_nDebugLevel = (flags & 0x10) ? 7 : 0;
    IREngine_ResetAll();
    IRENGINESINKS k;
    k.point = NoPoint;
    k.penLeft = NoPenLeft;
    k.redraw = NoRedraw;
    IREngine_SetSinks(k);
    g_anDevCtrl[12] = (flags & 0x08) ? 0 : -1;
    g_cBaseInfo[0].m_stHeader.baseFromHardware = 0;
    Configure(flags & 3);
    if (flags & 0x04) {
        g_cBaseInfo[0].m_stHeader.baseFromHardware = 1;
        g_cBaseInfo[0].CopyHeader();
        g_cBulkBuffer[0].SetStatus(BULKSTATUS_BASE);
    }
    g_cBulkBuffer[0].ClearSwitchFlag();
    const int packets = g_cBaseInfo[0].GetPackNumPerFrame();
    std::vector<uint8_t> last;
    size_t i = 1;
    while (i < size) {
        const uint8_t c = data[i++];
        if (c < 0x80) {
            std::vector<uint8_t> f(static_cast<size_t>(packets) * 64, 200);
            const bool base = g_cBulkBuffer[0].m_nStatus.load() == BULKSTATUS_BASE;
            const uint8_t first[6] = {1, 6, 1, 3, 0, 0}, end[6] = {1, 6, 1, 4, 0, 0};
            const uint8_t bfirst[6] = {5, 6, 1, 0, 1, 3}, bend[6] = {5, 6, 1, 0, 1, 4};
            memcpy(f.data(), base ? bfirst : first, 6);
            memcpy(f.data() + (packets - 1) * 64, base ? bend : end, 6);
            const size_t values = static_cast<size_t>(packets - 2) * 64;
            const size_t take = std::min(values, size - i);
            memcpy(f.data() + 64, data + i, take);
            i += take;
            if (c & 7)
                for (size_t v = 0; v < values; v += 8) f[64 + v] = static_cast<uint8_t>(c * 2);
            last = f;
            g_cBulkBuffer[0].PutOneBulkData(0, static_cast<int>(f.size()), f.data());
        } else if (c < 0xC0) {
            for (int r = 0; r < c - 0x7F && !last.empty(); ++r) {
                g_cBulkBuffer[0].PutOneBulkData(0, static_cast<int>(last.size()), last.data());
                Drain();
            }
        } else if (c < 0xF0) {
            if (i >= size) break;
            const size_t want = static_cast<size_t>((c - 0xC0) * 16 + data[i]);
            ++i;
            const size_t len = std::min(want, size - i);
            std::vector<uint8_t> raw(data + i, data + i + len);   // exactly the bytes read
            i += len;
            g_cBulkBuffer[0].PutOneBulkData(0, static_cast<int>(raw.size()), raw.data());
        } else {
            switch (c & 0x0F) {
            case 0: g_cBulkBuffer[0].ClearSwitchFlag(); break;
            case 1: g_cBulkBuffer[0].SetStatus(BULKSTATUS_BASE); break;
            case 2: g_cBulkBuffer[0].SetStatus(BULKSTATUS_FULL); break;
            case 3: s_clock.Advance(6001); (void)g_cBulkBuffer[0].GetStatus(); break;
            case 4: g_cBaseInfo[0].SetGain(c, c + 1, c + 2, c + 3); break;
            case 5: g_cBulkBuffer[0].SetStatus(BULKSTATUS_INCR); break;
            case 6: g_nMultiIRTestFlag = !g_nMultiIRTestFlag.load(); break;
            default: (void)g_cBulkBuffer[0].GetStatus(); break;
            }
        }
        Drain();
    }
    g_nMultiIRTestFlag = 0;
    g_anDevCtrl[12] = -1;
    IREngine_ResetAll();
    Plat_SetClock(nullptr);
    return 0;
}
