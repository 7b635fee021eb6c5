// IR HID boards: reports decoded per second (decoder alone, and decoder with
// the point pipeline behind it), and the latency from a report's arrival at
// the HID backend to the input backend call (p50, p99) through the real read
// thread, ring reader, decoder and pipeline, against the in-process simulator.
#include "store/Folders.h"
#include "store/Log.h"
#include "bench/HidLatency.h"
#include "devices/DeviceRequests.h"
#include "devices/IrHid.h"
#include "pipeline/Pipeline.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstring>
#include <mutex>
#include <vector>

namespace {
using Clock = benchhid::Clock;
benchhid::CStampInput g_cInput;

void NullPoint(int, CURSORDATA d) { benchmark::DoNotOptimize(d); }

// The decoder's sink in the latency run: stamps the decode, then the pipeline
// takes the point, then the probe counts it with the pointer moves made so far.
benchhid::CPointProbe g_cProbe;
void StampPoint(int comNo, CURSORDATA d) {
    const long long at = benchhid::NowNs();
    Pub_ProcessCursorData(comNo, d);
    g_cProbe.Point(at, g_cInput.m_nMoves.load());
}
void NullPenLeft(int) {}

// A stroke back and forth across the board, 200 units (about 6 pixels) per report.
std::vector<uint8_t> Report(int i, bool down = true) {
    const int k = i % 400;
    const int v = 10000 + 200 * (k < 200 ? k : 400 - k);
    return boardsim::IrHidTouchReport({static_cast<uint8_t>(down ? 7 : 2), 0, boardsim::IrHidRawOf(v),
                                       boardsim::IrHidRawOf(v / 2 + 8000)},
                                      {0, 0, 0, 0});
}

void ResetPipeline() { benchhid::ResetPipeline(g_cInput); }

// Decoder only: every report goes to a sink that keeps nothing.
void BM_DecodeOnly(benchmark::State& state) {
    ResetPipeline();
    IRHID_SetSinks(NullPoint, NullPenLeft);
    IRHID_ResetDecoder(MAX_BOARD_NUM);
    std::vector<std::vector<uint8_t>> reps;
    for (int i = 0; i < 400; ++i) reps.push_back(Report(i));
    size_t i = 0;
    for (auto _ : state) {
        double x = 0, y = 0;
        char rover = 0;
        const auto& r = reps[i++ % reps.size()];
        benchmark::DoNotOptimize(IRHID_PressXYPos(601, r.data(), 32, &x, &y, nullptr, &rover));
    }
    IRHID_SetSinks(nullptr, nullptr);
    state.counters["reports_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeOnly);

// Decoder and pipeline of a connected, calibrated board (debug level 0).
void BM_DecodeAndPipeline(benchmark::State& state) {
    ResetPipeline();
    CONNECTINFO c;
    memset(&c, 0, sizeof(c));
    c.comNo = 601;
    c.connectType = CONN_HID;
    c.FlashUsedTimes = -1;
    HOTKEYINFO h;
    memset(&h, 0, sizeof(h));
    FREQINFO f;
    memset(&f, 0, sizeof(f));
    Pub_BoardConnected(c, h, f);
    int pts[17][2];
    boardsim::IrHidCalibrationPoints(pts);
    CALPOINT cp[17];
    for (int k = 0; k < 17; ++k) cp[k] = CALPOINT{pts[k][0], pts[k][1]};
    {
        std::lock_guard<std::mutex> g(g_mtxPipeline);
        g_cPool.SetCalInfo(g_cPool.GetSeqByComNo(601), 17, cp);
    }
    IRHID_ResetDecoder(0);
    std::vector<std::vector<uint8_t>> reps;
    for (int i = 0; i < 400; ++i) reps.push_back(Report(i));
    size_t i = 0;
    for (auto _ : state) {
        double x = 0, y = 0;
        char rover = 0;
        const auto& r = reps[i++ % reps.size()];
        benchmark::DoNotOptimize(IRHID_PressXYPos(601, r.data(), 32, &x, &y, nullptr, &rover));
    }
    state.counters["reports_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["pointer_moves"] = static_cast<double>(g_cInput.m_nMoves.load());
    Pool_ResetForTest();
}
BENCHMARK(BM_DecodeAndPipeline);

// From CHidSimBackend::SendInput to the input backend's SetCursorPos: the
// board's read thread (ring reader, read wait, decoder) and the pipeline.
void BM_ReportToInputLatency(benchmark::State& state) {
    for (auto _ : state) {
        ResetPipeline();
        benchhid::CBenchBoard bb("irhid");
        if (bb.Connect(HID_Scan) != 0) {
            state.SkipWithError("the simulated board did not connect");
            break;
        }
        IRHID_SetSinks(StampPoint, nullptr);
        const benchhid::MakeReportFn make = [](int i) { return Report(i); };
        if (!bb.WaitReady(make, [] { return g_cProbe.Points(); })) {
            IRHID_SetSinks(nullptr, nullptr);
            state.SkipWithError("no point came from the read thread");
            break;
        }
        const benchhid::STEPRUN r = benchhid::StepRun(bb.Board(), make, static_cast<int>(state.range(0)), g_cProbe, g_cInput);
        IRHID_SetSinks(nullptr, nullptr);
        benchhid::SetLatencyCounters(state, r.decodeUs, "decode_");
        benchhid::SetLatencyCounters(state, r.moveUs);
        state.counters["no_move"] = r.noMove;  // points the pipeline made no pointer move of
        state.counters["missed"] = r.missed;
        bb.Board().SendInput(Report(0, false));
    }
}
BENCHMARK(BM_ReportToInputLatency)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// How long a calibration write-back pauses touches: the board draws (a
// report every 10 ms) while the read thread writes a calibration (config mode, start, three blocks,
// end, driver mode); the longest gap between two decoded reports, and the
// time from the request to its confirmed result.
std::vector<long long> g_vDecodeTimes;
std::mutex g_mtxDecodeTimes;
void TimePoint(int, CURSORDATA) {
    std::lock_guard<std::mutex> g(g_mtxDecodeTimes);
    g_vDecodeTimes.push_back(Clock::now().time_since_epoch().count());
}
void BM_WriteBackPause(benchmark::State& state) {
    for (auto _ : state) {
        ResetPipeline();
        benchhid::CBenchBoard bb("irhid");
        if (bb.Connect(HID_Scan) != 0 || !bb.WaitRunning()) {
            state.SkipWithError("the simulated board did not connect");
            break;
        }
        {
            std::lock_guard<std::mutex> g(g_mtxDecodeTimes);
            g_vDecodeTimes.clear();
        }
        IRHID_SetSinks(TimePoint, nullptr);
        const int seq = g_cPool.GetSeqByComNo(601);
        CALPOINT cp[17];
        memcpy(cp, g_cPool.CalInfo[seq].CalPoints, sizeof(cp));
        // the board's own stroke: it stops while the board is in config mode, as a board does
        std::vector<boardsim::STROKEPOINT> line;
        boardsim::LoadScript("line", line);
        for (auto& p : line) p.down = 1;
        bb.Engine().SetStroke(line, true);
        const auto start = Clock::now();
        Clock::time_point raised, done;
        bool asked = false, finished = false;
        while (Clock::now() - start < std::chrono::milliseconds(4000)) {
            if (!asked && Clock::now() - start > std::chrono::milliseconds(500)) {
                Pub_SaveCalibrateParm(601, 17, cp, 0);
                SaveHIDCalibrateInfoToFlash_Start(seq);
                raised = Clock::now();
                asked = true;
            }
            if (asked && !finished && SaveHIDCalibrateInfoToFlash_Status(seq) != 1) {
                done = Clock::now();
                finished = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        IRHID_SetSinks(nullptr, nullptr);
        long long gap = 0;
        {
            std::lock_guard<std::mutex> g(g_mtxDecodeTimes);
            for (size_t k = 1; k < g_vDecodeTimes.size(); ++k)
                gap = std::max(gap, g_vDecodeTimes[k] - g_vDecodeTimes[k - 1]);
        }
        state.counters["pause_ms"] = std::chrono::duration<double, std::milli>(Clock::duration(gap)).count();
        state.counters["write_ms"] = finished ? std::chrono::duration<double, std::milli>(done - raised).count() : -1;
        state.counters["result"] = SaveHIDCalibrateInfoToFlash_Status(seq);
    }
}
BENCHMARK(BM_WriteBackPause)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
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
