// Linear-CCD and capacitive boards: the record counts of their reports, and
// their read threads on a fake clock against the "lxccd", "lxccd14" and "cap"
// simulators (work modes by firmware date, heart-beat answers, releases,
// silences, the capacitive sensitivity command).
#include "devices/flash/FlashWriteBacks.h"
#include "devices/CapHidRequest.h"
#include "devices/HidCommands.h"
#include "devices/IRMultHid.h"
#include "devices/LxCcdCapHid.h"
#include "store/ServerConfig.h"
#include "pipeline/Pipeline.h"
#include "platform/Clock.h"
#include "platform/HidSim.h"
#include "support/HexBytes.h"
#include "tools/boardsim/BoardSimCcdCap.h"
#include "tools/boardsim/BoardSimHid.h"

#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {
// One decoded point as the sink received it, reduced to the fields the tests may compare.
struct SENT {
    int comNo, penID, penType, x, y;
};
// The sinks are plain functions, so their results go to globals that SetUp clears. No lock is
// needed: the tests call the decoders and the thread rounds on their own thread.
std::vector<SENT> g_vSent;
std::vector<int> g_vPenLeft;
void RecordPoint(int comNo, CURSORDATA d) { g_vSent.push_back({comNo, d.penID, d.penType, d.x, d.y}); }
void RecordPenLeft(int comNo) { g_vPenLeft.push_back(comNo); }

// Turns points into short text in order of arrival: contact 1 down and contact 2 up give "1d 2u ".
// The trailing space belongs to the expected strings, and a pen type other than PENTYPE_DOWN is
// shown as u.
std::string Ids(const std::vector<SENT>& v) {
    std::string s;
    for (const SENT& e : v) s += std::to_string(e.penID) + (e.penType == PENTYPE_DOWN ? "d " : "u ");
    return s;
}
// One 6-byte contact record as hex text.
std::string Rec(int state, int id, int x, int y) {
    // Coordinates go low byte first: Rec(7, 0, 100, 200) gives "07 00 64 00 C8 00 ". x and y must
    // lie in 0 to 65535, since a larger value would print more than two digits for its high byte
    // and shift the record.
    char b[40];
    snprintf(b, sizeof(b), "%02X %02X %02X %02X %02X %02X ", state, id, x & 0xFF, x >> 8, y & 0xFF, y >> 8);
    return b;
}
// Fills up with zeros to len bytes, and cuts the report if the text holds more.
std::vector<uint8_t> Report(const std::string& hex, size_t len) {
    std::vector<uint8_t> r = HexBytes(hex);
    r.resize(len, 0);
    return r;
}

// Gives each test an empty pool, default configuration, fresh decoders and recording sinks. This
// state is shared by the whole process, so TearDown puts the sinks, pool and configuration back
// for the tests that follow.
class CCcdCapBase : public ::testing::Test {
protected:
    void SetUp() override {
        Pool_ResetForTest();
        ResetServerConfig();
        // The bound is inclusive because the decoder slots run from 0 to MAX_BOARD_NUM.
        for (int s = 0; s <= MAX_BOARD_NUM; ++s) IRMULTHID_ResetDecoder(s);
        IRMULTSINKS k;
        k.point = RecordPoint;
        k.penLeft = RecordPenLeft;
        IRMULTHID_SetSinks(k);
        g_vSent.clear();
        g_vPenLeft.clear();
        // A sensitivity command left over from an earlier test could otherwise be picked up by the
        // next capacitive thread.
        g_com_nCapSetLMDStatus = 0;
        g_com_nCapSetLMDResult = -1;
    }
    void TearDown() override {
        IRMULTHID_SetSinks(IRMULTSINKS());
        g_com_nCapSetLMDStatus = 0;
        Pool_ResetForTest();
        ResetServerConfig();
    }
    // Adds a board whose other fields are zero and returns its pool index, which the tests use for
    // ConInfo. The index is looked up by comNo afterwards, and -1 means the pool does not hold the
    // board.
    static int AddBoard(int comNo, int boardType) {
        CONNECTINFO c;
        memset(&c, 0, sizeof(c));
        c.comNo = comNo;
        c.boardType = boardType;
        HOTKEYINFO h;
        memset(&h, 0, sizeof(h));
        FREQINFO f;
        memset(&f, 0, sizeof(f));
        g_cPool.AddToPool(c, h, f);
        return g_cPool.GetSeqByComNo(comNo);
    }
};
}  // namespace

