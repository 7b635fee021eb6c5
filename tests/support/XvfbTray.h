#pragma once
// Whole-program runs driven like a user on a private X display with a tray
// host: CXvfbTray starts Xvfb and trayer (a 64x32 bar in the top-left corner,
// or at a left margin) and gives the environment for touchhub and its
// helpers (xcb instead of offscreen, TOUCHHUB_UINPUT=0, full unwinding for
// the leak checker); it clicks, types, lists the top-level windows, takes
// screenshots to tests/artifacts/ and opens a tray menu entry by keyboard,
// again when the menu was not taking input yet.
//
//   if (!XvfbTrayMissing().isEmpty()) GTEST_SKIP() << XvfbTrayMissing().toStdString();
//   ASSERT_TRUE(XvfbFirstRun(env, exe));                // serverconfig.dat exists now
//   CXvfbTray x;
//   ASSERT_TRUE(x.Start(env.Environment()));
//   CProc hub(exe, {}, x.Env());
//   TOPLEVEL w = x.OpenFromTray({XK_Down, XK_Down}, {LangText(609)});
//   x.Click(w.x + 10, w.y + 10);
//   x.Screenshot("mine.png");
//
// Include it after gtest and Qt: Xlib defines None, Bool, Status as macros.
#include "support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "support/XvfbRun.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// A mapped top-level window of the display.
struct TOPLEVEL {
    Window w;
    QString title;  // _NET_WM_NAME
    int x, y, width, height;
    bool fixedSize;  // min size == max size (a message box)
};

// A window may go between the listing and the look at it: that X error is
// expected and must not end the test program.
inline int XvfbIgnoreXError(Display*, XErrorEvent*) { return 0; }

inline bool HaveProgram(const char* name) {
    return !QStandardPaths::findExecutable(QLatin1String(name)).isEmpty();
}

// Why a tray run cannot happen here (empty when Xvfb and trayer are installed);
// more programs the test needs may be named.
inline QString XvfbTrayMissing(const QStringList& more = QStringList()) {
    QStringList missing;
    if (!HaveXvfb()) missing << "Xvfb";
    for (const QString& p : QStringList{"trayer"} + more)
        if (!HaveProgram(p.toLatin1().constData())) missing << p;
    return missing.isEmpty() ? QString() : missing.join(", ") + " not installed";
}

// An English text of the shipped lang.dat (quotes removed).
inline QString LangText(int id) {
    const QStringList lines = ReadTextFile(QStringLiteral(TOUCHHUB_SOURCE_DIR "/data/Config/lang.dat")).split('\n');
    // the last block of an id, as the program reads it
    const int at = lines.lastIndexOf(QStringLiteral("[STRID_%1]").arg(id));
    for (int i = at + 1; at >= 0 && i < lines.size() && !lines[i].startsWith('['); ++i)
        if (lines[i].startsWith("LANG_ENG=")) return lines[i].mid(9).remove('"').trimmed();
    return QString();
}

// The first run of a fresh environment makes the user settings
// (serverconfig.dat); the program is ended before it returns.
// A quit signal during start-up waits until the event loop runs, so the
// clean exit after SIGTERM says the folder was filled.
inline bool XvfbFirstRun(const CTestEnv& env, const QString& exe) {
    CProc first(exe, {}, env.Environment());
    const bool made = XvfbWaitFor([&] { return QFile::exists(env.UserConfigDir() + "/serverconfig.dat"); }, 60000);
    first.Stop();
    return made && first.m_proc.exitStatus() == QProcess::NormalExit && first.m_proc.exitCode() == 0;
}

