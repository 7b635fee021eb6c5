// OEM frame decoders (standard touch reports with their frame counting and
// contact ids, 6-byte records, heart beats, pen tray, hotkeys of both frame
// kinds, garbage) and the read threads on a fake clock against a simulated
// frame (heart-beat replies, the 80 ms release, 6000 ms of silence, work-mode,
// touch-mode and calibration requests).
#include "devices/DeviceRequests.h"
#include "devices/OemFlash.h"
#include "devices/OemHid.h"
#include "devices/OemTouch.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubData.h"
#include "tests/devices/OemFixture.h"

#include <cstring>

namespace {
// One contact as the point sink received it, flattened from CURSORDATA. The tests feed a report to
// a decoder, which calls the three sinks below, and then compare what those have appended.
struct SENT {
    int comNo, penID, penType, x, y, w, h, kind;
};
// The sinks have no context argument, so their records are global. They fill in call order and
// must be cleared before each check, or contacts of an earlier report are counted again.
std::vector<SENT> g_vSent;
std::vector<std::pair<int, int>> g_vPenLeft;
std::vector<OEMKEYEVENT> g_vKeys;
void RecordPoint(int comNo, CURSORDATA d) {
    g_vSent.push_back({comNo, d.penID, d.penType, d.x, d.y, d.penWidth, d.penHeight, d.penKind});
}
void RecordPenLeft(int comNo, int penID) { g_vPenLeft.push_back({comNo, penID}); }
void RecordKey(const OEMKEYEVENT& e) { g_vKeys.push_back(e); }

// Makes one comparable string of the contacts: pen type 1 becomes d, another value u, and a kind
// other than 0 adds k and its number. Pen 2, down, kind 1 gives "2dk1 ". Each entry ends in a
// space, so the expected strings do too.
std::string Text(const std::vector<SENT>& v) {
    std::string s;
    for (const SENT& e : v)
        s += std::to_string(e.penID) + (e.penType == 1 ? "d" : "u") + (e.kind ? "k" + std::to_string(e.kind) : "") + " ";
    return s;
}

// One contact as the board sends it. The id is the board's own contact id; the decoders turn it
// into the pen id that the sinks see.
struct REC {
    uint8_t state, id;
    int x, y;
};
// A standard touch report: records from byte 1, the frame's contact count at 63.
BYTES Std(std::vector<REC> recs, int total) {
    BYTES r(64, 0);
    r[0] = 1;
    // Six records of ten bytes fill bytes 1 to 60, which leaves 61 to 63 for the trailer. A
    // seventh record in the list is dropped silently.
    for (size_t i = 0; i < recs.size() && i < 6; ++i) {
        uint8_t* p = r.data() + 1 + 10 * i;
        p[0] = recs[i].state;
        p[1] = recs[i].id;
        // Low byte first: x = 0x1234 is stored as 34 12.
        p[2] = recs[i].x & 0xFF;
        p[3] = (recs[i].x >> 8) & 0xFF;
        p[4] = recs[i].y & 0xFF;
        p[5] = (recs[i].y >> 8) & 0xFF;
        // Fixed width and height, the 12 and 34 that StandardTouchReports expects back; their high
        // bytes stay 0.
        p[6] = 12;
        p[8] = 34;
    }
    r[61] = 0x34;
    r[62] = 0x12;
    // The count comes from the caller, not from recs, because a frame split over two reports
    // states 8 in the first and 0 in the second.
    r[63] = static_cast<uint8_t>(total);
    return r;
}
// A work-mode-1 report: 6-byte records at their indexes.
BYTES Six(std::vector<std::pair<int, REC>> recs) {
    BYTES r(64, 0);
    r[0] = 1;
    for (const auto& ir : recs) {
        // The index must be at most 9, whose record takes bytes 55 to 60; index 10 would end
        // behind the 64 bytes. Indexes left out stay zero.
        uint8_t* p = r.data() + 1 + 6 * ir.first;
        p[0] = ir.second.state;
        p[1] = ir.second.id;
        p[2] = ir.second.x & 0xFF;
        p[3] = (ir.second.x >> 8) & 0xFF;
        p[4] = ir.second.y & 0xFF;
        p[5] = (ir.second.y >> 8) & 0xFF;
    }
    return r;
}

// Tests the decoders alone: a frame is registered in the pool, reports go straight into the
// decoder functions, and the sinks record the outcome. The decoders keep contact ids and counters
// per pool slot between calls, so reports within a test build on each other.
class COemDecode : public ::testing::Test {
protected:
    void SetUp() override {
        Pool_ResetForTest();
        // The bound is inclusive: besides the board slots, the index behind the last one is reset
        // too.
        for (int s = 0; s <= MAX_BOARD_NUM; ++s) OEMIRM_ResetDecoder(s);
        OEMIRM_SetSinks(RecordPoint, RecordPenLeft);
        OEMIRM_SetKeySink(RecordKey);
        g_vSent.clear();
        g_vPenLeft.clear();
        g_vKeys.clear();
    }
    void TearDown() override {
        // Without this, a report decoded after the test would still land in the global vectors.
        OEMIRM_SetSinks(nullptr, nullptr);
        OEMIRM_SetKeySink(nullptr);
        Pool_ResetForTest();
    }
    // A frame in the pool (no pipeline behind it) with its most touch points and kind.
    static int AddFrame(int comNo, int maxPoints, int kind) {
        CONNECTINFO c;
        memset(&c, 0, sizeof(c));
        c.comNo = comNo;
        c.boardType = 8;
        c.nMaxPoints = maxPoints;
        HOTKEYINFO h;
        memset(&h, 0, sizeof(h));
        FREQINFO f;
        memset(&f, 0, sizeof(f));
        // The slot is looked up only after AddToPool has answered 0; a refusal gives -1. The slot
        // may have served an earlier frame, so its decoder state is reset before use.
        const int seq = g_cPool.AddToPool(c, h, f) == 0 ? g_cPool.GetSeqByComNo(comNo) : -1;
        OEMIRM_ResetDecoder(seq);
        OEMIRM_SetSlotKind(seq, kind);
        return seq;
    }
    // Hides the report builder of the same name inside the fixture, which is why the tests write
    // ::Std for the builder and Std for the decoder call.
    static int Std(int comNo, const BYTES& r) { return OEMIRM_NewStdTouchProc(comNo, r.data()); }
};
}  // namespace

