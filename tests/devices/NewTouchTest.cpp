// Standard-module touch reports: the decoder on hex fixtures (split frames,
// contact ids, pen kinds, routes, TUIO frames), the board events (pen tray,
// remote control), the requests of the calibration window and the capacitive
// page, and the read thread on a fake clock against the simulated board.
#include "store/ServerConfig.h"
#include "devices/flash/StdModFlash.h"
#include "devices/CapHidRequest.h"
#include "devices/DeviceRequests.h"
#include "devices/DeviceScan.h"
#include "devices/HidCommands.h"
#include "devices/HidScan.h"
#include "devices/NewTouchHid.h"
#include "store/BoardInfo.h"
#include "pipeline/BoardConfig.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PipelineSetup.h"
#include "platform/Clock.h"
#include "platform/HidSim.h"
#include "tests/support/HexBytes.h"
#include "tools/boardsim/BoardSimHid.h"
#include "tools/boardsim/BoardSimStdMod.h"

#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {
// One call of the point sink, cut down to the fields the tests compare. The sink's third argument
// is dropped in RecordPoint, so no test here can check it through this record.
struct OUT {
    int route, comNo, penID, penType, penKind, x, y;
};
// The recorders are free functions with no fixture to write to, so their results sit at namespace
// scope. They outlive a test, which is why CStdDecode::SetUp empties all three.
std::vector<OUT> g_vOut;
std::vector<int> g_vPenLeft;
std::vector<std::vector<TUIOPOINT>> g_vTuio;
void RecordPoint(int route, int comNo, int, CURSORDATA d) {
    g_vOut.push_back({route, comNo, d.penID, d.penType, d.penKind, d.x, d.y});
}
void RecordPenLeft(int comNo) { g_vPenLeft.push_back(comNo); }
// Copies the points of one update as one entry. An update with n = 0 is still recorded, as an
// empty vector, and the thread test for quiet TUIO contacts depends on that.
void RecordTuio(const TUIOPOINT* p, int n) { g_vTuio.emplace_back(p, p + n); }

// "id:type" of each output, in order (type 1 down, 3 up).
std::string Ids(const std::vector<OUT>& v) {
    std::string s;
    for (const OUT& o : v) s += std::to_string(o.penID) + ":" + std::to_string(o.penType) + " ";
    return s;
}

// A touch report from records "state id x y" (x, y 16-bit) and byte 63.
std::vector<uint8_t> Touch(const std::vector<std::vector<int>>& recs, int b63) {
    // Layout used by the decoder tests: byte 0 is the report id 1, record i starts at byte 1 + 10
    // * i, and byte 63 closes the report. Six records end at byte 60, so a seventh would not fit
    // and the loop drops it without a word.
    std::vector<uint8_t> r(64, 0);
    r[0] = 1;
    for (size_t i = 0; i < recs.size() && i < 6; ++i) {
        uint8_t* p = r.data() + 1 + 10 * i;
        p[0] = static_cast<uint8_t>(recs[i][0]);
        p[1] = static_cast<uint8_t>(recs[i][1]);
        // Coordinates go low byte first. An x of 1000 (0x03E8) becomes 0xE8 in p[2] and 0x03 in
        // p[3].
        p[2] = static_cast<uint8_t>(recs[i][2] & 0xFF);
        p[3] = static_cast<uint8_t>(recs[i][2] >> 8);
        p[4] = static_cast<uint8_t>(recs[i][3] & 0xFF);
        p[5] = static_cast<uint8_t>(recs[i][3] >> 8);
        p[6] = 20;
        p[8] = 30;
    }
    // Byte 63 carries the contact count of the whole frame in its first report and 0 in the report
    // that continues it. Eight contacts are thus sent as six records with 8, then two records with
    // 0.
    r[63] = static_cast<uint8_t>(b63);
    return r;
}
// Builds n records with consecutive contact ids, x = 1000 * id and y = 500. Down(6, 2) gives
// contacts 6 and 7 at x 6000 and 7000. The default state 0x07 is a touching finger; the tests pass
// 0x04 for a lift.
std::vector<std::vector<int>> Down(int from, int n, int state = 0x07) {
    std::vector<std::vector<int>> v;
    for (int i = 0; i < n; ++i) v.push_back({state, from + i, 1000 * (from + i), 500});
    return v;
}

// Drives the decoder directly, with no device and no thread: one board is registered in the pool,
// reports go in through Decode, and whatever the decoder emits lands in the recorders.
class CStdDecode : public ::testing::Test {
protected:
    void SetUp() override {
        ResetServerConfig();
        Pool_ResetForTest();
        // Decoder state is global and kept per slot, so contacts left down by one test would take
        // pen ids in the next. The bound is inclusive: index MAX_BOARD_NUM is reset too.
        for (int s = 0; s <= MAX_BOARD_NUM; ++s) NEWTOUCHHID_ResetDecoder(s);
        NEWTOUCHHID_SetSinks(RecordPoint, RecordPenLeft, RecordTuio);
        g_vOut.clear();
        g_vPenLeft.clear();
        g_vTuio.clear();
        g_stWbHskInfo.supportMode = 0;
        g_nHidCurWorkMode = 3;
        // Has to follow Pool_ResetForTest, which would otherwise remove the board again. The slot
        // found here is what the tests use to reach ConInfo, CalInfo and the decoder state.
        seq = AddBoard(601, 8);
    }
    void TearDown() override {
        // Detaches the recorders, so that decoding done by tests outside this fixture does not
        // append to the vectors.
        NEWTOUCHHID_SetSinks(nullptr, nullptr, nullptr);
        Pool_ResetForTest();
        ResetServerConfig();
        g_stWbHskInfo.supportMode = 0;
        g_nHidCurWorkMode = -1;
    }
    // Registers a zeroed board with just the com number, type and point limit set, and returns its
    // pool slot. The limit matters to the tests: pen ids above nMaxPoints are not output, so 10
    // lets the ten-contact frame through whole.
    static int AddBoard(int comNo, int type) {
        CONNECTINFO c;
        memset(&c, 0, sizeof(c));
        c.comNo = comNo;
        c.boardType = type;
        c.nMaxPoints = 10;
        HOTKEYINFO h;
        memset(&h, 0, sizeof(h));
        FREQINFO f;
        memset(&f, 0, sizeof(f));
        g_cPool.AddToPool(c, h, f);
        return g_cPool.GetSeqByComNo(comNo);
    }
    // The slot is looked up from the com number on each call, so a test can interleave reports of
    // two boards by passing the number alone.
    int Decode(const std::vector<uint8_t>& r, int comNo = 601) {
        return IRStdModuleHID_PressXYPos(comNo, g_cPool.GetSeqByComNo(comNo), r.data());
    }
    int seq = -1;
};
}  // namespace

