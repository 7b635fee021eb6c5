// EM pen boards on HID: the handshake's sub-type byte, the frequency windows
// of each pen kind, the heart-beat answer, and the read threads of the EM
// board, the one-HID EM+IR board and the EM+IR pair driven step by step on a
// fake clock against the simulated boards.
#include "app/RiduDodizOvor.h"
#include "store/ServerConfig.h"
#include "devices/flash/HidFlashInfo.h"
#include "devices/EMPenDecoder.h"
#include "devices/EmHid.h"
#include "devices/HidCommands.h"
#include "devices/HidScan.h"
#include "devices/IRMultHid.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/PubUtil.h"
#include "platform/Clock.h"
#include "platform/HidSim.h"
#include "support/HexBytes.h"
#include "tests/serial/SerialTestSupport.h"
#include "tools/boardsim/BoardSimEm.h"
#include "tools/boardsim/BoardSimHid.h"
#include "tools/boardsim/BoardSimIrMult.h"

#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Checks the HID code for EM pen boards without real hardware or real time. Two table tests call
// the hardware-info and frequency-window functions directly. The fixtures then put a fake clock
// and a simulated HID backend under the thread functions, register a board in g_cPool and call
// Begin, Round and End by hand on the test's own thread. Reports queued with SendInput are read by
// a round and come out as points in tap or, for IR contacts, in g_vIr; what the host wrote is read
// back from the board's engine. Pool, configuration and pair state are globals, so both SetUp and
// TearDown reset them.
extern int g_nCombinedBoardState[MAX_BOARD_NUM];

TEST(EmHidHardware, SubTypeComesFromByte14ForEveryMaker) {
    struct CASE {
        int code, boardType, manufacture, subType;
    };
    // The same code byte can give different sub-types: code 1 is 0x125 on board type 1 but 0x215
    // on type 2, and code 0 is 0x115, 0x323 or 0x13 for makers 0, 5 and 10. Codes 9 and 0x41 are
    // expected to give 0.
    const CASE cases[] = {
        {0, 1, 0, 0x115}, {1, 1, 0, 0x125}, {1, 2, 0, 0x215}, {3, 1, 0, 0x312}, {4, 1, 0, 0x315},
        {5, 10, 0, 0x116}, {6, 1, 0, 0x216}, {7, 1, 0, 0x325}, {9, 1, 0, 0},     {0x41, 7, 0, 0},
        {0, 1, 5, 0x323}, {0, 1, 10, 0x13},  {5, 1, 2, 0x116},  // maker 2 keeps the mapping on HID
    };
    for (const CASE& c : cases) {
        ResetServerConfig();
        g_nManufacture = c.manufacture;
        std::vector<uint8_t> a = HexBytes("02 01 02 11 03 22 33 44 55 66 77 05 00 00");
        // The hex text gives only bytes 0 to 13, so the report is padded to 64 before byte 14 is
        // written. Bytes 3 to 10 (11 03 22 33 44 55 66 77) are the ones expected back as the
        // firmware version.
        a.resize(64, 0);
        a[14] = static_cast<uint8_t>(c.code);
        CONNECTINFO ci;
        memset(&ci, 0, sizeof(ci));
        ci.boardType = c.boardType;
        ASSERT_EQ(EMHID_GetHardwareInfo(a.data(), &ci), 0);
        EXPECT_EQ(ci.subType, c.subType) << "code " << c.code << " maker " << c.manufacture;
        EXPECT_EQ(std::vector<uint8_t>(ci.firmwareVersion, ci.firmwareVersion + 8),
                  std::vector<uint8_t>(a.begin() + 3, a.begin() + 11));
    }
    CONNECTINFO ci;
    // One null argument at a time, so that the report pointer and the target pointer are each
    // shown to be checked.
    EXPECT_EQ(EMHID_GetHardwareInfo(nullptr, &ci), -1);
    EXPECT_EQ(EMHID_GetHardwareInfo(HexBytes("02 01").data(), nullptr), -1);
    ResetServerConfig();
}

