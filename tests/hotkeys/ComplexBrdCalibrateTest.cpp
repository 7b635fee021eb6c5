// The composite-board calibration page through its real slots: a known
// bilinear EM -> IR map recovered from four targets, the settling skips,
// EM points alone never completing a target, a degenerate set refused with
// the old coefficients kept, the board leaving, and a PNG of each state.
#include "PagesFixture.h"
#include "calibration/ComplexBrdCalibrate.h"
#include "pipeline/Pipeline.h"

#include <QKeyEvent>
#include <cmath>

namespace {
// The map the simulated board follows: integer IR points at the EM targets.
const double kMap[8] = {0.5, 0.25, 1e-6, 100, 0.125, -0.5, -2e-6, 30000};
const int kEm[4][2] = {{1000, 1000}, {31000, 1000}, {31000, 31000}, {1000, 31000}};

void Ir(const int em[2], int out[2]) {
    const double x = em[0], y = em[1];
    out[0] = static_cast<int>(std::lround(kMap[0] * x + kMap[1] * y + kMap[2] * x * y + kMap[3]));
    out[1] = static_cast<int>(std::lround(kMap[4] * x + kMap[5] * y + kMap[6] * x * y + kMap[7]));
}

class ComplexTest : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        ASSERT_EQ(AddBoard(9, 7, 5, 100, 500), 0);
        g_stBoardInfo.nBoardType = 7;
        g_nEmSkipCount = g_nIrSkipCount = g_nBlinkPaintCount = 0;
        for (int i = 0; i < 8; ++i) g_dTransforParam[i] = -7.0;
        g_nIREMSPECIAL = 1;
    }
    void Open(ComplexBrdCalibrate& page) {
        page.setWindowFlags(Qt::FramelessWindowHint);
        page.setGeometry(0, 0, g_nMainScreenX, g_nMainScreenY);
        page.OnInitDialog();
        page.show();
        Pump();  // exposed: repaints paint at once
        ASSERT_EQ(Pub_StartCalibrate(9), 0);
    }
    // One target: settling points, then enough good points of both kinds.
    static void Target(ComplexBrdCalibrate& page, const int em[2], int irShift = 0) {
        int ir[2];
        Ir(em, ir);
        ir[0] += irShift;
        for (int i = 0; i < 14 + 5; ++i) page.OnWBClicked(1, em[0], em[1]);
        for (int i = 0; i < 4 + 5; ++i) page.OnWBClicked(0, ir[0], ir[1]);
    }
    static int Status() { return g_cPool.ConInfo[0].comStatus; }
};
}  // namespace

TEST_F(ComplexTest, RecoversAKnownBilinearMap) {
    ComplexBrdCalibrate page;
    Open(page);
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(page.PaintCount(), t);
        Target(page, kEm[t]);
        EXPECT_EQ(page.AdjustCount(), t + 1);
    }
    ASSERT_TRUE(page.IsCalibrateOK());
    EXPECT_FALSE(page.IsFitRefused());
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(g_dTransforParam[i], kMap[i], 1e-9 + std::fabs(kMap[i]) * 1e-9) << i;
        EXPECT_FLOAT_EQ(g_fTransforParam[i], static_cast<float>(kMap[i])) << i;
    }
    EXPECT_EQ(g_pEmCalibratePoints[2].x, 31000);
    EXPECT_EQ(Status(), COMSTATUS_NORMAL);
    Shot(page, "composite_done.png");
    page.close();
    EXPECT_EQ(g_nIREMSPECIAL, 0);
    EXPECT_EQ(gui_WidgetType, -1);
}

