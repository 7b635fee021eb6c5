// EM pen boards on HID: reports decoded per second (a pen stroke, decoder
// alone), and through the real read thread of an "emhid" board at 200 Hz
// against the in-process simulator: the time from a report's arrival at the
// HID backend to the pipeline call it causes (as the serial EM benchmark
// measures), p50, p99 and max, the reports whose point never reached the
// pipeline, and the pointer moves the pipeline made of them.
#include "store/Folders.h"
#include "store/Log.h"
#include "bench/HidLatency.h"
#include "devices/DevTap.h"
#include "devices/EMPenDecoder.h"
#include "devices/EmHid.h"
#include "tools/boardsim/BoardSimEm.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace {
benchhid::CStampInput g_cInput;

// Hands every point the device layer gives the pipeline to the probe.
class CStampTap : public IDevOutputTap {
public:
    explicit CStampTap(benchhid::CPointProbe& probe) : m_rProbe(probe) {}
    void CursorData(int, const CURSORDATA&) override { m_rProbe.Point(benchhid::NowNs()); }

private:
    benchhid::CPointProbe& m_rProbe;
};

// Pen-down frames along a line, 200 units (6 pixels) apart.
std::vector<uint8_t> Frame(const boardsim::BOARDDESC& d, int i) {
    boardsim::EMSTEP s;
    s.pen = boardsim::EmPen::Down;
    s.x = 10000 + 200 * (i % 200);
    s.y = 30000;
    return boardsim::EmStepReport(d, s);
}

void ResetPipeline() { benchhid::ResetPipeline(g_cInput); }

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
        benchhid::CBenchBoard bb("emhid");
        boardsim::EmSetSilent(bb.Engine(), true);
        if (bb.Connect(HID_Scan) != 0) {
            state.SkipWithError("the simulated board did not connect");
            break;
        }
        benchhid::CPointProbe probe;
        CStampTap tap(probe);
        Dev_SetOutputTap(&tap);
        const boardsim::BOARDDESC& d = bb.Engine().Desc();
        const benchhid::MakeReportFn make = [&d](int i) { return Frame(d, i); };
        if (!bb.WaitReady(make, [&probe] { return probe.Points(); })) {
            Dev_SetOutputTap(nullptr);
            state.SkipWithError("no point came from the read thread");
            break;
        }
        g_cInput.m_nMoves = 0;
        const int n = static_cast<int>(state.range(0));
        const benchhid::PACEDRUN r = benchhid::PacedRun(bb.Board(), make, n, 5000, 1, probe);
        Dev_SetOutputTap(nullptr);
        benchhid::SetLatencyCounters(state, r.latUs);
        state.counters["reports"] = static_cast<double>(n);
        state.counters["reports_lost"] = static_cast<double>(r.expected - r.points);
        // the pipeline moves the pointer for about one pen-down point in five (its rate limit): not a loss
        state.counters["pointer_moves"] = static_cast<double>(g_cInput.m_nMoves.load());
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
