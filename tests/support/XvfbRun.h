#pragma once
// Whole-program runs on a private X server: a condition waited for, a private
// Xvfb, a child process that quits like a user's, and the X pointer read back.
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <csignal>
#include <functional>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>
// Xlib defines None and Bool as macros: include this after gtest
#include <X11/Xlib.h>

inline bool XvfbWaitFor(const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QThread::msleep(5);
    }
    return true;
}

inline bool HaveXvfb() {
    return QProcess::execute(QStringLiteral("sh"), QStringList() << "-c" << "command -v Xvfb >/dev/null") == 0;
}

// A private Xvfb on a display number it picks itself and writes to our pipe
// (-displayfd), so parallel tests never race for one; ended with the object.
class CXvfb {
public:
    // Two servers started at the same moment can pick one number; the loser
    // exits ("server already running") and is simply started again.
    bool Start(const char* szScreen = "1280x1024x24") {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (StartOnce(szScreen)) return true;
            Stop();
            QThread::msleep(static_cast<unsigned long>(100 + 150 * attempt));
        }
        return false;
    }
    bool StartOnce(const char* szScreen) {
        m_proc.reset(new QProcess);
        m_proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc->start(QStringLiteral("Xvfb"), QStringList() << "-displayfd" << "1" << "-screen" << "0"
                                                            << szScreen << "-nolisten" << "tcp");
        if (!m_proc->waitForStarted(3000)) return false;
        QByteArray out;
        for (int i = 0; i < 100 && !out.contains('\n'); ++i) {
            m_proc->waitForReadyRead(100);
            out += m_proc->readAllStandardOutput();
        }
        bool ok = false;
        const int n = out.trimmed().toInt(&ok);
        if (!ok) return false;
        m_name = ":" + QString::number(n);
        return XvfbWaitFor([this] { return (m_dpy = XOpenDisplay(m_name.toLocal8Bit().constData())) != nullptr; },
                           5000);
    }
    void Stop() {
        if (m_dpy) XCloseDisplay(m_dpy);
        m_dpy = nullptr;
        if (m_proc) {
            m_proc->terminate();
            if (!m_proc->waitForFinished(3000)) m_proc->kill();
            m_proc->waitForFinished(3000);
            m_proc.reset();
        }
    }
    ~CXvfb() { Stop(); }
    Display* Dpy() const { return m_dpy; }
    QString Name() const { return m_name; }

private:
    std::unique_ptr<QProcess> m_proc;
    Display* m_dpy = nullptr;
    QString m_name;
};

// A child that dies with the test process: a program under test that a
// crashed test left running would go on opening the ports it was given.
class CChildProcess : public QProcess {
protected:
    void setupChildProcess() override {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != m_nParent) _exit(127);  // the test ended before the line above
    }
private:
    const pid_t m_nParent = getpid();
};

// A child program ended with SIGTERM (then SIGKILL after 15 s).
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
    CChildProcess m_proc;
};

struct POINTERSAMPLE {
    int x, y;
    bool down;  // the left button
};

inline POINTERSAMPLE QueryPointer(Display* dpy) {
    Window root, child;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return POINTERSAMPLE{rx, ry, (mask & Button1Mask) != 0};
}
