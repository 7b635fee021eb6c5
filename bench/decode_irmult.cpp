// Multi-touch IR frames: reports decoded per second (ten contacts and two,
// decoder alone), and through the real report-mode read thread at ten
// contacts x 200 Hz against the in-process simulator: the time from a
// report's arrival at the HID backend to its last contact handed to the
// pipeline (which gives the input backend what it gets), p50 and p99, and the
// contacts lost.
#include "store/Folders.h"
#include "store/Log.h"
#include "bench/HidLatency.h"
#include "devices/IRMultHid.h"
#include "pipeline/Pipeline.h"
#include "tools/boardsim/BoardSimIrMult.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <vector>

namespace {
benchhid::CStampInput g_cInput;

void NullPoint(int, CURSORDATA d) { benchmark::DoNotOptimize(d); }
void NullPenLeft(int) {}

// n contacts moving down the board, 100 units per report.
std::vector<uint8_t> Report(int i, int n, bool down = true) {
    std::vector<boardsim::IRMCONTACT> c;
    const int y = 10000 + 100 * (i % 400);
    for (int k = 0; k < n; ++k) c.push_back({k, down ? 1 : 0, 4000 + 6000 * k, y});
    return boardsim::IrMultTouchReport(c);
}

void ResetPipeline() { benchhid::ResetPipeline(g_cInput); }

void BM_DecodeOnly(benchmark::State& state) {
    ResetPipeline();
    IRMULTSINKS k;
    k.point = NullPoint;
    k.penLeft = NullPenLeft;
    IRMULTHID_SetSinks(k);
    const int n = static_cast<int>(state.range(0));
    std::vector<std::vector<uint8_t>> reps;
    for (int i = 0; i < 400; ++i) reps.push_back(Report(i, n));
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(IRMULTHID_PressXYPos(601, 0, reps[i++ % reps.size()].data(), 8));
    IRMULTHID_SetSinks(IRMULTSINKS());
    state.counters["reports_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["points_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeOnly)->Arg(2)->Arg(10);

// The latency run: the sink hands every contact to the pipeline, then to the
// probe, which stamps each report's tenth (its last).
constexpr int kContacts = 10;
benchhid::CPointProbe g_cProbe;
void StampPoint(int comNo, CURSORDATA d) {
    Pub_ProcessCursorData(comNo, d);
    g_cProbe.Point(benchhid::NowNs());
}

void BM_TenContacts200HzLatency(benchmark::State& state) {
    for (auto _ : state) {
        ResetPipeline();
        benchhid::CBenchBoard bb("irmult");
        if (bb.Connect(HID_Scan) != 0) {
            state.SkipWithError("the simulated frame did not connect");
            break;
        }
        IRMULTSINKS k;
        k.point = StampPoint;
        IRMULTHID_SetSinks(k);
        const benchhid::MakeReportFn make = [](int i) { return Report(i, kContacts); };
        if (!bb.WaitReady(make, [] { return g_cProbe.Points(); })) {
            IRMULTHID_SetSinks(IRMULTSINKS());
            state.SkipWithError("no contact came from the read thread");
            break;
        }
        // 200 Hz on the wall clock, each report sent at its own time
        const int n = static_cast<int>(state.range(0));
        const benchhid::PACEDRUN r = benchhid::PacedRun(bb.Board(), make, n, 5000, kContacts, g_cProbe);
        benchhid::SetLatencyCounters(state, r.latUs);
        state.counters["points"] = static_cast<double>(r.points);
        state.counters["points_lost"] = static_cast<double>(r.expected - r.points);
        state.counters["points_per_s"] = r.points / r.seconds;
        bb.Board().SendInput(Report(0, kContacts, false));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        IRMULTHID_SetSinks(IRMULTSINKS());
    }
}
// 12000 reports: one minute at 200 Hz
BENCHMARK(BM_TenContacts200HzLatency)->Arg(12000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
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