TEST_F(COemDecode, StandardTouchReports) {
    // The steps must run in this order, as ids stay assigned from one to the next. Board id 5 gets
    // pen 1 and id 9 pen 2; when 5 lifts, 9 keeps pen 2 and id 7 takes over pen 1. A mix of up and
    // down answers 1, a report with lifts and no accepted contact down answers 3. In the sixth
    // step the plain 0x07 record is expected with kind 1, like the 0x17 record before it.
    AddFrame(601, 10, 2);
    struct STEP {
        BYTES report;
        int result;
        const char* sent;  // points of this report: contact id, d(own)/u(p), pen kind
    } steps[] = {
        {::Std({{0x07, 5, 100, 200}}, 1), 1, "1d "},
        {::Std({{0x07, 5, 110, 210}, {0x07, 9, 300, 400}}, 2), 1, "1d 2d "},
        {::Std({{0x04, 5, 110, 210}, {0x07, 9, 300, 400}}, 2), 1, "1u 2d "},
        {::Std({{0x07, 7, 1, 1}, {0x07, 9, 1, 1}}, 2), 1, "1d 2d "},            // the freed id 1 is given again
        {::Std({{0x04, 7, 1, 1}, {0x04, 9, 1, 1}, {0x04, 3, 1, 1}}, 3), 3, "1u 2u "},  // board id 3 never down: skipped
        {::Std({{0x17, 0, 1, 1}, {0x07, 1, 1, 1}, {0x27, 2, 1, 1}}, 3), 1, "1dk1 2dk1 3dk2 "},
        {::Std({{0x07, 255, 1, 1}, {0x44, 4, 1, 1}, {0x14, 0, 1, 1}}, 3), 3, "1uk1 "},  // 255 refused, 0x44 empty
    };
    for (const STEP& s : steps) {
        g_vSent.clear();
        EXPECT_EQ(Std(601, s.report), s.result);
        EXPECT_EQ(Text(g_vSent), s.sent);
    }
    // position, size and kind of the first report's contact
    g_vSent.clear();
    Std(601, ::Std({{0x07, 8, 0x1234, 0x0567}}, 1));
    ASSERT_EQ(g_vSent.size(), 1u);
    // The two bytes of each value differ, so swapped bytes would show here.
    EXPECT_EQ(g_vSent[0].x, 0x1234);
    EXPECT_EQ(g_vSent[0].y, 0x0567);
    EXPECT_EQ(g_vSent[0].w, 12);
    EXPECT_EQ(g_vSent[0].h, 34);
}

