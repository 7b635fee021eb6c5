// A whole calibration of the simulator's distorted frame through the page:
// the finger touches each target the page shows (and the strip ends beyond
// the screen), the page stores the 17 points, and afterwards every point of
// a 25-point grid maps to within 2 px of the finger.
#include "CalFixture.h"

#include "tools/boardsim/BoardSim.h"

#include <cmath>

namespace {
class CalibrateDistorted : public CalFixture {};

// The raw place of a screen pixel on the distorted frame.
QPoint RawOfPixel(double px, double py) {
    int rx = 0, ry = 0;
    boardsim::IrHidDistortedRaw(static_cast<int>(std::lround(px * 65536.0 / 1920)),
                                static_cast<int>(std::lround(py * 65536.0 / 1080)), &rx, &ry);
    return QPoint(rx, ry);
}

TEST_F(CalibrateDistorted, NineTargetsAndTwoStripsMapTheGridWithinTwoPixels) {
    BOARDSPEC b;
    b.expressKey = 2;
    b.checkKey = 1;
    b.left = 12;
    b.right = 12;
    gui_seqNo = AddBoard(b);
    Pub_SetScreenParm(601, 1920, 1080, 0, 0);
    auto worstError = [] {
        double worst = 0;
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j) {
                const double px = 20 + i * (1880.0 / 4), py = 20 + j * (1040.0 / 4);
                const QPoint raw = RawOfPixel(px, py);
                ABSPOINT out{0, 0};
                Pub_MapRawToScreen(601, raw.x(), raw.y(), &out);
                worst = std::max(worst, std::hypot(out.x - px, out.y - py));
            }
        return worst;
    };
    // The flash's stale calibration of the straight mapping is far off somewhere.
    int stale[17][2];
    boardsim::IrHidCalibrationPoints(stale);
    CALPOINT stalePts[17];
    for (int i = 0; i < 17; ++i) stalePts[i] = CALPOINT{stale[i][0], stale[i][1]};
    g_cPool.SetCalInfo(gui_seqNo, 17, stalePts);
    EXPECT_GT(worstError(), 20.0);
    ASSERT_EQ(Pub_StartCalibrate(601), 0);
    Calibrate page;
    page.OnInitDialog();
    auto touch = [&](const QPoint& raw) {
        for (int i = 0; i < 51; ++i) page.OnWBClicked(raw.x() + (i % 3) - 1, raw.y() + (i % 2));
        page.ClearClickState();  // the finger lifts
    };
    int targets = 0;
    while (!page.IsCalibrateOK() && targets < 20) {
        const int t = page.PaintCount();
        if (t <= 10) {
            const QRect r = page.NineTarget(t);
            touch(RawOfPixel(r.left() + 10, r.top() + 10));
        } else {
            // strip ends: 11/12 left upper/lower, 13/14 right upper/lower
            const int sx = t <= 12 ? IRHID_STRIP_LEFT_X : IRHID_STRIP_RIGHT_X;
            const int sy = (t == 11 || t == 13) ? IRHID_STRIP_FROM : IRHID_STRIP_TO;
            int rx = 0, ry = 0;
            boardsim::IrHidDistortedRaw(sx, sy, &rx, &ry);
            touch(QPoint(rx, ry));
        }
        ++targets;
    }
    ASSERT_TRUE(page.IsCalibrateOK());
    EXPECT_EQ(targets, 13);
    page.SaveCalibrate();
    ASSERT_EQ(g_cPool.CalInfo[gui_seqNo].IsCalibrateOK, 1);
    int rx = 0, ry = 0;
    boardsim::IrHidDistortedRaw(IRHID_STRIP_LEFT_X, IRHID_STRIP_FROM, &rx, &ry);
    EXPECT_NEAR(page.Points()[9].x, rx, 1);
    const double worst = worstError();
    EXPECT_LE(worst, 2.0);
    printf("largest pointer error on the 25-point grid: %.2f px\n", worst);
}
}  // namespace
