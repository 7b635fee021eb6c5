// touchhub as a whole program on the window-message bus: another program
// finds it by class and title, asks whether a board is connected and closes it.
#include "support/TestEnv.h"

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
}  // namespace

TEST(PartnerBus, TouchhubAnswersOnTheBusAndQuitsOnClose) {
    CTestEnv env;
    QProcess th;
    th.setEnvironment(env.Environment());
    th.start(env.InstallExecutable(), QStringList());
    ASSERT_TRUE(th.waitForStarted(5000));
    // touchhub is up once its window can be found.
    int rc = -1;
    QStringList out;
    QElapsedTimer t;
    t.start();
    do {
        out = Wmsend(env, {"--class", "RiduDodizOvor", "--title", "VXO-Tablo", "1425", "225", "0"}, &rc);
    } while (rc == 2 && t.elapsed() < 60000 && th.state() == QProcess::Running);
    ASSERT_EQ(rc, 0) << out.join(" | ").toStdString();
    EXPECT_EQ(out.value(1), "reply 0");  // no board connected

    // Registered as the partner application: no board, so 0.
    out = Wmsend(env, {"1425", "100", "self", "1584", "1588", "0"}, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(out.mid(1), QStringList({"reply 0", "reply 160"}));

    out = Wmsend(env, {"16", "0", "0"}, &rc);
    EXPECT_EQ(rc, 0);
    ASSERT_TRUE(th.waitForFinished(15000));
    EXPECT_EQ(th.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(th.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(env.UserConfigDir() + "/serverconfig.dat"));
    // Its window is gone from the bus.
    out = Wmsend(env, {"1425", "225", "0"}, &rc);
    EXPECT_EQ(rc, 2);
}
