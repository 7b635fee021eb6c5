/*
 * Drives pen points through the pipeline on a simulated clock and compares the recorded mouse and
 * key events, and the pen state kept in globals, with exact expectations. A test connects a board,
 * which takes pool slot 0, feeds it points and lifts one pen, or all of them when the pen id is 0.
 * The clock moves on after a point is delivered, so a hold or a time-out shows up only when the
 * next point arrives. Pool, pen data and injection state are shared globals, so table tests reset
 * them before connecting again.
 */
#include "PipelineFixture.h"
#include "pipeline/OrderedOutput.h"

#include <QObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {
// Compares whole event strings, so a LEFTDOWN is never counted as a RIGHTDOWN and an event with
// another argument does not count.
int CountOf(const std::vector<std::string>& ev, const std::string& s) {
    return static_cast<int>(std::count(ev.begin(), ev.end(), s));
}
}  // namespace

// Board kind 2 is neither smoothed nor rover-tested, so its output is exact.
TEST_F(CPipelineTest, AStrokeBecomesLeftDownMovesAndLeftUp) {
    // The return value is the pool slot, not a status. Later checks use that slot in PENKEY, so a
    // wrong slot has to stop the test here.
    ASSERT_EQ(ConnectIdentity(601, 2), 0);
    Feed(601, 1, PENTYPE_DOWN, 30000, 30000);
    Feed(601, 1, PENTYPE_DOWN, 31000, 30000);
    Feed(601, 1, PENTYPE_DOWN, 32000, 31000);
    Pub_PenLeftBoard(601, 1, 0, 0, 0, 0);
    const std::vector<std::string> expected = {
        Cursor(601, 30000, 30000), "mouse_event(MOVE,0)",     // held while the right click is checked
        Cursor(601, 30000, 30000), "mouse_event(LEFTDOWN,0)",  // released: the drag starts at the first point
        Cursor(601, 31000, 30000), "mouse_event(MOVE,0)",
        Cursor(601, 32000, 31000), "mouse_event(MOVE,0)",
        Cursor(601, 32000, 31000), "mouse_event(LEFTUP,0)",
    };
    EXPECT_EQ(Events(), expected);
    // Lifting pen 1 by its id sends the button up but leaves it as the working pen. Only the lift
    // with pen id 0 below clears g_nWorkPenID.
    EXPECT_EQ(g_nWorkPenID, 1);
    Pub_PenLeftBoard(601, 0, 0, 0, 0, 0);
    EXPECT_EQ(g_nWorkPenID, 0);
}

// Once the right click fires, the rest of the touch must stay silent: neither the extra down nor
// the lift may add a left click.
TEST_F(CPipelineTest, HoldingStillFor600msGivesExactlyOneRightClick) {
    ASSERT_EQ(ConnectIdentity(601, 2), 0);
    // The 40 unit jitter stands for an unsteady hand and must not count as movement, or the hold
    // would turn into a drag with a LEFTDOWN.
    for (int i = 0; i < 7; ++i) Feed(601, 1, PENTYPE_DOWN, 30000 + (i % 2) * 40, 30000, 100);  // t = 0..600: held
    Feed(601, 1, PENTYPE_DOWN, 30000, 30000, 100);  // t = 700: the right click
    Feed(601, 1, PENTYPE_DOWN, 30000, 30000, 100);  // ignored until the up
    Pub_PenLeftBoard(601, 1, 0, 0, 0, 0);
    const std::vector<std::string> ev = Events();
    EXPECT_EQ(CountOf(ev, "mouse_event(RIGHTDOWN,0)"), 1);
    EXPECT_EQ(CountOf(ev, "mouse_event(RIGHTUP,0)"), 1);
    EXPECT_EQ(CountOf(ev, "mouse_event(LEFTDOWN,0)"), 0);
    EXPECT_EQ(CountOf(ev, "mouse_event(LEFTUP,0)"), 0);
}

