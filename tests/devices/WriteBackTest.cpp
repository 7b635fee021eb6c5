// Flash write-backs of the board threads against the simulated boards on a
// fake clock: each writer confirmed, unanswered, refused (non-zero status)
// and cut off by a disconnect; the work mode it leaves; what the flash holds
// when the board is plugged in again; the requests behind them.
#include "devices/flash/FlashWriteBacks.h"
#include "devices/flash/HidFlashInfo.h"
#include "devices/DeviceRequests.h"
#include "devices/HidCommands.h"
#include "devices/HidFlash.h"
#include "devices/HidScan.h"
#include "devices/IRMultHid.h"
#include "devices/IrHid.h"
#include "devices/NewTouchHid.h"
#include "pipeline/Pipeline.h"
#include "platform/Clock.h"
#include "platform/HidSim.h"
#include "tests/support/HexBytes.h"
#include "tools/boardsim/BoardSimHid.h"

#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {
using BYTES = std::vector<uint8_t>;

// A fake clock whose waits run in steps of at least 25 ms, so that the 10 s
// answer limit of an unconfirmed write passes in a few hundred polls.
class CStepClock : public IPlatClock {
public:
    int64_t MonotonicMs() override { return m_nNowMs.load(); }
    void SleepMs(int ms) override { m_nNowMs += ms < 25 ? 25 : ms; }
    void Set(int64_t ms) { m_nNowMs = ms; }
private:
    std::atomic<int64_t> m_nNowMs{0};
};

class CWriteBack : public ::testing::Test {
protected:
    void SetUp() override {
        Pool_ResetForTest();
        clock.Set(1000000);
        Plat_SetClock(&clock);
        Plat_SetHid(&sim);
        HID_ResetDevTables();
    }
    void TearDown() override {
        if (dev.IsOpen()) dev.CloseHID();
        if (board) board->Unplug();
        board.reset();
        Plat_SetHid(nullptr);
        Plat_SetClock(nullptr);
        HID_ResetDevTables();
        Pool_ResetForTest();
    }
    // Plugs the family's board, registers it in slot 0 with the board type and opens it.
    void Start(const char* family, int boardType, const boardsim::BOARDDESC* pDesc = nullptr) {
        board = std::make_unique<boardsim::CSimHidBoard>(pDesc ? *pDesc : *boardsim::FindFamily(family), "wb");
        ASSERT_EQ(board->Plug(sim), 0);
        CONNECTINFO c;
        memset(&c, 0, sizeof(c));
        c.comNo = 601;
        c.boardType = boardType;
        c.connectType = CONN_HID;
        snprintf(c.sDeviceName, sizeof(c.sDeviceName), "%s", board->Path().c_str());
        HOTKEYINFO h;
        memset(&h, 0, sizeof(h));
        FREQINFO f;
        memset(&f, 0, sizeof(f));
        ASSERT_EQ(g_cPool.AddToPool(c, h, f), 0);
        ASSERT_EQ(g_cPool.GetSeqByComNo(601), 0);
        ASSERT_GT(dev.OpenHID(board->Path().c_str(), HIDKIND_BOARD), 0);
    }
    void Fault(const char* text) {
        boardsim::FAULTRULE f;
        ASSERT_EQ(boardsim::ParseFaultRule(text, f), 0) << text;
        board->Engine().AddFault(f);
    }
    // Unplug and plug again, then the block as a connect reads it (payload bytes).
    BYTES ReadBackAfterReplug(uint8_t block) {
        dev.CloseHID();
        board->Unplug();
        board->Engine().ClearFaults();
        EXPECT_EQ(board->Plug(sim), 0);
        HIDDevice d;
        EXPECT_GT(d.OpenHID(board->Path().c_str(), HIDKIND_BOARD), 0);
        uint8_t out[HID_FLASH_READ_LEN] = {0};
        EXPECT_EQ(HID_FlashRead(&d, block, out, board->Engine().Desc().reportLen), 0);
        return BYTES(out, out + HID_FLASH_READ_LEN);
    }
    CStepClock clock;
    CHidSimBackend sim;
    std::unique_ptr<boardsim::CSimHidBoard> board;
    HIDDevice dev;
};

