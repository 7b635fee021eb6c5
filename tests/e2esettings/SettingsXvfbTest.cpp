// The settings window as a user meets it, on a private X display with a tray
// host: touchhub beside `boardsim --family irhid --script circle`. The tray
// entry opens the window (screenshot kept); while the board draws its
// circles (button down, 500 ms up between two), "Touch off" and OK are
// clicked at the form's fixed geometry in the pauses; the next circle leaves
// the X pointer's button up and where OK left it, and right after OK the
// user's serverconfig.dat differs from before in one line, COMMON/enabletouch.
//
// The display is 2560 x 1600: the circle (radius a quarter of the screen
// round its centre) then runs round the window centred on the screen, so
// the board's presses never land in it.
#include "store/IniFile.h"
#include "support/TestEnv.h"
#include "e2esettings/SettingsClickPoints.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>
// X11 last: its macros (None, Bool, ...) would break the headers above.
#include "support/XvfbTray.h"

namespace {
constexpr int kW = 2560, kH = 1600;

QStringList Lines(const QString& path) { return ReadTextFile(path).split('\n'); }
}  // namespace

class CSettingsOnX : public ::testing::Test {
protected:
    void SetUp() override {
        const QString missing = XvfbTrayMissing();
        if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
        m_exe = m_env.InstallExecutable();
        ASSERT_TRUE(XvfbFirstRun(m_env, m_exe));
        CIniFile ini(Settings());
        ini.SetValue("COMMON/debuglevel", 6);
        ASSERT_TRUE(ini.Sync());
        XVFBTRAYOPTIONS o;
        o.szScreen = "2560x1600x24";
        o.drop << "TOUCHHUB_SIM_DIR=";
        o.add << "TOUCHHUB_SIM_DIR=" + m_simDir.path();
        ASSERT_TRUE(m_x.Start(m_env.Environment(), o));
        m_hub.reset(new CProc(m_exe, {}, m_x.Env()));
        ASSERT_TRUE(m_x.WaitTrayIcon()) << "the tray icon never docked";
    }
    void TearDown() override {
        m_hub.reset();
        m_board.reset();
        m_x.Stop();
    }
    QString Settings() const { return m_env.UserConfigDir() + "/serverconfig.dat"; }
    QString GuiLog() const { return ReadTextFile(m_env.UserConfigDir() + "/debug_gui.txt"); }
    POINTERSAMPLE Pointer() const { return QueryPointer(m_x.Dpy()); }
    // Waits for the end of a stroke (the button down, then up): the board's
    // pause of 500 ms begins.
    bool WaitLift(int ms) const {
        bool wasDown = false;
        return m_x.WaitFor([&] {
            const bool down = Pointer().down;
            if (down) wasDown = true;
            return wasDown && !down;
        }, ms);
    }
    // A click at a point of the window in the board's pause, again in the
    // next pause while `took` does not hold within 5 s (a loaded machine can
    // let the pause go by between the lift and the click); whether it held.
    bool ClickInPause(const TOPLEVEL& win, const SETTINGSCLICK& c, const std::function<bool()>& took) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (!WaitLift(30000)) {
                ADD_FAILURE() << "the board does not draw";
                return false;
            }
            m_x.Click(win.x + c.x, win.y + c.y);
            if (m_x.WaitFor(took, 5000)) return true;
            std::fprintf(stderr, "click on %s took no effect: again in the next pause\n", c.widget);
        }
        return false;
    }

    CTestEnv m_env;
    QString m_exe;
    QTemporaryDir m_simDir;
    CXvfbTray m_x;
    std::unique_ptr<CProc> m_hub, m_board;
};

