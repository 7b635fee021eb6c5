#pragma once
// The latency harness the HID board benchmarks share: a simulated board on
// the in-process HID backend connected through the real scan and read
// thread, a probe that counts and stamps the points the device layer hands
// on, and two ways of driving it:
//  - paced: report i leaves the simulator at start + i x period (200 Hz is
//    5000 us) whatever happened to the ones before; report i is done when
//    the (i+1) x k-th point arrived (k points per report), so a report whose
//    points never came shows up as points lost at the end, not as a stall;
//  - one at a time: a report, the wait for its point, a pause.
// Timing starts only once the read thread is in its loop: a thread that is
// still in its work-mode exchange when the first reports come (the EM
// thread's takes 250 ms after the board already took the mode) keeps them in
// its ring and decodes them after the exchange, which is start-up, not
// latency; and pen reports sent during the exchange would bury its answer.
#include "store/ServerConfig.h"
#include "devices/DeviceScan.h"
#include "devices/HidScan.h"
#include "pipeline/Injection.h"
#include "pipeline/PubData.h"
#include "pipeline/Screens.h"
#include "platform/HidSim.h"
#include "platform/Input.h"
#include "platform/Screens.h"
#include "tools/boardsim/BoardSimHid.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace benchhid {
using Clock = std::chrono::steady_clock;
using MakeReportFn = std::function<std::vector<uint8_t>(int)>;

inline long long NowNs() { return Clock::now().time_since_epoch().count(); }

// The recording backend that also stamps the time of every pointer move.
class CStampInput : public CRecordingInput {
public:
    void SetCursorPos(int x, int y) override {
        m_nLast = NowNs();
        ++m_nMoves;
        CRecordingInput::SetCursorPos(x, y);
    }
    std::atomic<long> m_nMoves{0};
    std::atomic<long long> m_nLast{0};
};

// A fresh pipeline that gives its output to `input` (counting only) on one 1920x1080 screen.
inline void ResetPipeline(CRecordingInput& input) {
    static CFixedScreens s_cScreens({PLATSCREEN{0, 0, 1920, 1080}});
    ResetServerConfig();
    Pool_ResetForTest();
    PubData_Reset();
    Injection_Reset();
    input.SetKeep(false);
    input.Clear();
    Plat_SetInput(&input);
    Plat_SetScreens(&s_cScreens);
    Pub_FreshScreenInfo();
}

// Counts the points a run's reports give and stamps each report's last one.
class CPointProbe {
public:
    // A run of nReports reports of nPerReport points each; counts back to 0.
    void Start(int nReports, int nPerReport) {
        m_nReports = nReports > 0 ? nReports : 0;
        m_nPer = nPerReport > 0 ? nPerReport : 1;
        m_pDoneAt = std::make_unique<std::atomic<long long>[]>(static_cast<size_t>(m_nReports) + 1);
        for (int i = 0; i <= m_nReports; ++i) m_pDoneAt[i] = 0;
        m_nPoints = 0;
        m_nLastAt = 0;
        m_nMovesAfter = 0;
    }
    // One point handed on, at `at`; movesAfter: the pointer moves counted once the pipeline took it.
    void Point(long long at, long movesAfter = 0) {
        m_nLastAt = at;
        m_nMovesAfter = movesAfter;
        const long n = m_nPoints.load() + 1;
        if (n % m_nPer == 0 && n / m_nPer - 1 < m_nReports) m_pDoneAt[n / m_nPer - 1] = at;
        m_nPoints = n;  // last: a reader that sees the count sees the stamps
    }
    long Points() const { return m_nPoints.load(); }
    long long LastAt() const { return m_nLastAt.load(); }
    long MovesAfter() const { return m_nMovesAfter.load(); }
    long long DoneAt(int i) const { return i >= 0 && i < m_nReports ? m_pDoneAt[i].load() : 0; }

private:
    int m_nReports = 0;
    int m_nPer = 1;
    std::unique_ptr<std::atomic<long long>[]> m_pDoneAt = std::make_unique<std::atomic<long long>[]>(1);
    std::atomic<long> m_nPoints{0};
    std::atomic<long long> m_nLastAt{0};
    std::atomic<long> m_nMovesAfter{0};
};

// p50, p99 and max of a set of latencies (us) as counters named prefix + "p50_us" etc.
inline void SetLatencyCounters(benchmark::State& state, std::vector<double> v, const std::string& prefix = "") {
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    state.counters[prefix + "p50_us"] = v[v.size() / 2];
    state.counters[prefix + "p99_us"] = v[v.size() * 99 / 100];
    state.counters[prefix + "max_us"] = v.back();
}

