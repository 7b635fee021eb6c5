// The online update as a user meets it, on a private X display: touchhub runs
// from a temporary program folder with a test signing key, its tray menu's
// update entry is clicked with real input, and the question is answered Yes.
// A good, signed package is installed and its program started (the old
// executable kept as old_touchhub, the new version recorded where the start-up
// check reads it); a tampered package is refused and the old instance goes on.
// Screenshots of the question and the progress dialog go to tests/artifacts/.
#include "store/ConfigAccess.h"
#include "store/IniFile.h"
#include "support/LoopbackHttp.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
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
const char* kNewVersion = "99.12.31";
const char* kPackage = "touchhub-99.12.31.zip";

// Waits for a condition while the test's own event loop (the HTTP server) runs.
bool WaitServing(const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int RunTool(const QString& program, const QStringList& args, const QString& workDir = QString()) {
    QProcess p;
    if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    if (!p.waitForStarted(10000) || !p.waitForFinished(30000)) return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Every file under a folder with the SHA-256 of its bytes.
QMap<QString, QByteArray> FolderPicture(const QString& dir) {
    QMap<QString, QByteArray> out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        out.insert(p, QCryptographicHash::hash(Bytes(p), QCryptographicHash::Sha256));
    }
    return out;
}

class CUpdateOnX : public ::testing::Test {
protected:
    void SetUp() override {
        const QString missing = XvfbTrayMissing({"7z"});
        if (!missing.isEmpty()) GTEST_SKIP() << missing.toStdString();
        m_strTitle = LangText(400);
        ASSERT_FALSE(m_strTitle.isEmpty());
        m_strExe = m_env.InstallExecutable();
        m_baOldExe = Bytes(m_strExe);
        ASSERT_FALSE(m_baOldExe.isEmpty());
        // A first run makes the configuration folder; then the update is switched on.
        ASSERT_TRUE(XvfbFirstRun(m_env, m_strExe));
        {
            CIniFile settings(Cfg() + "/serverconfig.dat");
            settings.SetValue(QStringLiteral("UPDATE/enableupdate"), 1);
            ASSERT_TRUE(settings.Sync());
        }
        const QString url = QString::fromLatin1(m_http.Base()) + "/u";
        for (const QString& xml : {Cfg() + "/ClientUpdate.xml", Prog() + "/Config/ClientUpdate.xml"}) {
            QString text = ReadTextFile(xml);
            text.replace(QRegularExpression("<UpdateConfigUrl\\s*/>|<UpdateConfigUrl>.*</UpdateConfigUrl>"),
                         "<UpdateConfigUrl>" + url + "</UpdateConfigUrl>");
            WriteTextFile(xml, text);
        }
        // The publisher's key pair; the public half is the installation's.
        QDir().mkpath(m_env.Root() + "/keys");
        ASSERT_EQ(RunTool(Updatesign(), {"keygen", m_env.Root() + "/keys/secret", Prog() + "/Config/update.pub"}), 0);

        XVFBTRAYOPTIONS o;
        o.szScreen = "1024x768x24";
        o.drop << "TOUCHHUB_HEADLESS=";
        // waits and pauses serve the test's HTTP server
        m_x.m_pump = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); };
        ASSERT_TRUE(m_x.Start(m_env.Environment(), o));
    }
    void TearDown() override {
        if (Running()) Wmsend({"16", "0", "0"});
        if (m_hub && !m_hub->waitForFinished(15000)) {
            m_hub->kill();
            m_hub->waitForFinished(5000);
        }
        m_hub.reset();
        m_x.Stop();
    }

    QString Prog() const { return m_env.ProgramDir(); }
    QString Cfg() const { return m_env.UserConfigDir(); }
    QString Marker() const { return m_env.Root() + "/marker"; }
    static QString Updatesign() { return QStringLiteral(TOUCHHUB_BIN_DIR "/updatesign"); }

    // wmsend's exit code; its reply line in *pReply.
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
    bool Answers(QString* pReply) {
        return XvfbWaitFor([&] { return Wmsend({"1425", "225", "0"}, pReply) == 0 || !Running(); }, 60000) &&
               Running();
    }
    bool Running() const { return m_hub && m_hub->state() == QProcess::Running; }

    // A signed package on the server: its touchhub prints the offered
    // version and otherwise writes the marker. tamper: its bytes change after
    // the manifest took their sums.
    void Publish(bool tamper, int pauseMs) {
        const QString dir = m_env.Root() + "/pkg";
        QDir().mkpath(dir);
        WriteTextFile(dir + "/touchhub", QStringLiteral("#!/bin/sh\nif [ \"$1\" = --version ]; then echo %1; exit 0; fi\n"
                                                        "echo started > '%2'\nexit 0\n")
                                             .arg(kNewVersion, Marker()));
        QFile::setPermissions(dir + "/touchhub", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                     QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                     QFile::ExeOther);
        QFile::copy(QStringLiteral(TOUCHHUB_SOURCE_DIR "/data/Config/lang.dat"), dir + "/lang.dat");
        QFile::copy(QStringLiteral(TOUCHHUB_SOURCE_DIR "/data/Config/UnifiedDevice.xml"), dir + "/UnifiedDevice.xml");
        const QString zip = m_env.Root() + "/" + kPackage;
        ASSERT_EQ(RunTool("7z", {"a", "-tzip", zip, "touchhub", "UnifiedDevice.xml", "lang.dat"}, dir), 0);
        m_baPackage = Bytes(zip);
        const QString manifest =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<AutoUpdater>\n  <Debian12>\n"
                           "    <Version>%1</Version>\n    <LastUpdateTime>2026-12-17</LastUpdateTime>\n"
                           "    <md5>%2</md5>\n    <sha256>%3</sha256>\n    <name>%4</name>\n"
                           "    <url>%5</url>\n  </Debian12>\n</AutoUpdater>\n")
                .arg(kNewVersion,
                     QString::fromLatin1(QCryptographicHash::hash(m_baPackage, QCryptographicHash::Md5).toHex()),
                     QString::fromLatin1(QCryptographicHash::hash(m_baPackage, QCryptographicHash::Sha256).toHex()),
                     kPackage, QString::fromLatin1(m_http.Base()) + "/u");
        const QString manifestPath = m_env.Root() + "/UpdateConfig.xml";
        WriteTextFile(manifestPath, manifest);
        ASSERT_EQ(RunTool(Updatesign(), {"sign", m_env.Root() + "/keys/secret", manifestPath}), 0);
        m_http.Set("/u/UpdateConfig.xml", Bytes(manifestPath));
        m_http.Set("/u/UpdateConfig.xml.sig", Bytes(manifestPath + ".sig"));
        CLoopbackHttp::Response r;
        r.body = tamper ? m_baPackage + "x" : m_baPackage;
        if (pauseMs > 0) {
            r.stallAfter = r.body.size() / 3;
            r.resumeAfterMs = pauseMs;
        }
        m_http.Set(QByteArray("/u/") + kPackage, r);
    }

    void StartTouchhub() {
        m_hub.reset(new QProcess);
        m_hub->setEnvironment(m_x.Env());
        m_hub->setProcessChannelMode(QProcess::ForwardedChannels);
        m_hub->start(m_strExe, QStringList());
        ASSERT_TRUE(m_hub->waitForStarted(5000));
        QString reply;
        ASSERT_TRUE(Answers(&reply));
        ASSERT_EQ(reply, "reply 0");  // no board connected
        ASSERT_TRUE(m_x.WaitTrayIcon()) << "the tray icon never docked";
    }

    // A click on the tray icon, then on the menu's first entry (the update:
    // the other entries of a boardless menu come after it). Under load a
    // click can land on a menu not yet taking input: when neither the
    // manifest is fetched nor a box shows, the menu is closed and the clicks
    // are made again, for up to 90 s. Gives the question box.
    TOPLEVEL OpenUpdateQuestion() {
        QElapsedTimer t;
        t.start();
        for (int attempt = 0; attempt < 3 || t.elapsed() < 90000; ++attempt) {
            const TOPLEVEL menu = m_x.OpenTrayMenu(10000);
            if (menu.w) {
                m_x.WaitStill(3000, 100);  // the menu painted
                if (attempt == 0) m_x.Screenshot("update-xvfb-menu.png");
                m_x.Click(menu.x + menu.width / 2, menu.y + 12);
                TOPLEVEL box{};
                const bool started = WaitServing([&] {
                    box = FindBox();
                    return box.w != 0 || m_http.Hits("/u/UpdateConfig.xml") > 0;
                }, 20000);
                if (started) return box.w != 0 ? box : WaitForBox(20000);
            }
            // Nothing happened: close whatever menu is open and start over.
            std::fprintf(stderr, "no update flow after tray click %d: again\n", attempt + 1);
            m_x.Key(XK_Escape);
            if (menu.w && !m_x.WaitFor([&] { return !m_x.Mapped(menu.w); }, 3000)) {
                m_x.Click(m_x.Width() - 5, m_x.Height() - 5);  // beside the menu: a popup closes
                m_x.WaitFor([&] { return !m_x.Mapped(menu.w); }, 3000);
            }
        }
        return TOPLEVEL{};
    }

    TOPLEVEL FindBox() {
        for (const TOPLEVEL& t : m_x.TopLevels())
            if (t.title == m_strTitle && t.fixedSize && t.width > 50 && !m_answered.contains(t.w)) return t;
        return TOPLEVEL{};
    }

    // The next message box of the update not answered yet (0 after ms).
    TOPLEVEL WaitForBox(int ms) {
        TOPLEVEL box{};
        WaitServing([&] {
            box = FindBox();
            return box.w != 0;
        }, ms);
        return box;
    }
    // Return on a box: its default button.
    void AnswerDefault(const TOPLEVEL& box) {
        Display* d = m_x.Dpy();
        m_answered.insert(box.w);
        XSetInputFocus(d, box.w, RevertToParent, CurrentTime);
        XSync(d, False);
        WaitServing([&] {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(d, &focus, &revert);
            return focus == box.w;
        }, 10000);
        m_x.Key(XK_Return);
        WaitServing([&] {
            for (const TOPLEVEL& t : m_x.TopLevels())
                if (t.w == box.w) return false;
            return true;
        }, 30000);
    }

    CTestEnv m_env;
    CLoopbackHttp m_http;
    CXvfbTray m_x;
    QString m_strTitle, m_strExe;
    QByteArray m_baOldExe, m_baPackage;
    QSet<Window> m_answered;
    std::unique_ptr<QProcess> m_hub;
};
}  // namespace

