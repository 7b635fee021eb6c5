// IR touch frame packets on their own: 8-byte and 16-byte point packets
// (weights, keys and pen tray, no-touch, checksum) as the read thread hands
// them to the decoders.
// Input: byte 0 bit 0: 16-byte packets (else 8); the rest is cut into packets.
#include "fuzz/FuzzTarget.h"
#include "devices/IRCom.h"

#include <vector>

TOUCHHUB_FUZZ_TARGET(ir_packet) {
    if (size < 1) return 0;
    const size_t pkt = (data[0] & 1) ? 16 : 8;
    for (size_t at = 1; at + pkt <= size; at += pkt) {
        const std::vector<unsigned char> p(data + at, data + at + pkt);
        float x = 0, y = 0;
        int key = 0;
        if (pkt == 16)
            (void)IRCOM_PressXYPos16(p.data(), static_cast<int>(pkt), &x, &y, &key);
        else
            (void)IRCOM_PressXYPos8(p.data(), static_cast<int>(pkt), &x, &y, &key);
    }
    return 0;
}
