// A LAN board's TCP stream through the read thread's ring and framing, read
// in pieces whose sizes follow the data, so every split of a frame gets its
// turn (the framing aborts when a frame it hands on breaks its own rules).
#include "fuzz/FuzzTarget.h"
#include "devices/LanCom.h"

#include <vector>

TOUCHHUB_FUZZ_TARGET(lan_frames) {
    std::vector<unsigned char> b(data, data + size);
    LAN_FrameStream(b.empty() ? nullptr : b.data(), b.size());
    return 0;
}
