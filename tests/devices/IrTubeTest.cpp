// The IR tube test fixture against the in-process "irtube" simulator on a
// fake clock: the start command's bytes, the gains, the scaling by test mode,
// the sample reports' limits, the readers' three ways to end, stop, and that
// no fixture command ever reaches a touch board listed before the fixture.
#include "devices/HidScan.h"
#include "devices/IRTube.h"
#include "platform/Clock.h"
#include "platform/HidSim.h"
#include "support/HexBytes.h"
#include "tools/boardsim/BoardSimHid.h"
#include "tools/boardsim/BoardSimIrTube.h"

#include <gtest/gtest.h>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

using boardsim::BOARDDESC;
using boardsim::CSimHidBoard;
using boardsim::IRTUBESIM;

namespace {
// Upper-case pairs with one space between them and none at the end, so the result compares
// directly with the hex strings in the tables.
std::string HexText(const std::vector<uint8_t>& v) {
    std::string s;
    char b[4];
    for (uint8_t c : v) {
        snprintf(b, sizeof(b), "%02X", c);
        if (!s.empty()) s += ' ';
        s += b;
    }
    return s;
}

// Polls in real time and not on the rig's fake clock, because the reader works in the background
// and needs real time to get on. The condition is tested before the time, so one that already
// holds returns at once; after ms it gives up with false.
bool WaitFor(const std::function<bool()>& fn, int ms = 8000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!fn()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Reports of one kind the host wrote to a board.
std::vector<std::vector<uint8_t>> Written(CSimHidBoard& b, uint8_t id, int sub = -1) {
    // With sub = -1 the second byte is not compared and each report of this id counts. The list
    // covers everything written since the board was made.
    std::vector<std::vector<uint8_t>> v;
    for (const auto& r : b.Engine().HostReports())
        if (r.size() >= 2 && r[0] == id && (sub < 0 || r[1] == sub)) v.push_back(r);
    return v;
}

BOARDDESC TubeDesc(const IRTUBESIM& sim) {
    // Copies the family's description, so the settings of one test do not reach the shared entry
    // that the next test looks up.
    BOARDDESC d = *boardsim::FindFamily("irtube");
    boardsim::IrTubeInstall(d, sim);
    return d;
}

// A plain object instead of a gtest fixture, so a test can build a fresh simulator and clock for
// each row of its table, and the destructor cleans up even when an ASSERT leaves the test early.
class CTubeRig {
public:
    explicit CTubeRig(const IRTUBESIM& sim = IRTUBESIM(), bool bBoardFirst = false)
        : tube(TubeDesc(sim), "tube") {
        Plat_SetClock(&clock);
        Plat_SetHid(&hid);
        HID_ResetDevTables();
        IRTube_Reset();
        if (bBoardFirst) {
            // an IR board whose path sorts before the fixture's
            board = std::make_unique<CSimHidBoard>(*boardsim::FindFamily("irhid"), "board");
            // EXPECT is used here because ASSERT returns from the function, which a constructor
            // does not allow.
            EXPECT_EQ(board->Plug(hid), 0);
        }
        EXPECT_EQ(tube.Plug(hid), 0);
    }
    ~CTubeRig() {
        // The reset comes first, while the simulator is still plugged and the clock and backend
        // are still set. The platform pointers go after the unplugging and before the members they
        // point to are destroyed.
        IRTube_Reset();
        tube.Unplug();
        if (board) board->Unplug();
        Plat_SetHid(nullptr);
        Plat_SetClock(nullptr);
        HID_ResetDevTables();
    }
    // Fixed arguments are 2 scan circles, 16 sample circles and light flag 0; only the step count
    // varies, its sign giving the direction. Without g the four gains land in a local array and
    // are dropped.
    int Start(int nStepNum, float* g = nullptr) {
        float d[4];
        if (!g) g = d;
        return IRTubeDevTest_Start(2, nStepNum, 16, 0, &g[0], &g[1], &g[2], &g[3]);
    }
    bool ReaderEnds() { return WaitFor([] { return IRTube_ReaderRunning() == 0; }); }
    std::vector<int> Curve() {
        std::vector<int> v;
        IRTube_CopyCurve(&v);
        return v;
    }
    // The clock and the backend are declared before the boards, so they are destroyed after them.
    CFakeClock clock{1000};
    CHidSimBackend hid;
    CSimHidBoard tube;
    std::unique_ptr<CSimHidBoard> board;
};
}  // namespace

TEST(IrTube, StartCommandCarriesStepCountDirectionAndCircles) {
    // Bytes 2 and 3 hold the step count without its sign, low byte first: 1320 is 0x0528 and goes
    // out as 28 05. Byte 6 is 00 for a negative count and 01 for a positive one; 02 and 10 are the
    // 2 and 16 circles from Start.
    struct {
        int steps;
        const char* hex;  // bytes 0..10 of the start command
    } cases[] = {
        {-400, "06 01 90 01 02 00 00 10 00 00 00"},
        {400, "06 01 90 01 02 00 01 10 00 00 00"},
        {1320, "06 01 28 05 02 00 01 10 00 00 00"},
    };
    for (const auto& c : cases) {
        CTubeRig rig;
        ASSERT_EQ(rig.Start(c.steps), 0) << c.steps;
        const auto w = Written(rig.tube, 0x06, 0x01);
        ASSERT_EQ(w.size(), 1u);
        EXPECT_EQ(HexText(std::vector<uint8_t>(w[0].begin(), w[0].begin() + 11)), c.hex) << c.steps;
        ASSERT_TRUE(rig.ReaderEnds());
        const int n = c.steps < 0 ? -c.steps : c.steps;
        const auto v = rig.Curve();
        ASSERT_EQ(static_cast<int>(v.size()), n) << "every step of the beam arrives";
        // The default simulator has no gains set, so the curve must hold the beam values unscaled.
        // The centre reported at the end is half the count, 200 of 400 steps or 660 of 1320.
        EXPECT_EQ(v[static_cast<size_t>(n / 2)], boardsim::IrTubeBeamValue(IRTUBESIM(), n / 2, n));
        EXPECT_EQ(g_nIrTubeCenterStep.load(), n / 2);
        EXPECT_EQ(g_nTubeTestSndElec.load(), 15000);
        EXPECT_EQ(g_nTubeStdSndElec.load(), 16000);
    }
}

TEST(IrTube, GainsFromFlashBlock) {
    struct {
        const char* name;
        bool unset, nan;
        float expect[4];
    } cases[] = {
        {"all FF", true, false, {1, 1, 1, 1}},
        {"set", false, false, {2.0f, 0.5f, 1.25f, 3.0f}},
        {"not numbers", false, true, {1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        IRTUBESIM sim;
        sim.bGainsUnset = c.unset;
        sim.bNanGains = c.nan;
        // The values are filled in for each case, but only the second one hands them out; in the
        // others the flags win and all four gains fall back to 1.
        sim.afGains[0] = 2.0f; sim.afGains[1] = 0.5f; sim.afGains[2] = 1.25f; sim.afGains[3] = 3.0f;
        CTubeRig rig(sim);
        // Starting at 0 shows that the fallback gain of 1 is written by the call.
        float g[4] = {0, 0, 0, 0};
        ASSERT_EQ(rig.Start(30, g), 0) << c.name;
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(g[k], c.expect[k]) << c.name << " gain " << k;
        ASSERT_TRUE(rig.ReaderEnds());
    }
}

TEST(IrTube, SamplesScaledByTestMode) {
    IRTUBESIM sim;
    sim.bGainsUnset = false;
    sim.afGains[0] = 2.0f;   // sender
    sim.afGains[1] = 0.5f;   // receiver
    // The mode picks the gain: 1 takes the sender's 2.0, 0 the receiver's 0.5. Without a switch
    // command the samples stay as they are, although the gains were read.
    struct {
        int mode;  // -1: no switch-mode command
        double factor;
    } cases[] = {{1, 2.0}, {0, 0.5}, {-1, 1.0}};
    for (const auto& c : cases) {
        CTubeRig rig(sim);
        if (c.mode >= 0) {
            // The mode is sent before Start, so the first sample already comes in under it.
            ASSERT_EQ(IRTubeDevTestSwitchMode_Start(c.mode), 0);
            const auto w = Written(rig.tube, 0x06, 0x06);
            ASSERT_EQ(w.size(), 1u);
            EXPECT_EQ(w[0][2], c.mode);
        }
        ASSERT_EQ(rig.Start(60), 0);
        ASSERT_TRUE(rig.ReaderEnds());
        const auto v = rig.Curve();
        ASSERT_EQ(v.size(), 60u) << c.mode;
        // Checks both ends, the middle and one step between. The product is cut towards zero and
        // not rounded, so half of an odd value loses its .5.
        for (int i : {0, 17, 30, 59})
            EXPECT_EQ(v[static_cast<size_t>(i)], static_cast<int>(std::trunc(boardsim::IrTubeBeamValue(sim, i, 60) * c.factor)))
                << "mode " << c.mode << " step " << i;
    }
}

// The third argument is the sender's gain, used in mode 1, and the fourth the receiver's, used in
// mode 0; another mode such as 7 scales nothing. 65535 * 1e30 is far beyond an int and stops at
// INT_MAX, a gain that is not a number leaves the sample at 1000, and 1001 * 0.5 = 500.5 becomes
// 500.
TEST(IrTube, ScaleSampleClampsAndIgnoresNonFiniteGains) {
    EXPECT_EQ(IRTube_ScaleSample(65535, 1, 1e30f, 1.0f), INT_MAX);
    EXPECT_EQ(IRTube_ScaleSample(1000, 0, 1.0f, -1e30f), INT_MIN);
    EXPECT_EQ(IRTube_ScaleSample(1000, 1, std::nanf(""), 1.0f), 1000);
    EXPECT_EQ(IRTube_ScaleSample(1001, 0, 1.0f, 0.5f), 500);
    EXPECT_EQ(IRTube_ScaleSample(1001, 7, 3.0f, 3.0f), 1001);
}

TEST(IrTube, ParseReportTable) {
    // Byte 4 is the claimed count and samples follow from byte 5, low byte first, so 10 00 is 16.
    // They are taken only if byte 3 is below byte 2. A 64-byte report has room for (64 - 5) / 2 =
    // 29, and a claim of 255 is cut to that and flagged. Nine bytes hold (9 - 5) / 2 = 2 samples;
    // that shortfall sets no flag.
    struct {
        const char* name;
        const char* hex;
        int type, count, first, cut;
        size_t len = 0;  // 0: as written, else zero-padded to this length
    } cases[] = {
        {"three samples", "06 04 01 00 03 10 00 20 00 30 00", 4, 3, 16, 0},
        {"byte 3 equal to byte 2", "06 04 01 01 03 10 00 20 00 30 00", 4, 0, 0, 0},
        {"byte 3 above byte 2", "06 04 01 02 03 10 00", 4, 0, 0, 0},
        {"count 255 cut to 29", "06 04 01 00 FF 10 00", 4, 29, 16, 1, 64},
        {"short report holds two", "06 04 01 00 05 10 00 20 00", 4, 2, 16, 0},
        {"end", "06 02 00 00 94 02", 2, 0, 0, 0},
        {"not report 6", "02 04 01 00 03", -1, 0, 0, 0},
        {"one byte", "06", -1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto b = HexBytes(c.hex);
        if (c.len) b.resize(c.len, 0);
        IRTUBEREPORT r;
        EXPECT_EQ(IRTube_ParseReport(b.data(), static_cast<int>(b.size()), &r), c.type) << c.name;
        EXPECT_EQ(r.nCount, c.count) << c.name;
        EXPECT_EQ(r.bCountCut, c.cut) << c.name;
        // Without samples there is no first value to compare, so the row's 0 is just a filler.
        if (c.count > 0) {
            EXPECT_EQ(r.anSample[0], c.first) << c.name;
        }
    }
    const auto end = HexBytes("06 02 00 00 94 02");
    IRTUBEREPORT r;
    IRTube_ParseReport(end.data(), static_cast<int>(end.size()), &r);
    // The end report carries the centre step low byte first: 94 02 is 0x0294 = 660.
    EXPECT_EQ(r.nCenterStep, 660);
}

TEST(IrTube, BadSampleReportsFromTheFixture) {
    struct {
        const char* name;
        bool count255, byte3;
        size_t expect;  // values of a 100-step test (29 + 29 + 29 + 13 per report)
    } cases[] = {
        {"first report claims 255", true, false, 100},
        {"first report's byte 3 not below byte 2", false, true, 71},
    };
    // A count of 255 costs nothing, since the report is cut to the 29 samples it really has. A
    // first report with a bad byte 3 is dropped whole, which leaves 100 - 29 = 71, and the reader
    // goes on with the next one.
    for (const auto& c : cases) {
        IRTUBESIM sim;
        sim.bCount255 = c.count255;
        sim.bByte3NotBelow = c.byte3;
        CTubeRig rig(sim);
        ASSERT_EQ(rig.Start(100), 0);
        ASSERT_TRUE(rig.ReaderEnds());
        EXPECT_EQ(rig.Curve().size(), c.expect) << c.name;
    }
}

TEST(IrTube, SilenceEndsTheTestReader) {
    IRTUBESIM sim;
    // 1320 steps would take 46 reports of up to 29 samples. After two the curve holds 58, and with
    // no end report to come only the silence limit can end the reader.
    sim.nSilenceAfter = 2;  // two sample reports, then nothing
    CTubeRig rig(sim);
    ASSERT_EQ(rig.Start(1320), 0);
    const int64_t t0 = rig.clock.MonotonicMs();
    ASSERT_TRUE(rig.ReaderEnds());
    EXPECT_EQ(rig.Curve().size(), 58u);
    EXPECT_GE(rig.clock.MonotonicMs() - t0, IRTUBE_SILENCE_MS) << "the reader waited 500 ms of the fake clock";
}

TEST(IrTube, MoveReaderEndsAtTheCount) {
    CTubeRig rig;
    ASSERT_EQ(IRTubeTestMotor_Reset(-1320), 0);
    const auto w = Written(rig.tube, 0x06, 0x03);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(HexText(std::vector<uint8_t>(w[0].begin(), w[0].begin() + 5)), "06 03 28 05 00");
    ASSERT_TRUE(rig.ReaderEnds());
    // The counter holds the distance without sign, and it starts over with each move: the second
    // one ends at 10 and not at 1330.
    EXPECT_EQ(g_ulIrTubeResetCurRotateNum.load(), 1320);
    ASSERT_EQ(IRTubeTestMotor_Reset(10), 0);
    // auto makes a copy of the last report, which is needed because the vector returned by Written
    // is gone after this statement.
    const auto last = Written(rig.tube, 0x06, 0x03).back();
    EXPECT_EQ(HexText(std::vector<uint8_t>(last.begin(), last.begin() + 5)), "06 03 0A 00 01");
    ASSERT_TRUE(rig.ReaderEnds());
    EXPECT_EQ(g_ulIrTubeResetCurRotateNum.load(), 10);
}

TEST(IrTube, StopClearsTheCurveAndSendsStop) {
    IRTUBESIM sim;
    sim.nSilenceAfter = 3;
    CTubeRig rig(sim);
    ASSERT_EQ(rig.Start(1320), 0);
    // Waits until samples are in, so that the empty curve after the stop shows it was cleared and
    // not that it had never been filled.
    ASSERT_TRUE(WaitFor([] { return IRTube_CurveSize() > 0; }));
    ASSERT_EQ(IRTubeDevTest_Stop(), 0);
    EXPECT_EQ(IRTube_CurveSize(), 0);
    EXPECT_EQ(IRTube_ReaderRunning(), 0);
    EXPECT_EQ(Written(rig.tube, 0x06, 0x02).size(), 1u);
    char path[256];
    IRTube_GetPath(path, sizeof(path));
    EXPECT_STREQ(path, "") << "the path is forgotten";
    EXPECT_EQ(IRTubeDevTest_Stop(), 1) << "a second stop has no fixture";
}

TEST(IrTube, SecondStartEndsTheFirstReader) {
    IRTUBESIM sim;
    // At 100 ms between reports the first test's 300 steps are still coming in when the second
    // Start runs. It has to end the old reader first; otherwise samples of both tests would mix
    // and the size would not be 60.
    sim.nIntervalMs = 100;  // slow: the first test still runs at the second start
    CTubeRig rig(sim);
    ASSERT_EQ(rig.Start(300), 0);
    ASSERT_EQ(rig.Start(60), 0);
    ASSERT_TRUE(rig.ReaderEnds());
    EXPECT_EQ(rig.Curve().size(), 60u) << "one reader filled the curve of the second test";
}

TEST(IrTube, CommandsReachOnlyTheFixture) {
    {
        // a touch board listed first: the fixture is found behind it
        CTubeRig rig(IRTUBESIM(), true);
        ASSERT_EQ(IRTubeSearchDev(), 0);
        char path[256];
        IRTube_GetPath(path, sizeof(path));
        EXPECT_NE(strstr(path, IRTUBE_PATH_TEXT), nullptr) << path;
        ASSERT_EQ(IRTubeDevTestSwitchMode_Start(1), 0);
        ASSERT_EQ(rig.Start(30), 0);
        ASSERT_TRUE(rig.ReaderEnds());
        ASSERT_EQ(IRTubeTestMotor_Reset(30), 0);
        ASSERT_TRUE(rig.ReaderEnds());
        ASSERT_EQ(IRTubeDevTest_Stop(), 0);
        // The second check is the stricter one: not even a query of another report kind may go to
        // the touch board while the fixture is being looked for.
        EXPECT_TRUE(Written(*rig.board, 0x06).empty());
        EXPECT_TRUE(rig.board->Engine().HostReports().empty()) << "the board was never written to";
    }
    {
        // a device on the fixture's path that is no fixture (a multi-IR frame)
        IRTUBESIM sim;
        // The path fits but the device type does not, so the path alone is not enough. Each
        // command returns 1, and no report 06 goes out.
        sim.nDeviceType = 9;
        CTubeRig rig(sim);
        EXPECT_EQ(rig.Start(30), 1);
        EXPECT_EQ(IRTubeDevTestSwitchMode_Start(0), 1);
        EXPECT_EQ(IRTubeTestMotor_Reset(10), 1);
        EXPECT_TRUE(Written(rig.tube, 0x06).empty());
    }
}

TEST(IrTube, RefusalsAndWrongEcho) {
    CTubeRig rig;
    float g[4];
    EXPECT_EQ(IRTubeDevTest_Start(0, 100, 16, 0, &g[0], &g[1], &g[2], &g[3]), 1) << "scan circle 0";
    EXPECT_EQ(IRTubeDevTest_Start(1, 100, 0, 0, &g[0], &g[1], &g[2], &g[3]), 1) << "sample circle 0";
    EXPECT_EQ(IRTubeDevTest_Start(1, 100, 16, -1, &g[0], &g[1], &g[2], &g[3]), 1) << "light flag -1";
    EXPECT_EQ(IRTubeDevTestSwitchMode_Start(-1), 1);
    // Bad arguments are refused before anything is written, so the fixture sees no command from
    // the calls above.
    EXPECT_TRUE(Written(rig.tube, 0x06).empty());
    boardsim::FAULTRULE f;
    // Spoils byte 1 of the answer to 06 01, the byte that repeats the command. The command was
    // sent, but without a matching echo Start fails and leaves no reader behind.
    ASSERT_EQ(boardsim::ParseFaultRule("06:01:wrongbyte:1", f), 0);
    rig.tube.Engine().AddFault(f);
    EXPECT_EQ(rig.Start(100), 1) << "the echo names another command";
    EXPECT_EQ(IRTube_ReaderRunning(), 0);
}

TEST(IrTube, NoFixtureNoDevice) {
    // Set up by hand, since CTubeRig would plug in a fixture. Only EXPECT is used in this test, so
    // a failed check still reaches the two lines that drop the pointers to these local objects.
    CFakeClock clock;
    CHidSimBackend hid;
    Plat_SetClock(&clock);
    Plat_SetHid(&hid);
    IRTube_Reset();
    EXPECT_EQ(IRTubeSearchDev(), 1);
    float g[4];
    EXPECT_EQ(IRTubeDevTest_Start(1, 100, 16, 0, &g[0], &g[1], &g[2], &g[3]), 1);
    EXPECT_EQ(IRTubeTestMotor_Reset(10), 1);
    EXPECT_EQ(IRTubeDevTest_Stop(), 1);
    EXPECT_EQ(HID_GetFlashTubDevGainInfo(nullptr, &g[0], &g[1], &g[2], &g[3]), -1);
    Plat_SetHid(nullptr);
    Plat_SetClock(nullptr);
}
