/*
 * Drives the debug log through DebugLog and reads the channel files back as text. Each test
 * creates a CTestEnv and calls UseInProcess before it logs, and calls CloseLogFiles before it
 * reads. The level in force is the global g_nDebugLevel, so tests that depend on it set it
 * themselves. Between them the tests fix which lines are dropped, how a line looks, when a
 * channel's file is emptied or continued, where the files lie, and that lines from several threads
 * stay whole.
 */
#include "store/Folders.h"
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "support/TestEnv.h"

#include <QRegularExpression>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

namespace {
QString LogFile(const CTestEnv& env, const char* name) { return env.UserConfigDir() + "/" + name; }
}  // namespace

TEST(Log, LevelRulesPerChannel) {
    CTestEnv env;
    env.UseInProcess();
    // A line is written when its level does not exceed g_nDebugLevel: at 6, LOG_COM takes level 6
    // and drops 7, and at -1 even level 0 is dropped. LOG_KEY and LOG_CAP ignore the setting, so
    // their levels 6 and 9 pass at 0.
    struct { int debugLevel, channel, level; bool written; } cases[] = {
        {0, LOG_PUB, 0, false}, {0, LOG_KEY, 6, true},  {6, LOG_COM, 6, true},  {6, LOG_COM, 7, false},
        {-1, LOG_GUI, 0, false}, {7, LOG_GUI, 7, true}, {0, LOG_CAP, 9, true},  {3, LOG_PUB, 3, true},
    };
    // Indexed by channel number, so the order here must follow the LOG_ constants.
    const char* files[5] = {"debug_gui.txt", "debug_pub.txt", "debug_com.txt", "debug_key.txt", "debug_cap.txt"};
    int n = 0;
    for (const auto& c : cases) {
        g_nDebugLevel = c.debugLevel;
        // Some cases share a channel file; a marker of its own keeps a case from matching another
        // one's line.
        const QString marker = QStringLiteral("case-%1").arg(n++);
        DebugLog(c.channel, "LogTest", c.level, "%s", marker.toUtf8().constData());
        CloseLogFiles();  // channels 0-2 would start anew; read first
        const QString text = ReadTextFile(LogFile(env, files[c.channel]));
        EXPECT_EQ(text.contains(marker), c.written) << marker.toStdString();
    }
}

TEST(Log, LineFormatAndDroppedCalls) {
    CTestEnv env;
    env.UseInProcess();
    g_nDebugLevel = 6;
    DebugLog(LOG_GUI, "ReadCfgValue", 6, "value %d and %s", 42, "text");
    // A null name and a channel outside 0 to 4 both drop the call, so "Trail" must come out as the
    // second line.
    DebugLog(LOG_GUI, nullptr, 6, "no name");
    DebugLog(9, "Bad", 6, "bad channel");
    DebugLog(LOG_GUI, "Trail", 6, "ends in a line feed\n");
    CloseLogFiles();
    const QStringList lines = ReadTextFile(LogFile(env, "debug_gui.txt")).split('\n');
    ASSERT_GE(lines.size(), 3);
    const QRegularExpression re(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d +\d{1,}\]\[ReadCfgValue\(\)\]value 42 and text$)");
    EXPECT_TRUE(re.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith("[Trail()]ends in a line feed"));
    EXPECT_EQ(lines[2], "");  // the format's own line feed leaves an empty line
    EXPECT_FALSE(ReadTextFile(LogFile(env, "debug_gui.txt")).contains("no name"));
}

TEST(Log, NewRunStartsChannelsZeroToTwoAnewAndKeepsThreeAndFour) {
    CTestEnv env;
    env.UseInProcess();
    g_nDebugLevel = 6;
    DebugLog(LOG_GUI, "Run1", 6, "first run");
    DebugLog(LOG_KEY, "Run1", 6, "first run");
    // Acts as a program restart inside one process: the next line on channels 0 to 2 empties the
    // file, while LOG_KEY goes on appending.
    Log_StartNewRun();
    DebugLog(LOG_GUI, "Run2", 6, "second run");
    DebugLog(LOG_KEY, "Run2", 6, "second run");
    CloseLogFiles();
    EXPECT_FALSE(ReadTextFile(LogFile(env, "debug_gui.txt")).contains("first run"));
    EXPECT_TRUE(ReadTextFile(LogFile(env, "debug_gui.txt")).contains("second run"));
    EXPECT_TRUE(ReadTextFile(LogFile(env, "debug_key.txt")).contains("first run"));
    EXPECT_TRUE(ReadTextFile(LogFile(env, "debug_key.txt")).contains("second run"));
}

// The quit closes the files and something still logs afterwards: the
// session's lines stay, the late line follows them. A file left from an
// earlier run is still emptied by this run's first line.
TEST(Log, ALineAfterTheCloseKeepsWhatTheRunWrote) {
    CTestEnv env;
    env.UseInProcess();
    g_nDebugLevel = 6;
    const char* files[3] = {"debug_gui.txt", "debug_pub.txt", "debug_com.txt"};
    // Old content in each file makes the later count of two prove both rules: the first line
    // emptied the file, the line after the close did not.
    for (const char* f : files) WriteTextFile(LogFile(env, f), "an earlier run\n");
    for (int ch = LOG_GUI; ch <= LOG_COM; ++ch) DebugLog(ch, "Session", 6, "session line");
    CloseLogFiles();
    for (int ch = LOG_GUI; ch <= LOG_COM; ++ch) DebugLog(ch, "AfterQuit", 6, "late line");
    CloseLogFiles();
    for (const char* f : files) {
        const QStringList lines = ReadTextFile(LogFile(env, f)).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2) << f;
        EXPECT_TRUE(lines[0].endsWith("[Session()]session line")) << f;
        EXPECT_TRUE(lines[1].endsWith("[AfterQuit()]late line")) << f;
    }
}

TEST(Log, PortableConfigurationLogsBesideTheProgram) {
    CTestEnv env;
    env.UseInProcess();
    g_stCfgCommon.portable = 1;
    // LOG_KEY is written at any debug level, so this test need not set one.
    DebugLog(LOG_KEY, "Portable", 6, "here");
    CloseLogFiles();
    EXPECT_TRUE(ReadTextFile(env.ProgramDir() + "/log/debug_key.txt").contains("here"));
    EXPECT_FALSE(QFile::exists(LogFile(env, "debug_key.txt")));
}

TEST(Log, LinesOfEightThreadsNeverInterleave) {
    CTestEnv env;
    env.UseInProcess();
    g_nDebugLevel = 7;
    const QString body(200, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &body] {
            for (int i = 0; i < 200; ++i) DebugLog(LOG_PUB, "Worker", 6, "t%d i%d %s", t, i, body.toUtf8().constData());
        });
    // Joining first keeps body alive for the lambdas that hold it by reference, and lets no worker
    // log after the close.
    for (auto& th : threads) th.join();
    CloseLogFiles();
    const QStringList lines = ReadTextFile(LogFile(env, "debug_pub.txt")).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 8 * 200);
    // Anchored at both ends, so a line cut short or mixed with another thread's text fails even
    // when the count of 1600 is right.
    const QRegularExpression re("^\\[[^\\]]+\\]\\[Worker\\(\\)\\]t[0-7] i\\d+ x{200}$");
    for (const QString& l : lines) ASSERT_TRUE(re.match(l).hasMatch()) << l.toStdString();
}
