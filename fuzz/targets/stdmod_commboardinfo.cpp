// The general configuration of a standard-module board as its flash hands it
// over (the 800-byte image of 25 packages; shorter input is zero filled as a
// refused package reads): the validity test, the log dump and the copy into
// the board's connection. Bytes 800..807, when given, are the firmware
// version bytes of the handshake.
#include "fuzz/FuzzTarget.h"
#include "store/ServerConfig.h"
#include "devices/flash/StdModFlash.h"

#include <cstring>
#include <vector>

TOUCHHUB_FUZZ_TARGET(stdmod_commboardinfo) {
    static const bool s_bInit = [] { ResetServerConfig(); return true; }();
    (void)s_bInit;
    std::vector<uint8_t> image(COMMBOARDINFO_IMAGE_LEN, 0);
    memcpy(image.data(), data, size < image.size() ? size : image.size());
    unsigned char version[8] = {0};
    if (size > COMMBOARDINFO_IMAGE_LEN) {
        const size_t n = size - COMMBOARDINFO_IMAGE_LEN;
        memcpy(version, data + COMMBOARDINFO_IMAGE_LEN, n < sizeof(version) ? n : sizeof(version));
    }
    COMMBOARDINFO info;
    FU_CommBoardInfoFromImage(image.data(), &info);
    (void)FU_CommBoardInfoIsValid(info, version);
    FU_PutCommboardInfoToLog(info);
    CONNECTINFO c;
    HOTKEYINFO h;
    memset(&c, 0, sizeof(c));
    memset(&h, 0, sizeof(h));
    FU_CommboardInfoToConnInfo(&info, &c, &h);
    return 0;
}
