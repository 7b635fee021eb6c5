// The light-curve analysis of the IR tube test on synthetic curves: noise,
// maximum, centre, usable range and angles, the report lines of one curve
// worked out by hand, the verdict, the angle correction table, the axes, a
// curve too short to judge, and the data log written once per curve length.
#include "store/Folders.h"
#include "gui/GuiHelpers.h"
#include "diagnostics/LightCurveAnalysis.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>

namespace {
// v[i] = base, with [from, to) set to value for each band.
std::vector<int> Curve(int n, int base, std::initializer_list<std::tuple<int, int, int>> bands) {
    std::vector<int> v(static_cast<size_t>(n), base);
    for (const auto& b : bands)
        for (int i = std::get<0>(b); i < std::get<1>(b); ++i) v[static_cast<size_t>(i)] = std::get<2>(b);
    return v;
}

LIGHTCURVEPARAM Param(int total) {
    LIGHTCURVEPARAM p;
    p.nTotalSteps = total;
    return p;
}

// 100 steps: noise 100 outside 30..69, a stepped peak of 1000, 2000 and 3000 (45..54).
std::vector<int> HandCurve() {
    return Curve(100, 100, {{30, 35, 1000}, {35, 45, 2000}, {45, 55, 3000}, {55, 65, 2000}, {65, 70, 1000}});
}
}  // namespace

TEST(LightCurve, OneCurveWorkedOutByHand) {
    LIGHTCURVERESULT r;
    ASSERT_EQ(LightCurve_Analyse(HandCurve(), Param(100), &r), 0);
    EXPECT_EQ(r.NoiseValue, 100);            // the 30 smallest are all 100
    EXPECT_EQ(r.NormalValueSampleNum, 30);   // 2000 and 3000 reach 1200 + 100
    EXPECT_EQ(r.MaxValue, 3000);
    // positions 45..49 (maximum), then the 30 largest: 45..54, 35..44, 55..64
    // (ties earliest first): (235 + 495 + 395 + 595) / 35 = 49.14
    EXPECT_EQ(r.m_nCenterValueStep, 49);
    EXPECT_EQ(r.MinValue, 2250);             // 75 % of 3000
    EXPECT_EQ(r.nLeftMinValueStep, 45);      // outermost steps of at least 2251
    EXPECT_EQ(r.nLeftMinValue, 3000);
    EXPECT_EQ(r.nRightMinValueStep, 54);
    EXPECT_EQ(r.nRightMinValue, 3000);
    EXPECT_EQ(r.nLeftSpan, 4);
    EXPECT_EQ(r.nRightSpan, 5);
    // 4 * 0.13636364 + 2.9349 and 5 * 0.13636364 - 2.9307
    EXPECT_NEAR(r.dLeftAngle, 3.48035, 1e-4);
    EXPECT_NEAR(r.dRightAngle, -2.24888, 1e-4);
    const QStringList lines = LightCurve_Report(r, Param(100), 50);
    const QStringList want = {
        "测试结果",
        "实测最大幅度:3000 实测最小可用幅度:2250",
        "远方设备标准 最大幅度:16.69 mW/sr 最小可用幅度:11.96 mW/sr",
        "环境噪声:100  大于最低值采样点个数:30",
        "最小可用信号幅度要求:1200 实测最小可用信号幅度:2250",
        "物理中心与实测波形中心偏差:0度",
        "可用角度要求:14.00度 实测最小可用角度:-2.25度 实测总可用角度:1.23度",
    };
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines.mid(0, 7), want);
    EXPECT_EQ(lines[7], FormatErrorText("测试不通过"));
}

TEST(LightCurve, EdgeCases) {
    struct CASE {
        const char* name;
        std::vector<int> v;
        int center, left, right, noise, normal, maxValue;
    } cases[] = {
        // 120 steps of 2000: the centre is the mean of 5 + 120 positions, (210 + 11940) / 125
        {"centre of 5 + 120", Curve(200, 100, {{40, 160, 2000}}), 97, 40, 159, 100, 120, 2000},
        // a dip at the centre: the range runs from the outer flanks of the two peaks
        {"dip at the centre", Curve(100, 100, {{20, 30, 3000}, {30, 70, 500}, {70, 80, 3000}}), 44, 20, 79, 100, 20,
         3000},
        // ties: the earliest of equal largest values counts first
        {"ties", Curve(60, 50, {{10, 20, 4000}}), 13, 10, 19, 50, 10, 4000},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        LIGHTCURVERESULT r;
        ASSERT_EQ(LightCurve_Analyse(c.v, Param(static_cast<int>(c.v.size())), &r), 0);
        EXPECT_EQ(r.m_nCenterValueStep, c.center);
        EXPECT_EQ(r.nLeftMinValueStep, c.left);
        EXPECT_EQ(r.nRightMinValueStep, c.right);
        EXPECT_EQ(r.NoiseValue, c.noise);
        EXPECT_EQ(r.NormalValueSampleNum, c.normal);
        EXPECT_EQ(r.MaxValue, c.maxValue);
    }
    // the searches
    EXPECT_EQ(LightCurve_MaxValuePos({}), -1);
    EXPECT_EQ(LightCurve_MaxValuePos({3, 7, 7, 1}), 1);
    EXPECT_EQ(LightCurve_MinValuePos({5000, 4096}), -1);
    EXPECT_EQ(LightCurve_MinValuePos({5000, 9, 4095, 9}), 1);
}

