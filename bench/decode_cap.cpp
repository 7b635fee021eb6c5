// Capacitive boards: reports decoded per second (ten contacts and two,
// decoder alone), and through the real capacitive read thread at ten
// contacts x 200 Hz against the in-process "cap" simulator: the time from a
// report's arrival at the HID backend to its last contact handed to the
// pipeline (which gives the input backend what it gets), p50 and p99, and the
// contacts lost.
#include "app/Folders.h"
#include "app/Log.h"
#include "app/ServerConfig.h"
#include "devices/DeviceScan.h"
#include "devices/HidScan.h"
#include "devices/IRMultHid.h"
#include "devices/LxCcdCapHid.h"
#include "pipeline/Injection.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubData.h"
#include "pipeline/Screens.h"
#include "platform/HidSim.h"
#include "platform/Input.h"
#include "platform/Screens.h"
#include "tools/boardsim/BoardSimHid.h"
#include "tools/boardsim/BoardSimCcdCap.h"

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
// The pipeline keeps pointers to these two after a benchmark returns, so they are globals and not
// locals of a run.
CRecordingInput g_cInput;
CFixedScreens g_cScreens({PLATSCREEN{0, 0, 1920, 1080}});

void NullPoint(int, CURSORDATA d) { benchmark::DoNotOptimize(d); }
void NullPenLeft(int) {}

// n contacts moving down the board, 100 units per report.
std::vector<uint8_t> Report(int i, int n, bool down = true) {
    std::vector<boardsim::STROKECONTACT> c;
    // y runs from 10000 to 49900 and starts again after 400 reports; x goes from 4000 for the
    // first contact to 58000 for the tenth.
    const int y = 10000 + 100 * (i % 400);
    for (int k = 0; k < n; ++k) c.push_back({k, 4000 + 6000 * k, y, down ? 1 : 0});
    return boardsim::CcdCapTouchReport(c, 64, 10);
}

void ResetPipeline() {
    ResetServerConfig();
    Pool_ResetForTest();
    PubData_Reset();
    Injection_Reset();
    g_cInput.SetKeep(false);
    g_cInput.Clear();
    Plat_SetInput(&g_cInput);
    // The screens have to be set before the refresh below, which takes the screen data from them.
    Plat_SetScreens(&g_cScreens);
    Pub_FreshScreenInfo();
}

