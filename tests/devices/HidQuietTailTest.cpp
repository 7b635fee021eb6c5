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
    bool paused;      // a 1 ms pause
};

// Release 80 ms and silence 6000 ms after the last report.
const QUIETCASE kCases[] = {
    {"pen down, quiet 79 ms", true, 79, false, false, false, 0, false, true},
    {"pen down, quiet 80 ms", true, 80, false, false, true, 0, false, true},
    {"pen up, quiet 80 ms", false, 80, false, false, false, 0, false, true},
    {"quiet 5999 ms", false, 5999, false, false, false, 0, false, true},
    {"silent: the thread ends", true, 6000, false, false, true, 1, false, false},
    {"silent, write-back pending", false, 6000, true, false, false, 0, true, false},
    {"silent, burn page open", true, 9000, false, true, true, 0, false, true},
};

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
        int last = now - c.quietMs;
        int releases = 0;
        EXPECT_EQ(HID_QuietTail(q, c.penDown, last, [&releases] { ++releases; }), c.result);
        EXPECT_EQ(releases, c.released ? 1 : 0);
        EXPECT_EQ(last, c.restarted ? now : now - c.quietMs);
        EXPECT_EQ(clock.MonotonicMs(), c.paused ? 100001 : 100000);
        Plat_SetClock(nullptr);
    }
}
}  // namespace
