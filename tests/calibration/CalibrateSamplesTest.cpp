// The calibration page's sampling of raw points: the running mean, the offset
// window, the jump test, the settling discard, pen lifts, x = 0 samples, and
// the board choice in dual mode.
#include "CalFixture.h"

namespace {
class CalibrateSamples : public CalFixture {
protected:
    void Open(const BOARDSPEC& b = BOARDSPEC()) {
        gui_seqNo = AddBoard(b);
        ASSERT_GE(gui_seqNo, 0);
        page.reset(new Calibrate());
        page->OnInitDialog();
    }
    // n samples around (x, y), alternating -d and +d on both axes.
    void Feed(int n, int x, int y, int d = 0) {
        for (int i = 0; i < n; ++i) page->OnWBClicked(x + (i % 2 ? d : -d), y + (i % 2 ? d : -d));
    }
    std::unique_ptr<Calibrate> page;
};

TEST_F(CalibrateSamples, FiftyOneSamplesInsideTheWindowMakeOnePoint) {
    Open();
    Feed(50, 5000, 6000, 1199 / 2);
    EXPECT_EQ(page->AdjustCount(), 0);
    EXPECT_EQ(page->EffectivePoints(), 50);
    EXPECT_TRUE(page->IsSampling());
    page->OnWBClicked(5000, 6000);  // the 51st triggers the step
    EXPECT_EQ(page->AdjustCount(), 1);
    EXPECT_EQ(page->EffectivePoints(), 0);
    // The mean of every kept sample, the first included: 25 x -599, 25 x +599, one exact.
    EXPECT_EQ(page->Points()[0].x, 5000);
    EXPECT_EQ(page->Points()[0].y, 6000);
    EXPECT_EQ(page->OldPoint(), QPoint(page->Points()[0].x, page->Points()[0].y));
}

TEST_F(CalibrateSamples, OffsetWindowEdges) {
    struct CASE {
        const char* name;
        int dx, dy;
        bool kept;
    } cases[] = {
        {"1199 on x", 1199, 0, true},   {"1199 on y", 0, 1199, true},     {"1200 on x", 1200, 0, false},
        {"1200 on y", 0, 1200, false},  {"-1200 on x", -1200, 0, false},  {"-1199 on both", -1199, -1199, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        Pool_ResetForTest();
        Open();
        Feed(10, 5000, 6000);
        page->OnWBClicked(5000 + c.dx, 6000 + c.dy);
        EXPECT_EQ(page->EffectivePoints(), c.kept ? 11 : 0);
        // Outside the window the next point starts a new sample at its own place.
        page->OnWBClicked(9000, 9000);
        if (!c.kept) {
            EXPECT_EQ(page->EffectivePoints(), 1);
            EXPECT_EQ(page->EffectivePoint(), QPoint(9000, 9000));
        }
    }
}

TEST_F(CalibrateSamples, JumpFromThePreviousTarget) {
    struct CASE {
        int x, y;
        bool accepted;
    } cases[] = {{1200, 1299, false}, {1200, 1300, true}, {800, 700, true}, {1000, 1000, false}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        Pool_ResetForTest();
        Open();
        Feed(51, 1000, 1000);  // the first target's point is (1000, 1000)
        ASSERT_EQ(page->AdjustCount(), 1);
        ASSERT_EQ(page->OldPoint(), QPoint(1000, 1000));
        Feed(51, c.x, c.y);
        EXPECT_EQ(page->AdjustCount(), c.accepted ? 2 : 1);
    }
}

TEST_F(CalibrateSamples, ZeroXIsNeverKept) {
    Open();
    Feed(20, 5000, 6000);
    page->OnWBClicked(0, 6000);  // outside the window: restarts the sample
    EXPECT_EQ(page->EffectivePoints(), 0);
    // A sample of x = 0 at the start of a target: its next point starts afresh.
    Pool_ResetForTest();
    Open();
    for (int i = 0; i < 200; ++i) page->OnWBClicked(0, 6000);
    page->OnWBClicked(5, 6000);
    EXPECT_EQ(page->AdjustCount(), 0);  // each x = 0 sample leaves the target unstarted
    EXPECT_EQ(page->EffectivePoints(), 1);
}

TEST_F(CalibrateSamples, BoardsWithASupportAreaSettleFirst) {
    g_stWbHskInfo.supportArea = 1;
    Open();
    Feed(50, 5000, 6000);  // all dropped
    EXPECT_EQ(page->EffectivePoints(), 0);
    Feed(50, 5000, 6000);
    EXPECT_EQ(page->EffectivePoints(), 50);
    Feed(1, 5000, 6000);
    EXPECT_EQ(page->AdjustCount(), 1);
}

TEST_F(CalibrateSamples, PenLiftDiscardsTheSample) {
    Open();
    Feed(40, 5000, 6000);
    page->ClearClickState();
    EXPECT_EQ(page->EffectivePoints(), 0);
    Feed(50, 5000, 6000);
    EXPECT_EQ(page->AdjustCount(), 0);
    Feed(1, 5000, 6000);
    EXPECT_EQ(page->AdjustCount(), 1);
}

TEST_F(CalibrateSamples, DualModeTakesTheFirstBoardThatTouches) {
    g_stCfgCommon.DUAL = 3;
    g_gui_nBoardPosition = 1;
    BOARDSPEC a, b;
    b.sn = "SN-B";
    b.calPoints = 5;
    AddBoard(a, 601);
    const int seqB = AddBoard(b, 602);
    page.reset(new Calibrate());
    page->OnInitDialog();
    EXPECT_EQ(gui_seqNo, -1);
    EXPECT_EQ(page->PageWidth(), 960);
    g_nCurrentSeqNo = -1;
    Feed(100, 5000, 6000);  // no board chosen: nothing indexes the pool
    EXPECT_EQ(page->AdjustCount(), 0);
    page->PaintOnce();
    g_nCurrentSeqNo = seqB;
    Feed(6, 5000, 6000);
    EXPECT_EQ(gui_seqNo, seqB);
    EXPECT_EQ(page->AdjustCount(), 1);  // board B's limits: more than 5 samples
    // The board leaves the pool: points are dropped, no stale slot is read.
    g_cPool.RemoveFromPool(602);
    Feed(20, 7000, 8000);
    EXPECT_EQ(page->AdjustCount(), 1);
}

TEST_F(CalibrateSamples, ModeOfTheAcceptedPointRunsItsTable) {
    for (int mode : {0, 1, 2, 7}) {
        SCOPED_TRACE(mode);
        Pool_ResetForTest();
        g_gui_nCalibrateMode = mode;
        Open();
        Feed(51, 5000, 6000);
        EXPECT_EQ(page->AdjustCount(), mode == 7 ? 0 : 1);
        EXPECT_EQ(page->PaintCount(), mode == 2 ? 3 : (mode == 7 ? 0 : 1));
    }
}
}  // namespace
