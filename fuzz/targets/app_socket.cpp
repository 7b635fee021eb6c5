// The app socket server's receive side: APPPACK frames from the partner
// application, split and glued across receives however the input says, each
// complete frame executed; the replies it queues are taken off again.
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTarget.h"
#include "pipeline/SocketServer.h"

TOUCHHUB_FUZZ_TARGET(app_socket) {
    Fuzz_Setup();
    if (size < 1) return 0;
    // Byte 0 seeds the receive sizes (1..32 bytes, or whole when 0).
    unsigned seed = data[0];
    const unsigned char* p = data + 1;
    size_t left = size - 1;
    ResetReceivedData();
    while (left > 0) {
        size_t n = left;
        if (seed != 0) {
            seed = seed * 1103515245u + 12345u;
            n = 1 + (seed >> 16) % 32;
            if (n > left) n = left;
        }
        ProcessReceivedData(p, static_cast<int>(n));
        p += n;
        left -= n;
    }
    unsigned char buf[256];
    int len = 0;
    while (GetSendBuffer(buf, &len) == 1) FreeSendBufferHead();
    ResetReceivedData();
    return 0;
}
