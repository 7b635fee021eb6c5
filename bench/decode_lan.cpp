// LAN boards: the TCP framing of the read thread (frames per second with 0,
// 1 and 10 % of the bytes garbage), and the latency from the simulated
// module's last byte of a pen frame to the input backend's pointer move
// through the real scan, read thread, decoder and pipeline (p50, p99), with
// the CPU an idle connected board takes (heart beats only).
#include "store/Folders.h"
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "devices/DevTap.h"
#include "devices/LanCom.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/Injection.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubData.h"
#include "pipeline/Screens.h"
#include "platform/Input.h"
#include "platform/Screens.h"
#include "tools/boardsim/BoardSimLan.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <random>
#include <dirent.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// A stream of pen frames, heart beats and two-pen frames with garbage bytes
// (never 7E) making up pct percent of it.
std::vector<unsigned char> Stream(int pct, int frames, int* pFrames) {
    // The fixed seed gives the same garbage on each run, so results can be compared between runs.
    std::mt19937 rng(7);
    std::vector<unsigned char> s;
    // The second byte of each frame counts what follows it, CE included: 0A here for ten bytes, 04
    // for the heart beat, 0F for the two-pen frame. Change a frame's length and this byte must
    // change with it.
    const std::vector<unsigned char> pen = {0x7E, 0x0A, 0x00, 0xFA, 0x11, 0x10, 0x20, 0x30, 0x40, 0xE6, 0x56, 0xCE};
    const std::vector<unsigned char> hb = {0x7E, 0x04, 0x00, 0xFA, 0x52, 0xCE};
    const std::vector<unsigned char> two = {0x7E, 0x0F, 0x00, 0xFA, 0x41, 0x10, 0x20, 0x30, 0x40,
                                            0x07, 0x50, 0x60, 0x70, 0x80, 0x02, 0x00, 0xCE};
    // Counts frame bytes only, so s.size() - frameBytes is the garbage so far. At 10 percent, the
    // first heart beat (6 bytes) gets one garbage byte; the pen frame after it makes 19 bytes, and
    // one more garbage byte gives 2 of 20, where the loop stops. Garbage goes between frames, not
    // inside one.
    size_t frameBytes = 0;
    for (int i = 0; i < frames; ++i) {
        // The heart beat test comes first, so an i that divides by both 20 and 7, such as 0 or
        // 140, gives a heart beat.
        const auto& f = (i % 20 == 0) ? hb : (i % 7 == 0 ? two : pen);
        s.insert(s.end(), f.begin(), f.end());
        frameBytes += f.size();
        // garbage so that it makes up pct % of all bytes
        while (pct > 0 && (s.size() - frameBytes) * 100 < static_cast<size_t>(pct) * s.size()) {
            unsigned char g = static_cast<unsigned char>(rng());
            // 7E opens every frame above, so a random one would look like the start of a further
            // frame. CE may still occur in the garbage.
            if (g == 0x7E) g = 0x7D;
            s.push_back(g);
        }
    }
    *pFrames = frames;
    return s;
}

