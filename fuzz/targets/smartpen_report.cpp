// The smart-pen receiver's side of the wire: its handshake answers
// (HID_SmartPenHandShake) and the reports its read thread hands on
// (SmartPen_HandleReport), each passed with exactly the bytes received.
// Input: the fake HID's answer script (see fuzz/FuzzDevice.h) is the whole
// input, so the handshake and every heart-beat answer the host writes take
// their replies from it; the same bytes, read as reports (a length byte
// 0..64 and its bytes), go to the read thread's report handling. Key presses
// reach a counting handler.
#include "fuzz/FuzzDevice.h"
#include "fuzz/FuzzTarget.h"
#include "boardservices/SmartPen.h"
#include "boardservices/SmartPenScan.h"

#include <vector>

namespace {
int CountKey(int) { return 0; }
}  // namespace

TOUCHHUB_FUZZ_TARGET(smartpen_report) {
    if (size < 1) return 0;
    CFuzzDevScope scope;
    scope.World().hid.Load(data, size, 64);
    SmartPen_SetKeyHandler(CountKey);
    HIDDevice dev;
    if (dev.OpenHID(CFuzzHid::kPath64, HIDKIND_RECEIVER) > 0) {
        (void)HID_SmartPenHandShake(&dev, dev.ReportLen());
        const uint8_t* p = data;
        size_t left = size;
        while (left > 0) {
            size_t n = p[0] < 64 ? p[0] : 64;
            if (n > left - 1) n = left - 1;
            const std::vector<uint8_t> report(p + 1, p + 1 + n);
            (void)SmartPen_HandleReport(&dev, report.data(), static_cast<int>(n));
            p += 1 + n;
            left -= 1 + n;
        }
        dev.CloseHID();
    }
    SmartPen_SetKeyHandler(nullptr);
    return 0;
}
