// Crossings of top/bottom lines with the paired right/left group.
#include "EngineFixture.h"

namespace {

// Each test puts hand-made lines straight into the line list of slot 0, has BuildCrossings cross
// them and checks what was stored. The layout is four-sided and finished in work mode 2, the one
// mode here that yields crossings. A crossing holds indexes into the line list, so the order in
// which a test adds its lines fixes the numbers it expects.
class CCrossTest : public CEngineTest {
protected:
    void SetUp() override {
        CEngineTest::SetUp();
        CBaseInfo& b = Summary(2, 2, 10, 10, 4);
        ASSERT_EQ(1, b.FinishSet(0, 2));
    }
    // A vertical line at x (top/bottom receivers) or a horizontal one at y.
    static void V(int group, int x, int kind = 4) { g_cLinesInfo[0].AddLine(0, group, kind, x, 0, x, 32767); }
    static void H(int group, int y, int kind = 4) { g_cLinesInfo[0].AddLine(0, group, kind, 0, y, 32767, y); }
};

TEST_F(CCrossTest, PairedGroupsCross) {
    V(1, 1000);
    H(5, 2000);
    H(6, 3000);   // group 6 pairs with 2 only
    // Merged lines take no part, so this one does not cross group 6 above.
    V(2, 5000, LINE_KIND_MERGED);
    H(4, 4000);
    V(0, 7000);
    CCrossInfo& c = g_cCrossInfo[0];
    c.BuildCrossings();
    // Left are group 1 with 5 and group 0 with 4; the colour is the top/bottom group.
    ASSERT_EQ(2, c.m_nCrossNum);
    EXPECT_EQ(1000, c.m_astCross[0].x);
    EXPECT_EQ(2000, c.m_astCross[0].y);
    EXPECT_EQ(1, c.m_astCross[0].colour);
    EXPECT_EQ(0, c.m_astCross[0].lineA);
    EXPECT_EQ(1, c.m_astCross[0].lineB);
    EXPECT_EQ(0, c.m_astCross[1].colour);
    EXPECT_EQ(1, c.m_anColourNum[0]);
    EXPECT_EQ(1, c.m_nMaxColour);   // the first colour to reach the best count
}

TEST_F(CCrossTest, AtMost240) {
    for (int i = 0; i < 16; ++i) V(1, 1000 + 100 * i);
    for (int i = 0; i < 16; ++i) H(5, 1000 + 100 * i);
    CCrossInfo& c = g_cCrossInfo[0];
    c.BuildCrossings();
    EXPECT_EQ(CROSS_MAX, c.m_nCrossNum);
    // 16 x 16 lines would give 256 crossings. The second line runs fastest, so 240 is 15 full
    // rows, ending with vertical 14 and horizontal 15.
    EXPECT_EQ(14, c.m_astCross[239].lineA);
    EXPECT_EQ(16 + 15, c.m_astCross[239].lineB);
}

TEST_F(CCrossTest, ParallelLinesGiveNoCrossing) {
    g_cLinesInfo[0].AddLine(0, 1, 4, 0, 0, 10000, 10000);
    g_cLinesInfo[0].AddLine(0, 5, 4, 0, 5000, 10000, 15000);
    g_cLinesInfo[0].AddLine(0, 5, 4, 0, 5000, 0, 5000);   // both points the same: no line at all
    g_cLinesInfo[0].AddLine(0, 5, 4, 32767, 0, 0, 32767);
    CCrossInfo& c = g_cCrossInfo[0];
    c.BuildCrossings();
    ASSERT_EQ(1, c.m_nCrossNum);
    EXPECT_EQ(3, c.m_astCross[0].lineB);
    EXPECT_NEAR(16383, c.m_astCross[0].x, 1);
    int x = 7, y = 7;
    EXPECT_EQ(0, IREngine_Intersect(0, 0, 10, 10, 0, 5, 10, 15, &x, &y));
    EXPECT_EQ(1, IREngine_Intersect(0, 0, 1000, 1000, 0, 1000, 1000, 0, &x, &y));
    EXPECT_NEAR(500, x, 1);
    EXPECT_NEAR(500, y, 1);
}

TEST_F(CCrossTest, MarkCrossUsedRaisesBothLines) {
    V(1, 1000);
    H(5, 2000);
    CCrossInfo& c = g_cCrossInfo[0];
    c.BuildCrossings();
    EXPECT_EQ(1, c.MarkCrossUsed(0));
    EXPECT_EQ(1, c.m_astCross[0].used);
    EXPECT_EQ(1, g_cLinesInfo[0].m_astLines[0].useCount);
    EXPECT_EQ(1, g_cLinesInfo[0].m_astLines[1].useCount);
    // Index 0 is the sole crossing; a negative slot refuses even that.
    EXPECT_EQ(0, c.MarkCrossUsed(1));
    EXPECT_EQ(0, c.MarkCrossUsed(-1));
    c.m_nSlot = -1;
    EXPECT_EQ(0, c.MarkCrossUsed(0));
}

TEST_F(CCrossTest, OtherWorkModesHaveNoCrossings) {
    V(1, 1000);
    H(5, 2000);
    for (int mode : {1, 3, 7, 8}) {
        g_cCrossInfo[0].m_stHeader.workMode = mode;
        g_cCrossInfo[0].BuildCrossings();
        EXPECT_EQ(0, g_cCrossInfo[0].m_nCrossNum) << mode;
    }
}
}  // namespace
