// The access-point module's answers on its TCP connection: 41-byte frames
// taken off the received bytes (bytes before a 7E dropped, a frame split
// across receives completed by the next), then read as a set
// acknowledgement or a get answer whose bytes 4..39 are the value.
// Input: byte 0 is the receive size (1..64); the rest arrives in receives of
// that size.
#include "fuzz/FuzzTarget.h"
#include "boardservices/AccessPoint.h"

#include <cstring>
#include <vector>

TOUCHHUB_FUZZ_TARGET(ap_module_frames) {
    if (size < 1) return 0;
    const size_t chunk = 1 + data[0] % 64;
    std::vector<unsigned char> rx;
    unsigned char frame[AP_FRAME_LEN];
    unsigned char value[AP_VALUE_LEN + 1];
    for (size_t at = 1; at < size; at += chunk) {
        const size_t n = at + chunk <= size ? chunk : size - at;
        rx.insert(rx.end(), data + at, data + at + n);
        while (AP_TakeFrame(rx, frame) == AP_FRAME_LEN) {
            if (AP_IsGetAnswer(frame, AP_FRAME_LEN)) {
                memcpy(value, frame + 4, AP_VALUE_LEN);
                value[AP_VALUE_LEN] = 0;
                volatile size_t len = strlen(reinterpret_cast<char*>(value));
                (void)len;
            }
            (void)AP_IsSetAck(frame, AP_FRAME_LEN);
        }
        if (rx.size() >= AP_FRAME_LEN) __builtin_trap();  // a whole frame left untaken
    }
    return 0;
}
