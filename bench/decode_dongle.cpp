// The latency of an IR board behind the RF dongle: the simulated dongle's
// last byte of a wrapped 8-byte point packet (13 bytes at 115200 baud) to the
// IR read thread's call into the pipeline (p50, p99). The board is found and
// connected the real way first: the dongle's probe and node list, then the IR
// handshake wrapped for the node's inner id.
#include "devices/COMDevice.h"
#include "devices/DevTap.h"
#include "devices/IRCom.h"
#include "devices/VXOWireless.h"
#include "tools/boardsim/BoardSimDongle.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {
int64_t NowNs() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

class CLatencyTap : public IDevOutputTap {
public:
    void CursorData(int, const CURSORDATA&) override {
        m_nLast = NowNs();
        ++m_nCount;
    }
    std::atomic<int64_t> m_nLast{0};
    std::atomic<int> m_nCount{0};
};

void BM_DongleIRLatency(benchmark::State& st) {
    boardsim::DONGLEDESC d = *boardsim::FindDongleFamily("dongle");
    boardsim::AddDongleNode(d, "ir");
    d.heartBeatMs = 60000;  // only our packets on the line
    boardsim::CDongleSim sim(d);
    if (sim.Start() != 0) {
        st.SkipWithError("no pty");
        return;
    }
    setenv("TOUCHHUB_EXTRA_SERIAL", sim.Path().c_str(), 1);  // COM 71, board 72
    for (int i = 0; i < MAX_BOARD_NUM; ++i) g_cPool.Slot[i] = -1;
    g_cPool.m_nTotalNum = 0;
    char path[COM_PATH_SIZE] = {0};
    COM_MakePortPath(71, path);
    CLatencyTap tap;
    if (g_cWireless.CheckIfSupportRF(71) != 1 || IRCOM_Scan(71, path, 3, 0, 1) != 0) {
        st.SkipWithError("the dongle's board did not connect");
        unsetenv("TOUCHHUB_EXTRA_SERIAL");
        return;
    }
    const int seq = g_cPool.GetSeqByComNo(72);
    while (seq >= 0 && g_cPool.ConInfo[seq].nStatus != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Dev_SetOutputTap(&tap);
    std::vector<double> lat;
    // 7E 0B id FB, FF mode-0 point x y, CE
    std::vector<uint8_t> fr = {0x7E, 0x0B, 0x01, 0xFB, 0xFF, 0x00, 0x10, 0x00, 0x00, 0x20, 0x00, 0x00, 0xCE};
    const auto period = std::chrono::microseconds(2000);
    auto next = std::chrono::steady_clock::now();
    for (auto _ : st) {
        fr[6] = static_cast<uint8_t>((fr[6] + 1) & 0x7F);
        const int before = tap.m_nCount.load();
        std::this_thread::sleep_until(next);
        next += period;
        sim.SendRaw(fr);
        const int64_t t0 = NowNs();
        while (tap.m_nCount.load() == before) {
            if (NowNs() - t0 > 100000000) break;
            std::this_thread::yield();
        }
        lat.push_back((tap.m_nLast.load() - t0) / 1e6);
        if (std::chrono::steady_clock::now() > next) next = std::chrono::steady_clock::now();
    }
    Dev_SetOutputTap(nullptr);
    if (seq >= 0) {
        g_cPool.ConInfo[seq].nStatus = 1;
        while (g_cPool.GetSeqByComNo(72) >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    g_cWireless.ResetDongle();
    unsetenv("TOUCHHUB_EXTRA_SERIAL");
    std::sort(lat.begin(), lat.end());
    if (!lat.empty()) {
        st.counters["p50_ms"] = lat[lat.size() / 2];
        st.counters["p99_ms"] = lat[std::min(lat.size() - 1, lat.size() * 99 / 100)];
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_DongleIRLatency)->Iterations(2000)->UseRealTime();
}  // namespace