// Pen ids are handed out from 1 upwards while contact ids here start at 0, so contact 0 shows up
// as pen 1. A contact that stays down keeps its pen id: the second frame reports contacts 0 to 5
// again and they are still 1 to 6.
TEST_F(CStdDecode, SixThenEightContactsLoseNothing) {
    // six contacts in one report
    EXPECT_EQ(Decode(Touch(Down(0, 6), 6)), STDTOUCH_RES_DOWN);
    EXPECT_EQ(Ids(g_vOut), "1:1 2:1 3:1 4:1 5:1 6:1 ");
    g_vOut.clear();
    // eight contacts: six, then two; the second report holds exactly two records
    auto second = Touch(Down(6, 2), 0);
    second[1 + 10 * 2] = 0x07;  // a stale third record must not be read
    second[1 + 10 * 2 + 1] = 40;
    EXPECT_EQ(Decode(Touch(Down(0, 6), 8)), STDTOUCH_RES_DOWN);
    EXPECT_EQ(Decode(second), STDTOUCH_RES_DOWN);
    EXPECT_EQ(Ids(g_vOut), "1:1 2:1 3:1 4:1 5:1 6:1 7:1 8:1 ");
    g_vOut.clear();
    // the lift of all eight: six then two, lifts included
    EXPECT_EQ(Decode(Touch(Down(0, 6, 0x04), 8)), STDTOUCH_RES_UP);
    EXPECT_EQ(Decode(Touch(Down(6, 2, 0x04), 0)), STDTOUCH_RES_UP);
    EXPECT_EQ(Ids(g_vOut), "1:3 2:3 3:3 4:3 5:3 6:3 7:3 8:3 ");
    // Each lift has to drop its mapping. An entry left behind would keep its pen id taken, and
    // later touches would get higher numbers.
    EXPECT_EQ(g_stStdTouchDecoder[seq].mapOrigId.size(), 0u);
}

TEST_F(CStdDecode, ADroppedReportCostsOneFrameOnly) {
    Decode(Touch(Down(0, 6), 8));  // its second report never comes
    g_vOut.clear();
    // The new frame arrives while two contacts of the old one are outstanding. Contacts 0 and 1
    // still hold pens 1 and 2 from the incomplete frame, and the repeat below shows that nothing
    // of that frame lingers.
    EXPECT_EQ(Decode(Touch(Down(0, 2), 2)), STDTOUCH_RES_DOWN);
    EXPECT_EQ(Ids(g_vOut), "1:1 2:1 ");
    g_vOut.clear();
    Decode(Touch(Down(0, 2), 2));
    EXPECT_EQ(Ids(g_vOut), "1:1 2:1 ");
}

TEST_F(CStdDecode, ContactIdsAndRecordsTable) {
    struct CASE {
        const char* what;
        std::vector<std::vector<std::vector<int>>> reports;  // each a one-report frame
        const char* ids;
        int lastResult;
    };
    // A record is {state, contact id, x, y}. In the first row contacts 10 and 11 become pens 1 and
    // 2; the lift of 10 is output as 1:3 and frees id 1, 11 keeps 2, and the new contact 12 gets
    // the free 1. In the row with contact 255 the refused record uses up no pen id, so contact 3
    // gets 1.
    const CASE cases[] = {
        {"lowest free id comes back", {{{7, 10, 1, 1}, {7, 11, 1, 1}}, {{4, 10, 1, 1}, {7, 11, 1, 1}},
                                        {{7, 11, 1, 1}, {7, 12, 1, 1}}},
         "1:1 2:1 1:3 2:1 2:1 1:1 ", 1},
        {"three in use: the next is 4", {{{7, 1, 1, 1}, {7, 2, 1, 1}, {7, 3, 1, 1}}, {{7, 1, 1, 1}, {7, 2, 1, 1}, {7, 3, 1, 1}, {7, 9, 1, 1}}},
         "1:1 2:1 3:1 1:1 2:1 3:1 4:1 ", 1},
        {"a lift never seen down changes nothing", {{{4, 50, 1, 1}}, {{7, 51, 1, 1}}}, "1:1 ", 1},
        {"contact id 255 is refused", {{{7, 255, 1, 1}, {7, 3, 1, 1}}}, "1:1 ", 1},
        {"empty and unknown states are skipped", {{{0, 1, 1, 1}, {0x05, 2, 1, 1}, {7, 3, 1, 1}}}, "1:1 ", 1},
        {"more lifts than downs", {{{7, 1, 1, 1}, {7, 2, 1, 1}}, {{4, 1, 1, 1}, {4, 2, 1, 1}}}, "1:1 2:1 1:3 2:3 ", 3},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.what);
        // Rows reuse contact ids such as 1 and 2, so contacts left down by the row before must be
        // forgotten first.
        NEWTOUCHHID_ResetDecoder(seq);
        g_vOut.clear();
        int res = 0;
        // Each inner list is sent as a complete frame, with its own size as byte 63. Only the
        // result of the last report is kept and compared.
        for (const auto& recs : k.reports) res = Decode(Touch(recs, static_cast<int>(recs.size())));
        EXPECT_EQ(Ids(g_vOut), k.ids);
        EXPECT_EQ(res, k.lastResult);
    }
}

