// An IR touch frame's serial byte stream through its read thread
// (IRCOM_ThreadFn): packets split across reads, lost and extra bytes
// (the thread drops one byte and tries the next as a lead), keys, pen tray,
// absolute points scaled by the detect counts, releases after a quiet pen,
// and the end after too many missing packets. The port is a fake fed from
// the input (CFuzzSerial), every wait on the fake clock; the points go
// through the counting tap into the pipeline.
// Input: byte 0 bit 0: a sub-type with 16-byte packets (else 8); bit 1: behind
// a dongle (5 bytes more per packet); bits 2-7: chunk seed of the port;
// bytes 1-2: the detect counts X and Y of the last handshake; bytes 3-4: the
// raw span the board's calibration covers (little endian; 0 = 61440, the
// span of a 1:1 calibration), as the flash or the calibration file may give
// it; the rest is the stream.
#include "fuzz/FuzzDevice.h"
#include "fuzz/FuzzTarget.h"
#include "devices/IRCom.h"

#include <cstring>

namespace {
// Nine calibration points spread over span raw units round the middle, as
// 16-bit values (flash blocks carry them so).
void SpanCal(int span) {
    const int lo = 32768 - span / 2, mid = 32768, hi = lo + span;
    const auto clamp16 = [](int v) { return v < 0 ? 0 : (v > 65535 ? 65535 : v); };
    const CALPOINT pts9[9] = {{mid, mid}, {lo, lo}, {mid, lo}, {hi, lo}, {hi, mid},
                              {hi, hi},   {mid, hi}, {lo, hi},  {lo, mid}};
    CALPOINT pts[17];
    memset(pts, 0, sizeof(pts));
    for (int i = 0; i < 9; ++i) pts[i] = CALPOINT{clamp16(pts9[i].x), clamp16(pts9[i].y)};
    std::lock_guard<std::mutex> g(g_mtxPipeline);
    g_cPool.SetCalInfo(0, 17, pts);
}
}  // namespace

TOUCHHUB_FUZZ_TARGET(ir_stream) {
    if (size < 5) return 0;
    CFuzzDevScope scope;
    const uint8_t flags = data[0];
    g_nIRDetectXCount = data[1];
    g_nIRDetectYCount = data[2];
    const int span = data[3] | (data[4] << 8);
    scope.World().serial.Load(data + 5, size - 5, flags >> 2, false);
    CONNECTINFO& ci = FuzzDev_SerialBoard(1, 57600, 0, (flags & 1) ? 0x4201 : 0x1101, (flags & 2) ? 3 : 0);
    if (span != 0) SpanCal(span);
    (void)IRCOM_ThreadFn(&ci);
    g_nIRDetectXCount = 0;
    g_nIRDetectYCount = 0;
    return 0;
}