// The stream is built once, outside the timed loop. Each pass feeds it to the ring in chunks and
// takes out the complete frames after every chunk.
void BM_LanFraming(benchmark::State& state) {
    int n = 0;
    const std::vector<unsigned char> s = Stream(static_cast<int>(state.range(0)), 20000, &n);
    unsigned char f[LAN_COMFRAME_MAX];
    long frames = 0;
    for (auto _ : state) {
        // A new ring per pass keeps bytes left from the end of one pass from joining the start of
        // the next.
        CLanRing ring;
        size_t pos = 0;
        while (pos < s.size()) {
            const int chunk = static_cast<int>(std::min<size_t>(1460, s.size() - pos));  // one TCP segment
            // Moves on by what Put reports, not by the chunk size, so bytes it did not take are
            // offered again once the frames are out. The loop ends only if Put keeps making
            // progress.
            pos += static_cast<size_t>(ring.Put(s.data() + pos, chunk));
            int k;
            while ((k = ring.TakeFrame(f, LAN_COMFRAME_MAX)) > 0) ++frames;
        }
    }
    // frames adds up over all passes; the rate counter divides it by the measured time, while the
    // percentage below divides it by n frames times the number of passes.
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["frames_found_pct"] =
        100.0 * static_cast<double>(frames) / (static_cast<double>(n) * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_LanFraming)->Arg(0)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// The recording backend that also stamps the time of every pointer move.
class CStampInput : public CRecordingInput {
public:
    void SetCursorPos(int x, int y) override {
        // The time is stored before the count goes up, so a thread that sees the new count also
        // finds the time of that move or a later one. Recording comes last and is not part of the
        // latency.
        m_nLast = Clock::now().time_since_epoch().count();
        ++m_nMoves;
        CRecordingInput::SetCursorPos(x, y);
    }
    std::atomic<long> m_nMoves{0};
    std::atomic<long long> m_nLast{0};
};
CStampInput g_cInput;
CFixedScreens g_cScreens({PLATSCREEN{0, 0, 1920, 1080}});

// Stamps every contact the read thread hands to the pipeline.
class CStampTap : public IDevOutputTap {
public:
    void CursorData(int, const CURSORDATA&) override {
        // Same order as in CStampInput: time first, then the count the benchmark thread looks at.
        m_nLast = Clock::now().time_since_epoch().count();
        ++m_nCount;
    }
    std::atomic<long long> m_nLast{0};
    std::atomic<long> m_nCount{0};
};

// Binds to port 0, which lets the kernel choose, and reads the choice back with getsockname. The
// socket is closed again so that the port's real user can bind it.
int FreeUdpPort() {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t l = sizeof(a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &l);
    close(s);
    return ntohs(a.sin_port);
}

// CPU seconds of the process's threads other than this one and the
// simulated module's ("boardsim-lan"): the board's read thread and what it uses.
double CpuSeconds() {
    const long tick = sysconf(_SC_CLK_TCK);
    const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
    double total = 0;
    DIR* d = opendir("/proc/self/task");
    if (!d) return 0;
    while (dirent* e = readdir(d)) {
        const int tid = atoi(e->d_name);
        // atoi gives 0 for "." and "..", which drops them here too.
        if (tid <= 0 || tid == self) continue;
        char path[64], comm[64] = {0};
        snprintf(path, sizeof(path), "/proc/self/task/%d/comm", tid);
        if (FILE* f = fopen(path, "r")) {
            if (!fgets(comm, sizeof(comm), f)) comm[0] = 0;
            fclose(f);
        }
        if (strncmp(comm, "boardsim-lan", 12) == 0) continue;
        snprintf(path, sizeof(path), "/proc/self/task/%d/stat", tid);
        FILE* f = fopen(path, "r");
        // A thread can end between the folder listing and this open; it is then left out.
        if (!f) continue;
        char buf[1024];
        const size_t n = fread(buf, 1, sizeof(buf) - 1, f);
        fclose(f);
        buf[n] = 0;
        // The thread name stands in parentheses and may itself hold spaces or parentheses, so the
        // fields are counted from the last one; p + 2 skips it and the space.
        const char* p = strrchr(buf, ')');
        unsigned long ut = 0, st = 0;
        // fields after the name: state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime
        if (p && sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &ut, &st) == 2)
            total += static_cast<double>(ut + st) / static_cast<double>(tick);
    }
    closedir(d);
    return total;
}

