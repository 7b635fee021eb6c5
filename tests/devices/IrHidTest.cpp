// IR HID boards: the report decoder (one pen, two pens, both lifting at once,
// rover, pen tray, heart beats), per-board decoder state, and the read
// thread's timing on a fake clock (40 ms quiet-pen release, 6000 ms silence).
#include "devices/flash/HidFlashInfo.h"
#include "devices/DeviceRequests.h"
#include "devices/HidCommands.h"
#include "devices/HidScan.h"
#include "devices/IrHid.h"
#include "pipeline/Pipeline.h"
#include "platform/Clock.h"
#include "platform/HidSim.h"
#include "tools/boardsim/BoardSimHid.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

using boardsim::IRPENREC;
using boardsim::IrHidTouchReport;

namespace {
// Feeds hand-made IR HID reports to IRHID_PressXYPos and runs the read thread round by round
// inside the test itself, comparing what reaches the sinks with expected text. The two sinks
// append to g_vSent and g_vPenLeft, so a test clears a list before the step it wants to look at.
// CIrHidDecode resets the pool and decoder slots and installs the sinks; CIrHidThread builds on it
// with a fake clock and a simulated board, which must be in place before IRHID_ThreadBegin. The
// layout tests need no fixture, as they work on plain records.
struct SENT {
    int comNo, penID, penType, x, y;
};
std::vector<SENT> g_vSent;
std::vector<int> g_vPenLeft;
void RecordPoint(int comNo, CURSORDATA d) { g_vSent.push_back({comNo, d.penID, d.penType, d.x, d.y}); }
void RecordPenLeft(int comNo) { g_vPenLeft.push_back(comNo); }

// Gives one string to compare, such as "pen1:3@110,210 " for pen 1 with type 3. Entries end in a
// space, so expected texts need the trailing space too; an empty list gives an empty string.
std::string Text(const std::vector<SENT>& v) {
    std::string s;
    for (const SENT& e : v)
        s += "pen" + std::to_string(e.penID) + ":" + std::to_string(e.penType) + "@" + std::to_string(e.x) + "," +
             std::to_string(e.y) + " ";
    return s;
}

class CIrHidDecode : public ::testing::Test {
protected:
    void SetUp() override {
        Pool_ResetForTest();
        // The bound is inclusive, so slot MAX_BOARD_NUM is cleared too. Pen and rover state
        // outlives a report, and a pen left down by one test would otherwise carry over into the
        // next.
        for (int s = 0; s <= MAX_BOARD_NUM; ++s) IRHID_ResetDecoder(s);
        IRHID_SetSinks(RecordPoint, RecordPenLeft);
        g_vSent.clear();
        g_vPenLeft.clear();
    }
    void TearDown() override {
        IRHID_SetSinks(nullptr, nullptr);
        Pool_ResetForTest();
    }
    // Returns the decoder's code for one report: in these tests 1 is a pen down, 3 the last pen
    // lifting, 8 rover or pen tray, 10 and 11 the two heart beats, and 0 another command. The
    // coordinates put in x and y are dropped, since the tests look at the points sent to the sink.
    int Decode(int comNo, const std::vector<uint8_t>& r) {
        double x = 0, y = 0;
        char rover = 0;
        return IRHID_PressXYPos(comNo, r.data(), static_cast<int>(r.size()), &x, &y, nullptr, &rover);
    }
    // The second record defaults to zeros, which stands for no second pen. A record starts with
    // the pen state (7 down, 2 or 4 lifted), then the pen index, where 0 is sent as pen 1, then x
    // and y.
    static std::vector<uint8_t> Touch(IRPENREC a, IRPENREC b = {0, 0, 0, 0}) { return IrHidTouchReport(a, b); }
    // Registers a board directly in the pool (no pipeline behind it).
    static int AddBoard(int comNo) {
        CONNECTINFO c;
        memset(&c, 0, sizeof(c));
        c.comNo = comNo;
        HOTKEYINFO h;
        memset(&h, 0, sizeof(h));
        FREQINFO f;
        memset(&f, 0, sizeof(f));
        g_cPool.AddToPool(c, h, f);
        // The pool slot is also the index into g_stIrHidDecoder; after a pool reset the first
        // board gets 0 and the second 1.
        return g_cPool.GetSeqByComNo(comNo);
    }
};
}  // namespace

