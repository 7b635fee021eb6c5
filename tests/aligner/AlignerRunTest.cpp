// aligner as a child process, headless: each box is one stderr line, the
// dialog ends at once, and the board server (a fake window of its class on
// the bus) sees exactly what aligner asked for.
#include "support/TestEnv.h"
#include "tests/aligner/FakeServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <chrono>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

namespace {
struct RUNRESULT {
    int nExit = -1;
    QString err;
    qint64 nMs = 0;  // from the start to the end of aligner
};

RUNRESULT RunAligner(const CTestEnv& env, const QStringList& args = {}) {
    QProcess p;
    p.setEnvironment(env.Environment());
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral(TOUCHHUB_BIN_DIR "/aligner"), args);
    RUNRESULT r;
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(3000);
        return r;
    }
    r.nMs = t.elapsed();
    r.nExit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // aligner's own lines (the sanitizers add a report of their own)
    for (const QString& l : QString::fromUtf8(p.readAllStandardError()).split('\n', Qt::SkipEmptyParts))
        if (l.startsWith("aligner:")) r.err += l + "\n";
    return r;
}
}  // namespace

TEST(AlignerRun, AsksTheServerAndReportsWhatItAnswered) {
    struct CASE {
        const char* name;
        int nReply;         // the server's answer to 225; 99: no server
        const char* szBox;  // the one stderr line, nullptr: no box
        const char* szTrace;
    } cases[] = {
        {"no server", 99, "aligner: aligner: Driver not run yet!", ""},
        {"no board", 0, "aligner: aligner: Board not connected yet!", "225s"},
        {"board", 1, nullptr, "225s 400p"},
        {"board, another reply", 7, nullptr, "225s 400p"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        CTestEnv env;
        // a window of another class never hears from aligner
        CFakeServer other(1, "wmsend");
        ASSERT_TRUE(other.Ok());
        std::unique_ptr<CFakeServer> server;
        if (c.nReply != 99) {
            server.reset(new CFakeServer(c.nReply));
            ASSERT_TRUE(server->Ok());
        }
        // arguments are ignored
        const RUNRESULT r = RunAligner(env, {"--calibrate", "2"});
        EXPECT_EQ(r.nExit, 0);
        if (c.szBox) {
            EXPECT_EQ(r.err.trimmed(), QString::fromUtf8(c.szBox));
        } else {
            EXPECT_EQ(r.err, "");
        }
        if (server) {
            // the command arrives even though aligner has ended already
            const size_t want = std::string(c.szTrace).size() > 4 ? 2 : 1;
            EXPECT_TRUE(server->WaitCount(want, 3000));
            QThread::msleep(200);  // nothing more follows
            EXPECT_EQ(server->Trace(), c.szTrace);
            for (const CFakeServer::MSG& m : server->Msgs()) EXPECT_EQ(m.nMsg, 1425u);
        }
        EXPECT_EQ(other.Trace(), "");
        std::printf("[ aligner ] %s: %lld ms from start to end\n", c.name, static_cast<long long>(r.nMs));
    }
}

TEST(AlignerRun, AServerThatNeverAnswersGetsABoxAfterFiveSecondsAndNoCommand) {
    CTestEnv env;
    CFakeServer server(FAKE_NEVER);
    ASSERT_TRUE(server.Ok());
    const RUNRESULT r = RunAligner(env);
    EXPECT_EQ(r.nExit, 0);
    EXPECT_EQ(r.err.trimmed(), QStringLiteral("aligner: aligner: Driver not responding!"));
    EXPECT_GE(r.nMs, 4900);
    EXPECT_LT(r.nMs, 9000);
    EXPECT_EQ(server.Trace(), "225s");
}

TEST(AlignerRun, WithTwoServersTheFirstGetsEverything) {
    CTestEnv env;
    CFakeServer first(1), second(1);
    ASSERT_TRUE(first.Ok() && second.Ok());
    const RUNRESULT r = RunAligner(env);
    EXPECT_EQ(r.nExit, 0);
    EXPECT_TRUE(first.WaitCount(2, 3000));
    QThread::msleep(200);
    EXPECT_EQ(first.Trace(), "225s 400p");
    EXPECT_EQ(second.Trace(), "");
}

TEST(AlignerRun, TimeFromStartToTheServersReply) {
    CTestEnv env;
    CFakeServer server(1);
    ASSERT_TRUE(server.Ok());
    QProcess p;
    p.setEnvironment(env.Environment());
    const auto t0 = std::chrono::steady_clock::now();
    p.start(QStringLiteral(TOUCHHUB_BIN_DIR "/aligner"), QStringList());
    ASSERT_TRUE(server.WaitCount(2, 10000));
    ASSERT_TRUE(p.waitForFinished(10000));
    const std::vector<CFakeServer::MSG> m = server.Msgs();
    using ms = std::chrono::milliseconds;
    std::printf("[ aligner ] start to 225: %lld ms, start to 400: %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<ms>(m[0].at - t0).count()),
                static_cast<long long>(std::chrono::duration_cast<ms>(m[1].at - t0).count()));
    EXPECT_EQ(p.exitCode(), 0);
}