TEST_F(COemDecode, FramesOfMoreThanSixContacts) {
    AddFrame(601, 10, 2);
    std::vector<REC> six;
    for (uint8_t i = 0; i < 6; ++i) six.push_back({0x07, i, 10 * i, 10});
    // 8 contacts: six records, then a report of two
    EXPECT_EQ(Std(601, ::Std(six, 8)), 1);
    // This report states no count of its own. What is still due follows from the first one: 8 - 6
    // = 2 records, so id 8 is left out although its record is filled.
    EXPECT_EQ(Std(601, ::Std({{0x07, 6, 1, 1}, {0x07, 7, 1, 1}, {0x07, 8, 1, 1}}, 0)), 1);
    EXPECT_EQ(Text(g_vSent), "1d 2d 3d 4d 5d 6d 7d 8d ");  // the third record of the second report is not read
    // the counter restarted: the next frame's first report is read whole again
    g_vSent.clear();
    EXPECT_EQ(Std(601, ::Std({{0x07, 0, 1, 1}}, 1)), 1);
    // Id 0 was never lifted, so it still answers as pen 1.
    EXPECT_EQ(Text(g_vSent), "1d ");
}

TEST_F(COemDecode, IdsAboveTheMostTouchPointsAreDropped) {
    // With most points 2, ids 0 and 1 take pens 1 and 2. Ids 2 and 3 find none left and are
    // dropped, yet the report still answers 1.
    AddFrame(601, 2, 2);
    EXPECT_EQ(Std(601, ::Std({{0x07, 0, 1, 1}, {0x07, 1, 1, 1}, {0x07, 2, 1, 1}, {0x07, 3, 1, 1}}, 4)), 1);
    EXPECT_EQ(Text(g_vSent), "1d 2d ");
    // a frame without flash information (most points 0) drops every contact
    AddFrame(602, 0, 2);
    g_vSent.clear();
    EXPECT_EQ(Std(602, ::Std({{0x07, 0, 1, 1}}, 1)), 1);
    EXPECT_TRUE(g_vSent.empty());
}

TEST_F(COemDecode, TwoFramesKeepTheirOwnState) {
    AddFrame(601, 10, 2);
    AddFrame(602, 10, 1);
    std::vector<REC> six;
    for (uint8_t i = 0; i < 6; ++i) six.push_back({0x07, i, 1, 1});
    Std(601, ::Std(six, 8));  // frame A waits for its second report
    // Arrives between the two halves of the other frame. A counter common to both frames would
    // lose pens 7 and 8 of 601 or misread this report.
    Std(602, ::Std({{0x07, 40, 1, 1}, {0x07, 41, 1, 1}}, 2));
    Std(601, ::Std({{0x07, 6, 1, 1}, {0x07, 7, 1, 1}}, 0));
    std::string a, b;
    // Pens are numbered per frame: board ids 40 and 41 become pens 1 and 2 of 602, not 9 and 10.
    for (const SENT& s : g_vSent) (s.comNo == 601 ? a : b) += std::to_string(s.penID) + " ";
    EXPECT_EQ(a, "1 2 3 4 5 6 7 8 ");
    EXPECT_EQ(b, "1 2 ");
    // hotkeys follow each frame's own kind
    Std(601, OemReport(0xC2, 1, {3, 7, 1, 0, 2, 0, 100, 0, 50, 0}));
    // The same bytes as for 601; only the slot kind given to AddFrame differs, 2 for hotkeys and 1
    // for soft keys.
    Std(602, OemReport(0xC2, 1, {3, 7, 1, 0, 2, 0, 100, 0, 50, 0}));
    ASSERT_EQ(g_vKeys.size(), 2u);
    EXPECT_EQ(g_vKeys[0].what, OEMKEY_HOTKEY);
    EXPECT_EQ(g_vKeys[1].what, OEMKEY_SOFTKEY);
}

