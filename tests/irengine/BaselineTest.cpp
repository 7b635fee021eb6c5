// Baseline acquisition from quiet frames, differences, change percentages and bad tubes.
#include "EngineFixture.h"

#include <algorithm>

namespace {

// Builds on the engine fixture, feeding generated frames to board 0 and reading the engine's
// tables directly.
class CBaselineTest : public CEngineTest {
protected:
    // Slots that carry a path, in table order.
    std::vector<int> PathSlots() const {
        // Slots with a negative receiver carry no light path; their bytes in a frame mean nothing
        // to the engine.
        std::vector<int> v;
        const CBaseInfo& b = g_cBaseInfo[0];
        for (int i = 0; i < b.m_nIndexLen; ++i)
            if (b.m_astIndex[i].rcv >= 0) v.push_back(i);
        return v;
    }
    // A quiet frame with the first n paths darkened to half.
    std::vector<uint8_t> Darkened(int n) {
        std::vector<uint8_t> f = m_gen->Frame({});
        const auto slots = PathSlots();
        // Slot values start behind the 64-byte first packet, so slot 5 is byte 69. Halving is a
        // change of about 50 percent, well over the 30 percent that counts as changed. n must not
        // exceed the number of path slots.
        for (int k = 0; k < n; ++k) f[64 + slots[k]] /= 2;
        return f;
    }
};

// The first frame is stored and the next 30 are compared with it. After 30 frames the counter is
// 30 but the baseline is not yet valid; the 31st completes it.
TEST_F(CBaselineTest, ThirtyOneQuietFramesGiveTheBaseline) {
    Small();
    CBaseInfo& b = g_cBaseInfo[0];
    for (int i = 0; i < 30; ++i) IrEngineFeed(0, m_gen->Frame({}));
    EXPECT_EQ(30, b.m_nBaseFrameNum);
    EXPECT_EQ(0, b.m_stHeader.getBaseOK);
    IrEngineFeed(0, m_gen->Frame({}));
    EXPECT_EQ(1, b.m_stHeader.getBaseOK);
    EXPECT_EQ(1, g_cPrePoints[0].m_stHeader.getBaseOK) << "header copied";
    EXPECT_EQ(0, b.m_nBadTubeNum);
    EXPECT_EQ(m_gen->Untouched(0, b.m_astRcv[0].firstSnd), b.m_astRcv[0].base[0]);
}

TEST_F(CBaselineTest, BaselineIsTheFirstFrameCorrectedByTheMeanDifference) {
    Small();
    CBaseInfo& b = g_cBaseInfo[0];
    const std::vector<uint8_t> first = m_gen->Frame({});
    std::vector<uint8_t> later = first;
    // The first and last 64 bytes hold the frame markers and are left alone, or the ring would
    // refuse the frame.
    for (size_t i = 64; i < later.size() - 64; ++i)
        if (later[i] >= 3) later[i] -= 3;   // every later frame 3 darker (2 %, not a change)
    IrEngineFeed(0, first);
    for (int i = 0; i < 30; ++i) IrEngineFeed(0, later);
    ASSERT_EQ(1, b.m_stHeader.getBaseOK);
    for (int slot : PathSlots()) {
        const IRINDEX x = b.m_astIndex[slot];
        // The mean difference is -3, so a first value of 150 would give a baseline of 147.
        EXPECT_EQ(first[64 + slot] - 3, b.m_astRcv[x.rcv].base[x.snd]) << "slot " << slot;
    }
}

TEST_F(CBaselineTest, ChangedPathsRestartAcquisition) {
    // Up to 20 changed paths are tolerated and the second frame is counted; with 21 the counter
    // falls back to 0.
    const struct {
        int changed;
        int counterAfter;
    } cases[] = {{0, 2}, {20, 2}, {21, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.changed);
        // The engine is global, so each case has to start from empty tables.
        IREngine_ResetAll();
        Small();
        IrEngineFeed(0, m_gen->Frame({}));     // stored as the baseline
        IrEngineFeed(0, Darkened(c.changed));
        EXPECT_EQ(c.changed, g_cBaseInfo[0].m_nChangedNum);
        EXPECT_EQ(c.counterAfter, g_cBaseInfo[0].m_nBaseFrameNum);
    }
}

// Three dead senders still give a baseline and are listed as bad tubes; a fourth makes acquisition
// start over.
TEST_F(CBaselineTest, BadTubes) {
    const struct {
        int dead;
        int baseOK;
    } cases[] = {{3, 1}, {4, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dead);
        IREngine_ResetAll();
        m_gen.reset(new boardsim::CIrFrameGen(boardsim::IRFRAMELAYOUT{4, 4, 10, 10, 400, 400}, 3));
        m_gen->SetNoise(0);
        // Steps of three keep the dead senders apart: 12, 15, 18 and, in the second case, 21.
        for (int s = 0; s < c.dead; ++s) m_gen->SetDeadSender(12 + 3 * s);
        ASSERT_EQ(1, IrEngineSetup(0, *m_gen));
        for (int i = 0; i < 31; ++i) IrEngineFeed(0, m_gen->Frame({}));
        EXPECT_EQ(c.baseOK, g_cBaseInfo[0].m_stHeader.getBaseOK);
        if (c.baseOK) {
            EXPECT_EQ(3, g_cBaseInfo[0].m_nBadTubeNum);
            std::vector<int> bad(g_cBaseInfo[0].m_anBadTube, g_cBaseInfo[0].m_anBadTube + 3);
            // Sorted because the test does not depend on the order in which bad tubes are found.
            std::sort(bad.begin(), bad.end());
            EXPECT_EQ((std::vector<int>{12, 15, 18}), bad);
        } else {
            EXPECT_EQ(0, g_cBaseInfo[0].m_nBaseFrameNum) << "acquisition starts again";
        }
    }
}

TEST_F(CBaselineTest, BadTubeTakesItsNeighboursMeanExceptAtTheWindowEnds) {
    CBaseInfo& b = Summary(2, 2, 10, 10, 6);
    ASSERT_EQ(1, b.FinishSet(0, 2));
    for (int k = 0; k < 6; ++k) b.m_astRcv[0].base[k] = 200;
    b.m_stHeader.getBaseOK = 1;
    b.m_nBadTubeNum = 2;
    b.m_anBadTube[0] = 2;   // inside the window
    b.m_anBadTube[1] = 0;   // the window's first sender
    RCVINFO& r = b.m_astRcv[0];
    b.SetDiff(0, 1, 40);
    // The neighbours must be set first, because the bad tube's value is worked out from them at
    // the moment its own SetDiff is called.
    b.SetDiff(0, 3, 61);
    b.SetDiff(0, 2, -100);   // not used: (40 + 61) / 2
    EXPECT_EQ(50, r.diff[2]);
    // The percentages are averaged as well: 40 of 200 is 20, 61 of 200 is 30 after rounding down,
    // which gives 25.
    EXPECT_EQ((20 + 30) / 2, r.pct[2]);
    // Sender 0 has no neighbour on one side, so it keeps its own value: 30 of 200 is 15 percent.
    b.SetDiff(0, 0, 30);
    EXPECT_EQ(30, r.diff[0]);
    EXPECT_EQ(15, r.pct[0]);
}

TEST_F(CBaselineTest, ChangePercentages) {
    CBaseInfo& b = Summary(2, 2, 10, 10, 6);
    ASSERT_EQ(1, b.FinishSet(0, 2));
    RCVINFO& r = b.m_astRcv[1];
    // The percentage is the size of the difference times 100 over the baseline, rounded down: 59
    // of 200 is 29.5 and gives 29, just below the threshold of 30. A baseline of 0 gives 0, which
    // avoids a division by zero.
    const struct {
        int base, diff, pct, changed;
    } cases[] = {
        {200, -20, 10, 0},   // brighter counts by its size
        {200, 59, 29, 0},
        {200, 60, 30, 1},    // the threshold counts
        {0, 50, 0, 0},       // no baseline: never changed
        {3, 1, 33, 1},
    };
    for (const auto& c : cases) {
        r.base[2] = c.base;
        r.changed = 0;
        b.m_nChangedNum = 0;
        b.SetDiff(1, 2, c.diff);
        EXPECT_EQ(c.pct, r.pct[2]) << c.base << " " << c.diff;
        EXPECT_EQ(c.changed, r.changed);
        EXPECT_EQ(c.changed, b.m_nChangedNum);
    }
    // outside the receiver's window or the layout: nothing
    b.m_nChangedNum = 0;
    // The window holds senders 0 to 5, so 6 is the first one outside; valid slots end at
    // m_nIndexLen - 1.
    b.SetDiff(1, 6, 100);
    b.SetDiff(8, 0, 100);
    b.SetDiff(-1, 0, 100);
    b.SetDiffValue(b.m_nIndexLen, 0);
    b.SetRawValue(-1, 0);
    EXPECT_EQ(0, b.m_nChangedNum);
}

TEST_F(CBaselineTest, TooManyChangesDuringTouchRestartTheBaseline) {
    // The large layout is needed because more than 300 paths must be able to change.
    m_gen.reset(new boardsim::CIrFrameGen(LargeIrLayout(), 4));
    ASSERT_EQ(1, IrEngineSetup(0, *m_gen));
    for (int i = 0; i < 31; ++i) IrEngineFeed(0, m_gen->Frame({}));
    ASSERT_EQ(1, g_cBaseInfo[0].m_stHeader.getBaseOK);
    // the adaptive limit is 300 changed paths; this frame darkens every path
    std::vector<uint8_t> dark(m_gen->Frame({}).size(), 0);
    const std::vector<uint8_t> quiet = m_gen->Frame({});
    // The dark frame keeps the marker packets of a quiet one; with zeros there it would be dropped
    // before reaching the engine.
    std::copy(quiet.begin(), quiet.begin() + 64, dark.begin());
    std::copy(quiet.end() - 64, quiet.end(), dark.end() - 64);
    ASSERT_GT(static_cast<int>(PathSlots().size()), 300);
    IrEngineFeed(0, dark);
    // The baseline is given up and the frame yields no contact. Status 0 means full data with no
    // switch pending, so acquisition can go on with the next frame.
    EXPECT_EQ(0, g_cBaseInfo[0].m_stHeader.getBaseOK);
    EXPECT_EQ(0, g_cBulkBuffer[0].GetStatus()) << "the board already streams full data";
    EXPECT_TRUE(EngOut().empty());
}
}  // namespace
