// The point pipeline: points per second through Pub_ProcessCursorData with the
// recording input backend (debug level 0 and 7), latency per point (p50, p99),
// and, with 4 or 8 threads feeding as many boards at 200 reports/s each (some
// of them tapping), the share of points that never ended their turn (lost)
// and the time a point spends in Pub_ProcessCursorData, its wait for a turn
// included.
#include "store/Folders.h"
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "pipeline/Injection.h"
#include "pipeline/OrderedOutput.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubData.h"
#include "pipeline/Screens.h"
#include "platform/Input.h"
#include "platform/Screens.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {
CRecordingInput g_cInput;
// Points whose turn ended (the turn observer): a point sent and not counted
// here was lost on its way.
std::atomic<long> g_nPointTurns{0};
void CountPointTurn(int, int penType) {
    if (penType >= 0) ++g_nPointTurns;
}
CFixedScreens g_cScreens({PLATSCREEN{0, 0, 1920, 1080}});

void IdentityPoints(CALPOINT* p) {
    const int lo = 2048, mid = 32768, hi = 63488;
    const CALPOINT pts[9] = {{mid, mid}, {lo, lo}, {mid, lo}, {hi, lo}, {hi, mid}, {hi, hi}, {mid, hi}, {lo, hi}, {lo, mid}};
    memset(p, 0, sizeof(CALPOINT) * 17);
    for (int i = 0; i < 9; ++i) p[i] = pts[i];
}

// Resets the pipeline and registers boards 601.. of kind 0 (IR) with a calibration.
void Setup(int boards) {
    ResetServerConfig();
    Pool_ResetForTest();
    PubData_Reset();
    Injection_Reset();
    g_cInput.SetKeep(false);
    g_cInput.Clear();
    Plat_SetInput(&g_cInput);
    Plat_SetScreens(&g_cScreens);
    Pub_FreshScreenInfo();
    g_nPointTurns = 0;
    Pub_SetTurnObserver(CountPointTurn);
    CALPOINT p[17];
    IdentityPoints(p);
    for (int b = 0; b < boards; ++b) {
        CONNECTINFO c;
        memset(&c, 0, sizeof(c));
        c.comNo = 601 + b;
        c.boardType = 0;
        c.connectType = CONN_HID;
        c.FlashUsedTimes = -1;
        HOTKEYINFO h;
        memset(&h, 0, sizeof(h));
        FREQINFO f;
        memset(&f, 0, sizeof(f));
        Pub_BoardConnected(c, h, f);
        std::lock_guard<std::mutex> g(g_mtxPipeline);
        g_cPool.SetCalInfo(g_cPool.GetSeqByComNo(c.comNo), 17, p);
    }
}

CURSORDATA Point(int i) {
    CURSORDATA d;
    memset(&d, 0, sizeof(d));
    d.penID = 1;
    d.penType = PENTYPE_DOWN;
    // A slow stroke back and forth across the board.
    const int k = i % 400;
    d.x = 10000 + 100 * (k < 200 ? k : 400 - k);
    d.y = 20000 + 50 * (k < 200 ? k : 400 - k);
    return d;
}