// After a target: the first 14 EM and 4 IR points at the next one are dropped;
// EM alone never completes; an EM miss restarts only the EM sample.
TEST_F(ComplexTest, SettlingSkipsAndBothKindsNeeded) {
    ComplexBrdCalibrate page;
    Open(page);
    Target(page, kEm[0]);
    ASSERT_EQ(page.AdjustCount(), 1);
    int ir[2];
    Ir(kEm[1], ir);
    for (int i = 0; i < 14; ++i) page.OnWBClicked(1, kEm[1][0], kEm[1][1]);
    EXPECT_EQ(page.EmEffectivePoints(), 0);
    page.OnWBClicked(1, kEm[1][0], kEm[1][1]);
    EXPECT_EQ(page.EmEffectivePoints(), 1);
    for (int i = 0; i < 4; ++i) page.OnWBClicked(0, ir[0], ir[1]);
    EXPECT_EQ(page.IrEffectivePoints(), 0);
    for (int i = 0; i < 3; ++i) page.OnWBClicked(0, ir[0], ir[1]);
    EXPECT_EQ(page.IrEffectivePoints(), 3);
    for (int i = 0; i < 30; ++i) page.OnWBClicked(1, kEm[1][0], kEm[1][1]);
    EXPECT_EQ(page.AdjustCount(), 1) << "EM alone";
    page.OnWBClicked(1, kEm[1][0] + 500, kEm[1][1]);
    EXPECT_EQ(page.EmEffectivePoints(), 0);
    EXPECT_EQ(page.IrEffectivePoints(), 3);
    Shot(page, "composite_second_target_sampling.png");
    for (int i = 0; i < 2; ++i) page.OnWBClicked(0, ir[0], ir[1]);
    for (int i = 0; i < 5; ++i) page.OnWBClicked(1, kEm[1][0], kEm[1][1]);
    EXPECT_EQ(page.AdjustCount(), 2);
}

// Four EM points on one line make the system singular (and no bilinear map
// meets IR points off the board's map there): the fit is refused,
// the old coefficients stay, the page shows the failure and closes later.
TEST_F(ComplexTest, DegenerateSetRefused) {
    ComplexBrdCalibrate page;
    Open(page);
    page.StartCalibrateFlash();
    const int line[4][2] = {{1000, 1000}, {9000, 9000}, {17000, 17000}, {25000, 25000}};
    for (int t = 0; t < 4; ++t) Target(page, line[t], t == 3 ? 300 : 0);
    ASSERT_EQ(page.AdjustCount(), 4);
    EXPECT_TRUE(page.IsFitRefused());
    for (int i = 0; i < 8; ++i) EXPECT_EQ(g_dTransforParam[i], -7.0);
    const QImage img = Shot(page, "composite_refused.png");
    (void)img;
    for (int i = 0; i < 25 && page.isVisible(); ++i) {
        page.FlashCalibrate();
        Pump();
    }
    EXPECT_FALSE(page.isVisible());
    EXPECT_EQ(g_nIREMSPECIAL, 0);
}

// The board leaves: text 602 for 21 paints, closed, nothing saved.
TEST_F(ComplexTest, BoardGoneClosesWithoutCoefficients) {
    ComplexBrdCalibrate page;
    Open(page);
    page.StartCalibrateFlash();
    Target(page, kEm[0]);
    page.SetBoardConnected(0);
    Target(page, kEm[1]);
    EXPECT_EQ(page.AdjustCount(), 1) << "no points after the board left";
    for (int i = 0; i < 20; ++i) page.FlashCalibrate();
    EXPECT_TRUE(page.isVisible());
    Shot(page, "composite_board_gone.png");
    page.FlashCalibrate();
    Pump();
    EXPECT_FALSE(page.isVisible());
    EXPECT_EQ(g_dTransforParam[0], -7.0);
    EXPECT_EQ(Status(), COMSTATUS_NORMAL);
}

TEST_F(ComplexTest, FirstTargetScreenshot) {
    ComplexBrdCalibrate page;
    Open(page);
    for (int i = 0; i < 10; ++i) page.FlashCalibrate();  // blink on
    const QImage img = Shot(page, "composite_first_target.png");
    const QPoint c = page.TargetCentre(0);
    EXPECT_EQ(img.pixelColor(c + QPoint(20, 0)), QColor(Qt::green)) << "cross of the current target";
    EXPECT_EQ(img.pixelColor(page.TargetCentre(1) + QPoint(20, 0)), QColor(Qt::black));
}