TEST_F(CStdDecode, PenKindsAndPointFields) {
    // State 0x17 gives kind 1 and 0x27 gives kind 2, while a plain 0x07 takes over the kind of the
    // record before it. The four records therefore come out as kinds 1, 1, 2, 2.
    Decode(Touch({{0x17, 1, 100, 200}, {0x07, 2, 300, 400}, {0x27, 3, 1, 1}, {0x07, 4, 1, 1}}, 4));
    ASSERT_EQ(g_vOut.size(), 4u);
    EXPECT_EQ(g_vOut[0].penKind, 1);
    EXPECT_EQ(g_vOut[1].penKind, 1);  // a finger record after a stylus keeps the report's kind
    EXPECT_EQ(g_vOut[2].penKind, 2);
    EXPECT_EQ(g_vOut[3].penKind, 2);
    EXPECT_EQ(g_vOut[1].x, 300);
    EXPECT_EQ(g_vOut[1].y, 400);
    // ids above the board's maximum point count are dropped
    NEWTOUCHHID_ResetDecoder(seq);
    g_vOut.clear();
    // The limit is compared with the pen id: contacts 0, 1 and 2 map to pens 1, 2 and 3, and pen 3
    // lies above 2.
    g_cPool.ConInfo[seq].nMaxPoints = 2;
    Decode(Touch(Down(0, 3), 3));
    EXPECT_EQ(Ids(g_vOut), "1:1 2:1 ");
}

TEST_F(CStdDecode, RoutesTable) {
    struct CASE {
        int supportMode, workMode, socket, boardType, route;
    };
    // For board type 8 the special route needs support mode 2, work mode 7 and the socket
    // together; the next two rows each take one of them away and fall back to the cursor. For type
    // 15 the socket alone decides, in both mode combinations tried.
    const CASE cases[] = {
        {2, 7, 1, 8, STDTOUCH_ROUTE_SPECIAL},  {2, 7, 0, 8, STDTOUCH_ROUTE_CURSOR},
        {2, 3, 1, 8, STDTOUCH_ROUTE_CURSOR},   {1, 7, 1, 15, STDTOUCH_ROUTE_CAPSOCKET},
        {0, 3, 1, 15, STDTOUCH_ROUTE_CAPSOCKET}, {0, 3, 0, 15, STDTOUCH_ROUTE_CURSOR},
    };
    for (const CASE& k : cases) {
        g_stWbHskInfo.supportMode = k.supportMode;
        g_nHidCurWorkMode = k.workMode;
        g_nUseSocketWithAPP = k.socket;
        g_cPool.ConInfo[seq].boardType = k.boardType;
        g_vOut.clear();
        NEWTOUCHHID_ResetDecoder(seq);
        Decode(Touch(Down(0, 1), 1));
        ASSERT_EQ(g_vOut.size(), 1u);
        EXPECT_EQ(g_vOut[0].route, k.route) << k.supportMode << " " << k.workMode << " " << k.socket << " " << k.boardType;
    }
}

TEST_F(CStdDecode, TuioGetsOneUpdatePerFrame) {
    g_stCfgTUIO.enabletuio = 1;
    // identity calibration: raw x maps to x
    CALPOINT p[17];
    // The outer points lie 2048 in from each edge of the 65536 range, since 65536 - 2048 = 63488.
    // The list starts with the centre and then goes round from the (lo, lo) corner; entries 9 to
    // 16 stay zero.
    const int lo = 2048, mid = 32768, hi = 63488;
    const CALPOINT pts[9] = {{mid, mid}, {lo, lo}, {mid, lo}, {hi, lo}, {hi, mid}, {hi, hi}, {mid, hi}, {lo, hi}, {lo, mid}};
    memset(p, 0, sizeof(p));
    for (int i = 0; i < 9; ++i) p[i] = pts[i];
    g_cPool.SetCalInfo(seq, 17, p);
    std::vector<std::vector<int>> first = Down(0, 6);
    first[1][0] = 0x04;  // a lift never seen down: skipped
    // The frame announces eight contacts, so the six records of this report are held back and no
    // update may appear until the second report completes the frame.
    Decode(Touch(first, 8));
    EXPECT_TRUE(g_vTuio.empty());
    Decode(Touch({{7, 6, 32768, 16384}, {7, 7, 1, 1}}, 0));
    ASSERT_EQ(g_vTuio.size(), 1u);
    // Eight contacts less the skipped lift leave seven points. The skipped contact 1 takes no pen
    // id, so contacts 0, 2, 3, 4, 5 get 1 to 5 and contact 6 gets 6, at index 5. Its raw 32768 and
    // 16384 divided by 65536 are the expected 0.5 and 0.25.
    ASSERT_EQ(g_vTuio[0].size(), 7u);
    EXPECT_EQ(g_vTuio[0][5].nPointId, 6);
    EXPECT_NEAR(g_vTuio[0][5].x, 0.5, 0.002);
    EXPECT_NEAR(g_vTuio[0][5].y, 0.25, 0.002);
    EXPECT_TRUE(g_vOut.empty());  // nothing to the pipeline
    // a contact lifted leaves the next frame; ids above 10 never reach TUIO
    g_vTuio.clear();
    // Contact 2 was given pen 2 in the frame before and keeps it. Contacts 3 to 7 are absent from
    // this report and absent from the update as well: an update holds the points of its own frame,
    // not all contacts still mapped.
    Decode(Touch({{4, 0, 1, 1}, {7, 2, 1, 1}}, 2));
    ASSERT_EQ(g_vTuio.size(), 1u);
    ASSERT_EQ(g_vTuio[0].size(), 1u);
    EXPECT_EQ(g_vTuio[0][0].nPointId, 2);
    // while calibrating the points go to the pipeline as usual
    g_vTuio.clear();
    g_cPool.ConInfo[seq].comStatus = COMSTATUS_CALIBRATE;
    Decode(Touch(Down(2, 1), 1));
    EXPECT_TRUE(g_vTuio.empty());
    EXPECT_EQ(g_vOut.size(), 1u);
}

TEST_F(CStdDecode, EachBoardKeepsItsOwnFrameAndIds) {
    const int seq2 = AddBoard(602, 8);
    ASSERT_EQ(seq2, 1);
    // Leaves 601 with a frame two contacts short. If the two boards shared a frame or an id map,
    // the report of 602 would disturb it, and contacts 20 to 22 would not start at pen 1.
    Decode(Touch(Down(0, 6), 8), 601);
    Decode(Touch(Down(20, 3), 3), 602);  // the other board between the two reports
    Decode(Touch(Down(6, 2), 0), 601);
    std::string a, b;
    // Both boards write to the same recorder, so the outputs are sorted by com number before they
    // are compared.
    for (const OUT& o : g_vOut) (o.comNo == 601 ? a : b) += std::to_string(o.penID) + " ";
    EXPECT_EQ(a, "1 2 3 4 5 6 7 8 ");
    EXPECT_EQ(b, "1 2 3 ");
}

