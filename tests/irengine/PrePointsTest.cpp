// Candidate points, tracking, output to the pipeline and the test tables.
#include "EngineFixture.h"

namespace {

class CPrePointsTest : public CEngineTest {
protected:
    void SetUp() override {
        CEngineTest::SetUp();
        CBaseInfo& b = Summary(2, 2, 10, 10, 4);
        b.SetRcvInfo(Rcv(0, 0, 3, 1000, 0));       // first top receiver
        b.SetRcvInfo(Rcv(1, 0, 3, 31000, 0));      // last top receiver
        b.SetRcvInfo(Rcv(2, 0, 3, 32767, 1500));   // first right receiver
        b.SetRcvInfo(Rcv(3, 0, 3, 32767, 31000));  // last right receiver
        ASSERT_EQ(1, b.FinishSet(0, 2));
    }
    // One frame of tracking with these candidates.
    static void Frame(std::vector<std::pair<int, int>> pts) {
        CPrePoints& p = g_cPrePoints[0];
        p.m_nPrePointNum = 0;
        for (const auto& xy : pts) p.AddToPreList(PREPOINT{1, 0, xy.first, xy.second});
        p.PostProcess2();
    }
};

TEST_F(CPrePointsTest, NewPointIsDownInItsThirdFrameAndUpAfterTwoMisses) {
    const struct {
        std::vector<std::pair<int, int>> pts;
        std::vector<int> states;   // records of the frame
        int penLeft;               // all-pens calls so far
    } frames[] = {
        {{{5000, 5000}}, {}, 0},
        {{{5100, 5000}}, {}, 0},
        {{{5200, 5000}}, {1}, 0},
        {{{5300, 5000}}, {1}, 0},
        {{}, {}, 1},      // missed once; the previous frame reported
        {{}, {3}, 1},     // missed twice: up at the last position
        {{}, {}, 2},      // nothing left
        {{}, {}, 2},
    };
    int f = 0;
    for (const auto& fr : frames) {
        SCOPED_TRACE(f++);
        EngOut().clear();
        Frame(fr.pts);
        ASSERT_EQ(fr.states.size(), EngOut().size());
        for (size_t i = 0; i < fr.states.size(); ++i) {
            EXPECT_EQ(fr.states[i], EngOut()[i].state);
            EXPECT_EQ(1, EngOut()[i].id);
        }
        EXPECT_EQ(fr.penLeft, EngPenLeft());
    }
    EXPECT_EQ(5300, g_cPrePoints[0].m_astTrack[1].x);
}

TEST_F(CPrePointsTest, TwoFramesOnlyAreNeverReported) {
    Frame({{5000, 5000}});
    Frame({{5000, 5000}});
    Frame({});
    Frame({});
    EXPECT_TRUE(EngOut().empty());
    EXPECT_EQ(TRACK_FREE, g_cPrePoints[0].m_astTrack[1].state);
}

TEST_F(CPrePointsTest, MatchingRangeIs800) {
    for (int i = 0; i < 3; ++i) Frame({{5000, 5000}});
    ASSERT_EQ(TRACK_DOWN, g_cPrePoints[0].m_astTrack[1].state);
    EngOut().clear();
    Frame({{5800, 5000}});   // 800: the same point
    ASSERT_EQ(1u, EngOut().size());
    EXPECT_EQ(1, EngOut()[0].id);
    EngOut().clear();
    Frame({{6601, 5000}});   // 801 away: a new pending point, the old one missed
    EXPECT_TRUE(EngOut().empty());
    EXPECT_EQ(TRACK_PENDING, g_cPrePoints[0].m_astTrack[2].state);
    EXPECT_EQ(1, g_cPrePoints[0].m_astTrack[1].missed);
}

TEST_F(CPrePointsTest, NearestPairsMatchFirst) {
    for (int i = 0; i < 3; ++i) Frame({{5000, 5000}, {9000, 5000}});
    EngOut().clear();
    // both candidates moved right; each keeps its own id
    Frame({{9500, 5000}, {5500, 5000}});
    ASSERT_EQ(2u, EngOut().size());
    for (const auto& o : EngOut()) EXPECT_EQ(o.x < 7000 ? 1 : 2, o.id);
}

TEST_F(CPrePointsTest, CloseCandidatesMerge) {
    CPrePoints& p = g_cPrePoints[0];
    p.AddToPreList(PREPOINT{1, 0, 1000, 1000});
    p.AddToPreList(PREPOINT{1, 0, 1300, 1000});   // 300 < 320: the midpoint
    p.AddToPreList(PREPOINT{1, 0, 2000, 1000});
    ASSERT_EQ(2, p.m_nPrePointNum);
    EXPECT_EQ(1150, p.m_astPre[0].x);
    EXPECT_EQ(2000, p.m_astPre[1].x);
    for (int i = 0; i < 40; ++i) p.AddToPreList(PREPOINT{1, 0, 3000 + 1000 * i, 1000});
    EXPECT_EQ(PRE_MAX, p.m_nPrePointNum);
}

TEST_F(CPrePointsTest, TestFlagKeepsPointsInTheEngine) {
    for (int i = 0; i < 3; ++i) Frame({{5000, 5000}});
    ASSERT_EQ(1u, EngOut().size());
    g_nMultiIRTestFlag = 1;
    EngOut().clear();
    Frame({{5000, 5000}});
    Frame({});
    Frame({});
    EXPECT_TRUE(EngOut().empty());
    EXPECT_EQ(0, EngPenLeft());
    EXPECT_EQ(3, EngRedraw());
    EXPECT_EQ(1, g_cPrePoints[0].m_nLastOutNum) << "the previous output count stays";
}

TEST_F(CPrePointsTest, GroupOfFourColoursNearEachOther) {
    CLinesInfo& l = g_cLinesInfo[0];
    // one vertical and one horizontal line per colour pair, crossing near (10000, 12000)
    const int dx[4] = {0, 100, -80, 60}, dy[4] = {0, -50, 90, 120};
    for (int g = 0; g < 4; ++g) {
        l.AddLine(0, g, 4, 10000 + dx[g], 0, 10000 + dx[g], 32767);
        l.AddLine(0, g + 4, 4, 0, 12000 + dy[g], 32767, 12000 + dy[g]);
    }
    for (int g = 0; g < 8; ++g) l.m_anGroupLines[g] = 1;
    for (int g = 0; g < 8; ++g) l.m_anUseLimit[g] = 1;
    g_cCrossInfo[0].BuildCrossings();
    ASSERT_EQ(4, g_cCrossInfo[0].m_nCrossNum);
    CPrePoints& p = g_cPrePoints[0];
    ASSERT_EQ(1, p.GetOneMostCloseGrp2(1));
    EXPECT_EQ(4, p.m_astGrp[0].num);
    for (int g = 0; g < 4; ++g) EXPECT_EQ(g, p.m_astGrp[0].cross[g]);
    // running means, truncated at each step: main colour 0, then 1, 2, 3
    int x = 10000, y = 12000;
    for (int g = 1; g < 4; ++g) {
        x = (x * g + 10000 + dx[g]) / (g + 1);
        y = (y * g + 12000 + dy[g]) / (g + 1);
    }
    EXPECT_EQ(x, p.m_astGrp[0].x);
    EXPECT_EQ(y, p.m_astGrp[0].y);
    // a crossing already used by the last candidate is not taken again
    g_cCrossInfo[0].m_astCross[0].used = 1;
    EXPECT_EQ(0, p.GetOneMostCloseGrp2(1));
}

TEST_F(CPrePointsTest, NearTheBorder) {
    CLinesInfo& l = g_cLinesInfo[0];
    // one point, only right/left lines (two groups): the point sits on the first top receiver's x
    // (they cross at x 1260, within 1500 of the first top receiver's 1000)
    l.AddLine(0, 5, 4, 32767, 9000, 0, 10000);
    l.AddLine(0, 6, 4, 32767, 14000, 0, 9800);
    l.m_anGroupLines[5] = l.m_anGroupLines[6] = 1;
    CPrePoints& p = g_cPrePoints[0];
    ASSERT_EQ(1, p.GetOneMostCloseGrp2(1));
    EXPECT_EQ(1000, p.m_astGrp[0].x);
    EXPECT_NEAR(9961, p.m_astGrp[0].y, 3);
    // far from both receiver columns: no point
    l.m_nLineNum = 0;
    l.AddLine(0, 5, 4, 32767, 9000, 0, 20000);
    l.AddLine(0, 6, 4, 32767, 20000, 0, 9000);
    EXPECT_EQ(0, p.GetOneMostCloseGrp2(1));
    // parallel lines: no point at (0, 0)
    l.m_nLineNum = 0;
    l.AddLine(0, 5, 4, 32767, 9000, 0, 9000);
    l.AddLine(0, 6, 4, 32767, 9500, 0, 9500);
    EXPECT_EQ(0, p.GetOneMostCloseGrp2(1));
}

TEST_F(CPrePointsTest, OnlyFourSidedFramesReportPoints) {
    // a real contact through the whole chain, with the work mode of each layout kind
    for (int mode : {1, 2, 3, 7, 8}) {
        SCOPED_TRACE(mode);
        CEngineTest::SetUp();
        boardsim::CIrFrameGen gen(LargeIrLayout(), 9);
        ASSERT_EQ(1, IrEngineSetup(0, gen));
        for (int i = 0; i < 31; ++i) IrEngineFeed(0, gen.Frame({}));
        ASSERT_EQ(1, g_cBaseInfo[0].m_stHeader.getBaseOK);
        g_cBaseInfo[0].SetWorkMode(mode);
        for (int i = 0; i < 3; ++i) {
            // the lines of the frame, read the way the engine's stages read them
            g_cBaseInfo[0].ProcessAll();
            const std::vector<uint8_t> f = gen.Frame({{700, 400}});
            for (int k = 0; k < g_cBaseInfo[0].m_nIndexLen && 64 + k < static_cast<int>(f.size()) - 64; ++k)
                g_cBaseInfo[0].SetDiffValue(k, f[64 + k]);
            g_cBaseInfo[0].EndOneRound();
        }
        EXPECT_GT(g_cLinesInfo[0].m_nLineNum, 0);
        EXPECT_EQ(mode == 2 ? 1u : 0u, EngOut().size());
        if (mode != 2) {
            EXPECT_EQ(0, g_cCrossInfo[0].m_nCrossNum);
        }
    }
}

TEST_F(CPrePointsTest, TestTablesFollowTheFrameWhileTheTestRuns) {
    CBaseInfo& b = g_cBaseInfo[0];
    b.m_astRcv[1].base[2] = 200;
    b.m_astRcv[1].diff[2] = 50;   // darkened by 50
    b.m_stHeader.getBaseOK = 1;
    IREngine_PublishTestTables(0);   // entry 12 idle: no test, nothing published
    EXPECT_EQ(0, IREngine_ReadTestValue(0, 1, 2));
    g_anDevCtrl[12] = 0;
    b.EndOneRound();                 // a finished frame publishes both tables
    EXPECT_EQ(200, IREngine_ReadTestValue(0, 1, 2));
    EXPECT_EQ(150, IREngine_ReadTestValue(1, 1, 2)) << "the latest value is lower when darkened";
    EXPECT_EQ(0, IREngine_ReadTestValue(1, 1, 99));
    EXPECT_EQ(0, IREngine_ReadTestValue(1, 60, 0));
    {
        std::lock_guard<std::mutex> g(g_mtxMultiIRValue);
        EXPECT_EQ(0u, g_mapMultiIRCurValue[1].count(99)) << "readers never insert";
    }
    g_anDevCtrl[12] = 1;             // stop requested: no more updates
    b.m_astRcv[1].diff[2] = 0;
    b.EndOneRound();
    EXPECT_EQ(150, IREngine_ReadTestValue(1, 1, 2));
}
}  // namespace
