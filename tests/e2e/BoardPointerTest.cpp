// The whole program against a simulated board: touchhub on a private Xvfb
// display and `boardsim --family irhid --script circle` in one simulator
// folder. The test reads the X pointer back with XQueryPointer.
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
// after gtest: Xlib defines None and Bool as macros
#include <X11/Xlib.h>

namespace {
bool WaitFor(const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QThread::msleep(5);
    }
    return true;
}

// A private Xvfb (1280x1024) on a display number it picks itself.
class CXvfb {
public:
    bool Start() {
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start(QStringLiteral("Xvfb"), QStringList() << "-displayfd" << "1" << "-screen" << "0"
                                                           << "1280x1024x24" << "-nolisten" << "tcp");
        if (!m_proc.waitForStarted(3000)) return false;
        QByteArray out;
        for (int i = 0; i < 100 && !out.contains('\n'); ++i) {
            m_proc.waitForReadyRead(100);
            out += m_proc.readAllStandardOutput();
        }
        bool ok = false;
        const int n = out.trimmed().toInt(&ok);
        if (!ok) return false;
        m_name = ":" + QString::number(n);
        return WaitFor([this] { return (m_dpy = XOpenDisplay(m_name.toLocal8Bit().constData())) != nullptr; }, 5000);
    }
    ~CXvfb() {
        if (m_dpy) XCloseDisplay(m_dpy);
        m_proc.terminate();
        if (!m_proc.waitForFinished(3000)) m_proc.kill();
        m_proc.waitForFinished(3000);
    }
    Display* m_dpy = nullptr;
    QString m_name;
    QProcess m_proc;
};

class CProc {
public:
    CProc(const QString& program, const QStringList& args, const QStringList& env) {
        m_proc.setProgram(program);
        m_proc.setArguments(args);
        m_proc.setEnvironment(env);
        m_proc.start();
    }
    ~CProc() { Stop(); }
    void Stop() {
        if (m_proc.state() == QProcess::NotRunning) return;
        ::kill(static_cast<pid_t>(m_proc.processId()), SIGTERM);
        if (!m_proc.waitForFinished(15000)) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }
    QProcess m_proc;
};

struct SAMPLE {
    int x, y;
    bool down;
};

class CBoardPointer : public ::testing::Test {
protected:
    void SetUp() override {
        if (QProcess::execute(QStringLiteral("sh"), QStringList() << "-c" << "command -v Xvfb >/dev/null") != 0)
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(m_xvfb.Start());
        // a first run makes the configuration folder
        {
            CProc first(m_env.InstallExecutable(), {}, m_env.Environment());
            ASSERT_TRUE(WaitFor([this] { return QFile::exists(m_env.UserConfigDir() + "/serverconfig.dat"); }, 30000));
            QThread::msleep(300);
        }
        QStringList env;
        for (const QString& e : m_env.Environment())
            if (!e.startsWith("QT_QPA_PLATFORM=") && !e.startsWith("DISPLAY=") && !e.startsWith("TOUCHHUB_SIM_DIR="))
                env << e;
        env << "QT_QPA_PLATFORM=xcb" << "DISPLAY=" + m_xvfb.m_name << "TOUCHHUB_SIM_DIR=" + m_simDir.path()
            << "TOUCHHUB_UINPUT=0";
        m_childEnv = env;
    }
    void StartBoth() {
        m_board.reset(new CProc(QStringLiteral(TOUCHHUB_BIN_DIR) + "/boardsim",
                                {"--family", "irhid", "--script", "circle", "--dir", m_simDir.path()}, m_childEnv));
        ASSERT_TRUE(WaitFor([this] { return QFile::exists(m_simDir.path() + "/irhid.sock"); }, 5000));
        m_hub.reset(new CProc(m_env.ProgramDir() + "/touchhub", {}, m_childEnv));
    }
    SAMPLE Pointer() {
        Window root, child;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(m_xvfb.m_dpy, DefaultRootWindow(m_xvfb.m_dpy), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return SAMPLE{rx, ry, (mask & Button1Mask) != 0};
    }
    // Pixels between a position and the circle the script draws: centre of
    // the screen, radius 16000/65536 of its width and height.
    static double OffCircle(const SAMPLE& s) {
        const double a = 1280.0 * 16000 / 65536, b = 1024.0 * 16000 / 65536;
        const double dx = s.x - 640.0, dy = s.y - 512.0;
        const double r = std::sqrt(dx * dx / (a * a) + dy * dy / (b * b));
        return r <= 0 ? a : std::fabs(1.0 - 1.0 / r) * std::sqrt(dx * dx + dy * dy);
    }
    CTestEnv m_env;
    CXvfb m_xvfb;
    QTemporaryDir m_simDir;
    QStringList m_childEnv;
    std::unique_ptr<CProc> m_board, m_hub;
};
}  // namespace

TEST_F(CBoardPointer, PointerFollowsTheCircleAndTheButtonComesUpAfterTheLift) {
    StartBoth();
    // the board is connected in the second scan cycle (8 s), then it draws
    ASSERT_TRUE(WaitFor([this] { return Pointer().down; }, 40000)) << "the button never went down";
    std::vector<SAMPLE> samples;
    bool sawUp = false;
    WaitFor([&] {
        const SAMPLE s = Pointer();
        samples.push_back(s);
        if (!s.down) sawUp = true;
        return sawUp && samples.size() > 50;
    }, 10000);
    EXPECT_TRUE(sawUp) << "the button stayed down after the lift";
    int down = 0;
    for (const SAMPLE& s : samples) {
        if (!s.down) continue;
        ++down;
        EXPECT_LE(OffCircle(s), 2.0) << s.x << "," << s.y;
    }
    EXPECT_GT(down, 50);
}

TEST_F(CBoardPointer, BoardUnpluggedMidStrokeEndsWithTheButtonUp) {
    StartBoth();
    ASSERT_TRUE(WaitFor([this] { return Pointer().down; }, 40000)) << "the button never went down";
    QThread::msleep(500);
    ASSERT_TRUE(Pointer().down);
    m_board->Stop();  // the simulated board disappears
    EXPECT_TRUE(WaitFor([this] { return !Pointer().down; }, 2000));
    QThread::msleep(500);
    EXPECT_FALSE(Pointer().down);
}
