// Test reports of a multi-IR frame in device-test mode
// (IRMULTTest_HandleReport) into the two value tables, one after another
// with the averaging state kept. Input: reports, each a control byte (bits
// 0..5 the length 0..63, +1 when bit 6 is set: 64; bit 7 raises a redraw
// request before it) and its bytes.
#include "fuzz/FuzzTarget.h"
#include "fuzz/FuzzSupport.h"
#include "store/Log.h"
#include "devices/DeviceRequests.h"
#include "devices/IRMultTest.h"
#include "irengine/IrEngine.h"

#include <cstring>

TOUCHHUB_FUZZ_TARGET(irtest_report) {
    static const bool s_bSetUp = [] {
        Fuzz_Setup();
        return true;
    }();
    (void)s_bSetUp;
    g_nDebugLevel = 0;
    auto clear = [] {
        std::lock_guard<std::mutex> g(g_mtxMultiIRValue);
        for (int r = 0; r < MULTIIR_TABLE_RCV; ++r) {
            g_mapMultiIRCurValue[r].clear();
            g_mapMultiIRBasicValue[r].clear();
        }
    };
    clear();
    IRMULTTESTAVG avg;
    size_t at = 0;
    while (at < size) {
        const uint8_t ctl = data[at++];
        size_t n = (ctl & 0x40) ? 64 : (ctl & 0x3F);
        if (n > size - at) n = size - at;
        if (ctl & 0x80) IRMULTTest_SetRedrawFlag();
        uint8_t rep[64];
        memset(rep, 0, sizeof(rep));
        memcpy(rep, data + at, n);
        (void)IRMULTTest_HandleReport(n ? rep : nullptr, static_cast<int>(n), avg);
        at += n;
    }
    g_anDevCtrl[DEVCTRL_IRTEST_REDRAW] = -1;
    clear();
    return 0;
}
