// Eight boards at once through the real scan and read threads on the
// in-process HID backend, the pipeline and the recording input backend:
// 2 IR HID boards (one of them tapping: three reports on one spot, then the
// pen lifts, and its release clicks the mouse), 2 multi-touch IR frames with
// 10 contacts, 2 capacitive boards with 10 contacts, 1 EM pen board and 1
// standard-module board with 6 contacts (one report each), every board at
// 200 reports/s, all in phase. Measured: the time from a report's arrival at
// the HID backend to its last contact's pipeline turn having ended (the
// contact handed to the output), p50, p99 and max over all reports, per family
// and for the tapping board alone (its read thread plays its own clicks, so
// its next reports wait for them), and the contacts lost.
#include "store/Folders.h"
#include "store/Log.h"
#include "bench/HidLatency.h"
#include "devices/DeviceScan.h"
#include "devices/HidScan.h"
#include "pipeline/OrderedOutput.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubData.h"
#include "tools/boardsim/BoardSimCcdCap.h"
#include "tools/boardsim/BoardSimEm.h"
#include "tools/boardsim/BoardSimIrMult.h"
#include "tools/boardsim/BoardSimStdMod.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {
using benchhid::Clock;
using benchhid::NowNs;

// The recording backend (counting only) that also counts the clicks' presses.
class CClickInput : public CRecordingInput {
public:
    void MouseEvent(unsigned flags, int data) override {
        if (flags == PLAT_MOUSE_LEFTDOWN) ++m_nLeftDowns;
        CRecordingInput::MouseEvent(flags, data);
    }
    std::atomic<long> m_nLeftDowns{0};
};
CClickInput g_cInput;

enum class Kind { IrHid, IrMult, Cap, Em, StdMod };

struct LOADBOARD {
    const char* family;
    Kind kind;
    int contacts;  // contacts per down report
    bool taps;
    std::unique_ptr<boardsim::CSimHidBoard> sim;
    int comNo = -1;
    benchhid::CPointProbe probe;
    std::vector<long long> sentAt;  // per down report
    std::atomic<long> warm{0};      // contacts during the warm-up
};

std::vector<std::unique_ptr<LOADBOARD>> g_vBoards;
std::atomic<bool> g_bMeasuring{false};

// Every ended turn of a contact going down is a contact handed to the output.
void OnTurn(int comNo, int penType) {
    if (penType != PENTYPE_DOWN) return;
    for (auto& b : g_vBoards) {
        if (b->comNo != comNo) continue;
        if (g_bMeasuring.load(std::memory_order_acquire)) b->probe.Point(NowNs());
        else ++b->warm;
        return;
    }
}

// Report i of a board; down false: every contact lifted. A tapping board's
// every fourth report is its lift.
bool IsDown(const LOADBOARD& b, int i) { return !b.taps || i % 4 != 3; }

std::vector<uint8_t> MakeReport(const LOADBOARD& b, int idx, int i, bool down) {
    const int k = i % 200;
    switch (b.kind) {
    case Kind::IrHid: {
        const int v = b.taps ? 30000 : 10000 + 100 * k;  // a tap stays on its spot
        const int y = 8000 + 20000 * (idx % 2);
        return boardsim::IrHidTouchReport({static_cast<uint8_t>(down ? 7 : 2), 0, boardsim::IrHidRawOf(v),
                                           boardsim::IrHidRawOf(y + 40 * k)},
                                          {0, 0, 0, 0});
    }
    case Kind::IrMult: {
        std::vector<boardsim::IRMCONTACT> c;
        for (int n = 0; n < b.contacts; ++n) c.push_back({n, down ? 1 : 0, 4000 + 6000 * n, 10000 + 100 * k});
        return boardsim::IrMultTouchReport(c);
    }
    case Kind::Cap: {
        std::vector<boardsim::STROKECONTACT> c;
        for (int n = 0; n < b.contacts; ++n) c.push_back({n, 4000 + 6000 * n, 30000 + 100 * k, down ? 1 : 0});
        return boardsim::CcdCapTouchReport(c, 64, 10);
    }
    case Kind::Em: {
        boardsim::EMSTEP s;
        s.pen = down ? boardsim::EmPen::Down : boardsim::EmPen::Hover;
        s.x = 10000 + 200 * k;
        s.y = 50000;
        return boardsim::EmStepReport(b.sim->Engine().Desc(), s);
    }
    case Kind::StdMod: {
        std::vector<boardsim::STDCONTACT> c;
        for (int n = 0; n < b.contacts; ++n)
            c.push_back({n, boardsim::IrHidRawOf(6000 + 9000 * n), boardsim::IrHidRawOf(20000 + 100 * k), down ? 1 : 0});
        return boardsim::StdModTouchFrame(c)[0];
    }
    }
    return {};
}

