// Standard-module boards: reports decoded per second (ten-contact frames of
// two reports), and through the real scan, read thread, decoder and pipeline
// against the in-process simulator at ten contacts and 200 frames per second:
// the host-added latency from the frame's last report at the HID backend to
// the frame's last contact at the input backend (touch device path), or to
// the TUIO datagram with TUIO on (p50, p99), points per second, points lost
// and TUIO bundles per frame.
// Argument of the thread runs: seconds of touch (default runs: 60 s each).
#include "store/Folders.h"
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "devices/DeviceScan.h"
#include "devices/HidScan.h"
#include "devices/NewTouchHid.h"
#include "pipeline/Injection.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubData.h"
#include "pipeline/Screens.h"
#include "pipeline/TuioServer.h"
#include "platform/HidSim.h"
#include "platform/Input.h"
#include "platform/Screens.h"
#include "tools/boardsim/BoardSimHid.h"
#include "tools/boardsim/BoardSimStdMod.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
long long Now() { return Clock::now().time_since_epoch().count(); }

// The recording backend that counts touch contacts and stamps the last one.
class CStampInput : public CRecordingInput {
public:
    CStampInput() : CRecordingInput(true) {}
    void TouchContact(int id, int x, int y, int pressure, int width, int height) override {
        m_nLast = Now();
        ++m_nContacts;
        CRecordingInput::TouchContact(id, x, y, pressure, width, height);
    }
    std::atomic<long> m_nContacts{0};
    std::atomic<long long> m_nLast{0};
};
CStampInput g_cInput;
CFixedScreens g_cScreens({PLATSCREEN{0, 0, 1920, 1080}});

void NullPoint(int, int, int, CURSORDATA d) { benchmark::DoNotOptimize(d); }
void NullTuio(const TUIOPOINT* p, int n) { benchmark::DoNotOptimize(p + n); }
void NullPenLeft(int) {}

