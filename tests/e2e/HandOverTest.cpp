// The hand-over to the companion driver as a whole program: with
// COMMON/checkboard 1 touchhub replaces itself by the companion program of
// PATH/DunmarDriverPath at start (a fake companion script here).
#include "store/IniFile.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {
QStringList Wmsend(const CTestEnv& env, const QStringList& args, int* pExit) {
    QProcess p;
    p.setEnvironment(env.Environment());
    p.start(QStringLiteral(TOUCHHUB_BIN_DIR "/wmsend"), args);
    p.waitForFinished(15000);
    *pExit = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Starts touchhub once and closes it, so that its settings file exists.
void FirstRun(const CTestEnv& env, const QString& exe) {
    QProcess th;
    th.setEnvironment(env.Environment());
    th.start(exe, QStringList());
    ASSERT_TRUE(th.waitForStarted(5000));
    int rc = 2;
    QElapsedTimer t;
    t.start();
    while (rc == 2 && t.elapsed() < 60000 && th.state() == QProcess::Running)
        Wmsend(env, {"--class", "RiduDodizOvor", "--title", "VXO-Tablo", "1425", "225", "0"}, &rc);
    ASSERT_EQ(rc, 0);
    Wmsend(env, {"16", "0", "0"}, &rc);
    ASSERT_TRUE(th.waitForFinished(15000));
    ASSERT_EQ(th.exitCode(), 0);
}
}  // namespace

TEST(HandOver, CheckboardOneRunsTheCompanionInPlaceOfTouchhub) {
    CTestEnv env;
    const QString exe = env.InstallExecutable();
    FirstRun(env, exe);
    // The fake companion notes where and as what it runs (a folder name with a blank).
    const QString dir = env.Root() + "/Dunmar Driver";
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString script = dir + "/Quorvo.exe";
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\npwd > ran.txt\necho \"$0\" >> ran.txt\necho \"$#\" >> ran.txt\nexit 7\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        CIniFile ini(env.UserConfigDir() + "/serverconfig.dat");
        ini.SetValue("COMMON/checkboard", 1);
        ini.SetValue("PATH/DunmarDriverPath", dir);
        ASSERT_TRUE(ini.Sync());
    }
    QProcess th;
    th.setEnvironment(env.Environment());
    th.start(exe, QStringList());
    ASSERT_TRUE(th.waitForStarted(5000));
    ASSERT_TRUE(th.waitForFinished(60000));
    // The process that ended is the companion: its exit code, its folder, its name, no arguments.
    EXPECT_EQ(th.exitCode(), 7);
    const QStringList ran = ReadTextFile(dir + "/ran.txt").split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(ran.size(), 3) << ran.join('|').toStdString();
    EXPECT_EQ(ran[0], dir);
    EXPECT_EQ(ran[1], script);
    EXPECT_EQ(ran[2], "0");
    // touchhub left nothing behind on the bus.
    int rc = -1;
    Wmsend(env, {"--class", "RiduDodizOvor", "--title", "VXO-Tablo", "1425", "225", "0"}, &rc);
    EXPECT_EQ(rc, 2);
}
