// IR tube test fixture data reports (IRTube_ParseReport) as the fixture's
// reader takes them: a run of reports, each a length byte (0..64) and its
// bytes; the samples of each report are scaled as in test modes 1, 0 and -1.
// Byte 0 of the input picks the gains (finite, huge, not a number).
#include "fuzz/FuzzTarget.h"
#include "devices/IRTube.h"

#include <cmath>
#include <cstring>

TOUCHHUB_FUZZ_TARGET(tube_report) {
    if (size < 1) return 0;
    static const float kGains[] = {1.0f, 0.5f, 2.0f, 1e30f, -1e30f, NAN, INFINITY, 0.0f};
    const float snd = kGains[data[0] & 7], rcv = kGains[(data[0] >> 3) & 7];
    const uint8_t* p = data + 1;
    size_t left = size - 1;
    long long sum = 0;
    while (left > 0) {
        size_t n = p[0] <= 64 ? p[0] : 64;
        if (n > left - 1) n = left - 1;
        IRTUBEREPORT r;
        const int type = IRTube_ParseReport(n ? p + 1 : nullptr, static_cast<int>(n), &r);
        if (type == IRTUBE_DATA_SAMPLES) {
            if (r.nCount < 0 || r.nCount > IRTUBE_MAX_SAMPLES) __builtin_trap();
            for (int i = 0; i < r.nCount; ++i)
                for (int mode : {1, 0, -1}) sum += IRTube_ScaleSample(r.anSample[i], mode, snd, rcv);
        }
        p += 1 + n;
        left -= 1 + n;
    }
    (void)sum;
    return 0;
}