void BM_DecodeOnly(benchmark::State& state) {
    ResetPipeline();
    // Both sinks are replaced by empty ones, so the timing ends at the decoder and no pipeline
    // work is counted.
    IRMULTSINKS k;
    k.point = NullPoint;
    k.penLeft = NullPenLeft;
    IRMULTHID_SetSinks(k);
    const int n = static_cast<int>(state.range(0));
    std::vector<std::vector<uint8_t>> reps;
    // Built ahead, so the timed loop only decodes. 400 reports are one full cycle of y, so going
    // round the list gives the same sequence as counting on.
    for (int i = 0; i < 400; ++i) reps.push_back(Report(i, n));
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(CAPHID_DecodeReport(601, 0, reps[i++ % reps.size()].data(), 64));
    IRMULTHID_SetSinks(IRMULTSINKS());
    state.counters["reports_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["points_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeOnly)->Arg(2)->Arg(10);

// The latency run: the sink stamps every tenth contact (a report's last) after the pipeline took it.
constexpr int kContacts = 10;
std::vector<long long> g_vDoneAt;
std::atomic<long> g_nContacts{0};
void StampPoint(int comNo, CURSORDATA d) {
    Pub_ProcessCursorData(comNo, d);
    // The index follows arrivals, not report numbers: contact 10 stamps entry 0, contact 20 entry
    // 1, and contact 25 stamps nothing. Contacts beyond the planned reports are counted but not
    // stamped.
    const long n = ++g_nContacts;
    if (n % kContacts == 0 && static_cast<size_t>(n / kContacts - 1) < g_vDoneAt.size())
        g_vDoneAt[static_cast<size_t>(n / kContacts - 1)] = Clock::now().time_since_epoch().count();
}

void BM_TenContacts200HzLatency(benchmark::State& state) {
    for (auto _ : state) {
        ResetPipeline();
        CHidSimBackend sim;
        Plat_SetHid(&sim);
        COM_ResetDevLists();
        HidScan_Reset();
        boardsim::CSimHidBoard board(*boardsim::FindFamily("cap"), "bench");
        boardsim::CcdCapSetHeartBeatMs(board.Engine(), 0);
        board.Plug(sim);
        // The scan connects a board from the device list, so the list is refreshed first, twice as
        // in the program; 0 from the scan means the read thread was started.
        HID_ScanDevToList();
        HID_ScanDevToList();
        if (HID_Scan(0) != 0) {
            state.SkipWithError("the simulated board did not connect");
            break;
        }
        while (board.Engine().WorkMode() != 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int n = static_cast<int>(state.range(0));
        // The stamps are sized and the count cleared before the sink goes in, because from then on
        // the read thread writes to both.
        g_vDoneAt.assign(static_cast<size_t>(n), 0);
        std::vector<long long> sentAt(static_cast<size_t>(n), 0);
        g_nContacts = 0;
        IRMULTSINKS k;
        k.point = StampPoint;
        IRMULTHID_SetSinks(k);
        // 200 Hz on the wall clock, each report sent at its own time
        const auto start = Clock::now();
        for (int i = 0; i < n; ++i) {
            // Each time is reckoned from the start, so a late report does not shift the ones after
            // it: report 3 is due at 15 ms in any case.
            std::this_thread::sleep_until(start + std::chrono::microseconds(5000LL * i));
            // Taken before the report is built, so the latency includes building it.
            sentAt[static_cast<size_t>(i)] = Clock::now().time_since_epoch().count();
            board.SendInput(Report(i, kContacts));
        }
        // Contacts still on their way get up to 500 ms; the wait ends early once all have arrived,
        // 120000 for 12000 reports.
        const auto end = Clock::now() + std::chrono::milliseconds(500);
        while (g_nContacts.load() < static_cast<long>(n) * kContacts && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The stamping sink goes out before the results are read, so the closing report below adds
        // nothing to the count.
        IRMULTHID_SetSinks(IRMULTSINKS());
        std::vector<double> lat;
        // A report whose entry is still 0 was never completed and gives no latency; it shows in
        // points_lost instead. Nanoseconds are divided down to microseconds.
        for (int i = 0; i < n; ++i)
            if (g_vDoneAt[static_cast<size_t>(i)] != 0)
                lat.push_back((g_vDoneAt[static_cast<size_t>(i)] - sentAt[static_cast<size_t>(i)]) / 1000.0);
        std::sort(lat.begin(), lat.end());
        if (!lat.empty()) {
            state.counters["p50_us"] = lat[lat.size() / 2];
            // For 12000 values this is index 11880; the division keeps it below the size for any
            // list that is not empty.
            state.counters["p99_us"] = lat[lat.size() * 99 / 100];
            state.counters["max_us"] = lat.back();
        }
        state.counters["points"] = static_cast<double>(g_nContacts.load());
        state.counters["points_lost"] = static_cast<double>(static_cast<long>(n) * kContacts - g_nContacts.load());
        state.counters["points_per_s"] =
            g_nContacts.load() / std::chrono::duration<double>(Clock::now() - start).count();
        // Lifts all ten contacts before the thread is stopped, so none stays down.
        board.SendInput(Report(0, kContacts, false));
        // The simulator and the board are locals of this pass, so every board thread is told to
        // stop and the pool must be empty before they go. The last 50 ms let a thread that has
        // already unregistered finish.
        for (int s = 0; s < MAX_BOARD_NUM; ++s)
            if (g_cPool.Slot[s] == 1) __atomic_store_n(&g_cPool.ConInfo[s].nStatus, THREAD_STOP, __ATOMIC_RELEASE);
        while (g_cPool.m_nTotalNum != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        board.Unplug();
        Plat_SetHid(nullptr);
    }
}
// 12000 reports: one minute at 200 Hz
BENCHMARK(BM_TenContacts200HzLatency)->Arg(12000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The config folder is a temporary one, deleted when main returns. The log files are closed
    // before that.
    QTemporaryDir dir;
    snprintf(g_szConfigPath, sizeof(g_szConfigPath), "%s", dir.path().toLocal8Bit().constData());
    g_nDebugLevel = 0;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CloseLogFiles();
    return 0;
}