TEST(EmHidHardware, FrequencyWindowsFollowThePenKind) {
    struct CASE {
        int boardType, penKind;
        int downMin, downMax, pen2DownMin, paibiLMin, scale;
    };
    // The third row has pen kind 0 and still expects the windows of the type 12 row with kind 37:
    // for board type 7 the kind byte does not decide.
    const CASE cases[] = {
        {1, 3, 6404, 7224, 0, 0, 1111111},
        {10, 17, 10893, 12288, 6096, 11117, 1890000},
        {7, 0, 20749, 23407, 11612, 21176, 3600000},  // the one-HID EM+IR board always has kind 41
        {12, 37, 20749, 23407, 11612, 21176, 3600000},
        {1, 99, 0, 0, 0, 0, 0},  // an unknown kind: no windows
    };
    for (const CASE& c : cases) {
        CONNECTINFO ci;
        memset(&ci, 0, sizeof(ci));
        ci.boardType = c.boardType;
        ci.firmwareType[1] = static_cast<uint8_t>(c.penKind);
        FREQINFO f;
        // Filled with 0x5A so that an expected 0 proves the function wrote it. With a zeroed
        // record the unknown kind 99 would pass even if nothing were touched.
        memset(&f, 0x5A, sizeof(f));
        HID_SetEMFreqInfoByType(&ci, &f);
        SCOPED_TRACE(c.boardType);
        EXPECT_EQ(f.nFREQ_PENDOWN_MIN, c.downMin);
        EXPECT_EQ(f.nFREQ_PENDOWN_MAX, c.downMax);
        EXPECT_EQ(f.nFREQ_PENDOWN_MIN2, c.pen2DownMin);
        EXPECT_EQ(f.nFREQ_PAIBIL_MIN, c.paibiLMin);
        EXPECT_EQ(ci.nBoardScale, c.scale);
    }
    EMHID_SetFREQInfo(nullptr, nullptr);  // nothing to fill
}

// ---------------------------------------------------------------- threads on a fake clock

