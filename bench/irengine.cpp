// The IR recognition engine: time per frame from the bulk read handed to the
// ring (PutOneBulkData) to the end of the frame's processing (EndOneRound and
// the points through the pipeline on the recording input backend), on one
// core. Touch frames with 0, 1, 5 and 10 moving contacts, and baseline
// frames (PC-side acquisition, including the frame that averages the
// snapshots), on a four-sided layout sized like a large frame (80 receivers,
// 366 senders, 25 packets) and on one near the engine's limits (150
// receivers, 1000 senders, 66 packets), and on designs computed by the tube
// geometry and set up through it: the shipped P65W (80 receivers, 366
// senders, 25 packets) and a design near the limits (144 receivers, 654
// senders, 43 packets). Counters: p50 and p99 in
// microseconds (wall), p99 of the thread's CPU time, points handed out per
// frame, frames that ended without a baseline (adaptive restarts).
#include "store/Folders.h"
#include "irengine/PcbDesignDat.h"
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "irengine/IrEngine.h"
#include "pipeline/Injection.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubData.h"
#include "pipeline/Screens.h"
#include "platform/Input.h"
#include "platform/Screens.h"
#include "store/DataFiles.h"
#include "tests/geometry/DesignGen.h"
#include "tests/support/IrEngineLayout.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
CRecordingInput g_cInput;
CFixedScreens g_cScreens({PLATSCREEN{0, 0, 1920, 1080}});
constexpr int kComNo = 701;
constexpr int kBoardTypeIrBulk = 13;

boardsim::IRFRAMELAYOUT NearLimits() { return boardsim::IRFRAMELAYOUT{45, 30, 300, 200, 2000.0, 1333.0}; }

// Layouts by the benchmarks' second argument: 0 and 1 the generator's own,
// 2 the shipped design P65W, 3 a design near the limits (P65W's PCB kind on a
// frame of 2500 x 1500: 4 receivers per PCB allow no more than 144).
const char* DesignOf(int64_t layout) { return layout == 2 ? "P65W" : layout == 3 ? "BENCHMAX" : nullptr; }

// The shipped PCB tables (next to the program, as a build folder has them)
// plus the near-limit design; false when a design is missing.
bool LoadDesigns() {
    static int s_nLoaded = -1;
    if (s_nLoaded >= 0) return s_nLoaded == 1;
    const QString from = QCoreApplication::applicationDirPath() + "/../Config/";
    for (const char* f : {kszCommPcbDat, kszPcbDesignDat})
        QFile::copy(from + f, QString::fromLocal8Bit(g_szConfigPath) + "/" + f);
    ReadCommPcbDat();
    ReadPcbDesignDat();
    int p65 = g_cPcbDesign.FindDesign("P65W");
    if (p65 < 0) {
        fprintf(stderr, "no design P65W: %s holds no pcbdesign.dat\n", from.toLocal8Bit().constData());
        return (s_nLoaded = 0);
    }
    std::unique_ptr<PCBDESIGNINFO> d(new PCBDESIGNINFO(g_cPcbDesign.Design(p65)));   // the record is large
    d->maxx = 2500;
    d->maxy = 1500;
    g_cPcbDesign.AddPcbDesign("BENCHMAX", *d);
    s_nLoaded = 1;
    return true;
}

// The generator and the engine of slot 0 for a layout; null when refused.
std::unique_ptr<boardsim::CIrFrameGen> SetupLayout(int64_t layout, unsigned seed) {
    std::unique_ptr<boardsim::CIrFrameGen> gen;
    if (const char* name = DesignOf(layout)) {
        if (!LoadDesigns()) return nullptr;
        std::unique_ptr<PCBDESIGNINFO> d(new PCBDESIGNINFO);
        if (!g_cPcbDesign.GetParam(name, d.get())) return nullptr;
        gen.reset(new boardsim::CIrFrameGen(DesignTubeTable(*d), seed));
        if (DesignEngineSetup(name, 0) != 1) return nullptr;
        return gen;
    }
    gen.reset(new boardsim::CIrFrameGen(layout ? NearLimits() : LargeIrLayout(), seed));
    if (IrEngineSetup(0, *gen) != 1) return nullptr;
    return gen;
}

// A raw-data board in pool slot 0 with an identity calibration, the pipeline on the recording backend.
void SetupPipeline() {
    ResetServerConfig();
    Pool_ResetForTest();
    PubData_Reset();
    Injection_Reset();
    g_nDebugLevel = 0;
    g_cInput.SetKeep(false);
    g_cInput.Clear();
    Plat_SetInput(&g_cInput);
    Plat_SetScreens(&g_cScreens);
    Pub_FreshScreenInfo();
    CONNECTINFO c;
    memset(&c, 0, sizeof(c));
    c.comNo = kComNo;
    c.boardType = kBoardTypeIrBulk;
    c.connectType = CONN_HID;
    c.FlashUsedTimes = -1;
    HOTKEYINFO h;
    memset(&h, 0, sizeof(h));
    FREQINFO f;
    memset(&f, 0, sizeof(f));
    Pub_BoardConnected(c, h, f);
    CALPOINT p[17];
    memset(p, 0, sizeof(p));
    const int lo = 1024, mid = 16384, hi = 31744;   // the engine's 0..32767 scale
    const CALPOINT pts[9] = {{mid, mid}, {lo, lo}, {mid, lo}, {hi, lo}, {hi, mid}, {hi, hi}, {mid, hi}, {lo, hi}, {lo, mid}};
    for (int i = 0; i < 9; ++i) p[i] = pts[i];
    std::lock_guard<std::mutex> g(g_mtxPipeline);
    g_cPool.SetCalInfo(g_cPool.GetSeqByComNo(kComNo), 17, p);
}