CALPOINT g_aNewCal[17];
void FillNewCal() {
    for (int i = 0; i < 17; ++i) g_aNewCal[i] = CALPOINT{0x1000 + 0x100 * i, 0x2000 + 0x80 * i};
}
}  // namespace

// Block payloads as they reach the board.
TEST(FlashWriteBackBytes, AutoCalibrationAndSleepTimeBlocks) {
    Pool_ResetForTest();
    CFakeClock clock(1000);
    Plat_SetClock(&clock);
    CHidSimBackend sim;
    Plat_SetHid(&sim);
    boardsim::CSimHidBoard b(*boardsim::FindFamily("irmult"), "bytes");
    ASSERT_EQ(b.Plug(sim), 0);
    CONNECTINFO c;
    memset(&c, 0, sizeof(c));
    c.comNo = 601;
    c.boardType = BOARDTYPE_IRMULT;
    snprintf(c.sDeviceName, sizeof(c.sDeviceName), "%s", b.Path().c_str());
    HOTKEYINFO h{};
    FREQINFO f{};
    ASSERT_EQ(g_cPool.AddToPool(c, h, f), 0);
    HIDDevice dev;
    ASSERT_GT(dev.OpenHID(b.Path().c_str(), HIDKIND_BOARD), 0);
    EXPECT_EQ(HID_SetAutoCalibrateInfo(&dev, 0, 1234, 5000, 300, 4), 0);
    const BYTES a = b.Engine().Block(0x26);
    EXPECT_EQ(BYTES(a.begin(), a.begin() + 8), HexBytes("D2 04 2C 01 88 13 04 00"));
    EXPECT_EQ(HID_WriteFlashSleepInterval(&dev, 0, 10, 20, 30), 0);
    const BYTES s = b.Engine().Block(0x25);
    EXPECT_EQ(BYTES(s.begin(), s.begin() + 6), HexBytes("0A 00 14 00 1E 00"));
    int t[3] = {0, 0, 0};
    GetSleepIntervalParams(t);
    EXPECT_EQ(t[0] * 10000 + t[1] * 100 + t[2], 10 * 10000 + 20 * 100 + 30);  // the written values are shared
    dev.CloseHID();
    b.Unplug();
    Plat_SetHid(nullptr);
    Plat_SetClock(nullptr);
    Pool_ResetForTest();
}