TEST_F(CCcdCapBase, RecordCountsOfLinearCcdAndCapacitiveReports) {
    // six down records; byte 31 of a 32-byte report belongs to no record
    std::string six;
    // The contacts are numbered 0 to 5 in the report and come out as pens 1 to 6.
    for (int i = 0; i < 6; ++i) six += Rec(7, i, 100 + i, 200 + i);
    struct CASE {
        const char* name;
        int boardType;  // 15: the capacitive decoder
        std::string hex;
        int len;
        int result;
        const char* ids;
    };
    // After the kind byte, whole 6-byte records are counted: 32 bytes hold (32 - 1) / 6 = 5, 64
    // hold 10, 20 hold 3 and 13 hold 2. Type 9 stops at two even though five would fit. In the
    // 64-byte cases the records after the sixth are all zero and must give no point.
    const std::vector<CASE> cases = {
        {"type 9 reads two records", 9, "01 " + six, 32, 1, "1d 2d "},
        {"type 14 reads the five whole records of 32 bytes", 14, "01 " + six, 32, 1, "1d 2d 3d 4d 5d "},
        {"type 14, 64 bytes: ten records", 14, "01 " + six, 64, 1, "1d 2d 3d 4d 5d 6d "},
        {"type 14, a 13-byte report: two records", 14, "01 " + six, 13, 1, "1d 2d "},
        {"type 14 lift of contact 0", 14, "01 " + Rec(4, 0, 5, 6), 32, 3, "1u "},
        {"type 9 heart beat", 9, "02 03 00", 32, 10, ""},
        {"type 14 event", 14, "03 0E 01", 32, 0, ""},
        {"type 9 unknown kind", 9, "07 01", 32, -1, ""},
        {"capacitive: ten records", 15, "01 " + six + six.substr(0, 0), 64, 1, "1d 2d 3d 4d 5d 6d "},
        {"capacitive: a short report reads no stale bytes", 15, "01 " + six, 20, 1, "1d 2d 3d "},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        g_vSent.clear();
        // The buffer is 64 bytes whatever c.len says, so a decoder that reads too far meets the
        // filler below and reports extra pens instead of leaving the array.
        std::vector<uint8_t> r = Report(c.hex, 64);
        // bytes past the report's length are garbage that must not be read
        for (size_t i = static_cast<size_t>(c.len); i < r.size(); ++i) r[i] = 0x07;
        // The kind byte and five records fill bytes 0 to 30. A down state in byte 31 would start a
        // sixth record if the count were rounded up.
        if (c.len == 32) r[31] = 0x07;
        const int res = c.boardType == 15 ? CAPHID_DecodeReport(601, 0, r.data(), c.len)
                                          : LXCCDHID_DecodeReport(601, 0, c.boardType, r.data(), c.len);
        EXPECT_EQ(res, c.result);
        EXPECT_EQ(Ids(g_vSent), c.ids);
    }
    EXPECT_EQ(LXCCDHID_DecodeReport(601, 0, 14, nullptr, 32), -1);
    // A single byte, not an array: length 0 is refused with -1, while length 1 is a valid touch
    // report that holds no record.
    const uint8_t one = 1;
    EXPECT_EQ(LXCCDHID_DecodeReport(601, 0, 14, &one, 0), -1);
    EXPECT_EQ(CAPHID_DecodeReport(601, 0, &one, 1), 1);  // a touch report without records
    EXPECT_EQ(LXCCDHID_RecordCount(9, 32), 2);
    EXPECT_EQ(LXCCDHID_RecordCount(14, 32), 5);
    EXPECT_EQ(LXCCDHID_RecordCount(14, 64), 10);
}

