#include "platform/Clock.h"
#include "platform/HidBackend.h"
#include "platform/HidSim.h"
#include "support/HexBytes.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {
// Vendor interface without report ids, 32 bytes both ways.
const char* kUnnumbered = "06 00 FF 09 01 A1 01 15 00 26 FF 00 75 08 95 20 09 01 81 02 95 20 09 01 91 02 C0";

// The real clock with its sleeps counted.
class CCountingClock : public IPlatClock {
public:
    int64_t MonotonicMs() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void SleepMs(int ms) override {
        ++m_nSleeps;
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    std::atomic<int> m_nSleeps{0};
};

class HidSimTest : public ::testing::Test {
protected:
    void TearDown() override { Plat_SetClock(nullptr); }
    std::unique_ptr<IPlatHidHandle> OpenOne() {
        HIDSIMDEVICE d;
        d.vid = 0x2757;
        d.pid = 0x0101;
        d.name = "simtest";
        d.descriptor = HexBytes(kUnnumbered);
        m_nId = m_cSim.AddDevice(d, nullptr);
        EXPECT_GE(m_nId, 0);
        char sz[HID_PATH_MAX];
        HidPath_Format(sz, sizeof(sz), 0x2757, 0x0101, -1, -1, "sim-simtest");
        return m_cSim.Open(sz, nullptr);
    }
    CHidSimBackend m_cSim;
    int m_nId = -1;
};

// On a clock that runs by itself a waiting read only waits for the report:
// a blind sleep after each step would let a report arriving in it wait too.
TEST_F(HidSimTest, ReadOnARunningClockWaitsOnReportsAlone) {
    CCountingClock clock;
    Plat_SetClock(&clock);
    auto h = OpenOne();
    ASSERT_TRUE(h);
    uint8_t buf[64];
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(h->Read(buf, 32, 30), 0);
    // the wait counts whole milliseconds of the clock: it may end part of one early
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(28));
    EXPECT_EQ(clock.m_nSleeps.load(), 0);
    // a report sent while the read waits ends it
    std::thread t([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const uint8_t rep[32] = {0x11, 0x22};
        m_cSim.SendInput(m_nId, rep, 32);
    });
    EXPECT_EQ(h->Read(buf, 33, 2000), 33);
    EXPECT_EQ(buf[0], 0x00);  // an unnumbered report comes with report id 0 first
    EXPECT_EQ(buf[1], 0x11);
    t.join();
}

// A clock that moves only when slept on is stepped by the wait, so the read still ends.
TEST_F(HidSimTest, ReadOnAStoppedClockStepsIt) {
    CFakeClock clock(1000);
    Plat_SetClock(&clock);
    auto h = OpenOne();
    ASSERT_TRUE(h);
    uint8_t buf[64];
    EXPECT_EQ(h->Read(buf, 32, 20), 0);
    EXPECT_GE(clock.MonotonicMs(), 1020);
}
}  // namespace
