/*
 * Checks how raw board coordinates become absolute positions from 0 to 65535, and what else hangs
 * on the calibration points: hotkey zones, the pause after a calibration, the threshold and the
 * stored table. Connecting a board puts its 17 points into slot 0 of the global pool, where
 * SetCalInfo derives the values that the mapping reads. A test that changes points afterwards
 * therefore calls SetCalInfo again before it maps. Time runs on the fixture's clock, so time
 * limits are tested to the millisecond. The matrix tests call their functions directly.
 */
#include "PipelineFixture.h"

#include <climits>

// An identity board still scales by 65535/65536, because raw values run to 65536 and results to
// 65535. That is why raw 20000 is 19999.69 before rounding and the centre falls on a half.
TEST_F(CPipelineTest, MappingOfTheIdentityBoard) {
    ASSERT_EQ(ConnectIdentity(601, 0), 0);
    EXPECT_EQ(g_cPool.CalInfo[0].nRLFlag, 1);
    EXPECT_EQ(g_cPool.CalInfo[0].nUDFlag, 1);
    // The targets lie inside the board's edges; these outer points are extrapolated from them and
    // land exactly on 0 and 65536.
    EXPECT_EQ(g_cPool.CalInfo[0].StdPoints[1].x, 0);
    EXPECT_EQ(g_cPool.CalInfo[0].StdPoints[5].x, 65536);
    struct Case {
        int x, y, ex, ey;
    };
    const Case cases[] = {
        {32768, 32768, 32767, 32767},  // centre: 32767.5 truncated
        {0, 0, 0, 0},                  // the extrapolated corner SP1
        {65536, 65536, 65535, 65535},
        {20000, 10000, 20000, 10000},  // 19999.69: a fraction of 0.6 rounds up
        {16384, 49152, 16384, 49151},  // 16383.75 up, 49151.25 down
        {-500, -700, 0, 0},            // beyond the edges: clamped onto them
        {70000, 32768, 65535, 32767},
    };
    for (const Case& c : cases) {
        const ABSPOINT a = Map(601, c.x, c.y);
        EXPECT_EQ(a.x, c.ex) << c.x << "," << c.y;
        EXPECT_EQ(a.y, c.ey) << c.x << "," << c.y;
    }
}

// Mirrored targets must give the same positions as the identity board once the raw point is
// mirrored too: raw x 65536 - 20000 = 45536 comes back as 20000. A flag of 0 marks a reversed
// axis.
TEST_F(CPipelineTest, MappingOfMirroredAxes) {
    CALPOINT p[17];
    IdentityCalPoints(p);
    for (int i = 0; i < 9; ++i) p[i].x = 65536 - p[i].x;  // raw x runs from the P4 side to the P8 side
    ASSERT_EQ(Connect(601, 0, p), 0);
    EXPECT_EQ(g_cPool.CalInfo[0].nRLFlag, 0);
    const ABSPOINT nearP8 = Map(601, p[8].x - 100, p[8].y);
    EXPECT_LT(nearP8.x, 3000);
    const ABSPOINT nearP4 = Map(601, p[4].x + 100, p[4].y);
    EXPECT_GT(nearP4.x, 62000);
    EXPECT_EQ(Map(601, 65536 - 20000, 10000).x, 20000);
    for (int i = 0; i < 9; ++i) p[i].y = 65536 - p[i].y;
    // The y axis is reversed on top of x, and the new points take effect without connecting the
    // board again.
    g_cPool.SetCalInfo(0, 17, p);
    EXPECT_EQ(g_cPool.CalInfo[0].nUDFlag, 0);
    const ABSPOINT b = Map(601, 65536 - 20000, 65536 - 10000);
    EXPECT_EQ(b.x, 20000);
    EXPECT_EQ(b.y, 10000);
}

