// Standard-module board reports (IRStdModuleHID_PressXYPos) as the board's
// read thread hands them over, one after another, with the frame counters and
// contact-id maps the decoder keeps per pool slot; the points go into the
// pipeline (or the TUIO bridge) behind it (recording input backend, fixed
// screen, fake clock).
// Input: byte 0 bit 0 set: the board is registered in the pool (slot 0) with
// a calibration that maps raw to desktop 1:1; clear: not registered. Bit 1:
// TUIO output on. Bit 2: a capacitive board served over the partner socket.
// Then reports, each as a length byte (0..64) and its bytes, zero-filled to
// the 64 bytes of a report.
#include "fuzz/FuzzDevice.h"
#include "fuzz/FuzzTarget.h"
#include "store/ServerConfig.h"
#include "devices/DeviceRequests.h"
#include "devices/HidCommands.h"
#include "devices/NewTouchHid.h"
#include "pipeline/Pipeline.h"

#include <cstring>

namespace {
void RegisterBoard(int comNo, int boardType) {
    CONNECTINFO c;
    memset(&c, 0, sizeof(c));
    c.comNo = comNo;
    c.boardType = boardType;
    c.connectType = CONN_HID;
    c.nMaxPoints = 10;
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

TOUCHHUB_FUZZ_TARGET(newtouch_report) {
    if (size < 1) return 0;
    CFuzzDevScope scope;
    const int comNo = COMNO_HID_BASE;
    for (int s = 0; s <= MAX_BOARD_NUM; ++s) NEWTOUCHHID_ResetDecoder(s);
    NEWTOUCHHID_SetSinks(nullptr, nullptr, nullptr);
    RemoteControl_Reset();
    g_nHowToStartApp = 0;  // a remote-control key never starts a program here
    g_stCfgTUIO.enabletuio = (data[0] & 2) ? 1 : 0;
    g_nUseSocketWithAPP = (data[0] & 4) ? 1 : 0;
    if (data[0] & 1) RegisterBoard(comNo, (data[0] & 4) ? BOARDTYPE_CAP : BOARDTYPE_IRMULT);
    const int seq = g_cPool.GetSeqByComNo(comNo);
    const uint8_t* p = data + 1;
    size_t left = size - 1;
    while (left > 0) {
        size_t n = p[0] < 64 ? p[0] : 64;
        if (n > left - 1) n = left - 1;
        uint8_t report[STDTOUCH_REPORT_LEN];
        memset(report, 0, sizeof(report));
        memcpy(report, p + 1, n);
        (void)IRStdModuleHID_PressXYPos(comNo, seq, report);
        scope.World().clock.Advance(5);
        p += 1 + n;
        left -= 1 + n;
    }
    Pub_BoardDisconnected(comNo);
    for (int s = 0; s <= MAX_BOARD_NUM; ++s) NEWTOUCHHID_ResetDecoder(s);
    g_stCfgTUIO.enabletuio = 0;
    g_nUseSocketWithAPP = 0;
    return 0;
}
