// The IR tube light test's curve view: one analysis of a complete 1320-step
// curve (noise, maximum, centre, usable range and angles) and one repaint of
// the view with that curve drawn and judged (goals: 20 ms and 5 ms on one core).
// The curve is a synthetic beam (peak 3000, 400 steps wide, noise 100).
#include "app/Startup.h"
#include "devices/IRTube.h"
#include "diagnostics/InfraredLightTest.h"
#include "diagnostics/LightCurveAnalysis.h"
#include "diagnostics/LightImgWidget.h"
#include "tools/boardsim/BoardSimIrTube.h"

#include <QApplication>
#include <QPixmap>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <vector>

namespace {
std::vector<int> Beam(int n) {
    boardsim::IRTUBESIM sim;
    std::vector<int> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = boardsim::IrTubeBeamValue(sim, i, n);
    return v;
}

void BM_LightCurveAnalysis(benchmark::State& state) {
    const std::vector<int> v = Beam(1320);
    LIGHTCURVEPARAM par;
    LIGHTCURVERESULT r;
    for (auto _ : state) benchmark::DoNotOptimize(LightCurve_Analyse(v, par, &r));
    state.counters["ms_per_analysis"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 1e3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LightCurveAnalysis)->Unit(benchmark::kMillisecond);

void BM_LightViewRepaint(benchmark::State& state) {
    const std::vector<int> v = Beam(1320);
    {
        std::lock_guard<std::mutex> g(g_mtxIrTube);
        g_mapIrTubeRotateNumAndValue.clear();
        for (size_t i = 0; i < v.size(); ++i) g_mapIrTubeRotateNumAndValue[static_cast<int>(i)] = v[i];
    }
    InfraredLightTest w;
    LightImgWidget* view = w.View();
    view->SetTotalStepNum(1320);
    view->SetTestRunning(1);
    view->SetNeedAnalyse(1);
    view->SetResetDone(1);  // no turntable here
    QPixmap target(view->size());
    view->render(&target);  // the one repaint that judges the curve
    for (auto _ : state) view->render(&target);
    state.counters["ms_per_repaint"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 1e3, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    std::lock_guard<std::mutex> g(g_mtxIrTube);
    g_mapIrTubeRotateNumAndValue.clear();
}
BENCHMARK(BM_LightViewRepaint)->Unit(benchmark::kMillisecond);
}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TOUCHHUB_HEADLESS", "1", 0);
    QApplication app(argc, argv);
    App_RegisterResources();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
