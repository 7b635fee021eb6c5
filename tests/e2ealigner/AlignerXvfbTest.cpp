// aligner and touchhub as whole programs on a private X display. Without a
// board aligner shows its box and touchhub opens nothing; with a simulated
// board (`boardsim --family irhid`) touchhub receives the query and then the
// calibration command, and aligner's own dialog stays open. Screenshots go
// to tests/artifacts/aligner-xvfb-*.png.
#include "support/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
// X11 last: its macros (None, Bool, ...) would break the headers above.
#include "support/XvfbRun.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {
// A window may go between the listing and the look at it (the box closes):
// that X error is expected and must not end the test program.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

struct TOPLEVEL {
    Window w;
    QString title;
    int width, height;
};

QString NetWmName(Display* d, Window w) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom name = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    QString out;
    if (XGetWindowProperty(d, w, name, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success && data) {
        if (format == 8) out = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(n));
        XFree(data);
    }
    return out;
}

// The mapped top-level windows with their titles.
std::vector<TOPLEVEL> TopLevels(Display* d) {
    std::vector<TOPLEVEL> out;
    Window root = 0, parent = 0;
    Window* kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) return out;
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable)
            out.push_back({kids[i], NetWmName(d, kids[i]), a.width, a.height});
    }
    if (kids) XFree(kids);
    return out;
}

std::vector<TOPLEVEL> Titled(Display* d, const QString& title) {
    std::vector<TOPLEVEL> out;
    for (const TOPLEVEL& t : TopLevels(d))
        if (t.title == title) out.push_back(t);
    return out;
}

void SaveScreenshot(Display* d, const QString& name) {
    const QString path = QStringLiteral(TOUCHHUB_BIN_DIR "/tests/artifacts/") + name;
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

class CAlignerOnX : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
        XSetErrorHandler(IgnoreXError);
        ASSERT_TRUE(m_xvfb.Start("1024x768x24"));
        // a first run makes the configuration folder; then the logs are switched on
        {
            CProc first(m_env.InstallExecutable(), {}, m_env.Environment());
            ASSERT_TRUE(XvfbWaitFor([this] { return QFile::exists(Settings()); }, 60000));
            // the quit waits for the event loop: the folder is whole when it ends
            ASSERT_TRUE(first.Quit());
        }
        WriteTextFile(Settings(), ReadTextFile(Settings()).replace("debuglevel=0", "debuglevel=6"));
        QString asan = QStringLiteral("ASAN_OPTIONS=");
        for (const QString& e : m_env.Environment()) {
            if (e.startsWith("ASAN_OPTIONS=")) asan = e + ":";
            else if (!e.startsWith("QT_QPA_PLATFORM=") && !e.startsWith("DISPLAY=") &&
                     !e.startsWith("TOUCHHUB_SIM_DIR="))
                m_xenv << e;
        }
        m_xenv << "QT_QPA_PLATFORM=xcb" << "DISPLAY=" + m_xvfb.Name() << "TOUCHHUB_UINPUT=0"
               << "TOUCHHUB_SIM_DIR=" + m_simDir.path() << asan + "fast_unwind_on_malloc=0";
    }
    QString Settings() const { return m_env.UserConfigDir() + "/serverconfig.dat"; }
    QString PubLog() const { return ReadTextFile(m_env.UserConfigDir() + "/debug_pub.txt"); }
    // touchhub's answer to "is a board connected" through wmsend: "reply N" or "".
    QString AskTouchhub() {
        QProcess p;
        p.setEnvironment(m_env.Environment());
        p.start(QStringLiteral(TOUCHHUB_BIN_DIR "/wmsend"), {"1425", "225", "0"});
        p.waitForFinished(10000);
        for (const QString& l : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
            if (l.startsWith("reply")) return l;
        return QString();
    }
    void StartTouchhub() { m_hub.reset(new CProc(m_env.ProgramDir() + "/touchhub", {}, m_xenv)); }
    void StartAligner() {
        // aligner shows its boxes on the display (touchhub stays headless)
        QStringList env;
        for (const QString& e : m_xenv)
            if (!e.startsWith("TOUCHHUB_HEADLESS=")) env << e;
        m_aligner.reset(new CProc(QStringLiteral(TOUCHHUB_BIN_DIR "/aligner"), {}, env));
    }
    // The wParams of the commands in touchhub's log, in order, from the
    // (from+1)-th on ("225 400").
    QStringList Received(int from = 0) {
        QStringList out;
        for (const QString& l : PubLog().split('\n')) {
            const int at = l.indexOf("]WinAPP_ProcessWinMsg(");
            if (at >= 0) out << l.mid(at + 22).section(',', 0, 0);
        }
        return out.mid(from);
    }

    CTestEnv m_env;
    CXvfb m_xvfb;
    QTemporaryDir m_simDir;
    QStringList m_xenv;
    std::unique_ptr<CProc> m_board, m_hub, m_aligner;
};
}  // namespace

