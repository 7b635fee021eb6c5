// Multi-touch IR frames: the 64-byte report decoder (records, ids, record
// count 9, rover, events, TUIO route), the light increment command and its
// request, and the report-mode thread on a fake clock against the "irmult"
// simulator (work mode 3, heart-beat answers by firmware date, 80 ms release,
// 6000 ms silence).
#include "devices/DeviceRequests.h"
#include "devices/HidCommands.h"
#include "devices/HidScan.h"
#include "devices/IRMultHid.h"
#include "devices/NewTouchHid.h"
#include "store/ServerConfig.h"
#include "pipeline/Pipeline.h"
#include "pipeline/TuioServer.h"
#include "platform/Clock.h"
#include "platform/HidSim.h"
#include "platform/Priority.h"
#include "support/HexBytes.h"
#include "tools/boardsim/BoardSimHid.h"
#include "tools/boardsim/BoardSimIrMult.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {
// The part of a pipeline point that the tests compare. Text prints all of it but comNo, so a check
// on Text alone does not prove which board a point was sent for.
struct SENT {
    int comNo, penID, penType, x, y;
};
std::vector<SENT> g_vSent;
std::vector<int> g_vPenLeft;
// One inner vector per frame, so a frame without contacts shows up as an empty entry and can be
// told from no frame at all.
std::vector<std::vector<TUIOPOINT>> g_vTuio;
std::vector<std::string> g_vEvents;
void RecordPoint(int comNo, CURSORDATA d) { g_vSent.push_back({comNo, d.penID, d.penType, d.x, d.y}); }
void RecordPenLeft(int comNo) { g_vPenLeft.push_back(comNo); }
// Copies the n points out of the caller's array; n = 0 stores an empty frame.
void RecordTuio(const TUIOPOINT* p, int n) { g_vTuio.emplace_back(p, p + n); }
void RecordPentray(int comNo, int pen, int colour) {
    g_vEvents.push_back("tray" + std::to_string(comNo) + ":" + std::to_string(pen) + "," + std::to_string(colour));
}
// Keeps byte 6 of the report, the one byte the remote tests look at: "03 0A 30 00 00 00 01" for
// board 601 becomes "remote601:1".
int RecordRemote(const uint8_t* r, int comNo) {
    g_vEvents.push_back("remote" + std::to_string(comNo) + ":" + std::to_string(r[6]));
    return 0;
}

// Gives the points in the order they came, each followed by a space, so expected strings end in a
// space too: {601, 1, 1, 256, 512} becomes "pen1:1@256,512 ".
std::string Text(const std::vector<SENT>& v) {
    std::string s;
    for (const SENT& e : v)
        s += "pen" + std::to_string(e.penID) + ":" + std::to_string(e.penType) + "@" + std::to_string(e.x) + "," +
             std::to_string(e.y) + " ";
    return s;
}

// A 64-byte report from hex text, the rest zero.
std::vector<uint8_t> Report(const std::string& hex) {
    std::vector<uint8_t> r = HexBytes(hex);
    // The longest text used here, a kind byte and ten records, is 1 + 10 * 6 = 61 bytes, so the
    // resize pads and cuts nothing.
    r.resize(64, 0);
    return r;
}
// One 6-byte contact record as hex text.
std::string Rec(int state, int id, int x, int y) {
    char b[40];
    // State, id, then x and y with the low byte first: Rec(7, 0, 0x100, 0x200) is "07 00 00 01 00
    // 02 ". The closing space lets records be joined with +. Coordinates must stay within 0 to
    // 65535, or the high byte prints as more than two digits and shifts the records behind it.
    snprintf(b, sizeof(b), "%02X %02X %02X %02X %02X %02X ", state, id, x & 0xFF, x >> 8, y & 0xFF, y >> 8);
    return b;
}
// State 0 is neither down (7) nor lifted (4), so this record yields no point but keeps its place
// and pushes the next one to a later position.
const std::string kEmpty = Rec(0, 0, 0, 0);

