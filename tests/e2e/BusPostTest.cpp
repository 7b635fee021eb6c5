// touchhub as a whole program receiving posts from programs that end at
// once: every `wmsend --post` that reports "posted" takes effect in the main
// window, read back from its log.
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {
const QString kWmsend = QStringLiteral(TOUCHHUB_BIN_DIR "/wmsend");

QStringList Wmsend(const CTestEnv& env, const QStringList& args, int* pExit) {
    QProcess p;
    p.setEnvironment(env.Environment());
    p.start(kWmsend, args);
    p.waitForFinished(15000);
    *pExit = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

bool WaitFor(const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QThread::msleep(20);
    }
    return true;
}

struct CTouchhub {
    QProcess p;
    explicit CTouchhub(CTestEnv& env) {
        p.setProgram(env.InstallExecutable());
        p.setWorkingDirectory(env.Root());
        p.setEnvironment(env.Environment());
        p.start();
    }
    ~CTouchhub() {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
    void Signal(int sig) { ::kill(static_cast<pid_t>(p.processId()), sig); }
};
}  // namespace

TEST(BusPost, FiftyShortLivedPostersAllTakeEffectInTheMainWindow) {
    CTestEnv env;
    // A first run writes the settings; then the main window's log is switched on.
    {
        CTouchhub first(env);
        ASSERT_TRUE(WaitFor([&] { return QFile::exists(env.UserConfigDir() + "/serverconfig.dat"); }, 60000));
        // the quit waits for the event loop: the folder is whole when it ends
        first.Signal(SIGTERM);
        ASSERT_TRUE(first.p.waitForFinished(30000));
    }
    const QString cfg = env.UserConfigDir() + "/serverconfig.dat";
    WriteTextFile(cfg, ReadTextFile(cfg).replace("debuglevel=0", "debuglevel=6"));
    CTouchhub th(env);
    ASSERT_TRUE(th.p.waitForStarted(5000));
    int rc = -1;
    QStringList out;
    ASSERT_TRUE(WaitFor([&] {
        out = Wmsend(env, {"--class", "RiduDodizOvor", "1425", "225", "0"}, &rc);
        return rc == 0 || th.p.state() != QProcess::Running;
    }, 60000));
    ASSERT_EQ(rc, 0) << out.join(" | ").toStdString();

    // 50 posters, five at a time; each posts command 225 with its own number and ends at once.
    const int kRuns = 50, kParallel = 5;
    for (int base = 1; base <= kRuns; base += kParallel) {
        std::vector<std::unique_ptr<QProcess>> batch;
        for (int n = base; n < base + kParallel && n <= kRuns; ++n) {
            batch.push_back(std::make_unique<QProcess>());
            batch.back()->setEnvironment(env.Environment());
            batch.back()->start(kWmsend, {"--post", "--class", "RiduDodizOvor", "1425", "225", QString::number(n)});
        }
        for (auto& p : batch) {
            ASSERT_TRUE(p->waitForFinished(15000));
            EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
            EXPECT_TRUE(QString::fromUtf8(p->readAllStandardOutput()).contains("\nposted"));
        }
    }
    const QString gui = env.UserConfigDir() + "/debug_gui.txt";
    auto missing = [&]() {
        const QString log = ReadTextFile(gui);
        QStringList m;
        for (int n = 1; n <= kRuns; ++n)
            if (!log.contains(QStringLiteral("receive UM_WBCOMMANDMSG from app:225, %1\n").arg(n)))
                m << QString::number(n);
        return m;
    };
    EXPECT_TRUE(WaitFor([&] { return missing().isEmpty(); }, 60000)) << missing().join(' ').toStdString();
    EXPECT_FALSE(ReadTextFile(env.UserConfigDir() + "/debug_pub.txt").contains("not its own"));

    out = Wmsend(env, {"16", "0", "0"}, &rc);
    EXPECT_EQ(rc, 0);
    ASSERT_TRUE(th.p.waitForFinished(15000));
    EXPECT_EQ(th.p.exitCode(), 0);
}