void BM_ProcessCursorData(benchmark::State& state) {
    Setup(1);
    g_nDebugLevel = static_cast<int>(state.range(0));
    std::vector<double> lat;
    lat.reserve(1 << 20);
    int i = 0;
    for (auto _ : state) {
        const CURSORDATA d = Point(i++);
        const auto t0 = std::chrono::steady_clock::now();
        Pub_ProcessCursorData(601, d);
        const auto t1 = std::chrono::steady_clock::now();
        if (lat.size() < lat.capacity()) lat.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    g_nDebugLevel = 0;
    std::sort(lat.begin(), lat.end());
    if (!lat.empty()) {
        state.counters["p50_us"] = lat[lat.size() / 2];
        state.counters["p99_us"] = lat[lat.size() * 99 / 100];
    }
    state.counters["points_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["injected_events"] = static_cast<double>(g_cInput.Count());
}
BENCHMARK(BM_ProcessCursorData)->Arg(0)->Arg(7)->Unit(benchmark::kMicrosecond);

// 4 read threads, one board each, 200 reports/s each (5 ms apart), for 2 s.
// Argument 1: 0 all boards report in phase (worst case), 1 their reports are
// spread over the 5 ms period (boards are not synchronised).
void BM_TryLockDrops(benchmark::State& state) {
    const bool spread = state.range(1) != 0;
    for (auto _ : state) {
        Setup(4);
        g_nDebugLevel = static_cast<int>(state.range(0));
        std::atomic<long> sent{0};
        std::vector<std::thread> threads;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (int b = 0; b < 4; ++b) {
            threads.emplace_back([b, end, spread, &sent] {
                int i = 0;
                auto next = std::chrono::steady_clock::now() + std::chrono::microseconds(spread ? 1250 * b : 0);
                std::this_thread::sleep_until(next);
                while (std::chrono::steady_clock::now() < end) {
                    Pub_ProcessCursorData(601 + b, Point(i++));
                    ++sent;
                    next += std::chrono::milliseconds(5);
                    std::this_thread::sleep_until(next);
                }
            });
        }
        for (std::thread& t : threads) t.join();
        g_nDebugLevel = 0;
        state.counters["sent"] = static_cast<double>(sent.load());
        const long lost = sent.load() - g_nPointTurns.load();
        state.counters["dropped"] = static_cast<double>(lost);
        state.counters["drop_share_pct"] = 100.0 * lost / std::max(1L, sent.load());
    }
}
BENCHMARK(BM_TryLockDrops)->Args({0, 0})->Args({0, 1})->Args({7, 0})->Args({7, 1})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same boards, but every board taps: 3 reports on one spot, then its
// read thread releases the pen. The release of the main pen clicks the mouse
// (three downs 1 ms apart and an up). Arguments: portable (one down instead
// of three), the number of boards (threads).
void BM_TryLockDropsWithTaps(benchmark::State& state) {
    const int boards = static_cast<int>(state.range(1));
    for (auto _ : state) {
        Setup(boards);
        g_stCfgCommon.portable = static_cast<int>(state.range(0));
        std::atomic<long> sent{0};
        std::vector<std::vector<double>> lat(static_cast<size_t>(boards));
        std::vector<std::thread> threads;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (int b = 0; b < boards; ++b) {
            threads.emplace_back([b, boards, end, &sent, &lat] {
                std::vector<double>& mine = lat[static_cast<size_t>(b)];
                mine.reserve(1000);
                int i = 0;
                auto next = std::chrono::steady_clock::now() + std::chrono::microseconds(5000 / boards * b);
                std::this_thread::sleep_until(next);
                while (std::chrono::steady_clock::now() < end) {
                    CURSORDATA d = Point(0);
                    d.x += 3000 * b;
                    const auto t0 = std::chrono::steady_clock::now();
                    Pub_ProcessCursorData(601 + b, d);
                    const auto t1 = std::chrono::steady_clock::now();
                    mine.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
                    ++sent;
                    if (++i % 3 == 0) Pub_PenLeftBoard(601 + b, 0, 0, 0, 0, 0);
                    next += std::chrono::milliseconds(5);
                    std::this_thread::sleep_until(next);
                }
            });
        }
        for (std::thread& t : threads) t.join();
        std::vector<double> all;
        for (const auto& v : lat) all.insert(all.end(), v.begin(), v.end());
        std::sort(all.begin(), all.end());
        if (!all.empty()) {
            state.counters["p50_us"] = all[all.size() / 2];
            state.counters["p99_us"] = all[all.size() * 99 / 100];
            state.counters["max_us"] = all.back();
        }
        state.counters["sent"] = static_cast<double>(sent.load());
        const long lost = sent.load() - g_nPointTurns.load();
        state.counters["dropped"] = static_cast<double>(lost);
        state.counters["drop_share_pct"] = 100.0 * lost / std::max(1L, sent.load());
    }
}
BENCHMARK(BM_TryLockDropsWithTaps)
    ->Args({0, 4})
    ->Args({1, 4})
    ->Args({0, 8})
    ->Args({1, 8})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;  // the logs of debug level 7 go here
    snprintf(g_szConfigPath, sizeof(g_szConfigPath), "%s", dir.path().toLocal8Bit().constData());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CloseLogFiles();
    return 0;
}
