// Simulated linear-CCD and capacitive boards and the smart-pen receiver found
// by the real scans and read by their real threads: strokes reach the pointer,
// heart beats keep a board, silence and a board that vanishes mid-stroke let
// every pen go, and the receiver comes back after an unplug.
#include "devices/IRMultHid.h"
#include "boardservices/SmartPenScan.h"
#include "tests/devices/BoardFixture.h"
#include "tools/boardsim/BoardSimCcdCap.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {
std::mutex g_mtxPoints;
std::vector<CURSORDATA> g_vPoints;
void RecordPoint(int comNo, CURSORDATA d) {
    {
        std::lock_guard<std::mutex> g(g_mtxPoints);
        g_vPoints.push_back(d);
    }
    Pub_ProcessCursorData(comNo, d);
}
std::vector<CURSORDATA> Points() {
    std::lock_guard<std::mutex> g(g_mtxPoints);
    return g_vPoints;
}
std::mutex g_mtxKeys;
std::vector<int> g_vKeys;
int RecordKey(int k) {
    std::lock_guard<std::mutex> g(g_mtxKeys);
    g_vKeys.push_back(k);
    return 0;
}

class CCcdCapRoad : public CBoardTest {
protected:
    void SetUp() override {
        CBoardTest::SetUp();
        for (int s = 0; s <= MAX_BOARD_NUM; ++s) IRMULTHID_ResetDecoder(s);
        IRMULTSINKS k;
        k.point = RecordPoint;
        IRMULTHID_SetSinks(k);
        std::lock_guard<std::mutex> g(g_mtxPoints);
        g_vPoints.clear();
        g_nDeviceScanPeriodMs = 100;
    }
    void TearDown() override {
        SmartPenDeviceScan_Stop(1);
        SmartPen_Reset();
        CBoardTest::TearDown();
        IRMULTHID_SetSinks(IRMULTSINKS());
    }
    boardsim::CSimHidBoard& PlugStroke(const char* family, const char* script, bool bLoop = false,
                                       uint32_t id = 0) {
        boardsim::BOARDDESC d = *boardsim::FindFamily(family);
        if (id) d.handshakeId = id;
        auto& b = Plug(family, "road", &d);
        std::vector<boardsim::STROKEPOINT> stroke;
        EXPECT_EQ(boardsim::LoadScript(script, stroke), 0);
        b.Engine().SetStroke(stroke, bLoop);
        m_nSteps = static_cast<int>(stroke.size());
        return b;
    }
    int CountOf(const char* what) {
        int n = 0;
        for (const std::string& e : Events()) n += e.find(what) != std::string::npos ? 1 : 0;
        return n;
    }
    int m_nSteps = 0;
};
}  // namespace

TEST_F(CCcdCapRoad, CapacitiveTwoFingerStrokeMovesThePointerWithContactOne) {
    auto& b = PlugStroke("cap", "twofinger");
    ASSERT_EQ(DeviceScan_Start(), 1);
    ASSERT_TRUE(WaitFor([&b, this] { return b.Engine().TouchReports() == m_nSteps; }, 15000));
    ASSERT_TRUE(WaitFor([this] { return CountOf("LEFTUP") > 0; }, 2000));
    const int seq = g_cPool.GetFirstUsedSeq();
    ASSERT_GE(seq, 0);
    EXPECT_EQ(g_cPool.ConInfo[seq].boardType, 15);
    EXPECT_EQ(b.Engine().WorkMode(), 3);
    std::string buttons;
    bool down = false;
    int downMoves = 0;
    for (const std::string& e : Events()) {
        int x = 0, y = 0;
        if (sscanf(e.c_str(), "SetCursorPos(%d,%d)", &x, &y) == 2 && down) {
            ++downMoves;
            // contact 1 runs along y = 24000 from x = 16384 to 49152
            EXPECT_NEAR(y, 1080.0 * 24000 / 65536, 2);
            EXPECT_GE(x, 1920.0 * 16384 / 65536 - 2);
            EXPECT_LE(x, 1920.0 * 49152 / 65536 + 2);
        } else if (e.find("LEFTDOWN") != std::string::npos) {
            down = true;
            buttons += "D";
        } else if (e.find("LEFTUP") != std::string::npos) {
            down = false;
            buttons += "U";
        }
    }
    EXPECT_EQ(buttons, "DU");
    EXPECT_GE(downMoves, 60);
    // every report reached the pipeline: two contacts per step, none lost
    int ones = 0, twos = 0;
    for (const CURSORDATA& p : Points()) {
        ones += p.penID == 1 ? 1 : 0;
        twos += p.penID == 2 ? 1 : 0;
    }
    EXPECT_EQ(ones, m_nSteps);
    EXPECT_EQ(twos, m_nSteps);
}

