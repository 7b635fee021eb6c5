// OEM touch frames: reports decoded per second by each decoder (standard
// touch reports, work-mode-1 records; decoder alone, and the standard decoder
// with the point pipeline behind it), and the latency from a report's arrival
// at the HID backend to the input backend call (p50, p99) through the real
// OEMIRMNewTouch_ThreadFn (ring reader, read wait, decoder) and the pipeline,
// against the in-process simulated frame.
#include "app/Folders.h"
#include "app/Log.h"
#include "app/ServerConfig.h"
#include "devices/DeviceScan.h"
#include "devices/HidScan.h"
#include "devices/OemHid.h"
#include "devices/OemTouch.h"
#include "pipeline/Injection.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubData.h"
#include "pipeline/Screens.h"
#include "platform/HidSim.h"
#include "platform/Input.h"
#include "platform/Screens.h"
#include "tools/boardsim/BoardSimHid.h"
#include "tools/boardsim/BoardSimOem.h"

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

// The recording backend that also stamps the time of every pointer move.
class CStampInput : public CRecordingInput {
public:
    void SetCursorPos(int x, int y) override {
        m_nLast = Clock::now().time_since_epoch().count();
        ++m_nMoves;
        CRecordingInput::SetCursorPos(x, y);
    }
    std::atomic<long> m_nMoves{0};
    std::atomic<long long> m_nLast{0};
};
CStampInput g_cInput;
CFixedScreens g_cScreens({PLATSCREEN{0, 0, 1920, 1080}});

void NullPoint(int, CURSORDATA d) { benchmark::DoNotOptimize(d); }

// The decoder's sink in the latency run: stamps the decode, then the pipeline.
std::atomic<long> g_nDecoded{0};
std::atomic<long long> g_nDecodedAt{0};
std::atomic<long> g_nMovesAfterDecode{0};
void StampPoint(int comNo, CURSORDATA d) {
    g_nDecodedAt = Clock::now().time_since_epoch().count();
    Pub_ProcessCursorData(comNo, d);
    g_nMovesAfterDecode = g_cInput.m_nMoves.load();
    ++g_nDecoded;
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

void ResetPipeline() {
    ResetServerConfig();
    Pool_ResetForTest();
    PubData_Reset();
    Injection_Reset();
    g_cInput.SetKeep(false);
    g_cInput.Clear();
    Plat_SetInput(&g_cInput);
    Plat_SetScreens(&g_cScreens);
    Pub_FreshScreenInfo();
}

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
        CHidSimBackend sim;
        Plat_SetHid(&sim);
        COM_ResetDevLists();
        HidScan_Reset();
        boardsim::CSimHidBoard board(*boardsim::FindFamily("oem-irmt"), "bench");
        board.Plug(sim);
        boardsim::OemSimSetHeartBeatMs(board.Engine(), 0);
        HID_ScanDevToList();
        HID_ScanDevToList();
        if (OEM_Scan(0) != 0) {
            state.SkipWithError("the simulated frame did not connect");
            break;
        }
        while (boardsim::OemSimWorkMode(board.Engine()) != 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        OEMIRM_SetSinks(StampPoint, nullptr);
        std::vector<double> lat, dec;
        int missed = 0, noMove = 0;
        const int n = static_cast<int>(state.range(0));
        for (int i = 0; i < n; ++i) {
            const long before = g_nDecoded.load(), movesBefore = g_cInput.m_nMoves.load();
            const auto t0 = Clock::now();
            board.SendInput(Report(i));
            while (g_nDecoded.load() == before && Clock::now() - t0 < std::chrono::milliseconds(200))
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            if (g_nDecoded.load() == before) {
                ++missed;
                continue;
            }
            const auto td = Clock::time_point(Clock::duration(g_nDecodedAt.load()));
            dec.push_back(std::chrono::duration<double, std::micro>(td - t0).count());
            if (g_nMovesAfterDecode.load() != movesBefore) {
                const auto t1 = Clock::time_point(Clock::duration(g_cInput.m_nLast.load()));
                lat.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            } else {
                ++noMove;  // the pipeline made no pointer move for this point
            }
            std::this_thread::sleep_for(std::chrono::microseconds(2000));
        }
        OEMIRM_SetSinks(nullptr, nullptr);
        std::sort(dec.begin(), dec.end());
        if (!dec.empty()) {
            state.counters["decode_p50_us"] = dec[dec.size() / 2];
            state.counters["decode_p99_us"] = dec[dec.size() * 99 / 100];
        }
        state.counters["no_move"] = noMove;
        board.SendInput(Report(0, false));
        std::sort(lat.begin(), lat.end());
        if (!lat.empty()) {
            state.counters["p50_us"] = lat[lat.size() / 2];
            state.counters["p99_us"] = lat[lat.size() * 99 / 100];
            state.counters["max_us"] = lat.back();
        }
        state.counters["missed"] = missed;
        // the frame's thread ends and unregisters it
        for (int s = 0; s < MAX_BOARD_NUM; ++s)
            if (g_cPool.Slot[s] == 1) __atomic_store_n(&g_cPool.ConInfo[s].nStatus, THREAD_STOP, __ATOMIC_RELEASE);
        while (g_cPool.m_nTotalNum != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        board.Unplug();
        Plat_SetHid(nullptr);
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
