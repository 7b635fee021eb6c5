// The built touchhub as a user starts it writes no debug lines of its own to
// the terminal: standard output stays empty, standard error holds messages only.
#include "platform/WmBus.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>

namespace {
// The lines a program printed that look like a debugging aid rather than a message to its user.
bool HasDebugLine(const QString& text) {
    for (const char* s : {"firmBurnFileDir", "childNum", "topLevelItem", "isRet", "focusWidget", "KeyNo ="})
        if (text.contains(QLatin1String(s))) return true;
    return false;
}
}  // namespace

TEST(TouchhubOutput, ARunPrintsNoDebugLines) {
    CTestEnv env;
    const QString exe = env.InstallExecutable();
    QProcess p;
    p.setEnvironment(env.Environment());
    p.start(exe, QStringList());
    ASSERT_TRUE(p.waitForStarted(10000));
    // Start-up is over once the main window answers on the bus from its event loop.
    QElapsedTimer t;
    t.start();
    uint32_t wnd = 0;
    int64_t result = 0;
    int rc = WMB_FAIL;
    while (t.elapsed() < 60000 && p.state() == QProcess::Running) {
        if (wnd == 0) wnd = Wm_FindWindow("RiduDodizOvor", nullptr);
        if (wnd != 0 && (rc = Wm_SendMessageTimeout(0, wnd, 1425, 225, 0, 5000, &result)) == WMB_OK) break;
        p.waitForFinished(50);  // (returns at once once it has ended)
    }
    EXPECT_EQ(rc, WMB_OK) << "touchhub did not come up";
    ASSERT_EQ(kill(static_cast<pid_t>(p.processId()), SIGTERM), 0);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
        FAIL() << "touchhub did not quit on SIGTERM";
    }
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(out.isEmpty()) << out.toStdString();
    EXPECT_FALSE(HasDebugLine(err)) << err.toStdString();
}