TEST_F(CStdDecode, OtherKindsAndBadInput) {
    struct CASE {
        std::vector<uint8_t> r;
        int result;
    };
    const CASE cases[] = {
        {HexBytes("02 03 00"), STDTOUCH_RES_HEARTBEAT_REPLY}, {HexBytes("02 03 01"), STDTOUCH_RES_HEARTBEAT},
        {HexBytes("02 04 03"), 0},  {HexBytes("03 09 01"), 0},  // rover events are not for these boards
        {HexBytes("04 01 00"), -1}, {HexBytes("00 00"), -1},
    };
    for (const CASE& k : cases) {
        std::vector<uint8_t> r = k.r;
        // The decoder receives a bare pointer without a length, so the short fixtures are padded
        // to a full report before it reads them.
        r.resize(64, 0);
        EXPECT_EQ(Decode(r), k.result) << int(k.r[0]) << " " << int(k.r[1]);
    }
    EXPECT_EQ(IRStdModuleHID_PressXYPos(601, seq, nullptr), -1);
    EXPECT_EQ(IRStdModuleHID_PressXYPos(-1, seq, Touch(Down(0, 1), 1).data()), -1);
    EXPECT_TRUE(g_vOut.empty());
}

TEST_F(CStdDecode, SimulatorFramesDecode) {
    // the simulator's encoder, written from the same byte table: ten contacts, two reports
    std::vector<boardsim::STDCONTACT> c;
    // Ten contacts are split into reports of six and four. Contact 0 is the stylus, and its kind
    // carries over to contact 5 in the same report; the second report starts again at kind 0,
    // which contact 9 shows.
    for (int i = 0; i < 10; ++i) c.push_back({i, 100 * i, 200 * i, 1, i == 0 ? 1 : 0});
    const auto frame = boardsim::StdModTouchFrame(c);
    ASSERT_EQ(frame.size(), 2u);
    for (const auto& r : frame) Decode(r);
    EXPECT_EQ(Ids(g_vOut), "1:1 2:1 3:1 4:1 5:1 6:1 7:1 8:1 9:1 10:1 ");
    EXPECT_EQ(g_vOut[9].x, 900);
    EXPECT_EQ(g_vOut[5].penKind, 1);  // the stylus kind holds within its report
    EXPECT_EQ(g_vOut[9].penKind, 0);
}

// ---------------------------------------------------------------- board events and requests

TEST(StdModEvents, PenTrayTable) {
    struct CASE {
        uint8_t bits;
        int pen, colour;
    };
    // The lowest set bit of the low four wins: 0x06 has bits 1 and 2 set and gives pen 3, the
    // value of bit 1. The colour is the pen number plus 9. Bits 4 to 7 are ignored, so 0xF0 reads
    // as no pen.
    const CASE cases[] = {{0x01, 4, 13}, {0x02, 3, 12}, {0x04, 2, 11}, {0x08, 1, 10},
                          {0x06, 3, 12}, {0x0F, 4, 13}, {0x00, 0, 0},  {0xF0, 0, 0}};
    for (const CASE& k : cases) {
        // Starting from -1 shows that both outputs are written even when no pen is selected, where
        // the answer is 0 and 0.
        int pen = -1, colour = -1;
        Pentray_GetSelectedPen(boardsim::StdModPenTrayReport(k.bits).data(), &pen, &colour);
        EXPECT_EQ(pen, k.pen) << int(k.bits);
        EXPECT_EQ(colour, k.colour) << int(k.bits);
    }
}

TEST(StdModEvents, RemoteControlKeys) {
    ResetServerConfig();
    RemoteControl_Reset();
    EXPECT_EQ(ScreenRemoteControlProcess(nullptr, 601), -1);
    EXPECT_EQ(ScreenRemoteControlProcess(boardsim::StdModRemoteReport(3).data(), -1), -1);
    // key 3 toggles the Wi-Fi switch; a report whose byte 2 is not 30 is ignored
    g_nIsAPNFC = 0;
    EXPECT_EQ(ScreenRemoteControlProcess(boardsim::StdModRemoteReport(3).data(), 601), 0);
    EXPECT_EQ(g_nIsAPNFC, 1);
    std::vector<uint8_t> other = boardsim::StdModRemoteReport(3);
    other[2] = 0x31;
    // An ignored report returns 0 just like one that was acted on, so the unchanged switch is the
    // sign that nothing happened.
    EXPECT_EQ(ScreenRemoteControlProcess(other.data(), 601), 0);
    EXPECT_EQ(g_nIsAPNFC, 1);
    EXPECT_EQ(ScreenRemoteControlProcess(boardsim::StdModRemoteReport(3).data(), 601), 0);
    EXPECT_EQ(g_nIsAPNFC, 0);
    // key 4 alternates the button values 6 and 8
    EXPECT_EQ(RemoteControl_LastPenButton(), 0);
    ScreenRemoteControlProcess(boardsim::StdModRemoteReport(4).data(), 601);
    EXPECT_EQ(RemoteControl_LastPenButton(), 6);
    ScreenRemoteControlProcess(boardsim::StdModRemoteReport(4).data(), 601);
    EXPECT_EQ(RemoteControl_LastPenButton(), 8);
    // key 1 without resolutions does nothing; with three it cycles through them
    EXPECT_EQ(ScreenRemoteControlProcess(boardsim::StdModRemoteReport(1).data(), 601), 0);
    EXPECT_EQ(RemoteControl_ResolutionIndex(), -1);
    g_stCfgScreenResolution.num = 3;
    g_stCfgScreenResolution.resolution[0] = {800, 600};
    g_stCfgScreenResolution.resolution[1] = {1024, 768};
    g_stCfgScreenResolution.resolution[2] = {1280, 720};
    // The first press goes from the unset index -1 to 1, not to 0. After that the index steps by
    // one and wraps at num: 2, then 0, then 1.
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ScreenRemoteControlProcess(boardsim::StdModRemoteReport(1).data(), 601), 0);
        seen.push_back(RemoteControl_ResolutionIndex());
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 1}));
    ResetServerConfig();
    RemoteControl_Reset();
}

