// Simulated EM pen boards, one-HID EM+IR boards and EM+IR pairs found by the
// real scan and read by their threads: each connects in its second scan
// cycle with its flash calibration, answers heart beats, and its script
// reaches the pipeline with the right pen ids, pen types and parm1.
#include "store/ServerConfig.h"
#include "devices/EmHid.h"
#include "pipeline/PubCom.h"
#include "tests/devices/BoardFixture.h"
#include "tests/serial/SerialTestSupport.h"
#include "tools/boardsim/BoardSimEm.h"

#include <QObject>

extern int g_nCombinedBoardState[MAX_BOARD_NUM];

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {
class CEmRoad : public CBoardTest {
protected:
    void SetUp() override {
        CBoardTest::SetUp();
        EMHID_ResetPairState();
        g_nDeviceScanPeriodMs = 100;
    }
    void TearDown() override {
        CBoardTest::TearDown();
        EMHID_ResetPairState();
    }
    // Plugs the family with the script installed (played once set).
    boardsim::CSimHidBoard& PlugScript(const char* family, const char* script, const char* name) {
        boardsim::BOARDDESC desc = *boardsim::FindFamily(family);
        std::vector<boardsim::EMSTEP> steps;
        EXPECT_EQ(boardsim::LoadEmScript(script, steps), 0);
        boardsim::EmInstall(desc, steps, m_vStroke);
        m_nReports = 0;
        for (const boardsim::EMSTEP& st : steps) m_nReports += boardsim::EmStepReport(desc, st).empty() ? 0 : 1;
        return Plug(family, name, &desc);
    }
    // The pen ids and types the decoder handed on, runs of equal pairs counted once.
    std::vector<std::pair<int, int>> Runs() {
        std::vector<std::pair<int, int>> v;
        for (const CURSORDATA& d : m_tap.Points())
            if (v.empty() || v.back() != std::make_pair(d.penID, d.penType)) v.emplace_back(d.penID, d.penType);
        return v;
    }
    std::vector<boardsim::STROKEPOINT> m_vStroke;
    int m_nReports = 0;  // reports the script sends
    CRecordingTap m_tap;
};
}  // namespace

TEST_F(CEmRoad, EveryFamilyConnectsInItsSecondScanCycleAndAnswersHeartBeats) {
    struct CASE {
        const char* family;
        int boardType;
        int subType;
    };
    const CASE cases[] = {{"emhid", 1, 0x116}, {"emhid64", 10, 0x116}, {"emhid-ar", 2, 0x116}, {"emirhid", 7, 0x116}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.family);
        auto& b = Plug(c.family, "road");
        const int before = g_nDeviceScanCycles.load();
        ASSERT_EQ(DeviceScan_Start(), 1);
        ASSERT_TRUE(WaitFor([] { return g_cPool.m_nTotalNum == 1; }, 10000));
        EXPECT_EQ(g_nDeviceScanCycles.load() - before, 2);
        // the system's pen collection beside the board's is no board
        EXPECT_EQ(g_com_strlistHidDevName.size(), 1u);
        const int seq = g_cPool.GetFirstUsedSeq();
        ASSERT_GE(seq, 0);
        EXPECT_EQ(g_cPool.ConInfo[seq].boardType, c.boardType);
        EXPECT_EQ(g_cPool.ConInfo[seq].subType, c.subType);
        EXPECT_TRUE(WaitFor([&b] { return b.Engine().WorkMode() == 0; }, 3000));
        EXPECT_EQ(g_cPool.CalInfo[seq].IsCalibrateOK, 1);  // the flash calibration
        // a heart beat every second, each answered
        ASSERT_TRUE(WaitFor([&b] { return boardsim::EmReplies(b.Engine()) >= 2; }, 4000));
        EXPECT_LE(boardsim::EmBeatsSent(b.Engine()) - boardsim::EmReplies(b.Engine()), 1);
        EXPECT_EQ(g_cPool.m_nTotalNum, 1);
        DeviceScan_Stop();
        StopBoards();
        EXPECT_EQ(b.Engine().WorkMode(), 2);
        m_boards.clear();
        HidScan_Reset();
    }
}

TEST_F(CEmRoad, ScriptsReachThePipelineWithPenIdsTypesAndFrequencies) {
    struct CASE {
        const char* family;
        const char* script;
        std::vector<std::pair<int, int>> runs;  // pen id, pen type
        int downFreq;
    };
    const CASE cases[] = {
        {"emhid", "stroke", {{1, 1}, {1, 3}, {1, 4}, {1, 3}}, 6800},
        {"emhid64", "pens", {{1, 3}, {1, 1}, {1, 4}, {1, 6}, {2, 3}, {2, 1}, {1, 11}, {1, 13}}, 11600},
        {"emirhid", "pens", {{1, 3}, {1, 1}, {1, 4}, {1, 6}, {2, 3}, {2, 1}, {1, 11}, {1, 13}}, 22080},
        {"emhid", "faults", {{1, 1}}, 6800},  // the frame with byte 3 7A is not decoded
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + c.script);
        auto& b = PlugScript(c.family, c.script, "road");
        ASSERT_EQ(DeviceScan_Start(), 1);
        ASSERT_TRUE(WaitFor([] { return g_cPool.m_nTotalNum == 1; }, 10000));
        m_tap.Clear();
        b.Engine().SetStroke(m_vStroke, false);
        ASSERT_TRUE(WaitFor([&b, this] { return b.Engine().TouchReports() >= m_nReports; }, 15000));
        EXPECT_TRUE(WaitFor([this] { return !m_tap.PenLefts().empty(); }, 3000))
            << m_tap.Points().size() << " points";
        EXPECT_EQ(Runs(), c.runs);
        for (const CURSORDATA& d : m_tap.Points())
            if (d.penID == 1 && d.penType == 1) {
                EXPECT_EQ(d.parm1, c.downFreq);
            }
        if (std::string(c.script) == "faults") {
            EXPECT_EQ(m_tap.Points().size(), 4u);
        }
        DeviceScan_Stop();
        StopBoards();
        m_boards.clear();
        HidScan_Reset();
    }
}

