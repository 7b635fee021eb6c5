// Blocked light lines from hand-set change percentages.
#include "EngineFixture.h"

namespace {

// Tests write change percentages directly into receiver records, call RefreshAll and inspect the
// lines it makes from the runs of blocked senders. A line goes from the receiver to a far end,
// which is the mean of the sender positions weighted by their percentages. The lines then feed the
// group counts, the estimate of points and the use limits. Sender positions and percentages must
// therefore be in place before RefreshAll, and no frame data or baseline is involved.
class CLinesTest : public CEngineTest {
protected:
    // Four-sided frame, tb 4 / rl 2 (receivers: top 0-3, right 4-5, bottom 6-9,
    // left 10-11), every window 10 senders; senders along x every 1000 units.
    CBaseInfo& Board(int mode = 2) {
        CBaseInfo& b = Summary(4, 2, 20, 20, 10);
        for (int s = 0; s < 80; ++s) {
            b.m_anSndXY[s][0] = 1000 * (s % 20);
            b.m_anSndXY[s][1] = 30000;
        }
        EXPECT_EQ(1, b.FinishSet(0, mode == 2 ? 2 : mode));
        return b;
    }
    // Fills the window from its first sender; k is an index into the window, not a sender number.
    // The changed flag is set by hand too, because no frame passes through to set it.
    static void Pct(int r, std::vector<int> v) {
        RCVINFO& rc = g_cBaseInfo[0].m_astRcv[r];
        for (size_t k = 0; k < v.size(); ++k) rc.pct[k] = v[k];
        rc.changed = 1;
    }
};

// Kind 1 is a run touching the first sender of the window, 2 one touching the last, 3 the wide
// plateau and 4 an ordinary run inside. In the first case the weights 10, 40, 50, 45 and 12 add up
// to 157, and the far x is 323000 / 157, cut to 2057.
TEST_F(CLinesTest, RunStopsFirstLastAndKind) {
    const struct {
        const char* what;
        std::vector<int> pct;
        int peaks;
        int kind;
        int a, b;   // stops the far end is weighted over
    } cases[] = {
        {"fall by more than the tolerance stops", {10, 40, 50, 45, 12, 5, 0, 0, 0, 0}, 1, 4, 0, 4},
        {"plateau of seven", {0, 60, 60, 60, 60, 60, 60, 60, 0, 0}, 1, 3, 0, 8},
        {"run from the first sender", {70, 60, 20, 0, 0, 0, 0, 0, 0, 0}, 1, 1, 0, 2},
        {"run to the last sender", {0, 0, 0, 0, 0, 0, 0, 0, 50, 60}, 1, 2, 7, 9},
        {"dip of less than 15 is one peak", {0, 50, 40, 50, 0, 0, 0, 0, 0, 0}, 1, 4, 0, 4},
        {"two runs", {0, 80, 0, 0, 0, 0, 70, 0, 0, 0}, 2, 4, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IREngine_ResetAll();
        CBaseInfo& b = Board();
        Pct(0, c.pct);
        CLinesInfo& l = g_cLinesInfo[0];
        l.RefreshAll();
        ASSERT_EQ(c.peaks, l.m_nLineNum);
        const LINEINFO& line = l.m_astLines[0];
        EXPECT_EQ(c.kind, line.kind);
        EXPECT_EQ(b.m_astRcv[0].group, line.group);
        double w = 0, fx = 0, fy = 0;
        for (int k = c.a; k <= c.b; ++k) w += c.pct[k];
        for (int k = c.a; k <= c.b; ++k) fx += 1000.0 * k * c.pct[k] / w;
        for (int k = c.a; k <= c.b; ++k) fy += 30000.0 * c.pct[k] / w;
        // The sums stay in double and are cut to int once, at the end; rounding each term would
        // shift the result.
        EXPECT_EQ(static_cast<int>(fx), line.farX);
        EXPECT_EQ(static_cast<int>(fy), line.farY);
    }
}

TEST_F(CLinesTest, PointEstimateAndUseLimits) {
    CLinesInfo& l = g_cLinesInfo[0];
    Board();
    const int counts[8] = {3, 3, 1, 0, 2, 2, 0, 0};
    memcpy(l.m_anGroupLines, counts, sizeof(counts));
    // Two groups hold 3 lines, so the estimate is 3.
    EXPECT_EQ(3, l.GetActPointNum());
    EXPECT_EQ(0, l.GetMainGroup());   // groups 0 and 4 do not both hold 3; group 0 does
    const int counts2[8] = {0, 2, 0, 0, 0, 2, 0, 0};
    memcpy(l.m_anGroupLines, counts2, sizeof(counts2));
    EXPECT_EQ(2, l.GetActPointNum());
    EXPECT_EQ(1, l.GetMainGroup());
    // lines: two on receiver 0 (group 1), one on receiver 4 (group 5)
    Pct(0, {0, 80, 0, 0, 0, 0, 70, 0, 0, 0});
    Pct(4, {0, 80, 0, 0, 0, 0, 0, 0, 0, 0});
    l.RefreshAll();
    EXPECT_EQ(2, l.m_anGroupLines[1]);
    EXPECT_EQ(1, l.m_anGroupLines[5]);
    // Group 1 alone holds 2 lines, which is not enough for an estimate of 2.
    EXPECT_EQ(1, l.GetActPointNum());
    const int limits[8] = {2, 1, 2, 2, 2, 1, 2, 2};
    // Groups 1 and 5 hold at least as many lines as there are points, so each of their lines
    // serves once; lines of the empty groups could serve twice.
    for (int g = 0; g < 8; ++g) EXPECT_EQ(limits[g], l.m_anUseLimit[g]) << "group " << g;
    EXPECT_TRUE(l.IsLineUsable(0));
    l.m_astLines[0].useCount = 1;
    // One use reaches the limit of group 1. Index 3 below is just past the three lines built.
    EXPECT_FALSE(l.IsLineUsable(0));
    EXPECT_FALSE(l.IsLineUsable(3));
    EXPECT_FALSE(l.IsLineUsable(-1));
}

TEST_F(CLinesTest, SameBundleSeenFromBothEndsIsMerged) {
    CBaseInfo& b = Board();
    // receiver 0 (top, group 1) and receiver 7 (bottom, opposite top 2, group 1)
    ASSERT_EQ(b.m_astRcv[0].group, b.m_astRcv[7].group);
    b.m_astRcv[0].x = 1000, b.m_astRcv[0].y = 0;
    b.m_astRcv[7].x = 1200, b.m_astRcv[7].y = 30000;
    b.SetRcvInfo(b.m_astRcv[7]);
    // Working on a copy keeps position and group while the window moves; it still spans 10
    // senders, so the percentages keep their places.
    RCVINFO r7 = b.m_astRcv[7];
    r7.firstSnd = 40, r7.lastSnd = 49;   // top senders
    b.SetRcvInfo(r7);
    for (int s = 40; s < 50; ++s) b.m_anSndXY[s][0] = 1000 + 100 * (s - 40), b.m_anSndXY[s][1] = 0;
    for (int s = 0; s < 10; ++s) b.m_anSndXY[s][0] = 1200 + 100 * s;
    // The far end is x = (90 * 1200 + 40 * 1300) / 130 = 1230, only 30 from receiver 7 at 1200.
    // The other line ends at 1030, 30 from receiver 0.
    Pct(0, {90, 40, 0, 0, 0, 0, 0, 0, 0, 0});   // kind 1, far end near receiver 7
    Pct(7, {90, 40, 0, 0, 0, 0, 0, 0, 0, 0});   // kind 1, far end near receiver 0
    CLinesInfo& l = g_cLinesInfo[0];
    l.RefreshAll();
    ASSERT_EQ(2, l.m_nLineNum);
    EXPECT_EQ(1, l.m_astLines[0].kind);
    // The later line stays in the list under the merged kind, so indexes do not shift, but it
    // drops out of the active and group counts.
    EXPECT_EQ(LINE_KIND_MERGED, l.m_astLines[1].kind);
    EXPECT_EQ(1, l.m_nActLineNum);
    EXPECT_EQ(1, l.m_anGroupLines[1]);
    EXPECT_FALSE(l.IsLineUsable(1));
}

TEST_F(CLinesTest, TwoSidedLinesAreBuiltButNotCounted) {
    CBaseInfo& b = Summary(4, 0, 20, 0, 10);
    for (int s = 0; s < 40; ++s) b.m_anSndXY[s][0] = 1000 * s;
    ASSERT_EQ(1, b.FinishSet(0, 1));
    ASSERT_EQ(1, b.m_stHeader.workMode);
    // a long run: the side lines of its shoulders and the run itself
    Pct(0, {0, 40, 60, 60, 60, 60, 60, 60, 40, 0});
    Pct(1, {0, 80, 0, 0, 0, 0, 0, 0, 0, 0});
    CLinesInfo& l = g_cLinesInfo[0];
    l.RefreshAll();
    EXPECT_GE(l.m_nLineNum, 2);
    // Group 0 here is just the value the lines carry; even its own count stays 0 below.
    for (int i = 0; i < l.m_nLineNum; ++i) EXPECT_EQ(0, l.m_astLines[i].group);
    for (int g = 0; g < 8; ++g) EXPECT_EQ(0, l.m_anGroupLines[g]);
    EXPECT_EQ(0, l.GetActPointNum());
    // the same line twice is kept once
    const int n = l.m_nLineNum;
    const LINEINFO& x = l.m_astLines[0];
    l.AddLine(0, x.group, x.kind, x.rcvX, x.rcvY, x.farX, x.farY);
    EXPECT_EQ(n, l.m_nLineNum);
}

TEST_F(CLinesTest, Caps) {
    Board();
    CLinesInfo& l = g_cLinesInfo[0];
    // one receiver with more than 30 peaks keeps 30; 64 lines from runs at most
    std::vector<int> comb(10, 0);
    // Five separate peaks on each of 12 receivers make 60 lines, still under the limit for runs.
    for (int r = 0; r < 12; ++r) Pct(r, {80, 0, 80, 0, 80, 0, 80, 0, 80, 0});
    l.RefreshAll();
    EXPECT_EQ(60, l.m_nLineNum);
    // Each line has its own x, so none is a repeat; the list simply stops growing when full.
    for (int k = 0; k < 40; ++k) l.AddLine(0, 1, 4, k, 0, k, 100);
    EXPECT_EQ(LINES_MAX, l.m_nLineNum);
}
}  // namespace
