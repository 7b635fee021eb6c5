// The built touchhub's command line: unknown options are refused before
// anything starts; --help and --version answer and end.
#include "support/TestEnv.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>

namespace {
// Every path under the test's root folder (what start-up would have written).
QSet<QString> FilesUnder(const QString& root) {
    QSet<QString> s;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) s.insert(it.next());
    return s;
}
}  // namespace

TEST(TouchhubCommandLine, UnknownOptionsAreRefusedHelpAndVersionAnswer) {
    CTestEnv env;
    const QString exe = env.InstallExecutable();
    const struct {
        QStringList args;
        int exitCode;
        bool usageOnStdout, usageOnStderr;
    } cases[] = {
        {{"--bogus"}, 2, false, true},
        {{"-x"}, 2, false, true},
        {{"-platform", "offscreen", "--bogus"}, 2, false, true},
        {{"--help"}, 0, true, false},
        {{"-h"}, 0, true, false},
        {{"--version"}, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const QSet<QString> before = FilesUnder(env.Root());
        QProcess p;
        p.setEnvironment(env.Environment());
        p.start(exe, c.args);
        ASSERT_TRUE(p.waitForStarted(10000));
        // Answering is all it does: a program that started instead would not end.
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished(5000);
            ADD_FAILURE() << "touchhub started instead of answering";
            continue;
        }
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.exitCode);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        if (c.usageOnStdout) {
            EXPECT_TRUE(out.startsWith("usage: touchhub")) << out.toStdString();
            EXPECT_TRUE(err.isEmpty()) << err.toStdString();
        }
        if (c.usageOnStderr) {
            EXPECT_TRUE(out.isEmpty()) << out.toStdString();
            EXPECT_TRUE(err.contains("usage: touchhub")) << err.toStdString();
            EXPECT_TRUE(err.contains(c.args.last())) << err.toStdString();  // names the option
            EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
        }
        if (c.args == QStringList{"--version"}) {
            EXPECT_EQ(out.count('\n'), 1) << out.toStdString();
        }
        // no lock, no log, no settings: the folders are as they were
        EXPECT_EQ(FilesUnder(env.Root()), before);
    }
}
