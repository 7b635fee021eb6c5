// The whole program against a simulated EM pen board on HID: touchhub on a
// private Xvfb display beside `boardsim --family emhid --script FILE`, whose
// script draws a line, hovers and holds the side button. A full-screen window
// of the test sees every button press the pointer makes.
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "support/TestEnv.h"
#include "support/XvfbRun.h"

namespace {
bool WaitFor(const std::function<bool()>& cond, int ms) { return XvfbWaitFor(cond, ms); }

// The script (0..65536 units): a stroke along y 30000 from x 20000 to 40000,
// a hover back along y 20000 from x 40000 to 20000, the side button held at
// (45000, 40000) for 600 ms, a short hover there, and 1.5 s out of range.
const int kHoverY = 20000, kHoverX0 = 20000, kHoverX1 = 40000;
const int kStrokeY = 30000, kStrokeX0 = 20000, kStrokeX1 = 40000;
const int kSideX = 45000, kSideY = 40000;
double Px(int v) { return 1280.0 * v / 65536; }
double Py(int v) { return 1024.0 * v / 65536; }

struct PRESS {
    int button, x, y;
    bool release;
};

class CEmE2E : public ::testing::Test {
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
        // a window over the whole screen that collects the button presses
        Display* d = m_xvfb.Dpy();
        XSetWindowAttributes a;
        a.override_redirect = True;
        a.event_mask = ButtonPressMask | ButtonReleaseMask;
        m_win = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 1280, 1024, 0, CopyFromParent, InputOnly, CopyFromParent,
                              CWOverrideRedirect | CWEventMask, &a);
        XMapRaised(d, m_win);
        XFlush(d);
    }
    void WriteScript(const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QTextStream s(&f);
        s << "# stroke, hover, side button\n";
        for (int k = 0; k <= 40; ++k) s << kStrokeX0 + (kStrokeX1 - kStrokeX0) * k / 40 << " " << kStrokeY << " down 10\n";
        for (int k = 0; k <= 30; ++k) s << kHoverX1 - (kHoverX1 - kHoverX0) * k / 30 << " " << kHoverY << " hover 20\n";
        for (int k = 0; k < 60; ++k) s << kSideX << " " << kSideY << " side 10\n";
        for (int k = 0; k < 10; ++k) s << kSideX << " " << kSideY << " hover 10\n";
        s << kSideX << " " << kSideY << " out 1500\n";
    }
    // Button presses seen so far.
    void Drain() {
        Display* d = m_xvfb.Dpy();
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == ButtonPress || e.type == ButtonRelease)
                m_vPress.push_back({static_cast<int>(e.xbutton.button), e.xbutton.x, e.xbutton.y, e.type == ButtonRelease});
        }
    }
    CTestEnv m_env;
    CXvfb m_xvfb;
    QTemporaryDir m_simDir;
    QStringList m_childEnv;
    Window m_win = 0;
    std::vector<PRESS> m_vPress;
};
}  // namespace

TEST_F(CEmE2E, StrokeDrawsHoverMovesSideButtonRightClicks) {
    const QString script = m_simDir.path() + "/em-script.txt";
    WriteScript(script);
    CProc board(QStringLiteral(TOUCHHUB_BIN_DIR) + "/boardsim",
                {"--family", "emhid", "--script", script, "--dir", m_simDir.path()}, m_childEnv);
    ASSERT_TRUE(WaitFor([this] { return QFile::exists(m_simDir.path() + "/emhid.sock"); }, 20000));
    CProc hub(m_env.ProgramDir() + "/touchhub", {}, m_childEnv);
    // the stroke: button 1 down along the stroke line
    std::vector<POINTERSAMPLE> stroke;
    ASSERT_TRUE(WaitFor([&] {
        const POINTERSAMPLE s = QueryPointer(m_xvfb.Dpy());
        if (s.down) stroke.push_back(s);
        return !stroke.empty() && !s.down;
    }, 90000)) << "no stroke";
    ASSERT_GT(stroke.size(), 5u);
    for (const POINTERSAMPLE& s : stroke) {
        EXPECT_NEAR(s.y, Py(kStrokeY), 2.0) << s.x << "," << s.y;
        EXPECT_GE(s.x, Px(kStrokeX0) - 2);
        EXPECT_LE(s.x, Px(kStrokeX1) + 2);
    }
    // the hover: the pointer on the hover line with no button down
    std::vector<POINTERSAMPLE> hover;
    WaitFor([&] {
        const POINTERSAMPLE s = QueryPointer(m_xvfb.Dpy());
        if (std::fabs(s.y - Py(kHoverY)) <= 2 && s.x >= Px(kHoverX0) - 2 && s.x <= Px(kHoverX1) + 2) hover.push_back(s);
        return std::fabs(s.y - Py(kSideY)) <= 2;
    }, 20000);
    EXPECT_GE(hover.size(), 5u) << "the pointer did not follow the hover";
    for (const POINTERSAMPLE& s : hover) EXPECT_FALSE(s.down) << s.x << "," << s.y;
    // the side button: one right click at its place, no left click there.
    // The presses of this round are those before the next round's stroke
    // presses again at the stroke's start (after the hold, the hover and
    // the 1.5 s out of range).
    auto nextRound = [this] {
        bool released = false;
        for (size_t k = 0; k < m_vPress.size(); ++k) {
            const PRESS& p = m_vPress[k];
            if (p.release) {
                released = released || p.button == 3;
                continue;
            }
            if (released && p.button == 1 && std::fabs(p.x - Px(kStrokeX0)) <= 2 && std::fabs(p.y - Py(kStrokeY)) <= 2)
                return k;
        }
        return m_vPress.size() + 1;
    };
    EXPECT_TRUE(WaitFor([&] {
        Drain();
        return nextRound() <= m_vPress.size();
    }, 30000)) << "the script did not come round to its stroke again";
    m_vPress.resize(std::min(nextRound(), m_vPress.size()));
    int left = 0, right = 0;
    for (const PRESS& p : m_vPress) {
        if (p.release) continue;
        if (p.button == 1) {
            ++left;
            EXPECT_NEAR(p.y, Py(kStrokeY), 2.0) << "a left click away from the stroke";
        } else if (p.button == 3) {
            ++right;
            EXPECT_NEAR(p.x, Px(kSideX), 2.0);
            EXPECT_NEAR(p.y, Py(kSideY), 2.0);
        }
    }
    EXPECT_EQ(left, 1);  // the stroke's own press
    EXPECT_EQ(right, 1);
}