namespace {
// Drives the begin, round and end functions of the read threads directly, without starting a
// thread. With the fake clock and the simulated backend, releases and silences can be checked to
// the millisecond.
class CCcdCapThread : public CCcdCapBase {
protected:
    void SetUp() override {
        CCcdCapBase::SetUp();
        // Starting far above zero keeps the times positive when a test sets lastReportTime back by
        // about 6000 ms.
        clock.Set(1000000);
        Plat_SetClock(&clock);
        Plat_SetHid(&sim);
        HID_ResetDevTables();
    }
    void TearDown() override {
        // The device is closed and the board unplugged while the simulated backend is still
        // installed, since both were set up through it.
        if (T().dev.IsOpen()) T().dev.CloseHID();
        if (board) board->Unplug();
        Plat_SetHid(nullptr);
        Plat_SetClock(nullptr);
        HID_ResetDevTables();
        CCcdCapBase::TearDown();
    }
    // Plugs the family's board (firmware date id when not 0) and runs the thread's start.
    int Start(const char* family, uint32_t id = 0, const char* fault = nullptr) {
        // A copy, so that changing the firmware date does not alter the family's entry for later
        // tests.
        boardsim::BOARDDESC d = *boardsim::FindFamily(family);
        if (id) d.handshakeId = id;
        board = std::make_unique<boardsim::CSimHidBoard>(d, "ccd");
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns int.
        EXPECT_EQ(board->Plug(sim), 0);
        // The rule is added before the thread begins, so it already applies to the first work-mode
        // command.
        if (fault) {
            boardsim::FAULTRULE f;
            EXPECT_EQ(boardsim::ParseFaultRule(fault, f), 0);
            board->Engine().AddFault(f);
        }
        boardsim::CcdCapSetHeartBeatMs(board->Engine(), 0);  // the tests send what they need
        // The type code is one above the board type: code 10 of lxccd becomes type 9, code 15 of
        // lxccd14 becomes type 14.
        const int type = d.typeCode - 1;
        seq = AddBoard(601, type);
        CONNECTINFO& c = g_cPool.ConInfo[seq];
        c.handshakeId = static_cast<int>(d.handshakeId);
        snprintf(c.sDeviceName, sizeof(c.sDeviceName), "%s", board->Path().c_str());
        // Several tests call Start more than once, and each run needs fresh thread state. The
        // previous run must have been ended first, so that its device is closed.
        tp = std::make_unique<CCDCAPTHREAD>();
        return type == BOARDTYPE_CAP ? CAPHID_ThreadBegin(T(), &c, false) : LXCCDHID_ThreadBegin(T(), &c, false);
    }
    // Runs rounds until ms have passed on the fake clock and returns 1 as soon as a round asks to
    // end the thread. The loop relies on idle rounds moving the fake clock forward; otherwise it
    // would not finish.
    int RunFor(int ms) {
        const int64_t end = clock.MonotonicMs() + ms;
        while (clock.MonotonicMs() < end)
            if (CCDCAP_ThreadRound(T()) != 0) return 1;
        return 0;
    }
    // Picks the reports the host sent with this id and command, in sending order. Start makes a
    // new board, so nothing from an earlier run is counted.
    std::vector<std::vector<uint8_t>> Writes(uint8_t id, uint8_t cmd) {
        std::vector<std::vector<uint8_t>> v;
        for (const auto& r : board->Engine().HostReports())
            if (r.size() >= 2 && r[0] == id && r[1] == cmd) v.push_back(r);
        return v;
    }
    // The last argument limits the contacts to what the board type reports: two for code 10, five
    // for code 15, ten otherwise.
    std::vector<uint8_t> Touch(const std::vector<boardsim::STROKECONTACT>& c) {
        const auto& d = board->Engine().Desc();
        return boardsim::CcdCapTouchReport(c, d.reportLen, d.typeCode == 10 ? 2 : d.typeCode == 15 ? 5 : 10);
    }
    // The clock and the backend are declared before the board, so they are destroyed after it.
    CFakeClock clock;
    CHidSimBackend sim;
    std::unique_ptr<boardsim::CSimHidBoard> board;
    // Filled in from the beginning because TearDown calls T() even when a test fails before Start.
    std::unique_ptr<CCDCAPTHREAD> tp = std::make_unique<CCDCAPTHREAD>();
    CCDCAPTHREAD& T() { return *tp; }
    int seq = -1;
};
}  // namespace