TEST_F(CUpdateOnX, GoodPackageIsInstalledAndItsProgramStarted) {
    ASSERT_NO_FATAL_FAILURE(Publish(false, 3000));  // the package pauses a third of the way: the progress shows
    ASSERT_NO_FATAL_FAILURE(StartTouchhub());
    const TOPLEVEL question = OpenUpdateQuestion();
    ASSERT_NE(question.w, 0u) << "no question after the click on the update entry";
    m_x.ScreenshotStill("update-xvfb-question.png");
    AnswerDefault(question);  // Yes is the default

    TOPLEVEL progress{};
    ASSERT_TRUE(WaitServing([&] {
        for (const TOPLEVEL& t : m_x.TopLevels())
            if (t.title == m_strTitle && !t.fixedSize && t.width > 50) {
                progress = t;
                return true;
            }
        return false;
    }, 30000)) << "no progress dialog during the download";
    m_x.ScreenshotStill("update-xvfb-progress.png");
    EXPECT_EQ(m_http.Hits(QByteArray("/u/") + kPackage), 1);

    // The new program replaces the old process and writes its marker.
    ASSERT_TRUE(WaitServing([&] { return QFile::exists(Marker()); }, 60000)) << "the new program did not run";
    ASSERT_TRUE(WaitServing([&] { return !Running(); }, 60000));
    EXPECT_EQ(m_hub->exitCode(), 0);
    EXPECT_EQ(ReadTextFile(Marker()), "started\n");
    EXPECT_TRUE(Bytes(Prog() + "/old_touchhub") == m_baOldExe) << "old_touchhub is not the old binary";
    EXPECT_TRUE(ReadTextFile(Prog() + "/touchhub").contains(kNewVersion));
    EXPECT_TRUE(QFileInfo(Prog() + "/touchhub").isExecutable());
    QStringList recorded{Cfg() + "/version.dat", Prog() + "/Config/version.dat", Cfg() + "/serverconfig.dat"};
    if (QFile::exists(Prog() + "/Config/serverconfig.dat")) recorded << Prog() + "/Config/serverconfig.dat";
    for (const QString& ini : recorded)
        EXPECT_EQ(GetConfigString("COMMON/version", QFile::encodeName(ini).constData()), kNewVersion) << ini.toStdString();
    EXPECT_TRUE(ReadTextFile(Cfg() + "/ClientUpdate.xml").contains(QStringLiteral("<Version>%1</Version>").arg(kNewVersion)));
}

