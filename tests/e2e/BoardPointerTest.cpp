// The whole program against a simulated board: touchhub on a private Xvfb
// display and `boardsim --family irhid --script circle` in one simulator
// folder. The test reads the X pointer back with XQueryPointer.
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include "support/XvfbRun.h"

namespace {
using SAMPLE = POINTERSAMPLE;
bool WaitFor(const std::function<bool()>& cond, int ms) { return XvfbWaitFor(cond, ms); }

class CBoardPointer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(m_xvfb.Start());
        // a first run makes the configuration folder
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
    void StartBoth() {
        m_board.reset(new CProc(QStringLiteral(TOUCHHUB_BIN_DIR) + "/boardsim",
                                {"--family", "irhid", "--script", "circle", "--dir", m_simDir.path()}, m_childEnv));
        ASSERT_TRUE(WaitFor([this] { return QFile::exists(m_simDir.path() + "/irhid.sock"); }, 20000));
        m_hub.reset(new CProc(m_env.ProgramDir() + "/touchhub", {}, m_childEnv));
    }
    SAMPLE Pointer() { return QueryPointer(m_xvfb.Dpy()); }
    // Pixels between a position and the circle the script draws: centre of
    // the screen, radius 16000/65536 of its width and height.
    static double OffCircle(const SAMPLE& s) {
        const double a = 1280.0 * 16000 / 65536, b = 1024.0 * 16000 / 65536;
        const double dx = s.x - 640.0, dy = s.y - 512.0;
        const double r = std::sqrt(dx * dx / (a * a) + dy * dy / (b * b));
        return r <= 0 ? a : std::fabs(1.0 - 1.0 / r) * std::sqrt(dx * dx + dy * dy);
    }
    CTestEnv m_env;
    CXvfb m_xvfb;
    QTemporaryDir m_simDir;
    QStringList m_childEnv;
    std::unique_ptr<CProc> m_board, m_hub;
};
}  // namespace

TEST_F(CBoardPointer, PointerFollowsTheCircleAndTheButtonComesUpAfterTheLift) {
    StartBoth();
    // the board is connected in the second scan cycle (8 s), then it draws
    ASSERT_TRUE(WaitFor([this] { return Pointer().down; }, 90000)) << "the button never went down";
    std::vector<SAMPLE> samples;
    bool sawUp = false;
    WaitFor([&] {
        const SAMPLE s = Pointer();
        samples.push_back(s);
        if (!s.down) sawUp = true;
        return sawUp && samples.size() > 50;
    }, 60000);
    EXPECT_TRUE(sawUp) << "the button stayed down after the lift";
    int down = 0;
    for (const SAMPLE& s : samples) {
        if (!s.down) continue;
        ++down;
        EXPECT_LE(OffCircle(s), 2.0) << s.x << "," << s.y;
    }
    EXPECT_GT(down, 50);
}

TEST_F(CBoardPointer, BoardUnpluggedMidStrokeEndsWithTheButtonUp) {
    StartBoth();
    ASSERT_TRUE(WaitFor([this] { return Pointer().down; }, 90000)) << "the button never went down";
    // mid-stroke: a stroke began and the pointer moves with the button down
    ASSERT_TRUE(WaitStrokeUnderWay([this] { return Pointer(); }, 30000)) << "no stroke under way";
    ASSERT_TRUE(Pointer().down);
    m_board->Stop();  // the simulated board disappears
    EXPECT_TRUE(WaitFor([this] { return !Pointer().down; }, 20000)) << "the button stayed down";
    EXPECT_TRUE(PointerStaysUp([this] { return Pointer(); }, 500)) << "the button went down again";
}