// Puts recorders in place of the decoder's sinks, so that a test can hand it a report and read
// back what went out. Pool, configuration, decoder state and recorders are global, which is why
// they are reset around each test.
class CIrMultDecode : public ::testing::Test {
protected:
    void SetUp() override {
        Pool_ResetForTest();
        ResetServerConfig();
        // Rover mode outlives the report that switched it on; left over from another test it would
        // turn ordinary touches into rover points of pen 1.
        for (int s = 0; s <= MAX_BOARD_NUM; ++s) IRMULTHID_ResetDecoder(s);
        IRMULTSINKS k;
        k.point = RecordPoint;
        k.penLeft = RecordPenLeft;
        k.tuio = RecordTuio;
        k.pentray = RecordPentray;
        k.remote = RecordRemote;
        IRMULTHID_SetSinks(k);
        g_vSent.clear();
        g_vPenLeft.clear();
        g_vTuio.clear();
        g_vEvents.clear();
    }
    void TearDown() override {
        // Default sinks replace the recorders, so nothing run later still adds to this file's
        // vectors.
        IRMULTHID_SetSinks(IRMULTSINKS());
        Pool_ResetForTest();
        ResetServerConfig();
    }
    // Registers a board with everything but number and type zeroed and returns its slot, looked up
    // by number afterwards. In an empty pool the first board gets slot 0 and the next slot 1, and
    // the tests rely on that.
    static int AddBoard(int comNo) {
        CONNECTINFO c;
        memset(&c, 0, sizeof(c));
        c.comNo = comNo;
        c.boardType = BOARDTYPE_IRMULT;
        HOTKEYINFO h;
        memset(&h, 0, sizeof(h));
        FREQINFO f;
        memset(&f, 0, sizeof(f));
        g_cPool.AddToPool(c, h, f);
        return g_cPool.GetSeqByComNo(comNo);
    }
};
}  // namespace

// Each row gives a report, the record count passed in, the return value and the points sent. State
// 7 comes out as pen type 1 and state 4 as type 3, and the pen number is the id plus 1. The result
// is 3 when lifts outnumber downs and otherwise 1, even for a report without contacts; a heart
// beat gives 10, other 02 answers 0, unknown kinds -1.
TEST_F(CIrMultDecode, ReportsTable) {
    struct CASE {
        const char* name;
        std::string hex;
        int count;
        int result;
        const char* sent;
    };
    // The place of a record matters as well as its id. With count 8, ids 10 and 11 are dropped
    // anywhere, id 0 is dropped in the third record, yet id 2 passes in the second. Count 8 still
    // reads ten records, as the rows with ids 8 and 9 show, while count 9 stops after two and
    // takes only ids 0 and 1.
    const std::vector<CASE> cases = {
        {"contacts 0 and 1 down", "01 " + Rec(7, 0, 0x100, 0x200) + Rec(7, 1, 0x300, 0x400), 8, 1,
         "pen1:1@256,512 pen2:1@768,1024 "},
        {"ids 10 and 11 skipped, id 0 in the third record skipped",
         "01 " + Rec(7, 10, 1, 1) + Rec(7, 11, 2, 2) + Rec(7, 0, 3, 3) + Rec(7, 2, 4, 4), 8, 1, "pen3:1@4,4 "},
        {"ids 8 and 9 in records 8 and 9 with record count 8",
         "01 " + kEmpty + kEmpty + kEmpty + kEmpty + kEmpty + kEmpty + kEmpty + kEmpty + Rec(7, 8, 80, 81) +
             Rec(7, 9, 90, 91),
         8, 1, "pen9:1@80,81 pen10:1@90,91 "},
        {"an id may sit one record early", "01 " + Rec(7, 1, 10, 11) + Rec(7, 2, 20, 21), 8, 1,
         "pen2:1@10,11 pen3:1@20,21 "},
        {"record count 9 reads two records with ids below 2",
         "01 " + Rec(7, 0, 1, 2) + Rec(7, 1, 3, 4) + Rec(7, 2, 5, 6), 9, 1, "pen1:1@1,2 pen2:1@3,4 "},
        {"record count 9 skips id 2 in the first records", "01 " + Rec(7, 2, 1, 2) + Rec(4, 1, 3, 4), 9, 3,
         "pen2:3@3,4 "},
        {"two lifted: more lifts than downs", "01 " + Rec(4, 0, 5, 6) + Rec(4, 1, 7, 8), 8, 3,
         "pen1:3@5,6 pen2:3@7,8 "},
        {"one down one lifted: even", "01 " + Rec(7, 0, 5, 6) + Rec(4, 1, 7, 8), 8, 1, "pen1:1@5,6 pen2:3@7,8 "},
        {"states other than 7 and 4 are empty records", "01 " + Rec(2, 0, 5, 6) + Rec(5, 1, 7, 8), 8, 1, ""},
        {"all ten contacts, highest coordinates",
         "01 " + Rec(7, 0, 65535, 65535) + Rec(7, 1, 1, 1) + Rec(7, 2, 2, 2) + Rec(7, 3, 3, 3) + Rec(7, 4, 4, 4) +
             Rec(7, 5, 5, 5) + Rec(7, 6, 6, 6) + Rec(7, 7, 7, 7) + Rec(7, 8, 8, 8) + Rec(7, 9, 9, 9),
         8, 1,
         "pen1:1@65535,65535 pen2:1@1,1 pen3:1@2,2 pen4:1@3,3 pen5:1@4,4 pen6:1@5,5 pen7:1@6,6 pen8:1@7,7 "
         "pen9:1@8,8 pen10:1@9,9 "},
        {"heart beat", "02 03 00", 8, 10, ""},
        {"other answer", "02 05 00", 8, 0, ""},
        {"answer of the 05 family is not a report of this decoder", "05 07 00", 8, -1, ""},
        {"unknown kind", "07 01", 8, -1, ""},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        g_vSent.clear();
        const std::vector<uint8_t> r = Report(c.hex);
        // The pool is empty here: board number and slot go straight to the decoder, which needs no
        // registered board for the pipeline route.
        EXPECT_EQ(IRMULTHID_PressXYPos(601, 0, r.data(), c.count), c.result);
        EXPECT_EQ(Text(g_vSent), c.sent);
    }
    // A valid heart beat that would return 10, so the -1 for the negative board number and for the
    // negative count can only come from that argument.
    const std::vector<uint8_t> r = Report("02 03 00");
    EXPECT_EQ(IRMULTHID_PressXYPos(601, 0, nullptr, 8), -1);
    EXPECT_EQ(IRMULTHID_PressXYPos(-1, 0, r.data(), 8), -1);
    EXPECT_EQ(IRMULTHID_PressXYPos(601, 0, r.data(), -1), -1);
}