// Each writer x {confirmed, no answer, non-zero status, disconnect} on its
// data block: the result, the work mode the board is left in, and the block
// read back after unplug and plug (an unconfirmed write never counts).
TEST_F(CWriteBack, EveryWriterUnderEveryOutcome) {
    FillNewCal();
    enum Op { CAL, AUTOCAL, SLEEP, INCR, LMD1, LMD2, LMD3 };
    struct WRITER {
        const char* name;
        Op op;
        const char* family;
        int boardType;
        uint8_t block;       // the data block checked afterwards
        int failResult;      // result of an unconfirmed data block
        int modeAfter;       // work mode after a confirmed write
        BYTES written;       // its first payload bytes once confirmed
    };
    const WRITER writers[] = {
        {"calibration", CAL, "irhid", BOARDTYPE_IR, 0x40, 1, HID_WMODE_DRIVER, HexBytes("05 10 00 20 00")},
        {"auto-calibration", AUTOCAL, "irmult", BOARDTYPE_IRMULT, 0x26, -1, HID_WMODE_DRIVER,
         HexBytes("D2 04 2C 01 88 13 04 00")},
        {"sleep times", SLEEP, "irmult", BOARDTYPE_IRMULT, 0x25, -1, HID_WMODE_DRIVER, HexBytes("0A 00 14 00 1E 00")},
        {"increments", INCR, "irmult", BOARDTYPE_IRMULT, 0x44, -1, HID_WMODE_BULK, HexBytes("06 05 04 03")},
        {"lmd apply", LMD1, "irmult", BOARDTYPE_CAP, 0xA1, 1, 2, HexBytes("01 4D")},
        {"lmd save", LMD2, "irmult", BOARDTYPE_CAP, 0xA1, 1, HID_WMODE_DRIVER, HexBytes("02 4D")},
        {"lmd default", LMD3, "irmult", BOARDTYPE_CAP, 0xA1, 1, 2, HexBytes("03 4D")},
    };
    const char* outcomes[] = {nullptr, "noanswer", "wrongbyte:4", "disconnect"};
    for (const WRITER& w : writers) {
        for (const char* outcome : outcomes) {
            SCOPED_TRACE(std::string(w.name) + " / " + (outcome ? outcome : "confirmed"));
            TearDown();
            SetUp();
            Start(w.family, w.boardType);
            g_nCapLMDValue = 10;
            const BYTES before = board->Engine().Block(w.block);
            if (outcome) {
                char rule[48];
                snprintf(rule, sizeof(rule), "02:f0/%02x:%s", w.block, outcome);
                Fault(rule);
            }
            const int32_t incr[8] = {1, 2, 3, 4, 0, 0, 0, 0};
            IRMULTHID_SetIncrInfo_Start(incr);
            int r = 99;
            switch (w.op) {
            case CAL: r = HID_WriteBackCal(&dev, 0, 5, 17, g_aNewCal); break;
            case AUTOCAL: r = HID_SetAutoCalibrateInfo(&dev, 0, 1234, 5000, 300, 4); break;
            case SLEEP: r = HID_WriteFlashSleepInterval(&dev, 0, 10, 20, 30); break;
            case INCR: r = HID_SetIncrInfoToFlash(&dev, g_cPool.ConInfo[0].sDeviceName); break;
            case LMD1: r = HID_WriteFlashCapLMD(&dev, 0, 1, 77); break;
            case LMD2: r = HID_WriteFlashCapLMD(&dev, 0, 2, 77); break;
            case LMD3: r = HID_WriteFlashCapLMD(&dev, 0, 3, 77); break;
            }
            const bool confirmed = outcome == nullptr;
            EXPECT_EQ(r, confirmed ? 0 : w.failResult);
            if (w.op == LMD2) {
                EXPECT_EQ(g_nCapLMDValue, confirmed ? 77 : 10);  // kept only once confirmed
            }
            if (!outcome || std::string(outcome) != "disconnect") {
                EXPECT_EQ(board->Engine().WorkMode(), w.modeAfter);  // never left in config mode
            }
            const BYTES back = ReadBackAfterReplug(w.block);
            if (confirmed) {
                EXPECT_EQ(BYTES(back.begin(), back.begin() + static_cast<long>(w.written.size())), w.written);
            } else {
                EXPECT_EQ(BYTES(back.begin(), back.begin() + 20), BYTES(before.begin(), before.begin() + 20));
            }
        }
    }
}

TEST_F(CWriteBack, RefusedArguments) {
    Start("irmult", BOARDTYPE_IRMULT);
    FillNewCal();
    CALPOINT bad[17];
    memcpy(bad, g_aNewCal, sizeof(bad));
    bad[16].x = 70000;
    struct CASE {
        const char* name;
        int result;
    } cases[] = {
        {"cal without device", HID_WriteBackCal(nullptr, 0, 1, 17, g_aNewCal)},
        {"cal in slot 8", HID_WriteBackCal(&dev, 8, 1, 17, g_aNewCal)},
        {"cal with 15 points", HID_WriteBackCal(&dev, 0, 1, 15, g_aNewCal)},
        {"cal point beyond 16 bits", HID_WriteBackCal(&dev, 0, 1, 17, bad)},
        {"auto-calibration kx above 65535", HID_SetAutoCalibrateInfo(&dev, 0, 65536, 1, 1, 1)},
        {"auto-calibration negative offset", HID_SetAutoCalibrateInfo(&dev, 0, 1, 1, -1, 1)},
        {"sleep time above 65535", HID_WriteFlashSleepInterval(&dev, 0, 1, 70000, 1)},
        {"lmd command 4", HID_WriteFlashCapLMD(&dev, 0, 4, 1)},
        {"lmd value 256", HID_WriteFlashCapLMD(&dev, 0, 2, 256)},
        {"increments without path", HID_SetIncrInfoToFlash(&dev, nullptr)},
    };
    for (const CASE& c : cases) EXPECT_EQ(c.result, -1) << c.name;
    // nothing reached the board: no flash write, no work-mode switch
    for (const auto& r : board->Engine().HostReports()) EXPECT_FALSE(r[0] == 0x02 && (r[1] == 0xF0 || r[1] == 0x04));
}