namespace {
// RecordIr is a free function and cannot reach the fixture, so its records go into this global,
// which SetUp empties. A contact of pen 1, type 1 on comNo 601 is kept as "601:1/1".
std::vector<std::string> g_vIr;
void RecordIr(int comNo, CURSORDATA d) {
    g_vIr.push_back(std::to_string(comNo) + ":" + std::to_string(d.penID) + "/" + std::to_string(d.penType));
}

// Holds one board thread's state and steps it by hand. A test calls Start, queues input, then
// calls Round or RunFor; no real thread runs, so between two calls the state can be read or
// changed without locks.
class CEmHidThread : public ::testing::Test {
protected:
    void SetUp() override {
        Pool_ResetForTest();
        ResetServerConfig();
        HidScan_Reset();
        EMHID_ResetPairState();
        SetMultiCalibrateOff();
        g_gui_nBurnPageMode = 0;
        clock.Set(FakeClockStart());
        Plat_SetClock(&clock);
        Plat_SetHid(&sim);
        IRMULTSINKS k;
        k.point = RecordIr;
        IRMULTHID_SetSinks(k);
        g_vIr.clear();
    }
    void TearDown() override {
        // The order matters: the device is closed first, then the boards are unplugged, and only
        // then is the backend they work on taken away. Clock and backend are members of this
        // fixture, so the platform must drop its pointers to them before the fixture is destroyed.
        if (t.dev.IsOpen()) t.dev.CloseHID();
        for (auto& b : boards) b->Unplug();
        IRMULTHID_SetSinks(IRMULTSINKS());
        Plat_SetHid(nullptr);
        Plat_SetClock(nullptr);
        g_gui_nBurnPageMode = 0;
        SetMultiCalibrateOff();
        EMHID_ResetPairState();
        HidScan_Reset();
        Pool_ResetForTest();
        ResetServerConfig();
    }
    // The boards are held by unique_ptr, so the returned reference stays good when a later board
    // makes the vector grow. The family must be one FindFamily knows, as its result is
    // dereferenced at once. EXPECT is used because a gtest ASSERT cannot stand in a function that
    // returns a value.
    boardsim::CSimHidBoard& PlugBoard(const char* family) {
        boards.push_back(std::make_unique<boardsim::CSimHidBoard>(*boardsim::FindFamily(family), family));
        EXPECT_EQ(boards.back()->Plug(sim), 0);
        return *boards.back();
    }
    // Registers a board of the family in the pool (its frequency windows set as at connection).
    int AddBoard(int comNo, const boardsim::CSimHidBoard& b) {
        const boardsim::BOARDDESC& d = const_cast<boardsim::CSimHidBoard&>(b).Engine().Desc();
        CONNECTINFO c;
        memset(&c, 0, sizeof(c));
        c.comNo = comNo;
        c.connectType = CONN_HID;
        // The description's type code is one above the pool's board type: a board with code 8 is
        // registered as type 7.
        c.boardType = d.typeCode - 1;
        // This byte is the pen kind that selects the frequency windows, so it and boardType must
        // be set before HID_SetEMFreqInfoByType runs below.
        c.firmwareType[1] = d.fwTypeByte;
        // The thread opens its board by this name; a test that needs a failing open overwrites it
        // after AddBoard.
        snprintf(c.sDeviceName, sizeof(c.sDeviceName), "%s", b.Path().c_str());
        HOTKEYINFO h;
        memset(&h, 0, sizeof(h));
        FREQINFO f;
        memset(&f, 0, sizeof(f));
        HID_SetEMFreqInfoByType(&c, &f);
        g_cPool.AddToPool(c, h, f);
        return g_cPool.GetSeqByComNo(comNo);
    }
    // Plugs the board, registers it as comNo 601 and runs the Begin that fits its type. A failed
    // ASSERT here returns from Start only, and the calling test goes on.
    void Start(const char* family) {
        board = &PlugBoard(family);
        seq = AddBoard(601, *board);
        ASSERT_GE(seq, 0);
        const int type = g_cPool.ConInfo[seq].boardType;
        if (type == 7)
            ASSERT_EQ(EMIRHID_ThreadBegin(t, &g_cPool.ConInfo[seq], false), 0);
        else
            ASSERT_EQ(EMHID_ThreadBegin(t, &g_cPool.ConInfo[seq], false), 0);
    }
    int Round() { return t.boardType == 7 ? EMIRHID_ThreadRound(t) : EMHID_ThreadRound(t); }
    // Measures on the fake clock, which only the rounds themselves move on inside this loop.
    // Returns 1 as soon as a round asks for the end, otherwise 0 once the time is up; the time is
    // tested before a round, so the last one may run past the limit.
    int RunFor(int ms) {
        const int64_t end = clock.MonotonicMs() + ms;
        while (clock.MonotonicMs() < end)
            if (Round() != 0) return 1;
        return 0;
    }
    // Filters by report id and command byte. The engine keeps the host's reports from the start of
    // the board, so the counts add up over a test: the mode set by Begin is still among them
    // later.
    std::vector<std::vector<uint8_t>> Writes(uint8_t id, uint8_t cmd) {
        std::vector<std::vector<uint8_t>> v;
        for (const auto& r : board->Engine().HostReports())
            if (r.size() >= 2 && r[0] == id && r[1] == cmd) v.push_back(r);
        return v;
    }
    std::vector<uint8_t> Frame(boardsim::EmPen pen, int x, int y, int pressure = 0) {
        boardsim::EMSTEP s;
        s.pen = pen;
        s.x = x;
        s.y = y;
        s.pressure = pressure;
        return boardsim::EmStepReport(board->Engine().Desc(), s);
    }
    // Members are destroyed in reverse order, so the thread's device and the boards go before the
    // backend and the clock they use.
    CFakeClock clock;
    CHidSimBackend sim;
    CRecordingTap tap;
    std::vector<std::unique_ptr<boardsim::CSimHidBoard>> boards;
    boardsim::CSimHidBoard* board = nullptr;
    EMHIDTHREAD t;
    int seq = -1;
};
}  // namespace

