// The main pen's backend by session kind, and the real backend following it.
#include "platform/InputXTest.h"
#include "platform/Session.h"
#include "platform/Uinput.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <string>

TEST(Session, KindFromTheEnvironmentValues) {
    // A non-empty wayland value decides alone. Otherwise only the exact type "wayland" gives a
    // Wayland session, and null and empty strings count the same.
    const struct { const char* wayland; const char* type; PlatSession kind; } cases[] = {
        {nullptr, nullptr, PlatSession::X11},
        {"", "", PlatSession::X11},
        {nullptr, "x11", PlatSession::X11},
        {nullptr, "tty", PlatSession::X11},
        {"wayland-0", nullptr, PlatSession::Wayland},
        {"wayland-1", "x11", PlatSession::Wayland},  // a Wayland socket wins
        {nullptr, "wayland", PlatSession::Wayland},
        {"", "wayland", PlatSession::Wayland},
        {nullptr, "Wayland", PlatSession::X11},  // the value is lower case
    };
    for (const auto& c : cases)
        EXPECT_EQ(Plat_SessionKind(c.wayland, c.type), c.kind)
            << (c.wayland ? c.wayland : "(unset)") << " / " << (c.type ? c.type : "(unset)");
}

TEST(Session, MainPenBackendTable) {
    // The uinput flag matters only under Wayland, where it decides between the virtual mouse and
    // no pen at all; the X11 rows give XTest either way.
    const struct { PlatSession session; bool uinput; PlatPenBackend pen; } cases[] = {
        {PlatSession::X11, false, PlatPenBackend::XTest},
        {PlatSession::X11, true, PlatPenBackend::XTest},
        {PlatSession::Wayland, true, PlatPenBackend::UinputMouse},
        {PlatSession::Wayland, false, PlatPenBackend::Unavailable},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(Plat_PenBackendName(Plat_MainPenBackend(c.session, c.uinput)), Plat_PenBackendName(c.pen))
            << (c.session == PlatSession::X11 ? "X11" : "Wayland") << ", uinput " << c.uinput;
}

namespace {
// The mouse path of a real backend in one kind of session; its uinput is
// recorded and its X display (":9999") does not exist.
struct MousePathCase {
    const char* name;
    PlatSession session;
    // Passed on inverted as the recorder's m_bOpenFails.
    bool uinputOpens;
    PlatPenBackend pen;
    std::vector<std::string> events;  // the "ev ..." lines after the calls
};

// Keeps the event writes in their order and drops the open, ioctl and close lines, so the table
// need not list the device setup. rfind with position 0 is a prefix test.
std::vector<std::string> Events(const std::vector<std::string>& calls) {
    std::vector<std::string> out;
    for (const std::string& c : calls)
        if (c.rfind("ev ", 0) == 0) out.push_back(c);
    return out;
}
}  // namespace

class SessionMousePath : public ::testing::TestWithParam<MousePathCase> {};

TEST_P(SessionMousePath, MovesButtonsAndWheelGoWhereTheTableSays) {
    const MousePathCase& c = GetParam();
    // Switched on for every row, so that a failing open is the only reason for uinput to be
    // missing here.
    setenv("TOUCHHUB_UINPUT", "1", 1);
    CRecordingUinputIo io;
    io.m_bOpenFails = !c.uinputOpens;
    {
        CRealInput in(":9999", &io, c.session);
        // The primary screen starts at x 100 of a root 1380 wide, so 100 is added to each x: 10
        // becomes 110, while 2000 becomes 2100 and is clamped to 1379. A y of -5 is clamped to 0.
        in.SetDesktop(100, 0, 1380, 1024);  // a screen left of the primary one
        EXPECT_STREQ(Plat_PenBackendName(in.MainPenBackend()), Plat_PenBackendName(c.pen));
        in.SetCursorPos(10, 20);
        in.MouseEvent(PLAT_MOUSE_LEFTDOWN, 0);
        in.SetCursorPos(2000, -5);  // clamped to the root
        in.MouseEvent(PLAT_MOUSE_LEFTUP, 0);
        // Two flags in one call still give a press and a release, each with its own SYN_REPORT; in
        // a single report the click could be lost.
        in.MouseEvent(PLAT_MOUSE_RIGHTDOWN | PLAT_MOUSE_RIGHTUP, 0);
        // One wheel notch is 120 units, so -120 is written as REL_WHEEL -1.
        in.MouseEvent(PLAT_MOUSE_WHEEL, -120);
        EXPECT_EQ(Events(io.Calls()), c.events);
        const std::vector<std::string> calls = io.Calls();
        // The setup line of the mouse tells whether a device was built, which the filtered events
        // cannot show for the rows that expect none.
        const bool devices = std::find(calls.begin(), calls.end(), "ioctl UI_DEV_SETUP touchhub mouse") != calls.end();
        EXPECT_EQ(devices, c.pen == PlatPenBackend::UinputMouse);
        // X11 never asks uinput for the pen
        if (c.session == PlatSession::X11) EXPECT_TRUE(calls.empty());
    }
    setenv("TOUCHHUB_UINPUT", "0", 1);
}

// The last argument makes the case name part of the test name, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionMousePath,
    ::testing::Values(
        MousePathCase{"X11", PlatSession::X11, true, PlatPenBackend::XTest, {}},
        MousePathCase{"WaylandWithUinput", PlatSession::Wayland, true, PlatPenBackend::UinputMouse,
                      {"ev EV_ABS ABS_X 110", "ev EV_ABS ABS_Y 20", "ev EV_SYN SYN_REPORT 0",
                       "ev EV_KEY BTN_LEFT 1", "ev EV_SYN SYN_REPORT 0",
                       "ev EV_ABS ABS_X 1379", "ev EV_ABS ABS_Y 0", "ev EV_SYN SYN_REPORT 0",
                       "ev EV_KEY BTN_LEFT 0", "ev EV_SYN SYN_REPORT 0",
                       "ev EV_KEY BTN_RIGHT 1", "ev EV_SYN SYN_REPORT 0",
                       "ev EV_KEY BTN_RIGHT 0", "ev EV_SYN SYN_REPORT 0",
                       "ev EV_REL REL_WHEEL -1", "ev EV_SYN SYN_REPORT 0"}},
        MousePathCase{"WaylandWithoutUinput", PlatSession::Wayland, false, PlatPenBackend::Unavailable, {}}),
    [](const ::testing::TestParamInfo<MousePathCase>& i) { return std::string(i.param.name); });

// Differs from the WaylandWithoutUinput row: there the open fails, here the switch is off and not
// even an open is tried, so the whole call list must be empty.
TEST(Session, WaylandWithUinputTurnedOffMovesNothing) {
    setenv("TOUCHHUB_UINPUT", "0", 1);
    CRecordingUinputIo io;
    CRealInput in(":9999", &io, PlatSession::Wayland);
    in.SetDesktop(0, 0, 1280, 1024);
    EXPECT_EQ(in.MainPenBackend(), PlatPenBackend::Unavailable);
    in.SetCursorPos(10, 20);
    in.MouseEvent(PLAT_MOUSE_LEFTDOWN, 0);
    EXPECT_TRUE(io.Calls().empty());
}
