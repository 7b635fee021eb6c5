// One EM pen packet (serial, LAN and HID boards share the decoder) with the
// pen, brush and tray state the decoder keeps per board across packets. The
// first input byte picks the board (serial comNo 1 or HID comNo 601) and the
// board type; the rest is the packet as the readers pass it.
#include "fuzz/FuzzTarget.h"
#include "store/ServerConfig.h"
#include "devices/EMPenDecoder.h"

#include <cstring>
#include <vector>

namespace {
FREQINFO Fw17() {
    FREQINFO f;
    memset(&f, 0, sizeof(f));
    f.nFREQ_PENUP_MIN = 12296; f.nFREQ_PENUP_MAX = 13106;
    f.nFREQ_PENDOWN_MIN = 10893; f.nFREQ_PENDOWN_MAX = 12288;
    f.nFREQ_PENRIGHT_MIN = 13500; f.nFREQ_PENRIGHT_MAX = 14538;
    f.nFREQ_RESERVED_MIN = 14594; f.nFREQ_RESERVED_MAX = 17181;
    f.nFREQ_ERASER_MIN = 9355; f.nFREQ_ERASER_MAX = 10716;
    f.nFREQ_PAIBIL_MIN = 11117; f.nFREQ_PAIBIL_MAX = 12193;
    f.nFREQ_PAIBIH_MIN = 5906; f.nFREQ_PAIBIH_MAX = 6562;
    f.nFREQ_PAIBIUP_MIN = 12272; f.nFREQ_PAIBIUP_MAX = 12945;
    f.nFREQ_PENUP_MIN2 = 6875; f.nFREQ_PENUP_MAX2 = 7105;
    f.nFREQ_PENDOWN_MIN2 = 6096; f.nFREQ_PENDOWN_MAX2 = 6872;
    f.nFREQ_PENRIGHT_MIN2 = 7159; f.nFREQ_PENRIGHT_MAX2 = 7382;
    f.nFREQ_RESERVED_MIN2 = 7440; f.nFREQ_RESERVED_MAX2 = 7682;
    return f;
}
}  // namespace

TOUCHHUB_FUZZ_TARGET(em_pen) {
    static const bool s_bInit = [] { ResetServerConfig(); return true; }();
    (void)s_bInit;
    if (size < 1) return 0;
    const int comNo = (data[0] & 1) ? 601 : 1;
    const int boardType = (data[0] >> 1) & 7;
    static const FREQINFO s_freq = Fw17();
    // Packets arrive one after another; split the rest at 0xCE so a run of
    // packets drives the per-board state as a stream would.
    const uint8_t* p = data + 1;
    size_t left = size - 1;
    while (left > 0) {
        size_t n = 1;
        while (n < left && n < 64 && p[n - 1] != 0xCE) ++n;
        std::vector<unsigned char> pkt(p, p + n);
        EMCOM_PressXYPos(comNo, pkt.data(), static_cast<int>(pkt.size()), &s_freq, boardType);
        p += n;
        left -= n;
    }
    return 0;
}
