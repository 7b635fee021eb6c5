// Calibration saves through the real scan, pool and IR HID read thread
// (real clock): the save counter's last save, a board whose flash takes no
// more saves, and a save asked for again while the first one is written.
#include "tests/devices/BoardFixture.h"

#include "store/ServerConfig.h"
#include "devices/flash/FlashWriteBacks.h"
#include "pipeline/Pipeline.h"

#include <cstring>

namespace {
class CWriteBackRoad : public CBoardTest {
protected:
    // Connects the one listed board and gives its slot.
    int Connect() {
        RefreshTwice();
        EXPECT_EQ(HID_Scan(0), 0);
        return g_cPool.GetSeqByComNo(601);
    }
    // The factory calibration moved by dx raw units (points 15 and 16 stay).
    static void Shifted(int dx, CALPOINT* pOut) {
        int P[17][2];
        boardsim::IrHidCalibrationPoints(P);
        for (int i = 0; i < 17; ++i) pOut[i] = CALPOINT{P[i][0] + (i < 15 ? dx : 0), P[i][1]};
    }
    static bool SamePoints(const CALPOINT* a, const CALPOINT* b) {
        for (int i = 0; i < 17; ++i)
            if (a[i].x != b[i].x || a[i].y != b[i].y) return false;
        return true;
    }
    // Unplugs the board, lets its thread end, plugs it in again and connects it.
    int Replug(boardsim::CSimHidBoard& b) {
        b.Unplug();
        StopBoards();
        EXPECT_EQ(b.Plug(m_sim), 0);
        return Connect();
    }
};

// Raises a second calibration save when the board sees the write of block 0x41.
class CRaiseAgain : public boardsim::CBoardProtocol {
public:
    static std::function<void()> s_fnHook;
    bool OnReport(const uint8_t* q, int, std::vector<std::vector<uint8_t>>&, bool&) override {
        if (q[0] == 0x02 && q[1] == 0xF0 && q[2] == 0x41 && s_fnHook) {
            auto fn = std::move(s_fnHook);
            s_fnHook = nullptr;
            fn();
        }
        return false;  // the shared commands answer
    }
};
std::function<void()> CRaiseAgain::s_fnHook;
}  // namespace

// Counter 79 takes one more save (80 on the board); at 80 the flash refuses,
// and the newest calibration is kept in the settings by serial number, so
// that the next connect maps with it instead of the older flash copy.
TEST_F(CWriteBackRoad, LastFlashSaveThenTheSettingsKeepTheNewest) {
    g_stCfgCalibrateParm.savePos = 0;
    boardsim::BOARDDESC desc = *boardsim::FindFamily("irhid");
    desc.flashImage = boardsim::IrHidFlashBlocks("SIMSPENT1", 79);
    auto& b = Plug("", "spent", &desc);
    int seq = Connect();
    ASSERT_GE(seq, 0);
    CONNECTINFO& ci = g_cPool.ConInfo[seq];
    EXPECT_EQ(ci.FlashUsedTimes, 79);
    CALPOINT first[17], second[17];
    Shifted(1000, first);
    Shifted(2000, second);
    // the 80th save reaches the flash
    Pub_SaveCalibrateParm(ci.comNo, 17, first, 0);
    ASSERT_EQ(SaveHIDCalibrateInfoToFlash_Start(seq), 0);
    EXPECT_EQ(ci.FlashUsedTimes, 80);
    ASSERT_TRUE(WaitFor([seq] { return SaveHIDCalibrateInfoToFlash_Status(seq) != 1; }, 5000));
    EXPECT_EQ(SaveHIDCalibrateInfoToFlash_Status(seq), 0);
    EXPECT_EQ(b.Engine().Block(0x40)[0], 80);
    // the next one is refused by the flash and kept in the settings
    Pub_SaveCalibrateParm(ci.comNo, 17, second, 0);
    ASSERT_EQ(SaveHIDCalibrateInfoToFlash_Start(seq), 0);
    EXPECT_EQ(SaveHIDCalibrateInfoToFlash_Status(seq), 0);
    EXPECT_EQ(ci.FlashUsedTimes, 80);
    // plugged in again: the newest calibration maps, not the flash's
    seq = Replug(b);
    ASSERT_GE(seq, 0);
    EXPECT_EQ(g_cPool.ConInfo[seq].FlashUsedTimes, 80);
    EXPECT_TRUE(SamePoints(g_cPool.CalInfo[seq].CalPoints, second));
    EXPECT_EQ(g_cPool.CalInfo[seq].IsCalibrateOK, 1);
    // a board whose flash still takes saves keeps using its flash copy
    g_stCfgCalibrateParm.savePos = 0;
    TearDown();
    SetUp();
    boardsim::BOARDDESC fresh = *boardsim::FindFamily("irhid");
    fresh.flashImage = boardsim::IrHidFlashBlocks("SIMSPENT1", 3);
    Plug("", "fresh", &fresh);
    seq = Connect();
    ASSERT_GE(seq, 0);
    CALPOINT flash[17];
    Shifted(0, flash);
    EXPECT_TRUE(SamePoints(g_cPool.CalInfo[seq].CalPoints, flash));
}

// A new calibration saved while the board writes the previous one is not
// lost: the thread leaves the request pending and writes the newer one.
TEST_F(CWriteBackRoad, SaveAskedAgainDuringItsWriteIsWrittenToo) {
    g_stCfgCalibrateParm.savePos = 0;
    boardsim::BOARDDESC desc = *boardsim::FindFamily("irhid");
    desc.flashImage = boardsim::IrHidFlashBlocks("SIMAGAIN1", 10);
    desc.protocol = [](const boardsim::BOARDDESC&) { return std::make_shared<CRaiseAgain>(); };
    auto& b = Plug("", "again", &desc);
    const int seq = Connect();
    ASSERT_GE(seq, 0);
    CONNECTINFO& ci = g_cPool.ConInfo[seq];
    CALPOINT first[17], second[17];
    Shifted(1000, first);
    Shifted(2000, second);
    CRaiseAgain::s_fnHook = [&ci, seq, &second] {
        Pub_SaveCalibrateParm(ci.comNo, 17, second, 0);
        SaveHIDCalibrateInfoToFlash_Start(seq);
    };
    Pub_SaveCalibrateParm(ci.comNo, 17, first, 0);
    ASSERT_EQ(SaveHIDCalibrateInfoToFlash_Start(seq), 0);
    ASSERT_TRUE(WaitFor([] { return !CRaiseAgain::s_fnHook; }, 5000));
    ASSERT_TRUE(WaitFor([seq] { return SaveHIDCalibrateInfoToFlash_Status(seq) != 1; }, 5000));
    EXPECT_EQ(SaveHIDCalibrateInfoToFlash_Status(seq), 0);
    EXPECT_EQ(ci.FlashUsedTimes, 12);
    const std::vector<uint8_t> blk = b.Engine().Block(0x40);
    EXPECT_EQ(blk[0], 12);
    EXPECT_EQ(blk[1] * 256 + blk[2], second[0].x);  // the newer points are in the flash
    CRaiseAgain::s_fnHook = nullptr;
}