TEST_F(CCcdCapRoad, LinearCcdBoardsConnectAndReportTheirRecords) {
    struct CASE {
        const char* family;
        uint32_t id;
        int boardType;
        int workMode;  // the board's work mode while read
        const char* script;
        int contacts;  // contacts per report that reach the pipeline
    };
    const CASE cases[] = {
        {"lxccd", 0, 9, 3, "twofinger", 2},
        {"lxccd14", 0, 14, 3, "tenfinger", 5},
        {"lxccd14", 0x20120815, 14, 2, "twofinger", 2},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.id));
        {
            std::lock_guard<std::mutex> g(g_mtxPoints);
            g_vPoints.clear();
        }
        auto& b = PlugStroke(c.family, c.script, false, c.id);
        ASSERT_EQ(DeviceScan_Start(), 1);
        ASSERT_TRUE(WaitFor([&b, this] { return b.Engine().TouchReports() == m_nSteps; }, 15000));
        // (a type-9 board has no calibration in flash: its points are checked where they leave the decoder)
        ASSERT_TRUE(WaitFor([this, &c] { return static_cast<int>(Points().size()) >= c.contacts * m_nSteps; }, 2000));
        const int seq = g_cPool.GetFirstUsedSeq();
        ASSERT_GE(seq, 0);
        EXPECT_EQ(g_cPool.ConInfo[seq].boardType, c.boardType);
        EXPECT_EQ(b.Engine().WorkMode(), c.workMode);
        std::vector<int> perId(11, 0);
        for (const CURSORDATA& p : Points())
            if (p.penID >= 1 && p.penID <= 10) ++perId[static_cast<size_t>(p.penID)];
        for (int id = 1; id <= 10; ++id) EXPECT_EQ(perId[static_cast<size_t>(id)], id <= c.contacts ? m_nSteps : 0) << id;
        DeviceScan_Stop();
        StopBoards();
        m_boards.clear();
        HidScan_Reset();
        m_input.Clear();
    }
}

TEST_F(CCcdCapRoad, HeartBeatsKeepABoardSilenceAndVanishingLetItGo) {
    // a board that only beats stays; each beat is answered
    auto& b = PlugStroke("cap", "idle");
    ASSERT_EQ(DeviceScan_Start(), 1);
    ASSERT_TRUE(WaitFor([] { return g_cPool.m_nTotalNum == 1; }, 10000));
    ASSERT_TRUE(WaitFor([&b] { return b.Engine().HeartBeats() >= 3; }, 5000));
    EXPECT_EQ(g_cPool.m_nTotalNum, 1);
    // mid-stroke it vanishes: the pointer's button goes up at once
    std::vector<boardsim::STROKEPOINT> stroke;
    ASSERT_EQ(boardsim::LoadScript("line", stroke), 0);
    stroke.pop_back();  // no lift
    b.Engine().SetStroke(stroke, true);
    ASSERT_TRUE(WaitFor([this] { return CountOf("LEFTDOWN") > 0; }, 3000));
    b.Unplug();
    const int64_t gone = NowMs();
    ASSERT_TRUE(WaitFor([this] { return CountOf("LEFTUP") > 0; }, 1000));
    EXPECT_LT(NowMs() - gone, 300);
    ASSERT_TRUE(WaitFor([] { return g_cPool.m_nTotalNum == 0; }, 9000));
}

TEST_F(CCcdCapRoad, SilentBoardGoesAfter6000ms) {
    auto& b = PlugStroke("lxccd", "idle");
    boardsim::CcdCapSetHeartBeatMs(b.Engine(), 0);
    ASSERT_EQ(DeviceScan_Start(), 1);
    ASSERT_TRUE(WaitFor([] { return g_cPool.m_nTotalNum == 1; }, 10000));
    const int64_t connected = NowMs();
    DeviceScan_Stop();  // the scan would find the board again at once
    ASSERT_TRUE(WaitFor([] { return g_cPool.m_nTotalNum == 0; }, 9000));
    EXPECT_GE(NowMs() - connected, 5500);
    EXPECT_EQ(b.Engine().WorkMode(), 2);  // left in no-driver mode
}

TEST_F(CCcdCapRoad, SmartPenReceiverIsServedAndComesBackAfterAnUnplug) {
    SmartPen_SetKeyHandler(RecordKey);
    boardsim::BOARDDESC d = *boardsim::FindFamily("smartpen");
    ASSERT_TRUE(boardsim::SmartPenSetKeys(d, "3,1"));
    auto& b = Plug("smartpen", "pen", &d);
    boardsim::CSmartPenSim& pen = *boardsim::SmartPenOf(b.Engine());
    ASSERT_EQ(SmartPenDeviceScan_Start(), 1);
    ASSERT_TRUE(WaitFor([&pen] { return pen.WorkModes() == 1 && pen.KeysSent() == 2; }, 5000));
    ASSERT_TRUE(WaitFor([] {
        std::lock_guard<std::mutex> g(g_mtxKeys);
        return g_vKeys.size() == 2;
    }, 1000));
    EXPECT_EQ(g_vKeys, (std::vector<int>{3, 1}));
    EXPECT_EQ(pen.Handshakes(), 1);
    // unplugged: the read thread ends 6000 ms after the receiver's last report
    b.Unplug();
    ASSERT_TRUE(WaitFor([] { return g_nSmartPenThreadId.load() == 0; }, 8000));
    // back: a later rescan round connects it again
    ASSERT_EQ(b.Plug(m_sim), 0);
    ASSERT_TRUE(WaitFor([&pen] { return pen.WorkModes() == 2; }, 9000));
    EXPECT_EQ(pen.Handshakes(), 2);
    const int replies = pen.Replies();
    ASSERT_TRUE(WaitFor([&pen, replies] { return pen.Replies() > replies; }, 4000));
    // every heart beat is answered but one per connection, sent before its read thread opened the receiver
    EXPECT_LE(pen.HeartBeatsSent() - pen.Replies(), 2);
    // the scan stop ends the read thread too
    SmartPenDeviceScan_Stop(1);
    EXPECT_EQ(g_nSmartPenScanStatus.load(), SMARTPEN_SCAN_STOPPED);
    EXPECT_EQ(g_nSmartPenThreadId.load(), 0u);
}