TEST_F(CEmHidThread, PenFramesHeartBeatsAndForeignFramesOnEachReportLength) {
    struct CASE {
        const char* family;
        size_t len;
        std::vector<int> modes;  // work modes the thread sets, in order
        int downFreq;
    };
    // Both boards end in work mode 0, but the 32-byte one is put into mode 2 first while the
    // 64-byte one gets a single mode command.
    const CASE cases[] = {{"emhid", 32, {2, 0}, 6800}, {"emhid64", 64, {0}, 11600}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.family);
        Start(c.family);
        std::vector<int> modes;
        for (const auto& w : Writes(0x02, 0x04)) modes.push_back(w[2]);
        EXPECT_EQ(modes, c.modes);
        EXPECT_EQ(board->Engine().WorkMode(), 0);
        // a pen point: pen 1, tip down, its frequency in parm1
        board->SendInput(Frame(boardsim::EmPen::Down, 32768, 16384));
        ASSERT_EQ(Round(), 0);
        auto pts = tap.Points();
        ASSERT_EQ(pts.size(), 1u);
        EXPECT_EQ(pts[0].penID, 1);
        EXPECT_EQ(pts[0].penType, 1);
        EXPECT_EQ(pts[0].parm1, c.downFreq);
        EXPECT_EQ(pts[0].x, boardsim::IrHidRawOf(32768));
        // a frame whose byte 3 is not FA is dropped
        board->SendInput(HexBytes("80 0B 00 7A 11 00 10 00 10 90 1A 00 CE"));
        ASSERT_EQ(Round(), 0);
        EXPECT_EQ(tap.Points().size(), 1u);
        // the heart beat is answered with 80 04 00 7A 52 CE padded to the report length
        board->SendInput(boardsim::EmHeartBeat(static_cast<int>(c.len)));
        ASSERT_EQ(Round(), 0);
        const auto replies = Writes(0x80, 0x04);
        ASSERT_EQ(replies.size(), 1u);
        std::vector<uint8_t> want = HexBytes("80 04 00 7A 52 CE");
        want.resize(c.len, 0);
        EXPECT_EQ(replies[0], want);
        EXPECT_EQ(boardsim::EmReplies(board->Engine()), 1);
        // 80 ms after the last pen frame every pen is released, once
        RunFor(200);
        EXPECT_EQ(tap.PenLefts().size(), 1u);
        // The end has to leave four things behind: the board back in mode 2, no pool entry for
        // 601, a closed device, and tap ready to be cleared for the next family.
        EMHID_ThreadEnd(t, true, "EMHID_ThreadFn");
        EXPECT_EQ(board->Engine().WorkMode(), 2);
        EXPECT_EQ(g_cPool.GetSeqByComNo(601), -1);
        EXPECT_FALSE(t.dev.IsOpen());
        board->Unplug();
        tap.Clear();
        // The same t serves the next family, so no unreleased pen may be carried over from this
        // board.
        t.released = 1;
    }
}

TEST_F(CEmHidThread, ReplyIsNotSentWithoutDeviceOrLength) {
    EXPECT_EQ(EMHID_SendReplyHB(nullptr, 601, 32), -1);
    HIDDevice dev;
    EXPECT_EQ(EMHID_SendReplyHB(&dev, 601, 0), -1);
    EXPECT_EQ(EMHID_SendReplyHB(&dev, 601, 32), -1);  // not open: the write fails
}

TEST_F(CEmHidThread, SilenceEndsAfter8000msUnlessAWriteBackIsPending) {
    Start("emhid");
    boardsim::EmSetSilent(board->Engine(), true);
    EXPECT_EQ(RunFor(7900), 0);
    // 7900 + 200 = 8100 ms crosses the limit. The 1 is only a request to end: EMHID_ThreadEnd is
    // not called, so the device and the pool entry are still there for the step below.
    EXPECT_EQ(RunFor(200), 1);
    // a pending write-back is served (the quiet board still answers commands) and restarts the time
    t.lastReportTime = Pub_GetTickMs() - 8001;
    g_cPool.ConInfo[seq].needWriteFlash = 1;
    EXPECT_EQ(Round(), 0);
    EXPECT_EQ(g_cPool.ConInfo[seq].needWriteFlash, 0);
    EXPECT_EQ(RunFor(100), 0);
}

