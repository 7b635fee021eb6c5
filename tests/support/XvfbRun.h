#pragma once
// Whole-program runs on a private X server: a condition waited for, a private
// Xvfb, a child process that quits like a user's, and the X pointer read back.
#include <QByteArray>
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
#include <X11/Xutil.h>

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

// A child program ended with SIGTERM (then SIGKILL after 60 s).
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
        if (!m_proc.waitForFinished(60000)) {
            m_proc.kill();
            m_proc.waitForFinished(5000);
        }
    }
    // Stop(): whether the program ended on its own with exit code 0.
    bool Quit() {
        Stop();
        return m_proc.exitStatus() == QProcess::NormalExit && m_proc.exitCode() == 0;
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

// Waits until a stroke is under way: the button down and the pointer moved
// to three new places since it was seen down (not a press that is about to
// lift). False when that does not happen in ms.
inline bool WaitStrokeUnderWay(const std::function<POINTERSAMPLE()>& pointer, int ms) {
    int moves = 0;
    POINTERSAMPLE last{0, 0, false};
    return XvfbWaitFor([&] {
        const POINTERSAMPLE s = pointer();
        if (!s.down) moves = 0;
        else if (last.down && (s.x != last.x || s.y != last.y)) ++moves;
        last = s;
        return moves >= 3;
    }, ms);
}

// Whether the button stays up through ms of samples (the absence of a press
// can only be watched for a while; every sample is looked at, not the last).
inline bool PointerStaysUp(const std::function<POINTERSAMPLE()>& pointer, int ms) {
    bool down = false;
    QElapsedTimer t;
    t.start();
    XvfbWaitFor([&] {
        down = down || pointer().down;
        return down || t.elapsed() >= ms;
    }, ms + 60000);
    return !down;
}

// Whether a tray host owns the screen's tray selection (it takes icons now).
inline bool XvfbTrayRuns(Display* d) { return XGetSelectionOwner(d, XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False)) != 0; }

// Whether a docked tray icon is at a point of the screen: the deepest window
// there is an XEmbed client, or lies inside one, that the tray host took in
// (its parent is not the root window).
inline bool XvfbTrayIconAt(Display* d, int x, int y) {
    const Window root = DefaultRootWindow(d);
    Window w = root;
    for (;;) {
        Window child = 0;
        int nx = 0, ny = 0;
        if (!XTranslateCoordinates(d, root, w, x, y, &nx, &ny, &child) || !child) break;
        w = child;
    }
    const Atom info = XInternAtom(d, "_XEMBED_INFO", False);
    while (w && w != root) {
        int n = 0;
        Atom* props = XListProperties(d, w, &n);
        bool has = false;
        for (int i = 0; i < n; ++i) has = has || props[i] == info;
        if (props) XFree(props);
        Window r = 0, parent = 0;
        Window* kids = nullptr;
        unsigned int k = 0;
        if (!XQueryTree(d, w, &r, &parent, &kids, &k)) return false;
        if (kids) XFree(kids);
        if (has) return parent != root;
        w = parent;
    }
    return false;
}

// The root window's pixels as bytes (empty when they cannot be read).
inline QByteArray XvfbScreenBytes(Display* d) {
    XImage* img = XGetImage(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(DisplayWidth(d, DefaultScreen(d))),
                            static_cast<unsigned>(DisplayHeight(d, DefaultScreen(d))), AllPlanes, ZPixmap);
    if (!img) return QByteArray();
    QByteArray out(img->data, img->bytes_per_line * img->height);
    XDestroyImage(img);
    return out;
}

// Waits until two looks at the screen stillMs apart are equal (the last
// paint is done), at most ms; whether it got still (blinking things never do).
inline bool XvfbWaitStill(Display* d, int ms = 5000, int stillMs = 150) {
    QByteArray last = XvfbScreenBytes(d);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QThread::msleep(static_cast<unsigned long>(stillMs));
        const QByteArray now = XvfbScreenBytes(d);
        if (now == last) return true;
        last = now;
    }
    return false;
}
