// A simulated multi-touch IR frame found by the real scan, read by its
// report-mode thread: with TUIO off the pointer follows contact 1; with TUIO
// on every report is one frame of cursors, emptied by the lift and when the
// frame vanishes mid-stroke.
#include "devices/IRMultHid.h"
#include "pipeline/TuioServer.h"
#include "tests/devices/BoardFixture.h"
#include "tools/boardsim/BoardSimIrMult.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {
// Plays scripted contacts on a simulated frame while the real scan and read threads run, then
// checks the pointer events, TUIO frames or touch contacts that come out. PlugScript prepares the
// board, DeviceScan_Start lets the scan find it, and WaitFor polls until the expected output has
// arrived, because reading goes on beside the test. Switches such as g_stCfgTUIO.enabletuio and
// g_nEnableMT are set before the scan starts. g_mtxFrames guards g_vFrames, which the TUIO sink
// fills while the test reads it.
std::mutex g_mtxFrames;
std::vector<std::vector<TUIOPOINT>> g_vFrames;
// Copies the n points, as the list is looked at after the call has returned. With n = 0 it stores
// an empty frame, which is how the tests recognise that the cursors are gone.
void RecordFrame(const TUIOPOINT* p, int n) {
    std::lock_guard<std::mutex> g(g_mtxFrames);
    g_vFrames.emplace_back(p, p + n);
}
// Returns a copy made under the lock, so a caller can walk it while new frames arrive. Check that
// it is not empty before calling back() on it.
std::vector<std::vector<TUIOPOINT>> Frames() {
    std::lock_guard<std::mutex> g(g_mtxFrames);
    return g_vFrames;
}

class CIrMultRoad : public CBoardTest {
protected:
    void SetUp() override {
        CBoardTest::SetUp();
        for (int s = 0; s <= MAX_BOARD_NUM; ++s) IRMULTHID_ResetDecoder(s);
        std::lock_guard<std::mutex> g(g_mtxFrames);
        g_vFrames.clear();
    }
    void TearDown() override {
        CBoardTest::TearDown();
        // A default IRMULTSINKS takes RecordFrame out again, so the next test starts without it.
        IRMULTHID_SetSinks(IRMULTSINKS());
    }
    // Plugs a board to get its description, lets IrMultInstall fit the script into a copy and
    // plugs again with that. The reference b is dead after pop_back, so callers get b2. The script
    // check is EXPECT_EQ because gtest's ASSERT macros need a function returning void.
    boardsim::CSimHidBoard& PlugScript(const char* script, bool bLoop, const char* family = "irmult") {
        auto& b = Plug(family, "road");
        std::vector<boardsim::IRMSTEP> steps;
        EXPECT_EQ(boardsim::LoadIrMultScript(script, steps, nullptr), 0);
        boardsim::BOARDDESC desc = b.Engine().Desc();
        std::vector<boardsim::STROKEPOINT> stroke;
        boardsim::IrMultInstall(desc, steps, stroke);
        // the board is made again with the script's encoder
        m_boards.pop_back();
        auto& b2 = Plug(family, "road", &desc);
        b2.Engine().SetStroke(stroke, bLoop);
        // Tests with a script that does not loop wait for this many touch reports to know that it
        // has been played to the end.
        m_nSteps = static_cast<int>(stroke.size());
        return b2;
    }
    int CountOf(const char* what) {
        int n = 0;
        for (const std::string& e : Events()) n += e.find(what) != std::string::npos ? 1 : 0;
        return n;
    }
    int m_nSteps = 0;
};
}  // namespace

