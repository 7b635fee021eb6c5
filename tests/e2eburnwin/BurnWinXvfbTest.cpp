// The burn tool as an operator meets it, on a private X display with a tray
// host: touchhub with COMMON/writeflash 1, a simulated FU board served by
// boardsim with its flash kept in a file, and a model folder "app/<model>".
// The tray's burn entry opens the window, 烧录 is pressed with XTest: the
// first press meets a board that drops off the bus mid-burn and fails with
// "烧录失败,ERROR:BurnFailed"; the board is plugged in again and the second
// press shows "烧录成功！". After the window closes, scanning finds the board
// again and its flash holds the new image. Screenshots go to tests/artifacts/.
#include "store/IniFile.h"
#include "maintenance/BurnFiles.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
// X11 last: its macros (None, Bool, ...) would break the headers above.
#include "support/XvfbTray.h"

namespace {
const char kModel[] = "wb75";
const char kGeneral[] =
    "[0]\nboardtype=7\nsubtype=12950 WB75\nserialnum=WB75TEST\nbomno=BOM-WB75\nexpresskey=0\n"
    "lefthotkeynum=0\nrighthotkeynum=0\nbottomhotkeynum=0\nhotkeywidth=30\nhotkeyheight=40\nhotkeyinterval=5\n"
    "hardkeynum=0\nkeytype=0\nmaxpoints=20\nmirroring=0\n";

QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class CBurnWinOnX : public ::testing::Test {
protected:
    void SetUp() override {
        const QString missing = XvfbTrayMissing();
        if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
        m_strExe = m_env.InstallExecutable();
        ASSERT_TRUE(XvfbFirstRun(m_env, m_strExe));  // the configuration folder
        {
            CIniFile settings(Cfg() + "/serverconfig.dat");
            settings.SetValue(QStringLiteral("COMMON/writeflash"), 1);
            settings.SetValue(QStringLiteral("COMMON/needconnect"), 1);
            settings.SetValue(QStringLiteral("COMMON/debuglevel"), 6);
            // with logging on, start-up would otherwise hold in the modal "logging is on"
            // prompt (there is no operator to press OK) and never reach its event loop
            settings.SetValue(QStringLiteral("COMMON/showlogdlg"), 0);
            settings.SetValue(QStringLiteral("COMMON/burnAppFileName"), QString(kModel));
            ASSERT_TRUE(settings.Sync());
        }
        // The model folder: an image whose first 8 bytes are its version.
        const QString dir = Prog() + "/app/" + kModel;
        QDir().mkpath(dir);
        m_baApp = QByteArray("V2.07.31");
        for (int i = 0; i < 2000; ++i) m_baApp += static_cast<char>(i * 7 + i / 256);
        QFile app(dir + "/fw_" + kModel + ".bin");
        ASSERT_TRUE(app.open(QIODevice::WriteOnly));
        app.write(m_baApp);
        app.close();
        const QByteArray priv = "gain=10 20 30\nlimit=ff\n";
        WriteTextFile(dir + "/com_" + kModel + ".dat", kGeneral);
        WriteTextFile(dir + "/pri_" + kModel + ".dat", QString::fromUtf8(priv));
        WriteTextFile(dir + "/MD5Code.txt", BurnFiles_CheckCode(m_baApp, priv));
        QDir().mkpath(SimDir());
        XVFBTRAYOPTIONS o;
        o.szScreen = "1024x768x24";
        o.drop << "TOUCHHUB_HEADLESS=" << "TOUCHHUB_SIM_DIR=";
        o.add << "TOUCHHUB_SIM_DIR=" + SimDir();
        o.asan = "detect_leaks=0";
        ASSERT_TRUE(m_x.Start(m_env.Environment(), o));
    }
    void TearDown() override {
        if (Running()) Wmsend({"16", "0", "0"});
        if (m_hub && !m_hub->waitForFinished(15000)) {
            m_hub->kill();
            m_hub->waitForFinished(5000);
        }
        m_hub.reset();
        m_sim.reset();
        m_x.Stop();
    }
    QString Prog() const { return m_env.ProgramDir(); }
    QString Cfg() const { return m_env.UserConfigDir(); }
    QString SimDir() const { return m_env.Root() + "/sim"; }
    QString FlashFile() const { return m_env.Root() + "/fu.flash"; }
    QString GuiLog() const { return ReadTextFile(Cfg() + "/debug_gui.txt"); }
    QString ComLog() const { return ReadTextFile(Cfg() + "/debug_com.txt"); }
    int Wmsend(const QStringList& args, QString* pReply = nullptr) {
        QProcess p;
        p.setEnvironment(m_x.Env());
        p.start(QStringLiteral(TOUCHHUB_BIN_DIR "/wmsend"), args);
        p.waitForFinished(15000);
        if (pReply)
            for (const QString& l : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
                if (l.startsWith("reply")) *pReply = l;
        return p.exitCode();
    }
    bool Running() const { return m_hub && m_hub->state() == QProcess::Running; }
    // The FU board in the simulator folder, its flash kept in the file.
    void StartBoard(const QStringList& extra) {
        m_sim.reset();
        m_sim.reset(new CProc(QStringLiteral(TOUCHHUB_BIN_DIR "/boardsim"),
                              QStringList{"--family", "stdmod-fu", "--dir", SimDir(), "--name", "fu", "--flash",
                                          FlashFile()} +
                                  extra,
                              m_x.Env()));
        // ready: its socket takes connections
        QByteArray out;
        ASSERT_TRUE(XvfbWaitFor([&] {
            m_sim->m_proc.waitForReadyRead(20);
            out += m_sim->m_proc.readAllStandardOutput();
            return out.contains(" ready in ");
        }, 20000)) << out.toStdString();
        ASSERT_TRUE(QFile::exists(SimDir() + "/fu.sock"));
    }
    TOPLEVEL FindWindow(const QString& title, int ms) { return m_x.WaitWindow({title}, ms); }
    // The tray icon, then the menu's first entry (the burn entry when writeflash is 1);
    // a menu that missed the click is closed and opened again, for up to 90 s.
    TOPLEVEL OpenBurnWindow() {
        QElapsedTimer t;
        t.start();
        for (int attempt = 0; attempt < 3 || t.elapsed() < 90000; ++attempt) {
            const TOPLEVEL menu = m_x.OpenTrayMenu(10000);
            if (!menu.w) continue;
            m_x.WaitStill(3000, 100);  // the menu painted
            m_x.Click(menu.x + menu.width / 2, menu.y + 12);
            const TOPLEVEL w = FindWindow(QString::fromUtf8("烧录工具"), 15000);
            if (w.w) return w;
            if (m_x.Mapped(menu.w)) {
                m_x.Key(XK_Escape);
                if (!m_x.WaitFor([&] { return !m_x.Mapped(menu.w); }, 3000)) m_x.Click(m_x.Width() - 5, m_x.Height() - 5);
                m_x.WaitFor([&] { return !m_x.Mapped(menu.w); }, 3000);
            }
        }
        return TOPLEVEL{};
    }
    void PressBurn(const TOPLEVEL& w) { m_x.Click(w.x + w.width / 2, w.y + w.height - 6 - 21); }

    CTestEnv m_env;
    CXvfbTray m_x;
    QString m_strExe;
    QByteArray m_baApp;
    std::unique_ptr<CProc> m_sim;
    std::unique_ptr<QProcess> m_hub;
};
}  // namespace

TEST_F(CBurnWinOnX, FirstBurnFailsSecondSucceedsBoardComesBack) {
    QElapsedTimer wall;
    wall.start();
    // The board drops off the bus at the first burn-data package.
    StartBoard({"--fault", "fu:e0:0:disconnect"});
    m_hub.reset(new QProcess);
    m_hub->setEnvironment(m_x.Env());
    // its log lines go to the files the test reads, not to the test's output
    m_hub->setStandardOutputFile(QProcess::nullDevice());
    m_hub->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_hub->start(m_strExe, QStringList());
    ASSERT_TRUE(m_hub->waitForStarted(5000));
    QString reply;
    ASSERT_TRUE(XvfbWaitFor([&] { return GuiLog().contains("event loop runs") || !Running(); }, 120000))
        << "touchhub did not reach its event loop within 120 s\n" << GuiLog().right(2500).toStdString();
    ASSERT_TRUE(Running()) << "touchhub ended during start-up";
    ASSERT_TRUE(XvfbWaitFor([&] { return Wmsend({"1425", "225", "0"}, &reply) == 0; }, 60000))
        << "touchhub's main window did not answer on the bus";
    ASSERT_TRUE(m_x.WaitTrayIcon()) << "the tray icon never docked";

    const TOPLEVEL w = OpenBurnWindow();
    ASSERT_NE(w.w, 0u) << "no burn window";
    EXPECT_EQ(w.width, 529);
    EXPECT_EQ(w.height, 430);
    m_x.ScreenshotStill("burnwin-xvfb-open.png");

    PressBurn(w);
    ASSERT_TRUE(XvfbWaitFor([&] { return GuiLog().contains(QString::fromUtf8("烧录失败,ERROR:BurnFailed")); }, 60000))
        << GuiLog().right(3000).toStdString();
    m_x.ScreenshotStill("burnwin-xvfb-failed.png");  // the window paints the result after the log line
    EXPECT_FALSE(GuiLog().contains(QString::fromUtf8("烧录成功！")));

    // Plugged in again without the fault; the same window burns it.
    ASSERT_TRUE(XvfbWaitFor([this] { return !QFile::exists(SimDir() + "/fu.sock"); }, 20000));
    StartBoard({});
    PressBurn(w);
    ASSERT_TRUE(XvfbWaitFor([&] { return GuiLog().contains(QString::fromUtf8("烧录成功！")); }, 60000))
        << GuiLog().right(3000).toStdString();
    m_x.ScreenshotStill("burnwin-xvfb-success.png");

    // Esc closes the window; scanning starts again and connects the board.
    m_x.Key(XK_Escape);
    ASSERT_TRUE(XvfbWaitFor([&] { return FindWindow(QString::fromUtf8("烧录工具"), 10).w == 0; }, 20000));
    // The board came back from its restart running the new image: the
    // handshake's version bytes are the image's first 8 bytes ("V2.07.31").
    EXPECT_TRUE(ComLog().contains(QRegularExpression("board back, mode byte [0-9A-F]{2}, "
                                                    "Firmwareversion:56\\.32\\.2E\\.30\\.37\\.2E\\.33\\.31")))
        << ComLog().right(3000).toStdString();
    // Scanning starts again and connects it.
    EXPECT_TRUE(XvfbWaitFor([&] { return Wmsend({"1425", "225", "0"}, &reply) == 0 && reply == "reply 1"; }, 60000))
        << reply.toStdString();
    // The board's flash file holds the new image whole, version first
    // (its application area line: "fu 08000000 HEX").
    EXPECT_TRUE(Bytes(FlashFile()).contains("fu 08000000 " + m_baApp.toHex()));
    printf("burn window run: %lld ms from start to the board's return\n", static_cast<long long>(wall.elapsed()));
}