TEST_F(CAlignerOnX, WithoutABoardTheBoxShowsAndNoDialogOpens) {
    StartTouchhub();
    ASSERT_TRUE(XvfbWaitFor([this] { return AskTouchhub() == "reply 0"; }, 60000));
    const int before = static_cast<int>(TopLevels(m_xvfb.Dpy()).size());
    const int asked = static_cast<int>(Received().size());
    QElapsedTimer t;
    t.start();
    StartAligner();
    Display* d = m_xvfb.Dpy();
    ASSERT_TRUE(XvfbWaitFor([&] { return Titled(d, "aligner").size() == 1; }, 30000));
    std::printf("[ aligner ] start to the box: %lld ms\n", static_cast<long long>(t.elapsed()));
    // touchhub took aligner's query (and would have opened whatever it opens for it)
    ASSERT_TRUE(XvfbWaitFor([&] { return !Received(asked).isEmpty(); }, 30000)) << PubLog().toStdString();
    XvfbWaitStill(d);
    SaveScreenshot(d, "aligner-xvfb-no-board-box.png");
    // only aligner's box: touchhub opened nothing
    const std::vector<TOPLEVEL> box = Titled(d, "aligner");
    ASSERT_EQ(box.size(), 1u);
    EXPECT_EQ(static_cast<int>(TopLevels(d).size()), before + 1);
    // Return on the box: then aligner's own dialog shows, larger than the box
    XSetInputFocus(d, box[0].w, RevertToParent, CurrentTime);
    XSync(d, False);
    ASSERT_TRUE(XvfbWaitFor([&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        return focus == box[0].w;
    }, 10000)) << "the box did not take the focus";
    const KeyCode ret = XKeysymToKeycode(d, XK_Return);
    XTestFakeKeyEvent(d, ret, True, CurrentTime);
    XTestFakeKeyEvent(d, ret, False, CurrentTime);
    XSync(d, False);
    EXPECT_TRUE(XvfbWaitFor([&] {
        const std::vector<TOPLEVEL> w = Titled(d, "aligner");
        return w.size() == 1 && w[0].width > box[0].width && w[0].height > box[0].height;
    }, 30000));
    XvfbWaitStill(d);
    SaveScreenshot(d, "aligner-xvfb-no-board-dialog.png");
    EXPECT_EQ(static_cast<int>(TopLevels(d).size()), before + 1);
    EXPECT_EQ(Received(asked), QStringList{"225"}) << PubLog().toStdString();
}

TEST_F(CAlignerOnX, WithABoardTouchhubReceivesTheQueryThenTheCommand) {
    m_board.reset(new CProc(QStringLiteral(TOUCHHUB_BIN_DIR) + "/boardsim",
                            {"--family", "irhid", "--script", "idle", "--dir", m_simDir.path()}, m_xenv));
    ASSERT_TRUE(XvfbWaitFor([this] { return QFile::exists(m_simDir.path() + "/irhid.sock"); }, 20000));
    StartTouchhub();
    // the board is connected in the second scan cycle
    ASSERT_TRUE(XvfbWaitFor([this] { return AskTouchhub() == "reply 1"; }, 90000));
    const int asked = static_cast<int>(Received().size());
    QElapsedTimer t;
    t.start();
    StartAligner();
    ASSERT_TRUE(XvfbWaitFor([&] { return Received(asked).size() >= 2; }, 30000)) << PubLog().toStdString();
    EXPECT_EQ(Received(asked), (QStringList{"225", "400"}));
    std::printf("[ aligner ] start to the calibration command in touchhub's log: %lld ms\n",
                static_cast<long long>(t.elapsed()));
    Display* d = m_xvfb.Dpy();
    // no box: aligner's dialog shows and stays open
    ASSERT_TRUE(XvfbWaitFor([&] { return Titled(d, "aligner").size() == 1; }, 30000));
    XvfbWaitStill(d);
    SaveScreenshot(d, "aligner-xvfb-board.png");
    EXPECT_EQ(Titled(d, "aligner").size(), 1u);
    EXPECT_FALSE(m_aligner->m_proc.waitForFinished(200));  // still running
    // touchhub handed the command to its calibration entry, which brings up
    // the screen choice dialog (titled with text 108) beside aligner's own
    EXPECT_TRUE(ReadTextFile(m_env.UserConfigDir() + "/debug_gui.txt").contains("DoCalibrate("));
    ASSERT_TRUE(XvfbWaitFor([&] {
        return Titled(d, QStringLiteral("Calibration")).size() + Titled(d, QStringLiteral("定位")).size() == 1;
    }, 30000)) << "no screen choice dialog";
    std::printf("[ aligner ] start to the screen choice dialog: %lld ms\n", static_cast<long long>(t.elapsed()));
    XvfbWaitStill(d);
    SaveScreenshot(d, "aligner-xvfb-screen-choice.png");
    EXPECT_EQ(Titled(d, "aligner").size(), 1u);
}
