// One answer frame of the FU burn protocol checked against each request it
// could answer: byte 0 picks the request (burn start, data, end, read) and
// bytes 1..8 its area and index; the rest is the answer as the board sent it.
#include "fuzz/FuzzTarget.h"
#include "devices/flash/BurnProtocol.h"

#include <cstring>

TOUCHHUB_FUZZ_TARGET(fu_frame) {
    if (size < 9) return 0;
    const uint32_t a = static_cast<uint32_t>(data[1]) | static_cast<uint32_t>(data[2]) << 8 |
                       static_cast<uint32_t>(data[3]) << 16 | static_cast<uint32_t>(data[4]) << 24;
    const uint32_t b = static_cast<uint32_t>(data[5]) | static_cast<uint32_t>(data[6]) << 8 |
                       static_cast<uint32_t>(data[7]) << 16 | static_cast<uint32_t>(data[8]) << 24;
    uint8_t req[64];
    uint8_t pkg[32];
    memset(pkg, data[0], sizeof(pkg));
    switch (data[0] & 3) {
    case 0: FU_MakeStartEnd(req, FUFRAME_START, a, b); break;
    case 1: FU_MakeData(req, a, pkg); break;
    case 2: FU_MakeStartEnd(req, FUFRAME_END, a, b); break;
    default: FU_MakeRead(req, a, b); break;
    }
    const uint8_t* ans = data + 9;
    const int n = static_cast<int>(size - 9 > 64 ? 64 : size - 9);
    uint8_t copy[64] = {0};
    memcpy(copy, ans, static_cast<size_t>(n));
    int code = -1;
    if (FU_MatchAnswer(req, copy, n, &code) && code == 0 && (data[0] & 3) == 3 && n >= 64) memcpy(pkg, copy + 32, 32);
    return 0;
}
