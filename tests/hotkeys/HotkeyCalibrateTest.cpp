// The hotkey-strip calibration page through its real slots: the target order
// for every strip combination, sample acceptance (jump, offset, pen lift,
// count), the quit and close paths ending the board's calibrating state once,
// the strip geometry it leaves, and a PNG of each state.
#include "PagesFixture.h"
#include "calibration/HotkeyCalibrate.h"
#include "pipeline/Pipeline.h"

#include <QKeyEvent>
#include <vector>

namespace {
const Point kEnds[6] = {{300, 1000}, {300, 9100}, {32000, 1000}, {32000, 9100}, {5000, 32000}, {29000, 32000}};

class HotkeyCalibrateTest : public PagesTest {
protected:
    void Open(HotkeyCalibrate& page) {
        page.setWindowFlags(Qt::FramelessWindowHint);
        page.setGeometry(0, 0, g_nMainScreenX, g_nMainScreenY);
        page.OnInitDialog();
        page.show();
        Pump();  // exposed: repaints paint at once
        ASSERT_EQ(Pub_StartCalibrate(7), 0);
    }
    static void Touch(HotkeyCalibrate& page, Point p, int n) {
        for (int i = 0; i < n; ++i) page.OnWBClicked(p.x, p.y);
    }
    static int Status() { return g_cPool.ConInfo[0].comStatus; }
};
}  // namespace

TEST_F(HotkeyCalibrateTest, TargetOrderForEveryStripCombination) {
    struct CASE {
        int left, right, bottom;
        std::vector<int> order;
    } cases[] = {
        {10, 10, 10, {0, 1, 2, 3, 4, 5}}, {10, 0, 10, {0, 1, 4, 5}}, {10, 0, 0, {0, 1}},
        {0, 0, 3, {4, 5}},                {0, 10, 0, {2, 3}},        {10, 10, 0, {0, 1, 2, 3}},
    };
    ASSERT_EQ(AddBoard(7, 0), 0);
    for (const CASE& c : cases) {
        g_stBoardInfo.nLeftHotkeyNum = c.left;
        g_stBoardInfo.nRightHotkeyNum = c.right;
        g_stBoardInfo.nBottomHotkeyNum = c.bottom;
        g_stBoardInfo.nHotkeyHeight = 100;
        g_stBoardInfo.nHotkeyWidth = 60;
        g_stBoardInfo.nHotkeyInterval = 20;
        HotkeyCalibrate page;
        Open(page);
        std::vector<int> seen;
        for (int step = 0; step < 6 && !page.IsCalibrateOK(); ++step) {
            const int target = page.PaintCount();
            seen.push_back(target);
            Touch(page, kEnds[target], 6);
        }
        EXPECT_EQ(seen, c.order) << c.left << "/" << c.right << "/" << c.bottom;
        EXPECT_TRUE(page.IsCalibrateOK());
        EXPECT_EQ(page.PaintCount(), 7);
        EXPECT_EQ(Status(), COMSTATUS_NORMAL) << "the finish ends the calibrating state";
        for (int i = 0; i < 6; ++i) {
            const bool used = (i < 2 ? c.left : i < 4 ? c.right : c.bottom) != 0;
            EXPECT_EQ(page.Points()[i].x, used ? kEnds[i].x : 0) << "point " << i;
            EXPECT_EQ(g_pHotkeyCalibratePoints[i].y, used ? kEnds[i].y : 0) << "point " << i;
        }
        page.close();
    }
}

TEST_F(HotkeyCalibrateTest, NoStripAcceptsNothing) {
    ASSERT_EQ(AddBoard(7, 0), 0);
    HotkeyCalibrate page;
    Open(page);
    Touch(page, kEnds[0], 20);
    EXPECT_EQ(page.AdjustCount(), 0);
    EXPECT_EQ(page.EffectivePoints(), 0);
    EXPECT_FALSE(page.IsCalibrateOK());
}