// Pins the edge of the hold time, which has to exceed 600 ms. The second point arrives exactly
// holdMs after the first: at 600 it is still a tap and the lift makes a left click, at 601 it is a
// right click and no left button event may follow.
TEST_F(CPipelineTest, RightClickTimingTable) {
    struct Case {
        int holdMs;
        int rightClicks;
        int leftDowns;
    };
    const Case cases[] = {{600, 0, 3}, {601, 1, 0}};  // a tap releases as a click (three downs, one up)
    for (const Case& c : cases) {
        // Empties the pool so that board 601 gets slot 0 again, and drops the pen and click state
        // of the previous row, which could otherwise turn this touch into something else.
        Pool_ResetForTest();
        PubData_Reset();
        Injection_Reset();
        ASSERT_EQ(ConnectIdentity(601, 2), 0);
        Feed(601, 1, PENTYPE_DOWN, 30000, 30000, c.holdMs);
        Feed(601, 1, PENTYPE_DOWN, 30010, 30000, 0);
        Pub_PenLeftBoard(601, 1, 0, 0, 0, 0);
        const std::vector<std::string> ev = Events();
        EXPECT_EQ(CountOf(ev, "mouse_event(RIGHTDOWN,0)"), c.rightClicks) << c.holdMs;
        EXPECT_EQ(CountOf(ev, "mouse_event(LEFTDOWN,0)"), c.leftDowns) << c.holdMs;
    }
}

// The taps start 250 ms apart in the first half (50 held plus 200 pause) and 2150 ms apart in the
// second. Only the close pair may add the double click's events to those of the two single clicks.
TEST_F(CPipelineTest, ATwoTapDoubleClick) {
    ASSERT_EQ(ConnectIdentity(601, 2), 0);
    for (int tap = 0; tap < 2; ++tap) {
        Feed(601, 1, PENTYPE_DOWN, 30000, 30000, 50);
        Pub_PenLeftBoard(601, 1, 0, 0, 0, 0);
        m_clock.Advance(200);
    }
    const std::vector<std::string> ev = Events();
    // First tap: a click (3 downs, 1 up); second tap: a click, then the double click (3 downs + down + up).
    EXPECT_EQ(CountOf(ev, "mouse_event(LEFTDOWN,0)"), 3 + 3 + 3);
    EXPECT_EQ(CountOf(ev, "mouse_event(LEFTUP,0)"), 1 + 1 + 1);
    // Too late for a double click.
    Pool_ResetForTest();
    PubData_Reset();
    ASSERT_EQ(ConnectIdentity(601, 2), 0);
    for (int tap = 0; tap < 2; ++tap) {
        Feed(601, 1, PENTYPE_DOWN, 30000, 30000, 50);
        Pub_PenLeftBoard(601, 1, 0, 0, 0, 0);
        m_clock.Advance(2100);
    }
    // Two single clicks give one LEFTUP each. A third would mean that the slow pair was still
    // taken for a double click.
    EXPECT_EQ(CountOf(Events(), "mouse_event(LEFTUP,0)"), 2);
}

// Pen ids 0 and 255 and a board number that was never connected must all be dropped before they
// create a pen or any input. The valid board is connected first, so the refusal of its two points
// comes from the pen id alone.
TEST_F(CPipelineTest, PenIdZeroAndUnknownBoardsAreRejected) {
    ASSERT_EQ(ConnectIdentity(601, 2), 0);
    Feed(601, 0, PENTYPE_DOWN, 30000, 30000);
    Feed(999, 1, PENTYPE_DOWN, 30000, 30000);
    Feed(601, 255, PENTYPE_DOWN, 30000, 30000);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(Pub_GetPenNum(0), 0);
}

// The largest accepted jump depends on the board type and is inclusive. With the last point at x =
// 20000, a type 2 board accepts 22500 and refuses 22501, while type 4 goes up to 26000.
TEST_F(CPipelineTest, DataJumpFilter) {
    struct Case {
        int boardType, jump;
        bool passes;
    };
    const Case cases[] = {{2, 2500, true}, {2, 2501, false}, {4, 6000, true}, {4, 6001, false}};
    for (const Case& c : cases) {
        Pool_ResetForTest();
        PubData_Reset();
        const int seq = ConnectIdentity(601, c.boardType);
        ASSERT_EQ(seq, 0);
        // Gives pen 1 a last position, which the direct calls below are measured against.
        Feed(601, 1, PENTYPE_DOWN, 20000, 20000);
        EXPECT_EQ(Pub_CheckDataJump(0, 1, 1, 20000 + c.jump, 20000), c.passes ? 0 : 1) << c.boardType << " " << c.jump;
        EXPECT_EQ(Pub_CheckDataJump(0, 1, 3, 20000 + c.jump, 20000), 0);  // only downs are tested
    }
}