TEST_F(CEmHidThread, Type10BoardReconnectsAfterItsWriteBack) {
    Start("emhid64");
    g_cPool.ConInfo[seq].needWriteFlash = 1;
    const int64_t before = clock.MonotonicMs();
    // Unlike the emhid board above, which goes on after its write-back, this round returns 1 so
    // that the board is connected anew. At least 200 ms of fake time must pass before that.
    EXPECT_EQ(Round(), 1);
    EXPECT_GE(clock.MonotonicMs() - before, 200);
    EXPECT_NE(g_cPool.ConInfo[seq].needWriteFlash, 1);
}

TEST_F(CEmHidThread, FailedStartsDisconnectTheBoard) {
    board = &PlugBoard("emhid");
    boardsim::FAULTRULE f;
    // 02 04 is the work-mode command, so the board opens but its start fails when the mode is set.
    // The second half of the test fails earlier, at the open, because the device name matches no
    // plugged board.
    ASSERT_EQ(boardsim::ParseFaultRule("02:04:noanswer", f), 0);
    board->Engine().AddFault(f);
    seq = AddBoard(601, *board);
    EXPECT_EQ(EMHID_ThreadBegin(t, &g_cPool.ConInfo[seq], false), 1);
    EXPECT_EQ(g_cPool.GetSeqByComNo(601), -1);
    EMHIDTHREAD t2;
    seq = AddBoard(602, *board);
    snprintf(g_cPool.ConInfo[seq].sDeviceName, sizeof(g_cPool.ConInfo[seq].sDeviceName), "hid#vid_0000&pid_0000#none");
    EXPECT_EQ(EMIRHID_ThreadBegin(t2, &g_cPool.ConInfo[seq], false), 1);
    EXPECT_EQ(g_cPool.GetSeqByComNo(602), -1);
    // A failed Begin cleans up by itself: without a call to End, both boards are out of the pool
    // and reported as disconnected, in the order they failed.
    EXPECT_EQ(tap.DisconnectedList(), (std::vector<int>{601, 602}));
    EXPECT_EQ(EMHID_ThreadFn(nullptr), 0u);
    EXPECT_EQ(EMIRHID_ThreadFn(nullptr), 1u);
    EXPECT_EQ(NEWEMIRHID_ThreadFn(nullptr), 1u);
}

TEST_F(CEmHidThread, EmIrBoardTakesEmFramesAndIrReportsAndSwitchesToDoubleModeOnce) {
    Start("emirhid");
    EXPECT_EQ(board->Engine().WorkMode(), 0);
    board->SendInput(Frame(boardsim::EmPen::Hover, 1000, 2000));
    board->SendInput(boardsim::IrMultTouchReport({{0, 1, 30000, 30000}}));
    board->SendInput(boardsim::EmHeartBeat(64));
    // Three reports are queued and three rounds run. The EM frame must reach tap alone and the IR
    // contact the sink alone, which is why tap still holds one point.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Round(), 0);
    ASSERT_EQ(tap.Points().size(), 1u);
    EXPECT_EQ(tap.Points()[0].penType, 3);  // hover
    EXPECT_EQ(g_vIr, std::vector<std::string>{"601:1/1"});
    EXPECT_EQ(boardsim::EmReplies(board->Engine()), 1);
    // the multi-point calibration asks for both layers at once, once
    SetMultiCalibrateOn();
    ASSERT_EQ(Round(), 0);
    EXPECT_EQ(board->Engine().WorkMode(), 6);
    EXPECT_EQ(EMCOM_GetMultiCalibrate(), 0);
    RunFor(50);
    // Two mode commands in all: mode 0 from Begin and mode 6 from the switch. The round that
    // switched also cleared the request, so the 50 ms since then added no third.
    EXPECT_EQ(Writes(0x02, 0x04).size(), 2u);
}

