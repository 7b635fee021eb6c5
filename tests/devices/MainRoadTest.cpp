// A simulated IR HID board found by the scan thread, its flash calibration
// applied, its strokes turned into pointer moves and buttons on the input
// backend; a board unplugged mid-stroke leaves the button up.
#include "tests/devices/BoardFixture.h"

#include <cmath>
#include <cstdio>

namespace {
class CMainRoad : public CBoardTest {
protected:
    struct MOVE {
        int x, y;
        bool down;
    };
    // The pointer positions with the button state at each, and the button transitions.
    void Parse(std::vector<MOVE>* pMoves, std::string* pButtons) {
        bool down = false;
        for (const std::string& e : Events()) {
            int x = 0, y = 0;
            if (sscanf(e.c_str(), "SetCursorPos(%d,%d)", &x, &y) == 2) {
                pMoves->push_back({x, y, down});
            } else if (e.find("LEFTDOWN") != std::string::npos) {
                down = true;
                *pButtons += "D";
            } else if (e.find("LEFTUP") != std::string::npos) {
                down = false;
                *pButtons += "U";
            }
        }
    }
    int CountOf(const char* what) {
        int n = 0;
        for (const std::string& e : Events()) n += e.find(what) != std::string::npos ? 1 : 0;
        return n;
    }
};
}  // namespace

TEST_F(CMainRoad, LineStrokeMovesThePointerAlongTheLine) {
    g_nDeviceScanPeriodMs = 100;
    auto& b = Plug("irhid", "road");
    std::vector<boardsim::STROKEPOINT> line;
    ASSERT_EQ(boardsim::LoadScript("line", line), 0);
    b.Engine().SetStroke(line, false);
    ASSERT_EQ(DeviceScan_Start(), 1);
    ASSERT_TRUE(WaitFor([&b, &line] { return b.Engine().TouchReports() == static_cast<int>(line.size()); }, 15000));
    ASSERT_TRUE(WaitFor([this] { return CountOf("LEFTUP") > 0; }, 2000));
    std::vector<MOVE> moves;
    std::string buttons;
    Parse(&moves, &buttons);
    EXPECT_EQ(buttons, "DU");
    // every position with the button down lies on the line y = 540, x from 8000/65536 to 58000/65536 of 1920
    int downMoves = 0;
    for (const MOVE& m : moves) {
        if (!m.down) continue;
        ++downMoves;
        EXPECT_NEAR(m.y, 1080 * 32768 / 65536, 2);
        EXPECT_GE(m.x, 1920 * 8000 / 65536 - 2);
        EXPECT_LE(m.x, 1920 * 58000 / 65536 + 2);
    }
    EXPECT_GE(downMoves, 40);
    // the first stroke point is where the button went down
    ASSERT_FALSE(moves.empty());
    EXPECT_NEAR(moves.front().x, 1920 * 8000 / 65536, 2);
}

TEST_F(CMainRoad, BoardUnpluggedMidStrokeLeavesTheButtonUp) {
    g_nDeviceScanPeriodMs = 100;
    auto& b = Plug("irhid", "gone");
    std::vector<boardsim::STROKEPOINT> circle;
    ASSERT_EQ(boardsim::LoadScript("circle", circle), 0);
    circle.pop_back();  // never lifted
    b.Engine().SetStroke(circle, true);
    ASSERT_EQ(DeviceScan_Start(), 1);
    ASSERT_TRUE(WaitFor([this] { return CountOf("LEFTDOWN") > 0 && CountOf("SetCursorPos") > 60; }, 15000));
    b.Unplug();
    ASSERT_TRUE(WaitFor([this] { return CountOf("LEFTUP") > 0; }, 2000));
    // the read thread notices the missing board at its next heart beat and unregisters it
    EXPECT_TRUE(WaitFor([] { return g_cPool.m_nTotalNum == 0; }, 5000));
    std::vector<MOVE> moves;
    std::string buttons;
    Parse(&moves, &buttons);
    EXPECT_EQ(buttons, "DU");
    for (const MOVE& m : moves) {
        if (!m.down) continue;
        const double dx = m.x - 960.0, dy = m.y - 540.0;
        // circle of radius 16000/65536 of the screen: an ellipse in pixels
        const double r = std::sqrt(dx * dx / (1920.0 * 1920.0) + dy * dy / (1080.0 * 1080.0)) * 65536.0;
        const double px = std::fabs(1.0 - 16000.0 / r) * std::sqrt(dx * dx + dy * dy);  // pixels off the ellipse
        EXPECT_LE(px, 2.0) << m.x << "," << m.y;
    }
}

// A finger on the frame while the board is plugged in: the board sends touch
// reports before each answer of the connection's reads (handshake, board
// handshake, axis counts), more of them than a read's tries. The first scan
// connects the board with its real axis counts, and the finger, which goes
// on drawing, moves the pointer with the button down.
TEST_F(CMainRoad, FingerOnTheFrameWhileItIsPluggedInNeitherFailsNorIsTakenAsAnAnswer) {
    g_nDeviceScanPeriodMs = 100;
    auto& b = Plug("irhid", "finger");
    std::vector<boardsim::STROKEPOINT> circle;
    ASSERT_EQ(boardsim::LoadScript("circle", circle), 0);
    circle.pop_back();  // never lifted
    std::vector<std::vector<uint8_t>> finger;  // 80 ms of the finger at the board's 10 ms
    for (int i = 0; i < 8; ++i) finger.push_back(b.Engine().Desc().touchEncoder(b.Engine().Desc(), circle[i]));
    for (const auto& cmd : {std::make_pair(0x04, 0x01), std::make_pair(0x02, 0x01), std::make_pair(0x03, 0x07)}) {
        boardsim::FAULTRULE on;
        on.reportId = static_cast<uint8_t>(cmd.first);
        on.command = static_cast<uint8_t>(cmd.second);
        b.Engine().AddInterjection(on, finger);
    }
    b.Engine().SetStroke(circle, true);
    g_nIRXCount = 0;
    g_nIRYCount = 0;
    ASSERT_EQ(DeviceScan_Start(), 1);
    ASSERT_TRUE(WaitFor([] { return g_cPool.m_nTotalNum == 1; }, 15000));
    int handshakes = 0;
    for (const auto& r : b.Engine().HostReports()) handshakes += r.size() >= 2 && r[0] == 0x04 && r[1] == 0x01 ? 1 : 0;
    EXPECT_EQ(handshakes, 1) << "connected by the first handshake";
    EXPECT_EQ(g_nIRXCount.load(), 160);
    EXPECT_EQ(g_nIRYCount.load(), 90);
    ASSERT_TRUE(WaitFor([this] { return CountOf("LEFTDOWN") > 0 && CountOf("SetCursorPos") > 20; }, 5000));
    std::vector<MOVE> moves;
    std::string buttons;
    Parse(&moves, &buttons);
    EXPECT_EQ(buttons, "D");
}