// A silent pen is noticed while points of another pen are being processed. Pen 2 reports once at t
// = 0 and pen 1 keeps the pipeline running. For the 120 ms row, the point at t = 120 leaves pen 2
// down and the point at t = 121 lifts it, so the limit itself is still allowed. Pen 1 must stay
// down throughout.
TEST_F(CPipelineTest, APenThatStopsReportingIsLiftedAfterItsTimeOut) {
    struct Case {
        int connectType, boardType, timeout;
    };
    const Case cases[] = {{CONN_HID, 2, 120}, {CONN_WCOM, 2, 100}, {CONN_HID, 3, 60}};
    for (const Case& c : cases) {
        Pool_ResetForTest();
        PubData_Reset();
        Injection_Reset();
        ASSERT_EQ(ConnectIdentity(601, c.boardType, c.connectType), 0);
        Feed(601, 1, PENTYPE_DOWN, 30000, 30000, 0);
        Feed(601, 2, PENTYPE_DOWN, 40000, 30000, c.timeout);
        Feed(601, 1, PENTYPE_DOWN, 30000, 30000, 1);
        // The flag is 1 for a lifted pen and 0 for one that is down.
        EXPECT_EQ(g_nPenUpFlag[PENKEY(0, 2)], 0) << c.timeout;
        Feed(601, 1, PENTYPE_DOWN, 30000, 30000, 0);
        EXPECT_EQ(g_nPenUpFlag[PENKEY(0, 2)], 1) << c.timeout;
        EXPECT_EQ(g_nPenUpFlag[PENKEY(0, 1)], 0);
    }
}

// Pen 5 never went down, so its up must neither change its flag nor reach the output as a button
// event.
TEST_F(CPipelineTest, PenUpOfAnUnknownPenIsDroppedOnIRBoards) {
    ASSERT_EQ(ConnectIdentity(601, 0), 0);
    Feed(601, 5, PENTYPE_UP, 30000, 30000);
    EXPECT_EQ(g_nPenUpFlag[PENKEY(0, 5)], 1);
    EXPECT_TRUE(Events().empty());
}

// The new point counts twice and each earlier smoothed point once. The second call gives (2 * 1030
// + 1000) / 3 = 1020, and that result, not the raw 1030, enters the history. The third gives (3000
// + 1020 + 1000) / 4 = 1255.
TEST_F(CPipelineTest, SmoothingAveragesWithEarlierPointsOfTheStroke) {
    g_stCfgCommon.slowsmoothLMD = 10;  // radius 130 on IR boards
    POINTINT p{1000, 1000};
    Pub_SmoothPoints(0, 7, &p);
    EXPECT_EQ(p.x, 1000);
    p = POINTINT{1030, 1000};
    Pub_SmoothPoints(0, 7, &p);
    EXPECT_EQ(p.x, (2 * 1030 + 1000) / 3);
    p = POINTINT{1500, 1000};  // the last smoothed point is the reference; 1000 is within 130 of 1020
    Pub_SmoothPoints(0, 7, &p);
    EXPECT_EQ(p.x, (2 * 1500 + 1020 + 1000) / 4);
    // Points beyond the radius stop the walk.
    g_stCfgCommon.slowsmoothLMD = 10;
    // Uses pen 9, whose history is separate from that of pen 7. Ten equal points are stored, yet
    // the divisor below is 2 + 6, so only six of them enter the average: (12000 + 30000) / 8 =
    // 5250.
    for (int i = 0; i < 10; ++i) {
        POINTINT q{5000, 5000};
        Pub_SmoothPoints(0, 9, &q);
    }
    POINTINT q{6000, 5000};
    Pub_SmoothPoints(0, 9, &q);
    EXPECT_EQ(q.x, (2 * 6000 + 6 * 5000) / 8);
}

