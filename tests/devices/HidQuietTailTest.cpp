/*
 * These tests check what a read thread does when no report arrives: let go of a pen that is still
 * down, end after a long silence, and choose how long the next read may wait. Both functions work
 * from the time of the last report and the current tick. A fake clock that stands still makes
 * limits exact to the millisecond.
 */
#include "devices/HidQuietTail.h"
#include "pipeline/PubUtil.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace {
struct QUIETCASE {
    const char* name;
    bool penDown;
    int quietMs;      // time since the last report
    bool keepAlive;
    bool neverEnds;
    bool released;    // the release ran
    int result;
    bool restarted;   // the last report time moved to now
};

// Release 80 ms and silence 6000 ms after the last report.
const QUIETCASE kCases[] = {
    {"pen down, quiet 79 ms", true, 79, false, false, false, 0, false},
    {"pen down, quiet 80 ms", true, 80, false, false, true, 0, false},
    {"pen up, quiet 80 ms", false, 80, false, false, false, 0, false},
    {"quiet 5999 ms", false, 5999, false, false, false, 0, false},
    {"silent: the thread ends", true, 6000, false, false, true, 1, false},
    {"silent, write-back pending", false, 6000, true, false, false, 0, true},
    {"silent, burn page open", true, 9000, false, true, true, 0, false},
};

// Release and silence are separate decisions, so a silent board with the pen down gets its release
// and ends in the same call. A pending write-back restarts the silence period by moving the last
// report time to now; an open burn page also prevents the end but leaves that time alone.
TEST(HidQuietTail, ReleaseSilenceAndKeepAlive) {
    for (const QUIETCASE& c : kCases) {
        SCOPED_TRACE(c.name);
        CFakeClock clock(100000);
        Plat_SetClock(&clock);
        HIDQUIETTAIL q;
        q.fn = "HidQuietTailTest";
        q.releaseMs = 80;
        q.silenceMs = 6000;
        q.bKeepAlive = c.keepAlive;
        q.bNeverEnds = c.neverEnds;
        const int now = Pub_GetTickMs();
        // Passed on as a variable because HID_QuietTail may change it.
        int last = now - c.quietMs;
        int releases = 0;
        EXPECT_EQ(HID_QuietTail(q, c.penDown, last, [&releases] { ++releases; }), c.result);
        EXPECT_EQ(releases, c.released ? 1 : 0);
        EXPECT_EQ(last, c.restarted ? now : now - c.quietMs);
        EXPECT_EQ(clock.MonotonicMs(), 100000);  // no pause: the next read's wait keeps the times
        // The clock is a local of this loop pass, so the global pointer is cleared before it goes
        // away.
        Plat_SetClock(nullptr);
    }
}

struct WAITCASE {
    const char* name;
    bool penDown;
    int quietMs;  // time since the last report
    bool neverEnds;
    int waitMs;   // the next read's wait (cap 1000 ms)
};

// Release 80 ms and silence 6000 ms after the last report.
const WAITCASE kWaits[] = {
    {"pen up, just reported: the cap", false, 0, false, 1000},
    {"pen down, just reported: its release", true, 0, false, 80},
    {"pen down, quiet 79 ms", true, 79, false, 1},
    {"pen down, release overdue", true, 200, false, 1},
    {"pen up, 5500 ms quiet: the silence limit", false, 5500, false, 500},
    {"pen up, silent", false, 7000, false, 1},
    {"burn page open, silent: the cap", false, 7000, true, 1000},
};

// The wait is the time to the nearest limit, held between 1 and the cap. Pen down and 79 ms quiet
// gives 80 - 79 = 1; 5500 ms quiet gives 6000 - 5500 = 500. An overdue limit gives 1, not 0 or a
// negative wait.
TEST(HidQuietTail, NextWaitEndsAtTheFirstDueTime) {
    CFakeClock clock(100000);
    Plat_SetClock(&clock);
    for (const WAITCASE& c : kWaits) {
        SCOPED_TRACE(c.name);
        HIDQUIETTAIL q;
        q.releaseMs = 80;
        q.silenceMs = 6000;
        q.bNeverEnds = c.neverEnds;
        EXPECT_EQ(HID_QuietWaitMs(q, c.penDown, Pub_GetTickMs() - c.quietMs, 1000), c.waitMs);
    }
    // The same rule with a single limit: 2000 - 10 = 1990 is under the cap of 5000, a cap of 300
    // cuts it to 300, and 2000 - 3000 is overdue and becomes 1.
    EXPECT_EQ(HID_WaitBefore(Pub_GetTickMs() - 10, 2000, 5000), 1990);
    EXPECT_EQ(HID_WaitBefore(Pub_GetTickMs() - 10, 2000, 300), 300);
    EXPECT_EQ(HID_WaitBefore(Pub_GetTickMs() - 3000, 2000, 300), 1);
    Plat_SetClock(nullptr);
}
}  // namespace
