/*
 * Checks the exact calls CUinputTouch makes to the kernel's uinput node. CRecordingUinputIo takes
 * the place of the real I/O and logs each open, ioctl, event write and close as a line of text,
 * which the tests compare in order. Tests of events call Create first and then Clear, so that only
 * the events remain in the log. The TOUCHHUB_UINPUT variable belongs to the whole process, so each
 * test sets the value it needs and ends by switching it to 0.
 */
#include "platform/Uinput.h"

#include <gtest/gtest.h>
#include <cstdlib>

namespace {
// Returns the strings that start with prefix when keep is true, and all the others when it is
// false.
std::vector<std::string> Without(const std::vector<std::string>& all, const std::string& prefix, bool keep) {
    std::vector<std::string> out;
    for (const std::string& s : all)
        if ((s.rfind(prefix, 0) == 0) == keep) out.push_back(s);
    return out;
}
}  // namespace

TEST(Uinput, DeviceSetupSequence) {
    setenv("TOUCHHUB_UINPUT", "1", 1);
    CRecordingUinputIo io;
    CUinputTouch t(&io);
    // Probe opens the node and closes it again (the "open" and "close 3" lines), so Create has to
    // open it anew for each of its two devices.
    ASSERT_EQ(t.Probe(), 0);
    ASSERT_EQ(t.Create(1920, 1080), 1);
    EXPECT_TRUE(t.Ready());
    // The order matters to the kernel: event types, keys and axes must be declared before
    // UI_DEV_CREATE, which fixes what the device can do. Axis ranges include both ends, so a width
    // of 1920 gives 0..1919, and slots 0..15 allow 16 fingers at once.
    const std::vector<std::string> expected = {
        "open /dev/uinput", "close 3",
        // the direct-touch device
        "open /dev/uinput", "ioctl UI_SET_EVBIT EV_KEY", "ioctl UI_SET_KEYBIT BTN_TOUCH", "ioctl UI_SET_EVBIT EV_ABS",
        "ioctl UI_SET_PROPBIT INPUT_PROP_DIRECT",
        "ioctl UI_SET_ABSBIT ABS_X", "ioctl UI_ABS_SETUP ABS_X 0..1919",
        "ioctl UI_SET_ABSBIT ABS_Y", "ioctl UI_ABS_SETUP ABS_Y 0..1079",
        "ioctl UI_SET_ABSBIT ABS_MT_SLOT", "ioctl UI_ABS_SETUP ABS_MT_SLOT 0..15",
        "ioctl UI_SET_ABSBIT ABS_MT_TRACKING_ID", "ioctl UI_ABS_SETUP ABS_MT_TRACKING_ID 0..65535",
        "ioctl UI_SET_ABSBIT ABS_MT_POSITION_X", "ioctl UI_ABS_SETUP ABS_MT_POSITION_X 0..1919",
        "ioctl UI_SET_ABSBIT ABS_MT_POSITION_Y", "ioctl UI_ABS_SETUP ABS_MT_POSITION_Y 0..1079",
        "ioctl UI_SET_ABSBIT ABS_MT_PRESSURE", "ioctl UI_ABS_SETUP ABS_MT_PRESSURE 0..65535",
        "ioctl UI_SET_ABSBIT ABS_MT_TOUCH_MAJOR", "ioctl UI_ABS_SETUP ABS_MT_TOUCH_MAJOR 0..65535",
        "ioctl UI_SET_ABSBIT ABS_MT_TOUCH_MINOR", "ioctl UI_ABS_SETUP ABS_MT_TOUCH_MINOR 0..65535",
        "ioctl UI_DEV_SETUP touchhub touch", "ioctl UI_DEV_CREATE",
        // the absolute virtual mouse
        "open /dev/uinput", "ioctl UI_SET_EVBIT EV_KEY", "ioctl UI_SET_KEYBIT BTN_LEFT",
        "ioctl UI_SET_KEYBIT BTN_RIGHT", "ioctl UI_SET_KEYBIT BTN_MIDDLE", "ioctl UI_SET_EVBIT EV_REL",
        "ioctl UI_SET_RELBIT REL_WHEEL", "ioctl UI_SET_EVBIT EV_ABS", "ioctl UI_SET_ABSBIT ABS_X",
        "ioctl UI_ABS_SETUP ABS_X 0..1919", "ioctl UI_SET_ABSBIT ABS_Y", "ioctl UI_ABS_SETUP ABS_Y 0..1079",
        "ioctl UI_DEV_SETUP touchhub mouse", "ioctl UI_DEV_CREATE"};
    EXPECT_EQ(io.Calls(), expected);
    // A second creation for the same root reuses the devices; a new root rebuilds them.
    io.Clear();
    EXPECT_EQ(t.Create(1920, 1080), 1);
    EXPECT_TRUE(io.Calls().empty());
    EXPECT_EQ(t.Create(1280, 1024), 1);
    const std::vector<std::string> rebuilt = io.Calls();
    // Stops the test before the indexing below could read past a short list.
    ASSERT_GE(rebuilt.size(), 4u);
    EXPECT_EQ(rebuilt[0], "ioctl UI_DEV_DESTROY");
    // Handle 3 went to the probe, so 4 is the touch device, the first one Create opened. It is
    // destroyed before its handle is closed.
    EXPECT_EQ(rebuilt[1], "close 4");
    // Looked up anywhere in the list, as only the new range matters here: a width of 1280 ends at
    // 1279.
    EXPECT_NE(std::find(rebuilt.begin(), rebuilt.end(), "ioctl UI_ABS_SETUP ABS_MT_POSITION_X 0..1279"), rebuilt.end());
    setenv("TOUCHHUB_UINPUT", "0", 1);
}

