// An OEM touch frame's answers to the host's commands: the connection of a
// frame found by the scan (handshake, flash state, board information blocks,
// calibration, registration) or, on an open frame, the handshake, flash
// reads, the work-mode and touch-mode switches and a calibration save. Every
// answer comes from a fake collection whose answers the input scripts (see
// CFuzzHid), all waits on the fake clock.
// Input: byte 0 bit 0: the scan's connection (else the single commands);
// bit 1: set the work mode; bit 2: switch the touch mode; bit 3: save a
// calibration; the rest is the answer script.
#include "fuzz/FuzzDevice.h"
#include "fuzz/FuzzTarget.h"
#include "devices/HidCommands.h"
#include "devices/HidScan.h"
#include "devices/OemFlash.h"
#include "devices/OemHid.h"
#include "devices/OemTouch.h"
#include "pipeline/Pipeline.h"

#include <cstring>
#include <memory>

namespace {
// The scan registers the frame but starts no read thread here.
int NoThread(int, unsigned (*)(void*)) { return 0; }
}  // namespace

TOUCHHUB_FUZZ_TARGET(oem_answers) {
    if (size < 1) return 0;
    CFuzzDevScope scope;
    const uint8_t flags = data[0];
    scope.World().hid.Load(data + 1, size - 1, OEM_REPORT_LEN);
    HID_ResetDevTables();
    HidScan_Reset();
    OEM_SetThreadStarter(NoThread);
    if (flags & 1) {
        HID_ScanDevToList();
        HID_ScanDevToList();
        for (int n = 0; n < HID_DEVTABLE_SIZE; ++n)
            if (strcmp(g_com_stHidDevInfo[n].path, CFuzzHid::kPath64) == 0) (void)OEM_Scan(n);
        Pub_BoardDisconnected(COMNO_HID_BASE);
    } else {
        // one device object for every input (its 51 KB report ring is cleared only once)
        static HIDDevice s_dev;
        HIDDevice* dev = &s_dev;
        if (dev->OpenHID(CFuzzHid::kPath64, HIDKIND_BOARD) > 0) {
            uint8_t hs[OEM_HANDSHAKE_LEN] = {0};
            (void)OEM_HandShake(dev, hs, OEM_HANDSHAKE_LEN);
            (void)OEM_GetFlashState(dev);
            auto b = std::make_unique<BOARDINFO>();
            auto k = std::make_unique<KEYINFO>();
            memset(b.get(), 0, sizeof(BOARDINFO));
            memset(k.get(), 0, sizeof(KEYINFO));
            if (OEM_GetFlashInfo(dev, b.get(), k.get()) == 0) {
                auto c = std::make_unique<CONNECTINFO>();
                memset(c.get(), 0, sizeof(CONNECTINFO));
                HOTKEYINFO h;
                memset(&h, 0, sizeof(h));
                OEM_FlashInfoToBoardInfo(b.get(), c.get(), &h);
            }
            CALPOINT pts[OEM_CAL_POINTS];
            (void)OEM_GetCalibrateInfo(dev, pts);
            if (flags & 2) (void)OEM_SetWorkMode(dev, OEM_WMODE_STDTOUCH);
            if (flags & 4) (void)OEM_SwitchTouchMode(dev);
            if (flags & 8) (void)OEM_SaveCalibrateInfo(dev, 0, pts);
            dev->CloseHID();
        }
    }
    OEM_SetThreadStarter(nullptr);
    HidScan_Reset();
    HID_ResetDevTables();
    return 0;
}