TEST(LightCurve, CurvesTooShortGetNoVerdict) {
    LIGHTCURVERESULT r;
    struct CASE { const char* name; std::vector<int> v; int total; } cases[] = {
        {"no steps", {}, 0},
        {"incomplete", Curve(50, 100, {}), 100},
        {"29 values below 4096", Curve(100, 5000, {{0, 29, 100}}), 100},
        {"four values", Curve(4, 100, {}), 4},
    };
    for (const CASE& c : cases) EXPECT_EQ(LightCurve_Analyse(c.v, Param(c.total), &r), 1) << c.name;
    EXPECT_TRUE(LightCurve_ShortCurveLine().contains("测试数据不足"));
    // 30 values below 4096 are enough
    EXPECT_EQ(LightCurve_Analyse(Curve(100, 5000, {{0, 30, 100}}), Param(100), &r), 0);
}

TEST(LightCurve, MoreStepsThanTheCorrectionTableHolds) {
    // a beam near the far end of 1500 steps: the correction is taken from the table's last step
    const std::vector<int> v = Curve(1500, 100, {{1400, 1490, 3000}});
    LIGHTCURVERESULT r;
    ASSERT_EQ(LightCurve_Analyse(v, Param(1500), &r), 0);
    EXPECT_EQ(r.nRightMinValueStep, 1489);
    EXPECT_NEAR(r.dRightAngle, double(LC_DEG_PER_STEP) * r.nRightSpan + LightCurve_AngleError(1319), 1e-9);
    EXPECT_EQ(LightCurve_AngleError(1500), LightCurve_AngleError(1319));
    EXPECT_EQ(LightCurve_AngleError(-3), LightCurve_AngleError(0));
}

TEST(LightCurve, VerdictNeedsTheSmallerAngleAndTheAmplitude) {
    struct CASE { int type; double left, right; int minValue; bool pass; } cases[] = {
        {0, 20.0, 14.0, 1200, true},
        {0, 40.0, 13.99, 1200, false},  // the total is large, the smaller angle is not
        {1, 14.0, 14.0, 1199, false},
        {1, 15.0, 16.0, 1300, true},
        {2, 30.0, 30.0, 3000, false},   // no such light type
    };
    for (const CASE& c : cases) {
        LIGHTCURVERESULT r;
        r.dLeftAngle = c.left;
        r.dRightAngle = c.right;
        r.MinValue = c.minValue;
        LIGHTCURVEPARAM p;
        p.nLightType = c.type;
        EXPECT_EQ(LightCurve_Passes(r, p), c.pass) << c.type << " " << c.left << " " << c.right;
    }
}

TEST(LightCurve, AngleCorrectionFollowsItsRule) {
    struct ROW { int step; double value; } rows[] = {
        {0, -2.9357}, {19, -2.9395}, {30, -2.9389}, {120, -2.8582}, {330, -2.1548}, {450, -1.4742},
        {600, -0.4405}, {630, -0.2209}, {659, -0.0074}, {660, 0.0}, {661, 0.0074}, {1319, 2.936},
    };
    for (const ROW& r : rows) EXPECT_DOUBLE_EQ(LightCurve_AngleError(r.step), r.value) << r.step;
    // the smallest value, and antisymmetry about step 660
    for (int i = 0; i < LC_ANGLE_STEPS; ++i) EXPECT_GE(LightCurve_AngleError(i), -2.9395) << i;
    for (int i = 1; i < 660; ++i) EXPECT_DOUBLE_EQ(LightCurve_AngleError(660 + i), -LightCurve_AngleError(660 - i)) << i;
}

TEST(LightCurve, AxesAndCurrents) {
    QString left, right;
    LightCurve_DegreeAxisEnds(1320, &left, &right);
    EXPECT_EQ(left, "-90");
    EXPECT_EQ(right, "90");
    QStringList raw, mw;
    LightCurve_ValueAxis(5000, &raw, &mw);
    ASSERT_EQ(raw.size(), 11);
    EXPECT_EQ(raw.first(), "0");
    EXPECT_EQ(raw.last(), "5000");
    EXPECT_EQ(mw.first(), "-2.21");
    EXPECT_EQ(mw.last(), "29.29");
    EXPECT_EQ(QString::number(LightCurve_CurrentMa(65536), 'g', 6), "330");
    EXPECT_EQ(QString::number(LightCurve_CurrentMa(0), 'g', 6), "0");
}

TEST(LightCurve, DataLogIsWrittenOncePerCurveLength) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    char saved[sizeof(g_szConfigPath)];
    memcpy(saved, g_szConfigPath, sizeof(saved));
    snprintf(g_szConfigPath, sizeof(g_szConfigPath), "%s", dir.path().toLocal8Bit().constData());
    int written = 0;
    const std::vector<int> v = {5, 17, 300};
    EXPECT_EQ(LightCurve_LogValues(v, 3, 0, &written), 0);  // lightdata off
    EXPECT_EQ(LightCurve_LogValues({5, 17}, 3, 1, &written), 0);  // incomplete
    EXPECT_EQ(LightCurve_LogValues(v, 3, 1, &written), 3);
    EXPECT_EQ(written, 3);
    EXPECT_EQ(LightCurve_LogValues(v, 3, 1, &written), 0);  // the same length again
    QFile f(dir.path() + "/lighttestdata.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("5 17 300 "));
    memcpy(g_szConfigPath, saved, sizeof(saved));
}