TEST(StdModRequests, CalibrationWriteBackSetter) {
    Pool_ResetForTest();
    struct CASE {
        int connectType, saveAllowed, counter;
        int pending, counterAfter;
    };
    // A write-back is accepted for a HID board with a stored calibration and a counter below 80.
    // Counter 79 is accepted and becomes 80; at 80 the request is refused and the counter stays.
    const CASE cases[] = {{CONN_HID, 1, 0, 1, 1},  {CONN_HID, 1, 79, 1, 80}, {CONN_HID, 1, 80, 0, 80},
                          {CONN_HID, 0, 5, 0, 5},  {CONN_COM, 1, 5, 0, 5}};
    for (const CASE& k : cases) {
        CONNECTINFO& c = g_cPool.ConInfo[2];
        memset(&c, 0, sizeof(c));
        c.connectType = k.connectType;
        c.calChanged = k.saveAllowed;  // set when a calibration was stored
        c.FlashUsedTimes = k.counter;
        // Returns 0 for refused requests too. Whether a write is really pending can be read from
        // needWriteFlash or from the status call.
        EXPECT_EQ(SaveHIDCalibrateInfoToFlash_Start(2), 0);
        EXPECT_EQ(c.needWriteFlash, k.pending) << k.counter;
        EXPECT_EQ(c.FlashUsedTimes, k.counterAfter);
        EXPECT_EQ(SaveHIDCalibrateInfoToFlash_Status(2), k.connectType == CONN_HID ? k.pending : 0);
        // An accepted request uses up calChanged, so another one needs a newly stored calibration
        // first. A refused request leaves it as it was.
        EXPECT_EQ(c.calChanged, k.pending ? 0 : k.saveAllowed);
    }
    EXPECT_EQ(SaveHIDCalibrateInfoToFlash_Start(8), -1);
    EXPECT_EQ(SaveHIDCalibrateInfoToFlash_Status(-1), -1);
    Pool_ResetForTest();
}

TEST(StdModRequests, CapacitiveCommandAndDialogFlag) {
    g_com_nCapSetLMDStatus = 0;
    struct CASE {
        int cmd, lmd, result;
    };
    // Commands 1 to 3 with a value from 0 to 255 are accepted. The refused rows step just outside
    // on each side: commands 0 and 4, values -1 and 256.
    const CASE cases[] = {{1, 0, 0}, {2, 255, 0}, {3, 60, 0}, {4, 60, -1}, {0, 60, -1}, {1, 256, -1}, {1, -1, -1}};
    for (const CASE& k : cases) {
        // No read thread runs here to take the command, so the status is cleared by hand before
        // each row. A refused call must leave the command type at 0.
        g_com_nCapSetLMDStatus = 0;
        EXPECT_EQ(CAPHIDAdjustLMD_Start(k.cmd, k.lmd, 1, 9, 5, 1), k.result) << k.cmd << " " << k.lmd;
        EXPECT_EQ(CAPHID_GetCmdType(), k.result == 0 ? k.cmd : 0);
        if (k.result == 0) {
            EXPECT_EQ(g_com_nCapSetLMDValue.load(), k.lmd);
        }
    }
    g_com_nCapSetLMDStatus = 0;
    BurnBoardInfo_SetDialogOpen();
    EXPECT_EQ(g_nBurnBoardInfoDialogOpen.load(), 1);
    BurnBoardInfo_SetDialogClosed();
    EXPECT_EQ(g_nBurnBoardInfoDialogOpen.load(), 0);
}

TEST(StdModThread, WorkModeFromSupportModeTable) {
    struct CASE {
        int support, merge, mode;
    };
    // Merge setting 2 gives mode 7 just with support mode 2; with support mode 1 it falls back to
    // 5, the same as merge setting 1. Support mode 0 stays at 3 whatever the merge setting.
    const CASE cases[] = {{0, 0, 3}, {1, 0, 3}, {1, 1, 5}, {2, 1, 5}, {1, 2, 5}, {2, 2, 7}, {0, 2, 3}, {0, 1, 3}};
    for (const CASE& k : cases) EXPECT_EQ(NEWTOUCHHID_ChooseWorkMode(k.support, k.merge), k.mode) << k.support << k.merge;
}

// ---------------------------------------------------------------- the read thread on a fake clock

