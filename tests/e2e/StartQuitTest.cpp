// Whole-program runs of touchhub as a child process: single instance,
// version check exit codes and the quit path on signals.
#include "store/ConfigAccess.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>

namespace {
// Runs touchhub for one scope: construction starts it, and destruction kills it if it still runs,
// so an ASSERT that leaves a test early leaves no process behind to disturb the next one.
class CChild {
public:
    CChild(CTestEnv& env, const QStringList& extraEnv = {}) {
        m_proc.setProgram(env.InstallExecutable());
        m_proc.setWorkingDirectory(env.Root());
        m_proc.setEnvironment(env.Environment(extraEnv));
        m_proc.start();
    }
    ~CChild() {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }
    // QProcess notices the child's end in here, as no event loop runs in these tests. False means
    // the time ran out, or that the end was already collected by an earlier call.
    bool Finish(int ms = 30000) { return m_proc.waitForFinished(ms); }
    int ExitCode() const { return m_proc.exitCode(); }
    bool Crashed() const { return m_proc.exitStatus() == QProcess::CrashExit; }
    // Reading drains the buffer, so a second call gives only what arrived since the first.
    QString Stderr() { return QString::fromUtf8(m_proc.readAllStandardError()); }
    // Needs a running child: processId() is 0 otherwise, and kill() with 0 signals the test's own
    // process group.
    void Signal(int sig) { ::kill(static_cast<pid_t>(m_proc.processId()), sig); }
    QProcess m_proc;
};

// Checks the condition first and then every 20 ms, so one that already holds returns at once. It
// does not watch the child, so a child that dies early costs the full wait.
bool WaitFor(const std::function<bool()>& cond, int ms = 30000) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QThread::msleep(20);
    }
    return true;
}

// A first run creates the configuration folder; then logging is switched on.
void PrepareConfig(CTestEnv& env, const QString& extra = QString()) {
    {
        CChild first(env);
        ASSERT_TRUE(WaitFor([&] { return QFile::exists(env.UserConfigDir() + "/serverconfig.dat"); }, 60000));
        // the quit waits for the event loop: the folder is whole when it ends
        first.Signal(SIGTERM);
        ASSERT_TRUE(first.Finish());
        ASSERT_EQ(first.ExitCode(), 0) << first.Stderr().toStdString();
    }
    const QString p = env.UserConfigDir() + "/serverconfig.dat";
    // The extra text goes after the last line, so it has to bring its own leading newline and
    // section headers.
    WriteTextFile(p, ReadTextFile(p).replace("debuglevel=0", "debuglevel=6") + extra);
}
}  // namespace

TEST(StartQuit, SecondInstanceIsRefusedAndChangesNothing) {
    CTestEnv env;
    PrepareConfig(env);
    CChild first(env);
    const QString gui = env.UserConfigDir() + "/debug_gui.txt";
    // The copies below are compared byte for byte, so they are taken only after the first instance
    // has logged the end of its start-up.
    ASSERT_TRUE(WaitFor([&] { return ReadTextFile(gui).contains("start-up done, event loop runs"); }));
    const QString before = ReadTextFile(gui);
    const QString keyBefore = ReadTextFile(env.UserConfigDir() + "/debug_key.txt");
    const QString settingsBefore = ReadTextFile(env.UserConfigDir() + "/serverconfig.dat");

    CChild second(env);
    ASSERT_TRUE(second.Finish());
    EXPECT_FALSE(second.Crashed());
    // A refused start also exits with 0, so only the message on stderr tells it from a normal
    // quit.
    EXPECT_EQ(second.ExitCode(), 0);
    EXPECT_TRUE(second.Stderr().contains("touchhub: Warning: touchhub is already running."));

    EXPECT_EQ(ReadTextFile(gui), before);
    EXPECT_EQ(ReadTextFile(env.UserConfigDir() + "/debug_key.txt"), keyBefore);
    EXPECT_EQ(ReadTextFile(env.UserConfigDir() + "/serverconfig.dat"), settingsBefore);

    first.Signal(SIGTERM);
    ASSERT_TRUE(first.Finish());
    EXPECT_EQ(first.ExitCode(), 0);
}

TEST(StartQuit, SignalsQuitThroughTheQuitPathAndWriteTheQuitKeys) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        CTestEnv env;
        PrepareConfig(env, "\n[CONNECTION]\nport=5\n[BoardScreen1]\nSN=ABC123\nposition=2\n");
        const QString p = env.UserConfigDir() + "/serverconfig.dat";
        // Cuts the section from its header up to the next "[": "[EMIRPARAM]\nposrate0=1\n[X]"
        // becomes "[X]". The first run ended by a quit too, so without the cut the rates found
        // below could be left over from it.
        WriteTextFile(p, ReadTextFile(p).replace(QRegularExpression("\\[EMIRPARAM\\][^\\[]*"), ""));
        CChild run(env);
        const QString gui = env.UserConfigDir() + "/debug_gui.txt";
        ASSERT_TRUE(WaitFor([&] { return ReadTextFile(gui).contains("start-up done, event loop runs"); }));
        run.Signal(sig);
        ASSERT_TRUE(run.Finish());
        EXPECT_FALSE(run.Crashed());
        EXPECT_EQ(run.ExitCode(), 0) << sig;
        const QByteArray f = QFile::encodeName(p);
        EXPECT_EQ(GetConfigValue("CONNECTION/port", f), 5);
        EXPECT_EQ(GetConfigString("BoardScreen1/SN", f), "ABC123");
        EXPECT_EQ(GetConfigValue("BoardScreen1/position", f), 2);
        EXPECT_EQ(GetConfigString("EMIRPARAM/posrate7", f), "32849.5469");  // the built-in rates are written
        EXPECT_EQ(GetConfigValue("EMIRPARAM/hotkeyinterval", f), 0);
        EXPECT_TRUE(ReadTextFile(gui).contains("Quit app OK!!!"));
    }
}

TEST(StartQuit, FactoryVersionMismatchEndsWith255) {
    CTestEnv env;
    WriteTextFile(env.FactoryDir() + "/serverconfig.dat", "[COMMON]\nversion=00.01.01\n");
    CChild run(env, {"TOUCHHUB_BUILD_DATE=Apr 10 2019"});
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.ExitCode(), 255);
    EXPECT_TRUE(run.Stderr().contains("Fatal Error!Default config file version is different from DriverVersion"));
}

TEST(StartQuit, UserVersionMismatchKeepsABackup) {
    CTestEnv env;
    PrepareConfig(env);
    const QString p = env.UserConfigDir() + "/serverconfig.dat";
    // px0=777 marks the old file: after the start the backup must hold 777 and the live file 0,
    // which shows that the user's values were moved aside and not carried over.
    WriteTextFile(p, ReadTextFile(p).replace(QRegularExpression("version=[^\\n]*"), "version=18.01.01")
                         .replace("[PointInfo0]\npx0=0", "[PointInfo0]\npx0=777"));
    CChild run(env);
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(env.UserConfigDir() + ".backup-18.01.01/serverconfig.dat"); }));
    run.Signal(SIGTERM);
    ASSERT_TRUE(run.Finish());
    EXPECT_EQ(run.ExitCode(), 0);
    EXPECT_EQ(GetConfigValue("PointInfo0/px0", QFile::encodeName(env.UserConfigDir() + ".backup-18.01.01/serverconfig.dat")), 777);
    EXPECT_EQ(GetConfigValue("PointInfo0/px0", QFile::encodeName(p)), 0);
}