// wmsend run with an environment: its standard output; its exit code in *pExit.
inline QString XvfbWmsend(const QStringList& environment, const QStringList& args, int* pExit = nullptr) {
    QProcess p;
    p.setEnvironment(environment);
    p.start(QStringLiteral(TOUCHHUB_BIN_DIR "/wmsend"), args);
    p.waitForFinished(15000);
    if (pExit) *pExit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

struct XVFBTRAYOPTIONS {
    const char* szScreen = "1280x1024x24";
    int nTrayX = 0;                              // trayer's left margin (the icon is at nTrayX + 12, 12)
    QStringList drop;                            // more variables left out ("TOUCHHUB_HEADLESS=": real prompts)
    QStringList add;                             // and added ("NAME=value")
    QString asan = "fast_unwind_on_malloc=0";    // appended to ASAN_OPTIONS
};

class CXvfbTray {
public:
    ~CXvfbTray() { Stop(); }

    // Xvfb, then trayer; the children's environment is base rewritten for
    // the display.
    bool Start(const QStringList& base, const XVFBTRAYOPTIONS& o = XVFBTRAYOPTIONS()) {
        XSetErrorHandler(XvfbIgnoreXError);
        m_nTrayX = o.nTrayX;
        if (!m_xvfb.Start(o.szScreen)) return false;
        QStringList drop{"QT_QPA_PLATFORM=", "DISPLAY=", "TOUCHHUB_UINPUT="};
        drop << o.drop;
        QString asan = QStringLiteral("ASAN_OPTIONS=");
        m_env.clear();
        for (const QString& e : base) {
            bool skip = false;
            for (const QString& d : drop) skip = skip || e.startsWith(d);
            if (e.startsWith("ASAN_OPTIONS=")) asan = e + ":";
            else if (!skip) m_env << e;
        }
        m_env << "QT_QPA_PLATFORM=xcb" << "DISPLAY=" + m_xvfb.Name() << "TOUCHHUB_UINPUT=0" << asan + o.asan;
        m_env << o.add;
        QStringList args{"--edge", "top", "--align", "left"};
        if (o.nTrayX) args << "--margin" << QString::number(o.nTrayX);
        args << "--widthtype" << "pixel" << "--width" << "64" << "--heighttype" << "pixel" << "--height" << "32"
             << "--SetDockType" << "false";
        m_tray.reset(new CProc(QStringLiteral("trayer"), args, m_env));
        if (!m_tray->m_proc.waitForStarted(10000)) return false;
        return WaitFor([&] { return XvfbTrayRuns(Dpy()); }, 30000);
    }
    void Stop() {
        m_tray.reset();
        m_xvfb.Stop();
    }

    Display* Dpy() const { return m_xvfb.Dpy(); }
    QString Name() const { return m_xvfb.Name(); }
    const QStringList& Env() const { return m_env; }
    int Width() const { return DisplayWidth(Dpy(), DefaultScreen(Dpy())); }
    int Height() const { return DisplayHeight(Dpy(), DefaultScreen(Dpy())); }

    // Called while waiting and settling: a test whose own event loop serves
    // something (an HTTP server) runs it here.
    std::function<void()> m_pump;

    bool WaitFor(const std::function<bool()>& cond, int ms) const {
        QElapsedTimer t;
        t.start();
        while (!cond()) {
            if (t.elapsed() > ms) return false;
            if (m_pump) m_pump();
            QThread::msleep(m_pump ? 10 : 5);
        }
        return true;
    }
    void Settle(int ms) const {
        if (!m_pump) {
            QThread::msleep(static_cast<unsigned long>(ms));
            return;
        }
        QElapsedTimer t;
        t.start();
        WaitFor([&] { return t.elapsed() >= ms; }, ms + 1000);
    }

    // The move and the press are one piece for the server (grabbed): no
    // other program, such as touchhub moving the pointer for a board, gets
    // between them; the client gets the events in their order.
    void Click(int x, int y, unsigned button = 1) const {
        Display* d = Dpy();
        XGrabServer(d);
        XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(d, button, True, CurrentTime);
        XTestFakeButtonEvent(d, button, False, CurrentTime);
        XUngrabServer(d);
        XSync(d, False);
    }
    // One key, with a modifier held (XK_Control_L, XK_Shift_L) when given.
    void Key(KeySym sym, KeySym modifier = 0) const {
        Display* d = Dpy();
        const KeyCode m = modifier ? XKeysymToKeycode(d, modifier) : 0;
        if (m) XTestFakeKeyEvent(d, m, True, CurrentTime);
        const KeyCode c = XKeysymToKeycode(d, sym);
        XTestFakeKeyEvent(d, c, True, CurrentTime);
        XTestFakeKeyEvent(d, c, False, CurrentTime);
        if (m) XTestFakeKeyEvent(d, m, False, CurrentTime);
        XSync(d, False);
        Settle(60);
    }
    // Latin-1 text typed key by key (letters, digits, '.', '-', ' ').
    void Type(const QString& text) const {
        for (const QChar ch : text) {
            const ushort u = ch.unicode();
            const bool upper = u >= 'A' && u <= 'Z';
            KeySym sym = upper ? static_cast<KeySym>(u - 'A' + 'a') : static_cast<KeySym>(u);
            if (u == ' ') sym = XK_space;
            else if (u == '.') sym = XK_period;
            else if (u == '-') sym = XK_minus;
            else if (u == '_') {
                Key(XK_minus, XK_Shift_L);
                continue;
            }
            Key(sym, upper ? XK_Shift_L : 0);
        }
    }

    static QString NetWmName(Display* d, Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        QString out;
        if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), 0, 1024, False,
                               XInternAtom(d, "UTF8_STRING", False), &type, &format, &n, &after, &data) == Success &&
            data) {
            if (format == 8) out = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(n));
            XFree(data);
        }
        return out;
    }
    std::vector<TOPLEVEL> TopLevels() const {
        Display* d = Dpy();
        std::vector<TOPLEVEL> out;
        Window root = 0, parent = 0;
        Window* kids = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) return out;
        for (unsigned int i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable) continue;
            XSizeHints hints;
            long supplied = 0;
            bool fixed = false;
            if (XGetWMNormalHints(d, kids[i], &hints, &supplied))
                fixed = (hints.flags & PMinSize) && (hints.flags & PMaxSize) && hints.min_width == hints.max_width &&
                        hints.min_height == hints.max_height;
            out.push_back({kids[i], NetWmName(d, kids[i]), a.x, a.y, a.width, a.height, fixed});
        }
        if (kids) XFree(kids);
        return out;
    }
    // The first mapped window with one of the titles (w == 0: none).
    TOPLEVEL Find(const QStringList& titles) const {
        for (const TOPLEVEL& t : TopLevels())
            if (titles.contains(t.title)) return t;
        return TOPLEVEL{};
    }
    TOPLEVEL WaitWindow(const QStringList& titles, int ms) const {
        TOPLEVEL found{};
        WaitFor([&] {
            found = Find(titles);
            return found.w != 0;
        }, ms);
        return found;
    }

    // The tray icon docked in trayer: an embedded window under the icon's point.
    bool WaitTrayIcon(int ms = 60000) const {
        return WaitFor([&] { return XvfbTrayIconAt(Dpy(), m_nTrayX + 12, 12); }, ms);
    }
    // Waits until the display has not changed for stillMs (two looks that
    // far apart are equal), at most ms; whether it got still. Blinking
    // things never do: the caller gets false and what is there.
    bool WaitStill(int ms = 5000, int stillMs = 150) const {
        QImage last = Grab();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            Settle(stillMs);
            const QImage now = Grab();
            if (now == last) return true;
            last = now;
        }
        return false;
    }
    // Waits until the display differs from `before` (an action's paint
    // began), then until it is still; whether it changed within ms.
    bool WaitRepaint(const QImage& before, int ms = 20000) const {
        if (!WaitFor([&] { return Grab() != before; }, ms)) return false;
        WaitStill();
        return true;
    }
    // A screenshot once the display is still (the last paint done).
    QString ScreenshotStill(const QString& name) const {
        WaitStill();
        return Screenshot(name);
    }

    QImage Grab() const {
        Display* d = Dpy();
        const int w = Width(), h = Height();
        XImage* img = XGetImage(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h),
                                AllPlanes, ZPixmap);
        if (!img) return QImage();
        QImage q(w, h, QImage::Format_RGB32);
        if (img->bits_per_pixel == 32) {
            for (int y = 0; y < h; ++y)
                std::memcpy(q.scanLine(y), img->data + static_cast<ptrdiff_t>(y) * img->bytes_per_line,
                            static_cast<size_t>(w) * 4);
        } else {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) q.setPixel(x, y, static_cast<QRgb>(XGetPixel(img, x, y)) | 0xFF000000u);
        }
        XDestroyImage(img);
        return q;
    }
    // The whole display as tests/artifacts/NAME in the build folder; its path.
    QString Screenshot(const QString& name) const {
        const QString dir = QStringLiteral(TOUCHHUB_BIN_DIR "/tests/artifacts");
        QDir().mkpath(dir);
        const QString path = dir + "/" + name;
        Grab().save(path, "PNG");
        return path;
    }

    // A click on the tray icon; the menu window that came up (w == 0: none in ms).
    TOPLEVEL OpenTrayMenu(int ms = 10000) const {
        QSet<Window> before;
        for (const TOPLEVEL& t : TopLevels()) before.insert(t.w);
        Click(m_nTrayX + 12, 12);
        TOPLEVEL menu{};
        WaitFor([&] {
            for (const TOPLEVEL& t : TopLevels())
                if (!before.contains(t.w) && t.height > 20) {
                    menu = t;
                    return true;
                }
            return false;
        }, ms);
        return menu;
    }

    // A tray menu entry chosen by keys (keys, then Return) until a window with
    // one of the titles shows; under load the first keys can reach a menu
    // not taking input yet, so the menu is closed (Esc, or a click beside it)
    // and opened again: at least `attempts` times, and on until 60 s passed.
    // The pause after the menu shows only paces the user's keys: a menu
    // that missed them is simply tried again. menuShot: a screenshot of the
    // first menu under that name.
    TOPLEVEL OpenFromTray(const std::vector<KeySym>& keys, const QStringList& titles, int attempts = 4,
                          int waitMs = 4000, const QString& menuShot = QString()) const {
        TOPLEVEL win{};
        QElapsedTimer t;
        t.start();
        for (int attempt = 0; !win.w && (attempt < attempts || t.elapsed() < 60000); ++attempt) {
            const TOPLEVEL menu = OpenTrayMenu(10000);
            Settle(600);
            if (attempt == 0 && !menuShot.isEmpty()) Screenshot(menuShot);
            for (KeySym k : keys) Key(k);
            Key(XK_Return);
            win = WaitWindow(titles, waitMs);
            if (!win.w) {
                std::fprintf(stderr, "no window after tray menu attempt %d: again\n", attempt + 1);
                Key(XK_Escape);
                if (menu.w && !WaitFor([&] { return !Mapped(menu.w); }, 3000)) {
                    Click(Width() - 5, Height() - 5);  // beside the menu: a popup closes
                    WaitFor([&] { return !Mapped(menu.w); }, 3000);
                }
            }
        }
        return win;
    }
    // Waits until keys reach the window: it (or a window inside it) has the
    // input focus, or the focus follows the pointer and that is on it.
    bool WaitFocus(const TOPLEVEL& t, int ms = 20000) const {
        Display* d = Dpy();
        return WaitFor([&] {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(d, &focus, &revert);
            if (focus == PointerRoot) {
                const POINTERSAMPLE p = QueryPointer(d);
                return p.x >= t.x && p.y >= t.y && p.x < t.x + t.width && p.y < t.y + t.height;
            }
            for (Window w = focus; w && w != DefaultRootWindow(d);) {
                if (w == t.w) return true;
                Window root = 0, parent = 0;
                Window* kids = nullptr;
                unsigned int n = 0;
                if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return false;
                if (kids) XFree(kids);
                w = parent;
            }
            return false;
        }, ms);
    }
    bool Mapped(Window w) const {
        for (const TOPLEVEL& t : TopLevels())
            if (t.w == w) return true;
        return false;
    }

private:
    CXvfb m_xvfb;
    std::unique_ptr<CProc> m_tray;
    QStringList m_env;
    int m_nTrayX = 0;
};