TEST_F(CIrMultDecode, RoverModeIsKeptPerBoard) {
    // The slot numbers are asserted because the calls below pass 0 and 1 by hand, and rover mode
    // is kept by slot.
    ASSERT_EQ(AddBoard(601), 0);
    ASSERT_EQ(AddBoard(602), 1);
    // Ids 3 and 4 tell the modes apart: in normal mode they become pens 4 and 5, in rover mode the
    // first record alone is sent, as pen 1 with type 8.
    const std::vector<uint8_t> touch = Report("01 " + Rec(7, 3, 0x1234, 0x5678) + Rec(7, 4, 9, 9));
    const std::vector<uint8_t> lift = Report("01 " + Rec(4, 0, 0x10, 0x20));
    // "03 09 01" switches rover mode on and "03 09 02" switches it off. The temporary report lives
    // until the end of the full expression, so its data pointer holds for the call.
    EXPECT_EQ(IRMULTHID_PressXYPos(601, 0, Report("03 09 01").data(), 8), 0);
    EXPECT_EQ(IRMULTHID_PressXYPos(601, 0, touch.data(), 8), 1);
    // byte 1 = 4 (a lifted first record) gives 3; the point is the first record's
    EXPECT_EQ(IRMULTHID_PressXYPos(601, 0, lift.data(), 8), 3);
    // 0x1234 is 4660 and 0x5678 is 22136. The lifted record keeps type 8 as well, so in this mode
    // a lift is visible only in the return value 3.
    EXPECT_EQ(Text(g_vSent), "pen1:8@4660,22136 pen1:8@16,32 ");
    // the other board is not in rover mode
    g_vSent.clear();
    EXPECT_EQ(IRMULTHID_PressXYPos(602, 1, touch.data(), 8), 1);
    EXPECT_EQ(Text(g_vSent), "pen4:1@4660,22136 pen5:1@9,9 ");
    g_vSent.clear();
    EXPECT_EQ(IRMULTHID_PressXYPos(601, 0, Report("03 09 02").data(), 8), 0);
    EXPECT_EQ(IRMULTHID_PressXYPos(601, 0, touch.data(), 8), 1);
    EXPECT_EQ(Text(g_vSent), "pen4:1@4660,22136 pen5:1@9,9 ");
}

// The lowest set bit of the low four picks the pen, counted backwards: bit 0 is pen 4 and bit 3
// pen 1, with colour = pen + 9. 0x06 has bits 1 and 2 set and gives pen 3, colour 12. With no low
// bit set, as in 0xF0, both outputs are 0.
TEST_F(CIrMultDecode, PenTrayAndRemoteControlEvents) {
    struct CASE {
        uint8_t bits;
        int pen, colour;
    };
    const CASE cases[] = {{0x01, 4, 13}, {0x02, 3, 12}, {0x04, 2, 11}, {0x08, 1, 10}, {0x06, 3, 12}, {0x00, 0, 0},
                          {0xF0, 0, 0}};
    for (const CASE& c : cases) {
        // Starting at -1 shows that the 0, 0 of the last two cases is really written and not just
        // left over.
        int pen = -1, colour = -1;
        const std::vector<uint8_t> r = {0x03, 0x0E, c.bits};
        IRMULTHID_PentrayPen(r.data(), &pen, &colour);
        EXPECT_EQ(pen, c.pen) << int(c.bits);
        EXPECT_EQ(colour, c.colour) << int(c.bits);
    }
    EXPECT_EQ(IRMULTHID_PressXYPos(601, 0, Report("03 0E 04").data(), 8), 0);
    EXPECT_EQ(IRMULTHID_PressXYPos(601, 0, Report("03 0A 30 00 00 00 01").data(), 8), 0);
    // An 03 report of another sort is accepted with 0 but raises no event, so the list below holds
    // two entries and not three.
    EXPECT_EQ(IRMULTHID_PressXYPos(601, 0, Report("03 05 01").data(), 8), 0);
    EXPECT_EQ(g_vEvents, (std::vector<std::string>{"tray601:2,11", "remote601:1"}));
    EXPECT_TRUE(g_vSent.empty());
}

