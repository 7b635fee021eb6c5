// Bulk reads of a raw-data frame through the receive thread's step into the
// engine (any length, any markers, up to a whole 64000-byte read), and the
// HID answers and reports the control thread judges (switch answers, frame
// notices, the frame's own touch reports). Small four-sided layout (16
// receivers, 40 senders) in the pool slot of a registered board.
// Input: byte 0 flags (bit 0: the log on, bit 1: a multi-IR test runs);
// then records: 2 bytes H L and n = (H & 0x3F) * 256 + L bytes:
//   H bit 7 clear: the n bytes are one bulk transfer as they come
//   H bit 7 set:   a frame of the right length and markers, the n bytes its values
//   H bit 6 set:   the bytes are also a HID report (switch answer for kind
//                  n % 3, report kind)
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTarget.h"
#include "devices/DeviceRequests.h"
#include "devices/IRMultBulk.h"
#include "irengine/IrEngine.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/CursorData.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

namespace {
const int kTb = 4, kRl = 4, kTbs = 10, kRls = 10;
std::deque<std::vector<uint8_t>> g_dqTransfers;

class CFuzzBulkHandle : public IPlatUsbHandle {
public:
    int InterruptRead(uint8_t*, int, int) override { return -1; }
    int InterruptWrite(const uint8_t*, int, int) override { return -1; }
    int BulkRead(uint8_t* pBuf, int nLen, int) override {
        if (g_dqTransfers.empty()) return 0;
        const std::vector<uint8_t> t = std::move(g_dqTransfers.front());
        g_dqTransfers.pop_front();
        const int n = std::min(static_cast<int>(t.size()), nLen);
        if (n > 0) memcpy(pBuf, t.data(), static_cast<size_t>(n));
        return n;
    }
};

class CFuzzUsb : public IPlatUsb {
public:
    int Enumerate(std::vector<PLATUSBDEVICE>& v) override {
        PLATUSBDEVICE d;
        d.vid = 0x4623;
        d.pid = 0x011a;
        d.port = "fz";
        d.bulkIface = 2;
        d.epBulkIn = 0x83;
        v = {d};
        return 0;
    }
    std::unique_ptr<IPlatUsbHandle> Open(const PLATUSBDEVICE&, int*, std::string*) override { return nullptr; }
    std::unique_ptr<IPlatUsbHandle> OpenBulk(const PLATUSBDEVICE&, int* pStep, int* pErr) override {
        *pStep = 0;
        *pErr = 0;
        return std::make_unique<CFuzzBulkHandle>();
    }
};

void NoPoint(int, CURSORDATA) {}
void NoPenLeft(int, int, int, int, int, int) {}

// Receivers evenly spaced, each seeing about four receiver pitches of the opposite side.
void Configure(int slot) {
    CBaseInfo& b = g_cBaseInfo[slot];
    b.SetTubeSummary(kTb, kRl, kTbs, kRls, 400, 400, 0, 0, 0, 0, 0, 0);
    for (int s = 0; s < 2 * (kTbs + kRls); ++s) {
        b.m_anSndXY[s][0] = (s * 7919) % 32768;
        b.m_anSndXY[s][1] = (s * 104729) % 32768;
        b.m_anSndSec[s] = 0;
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
        rc.range1First = rc.range2First = rc.firstSnd;
        rc.range1Last = rc.range2Last = rc.lastSnd;
        rc.x = (pos * 9001) % 32768;
        rc.y = (r * 5003) % 32768;
        b.SetRcvInfo(rc);
    }
    b.SetWorkMode(2);
    b.FinishSet(slot, 2);
    g_cBulkBuffer[slot].ClearSwitchFlag();
}

// The board's pool slot (registered when missing).
int Slot() {
    int seq = g_cPool.GetSeqByComNo(601);
    if (seq >= 0) return seq;
    CONNECTINFO c;
    memset(&c, 0, sizeof(c));
    c.comNo = 601;
    c.boardType = 13;
    c.bulkFlag = 0xAA;
    snprintf(c.sDeviceName, sizeof(c.sDeviceName), "%s", "hid#vid_4623&pid_011a&mi_01#fz");
    HOTKEYINFO h;
    memset(&h, 0, sizeof(h));
    FREQINFO f;
    memset(&f, 0, sizeof(f));
    g_cPool.AddToPool(c, h, f);
    return g_cPool.GetSeqByComNo(601);
}
}  // namespace

TOUCHHUB_FUZZ_TARGET(irbulk_frames) {
    Fuzz_Setup();
    static CFakeClock s_clock(1000000);
    static CFuzzUsb s_usb;
    Plat_SetClock(&s_clock);
    Plat_SetUsb(&s_usb);
    if (size < 1) return 0;
    const int seq = Slot();
    if (seq < 0 || seq >= MAX_BOARD_NUM) return 0;
    g_nDebugLevel = (data[0] & 1) ? 7 : 0;
    g_anDevCtrl[12] = (data[0] & 2) ? 0 : -1;
    // only the board's own slot starts afresh (all eight would cost most of a run)
    g_cBaseInfo[seq].Reset();
    g_cBulkBuffer[seq].Reset();
    g_cLinesInfo[seq].Reset();
    g_cCrossInfo[seq].Reset();
    g_cPrePoints[seq].Reset();
    IRENGINESINKS k;
    k.point = NoPoint;
    k.penLeft = NoPenLeft;
    IREngine_SetSinks(k);
    Configure(seq);
    const int packets = g_cBaseInfo[seq].GetPackNumPerFrame();
    g_dqTransfers.clear();
    size_t i = 1;
    while (i + 2 <= size) {
        const uint8_t h = data[i], l = data[i + 1];
        i += 2;
        const size_t n = std::min(static_cast<size_t>((h & 0x3F) * 256 + l), size - i);
        const uint8_t* p = data + i;
        i += n;
        if (h & 0x40) {
            IRMULTHID_SwitchAnswer(p, static_cast<int>(n), static_cast<int>(n % 3));
            IRMBULK_ReportKind(p, static_cast<int>(n));
        }
        if (h & 0x80) {
            std::vector<uint8_t> f(static_cast<size_t>(packets) * 64, 200);
            const uint8_t first[6] = {1, 6, 1, 3, 0, 0}, end[6] = {1, 6, 1, 4, 0, 0};
            memcpy(f.data(), first, 6);
            memcpy(f.data() + (packets - 1) * 64, end, 6);
            memcpy(f.data() + 64, p, std::min(n, static_cast<size_t>(packets - 2) * 64));
            g_dqTransfers.push_back(f);
        } else {
            g_dqTransfers.emplace_back(p, p + n);
        }
    }
    IRBULKRCV r;
    CONNECTINFO* ci = &g_cPool.ConInfo[seq];
    g_stIrBulk[seq].stop = 0;
    g_stIrBulk[seq].pause = 0;
    if (IRMBULK_RcvBegin(r, ci) == 0) {
        while (!g_dqTransfers.empty()) {
            if (IRMBULK_RcvRound(r) != 0) break;
            for (int e = 0; e < 4000 && IREngine_ProcessOneEntry(seq); ++e) {
            }
        }
        g_stIrBulk[seq].stop = 1;
        IRMBULK_RcvRound(r);
        IRMBULK_RcvEnd(r);
    }
    g_dqTransfers.clear();
    Plat_SetUsb(nullptr);
    g_anDevCtrl[12] = -1;
    return 0;
}