TEST_F(CCcdCapThread, WorkModesByFirmwareDate) {
    struct CASE {
        const char* family;
        uint32_t id;
        std::vector<int> modes;  // the work modes the host set, in order
    };
    // 0x20120816 is the first date with work modes: 3 is set at the start and 2 at the end. One
    // day earlier the host sets none.
    const CASE cases[] = {
        {"lxccd", 0x20120816, {3, 2}},
        {"lxccd14", 0x20120816, {3, 2}},
        {"lxccd14", 0x20120815, {}},
        {"cap", 0x20120816, {3, 2}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.id));
        ASSERT_EQ(Start(c.family, c.id), 0);
        EXPECT_EQ(g_cPool.ConInfo[seq].nStatus, THREAD_RUNNING);
        CCDCAP_ThreadEnd(T(), true);
        std::vector<int> modes;
        // The mode is the third byte of the report, after the id and the command.
        for (const auto& w : Writes(0x02, 0x04)) modes.push_back(w[2]);
        EXPECT_EQ(modes, c.modes);
        EXPECT_EQ(g_cPool.GetSeqByComNo(601), -1);
        EXPECT_FALSE(T().dev.IsOpen());
        board->Unplug();
    }
}

TEST_F(CCcdCapThread, RefusedWorkModeEndsOnlyTheCapacitiveThread) {
    // The rule matches the work-mode command, id 02 and command 04. The linear-CCD start ignores
    // the failure and returns 0, the capacitive start gives up with 2.
    EXPECT_EQ(Start("lxccd", 0, "02:04:stall"), 0);  // a linear-CCD board keeps running
    CCDCAP_ThreadEnd(T(), false);
    board->Unplug();
    EXPECT_EQ(Start("cap", 0, "02:04:stall"), 2);
    // A refused start cleans up after itself: the device is closed and the pool entry removed
    // without a call to CCDCAP_ThreadEnd.
    EXPECT_FALSE(T().dev.IsOpen());
    EXPECT_EQ(g_cPool.GetSeqByComNo(601), -1);
    // no argument, a board the pool does not hold
    EXPECT_EQ(LXCCDHID_ThreadFn(nullptr), 1u);
    EXPECT_EQ(CAPHID_ThreadFn(nullptr), 1u);
    CONNECTINFO lost;
    memset(&lost, 0, sizeof(lost));
    lost.comNo = 650;
    EXPECT_EQ(CAPHID_ThreadFn(&lost), 1u);
}

TEST_F(CCcdCapThread, HeartBeatsAreAnsweredInTheBoardsReportLength) {
    for (const char* family : {"lxccd", "cap"}) {
        SCOPED_TRACE(family);
        ASSERT_EQ(Start(family), 0);
        const size_t len = static_cast<size_t>(board->Engine().Desc().reportLen);
        board->SendInput(Report("02 03 00", len));
        RunFor(20);
        const auto replies = Writes(0x02, 0x03);
        // Exactly one reply: a missing answer fails here as well as a repeated one, and replies[0]
        // is not touched if there is none.
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(replies[0], Report("02 03 00", len));
        EXPECT_TRUE(g_vPenLeft.empty());
        CCDCAP_ThreadEnd(T(), false);
        board->Unplug();
    }
}

