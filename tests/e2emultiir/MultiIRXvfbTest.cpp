// The multi-IR test as service staff meet it, on a private X display with a
// tray host: touchhub (COMMON/multiirtest 1) beside `boardsim --family irmult`
// whose emitter 20 is dead (`--irtest dead:20`). The tray menu's multi-IR
// entry is chosen with real input, the test is started with a click, and the
// screenshot must show the graph's red band in the dead emitter's column
// only. Closing the window restarts scanning: the frame connects again.
#include "store/IniFile.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>
#include <vector>
// X11 last: its macros (None, Bool, ...) would break the headers above.
#include "support/XvfbTray.h"

namespace {
const int kDeadEmitter = 20;

// The partner's query: 1 when a board is connected.
bool Connected(const CTestEnv& env) {
    return XvfbWmsend(env.Environment(), {"1425", "225", "0"}).contains("reply 1");
}
}  // namespace

TEST(MultiIROnX, DeadEmitterShowsRedAndTheFrameComesBack) {
    const QString missing = XvfbTrayMissing();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    CTestEnv env;
    QTemporaryDir simDir;
    ASSERT_TRUE(simDir.isValid());
    const QString exe = env.InstallExecutable();
    ASSERT_TRUE(XvfbFirstRun(env, exe));
    {
        CIniFile ini(env.UserConfigDir() + "/serverconfig.dat");
        ini.SetValue(QStringLiteral("COMMON/multiirtest"), 1);
        ini.SetValue(QStringLiteral("COMMON/debuglevel"), 7);
        ASSERT_TRUE(ini.Sync());
    }
    // The frame's script: a lift report every 20 ms, so that the frame keeps
    // reporting while the test's start reads its flash in the driver work
    // mode; the start must take the flash answers from among those reports.
    const QString script = simDir.path() + "/busy.txt";
    WriteTextFile(script, "32768 32768 0 20\n");
    CXvfbTray x;
    XVFBTRAYOPTIONS o;
    o.drop << "TOUCHHUB_SIM_DIR=";
    o.add << "TOUCHHUB_SIM_DIR=" + simDir.path();
    ASSERT_TRUE(x.Start(env.Environment(), o));
    const QStringList& e = x.Env();
    CProc frame(QStringLiteral(TOUCHHUB_BIN_DIR "/boardsim"),
                {"--family", "irmult", "--script", script, "--irtest", QString("dead:%1").arg(kDeadEmitter), "--dir",
                 simDir.path()},
                e);
    ASSERT_TRUE(x.WaitFor([&] { return QFile::exists(simDir.path() + "/irmult.sock"); }, 20000));
    CProc hub(exe, {}, e);
    ASSERT_TRUE(x.WaitFor([&] { return Connected(env); }, 90000)) << "the frame never connected";
    ASSERT_TRUE(x.WaitTrayIcon()) << "the tray icon never docked";

    const QString gui = env.UserConfigDir() + "/debug_gui.txt";
    const QString com = env.UserConfigDir() + "/debug_com.txt";
    const QString title = LangText(545);
    ASSERT_FALSE(title.isEmpty());
    const TOPLEVEL win = x.OpenFromTray({XK_Down, XK_Down}, {title}, 4, 4000, "multiir-xvfb-menu.png");
    ASSERT_NE(win.w, 0u) << "the multi-IR test window never showed";
    ASSERT_TRUE(x.WaitFor([&] { return ReadTextFile(gui).contains("Disconnect all board ok!!"); }, 30000));
    x.ScreenshotStill("multiir-xvfb-idle.png");
    ASSERT_EQ(QSize(1280, 974), QSize(win.width, win.height)) << "the button positions below are for this size";
    // Start (the first button of the row): one click starts the test.
    auto count = [&](const char* text) { return ReadTextFile(gui).count(QLatin1String(text)); };
    x.Click(win.x + 70, win.y + 782);
    ASSERT_TRUE(x.WaitFor([&] { return count("Start MULT IR TEST OK!!") > 0 || count("Start MultiIR Test Error") > 0; },
                          30000));
    const bool started = count("Start MULT IR TEST OK!!") > 0;
    ASSERT_TRUE(started) << ReadTextFile(gui).split('\n').filter(QRegularExpression("StartTest|Error")).join('\n').right(3000).toStdString();
    // The graph from outside: each half is a black picture, one pixel column
    // per emitter of its receivers, crossed by the yellow basic-value line
    // from its first column to its last. MT65 (record 1 of multi_ir.dat):
    // receiver k sees emitters 16k..16k+15, receivers 0 and 1 in the upper
    // half, so emitter 20 is column 16 + 4 of the upper picture (its dip below
    // the line turns that column red under the line).
    const QRgb yellow = qRgb(255, 255, 0), red = qRgb(255, 0, 0);
    struct HALF {
        int y, x0, x1;
        std::set<int> redColumns;
        bool operator==(const HALF& o) const { return y == o.y && x0 == o.x0 && x1 == o.x1 && redColumns == o.redColumns; }
    };
    auto graph = [&](const QImage& shot) {
        std::vector<HALF> halves;
        for (int y = win.y; y < win.y + win.height && halves.size() < 2; ++y) {
            int x0 = -1, x1 = -1;
            for (int xx = win.x; xx < win.x + win.width / 2; ++xx)
                if (shot.pixel(xx, y) == yellow) {
                    if (x0 < 0) x0 = xx;
                    x1 = xx;
                }
            if (x0 < 0 || x1 - x0 < 8) continue;
            HALF h{y, x0, x1, {}};
            // a band below the basic-value line: the emitter reads below it
            for (int xx = x0; xx <= x1; ++xx)
                if (shot.pixel(xx, y + 3) == red) h.redColumns.insert(xx - x0);
            halves.push_back(h);
            y += 40;  // past this picture's line
        }
        return halves;
    };
    // after the show delay (interval x 20 + 1000 ms) the graph is drawn and
    // redrawn: looked at until both pictures show, with a red band, the same
    // in two looks (or 60 s)
    std::vector<HALF> halves, last;
    x.WaitFor([&] {
        last = halves;
        halves = graph(x.Grab());
        return halves.size() == 2 && !halves[0].redColumns.empty() && halves == last;
    }, 60000);
    ASSERT_FALSE(QImage(x.Screenshot("multiir-xvfb-running.png")).isNull());
    ASSERT_EQ(2u, halves.size()) << "the two graph pictures were not found";
    // the upper picture is as wide as the frame has emitters (64); the lower
    // one's first column lies under the graph's axis line
    EXPECT_EQ(63, halves[0].x1 - halves[0].x0);
    EXPECT_EQ((std::set<int>{kDeadEmitter}), halves[0].redColumns) << "red columns of the upper picture";
    EXPECT_TRUE(halves[1].redColumns.empty()) << "red columns in the lower picture";

    // Quit (the row's seventh button): the test stops, scanning restarts and
    // the frame connects again.
    x.Click(win.x + 1045, win.y + 782);
    ASSERT_TRUE(x.WaitFor([&] { return ReadTextFile(gui).contains("  Pub_StartScan"); }, 30000))
        << "scanning was not restarted";
    auto reconnected = [&] {
        const QString log = ReadTextFile(gui);
        return log.lastIndexOf("BoardConnected(") > log.lastIndexOf("  Pub_StartScan");
    };
    EXPECT_TRUE(x.WaitFor(reconnected, 90000)) << "the frame did not connect again";
    EXPECT_TRUE(x.WaitFor([&] { return Connected(env); }, 60000));
    EXPECT_TRUE(ReadTextFile(com).contains("IRMULTDeviceTest_Stop"));
    x.ScreenshotStill("multiir-xvfb-closed.png");
    hub.Stop();
}