TEST_F(CIrMultDecode, TuioTakesTheContactsOfABoardInNormalState) {
    const int seq = AddBoard(601);
    ASSERT_EQ(seq, 0);
    g_stCfgTUIO.enabletuio = 1;
    const int x0 = 0x4000, y0 = 0x2000, x1 = 0x8000, y1 = 0xC000;
    // The expected values go through the same mapping as the decoder's, so this test checks the
    // division by 65535 and the routing and does not depend on how raw values are mapped.
    ABSPOINT a0{0, 0}, a1{0, 0};
    Pub_MapRawToAbsolute(601, x0, y0, &a0);
    Pub_MapRawToAbsolute(601, x1, y1, &a1);
    // contact 1 lifted, contacts 0 and 2 down: one frame of the two down, packed in report order
    const std::vector<uint8_t> r =
        Report("01 " + Rec(7, 0, x0, y0) + Rec(4, 1, 5, 5) + Rec(7, 2, x1, y1) + Rec(7, 12, 1, 1));
    // Two down against one lifted gives 1. Id 12 is out of range and counts for neither side.
    EXPECT_EQ(IRMULTHID_PressXYPos(601, 0, r.data(), 8), 1);
    // With TUIO on, a board in normal state sends its contacts to the TUIO sink instead of the
    // pipeline, not to both.
    EXPECT_TRUE(g_vSent.empty());
    ASSERT_EQ(g_vTuio.size(), 1u);
    ASSERT_EQ(g_vTuio[0].size(), 2u);
    // The TUIO id is the contact id plus 1, like the pen number. Contact 2 therefore has id 3
    // although it is the second point of the frame.
    EXPECT_EQ(g_vTuio[0][0].nPointId, 1);
    EXPECT_EQ(g_vTuio[0][0].nPointKind, 1);
    EXPECT_FLOAT_EQ(g_vTuio[0][0].x, static_cast<float>(a0.x / 65535.0));
    EXPECT_FLOAT_EQ(g_vTuio[0][0].y, static_cast<float>(a0.y / 65535.0));
    EXPECT_EQ(g_vTuio[0][1].nPointId, 3);
    EXPECT_FLOAT_EQ(g_vTuio[0][1].x, static_cast<float>(a1.x / 65535.0));
    // every contact lifted: an empty frame removes the cursors
    EXPECT_EQ(IRMULTHID_PressXYPos(601, 0, Report("01 " + Rec(4, 0, x0, y0) + Rec(4, 2, x1, y1)).data(), 8), 3);
    ASSERT_EQ(g_vTuio.size(), 2u);
    EXPECT_TRUE(g_vTuio[1].empty());
    // a board being calibrated feeds the pipeline, TUIO on or not
    g_cPool.ConInfo[seq].comStatus = COMSTATUS_CALIBRATE;
    EXPECT_EQ(IRMULTHID_PressXYPos(601, 0, r.data(), 8), 1);
    EXPECT_EQ(g_vTuio.size(), 2u);
    // The pipeline also gets the lifted contact, pen 2 with type 3, which the TUIO frame left out.
    EXPECT_EQ(Text(g_vSent), "pen1:1@16384,8192 pen2:3@5,5 pen3:1@32768,49152 ");
}

// ---------------------------------------------------------------- light increments

TEST(IrMultIncrements, CommandBytesFollowTheTouchProtocol) {
    // Four gains followed by four 16-bit values. Protocols 0 and 1 send 7 - gain, so 1, 2, 3, 4
    // become 06 05 04 03; protocol 2 sends the gains as they are. The 16-bit values go low byte
    // first under each of the three: 0x0102 becomes 02 01.
    const int32_t block[8] = {1, 2, 3, 4, 0x0102, 0x0304, 0x0506, 0x0708};
    struct CASE {
        int proto;
        const char* hex;
    };
    const CASE cases[] = {{0, "05 07 06 05 04 03 02 01 04 03 06 05 08 07"},
                          {1, "05 07 06 05 04 03 02 01 04 03 06 05 08 07"},
                          {2, "05 07 01 02 03 04 02 01 04 03 06 05 08 07"}};
    for (const CASE& c : cases) {
        uint8_t q[64];
        // The 0xEE filling shows that the command clears the rest of the 64 bytes itself; a byte
        // it left alone would differ from the zero padding of the expected report.
        memset(q, 0xEE, sizeof(q));
        IRMULTHID_IncrCommand(block, c.proto, q);
        std::vector<uint8_t> want = HexBytes(c.hex);
        want.resize(64, 0);
        EXPECT_EQ(std::vector<uint8_t>(q, q + 64), want) << c.proto;
    }
    EXPECT_EQ(IRMULTHID_SetIncrInfo_Start(nullptr), -1);
    EXPECT_EQ(IRMULTHID_BulkSetIncrInfo(nullptr), -1);
    EXPECT_EQ(IRMULTHID_BulkSetIncrInfo(nullptr, 2), -1);
}