TEST_F(CPipelineTest, MappingPlacesTwoScreenBoards) {
    ASSERT_EQ(ConnectIdentity(601, 0), 0);
    // The full-board centre 32767 is halved to 16383 on each axis that is split, and the right or
    // lower half adds 32767, giving 49150. Types 1 and 2 split x alone; 3 to 6 split both axes.
    const int expected[7][2] = {{32767, 32767}, {16383, 32767}, {49150, 32767}, {16383, 16383},
                                {16383, 49150}, {49150, 16383}, {49150, 49150}};
    for (int mapType = 0; mapType <= 6; ++mapType) {
        // The mapping reads mapType on each call, so no new SetCalInfo is needed.
        g_cPool.ConInfo[0].mapType = mapType;
        const ABSPOINT a = Map(601, 32768, 32768);
        EXPECT_EQ(a.x, expected[mapType][0]) << mapType;
        EXPECT_EQ(a.y, expected[mapType][1]) << mapType;
    }
}

// Points that are all zero count as not calibrated: connecting still succeeds, but mapping answers
// 2, while an unknown board gives -1. SetCalInfo refuses 16 points and slot 8.
TEST_F(CPipelineTest, UncalibratedAndDegenerateCalibrations) {
    CALPOINT p[17];
    memset(p, 0, sizeof(p));
    ASSERT_EQ(Connect(601, 0, p), 0);
    EXPECT_EQ(g_cPool.CalInfo[0].IsCalibrateOK, 0);
    ABSPOINT a{7, 7};
    EXPECT_EQ(Pub_MapWBToAbsulate(601, 1, 1, 100, 100, &a), 2);
    EXPECT_EQ(Pub_MapWBToAbsulate(999, 1, 1, 100, 100, &a), -1);
    EXPECT_EQ(g_cPool.SetCalInfo(0, 16, p), -1);
    EXPECT_EQ(g_cPool.SetCalInfo(8, 17, p), -1);
    // All targets on one spot: every ratio divides by zero, nothing may crash
    // and undefined outputs become 65535.
    for (int i = 0; i < 9; ++i) p[i] = CALPOINT{1000, 1000};
    // Coinciding targets are accepted as a calibration, unlike the all-zero ones, so the mapping
    // has to cope with them.
    EXPECT_EQ(g_cPool.SetCalInfo(0, 17, p), 0);
    const ABSPOINT d = Map(601, 1000, 1000);
    EXPECT_EQ(d.x, 65535);
    EXPECT_EQ(d.y, 65535);
}

// After a calibration ends the board stays unmapped for 2000 ms: at 1999 ms the answer is -2, and
// one millisecond later it maps again. An unknown board makes Pub_StartCalibrate return 1, not -1.
TEST_F(CPipelineTest, CalibrationCoolDownOf2000ms) {
    ASSERT_EQ(ConnectIdentity(601, 0), 0);
    ABSPOINT a{0, 0};
    // A fresh board maps at once (no calibration has ended yet).
    EXPECT_EQ(Pub_MapWBToAbsulate(601, 1, 1, 32768, 32768, &a), 0);
    EXPECT_EQ(Pub_StartCalibrate(601), 0);
    EXPECT_EQ(g_cPool.ConInfo[0].comStatus, COMSTATUS_CALIBRATE);
    EXPECT_EQ(Pub_StartCalibrate(999), 1);
    Pub_EndCalibrate(601);
    EXPECT_EQ(g_cPool.ConInfo[0].comStatus, COMSTATUS_NORMAL);
    m_clock.Advance(1999);
    EXPECT_EQ(Pub_MapWBToAbsulate(601, 1, 1, 32768, 32768, &a), -2);
    m_clock.Advance(1);
    EXPECT_EQ(Pub_MapWBToAbsulate(601, 1, 1, 32768, 32768, &a), 0);
    EXPECT_EQ(a.x, 32767);
}

TEST_F(CPipelineTest, EndCalibrateSetsTheThresholdOfKind2FromMoreThan100Points) {
    ASSERT_EQ(ConnectIdentity(601, 2), 0);
    for (int n : {100, 101}) {
        // Reset for each round, so that the 7 expected after 100 points cannot be left over from
        // the other round.
        g_stCfgCommon.threshold = 7;
        Pub_StartCalibrate(601);
        for (int i = 0; i < n; ++i) {
            CURSORDATA d = Pt(1, PENTYPE_DOWN, 30000, 30000);
            // The values alternate from 300, so 101 points hold 51 times 300 and 50 times 500.
            // Their sum 40300 divided by 101 gives a threshold of 399 in whole numbers.
            d.parm1 = i % 2 ? 500 : 300;
            Pub_ProcessCursorData(601, d);
        }
        Pub_EndCalibrate(601);
        EXPECT_EQ(g_stCfgCommon.threshold, n == 100 ? 7 : (50 * 500 + 51 * 300) / 101) << n;
    }
}

