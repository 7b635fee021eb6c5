// A serial EM board's byte stream through its read thread (EMCOM_ThreadFn):
// ComFrames (7E len id dir type ... CE) taken from the linear buffer by
// COMDevice::GetOnePack, which drops bytes before a 7E and false leads and
// skips to the newest frame when the reader is behind; each frame to the
// EM pen decoder, heart beats answered, the pen released after 75 ms (100
// behind a dongle), the silence limit and a hang-up. The port is a fake fed
// from the input (CFuzzSerial), every wait on the fake clock.
// Input: byte 0 bits 0-5: chunk seed of the port; bit 6: behind a dongle;
// bit 7: the port hangs up after the last byte; byte 1: the board type
// (low 3 bits: 1 EM, 6 EM screen, 7 EM+IR, else as given); the rest is the
// stream.
#include "fuzz/FuzzDevice.h"
#include "fuzz/FuzzTarget.h"
#include "devices/EMCom.h"

TOUCHHUB_FUZZ_TARGET(em_stream) {
    if (size < 2) return 0;
    CFuzzDevScope scope;
    const uint8_t flags = data[0];
    scope.World().serial.Load(data + 2, size - 2, flags & 0x3F, (flags & 0x80) != 0);
    CONNECTINFO& ci = FuzzDev_SerialBoard(1, 115200, data[1] & 7, 0, (flags & 0x40) ? 3 : 0);
    ci.firmwareType[1] = 17;  // a pen with the firmware-17 frequency windows
    EMCOM_SetFreqInfo(&ci, &g_cPool.FreqInfo[0]);
    (void)EMCOM_ThreadFn(&ci);
    return 0;
}
