// The device test of a raw-data frame (board type 13): the frame is
// registered and its raw-data threads feed the value tables; a start that
// would start no thread fails and leaves the pool empty.
#include "devices/IRMultTest.h"
#include "tests/devices/BoardFixture.h"
#include "tests/irbulk/IrBulkFixture.h"

#include <QTemporaryDir>
#include <memory>

namespace {
class CIrTestBulk : public CBoardTest {
protected:
    void SetUp() override {
        CBoardTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        m_szOldSim = getenv("TOUCHHUB_SIM_DIR") ? getenv("TOUCHHUB_SIM_DIR") : "";
        setenv("TOUCHHUB_SIM_DIR", m_dir.path().toUtf8().constData(), 1);
        Plat_SetUsb(nullptr);
        IRMBULK_SetTubeSources(TestDesignSource, TestFlashSource);
        IREngine_ResetAll();
        IRMULTTest_Reset();
        g_stCfgLED.usebulk = 1;
        g_stCfgLED.usepcbcfg = 1;
        snprintf(g_stCfgLED.pcbcfgname, sizeof(g_stCfgLED.pcbcfgname), "%s", IRBULK_SIM_DESIGN);
    }
    void TearDown() override {
        if (m_stream) m_stream->Stop();
        CBoardTest::TearDown();
        IRMBULK_SetTubeSources(nullptr, nullptr);
        IREngine_ResetAll();
        IRMULTTest_Reset();
        if (m_szOldSim.empty()) unsetenv("TOUCHHUB_SIM_DIR");
        else setenv("TOUCHHUB_SIM_DIR", m_szOldSim.c_str(), 1);
    }
    QTemporaryDir m_dir;
    std::string m_szOldSim;
    std::unique_ptr<boardsim::CIrBulkStream> m_stream;
};
}  // namespace

TEST_F(CIrTestBulk, RawDataThreadsFeedTheTablesAndADeadSenderShows) {
    const int dead = 30;  // a sender on the top side, seen by receivers of the tables' first 60
    auto& b = Plug("irbulk", "t13");
    m_stream = std::make_unique<boardsim::CIrBulkStream>(b.Engine(), m_dir.path().toStdString(), "t13");
    m_stream->SetSteps({{{}, 600000}}, false);
    boardsim::IRBULKFAULT f;
    f.kind = boardsim::IrBulkFault::Dead;
    f.after = dead;
    m_stream->AddFault(f);
    ASSERT_EQ(0, m_stream->Start());
    IRMULTTESTINFO info;
    ASSERT_EQ(0, IRMULTDeviceTest_Start(100, &info));
    EXPECT_EQ(13, info.boardType);
    EXPECT_STREQ(IRBULK_SIM_DESIGN, info.szFwName);
    const int seq = g_cPool.GetFirstUsedSeq();
    ASSERT_GE(seq, 0);
    EXPECT_EQ(0xAA, g_cPool.ConInfo[seq].bulkFlag);
    // the tables fill once the baseline is taken
    ASSERT_TRUE(WaitFor(
        [] {
            IRMULTTESTVALUES t;
            IRMULTTest_SnapshotValues(&t);
            return !t.cur[0].empty() && !t.cur[59].empty();
        },
        15000));
    IRMULTTESTVALUES v;
    IRMULTTest_SnapshotValues(&v);
    int seen = 0;
    for (int r = 0; r < 60; ++r)
        for (const auto& kv : v.cur[static_cast<size_t>(r)]) {
            if (kv.first == dead) {
                ++seen;
                EXPECT_LT(kv.second, 20) << "receiver " << r;
            } else {
                EXPECT_GT(kv.second, 100) << "receiver " << r << " sender " << kv.first;
            }
        }
    EXPECT_GT(seen, 0);
    // the receive and processing threads end at once; the control thread of a
    // design-source frame only after its 30 s of silence, so the fixture ends it
    IRMULTDeviceTest_Stop();
}

