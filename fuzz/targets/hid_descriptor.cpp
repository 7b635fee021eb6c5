// A HID report descriptor as hidraw (or the simulator's description file)
// hands it over, split into its top-level collections; every report id the
// collections claim is then asked back through the collection filter.
#include "fuzz/FuzzTarget.h"
#include "platform/HidDescriptor.h"

#include <vector>

TOUCHHUB_FUZZ_TARGET(hid_descriptor) {
    std::vector<HIDCOLLECTIONINFO> vCols;
    if (HidDesc_Parse(data, size, vCols) != 0) return 0;
    for (const HIDCOLLECTIONINFO& col : vCols) {
        for (int id = 0; id < 256; ++id) (void)HidDesc_HasReportId(col, static_cast<uint8_t>(id));
    }
    return 0;
}