TEST_F(COemDecode, CommandReports) {
    const int seq = AddFrame(601, 10, 2);
    AddFrame(602, 10, 1);
    EXPECT_EQ(Std(601, OemReport(0xA5, 0)), 10);
    // Of the three values only 1 answers 11. OEMIRM_PressXYPos makes no such difference and
    // answers 10 for 1 as well, see SixByteRecords.
    EXPECT_EQ(Std(601, OemReport(0xA5, 1)), 11);
    EXPECT_EQ(Std(601, OemReport(0xA5, 2)), 10);
    EXPECT_EQ(Std(601, OemReport(0xB3, 0)), 0);
    // pen tray: the lowest flag bit decides
    struct TRAY {
        // Pens run against the bits: bit 0 is pen 4, bit 3 is pen 1, and the colour is the pen
        // plus 9. 0x0C has bits 2 and 3 set, so the lower one gives pen 2, colour 11. No bit set
        // still sends an event, with 0 and 0.
        uint8_t bits;
        int pen, colour;
    } trays[] = {{0x01, 4, 13}, {0x02, 3, 12}, {0x04, 2, 11}, {0x08, 1, 10}, {0x0C, 2, 11}, {0x00, 0, 0}};
    for (const TRAY& t : trays) {
        g_vKeys.clear();
        EXPECT_EQ(Std(601, OemReport(0xC0, t.bits)), 0);
        ASSERT_EQ(g_vKeys.size(), 1u);
        EXPECT_EQ(g_vKeys[0].what, OEMKEY_TRAY);
        EXPECT_EQ(g_vKeys[0].a, t.pen) << int(t.bits);
        EXPECT_EQ(g_vKeys[0].b, t.colour) << int(t.bits);
    }
    EXPECT_EQ(Std(601, OemReport(0xC1, 5)), 0);
    // IR-hotkey frame: offsets and the doubled point; pen 1 marked down
    g_vKeys.clear();
    // Payload: key number 9, action 7 (pressed), then four values, low byte first. The offsets
    // 0x10 and 0x20 pass unchanged, while the point 0x1234, 0x100 is expected doubled.
    EXPECT_EQ(Std(601, OemReport(0xC2, 2, {9, 7, 0x10, 0, 0x20, 0, 0x34, 0x12, 0x00, 0x01})), 0);
    ASSERT_EQ(g_vKeys.size(), 1u);
    const OEMKEYEVENT k = g_vKeys[0];
    EXPECT_EQ(k.what, OEMKEY_HOTKEY);
    EXPECT_EQ(k.keyNo, 9);
    EXPECT_EQ(k.flag, 2);
    EXPECT_EQ(k.a, 0x10);
    EXPECT_EQ(k.b, 0x20);
    EXPECT_EQ(k.c, 0x1234 * 2);
    EXPECT_EQ(k.d, 0x100 * 2);
    // The pen flags are keyed by slot and pen, so the slot number from AddFrame is needed here,
    // not the comNo.
    EXPECT_EQ(g_nPenUpFlag[PENKEY(seq, 1)], 0);
    EXPECT_EQ(g_nPenDownFlag[PENKEY(seq, 1)], 1);
    // soft-key frame: point, width and height as sent
    g_vKeys.clear();
    EXPECT_EQ(Std(602, OemReport(0xC2, 1, {4, 7, 0x10, 0, 0x20, 0, 30, 0, 40, 0})), 0);
    ASSERT_EQ(g_vKeys.size(), 1u);
    EXPECT_EQ(g_vKeys[0].what, OEMKEY_SOFTKEY);
    EXPECT_EQ(g_vKeys[0].a, 0x10);
    EXPECT_EQ(g_vKeys[0].b, 0x20);
    EXPECT_EQ(g_vKeys[0].c, 30);
    EXPECT_EQ(g_vKeys[0].d, 40);
    // released key: pen 1 of the board leaves; other actions do nothing
    g_vKeys.clear();
    // The second payload byte is the action. 4 goes to the pen-left sink instead of the key sink,
    // and 5 leaves no trace in either.
    Std(601, OemReport(0xC2, 2, {9, 4}));
    Std(601, OemReport(0xC2, 2, {9, 5}));
    EXPECT_TRUE(g_vKeys.empty());
    EXPECT_EQ(g_vPenLeft, (std::vector<std::pair<int, int>>{{601, 1}}));
}