int g_nPoints = 0;
void CountPoint(int comNo, CURSORDATA d) {
    ++g_nPoints;
    Pub_ProcessCursorData(comNo, d);
}

// n contacts circling the frame, 400 frames.
std::vector<std::vector<uint8_t>> MovingFrames(boardsim::CIrFrameGen& gen, int n) {
    const boardsim::IRFRAMELAYOUT& l = gen.Layout();
    std::vector<std::vector<uint8_t>> v;
    for (int f = 0; f < 400; ++f) {
        std::vector<boardsim::IRDISC> c;
        for (int k = 0; k < n; ++k) {
            const double a = 0.01 * f + k * 2 * M_PI / std::max(n, 1);
            const double r = 0.15 + 0.25 * (k % 3) / 2.0;
            c.push_back({l.width / 2 + r * l.width * std::cos(a), l.height / 2 + r * l.height * std::sin(a)});
        }
        v.push_back(gen.Frame(c));
    }
    return v;
}

// CPU time of this thread: on a loaded machine the wall time of a frame also
// holds the time the thread waited for a core.
double ThreadCpuUs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

void Report(benchmark::State& state, std::vector<double>& us, int frames, std::vector<double>* pCpu = nullptr) {
    if (pCpu && !pCpu->empty()) {
        std::sort(pCpu->begin(), pCpu->end());
        state.counters["p99_cpu_us"] = (*pCpu)[std::min(pCpu->size() - 1, pCpu->size() * 99 / 100)];
    }
    std::sort(us.begin(), us.end());
    if (us.empty()) return;
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    state.counters["max_us"] = us.back();
    state.counters["points_per_frame"] = static_cast<double>(g_nPoints) / std::max(frames, 1);
}

// range(0): contacts; range(1): the layout (DesignOf).
void BM_TouchFrame(benchmark::State& state) {
    SetupPipeline();
    IREngine_ResetAll();
    IRENGINESINKS k;
    k.point = CountPoint;
    IREngine_SetSinks(k);
    std::unique_ptr<boardsim::CIrFrameGen> pGen = SetupLayout(state.range(1), 11);
    if (!pGen) {
        state.SkipWithError("layout refused");
        return;
    }
    boardsim::CIrFrameGen& gen = *pGen;
    for (int i = 0; i < 31; ++i) IrEngineFeed(0, gen.Frame({}));
    const auto frames = MovingFrames(gen, static_cast<int>(state.range(0)));
    g_nPoints = 0;
    int rebase = 0, i = 0;
    std::vector<double> us, cpu;
    for (auto _ : state) {
        const std::vector<uint8_t>& f = frames[i++ % frames.size()];
        const double c0 = ThreadCpuUs();
        const auto t0 = Clock::now();
        g_cBulkBuffer[0].PutOneBulkData(0, static_cast<int>(f.size()), f.data());
        while (IREngine_ProcessOneEntry(0)) {
        }
        const double d = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        cpu.push_back(ThreadCpuUs() - c0);
        state.SetIterationTime(d / 1e6);
        us.push_back(d);
        if (g_cBaseInfo[0].m_stHeader.getBaseOK != 1) ++rebase;
    }
    Report(state, us, i, &cpu);
    state.counters["baseline_restarts"] = rebase;
    IREngine_ResetAll();
}
BENCHMARK(BM_TouchFrame)
    ->ArgsProduct({{0, 1, 5, 10}, {0, 1, 2, 3}})
    ->Iterations(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Baseline acquisition frames; a finished baseline is restarted between two frames.
void BM_BaselineFrame(benchmark::State& state) {
    SetupPipeline();
    IREngine_ResetAll();
    std::unique_ptr<boardsim::CIrFrameGen> pGen = SetupLayout(state.range(0), 12);
    if (!pGen) {
        state.SkipWithError("layout refused");
        return;
    }
    boardsim::CIrFrameGen& gen = *pGen;
    std::vector<std::vector<uint8_t>> frames;
    for (int f = 0; f < 64; ++f) frames.push_back(gen.Frame({}));
    g_nPoints = 0;
    int i = 0;
    std::vector<double> us;
    for (auto _ : state) {
        if (g_cBaseInfo[0].m_stHeader.getBaseOK == 1) g_cBulkBuffer[0].SetStatus(BULKSTATUS_BASE);
        const std::vector<uint8_t>& f = frames[i++ % frames.size()];
        const auto t0 = Clock::now();
        g_cBulkBuffer[0].PutOneBulkData(0, static_cast<int>(f.size()), f.data());
        while (IREngine_ProcessOneEntry(0)) {
        }
        const double d = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        state.SetIterationTime(d / 1e6);
        us.push_back(d);
    }
    Report(state, us, i);
    IREngine_ResetAll();
}
BENCHMARK(BM_BaselineFrame)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Iterations(620)->UseManualTime()->Unit(benchmark::kMicrosecond);
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    snprintf(g_szConfigPath, sizeof(g_szConfigPath), "%s", dir.path().toLocal8Bit().constData());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CloseLogFiles();
    return 0;
}
