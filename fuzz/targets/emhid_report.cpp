// Reports of EM pen boards and one-HID EM+IR boards (EMHID_DecodeReport) as
// their read threads hand them over, one after another, with the EM decoder's
// pen state kept between them: EM frames (byte 3 FA, anything else dropped),
// on board type 7 also multi-touch IR reports (byte 0 not 80).
// Input: byte 0: bits 0..2 the board type (1, 2, 10, 7, 11, 12, 1, 7 for
// 0..7), bit 3 the board is registered in the pool (slot 0) with a
// calibration that maps raw to desktop 1:1. Then reports, each as a length
// byte (0..64) and its bytes.
#include "fuzz/FuzzDevice.h"
#include "fuzz/FuzzTarget.h"
#include "devices/EMPenDecoder.h"
#include "devices/EmHid.h"
#include "devices/HidCommands.h"
#include "devices/IRMultHid.h"
#include "pipeline/Pipeline.h"

#include <cstring>

namespace {
void RegisterBoard(int comNo, int boardType, FREQINFO* pFreq) {
    CONNECTINFO c;
    memset(&c, 0, sizeof(c));
    c.comNo = comNo;
    c.boardType = boardType;
    c.connectType = CONN_HID;
    c.FlashUsedTimes = -1;
    snprintf(c.SN, sizeof(c.SN), "FUZZ-%d", comNo);
    HOTKEYINFO h;
    memset(&h, 0, sizeof(h));
    if (Pub_BoardConnected(c, h, *pFreq) != 0) return;
    const int seq = g_cPool.GetSeqByComNo(comNo);
    CALPOINT pts[17];
    FuzzDev_IdentityCal(pts);
    std::lock_guard<std::mutex> g(g_mtxPipeline);
    g_cPool.SetCalInfo(seq, 17, pts);
}
}  // namespace

TOUCHHUB_FUZZ_TARGET(emhid_report) {
    if (size < 1) return 0;
    CFuzzDevScope scope;
    static const int kTypes[8] = {1, 2, 10, 7, 11, 12, 1, 7};
    static const int kKinds[8] = {3, 3, 17, 41, 37, 37, 3, 41};
    const int type = kTypes[data[0] & 7];
    const int comNo = COMNO_HID_BASE;
    CONNECTINFO ci;
    memset(&ci, 0, sizeof(ci));
    ci.boardType = type;
    ci.firmwareType[1] = static_cast<uint8_t>(kKinds[data[0] & 7]);
    FREQINFO freq;
    memset(&freq, 0, sizeof(freq));
    EMHID_SetFREQInfo(&ci, &freq);
    EMCOM_ResetDecodeState(comNo);
    for (int s = 0; s <= MAX_BOARD_NUM; ++s) IRMULTHID_ResetDecoder(s);
    IRMULTHID_SetSinks(IRMULTSINKS());
    if (data[0] & 8) RegisterBoard(comNo, type, &freq);
    const int seq = g_cPool.GetSeqByComNo(comNo);
    const uint8_t* p = data + 1;
    size_t left = size - 1;
    while (left > 0) {
        size_t n = p[0] < 64 ? p[0] : 64;
        if (n > left - 1) n = left - 1;
        // an exact-size copy: a read over its end shows in ASan
        std::vector<uint8_t> report(p + 1, p + 1 + n);
        (void)EMHID_DecodeReport(comNo, seq, n ? report.data() : nullptr, static_cast<int>(n), &freq, type);
        scope.World().clock.Advance(5);
        p += 1 + n;
        left -= 1 + n;
    }
    Pub_BoardDisconnected(comNo);
    EMCOM_ResetDecodeState(comNo);
    for (int s = 0; s <= MAX_BOARD_NUM; ++s) IRMULTHID_ResetDecoder(s);
    return 0;
}