void BM_LanFrameToInputLatency(benchmark::State& state) {
    for (auto _ : state) {
        ResetServerConfig();
        Pool_ResetForTest();
        PubData_Reset();
        Injection_Reset();
        g_cInput.SetKeep(false);
        g_cInput.Clear();
        Plat_SetInput(&g_cInput);
        Plat_SetScreens(&g_cScreens);
        Pub_FreshScreenInfo();
        // The variable lists them in the order sl, sr, ql, qr, and the module is given the second
        // and fourth. Both sides must agree on this before the scan starts.
        const int sl = FreeUdpPort(), sr = FreeUdpPort(), ql = FreeUdpPort(), qr = FreeUdpPort();
        setenv("TOUCHHUB_LAN_BROADCAST", "127.0.0.1", 1);
        setenv("TOUCHHUB_LAN_PORTS", (std::to_string(sl) + "," + std::to_string(sr) + "," + std::to_string(ql) + "," +
                                      std::to_string(qr)).c_str(), 1);
        boardsim::LANDESC d;
        d.searchPort = sr;
        d.queryPort = qr;
        boardsim::CLanBoardSim sim(d);
        if (sim.Start() != 0) {
            state.SkipWithError("the module did not start");
            break;
        }
        g_stCfgLan.enableLan = 1;
        snprintf(g_stCfgLan.IP, sizeof(g_stCfgLan.IP), "127.0.0.1");
        CStampTap tap;
        Dev_SetOutputTap(&tap);
        if (LANDEV_Scan() != 0) {
            // tap is a local object, so it has to be unhooked before every exit from this block,
            // or the device layer would keep a pointer to a dead object.
            Dev_SetOutputTap(nullptr);
            state.SkipWithError("the simulated board did not connect");
            break;
        }
        const int seq = g_cPool.GetSeqByComNo(LAN_BOARD_COMNO);
        // Waits for both ends: the read thread must report that it runs, and the module must have
        // its client and at least two connections, before any frame is sent.
        while (__atomic_load_n(&g_cPool.ConInfo[seq].nStatus, __ATOMIC_ACQUIRE) != THREAD_RUNNING || !sim.ClientConnected() ||
               sim.Connections() < 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // a calibration that maps the board's 0..32767 onto the screen
        CALPOINT cp[17];
        memset(cp, 0, sizeof(cp));
        // The outer points lie 1024 units, 1/32 of the range, inside the edges: 32768 - 1024 =
        // 31744. The centre comes first, then the eight outer points in order around the board
        // from (lo, lo). The other eight of the 17 entries stay zero.
        const int lo = 1024, mid = 16384, hi = 31744;
        const int t[9][2] = {{mid, mid}, {lo, lo}, {mid, lo}, {hi, lo}, {hi, mid}, {hi, hi}, {mid, hi}, {lo, hi}, {lo, mid}};
        for (int k = 0; k < 9; ++k) cp[k] = CALPOINT{t[k][0], t[k][1]};
        {
            // The read thread is already running, so the calibration is changed under the
            // pipeline's lock.
            std::lock_guard<std::mutex> g(g_mtxPipeline);
            g_cPool.SetCalInfo(seq, 17, cp);
        }
        // idle: heart beats only
        const double cpu0 = CpuSeconds();
        const auto w0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(5000));
        const double idle = (CpuSeconds() - cpu0) /
                            std::chrono::duration<double>(Clock::now() - w0).count() * 100.0;
        std::vector<double> lat, pipe;
        int missed = 0;
        const int n = static_cast<int>(state.range(0));
        for (int i = 0; i < n; ++i) {
            // x runs from 8000 to 23960 in steps of 40 and then starts again, so each frame
            // differs in position from the one before. y is half of x. Both go out low byte first:
            // 8000 is 1F40 and is sent as 40 1F.
            const int v = 8000 + 40 * (i % 400);
            const int f = 22078;  // PENDOWN of firmware 35
            const std::vector<uint8_t> fr = {0x7E, 0x0A, 0x00, 0xFA, 0x11, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                             static_cast<uint8_t>(v / 2), static_cast<uint8_t>((v / 2) >> 8),
                                             static_cast<uint8_t>(f), static_cast<uint8_t>(f >> 8), 0xCE};
            // Both counts are read before the send; read after it, they could already include this
            // frame's contact or move.
            const long before = tap.m_nCount.load(), movesBefore = g_cInput.m_nMoves.load();
            sim.SendRaw(fr);
            const auto t0 = Clock::now();
            // Waits for the pointer move, not just the contact, so a contact that causes no move
            // takes the full 200 ms.
            while (g_cInput.m_nMoves.load() == movesBefore && Clock::now() - t0 < std::chrono::milliseconds(200))
                std::this_thread::yield();
            // A frame with no contact at the tap is missed and enters neither list. One with a
            // contact but no move enters pipe only, so "moves" can be lower than the frames that
            // arrived.
            if (tap.m_nCount.load() == before) {
                ++missed;
                continue;
            }
            const auto tp = Clock::time_point(Clock::duration(tap.m_nLast.load()));
            pipe.push_back(std::chrono::duration<double, std::micro>(tp - t0).count());
            if (g_cInput.m_nMoves.load() != movesBefore) {
                const auto t1 = Clock::time_point(Clock::duration(g_cInput.m_nLast.load()));
                lat.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            }
            std::this_thread::sleep_for(std::chrono::microseconds(2000));
        }
        // The order matters: ask the thread to stop, wait until the pool is empty, and only then
        // unhook tap and stop the module, since the read thread may use both until it ends.
        __atomic_store_n(&g_cPool.ConInfo[seq].nStatus, THREAD_STOP, __ATOMIC_RELEASE);
        while (g_cPool.m_nTotalNum != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Dev_SetOutputTap(nullptr);
        std::sort(lat.begin(), lat.end());
        std::sort(pipe.begin(), pipe.end());
        if (!lat.empty()) {
            state.counters["p50_us"] = lat[lat.size() / 2];
            // For 2000 values this is index 1980. The index stays below the size for any list that
            // is not empty, so it needs no clamp.
            state.counters["p99_us"] = lat[lat.size() * 99 / 100];
            state.counters["max_us"] = lat.back();
        }
        if (!pipe.empty()) {
            state.counters["pipeline_p50_us"] = pipe[pipe.size() / 2];
            state.counters["pipeline_p99_us"] = pipe[pipe.size() * 99 / 100];
        }
        state.counters["moves"] = static_cast<double>(lat.size());
        state.counters["missed"] = missed;
        state.counters["idle_cpu_pct"] = idle;
        sim.Stop();
        unsetenv("TOUCHHUB_LAN_PORTS");
    }
}
// One iteration holds the whole run, with setup, 5 s of idling and 2000 frames, so the reported
// time is not a latency; the counters are.
BENCHMARK(BM_LanFrameToInputLatency)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    snprintf(g_szConfigPath, sizeof(g_szConfigPath), "%s", dir.path().toLocal8Bit().constData());
    g_nDebugLevel = 0;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // dir deletes its folder when main returns, so the log files are closed before that.
    CloseLogFiles();
    return 0;
}
