// IR frames on USB interrupt transfers: the latency of a point report from
// the simulated frame's send to the call into the pipeline (p50, p99) through
// the real USB backend and read thread, and the read thread's CPU time while
// the frame is idle.
#include "devices/DevTap.h"
#include "devices/IRUsb.h"
#include "pipeline/ConnectPool.h"
#include "tools/boardsim/BoardSimUsb.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {
// Times every contact the read thread hands on.
class CLatencyTap : public IDevOutputTap {
public:
    void CursorData(int, const CURSORDATA&) override {
        m_nLast = std::chrono::steady_clock::now().time_since_epoch().count();
        ++m_nCount;
    }
    std::atomic<int64_t> m_nLast{0};
    std::atomic<int> m_nCount{0};
};
}  // namespace

// An IR frame on USB interrupt transfers: the simulated frame in a simulator
// folder sends 8-byte point reports every 2 ms into a running USB read thread;
// each report's latency is from the simulator's send to the pipeline call.
namespace {
void BM_IRUsbLatency(benchmark::State& st) {
    char tmpl[] = "/tmp/touchhub-bench-usb-XXXXXX";
    if (!mkdtemp(tmpl)) {
        st.SkipWithError("no temp folder");
        return;
    }
    const char* oldDir = getenv("TOUCHHUB_SIM_DIR");
    const std::string keep = oldDir ? oldDir : "";
    setenv("TOUCHHUB_SIM_DIR", tmpl, 1);
    boardsim::USBSIMDESC d = *boardsim::FindUsbFamily("irusb");
    d.heartBeatMs = 600000;
    boardsim::CUsbBoardSim sim(d, tmpl, "bench");
    if (sim.Start() != 0) {
        st.SkipWithError("simulator did not start");
        return;
    }
    for (int i = 0; i < MAX_BOARD_NUM; ++i) g_cPool.Slot[i] = -1;
    CONNECTINFO& ci = g_cPool.ConInfo[0];
    memset(&ci, 0, sizeof(ci));
    ci.comNo = 301;
    ci.connectType = 1;
    ci.subType = 0x3001;
    snprintf(ci.sDeviceName, sizeof(ci.sDeviceName), "/dev/vxowb-usb0");
    g_cPool.Slot[0] = 1;
    g_cPool.m_nTotalNum = 1;
    CLatencyTap tap;
    Dev_SetOutputTap(&tap);
    std::thread th([] { IRUSB_ThreadFn(&g_cPool.ConInfo[0]); });
    while (__atomic_load_n(&ci.nStatus, __ATOMIC_ACQUIRE) != 2 || sim.Connections() < 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<double> lat;
    int i = 0;
    const auto period = std::chrono::microseconds(2000);
    auto next = std::chrono::steady_clock::now();
    for (auto _ : st) {
        ++i;
        const int before = tap.m_nCount.load();
        std::this_thread::sleep_until(next);
        next += period;
        sim.SendReport({0xFF, 0x00, static_cast<uint8_t>(i & 0x7F), 0, 0, 0x20, 0, 0});
        const int64_t t0 = sim.LastSendNs();
        while (tap.m_nCount.load() == before) {
            if (std::chrono::steady_clock::now().time_since_epoch().count() - t0 > 100000000) break;
            std::this_thread::yield();
        }
        lat.push_back((tap.m_nLast.load() - t0) / 1e6);
        if (std::chrono::steady_clock::now() > next) next = std::chrono::steady_clock::now();
    }
    __atomic_store_n(&ci.nStatus, 1, __ATOMIC_RELEASE);
    th.join();
    Dev_SetOutputTap(nullptr);
    sim.Stop();
    rmdir(tmpl);
    if (oldDir) setenv("TOUCHHUB_SIM_DIR", keep.c_str(), 1);
    else unsetenv("TOUCHHUB_SIM_DIR");
    g_cPool.Slot[0] = -1;
    g_cPool.m_nTotalNum = 0;
    std::sort(lat.begin(), lat.end());
    if (!lat.empty()) {
        st.counters["p50_ms"] = lat[lat.size() / 2];
        st.counters["p99_ms"] = lat[std::min(lat.size() - 1, lat.size() * 99 / 100)];
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_IRUsbLatency)->Iterations(2000)->UseRealTime();

// An idle USB IR frame (connected, sending nothing): the read thread's CPU
// time over 3 s of wall time, in percent of one core.
void BM_IRUsbIdleCpu(benchmark::State& st) {
    char tmpl[] = "/tmp/touchhub-bench-usb-XXXXXX";
    if (!mkdtemp(tmpl)) {
        st.SkipWithError("no temp folder");
        return;
    }
    setenv("TOUCHHUB_SIM_DIR", tmpl, 1);
    boardsim::USBSIMDESC d = *boardsim::FindUsbFamily("irusb");
    d.heartBeatMs = 600000;
    boardsim::CUsbBoardSim sim(d, tmpl, "idle");
    if (sim.Start() != 0) {
        st.SkipWithError("simulator did not start");
        return;
    }
    for (int i = 0; i < MAX_BOARD_NUM; ++i) g_cPool.Slot[i] = -1;
    CONNECTINFO& ci = g_cPool.ConInfo[0];
    memset(&ci, 0, sizeof(ci));
    ci.comNo = 301;
    ci.connectType = 1;
    ci.subType = 0x3001;
    snprintf(ci.sDeviceName, sizeof(ci.sDeviceName), "/dev/vxowb-usb0");
    g_cPool.Slot[0] = 1;
    g_cPool.m_nTotalNum = 1;
    std::thread th([] { IRUSB_ThreadFn(&g_cPool.ConInfo[0]); });
    while (__atomic_load_n(&ci.nStatus, __ATOMIC_ACQUIRE) != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    clockid_t cid;
    pthread_getcpuclockid(th.native_handle(), &cid);
    double pct = 0;
    for (auto _ : st) {
        timespec a{}, b{};
        clock_gettime(cid, &a);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        clock_gettime(cid, &b);
        const double cpu = (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9;
        pct = cpu / 3.0 * 100.0;
    }
    __atomic_store_n(&ci.nStatus, 1, __ATOMIC_RELEASE);
    th.join();
    sim.Stop();
    rmdir(tmpl);
    unsetenv("TOUCHHUB_SIM_DIR");
    g_cPool.Slot[0] = -1;
    g_cPool.m_nTotalNum = 0;
    st.counters["cpu_pct"] = pct;
}
BENCHMARK(BM_IRUsbIdleCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
}  // namespace
