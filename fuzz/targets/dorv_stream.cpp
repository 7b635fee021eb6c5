// A Dorv EM board's serial byte stream through its read thread
// (EMCOM_DorvThreadFn): 5-byte records scrambled with the handshake's
// challenge byte, heart beats ("IDLE "), a lost byte (the thread drops one
// byte and looks again), releases after 40 and 80 ms, the silence limit and
// a hang-up. The decoder (EMCOM_DorvPressXYPos) also gets every 5 bytes of
// the stream as a record on its own. The port is a fake fed from the input
// (CFuzzSerial), every wait on the fake clock.
// Input: byte 0 bits 0-6: chunk seed of the port; bit 7: the port hangs up
// after the last byte (else it stays silent); byte 1: the challenge byte;
// the rest is the stream.
#include "fuzz/FuzzDevice.h"
#include "fuzz/FuzzTarget.h"
#include "devices/DorvCom.h"

#include <vector>

TOUCHHUB_FUZZ_TARGET(dorv_stream) {
    if (size < 2) return 0;
    CFuzzDevScope scope;
    const uint8_t flags = data[0];
    scope.World().serial.Load(data + 2, size - 2, flags & 0x7F, (flags & 0x80) != 0);
    CONNECTINFO& ci = FuzzDev_SerialBoard(1, 19200, 1, 0, 0);
    ci.nPara1 = data[1];
    for (size_t at = 2; at + 5 <= size; at += 5) {
        const std::vector<unsigned char> rec(data + at, data + at + 5);
        (void)EMCOM_DorvPressXYPos(1, rec.data());
    }
    (void)EMCOM_DorvThreadFn(&ci);
    return 0;
}