TEST_F(CUpdateOnX, TamperedPackageIsRefusedAndTheOldInstanceGoesOn) {
    ASSERT_NO_FATAL_FAILURE(Publish(true, 0));
    ASSERT_NO_FATAL_FAILURE(StartTouchhub());
    const QMap<QString, QByteArray> before = FolderPicture(Prog());
    const TOPLEVEL question = OpenUpdateQuestion();
    ASSERT_NE(question.w, 0u) << "no question after the click on the update entry";
    AnswerDefault(question);
    // Each mismatch is told; the third ends the flow.
    for (int i = 0; i < 3; ++i) {
        const TOPLEVEL box = WaitForBox(20000);
        ASSERT_NE(box.w, 0u) << "box " << i + 1 << " of the refused download did not show";
        if (i == 2) m_x.ScreenshotStill("update-xvfb-refused.png");
        AnswerDefault(box);
    }
    EXPECT_EQ(m_http.Hits(QByteArray("/u/") + kPackage), 3);
    EXPECT_EQ(WaitForBox(500).w, 0u);  // nothing more to answer

    QString reply;
    ASSERT_TRUE(Answers(&reply)) << "the old instance is gone";
    EXPECT_EQ(reply, "reply 0");
    EXPECT_FALSE(QFile::exists(Marker()));
    EXPECT_TRUE(Bytes(Prog() + "/touchhub") == m_baOldExe);
    EXPECT_FALSE(QFile::exists(Prog() + "/old_touchhub"));
    EXPECT_EQ(FolderPicture(Prog()), before);  // the program folder is untouched
    EXPECT_NE(GetConfigString("COMMON/version", QFile::encodeName(Cfg() + "/serverconfig.dat").constData()), kNewVersion);
}
