// A peer's bytes on the window-message bus, decoded frame by frame as a
// window's listener takes them off its connection: a frame that needs more
// bytes waits, garbage ends the connection.
#include "fuzz/FuzzTarget.h"
#include "platform/WmBus.h"

TOUCHHUB_FUZZ_TARGET(wm_frame) {
    size_t used = 0;
    while (used < size) {
        WMFRAME f;
        const int n = Wm_DecodeFrame(data + used, size - used, &f);
        if (n <= 0) break;  // 0: the rest is an unfinished frame; -1: the connection is closed
        used += static_cast<size_t>(n);
    }
    return 0;
}
