// The whole program against a simulated raw-data IR frame on bulk transport:
// touchhub on a private Xvfb display finds `boardsim --family irbulk --script
// line` in the simulator folder (its HID interface and, on the same port, the
// bulk interface), takes the tube layout from the design "P65W" named in its
// settings and recovers the contact from the light values itself. The X
// pointer must follow the line with the button down, come up at each lift,
// and come up when the frame vanishes.
#include "support/TestEnv.h"

#include "store/IniFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include "support/XvfbRun.h"

namespace {
// The design "P65W": 1450 x 830 frame units, tubes 12 units apart. The
// engine reports a contact within 1.5 sender pitches of where it is; the
// frame spans the whole 1280 x 1024 screen (the flash calibration of the
// simulated frame maps the touch scale straight onto the screen).
constexpr double kFrameW = 1450.0, kFrameH = 830.0, kPitch = 12.0;
constexpr int kScreenW = 1280, kScreenH = 1024;
// The script's line: x from 8000 to 58000 of 65536, y in the middle.
constexpr double kLineX0 = 8000.0 / 65536 * kFrameW, kLineX1 = 58000.0 / 65536 * kFrameW;
constexpr double kLineY = 32768.0 / 65536 * kFrameH;
// Allowed distance in frame units: 1.5 pitches, plus half a pixel of each
// axis for the screen's rounding.
constexpr double kTolUnits = 1.5 * kPitch + 0.5 * kFrameW / kScreenW + 0.5 * kFrameH / kScreenH;

// A pointer position's distance from the line, in frame units.
double OffLine(const POINTERSAMPLE& s) {
    const double ux = (s.x + 0.5) * kFrameW / kScreenW, uy = (s.y + 0.5) * kFrameH / kScreenH;
    const double cx = std::min(std::max(ux, kLineX0), kLineX1);
    return std::hypot(ux - cx, uy - kLineY);
}

class CIrBulkOnX : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(m_xvfb.Start());
        ASSERT_TRUE(m_simDir.isValid());
        {
            // a first run makes the user settings
            CProc first(m_env.InstallExecutable(), {}, m_env.Environment());
            ASSERT_TRUE(XvfbWaitFor([this] { return QFile::exists(m_env.UserConfigDir() + "/serverconfig.dat"); },
                                    60000))
                << "touchhub wrote no settings within 30 s";
            // the quit waits for the event loop: the folder is whole when it ends
            ASSERT_TRUE(first.Quit());
        }
        {
            CIniFile ini(m_env.UserConfigDir() + "/serverconfig.dat");
            ini.SetValue(QStringLiteral("LED/usebulk"), 1);
            ini.SetValue(QStringLiteral("LED/usepcbcfg"), 1);
            ini.SetValue(QStringLiteral("LED/pcbcfgname"), QStringLiteral("P65W"));
            ASSERT_TRUE(ini.Sync());
        }
        for (const QString& e : m_env.Environment())
            if (!e.startsWith("QT_QPA_PLATFORM=") && !e.startsWith("DISPLAY=")) m_childEnv << e;
        m_childEnv << "QT_QPA_PLATFORM=xcb" << "DISPLAY=" + m_xvfb.Name() << "TOUCHHUB_UINPUT=0"
                   << "TOUCHHUB_SIM_DIR=" + m_simDir.path();
    }
    void StartBoth(const QString& script = QStringLiteral("line")) {
        m_board.reset(new CProc(QStringLiteral(TOUCHHUB_BIN_DIR) + "/boardsim",
                                {"--family", "irbulk", "--script", script}, m_childEnv));
        ASSERT_TRUE(XvfbWaitFor([this] { return QFile::exists(m_simDir.path() + "/irbulk-bulk.usb"); }, 15000))
            << "boardsim served no bulk interface: " << m_board->m_proc.readAllStandardError().toStdString();
        m_hub.reset(new CProc(m_env.ProgramDir() + "/touchhub", {}, m_childEnv));
    }
    POINTERSAMPLE Pointer() { return QueryPointer(m_xvfb.Dpy()); }
    QString Logs() const {
        return ReadTextFile(m_env.UserConfigDir() + "/debug_gui.txt").right(1500) +
               ReadTextFile(m_env.UserConfigDir() + "/debug_pub.txt").right(2500);
    }

    CTestEnv m_env;
    CXvfb m_xvfb;
    QTemporaryDir m_simDir;
    QStringList m_childEnv;
    std::unique_ptr<CProc> m_board, m_hub;
};
}  // namespace