namespace {
// Runs the read thread's begin, round and end steps by hand on the test's own thread, against a
// simulated board and a fake clock. Timeouts of seconds pass without real waiting, and a test can
// change state between two rounds.
class CStdThread : public CStdDecode {
protected:
    void SetUp() override {
        // Comes first because it registers the board and sets seq, which the lines below use to
        // fill in the connection, the board information and the calibration.
        CStdDecode::SetUp();
        clock.Set(1000000);
        Plat_SetClock(&clock);
        Plat_SetHid(&sim);
        HID_ResetDevTables();
        PipelineSetup_Reset();
        g_nAutoCaliSaveReq = 0;
        g_nSleepIntervalReq = 0;
        g_com_nCapSetLMDStatus = 0;
        g_com_nCapSetLMDResult = -1;
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // against a board that is not there.
        ASSERT_EQ(board.Plug(sim), 0);
        CONNECTINFO& c = g_cPool.ConInfo[seq];
        c.touchprotocol = 2;
        c.connectType = CONN_HID;
        snprintf(c.sDeviceName, sizeof(c.sDeviceName), "%s", board.Path().c_str());
        const std::vector<uint8_t> img = boardsim::StdModGeneralImage(8);
        FU_CommBoardInfoFromImage(img.data(), &g_stCommBoardInfo[seq]);
        // Distinct values in one measured and one standard point, which the write-back test later
        // looks for at their offsets in the flash image.
        g_cPool.CalInfo[seq].CalPoints[3] = CALPOINT{1234, 5678};
        g_cPool.CalInfo[seq].StdPoints[2] = CALPOINT{111, 222};
        // the flash areas the board's handshake announced
        for (int set = 0; set < 2; ++set) {
            g_anHidFwVersionWord[set][0] = STDMOD_AREA_APP;
            g_anHidFwVersionWord[set][1] = STDMOD_AREA_GENERAL;
            g_anHidFwVersionWord[set][2] = STDMOD_AREA_PRIVATE;
        }
    }
    void TearDown() override {
        // The device is closed while its board and the simulated backend are still in place. The
        // base class goes last, since it resets the pool that the connection belongs to.
        if (t.dev.IsOpen()) t.dev.CloseHID();
        board.Unplug();
        Plat_SetHid(nullptr);
        Plat_SetClock(nullptr);
        HID_ResetDevTables();
        PipelineSetup_Reset();
        g_nAutoCaliSaveReq = 0;
        g_nSleepIntervalReq = 0;
        g_com_nCapSetLMDStatus = 0;
        CStdDecode::TearDown();
    }
    void Begin() { ASSERT_EQ(NEWTOUCHHID_ThreadBegin(t, &g_cPool.ConInfo[seq], false), 0); }
    // Rounds until the clock has moved by ms (or the thread ends).
    int RunFor(int ms) {
        // The rounds themselves move the fake clock; nothing else in the loop does. A round that
        // returned 0 without letting time pass would keep this loop from ending.
        const int64_t end = clock.MonotonicMs() + ms;
        while (clock.MonotonicMs() < end)
            if (NEWTOUCHHID_ThreadRound(t) != 0) return 1;
        return 0;
    }
    // Counts the reports the host has sent with this id and command; a negative arg accepts any
    // third byte. The list holds everything sent so far, so a test that cares about one step has
    // to compare with an earlier count.
    int Writes(uint8_t id, uint8_t cmd, int arg) {
        int n = 0;
        for (const auto& r : board.Engine().HostReports())
            if (r.size() >= 3 && r[0] == id && r[1] == cmd && (arg < 0 || r[2] == arg)) ++n;
        return n;
    }
    // Queues the reports on the simulated board. Nothing is decoded until a later round reads
    // them.
    void SendFrame(const std::vector<boardsim::STDCONTACT>& c) {
        for (const auto& r : boardsim::StdModTouchFrame(c)) board.SendInput(r);
    }
    std::vector<uint8_t> General() { return boardsim::StdModFuArea(board.Engine(), STDMOD_AREA_GENERAL); }
    static int32_t Le32At(const std::vector<uint8_t>& v, size_t at) {
        // The top byte is widened to unsigned before the shift, because a value of 0x80 or more
        // would not fit a signed int at bit 24. There is no bounds check: the caller must know
        // that at + 3 lies inside the vector.
        return static_cast<int32_t>(v[at] | v[at + 1] << 8 | v[at + 2] << 16 | static_cast<uint32_t>(v[at + 3]) << 24);
    }
    CFakeClock clock;
    CHidSimBackend sim;
    boardsim::CSimHidBoard board{*boardsim::FindFamily("stdmod-fu"), "stdt"};
    STDTOUCHTHREAD t;
};
}  // namespace

TEST_F(CStdThread, WorkModeAtStartFollowsTheSupportMode) {
    struct CASE {
        int support, merge, mode;
    };
    for (const CASE& k : {CASE{1, 0, 3}, CASE{1, 1, 5}, CASE{2, 2, 7}}) {
        g_stWbHskInfo.supportMode = k.support;
        g_stCfgCommon.usemergemode = k.merge;
        // Set to ended before each pass, so that the later check proves this begin switched it to
        // running and not the one before.
        g_cPool.ConInfo[seq].nStatus = THREAD_ENDED;
        STDTOUCHTHREAD th;
        ASSERT_EQ(NEWTOUCHHID_ThreadBegin(th, &g_cPool.ConInfo[seq], false), 0);
        EXPECT_EQ(board.Engine().WorkMode(), k.mode);
        EXPECT_EQ(th.workMode, k.mode);
        EXPECT_EQ(g_cPool.ConInfo[seq].nStatus, THREAD_RUNNING);
        // Closes the device without NEWTOUCHHID_ThreadEnd, which would also take the board out of
        // the pool that the next pass needs.
        th.dev.CloseHID();
    }
}

TEST_F(CStdThread, HeartBeatsAskingForAReplyAreAnswered) {
    Begin();
    board.SendInput(boardsim::StdModHeartBeat(true));
    RunFor(5);
    EXPECT_EQ(Writes(0x02, 0x03, 0), 1);
    const auto reports = board.Engine().HostReports();
    EXPECT_EQ(reports.back().size(), 64u);
    board.SendInput(boardsim::StdModHeartBeat(false));
    RunFor(5);
    // The total is still 1 with any third byte accepted, so the heart beat that asks for no reply
    // got none.
    EXPECT_EQ(Writes(0x02, 0x03, -1), 1);
    // heart beats keep the board: no silence end while they come
    t.lastReportTime = Pub_GetTickMs() - 5900;
    board.SendInput(boardsim::StdModHeartBeat(false));
    // 5900 ms of pretended silence plus 300 ms would pass the 6000 ms limit. The thread survives
    // because the heart beat restarted the count.
    EXPECT_EQ(RunFor(300), 0);
    EXPECT_TRUE(g_vPenLeft.empty());
}

TEST_F(CStdThread, QuietContactsAreReleasedAfter80msOnce) {
    Begin();
    SendFrame({{5, 100, 100, 1}, {6, 200, 200, 1}});
    // Taken before the first round, so the measured time covers the whole wait. The lift may come
    // from 80 ms on; the upper bound of 140 leaves room for the length of a round, and the 500 ms
    // in the loop stops a test whose lift never comes.
    const int64_t start = clock.MonotonicMs();
    RunFor(1);
    EXPECT_EQ(Ids(g_vOut), "1:1 2:1 ");
    EXPECT_TRUE(g_vPenLeft.empty());
    while (g_vPenLeft.empty() && clock.MonotonicMs() - start < 500) NEWTOUCHHID_ThreadRound(t);
    EXPECT_EQ(g_vPenLeft, std::vector<int>{601});
    EXPECT_GE(clock.MonotonicMs() - start, 80);
    EXPECT_LE(clock.MonotonicMs() - start, 140);
    // the lift emptied the id maps: a lift that never comes leaks no ids
    EXPECT_TRUE(g_stStdTouchDecoder[seq].mapOrigId.empty());
    EXPECT_TRUE(g_stStdTouchDecoder[seq].mapUsedId.empty());
    RunFor(300);
    EXPECT_EQ(g_vPenLeft.size(), 1u);
    g_vOut.clear();
    SendFrame({{9, 100, 100, 1}});
    RunFor(1);
    EXPECT_EQ(Ids(g_vOut), "1:1 ");
}

