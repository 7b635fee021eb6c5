// Multi-touch IR frame reports (IRMULTHID_PressXYPos) as the report-mode read
// thread hands them over: each a 64-byte buffer (bytes a short read did not
// carry are 0), one after another with the rover state kept per pool slot;
// contacts go into the pipeline or, with TUIO on, to the TUIO bridge.
// Input: byte 0 flags: bit 0 the frame is registered in the pool (slot 0) with
// a calibration that maps raw to desktop 1:1; bit 1 TUIO output on; bit 2 the
// frame is being calibrated. Byte 1: the record count the caller passes
// (taken as is, so 9 and odd values are reached). Then reports, each as a
// length byte (0..64) and its bytes.
#include "fuzz/FuzzDevice.h"
#include "fuzz/FuzzTarget.h"
#include "store/ServerConfig.h"
#include "devices/HidCommands.h"
#include "devices/IRMultHid.h"
#include "pipeline/Pipeline.h"

#include <cstring>

namespace {
void RegisterFrame(int comNo, bool bCalibrating) {
    CONNECTINFO c;
    memset(&c, 0, sizeof(c));
    c.comNo = comNo;
    c.boardType = BOARDTYPE_IRMULT;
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
    if (bCalibrating) g_cPool.ConInfo[seq].comStatus = COMSTATUS_CALIBRATE;
}
}  // namespace

TOUCHHUB_FUZZ_TARGET(irmult_report) {
    if (size < 2) return 0;
    CFuzzDevScope scope;
    const int comNo = COMNO_HID_BASE;
    for (int s = 0; s <= MAX_BOARD_NUM; ++s) IRMULTHID_ResetDecoder(s);
    IRMULTHID_SetSinks(IRMULTSINKS());
    g_stCfgTUIO.enabletuio = (data[0] & 2) ? 1 : 0;
    if (data[0] & 1) RegisterFrame(comNo, (data[0] & 4) != 0);
    const int count = data[1];
    const uint8_t* p = data + 2;
    size_t left = size - 2;
    while (left > 0) {
        size_t n = p[0] < 64 ? p[0] : 64;
        if (n > left - 1) n = left - 1;
        uint8_t report[64];
        memset(report, 0, sizeof(report));
        memcpy(report, p + 1, n);
        (void)IRMULTHID_PressXYPos(comNo, 0, n ? report : nullptr, count);
        scope.World().clock.Advance(5);
        p += 1 + n;
        left -= 1 + n;
    }
    Pub_BoardDisconnected(comNo);
    g_stCfgTUIO.enabletuio = 0;
    for (int s = 0; s <= MAX_BOARD_NUM; ++s) IRMULTHID_ResetDecoder(s);
    return 0;
}