// Outside rover mode the result speaks for the report as a whole: when pen 2 lifts and pen 1
// stays, the call returns 1 although pen 2 goes out as type 3, and it returns 3 once no pen is
// left down. The steps of a case build on one another, because the decoder remembers pens from
// earlier reports.
TEST_F(CIrHidDecode, TouchReportsTable) {
    struct STEP {
        std::vector<uint8_t> report;
        int result;
        const char* sent;
    };
    struct CASE {
        const char* name;
        std::vector<STEP> steps;
    };
    const std::vector<CASE> cases = {
        {"one pen down, moving, lifted",
         {{Touch({7, 0, 100, 200}), 1, "pen1:1@100,200 "},
          {Touch({7, 0, 110, 210}), 1, "pen1:1@110,210 "},
          {Touch({2, 0, 110, 210}), 3, "pen1:3@110,210 "},
          {Touch({7, 0, 120, 220}), 1, "pen1:1@120,220 "}}},
        {"two pens, then both lifted in one report",
         {{Touch({7, 0, 100, 200}, {7, 1, 300, 400}), 1, "pen1:1@100,200 pen2:1@300,400 "},
          {Touch({4, 0, 101, 201}, {4, 1, 301, 401}), 3, "pen1:3@101,201 pen2:3@301,401 "},
          {Touch({0, 0, 0, 0}, {7, 1, 302, 402}), 1, "pen2:1@302,402 "}}},
        {"second pen lifts while the first stays",
         {{Touch({7, 0, 100, 200}, {7, 1, 300, 400}), 1, "pen1:1@100,200 pen2:1@300,400 "},
          {Touch({7, 0, 105, 205}, {2, 1, 305, 405}), 1, "pen1:1@105,205 pen2:3@305,405 "},
          {Touch({2, 0, 105, 205}), 3, "pen1:3@105,205 "}}},
        {"only record B down: pen 2 is the main pen",
         {{Touch({0, 0, 0, 0}, {7, 1, 300, 400}), 1, "pen2:1@300,400 "},
          {Touch({0, 0, 0, 0}, {2, 1, 300, 400}), 3, "pen2:3@300,400 "}}},
        {"first pen lifts while the second stays",
         {{Touch({7, 0, 100, 200}, {7, 1, 300, 400}), 1, "pen1:1@100,200 pen2:1@300,400 "},
          {Touch({2, 0, 100, 200}, {7, 1, 310, 410}), 1, "pen1:3@100,200 pen2:1@310,410 "}}},
        {"heart beats and other commands",
         {{{0x02, 0x03, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 11, ""},
          {{0x02, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 10, ""},
          {{0x02, 0x05, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, ""},
          {{0x07, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, ""}}},
        {"rover mode turns points into rover points",
         {{{0x03, 0x09, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, ""},
          {Touch({7, 0, 100, 200}), 8, "pen1:8@100,200 "},
          {Touch({2, 0, 100, 200}), 8, "pen1:8@100,200 "},
          {{0x03, 0x09, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, ""},
          {Touch({7, 0, 100, 200}), 1, "pen1:1@100,200 "}}},
        {"pen tray events",
         {{{0x03, 0x0E, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, ""},
          {{0x03, 0x0E, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, ""}}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // gtest runs SetUp once per test, so it is called again to give the next case fresh state;
        // pen 2, still down at the end of the second case, would otherwise leak into the third.
        SetUp();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            g_vSent.clear();
            EXPECT_EQ(Decode(601, c.steps[i].report), c.steps[i].result);
            EXPECT_EQ(Text(g_vSent), c.steps[i].sent);
        }
    }
}

// Refused input gives -1 and must not reach the sink. 14 bytes are too few, while the table above
// gets by with 16, and a null report or a null x is refused even with a sufficient length.
TEST_F(CIrHidDecode, BadArgumentsAndShortReports) {
    const auto r = Touch({7, 0, 1, 2});
    double x = 0, y = 0;
    char rover = 0;
    EXPECT_EQ(IRHID_PressXYPos(601, r.data(), 14, &x, &y, nullptr, &rover), -1);
    EXPECT_EQ(IRHID_PressXYPos(601, nullptr, 32, &x, &y, nullptr, &rover), -1);
    EXPECT_EQ(IRHID_PressXYPos(601, r.data(), 32, nullptr, &y, nullptr, &rover), -1);
    EXPECT_TRUE(g_vSent.empty());
}

TEST_F(CIrHidDecode, EachBoardKeepsItsOwnDecoderState) {
    ASSERT_EQ(AddBoard(601), 0);
    ASSERT_EQ(AddBoard(602), 1);
    // board 601 has two pens down; board 602 then sends one lifted record
    EXPECT_EQ(Decode(601, Touch({7, 0, 10, 20}, {7, 1, 30, 40})), 1);
    // Slot 0 now remembers two pens. Were it shared with board 602, the single-pen lift below
    // could bring up a pen 2 as well.
    EXPECT_EQ(g_stIrHidDecoder[0].doublePen, 2);
    g_vSent.clear();
    EXPECT_EQ(Decode(602, Touch({7, 0, 50, 60})), 1);
    EXPECT_EQ(Decode(602, Touch({2, 0, 50, 60})), 3);
    EXPECT_EQ(Text(g_vSent), "pen1:1@50,60 pen1:3@50,60 ");
    // rover on board 602 leaves board 601's points alone
    Decode(602, {0x03, 0x09, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    g_vSent.clear();
    // Board 601 still has both pens down from its first report, so the double lift gives type 3
    // twice, not the rover type 8 that board 602 was just switched to.
    EXPECT_EQ(Decode(601, Touch({4, 0, 11, 21}, {4, 1, 31, 41})), 3);
    EXPECT_EQ(Text(g_vSent), "pen1:3@11,21 pen2:3@31,41 ");
    // Rover mode is stored as the character '0' (48), not as the number 0 that a reset slot holds,
    // so a check against zero tells the two apart.
    EXPECT_EQ(g_stIrHidDecoder[1].rover, '0');
    EXPECT_EQ(g_stIrHidDecoder[0].rover, 0);
}

TEST(IrHidLayouts, HotkeyLayoutsBySubType) {
    struct CASE {
        int sub, x, y;
        // Matched in order against the ten ints stored from expressKey on, so a row follows the
        // member order of HOTKEYINFO.
        int expect[10];
    };
    const CASE cases[] = {
        {12661, 160, 90, {104, 1, 0, 13, 13, 13, 11, 145, 67, 0}},
        {12950, 160, 90, {2, 1, 0, 12, 12, 0, 0, 50, 30, 0}},
        {12931, 100, 50, {6, 1, 0, 15, 15, 15, 0, 14, 7, 0}},
        {4660, 160, 90, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.sub);
        g_nIRXCount = c.x;
        g_nIRYCount = c.y;
        CONNECTINFO ci;
        memset(&ci, 0, sizeof(ci));
        ci.subType = c.sub;
        HOTKEYINFO h;
        // With 0x55 in every byte an untouched int reads 0x55555555. The zeros expected for
        // subType 4660 therefore prove that the fields were written, not skipped.
        memset(&h, 0x55, sizeof(h));
        IRHID_SetHotkeyInfo(&ci, &h);
        EXPECT_EQ(std::vector<int>(&h.expressKey, &h.expressKey + 10), std::vector<int>(c.expect, c.expect + 10));
        EXPECT_EQ(h.nLeftL, 0);
        EXPECT_EQ(h.nLevelOff, 0);
        EXPECT_EQ(h.nLeftKeyHeight, 0x55555555);  // the scaled sizes stay
    }
    // no Y light count: the record stays as it was
    g_nIRYCount = 0;
    CONNECTINFO ci;
    memset(&ci, 0, sizeof(ci));
    ci.subType = 12661;
    HOTKEYINFO h;
    memset(&h, 0, sizeof(h));
    // 77 occurs in no layout above, so finding it afterwards shows that the call left this field
    // alone.
    h.expressKey = 77;
    IRHID_SetHotkeyInfo(&ci, &h);
    EXPECT_EQ(h.expressKey, 77);
    // The light counts are globals: X still holds 160 from the last row and is put back to 0 for
    // later tests; Y is 0 already.
    g_nIRXCount = 0;
}

TEST(IrHidLayouts, HardwareDefaultsAndSubTypeText) {
    CONNECTINFO ci;
    memset(&ci, 0, sizeof(ci));
    // Bytes 3 to 6 hold the subType as hex digits, lowest first: 5, 7, 1, 3 make 0x3175, which is
    // 12661.
    const uint8_t answer[8] = {0x02, 0x01, 0x01, 0x05, 0x07, 0x01, 0x03, 0};
    IRHID_GetHardwareInfo(answer, &ci);
    EXPECT_EQ(ci.subType, 12661);
    IRHID_SetHardwareInfo(&ci);
    EXPECT_EQ(ci.nRange, 256);
    EXPECT_EQ(ci.calibrateFlag, 1);
    ci.subType = 12930;
    // The text becomes the subType in hex, a dash and the first nine characters of the old serial:
    // 12930 is 0x3282, and J, K and L are cut off.
    strcpy(ci.SN, "ABCDEFGHIJKL");
    HID_SetSubTypeSnText(&ci);
    EXPECT_STREQ(ci.SN, "3282-ABCDEFGHI");
    // The record still holds 256 and 1 from subType 12661, so the zeros below show that a subType
    // without defaults overwrites old values.
    ci.subType = 1;
    IRHID_SetHardwareInfo(&ci);
    EXPECT_EQ(ci.nRange, 0);
    EXPECT_EQ(ci.calibrateFlag, 0);
}

// ---------------------------------------------------------------- the read thread on a fake clock

namespace {
class CIrHidThread : public CIrHidDecode {
protected:
    void SetUp() override {
        CIrHidDecode::SetUp();
        DevCtrl_Reset();
        // The fake clock and the simulated HID go in before IRHID_ThreadBegin, so the thread
        // record starts on fake time and on the simulated device.
        clock.Set(1000000);
        Plat_SetClock(&clock);
        Plat_SetHid(&sim);
        HID_ResetDevTables();
        ASSERT_EQ(board.Plug(sim), 0);
        seq = AddBoard(601);
        ASSERT_EQ(seq, 0);
        CONNECTINFO& c = g_cPool.ConInfo[seq];
        c.boardType = 0;
        snprintf(c.sDeviceName, sizeof(c.sDeviceName), "%s", board.Path().c_str());
        ASSERT_EQ(IRHID_ThreadBegin(t, &c, false), 0);
    }
    void TearDown() override {
        // The device may be closed already, by a test that called IRHID_ThreadEnd or because SetUp
        // failed before opening it. It is closed while the simulated HID is still installed.
        if (t.dev.IsOpen()) t.dev.CloseHID();
        board.Unplug();
        // sim and clock are members that die with the fixture, so the platform has to let go of
        // both pointers here.
        Plat_SetHid(nullptr);
        Plat_SetClock(nullptr);
        HID_ResetDevTables();
        DevCtrl_Reset();
        CIrHidDecode::TearDown();
    }
    // Rounds until the clock has moved by ms (or the thread ends).
    int RunFor(int ms) {
        const int64_t end = clock.MonotonicMs() + ms;
        while (clock.MonotonicMs() < end)
            if (IRHID_ThreadRound(t) != 0) return 1;
        return 0;
    }
    // Counts host writes by their first three bytes; a negative arg accepts any third byte. The
    // counts add up over a test, so a later check includes the earlier writes.
    int Writes(uint8_t id, uint8_t cmd, int arg) {
        int n = 0;
        for (const auto& r : board.Engine().HostReports())
            if (r.size() >= 3 && r[0] == id && r[1] == cmd && (arg < 0 || r[2] == arg)) ++n;
        return n;
    }
    CFakeClock clock;
    CHidSimBackend sim;
    boardsim::CSimHidBoard board{*boardsim::FindFamily("irhid"), "irt"};
    IRHIDTHREAD t;
    int seq = -1;
};
}  // namespace

TEST_F(CIrHidThread, StartSetsDriverModeAndRunning) {
    EXPECT_EQ(board.Engine().WorkMode(), 3);
    EXPECT_EQ(g_cPool.ConInfo[seq].nStatus, THREAD_RUNNING);
}

TEST_F(CIrHidThread, QuietPenIsReleasedAfter40ms) {
    board.SendInput(Touch({7, 0, 100, 200}));
    const int64_t start = clock.MonotonicMs();
    ASSERT_EQ(IRHID_ThreadRound(t), 0);
    ASSERT_EQ(g_vSent.size(), 1u);
    EXPECT_TRUE(g_vPenLeft.empty());
    // the next round finds no report within its 50 ms read wait: the pen is let go
    ASSERT_EQ(IRHID_ThreadRound(t), 0);
    EXPECT_EQ(g_vPenLeft, std::vector<int>{601});
    // The pen is due after 40 ms, but the round sits in its 50 ms read wait and lets go when that
    // runs out; 60 leaves a little room.
    EXPECT_LE(clock.MonotonicMs() - start, 60);
    RunFor(200);
    EXPECT_EQ(g_vPenLeft.size(), 1u);  // once
    // a lifted pen is let go the same way (no stuck button after a lift)
    board.SendInput(Touch({7, 0, 100, 200}));
    board.SendInput(Touch({2, 0, 100, 200}));
    RunFor(100);
    EXPECT_EQ(g_vPenLeft.size(), 2u);
}

// A read thread held up for longer than the release time finds the next
// points of the stroke waiting: it reads them, and the pen stays down.
TEST_F(CIrHidThread, AThreadHeldUpDoesNotReleaseAPenWhoseReportsWait) {
    board.SendInput(Touch({7, 0, 100, 200}));
    ASSERT_EQ(IRHID_ThreadRound(t), 0);
    ASSERT_EQ(g_vSent.size(), 1u);
    board.SendInput(Touch({7, 0, 110, 200}));
    board.SendInput(Touch({7, 0, 120, 200}));
    // 60 ms is past the 40 ms release time, so a round that went by elapsed time alone would let
    // the pen go before reading the two waiting points.
    clock.Advance(60);  // the thread was not scheduled meanwhile
    // A round takes in one report, so two rounds are needed for the two points.
    ASSERT_EQ(IRHID_ThreadRound(t), 0);
    ASSERT_EQ(IRHID_ThreadRound(t), 0);
    EXPECT_EQ(g_vSent.size(), 3u);
    EXPECT_TRUE(g_vPenLeft.empty()) << "a stroke split by the wait";
    // silent afterwards: let go after 40 ms as always
    ASSERT_EQ(IRHID_ThreadRound(t), 0);
    EXPECT_EQ(g_vPenLeft, std::vector<int>{601});
}

TEST_F(CIrHidThread, SilenceOf6000msEndsTheThreadUnlessAWriteBackIsPending) {
    g_cPool.ConInfo[seq].needWriteFlash = 0;
    EXPECT_EQ(RunFor(5900), 0);
    // 5900 plus 200 ms crosses the 6000 ms limit, so a round within this call ends the thread and
    // RunFor returns 1.
    EXPECT_EQ(RunFor(200), 1);
    // a pending write-back keeps it alive; the simulated board confirms it
    IRHIDTHREAD& th = t;
    th.lastReportTime = Pub_GetTickMs();
    g_cPool.ConInfo[seq].needWriteFlash = 1;
    EXPECT_EQ(IRHID_ThreadRound(t), 0);
    EXPECT_EQ(g_cPool.ConInfo[seq].needWriteFlash, 0);
}

// The board decides who sends heart beats: its report with third byte 1 switches the thread to
// answering, and one with third byte 0 switches it back to sending its own.
TEST_F(CIrHidThread, HeartBeatsActiveAndReplyMode) {
    RunFor(2100);
    EXPECT_EQ(Writes(0x02, 0x03, 0), 1);
    board.SendInput({0x02, 0x03, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                     0, 0, 0, 0});
    RunFor(10);
    EXPECT_EQ(Writes(0x02, 0x03, 1), 1);  // answered
    // Sending its own, the thread would have written about two more beats in this time. The span
    // also stays below the 6000 ms of silence that would end it.
    RunFor(4100);
    EXPECT_EQ(Writes(0x02, 0x03, 0), 1);  // no own heart beats in reply mode
    board.SendInput({0x02, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                     0, 0, 0, 0});
    RunFor(2100);
    EXPECT_EQ(Writes(0x02, 0x03, 0), 2);
}

TEST_F(CIrHidThread, PenStatusRequestIsSentOnce) {
    App_SetPenStatusFlag();
    // 100 ms cover more than one round, so a request that stayed set after being sent would be
    // written again.
    RunFor(100);
    EXPECT_EQ(Writes(0x03, 0x0D, 1), 1);
    EXPECT_EQ(g_anDevCtrl[DEVCTRL_PENSTATUS].load(), -1);
}

// IRHID_ThreadBegin left the board in work mode 3; the end takes it to 2, closes the device and
// frees the pool entry, so the lookup by number gives -1.
TEST_F(CIrHidThread, EndRestoresNoDriverModeAndUnregisters) {
    IRHID_ThreadEnd(t, true);
    EXPECT_EQ(board.Engine().WorkMode(), 2);
    EXPECT_EQ(g_cPool.GetSeqByComNo(601), -1);
    EXPECT_FALSE(t.dev.IsOpen());
}
