// HID layer throughput: descriptor parsing, input reports through the
// collection filter of a hidraw-like node, reports through a board's ring
// reader, and flash block round trips against the simulator.
#include "devices/HidFlash.h"
#include "platform/Clock.h"
#include "platform/HidRaw.h"
#include "platform/HidSim.h"
#include "tools/boardsim/BoardSimHid.h"

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
void BM_DescriptorParse(benchmark::State& st) {
    const auto d = boardsim::MakeCommandDescriptor(64, true);
    std::vector<HIDCOLLECTIONINFO> v;
    for (auto _ : st) {
        benchmark::DoNotOptimize(HidDesc_Parse(d.data(), d.size(), v));
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_DescriptorParse);

// 64-byte reports of two collections on one node; the handle takes only its own.
void BM_FdHandleFilteredReports(benchmark::State& st) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0) {
        st.SkipWithError("socketpair");
        return;
    }
    HIDCOLLECTIONINFO col;
    col.reportIds = {2};
    CHidFdHandle h(dup(sv[0]), col);
    uint8_t mine[64] = {0x02, 0x55}, other[64] = {0x01, 0x66}, buf[64];
    for (auto _ : st) {
        (void)!write(sv[1], other, sizeof(other));
        (void)!write(sv[1], mine, sizeof(mine));
        benchmark::DoNotOptimize(h.Read(buf, 64, 100));
    }
    st.SetItemsProcessed(st.iterations());
    close(sv[0]);
    close(sv[1]);
}
BENCHMARK(BM_FdHandleFilteredReports);

// Reports from the simulator through the board's reader thread and ring.
void BM_RingReader(benchmark::State& st) {
    CHidSimBackend sim;
    Plat_SetHid(&sim);
    HID_ResetDevTables();
    boardsim::CSimHidBoard board(*boardsim::FindFamily("wb-em64"), "bench");
    board.Plug(sim);
    HIDDevice dev;
    dev.OpenHID(board.Path().c_str(), HIDKIND_BOARD);
    dev.CreateReadThread();
    std::vector<uint8_t> rep(64, 0);
    rep[0] = 0x02;
    uint8_t buf[64];
    int64_t got = 0;
    for (auto _ : st) {
        board.SendInput(rep);
        while (dev.ReadHID(buf, 64) < 0) {
        }
        ++got;
    }
    st.SetItemsProcessed(got);
    dev.CloseHID();
    board.Unplug();
    Plat_SetHid(nullptr);
}
BENCHMARK(BM_RingReader)->UseRealTime();

// A hidraw-like node: one collection whose reports arrive on one end of a socket pair.
class CPairHid : public IPlatHid {
public:
    explicit CPairHid(int fd) : m_nFd(fd) {
        m_stCol.reportIds = {2};
        m_stCol.nInputLen = 64;
    }
    int Enumerate(std::vector<PLATHIDDEVICE>& v) override {
        v.clear();
        PLATHIDDEVICE d;
        d.path = "hid#vid_4623&pid_0117&mi_01#bench";
        d.col = m_stCol;
        v.push_back(d);
        return 0;
    }
    std::unique_ptr<IPlatHidHandle> Open(const char*, int*) override {
        return std::make_unique<CHidFdHandle>(dup(m_nFd), m_stCol);
    }
private:
    int m_nFd;
    HIDCOLLECTIONINFO m_stCol;
};

// Reports from a node through the board's reader thread and ring, as on hidraw.
void BM_RingReaderOnNode(benchmark::State& st) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0) {
        st.SkipWithError("socketpair");
        return;
    }
    CPairHid hid(sv[0]);
    Plat_SetHid(&hid);
    HID_ResetDevTables();
    HIDDevice dev;
    dev.OpenHID("hid#vid_4623&pid_0117&mi_01#bench", HIDKIND_BOARD);
    dev.CreateReadThread();
    uint8_t rep[64] = {0x02}, buf[64];
    int64_t got = 0;
    for (auto _ : st) {
        (void)!write(sv[1], rep, sizeof(rep));
        while (dev.ReadHID(buf, 64) < 0) {
        }
        ++got;
    }
    st.SetItemsProcessed(got);
    dev.CloseHID();
    Plat_SetHid(nullptr);
    close(sv[0]);
    close(sv[1]);
}
BENCHMARK(BM_RingReaderOnNode)->UseRealTime();

// One 02 F2 block read with its answer (the host's 60 ms pause on a fake clock).
void BM_FlashReadRoundTrip(benchmark::State& st) {
    CFakeClock clock;
    Plat_SetClock(&clock);
    CHidSimBackend sim;
    Plat_SetHid(&sim);
    HID_ResetDevTables();
    boardsim::CSimHidBoard board(*boardsim::FindFamily("wb-em64"), "bench");
    board.Plug(sim);
    HIDDevice dev;
    dev.OpenHID(board.Path().c_str(), HIDKIND_BOARD);
    uint8_t out[HID_FLASH_READ_LEN];
    for (auto _ : st) {
        benchmark::DoNotOptimize(HID_FlashRead(&dev, 0x21, out, 64));
    }
    st.SetItemsProcessed(st.iterations());
    dev.CloseHID();
    board.Unplug();
    Plat_SetHid(nullptr);
    Plat_SetClock(nullptr);
}
BENCHMARK(BM_FlashReadRoundTrip);
}  // namespace
