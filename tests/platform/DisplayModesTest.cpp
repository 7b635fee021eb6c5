// Display modes of the primary output: XRandR on a private Xvfb (the sizes its
// output offers, a switch and back, a size it does not offer), and the results that
// ChangeDesktopResolution passes on from a fake.
#include "pipeline/Pipeline.h"
#include "platform/DisplayModes.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/XvfbRun.h"
#include <X11/extensions/Xrandr.h>

namespace {
// DISPLAY for the test's lifetime.
class CDisplayEnv {
public:
    // A null value means running without DISPLAY at all. The old text is copied before setenv,
    // because the pointer from getenv may no longer be valid after the environment changes.
    explicit CDisplayEnv(const char* value) {
        const char* old = getenv("DISPLAY");
        m_bHad = old != nullptr;
        if (old) m_szOld = old;
        if (value) setenv("DISPLAY", value, 1);
        else unsetenv("DISPLAY");
    }
    ~CDisplayEnv() {
        // m_bHad keeps "was not set" apart from "was set but empty", which m_szOld alone could not
        // tell.
        if (m_bHad) setenv("DISPLAY", m_szOld.c_str(), 1);
        else unsetenv("DISPLAY");
    }
private:
    bool m_bHad = false;
    std::string m_szOld;
};

// Xvfb's output offers its screen size only: the test adds modes to it, as
// "xrandr --newmode / --addmode" would.
void AddMode(Display* d, int w, int h) {
    const Window root = DefaultRootWindow(d);
    char name[32];
    snprintf(name, sizeof(name), "%dx%d_test", w, h);
    XRRModeInfo* mi = XRRAllocModeInfo(name, static_cast<int>(strlen(name)));
    mi->width = static_cast<unsigned>(w);
    mi->height = static_cast<unsigned>(h);
    // The totals add blanking around the picture, and the clock is chosen for 60 frames a second:
    // 800x600 gives 960 x 630 x 60 = 36288000 pixels a second.
    mi->hTotal = static_cast<unsigned>(w + 160);
    mi->vTotal = static_cast<unsigned>(h + 30);
    mi->dotClock = static_cast<unsigned long>(mi->hTotal) * mi->vTotal * 60;
    const RRMode mode = XRRCreateMode(d, root, mi);
    XRRFreeModeInfo(mi);
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, root);
    // A created mode belongs to the screen only; an output offers it after it has been added to
    // that output.
    for (int i = 0; i < res->noutput; ++i) XRRAddOutputMode(d, res->outputs[i], mode);
    XRRFreeScreenResources(res);
    // Xlib buffers requests. Without the sync another connection could list the modes before the
    // server has handled these.
    XSync(d, False);
}

bool Offers(const std::vector<PLATDISPLAYMODE>& v, int w, int h) {
    for (const PLATDISPLAYMODE& m : v)
        if (m.width == w && m.height == h) return true;
    return false;
}
}  // namespace