TEST_F(CSettingsOnX, TouchOffAndOkLeaveTheNextCircleUpAndChangeOneLine) {
    // the window first, while no board draws: a press of the board would close the menu
    const TOPLEVEL win = m_x.OpenFromTray({XK_Up, XK_Up, XK_Up}, {"Settings", QString::fromUtf8("配置")}, 4, 4000,
                                          "settings-xvfb-menu.png");
    ASSERT_NE(win.w, 0u) << GuiLog().right(2000).toStdString();
    EXPECT_EQ(win.width, 800);
    EXPECT_EQ(win.height, 507);
    EXPECT_EQ(win.x, (kW - 800) / 2);
    EXPECT_EQ(win.y, (kH - 454) / 2);
    m_x.ScreenshotStill("settings-xvfb-window.png");

    m_board.reset(new CProc(QStringLiteral(TOUCHHUB_BIN_DIR "/boardsim"),
                            {"--family", "irhid", "--script", "circle", "--dir", m_simDir.path()}, m_x.Env()));
    ASSERT_TRUE(m_x.WaitFor([this] { return QFile::exists(m_simDir.path() + "/irhid.sock"); }, 20000));
    // found in a scan round, then every circle holds the button down
    ASSERT_TRUE(m_x.WaitFor([this] { return Pointer().down; }, 90000)) << "the button never went down";

    // Touch off: its indicator shows the choice (the window repaints)
    const QImage unchecked = m_x.Grab();
    ASSERT_TRUE(ClickInPause(win, kSettingsTouchOffClick, [&] { return m_x.Grab() != unchecked; }))
        << "Touch off never showed as chosen";
    m_x.WaitStill();
    const QStringList before = Lines(Settings());
    QStringList after;
    ASSERT_TRUE(ClickInPause(win, kSettingsOkClick, [&] {
        after = Lines(Settings());
        return after != before;
    })) << "OK wrote nothing";
    // a circle that began before touch off took effect (a slow machine) ends
    // first: the next circle is the first one after it
    EXPECT_TRUE(m_x.WaitFor([this] { return !Pointer().down; }, 30000)) << "the button stayed down after OK";
    const POINTERSAMPLE atOk = Pointer();
    // the window is gone
    EXPECT_TRUE(m_x.WaitFor([&] { return m_x.Find({"Settings", QString::fromUtf8("配置")}).w == 0; }, 20000));

    // the next circle (3.6 s of points, then the pause) moves and presses nothing
    bool down = false, moved = false;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 4500) {
        const POINTERSAMPLE s = Pointer();
        down = down || s.down;
        moved = moved || s.x != atOk.x || s.y != atOk.y;
        m_x.Settle(5);
    }
    EXPECT_FALSE(down) << "the button went down with touch off";
    EXPECT_FALSE(moved) << "the pointer followed the board with touch off";
    m_x.Screenshot("settings-xvfb-after-ok.png");

    // right after OK: the COMMON/enabletouch line is 0 (changed in place, or
    // added to [COMMON] when the file did not have it) and every other line
    // is as it was, in its order
    auto isTouchLine = [](const QString& l) { return l.section('=', 0, 0).trimmed().compare("enabletouch", Qt::CaseInsensitive) == 0; };
    auto sectionOf = [](const QStringList& lines, int i) {
        while (i >= 0 && !lines[i].startsWith('[')) --i;
        return i >= 0 ? lines[i] : QString();
    };
    int at = -1;
    for (int i = 0; i < after.size(); ++i)
        if (isTouchLine(after[i]) && sectionOf(after, i).compare("[COMMON]", Qt::CaseInsensitive) == 0) at = i;
    ASSERT_GE(at, 0) << "no enabletouch line in [COMMON]";
    EXPECT_EQ(after[at].section('=', 1).trimmed(), "0");
    QStringList rest = after;
    rest.removeAt(at);
    QStringList old = before;
    int oldAt = -1;
    for (int i = 0; i < old.size(); ++i)
        if (isTouchLine(old[i]) && sectionOf(old, i).compare("[COMMON]", Qt::CaseInsensitive) == 0) oldAt = i;
    if (oldAt >= 0) {
        EXPECT_EQ(oldAt, at) << "moved";
        old.removeAt(oldAt);
    }
    ASSERT_EQ(rest.size(), old.size());
    for (int i = 0; i < old.size(); ++i) EXPECT_EQ(rest[i], old[i]) << "line " << i;
}