// ---------------------------------------------------------------- the read thread on a fake clock

namespace {
// Runs the body of the read thread by hand, one round at a time on the test's own thread, so that
// timeouts pass in fake milliseconds and results can be checked between rounds.
class CIrMultThread : public CIrMultDecode {
protected:
    void SetUp() override {
        CIrMultDecode::SetUp();
        clock.Set(1000000);
        Plat_SetClock(&clock);
        Plat_SetHid(&sim);
        Plat_SetPriority(&priority);
        HID_ResetDevTables();
    }
    // Plugs the family's board into slot seq (boards before it take the slots below) and starts the thread.
    void Start(const char* family, int nBefore = 0, int connProtocol = 0) {
        board = std::make_unique<boardsim::CSimHidBoard>(*boardsim::FindFamily(family), "irm");
        // The board must be plugged before ThreadBegin opens its path. A failed ASSERT in here
        // leaves only Start and not the test that called it.
        ASSERT_EQ(board->Plug(sim), 0);
        for (int i = 0; i < nBefore; ++i) AddBoard(700 + i);
        seq = AddBoard(601);
        CONNECTINFO& c = g_cPool.ConInfo[seq];
        c.handshakeId = static_cast<int>(board->Engine().Desc().handshakeId);
        c.connProtocol = connProtocol;
        // The path is what ties the pool entry to the simulated board: ThreadBegin opens the
        // device named here.
        snprintf(c.sDeviceName, sizeof(c.sDeviceName), "%s", board->Path().c_str());
        ASSERT_EQ(IRMULTHID_ThreadBegin(t, &c, false), 0);
    }
    void TearDown() override {
        // The handle may be closed already, by ThreadEnd or a failed start. Closing comes before
        // unplugging, and the platform pointers are dropped after both, while the members they
        // point to still exist.
        if (t.dev.IsOpen()) t.dev.CloseHID();
        if (board) board->Unplug();
        Plat_SetHid(nullptr);
        Plat_SetClock(nullptr);
        Plat_SetPriority(nullptr);
        HID_ResetDevTables();
        CIrMultDecode::TearDown();
    }
    // Runs rounds until ms of fake time have passed and returns 1 as soon as a round ends the
    // thread. Nothing in the loop moves the clock, so it relies on the rounds advancing it. The
    // last round may run past the end, so ms is a minimum.
    int RunFor(int ms) {
        const int64_t end = clock.MonotonicMs() + ms;
        while (clock.MonotonicMs() < end)
            if (IRMULTHID_ThreadRound(t) != 0) return 1;
        return 0;
    }
    // Filters everything the host has written since the board was made. The list grows over a
    // test, so later checks expect growing counts or take a difference.
    std::vector<std::vector<uint8_t>> Writes(uint8_t id, uint8_t cmd) {
        std::vector<std::vector<uint8_t>> v;
        for (const auto& r : board->Engine().HostReports())
            if (r.size() >= 2 && r[0] == id && r[1] == cmd) v.push_back(r);
        return v;
    }
    // Members are destroyed in reverse order, so the thread state and the board go before the
    // backend and the clock.
    CFakeClock clock;
    CHidSimBackend sim;
    CFakePriority priority;
    std::unique_ptr<boardsim::CSimHidBoard> board;
    IRMULTTHREAD t;
    int seq = -1;
};
}  // namespace

TEST_F(CIrMultThread, StartRaisesPriorityAndSetsWorkMode3) {
    Start("irmult");
    EXPECT_EQ(priority.m_nThreadCalls.load(), 1);
    EXPECT_EQ(board->Engine().WorkMode(), 3);
    EXPECT_EQ(g_cPool.ConInfo[seq].nStatus, THREAD_RUNNING);
    // Ending the thread puts the frame into work mode 2, frees the slot of board 601, so that the
    // lookup gives -1, and closes the handle.
    IRMULTHID_ThreadEnd(t, true);
    EXPECT_EQ(board->Engine().WorkMode(), 2);
    EXPECT_EQ(g_cPool.GetSeqByComNo(601), -1);
    EXPECT_FALSE(t.dev.IsOpen());
}

