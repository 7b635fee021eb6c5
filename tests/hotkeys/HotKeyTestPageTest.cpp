// The hotkey and touch test page: the background of an uncalibrated and a
// calibrated board, touch and pen points, a hotkey press, the pen tray, the
// strip flag, and the close paths ending the boards' test state once.
#include "PagesFixture.h"
#include "calibration/HotKeyTest.h"
#include "pipeline/Pipeline.h"

#include <QKeyEvent>

namespace {
class HotKeyTestPage : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        ASSERT_EQ(AddBoard(3, 0), 0);
        g_gui_nTestComNo = 3;
        g_strForceKey.hotkeyFlag = 1;
        g_stCfgCommon.frequencetimes = 1;
        HOTKEYINFO& h = g_cPool.HotInfo[0];
        h.nKeyType = 0;
        h.nHasLeftKey = 8;
        h.nHasRightKey = 8;
        h.nHasLevelKey = 5;
        h.nHeight = 750;
        h.nInterval = 150;
        h.nLeftL = 75, h.nLeftT = 625, h.nLeftR = 525, h.nLeftB = 1375;
        Pub_StartTestMode();
    }
    void Open(HotKeyTest& page) {
        page.setWindowFlags(Qt::FramelessWindowHint);
        page.setGeometry(0, 0, g_nMainScreenX, g_nMainScreenY);
        page.DrawTestBackground();
        page.show();
        Pump();  // exposed: repaints paint at once
    }
    static TESTPOINTINFO Point(int penID, int penType, int px, int py) {
        TESTPOINTINFO p;
        memset(&p, 0, sizeof(p));
        p.penID = penID;
        p.penType = penType;
        p.OrgX = px * 32, p.OrgY = py * 42;
        p.pixX = px, p.pixY = py;
        return p;
    }
    static bool AnyRed(const QImage& img) {
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (img.pixelColor(x, y) == QColor(255, 0, 0)) return true;
        return false;
    }
};
}  // namespace

// Uncalibrated: text 160 in red and no dots, but every text.
TEST_F(HotKeyTestPage, UncalibratedShowsNoDots) {
    HotKeyTest page;
    Open(page);
    EXPECT_FALSE(page.IsCalibrated());
    EXPECT_EQ(gui_WidgetType, 2);
    page.drawAdjustPointImage(3, 0, Point(0, 1, 700, 650));
    const QImage img = Shot(page, "hotkeytest_uncalibrated.png");
    EXPECT_NE(img.pixelColor(700, 650), QColor(Qt::red));
    EXPECT_TRUE(AnyRed(img)) << "text 160";
    // The left strip picture is drawn (key 0 at y = H/8).
    EXPECT_EQ(page.PageImage().pixelColor(10, 768 / 8 + 10), QColor(221, 160, 221));
}

// Calibrated: dots in the pen's colour (pen 5 -> green, row 5), a hotkey
// press with its dot, the pen tray line; the strip flag 0 hides the strips.
TEST_F(HotKeyTestPage, CalibratedDotsPressAndPenTray) {
    g_cPool.CalInfo[0].IsCalibrateOK = 1;
    HotKeyTest page;
    Open(page);
    ASSERT_TRUE(page.IsCalibrated());
    page.drawAdjustPointImage(3, 0, Point(0, 1, 700, 650));
    page.drawAdjustPointImage(3, 0, Point(5, 1, 720, 660));
    EXPECT_EQ(page.PageImage().pixelColor(700, 650), QColor(Qt::red));
    EXPECT_EQ(page.PageImage().pixelColor(720, 660), QColor(Qt::green));
    EXPECT_GT(page.TouchRowY(5), page.TouchRowY(1));
    Shot(page, "hotkeytest_dots.png");
    TESTBUTTONINFO b{2, 0, 225, 375, 0, 0};
    page.drawLeftKeyImage(b);
    const int side = (3 * 768 / 4) / (8 + 2);
    // offX 225 of a 450 wide key, offY 375 of 750: the middle of key 2.
    EXPECT_EQ(page.PageImage().pixelColor(4 + 15, (4 + side) * 2 + 768 / 8 + side / 2), QColor(255, 0, 0));
    Shot(page, "hotkeytest_press.png");
    TESTPOINTINFO tray = Point(0, 10, 0, 0);
    tray.parm1 = 0x1a;
    tray.parm2 = 0x35;
    page.drawAdjustPointImage(3, 0, tray);
    Shot(page, "hotkeytest_pen_tray.png");

    g_strForceKey.hotkeyFlag = 0;
    page.DrawTestBackground();
    EXPECT_EQ(page.PageImage().pixelColor(10, 768 / 8 + 10), QColor(100, 100, 100)) << "no strip picture";
}

// A pen board: pen id 2's text sits 20 px below pen id 1's.
TEST_F(HotKeyTestPage, PenRowsOfPenTwoMoveDown) {
    g_cPool.ConInfo[0].boardType = 1;
    g_cPool.CalInfo[0].IsCalibrateOK = 1;
    HotKeyTest page;
    Open(page);
    const int ye = 5 * (768 / 8);
    page.drawAdjustPointImage(3, 1, Point(1, 1, 100, 100));
    // band of pen 1 at Ye - 20 (outline white at y - 20)
    EXPECT_EQ(page.PageImage().pixelColor(3 * 1024 / 8 + 300, ye - 40), QColor(255, 255, 255));
    EXPECT_NE(page.PageImage().pixelColor(3 * 1024 / 8 + 300, ye - 20), QColor(255, 255, 255));
    page.drawAdjustPointImage(3, 1, Point(2, 1, 120, 100));
    EXPECT_EQ(page.PageImage().pixelColor(3 * 1024 / 8 + 300, ye - 20), QColor(255, 255, 255));
    EXPECT_EQ(page.PageImage().pixelColor(100, 100), QColor(255, 0, 0));
    EXPECT_EQ(page.PageImage().pixelColor(120, 100), QColor(0, 255, 0));
}

// Esc and a window-manager close both end test mode, once.
TEST_F(HotKeyTestPage, ClosePathsEndTestModeOnce) {
    {
        HotKeyTest page;
        Open(page);
        EXPECT_EQ(g_cPool.ConInfo[0].comStatus, COMSTATUS_TEST);
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&page, &esc);
        EXPECT_FALSE(page.isVisible());
        EXPECT_EQ(g_cPool.ConInfo[0].comStatus, COMSTATUS_NORMAL);
        EXPECT_EQ(gui_WidgetType, -1);
        EXPECT_FALSE(page.FocusTimer()->isActive());
        Pub_StartTestMode();
        page.close();
        EXPECT_EQ(g_cPool.ConInfo[0].comStatus, COMSTATUS_TEST) << "ended once only";
    }
    HotKeyTest page;
    Open(page);
    page.close();
    EXPECT_EQ(g_cPool.ConInfo[0].comStatus, COMSTATUS_NORMAL);
}

// No valid pool slot: the page draws its texts and no board data.
TEST_F(HotKeyTestPage, NoBoardSlot) {
    gui_seqNo = -1;
    HotKeyTest page;
    Open(page);
    page.drawAdjustPointImage(3, 0, Point(0, 1, 10, 10));
    page.drawLeftKeyImage(TESTBUTTONINFO{1, 0, 1, 1, 0, 0});
    EXPECT_FALSE(page.IsCalibrated());
}
