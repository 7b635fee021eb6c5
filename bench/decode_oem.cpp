// OEM touch frames: reports decoded per second by each decoder (standard
// touch reports, work-mode-1 records; decoder alone, and the standard decoder
// with the point pipeline behind it), and the latency from a report's arrival
// at the HID backend to the input backend call (p50, p99) through the real
// OEMIRMNewTouch_ThreadFn (ring reader, read wait, decoder) and the pipeline,
// against the in-process simulated frame.
#include "store/Folders.h"
#include "store/Log.h"
#include "bench/HidLatency.h"
#include "devices/OemHid.h"
#include "devices/OemTouch.h"
#include "pipeline/Pipeline.h"
#include "tools/boardsim/BoardSimOem.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstring>
#include <mutex>
#include <vector>

namespace {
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
void NullPenLeft(int, int) {}

// One contact moving back and forth across the frame, 200 units (about 6
// pixels) per report, as the frame's standard touch report.
std::vector<uint8_t> Report(int i, bool down = true) {
    const int k = i % 400;
    const int v = 10000 + 200 * (k < 200 ? k : 400 - k);
    const int x = boardsim::IrHidRawOf(v), y = boardsim::IrHidRawOf(v / 2 + 8000);
    std::vector<uint8_t> r(64, 0);
    r[0] = 1;
    r[1] = down ? 0x07 : 0x04;
    r[3] = x & 0xFF;
    r[4] = (x >> 8) & 0xFF;
    r[5] = y & 0xFF;
    r[6] = (y >> 8) & 0xFF;
    r[7] = 40;
    r[9] = 40;
    r[63] = 1;
    return r;
}
// The same contact as a work-mode-1 record.
std::vector<uint8_t> SixByteReport(int i) {
    std::vector<uint8_t> r = Report(i);
    std::vector<uint8_t> s(64, 0);
    s[0] = 1;
    s[1] = 7;
    s[2] = 0;
    memcpy(&s[3], &r[3], 4);
    return s;
}

void ResetPipeline() { benchhid::ResetPipeline(g_cInput); }

template <int (*DECODE)(int, const uint8_t*), std::vector<uint8_t> (*MAKE)(int)>
void DecodeOnly(benchmark::State& state) {
    ResetPipeline();
    OEMIRM_SetSinks(NullPoint, NullPenLeft);
    // a frame in the pool with ten touch points (no pipeline behind the sink)
    CONNECTINFO c;
    memset(&c, 0, sizeof(c));
    c.comNo = 601;
    c.boardType = 8;
    c.nMaxPoints = 10;
    HOTKEYINFO h;
    memset(&h, 0, sizeof(h));
    FREQINFO f;
    memset(&f, 0, sizeof(f));
    g_cPool.AddToPool(c, h, f);
    OEMIRM_ResetDecoder(0);
    std::vector<std::vector<uint8_t>> reps;
    for (int i = 0; i < 400; ++i) reps.push_back(MAKE(i));
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(DECODE(601, reps[i++ % reps.size()].data()));
    OEMIRM_SetSinks(nullptr, nullptr);
    Pool_ResetForTest();
    state.counters["reports_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
std::vector<uint8_t> StdReport(int i) { return Report(i); }
void BM_StdTouchDecodeOnly(benchmark::State& state) { DecodeOnly<OEMIRM_NewStdTouchProc, StdReport>(state); }
void BM_SixByteDecodeOnly(benchmark::State& state) { DecodeOnly<OEMIRM_PressXYPos, SixByteReport>(state); }
BENCHMARK(BM_StdTouchDecodeOnly);
BENCHMARK(BM_SixByteDecodeOnly);

// The standard decoder and the pipeline of a connected, calibrated frame (debug level 0).
void BM_StdTouchDecodeAndPipeline(benchmark::State& state) {
    ResetPipeline();
    CONNECTINFO c;
    memset(&c, 0, sizeof(c));
    c.comNo = 601;
    c.boardType = 8;
    c.nMaxPoints = 10;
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
    OEMIRM_ResetDecoder(0);
    std::vector<std::vector<uint8_t>> reps;
    for (int i = 0; i < 400; ++i) reps.push_back(Report(i));
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(OEMIRM_NewStdTouchProc(601, reps[i++ % reps.size()].data()));
    state.counters["reports_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["pointer_moves"] = static_cast<double>(g_cInput.m_nMoves.load());
    Pool_ResetForTest();
}
BENCHMARK(BM_StdTouchDecodeAndPipeline);

// From CHidSimBackend::SendInput to the input backend's SetCursorPos: the
// frame's read thread OEMIRMNewTouch_ThreadFn and the pipeline.
void BM_ReportToInputLatency(benchmark::State& state) {
    for (auto _ : state) {
        ResetPipeline();
        benchhid::CBenchBoard bb("oem-irmt");
        boardsim::OemSimSetHeartBeatMs(bb.Engine(), 0);
        if (bb.Connect(OEM_Scan) != 0) {
            state.SkipWithError("the simulated frame did not connect");
            break;
        }
        OEMIRM_SetSinks(StampPoint, nullptr);
        const benchhid::MakeReportFn make = [](int i) { return Report(i); };
        if (!bb.WaitReady(make, [] { return g_cProbe.Points(); })) {
            OEMIRM_SetSinks(nullptr, nullptr);
            state.SkipWithError("no point came from the read thread");
            break;
        }
        const benchhid::STEPRUN r = benchhid::StepRun(bb.Board(), make, static_cast<int>(state.range(0)), g_cProbe, g_cInput);
        OEMIRM_SetSinks(nullptr, nullptr);
        benchhid::SetLatencyCounters(state, r.decodeUs, "decode_");
        benchhid::SetLatencyCounters(state, r.moveUs);
        state.counters["no_move"] = r.noMove;  // points the pipeline made no pointer move of
        state.counters["missed"] = r.missed;
        bb.Board().SendInput(Report(0, false));
    }
}
BENCHMARK(BM_ReportToInputLatency)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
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