TEST(Uinput, TwoFingerStrokeIsProtocolB) {
    setenv("TOUCHHUB_UINPUT", "1", 1);
    CRecordingUinputIo io;
    CUinputTouch t(&io);
    ASSERT_EQ(t.Create(1920, 1080), 1);
    io.Clear();
    // The first finger takes slot 0 and also drives the single-touch view, BTN_TOUCH with ABS_X
    // and ABS_Y, for readers that know nothing of slots.
    t.Contact(1, 100, 200, 18000, 20, 20);
    // The second finger writes only its own slot: BTN_TOUCH is down already and the first finger
    // still leads ABS_X and ABS_Y.
    t.Contact(2, 500, 600, 18000, 20, 20);
    // A finger already down sends no tracking id again; in protocol B a new id in a slot means a
    // new contact.
    t.Contact(1, 110, 210, 18000, 20, 20);
    // Tracking id -1 frees slot 0. BTN_TOUCH stays down because finger 2 still touches.
    t.Liftoff(1);
    // With finger 1 gone, finger 2 keeps slot 1 but now leads ABS_X and ABS_Y, hence 510 and 610
    // there too.
    t.Contact(2, 510, 610, 18000, 20, 20);
    // The last finger up is what releases BTN_TOUCH.
    t.Liftoff(2);
    t.Liftoff(2);  // not down any more: nothing
    const std::vector<std::string> expected = {
        "ev EV_ABS ABS_MT_SLOT 0", "ev EV_ABS ABS_MT_TRACKING_ID 1", "ev EV_ABS ABS_MT_POSITION_X 100",
        "ev EV_ABS ABS_MT_POSITION_Y 200", "ev EV_ABS ABS_MT_PRESSURE 18000", "ev EV_ABS ABS_MT_TOUCH_MAJOR 20",
        "ev EV_ABS ABS_MT_TOUCH_MINOR 20", "ev EV_KEY BTN_TOUCH 1", "ev EV_ABS ABS_X 100", "ev EV_ABS ABS_Y 200",
        "ev EV_SYN SYN_REPORT 0",
        "ev EV_ABS ABS_MT_SLOT 1", "ev EV_ABS ABS_MT_TRACKING_ID 2", "ev EV_ABS ABS_MT_POSITION_X 500",
        "ev EV_ABS ABS_MT_POSITION_Y 600", "ev EV_ABS ABS_MT_PRESSURE 18000", "ev EV_ABS ABS_MT_TOUCH_MAJOR 20",
        "ev EV_ABS ABS_MT_TOUCH_MINOR 20", "ev EV_SYN SYN_REPORT 0",
        "ev EV_ABS ABS_MT_SLOT 0", "ev EV_ABS ABS_MT_POSITION_X 110", "ev EV_ABS ABS_MT_POSITION_Y 210",
        "ev EV_ABS ABS_MT_PRESSURE 18000", "ev EV_ABS ABS_MT_TOUCH_MAJOR 20", "ev EV_ABS ABS_MT_TOUCH_MINOR 20",
        "ev EV_ABS ABS_X 110", "ev EV_ABS ABS_Y 210", "ev EV_SYN SYN_REPORT 0",
        "ev EV_ABS ABS_MT_SLOT 0", "ev EV_ABS ABS_MT_TRACKING_ID -1", "ev EV_SYN SYN_REPORT 0",
        "ev EV_ABS ABS_MT_SLOT 1", "ev EV_ABS ABS_MT_POSITION_X 510", "ev EV_ABS ABS_MT_POSITION_Y 610",
        "ev EV_ABS ABS_MT_PRESSURE 18000", "ev EV_ABS ABS_MT_TOUCH_MAJOR 20", "ev EV_ABS ABS_MT_TOUCH_MINOR 20",
        "ev EV_ABS ABS_X 510", "ev EV_ABS ABS_Y 610", "ev EV_SYN SYN_REPORT 0",
        "ev EV_ABS ABS_MT_SLOT 1", "ev EV_ABS ABS_MT_TRACKING_ID -1", "ev EV_KEY BTN_TOUCH 0",
        "ev EV_SYN SYN_REPORT 0"};
    EXPECT_EQ(io.Calls(), expected);
    setenv("TOUCHHUB_UINPUT", "0", 1);
}

