// Threads that wait for their next deadline are woken at once by what they
// must see (a stop, a request), on the program's clock.
#include "pipeline/BoardWake.h"
#include "platform/VirtualClock.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace {
class BoardWakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        Plat_SetClock(&m_clock);
        m_clock.SetDriver();
    }
    void TearDown() override { Plat_SetClock(nullptr); }
    // Runs fn on an announced thread; returns once it ended, with the clock time it took.
    template <class F>
    int64_t Timed(F fn, int advanceMs, const std::function<void()>& event) {
        std::atomic<int64_t> end{-1};
        const int64_t t0 = m_clock.MonotonicMs();
        std::thread t([&, tok = Plat_ClockThread()]() mutable {
            CPlatClockThreadScope scope(std::move(tok));
            fn();
            end = Plat_Clock().MonotonicMs();
        });
        if (advanceMs > 0) m_clock.Advance(advanceMs);
        if (event) event();
        EXPECT_TRUE(m_clock.RunUntil([&] { return end.load() >= 0; }, 10000));
        Plat_JoinThread(t);
        return end.load() - t0;
    }
    CVirtualClock m_clock{5000};
};
}  // namespace

TEST_F(BoardWakeTest, WaitPointEndsAtItsTimeASignalOrAWakeOfAll) {
    CBoardWaitPoint w;
    bool signalled = true;
    EXPECT_EQ(Timed([&] { signalled = w.Wait(500); }, 0, nullptr), 500);
    EXPECT_FALSE(signalled);
    EXPECT_EQ(Timed([&] { signalled = w.Wait(500); }, 120, [&] { w.Signal(); }), 120);
    EXPECT_TRUE(signalled);
    EXPECT_EQ(Timed([&] { signalled = w.Wait(500); }, 70, [] { BoardWake_All(); }), 70);
    EXPECT_TRUE(signalled);
    // a signal while nobody waits ends the next wait at once, and only that one
    w.Signal();
    EXPECT_EQ(Timed([&] { w.Wait(500); }, 0, nullptr), 0);
    EXPECT_EQ(Timed([&] { w.Wait(500); }, 0, nullptr), 500);
}

TEST_F(BoardWakeTest, WaitLooksAtItsConditionAtEveryWake) {
    std::atomic<int> stop{0};
    bool result = true;
    EXPECT_EQ(Timed([&] { result = BoardWake_Wait(800, [&] { return stop.load() == 1; }); }, 0, nullptr), 800);
    EXPECT_FALSE(result);
    EXPECT_EQ(Timed([&] { result = BoardWake_Wait(800, [&] { return stop.load() == 1; }); }, 300, [&] {
                  stop = 1;
                  BoardWake_All();
              }),
              300);
    EXPECT_TRUE(result);
    EXPECT_EQ(Timed([&] { result = BoardWake_Wait(800, [&] { return stop.load() == 1; }); }, 0, nullptr), 0)
        << "a condition that holds already";
}

TEST(BoardWake, WakersRunUntilRemoved) {
    int a = 0, b = 0;
    const int ida = BoardWake_Add([&a] { ++a; });
    const int idb = BoardWake_Add([&b] { ++b; });
    EXPECT_NE(ida, idb);
    BoardWake_All();
    BoardWake_Remove(ida);
    BoardWake_All();
    BoardWake_Remove(idb);
    BoardWake_All();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
}
