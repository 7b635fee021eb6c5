// The packet-loss test as a user meets it, on a private X display with a
// tray host: touchhub (SCANSET/wireless and COMMON/hotkeytestpage 1) finds
// `boardsim --family dongle --pkt 0,1,1,3,9` on a pty, the tray menu's
// packet-loss entry is chosen with real input, N = 10 is typed and Start
// pressed. The simulator must get 7E 04 00 21 0A CE and the dialog must show
// "4/10 = 40.000000%" (read back from touchhub's gui log).
#include "app/IniFile.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
// X11 last: its macros (None, Bool, ...) would break the headers above.
#include "support/XvfbRun.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

bool HaveProgram(const char* name) {
    return QProcess::execute(QStringLiteral("sh"), {"-c", QStringLiteral("command -v %1 >/dev/null").arg(name)}) == 0;
}

// A text of the shipped lang.dat in English.
QString LangText(int id) {
    const QStringList lines = ReadTextFile(QStringLiteral(TOUCHHUB_SOURCE_DIR "/data/Config/lang.dat")).split('\n');
    const int at = lines.indexOf(QStringLiteral("[STRID_%1]").arg(id));
    for (int i = at + 1; at >= 0 && i < lines.size() && !lines[i].startsWith('['); ++i)
        if (lines[i].startsWith("LANG_ENG=")) return lines[i].mid(9).trimmed();
    return QString();
}

struct TOPLEVEL {
    Window w;
    QString title;
    int x, y, width, height;
};

QString NetWmName(Display* d, Window w) {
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

std::vector<TOPLEVEL> TopLevels(Display* d) {
    std::vector<TOPLEVEL> out;
    Window root = 0, parent = 0;
    Window* kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) return out;
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable) continue;
        out.push_back({kids[i], NetWmName(d, kids[i]), a.x, a.y, a.width, a.height});
    }
    if (kids) XFree(kids);
    return out;
}

TOPLEVEL Find(Display* d, const QString& title) {
    for (const TOPLEVEL& t : TopLevels(d))
        if (t.title == title) return t;
    return TOPLEVEL{};
}

void SaveScreenshot(Display* d, const char* name) {
    const int w = DisplayWidth(d, DefaultScreen(d)), h = DisplayHeight(d, DefaultScreen(d));
    XImage* img = XGetImage(d, DefaultRootWindow(d), 0, 0, w, h, AllPlanes, ZPixmap);
    if (!img) return;
    QImage q(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) q.setPixel(x, y, static_cast<QRgb>(XGetPixel(img, x, y)) | 0xFF000000u);
    XDestroyImage(img);
    QDir().mkpath(TOUCHHUB_BIN_DIR "/tests/artifacts");
    q.save(QStringLiteral(TOUCHHUB_BIN_DIR "/tests/artifacts/") + name, "PNG");
}

void Settle(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }

void Click(Display* d, int x, int y) {
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XSync(d, False);
    Settle(150);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
}

void Key(Display* d, KeySym sym, bool ctrl = false) {
    const KeyCode c = XKeysymToKeycode(d, sym), ctl = XKeysymToKeycode(d, XK_Control_L);
    if (ctrl) XTestFakeKeyEvent(d, ctl, True, CurrentTime);
    XTestFakeKeyEvent(d, c, True, CurrentTime);
    XTestFakeKeyEvent(d, c, False, CurrentTime);
    if (ctrl) XTestFakeKeyEvent(d, ctl, False, CurrentTime);
    XSync(d, False);
    Settle(60);
}
}  // namespace

