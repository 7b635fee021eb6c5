// The IR tube light test as factory staff meet it, on a private X display
// with a tray host: touchhub (LightTest/lighttest and lightdata 1) beside a
// connected `irhid` board and `boardsim --family irtube` (gains unset)
// playing a known curve of 1320 values. The tray menu's light-test entry is
// chosen with real input, then Set and Start; "lighttestdata.txt" must hold
// the curve's values and the fixture must get the turntable's reset by 1320
// steps (06 03 28 05 00) once the curve is judged.
#include "store/IniFile.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
// X11 last: its macros (None, Bool, ...) would break the headers above.
#include "support/XvfbTray.h"

TEST(LightTestOnX, SetStartTheDataFileHoldsTheCurveAndTheTableTurnsBack) {
    const QString missing = XvfbTrayMissing();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    CTestEnv env;
    QTemporaryDir simDir;
    ASSERT_TRUE(simDir.isValid());
    const QString exe = env.InstallExecutable();
    ASSERT_TRUE(XvfbFirstRun(env, exe));
    {
        CIniFile ini(env.UserConfigDir() + "/serverconfig.dat");
        ini.SetValue(QStringLiteral("LightTest/lighttest"), 1);
        ini.SetValue(QStringLiteral("LightTest/lightdata"), 1);
        ini.SetValue(QStringLiteral("COMMON/debuglevel"), 6);
        ASSERT_TRUE(ini.Sync());
    }
    // the fixture's curve: a beam over a noise floor, 1320 values
    QStringList values;
    for (int i = 0; i < 1320; ++i) {
        const double t = (i - 660) / 220.0;
        values << QString::number(60 + (i * 7) % 23 + static_cast<int>(3600 * std::exp(-t * t)));
    }
    const QString curve = simDir.path() + "/curve.txt";
    WriteTextFile(curve, values.join(' ') + "\n");

    CXvfbTray x;
    XVFBTRAYOPTIONS o;
    o.drop << "TOUCHHUB_SIM_DIR=";
    o.add << "TOUCHHUB_SIM_DIR=" + simDir.path();
    ASSERT_TRUE(x.Start(env.Environment(), o));
    const QStringList& e = x.Env();
    CProc board(QStringLiteral(TOUCHHUB_BIN_DIR "/boardsim"),
                {"--family", "irhid", "--script", "idle", "--dir", simDir.path()}, e);
    CProc tube(QStringLiteral(TOUCHHUB_BIN_DIR "/boardsim"),
               {"--family", "irtube", "--curve", curve, "--dir", simDir.path()}, e);
    ASSERT_TRUE(XvfbWaitFor([&] {
        return QFile::exists(simDir.path() + "/irhid.sock") && QFile::exists(simDir.path() + "/irtube.sock");
    }, 20000));
    CProc hub(exe, {}, e);
    // the board is connected: the partner's query answers 1 (the full menu)
    auto connected = [&] {
        QProcess p;
        p.setEnvironment(env.Environment());
        p.start(QStringLiteral(TOUCHHUB_BIN_DIR "/wmsend"), {"1425", "225", "0"});
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput()).contains("reply 1");
    };
    ASSERT_TRUE(XvfbWaitFor(connected, 90000)) << "the irhid board never connected";
    ASSERT_TRUE(x.WaitTrayIcon()) << "the tray icon never docked";

    // tray icon, then the light-test entry (calibration first, the light test second)
    const QString title = LangText(609);
    ASSERT_FALSE(title.isEmpty());
    const TOPLEVEL win = x.OpenFromTray({XK_Down, XK_Down}, {title}, 4, 3000);
    ASSERT_NE(win.w, 0u) << "the light test window never showed";
    const QString gui = env.UserConfigDir() + "/debug_gui.txt";
    const QString data = env.UserConfigDir() + "/lighttestdata.txt";
    // Set (row 1, beside the light type), then Start (row 9, second button)
    const QString com = env.UserConfigDir() + "/debug_com.txt";
    x.Click(win.x + 283, win.y + 18);
    ASSERT_TRUE(XvfbWaitFor([&] { return ReadTextFile(com).contains("irtube test switch mode[0] OK"); }, 30000))
        << ReadTextFile(gui).right(2000).toStdString();
    // Set enables Start on the window's thread before it takes the next click
    // what the fixture prints of the commands it got
    QByteArray got;
    auto fixtureGot = [&](const char* text) {
        tube.m_proc.waitForReadyRead(20);
        got += tube.m_proc.readAllStandardOutput();
        return got.contains(text);
    };
    QElapsedTimer run;
    run.start();
    x.Click(win.x + 156, win.y + 683);
    const bool reset = XvfbWaitFor([&] { return fixtureGot("irtube got 06 03 28 05 00"); }, 60000);
    const qint64 ms = run.elapsed();
    x.ScreenshotStill("lighttest-xvfb-judged.png");
    EXPECT_TRUE(reset) << "no reset by 1320 steps: " << got.toStdString();
    std::printf("[ light ] Start to the reset request: %lld ms\n", static_cast<long long>(ms));
    // the data file holds the curve's 1320 values (gains unset: as the fixture sent them)
    ASSERT_TRUE(XvfbWaitFor([&] { return ReadTextFile(data).split(' ', Qt::SkipEmptyParts).size() >= 1320; }, 30000));
    EXPECT_EQ(ReadTextFile(data).split(' ', Qt::SkipEmptyParts), values);
    hub.Stop();
}