TEST_F(CStdThread, TuioFrameIsEmptiedWhenTheContactsGoQuiet) {
    g_stCfgTUIO.enabletuio = 1;
    Begin();
    SendFrame({{5, 100, 100, 1}, {6, 200, 200, 1}});
    RunFor(1);
    ASSERT_EQ(g_vTuio.size(), 1u);
    EXPECT_EQ(g_vTuio[0].size(), 2u);
    RunFor(200);
    // With TUIO on, the quiet contacts are released by an update without points, and the cursor
    // sink still sees nothing.
    ASSERT_EQ(g_vTuio.size(), 2u);
    EXPECT_TRUE(g_vTuio[1].empty());
    EXPECT_TRUE(g_vOut.empty());
}

TEST_F(CStdThread, SilenceOf6000msEndsTheThread) {
    Begin();
    // 5900 ms stays below the limit; the next 200 ms bring the silence to 6100 and the round
    // reports the end.
    EXPECT_EQ(RunFor(5900), 0);
    EXPECT_EQ(RunFor(200), 1);
    // The end step puts the board in work mode 2, removes it from the pool, so its com number
    // finds no slot any more, and closes the device.
    NEWTOUCHHID_ThreadEnd(t, false);
    EXPECT_EQ(board.Engine().WorkMode(), 2);
    EXPECT_EQ(g_cPool.GetSeqByComNo(601), -1);
    EXPECT_FALSE(t.dev.IsOpen());
}

TEST_F(CStdThread, CalibrationWriteBackIntoTheGeneralConfiguration) {
    Begin();
    t.lastReportTime = Pub_GetTickMs() - 5900;
    g_cPool.ConInfo[seq].needWriteFlash = 1;
    EXPECT_EQ(RunFor(300), 0);  // the write-back restarted the silence timer
    EXPECT_EQ(g_cPool.ConInfo[seq].needWriteFlash, 0);
    const std::vector<uint8_t> g = General();
    ASSERT_GE(g.size(), 788u);
    // Calibration point i has its x at 176 + 8 * i and its y four bytes later, so point 3 is at
    // 200 and 204.
    EXPECT_EQ(Le32At(g, 176 + 8 * 3), 1234);
    EXPECT_EQ(Le32At(g, 180 + 8 * 3), 5678);
    EXPECT_EQ(g[536 + 4 * 2], 111);  // standard point 2 as 16-bit x
    // The standard points are stored a second time as 32-bit pairs from 588. Point 2 starts at 604
    // and its y is at 608.
    EXPECT_EQ(Le32At(g, 588 + 8 * 2 + 4), 222);
    // The checksum at 784 is the plain sum of bytes 0 to 779. A change to any of them must be
    // followed by a new sum; bytes 780 to 783 are not part of it.
    uint32_t sum = 0;
    for (int i = 0; i < 780; ++i) sum += g[static_cast<size_t>(i)];
    EXPECT_EQ(static_cast<uint32_t>(Le32At(g, 784)), sum);
}

// The request flags share one convention: 1 is pending, 0 is done and -1 is failed. A failure must
// not leave the flag at 1, or whoever waits for it could not tell it from a request not yet
// served.
TEST_F(CStdThread, FailedRequestsLeaveMinusOne) {
    Begin();
    // three refused configuration writes
    board.Engine().AddFault({0x80, 0xFF, 0xE0, boardsim::Fault::WrongByte, 9, 0, 15});
    g_cPool.ConInfo[seq].needWriteFlash = 1;
    RunFor(10);
    EXPECT_EQ(g_cPool.ConInfo[seq].needWriteFlash, -1);
    // the sleep-interval writer is not there yet
    g_nSleepIntervalReq = 1;
    RunFor(10);
    EXPECT_EQ(g_nSleepIntervalReq.load(), -1);
    // an automatic calibration whose three writes are refused
    board.Engine().AddFault({0x80, 0xFF, 0xE0, boardsim::Fault::WrongByte, 9, 0, 15});
    g_nAutoCaliSaveReq = 1;
    RunFor(10);
    EXPECT_EQ(g_nAutoCaliSaveReq.load(), -1);
    g_cPool.ConInfo[seq].touchprotocol = 1;
    // and an automatic calibration stays pending on protocol 1
    g_nAutoCaliSaveReq = 1;
    RunFor(10);
    EXPECT_EQ(g_nAutoCaliSaveReq.load(), 1);
    g_nAutoCaliSaveReq = 0;
}

TEST_F(CStdThread, RequestsServedBetweenReports) {
    Begin();
    // work mode and touch mode
    Pub_SwitchWorkMode(5);
    RunFor(10);
    EXPECT_EQ(g_nSwitchWorkModeReq.load(), 0);
    EXPECT_EQ(board.Engine().WorkMode(), 5);
    EXPECT_EQ(t.workMode, 5);
    // A value the switch is not expected to return, so the check below shows that a result was
    // stored without depending on which one.
    g_nSwitchTouchModeResult = -7;
    Pub_SwitchTouchMode();
    RunFor(10);
    EXPECT_EQ(g_nSwitchTouchModeReq.load(), 0);
    EXPECT_NE(g_nSwitchTouchModeResult.load(), -7);
    // capacitive parameters: sent, flag down, result kept
    ASSERT_EQ(CAPHIDAdjustLMD_Start(2, 77, 0, 8, 6, 1), 0);
    RunFor(10);
    // Type 0 means the command was taken. The result was set to -1 in SetUp, so the 0 below comes
    // from the send itself.
    EXPECT_EQ(CAPHID_GetCmdType(), 0);
    EXPECT_EQ(CAPHID_GetCmdResult(), 0);
}

TEST_F(CStdThread, AutomaticCalibrationSave) {
    Begin();
    // automatic calibration: edges and factors into the record, then a restart
    for (int i = 0; i < 12; ++i) g_anAutoCaliEdge[i] = 100 + i;
    for (int i = 0; i < 4; ++i) g_anAutoCaliParm[i] = 7 + i;
    // Counted before the request, because the list of host reports also holds whatever was sent
    // while the thread began.
    const int resets = Writes(0x04, 0xFF, -1);
    g_nAutoCaliSaveReq = 1;
    RunFor(10);
    EXPECT_EQ(g_nAutoCaliSaveReq.load(), 0);
    std::vector<uint8_t> g = General();
    // The twelve edges are 32-bit values from 124, so the last is at 124 + 4 * 11 = 168 and holds
    // 111. The four factors run from 488 to 500 in the same way, ending with 10.
    EXPECT_EQ(Le32At(g, 124), 100);
    EXPECT_EQ(Le32At(g, 168), 111);
    EXPECT_EQ(Le32At(g, 488), 7);
    EXPECT_EQ(Le32At(g, 500), 10);
    EXPECT_GT(Writes(0x04, 0xFF, -1), resets);
}