TEST_F(CEmHidThread, EmIrBoardNeverEndsForSilenceWhileTheBurnPageIsOpen) {
    // Must be set before Start, because Begin picks the work mode: 6 with the page open, 0 without
    // it.
    g_gui_nBurnPageMode = 1;
    Start("emirhid");
    boardsim::EmSetSilent(board->Engine(), true);
    EXPECT_EQ(board->Engine().WorkMode(), 6);  // started in double mode
    EXPECT_EQ(RunFor(7000), 0);
    g_gui_nBurnPageMode = 0;
    // The silence goes on being timed while the page is open; it just has no effect. So the thread
    // ends within 100 ms of the page closing and not after a fresh waiting time.
    EXPECT_EQ(RunFor(100), 1);
}

// ---------------------------------------------------------------- the EM+IR pair

namespace {
std::vector<std::pair<bool, std::string>> g_vStarted;
// Stands in for starting a half's thread. It owns the copy, which is freed on return, and it
// starts nothing, so tests using it must set the count of running halves themselves.
int FakeStartHalf(bool bIR, std::unique_ptr<CONNECTINFO> copy) {
    g_vStarted.emplace_back(bIR, copy->sDeviceName);
    return 0;
}

// Adds the state of an EM+IR pair: s for the supervisor, ir and em for the two halves. Tests
// either run the supervisor with the fake starter or step the halves directly.
class CEmIrPair : public CEmHidThread {
protected:
    void SetUp() override {
        CEmHidThread::SetUp();
        g_vStarted.clear();
    }
    void TearDown() override {
        // The halves and the supervisor's own device must be closed before the base class unplugs
        // the boards and removes the backend.
        for (NEWEMIRHALF* h : {&ir, &em})
            if (h->dev.IsOpen()) h->dev.CloseHID();
        if (s.first.IsOpen()) s.first.CloseHID();
        CEmHidThread::TearDown();
    }
    // Plugs the IR and (optionally) the EM board and registers the IR board as the pair.
    void PlugPair(bool bEm) {
        irBoard = &PlugBoard("emir-pair-ir");
        if (bEm) emBoard = &PlugBoard("emir-pair-em");
        // Entry 0 is the IR path and entry 1 the EM path. Without an EM board entry 1 still holds
        // a path, but one that no plugged board answers to, so its open fails; an empty entry is a
        // case of its own below.
        g_com_mapEmirDevPath[0] = irBoard->Path();
        g_com_mapEmirDevPath[1] = bEm ? emBoard->Path() : std::string("hid#vid_4623&pid_0117&mi_01#gone");
        seq = AddBoard(601, *irBoard);
        s.pfnStartHalf = FakeStartHalf;
    }
    NEWEMIRTHREAD s;
    NEWEMIRHALF ir, em;
    boardsim::CSimHidBoard* irBoard = nullptr;
    boardsim::CSimHidBoard* emBoard = nullptr;
};
}  // namespace

TEST_F(CEmIrPair, IrBoardAloneRunsAsEmIrWithoutItsEmLayer) {
    PlugPair(false);
    g_com_nEmirIrRunning = 0;
    ASSERT_EQ(NEWEMIR_Begin(s, &g_cPool.ConInfo[seq]), 0);
    ASSERT_EQ(g_vStarted.size(), 1u);
    EXPECT_TRUE(g_vStarted[0].first);
    // 0 means only the IR half is left, 1 only the EM half, and -1 that neither stands alone, as
    // with both running or after the end.
    EXPECT_EQ(g_com_nEmirRemain.load(), 0);
    EXPECT_EQ(g_nCombinedBoardState[seq], 0);  // described as "(EM)IR"
    EXPECT_EQ(g_com_nEmirPairStatus.load(), 2);
    EXPECT_EQ(g_cPool.ConInfo[seq].nStatus, THREAD_RUNNING);
}