TEST_F(CEmRoad, PressurePenTurnsRoverAtItsFifthLowPressurePoint) {
    g_stCfgCommon.rover = 1;
    g_stCfgCommon.threshold = 100;
    auto& b = PlugScript("emhid-ar", "pressure", "ar");
    ASSERT_EQ(DeviceScan_Start(), 1);
    ASSERT_TRUE(WaitFor([] { return g_cPool.m_nTotalNum == 1; }, 10000));
    std::mutex lock;
    std::vector<TESTPOINTINFO> pts;
    QObject ctx;
    QObject::connect(&g_cPubCom, &PUBComClass::GetTestPoint, &ctx,
                     [&](int, int, TESTPOINTINFO t) {
                         std::lock_guard<std::mutex> g(lock);
                         pts.push_back(t);
                     },
                     Qt::DirectConnection);
    Pub_StartTestMode();
    b.Engine().SetStroke(m_vStroke, false);
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> g(lock);
        return pts.size() >= 21;
    }, 10000));
    Pub_EndTestMode();
    std::lock_guard<std::mutex> g(lock);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(pts[i].parm1, 20) << i;
        EXPECT_EQ(pts[i].penType, i < 4 ? 1 : 15) << i;  // four held, the fifth the rover's test kind
    }
    for (size_t i = 7; i < 21; ++i) {
        EXPECT_EQ(pts[i].parm1, 200) << i;
        EXPECT_EQ(pts[i].penType, 1) << i;
    }
}

TEST_F(CEmRoad, PairRunsBothHalvesAndKeepsTheIrHalfWhenTheEmBoardGoes) {
    auto& ir = Plug("emir-pair-ir", "pair-ir");
    auto& em = PlugScript("emir-pair-em", "stroke", "pair-em");
    ASSERT_EQ(DeviceScan_Start(), 1);
    ASSERT_TRUE(WaitFor([] { return g_com_nEmirHalves.load() == 2; }, 15000));
    ASSERT_EQ(g_cPool.m_nTotalNum, 1);
    const int seq = g_cPool.GetFirstUsedSeq();
    EXPECT_EQ(g_cPool.ConInfo[seq].boardType, 11);
    EXPECT_EQ(std::string(g_cPool.ConInfo[seq].sDeviceName), ir.Path());
    EXPECT_EQ(g_nCombinedBoardState[seq], 2);  // "EMIR"
    EXPECT_EQ(ir.Engine().WorkMode(), 3);
    EXPECT_EQ(em.Engine().WorkMode(), 0);
    // the EM board's pen reaches the pipeline under the pair's comNo
    em.Engine().SetStroke(m_vStroke, false);
    ASSERT_TRUE(WaitFor([this] { return m_tap.Points().size() > 40; }, 5000));
    EXPECT_EQ(m_tap.m_vPointComNo.front(), g_cPool.ConInfo[seq].comNo);
    ASSERT_TRUE(WaitFor([&em] { return boardsim::EmReplies(em.Engine()) >= 1; }, 3000));
    // the EM board goes: after 6000 ms the IR half runs alone
    em.Unplug();
    ASSERT_TRUE(WaitFor([] { return g_com_nEmirRemain.load() == 0; }, 9000));
    EXPECT_EQ(g_com_nEmirHalves.load(), 1);
    EXPECT_EQ(g_cPool.m_nTotalNum, 1);
    EXPECT_EQ(g_nCombinedBoardState[seq], 0);  // "(EM)IR"
    // the stop ends the remaining half too
    DeviceScan_Stop();
    StopBoards();
    EXPECT_EQ(g_com_nEmirIrRunning.load(), 0);
    EXPECT_EQ(ir.Engine().WorkMode(), 2);
}

TEST_F(CEmRoad, StrokeThenHoverThenSideButtonGivesOneLeftAndOneRightClick) {
    auto& b = PlugScript("emhid", "stroke", "road");
    ASSERT_EQ(DeviceScan_Start(), 1);
    ASSERT_TRUE(WaitFor([] { return g_cPool.m_nTotalNum == 1; }, 10000));
    ASSERT_TRUE(WaitFor([&b] { return b.Engine().WorkMode() == 0; }, 3000));
    m_input.Clear();
    b.Engine().SetStroke(m_vStroke, false);
    ASSERT_TRUE(WaitFor([&b, this] { return b.Engine().TouchReports() >= m_nReports; }, 15000));
    // the side button's click is the stroke's end
    ASSERT_TRUE(WaitFor([this] {
        for (const std::string& e : Events())
            if (e.find("RIGHTUP") != std::string::npos) return true;
        return false;
    }, 3000));
    RunFor(300);  // nothing more comes
    int left = 0, right = 0;
    std::string all;
    for (const std::string& e : Events()) {
        left += e.find("LEFTDOWN") != std::string::npos ? 1 : 0;
        right += e.find("RIGHTDOWN") != std::string::npos ? 1 : 0;
        if (e.find("mouse_event") != std::string::npos) all += e + " ";
    }
    EXPECT_EQ(left, 1) << all;
    EXPECT_EQ(right, 1) << all;
}
