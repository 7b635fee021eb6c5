// EM pen boards on HID: reports decoded per second (a pen stroke, decoder
// alone), and through the real read thread of an "emhid" board at 200 Hz
// against the in-process simulator: the time from a report's arrival at the
// HID backend to the pipeline call it causes (as the serial EM benchmark
// measures), p50 and p99, the reports that never reached the pipeline, and
// the pointer moves the pipeline made of them.
#include "app/Folders.h"
#include "app/Log.h"
#include "app/ServerConfig.h"
#include "devices/DevTap.h"
#include "devices/DeviceScan.h"
#include "devices/EMPenDecoder.h"
#include "devices/EmHid.h"
#include "devices/HidScan.h"
#include "pipeline/Injection.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubData.h"
#include "pipeline/Screens.h"
#include "platform/HidSim.h"
#include "platform/Input.h"
#include "platform/Screens.h"
#include "tools/boardsim/BoardSimEm.h"
#include "tools/boardsim/BoardSimHid.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// Counts the pointer moves.
class CCountInput : public CRecordingInput {
public:
    void SetCursorPos(int x, int y) override {
        CRecordingInput::SetCursorPos(x, y);
        ++m_nMoves;
    }
    std::atomic<long> m_nMoves{0};
};
CCountInput g_cInput;

// Stamps every point the device layer hands to the pipeline.
class CStampTap : public IDevOutputTap {
public:
    void CursorData(int, const CURSORDATA&) override {
        m_nLastAt = Clock::now().time_since_epoch().count();
        ++m_nCount;
    }
    std::atomic<long long> m_nLastAt{0};
    std::atomic<long> m_nCount{0};
};
CFixedScreens g_cScreens({PLATSCREEN{0, 0, 1920, 1080}});

// Pen-down frames along a line, 200 units (6 pixels) apart.
std::vector<uint8_t> Frame(const boardsim::BOARDDESC& d, int i) {
    boardsim::EMSTEP s;
    s.pen = boardsim::EmPen::Down;
    s.x = 10000 + 200 * (i % 200);
    s.y = 30000;
    return boardsim::EmStepReport(d, s);
}

void ResetPipeline() {
    ResetServerConfig();
    Pool_ResetForTest();
    PubData_Reset();
    Injection_Reset();
    g_cInput.SetKeep(false);
    g_cInput.Clear();
    Plat_SetInput(&g_cInput);
    Plat_SetScreens(&g_cScreens);
    Pub_FreshScreenInfo();
}

void BM_DecodeOnly(benchmark::State& state) {
    ResetPipeline();
    const boardsim::BOARDDESC& d = *boardsim::FindFamily("emhid");
    CONNECTINFO ci;
    memset(&ci, 0, sizeof(ci));
    ci.boardType = 1;
    ci.firmwareType[1] = 3;
    FREQINFO f;
    EMHID_SetFREQInfo(&ci, &f);
    std::vector<std::vector<uint8_t>> reps;
    for (int i = 0; i < 400; ++i) reps.push_back(Frame(d, i));
    size_t i = 0;
    // a comNo outside the pool: the pipeline drops the points at its entry
    for (auto _ : state) {
        const auto& r = reps[i++ % reps.size()];
        benchmark::DoNotOptimize(EMHID_DecodeReport(799, -1, r.data(), static_cast<int>(r.size()), &f, 1));
    }
    state.counters["reports_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeOnly);

void BM_EmHid200HzLatency(benchmark::State& state) {
    for (auto _ : state) {
        ResetPipeline();
        CHidSimBackend sim;
        Plat_SetHid(&sim);
        COM_ResetDevLists();
        HidScan_Reset();
        boardsim::CSimHidBoard board(*boardsim::FindFamily("emhid"), "bench");
        board.Plug(sim);
        boardsim::EmSetSilent(board.Engine(), true);
        HID_ScanDevToList();
        HID_ScanDevToList();
        if (HID_Scan(0) != 0) {
            state.SkipWithError("the simulated board did not connect");
            break;
        }
        while (board.Engine().WorkMode() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int n = static_cast<int>(state.range(0));
        CStampTap tap;
        Dev_SetOutputTap(&tap);
        g_cInput.m_nMoves = 0;
        std::vector<double> lat;
        long lost = 0;
        const auto start = Clock::now();
        for (int i = 0; i < n; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(5000LL * i));
            const long before = tap.m_nCount.load();
            const long long sentAt = Clock::now().time_since_epoch().count();
            board.SendInput(Frame(board.Engine().Desc(), i));
            // a report that has not reached the pipeline within 50 ms counts as lost
            const auto until = Clock::now() + std::chrono::milliseconds(50);
            while (tap.m_nCount.load() == before && Clock::now() < until) std::this_thread::yield();
            if (tap.m_nCount.load() == before) {
                ++lost;
                continue;
            }
            lat.push_back((tap.m_nLastAt.load() - sentAt) / 1000.0);
        }
        std::sort(lat.begin(), lat.end());
        if (!lat.empty()) {
            state.counters["p50_us"] = lat[lat.size() / 2];
            state.counters["p99_us"] = lat[lat.size() * 99 / 100];
            state.counters["max_us"] = lat.back();
        }
        state.counters["reports"] = static_cast<double>(n);
        state.counters["reports_lost"] = static_cast<double>(lost);
        state.counters["pointer_moves"] = static_cast<double>(g_cInput.m_nMoves.load());
        Dev_SetOutputTap(nullptr);
        for (int s = 0; s < MAX_BOARD_NUM; ++s)
            if (g_cPool.Slot[s] == 1) __atomic_store_n(&g_cPool.ConInfo[s].nStatus, THREAD_STOP, __ATOMIC_RELEASE);
        while (g_cPool.m_nTotalNum != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        board.Unplug();
        Plat_SetHid(nullptr);
    }
}
// 6000 reports: 30 s at 200 Hz
BENCHMARK(BM_EmHid200HzLatency)->Arg(6000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    snprintf(g_szConfigPath, sizeof(g_szConfigPath), "%s", dir.path().toLocal8Bit().constData());
    g_nDebugLevel = 0;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CloseLogFiles();
    return 0;
}