TEST_F(CEmIrPair, LosingTheIrHalfKeepsTheEmHalfUnderTheEmPath) {
    PlugPair(true);
    ASSERT_EQ(NEWEMIR_Begin(s, &g_cPool.ConInfo[seq]), 0);
    ASSERT_EQ(g_vStarted.size(), 2u);
    EXPECT_TRUE(g_vStarted[0].first);  // IR first
    EXPECT_FALSE(g_vStarted[1].first);
    EXPECT_EQ(g_com_nEmirRemain.load(), -1);
    // The fake starter does not count halves, so the 2 that two real starts would give is set by
    // hand.
    g_com_nEmirHalves = 2;
    ASSERT_EQ(NEWEMIR_SuperviseRound(s), 0);
    g_com_nEmirIrRunning = 0;  // the IR half fell silent
    ASSERT_EQ(NEWEMIR_SuperviseRound(s), 0);
    EXPECT_EQ(g_com_nEmirHalves.load(), 1);
    EXPECT_EQ(g_com_nEmirRemain.load(), 1);
    // The pool entry keeps its slot and comNo 601 but takes the name of the board that is still
    // there.
    EXPECT_EQ(std::string(g_cPool.ConInfo[seq].sDeviceName), emBoard->Path());
    g_com_nEmirEmRunning = 0;
    EXPECT_EQ(NEWEMIR_SuperviseRound(s), 1);  // neither half: the pair goes
    NEWEMIR_End(s, false);
    EXPECT_EQ(g_cPool.GetSeqByComNo(601), -1);
    EXPECT_EQ(g_com_nEmirHalves.load(), 0);
    EXPECT_EQ(g_com_nEmirRemain.load(), -1);
}

TEST_F(CEmIrPair, StopGivesUpOnAHungHalfAfter120000ms) {
    PlugPair(true);
    ASSERT_EQ(NEWEMIR_Begin(s, &g_cPool.ConInfo[seq]), 0);
    // both halves stay marked running: they never see the stop
    __atomic_store_n(&g_cPool.ConInfo[seq].nStatus, THREAD_STOP, __ATOMIC_RELEASE);
    const int64_t before = clock.MonotonicMs();
    NEWEMIR_End(s, true);
    const int64_t waited = clock.MonotonicMs() - before;
    EXPECT_GE(waited, NEWEMIR_STOP_WAIT_MS);
    // The wait runs on the fake clock and costs no real time. The extra second leaves room for the
    // last waiting step to overrun the limit.
    EXPECT_LT(waited, NEWEMIR_STOP_WAIT_MS + 1000);
    EXPECT_EQ(g_com_nEmirPairStatus.load(), 1);
    EXPECT_EQ(g_cPool.GetSeqByComNo(601), -1);
    EXPECT_EQ(tap.DisconnectedList(), std::vector<int>{601});
}

TEST_F(CEmIrPair, NoBoardToOpenEndsThePairAtOnce) {
    PlugPair(false);
    g_com_mapEmirDevPath[1].clear();
    // Entry 0 of the path map still names the plugged IR board, yet the start fails: the first
    // open goes by the name in the pool record.
    snprintf(g_cPool.ConInfo[seq].sDeviceName, sizeof(g_cPool.ConInfo[seq].sDeviceName), "hid#vid_0000&pid_0000#none");
    EXPECT_EQ(NEWEMIR_Begin(s, &g_cPool.ConInfo[seq]), 1);
    EXPECT_TRUE(g_vStarted.empty());
    EXPECT_EQ(g_cPool.GetSeqByComNo(601), -1);
    EXPECT_EQ(g_com_nEmirHalves.load(), 0);
}