TEST_F(COemDecode, GarbageAndBadArguments) {
    AddFrame(601, 10, 2);
    EXPECT_EQ(OEMIRM_NewStdTouchProc(601, nullptr), -1);
    EXPECT_EQ(OEMIRM_PressXYPos(601, nullptr), -1);
    BYTES r = ::Std({{0x07, 0, 1, 1}}, 1);
    EXPECT_EQ(OEMIRM_NewStdTouchProc(-1, r.data()), -1);
    EXPECT_EQ(OEMIRM_PressXYPos(-1, r.data()), -1);
    // A valid contact follows each of these lead bytes, so the lead byte alone causes the refusal.
    for (uint8_t lead : {0x00, 0x02, 0x05, 0x80, 0xFF}) {
        r[0] = lead;
        EXPECT_EQ(OEMIRM_NewStdTouchProc(601, r.data()), -1) << int(lead);
        EXPECT_EQ(OEMIRM_PressXYPos(601, r.data()), -1) << int(lead);
    }
    // a frame not in the pool: decoded with the shared state, contacts dropped
    BYTES all(64, 0xFF);
    // With the lead byte 1 this counts as a touch report, stating 255 contacts with id 255 each.
    // It answers 1, not -1, although 777 has no slot.
    all[0] = 1;
    EXPECT_EQ(OEMIRM_NewStdTouchProc(777, all.data()), 1);
    EXPECT_TRUE(g_vSent.empty());
}

TEST_F(COemDecode, SixByteRecords) {
    AddFrame(601, 10, 2);
    // Here the pen is simply the contact id plus 1: id 9 is pen 10 at once, where the standard
    // decoder hands out free numbers. Two lifts beside a contact down answer 3, unlike the mixed
    // standard report. State 5 is neither down nor up and sends nothing.
    struct STEP {
        BYTES report;
        int result;
        const char* sent;
    } steps[] = {
        {Six({{0, {7, 0, 100, 200}}}), 1, "1d "},
        {Six({{0, {7, 0, 1, 1}}, {1, {7, 1, 1, 1}}}), 1, "1d 2d "},
        {Six({{5, {7, 2, 1, 1}}}), 1, ""},      // index 5 above pen 3: skipped
        {Six({{3, {7, 9, 1, 1}}}), 1, "10d "},  // contact id 9 is pen 10
        {Six({{0, {7, 10, 1, 1}}}), 1, ""},     // contact id 10 skipped
        {Six({{0, {4, 0, 1, 1}}, {1, {4, 1, 1, 1}}, {2, {7, 2, 1, 1}}}), 3, "1u 2u 3d "},
        {Six({{0, {5, 0, 1, 1}}}), 1, ""},
    };
    for (const STEP& s : steps) {
        g_vSent.clear();
        EXPECT_EQ(OEMIRM_PressXYPos(601, s.report.data()), s.result);
        EXPECT_EQ(Text(g_vSent), s.sent);
    }
    EXPECT_EQ(OEMIRM_PressXYPos(601, OemReport(0xA5, 0).data()), 10);
    EXPECT_EQ(OEMIRM_PressXYPos(601, OemReport(0xA5, 1).data()), 10);
    EXPECT_EQ(OEMIRM_PressXYPos(601, OemReport(0xC2, 1).data()), 0);
}