void AddBoard(const char* family, Kind kind, int contacts, bool taps) {
    auto b = std::make_unique<LOADBOARD>();
    b->family = family;
    b->kind = kind;
    b->contacts = contacts;
    b->taps = taps;
    b->sim = std::make_unique<boardsim::CSimHidBoard>(*boardsim::FindFamily(family),
                                                      "load" + std::to_string(g_vBoards.size()));
    if (kind == Kind::Em) boardsim::EmSetSilent(b->sim->Engine(), true);
    g_vBoards.push_back(std::move(b));
}

bool AllRunning(int n) {
    int running = 0;
    for (int s = 0; s < MAX_BOARD_NUM; ++s)
        if (g_cPool.Slot[s] == 1 && __atomic_load_n(&g_cPool.ConInfo[s].nStatus, __ATOMIC_ACQUIRE) == THREAD_RUNNING)
            ++running;
    return running >= n;
}

template <class F>
bool WaitUntil(F cond, int ms) {
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Sends rounds [first, first + n) of every board, round r at start + r x 5 ms
// (all boards in phase), stamping each down report when measuring.
void SendRounds(int first, int n, bool measure) {
    const auto start = Clock::now();
    std::vector<std::vector<std::vector<uint8_t>>> reps(g_vBoards.size());
    for (size_t b = 0; b < g_vBoards.size(); ++b)
        for (int r = 0; r < n; ++r)
            reps[b].push_back(MakeReport(*g_vBoards[b], static_cast<int>(b), first + r, IsDown(*g_vBoards[b], first + r)));
    for (int r = 0; r < n; ++r) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(5000LL * r));
        for (size_t b = 0; b < g_vBoards.size(); ++b) {
            LOADBOARD& lb = *g_vBoards[b];
            if (measure && IsDown(lb, first + r)) lb.sentAt.push_back(NowNs());
            lb.sim->SendInput(reps[b][static_cast<size_t>(r)]);
        }
    }
}

void LiftAll() {
    for (size_t b = 0; b < g_vBoards.size(); ++b)
        g_vBoards[b]->sim->SendInput(MakeReport(*g_vBoards[b], static_cast<int>(b), 0, false));
}

