// The packet-loss test as a user meets it, on a private X display with a
// tray host: touchhub (SCANSET/wireless and COMMON/hotkeytestpage 1) finds
// `boardsim --family dongle --pkt 0,1,1,3,9` on a pty, the tray menu's
// packet-loss entry is chosen with real input, N = 10 is typed and Start
// pressed. The simulator must get 7E 04 00 21 0A CE and the dialog must show
// "4/10 = 40.000000%" (read back from touchhub's gui log).
#include "store/IniFile.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
// X11 last: its macros (None, Bool, ...) would break the headers above.
#include "support/PtyHold.h"
#include "support/XvfbTray.h"

TEST(PktLossOnX, TenPackagesFromTheTrayMenu) {
    const QString missing = XvfbTrayMissing();
    if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
    CTestEnv env;
    QTemporaryDir linkDir;
    ASSERT_TRUE(linkDir.isValid());
    const QString exe = env.InstallExecutable();
    ASSERT_TRUE(XvfbFirstRun(env, exe));
    {
        CIniFile ini(env.UserConfigDir() + "/serverconfig.dat");
        ini.SetValue(QStringLiteral("SCANSET/wireless"), 1);
        ini.SetValue(QStringLiteral("COMMON/hotkeytestpage"), 1);
        ini.SetValue(QStringLiteral("COMMON/debuglevel"), 6);
        ASSERT_TRUE(ini.Sync());
    }
    const QString link = linkDir.path() + "/dongle";
    CXvfbTray x;
    XVFBTRAYOPTIONS o;
    o.szScreen = "1024x768x24";
    o.drop << "TOUCHHUB_EXTRA_SERIAL=";
    o.add << "TOUCHHUB_EXTRA_SERIAL=" + link;
    ASSERT_TRUE(x.Start(env.Environment(), o));
    const QStringList& e = x.Env();

    CProc sim(QStringLiteral(TOUCHHUB_BIN_DIR "/boardsim"), {"--family", "dongle", "--node", "ir:unbound", "--pkt",
                                                              "0,1,1,3,9", "--link", link}, e);
    // the simulator is ready: its port is open behind the link
    QByteArray simOut;
    ASSERT_TRUE(XvfbWaitFor([&] {
        sim.m_proc.waitForReadyRead(20);
        simOut += sim.m_proc.readAllStandardOutput();
        return simOut.contains(" ready on ") && QFile::exists(link);
    }, 20000)) << simOut.toStdString();
    ASSERT_TRUE(HoldPtyNumber(link.toStdString()));
    CProc hub(exe, {}, e);
    const QString gui = env.UserConfigDir() + "/debug_gui.txt";
    const QString com = env.UserConfigDir() + "/debug_com.txt";
    // the scan has found the dongle: its port is remembered
    ASSERT_TRUE(XvfbWaitFor([&] { return ReadTextFile(com).contains("RF-Module"); }, 90000))
        << QDir(env.UserConfigDir()).entryList().join(" ").toStdString() << "\n"
        << ReadTextFile(gui).right(3000).toStdString();
    // the menu offers the dongle's entries once it was rebuilt for the dongle
    // (a walk before that lands on another entry, such as the settings window)
    ASSERT_TRUE(XvfbWaitFor([&] { return ReadTextFile(gui).contains("Receive RefreshMenu SIGNAL"); }, 60000))
        << ReadTextFile(gui).right(3000).toStdString();
    ASSERT_TRUE(x.WaitTrayIcon()) << "the tray icon never docked";

    // tray icon, then the menu's second entry (wireless binding first, then the packet-loss test)
    const QString title = LangText(540);
    const int disconnects = ReadTextFile(gui).count("Disconnect all board ok!!");
    const TOPLEVEL dlg = x.OpenFromTray({XK_Down, XK_Down}, {title}, 5, 3000);
    ASSERT_NE(dlg.w, 0u) << "the packet-loss dialog never showed";
    // Start is enabled once the dialog's timer disconnected the boards
    ASSERT_TRUE(XvfbWaitFor([&] { return ReadTextFile(gui).count("Disconnect all board ok!!") > disconnects; }, 60000))
        << ReadTextFile(gui).right(3000).toStdString();
    // the count edit (row 1, right of its label), then Start (row 3, left)
    x.Click(dlg.x + 127, dlg.y + 25);
    ASSERT_TRUE(x.WaitFocus(dlg)) << "the dialog never took the keys";
    x.Key(XK_a, XK_Control_L);
    x.Key(XK_1);
    x.Key(XK_0);
    x.Click(dlg.x + 60, dlg.y + 188);
    const bool shown = XvfbWaitFor([&] { return ReadTextFile(gui).contains("shown: 4/10 = 40.000000%"); }, 60000);
    x.Screenshot("pktloss-xvfb.png");
    EXPECT_TRUE(shown) << "the dialog never showed 4/10\n"
                       << ReadTextFile(gui).split('\n').filter(QRegularExpression("PktLoss|Pkg|Disconnect|Start")).join('\n').right(3000).toStdString()
                       << "\n" << ReadTextFile(com).split('\n').filter(QRegularExpression("Pkg|Pkt|open|Open")).join('\n').right(3000).toStdString();
    hub.Stop();
    sim.m_proc.terminate();
    sim.m_proc.waitForFinished(5000);
    const QString out = QString::fromUtf8(simOut + sim.m_proc.readAllStandardOutput());
    EXPECT_TRUE(out.contains("package test request 1: 7E 04 00 21 0A CE")) << out.toStdString();
}
