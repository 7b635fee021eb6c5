// Pipeline turns: a busy pipeline keeps every point in each board's order, and a
// click's pauses are taken after the turn without changing the board's order.
// The interleavings are made by hand (a held mutex, a clock whose sleeps end
// when the test says), never by timing.
#include "PipelineFixture.h"
#include "devices/NewTouchHid.h"
#include "devices/OemHid.h"
#include "devices/OemTouch.h"
#include "pipeline/AppBridge.h"
#include "pipeline/OrderedOutput.h"
#include "platform/WmBus.h"
#include "tests/devices/OemFixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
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
    // The same, false if no sleep came within 20 s of real time (only against a hang).
    bool WaitAsleepFor() {
        std::unique_lock<std::mutex> g(m_mtx);
        return m_cv.wait_for(g, std::chrono::seconds(20), [this] { return m_nAsleep > 0; });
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

namespace {
// The pipeline is free: nobody holds a turn.
bool PipelineFree() {
    const bool free = g_mtxPipeline.try_lock();
    if (free) g_mtxPipeline.unlock();
    return free;
}

// Waits made inside a turn, as the wait check reports them.
std::vector<std::string> g_vWaits;
std::mutex g_mtxWaits;
void RecordWait(const char* what) {
    std::lock_guard<std::mutex> g(g_mtxWaits);
    g_vWaits.push_back(what);
}
}  // namespace

// The pauses the pipeline needs between a message to the partner application
// and the events after it (an EM+IR board switching halves, an application
// pen coming down) are taken after the turn, in the board's output: while
// such a pause runs, the pipeline is free for every other board.
TEST_F(CPipelineTest, ThePipelinesPausesAreTakenAfterItsTurn) {
    struct PAUSECASE {
        const char* name;
        int boardType;
        std::function<void()> feed;  // the point (or points) whose turn pauses
    };
    auto em = [](int penType, int x) {
        CURSORDATA d = Pt(1, penType, x, 30000);
        d.parm2 = 1;  // the EM half of a combined board
        return d;
    };
    const PAUSECASE cases[] = {
        {"combined board, first point of the EM pen", 7,
         [&] { Pub_ProcessCursorData(601, em(PENTYPE_DOWN, 30000)); }},
        {"combined board, the EM pen takes over from a finger", 7,
         [&] {
             for (int i = 0; i < 6; ++i) Pub_ProcessCursorData(601, Pt(1, PENTYPE_DOWN, 20000 + 100 * i, 20000));
             Pub_ProcessCursorData(601, em(PENTYPE_DOWN, 40000));
         }},
        {"EM board, the partner application's pen comes down", 1,
         [&] { Pub_ProcessCursorData(601, Pt(1, PENTYPE_APPDOWN, 30000, 30000)); }},
    };
    for (const PAUSECASE& c : cases) {
        SCOPED_TRACE(c.name);
        Pool_ResetForTest();
        PubData_Reset();
        Plat_SetClock(&m_clock);
        ASSERT_EQ(ConnectIdentity(601, c.boardType), 0);
        CHeldSleepClock clock(m_clock.MonotonicMs());
        Plat_SetClock(&clock);
        std::thread feeder(c.feed);
        const bool slept = clock.WaitAsleepFor();
        EXPECT_TRUE(slept) << "the case pauses";
        EXPECT_TRUE(PipelineFree()) << "the pause holds the pipeline";
        clock.Open();
        feeder.join();
        Plat_SetClock(&m_clock);
        EXPECT_EQ(Pub_OutputQueued(), 0);
    }
}

// A turn never waits: a sleep or a blocking send inside one is reported (the
// test programs fail on it); outside a turn the same calls are not.
TEST_F(CPipelineTest, ASleepOrABlockingSendInsideATurnIsReported) {
    const PLATWAITFAULTFN before = Plat_SetWaitFaultHandler(RecordWait);
    g_vWaits.clear();
    struct WAITCASE {
        const char* what;
        std::function<void()> call;
    };
    const WAITCASE cases[] = {
        {"Pub_Sleep", [] { Pub_Sleep(5); }},
        {"Wm_SendMessageTimeout",
         [] {
             int64_t r = 0;
             Wm_SendMessageTimeout(0, 0x7FFFFFF0u, UM_WBCOMMANDMSG, 1, 0, 10, &r);
         }},
        {"Wm_SendCopyData",
         [] {
             int64_t r = 0;
             Wm_SendCopyData(0, 0x7FFFFFF0u, 0, "x", 2, 10, &r);
         }},
    };
    for (const WAITCASE& c : cases) {
        c.call();  // outside a turn: allowed
        {
            CPipelineTurn turn(601, -1);
            c.call();
        }
    }
    // a pause asked for inside a turn is played after it: no wait inside
    {
        CPipelineTurn turn(601, -1);
        Pub_OutputPause(5);
    }
    Plat_SetWaitFaultHandler(before);
    EXPECT_EQ(g_vWaits, (std::vector<std::string>{"Pub_Sleep", "Wm_SendMessageTimeout", "Wm_SendCopyData"}));
}

// A hotkey of a capacitive or standard-module frame and of an OEM frame is
// the board's turn: the keys it sends wait behind the board's queued output
// (here a pause another thread plays) instead of overtaking it. The key:
// solution 18 of the Corvela manufacturer, held 900 ms while the partner
// application runs, sends Ctrl+Alt+Shift+3 to the desktop.
TEST_F(CPipelineTest, AHotkeysKeysWaitBehindTheBoardsQueuedOutput) {
    struct KEYCASE {
        const char* name;
        int boardType;
        std::function<void()> key;  // the frame's report of key 3 touched
    };
    const KEYCASE cases[] = {
        {"standard-module frame", 13,
         [] {
             uint8_t r[64] = {5, 1, 3, 7, 0x10, 0, 0x20, 0, 0x34, 0x12, 0x00, 0x01};
             IRStdModuleHID_PressXYPos(601, g_cPool.GetSeqByComNo(601), r);
         }},
        {"OEM frame with IR hotkeys", 8,
         [] {
             const BYTES r = OemReport(0xC2, 1, {3, 7, 0x10, 0, 0x20, 0, 0x34, 0x12, 0x00, 0x01});
             OEMIRM_NewStdTouchProc(601, r.data());
         }},
    };
    for (const KEYCASE& c : cases) {
        SCOPED_TRACE(c.name);
        Pool_ResetForTest();
        PubData_Reset();
        HotkeyActions_Reset();
        Plat_SetClock(&m_clock);
        HOTKEYINFO hk;
        memset(&hk, 0, sizeof(hk));
        hk.expressKey = 18;
        CALPOINT p[17];
        IdentityCalPoints(p);
        const int seq = Connect(601, c.boardType, p, CONN_HID, &hk);
        ASSERT_GE(seq, 0);
        OEMIRM_ResetDecoder(seq);
        OEMIRM_SetSlotKind(seq, OEM_KIND_IRHOTKEY);
        NEWTOUCHHID_ResetDecoder(seq);
        g_nManufacture = 22;
        g_nAppRunning = 1;
        c.key();
        m_clock.Advance(900);
        // the board's output is held behind a pause another thread plays
        CHeldSleepClock clock(m_clock.MonotonicMs());
        Plat_SetClock(&clock);
        std::thread hold([] {
            CPipelineTurn turn(601, -1);
            Pub_OutputPause(5);
        });
        clock.WaitAsleep();
        m_input.Clear();
        c.key();
        EXPECT_EQ(Events(), std::vector<std::string>{}) << "the keys wait behind the queued pause";
        clock.Open();
        hold.join();
        Plat_SetClock(&m_clock);
        const std::vector<std::string> keys = {"key(0x11,down)", "key(0x12,down)", "key(0x10,down)",
                                               "key(0x33,down)", "key(0x11,up)",   "key(0x12,up)",
                                               "key(0x10,up)",   "key(0x33,up)"};
        EXPECT_EQ(Events(), keys);
        g_nManufacture = 0;
        g_nAppRunning = 0;
    }
}

// Starting a calibration lets go of what the board holds, behind its queued
// output and without a click, before its points go to the calibration page;
// ending it leaves nothing pressed either.
TEST_F(CPipelineTest, CalibrationStartLetsGoBehindTheQueuedOutput) {
    ASSERT_EQ(ConnectIdentity(601, 2), 0);
    Feed(601, 1, PENTYPE_DOWN, 20000, 20000, 5);
    for (int i = 1; i <= 10; ++i) Feed(601, 1, PENTYPE_DOWN, 20000 + 2000 * i, 20000, 5);
    m_input.Clear();
    CHeldSleepClock clock(m_clock.MonotonicMs());
    Plat_SetClock(&clock);
    std::thread hold([] {
        CPipelineTurn turn(601, -1);
        Pub_OutputPause(5);
    });
    clock.WaitAsleep();
    std::thread more([] { Pub_ProcessCursorData(601, Pt(1, PENTYPE_DOWN, 50000, 20000)); });
    more.join();  // its move waits in the queue
    EXPECT_EQ(Pub_StartCalibrate(601), 0);
    EXPECT_EQ(Events(), std::vector<std::string>{}) << "the release waits behind the queued move";
    clock.Open();
    hold.join();
    Plat_SetClock(&m_clock);
    const std::vector<std::string> ev = Events();
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.back(), "mouse_event(LEFTUP,0)");
    EXPECT_EQ(std::count(ev.begin(), ev.end(), std::string("mouse_event(LEFTDOWN,0)")), 0) << "no click";
    m_input.Clear();
    Pub_EndCalibrate(601);
    m_clock.Advance(2500);  // points within 2 s of a calibration's end are not taken
    Feed(601, 1, PENTYPE_DOWN, 30000, 30000, 5);
    Pub_PenLeftBoard(601, 0, 0, 0, 0, 0);
    const std::vector<std::string> after = Events();
    EXPECT_GE(std::count(after.begin(), after.end(), std::string("mouse_event(LEFTDOWN,0)")), 1);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), "mouse_event(LEFTUP,0)");
}
