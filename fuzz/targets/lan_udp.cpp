// One UDP datagram as a serial-to-Ethernet module's search or port answer,
// checked by both parsers as the search receives it.
#include "fuzz/FuzzTarget.h"
#include "devices/LanCom.h"

#include <vector>

TOUCHHUB_FUZZ_TARGET(lan_udp) {
    std::vector<unsigned char> b(data, data + size);
    LAN_ParseUdpAnswers(b.empty() ? nullptr : b.data(), b.size());
    return 0;
}