// Sampling: the sixth good point accepts with CalibratePoints 5; the point
// accepted last adds nothing; a far point and a pen lift restart the sample.
TEST_F(HotkeyCalibrateTest, SampleAcceptance) {
    ASSERT_EQ(AddBoard(7, 0, 5, 100, 500), 0);
    g_stBoardInfo.nLeftHotkeyNum = 10;
    memset(&g_stRealHotkeyInfo, 0, sizeof(g_stRealHotkeyInfo));
    HotkeyCalibrate page;
    Open(page);
    Touch(page, {300, 1000}, 5);
    EXPECT_EQ(page.EffectivePoints(), 5);
    EXPECT_EQ(page.AdjustCount(), 0);
    page.OnWBClicked(320, 1010);
    EXPECT_EQ(page.AdjustCount(), 1) << "sixth point";
    EXPECT_EQ(page.Points()[0].x, (5 * 300 + 320) / 6);
    Touch(page, {310, 1200}, 10);  // within the jump of the accepted point
    EXPECT_EQ(page.EffectivePoints(), 0);
    Touch(page, {300, 9100}, 3);
    page.OnWBClicked(300 + 100, 9100);  // |dx| = offset: outside
    EXPECT_EQ(page.EffectivePoints(), 0);
    Touch(page, {300, 9100}, 3);
    page.ClearClickState();
    EXPECT_EQ(page.EffectivePoints(), 0);
    Touch(page, {300, 9100}, 6);
    EXPECT_TRUE(page.IsCalibrateOK());
    EXPECT_EQ(g_stRealHotkeyInfo.nHeight, 0) << "nominal size 0: no pitch, fields kept";
}

// Esc: the quit text for 21 paints, then the board leaves the calibrating
// state and the page closes without touching the key table. A close by the
// window manager ends the state too; either way only once.
TEST_F(HotkeyCalibrateTest, QuitAndCloseEndCalibratingOnce) {
    ASSERT_EQ(AddBoard(7, 0), 0);
    g_stBoardInfo.nLeftHotkeyNum = 10;
    memset(&g_stKeyInfo, 0, sizeof(g_stKeyInfo));
    g_stKeyInfo.X0[0] = 4242;
    {
        HotkeyCalibrate page;
        Open(page);
        page.StartCalibrateFlash();
        Touch(page, kEnds[0], 3);
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&page, &esc);
        EXPECT_TRUE(page.IsQuitting());
        for (int i = 0; i < 20; ++i) page.FlashCalibrate();
        EXPECT_EQ(Status(), COMSTATUS_CALIBRATE);
        EXPECT_TRUE(page.isVisible());
        Shot(page, "hotkeycal_quit.png");
        page.FlashCalibrate();
        Pump();
        EXPECT_FALSE(page.isVisible());
        EXPECT_EQ(Status(), COMSTATUS_NORMAL);
        EXPECT_EQ(gui_WidgetType, -1);
        EXPECT_FALSE(page.FlashTimer()->isActive());
        EXPECT_EQ(g_stKeyInfo.X0[0], 4242);
        // A second calibration of the board must not be ended by this page again.
        ASSERT_EQ(Pub_StartCalibrate(7), 0);
        page.close();
        EXPECT_EQ(Status(), COMSTATUS_CALIBRATE);
    }
    HotkeyCalibrate page;
    Open(page);
    page.close();  // the window manager's close
    EXPECT_EQ(Status(), COMSTATUS_NORMAL);
    EXPECT_EQ(gui_WidgetType, -1);
}

TEST_F(HotkeyCalibrateTest, Screenshots) {
    ASSERT_EQ(AddBoard(7, 0), 0);
    g_stBoardInfo.nLeftHotkeyNum = 10;
    g_stBoardInfo.nRightHotkeyNum = 10;
    g_stBoardInfo.nBottomHotkeyNum = 6;
    g_stBoardInfo.nHotkeyHeight = 100;
    g_stBoardInfo.nHotkeyWidth = 60;
    g_stBoardInfo.nHotkeyInterval = 20;
    HotkeyCalibrate page;
    Open(page);
    QImage img = Shot(page, "hotkeycal_first_target.png");
    const QPoint bar = page.TargetCorner(0);
    EXPECT_EQ(img.pixelColor(bar), QColor(Qt::green));
    Touch(page, kEnds[0], 6);
    Touch(page, kEnds[1], 6);
    Touch(page, kEnds[2], 3);
    img = Shot(page, "hotkeycal_right_strip_sampling.png");
    const QPoint r = page.TargetCorner(2);
    EXPECT_EQ(img.pixelColor(r + QPoint(5, 5)), QColor(Qt::yellow)) << "3 of 5 samples fill 36 px";
    EXPECT_NE(img.pixelColor(r + QPoint(50, 5)), QColor(Qt::yellow));
    Touch(page, kEnds[2], 3);
    Touch(page, kEnds[3], 6);
    Touch(page, kEnds[4], 6);
    Touch(page, kEnds[5], 6);
    ASSERT_TRUE(page.IsCalibrateOK());
    Shot(page, "hotkeycal_done.png");
    EXPECT_EQ(g_stRealHotkeyInfo.nHeight, 750);
}