TEST_F(CStdThread, QuietPenInMergeModeIsReleasedOnlyWhenReportsStop) {
    g_stWbHskInfo.supportMode = 1;
    g_stCfgCommon.usemergemode = 1;
    Begin();
    ASSERT_EQ(t.workMode, 5);
    // reports keep coming (heart beats) for longer than 80 ms after the touch
    SendFrame({{5, 100, 100, 1}});
    RunFor(1);
    // Five heart beats 30 ms apart cover 150 ms, well over the 80 ms limit, with no further touch
    // report. In this work mode any incoming report holds the release back; the 200 ms of full
    // silence afterwards bring it.
    for (int i = 0; i < 5; ++i) {
        board.SendInput(boardsim::StdModHeartBeat(false));
        RunFor(30);
    }
    EXPECT_TRUE(g_vPenLeft.empty());
    RunFor(200);
    EXPECT_EQ(g_vPenLeft.size(), 1u);
}

// ---------------------------------------------------------------- burn-page requests against simulated boards

namespace {
// Calls the burn-page requests directly against simulated boards. No board is in the pool and no
// read thread runs, so each request has to find and open its device through the HID scan.
class CBurnPage : public ::testing::Test {
protected:
    void SetUp() override {
        ResetServerConfig();
        Pool_ResetForTest();
        clock.Set(1000000);
        Plat_SetClock(&clock);
        Plat_SetHid(&sim);
        HID_ResetDevTables();
        HidScan_Reset();
        g_com_nBurnHidIndex = -1;
    }
    void TearDown() override {
        // The boards go first, while the backend they were plugged into is still installed.
        boards.clear();
        Plat_SetHid(nullptr);
        Plat_SetClock(nullptr);
        HID_ResetDevTables();
        HidScan_Reset();
        g_com_nBurnHidIndex = -1;
        ResetServerConfig();
    }
    // The boards are held by pointer, so a returned reference stays good when the vector grows; it
    // ends with boards.clear(). The family name must be a known one, since the lookup result is
    // dereferenced unchecked.
    boardsim::CSimHidBoard& Plug(const char* family, const char* name) {
        boards.push_back(std::make_unique<boardsim::CSimHidBoard>(*boardsim::FindFamily(family), name));
        EXPECT_EQ(boards.back()->Plug(sim), 0);
        return *boards.back();
    }
    // Counts the writes to one block number since the board was plugged in. Callers subtract an
    // earlier count to see a single burn.
    int BlockWrites(boardsim::CSimHidBoard& b, int block) {
        int n = 0;
        for (const auto& r : b.Engine().HostReports())
            if (r.size() >= 3 && r[0] == 0x02 && r[1] == 0xF0 && r[2] == block) ++n;
        return n;
    }
    CFakeClock clock;
    CHidSimBackend sim;
    std::vector<std::unique_ptr<boardsim::CSimHidBoard>> boards;
};
}  // namespace

TEST_F(CBurnPage, BurnProtocolOfTheSingleBoard) {
    int protocol = -1;
    EXPECT_EQ(DetectNewFlashProtocol_Start(&protocol), 1);  // no board
    struct CASE {
        const char* family;
        int protocol;
    };
    for (const CASE& k : {CASE{"irhid", 0}, CASE{"stdmod-fw", 1}, CASE{"stdmod-fu", 2}}) {
        // Each family is plugged alone and cleared before the next, because the detection is asked
        // about a single board.
        auto& b = Plug(k.family, k.family);
        protocol = -1;
        EXPECT_EQ(DetectNewFlashProtocol_Start(&protocol), 0) << k.family;
        EXPECT_EQ(protocol, k.protocol) << k.family;
        b.Unplug();
        boards.clear();
    }
}

TEST_F(CBurnPage, HotkeysBurnWithStartBlockOnlyForTheirBoardTypes) {
    auto& b = Plug("irhid", "hk");
    int type = -1;
    // Detection has to come before any burn: it stores the index of the board found, and the write
    // fails with 30 while that index is -1, as the end of this test shows.
    ASSERT_EQ(DetectHidDevice_Start(&type), 0);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(g_com_nBurnHidIndex.load(), 0);
    auto keys = std::make_unique<KEYINFO>();
    memset(keys.get(), 0, sizeof(KEYINFO));
    auto info = std::make_unique<BOARDINFO>();
    memset(info.get(), 0, sizeof(BOARDINFO));
    struct CASE {
        int boardType, startBlocks, endBlocks;
    };
    // Board type 0 gets one write to block 0x51 and one to block 0x50; type 1 gets just the 0x50
    // write. The same simulated board serves both rows, as the type is taken from the info passed
    // in.
    for (const CASE& k : {CASE{0, 1, 1}, CASE{1, 0, 1}}) {
        const int s0 = BlockWrites(b, 0x51), e0 = BlockWrites(b, 0x50);
        info->nBoardType = k.boardType;
        EXPECT_EQ(WriteHotkeyToHidFlash_Start(keys.get(), info.get()), 0) << k.boardType;
        EXPECT_EQ(BlockWrites(b, 0x51) - s0, k.startBlocks) << k.boardType;
        EXPECT_EQ(BlockWrites(b, 0x50) - e0, k.endBlocks) << k.boardType;
        // After each burn the board must be back in work mode 2, whichever blocks were written.
        EXPECT_EQ(b.Engine().WorkMode(), 2);
    }
    EXPECT_EQ(WriteHotkeyToHidFlash_Start(nullptr, info.get()), 30);
    g_com_nBurnHidIndex = -1;
    EXPECT_EQ(WriteHotkeyToHidFlash_Start(keys.get(), info.get()), 30);
    EXPECT_EQ(ConnectHidDevice_Start(), 1);
}
