// Decoder throughput (frames per second) of the serial board families, and
// the latency of an EM frame from the board's write on a pty to the call
// into the pipeline (p50, p99), with the reader's catch-up count at 115200 baud.
#include "devices/COMDevice.h"
#include "devices/DevTap.h"
#include "devices/DorvCom.h"
#include "devices/EMCom.h"
#include "devices/EMPenDecoder.h"
#include "devices/HLEMCom.h"
#include "devices/IRCom.h"
#include "platform/SerialPort.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {
// Only the firmware type is set, so both structures are cleared first and the rest reads as zero,
// not as stack contents.
FREQINFO Fw17() {
    FREQINFO f;
    memset(&f, 0, sizeof(f));
    CONNECTINFO ci;
    memset(&ci, 0, sizeof(ci));
    ci.firmwareType[1] = 17;
    EMCOM_SetFreqInfo(&ci, &f);
    return f;
}

void BM_EMPenFrame(benchmark::State& st) {
    const FREQINFO f = Fw17();
    // Twelve bytes are given, the length passed to the decoder; the other seven are zero. Byte 5
    // goes up by one each pass and wraps from 255 to 0, so two frames in a row always differ.
    unsigned char p[19] = {0x7E, 0x0A, 0x00, 0xFA, 0x11, 0x10, 0x20, 0x30, 0x40, 0xF8, 0x2A, 0xCE};
    EMCOM_ResetDecodeState(1);
    for (auto _ : st) {
        p[5]++;
        benchmark::DoNotOptimize(EMCOM_PressXYPos(1, p, 12, &f, 1));
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_EMPenFrame);

void BM_EMBrushFrame(benchmark::State& st) {
    const FREQINFO f = Fw17();
    // two close coils in PAIBIL / PAIBIH: a brush point with its angle
    unsigned char p[19] = {0x7E, 0x10, 0x00, 0xFA, 0x33, 0xE8, 0x03, 0xE8, 0x03, 0xEC, 0x2C,
                           0x4C, 0x04, 0x1A, 0x04, 0x70, 0x17, 0xCE};
    EMCOM_ResetDecodeState(2);
    for (auto _ : st) benchmark::DoNotOptimize(EMCOM_PressXYPos(2, p, 18, &f, 1));
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_EMBrushFrame);

void BM_IRPacket16(benchmark::State& st) {
    unsigned char p[16] = {0xFF, 0x7F, 1, 0, 10, 1, 0, 20, 1, 0, 30, 1, 0, 40, 0, 0};
    // Byte 14 is a checksum: the low byte of the sum of bytes 0 to 13. Here the sum is 486, so
    // p[14] becomes 230 (486 - 256).
    unsigned s = 0;
    for (int i = 0; i < 14; ++i) s += p[i];
    p[14] = static_cast<unsigned char>(s);
    float x, y;
    int k;
    for (auto _ : st) benchmark::DoNotOptimize(IRCOM_PressXYPos16(p, 16, &x, &y, &k));
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_IRPacket16);

void BM_IRPacket8(benchmark::State& st) {
    const unsigned char p[8] = {0xFF, 0x50, 0x40, 100, 50, 0x50, 60, 40};
    float x, y;
    int k;
    for (auto _ : st) benchmark::DoNotOptimize(IRCOM_PressXYPos8(p, 8, &x, &y, &k));
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_IRPacket8);

void BM_HLRecord(benchmark::State& st) {
    const FREQINFO f = Fw17();
    const unsigned char r[6] = {0xF2, 0x83, 0x10, 0x01, 0x20, 0x02};
    for (auto _ : st) benchmark::DoNotOptimize(HLEMCOM_PressXYPos(1, r, 6, &f));
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_HLRecord);

void BM_DorvRecord(benchmark::State& st) {
    const unsigned char r[5] = {0x83, 0x10, 0x01, 0x20, 0x02};
    for (auto _ : st) benchmark::DoNotOptimize(EMCOM_DorvPressXYPos(1, r));
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_DorvRecord);

// Times every contact the EM read thread hands on.
class CLatencyTap : public IDevOutputTap {
public:
    // Runs on the EM read thread. The time is stored before the count goes up, so a benchmark
    // thread that sees the new count also finds that contact's time.
    void CursorData(int, const CURSORDATA&) override {
        m_nLast = std::chrono::steady_clock::now().time_since_epoch().count();
        ++m_nCount;
    }
    std::atomic<int64_t> m_nLast{0};
    std::atomic<int> m_nCount{0};
};

// A board streams pen frames at 115200 baud (12 bytes: 1.04 ms each) into a
// running EM read thread; each frame's latency is from its last byte written
// to the pipeline call.
void BM_EMPtyLatency(benchmark::State& st) {
    PLATPTY pty;
    if (Plat_OpenPty(&pty) != 0) {
        st.SkipWithError("no pty");
        return;
    }
    // Every slot is marked free, so slot 0, filled in by hand below, is the only board in the
    // pool. The record is completed before the thread starts, since the thread works on it
    // directly.
    for (int i = 0; i < MAX_BOARD_NUM; ++i) g_cPool.Slot[i] = -1;
    CONNECTINFO& ci = g_cPool.ConInfo[0];
    memset(&ci, 0, sizeof(ci));
    ci.comNo = 1;
    ci.boardType = 1;
    ci.firmwareType[1] = 17;
    snprintf(ci.sDeviceName, sizeof(ci.sDeviceName), "%s", pty.slavePath.c_str());
    EMCOM_SetFreqInfo(&ci, &g_cPool.FreqInfo[0]);
    g_cPool.Slot[0] = 1;
    g_cPool.m_nTotalNum = 1;
    CLatencyTap tap;
    Dev_SetOutputTap(&tap);
    std::thread th([] { EMCOM_ThreadFn(&g_cPool.ConInfo[0]); });
    while (ci.nStatus != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The thread gets 20 ms more to settle, and the catch-up count is cleared after that, so
    // start-up is left out of it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    g_nEMCatchUpCount = 0;
    std::vector<double> lat;
    unsigned char fr[12] = {0x7E, 0x0A, 0x00, 0xFA, 0x11, 0x10, 0x20, 0x30, 0x40, 0xF8, 0x2A, 0xCE};
    // With start and stop bit a byte is 10 bits: 12 x 10 / 115200 s is 1041.7 us.
    const auto period = std::chrono::microseconds(1042);
    auto next = std::chrono::steady_clock::now();
    for (auto _ : st) {
        fr[5]++;
        // Read before the write, so even a contact that comes back at once shows as a change.
        const int before = tap.m_nCount.load();
        std::this_thread::sleep_until(next);
        next += period;
        const int64_t t0 = std::chrono::steady_clock::now().time_since_epoch().count();
        Plat_PtyWrite(pty, fr, 12);
        while (tap.m_nCount.load() == before) {
            // The wait ends after 100 ms (in nanoseconds), so a frame that gives no contact cannot
            // hang the run.
            if (std::chrono::steady_clock::now().time_since_epoch().count() - t0 > 100000000) break;
            std::this_thread::yield();
        }
        lat.push_back((tap.m_nLast.load() - t0) / 1e6);
        // A frame that overran its period restarts the schedule instead of causing a burst: if the
        // next was due at 1042 us and this one ended at 3000, the next leaves at 3000.
        if (std::chrono::steady_clock::now() > next) next = std::chrono::steady_clock::now();
    }
    // Status 1 ends the read loop. The tap is removed only after the join, as it lives on this
    // stack and the thread calls it.
    ci.nStatus = 1;
    th.join();
    Dev_SetOutputTap(nullptr);
    Plat_ClosePty(&pty);
    g_cPool.Slot[0] = -1;
    g_cPool.m_nTotalNum = 0;
    std::sort(lat.begin(), lat.end());
    if (!lat.empty()) {
        st.counters["p50_ms"] = lat[lat.size() / 2];
        st.counters["p99_ms"] = lat[std::min(lat.size() - 1, lat.size() * 99 / 100)];
    }
    st.counters["catchup"] = g_nEMCatchUpCount.load();
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_EMPtyLatency)->Iterations(2000)->UseRealTime();
}  // namespace