// Frame i of ten contacts on a turning circle, raw board units.
std::vector<std::vector<uint8_t>> Frame(int i, bool down = true) {
    std::vector<boardsim::STDCONTACT> c;
    for (int k = 0; k < 10; ++k) {
        const double a = (k * 36.0 + (i % 360)) * M_PI / 180.0;
        c.push_back({k, boardsim::IrHidRawOf(32768 + static_cast<int>(16000 * std::cos(a))),
                     boardsim::IrHidRawOf(32768 + static_cast<int>(16000 * std::sin(a))), down ? 1 : 0});
    }
    return boardsim::StdModTouchFrame(c);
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

void BM_DecodeOnly(benchmark::State& state) {
    ResetPipeline();
    NEWTOUCHHID_SetSinks(NullPoint, NullPenLeft, NullTuio);
    NEWTOUCHHID_ResetDecoder(MAX_BOARD_NUM);
    std::vector<std::vector<uint8_t>> reps;
    for (int i = 0; i < 200; ++i)
        for (const auto& r : Frame(i)) reps.push_back(r);
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(IRStdModuleHID_PressXYPos(601, -1, reps[i++ % reps.size()].data()));
    NEWTOUCHHID_SetSinks(nullptr, nullptr, nullptr);
    state.counters["reports_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeOnly);

// A loopback TUIO client that stamps every datagram.
class CTuioClient {
public:
    CTuioClient() {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        socklen_t len = sizeof(a);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_nPort = ntohs(a.sin_port);
        m_cThread = std::thread([this] {
            uint8_t buf[65536];
            // The client spins rather than sleeping in poll: its own wake-up
            // is not part of the latency touchhub adds.
            while (m_bRun) {
                if (recv(m_fd, buf, sizeof(buf), MSG_DONTWAIT) > 0) {
                    m_nLast = Now();
                    ++m_nDatagrams;
                }
            }
        });
    }
    ~CTuioClient() {
        m_bRun = false;
        m_cThread.join();
        close(m_fd);
    }
    int Port() const { return m_nPort; }
    std::atomic<long> m_nDatagrams{0};
    std::atomic<long long> m_nLast{0};
private:
    int m_fd = -1;
    int m_nPort = 0;
    std::atomic<bool> m_bRun{true};
    std::thread m_cThread;
};

// Ten contacts at 200 Hz through the read thread; range(0) seconds, range(1) 1: TUIO on.
void BM_ThreadTenContacts200Hz(benchmark::State& state) {
    const bool tuio = state.range(1) == 1;
    for (auto _ : state) {
        ResetPipeline();
        g_nEnableMT = 1;
        std::unique_ptr<CTuioClient> client;
        if (tuio) {
            client.reset(new CTuioClient);
            g_stCfgTUIO.enabletuio = 1;
            g_cTuioServer.Start("127.0.0.1", client->Port());
        }
        CHidSimBackend sim;
        Plat_SetHid(&sim);
        COM_ResetDevLists();
        HidScan_Reset();
        boardsim::CSimHidBoard board(*boardsim::FindFamily("stdmod-fu"), "bench");
        board.Plug(sim);
        HID_ScanDevToList();
        HID_ScanDevToList();
        if (HID_Scan(0) != 0) {
            state.SkipWithError("the simulated board did not connect");
            break;
        }
        while (board.Engine().WorkMode() != 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int frames = static_cast<int>(state.range(0)) * 200;
        std::vector<double> lat;
        long contactsIn = 0;
        const long contacts0 = g_cInput.m_nContacts.load();
        const long grams0 = tuio ? client->m_nDatagrams.load() : 0;
        int late = 0;
        const auto start = Clock::now();
        for (int i = 0; i < frames; ++i) {
            const auto due = start + std::chrono::microseconds(5000LL * i);
            std::this_thread::sleep_until(due);
            const auto reports = Frame(i);
            const long before = tuio ? client->m_nDatagrams.load() : g_cInput.m_nContacts.load();
            const long want = tuio ? before + 1 : before + 10;
            board.SendInput(reports[0]);
            const long long t0 = Now();  // the frame's last report reaches the HID backend
            board.SendInput(reports[1]);
            contactsIn += 10;
            const auto limit = Clock::now() + std::chrono::milliseconds(20);
            long got = before;
            while (Clock::now() < limit) {
                got = tuio ? client->m_nDatagrams.load() : g_cInput.m_nContacts.load();
                if (got >= want) break;
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
            if (got < want) {
                ++late;  // not there after 20 ms: counted in the latencies as 20 ms
                lat.push_back(20000.0);
                continue;
            }
            const long long t1 = tuio ? client->m_nLast.load() : g_cInput.m_nLast.load();
            lat.push_back(std::max(0.0, (t1 - t0) / 1000.0));
        }
        const double secs = std::chrono::duration<double>(Clock::now() - start).count();
        for (const auto& r : Frame(0, false)) board.SendInput(r);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::sort(lat.begin(), lat.end());
        if (!lat.empty()) {
            state.counters["p50_us"] = lat[lat.size() / 2];
            state.counters["p99_us"] = lat[lat.size() * 99 / 100];
            state.counters["max_us"] = lat.back();
        }
        state.counters["frames_over_20ms"] = late;
        if (tuio) {
            const long grams = client->m_nDatagrams.load() - grams0;
            state.counters["bundles_per_frame"] = static_cast<double>(grams) / frames;
        } else {
            const long out = g_cInput.m_nContacts.load() - contacts0;
            state.counters["points_per_s"] = out / secs;
            state.counters["points_lost"] = static_cast<double>(contactsIn - std::min(out, contactsIn));
        }
        for (int s = 0; s < MAX_BOARD_NUM; ++s)
            if (g_cPool.Slot[s] == 1) __atomic_store_n(&g_cPool.ConInfo[s].nStatus, THREAD_STOP, __ATOMIC_RELEASE);
        while (g_cPool.m_nTotalNum != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        board.Unplug();
        Plat_SetHid(nullptr);
        g_cTuioServer.Stop();
        g_stCfgTUIO.enabletuio = 0;
    }
}
BENCHMARK(BM_ThreadTenContacts200Hz)->Args({60, 0})->Args({60, 1})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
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
