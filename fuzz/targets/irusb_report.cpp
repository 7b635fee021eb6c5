// Reports of an IR frame on the USB interrupt library: the command answers
// of the handshake and the touch reports of both decoders, with the
// pen-tray state the decoders keep across reports. Byte 0 picks the
// sub-type (0x2202 or another) and which command the first report answers;
// the rest is cut into 8-byte reports as the endpoint delivers them.
#include "fuzz/FuzzTarget.h"
#include "devices/IRUsb.h"

#include <cstring>
#include <vector>

TOUCHHUB_FUZZ_TARGET(irusb_report) {
    if (size < 1) return 0;
    const int subType = (data[0] & 1) ? 0x2202 : 0x4210;
    static const int kCmds[] = {0x10, 0x15, 0x16, 0x17};
    const int cmd = kCmds[(data[0] >> 1) & 3];
    IRUSB_ResetDecoders();
    const uint8_t* p = data + 1;
    size_t left = size - 1;
    bool first = true;
    while (left > 0) {
        // a short last report stays short: the decoders must check its length
        const size_t n = left < 8 ? left : 8;
        std::vector<unsigned char> rep(p, p + n);
        if (first) {
            CONNECTINFO ci;
            memset(&ci, 0, sizeof(ci));
            IRUSB_CheckAnswer(cmd, rep.data(), static_cast<int>(n), &ci);
            first = false;
        }
        float x = 0, y = 0;
        int key = 0;
        IRUSB_DecodeReport(subType, rep.data(), static_cast<int>(n), &x, &y, &key);
        p += n;
        left -= n;
    }
    IRUSB_ResetDecoders();
    return 0;
}
