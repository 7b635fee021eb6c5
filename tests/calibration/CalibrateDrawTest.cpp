// The calibration page as drawn: target layout, pixel checks of the progress
// bar, the strip pictures and the dual-mode page before a board touched, and
// one PNG per state in tests/artifacts/ to look at.
#include "CalFixture.h"

namespace {
// Open builds a page in a given mode, Accept moves it to the wanted target, and PaintOnce returns
// the image that the tests probe or save.
class CalibrateDraw : public CalFixture {
protected:
    // The mode and gui_seqNo are set before the page is constructed and initialised. Without a
    // board, b is ignored and gui_seqNo keeps the -1 from SetUp.
    std::unique_ptr<Calibrate> Open(int mode, const BOARDSPEC& b, bool withBoard = true) {
        g_gui_nCalibrateMode = mode;
        if (withBoard) gui_seqNo = AddBoard(b);
        auto page = std::make_unique<Calibrate>();
        page->OnInitDialog();
        return page;
    }
    // Skips the sampling and hands finished points straight to the step method of the mode. The
    // Corvela question is asked only when mode is neither 1 nor 2. Points differ at each step: k =
    // 1 gives (3500, 3500), k = 9 gives (23500, 15500).
    static void Accept(Calibrate& p, int n, int mode) {
        for (int k = 1; k <= n; ++k) {
            const int x = 1000 + 2500 * k, y = 2000 + 1500 * k;
            if (mode == 1) p.FakeGotoNextPoint(x, y);
            else if (mode == 2) p.Fake4GotoNextPoint(x, y);
            else if (p.IsCorvelaBoard()) p.CorvelaGotoNextPoint(x, y);
            else p.GotoNextPoint(x, y);
        }
    }
    static bool IsColour(const QImage& img, int x, int y, QColor c) { return img.pixelColor(x, y) == c; }
    // Pixels in r that are not the background.
    static int Drawn(const QImage& img, const QRect& r, QColor background = Qt::black) {
        // QRect's right() and bottom() are the last pixels inside, so the loops include them: a 25
        // x 3 rectangle is 75 pixels. r must lie within the image, because pixelColor gives an
        // invalid colour outside it, which would count as drawn.
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) n += img.pixelColor(x, y) != background;
        return n;
    }
    // l, r and v fill left, right and level; checkKey is fixed at 1, and the sampling values keep
    // their defaults.
    static BOARDSPEC Strips(int type, int expressKey, int l, int r, int v) {
        BOARDSPEC b;
        b.boardType = type;
        b.expressKey = expressKey;
        b.checkKey = 1;
        b.left = l;
        b.right = r;
        b.level = v;
        return b;
    }
};

// The expected corners are target centres minus 10. Across, 1920 / 32 = 60 gives 50, and 31/32 of
// 1920 = 1860 gives 1850. Down, 1080 / 32 = 33.75 is cut to 33 and gives 23. The middle target is
// 960 - 10 and 540 - 10.
TEST_F(CalibrateDraw, TargetLayoutOnAFullHdPage) {
    auto page = Open(1, BOARDSPEC());
    EXPECT_EQ(page->NineTarget(1), QRect(50, 23, 20, 20));
    EXPECT_EQ(page->NineTarget(0), QRect(950, 530, 20, 20));
    EXPECT_EQ(page->NineTarget(5).topLeft(), QPoint(1850, 1036));
    EXPECT_EQ(page->GridTarget(0).topLeft(), QPoint(50, 23));
    EXPECT_EQ(page->GridTarget(9).topLeft(), QPoint(50, 530));
    // 1920 * 17 / 64 = 510 and 1080 * 17 / 64 = 286 after cutting the fraction; less 10 each,
    // (500, 276).
    EXPECT_EQ(page->GridTarget(6).topLeft(), QPoint(500, 276));  // 17/64 of the page
    EXPECT_EQ(page->NineLabel(0), QPoint(920, 581));
    EXPECT_EQ(page->NineLabel(11), QPoint(30, 245));
    EXPECT_EQ(page->GridLabel(0), QPoint(35, 79));
    const QImage img = page->PaintOnce();
    // Grid target 0: a circle in the square (50, 23)..(74, 47), its number inside.
    EXPECT_GT(Drawn(img, QRect(50, 23, 25, 3)), 0);
    // This corner box ends at (44, 14), short of the circle, so it shows that nothing spills
    // outside the target.
    EXPECT_EQ(Drawn(img, QRect(30, 0, 15, 15)), 0);
    EXPECT_GT(Drawn(img, QRect(58, 30, 8, 14)), 0);
    SaveArtifact(img, "calibrate-mode1-grid.png");
}

