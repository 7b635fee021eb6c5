// The wireless binding page as a user meets it, on a private X display with a
// tray host: touchhub (SCANSET/wireless 1) finds `boardsim --family dongle`
// on a pty with a bound IR board and an unbound EM board; the bound board
// connects through the dongle. The tray menu's wireless entry opens the page:
// the boards go offline (the simulator sees the IR board stopped and a full
// node list asked for) and the page lists both nodes, the bound one checked
// (the gui log's rows, and one radio row per node on the screenshot). Esc
// closes the page, set-up mode ends (the dongle's port is closed, the board
// limit restored) and the scan finds the dongle and the bound board again.
#include "store/IniFile.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
// X11 last: its macros (None, Bool, ...) would break the headers above.
#include "support/PtyHold.h"
#include "support/XvfbTray.h"

namespace {
// The radio texts of the two nodes: address groups, ", ", description.
const char kBoundRow[] = "00 12 4B 00 0A 0B 0C 40 , Board 1";
const char kUnboundRow[] = "00 12 4B 00 0A 0B 0C 41 , Board 2";

// The simulator's standard output so far (read without an event loop).
class CSimOut {
public:
    explicit CSimOut(QProcess& p) : m_proc(p) {}
    const QString& Text() {
        m_proc.waitForReadyRead(1);
        m_text += QString::fromUtf8(m_proc.readAllStandardOutput());
        return m_text;
    }
    // Where a line first shows after position from (-1: not yet).
    int Find(const QString& line, int from = 0) { return Text().indexOf(line, from); }

private:
    QProcess& m_proc;
    QString m_text;
};

// Text lines in a column of the page: runs of rows that hold dark pixels,
// separated by rows without, between y0 and y1 (window coordinates), x0..x1.
std::vector<std::pair<int, int>> DarkBands(const QImage& shot, const TOPLEVEL& w, int x0, int x1, int y0, int y1) {
    std::vector<std::pair<int, int>> bands;
    int start = -1;
    for (int y = y0; y < y1; ++y) {
        bool dark = false;
        for (int x = x0; x < x1 && !dark; ++x) dark = qGray(shot.pixel(w.x + x, w.y + y)) < 100;
        if (dark && start < 0) start = y;
        if (!dark && start >= 0) {
            bands.push_back({start, y});
            start = -1;
        }
    }
    if (start >= 0) bands.push_back({start, y1});
    return bands;
}
}  // namespace