TEST(DisplayModes, XvfbSwitchesThePrimaryOutputAndBack) {
    if (!HaveXvfb()) GTEST_SKIP() << "no Xvfb";
    CXvfb x;
    ASSERT_TRUE(x.Start("1280x1024x24"));
    // Set after Start, when the server's name is known, and declared after x, so DISPLAY is
    // restored before x is destroyed.
    CDisplayEnv env(x.Name().toLocal8Bit().constData());
    AddMode(x.Dpy(), 800, 600);
    AddMode(x.Dpy(), 1024, 768);
    const std::vector<PLATDISPLAYMODE> modes = Plat_DisplayModes().Modes();
    ASSERT_TRUE(Offers(modes, 1280, 1024));
    ASSERT_TRUE(Offers(modes, 800, 600)) << "Xvfb offers " << modes.size() << " sizes";
    // Widths must not grow from one entry to the next; equal widths may follow each other.
    // Starting at 1 keeps i - 1 in range.
    for (size_t i = 1; i < modes.size(); ++i) EXPECT_GE(modes[i - 1].width, modes[i].width);

    EXPECT_EQ(ChangeDesktopResolution(800, 600), DISP_CHANGE_SUCCESSFUL);
    XSync(x.Dpy(), False);
    {
        // A new connection is needed here: DisplayWidth and DisplayHeight return what Xlib stored
        // for a connection, so the older x.Dpy() could still report 1280x1024.
        Display* d = XOpenDisplay(x.Name().toLocal8Bit().constData());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(DisplayWidth(d, DefaultScreen(d)), 800);
        EXPECT_EQ(DisplayHeight(d, DefaultScreen(d)), 600);
        XCloseDisplay(d);
    }
    // the same size again changes nothing and succeeds
    EXPECT_EQ(ChangeDesktopResolution(800, 600), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(ChangeDesktopResolution(1280, 1024), DISP_CHANGE_SUCCESSFUL);
    {
        Display* d = XOpenDisplay(x.Name().toLocal8Bit().constData());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(DisplayWidth(d, DefaultScreen(d)), 1280);
        EXPECT_EQ(DisplayHeight(d, DefaultScreen(d)), 1024);
        XCloseDisplay(d);
    }
    // sizes the output does not offer, and sizes that are no sizes
    EXPECT_EQ(ChangeDesktopResolution(1234, 567), DISP_CHANGE_BADMODE);
    EXPECT_EQ(ChangeDesktopResolution(0, 600), DISP_CHANGE_BADPARAM);
    EXPECT_EQ(ChangeDesktopResolution(800, -1), DISP_CHANGE_BADPARAM);
}

TEST(DisplayModes, NoDisplayFails) {
    CDisplayEnv env(nullptr);
    EXPECT_TRUE(Plat_DisplayModes().Modes().empty());
    EXPECT_EQ(ChangeDesktopResolution(800, 600), DISP_CHANGE_FAILED);
}

TEST(DisplayModes, ResultsOfTheModeChangeArePassedOnWithTheirNames) {
    CFakeDisplayModes fake;
    Plat_SetDisplayModes(&fake);
    struct CASE {
        int result;
        const char* name;
    };
    const CASE cases[] = {
        {DISP_CHANGE_SUCCESSFUL, "DISP_CHANGE_SUCCESSFUL"}, {DISP_CHANGE_RESTART, "DISP_CHANGE_RESTART"},
        {DISP_CHANGE_BADDUALVIEW, "DISP_CHANGE_BADDUALVIEW"}, {DISP_CHANGE_BADPARAM, "DISP_CHANGE_BADPARAM"},
        {DISP_CHANGE_BADFLAGS, "DISP_CHANGE_BADFLAGS"},     {DISP_CHANGE_NOTUPDATED, "DISP_CHANGE_NOTUPDATED"},
        {DISP_CHANGE_BADMODE, "DISP_CHANGE_BADMODE"},       {DISP_CHANGE_FAILED, "DISP_CHANGE_FAILED"},
        {-77, "Unkown error,DISP_CHANGE"},
    };
    // The fake returns the prepared result, which must come back unchanged. The made-up -77 shows
    // that an unknown code is passed on too and gets the fallback text.
    for (const CASE& c : cases) {
        fake.m_nResult = c.result;
        EXPECT_EQ(ChangeDesktopResolution(1024, 768), c.result);
        EXPECT_STREQ(DispChangeText(c.result), c.name);
    }
    // One recorded call per case: a failing result is neither retried nor answered without asking
    // the fake.
    ASSERT_EQ(fake.m_vCalls.size(), sizeof(cases) / sizeof(cases[0]));
    EXPECT_EQ(fake.m_vCalls[0].width, 1024);
    EXPECT_EQ(fake.m_vCalls[0].height, 768);
    // Puts the real implementation back before the fake goes out of scope, as later tests would
    // otherwise reach a destroyed object.
    Plat_SetDisplayModes(nullptr);
}