TEST_F(CEmIrPair, HalvesSetTheirModesDecodeAndEndForSilenceUnlessTheBurnPageIsOpen) {
    PlugPair(true);
    boardsim::EmSetSilent(irBoard->Engine(), true);  // only the reports sent below
    boardsim::EmSetSilent(emBoard->Engine(), true);
    // NEWEMIR_Begin is not called here, so the marks it would leave are set by hand: status 2 is a
    // running pair, and status 1, used at the end, tells the halves to stop.
    g_com_nEmirPairStatus = 2;
    g_com_nEmirIrRunning = 1;
    g_com_nEmirEmRunning = 1;
    ASSERT_EQ(NEWEMIR_HalfBegin(ir, g_cPool.ConInfo[seq], true, false), 0);
    ASSERT_EQ(NEWEMIR_HalfBegin(em, g_cPool.ConInfo[seq], false, false), 0);
    EXPECT_EQ(irBoard->Engine().WorkMode(), 3);
    EXPECT_EQ(emBoard->Engine().WorkMode(), 0);
    EXPECT_EQ(g_com_nEmirHalves.load(), 2);
    // the EM half: a pen frame (moved into the IR frame's axes) and the heart beat
    boardsim::EMSTEP st;
    st.pen = boardsim::EmPen::Down;
    st.x = 20000;
    st.y = 10000;
    emBoard->SendInput(boardsim::EmStepReport(emBoard->Engine().Desc(), st));
    emBoard->SendInput(boardsim::EmHeartBeat(64));
    ASSERT_EQ(NEWEMIR_HalfRound(em), 0);
    ASSERT_EQ(NEWEMIR_HalfRound(em), 0);
    ASSERT_EQ(tap.Points().size(), 1u);
    int x = 0, y = 0;
    // The expected point is worked out in the same two steps, raw coordinates first and then the
    // move into the IR axes, so a frame moved twice or not at all would fail.
    EMIR_TransformPos(boardsim::IrHidRawOf(20000), boardsim::IrHidRawOf(10000), &x, &y);
    EXPECT_EQ(tap.Points()[0].x, x);
    EXPECT_EQ(tap.Points()[0].y, y);
    EXPECT_EQ(boardsim::EmReplies(emBoard->Engine()), 1);
    // the IR half: an empty report is ignored, a contact decoded, a heart beat answered with 02 03 00
    irBoard->SendInput(std::vector<uint8_t>(64, 0));
    irBoard->SendInput(boardsim::IrMultTouchReport({{0, 1, 30000, 30000}}));
    irBoard->SendInput(boardsim::IrMultHeartBeat());
    for (int i = 0; i < 3; ++i) ASSERT_EQ(NEWEMIR_HalfRound(ir), 0);
    EXPECT_EQ(g_vIr, std::vector<std::string>{"601:1/1"});
    size_t beats = 0;
    for (const auto& r : irBoard->Engine().HostReports()) beats += r.size() == 64 && r[0] == 2 && r[1] == 3 ? 1 : 0;
    EXPECT_EQ(beats, 1u);
    // with the burn page open neither half ends for silence
    g_gui_nBurnPageMode = 1;
    int rc = 0;
    // RunFor steps t, so the half needs its own loop. It stops at the first non-zero result, which
    // would then fail the check below.
    for (int64_t end = clock.MonotonicMs() + 6500; clock.MonotonicMs() < end && rc == 0;) rc = NEWEMIR_HalfRound(ir);
    EXPECT_EQ(rc, 0);
    g_gui_nBurnPageMode = 0;
    EXPECT_EQ(NEWEMIR_HalfRound(ir), 1);
    // The round that ends the half clears its running mark itself, before NEWEMIR_HalfEnd is
    // called.
    EXPECT_EQ(g_com_nEmirIrRunning.load(), 0);
    NEWEMIR_HalfEnd(ir);
    EXPECT_EQ(irBoard->Engine().WorkMode(), 3);  // a silent half is left as it was
    // the stop: the EM half leaves and sets its board back to mode 2
    g_com_nEmirPairStatus = 1;
    EXPECT_EQ(NEWEMIR_HalfRound(em), 1);
    NEWEMIR_HalfEnd(em);
    EXPECT_EQ(emBoard->Engine().WorkMode(), 2);
    EXPECT_EQ(g_com_nEmirEmRunning.load(), 0);
}
