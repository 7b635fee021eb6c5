// A HID board's flash information blocks as the connect step reads them: the
// flash state (marker block), the sub-type, serial number, default and
// private parameters, hotkey, display, pen tray, EM-to-IR rate, increment and
// sleep blocks, the firmware name, the save counter and calibration points,
// then the records built from them (OEM_FlashInfoToBoardInfo, or the
// old-protocol defaults). Every block comes from a fake collection whose
// answers the input scripts (see CFuzzHid), all waits on the fake clock.
// Input: byte 0 bit 0: 64-byte interface (else 32); bits 1-4: the board type
// (an index into the HID board types); bit 5: read every block whatever the
// flash state says; the rest is the answer script.
#include "fuzz/FuzzDevice.h"
#include "fuzz/FuzzTarget.h"
#include "devices/flash/HidFlashInfo.h"
#include "devices/HidCommands.h"
#include "devices/HidFlash.h"
#include "devices/HidScan.h"

#include <cstring>
#include <memory>

namespace {
const int kBoardTypes[16] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17};
}  // namespace

TOUCHHUB_FUZZ_TARGET(hid_flash_info) {
    if (size < 1) return 0;
    CFuzzDevScope scope;
    const uint8_t flags = data[0];
    const char* path = (flags & 1) ? CFuzzHid::kPath64 : CFuzzHid::kPath32;
    const int reportLen = VXOHid::ReportLenOfPath(path);
    const int type = kBoardTypes[(flags >> 1) & 15];
    scope.World().hid.Load(data + 1, size - 1, reportLen);

    HID_ResetDevTables();
    // one device object for every input, opened and closed each time as the
    // connect step does (its 51 KB report ring is cleared only once)
    static HIDDevice s_dev;
    HIDDevice* dev = &s_dev;
    if (dev->OpenHID(path, HIDKIND_BOARD) <= 0) return 0;
    auto c = std::make_unique<CONNECTINFO>();
    memset(c.get(), 0, sizeof(CONNECTINFO));
    c->boardType = type;
    auto h = std::make_unique<HOTKEYINFO>();
    memset(h.get(), 0, sizeof(HOTKEYINFO));
    FREQINFO f;
    memset(&f, 0, sizeof(f));
    const int state = HID_GetFlashState(dev, type, reportLen);
    HID_SetEMFreqInfoByType(c.get(), &f);
    if (state == 2) {
        HID_SetHotkeyInfo(c.get(), h.get());
        HID_SetSubTypeSnText(c.get());
    }
    if (state == 5 || (flags & 0x20)) {
        auto b = std::make_unique<BOARDINFO>();
        memset(b.get(), 0, sizeof(BOARDINFO));
        b->nBoardType = type;
        auto keys = std::make_unique<KEYINFO>();
        memset(keys.get(), 0, sizeof(KEYINFO));
        if (HID_GetFlashInfo(dev, b.get(), keys.get()) == 0) {
            c->nMaxPoints = b->aucParm[0];
            OEM_FlashInfoToBoardInfo(b.get(), c.get(), h.get());
        }
        char name[16] = {0};
        (void)HID_GetFlashFirmwareNameInfo(dev, name);
        CALPOINT pts[17];
        memset(pts, 0, sizeof(pts));
        (void)HID_SetConnCaliInfo(dev, c.get(), pts);
        (void)HID_GetIncrInfoFromFlash(dev);
    }
    dev->CloseHID();
    HID_ResetDevTables();
    return 0;
}
