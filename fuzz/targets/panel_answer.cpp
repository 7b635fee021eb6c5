// The control panel's answers on its port: the 12-byte handshake answer
// (7F .. 31 id CF) and the answers to commands, read from the same stream.
// Input: byte 0 bits 0-5: chunk seed of the port; bit 7: the port hangs up
// after the last byte; the rest is what the panel sends.
#include "fuzz/FuzzDevice.h"
#include "fuzz/FuzzTarget.h"
#include "boardservices/ControlPanel.h"

TOUCHHUB_FUZZ_TARGET(panel_answer) {
    if (size < 1) return 0;
    CFuzzDevScope scope;
    scope.World().serial.Load(data + 1, size - 1, data[0] & 0x3F, (data[0] & 0x80) != 0);
    COMDevice dev;
    if (dev.OpenCom("/dev/ttyFUZZ0", 115200) != 1) return 0;
    int id = 0;
    (void)PanelCOM_HandShake(&dev, &id);
    unsigned char f[PANEL_FRAME_LEN], a[PANEL_ANSWER_LEN];
    PANEL_BuildFrame(0x16, f);
    for (int i = 0; i < 8; ++i)
        if (PanelCOM_Control(&dev, f, PANEL_FRAME_LEN, a) != 0) break;
    (void)PANEL_IsHandshakeAnswer(data, static_cast<int>(size), &id);
    dev.CloseCom();
    return 0;
}