TEST(WirelessOnX, TrayEntryListsTheNodesAndEscBringsTheBoardsBack) {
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

    CProc sim(QStringLiteral(TOUCHHUB_BIN_DIR "/boardsim"),
              {"--family", "dongle", "--node", "ir", "--node", "em:unbound", "--link", link}, x.Env());
    CSimOut simOut(sim.m_proc);
    // the simulator is ready: its port is open behind the link
    ASSERT_TRUE(XvfbWaitFor([&] { return simOut.Find(" ready on ") >= 0 && QFile::exists(link); }, 20000))
        << simOut.Text().toStdString();
    ASSERT_TRUE(HoldPtyNumber(link.toStdString()));
    CProc hub(exe, {}, x.Env());
    const QString gui = env.UserConfigDir() + "/debug_gui.txt";
    const QString com = env.UserConfigDir() + "/debug_com.txt";
    auto tail = [&] {
        return ("gui: " + ReadTextFile(gui).right(2500) + "\ncom: " + ReadTextFile(com).right(2500) + "\nsim: " +
                simOut.Text())
            .toStdString();
    };

    // The scan finds the dongle and the bound IR board streams through it.
    ASSERT_TRUE(XvfbWaitFor([&] { return simOut.Find("boardsim: node 0 streams") >= 0; }, 90000)) << tail();
    ASSERT_TRUE(XvfbWaitFor([&] { return ReadTextFile(gui).contains("Receive RefreshMenu SIGNAL"); }, 60000)) << tail();
    ASSERT_TRUE(x.WaitTrayIcon()) << "the tray icon never docked";
    const int listsBefore = simOut.Text().count("boardsim: node lists");

    // The menu: Calibrate, then the wireless entry (remote diagnosis, settings, About and Quit follow).
    const QString title = LangText(515);
    const TOPLEVEL page = x.OpenFromTray({XK_Down, XK_Down}, {title}, 5, 4000, "wireless-xvfb-menu.png");
    ASSERT_NE(page.w, 0u) << "the wireless page never showed\n" << tail();
    EXPECT_EQ(page.width, 500);
    EXPECT_EQ(page.height, 500);

    // Set-up mode: the board is stopped and every node listed.
    // (the page and the scan log from their own threads: the lines are waited for together)
    ASSERT_TRUE(XvfbWaitFor([&] {
        const QString g = ReadTextFile(gui);
        // (the unbound rows are logged after the total: the list's last lines)
        return g.contains("Total Board Node Num == 2") && g.contains(QStringLiteral("unbind board 0: ")) &&
               g.contains("After DisconnectAllBrd!!") &&
               ReadTextFile(com).contains("In StartSet, disconnected all!");
    }, 60000)) << tail();
    const QString guiLog = ReadTextFile(gui);
    EXPECT_TRUE(guiLog.contains("ActNodes Num == 1")) << tail();
    EXPECT_TRUE(guiLog.contains(QStringLiteral("bind board 0: %1").arg(kBoundRow))) << tail();
    EXPECT_TRUE(guiLog.contains(QStringLiteral("unbind board 0: %1").arg(kUnboundRow))) << tail();
    EXPECT_TRUE(guiLog.contains("After DisconnectAllBrd!!")) << tail();
    EXPECT_TRUE(ReadTextFile(com).contains("In StartSet, disconnected all!")) << tail();
    EXPECT_GT(simOut.Text().count("boardsim: node lists"), listsBefore) << tail();
    const int offline = simOut.Find("boardsim: no node streams");
    EXPECT_GE(offline, 0) << tail();
    // One text line per node row in the radio column of the node area, none below.
    std::vector<std::pair<int, int>> bands;
    x.WaitFor([&] {
        bands = DarkBands(x.Grab(), page, 24, 240, 14, 200);
        return bands.size() == 2;
    }, 30000);
    const QImage shot = x.Grab();
    x.Screenshot("wireless-xvfb-page.png");
    ASSERT_EQ(bands.size(), 2u) << "text lines in the node area: " << bands.size() << "\n" << tail();
    // The bound row's radio is checked (its dot), the unbound row's is not.
    auto radioInk = [&](const std::pair<int, int>& band) {
        int n = 0;
        for (int y = band.first; y < band.second; ++y)
            for (int x0 = 20; x0 < 42; ++x0) n += qGray(shot.pixel(page.x + x0, page.y + y)) < 100 ? 1 : 0;
        return n;
    };
    EXPECT_GT(radioInk(bands[0]), radioInk(bands[1]) + 5);

    // Esc: the page closes, set-up mode ends and the scan finds the boards again.
    x.Click(page.x + 250, page.y + 300);  // the empty node area takes the focus to the page
    ASSERT_TRUE(x.WaitFocus(page)) << "the page never took the keys";
    x.Key(XK_Escape);
    ASSERT_TRUE(x.WaitFor([&] { return x.Find({title}).w == 0; }, 30000)) << "Esc left the page open\n" << tail();
    ASSERT_TRUE(XvfbWaitFor([&] { return ReadTextFile(com).contains("QuitSet!!!!!!"); }, 30000)) << tail();
    EXPECT_TRUE(ReadTextFile(gui).contains("begin to scan and connect board!!")) << tail();
    const int back = std::max(offline, 0);
    ASSERT_TRUE(XvfbWaitFor([&] { return simOut.Find("boardsim: node 0 streams", back) >= 0; }, 90000))
        << "the bound board never came back\n" << tail();
    // touchhub's side: the scan runs again, takes the known dongle's port and
    // connects the bound board behind it (COM71, device key 72).
    auto after = [](const QString& text, const char* mark) { return text.mid(text.lastIndexOf(mark)); };
    ASSERT_TRUE(XvfbWaitFor([&] {
        return after(ReadTextFile(gui), "begin to scan and connect board!!").contains("BoardConnected(72)");
    }, 60000)) << tail();
    const QString comAfter = after(ReadTextFile(com), "QuitSet!!!!!!");
    EXPECT_TRUE(comAfter.contains("DeviceScan_Start()]Begin.")) << tail();
    EXPECT_TRUE(comAfter.contains("IfDongleExist return[1], comno[71], innerid[1]")) << tail();
    EXPECT_TRUE(comAfter.contains("IRCOM_HandShake()]detect OK.")) << tail();
    // The tray icon shows a connected board again (green, not the red cross).
    auto iconGreen = [&] {
        const QRgb c = x.Grab().pixel(12, 16);
        return qGreen(c) > 120 && qRed(c) < 100;
    };
    EXPECT_TRUE(x.WaitFor(iconGreen, 30000));
    x.Screenshot("wireless-xvfb-after.png");
    hub.Stop();
}
