// Linear-CCD and capacitive board reports as their read threads hand them to
// the decoder (LXCCDHID_DecodeReport, CAPHID_DecodeReport): each report is
// passed with exactly the bytes the board sent, in a buffer of that size, so
// a record read past a short report's end shows up at once.
// Input: byte 0 flags: bit 0 the board is registered in the pool (slot 0)
// with a calibration that maps raw to desktop 1:1; bit 1 TUIO output on;
// bits 2..3 the board: 0 type 9, 1 type 14, 2 type 15 (capacitive), 3 type 14.
// Then reports, each as a length byte (0..64) and its bytes.
#include "fuzz/FuzzDevice.h"
#include "fuzz/FuzzTarget.h"
#include "store/ServerConfig.h"
#include "devices/HidCommands.h"
#include "devices/IRMultHid.h"
#include "devices/LxCcdCapHid.h"
#include "pipeline/Pipeline.h"

#include <cstring>
#include <vector>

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

TOUCHHUB_FUZZ_TARGET(ccd_report) {
    if (size < 1) return 0;
    CFuzzDevScope scope;
    const int comNo = COMNO_HID_BASE;
    for (int s = 0; s <= MAX_BOARD_NUM; ++s) IRMULTHID_ResetDecoder(s);
    IRMULTHID_SetSinks(IRMULTSINKS());
    g_stCfgTUIO.enabletuio = (data[0] & 2) ? 1 : 0;
    static const int kTypes[4] = {BOARDTYPE_LXCCD, BOARDTYPE_LXCCD_MT, BOARDTYPE_CAP, BOARDTYPE_LXCCD_MT};
    const int type = kTypes[(data[0] >> 2) & 3];
    if (data[0] & 1) RegisterBoard(comNo, type);
    const int seq = g_cPool.GetSeqByComNo(comNo);
    const uint8_t* p = data + 1;
    size_t left = size - 1;
    while (left > 0) {
        size_t n = p[0] < 64 ? p[0] : 64;
        if (n > left - 1) n = left - 1;
        const std::vector<uint8_t> report(p + 1, p + 1 + n);  // exactly the report's bytes
        if (type == BOARDTYPE_CAP)
            (void)CAPHID_DecodeReport(comNo, seq, report.data(), static_cast<int>(n));
        else
            (void)LXCCDHID_DecodeReport(comNo, seq, type, report.data(), static_cast<int>(n));
        scope.World().clock.Advance(5);
        p += 1 + n;
        left -= 1 + n;
    }
    IRMULTHID_ReleaseAll(comNo);
    Pub_BoardDisconnected(comNo);
    g_stCfgTUIO.enabletuio = 0;
    for (int s = 0; s <= MAX_BOARD_NUM; ++s) IRMULTHID_ResetDecoder(s);
    return 0;
}