TEST_F(CIrTestBulk, AStartThatStartsNoThreadFailsAndUnregisters) {
    struct CASE {
        const char* what;
        bool noBulkFlag;
        bool poolFull;
    } cases[] = {
        {"bulk flag not AA", true, false},
        {"registration refused: pool full", false, true},
    };
    for (const CASE& c : cases) {
        m_boards.clear();
        HID_ResetDevTables();
        Pool_ResetForTest();
        boardsim::BOARDDESC d = *boardsim::FindFamily("irbulk");
        if (c.noBulkFlag) d.bulkFlag = 0;
        Plug("irbulk", "t13", &d);
        if (c.poolFull)
            for (int i = 0; i < MAX_BOARD_NUM; ++i) {
                CALPOINT pts[17];
                IdentityCalPoints(pts);
                ASSERT_GE(Connect(700 + i, BOARDTYPE_IR, pts), 0) << i;
            }
        const int before = g_cPool.m_nTotalNum;
        IRMULTTESTINFO info;
        EXPECT_EQ(1, IRMULTDeviceTest_Start(100, &info)) << c.what;
        EXPECT_EQ(before, g_cPool.m_nTotalNum) << c.what;
        int st = -1;
        IRMULTTest_GetConnectStatus(&st);
        EXPECT_EQ(0, st) << c.what;
        EXPECT_EQ(-1, g_anDevCtrl[DEVCTRL_IRTEST_STOP].load()) << c.what;
    }
}

// The flash source end to end: a frame with its layout in flash, a dead
// sender and a weak receiver, seen through the engine's value tables.
TEST_F(CIrTestBulk, FlashLayoutFrameShowsDeadSenderAndWeakReceiver) {
    IRMBULK_SetTubeSources(TestDesignSource, nullptr);  // the real flash source
    g_stCfgLED.usepcbcfg = 0;
    const int dead = 75, weak = 20;  // a sender of the right side, a receiver of the right side
    auto& b = Plug("irbulk-flash", "t13f");
    m_stream = std::make_unique<boardsim::CIrBulkStream>(b.Engine(), m_dir.path().toStdString(), "t13f");
    m_stream->SetSteps({{{}, 600000}}, false);
    boardsim::IRBULKFAULT f;
    f.kind = boardsim::IrBulkFault::Dead;
    f.after = dead;
    m_stream->AddFault(f);
    f.kind = boardsim::IrBulkFault::Weak;
    f.after = weak;
    m_stream->AddFault(f);
    ASSERT_EQ(0, m_stream->Start());
    IRMULTTESTINFO info;
    ASSERT_EQ(0, IRMULTDeviceTest_Start(100, &info));
    ASSERT_TRUE(WaitFor(
        [] {
            IRMULTTESTVALUES t;
            IRMULTTest_SnapshotValues(&t);
            return !t.cur[0].empty() && !t.cur[49].empty();
        },
        15000));
    IRMULTTESTVALUES v;
    IRMULTTest_SnapshotValues(&v);
    boardsim::CIrFrameGen gen(boardsim::IrBulkLayoutOf("irbulk-flash"), 1);
    int seen = 0;
    for (int r = 0; r < gen.RcvNum(); ++r) {
        int first, last;
        gen.RcvWindow(r, &first, &last);
        ASSERT_EQ(static_cast<size_t>(last - first + 1), v.cur[static_cast<size_t>(r)].size()) << r;
        long sum = 0;
        for (const auto& kv : v.cur[static_cast<size_t>(r)]) {
            if (kv.first == dead) {
                ++seen;
                EXPECT_LT(kv.second, 20) << "receiver " << r;
            } else {
                sum += kv.second;
            }
        }
        const long mean = sum / (last - first + 1 - (first <= dead && dead <= last ? 1 : 0));
        if (r == weak)
            EXPECT_LT(mean, 80) << "receiver " << r;
        else
            EXPECT_GT(mean, 120) << "receiver " << r;
    }
    EXPECT_GT(seen, 0);
    // with the flash source the control thread ends after 2000 ms without
    // data, frees the pool slot and sets the stop entry back
    IRMULTDeviceTest_Stop();
    EXPECT_TRUE(WaitFor([] { return g_anDevCtrl[DEVCTRL_IRTEST_STOP].load() == -1; }, 15000));
    EXPECT_TRUE(WaitFor([] { return g_cPool.m_nTotalNum == 0; }, 5000));
    int st = -1;
    IRMULTTest_GetConnectStatus(&st);
    EXPECT_EQ(0, st);
}