// One simulated board of a family on the in-process HID backend.
class CBenchBoard {
public:
    explicit CBenchBoard(const char* szFamily) : m_cBoard(*boardsim::FindFamily(szFamily), "bench") {
        Plat_SetHid(&m_cSim);
        COM_ResetDevLists();
        HidScan_Reset();
    }
    CBenchBoard(const CBenchBoard&) = delete;
    CBenchBoard& operator=(const CBenchBoard&) = delete;
    // Every board thread is stopped and has unregistered before the board leaves.
    ~CBenchBoard() {
        for (int s = 0; s < MAX_BOARD_NUM; ++s)
            if (g_cPool.Slot[s] == 1) __atomic_store_n(&g_cPool.ConInfo[s].nStatus, THREAD_STOP, __ATOMIC_RELEASE);
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (g_cPool.m_nTotalNum != 0 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (m_bPlugged) m_cBoard.Unplug();
        Plat_SetHid(nullptr);
    }
    boardsim::CSimHidBoard& Board() { return m_cBoard; }
    boardsim::CBoardSim& Engine() { return m_cBoard.Engine(); }

    // Plugs the board and connects it as the program does: two list refreshes, then
    // the scan (HID_Scan, OEM_Scan). 0 when its read thread was started.
    int Connect(int (*pfnScan)(int)) {
        m_cBoard.Plug(m_cSim);
        m_bPlugged = true;
        HID_ScanDevToList();
        HID_ScanDevToList();
        return pfnScan(0);
    }

    // Waits until the read thread is in its loop (its pool record says running,
    // which a thread sets after its work-mode exchange). False after 10 s.
    bool WaitRunning() {
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (!Running()) {
            if (Clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // WaitRunning, then report 0 every 50 ms until its points arrive, and time
    // for them to settle. False when no point came within 10 s.
    bool WaitReady(const MakeReportFn& make, const std::function<long()>& points) {
        if (!WaitRunning()) return false;
        const auto until = Clock::now() + std::chrono::seconds(10);
        const long before = points();
        while (points() == before) {
            if (Clock::now() >= until) return false;
            m_cBoard.SendInput(make(0));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return true;
    }

private:
    static bool Running() {
        for (int s = 0; s < MAX_BOARD_NUM; ++s)
            if (g_cPool.Slot[s] == 1 && __atomic_load_n(&g_cPool.ConInfo[s].nStatus, __ATOMIC_ACQUIRE) == THREAD_RUNNING)
                return true;
        return false;
    }

    CHidSimBackend m_cSim;
    boardsim::CSimHidBoard m_cBoard;
    bool m_bPlugged = false;
};

struct PACEDRUN {
    std::vector<double> latUs;  // report sent -> its last point, for the reports that completed
    long points = 0;            // points that arrived
    long expected = 0;          // points the reports carry
    double seconds = 0;         // from the first report to the end of the wait
};

// n reports, report i sent at start + i x periodUs, then up to 500 ms for the
// points still on their way. The probe counts nPerReport points per report.
inline PACEDRUN PacedRun(boardsim::CSimHidBoard& board, const MakeReportFn& make, int n, int periodUs, int nPerReport,
                         CPointProbe& probe) {
    PACEDRUN r;
    probe.Start(n, nPerReport);
    std::vector<long long> sentAt(static_cast<size_t>(n), 0);
    std::vector<std::vector<uint8_t>> reps;
    reps.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) reps.push_back(make(i));
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<long long>(periodUs) * i));
        sentAt[static_cast<size_t>(i)] = NowNs();
        board.SendInput(reps[static_cast<size_t>(i)]);
    }
    r.expected = static_cast<long>(n) * nPerReport;
    const auto end = Clock::now() + std::chrono::milliseconds(500);
    while (probe.Points() < r.expected && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    r.points = probe.Points();
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (int i = 0; i < n; ++i)
        if (probe.DoneAt(i) != 0) r.latUs.push_back((probe.DoneAt(i) - sentAt[static_cast<size_t>(i)]) / 1000.0);
    return r;
}

struct STEPRUN {
    std::vector<double> decodeUs;  // report sent -> its point handed on
    std::vector<double> moveUs;    // report sent -> the pointer move its point made
    int missed = 0;                // reports whose point did not come within 200 ms
    int noMove = 0;                // points the pipeline made no pointer move of
};

// n reports one at a time: each waits for its point (200 ms at most), then 2 ms pause.
inline STEPRUN StepRun(boardsim::CSimHidBoard& board, const MakeReportFn& make, int n, CPointProbe& probe,
                       CStampInput& input) {
    STEPRUN r;
    probe.Start(n, 1);
    for (int i = 0; i < n; ++i) {
        const std::vector<uint8_t> rep = make(i);
        const long before = probe.Points(), movesBefore = input.m_nMoves.load();
        const long long t0 = NowNs();
        board.SendInput(rep);
        while (probe.Points() == before && NowNs() - t0 < 200000000LL)
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        if (probe.Points() == before) {
            ++r.missed;
            continue;
        }
        r.decodeUs.push_back((probe.LastAt() - t0) / 1000.0);
        if (probe.MovesAfter() != movesBefore)
            r.moveUs.push_back((input.m_nLast.load() - t0) / 1000.0);
        else
            ++r.noMove;
        std::this_thread::sleep_for(std::chrono::microseconds(2000));
    }
    return r;
}
}  // namespace benchhid
