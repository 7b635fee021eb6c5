// An update cut off in the middle of its swap (the process killed between two
// renames): the next start of touchhub puts the old files back before it
// checks the version, and the old program runs.
#include "store/IniFile.h"
#include "maintenance/UpdateSwap.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
int Wmsend(const CTestEnv& env, const QStringList& args) {
    QProcess p;
    p.setEnvironment(env.Environment());
    p.start(QStringLiteral(TOUCHHUB_BIN_DIR "/wmsend"), args);
    p.waitForFinished(15000);
    return p.exitCode();
}

// Waits until the running touchhub answers on the bus.
bool Answers(const CTestEnv& env, QProcess& th) {
    if (!th.waitForStarted(5000)) return false;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000 && th.state() == QProcess::Running)
        if (Wmsend(env, {"--class", "RiduDodizOvor", "--title", "VXO-Tablo", "1425", "225", "0"}) == 0) return true;
    return false;
}

void Quit(const CTestEnv& env, QProcess& th) {
    Wmsend(env, {"16", "0", "0"});
    if (!th.waitForFinished(15000)) {
        th.kill();
        th.waitForFinished(5000);
    }
}

QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class UpdateRecovery : public ::testing::TestWithParam<bool> {};
}  // namespace

// false: killed half way, the executable not yet replaced; true: killed after
// the last rename, before the swap was marked done (the new executable starts
// and must hand over to the old one).
TEST_P(UpdateRecovery, NextStartRestoresTheOldVersionAndRuns) {
    const bool afterLastRename = GetParam();
    CTestEnv env;
    const QString exe = env.InstallExecutable();
    const QString prog = env.ProgramDir(), cfg = env.UserConfigDir();
    {
        QProcess th;  // a first run makes the configuration folder
        th.setEnvironment(env.Environment());
        th.start(exe, QStringList());
        ASSERT_TRUE(Answers(env, th)) << th.readAllStandardError().right(2000).toStdString();
        Quit(env, th);
    }
    const QStringList watched = {prog + "/touchhub", cfg + "/lang.dat", cfg + "/UnifiedDevice.xml",
                                 cfg + "/serverconfig.dat", prog + "/Config/serverconfig.dat"};
    QList<QByteArray> before;
    for (const QString& p : watched) before << Bytes(p);

    // The new package: another executable (for the late kill, a working copy
    // of touchhub itself that differs in its bytes) and new data files.
    const QString staging = env.Root() + "/staging";
    QDir().mkpath(staging);
    QFile::copy(exe, staging + "/touchhub");
    {
        QFile f(staging + "/touchhub");
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("new build");
    }
    chmod(QFile::encodeName(staging + "/touchhub").constData(), 0755);
    WriteTextFile(staging + "/lang.dat", "[STRID_1]\nLANG_ENG=new\n");
    WriteTextFile(staging + "/UnifiedDevice.xml", "<new/>\n");
    std::vector<UpdateSwapItem> items;
    ASSERT_EQ(Update_BuildInstallItems(staging, env.Root() + "/work", prog, cfg, "99.01.01", "now", &items), 0);

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (!afterLastRename) {
            Update_SetRenameHook([](int n, const QString&, const QString&) {
                if (n == 5) _exit(9);  // the power goes off between two renames
                return 0;
            });
        }
        CUpdateSwap swap(prog, items);
        const int rc = swap.Run();
        if (afterLastRename && rc == 0) {
            // Every file is in place; the journal still says the swap runs.
            const QString j = CUpdateSwap::JournalPath(prog);
            WriteTextFile(j, ReadTextFile(j).replace("state committed", "state prepared"));
            _exit(9);
        }
        _exit(rc == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 9);
    ASSERT_TRUE(QFile::exists(CUpdateSwap::JournalPath(prog)));
    if (afterLastRename) {
        ASSERT_EQ(Bytes(prog + "/touchhub"), Bytes(staging + "/touchhub"));
    }

    QProcess th;
    th.setEnvironment(env.Environment());
    th.start(exe, QStringList());
    ASSERT_TRUE(Answers(env, th));  // the old version passed its version check and runs
    for (int i = 0; i < watched.size(); ++i) EXPECT_EQ(Bytes(watched[i]), before[i]) << watched[i].toStdString();
    EXPECT_FALSE(QFile::exists(CUpdateSwap::JournalPath(prog)));
    Quit(env, th);
}

INSTANTIATE_TEST_SUITE_P(Kill, UpdateRecovery, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "AfterLastRename" : "BetweenRenames");
                         });
