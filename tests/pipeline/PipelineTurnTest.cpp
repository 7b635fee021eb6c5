// Pipeline turns: a busy pipeline keeps every point in each board's order, and a
// click's pauses are taken after the turn without changing the board's order.
// The interleavings are made by hand (a held mutex, a clock whose sleeps end
// when the test says), never by timing.
#include "PipelineFixture.h"
#include "pipeline/OrderedOutput.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {
// A fake clock whose sleeps wait until the test opens it.
class CHeldSleepClock : public CFakeClock {
public:
    explicit CHeldSleepClock(int64_t startMs) : CFakeClock(startMs) {}
    void SleepMs(int ms) override {
        {
            std::unique_lock<std::mutex> g(m_mtx);
            ++m_nAsleep;
            m_cv.notify_all();
            m_cv.wait(g, [this] { return m_bOpen; });
            --m_nAsleep;
        }
        CFakeClock::SleepMs(ms);
    }
    void WaitAsleep() {
        std::unique_lock<std::mutex> g(m_mtx);
        m_cv.wait(g, [this] { return m_nAsleep > 0; });
    }
    void Open() {
        std::lock_guard<std::mutex> g(m_mtx);
        m_bOpen = true;
        m_cv.notify_all();
    }

private:
    std::mutex m_mtx;
    std::condition_variable m_cv;
    int m_nAsleep = 0;
    bool m_bOpen = false;
};

// The x pixels of the touch contacts of one multi-touch id, in output order.
std::vector<int> ContactXs(const std::vector<std::string>& ev, int mtid) {
    std::vector<int> xs;
    for (const std::string& e : ev) {
        int id = 0, x = 0;
        if (sscanf(e.c_str(), "Mt_Contact(%d,%d,", &id, &x) == 2 && id == mtid) xs.push_back(x);
    }
    return xs;
}
}  // namespace

TEST_F(CPipelineTest, ABusyPipelineKeepsEveryPointInEachBoardsOrder) {
    m_input.SetTouchAvailable(true);
    InitMT();
    g_nEnableMT = 1;
    ASSERT_EQ(ConnectIdentity(601, 2), 0);
    ASSERT_EQ(ConnectIdentity(602, 2), 1);
    constexpr int kPoints = 40;
    std::atomic<int> finished{0};
    auto feed = [&](int comNo, int x0) {
        for (int i = 0; i < kPoints; ++i) Pub_ProcessCursorData(comNo, Pt(1, PENTYPE_DOWN, x0 + 100 * i, 30000));
        ++finished;
    };
    // The pipeline is busy; board 601 comes, then board 602.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);  // only against a hang
    auto waiting = [&](int n) {
        while (Pub_PipelineWaiting() < n && finished == 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
    };
    std::unique_lock<std::mutex> held(g_mtxPipeline);
    std::thread a(feed, 601, 10000);
    waiting(1);
    std::thread b(feed, 602, 40000);
    waiting(2);
    EXPECT_EQ(finished.load(), 0);  // both wait instead of losing their points
    held.unlock();
    a.join();
    b.join();
    EXPECT_EQ(g_nPipelineBusyDrops.load(), 0);
    const std::vector<std::string> ev = Events();
    // Each board's pen has a multi-touch id of its own: ids 1 and 2 carry the
    // two boards' strokes, whole and in order.
    std::vector<int> starts;
    for (int id : {1, 2}) {
        const std::vector<int> xs = ContactXs(ev, id);
        ASSERT_EQ(xs.size(), static_cast<size_t>(kPoints)) << "id " << id;
        for (size_t i = 1; i < xs.size(); ++i) EXPECT_LT(xs[i - 1], xs[i]) << "id " << id << " point " << i;
        starts.push_back(xs.front());
    }
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, (std::vector<int>{PixX(10000), PixX(40000)}));
}

TEST_F(CPipelineTest, AClickPausesAfterItsTurnAndTheBoardKeepsItsOrder) {
    ASSERT_EQ(ConnectIdentity(601, 2), 0);
    ASSERT_EQ(ConnectIdentity(602, 2), 1);
    // The events a tap's release gives when nothing else happens.
    Feed(601, 1, PENTYPE_DOWN, 30000, 30000, 50);
    m_input.Clear();
    Pub_PenLeftBoard(601, 0, 0, 0, 0, 0);
    const std::vector<std::string> click = Events();
    // three downs with pauses, then the up
    ASSERT_EQ(std::count(click.begin(), click.end(), std::string("mouse_event(LEFTDOWN,0)")), 3);
    ASSERT_EQ(std::count(click.begin(), click.end(), std::string("mouse_event(LEFTUP,0)")), 1);
    m_clock.Advance(3000);  // no double click with the next tap

    Feed(601, 1, PENTYPE_DOWN, 30000, 30000, 50);
    m_input.Clear();
    CHeldSleepClock clock(m_clock.MonotonicMs());
    Plat_SetClock(&clock);
    std::thread up([] { Pub_PenLeftBoard(601, 0, 0, 0, 0, 0); });
    clock.WaitAsleep();  // the click is in its first pause
    const bool free = g_mtxPipeline.try_lock();
    if (free) g_mtxPipeline.unlock();
    EXPECT_TRUE(free) << "the pause holds the pipeline";
    const std::vector<std::string> before = Events();
    ASSERT_LT(before.size(), click.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), click.begin()));
    // Another board's point goes out while board 601's click waits.
    if (free) Pub_ProcessCursorData(602, Pt(1, PENTYPE_DOWN, 10000, 10000));
    const std::vector<std::string> during = Events();
    EXPECT_GT(during.size(), before.size());
    clock.Open();
    up.join();
    Plat_SetClock(&m_clock);
    // Board 601's events are the click, unbroken in its own order.
    std::vector<std::string> expect = during;
    expect.insert(expect.end(), click.begin() + static_cast<long>(before.size()), click.end());
    EXPECT_EQ(Events(), expect);
    EXPECT_EQ(Pub_OutputQueued(), 0);
}
