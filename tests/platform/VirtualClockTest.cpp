// The virtual clock moves only while the driver waits and every announced
// thread is blocked on it: a thread's work at one instant is always done
// before the clock passes it, however late the machine schedules the thread.
#include "platform/VirtualClock.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {
// Starts fn on a thread announced to the clock in use.
std::thread Announced(const std::function<void()>& fn) {
    return std::thread([fn, tok = Plat_ClockThread()]() mutable {
        CPlatClockThreadScope scope(std::move(tok));
        fn();
    });
}

class VirtualClockTest : public ::testing::Test {
protected:
    void SetUp() override { Plat_SetClock(&m_clock); }
    void TearDown() override { Plat_SetClock(nullptr); }
    CVirtualClock m_clock{1000};
};
}  // namespace

TEST_F(VirtualClockTest, TimeStandsStillUntilTheDriverWaits) {
    std::atomic<int> woke{0};
    std::thread t = Announced([&] {
        Plat_Clock().SleepMs(40);
        woke = 1;
    });
    // real time passes, the clock does not
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(m_clock.MonotonicMs(), 1000);
    EXPECT_EQ(woke.load(), 0);
    EXPECT_TRUE(m_clock.RunUntil([&] { return woke.load() == 1; }, 1000));
    EXPECT_EQ(m_clock.MonotonicMs(), 1040) << "the clock jumps to the sleeper's deadline, not past it";
    Plat_JoinThread(t);
}

// A slow thread holds the clock: a pen released after 40 quiet ms is never
// released because its reader was scheduled late.
TEST_F(VirtualClockTest, ABusyThreadHoldsTheClockUntilItBlocks) {
    std::atomic<bool> go{false};
    std::atomic<int64_t> sawAt{0};
    std::thread t = Announced([&] {
        while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // busy, not on the clock
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sawAt = Plat_Clock().MonotonicMs();
        Plat_Clock().SleepMs(10);
    });
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        go = true;
    });
    m_clock.Advance(5);
    EXPECT_EQ(sawAt.load(), 1000) << "the thread's work happened before the clock moved";
    EXPECT_EQ(m_clock.MonotonicMs(), 1005);
    m_clock.Advance(20);
    releaser.join();
    Plat_JoinThread(t);
    EXPECT_EQ(m_clock.ThreadCount(), 0);
}

// Waiters on a condition look again after every Notify before time moves.
TEST_F(VirtualClockTest, NotifiedWaiterTakesItsValueAtTheSameInstant) {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> queue;
    std::vector<int64_t> takenAt;
    std::atomic<bool> stop{false};
    std::thread consumer = Announced([&] {
        std::unique_lock<std::mutex> lk(m);
        while (!stop.load()) {
            if (m_clock.WaitUntil(lk, cv, Plat_Clock().MonotonicMs() + 50, [&] { return !queue.empty() || stop.load(); })) {
                if (!queue.empty()) {
                    queue.erase(queue.begin());
                    takenAt.push_back(Plat_Clock().MonotonicMs());
                }
            }
        }
    });
    std::thread producer = Announced([&] {
        for (int i = 0; i < 5; ++i) {
            Plat_Clock().SleepMs(7);
            {
                std::lock_guard<std::mutex> g(m);
                queue.push_back(i);
            }
            cv.notify_all();
            Plat_ClockNotify();
        }
    });
    m_clock.RunUntil([&] {
        std::lock_guard<std::mutex> g(m);
        return takenAt.size() == 5;
    }, 1000);
    {
        std::lock_guard<std::mutex> g(m);
        EXPECT_EQ(takenAt, (std::vector<int64_t>{1007, 1014, 1021, 1028, 1035}));
        stop = true;
    }
    Plat_ClockNotify();
    m_clock.Advance(100);
    Plat_JoinThread(producer);
    Plat_JoinThread(consumer);
}

// A thread that joins another which waits on the clock does not hold it.
TEST_F(VirtualClockTest, JoiningAThreadThatSleepsLetsTheClockRun) {
    std::atomic<int64_t> joinedAt{0};
    std::thread outer = Announced([&] {
        std::thread inner = Announced([] { Plat_Clock().SleepMs(30); });
        Plat_JoinThread(inner);
        joinedAt = Plat_Clock().MonotonicMs();
    });
    EXPECT_TRUE(m_clock.RunUntil([&] { return joinedAt.load() != 0; }, 1000));
    EXPECT_EQ(joinedAt.load(), 1030);
    Plat_JoinThread(outer);
}

// A thread that never blocks on the clock (stuck on a lock here) leaves the
// clock unable to order the program: the driver's wait gives up, and that is a
// failure of the running test, not a line on stderr that nobody reads.
TEST_F(VirtualClockTest, ASettleThatGivesUpFailsTheRunningTest) {
    static std::mutex s_mtxStuck;
    static CVirtualClock* s_pClock;
    s_pClock = &m_clock;
    m_clock.SetSettleLimitMs(50);
    std::unique_lock<std::mutex> hold(s_mtxStuck);
    std::thread t = Announced([] { std::lock_guard<std::mutex> g(s_mtxStuck); });
    EXPECT_NONFATAL_FAILURE(s_pClock->Settle(), "of 1 threads 1 did not block on the clock within 50 ms");
    hold.unlock();
    Plat_JoinThread(t);
    EXPECT_EQ(m_clock.ThreadCount(), 0);
}

// Outside a test program nobody could see the failure: the process ends.
TEST(VirtualClockDeathTest, WithoutAHandlerASettleThatGivesUpAborts) {
    EXPECT_DEATH(
        {
            CVirtualClock::SetSettleFailedHandler(nullptr);
            CVirtualClock clock(0);
            Plat_SetClock(&clock);
            clock.SetSettleLimitMs(20);
            std::mutex stuck;
            stuck.lock();
            std::thread t([&stuck, tok = Plat_ClockThread()]() mutable {
                CPlatClockThreadScope scope(std::move(tok));
                std::lock_guard<std::mutex> g(stuck);
            });
            t.detach();
            clock.Settle();
        },
        "did not block on the clock within 20 ms.*can no longer order");
}

TEST(VirtualClockOther, OtherClocksAreNotVirtualAndNeedNoAnnouncement) {
    CFakeClock fake(5);
    Plat_SetClock(&fake);
    EXPECT_EQ(Plat_Clock().AsVirtual(), nullptr);
    EXPECT_EQ(Plat_ClockThread(), nullptr);
    Plat_ClockNotify();  // nothing to do
    Plat_SetClock(nullptr);
    EXPECT_EQ(Plat_Clock().AsVirtual(), nullptr);
}
