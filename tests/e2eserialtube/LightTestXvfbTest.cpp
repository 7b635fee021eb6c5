// The IR tube light test as factory staff meet it, on a private X display
// with a tray host: touchhub (LightTest/lighttest and lightdata 1) beside a
// connected `irhid` board and `boardsim --family irtube` (gains unset)
// playing a known curve of 1320 values. The tray menu's light-test entry is
// chosen with real input, then Set and Start; "lighttestdata.txt" must hold
// the curve's values and the fixture must get the turntable's reset by 1320
// steps (06 03 28 05 00) once the curve is judged.
#include "app/IniFile.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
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

TOPLEVEL Find(Display* d, const QString& title) {
    TOPLEVEL out{};
    Window root = 0, parent = 0;
    Window* kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) return out;
    for (unsigned int i = 0; i < n && !out.w; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable) continue;
        if (NetWmName(d, kids[i]) == title) out = {kids[i], title, a.x, a.y, a.width, a.height};
    }
    if (kids) XFree(kids);
    return out;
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

void Key(Display* d, KeySym sym) {
    const KeyCode c = XKeysymToKeycode(d, sym);
    XTestFakeKeyEvent(d, c, True, CurrentTime);
    XTestFakeKeyEvent(d, c, False, CurrentTime);
    XSync(d, False);
    Settle(60);
}
}  // namespace

TEST(LightTestOnX, SetStartTheDataFileHoldsTheCurveAndTheTableTurnsBack) {
    if (!HaveXvfb() || !HaveProgram("trayer")) GTEST_SKIP() << "Xvfb or trayer is not installed";
    XSetErrorHandler(IgnoreXError);
    CTestEnv env;
    QTemporaryDir simDir;
    ASSERT_TRUE(simDir.isValid());
    const QString exe = env.InstallExecutable();
    {
        // a first run makes the user settings
        CProc first(exe, {}, env.Environment());
        ASSERT_TRUE(XvfbWaitFor([&] { return QFile::exists(env.UserConfigDir() + "/serverconfig.dat"); }, 30000));
        Settle(300);
    }
    {
        CIniFile ini(env.UserConfigDir() + "/serverconfig.dat");
        ini.SetValue(QStringLiteral("LightTest/lighttest"), 1);
        ini.SetValue(QStringLiteral("LightTest/lightdata"), 1);
        ini.SetValue(QStringLiteral("COMMON/debuglevel"), 6);
        ASSERT_TRUE(ini.Sync());
    }
    // the fixture's curve: a beam over a noise floor, 1320 values
    QStringList values;
    for (int i = 0; i < 1320; ++i) {
        const double t = (i - 660) / 220.0;
        values << QString::number(60 + (i * 7) % 23 + static_cast<int>(3600 * std::exp(-t * t)));
    }
    const QString curve = simDir.path() + "/curve.txt";
    WriteTextFile(curve, values.join(' ') + "\n");

    CXvfb x;
    ASSERT_TRUE(x.Start("1280x1024x24"));
    Display* d = x.Dpy();
    QStringList e;
    for (const QString& v : env.Environment())
        if (!v.startsWith("QT_QPA_PLATFORM=") && !v.startsWith("DISPLAY=") && !v.startsWith("TOUCHHUB_SIM_DIR="))
            e << v;
    e << "QT_QPA_PLATFORM=xcb" << "DISPLAY=" + x.Name() << "TOUCHHUB_UINPUT=0" << "TOUCHHUB_SIM_DIR=" + simDir.path();
    CProc board(QStringLiteral(TOUCHHUB_BIN_DIR "/boardsim"),
                {"--family", "irhid", "--script", "idle", "--dir", simDir.path()}, e);
    CProc tube(QStringLiteral(TOUCHHUB_BIN_DIR "/boardsim"),
               {"--family", "irtube", "--curve", curve, "--dir", simDir.path()}, e);
    ASSERT_TRUE(XvfbWaitFor([&] {
        return QFile::exists(simDir.path() + "/irhid.sock") && QFile::exists(simDir.path() + "/irtube.sock");
    }, 5000));
    CProc tray(QStringLiteral("trayer"), {"--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "64",
                                          "--heighttype", "pixel", "--height", "32", "--SetDockType", "false"},
               e);
    CProc hub(exe, {}, e);
    // the board is connected: the partner's query answers 1 (the full menu)
    auto connected = [&] {
        QProcess p;
        p.setEnvironment(env.Environment());
        p.start(QStringLiteral(TOUCHHUB_BIN_DIR "/wmsend"), {"1425", "225", "0"});
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput()).contains("reply 1");
    };
    ASSERT_TRUE(XvfbWaitFor(connected, 45000)) << "the irhid board never connected";
    Settle(500);

    // tray icon, then the light-test entry (calibration first, the light test second)
    const QString title = LangText(609);
    ASSERT_FALSE(title.isEmpty());
    TOPLEVEL win{};
    for (int attempt = 0; attempt < 4 && !win.w; ++attempt) {
        Click(d, 12, 12);
        Settle(600);
        Key(d, XK_Down);
        Key(d, XK_Down);
        Key(d, XK_Return);
        XvfbWaitFor([&] {
            win = Find(d, title);
            return win.w != 0;
        }, 3000);
        if (!win.w) {
            Key(d, XK_Escape);
            Settle(1000);
        }
    }
    ASSERT_NE(win.w, 0u) << "the light test window never showed";
    Settle(500);
    const QString gui = env.UserConfigDir() + "/debug_gui.txt";
    const QString data = env.UserConfigDir() + "/lighttestdata.txt";
    // Set (row 1, beside the light type), then Start (row 9, second button)
    const QString com = env.UserConfigDir() + "/debug_com.txt";
    Click(d, win.x + 283, win.y + 18);
    ASSERT_TRUE(XvfbWaitFor([&] { return ReadTextFile(com).contains("irtube test switch mode[0] OK"); }, 5000))
        << ReadTextFile(gui).right(2000).toStdString();
    Settle(300);
    // what the fixture prints of the commands it got
    QByteArray got;
    auto fixtureGot = [&](const char* text) {
        tube.m_proc.waitForReadyRead(20);
        got += tube.m_proc.readAllStandardOutput();
        return got.contains(text);
    };
    QElapsedTimer run;
    run.start();
    Click(d, win.x + 156, win.y + 683);
    const bool reset = XvfbWaitFor([&] { return fixtureGot("irtube got 06 03 28 05 00"); }, 20000);
    const qint64 ms = run.elapsed();
    Settle(300);
    SaveScreenshot(d, "lighttest-xvfb-judged.png");
    EXPECT_TRUE(reset) << "no reset by 1320 steps: " << got.toStdString();
    std::printf("[ light ] Start to the reset request: %lld ms\n", static_cast<long long>(ms));
    // the data file holds the curve's 1320 values (gains unset: as the fixture sent them)
    ASSERT_TRUE(XvfbWaitFor([&] { return ReadTextFile(data).split(' ', Qt::SkipEmptyParts).size() >= 1320; }, 3000));
    EXPECT_EQ(ReadTextFile(data).split(' ', Qt::SkipEmptyParts), values);
    hub.Stop();
}