TEST_F(CIrMultThread, FailedStartsEndTheThreadAndUnregister) {
    // refused work mode: the board is closed and unregistered, the thread ends
    board = std::make_unique<boardsim::CSimHidBoard>(*boardsim::FindFamily("irmult"), "irm");
    ASSERT_EQ(board->Plug(sim), 0);
    boardsim::FAULTRULE f;
    ASSERT_EQ(boardsim::ParseFaultRule("02:04:noanswer", f), 0);
    // The fault must be in place before ThreadBegin, since the work mode is set there. Start
    // cannot be used for this, as it asserts that the thread begins.
    board->Engine().AddFault(f);
    seq = AddBoard(601);
    snprintf(g_cPool.ConInfo[seq].sDeviceName, sizeof(g_cPool.ConInfo[seq].sDeviceName), "%s",
             board->Path().c_str());
    // The result tells the failures apart: 2 when the device opened but did not take the work
    // mode, 1 when it did not open. Both leave the board unregistered.
    EXPECT_EQ(IRMULTHID_ThreadBegin(t, &g_cPool.ConInfo[seq], false), 2);
    EXPECT_FALSE(t.dev.IsOpen());
    EXPECT_EQ(g_cPool.GetSeqByComNo(601), -1);
    // a path that does not open
    IRMULTTHREAD t2;
    seq = AddBoard(602);
    snprintf(g_cPool.ConInfo[seq].sDeviceName, sizeof(g_cPool.ConInfo[seq].sDeviceName), "hid#vid_0000&pid_0000#none");
    EXPECT_EQ(IRMULTHID_ThreadBegin(t2, &g_cPool.ConInfo[seq], false), 1);
    EXPECT_EQ(g_cPool.GetSeqByComNo(602), -1);
    EXPECT_EQ(IRMULTHID_ThreadFn(nullptr), 1u);
}

TEST_F(CIrMultThread, HeartBeatsAreAnsweredFromFirmwareDate20120731) {
    struct CASE {
        const char* family;
        size_t replies;
    };
    const CASE cases[] = {{"irmult", 1}, {"irmult-0730", 0}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.family);
        Start(c.family);
        board->SendInput(boardsim::IrMultHeartBeat());
        RunFor(20);
        // The reply is 02 03 followed by zeros up to 64 bytes. Whether it is sent depends on the
        // frame's firmware date, so the same heart beat gives one reply for the first family and
        // none for the second.
        const auto replies = Writes(0x02, 0x03);
        ASSERT_EQ(replies.size(), c.replies);
        if (c.replies) {
            std::vector<uint8_t> want(64, 0);
            want[0] = 0x02;
            want[1] = 0x03;
            EXPECT_EQ(replies[0], want);
        }
        EXPECT_TRUE(g_vPenLeft.empty());  // a heart beat is no contact
        // The thread is ended and the board unplugged before the next case's Start replaces the
        // board with one of another family.
        IRMULTHID_ThreadEnd(t, false);
        board->Unplug();
    }
}

TEST_F(CIrMultThread, QuietContactsAreReleasedAfter80ms) {
    Start("irmult");
    board->SendInput(boardsim::IrMultTouchReport({{0, 1, 1000, 2000}, {1, 1, 3000, 4000}}));
    const int64_t start = clock.MonotonicMs();
    ASSERT_EQ(IRMULTHID_ThreadRound(t), 0);
    EXPECT_EQ(g_vSent.size(), 2u);
    // The limit of 1000 fake milliseconds makes a missing release fail at the check below instead
    // of looping for ever.
    while (g_vPenLeft.empty() && clock.MonotonicMs() - start < 1000) {
        // The release can come only within a round, so its time is bracketed: the round that lets
        // go must end at 80 ms or later and must have begun before 80 + 55 = 135 ms.
        const int64_t before = clock.MonotonicMs();
        ASSERT_EQ(IRMULTHID_ThreadRound(t), 0);
        if (!g_vPenLeft.empty()) {
            EXPECT_GE(clock.MonotonicMs() - start, IRMULT_RELEASE_MS);
            EXPECT_LT(before - start, IRMULT_RELEASE_MS + 55);  // the first round after 80 ms lets go
        }
    }
    EXPECT_EQ(g_vPenLeft, std::vector<int>{601});
    // Another 300 quiet milliseconds, more than three release times, must not let go again; only a
    // new contact arms the release.
    RunFor(300);
    EXPECT_EQ(g_vPenLeft.size(), 1u);  // once
    // with TUIO on, the release also sends an empty frame
    g_stCfgTUIO.enabletuio = 1;
    board->SendInput(boardsim::IrMultTouchReport({{0, 1, 1000, 2000}}));
    RunFor(200);
    // One frame for the touch and one empty frame for the release. The pen-left sink is called as
    // well, which brings its count to 2.
    ASSERT_EQ(g_vTuio.size(), 2u);
    EXPECT_EQ(g_vTuio[0].size(), 1u);
    EXPECT_TRUE(g_vTuio[1].empty());
    EXPECT_EQ(g_vPenLeft.size(), 2u);
}

