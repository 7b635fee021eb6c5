// Hotkey strip geometry: the strip sizes and first-key bounds from measured
// end points, the key rectangles in both strip directions, the strip flags,
// the fixed keys of layout 16, the burn window's checks and the no-driver
// key layout from a stored template.
#include "calibration/HotkeyCalibrate.h"
#include "pipeline/HotkeyStrip.h"
#include "maintenance/BurnBoardInfo.h"
#include "maintenance/MaintenancePages.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {
BOARDINFO Board(int left, int right, int bottom, int h = 100, int w = 60, int i = 20) {
    BOARDINFO b;
    memset(&b, 0, sizeof(b));
    b.nLeftHotkeyNum = left;
    b.nRightHotkeyNum = right;
    b.nBottomHotkeyNum = bottom;
    b.nHotkeyHeight = h;
    b.nHotkeyWidth = w;
    b.nHotkeyInterval = i;
    return b;
}
REALHOTKEYINFO Marked() {
    REALHOTKEYINFO r;
    int32_t v[21];
    for (int k = 0; k < 21; ++k) v[k] = 1000 + k;
    memcpy(&r, v, sizeof(r));
    return r;
}
bool Same(const REALHOTKEYINFO& a, const REALHOTKEYINFO& b) { return memcmp(&a, &b, sizeof(a)) == 0; }
KEYINFO Keys(std::initializer_list<int> used, int type = 1) {
    KEYINFO k;
    memset(&k, 0, sizeof(k));
    k.nType = type;
    for (int j : used) k.nSeqNo[j] = j + 1;
    return k;
}
}  // namespace

