// An HL EM board's serial byte stream through its read thread
// (HLEMCOM_ThreadFn): the port's reader thread fills the 3000-byte ring
// (COMDevice::OpenHLCom), ReadHLCom takes one 5- or 6-byte record at a time
// (resynchronising on the lead bytes and dropping false leads), the records
// go to HLEMCOM_PressXYPos, with the active heart beat, the release after
// 80 ms and the silence limit on the fake clock. The port is a fake fed from
// the input (CFuzzSerial); the ring thread is the real one.
// Input: byte 0: chunk seed of the port; the rest is the stream (at most
// 2900 bytes, so the ring never has to drop bytes the reader has not seen).
#include "fuzz/FuzzDevice.h"
#include "fuzz/FuzzTarget.h"
#include "devices/HLEMCom.h"

TOUCHHUB_FUZZ_TARGET(hl_stream) {
    if (size < 1) return 0;
    CFuzzDevScope scope;
    const size_t n = size - 1 < 2900 ? size - 1 : 2900;
    scope.World().serial.Load(data + 1, n, data[0], false);
    CONNECTINFO& ci = FuzzDev_SerialBoard(1, 57600, 1, 0, 0);
    (void)HLEMCOM_ThreadFn(&ci);
    return 0;
}