// ---------------------------------------------------------------- the read threads on a fake clock

namespace {
// Runs the read thread's work without a thread: OEMTHREAD_Begin, then single rounds called by the
// test, then OEMTHREAD_End. The simulated board answers, and time is that of the fake clock.
class COemThread : public COemDecode {
protected:
    void SetUp() override {
        COemDecode::SetUp();
        PipelineSetup_Reset();
        clock.Set(2000000);
        // Clock and HID backend are global pointers to members of this fixture, so TearDown must
        // take both out before the fixture is destroyed.
        Plat_SetClock(&clock);
        Plat_SetHid(&sim);
        HID_ResetDevTables();
    }
    void Start(const char* family, int kind) {
        // The board has to be plugged in and its command path entered in the pool slot before
        // OEMTHREAD_Begin gets that slot. c refers to the slot itself, so the tests see the status
        // and flags the thread works with.
        board.reset(new boardsim::CSimHidBoard(*boardsim::FindFamily(family), "oemt"));
        ASSERT_EQ(board->Plug(sim), 0);
        seq = AddFrame(601, 10, 2);
        CONNECTINFO& c = g_cPool.ConInfo[seq];
        snprintf(c.sDeviceName, sizeof(c.sDeviceName), "%s", OemCommandPath(*board).c_str());
        ASSERT_EQ(OEMTHREAD_Begin(t, kind, &c, false), 0);
    }
    void TearDown() override {
        // The device is closed while its board is still plugged in, and the backend goes last.
        // Both checks are needed: a test may have ended the thread itself, or may call this before
        // any Start.
        if (t.dev.IsOpen()) t.dev.CloseHID();
        if (board) board->Unplug();
        Plat_SetHid(nullptr);
        Plat_SetClock(nullptr);
        HID_ResetDevTables();
        PipelineSetup_Reset();
        COemDecode::TearDown();
    }
    int RunFor(int ms) {
        // Counts fake milliseconds, so the loop ends only because the rounds move the clock.
        // Returns 1 as soon as a round reports the end of the thread, 0 when the time has passed.
        const int64_t end = clock.MonotonicMs() + ms;
        while (clock.MonotonicMs() < end)
            if (OEMTHREAD_Round(t) != 0) return 1;
        return 0;
    }
    boardsim::CBoardSim& Sim() { return board->Engine(); }
    CFakeClock clock;
    // Members are destroyed in reverse order, so t and board go before the backend they work on.
    CHidSimBackend sim;
    std::unique_ptr<boardsim::CSimHidBoard> board;
    OEMTHREAD t;
    int seq = -1;
};
}  // namespace

TEST_F(COemThread, EachThreadSetsItsWorkMode) {
    struct CASE {
        const char* family;
        int kind, mode;
    } cases[] = {{"oem-irmt", OEMTHREAD_NEWTOUCH, 2}, {"oem-irmt1", OEMTHREAD_IRM, 1}, {"oem-touch", OEMTHREAD_TOUCH, 2}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.family);
        // Gives each family a fresh pool, clock and device table; the framework itself does this
        // only once per test.
        TearDown();
        SetUp();
        Start(c.family, c.kind);
        EXPECT_EQ(boardsim::OemSimWorkMode(Sim()), c.mode);
        EXPECT_EQ(g_cPool.ConInfo[seq].nStatus, THREAD_RUNNING);
        // Ending the thread puts the frame back to mode 0, frees the slot and closes the device.
        OEMTHREAD_End(t, true);
        EXPECT_EQ(boardsim::OemSimWorkMode(Sim()), 0);
        EXPECT_EQ(g_cPool.GetSeqByComNo(601), -1);
        EXPECT_FALSE(t.dev.IsOpen());
    }
}