TEST_F(CIrMultThread, SilenceOf6000msEndsTheThreadUnlessAWriteBackIsPending) {
    Start("irmult");
    g_cPool.ConInfo[seq].needWriteFlash = 0;
    EXPECT_EQ(RunFor(5900), 0);
    // 5900 + 200 = 6100 ms pass the limit. The round only reports the end with 1; ThreadEnd is not
    // called, so the same thread state can go on below.
    EXPECT_EQ(RunFor(200), 1);
    // Moves the last report 6001 ms back, so that a single round finds the limit passed and the
    // pending write-back alone decides that it returns 0.
    t.lastReportTime = Pub_GetTickMs() - 6001;
    g_cPool.ConInfo[seq].needWriteFlash = 1;
    EXPECT_EQ(IRMULTHID_ThreadRound(t), 0);  // the write-back runs (and fails here: no calibration to write)
    EXPECT_NE(g_cPool.ConInfo[seq].needWriteFlash, 1);
}

TEST_F(CIrMultThread, IncrementRequestIsServedWithTheServedBoardsProtocol) {
    // slot 0 holds a board of touch protocol 0; the served frame (slot 1) speaks protocol 2
    Start("irmult", 1, 2);
    ASSERT_EQ(seq, 1);
    const int32_t block[8] = {1, 2, 3, 4, 0x0102, 0x0304, 0x0506, 0x0708};
    // The call only stores the block and sets the status to 1; the command is written by a later
    // round of the thread, which then sets 0 for success or -1.
    EXPECT_EQ(IRMULTHID_SetIncrInfo_Start(block), 0);
    EXPECT_EQ(IRMULTHID_GetSetIncrInfoStatus(), 1);
    RunFor(10);
    EXPECT_EQ(IRMULTHID_GetSetIncrInfoStatus(), 0);
    auto w = Writes(0x05, 0x07);
    ASSERT_EQ(w.size(), 1u);
    // The gains 01 02 03 04 prove protocol 2. Had slot 0 been asked for its protocol, 06 05 04 03
    // would stand here.
    std::vector<uint8_t> want = HexBytes("05 07 01 02 03 04 02 01 04 03 06 05 08 07");
    want.resize(64, 0);
    EXPECT_EQ(w[0], want);
    // the device-only form finds the frame by its path
    EXPECT_EQ(IRMULTHID_BulkSetIncrInfo(&t.dev), 0);
    w = Writes(0x05, 0x07);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[1], want);
    // protocol 1: 7 - gain
    g_cPool.ConInfo[seq].connProtocol = 1;
    EXPECT_EQ(IRMULTHID_SetIncrInfo_Start(block), 0);
    RunFor(10);
    w = Writes(0x05, 0x07);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(HexBytes("05 07 06 05 04 03"), std::vector<uint8_t>(w[2].begin(), w[2].begin() + 6));
    // a write that fails leaves -1
    board->Unplug();
    // Storing the request succeeds even with the board gone; the failure shows only in the status,
    // after a round has tried to write.
    EXPECT_EQ(IRMULTHID_SetIncrInfo_Start(block), 0);
    IRMULTHID_ThreadRound(t);
    EXPECT_EQ(IRMULTHID_GetSetIncrInfoStatus(), -1);
}

// A frame that sends a touch or a heart beat before its 05 07 answer: the
// report is handled as any other (the touch drawn, the heart beat answered)
// and the answer is taken by the command, so no pen is let go for it.
TEST_F(CIrMultThread, IncrementAnswerLeavesTheReportsBeforeItToTheThread) {
    struct CASE {
        const char* what;
        std::vector<uint8_t> before;
        size_t points;      // points the pipeline gets
        size_t releases;    // all-pens releases within 300 ms
        size_t heartBeats;  // heart-beat replies written
    } cases[] = {
        {"touch", boardsim::IrMultTouchReport({{0, 1, 1000, 2000}}), 1, 1, 0},
        {"heart beat", boardsim::IrMultHeartBeat(), 0, 0, 1},
    };
    const int32_t block[8] = {1, 2, 3, 4, 0x0102, 0x0304, 0x0506, 0x0708};
    for (const CASE& c : cases) {
        Start("irmult");
        g_vSent.clear();
        g_vPenLeft.clear();
        boardsim::FAULTRULE on;
        on.reportId = 0x05;
        on.command = 0x07;
        // The simulator sends this report ahead of its answer to 05 07, so the command finds a
        // foreign report first while it waits.
        board->Engine().AddInterjection(on, {c.before});
        const size_t beats = Writes(0x02, 0x03).size();
        ASSERT_EQ(IRMULTHID_SetIncrInfo_Start(block), 0);
        // 300 ms are enough for the 80 ms release: the single touch is followed by silence and let
        // go once, while the heart beat leaves nothing to let go.
        EXPECT_EQ(RunFor(300), 0);
        EXPECT_EQ(IRMULTHID_GetSetIncrInfoStatus(), 0) << c.what;
        EXPECT_EQ(c.points, g_vSent.size()) << c.what;
        EXPECT_EQ(c.releases, g_vPenLeft.size()) << c.what;
        EXPECT_EQ(c.heartBeats, Writes(0x02, 0x03).size() - beats) << c.what;
        IRMULTHID_ThreadEnd(t, true);  // the next case starts the thread again
        board->Unplug();
        HID_ResetDevTables();
    }
}