// One round of the script takes about 2 s (a quiet second for the baseline,
// 51 points 10 ms apart, 500 ms lifted); the samples run to the third lift.
TEST_F(CIrBulkOnX, PointerFollowsTheLineAndLiftsWithinRecoveryTolerance) {
    QElapsedTimer wall;
    wall.start();
    StartBoth();
    ASSERT_TRUE(XvfbWaitFor([this] { return Pointer().down; }, 90000))
        << "the button never went down within 90 s\n" << Logs().toStdString();
    // sampled until the third lift: the rounds are whole however slow the machine
    std::vector<POINTERSAMPLE> samples;
    int seenLifts = 0;
    EXPECT_TRUE(XvfbWaitFor([&] {
        samples.push_back(Pointer());
        const size_t n = samples.size();
        if (n > 1 && samples[n - 2].down && !samples[n - 1].down) ++seenLifts;
        return seenLifts >= 3;
    }, 90000)) << "fewer than three lifts in 90 s";
    int down = 0, lifts = 0, minX = kScreenW, maxX = 0;
    double worst = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const POINTERSAMPLE& s = samples[i];
        if (i > 0 && samples[i - 1].down && !s.down) ++lifts;
        if (!s.down) continue;
        ++down;
        minX = std::min(minX, s.x);
        maxX = std::max(maxX, s.x);
        worst = std::max(worst, OffLine(s));
        EXPECT_LE(OffLine(s), kTolUnits) << "sample at " << s.x << "," << s.y;
    }
    EXPECT_GT(down, 50);
    // the button comes up at the lift of every round
    EXPECT_GE(lifts, 2);
    // the samples travel along the line, not sit at one place
    EXPECT_LT(minX, kScreenW / 3);
    EXPECT_GT(maxX, 2 * kScreenW / 3);
    const double worstPx = worst * std::max(kScreenW / kFrameW, kScreenH / kFrameH);
    RecordProperty("worst_units", QString::number(worst, 'f', 2).toStdString());
    RecordProperty("worst_px", QString::number(worstPx, 'f', 1).toStdString());
    printf("irbulk on Xvfb: %d of %zu samples down, worst %.2f frame units (about %.1f px), tolerance %.2f units, "
           "%lld ms\n",
           down, samples.size(), worst, worstPx, kTolUnits, static_cast<long long>(wall.elapsed()));
}

TEST_F(CIrBulkOnX, FrameGoneMidStrokeEndsWithTheButtonUp) {
    StartBoth();
    // the simulator is killed the moment the button is seen down: no frame
    // can lift the contact after that, only touchhub's own release can
    ASSERT_TRUE(XvfbWaitFor([this] { return Pointer().down; }, 90000))
        << "the button never went down within 90 s\n" << Logs().toStdString();
    ::kill(static_cast<pid_t>(m_board->m_proc.processId()), SIGKILL);
    QElapsedTimer gone;
    gone.start();
    // the engine's lift comes 500 ms after the last frame; 20 s only catch a lost release
    EXPECT_TRUE(XvfbWaitFor([this] { return !Pointer().down; }, 20000)) << "the button stayed down";
    printf("button up %lld ms after the frame vanished\n", static_cast<long long>(gone.elapsed()));
    EXPECT_TRUE(PointerStaysUp([this] { return Pointer(); }, 500)) << "the button went down again";
}
