// Burn jobs on the real clock against the in-process simulated boards: a
// 64 KiB application image over each burn protocol, from the board running
// its application, through the restart into the bootloader (its fixed 5 s
// and 3 s pauses included), every package, the return to the application
// and its confirmation. Reported in seconds per job and packages per second.
#include "devices/flash/BurnProtocol.h"
#include "boardservices/BurnSequences.h"
#include "devices/HidScan.h"
#include "platform/HidSim.h"
#include "tools/boardsim/BoardSimHid.h"
#include "tools/boardsim/BoardSimStdMod.h"

#include <benchmark/benchmark.h>

namespace {
std::vector<uint8_t> Image64K() {
    std::vector<uint8_t> v(64 * 1024);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i * 31 + i / 251);
    return v;
}

void BM_Burn64KApplication(benchmark::State& st) {
    const bool fu = st.range(0) == 2;
    CHidSimBackend sim;
    Plat_SetHid(&sim);
    boardsim::CSimHidBoard board(*boardsim::FindFamily(fu ? "stdmod-fu" : "stdmod-fw"), "bench");
    board.Plug(sim);
    const std::vector<uint8_t> app = Image64K();
    BOARDINFO none;
    memset(&none, 0, sizeof(none));
    KEYINFO keys;
    memset(&keys, 0, sizeof(keys));
    COMMBOARDINFO general;
    memset(&general, 0, sizeof(general));
    for (auto _ : st) {
        g_com_cBurnDev.CloseHID();
        g_com_bBurnConnected = 0;
        const int rc = fu ? FU_BurnToDevice(1, app, general, none) : FW_BurnToDevice(1, app, none, none, keys);
        if (rc != 0) st.SkipWithError("burn failed");
    }
    st.counters["packages/s"] = benchmark::Counter(
        static_cast<double>(fu ? (app.size() + 31) / 32 : (app.size() + 56) / 57) * static_cast<double>(st.iterations()),
        benchmark::Counter::kIsRate);
    g_com_cBurnDev.CloseHID();
    board.Unplug();
    Plat_SetHid(nullptr);
}
BENCHMARK(BM_Burn64KApplication)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
}  // namespace