TEST_F(CWriteBack, FailedModeSwitchAndBulkBoards) {
    // the switch to config mode is refused: nothing written, driver mode asked for again
    Start("irhid", BOARDTYPE_IR);
    FillNewCal();
    Fault("02:04/01:noanswer");
    EXPECT_EQ(HID_WriteBackCal(&dev, 0, 5, 17, g_aNewCal), 1);
    EXPECT_EQ(board->Engine().WorkMode(), HID_WMODE_DRIVER);
    for (const auto& r : board->Engine().HostReports()) EXPECT_FALSE(r[0] == 0x02 && r[1] == 0xF0);
    // a bulk board goes back to its bulk mode 0xAA
    TearDown();
    SetUp();
    Start("irmult", BOARDTYPE_IRMULT_BULK);
    g_cPool.ConInfo[0].bulkFlag = 0xAA;
    EXPECT_EQ(HID_WriteFlashSleepInterval(&dev, 0, 1, 2, 3), 0);
    EXPECT_EQ(board->Engine().WorkMode(), HID_WMODE_BULK);
    // an EM board's driver mode is 0
    g_cPool.ConInfo[0].bulkFlag = 0;
    EXPECT_EQ(HID_ChangeToDriverModeAfterSavingCaliInfo(&dev, 0, BOARDTYPE_EM64, g_cPool.ConInfo[0].sDeviceName), 0);
    EXPECT_EQ(board->Engine().WorkMode(), HID_WMODE_EMDRIVER);
    EXPECT_EQ(HID_ChangeToDriverModeAfterSavingCaliInfo(nullptr, 0, 0, nullptr), 1);
    EXPECT_EQ(HID_ChangeToDriverModeAfterSavingCaliInfo(&dev, 0, BOARDTYPE_CCD, nullptr), 0);
}

// ---------------------------------------------------------------- requests

TEST(FlashRequest, ARequestRaisedDuringItsWriteStaysPending) {
    std::atomic<int> flag{0};
    FLASHREQ r;
    FlashReq_Raise(r, flag);
    const unsigned served = FlashReq_Take(r);
    FlashReq_Raise(r, flag);  // raised again while the write runs
    EXPECT_EQ(FlashReq_Finish(r, flag, served, 0), 0);
    EXPECT_EQ(flag.load(), 1);  // still pending: the next pass writes the newer one
    const unsigned again = FlashReq_Take(r);
    EXPECT_EQ(FlashReq_Finish(r, flag, again, -1), 1);
    EXPECT_EQ(flag.load(), -1);
}

// The auto-calibration parameters: the examples of the computation.
TEST(AutoCalibrateParams, Examples) {
    struct CASE {
        int l, r, t, b;  // edges: left and right x, top and bottom y of the corners
        int kx, ky, xoff, yoff;
    } cases[] = {
        {100, 3100, 200, 2200, 41942, 62913, 0, 2048},
        {100, 100, 200, 2200, 0, 62913, 1023, 2048},  // equal left and right edges
        {3100, 100, 200, 2200, 41941, 62913, 32766, 2048},  // reversed x: a negative scale, its magnitude kept
    };
    for (const CASE& c : cases) {
        CALPOINT p[17];
        memset(p, 0, sizeof(p));
        p[1] = {c.l, c.t};
        p[3] = {c.r, c.t};
        p[5] = {c.r, c.b};
        p[7] = {c.l, c.b};
        for (int i = 9; i <= 14; ++i) p[i] = {i, 100 + i};
        int kx = -9, ky = -9, xo = -9, yo = -9;
        CalcAutoCalibrateParams(p, &kx, &ky, &xo, &yo);
        EXPECT_EQ(kx, c.kx);
        EXPECT_EQ(ky, c.ky);
        EXPECT_EQ(xo, c.xoff);
        EXPECT_EQ(yo, c.yoff);
        int out[4] = {0, 0, 0, 0};
        g_nAutoCaliSaveReq = 0;
        SaveAutoCalibrateParams(p, out);
        EXPECT_EQ(out[0], kx);
        EXPECT_EQ(out[3], yo);
        EXPECT_EQ(g_anAutoCaliEdge[0].load(), 9);
        EXPECT_EQ(g_anAutoCaliEdge[11].load(), 114);
        EXPECT_EQ(GetAutoCalibrateParamsStatus(), 1);
    }
    g_nAutoCaliSaveReq = 0;
}