TEST_F(COemThread, HeartBeatsAreAnsweredUnlessTheFrameSaysNot) {
    Start("oem-irmt", OEMTHREAD_NEWTOUCH);
    // Switches the board's own heart beats off, so the counts below come only from the two sent by
    // hand.
    boardsim::OemSimSetHeartBeatMs(Sim(), 0);
    board->SendInput(boardsim::OemSimHeartBeat(0));
    RunFor(5);
    EXPECT_EQ(boardsim::OemSimHeartBeatReplies(Sim()), 1);
    board->SendInput(boardsim::OemSimHeartBeat(1));
    RunFor(5);
    EXPECT_EQ(boardsim::OemSimHeartBeatReplies(Sim()), 1);
    // the frame's own idle heart beats (every 1000 ms) are answered and keep
    // it connected past the 6000 ms silence limit (the clock jumps between them)
    boardsim::OemSimSetHeartBeatMs(Sim(), 1000);
    for (int i = 0; i < 7; ++i) {
        // 990 ms and then at least 20 ms of rounds let one beat fall into each turn. Seven turns
        // make 7070 ms or more, past the limit of 6000.
        clock.Advance(990);
        EXPECT_EQ(RunFor(20), 0);
    }
    EXPECT_GE(boardsim::OemSimHeartBeatReplies(Sim()), 7);
}

TEST_F(COemThread, QuietPensAreReleasedAfter80msExceptOnTouchFrames) {
    Start("oem-irmt", OEMTHREAD_NEWTOUCH);
    boardsim::OemSimSetHeartBeatMs(Sim(), 0);
    const int64_t t0 = clock.MonotonicMs();
    board->SendInput(::Std({{0x07, 0, 100, 100}}, 1));
    ASSERT_EQ(OEMTHREAD_Round(t), 0);
    ASSERT_EQ(g_vSent.size(), 1u);
    while (g_vPenLeft.empty() && clock.MonotonicMs() - t0 < 500) OEMTHREAD_Round(t);
    ASSERT_EQ(g_vPenLeft.size(), 1u);
    // The timeout passes pen 0, unlike the released hotkey in CommandReports, which passes pen 1.
    EXPECT_EQ(g_vPenLeft[0], std::make_pair(601, 0));
    EXPECT_GE(clock.MonotonicMs() - t0, 80);
    // The upper limit leaves room for the steps in which the rounds move the clock.
    EXPECT_LE(clock.MonotonicMs() - t0, 140);
    RunFor(300);
    EXPECT_EQ(g_vPenLeft.size(), 1u);  // once
    OEMTHREAD_End(t, true);

    TearDown();
    SetUp();
    Start("oem-touch", OEMTHREAD_TOUCH);
    boardsim::OemSimSetHeartBeatMs(Sim(), 0);
    board->SendInput(::Std({{0x07, 0, 100, 100}}, 1));
    // 300 ms is far beyond the 80 ms, yet this kind of thread leaves the contact alone.
    RunFor(300);
    EXPECT_EQ(g_vSent.size(), 1u);
    EXPECT_TRUE(g_vPenLeft.empty());
}

TEST_F(COemThread, SilenceEndsTheThreadUnlessACalibrationSaveIsPending) {
    Start("oem-irmt1", OEMTHREAD_IRM);
    boardsim::OemSimSetHeartBeatMs(Sim(), 0);
    clock.Advance(5800);
    // 5800 + 100 = 5900 ms of silence, just under the limit.
    EXPECT_EQ(RunFor(100), 0);
    // a pending save keeps it waiting; the save itself runs first
    boardsim::FAULTRULE f;
    ASSERT_EQ(boardsim::ParseFaultRule("fe:b0:noanswer", f), 0);
    Sim().AddFault(f);
    // The field carries request and answer: 1 asks for a save, and the thread leaves 0 for done or
    // -1 for failed.
    __atomic_store_n(&g_cPool.ConInfo[seq].needWriteFlash, 1, __ATOMIC_RELEASE);
    EXPECT_EQ(OEMTHREAD_Round(t), 0);
    EXPECT_EQ(g_cPool.ConInfo[seq].needWriteFlash, -1);    // not confirmed: a failure
    EXPECT_EQ(boardsim::OemSimWorkMode(Sim()), 1);         // and the frame back in driver mode
    clock.Advance(5800);
    // The silence is counted anew from the save: 5900 ms after it the thread still runs, and the
    // next 200 ms cross the limit and end it.
    EXPECT_EQ(RunFor(100), 0);
    EXPECT_EQ(RunFor(200), 1);
    OEMTHREAD_End(t, false);
    EXPECT_EQ(boardsim::OemSimWorkMode(Sim()), 0);
}

