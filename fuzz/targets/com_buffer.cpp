// The linear receive buffer of a serial port (COMDevice) under every way the
// readers take bytes from it: one ComFrame (GetOnePack1) or the newest of a
// few (GetOnePack), n bytes skipping acknowledgement frames (GetData) or not
// (GetOrgData), n bytes with blocking reads (GetIRData), a peek and a
// one-byte drop as the IR and Dorv readers resynchronise (PeekIRData,
// SkipBytes), and the non-blocking reads (ReadCom, ReadComWait, with the
// 15-byte acknowledgement drop). After every step the buffer's bounds
// (0 <= start <= end <= 3000) must hold. The port is a fake fed from the
// input (CFuzzSerial), every wait on the fake clock.
// Input: byte 0: chunk seed of the port; byte 1: number of steps in the
// program (low 4 bits, 0 = 1); then the program, one byte a step (bits 0-2:
// the reading call, bits 3-7: n - 1); the rest is the stream. The program
// repeats until the stream is used up (at most 400 steps).
#include "fuzz/FuzzDevice.h"
#include "fuzz/FuzzTarget.h"
#include "devices/COMDevice.h"

#include <memory>

TOUCHHUB_FUZZ_TARGET(com_buffer) {
    if (size < 2) return 0;
    const size_t nProg = (data[1] & 15) ? (data[1] & 15) : 1;
    if (size < 2 + nProg) return 0;
    CFuzzDevScope scope;
    const uint8_t* prog = data + 2;
    CFuzzSerial& port = scope.World().serial;
    port.Load(data + 2 + nProg, size - 2 - nProg, data[0], false);
    auto com = std::make_unique<COMDevice>();
    if (com->OpenCom("/dev/ttyFUZZ0", 115200) != 1) return 0;
    unsigned char buf[COM_BUF_SIZE];
    int idle = 0;
    for (int step = 0; step < 400 && idle < 3; ++step) {
        const uint8_t op = prog[static_cast<size_t>(step) % nProg];
        const int n = (op >> 3) + 1;
        int r = -1;
        switch (op & 7) {
        case 0: { int speed = 0; r = com->GetOnePack(buf, &speed); break; }
        case 1: { int left = 0; r = com->GetOnePack1(buf, &left); break; }
        case 2: r = com->GetData(buf, n, 0x7E, 1); break;
        case 3: r = com->GetOrgData(buf, n, 0x7E, 1); break;
        case 4: r = com->GetIRData(buf, n, 100); break;
        case 5:
            r = com->PeekIRData(buf, n, 100);
            com->SkipBytes(r == n && buf[0] == 0xFF ? n : 1);
            break;
        case 6: r = com->ReadCom(buf, n); break;
        default: r = com->ReadComWait(buf, n, 20); break;
        }
        if (com->m_nStartPos < 0 || com->m_nStartPos > com->m_nEndPos || com->m_nEndPos > COM_BUF_SIZE)
            __builtin_trap();
        if (r > COM_MAX_FRAME && (op & 7) <= 1) __builtin_trap();  // a frame is at most 19 bytes
        // the stream is used up once the port is empty and a whole program round took nothing
        if (port.BytesWaiting(3) == 0 && r <= 0 && static_cast<size_t>(step) % nProg == nProg - 1) ++idle;
    }
    com->CloseCom();
    return 0;
}
