// The RF dongle's packet-loss test against the simulated dongle on a pty:
// the request 7E 04 00 21 n CE, the packages counted by their frame among
// stray bytes, repeated sequence numbers counted once, a package of another
// test skipped, and the worker's end (all sent, or stopped during silence).
#include "tests/serial/SerialTestSupport.h"
#include "store/ServerConfig.h"
#include "devices/DonglePktTest.h"
#include "devices/VXOWireless.h"
#include "tools/boardsim/BoardSimDongle.h"
#include "platform/VirtualClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

using boardsim::CDongleSim;
using boardsim::DONGLEDESC;

namespace {
const int kCom = 71;  // the first extra port

std::vector<uint8_t> Package(int seq, int n) {
    return {0x7E, 0x0D, 0x00, 0xFA, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(seq), static_cast<uint8_t>(n), 0xCE};
}

bool Contains(const std::vector<uint8_t>& v, const std::vector<uint8_t>& p) {
    return std::search(v.begin(), v.end(), p.begin(), p.end()) != v.end();
}

// The program clock at ten times real speed while the dongle is probed.
class CPktFastClock {
public:
    CPktFastClock() : m_cClock(FakeClockStart()) {
        Plat_SetClock(&m_cClock);
        m_cThread = std::thread([this] {
            while (m_bRun) {
                m_cClock.Advance(10);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~CPktFastClock() {
        m_bRun = false;
        m_cThread.join();
        Plat_SetClock(nullptr);
    }
private:
    CFakeClock m_cClock;
    std::atomic<bool> m_bRun{true};
    std::thread m_cThread;
};

class DonglePkt : public ::testing::Test {
protected:
    void SetUp() override {
        ResetServerConfig();
        g_cWireless.CloseCom();
        g_cWireless.ResetDongle();
    }
    void TearDown() override {
        DongleDataPkgTest_Stop();
        WaitFor([] { return DongleDataPkgTest_Running() == 0; }, 3000);
        g_cWireless.CloseCom();
        g_cWireless.ResetDongle();
        unsetenv("TOUCHHUB_EXTRA_SERIAL");
    }
    // The simulated dongle started and found by the manager.
    void StartDongle(CDongleSim& sim) {
        ASSERT_EQ(sim.Start(), 0);
        setenv("TOUCHHUB_EXTRA_SERIAL", sim.Path().c_str(), 1);
        CPktFastClock fast;
        ASSERT_EQ(g_cWireless.CheckIfSupportRF(kCom), 1);
        g_cWireless.CloseCom();
        sim.ClearHostBytes();
    }
    static DONGLEDESC Dongle() { return *boardsim::FindDongleFamily("dongle"); }
};
}  // namespace

TEST(DonglePktFrames, PackagesAreTakenByTheirFrame) {
    struct CASE {
        const char* name;
        std::vector<uint8_t> bytes;
        int kind, used, seq, count;
    } cases[] = {
        {"package", Package(3, 10), DPKT_PACKAGE, 15, 3, 10},
        {"package and more", [] { auto v = Package(9, 10); v.push_back(0x7E); return v; }(), DPKT_PACKAGE, 15, 9, 10},
        {"short", [] { auto v = Package(3, 10); v.pop_back(); return v; }(), DPKT_NEED_MORE, 0, -1, -1},
        {"lead only", {0x7E}, DPKT_NEED_MORE, 0, -1, -1},
        {"stray byte", {0x5A, 0x7E, 0x0D}, DPKT_SKIP, 1, -1, -1},
        {"false lead", {0x7E, 0x0D, 0x00, 0x13, 0x7E}, DPKT_SKIP, 1, -1, -1},
        {"other frame", {0x7E, 0x04, 0x00, 0x21, 0x0A, 0xCE}, DPKT_SKIP, 1, -1, -1},
        {"no end byte", [] { auto v = Package(1, 10); v[14] = 0x00; return v; }(), DPKT_SKIP, 1, -1, -1},
        {"nothing", {}, DPKT_NEED_MORE, 0, -1, -1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // a heap copy of exactly the bytes, so a read past them is seen
        std::vector<uint8_t> b(c.bytes);
        int used = -1, seq = -1, count = -1;
        EXPECT_EQ(DonglePkt_Take(b.empty() ? nullptr : b.data(), static_cast<int>(b.size()), &used, &seq, &count),
                  c.kind);
        EXPECT_EQ(used, c.used);
        EXPECT_EQ(seq, c.seq);
        EXPECT_EQ(count, c.count);
    }
}

TEST_F(DonglePkt, CountsDistinctPackagesUntilTheLastOneIsSent) {
    struct CASE {
        const char* name;
        std::vector<int> seq;  // empty: 0..n-1
        bool noise;
        int real, expect;
    } cases[] = {
        {"repeats and gaps", {0, 1, 1, 3, 9}, false, 4, 10},
        {"repeats and gaps among stray bytes", {0, 1, 1, 3, 9}, true, 4, 10},
        {"all among stray bytes", {}, true, 10, 10},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        DONGLEDESC d = Dongle();
        d.pktSeq = c.seq;
        d.pktNoise = c.noise;
        CDongleSim sim(d);
        StartDongle(sim);
        ASSERT_EQ(DongleDataPkgTest_Start(10), 0);
        ASSERT_TRUE(WaitFor([] { return DongleDataPkgTest_Running() == 0; }, 5000));
        int real = -1, expect = -1;
        EXPECT_EQ(DongleDataPkgTest_Status(&real, &expect), 0);
        EXPECT_EQ(real, c.real);
        EXPECT_EQ(expect, c.expect);
        EXPECT_EQ(g_nDonglePkgNeed.load(), 0);
        EXPECT_TRUE(Contains(sim.HostBytes(), {0x7E, 0x04, 0x00, 0x21, 0x0A, 0xCE}));
        EXPECT_EQ(sim.PktRequests(), 1);
        sim.Stop();
        g_cWireless.ResetDongle();
    }
}

TEST_F(DonglePkt, APackageOfAnotherTestIsSkipped) {
    DONGLEDESC d = Dongle();
    d.pktSeq = {0, 1};
    CDongleSim sim(d);
    StartDongle(sim);
    ASSERT_EQ(DongleDataPkgTest_Start(3), 0);
    ASSERT_TRUE(WaitFor([] { return g_nDonglePkgReal.load() == 2; }, 3000));
    sim.SendRaw(Package(2, 9));  // byte 13 is not 3
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(g_nDonglePkgReal.load(), 2);
    EXPECT_EQ(g_nDonglePkgExpect.load(), 2);
    EXPECT_EQ(DongleDataPkgTest_Running(), 1);
    sim.SendRaw(Package(2, 3));
    ASSERT_TRUE(WaitFor([] { return DongleDataPkgTest_Running() == 0; }, 3000));
    EXPECT_EQ(g_nDonglePkgReal.load(), 3);
    EXPECT_EQ(g_nDonglePkgExpect.load(), 3);
}

// The worker runs on the virtual clock from its start: the silence and the
// time from the stop to the worker's end are clock time, exact whatever the
// machine's load (the dongle answers on real time, so nothing here asserts
// when its package arrives).
TEST_F(DonglePkt, StopDuringSilenceEndsWithinOneReadAndKeepsTheCounts) {
    DONGLEDESC d = Dongle();
    d.pktSeq = {0};  // one package, then silence
    CDongleSim sim(d);
    StartDongle(sim);
    int64_t ms = -1;
    int running = -1;
    {
        CVirtualClock clock;
        Plat_SetClock(&clock);
        EXPECT_EQ(DongleDataPkgTest_Start(5), 0);
        EXPECT_TRUE(clock.RunUntil([] { return g_nDonglePkgReal.load() == 1; }, INT64_MAX / 4));
        clock.Advance(200);  // silence
        running = DongleDataPkgTest_Running();
        const int64_t t0 = clock.MonotonicMs();
        DongleDataPkgTest_Stop();
        // (the worker announced itself to the clock: the clock waits for its end)
        EXPECT_TRUE(clock.RunUntil([] { return DongleDataPkgTest_Running() == 0; }, 10 * DPKT_READ_WAIT_MS));
        ms = clock.MonotonicMs() - t0;
        Plat_SetClock(nullptr);
    }
    EXPECT_EQ(running, 1) << "a running worker never ends by itself";
    EXPECT_LT(ms, DPKT_READ_WAIT_MS + 400);
    EXPECT_LE(ms, DPKT_READ_WAIT_MS + 1) << "the stop is seen when the read under way ends";
    int real = -1, expect = -1;
    DongleDataPkgTest_Status(&real, &expect);
    EXPECT_EQ(real, 1);
    EXPECT_EQ(expect, 5);  // the final rate: 1/5
}

TEST_F(DonglePkt, AStartWhileAWorkerRunsWaitsForItAndStartsAfresh) {
    DONGLEDESC d = Dongle();
    d.pktSeq = {0};
    CDongleSim sim(d);
    StartDongle(sim);
    ASSERT_EQ(DongleDataPkgTest_Start(5), 0);
    ASSERT_TRUE(WaitFor([] { return g_nDonglePkgReal.load() == 1; }, 3000));
    ASSERT_EQ(DongleDataPkgTest_Start(4), 0);
    ASSERT_TRUE(WaitFor([&] { return sim.PktRequests() == 2; }, 3000));
    EXPECT_TRUE(Contains(sim.HostBytes(), {0x7E, 0x04, 0x00, 0x21, 0x04, 0xCE}));
    ASSERT_TRUE(WaitFor([] { return g_nDonglePkgReal.load() == 1 && g_nDonglePkgExpect.load() == 1; }, 3000));
    EXPECT_EQ(DongleDataPkgTest_Running(), 1);  // one worker, waiting for packages 1..3
}

TEST_F(DonglePkt, CountsOutsideOneTo255AreRefused) {
    DONGLEDESC d = Dongle();
    CDongleSim sim(d);
    StartDongle(sim);
    for (int n : {0, -1, 256}) {
        EXPECT_EQ(DongleDataPkgTest_Start(n), 1) << n;
        EXPECT_EQ(DongleDataPkgTest_Running(), 0) << n;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sim.PktRequests(), 0);
}

TEST_F(DonglePkt, WithoutADongleTheWorkerEndsAtOnce) {
    ASSERT_EQ(DongleDataPkgTest_Start(10), 0);
    ASSERT_TRUE(WaitFor([] { return DongleDataPkgTest_Running() == 0; }, 3000));
    EXPECT_EQ(g_nDonglePkgNeed.load(), 0);
}
