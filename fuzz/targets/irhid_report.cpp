// IR HID board reports (IRHID_PressXYPos) as one board's read thread hands
// them over, one after another, with the pen, rover and main-pen state the
// decoder keeps per pool slot; the points go into the pipeline behind it
// (recording input backend, fixed screen, fake clock).
// Input: byte 0 bit 0 set: the board is registered in the pool (slot 0, its
// own decoder state) with a calibration that maps raw to desktop 1:1; clear:
// not registered (the shared state of boards outside the pool). Then reports,
// each as a length byte (0..64) and its bytes.
#include "fuzz/FuzzDevice.h"
#include "fuzz/FuzzTarget.h"
#include "devices/HidCommands.h"
#include "devices/IrHid.h"
#include "pipeline/Pipeline.h"

#include <cstring>
#include <vector>

namespace {
void RegisterBoard(int comNo) {
    CONNECTINFO c;
    memset(&c, 0, sizeof(c));
    c.comNo = comNo;
    c.boardType = BOARDTYPE_IR;
    c.connectType = CONN_HID;
    c.FlashUsedTimes = -1;
    snprintf(c.SN, sizeof(c.SN), "FUZZ-%d", comNo);
    HOTKEYINFO h;
    memset(&h, 0, sizeof(h));
    FREQINFO f;
    memset(&f, 0, sizeof(f));
    if (Pub_BoardConnected(c, h, f) != 0) return;
    const int seq = g_cPool.GetSeqByComNo(comNo);
    CALPOINT pts[17];
    FuzzDev_IdentityCal(pts);
    std::lock_guard<std::mutex> g(g_mtxPipeline);
    g_cPool.SetCalInfo(seq, 17, pts);
}
}  // namespace

TOUCHHUB_FUZZ_TARGET(irhid_report) {
    if (size < 1) return 0;
    CFuzzDevScope scope;
    const int comNo = COMNO_HID_BASE;
    for (int s = 0; s <= MAX_BOARD_NUM; ++s) IRHID_ResetDecoder(s);
    IRHID_SetSinks(nullptr, nullptr);
    if (data[0] & 1) RegisterBoard(comNo);
    const uint8_t* p = data + 1;
    size_t left = size - 1;
    while (left > 0) {
        size_t n = p[0] < 64 ? p[0] : 64;
        if (n > left - 1) n = left - 1;
        const std::vector<uint8_t> report(p + 1, p + 1 + n);
        double x = 0, y = 0;
        char rover = 0;
        (void)IRHID_PressXYPos(comNo, report.empty() ? nullptr : report.data(), static_cast<int>(n), &x, &y,
                               nullptr, &rover);
        scope.World().clock.Advance(5);
        p += 1 + n;
        left -= 1 + n;
    }
    Pub_BoardDisconnected(comNo);
    for (int s = 0; s <= MAX_BOARD_NUM; ++s) IRHID_ResetDecoder(s);
    return 0;
}