// The first down comes from board 602, and from then on board 601 is ignored. Five right button
// points on 602 end the calibration with a single quit notice, and none of this may reach the
// mouse output.
TEST_F(CPipelineTest, CalibrationRoutingTakesOneBoardAndQuitsOnFiveRightButtons) {
    ASSERT_EQ(ConnectIdentity(601, 2), 0);
    ASSERT_EQ(ConnectIdentity(602, 2), 1);
    std::vector<std::string> seen;
    // Declared after the vector that the lambdas fill, so it is destroyed first and its
    // connections are gone before the vector is.
    QObject ctx;
    QObject::connect(&g_cPubCom, &PUBComClass::GetCalibratePoint, &ctx,
                     [&](int k, int x, int y) { seen.push_back("cal " + std::to_string(k) + " " + std::to_string(x) + " " + std::to_string(y)); },
                     Qt::DirectConnection);
    QObject::connect(&g_cPubCom, &PUBComClass::QuitCalibrate, &ctx,
                     [&](int c) { seen.push_back("quit " + std::to_string(c)); }, Qt::DirectConnection);
    g_nDualMode = 3;
    Pub_StartCalibrate(0);
    g_nDualMode = 0;
    Feed(602, 1, PENTYPE_DOWN, 100, 200);
    Feed(601, 1, PENTYPE_DOWN, 300, 400);  // another board: ignored
    Feed(602, 1, PENTYPE_UP, 100, 200);    // not a down
    for (int i = 0; i < 5; ++i) Feed(602, 1, PENTYPE_RIGHT, 100, 200);
    EXPECT_EQ(seen, (std::vector<std::string>{"cal 2 100 200", "quit 602"}));
    EXPECT_TRUE(Events().empty());
}

// In test mode a point goes to the GetTestPoint signal instead of the mouse. The direct connection
// runs the lambda inside Feed, so the point is already stored when the mode ends and no event loop
// is needed.
TEST_F(CPipelineTest, TestModeSendsTestPoints) {
    ASSERT_EQ(ConnectIdentity(601, 2), 0);
    std::vector<TESTPOINTINFO> pts;
    QObject ctx;
    QObject::connect(&g_cPubCom, &PUBComClass::GetTestPoint, &ctx,
                     [&](int, int, TESTPOINTINFO t) { pts.push_back(t); }, Qt::DirectConnection);
    Pub_StartTestMode();
    Feed(601, 1, PENTYPE_DOWN, 32768, 32768);
    Pub_EndTestMode();
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_EQ(pts[0].OrgX, 32768);
    // The raw coordinate is kept in OrgX, while the pixel is worked out from 32767, one less: 1920
    // / 65535 * 32767 is about 959.98, which the cast cuts to 959.
    EXPECT_EQ(pts[0].pixX, static_cast<int>(1920 / 65535.0 * 32767));
    EXPECT_EQ(pts[0].MTPenID, 1);
    EXPECT_EQ(g_cPool.ConInfo[0].comStatus, COMSTATUS_NORMAL);
    EXPECT_TRUE(Events().empty());
    // A board number that is not in the pool is answered with 1.
    EXPECT_EQ(Pub_StartLinearTest(999), 1);
}

// A lift must not be lost when another thread is inside the pipeline. The test holds the pipeline
// mutex itself, so the lift on the second thread has to block until the release and then still
// take effect.
TEST_F(CPipelineTest, APenUpWaitsForABusyPipeline) {
    ASSERT_EQ(ConnectIdentity(601, 2), 0);
    Feed(601, 1, PENTYPE_DOWN, 30000, 30000);
    std::unique_lock<std::mutex> held(g_mtxPipeline);
    std::atomic<bool> done{false};
    std::thread up([&] {
        Pub_PenLeftBoard(601, 0, 0, 0, 0, 4);
        done = true;
    });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);  // only against a hang
    while (Pub_PipelineWaiting() < 1 && !done && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    // The checks from here to the join must not leave the function early: destroying a thread that
    // is still joinable terminates the whole program. That is why they are EXPECT and not ASSERT.
    EXPECT_FALSE(done.load());
    EXPECT_EQ(g_nPenUpFlag[PENKEY(0, 1)], 0);
    // Has to come before the join, since the thread cannot finish while this one holds the mutex.
    held.unlock();
    up.join();
    EXPECT_EQ(g_nPenUpFlag[PENKEY(0, 1)], 1);
}

