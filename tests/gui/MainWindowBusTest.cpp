// touchhub's main window on the window-message bus, reached from another
// process (wmsend) by its class and title.
#include "store/Folders.h"
#include "app/RiduDodizOvor.h"
#include "platform/WmBus.h"
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {
// Runs wmsend while the GUI thread keeps serving events; its output lines.
QStringList RunWmsend(const QStringList& args, int* pExit) {
    QProcess p;
    p.start(QStringLiteral(TOUCHHUB_BIN_DIR "/wmsend"), args);
    p.waitForStarted(5000);
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        p.waitForFinished(10);
    }
    *pExit = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}
}  // namespace

TEST(MainWindowBus, AnswersByClassAndTitleAndQuitsOnClose) {
    CTestEnv env;
    env.UseInProcess();
    QDir().mkpath(env.UserConfigDir());
    snprintf(g_szConfigPath, sizeof(g_szConfigPath), "%s", QFile::encodeName(env.UserConfigDir()).constData());
    auto win = std::make_unique<RiduDodizOvor>();
    const uint32_t id = Gui_GetMainWndId();
    ASSERT_NE(id, 0u);
    EXPECT_EQ(Wm_FindWindow("RiduDodizOvor", "VXO-Tablo"), id);

    int rc = -1;
    QStringList out = RunWmsend({"--class", "RiduDodizOvor", "--title", "VXO-Tablo", "1425", "225", "0"}, &rc);
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[1], "reply 0");

    // The close message takes the quit path, which writes the quit keys.
    const QString settings = env.UserConfigDir() + "/serverconfig.dat";
    ASSERT_FALSE(QFile::exists(settings));
    out = RunWmsend({"--class", "RiduDodizOvor", "16", "0", "0"}, &rc);
    EXPECT_EQ(rc, 0);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(QFile::exists(settings));

    win.reset();
    EXPECT_EQ(Gui_GetMainWndId(), 0u);
    EXPECT_EQ(Wm_IsWindow(id), 0);
    g_szConfigPath[0] = 0;
}
