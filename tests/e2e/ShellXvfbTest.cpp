// touchhub as a whole program on a private X display: another program asks it
// over the bus whether a board is connected and closes it; with a tray host
// running, a click on the tray icon opens the menu, and a screenshot of it is
// kept in the build folder (tests/artifacts/tray-menu.png).
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>
#include <memory>
// X11 last: its macros (None, Bool, ...) would break the headers above.
#include "support/XvfbRun.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {
bool HaveProgram(const char* name) {
    return QProcess::execute(QStringLiteral("sh"), {"-c", QStringLiteral("command -v %1 >/dev/null").arg(name)}) == 0;
}

// The test's environment with the X display instead of the offscreen platform;
// full unwinding lets the leak suppressions see Mesa's frames.
QStringList XEnvironment(const CTestEnv& env, const QString& display) {
    QStringList out;
    QString asan = QStringLiteral("ASAN_OPTIONS=");
    for (const QString& e : env.Environment()) {
        if (e.startsWith("ASAN_OPTIONS=")) asan = e + ":";
        else if (!e.startsWith("QT_QPA_PLATFORM=") && !e.startsWith("DISPLAY=")) out << e;
    }
    out << "DISPLAY=" + display << "QT_QPA_PLATFORM=xcb" << "TOUCHHUB_UINPUT=0" << asan + "fast_unwind_on_malloc=0";
    return out;
}

QStringList Wmsend(const QStringList& environment, const QStringList& args, int* pExit) {
    QProcess p;
    p.setEnvironment(environment);
    p.start(QStringLiteral(TOUCHHUB_BIN_DIR "/wmsend"), args);
    p.waitForFinished(15000);
    *pExit = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Waits until touchhub's window answers "is a board connected"; its reply lines.
QStringList WaitForTouchhub(const QStringList& environment, QProcess& th, int* pRc) {
    QStringList out;
    QElapsedTimer t;
    t.start();
    do {
        out = Wmsend(environment, {"--class", "RiduDodizOvor", "--title", "VXO-Tablo", "1425", "225", "0"}, pRc);
    } while (*pRc == 2 && t.elapsed() < 60000 && th.state() == QProcess::Running);
    return out;
}

int MappedTopLevels(Display* d) {
    Window root = 0, parent = 0;
    Window* kids = nullptr;
    unsigned int n = 0;
    int mapped = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) return 0;
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable) ++mapped;
    }
    if (kids) XFree(kids);
    return mapped;
}

void SaveScreenshot(Display* d, const QString& path) {
    const int w = DisplayWidth(d, DefaultScreen(d)), h = DisplayHeight(d, DefaultScreen(d));
    XImage* img = XGetImage(d, DefaultRootWindow(d), 0, 0, w, h, AllPlanes, ZPixmap);
    if (!img) return;
    QImage q(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) q.setPixel(x, y, static_cast<QRgb>(XGetPixel(img, x, y)) | 0xFF000000u);
    XDestroyImage(img);
    QDir().mkpath(QFileInfo(path).absolutePath());
    q.save(path, "PNG");
}
}  // namespace

TEST(ShellOnX, AnswersOnTheBusAndQuitsOnCloseWithTheQuitKeys) {
    if (!HaveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    CXvfb x;
    ASSERT_TRUE(x.Start("1024x768x24"));
    CTestEnv env;
    const QStringList e = XEnvironment(env, x.Name());
    QProcess th;
    th.setEnvironment(e);
    th.setProcessChannelMode(QProcess::ForwardedChannels);
    th.start(env.InstallExecutable(), QStringList());
    ASSERT_TRUE(th.waitForStarted(5000));
    int rc = -1;
    QStringList out = WaitForTouchhub(e, th, &rc);
    ASSERT_EQ(rc, 0) << out.join(" | ").toStdString();
    EXPECT_EQ(out.value(1), "reply 0");  // no board connected

    const QString settings = env.UserConfigDir() + "/serverconfig.dat";
    ASSERT_TRUE(QFile::exists(settings));
    // The quit keys land in the file: the EM+IR position rates are written by the quit only.
    ASSERT_FALSE(ReadTextFile(settings).contains("posrate0"));

    out = Wmsend(e, {"16", "0", "0"}, &rc);
    EXPECT_EQ(rc, 0);
    ASSERT_TRUE(th.waitForFinished(15000));
    EXPECT_EQ(th.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(th.exitCode(), 0);
    const QString after = ReadTextFile(settings);
    EXPECT_TRUE(after.contains("posrate0=")) << after.toStdString();
    EXPECT_TRUE(after.contains("[BoardScreen1]"));
    out = Wmsend(e, {"1425", "225", "0"}, &rc);
    EXPECT_EQ(rc, 2);  // its window is gone from the bus
}

TEST(ShellOnX, TrayMenuOpensOnAClickOnTheIcon) {
    if (!HaveProgram("Xvfb") || !HaveProgram("trayer")) GTEST_SKIP() << "Xvfb or trayer is not installed";
    CXvfb x;
    ASSERT_TRUE(x.Start("1024x768x24"));
    CTestEnv env;
    const QStringList e = XEnvironment(env, x.Name());
    // The tray host: a 32-pixel bar in the top-left corner.
    QProcess tray;
    tray.setEnvironment(e);
    tray.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "left", "--widthtype", "pixel", "--width", "64",
                                          "--heighttype", "pixel", "--height", "32", "--SetDockType", "false"});
    ASSERT_TRUE(tray.waitForStarted(10000));
    ASSERT_TRUE(XvfbWaitFor([&] { return XvfbTrayRuns(x.Dpy()); }, 30000)) << "trayer never took the tray";

    QProcess th;
    th.setEnvironment(e);
    th.setProcessChannelMode(QProcess::ForwardedChannels);
    th.start(env.InstallExecutable(), QStringList());
    ASSERT_TRUE(th.waitForStarted(5000));
    int rc = -1;
    WaitForTouchhub(e, th, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(XvfbWaitFor([&] { return XvfbTrayIconAt(x.Dpy(), 12, 12); }, 60000)) << "the icon never docked";

    Display* d = x.Dpy();
    const int before = MappedTopLevels(d);
    XTestFakeMotionEvent(d, -1, 12, 12, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    int after = before;
    XvfbWaitFor([&] {
        after = MappedTopLevels(d);
        return after > before;
    }, 20000);
    SaveScreenshot(d, QStringLiteral(TOUCHHUB_BIN_DIR "/tests/artifacts/tray-menu.png"));
    EXPECT_GT(after, before) << "no menu window appeared after the click";
    EXPECT_TRUE(QFile::exists(QStringLiteral(TOUCHHUB_BIN_DIR "/tests/artifacts/tray-menu.png")));

    Wmsend(e, {"16", "0", "0"}, &rc);
    EXPECT_TRUE(th.waitForFinished(15000));
    EXPECT_EQ(th.exitCode(), 0);
    tray.terminate();
    if (!tray.waitForFinished(3000)) tray.kill();
    tray.waitForFinished(3000);
}