TEST_F(CalibrateDraw, ProgressBarIsThirtyPixelsAtHalfTheSamples) {
    auto page = Open(0, BOARDSPEC());
    // Clicks at one unchanged spot each count as a sample, so 25 of them are half of the default
    // 50.
    for (int i = 0; i < 25; ++i) page->OnWBClicked(5000, 6000);
    ASSERT_EQ(page->EffectivePoints(), 25);
    const QImage img = page->PaintOnce();
    const QPoint pos = page->NineLabel(0);
    // Half of a 60-pixel bar fills offsets 0 to 29: offset 29 is the last yellow column, and 30
    // must already be something else.
    EXPECT_TRUE(IsColour(img, pos.x() + 1, pos.y() + 5, Qt::yellow));
    EXPECT_TRUE(IsColour(img, pos.x() + 29, pos.y() + 5, Qt::yellow));
    EXPECT_FALSE(IsColour(img, pos.x() + 30, pos.y() + 5, Qt::yellow));
    EXPECT_TRUE(IsColour(img, pos.x() + 60, pos.y() + 5, Qt::green));  // the frame
    SaveArtifact(img, "calibrate-mode0-sampling.png");
}

TEST_F(CalibrateDraw, StripTargetShowsTheBuiltInPictureAlternatingWithTheBasicOne) {
    auto page = Open(0, Strips(0, 1, 1, 1, 1));
    // Nine accepted points take this board past the screen targets to 11, the upper end of the
    // left strip.
    Accept(*page, 9, 0);
    ASSERT_EQ(page->PaintCount(), 11);
    EXPECT_EQ(page->PicturePath(1), ":/images/hotkey/");  // no picture of its own: the built-in one
    const QRect t2 = page->NineTarget(2);
    const QPoint at(t2.left() - 150, t2.bottom() + 50);
    QImage img = page->PaintOnce();
    const QImage up(":/images/calLUp.png"), basic(":/images/basicCal.png");
    // A picture missing from the resources would make the colour comparison below meaningless, so
    // the test stops here.
    ASSERT_FALSE(up.isNull());
    EXPECT_EQ(img.pixelColor(at + QPoint(16, 16)), up.pixelColor(16, 16));  // the red end mark
    // The literal colour pins the built-in picture itself, beyond the page merely matching the
    // resource.
    EXPECT_EQ(img.pixelColor(at + QPoint(16, 16)), QColor(230, 40, 40));
    SaveArtifact(img, "calibrate-strip-left-upper.png");
    // The flash step is called directly instead of waiting for a timer; ten calls bring up the
    // basic picture.
    for (int i = 0; i < 10; ++i) page->FlashCalibrate();
    img = page->PaintOnce();
    EXPECT_EQ(img.pixelColor(at + QPoint(16, 16)), basic.pixelColor(16, 16));
    SaveArtifact(img, "calibrate-strip-basic.png");
    // 11 and 12 are the two ends of the left strip, so two more points lead to 13.
    Accept(*page, 2, 0);  // on to the right strip
    SaveArtifact(page->PaintOnce(), "calibrate-strip-right-upper.png");
}

TEST_F(CalibrateDraw, DualModeBeforeTheFirstTouchDrawsOnlyTargets) {
    g_stCfgCommon.DUAL = 3;
    g_gui_nBoardPosition = 1;
    BOARDSPEC ccd;
    ccd.boardType = 3;
    // The board goes into the pool without touching gui_seqNo, so the page opens with a board
    // present but none chosen.
    AddBoard(ccd);
    auto page = Open(0, BOARDSPEC(), false);
    ASSERT_EQ(gui_seqNo, -1);
    page->OnWBClicked(5000, 6000);  // no board chosen yet: nothing sampled
    const QImage img = page->PaintOnce();
    // The page covers one half of the 1920-pixel screen.
    EXPECT_EQ(img.width(), 960);
    const QRect c = page->NineTarget(0);
    EXPECT_EQ(Drawn(img, QRect(c.left() - 90, c.top() + 40, 500, 280)), 0);  // no texts
    EXPECT_EQ(Drawn(img, page->NineTarget(9)), 0);                         // not the CCD targets
    EXPECT_GT(Drawn(img, c), 0);
    SaveArtifact(img, "calibrate-dual-left-half.png");
}

