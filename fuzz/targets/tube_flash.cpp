// A multi-IR frame's tube layout blocks 0x60..0x62 (HID_GetFlashIRTubConfigInfo
// and its parsers) into the engine object of pool slot 0.
// Input: byte 0 selects the road:
//  - even: the whole read through a fake HID whose every answer the rest of
//    the input scripts (control byte per host write, see FuzzDevice.h), so
//    summary, sender block and the first stream report come from the input
//    and the stream's time-out runs on the fake clock;
//  - odd: a summary (12 bytes) and a sender block (48 bytes), then 64-byte
//    receiver-stream reports until the input ends, through the same parsers
//    and position calculations as the read.
#include "fuzz/FuzzDevice.h"
#include "fuzz/FuzzTarget.h"
#include "devices/flash/IRTubeConfig.h"
#include "devices/HidCommands.h"
#include "irengine/IrEngine.h"

#include <cstring>
#include <memory>

namespace {
const int kComNo = COMNO_HID_BASE + 2;

bool Register() {
    CONNECTINFO c;
    memset(&c, 0, sizeof(c));
    c.comNo = kComNo;
    c.boardType = BOARDTYPE_IRMULT_BULK;
    HOTKEYINFO h;
    memset(&h, 0, sizeof(h));
    FREQINFO f;
    memset(&f, 0, sizeof(f));
    return g_cPool.AddToPool(c, h, f) == 0;
}
}  // namespace

TOUCHHUB_FUZZ_TARGET(tube_flash) {
    if (size < 1) return 0;
    CFuzzDevScope scope;
    if (!Register()) return 0;
    const int seq = g_cPool.GetSeqByComNo(kComNo);
    g_cBaseInfo[seq].Reset();
    if ((data[0] & 1) == 0) {
        scope.World().hid.Load(data + 1, size - 1, 64);
        HIDDevice dev;
        if (dev.OpenHID(CFuzzHid::kPath64, HIDKIND_BOARD) > 0) {
            int mode = 0;
            if (HID_GetFlashIRTubConfigInfo(&dev, kComNo, &mode) == 0) (void)g_cBaseInfo[seq].FinishSet(seq, 1);
            dev.CloseHID();
        }
    } else if (size >= 61) {
        IRTUBEFLASHHEAD h;
        IRTUBESUMMARY s;
        if (IRTube_ParseSummary(data + 1, 12, &h) == 0 && IRTube_ParseSender(data + 13, 48, &s) == 0) {
            s.tbsndnum = h.tbsndnum;
            s.rlsndnum = h.rlsndnum;
            s.tbrcvnum = h.tbrcvnum;
            s.rlrcvnum = h.rlrcvnum;
            HID_CalcIRTubSnderLogicPosNew(seq, h.startpos, h.scandir, s);
            g_cBaseInfo[seq].SetTubeSummary(s.tbrcvnum, s.rlrcvnum, s.tbsndnum, s.rlsndnum, s.maxX, s.maxY, s.offsetX,
                                            s.offsetY, s.offsetfirst[0], s.offsetfirst[1], s.offsetfirst[2],
                                            s.offsetfirst[3]);
            std::unique_ptr<RCVINFO[]> rcv(new RCVINFO[IRTUBE_FLASH_RCV]);
            memset(rcv.get(), 0, sizeof(RCVINFO) * IRTUBE_FLASH_RCV);
            float x[IRTUBE_FLASH_RCV] = {0}, y[IRTUBE_FLASH_RCV] = {0};
            bool ok = true;
            for (size_t at = 61; at < size && ok; at += 64) {
                const int n = static_cast<int>(size - at < 64 ? size - at : 64);
                int last = -1;
                ok = IRTube_ParseRcvReport(data + at, n, x, y, rcv.get(), &last) != 1;
            }
            if (ok) {
                if (h.rlrcvnum == 0)
                    HID_CalcIR2TubRcverLogicPos(seq, s, rcv.get(), x);
                else
                    HID_CalcIRTubRcverLogicPos(seq, h.startpos, h.scandir, s, rcv.get(), x, y);
                (void)g_cBaseInfo[seq].FinishSet(seq, h.pcbtype);
            }
        }
    }
    g_cBaseInfo[seq].Reset();
    return 0;
}
