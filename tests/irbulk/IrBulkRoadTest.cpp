// A simulated raw-data frame found by the real scan and served by the real
// threads in real time: the probe keeps its bulk flag, the control thread
// puts it into bulk transport and switches the data kind, a contact streamed
// on the bulk interface moves the pointer and lifts, and a stream that goes
// silent gets 04 FF and the board disconnected.
#include "tests/devices/BoardFixture.h"
#include "tests/irbulk/IrBulkFixture.h"

#include <cmath>
#include <cstdio>

namespace {

class CIrBulkRoad : public CBoardTest {
protected:
    void SetUp() override {
        CBoardTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        m_szOldSim = getenv("TOUCHHUB_SIM_DIR") ? getenv("TOUCHHUB_SIM_DIR") : "";
        setenv("TOUCHHUB_SIM_DIR", m_dir.path().toUtf8().constData(), 1);
        Plat_SetUsb(nullptr);
        IRMBULK_SetTubeSources(TestDesignSource, TestFlashSource);
        IREngine_ResetAll();
        g_anDevCtrl[12] = -1;
        g_stCfgLED.usebulk = 1;
        // the flash path: a silence limit of 2000 ms
        g_stCfgLED.usepcbcfg = 0;
    }
    void TearDown() override {
        // the stream serves the simulated board: stop it before the board goes
        if (m_stream) m_stream->Stop();
        CBoardTest::TearDown();
        IRMBULK_SetTubeSources(nullptr, nullptr);
        IREngine_ResetAll();
        if (m_szOldSim.empty()) unsetenv("TOUCHHUB_SIM_DIR");
        else setenv("TOUCHHUB_SIM_DIR", m_szOldSim.c_str(), 1);
    }
    int CountOf(const char* what) {
        int n = 0;
        for (const std::string& e : Events()) n += e.find(what) != std::string::npos ? 1 : 0;
        return n;
    }
    QTemporaryDir m_dir;
    std::string m_szOldSim;
    std::unique_ptr<boardsim::CIrBulkStream> m_stream;
};
}  // namespace

TEST_F(CIrBulkRoad, ContactMovesThePointerThenSilenceDisconnects) {
    g_nDeviceScanPeriodMs = 100;
    auto& b = Plug("irbulk", "road");
    m_stream = std::make_unique<boardsim::CIrBulkStream>(b.Engine(), m_dir.path().toStdString(), "road");
    // quiet frames for the baseline, a stroke along the middle, the lift
    std::vector<boardsim::IRBULKSIMSTEP> steps{{{}, 1200}};
    for (int i = 0; i <= 60; ++i) steps.push_back({{{400.0 + 650.0 * i / 60, 425}}, 10});
    steps.push_back({{}, 600000});
    m_stream->SetSteps(steps, false);
    ASSERT_EQ(m_stream->Start(), 0);
    ASSERT_EQ(DeviceScan_Start(), 1);
    ASSERT_TRUE(WaitFor([this] { return CountOf("LEFTUP") > 0; }, 15000));
    const int seq = g_cPool.GetFirstUsedSeq();
    ASSERT_GE(seq, 0);
    EXPECT_EQ(g_cPool.ConInfo[seq].boardType, 13);
    EXPECT_EQ(g_cPool.ConInfo[seq].bulkFlag, 0xAA);
    EXPECT_EQ(FlashAsked(), 1);
    EXPECT_EQ(b.Engine().WorkMode(), 0xAA);
    bool switched = false;
    for (const auto& r : b.Engine().HostReports())
        if (r.size() >= 4 && r[0] == 0x05 && r[1] == 0x06 && r[2] == 0x01 && r[3] == 0x00) switched = true;
    EXPECT_TRUE(switched);
    std::string buttons;
    bool down = false;
    int downMoves = 0;
    for (const std::string& e : Events()) {
        int x = 0, y = 0;
        if (sscanf(e.c_str(), "SetCursorPos(%d,%d)", &x, &y) == 2 && down) {
            ++downMoves;
            // x from 400 to 1050 of 1450 frame units, y the middle (1.5 sender pitches: 24 px)
            EXPECT_NEAR(y, 540, 24);
            EXPECT_GE(x, 1920 * 400 / 1450 - 24);
            EXPECT_LE(x, 1920 * 1050 / 1450 + 24);
        } else if (e.find("LEFTDOWN") != std::string::npos) {
            down = true;
            buttons += "D";
        } else if (e.find("LEFTUP") != std::string::npos) {
            down = false;
            buttons += "U";
        }
    }
    EXPECT_EQ(buttons, "DU");
    EXPECT_GE(downMoves, 20);
    // the stream goes silent: 04 FF and the board leaves the pool
    m_stream->AddFault({boardsim::IrBulkFault::Silence, 0, -1});
    ASSERT_TRUE(WaitFor([] { return g_cPool.m_nTotalNum == 0; }, 8000));
    EXPECT_EQ(b.Engine().Resets(), 1);
}

// A stream that stops while a contact is down (the frame stalls or is pulled)
// lifts the button long before the silence limit ends the board.
TEST_F(CIrBulkRoad, StreamStoppingMidStrokeLiftsTheButtonWhileTheBoardStays) {
    g_nDeviceScanPeriodMs = 100;
    auto& b = Plug("irbulk", "stall");
    m_stream = std::make_unique<boardsim::CIrBulkStream>(b.Engine(), m_dir.path().toStdString(), "stall");
    // quiet frames for the baseline, then a contact sweeping to and fro for 6 s
    std::vector<boardsim::IRBULKSIMSTEP> steps{{{}, 1200}};
    for (int i = 0; i < 600; ++i) steps.push_back({{{500.0 + 4.0 * (i % 100 < 50 ? i % 50 : 50 - i % 50), 425}}, 10});
    m_stream->SetSteps(steps, false);
    ASSERT_EQ(m_stream->Start(), 0);
    ASSERT_EQ(DeviceScan_Start(), 1);
    ASSERT_TRUE(WaitFor([this] { return CountOf("LEFTDOWN") > 0; }, 15000));
    ASSERT_EQ(CountOf("LEFTUP"), 0);
    m_stream->SetPaused(true);
    const int t0 = Pub_GetTickMs();
    ASSERT_TRUE(WaitFor([this] { return CountOf("LEFTUP") > 0; }, 3000)) << "the button stayed down";
    // the lift comes from the stopped stream (500 ms), not from the board's end
    EXPECT_LT(Pub_TickDiff(Pub_GetTickMs(), t0), 2500);
    EXPECT_EQ(g_cPool.m_nTotalNum, 1);
}
