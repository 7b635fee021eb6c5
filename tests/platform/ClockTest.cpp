/*
 * Checks that the real clock never steps back over 1000 readings, and that a fake put in its place
 * moves by SleepMs and Advance alone.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

TEST(PlatClock, RealClockNeverGoesBackwards) {
    int64_t last = Plat_Clock().MonotonicMs();
    for (int i = 0; i < 1000; ++i) {
        const int64_t now = Plat_Clock().MonotonicMs();
        ASSERT_GE(now, last);
        last = now;
    }
}

TEST(PlatClock, FakeClockMovesOnlyWhenTold) {
    CFakeClock fake(1000);
    Plat_SetClock(&fake);
    EXPECT_EQ(Plat_Clock().MonotonicMs(), 1000);
    Plat_Clock().SleepMs(250);
    EXPECT_EQ(Plat_Clock().MonotonicMs(), 1250);
    fake.Advance(50);
    EXPECT_EQ(Plat_Clock().MonotonicMs(), 1300);
    // Null brings the real clock back; the fake dies with this test.
    Plat_SetClock(nullptr);
    EXPECT_NE(&Plat_Clock(), &fake);
}
