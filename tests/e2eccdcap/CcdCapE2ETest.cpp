// The whole program against a simulated capacitive board and the smart-pen
// receiver on a private Xvfb display. `boardsim --family cap --script
// twofinger`: the X pointer follows contact 1 with the button down and lets
// go after the lift. `boardsim --family smartpen` with SMARTPEN/scan 1: the
// receiver is handshaken, switched to its work mode and every heart beat
// answered (the simulator's counts), again after it was unplugged and came
// back, and quitting touchhub ends the receiver's read thread.
#include "store/IniFile.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include "support/XvfbRun.h"

namespace {
bool WaitFor(const std::function<bool()>& cond, int ms) { return XvfbWaitFor(cond, ms); }

class CCcdCapE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(m_xvfb.Start());
        {
            CProc first(m_env.InstallExecutable(), {}, m_env.Environment());
            ASSERT_TRUE(WaitFor([this] { return QFile::exists(m_env.UserConfigDir() + "/serverconfig.dat"); }, 60000));
            // the quit waits for the event loop: the folder is whole when it ends
            ASSERT_TRUE(first.Quit());
        }
        // full unwinding: the leak checker's suppressions see the frames of
        // the libraries an X run loads (the tray icon's session-bus attempt)
        QStringList env;
        QString asan = QStringLiteral("ASAN_OPTIONS=");
        for (const QString& e : m_env.Environment()) {
            if (e.startsWith("ASAN_OPTIONS=")) asan = e + ":";
            else if (!e.startsWith("QT_QPA_PLATFORM=") && !e.startsWith("DISPLAY=") && !e.startsWith("TOUCHHUB_SIM_DIR="))
                env << e;
        }
        env << "QT_QPA_PLATFORM=xcb" << "DISPLAY=" + m_xvfb.Name() << "TOUCHHUB_SIM_DIR=" + m_simDir.path()
            << "TOUCHHUB_UINPUT=0" << asan + "fast_unwind_on_malloc=0";
        m_childEnv = env;
    }
    void StartBoth(const QStringList& boardArgs, const QString& sockName) {
        m_board.reset(new CProc(QStringLiteral(TOUCHHUB_BIN_DIR) + "/boardsim",
                                boardArgs + QStringList{"--dir", m_simDir.path()}, m_childEnv));
        ASSERT_TRUE(WaitFor([this, sockName] { return QFile::exists(m_simDir.path() + "/" + sockName + ".sock"); },
                            20000));
        m_hub.reset(new CProc(m_env.ProgramDir() + "/touchhub", {}, m_childEnv));
    }
    // The simulator's last count line, read as it comes.
    QString Counts() {
        m_board->m_proc.waitForReadyRead(20);  // no event loop here: let QProcess take what arrived
        m_out += QString::fromUtf8(m_board->m_proc.readAllStandardOutput());
        const int at = m_out.lastIndexOf("smartpen: ");
        return at < 0 ? QString() : m_out.mid(at, m_out.indexOf('\n', at) - at);
    }
    int Count(const QString& what) {
        const QRegularExpressionMatch m = QRegularExpression(what + " (\\d+)").match(Counts());
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    }
    POINTERSAMPLE Pointer() { return QueryPointer(m_xvfb.Dpy()); }
    CTestEnv m_env;
    CXvfb m_xvfb;
    QTemporaryDir m_simDir;
    QStringList m_childEnv;
    QString m_out;
    std::unique_ptr<CProc> m_board, m_hub;
};
}  // namespace

TEST_F(CCcdCapE2E, CapacitiveTwoFingerThePointerFollowsContactOne) {
    StartBoth({"--family", "cap", "--script", "twofinger"}, "cap");
    ASSERT_TRUE(WaitFor([this] { return Pointer().down; }, 90000)) << "the button never went down";
    std::vector<POINTERSAMPLE> samples;
    bool sawUp = false;
    WaitFor([&] {
        const POINTERSAMPLE s = Pointer();
        samples.push_back(s);
        if (!s.down) sawUp = true;
        return sawUp && samples.size() > 30;
    }, 60000);
    EXPECT_TRUE(sawUp) << "the button stayed down after the lift";
    int down = 0;
    for (const POINTERSAMPLE& s : samples) {
        if (!s.down) continue;
        ++down;
        // contact 1: y 24000, x from 16384 to 49152 (of 65536) on a 1280x1024 screen
        EXPECT_NEAR(s.y, 1024 * 24000 / 65536.0, 2.0) << s.x << "," << s.y;
        EXPECT_GE(s.x, 1280 * 16384 / 65536.0 - 2);
        EXPECT_LE(s.x, 1280 * 49152 / 65536.0 + 2);
    }
    EXPECT_GT(down, 10);
}

TEST_F(CCcdCapE2E, SmartPenReceiverIsServedAgainAfterAnUnplugAndQuitEndsItsThread) {
    const QString cfg = m_env.UserConfigDir() + "/serverconfig.dat";
    {
        CIniFile ini(cfg);
        ini.SetValue("SMARTPEN/scan", 1);
        ini.SetValue("COMMON/debuglevel", 6);
        ASSERT_TRUE(ini.Sync());
    }
    // the receiver leaves once it was served (told on its standard input)
    // and comes back 1.5 s later
    StartBoth({"--family", "smartpen", "--keys", "3", "--unplug", "-:1500"}, "smartpen");
    ASSERT_TRUE(WaitFor([this] { return Count("workmodes") == 1 && Count("replies") >= 1; }, 60000))
        << Counts().toStdString() << "\n"
        << ReadTextFile(m_env.UserConfigDir() + "/debug_com.txt").right(3000).toStdString();
    EXPECT_EQ(Count("handshakes"), 1);
    m_board->m_proc.write("unplug\n");
    ASSERT_TRUE(m_board->m_proc.waitForBytesWritten(10000));
    ASSERT_TRUE(WaitFor([this] {
        Counts();  // takes what the simulator printed
        return m_out.contains("boardsim: smartpen unplugged");
    }, 30000))
        << m_out.toStdString();
    // back: the next rescan round shakes hands again and the work mode follows
    ASSERT_TRUE(WaitFor([this] { return Count("workmodes") == 2; }, 60000)) << Counts().toStdString();
    EXPECT_EQ(Count("handshakes"), 2);
    const int replies = Count("replies");
    ASSERT_TRUE(WaitFor([this, replies] { return Count("replies") > replies; }, 30000)) << Counts().toStdString();
    // every heart beat answered but those sent while a connection was being made
    EXPECT_LE(Count("heartbeats") - Count("replies"), 2) << Counts().toStdString();
    // quit: the receiver's read thread ends before the program does
    m_hub->Stop();
    EXPECT_EQ(m_hub->m_proc.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_hub->m_proc.exitCode(), 0) << m_hub->m_proc.readAllStandardError().right(6000).toStdString();
    const QString log = ReadTextFile(m_env.UserConfigDir() + "/debug_com.txt");
    const int stop = log.lastIndexOf("SmartPenDeviceScan_Stoping");
    ASSERT_GE(stop, 0);
    EXPECT_GE(log.indexOf(QRegularExpression("SmartPenHID_ThreadFn.*End"), stop), 0) << "the read thread did not end";
    EXPECT_GE(log.indexOf("SmartPenDeviceScan_Stoped!!!", stop), 0);
}