TEST_F(CPipelineTest, SaveCalibrateParmStoresThePcTableAndOverwritesAtRandomWhenFull) {
    ASSERT_EQ(ConnectIdentity(5, 0, CONN_COM), 0);
    g_cPool.ConInfo[0].needSaveAndSet = 0;
    CALPOINT p[17];
    IdentityCalPoints(p);
    for (int i = 0; i < 8; ++i) {
        // Marks all eight entries as taken, with a seq of -1, so that the save has to overwrite
        // one. The test cannot know which one, so it looks for the entry whose seq became 0.
        g_stAutoCalInfo[i].hasCalInfo = 1;
        g_stAutoCalInfo[i].seq = -1;
    }
    Pub_SaveCalibrateParm(5, 17, p, 0);
    int owners = 0;
    for (int i = 0; i < 8; ++i)
        if (g_stAutoCalInfo[i].seq == 0) {
            ++owners;
            EXPECT_STREQ(g_stAutoCalInfo[i].SN, "BOARD-5");
            EXPECT_EQ(g_stAutoCalInfo[i].points[0].x, 32768);
        }
    EXPECT_EQ(owners, 1);
    EXPECT_EQ(g_cPool.ConInfo[0].calChanged, 1);
    EXPECT_EQ(g_pCalibratePoints[0][0].x, 32768);
    // The same board saves again into its own entry.
    Pub_SaveCalibrateParm(5, 17, p, 0);
    owners = 0;
    // A save that took a second entry for the same board would make this count 2.
    for (int i = 0; i < 8; ++i) owners += g_stAutoCalInfo[i].seq == 0;
    EXPECT_EQ(owners, 1);
}

namespace {
// Five left keys from raw y 1500 to 3500 at x 500, each 500 units high and wide.
HOTKEYINFO LeftStrip() {
    HOTKEYINFO h;
    // Fields that are not set below stay 0, so the strip has left keys and no others.
    memset(&h, 0, sizeof(h));
    h.expressKey = 5;
    h.CheckKey = 1;
    h.nHasLeftKey = 5;
    h.nHeight = 10;
    h.nWidth = 10;
    return h;
}
}  // namespace

TEST_F(CPipelineTest, HotkeyZonesOfTheLeftStrip) {
    g_nHotKeyFlag = 2;
    CALPOINT p[17];
    MarginCalPoints(p);
    // Points 9 and 10 are the centres of the first and last left key. Five keys have four gaps
    // between them, (3500 - 1500) / 4 = 500, so the first key reaches 250 to either side of its
    // centre: y 1250 to 1750 and x 250 to 750.
    p[9] = CALPOINT{500, 1500};
    p[10] = CALPOINT{500, 3500};
    const HOTKEYINFO h = LeftStrip();
    ASSERT_EQ(Connect(601, 0, p, CONN_HID, &h), 0);
    const HOTKEYINFO& z = g_cPool.HotInfo[0];
    EXPECT_EQ(z.nLeftT, 1250);
    EXPECT_EQ(z.nLeftB, 1750);
    EXPECT_EQ(z.nLeftL, 250);
    EXPECT_EQ(z.nLeftR, 750);
    struct Case {
        // Side 0 is the left strip and 3 means no key. The index counts 500-unit steps from y
        // 1250: (2500 - 1250) / 500 = 2.5 is key 2. The strip ends at 3750, so y 3780 is 30 beyond
        // it.
        int x, y, key, side;
    };
    const Case cases[] = {
        {500, 1500, 0, 0}, {500, 2500, 2, 0}, {300, 3700, 4, 0}, {750, 1750, 0, 0},
        {780, 1220, 48, 0},  // 30 beyond the first key's outer end and 30 outside the inner edge
        {780, 3780, 49, 0},  // the same beyond the last key
        {760, 1240, -1, 3},  // 10 units: no key
        {760, 3760, -1, 3},
        {3000, 3000, -1, 3},  // the screen
    };
    for (const Case& c : cases) {
        int key = -1, side = 3, ox = 0, oy = 0, mx = 0, my = 0;
        Pub_CheckHotkeyZone(601, c.x, c.y, &key, &side, &ox, &oy, &mx, &my);
        EXPECT_EQ(side, c.side) << c.x << "," << c.y;
        // Without a hit the key says nothing, so the -1 in those rows is not compared.
        if (c.side != 3) {
            EXPECT_EQ(key, c.key) << c.x << "," << c.y;
        }
    }
    int key = -1, side = 3, ox = 0, oy = 0, mx = 0, my = 0;
    // Key 2 starts at y 1250 + 2 * 500 = 2250 and at x 250, which gives the offsets 600 - 250 and
    // 2300 - 2250.
    Pub_CheckHotkeyZone(601, 600, 2300, &key, &side, &ox, &oy, &mx, &my);
    EXPECT_EQ(key, 2);
    EXPECT_EQ(ox, 350);  // x minus the key's smaller x
    EXPECT_EQ(oy, 50);   // y minus the key's smaller y
    // With hotkey flag 1 there are no end zones.
    g_nHotKeyFlag = 1;
    // The previous call left 0 here, so it is set back to 3 before the next one.
    side = 3;
    Pub_CheckHotkeyZone(601, 780, 1220, &key, &side, &ox, &oy, &mx, &my);
    EXPECT_EQ(side, 3);
}