TEST_F(CIrMultRoad, TwoFingerStrokeMovesThePointerWithContactOne) {
    g_nDeviceScanPeriodMs = 100;
    auto& b = PlugScript("twofinger", false);
    ASSERT_EQ(DeviceScan_Start(), 1);
    ASSERT_TRUE(WaitFor([&b, this] { return b.Engine().TouchReports() == m_nSteps; }, 15000));
    // The board having sent its last report does not mean that it has been read, so the release is
    // waited for separately.
    ASSERT_TRUE(WaitFor([this] { return CountOf("LEFTUP") > 0; }, 2000));
    const int seq = g_cPool.GetFirstUsedSeq();
    ASSERT_GE(seq, 0);
    EXPECT_EQ(g_cPool.ConInfo[seq].boardType, 8);
    EXPECT_EQ(g_cPool.ConInfo[seq].nMaxPoints, 10);
    EXPECT_EQ(b.Engine().WorkMode(), 3);
    std::string buttons;
    bool down = false;
    int downMoves = 0;
    for (const std::string& e : Events()) {
        int x = 0, y = 0;
        // Moves before the press or after the release are left out. On a 1920 x 1080 screen y must
        // stay near 395.5 and x between 468.75 and 1171.875, give or take 2 pixels.
        if (sscanf(e.c_str(), "SetCursorPos(%d,%d)", &x, &y) == 2 && down) {
            ++downMoves;
            // contact 1 runs along y = 24000 from x = 16000 to 40000
            EXPECT_NEAR(y, 1080.0 * 24000 / 65536, 2);
            EXPECT_GE(x, 1920.0 * 16000 / 65536 - 2);
            EXPECT_LE(x, 1920.0 * 40000 / 65536 + 2);
        } else if (e.find("LEFTDOWN") != std::string::npos) {
            down = true;
            buttons += "D";
        } else if (e.find("LEFTUP") != std::string::npos) {
            down = false;
            buttons += "U";
        }
    }
    // One press and one release for the whole stroke; a stroke broken in the middle would read
    // "DUDU".
    EXPECT_EQ(buttons, "DU");
    EXPECT_GE(downMoves, 30);
}

TEST_F(CIrMultRoad, TuioFramesFollowTheContactsAndEmptyWhenTheFrameVanishes) {
    IRMULTSINKS k;
    k.tuio = RecordFrame;
    IRMULTHID_SetSinks(k);
    g_stCfgTUIO.enabletuio = 1;
    g_nDeviceScanPeriodMs = 100;
    auto& b = PlugScript("twofinger", false);
    ASSERT_EQ(DeviceScan_Start(), 1);
    ASSERT_TRUE(WaitFor([&b, this] { return b.Engine().TouchReports() == m_nSteps; }, 15000));
    // The lift arrives as an empty frame; waiting for it makes sure that the frames before it have
    // been recorded.
    ASSERT_TRUE(WaitFor([] { return !Frames().empty() && Frames().back().empty(); }, 2000));
    const auto frames = Frames();
    int twos = 0;
    for (const auto& f : frames) {
        if (f.empty()) continue;
        ASSERT_EQ(f.size(), 2u);
        ++twos;
        EXPECT_EQ(f[0].nPointId, 1);
        EXPECT_EQ(f[1].nPointId, 2);
        // TUIO coordinates run from 0 to 1, so 24000 of 65536 is about 0.366 and 40000 about
        // 0.610. Both contacts share the same x.
        EXPECT_NEAR(f[0].y, 24000 / 65536.0, 0.005);
        EXPECT_NEAR(f[1].y, 40000 / 65536.0, 0.005);
        EXPECT_NEAR(f[0].x, f[1].x, 0.005);
        EXPECT_GE(f[0].x, 16000 / 65536.0 - 0.005);
        EXPECT_LE(f[0].x, 40000 / 65536.0 + 0.005);
    }
    EXPECT_EQ(twos, 61);  // one frame per report, none lost
    EXPECT_EQ(CountOf("LEFTDOWN"), 0);  // the pointer stays still
    // a frame that vanishes mid-stroke: its cursors go within 200 ms
    {
        // The block ends the lock before the WaitFor below, whose condition calls Frames() and
        // takes the same mutex.
        std::lock_guard<std::mutex> g(g_mtxFrames);
        g_vFrames.clear();
    }
    std::vector<boardsim::IRMSTEP> steps;
    ASSERT_EQ(boardsim::LoadIrMultScript("twofinger-nolift", steps, nullptr), 0);
    boardsim::BOARDDESC desc = b.Engine().Desc();
    std::vector<boardsim::STROKEPOINT> stroke;
    boardsim::IrMultInstall(desc, steps, stroke);
    // Cut to 30 steps and looped, the script has no lift, so both contacts are down when the board
    // is unplugged.
    stroke.resize(30);
    b.Engine().SetStroke(stroke, true);
    // More than ten frames also guarantee that back() further down has an element to look at.
    ASSERT_TRUE(WaitFor([] { return Frames().size() > 10; }, 5000));
    b.Unplug();
    const int64_t gone = NowMs();
    ASSERT_TRUE(WaitFor([] { return Frames().back().empty(); }, 1000));
    EXPECT_LT(NowMs() - gone, 200);
}