TEST_F(COemThread, CalibrationSaveWritesTheSlotsPoints) {
    Start("oem-irmt", OEMTHREAD_NEWTOUCH);
    for (int i = 0; i < 17; ++i) g_cPool.CalInfo[seq].CalPoints[i] = {1000 + i, 0x2000 + i};
    __atomic_store_n(&g_cPool.ConInfo[seq].needWriteFlash, 1, __ATOMIC_RELEASE);
    RunFor(5);
    EXPECT_EQ(g_cPool.ConInfo[seq].needWriteFlash, 0);
    const BYTES blk = boardsim::OemSimBlock(Sim(), 0x25);
    // After a leading 0, each point takes four bytes, high byte first: 1000 is 03 E8.
    EXPECT_EQ(BYTES(blk.begin(), blk.begin() + 5), BYTES({0, 0x03, 0xE8, 0x20, 0x00}));
    // Point 14 starts at 1 + 4 * 14 = 57 and ends the block at 61 bytes: 1014 is 03 F6. Points 15
    // and 16 are not in it.
    EXPECT_EQ(BYTES(blk.begin() + 57, blk.end()), BYTES({0x03, 0xF6, 0x20, 0x0E}));  // point 14
    const std::vector<uint8_t> w = boardsim::OemSimWrittenBlocks(Sim());
    // The whole list of writes: the points lie between F0 and F1, and no other block is touched.
    EXPECT_EQ(w, std::vector<uint8_t>({0xF0, 0x25, 0xF1}));
}

TEST_F(COemThread, WorkModeAndTouchModeRequests) {
    Start("oem-irmt", OEMTHREAD_NEWTOUCH);
    // The request waits in a global until a round takes it up and sets it back to 0. The frame
    // started in mode 2, so mode 1 proves the switch.
    Pub_SwitchOEMWorkMode(1);
    RunFor(5);
    EXPECT_EQ(g_nSwitchOEMWorkModeReq.load(), 0);
    EXPECT_EQ(boardsim::OemSimWorkMode(Sim()), 1);
    // A value the switch does not give here, so the 0 below must have been written by the thread.
    g_nSwitchTouchModeResult = -7;
    Pub_SwitchTouchMode();
    RunFor(5);
    EXPECT_EQ(g_nSwitchTouchModeReq.load(), 0);
    EXPECT_EQ(g_nSwitchTouchModeResult.load(), 0);
    EXPECT_EQ(boardsim::OemSimTouchSwitches(Sim()), 1);
    // an unanswered switch leaves 1
    boardsim::FAULTRULE f;
    ASSERT_EQ(boardsim::ParseFaultRule("fe:a6:noanswer", f), 0);
    Sim().AddFault(f);
    Pub_SwitchTouchMode();
    RunFor(5);
    EXPECT_EQ(g_nSwitchTouchModeResult.load(), 1);
    // the other threads leave these requests alone
    OEMTHREAD_End(t, true);
    TearDown();
    SetUp();
    Start("oem-irmt1", OEMTHREAD_IRM);
    Pub_SwitchOEMWorkMode(2);
    RunFor(5);
    // The request is still pending and the frame stays in its own mode 1, not the 2 asked for.
    EXPECT_EQ(g_nSwitchOEMWorkModeReq.load(), 1);
    EXPECT_EQ(boardsim::OemSimWorkMode(Sim()), 1);
}
