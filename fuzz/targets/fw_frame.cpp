// One answer frame of the FW burn protocol: byte 0 is the command it should
// answer, bytes 1..3 the configuration type and package index of a package
// read; the rest is the answer as the board sent it.
#include "fuzz/FuzzTarget.h"
#include "devices/flash/BurnProtocol.h"

#include <cstring>

TOUCHHUB_FUZZ_TARGET(fw_frame) {
    if (size < 4) return 0;
    const int cmd = data[0];
    const int type = data[1];
    const int index = data[2] | data[3] << 8;
    const int n = static_cast<int>(size - 4 > 64 ? 64 : size - 4);
    uint8_t ans[64] = {0};
    memcpy(ans, data + 4, static_cast<size_t>(n));
    (void)FW_IsAnswer(ans, n, cmd);
    uint8_t out[FW_PKG_DATA_LEN];
    (void)FW_DecodeReadAnswer(ans, n, type, index, out);
    return 0;
}