// Runs the same idle script on two board families: one must get its heart beats answered, the
// other must get no answer, and both must stay in the pool.
TEST_F(CIrMultRoad, HeartBeatsAreAnsweredByFirmwareDateAfterTheScan) {
    struct CASE {
        const char* family;
        bool answered;
    };
    for (const CASE& c : {CASE{"irmult", true}, CASE{"irmult-0730", false}}) {
        SCOPED_TRACE(c.family);
        g_nDeviceScanPeriodMs = 100;
        auto& b = PlugScript("idle", true, c.family);
        ASSERT_EQ(DeviceScan_Start(), 1);
        ASSERT_TRUE(WaitFor([] { return g_cPool.m_nTotalNum == 1; }, 10000));
        const int seq = g_cPool.GetFirstUsedSeq();
        EXPECT_EQ(static_cast<uint32_t>(g_cPool.ConInfo[seq].handshakeId), b.Engine().Desc().handshakeId);
        // a heart beat every second
        ASSERT_TRUE(WaitFor([&b] { return b.Engine().TouchReports() >= 3; }, 5000));
        // Leaves time for an answer to the latest heart beat, and for a wrong one to show up in
        // the family that expects 0.
        RunFor(100);
        if (c.answered) {
            EXPECT_GE(b.Engine().HeartBeats(), 2);
        } else {
            EXPECT_EQ(b.Engine().HeartBeats(), 0);
        }
        EXPECT_EQ(g_cPool.m_nTotalNum, 1);  // heart beats keep the frame connected
        // The next pass waits for a total of exactly 1 and takes the first used slot, so the board
        // of this pass has to be gone by then.
        DeviceScan_Stop();
        StopBoards();
        m_boards.clear();
        HidScan_Reset();
    }
}

TEST_F(CIrMultRoad, TwoContactsOnTheTouchDeviceNoneLeftWhenTheFrameVanishes) {
    m_input.SetTouchAvailable(true);
    // With multi-touch enabled and a touch device available, contacts come out as Mt_Contact and
    // Mt_Liftoff events.
    g_nEnableMT = 1;
    g_nDeviceScanPeriodMs = 100;
    auto& b = PlugScript("twofinger-nolift", true);
    ASSERT_EQ(DeviceScan_Start(), 1);
    ASSERT_TRUE(WaitFor([this] { return CountOf("Mt_Contact") > 40; }, 15000));
    b.Unplug();
    // Both fingers were down when the board went, so at least two liftoffs are due.
    ASSERT_TRUE(WaitFor([this] { return CountOf("Mt_Liftoff") >= 2; }, 2000));
    std::map<int, double> yOf;  // contact id -> the line it follows
    std::set<int> live;
    for (const std::string& e : Events()) {
        int id = 0, x = 0, y = 0;
        if (sscanf(e.c_str(), "Mt_Contact(%d,%d,%d", &id, &x, &y) == 3) {
            const double y0 = 1080.0 * 24000 / 65536, y1 = 1080.0 * 40000 / 65536;
            // Takes the nearer of the two finger lines, at about 395.5 and 659.2 pixels: y = 396
            // belongs to the first. The ids on the touch device need not be 1 and 2, so the line
            // tells which finger an id follows.
            const double line = std::fabs(y - y0) < std::fabs(y - y1) ? y0 : y1;
            EXPECT_NEAR(y, line, 2) << e;
            EXPECT_GE(x, 1920.0 * 16000 / 65536 - 2) << e;
            EXPECT_LE(x, 1920.0 * 40000 / 65536 + 2) << e;
            // An id seen before must still be on its line; a change would mean that the two
            // fingers swapped ids.
            if (yOf.count(id)) {
                EXPECT_EQ(yOf[id], line) << e;
            }
            yOf[id] = line;
            live.insert(id);
        } else if (sscanf(e.c_str(), "Mt_Liftoff(%d", &id) == 1) {
            live.erase(id);
        }
    }
    EXPECT_GE(yOf.size(), 2u);
    // Events are replayed in order, so an id contacted again after its liftoff counts as live
    // until it is lifted once more.
    EXPECT_TRUE(live.empty()) << live.size() << " contacts left on the touch device";
}