TEST_F(CCcdCapThread, ReleasesOfTheLinearCcdThread) {
    ASSERT_EQ(Start("lxccd14"), 0);
    // a lift report lets every pen go at once
    board->SendInput(Touch({{0, 20000, 20000, 1}}));
    // One round handles one waiting report, so the down and the lift are sent and processed
    // separately.
    ASSERT_EQ(CCDCAP_ThreadRound(T()), 0);
    board->SendInput(Touch({{0, 20000, 20000, 0}}));
    ASSERT_EQ(CCDCAP_ThreadRound(T()), 0);
    EXPECT_EQ(g_vPenLeft.size(), 1u);
    EXPECT_EQ(T().released, 1);
    // a quiet pen goes 40 ms after its last touch report, even while events come
    board->SendInput(Touch({{0, 20000, 20000, 1}}));
    // Taken before the round that handles the touch, so the measured time cannot come out shorter
    // than the real wait.
    const int64_t down = clock.MonotonicMs();
    ASSERT_EQ(CCDCAP_ThreadRound(T()), 0);
    clock.Advance(20);
    board->SendInput(Report("03 0E 01", 32));  // a pen-tray event
    ASSERT_EQ(CCDCAP_ThreadRound(T()), 0);
    EXPECT_EQ(T().released, 0);  // the pen is still down
    // Stops at the second release, or after 500 ms so that a missing release fails the test
    // instead of hanging it.
    while (g_vPenLeft.size() < 2 && clock.MonotonicMs() - down < 500) {
        board->SendInput(Report("02 03 00", 32));  // heart beats keep coming, every 5 ms
        ASSERT_EQ(CCDCAP_ThreadRound(T()), 0);
        clock.Advance(5);
    }
    ASSERT_EQ(g_vPenLeft.size(), 2u);
    EXPECT_GE(clock.MonotonicMs() - down, LXCCD_RELEASE_MS);
    // The extra 5 ms is the loop's step: a release seen in the round at 40 ms is measured after
    // the clock has moved on to 45.
    EXPECT_LE(clock.MonotonicMs() - down, LXCCD_RELEASE_MS + 5);
    RunFor(200);
    EXPECT_EQ(g_vPenLeft.size(), 2u);  // once
}

TEST_F(CCcdCapThread, SilenceOf6000msEndsTheThreads) {
    for (const char* family : {"lxccd14", "cap"}) {
        SCOPED_TRACE(family);
        ASSERT_EQ(Start(family), 0);
        board->SendInput(Report("02 03 00", static_cast<size_t>(board->Engine().Desc().reportLen)));
        ASSERT_EQ(RunFor(100), 0);
        // the last report 5900 ms ago: the board may still speak; 6000 ms: gone
        T().lastReportTime = Pub_GetTickMs() - 5900;
        // 5900 + 50 = 5950 ms of silence is still under the limit. The next 100 ms cross 6000, and
        // RunFor returns 1.
        EXPECT_EQ(RunFor(50), 0);
        EXPECT_EQ(RunFor(100), 1);
        // a write-back asked for after the silence runs first and gives the board its time again
        T().lastReportTime = Pub_GetTickMs() - 6001;
        g_cPool.ConInfo[seq].needWriteFlash = 1;
        EXPECT_EQ(CCDCAP_ThreadRound(T()), 0);
        // Checks that the request was taken up, without fixing the value the write-back leaves in
        // the flag.
        EXPECT_NE(g_cPool.ConInfo[seq].needWriteFlash, 1);
        CCDCAP_ThreadEnd(T(), false);
        board->Unplug();
    }
}

TEST_F(CCcdCapThread, CapacitiveCommandIsSentOnceAndItsResultKept) {
    ASSERT_EQ(Start("cap"), 0);
    // A marker value, so that the result kept by the round can be told from one that was never
    // written.
    g_com_nCapSetLMDResult = 12345;
    ASSERT_EQ(CAPHIDAdjustLMD_Start(2, 100, 1, 8, 6, 0), 0);
    ASSERT_EQ(CCDCAP_ThreadRound(T()), 0);
    // Type 0 means that no command is waiting, so a further round would not send it again.
    EXPECT_EQ(CAPHID_GetCmdType(), 0);
    const int kept = CAPHID_GetCmdResult();
    EXPECT_NE(kept, 12345);
    // the same write again gives the same answer: the kept value is the write's result
    EXPECT_EQ(kept, HID_WriteFlashCapLMD(&T().dev, seq, 2, 100));
    // a linear-CCD thread leaves the command for a capacitive board
    CCDCAP_ThreadEnd(T(), false);
    board->Unplug();
    ASSERT_EQ(Start("lxccd14"), 0);
    ASSERT_EQ(CAPHIDAdjustLMD_Start(1, 50, 0, 8, 6, 0), 0);
    RunFor(20);
    // The command is still waiting after 20 ms of rounds, since the linear-CCD thread does not
    // take it.
    EXPECT_EQ(CAPHID_GetCmdType(), 1);
    CCDCAP_ThreadEnd(T(), false);
}
