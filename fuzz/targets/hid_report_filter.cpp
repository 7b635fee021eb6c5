// The report filter of an open HID collection: an interface's descriptor
// (split into top-level collections as at enumeration) and raw reports as
// hidraw hands them over, each shaped for every collection the way a handle
// delivers it (report id first, 0 in front for unnumbered interfaces, or
// refused when it belongs to another collection).
// Input: descriptor length (byte 0, 0..255), the descriptor, then reports,
// each as a length byte and its bytes.
#include "fuzz/FuzzTarget.h"
#include "platform/HidBackend.h"
#include "platform/HidDescriptor.h"

#include <vector>

TOUCHHUB_FUZZ_TARGET(hid_report_filter) {
    if (size < 1) return 0;
    const size_t descLen = data[0];
    if (size < 1 + descLen) return 0;
    std::vector<HIDCOLLECTIONINFO> vCols;
    if (HidDesc_Parse(data + 1, descLen, vCols) != 0) return 0;
    const uint8_t* p = data + 1 + descLen;
    size_t left = size - 1 - descLen;
    while (left > 0) {
        const size_t n = p[0] < left - 1 ? p[0] : left - 1;
        // a heap copy of exactly the report, so a read past its end is seen
        const std::vector<uint8_t> raw(p + 1, p + 1 + n);
        for (const HIDCOLLECTIONINFO& col : vCols) {
            // the handles' buffer (64 bytes), a short caller buffer, and one byte
            for (int outLen : {64, 8, 1}) {
                std::vector<uint8_t> out(static_cast<size_t>(outLen));
                const int r = HidReport_Deliver(col, raw.data(), static_cast<int>(raw.size()), out.data(), outLen);
                if (r > outLen) __builtin_trap();  // never more than the caller's buffer
            }
        }
        p += 1 + n;
        left -= 1 + n;
    }
    return 0;
}
