#include "pipeline/PubUtil.h"
#include "platform/Clock.h"

#include <cstring>
#include <gtest/gtest.h>

TEST(PubUtil, TickIsMonotonicAndIntervalsNeverNegative) {
    const int start = Pub_GetTickMs();
    CFakeClock fake(Plat_Clock().MonotonicMs());
    Plat_SetClock(&fake);
    const int a = Pub_GetTickMs();
    fake.Advance(1500);
    const int b = Pub_GetTickMs();
    Plat_SetClock(nullptr);
    EXPECT_GE(a, start);
    EXPECT_EQ(Pub_TickDiff(b, a), 1500);
    EXPECT_GT(a, 0);
}

// Tests install clocks of their own, at any start: whichever clock was read
// first in the process, and in whatever order they come, the tick never goes
// back or to 0 or below, and a clock's time moves it by as much. A clock
// installed on the time base of the last one (a test's second fake) keeps
// counting the time that passed before the tick was read.
TEST(PubUtil, TickGoesOnAcrossInstalledClocksWhateverTheirStart) {
    const int64_t real = Plat_Clock().MonotonicMs();
    const int64_t starts[] = {real + 5000000, 0, 1000000, real - 1, INT64_C(1) << 40};
    int last = Pub_GetTickMs();
    EXPECT_GT(last, 0);
    for (const int64_t start : starts) {
        SCOPED_TRACE(start);
        CFakeClock fake(start);
        Plat_SetClock(&fake);
        const int a = Pub_GetTickMs();
        fake.Advance(250);
        const int b = Pub_GetTickMs();
        fake.Advance(900);  // not read on this clock
        CFakeClock same(fake.MonotonicMs());
        Plat_SetClock(&same);
        const int c = Pub_GetTickMs();
        Plat_SetClock(nullptr);
        const int d = Pub_GetTickMs();
        EXPECT_GE(Pub_TickDiff(a, last), 0) << "the tick went back when the clock was installed";
        EXPECT_EQ(Pub_TickDiff(b, a), 250);
        EXPECT_EQ(Pub_TickDiff(c, b), 900) << "the time before the second clock was read was lost";
        EXPECT_GE(Pub_TickDiff(d, c), 0) << "the tick went back when the real clock came back";
        EXPECT_GT(a, 0);
        EXPECT_GT(d, 0);
        last = d;
    }
}

TEST(PubUtil, TickDiffAcrossTheIntWrap) {
    EXPECT_EQ(Pub_TickDiff(-2147483000, 2147483000), 1296);
    EXPECT_EQ(Pub_TickDiff(10, 4), 6);
}

TEST(PubUtil, SegmentsIntersect) {
    struct { int c[8]; int meet; } cases[] = {
        {{0, 0, 100, 100, 0, 100, 100, 0}, 1},        // crossing diagonals
        {{0, 0, 1000, 0, 1000, 0, 1000, 1000}, 1},    // touching at an end
        {{0, 0, 1000, 0, 1000, 1000, 1000, 0}, 0},    // the same segment given the other way
        {{0, 0, 100, 0, 0, 100, 100, 100}, 0},        // parallel
        {{0, 0, 100, 100, 200, 200, 300, 300}, 1},    // collinear segments count as meeting (all cross products 0)
        {{0, 0, 65535, 65535, 0, 65535, 65535, 0}, 1},
    };
    for (const auto& t : cases) {
        const int* c = t.c;
        EXPECT_EQ(SegmentsIntersect(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]), t.meet)
            << c[0] << "," << c[1] << " " << c[2] << "," << c[3] << " / " << c[4] << "," << c[5] << " " << c[6] << "," << c[7];
    }
}

TEST(PubUtil, LineIntersection) {
    POINTINT p{-1, -1};
    EXPECT_EQ(LineIntersection(0, 0, 100, 100, 0, 100, 100, 0, &p), 1);
    EXPECT_EQ(p.x, 50);
    EXPECT_EQ(p.y, 50);
    EXPECT_EQ(LineIntersection(0, 0, 10, 0, 0, 5, 10, 5, &p), 1);  // parallel: (0, 0)
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(LineIntersection(0, 10, 30, 10, 7, 0, 7, 50, &p), 1);
    EXPECT_EQ(p.x, 7);
    EXPECT_EQ(p.y, 10);
}

TEST(PubUtil, LocalAddressFallsBackToLoopback) {
    char out[64] = {0};
    EXPECT_EQ(GetLocalIPAddressLike(out, sizeof(out), "no-such-address"), 0);
    EXPECT_STREQ(out, "127.0.0.1");
    EXPECT_EQ(GetLocalIPAddressLike(out, sizeof(out), "127."), 0);
    EXPECT_EQ(strncmp(out, "127.", 4), 0);
}