// Each row is a mode, a manufacture value, a board and the number of points accepted before
// painting. Apart from the Corvela check, the pictures are for the eye; no pixels are tested.
TEST_F(CalibrateDraw, StatesToLookAt) {
    struct STATE {
        const char* file;
        int mode;
        int manufacture;
        BOARDSPEC board;
        int steps;
    } states[] = {
        {"calibrate-mode0-first.png", 0, 1, BOARDSPEC(), 0},
        {"calibrate-mode0-labels.png", 0, 1, BOARDSPEC(), 5},
        {"calibrate-mode0-ccd.png", 0, 1, Strips(3, 0, 0, 0, 0), 9},
        {"calibrate-mode0-ar3-centre.png", 0, 1, Strips(2, 3, 1, 1, 1), 14},
        {"calibrate-mode0-level-strip.png", 0, 1, Strips(0, 1, 0, 0, 1), 9},
        {"calibrate-mode1-labels.png", 1, 1, Strips(0, 1, 1, 1, 1), 12},
        {"calibrate-mode1-strip.png", 1, 1, Strips(0, 1, 1, 1, 1), 22},
        {"calibrate-mode2-four.png", 2, 1, BOARDSPEC(), 2},
        {"calibrate-corvela.png", 0, 22, BOARDSPEC(), 3},
        {"calibrate-corvela-keys.png", 0, 23, Strips(0, 1, 5, 5, 0), 9},
    };
    for (const STATE& s : states) {
        SCOPED_TRACE(s.file);
        // Open adds its board under the same comNo each time, so the pool is emptied between rows.
        Pool_ResetForTest();
        g_stCfgCommon.manufacture = s.manufacture;
        auto page = Open(s.mode, s.board);
        // Accept picks its step method by this answer, so a wrong one would send the mode 0 rows
        // down another path.
        EXPECT_EQ(page->IsCorvelaBoard(), s.manufacture == 22 || s.manufacture == 23);
        Accept(*page, s.steps, s.mode);
        // One sample on the current target, so the picture shows a target in progress.
        page->OnWBClicked(9000, 9000);
        SaveArtifact(page->PaintOnce(), s.file);
    }
}

TEST_F(CalibrateDraw, SuccessTextsAndTheNoDriverParameters) {
    g_strForceKey.hotkeyFlag = 0;
    auto page = Open(2, BOARDSPEC());
    // Mode 2 is complete after four points.
    Accept(*page, 4, 2);
    ASSERT_TRUE(page->IsCalibrateOK());
    g_gui_bNoDriverCalibrate = 1;
    const int params[4] = {4096, 4100, -12, 30};
    page->SetAutoCalParams(params);
    const QRect c = page->NineTarget(0);
    const QImage img = page->PaintOnce();
    // Both text boxes start 90 pixels left of the centre target; the kx line is sought 60 pixels
    // below text 103.
    EXPECT_GT(Drawn(img, QRect(c.left() - 90, c.top() + 112, 300, 22)), 0);  // text 103
    EXPECT_GT(Drawn(img, QRect(c.left() - 90, c.top() + 172, 300, 22)), 0);  // the kx line
    SaveArtifact(img, "calibrate-done-103-kx.png");
    // Stopped before the flag returns to 0, so the timer cannot fire under the changed flag.
    page->SaveTimer()->stop();
    g_gui_bNoDriverCalibrate = 0;
}

// The language is set before the page opens. The strip and quit pictures come from the same page,
// the second after SetQuitFlag(1), and their wording is left to the eye.
TEST_F(CalibrateDraw, ChineseTexts) {
    g_nLanguage = 2;
    g_strLangCode = "CHS";
    auto page = Open(0, Strips(0, 1, 1, 1, 1));
    Accept(*page, 9, 0);
    page->OnWBClicked(9000, 9000);
    SaveArtifact(page->PaintOnce(), "calibrate-chinese-strip.png");
    page->SetQuitFlag(1);
    SaveArtifact(page->PaintOnce(), "calibrate-chinese-quit-102.png");
    g_strLangCode = "ENG";
}
}  // namespace