// The automatic-calibration save and the sleep times are served between two
// reports: a confirmed write ends at 0, an unconfirmed one at -1, never left
// pending or reported done.
TEST_F(CIrMultThread, FlashRequestsAreServedAndTheirFailureIsKept) {
    Start("irmult");
    // Both requests share one protocol: 1 asks, and the thread replaces it with 0 or -1. A null
    // fault is a write that the board confirms.
    struct {
        std::atomic<int>* req;
        const char* fault;
        int result;
    } cases[] = {{&g_nAutoCaliSaveReq, nullptr, 0},
                 {&g_nSleepIntervalReq, nullptr, 0},
                 {&g_nAutoCaliSaveReq, "02:f0/26:noanswer", -1},
                 {&g_nSleepIntervalReq, "02:f0/25:wrongbyte:4", -1}};
    for (auto& c : cases) {
        // All cases run on the same board and thread, so a fault left from one case would also hit
        // the next.
        board->Engine().ClearFaults();
        if (c.fault) {
            boardsim::FAULTRULE f;
            ASSERT_EQ(boardsim::ParseFaultRule(c.fault, f), 0);
            board->Engine().AddFault(f);
        }
        *c.req = 1;
        RunFor(10);
        EXPECT_EQ(c.req->load(), c.result) << (c.fault ? c.fault : "confirmed");
        // Checked after failures too: a write that is not confirmed must still leave the frame in
        // driver mode, or touches would stop arriving there.
        EXPECT_EQ(board->Engine().WorkMode(), HID_WMODE_DRIVER);
        *c.req = 0;
    }
}

TEST_F(CIrMultThread, SimulatedEventsReachTheirSinks) {
    board = std::make_unique<boardsim::CSimHidBoard>(*boardsim::FindFamily("irmult"), "irm");
    std::vector<boardsim::IRMSTEP> steps;
    ASSERT_EQ(boardsim::LoadIrMultScript("events", steps, nullptr), 0);
    // A copy of the description, so it outlives the first board, which is made only to supply it
    // and is never plugged. The script is built into the copy, and the second board is made from
    // that.
    boardsim::BOARDDESC desc = board->Engine().Desc();
    std::vector<boardsim::STROKEPOINT> stroke;
    boardsim::IrMultInstall(desc, steps, stroke);
    board = std::make_unique<boardsim::CSimHidBoard>(desc, "irm");
    ASSERT_EQ(board->Plug(sim), 0);
    board->Engine().SetStroke(stroke, false);
    seq = AddBoard(601);
    snprintf(g_cPool.ConInfo[seq].sDeviceName, sizeof(g_cPool.ConInfo[seq].sDeviceName), "%s",
             board->Path().c_str());
    ASSERT_EQ(IRMULTHID_ThreadBegin(t, &g_cPool.ConInfo[seq], false), 0);
    // Runs until the simulator has sent one report per step; the cap of 400 rounds keeps a stalled
    // script from hanging the test. The 100 ms after it give the thread time to handle the last
    // reports.
    for (int i = 0; i < 400 && board->Engine().TouchReports() < static_cast<int>(steps.size()); ++i)
        IRMULTHID_ThreadRound(t);
    RunFor(100);
    // rover mode: the stroke's points are rover points of pen 1; then the tray slot and the remote key
    ASSERT_FALSE(g_vSent.empty());
    for (const SENT& e : g_vSent) {
        EXPECT_EQ(e.penID, 1);
        EXPECT_EQ(e.penType, PENTYPE_ROVER);
    }
    EXPECT_EQ(g_vEvents, (std::vector<std::string>{"tray601:3,12", "remote601:1"}));
    // Rover points did arrive, so a 0 here means the script's own reports switched the mode off
    // again.
    EXPECT_EQ(g_stIrMultDecoder[seq].rover.load(), 0);
}
