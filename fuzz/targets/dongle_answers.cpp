// What an RF dongle answers on its port: probe answers of both modules, node
// lists (walked into the bound and unbound lists), bind and unbind answers,
// signal reports, and the bytes dropped before a question's answer. Byte 0
// picks the module (bit 0: new 1, old 0); the rest is the dongle's bytes.
#include "fuzz/FuzzTarget.h"
#include "devices/VXOWireless.h"

#include <memory>
#include <vector>

TOUCHHUB_FUZZ_TARGET(dongle_answers) {
    if (size < 1) return 0;
    const int protocol = data[0] & 1;
    // a heap copy of exactly the dongle's bytes, so a read past them is seen
    std::vector<unsigned char> b(data + 1, data + size);
    const int n = static_cast<int>(b.size());
    unsigned char* p = b.empty() ? nullptr : b.data();
    unsigned char addr[8] = {0};
    WL_CheckProbeAnswer(p, n, protocol, addr);
    auto lists = std::make_unique<WLNODELISTS>();
    WL_WalkNodeList(p, n, protocol, addr, lists.get());
    WL_CheckBindAnswer(p, n, 0x08);
    WL_CheckBindAnswer(p, n, 0x0A);
    int used = 0, off = 0;
    unsigned char value[17];
    while (off < n) {
        const int r = WL_TakeSignalFrame(p + off, n - off, &used, value);
        if (used <= 0 || r == WL_SIG_NEED_MORE) break;
        off += used;
    }
    std::vector<unsigned char> c(data + 1, data + size);
    if (!c.empty()) WL_DropUnwanted(c.data(), static_cast<int>(c.size()));
    return 0;
}