TEST(PktLossOnX, TenPackagesFromTheTrayMenu) {
    if (!HaveXvfb() || !HaveProgram("trayer")) GTEST_SKIP() << "Xvfb or trayer is not installed";
    XSetErrorHandler(IgnoreXError);
    CTestEnv env;
    QTemporaryDir linkDir;
    ASSERT_TRUE(linkDir.isValid());
    const QString exe = env.InstallExecutable();
    {
        // a first run makes the user settings
        CProc first(exe, {}, env.Environment());
        ASSERT_TRUE(XvfbWaitFor([&] { return QFile::exists(env.UserConfigDir() + "/serverconfig.dat"); }, 30000));
        Settle(300);
    }
    {
        CIniFile ini(env.UserConfigDir() + "/serverconfig.dat");
        ini.SetValue(QStringLiteral("SCANSET/wireless"), 1);
        ini.SetValue(QStringLiteral("COMMON/hotkeytestpage"), 1);
        ini.SetValue(QStringLiteral("COMMON/debuglevel"), 6);
        ASSERT_TRUE(ini.Sync());
    }
    CXvfb x;
    ASSERT_TRUE(x.Start("1024x768x24"));
    Display* d = x.Dpy();
    const QString link = linkDir.path() + "/dongle";
    QStringList e;
    for (const QString& v : env.Environment())
        if (!v.startsWith("QT_QPA_PLATFORM=") && !v.startsWith("DISPLAY="))
            e << v;
    e << "QT_QPA_PLATFORM=xcb" << "DISPLAY=" + x.Name() << "TOUCHHUB_UINPUT=0" << "TOUCHHUB_EXTRA_SERIAL=" + link;

    CProc sim(QStringLiteral(TOUCHHUB_BIN_DIR "/boardsim"), {"--family", "dongle", "--node", "ir:unbound", "--pkt",
                                                              "0,1,1,3,9", "--link", link}, e);
    ASSERT_TRUE(XvfbWaitFor([&] { return QFile::exists(link); }, 5000));
    CProc tray(QStringLiteral("trayer"), {"--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "64",
                                          "--heighttype", "pixel", "--height", "32", "--SetDockType", "false"},
               e);
    Settle(500);
    CProc hub(exe, {}, e);
    const QString gui = env.UserConfigDir() + "/debug_gui.txt";
    const QString com = env.UserConfigDir() + "/debug_com.txt";
    // the scan has found the dongle: its port is remembered
    ASSERT_TRUE(XvfbWaitFor([&] { return ReadTextFile(com).contains("RF-Module"); }, 30000))
        << QDir(env.UserConfigDir()).entryList().join(" ").toStdString() << "\n"
        << ReadTextFile(gui).right(3000).toStdString();
    // the menu offers the dongle's entries once it was rebuilt for the dongle
    // (a walk before that lands on another entry, such as the settings window)
    ASSERT_TRUE(XvfbWaitFor([&] { return ReadTextFile(gui).contains("Receive RefreshMenu SIGNAL"); }, 30000))
        << ReadTextFile(gui).right(3000).toStdString();
    Settle(1500);

    // tray icon, then the menu's second entry (wireless binding first, then the packet-loss test)
    const QString title = LangText(540);
    TOPLEVEL dlg{};
    for (int attempt = 0; attempt < 5 && !dlg.w; ++attempt) {
        Click(d, 12, 12);
        Settle(800);
        Key(d, XK_Down);
        Key(d, XK_Down);
        Key(d, XK_Return);
        XvfbWaitFor([&] {
            dlg = Find(d, title);
            return dlg.w != 0;
        }, 3000);
        if (!dlg.w) {
            Key(d, XK_Escape);
            Settle(1500);
        }
    }
    ASSERT_NE(dlg.w, 0u) << "the packet-loss dialog never showed";
    Settle(500);
    // the count edit (row 1, right of its label), then Start (row 3, left)
    Click(d, dlg.x + 127, dlg.y + 25);
    Key(d, XK_a, true);
    Key(d, XK_1);
    Key(d, XK_0);
    Click(d, dlg.x + 60, dlg.y + 188);
    const bool shown = XvfbWaitFor([&] { return ReadTextFile(gui).contains("shown: 4/10 = 40.000000%"); }, 8000);
    SaveScreenshot(d, "pktloss-xvfb.png");
    EXPECT_TRUE(shown) << "the dialog never showed 4/10";
    hub.Stop();
    sim.m_proc.terminate();
    sim.m_proc.waitForFinished(5000);
    const QString out = QString::fromUtf8(sim.m_proc.readAllStandardOutput());
    EXPECT_TRUE(out.contains("package test request 1: 7E 04 00 21 0A CE")) << out.toStdString();
}