// The 10-key left strip: scale 8100 / 9 / 120 = 7.5.
TEST(HotkeyStrip, TenKeyLeftStripDownwards) {
    const Point p[6] = {{300, 1000}, {300, 9100}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    REALHOTKEYINFO r;
    memset(&r, 0, sizeof(r));
    Point out[6] = {};
    SaveHotkeyCalibrateParm(6, p, &r, Board(10, 0, 0), out);
    EXPECT_EQ(r.nHeight, 750);
    EXPECT_EQ(r.nWidth, 450);
    EXPECT_EQ(r.nInterval, 150);
    EXPECT_EQ(r.nX0L, 75);
    EXPECT_EQ(r.nX1L, 525);
    EXPECT_EQ(r.nY0L, 625);
    EXPECT_EQ(r.nY1L, 1375);
    EXPECT_EQ(out[1].y, 9100);
    KEYINFO k = Keys({0, 3});
    EXPECT_EQ(SetHotkeyBoundInfo(&k, r, p), 0);
    EXPECT_EQ(k.Y0[3], 625 + 2700);
    EXPECT_EQ(k.Y1[3], 1375 + 2700);
    EXPECT_EQ(k.X0[3], 75);
    EXPECT_EQ(k.X1[3], 525);
    EXPECT_EQ(k.Y0[1], 0) << "an unused slot gets no rectangle";
}

// Measured the other way up, the first key's "0" bounds are the larger
// values and the slots step toward smaller y; a right strip does the same.
TEST(HotkeyStrip, MirroredStripsStepTowardSmallerValues) {
    const Point p[6] = {{300, 9100}, {300, 1000}, {32000, 9100}, {32000, 1000}, {0, 0}, {0, 0}};
    REALHOTKEYINFO r;
    memset(&r, 0, sizeof(r));
    SaveHotkeyCalibrateParm(6, p, &r, Board(10, 10, 0), nullptr);
    EXPECT_EQ(r.nX0L, 525);
    EXPECT_EQ(r.nX1L, 75);
    EXPECT_EQ(r.nY0L, 9475);
    EXPECT_EQ(r.nY1L, 8725);
    EXPECT_GT(r.nY0R, r.nY1R);
    KEYINFO k = Keys({3, 53});
    SetHotkeyBoundInfo(&k, r, p);
    EXPECT_EQ(k.Y0[3], 9475 - 2700);
    EXPECT_EQ(k.Y1[53], r.nY1R - 2700);
}

// Strips that are skipped keep their fields: no keys, an unmeasured first
// point (x <= 0), one key or a zero nominal pitch (no defined scale).
TEST(HotkeyStrip, SkippedStripsKeepTheirFields) {
    struct CASE {
        const char* what;
        BOARDINFO board;
        Point first;
    } cases[] = {
        {"no keys", Board(0, 0, 0), {300, 1000}},
        {"x = 0", Board(10, 10, 10), {0, 1000}},
        {"x < 0", Board(10, 10, 10), {-5, 1000}},
        {"one key", Board(1, 1, 0), {300, 1000}},
        {"zero pitch", Board(10, 10, 0, 0, 60, 0), {300, 1000}},
    };
    for (const CASE& c : cases) {
        const Point p[6] = {c.first, {300, 9100}, c.first, {300, 9100}, c.first, {9000, 100}};
        REALHOTKEYINFO r = Marked();
        SaveHotkeyCalibrateParm(6, p, &r, c.board, nullptr);
        if (std::string(c.what) == "one key" || std::string(c.what) == "zero pitch") {
            REALHOTKEYINFO keep = Marked();
            EXPECT_EQ(memcmp(&r, &keep, 6 * 4), 0) << c.what;
            EXPECT_EQ(memcmp(&r.nX0L, &keep.nX0L, 8 * 4), 0) << c.what;
        } else {
            EXPECT_TRUE(Same(r, Marked())) << c.what;
        }
    }
}

// A first key closer to the edge than half a key is mirrored, not clamped;
// the bottom strip keeps the nominal size whatever its measured spread.
TEST(HotkeyStrip, EdgeMirrorAndNominalBottomStrip) {
    const Point p[6] = {{10, 1000}, {10, 9100}, {0, 0}, {0, 0}, {5000, 30000}, {29000, 30000}};
    REALHOTKEYINFO r;
    memset(&r, 0, sizeof(r));
    // W chosen so the scaled half width is 30: 8 / 7.5 -> trunc(60) / 2
    SaveHotkeyCalibrateParm(6, p, &r, Board(10, 0, 3, 100, 8, 20), nullptr);
    EXPECT_EQ(r.nWidth, 60);
    EXPECT_EQ(r.nX0L, 20);
    EXPECT_EQ(r.nX1L, 40);
    EXPECT_EQ(r.nHeightB, 100);
    EXPECT_EQ(r.nWidthB, 8);
    EXPECT_EQ(r.nIntervalB, 20);
    EXPECT_EQ(r.nX0B, 4996);
    EXPECT_EQ(r.nX1B, 5004);
    EXPECT_EQ(r.nY0B, 29950);
    KEYINFO k = Keys({102});
    SetHotkeyBoundInfo(&k, r, p);
    EXPECT_EQ(k.X0[102], 4996 + 2 * 28);
}

// The strip flags clear the slots of a disabled strip before the rectangles,
// so they get none; layout 16 forces its three bottom keys anyway.
TEST(HotkeyStrip, StripFlagsAndLayout16) {
    KEYINFO k = Keys({0, 1, 50, 100}, 16);
    k.nLeftNum = 2;
    k.nRightNum = 1;
    k.nBottomNum = 1;
    ApplyHotkeyStripFlags(&k, Board(10, 0, 0));
    EXPECT_EQ(k.nTotalNum, 2);
    EXPECT_EQ(k.nSeqNo[50], 0);
    EXPECT_EQ(k.nSeqNo[100], 0);
    REALHOTKEYINFO r;
    memset(&r, 0, sizeof(r));
    r.nX0R = 777;
    const Point p[6] = {};
    SetHotkeyBoundInfo(&k, r, p);
    EXPECT_EQ(k.X0[50], 0);
    const int32_t want[3][4] = {{588, 14297, 31757, 32298}, {18417, 32158, 31990, 32474}, {15452, 17426, 31941, 32442}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(k.X0[100 + i], want[i][0]);
        EXPECT_EQ(k.X1[100 + i], want[i][1]);
        EXPECT_EQ(k.Y0[100 + i], want[i][2]);
        EXPECT_EQ(k.Y1[100 + i], want[i][3]);
    }
}

// Wild values from flash saturate instead of wrapping.
TEST(HotkeyStrip, ExtremeValuesSaturate) {
    const Point p[6] = {{2147483000, -2147483000}, {2147483000, 2147483000}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    REALHOTKEYINFO r;
    memset(&r, 0, sizeof(r));
    SaveHotkeyCalibrateParm(6, p, &r, Board(2, 0, 0, 1, 2147483647, 0), nullptr);
    EXPECT_EQ(r.nWidth, 2147483647);
    EXPECT_GE(r.nX1L, r.nX0L);
    KEYINFO k = Keys({49});
    SetHotkeyBoundInfo(&k, r, p);
    EXPECT_EQ(k.Y1[49], 2147483647);
}

// The bound forms work on the process-wide records and the burn window's record.
TEST(HotkeyStrip, BoundFormsAndBurnWindowChecks) {
    memset(&g_stBoardInfo, 0, sizeof(g_stBoardInfo));
    memset(&g_stRealHotkeyInfo, 0, sizeof(g_stRealHotkeyInfo));
    g_stBoardInfo = Board(10, 0, 0);
    EXPECT_FALSE(BurnBoardInfo::IsHotkeyCoordValid());
    g_stBoardInfo.nHotLY1 = 9100;
    EXPECT_TRUE(BurnBoardInfo::IsHotkeyCoordValid());
    g_stBoardInfo.nBottomHotkeyNum = 2;
    EXPECT_FALSE(BurnBoardInfo::IsHotkeyCoordValid()) << "the bottom strip has keys but no points";
    g_stBoardInfo.nBottomHotkeyNum = 0;
    BOARDINFO none = Board(0, 0, 0);
    std::swap(none, g_stBoardInfo);
    EXPECT_FALSE(BurnBoardInfo::IsHotkeyCoordValid()) << "no strip at all";
    std::swap(none, g_stBoardInfo);

    memset(&g_stKeyInfo, 0, sizeof(g_stKeyInfo));
    g_stKeyInfo.nSeqNo[3] = 4;
    g_stKeyInfo.nSeqNo[60] = 11;
    g_stKeyInfo.nLeftNum = 10;
    g_stKeyInfo.nRightNum = 10;
    const Point p[6] = {{300, 1000}, {300, 9100}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    HotkeyCalibrate::SaveHotkeyCalibrateParm(6, p);
    BurnBoardInfo::SumHotkeyNum();
    EXPECT_EQ(HotkeyCalibrate::SetHotkeyBoundInfo(), 0);
    EXPECT_EQ(g_pHotkeyCalibratePoints[1].y, 9100);
    EXPECT_EQ(g_stRealHotkeyInfo.nHeight, 750);
    EXPECT_EQ(g_stKeyInfo.nTotalNum, 10);
    EXPECT_EQ(g_stKeyInfo.nSeqNo[60], 0);
    EXPECT_EQ(g_stKeyInfo.Y0[3], 3325);
}

// No-driver layout: the template of the board's layout code, strip flags and
// rectangles from the end points; no template, no output.
TEST(HotkeyStrip, NoDriverLayoutFromTemplate) {
    memset(g_stHotkeyLayoutTemplate, 0, sizeof(g_stHotkeyLayoutTemplate));
    KEYINFO& t = g_stHotkeyLayoutTemplate[4];
    t = Keys({0, 2, 100}, 7);
    t.nLeftNum = 2;
    t.nBottomNum = 1;
    t.K0[2] = 0x41;
    BOARDINFO b = Board(10, 0, 0);
    b.nExpressKey = 7;
    int pts[12] = {300, 1000, 300, 9100, 0, 0, 0, 0, 0, 0, 0, 0};
    KEYINFO out;
    memset(&out, 0xEE, sizeof(out));
    Pub_CalNoDriverHotkeyInfo(&out, b, pts);
    EXPECT_EQ(out.nType, 7);
    EXPECT_EQ(out.nTotalNum, 2);
    EXPECT_EQ(out.nSeqNo[100], 0) << "the board has no bottom strip";
    EXPECT_EQ(out.Y0[2], 625 + 1800);
    EXPECT_EQ(out.K0[2], 0x41);
    EXPECT_EQ(pts[3], 9100);

    b.nExpressKey = 9;
    KEYINFO untouched;
    memset(&untouched, 0x5A, sizeof(untouched));
    KEYINFO copy = untouched;
    Pub_CalNoDriverHotkeyInfo(&copy, b, pts);
    EXPECT_EQ(memcmp(&copy, &untouched, sizeof(copy)), 0);
    Pub_CalNoDriverHotkeyInfo(nullptr, b, pts);  // logged, nothing else
    memset(g_stHotkeyLayoutTemplate, 0, sizeof(g_stHotkeyLayoutTemplate));
}
