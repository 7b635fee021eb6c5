// OEM touch frame reports as a frame's read thread hands them over, one
// after another: standard touch reports (frame counting, contact ids), the
// 6-byte records of work mode 1, heart beats, pen tray, remote-control and
// hotkey reports; the points go into the pipeline behind it (recording input
// backend, fixed screen, fake clock).
// Input: byte 0 bit 0 set: the frame is registered in the pool (slot 0, its
// own decoder state, ten touch points, a calibration that maps raw to desktop
// 1:1); clear: not registered. Bit 1: the frame kind with IR hotkeys (else
// soft keys). Bit 2: work mode 1 records (OEMIRM_PressXYPos). Then reports,
// each as a length byte (0..64) and its bytes, in a zeroed 64-byte buffer.
#include "fuzz/FuzzDevice.h"
#include "fuzz/FuzzTarget.h"
#include "devices/HidCommands.h"
#include "devices/OemTouch.h"
#include "pipeline/Pipeline.h"

#include <cstring>

namespace {
void RegisterFrame(int comNo) {
    CONNECTINFO c;
    memset(&c, 0, sizeof(c));
    c.comNo = comNo;
    c.boardType = BOARDTYPE_IRMULT;
    c.connectType = CONN_HID;
    c.nMaxPoints = 10;
    c.FlashUsedTimes = -1;
    snprintf(c.SN, sizeof(c.SN), "FUZZ-OEM-%d", comNo);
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

TOUCHHUB_FUZZ_TARGET(oem_report) {
    if (size < 1) return 0;
    CFuzzDevScope scope;
    const int comNo = COMNO_HID_BASE;
    const uint8_t flags = data[0];
    for (int s = 0; s <= MAX_BOARD_NUM; ++s) OEMIRM_ResetDecoder(s);
    OEMIRM_SetSinks(nullptr, nullptr);
    OEMIRM_SetKeySink(nullptr);
    if (flags & 1) RegisterFrame(comNo);
    const int seq = g_cPool.GetSeqByComNo(comNo);
    OEMIRM_SetSlotKind(seq >= 0 ? seq : MAX_BOARD_NUM, (flags & 2) ? 2 : 1);
    const uint8_t* p = data + 1;
    size_t left = size - 1;
    while (left > 0) {
        size_t n = p[0] < 64 ? p[0] : 64;
        if (n > left - 1) n = left - 1;
        uint8_t report[OEMTOUCH_REPORT_LEN] = {0};
        memcpy(report, p + 1, n);
        if (flags & 4)
            (void)OEMIRM_PressXYPos(comNo, report);
        else
            (void)OEMIRM_NewStdTouchProc(comNo, report);
        scope.World().clock.Advance(5);
        p += 1 + n;
        left -= 1 + n;
    }
    Pub_BoardDisconnected(comNo);
    for (int s = 0; s <= MAX_BOARD_NUM; ++s) OEMIRM_ResetDecoder(s);
    return 0;
}
