// What an RF dongle sends during the packet-loss test: test packages among
// stray bytes, taken from the front one package or one byte at a time, as
// the test's worker reads its port.
#include "fuzz/FuzzTarget.h"
#include "devices/DonglePktTest.h"

#include <vector>

TOUCHHUB_FUZZ_TARGET(dongle_packages) {
    // a heap copy of exactly the dongle's bytes, so a read past them is seen
    std::vector<unsigned char> b(data, data + size);
    const int n = static_cast<int>(b.size());
    int off = 0;
    while (off < n) {
        int used = 0, seq = -1, count = -1;
        const int r = DonglePkt_Take(b.data() + off, n - off, &used, &seq, &count);
        if (r == DPKT_NEED_MORE || used <= 0) break;
        if (r == DPKT_PACKAGE && (seq < 0 || seq > 255 || count < 0 || count > 255)) __builtin_trap();
        off += used;
    }
    return 0;
}