TEST(Uinput, VirtualMouseAndClampedPositions) {
    setenv("TOUCHHUB_UINPUT", "1", 1);
    CRecordingUinputIo io;
    CUinputTouch t(&io);
    ASSERT_EQ(t.Create(1920, 1080), 1);
    io.Clear();
    // Clamped to the root on both axes: 5000 becomes 1919 and -3 becomes 0.
    t.MoveTo(5000, -3);
    // 0x110 is the Linux key code BTN_LEFT.
    t.Button(0x110, true);
    // Counts whole notches, unlike MouseEvent, which takes 120 units for each.
    t.Wheel(-1);
    // Each call closes with its own SYN_REPORT, since readers treat events as complete only at
    // that mark.
    EXPECT_EQ(io.Calls(), (std::vector<std::string>{"ev EV_ABS ABS_X 1919", "ev EV_ABS ABS_Y 0", "ev EV_SYN SYN_REPORT 0",
                                                    "ev EV_KEY BTN_LEFT 1", "ev EV_SYN SYN_REPORT 0",
                                                    "ev EV_REL REL_WHEEL -1", "ev EV_SYN SYN_REPORT 0"}));
    setenv("TOUCHHUB_UINPUT", "0", 1);
}

TEST(Uinput, SwitchedOffOrMissingNodeIsTheLibraryMissingPath) {
    CRecordingUinputIo io;
    CUinputTouch t(&io);
    setenv("TOUCHHUB_UINPUT", "0", 1);
    EXPECT_EQ(t.Probe(), -1);
    // Switched off, Probe fails without even trying to open the node.
    EXPECT_TRUE(io.Calls().empty());
    setenv("TOUCHHUB_UINPUT", "1", 1);
    // Now the switch is on but the node cannot be opened: Probe gives the same -1, and Create
    // reports 0 and leaves the object not ready.
    io.m_bOpenFails = true;
    EXPECT_EQ(t.Probe(), -1);
    EXPECT_EQ(t.Create(100, 100), 0);
    EXPECT_FALSE(t.Ready());
    t.Contact(1, 1, 1, 1, 1, 1);  // no device: nothing written
    // Counts event writes only, as attempts to open the node may be in the log too.
    EXPECT_EQ(Without(io.Calls(), "ev ", true).size(), 0u);
    setenv("TOUCHHUB_UINPUT", "0", 1);
}
