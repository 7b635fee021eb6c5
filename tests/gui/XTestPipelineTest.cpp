// The pipeline against a real X server: a private Xvfb display, the XTest
// backend, and a window that receives what the pipeline injects.
#include "pipeline/PipelineFixture.h"
#include "platform/InputXTest.h"

#include <QProcess>
#include "support/XvfbRun.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {
// Root-window pixel coordinates, with the X state mask that holds the pressed buttons and
// modifiers.
struct PointerState {
    int x, y;
    unsigned mask;
};
}  // namespace

// Two X connections are in play: the backend injects over its own, while the fixture's window
// receives and is queried over the one from m_xvfb. X orders requests only within one connection,
// hence the syncs on both sides.
class CXTestPipeline : public CPipelineTest {
protected:
    void SetUp() override {
        CPipelineTest::SetUp();
        // "command -v" is built into the shell, so it has to run through sh. A skip here still
        // leads to TearDown, with m_pInput null.
        if (QProcess::execute(QStringLiteral("sh"), QStringList() << "-c" << "command -v Xvfb >/dev/null") != 0)
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(m_xvfb.Start());
        m_pInput.reset(new CRealInput(m_xvfb.Name().toStdString()));
        Plat_SetInput(m_pInput.get());
        m_screens1280.m_list = {PLATSCREEN{0, 0, 1280, 1024}};
        Plat_SetScreens(&m_screens1280);
        Pub_FreshScreenInfo();
        Display* d = m_xvfb.Dpy();
        m_win = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1280, 1024, 0, 0, 0);
        XSetWindowAttributes a;
        // Set before mapping, so that no window manager can intercept the map request or move the
        // window away from 0,0.
        a.override_redirect = True;
        XChangeWindowAttributes(d, m_win, CWOverrideRedirect, &a);
        XSelectInput(d, m_win, ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask);
        XMapRaised(d, m_win);
        XSync(d, False);
        // X refuses focus to a window that is not viewable, so mapping comes first. Without focus
        // the window would not get the injected key events.
        XSetInputFocus(d, m_win, RevertToParent, CurrentTime);
        XSync(d, False);
    }
    void TearDown() override {
        Plat_SetInput(nullptr);
        m_pInput.reset();  // its display connection goes before the server
        m_xvfb.Stop();
        CPipelineTest::TearDown();
    }
    PointerState Pointer() {
        m_pInput->Sync();  // the server has seen every injected event before we ask
        Display* d = m_xvfb.Dpy();
        // False keeps the queued events. Button events that arrive during repeated Pointer() calls
        // therefore stay available for a later Drain().
        XSync(d, False);
        Window root, child;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(d, DefaultRootWindow(d), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return PointerState{rx, ry, mask};
    }
    // The window's events that arrive within ms.
    std::vector<XEvent> Drain(int ms = 300) {
        Display* d = m_xvfb.Dpy();
        std::vector<XEvent> out;
        m_pInput->Sync();
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // Polls for the full time even after events arrive, so a surplus click or key also reaches
        // the exact counts. The tests also call it early with 50 ms to discard events left from
        // setup.
        while (std::chrono::steady_clock::now() < end) {
            XSync(d, False);
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                out.push_back(e);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return out;
    }
    // XEvent is a union, so the type is compared first and xbutton is read only on a match; type
    // must be ButtonPress or ButtonRelease.
    static int Count(const std::vector<XEvent>& ev, int type, unsigned button) {
        int n = 0;
        for (const XEvent& e : ev)
            if (e.type == type && e.xbutton.button == button) ++n;
        return n;
    }
    // Scales 0..65535 to pixels and truncates: 32768 gives 640, and 65535 gives 1280, one past the
    // last column.
    static int PixX1280(int abs) { return static_cast<int>(1280 * (abs / 65535.0)); }
    static int PixY1024(int abs) { return static_cast<int>(1024 * (abs / 65535.0)); }

    CXvfb m_xvfb;
    // Declared after m_xvfb, so it is destroyed before the server even without TearDown.
    std::unique_ptr<CRealInput> m_pInput;
    CFixedScreens m_screens1280{{PLATSCREEN{0, 0, 1280, 1024}}};
    Window m_win = 0;
};

TEST_F(CXTestPipeline, ThePointerFollowsAStrokeWithTheLeftButtonDown) {
    ASSERT_EQ(ConnectIdentity(601, 2), 0);
    Drain(50);
    // 21 points on a straight line, from 10000,12000 to 40000,32000.
    for (int i = 0; i <= 20; ++i) {
        const int x = 10000 + 1500 * i, y = 12000 + 1000 * i;
        Feed(601, 1, PENTYPE_DOWN, x, y, 5);
        const PointerState p = Pointer();
        const ABSPOINT a = Map(601, x, y);
        EXPECT_NEAR(p.x, PixX1280(a.x), 1) << i;
        EXPECT_NEAR(p.y, PixY1024(a.y), 1) << i;
        // The first point is held while a right click is still possible.
        if (i > 0) {
            EXPECT_TRUE(p.mask & Button1Mask) << i;
        }
    }
    // The board goes silent; its read thread releases the pens.
    m_clock.Advance(130);
    Pub_PenLeftBoard(601, 0, 0, 0, 0, 0);
    EXPECT_FALSE(Pointer().mask & Button1Mask);
    const std::vector<XEvent> ev = Drain();
    EXPECT_EQ(Count(ev, ButtonPress, 1), 1);
    EXPECT_EQ(Count(ev, ButtonRelease, 1), 1);
}

TEST_F(CXTestPipeline, AHoldOf600msIsOneRightClick) {
    ASSERT_EQ(ConnectIdentity(601, 2), 0);
    Drain(50);
    for (int i = 0; i < 8; ++i) Feed(601, 1, PENTYPE_DOWN, 40000, 30000, 100);
    Pub_PenLeftBoard(601, 0, 0, 0, 0, 0);
    const std::vector<XEvent> ev = Drain();
    EXPECT_EQ(Count(ev, ButtonPress, 3), 1);
    EXPECT_EQ(Count(ev, ButtonRelease, 3), 1);
    // The held point must not also come out as a left click.
    EXPECT_EQ(Count(ev, ButtonPress, 1), 0);
    const PointerState p = Pointer();
    EXPECT_NEAR(p.x, PixX1280(Map(601, 40000, 30000).x), 1);
}

TEST_F(CXTestPipeline, ARoverStrokeIsOneWheelStep) {
    ASSERT_EQ(ConnectIdentity(601, 2), 0);
    Drain(50);
    Feed(601, 1, PENTYPE_ROVER, 30000, 20000);
    Feed(601, 1, PENTYPE_ROVER, 30100, 23000);
    const std::vector<XEvent> ev = Drain();
    // X reports wheel steps as clicks of button 4 (up) and button 5 (down).
    EXPECT_EQ(Count(ev, ButtonPress, 4), 1);  // a positive step scrolls up
    EXPECT_EQ(Count(ev, ButtonPress, 5), 0);
    Pub_PenLeftBoard(601, 0, 0, 0, 0, 0);
}

TEST_F(CXTestPipeline, AHotkeyZonePressTypesItsKeys) {
    g_nHotKeyFlag = 2;
    CALPOINT p[17];
    MarginCalPoints(p);
    FullLeftStrip(p);
    const HOTKEYINFO h = FiveLeftKeys();
    ASSERT_EQ(Connect(602, 2, p, CONN_HID, &h), 0);
    Drain(50);
    Feed(602, 1, PENTYPE_DOWN, 980, 5330);  // below the left strip: key 49, show the desktop
    Pub_PenLeftBoard(602, 0, 0, 0, 0, 0);
    const std::vector<XEvent> ev = Drain();
    std::vector<KeySym> pressed;
    // Copies each event because XLookupKeysym takes a non-const pointer. Index 0 asks for the
    // unshifted symbol.
    for (XEvent e : ev)
        if (e.type == KeyPress) pressed.push_back(XLookupKeysym(&e.xkey, 0));
    // Compares the whole sequence, so a wrong order or an extra key press fails.
    EXPECT_EQ(pressed, (std::vector<KeySym>{XK_Super_L, XK_d}));
}