// With touch off, a long hold on the hotkey strip is the way to switch it on again. The hold is
// measured while points arrive, but the switch is checked after the lift of all pens.
TEST_F(CPipelineTest, TouchDisabledHoldOnAHotkeyTogglesTouchAtTheAllPensUp) {
    g_nHotKeyFlag = 1;
    CALPOINT p[17];
    MarginCalPoints(p);
    // Points 9 and 10 are moved to x = 500, at y = 1500 and 3500. The touches below land at (500,
    // 2500), halfway between them.
    p[9] = CALPOINT{500, 1500};
    p[10] = CALPOINT{500, 3500};
    HOTKEYINFO h;
    memset(&h, 0, sizeof(h));
    h.expressKey = 5;
    h.CheckKey = 1;
    h.nHasLeftKey = 5;
    h.nHeight = h.nWidth = 10;
    ASSERT_EQ(Connect(601, 2, p, CONN_HID, &h), 0);
    int refreshes = 0;
    QObject ctx;
    QObject::connect(&g_cPubCom, &PUBComClass::RefreshMenu, &ctx, [&] { ++refreshes; }, Qt::DirectConnection);
    g_nEnableTouch = 0;
    // The next point arrives 3001 ms later and lets the hold be measured. It adds no time itself.
    Feed(601, 1, PENTYPE_DOWN, 500, 2500, 3001);
    Feed(601, 1, PENTYPE_DOWN, 500, 2500, 0);
    Pub_PenLeftBoard(601, 0, 0, 0, 0, 0);
    EXPECT_EQ(g_nEnableTouch, 1);
    EXPECT_EQ(refreshes, 1);
    // A short hold does not toggle.
    Feed(601, 1, PENTYPE_DOWN, 500, 2500, 100);
    Feed(601, 1, PENTYPE_DOWN, 500, 2500, 0);
    Pub_PenLeftBoard(601, 0, 0, 0, 0, 0);
    EXPECT_EQ(refreshes, 1);
}

