// The command servers' receive side on both ports: application, panel and
// raw central-control frames split and glued across receives however the
// input says, every complete frame executed against peripherals whose
// answers the input also gives (the unit's raw answers with any length
// byte); the answers queued are taken off again.
// Input: byte 0 bit 0 the unit present, bit 1 a reader with projector
// control, bits 2..7 the receive-size seed; byte 1..64 the peripherals'
// answer bytes; the rest the received stream (8487, then 8489).
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTarget.h"
#include "boardservices/CentralCtrl.h"
#include "boardservices/CmdServers.h"
#include "devices/EMCom.h"

#include <cstring>

namespace {
uint8_t g_aAnswer[64];
int Unit(uint8_t g, uint8_t v, uint8_t* r) {
    const uint8_t a[11] = {0x7F, 0x08, 0xAA, 0x7E, 0x05, 0x00, 0xFA, g, v, 0xCE, 0xCF};
    memcpy(r, a, 11);
    return g_aAnswer[0] & 1;
}
int Raw(const uint8_t*, uint8_t* a) {
    memcpy(a, g_aAnswer, 64);
    return g_aAnswer[1] & 1;
}
int Nfc(const uint8_t*, uint8_t* a) {
    memcpy(a, g_aAnswer + 2, 7);
    return g_aAnswer[2] & 1;
}
int Panel(const uint8_t*, uint8_t* a) {
    memcpy(a, g_aAnswer + 9, 12);
    return g_aAnswer[3] & 1;
}
int Camera(int) { return 0; }

void Drain() {
    uint8_t b[80];
    int n = 0;
    while (GetFromSendBuffer(b, &n) == 1) FreeAppSendBufferHead();
    while (GetFromCentralCtrlSendBuffer(b, &n) == 1) FreeCentralCtrlSendBufferHead();
}
}  // namespace

TOUCHHUB_FUZZ_TARGET(cmd_frames) {
    Fuzz_Setup();
    if (size < 1 + sizeof(g_aAnswer)) return 0;
    CMDPERIPHERALS per;
    per.unitCommand = Unit;
    per.unitRaw = Raw;
    per.nfcCommand = Nfc;
    per.panelCommand = Panel;
    per.camera = Camera;
    CmdServer_SetPeripherals(per);
    g_com_bIsImDevExists = data[0] & 1;
    g_nNFCDeviceType = (data[0] & 2) ? 2 : 0;
    memcpy(g_aAnswer, data + 1, sizeof(g_aAnswer));
    const uint8_t* p = data + 1 + sizeof(g_aAnswer);
    const size_t total = size - 1 - sizeof(g_aAnswer);
    for (int server = 0; server < 2; ++server) {
        unsigned seed = data[0] >> 2;
        CmdServer_ResetReceived(server);
        size_t left = total;
        const uint8_t* q = p;
        while (left > 0) {
            size_t n = left;
            if (seed != 0) {
                seed = seed * 1103515245u + 12345u;
                n = 1 + (seed >> 16) % 32;
                if (n > left) n = left;
            }
            if (server == CMDSRV_APP) ProcessAppCmdData(q, static_cast<int>(n));
            else ProcessCentralCtrlAppCmdData(q, static_cast<int>(n));
            q += n;
            left -= n;
        }
        CmdServer_ResetReceived(server);
    }
    Drain();
    CmdServer_SetPeripherals(CMDPERIPHERALS());
    g_com_bIsImDevExists = 0;
    g_nNFCDeviceType = 0;
    return 0;
}
