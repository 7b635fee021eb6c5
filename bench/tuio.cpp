// TUIO output and the partner application's socket round trip.
//   BM_TuioFrame/N: one frame of N moving cursors built and sent as one
//     bundle to a loopback UDP port (bundles/s; bytes per bundle).
//   BM_AppSocketRoundTrip: a heartbeat frame from a TCP client on loopback to
//     the app socket server and its reply back.
#include "store/ServerConfig.h"
#include "pipeline/SocketServer.h"
#include "pipeline/TuioServer.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// Measures two local network paths on ports the kernel hands out. A zero port in bind lets the
// kernel choose and getsockname reads the choice back, so no run depends on a fixed port being
// free. The TUIO benchmark keeps the returned socket open as the receiver of its bundles; the app
// socket benchmark closes it and uses only the number, passed on through an environment variable.
// The caller owns the descriptor stored in pFd.
int BoundPort(int type, int* pFd) {
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *pFd = fd;
    return ntohs(a.sin_port);
}
}  // namespace

static void BM_TuioFrame(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    int rx = -1;
    const int port = BoundPort(SOCK_DGRAM, &rx);
    g_cTuioServer.Start("127.0.0.1", port);
    std::vector<TUIOPOINT> pts(n);
    for (int i = 0; i < n; ++i) pts[i] = TUIOPOINT{i + 1, 1, 0, 0, 0.1f, 0.1f + 0.02f * i};
    std::vector<char> drain(65536);
    int64_t frame = 0;
    for (auto _ : state) {
        // Every cursor moves far enough to be sent in every frame.
        const float dx = (frame++ % 2) ? 0.01f : -0.01f;
        // Frame 0 subtracts 0.01 and frame 1 adds it back, so x swings between two values instead
        // of drifting away over a long run.
        for (auto& p : pts) p.x += dx;
        g_cTuioServer.UpdateCursors(pts.data(), n);
        // MSG_DONTWAIT ends the loop once nothing is queued. Without the drain the receive buffer
        // would fill up over the iterations.
        while (recv(rx, drain.data(), drain.size(), MSG_DONTWAIT) > 0) {}
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes_per_bundle"] = static_cast<double>(g_cTuioServer.Server()->LastBundleSize());
    state.counters["bundles_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate);
    g_cTuioServer.Stop();
    close(rx);
}
BENCHMARK(BM_TuioFrame)->Arg(10)->Arg(30);

static void BM_AppSocketRoundTrip(benchmark::State& state) {
    int probe = -1;
    const int port = BoundPort(SOCK_STREAM, &probe);
    close(probe);
    setenv("TOUCHHUB_APP_PORT", std::to_string(port).c_str(), 1);
    g_stCfgCommon.usesocket = 1;
    StartSocketThread();
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    // The server thread may not be listening yet, so a refused connect is retried: 200 tries with
    // 10 ms between them, about 2 s in all.
    for (int i = 0; i < 200 && !ok; ++i) {
        ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
        if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const unsigned char hb[4] = {0xF3, 0x04, 0x01, 0xF4};
    unsigned char reply[4];
    for (auto _ : state) {
        if (!ok || send(fd, hb, 4, MSG_NOSIGNAL) != 4) {
            state.SkipWithError("no connection");
            break;
        }
        size_t got = 0;
        // TCP may deliver the 4 bytes in pieces, so each receive asks only for what is still
        // outstanding.
        while (got < 4) {
            const ssize_t r = recv(fd, reply + got, 4 - got, 0);
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        benchmark::DoNotOptimize(reply);
    }
    close(fd);
    EndSocketThread();
    unsetenv("TOUCHHUB_APP_PORT");
}
// Real time, because this thread mostly sleeps in recv while the server thread works, which its
// own CPU time would not show.
BENCHMARK(BM_AppSocketRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