// Touch switched off in mid-touch only lets go: the button comes up when it
// was down, and the click, right click or double click that the same touch's
// lift would make never comes; the pens of every board are up.
TEST_F(CPipelineTest, TouchOffLetsGoWithoutTheClicksOfALift) {
    // Each row runs a touch up to a certain state and then switches touch off; leftUps is the
    // number of button releases the switch itself has to send.
    struct CASE {
        const char* name;
        int rightclick;                       // COMMON/rightclick
        std::function<void()> touch;
        int leftUps;                          // after the switch
    };
    const CASE cases[] = {
        {"a stroke", 1,
         [this] {
             Feed(601, 1, PENTYPE_DOWN, 30000, 30000);
             Feed(601, 1, PENTYPE_DOWN, 31000, 30000);
             Feed(601, 1, PENTYPE_DOWN, 32000, 31000);
         },
         1},
        {"held still for the right click", 1,
         [this] {
             for (int i = 0; i < 4; ++i) Feed(601, 1, PENTYPE_DOWN, 30000 + (i % 2) * 40, 30000, 100);
         },
         0},
        {"the second tap of a double click", 0,
         [this] {
             Feed(601, 1, PENTYPE_DOWN, 30000, 30000, 50);
             Pub_PenLeftBoard(601, 1, 0, 0, 0, 0);
             m_clock.Advance(200);
             Feed(601, 1, PENTYPE_DOWN, 30000, 30000, 50);
         },
         1},
        {"pens on two boards", 1,
         [this] {
             Feed(601, 1, PENTYPE_DOWN, 30000, 30000);
             Feed(602, 1, PENTYPE_DOWN, 10000, 10000);
             Feed(601, 1, PENTYPE_DOWN, 32000, 31000);
             Feed(602, 1, PENTYPE_DOWN, 12000, 10000);
         },
         1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        Pool_ResetForTest();
        PubData_Reset();
        Injection_Reset();
        g_nEnableTouch = 1;
        g_stCfgCommon.rightclick = c.rightclick;
        ASSERT_EQ(ConnectIdentity(601, 2), 0);
        ASSERT_EQ(ConnectIdentity(602, 2), 1);
        c.touch();
        // Drops what the touch itself sent, so that the list below holds only the events caused by
        // the switch.
        m_input.Clear();
        Pub_SetEnableTouch(0);
        const std::vector<std::string> ev = Events();
        EXPECT_EQ(CountOf(ev, "mouse_event(LEFTUP,0)"), c.leftUps);
        for (const std::string& e : ev) {
            EXPECT_TRUE(e.find("DOWN") == std::string::npos && e.find("RIGHT") == std::string::npos) << e;
        }
        EXPECT_EQ(g_nWorkPenID, 0);
        for (int seq = 0; seq < 2; ++seq) EXPECT_EQ(g_nPenUpFlag[PENKEY(seq, 1)], 1) << seq;
        // nothing more while touch is off; switching off again does nothing
        Feed(601, 1, PENTYPE_DOWN, 33000, 31000);
        Pub_SetEnableTouch(0);
        // The record was not cleared since ev was taken, so equality means that neither the extra
        // point nor the second switch added an event.
        EXPECT_EQ(Events(), ev);
    }
    // The flag is a global and the last row left touch off, so it is switched on again for
    // whatever runs next.
    g_nEnableTouch = 1;
}

// The board can report infrared and EM points, and g_nEMIRFlag tells which mode is in force: -1
// undecided, 0 infrared, 1 EM. Infrared downs are queued while undecided; the fifth settles the
// mode and empties the queue. An EM point takes over even after that.
TEST_F(CPipelineTest, CombinedBoardHoldsFourInfraredDownsAndReleasesFiveInOrder) {
    ASSERT_EQ(ConnectIdentity(601, 7), 0);
    for (int i = 0; i < 4; ++i) Feed(601, 1, PENTYPE_DOWN, 30000 + 100 * i, 30000);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(g_nEMIRFlag, -1);
    EXPECT_EQ(g_nIRDataNum[1], 4);
    Feed(601, 1, PENTYPE_DOWN, 30400, 30000);
    EXPECT_EQ(g_nEMIRFlag, 0);
    EXPECT_EQ(g_nIRDataSeq, 0);
    EXPECT_FALSE(Events().empty());  // the queued downs reached the output as pen 3
    EXPECT_EQ(g_nPenUpFlag[PENKEY(0, 3)], 0);
    // An EM point afterwards forces the EM mode and lifts all pens.
    CURSORDATA em = Pt(1, PENTYPE_DOWN, 10000, 10000);
    // Marks the point as EM, which is why it is built by hand and passed straight to the pipeline.
    em.parm2 = 1;
    Pub_ProcessCursorData(601, em);
    EXPECT_EQ(g_nEMIRFlag, 1);
    EXPECT_EQ(g_nPenUpFlag[PENKEY(0, 3)], 1);
}

// A single up followed by another down must not break the stroke in two, so the pen stays down and
// the output shows one LEFTDOWN. Only two ups in a row lift it.
TEST_F(CPipelineTest, AnEMPenNeedsTwoUpReportsToBeLifted) {
    ASSERT_EQ(ConnectIdentity(601, 1), 0);
    Feed(601, 1, PENTYPE_DOWN, 30000, 30000);
    Feed(601, 1, PENTYPE_UP, 30000, 30000);
    Feed(601, 1, PENTYPE_DOWN, 30000, 30000);
    EXPECT_EQ(g_nPenUpFlag[PENKEY(0, 1)], 0);
    Feed(601, 1, PENTYPE_UP, 30000, 30000);
    Feed(601, 1, PENTYPE_UP, 30000, 30000);
    EXPECT_EQ(g_nPenUpFlag[PENKEY(0, 1)], 1);
    const std::vector<std::string> ev = Events();
    EXPECT_EQ(CountOf(ev, "mouse_event(LEFTDOWN,0)"), 1);
    EXPECT_EQ(CountOf(ev, "mouse_event(LEFTUP,0)"), 1);
}

// Vertical travel turns the wheel while the points arrive; sideways travel flips a page only at
// the lift, and only with at least three points.
TEST_F(CPipelineTest, RoverScrollsAndFlipsPages) {
    ASSERT_EQ(ConnectIdentity(601, 0), 0);
    {
        // ProcessIRData is called directly here, so the test takes the pipeline lock itself. The
        // block must end before Pub_PenLeftBoard, which waits for the same non-recursive mutex and
        // would hang.
        std::lock_guard<std::mutex> g(g_mtxPipeline);
        ProcessIRData(601, Pt(1, PENTYPE_ROVER, 30000, 20000));
        ProcessIRData(601, Pt(1, PENTYPE_ROVER, 30100, 23000));
    }
    // The cursor goes to the second point in pixels: 30100 * 1920 / 65535 is 881.8 and 23000 *
    // 1080 / 65535 is 379.03, both cut to whole numbers.
    EXPECT_EQ(Events(), (std::vector<std::string>{"SetCursorPos(881,379)", "mouse_event(WHEEL,1)"}));
    Pub_PenLeftBoard(601, 0, 0, 0, 0, 0);  // a rover of fewer than 3 points flips nothing
    m_input.Clear();
    {
        std::lock_guard<std::mutex> g(g_mtxPipeline);
        ProcessIRData(601, Pt(1, PENTYPE_ROVER, 10000, 30000));
        ProcessIRData(601, Pt(1, PENTYPE_ROVER, 12000, 30100));
        ProcessIRData(601, Pt(1, PENTYPE_ROVER, 14000, 30200));
    }
    Pub_PenLeftBoard(601, 0, 0, 0, 0, 0);
    EXPECT_EQ(Events(), (std::vector<std::string>{"key(0x22,down)", "key(0x22,up)"}));
    EXPECT_EQ(g_nAppState, 3);
}

// Sets flags and positions by hand to test the decision alone. The result is 1 for three pens
// close together, 2 to hold the point while fewer than three are down, and 0 when the pens are too
// far apart or the rover is switched off.
TEST_F(CPipelineTest, MultiPenCloseHoldsThenDetectsARover) {
    ASSERT_EQ(ConnectIdentity(601, 0), 0);
    g_stCfgCommon.rover = 1;
    for (int p = 1; p <= 3; ++p) g_nPenUpFlag[PENKEY(0, p)] = 0;
    g_pPenPos[PENKEY(0, 1)] = POINTINT{10000, 10000};
    g_pPenPos[PENKEY(0, 2)] = POINTINT{12000, 11000};
    g_pPenPos[PENKEY(0, 3)] = POINTINT{11000, 13000};
    EXPECT_EQ(Pub_CheckMultiPenClose(0, 1, 10000, 10000), 1);
    g_pPenPos[PENKEY(0, 3)] = POINTINT{30000, 13000};
    EXPECT_EQ(Pub_CheckMultiPenClose(0, 1, 10000, 10000), 0);
    g_nPenUpFlag[PENKEY(0, 3)] = 1;
    EXPECT_EQ(Pub_CheckMultiPenClose(0, 2, 10000, 10000), 2);  // fewer than 3 pens: hold
    g_stCfgCommon.rover = 0;
    EXPECT_EQ(Pub_CheckMultiPenClose(0, 2, 10000, 10000), 0);
}

// Ids are shared by all boards and handed out from 1 upwards. Pens 1 to 254 of board 0 already use
// them up, so both loops end there.
TEST_F(CPipelineTest, GiveMTPenIdsUpTo254AndRefuseMore) {
    int given = 0;
    for (int seq = 0; seq < MAX_BOARD_NUM && given < 254; ++seq)
        for (int pen = 1; pen < 255 && given < 254; ++pen) {
            ASSERT_EQ(GiveMTPenID(seq, 0, pen), given + 1);
            ++given;
        }
    EXPECT_EQ(GiveMTPenID(3, 0, 200), -1);
    EXPECT_EQ(GiveMTPenID(0, 0, 255), -1);
    EXPECT_EQ(GiveMTPenID(-1, 0, 1), -1);
    // A known pen is looked up before a free id is sought, so this works even with the table full.
    EXPECT_EQ(GiveMTPenID(0, 0, 1), 1);  // a pen keeps its id
    EXPECT_EQ(FindMTPenID(254), 254);
    // Frees the id of pen 7 on board 0. The pen that was refused above now gets this id, and
    // looking up 7 returns pen 200 instead of the old owner.
    ReleaseMTPenID(0, 7);
    EXPECT_EQ(GiveMTPenID(3, 0, 200), 7);
    EXPECT_EQ(FindMTPenID(7), 200);
    EXPECT_EQ(FindMTPenID(0), 0);
}