// Each output is a*x + b*y + c*x*y + d, and four point pairs fix its four factors. The result
// holds the four for the first output, then the four for the second. For (100, 100) the outputs
// are 200 + 300 + 5000 + 7 = 5507 and -90.
TEST_F(CPipelineTest, BilinearFitOfFourPoints) {
    const double src[4][2] = {{0, 0}, {100, 0}, {0, 100}, {100, 100}};
    double dst[4][2];
    for (int i = 0; i < 4; ++i) {
        dst[i][0] = 2 * src[i][0] + 3 * src[i][1] + 0.5 * src[i][0] * src[i][1] + 7;
        dst[i][1] = -src[i][0] + 10;
    }
    double c[8];
    BuildCalibrationMatrix(src, dst, c);
    const double expect[8] = {2, 3, 0.5, 7, -1, 0, 0, 10};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(c[i], expect[i], 1e-9) << i;
}

TEST_F(CPipelineTest, InvertMatrixLeavesASingularMatrixAlone) {
    // The second row is twice the first, so no inverse exists. The function works in place, and
    // the bytewise comparison shows that not even a partly reduced matrix is left behind.
    double m[4][4] = {{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    double copy[4][4];
    memcpy(copy, m, sizeof(m));
    InvertMatrix4x4(m, 4);
    EXPECT_EQ(memcmp(m, copy, sizeof(m)), 0);
    double d[4][4] = {{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 8}};
    InvertMatrix4x4(d, 4);
    EXPECT_DOUBLE_EQ(d[0][0], 0.5);
    EXPECT_DOUBLE_EQ(d[3][3], 0.125);
}

TEST_F(CPipelineTest, CameraBoardsSplitTheUpperQuadrantsIntoColumns) {
    CALPOINT p[17];
    IdentityCalPoints(p);
    // Board kind 3 uses two extra points near the top, one on each column line at x 16384 and
    // 49152. From them the border points on the upper edge, at y 0, are derived.
    p[15] = CALPOINT{16384, 2048};
    p[16] = CALPOINT{49152, 2048};
    ASSERT_EQ(Connect(601, 3, p), 0);
    const CALIBRATEINFO& c = g_cPool.CalInfo[0];
    EXPECT_EQ(c.StdPoints[9].x, 16384);
    EXPECT_EQ(c.StdPoints[9].y, 0);
    EXPECT_EQ(c.StdPoints[12].x, 49152);
    struct Case {
        int x, y, ex, ey;
    };
    // Straight column lines: the same result as the plain mapping.
    const Case straight[] = {{8192, 16384, 8192, 16384}, {24576, 8192, 24576, 8192}, {40960, 8192, 40960, 8192},
                             {57344, 24576, 57344, 24576}, {16384, 30000, 16384, 30000}, {-100, -100, 0, 0}};
    for (const Case& k : straight) {
        const ABSPOINT a = Map(601, k.x, k.y);
        EXPECT_NEAR(a.x, k.ex, 1) << k.x << "," << k.y;
        EXPECT_NEAR(a.y, k.ey, 1) << k.x << "," << k.y;
    }
    // A bent column line: the extra point itself lands on the column border.
    p[15] = CALPOINT{12000, 2048};
    g_cPool.SetCalInfo(0, 17, p);
    EXPECT_NEAR(Map(601, 12000, 2048).x, 16384, 2);
    // With a straight line raw 12000 would stay near 12000. The bent line makes the outer column
    // narrower here, so the same point is stretched further to the right.
    EXPECT_GT(Map(601, 12000, 16000).x, 13500);  // the outer column ends at the bent line, not at x 16384
    // The lower quadrants are not split.
    EXPECT_NEAR(Map(601, 8192, 49152).x, 8192, 1);
}

TEST_F(CPipelineTest, ExtremeValuesNeverOverflow) {
    // Stored calibrations and device reports are outside input: any int must be safe.
    const int extremes[] = {INT_MIN, INT_MIN + 1, -65536, -1, 0, 1, 32768, 65535, 65536, INT_MAX - 1, INT_MAX};
    CALPOINT p[17];
    for (int round = 0; round < 4; ++round) {
        // 3 and 7 share no factor with 11, so 17 points run through every extreme value on both
        // axes, and each round pairs and places them differently.
        for (int i = 0; i < 17; ++i)
            p[i] = CALPOINT{extremes[(i * 3 + round) % 11], extremes[(i * 7 + round * 5) % 11]};
        // Board 601 is connected anew in each round, so the pool and the pen data of the last
        // round have to go first.
        Pool_ResetForTest();
        PubData_Reset();
        ASSERT_EQ(Connect(601, round == 3 ? 3 : 0, p), 0);
        g_cPool.HotInfo[0].expressKey = 3;
        g_cPool.HotInfo[0].CheckKey = 1;
        g_cPool.HotInfo[0].nHasLeftKey = 5;
        g_cPool.HotInfo[0].nHasLevelKey = 4;
        g_cPool.HotInfo[0].nHeight = INT_MAX;
        g_cPool.HotInfo[0].nInterval = 1;
        // The hotkey fields were changed after connecting, so the zones have to be derived again,
        // now with a key height of INT_MAX.
        g_cPool.SetCalInfo(0, 17, p);
        for (int x : extremes)
            for (int y : extremes) {
                const ABSPOINT a = Map(601, x, y);
                // The range is promised only for points that were accepted as a calibration;
                // otherwise the call just has to return.
                if (g_cPool.CalInfo[0].IsCalibrateOK == 1) {
                    EXPECT_GE(a.x, 0);
                    EXPECT_LE(a.x, 65535);
                }
                Feed(601, 1, PENTYPE_DOWN, x, y, 1);
            }
        Pub_PenLeftBoard(601, 0, 0, 0, 0, 0);
    }
    // Points within range but far apart still calibrate; raw points beyond +-2^24 are clamped.
    for (int i = 0; i < 17; ++i) p[i] = CALPOINT{(i % 2 ? 1 : -1) * RAW_COORD_LIMIT, (i % 3 ? -1 : 1) * RAW_COORD_LIMIT};
    g_cPool.SetCalInfo(0, 17, p);
    for (int x : extremes) Map(601, x, x);
    IdentityCalPoints(p);
    Pool_ResetForTest();
    PubData_Reset();
    ASSERT_EQ(ConnectIdentity(601, 7), 0);
    for (int x : extremes) {
        // Halving before the negation keeps y within int: -INT_MIN would overflow, while -(INT_MIN
        // / 2) is 1073741824.
        CURSORDATA d = Pt(1, PENTYPE_DOWN, x, -(x / 2));
        d.parm2 = x & 1;
        Pub_ProcessCursorData(601, d);
    }
}
