// The whole program against a simulated multi-touch IR frame: touchhub on a
// private Xvfb display beside `boardsim --family irmult --script twofinger`.
// TUIO off: the X pointer follows contact 1 with the button down. TUIO on: an
// independent OSC reader sees two cursors following the strokes, removed after
// the lift and soon after the frame vanishes, while the pointer stays still.
#include "store/IniFile.h"
#include "support/TestEnv.h"
#include "support/OscReader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <chrono>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include "support/XvfbRun.h"

namespace {
using osc::CUdpReceiver;
using osc::FRAME;
bool WaitFor(const std::function<bool()>& cond, int ms) { return XvfbWaitFor(cond, ms); }

// The two contacts of the script: y 24000 and 40000, x from 16000 to 40000 (of 65536).
const double kY0 = 24000 / 65536.0, kY1 = 40000 / 65536.0, kX0 = 16000 / 65536.0, kX1 = 40000 / 65536.0;

class CIrMultE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(m_xvfb.Start());
        {
            CProc first(m_env.InstallExecutable(), {}, m_env.Environment());
            ASSERT_TRUE(WaitFor([this] { return QFile::exists(m_env.UserConfigDir() + "/serverconfig.dat"); }, 60000));
            // the quit waits for the event loop: the folder is whole when it ends
            ASSERT_TRUE(first.Quit());
        }
        QStringList env;
        for (const QString& e : m_env.Environment())
            if (!e.startsWith("QT_QPA_PLATFORM=") && !e.startsWith("DISPLAY=") && !e.startsWith("TOUCHHUB_SIM_DIR="))
                env << e;
        env << "QT_QPA_PLATFORM=xcb" << "DISPLAY=" + m_xvfb.Name() << "TOUCHHUB_SIM_DIR=" + m_simDir.path()
            << "TOUCHHUB_UINPUT=0";
        m_childEnv = env;
    }
    void UseTuio(int port) {
        CIniFile ini(m_env.UserConfigDir() + "/serverconfig.dat");
        ini.SetValue("TUIO/enabletuio", 1);
        ini.SetValue("TUIO/IP", QStringLiteral("127.0.0.1"));
        ini.SetValue("TUIO/port", port);
        ASSERT_TRUE(ini.Sync());
    }
    void StartBoth(const char* script) {
        m_board.reset(new CProc(QStringLiteral(TOUCHHUB_BIN_DIR) + "/boardsim",
                                {"--family", "irmult", "--script", script, "--dir", m_simDir.path()}, m_childEnv));
        ASSERT_TRUE(WaitFor([this] { return QFile::exists(m_simDir.path() + "/irmult.sock"); }, 20000));
        m_hub.reset(new CProc(m_env.ProgramDir() + "/touchhub", {}, m_childEnv));
    }
    POINTERSAMPLE Pointer() { return QueryPointer(m_xvfb.Dpy()); }
    CTestEnv m_env;
    CXvfb m_xvfb;
    QTemporaryDir m_simDir;
    QStringList m_childEnv;
    std::unique_ptr<CProc> m_board, m_hub;
};
}  // namespace

TEST_F(CIrMultE2E, TuioOffThePointerFollowsContactOne) {
    StartBoth("twofinger");
    ASSERT_TRUE(WaitFor([this] { return Pointer().down; }, 90000)) << "the button never went down";
    std::vector<POINTERSAMPLE> samples;
    bool sawUp = false;
    WaitFor([&] {
        const POINTERSAMPLE s = Pointer();
        samples.push_back(s);
        if (!s.down) sawUp = true;
        return sawUp && samples.size() > 50;
    }, 60000);
    EXPECT_TRUE(sawUp) << "the button stayed down after the lift";
    int down = 0;
    for (const POINTERSAMPLE& s : samples) {
        if (!s.down) continue;
        ++down;
        EXPECT_NEAR(s.y, 1024 * kY0, 2.0) << s.x << "," << s.y;
        EXPECT_GE(s.x, 1280 * kX0 - 2);
        EXPECT_LE(s.x, 1280 * kX1 + 2);
    }
    EXPECT_GT(down, 20);
}

TEST_F(CIrMultE2E, TuioOnTwoCursorsFollowTheStrokesAndLeaveWithTheLiftAndTheFrame) {
    CUdpReceiver rx;
    UseTuio(rx.Port());
    const POINTERSAMPLE before = Pointer();
    StartBoth("twofinger");
    // frames until one with two live cursors (the frame connects in the second scan cycle)
    FRAME f;
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<uint8_t> d = rx.Receive(200);
        if (d.empty()) return false;
        f = FRAME();
        return osc::DecodeFrame(d, &f) && f.alive.size() == 2;
    }, 40000)) << "no frame with two cursors";
    // one stroke and its lift: every set follows one of the two lines, the
    // session ids stay two and distinct, and the lift empties the frame
    std::map<int32_t, double> yOf;
    int sets = 0;
    bool lifted = false;
    for (int i = 0; i < 400 && !lifted; ++i) {
        const std::vector<uint8_t> d = rx.Receive(10000);
        ASSERT_FALSE(d.empty()) << "the frames stopped";
        FRAME g;
        ASSERT_TRUE(osc::DecodeFrame(d, &g));
        if (g.alive.empty()) {
            lifted = true;
            break;
        }
        EXPECT_EQ(g.alive.size(), 2u);
        for (const FRAME::SET& s : g.sets) {
            ++sets;
            const double y = std::fabs(s.y - kY0) < std::fabs(s.y - kY1) ? kY0 : kY1;
            EXPECT_NEAR(s.y, y, 0.005);
            EXPECT_GE(s.x, kX0 - 0.005);
            EXPECT_LE(s.x, kX1 + 0.005);
            if (yOf.count(s.s)) {
                EXPECT_EQ(yOf[s.s], y) << "a cursor jumped to the other stroke";
            }
            yOf[s.s] = y;
        }
    }
    EXPECT_TRUE(lifted) << "the lift left cursors alive";
    EXPECT_GE(sets, 20);
    EXPECT_EQ(yOf.size(), 2u);
    // the next stroke: the frame vanishes while both cursors are alive
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<uint8_t> d = rx.Receive(200);
        FRAME g;
        return !d.empty() && osc::DecodeFrame(d, &g) && g.alive.size() == 2;
    }, 30000));
    // the frame is gone once its program ended (an ended sanitizer build can
    // take longer than the bound to wind down and exit)
    m_board->Stop();
    const auto gone = std::chrono::steady_clock::now();
    bool empty = false;
    while (!empty && std::chrono::steady_clock::now() - gone < std::chrono::seconds(10)) {
        const std::vector<uint8_t> d = rx.Receive(100);
        FRAME g;
        if (!d.empty() && osc::DecodeFrame(d, &g) && g.alive.empty()) empty = true;
    }
    ASSERT_TRUE(empty) << "cursors outlived the frame";
    // a sanity bound (ten times the 200 ms it takes): the cursors do not linger
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - gone).count(),
              2000);
    // the pointer never moved and no button went down
    const POINTERSAMPLE after = Pointer();
    EXPECT_FALSE(after.down);
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
}
