// A HID board's answers to the host's commands, as the connect steps and the
// menu ask them: the handshake, the WB handshake (board type, sub-type,
// firmware fields, the IR axis counts it asks next), the driver version the
// firmware wants, the work mode, the touch-mode switch and the firmware
// reset, each through an open HIDDevice on a fake collection whose answers
// the input scripts (see CFuzzHid), all waits on the fake clock. The
// answer-parsing parts (HID_GetFirmwareInfo, IRHID_GetHardwareInfo,
// EMHID_GetHardwareInfo) also get the script's first 64 bytes as an answer.
// Input: byte 0 bit 0: 64-byte interface (else 32); bit 1: ask the work
// mode; bit 2: switch the touch mode; bit 3: reset the firmware; the rest is
// the answer script.
#include "fuzz/FuzzDevice.h"
#include "fuzz/FuzzTarget.h"
#include "devices/HidCommands.h"
#include "devices/IrHid.h"

#include <cstring>
#include <memory>
#include <vector>

TOUCHHUB_FUZZ_TARGET(hid_commands) {
    if (size < 1) return 0;
    CFuzzDevScope scope;
    const uint8_t flags = data[0];
    const char* path = (flags & 1) ? CFuzzHid::kPath64 : CFuzzHid::kPath32;
    const int reportLen = VXOHid::ReportLenOfPath(path);
    scope.World().hid.Load(data + 1, size - 1, reportLen);

    // the pure parts, on an answer buffer as the connect step holds it (64 bytes)
    {
        std::vector<uint8_t> ans(HID_REPORT_MAX, 0);
        memcpy(ans.data(), data + 1, std::min(size - 1, ans.size()));
        auto ci = std::make_unique<CONNECTINFO>();
        memset(ci.get(), 0, sizeof(CONNECTINFO));
        HID_GetFirmwareInfo(ans.data(), ci.get());
        (void)IRHID_GetHardwareInfo(ans.data(), ci.get());
        IRHID_SetHardwareInfo(ci.get());
        (void)EMHID_GetHardwareInfo(ans.data(), ci.get());
    }

    HID_ResetDevTables();
    // one device object for every input, opened and closed each time as the
    // connect step does (its 51 KB report ring is cleared only once)
    static HIDDevice s_dev;
    HIDDevice* dev = &s_dev;
    if (dev->OpenHID(path, HIDKIND_BOARD) <= 0) return 0;
    uint8_t proto = 0, type = 0;
    (void)HID_HandShake(dev, &proto, reportLen);
    auto ci = std::make_unique<CONNECTINFO>();
    memset(ci.get(), 0, sizeof(CONNECTINFO));
    if (HID_WB_HandShake(dev, ci.get(), &type, reportLen) == 0 && ci->boardType == BOARDTYPE_IR)
        IRHID_SetHardwareInfo(ci.get());
    (void)HID_GetInFwDrvVersion(dev);
    if (flags & 2) (void)HID_WB_SetWorkMode(dev, path, HID_WMODE_DRIVER);
    if (flags & 4) (void)HID_SwitchTouchMode(dev);
    if (flags & 8)
        (void)HID_ResetFirmware(dev);  // closes the device
    dev->CloseHID();
    HID_ResetDevTables();
    return 0;
}