// Stops every board thread, waits until they have unregistered, unplugs the boards.
void StopBoards() {
    Pub_SetTurnObserver(nullptr);
    for (int s = 0; s < MAX_BOARD_NUM; ++s)
        if (g_cPool.Slot[s] == 1) __atomic_store_n(&g_cPool.ConInfo[s].nStatus, THREAD_STOP, __ATOMIC_RELEASE);
    WaitUntil([] { return g_cPool.m_nTotalNum == 0; }, 10000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (auto& b : g_vBoards) b->sim->Unplug();
    g_vBoards.clear();
    Plat_SetHid(nullptr);
}

void BM_EightBoards200Hz(benchmark::State& state) {
    for (auto _ : state) {
        benchhid::ResetPipeline(g_cInput);
        g_nTotalConnectNum = MAX_BOARD_NUM;
        CHidSimBackend hid;
        Plat_SetHid(&hid);
        COM_ResetDevLists();
        HidScan_Reset();
        g_vBoards.clear();
        AddBoard("irhid", Kind::IrHid, 1, true);  // first: its pen is the main pen, so its lifts click
        AddBoard("irhid", Kind::IrHid, 1, false);
        AddBoard("irmult", Kind::IrMult, 10, false);
        AddBoard("irmult", Kind::IrMult, 10, false);
        AddBoard("cap", Kind::Cap, 10, false);
        AddBoard("cap", Kind::Cap, 10, false);
        AddBoard("emhid", Kind::Em, 1, false);
        AddBoard("stdmod-fu", Kind::StdMod, 6, false);
        for (auto& b : g_vBoards) b->sim->Plug(hid);
        HID_ScanDevToList();
        HID_ScanDevToList();
        const int n = static_cast<int>(g_vBoards.size());
        // The scan's own loop connects every listed board; like the scan
        // thread's next cycles, a second and third pass take any it missed.
        for (int pass = 0; pass < 3 && g_cPool.m_nTotalNum < n; ++pass) HIDDEV_Scan();
        for (auto& b : g_vBoards) {
            for (int s = 0; s < MAX_BOARD_NUM; ++s)
                if (g_cPool.Slot[s] == 1 && b->sim->Path() == g_cPool.ConInfo[s].sDeviceName) b->comNo = g_cPool.ConInfo[s].comNo;
        }
        std::string missing;
        for (auto& b : g_vBoards)
            if (b->comNo < 0) missing += std::string(" ") + b->family;
        if (!missing.empty() || !WaitUntil([n] { return AllRunning(n); }, 10000)) {
            StopBoards();
            state.SkipWithError(("boards not connected or not running:" + missing).c_str());
            break;
        }
        Pub_SetTurnObserver(OnTurn);
        // Warm-up: half a second of reports, then every contact lifted.
        SendRounds(0, 100, false);
        LiftAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        LiftAll();  // an EM pen lifts at its second report without it
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::string silent;
        for (auto& b : g_vBoards)
            if (b->warm.load() == 0) silent += std::string(" ") + b->family;
        if (!silent.empty()) {
            StopBoards();
            state.SkipWithError(("no contact from:" + silent).c_str());
            break;
        }
        const int rounds = static_cast<int>(state.range(0));
        for (auto& b : g_vBoards) {
            int downs = 0;
            for (int r = 0; r < rounds; ++r) downs += IsDown(*b, r) ? 1 : 0;
            b->probe.Start(downs, b->contacts);
            b->sentAt.clear();
            b->sentAt.reserve(static_cast<size_t>(downs));
        }
        // The tapping board touches first, so that its pen starts as the main
        // pen and its lifts click. (Whenever another board's pen is given the
        // main pen's number while the tap is lifted, that pen drives the mouse
        // from then on and the taps stop clicking: "clicks" says how many came.)
        g_vBoards[0]->sim->SendInput(MakeReport(*g_vBoards[0], 0, 0, true));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const long clicks0 = g_cInput.m_nLeftDowns.load();
        g_bMeasuring = true;
        SendRounds(0, rounds, true);
        long expected = 0;
        for (auto& b : g_vBoards) expected += static_cast<long>(b->sentAt.size()) * b->contacts;
        auto got = [] {
            long p = 0;
            for (auto& b : g_vBoards) p += b->probe.Points();
            return p;
        };
        WaitUntil([&] { return got() >= expected; }, 500);
        g_bMeasuring = false;
        std::vector<double> all;
        std::map<std::string, std::vector<double>> byFamily;
        for (auto& b : g_vBoards) {
            for (size_t i = 0; i < b->sentAt.size(); ++i) {
                const long long done = b->probe.DoneAt(static_cast<int>(i));
                if (done == 0) continue;
                const double us = (done - b->sentAt[i]) / 1000.0;
                all.push_back(us);
                byFamily[std::string(b->family) + (b->taps ? "-tap" : "")].push_back(us);
            }
        }
        benchhid::SetLatencyCounters(state, all);
        for (auto& f : byFamily) benchhid::SetLatencyCounters(state, f.second, f.first + "_");
        state.counters["contacts"] = static_cast<double>(expected);
        state.counters["contacts_lost"] = static_cast<double>(expected - got());
        state.counters["clicks"] = static_cast<double>(g_cInput.m_nLeftDowns.load() - clicks0) / 3.0;
        LiftAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        StopBoards();
    }
}
// 12000 rounds: one minute at 200 Hz
BENCHMARK(BM_EightBoards200Hz)->Arg(12000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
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
