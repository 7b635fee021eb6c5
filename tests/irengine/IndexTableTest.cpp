// Set-up of a board: refusals, work modes, receiver groups, packets per
// frame and the index table that maps frame values to paths.
#include "EngineFixture.h"

namespace {
using CIndexTableTest = CEngineTest;

TEST_F(CIndexTableTest, FinishSetRefusesLayoutsTheArraysCannotHold) {
    const struct {
        const char* what;
        int tb, rl, tbs, rls;
        int window;   // senders each receiver sees (0..window-1)
        int badRcv, badFirst, badLast;   // one receiver with another window (-1 none)
    } cases[] = {
        {"a receiver with 251 senders", 2, 2, 200, 200, 10, 3, 0, 250},
        {"a receiver without senders", 2, 2, 10, 10, 10, 1, 5, 4},
        {"151 receivers", 38, 38, 100, 100, 10, -1, 0, 0},
        {"1002 senders", 2, 2, 250, 251, 10, -1, 0, 0},
        {"a window past the last sender", 2, 2, 10, 10, 10, 2, 30, 40},
        {"a window before sender 0", 2, 2, 10, 10, 10, 2, -1, 5},
        {"no receivers", 0, 0, 10, 10, 10, -1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IREngine_ResetAll();
        CBaseInfo& b = Summary(c.tb, c.rl, c.tbs, c.rls, c.window);
        if (c.badRcv >= 0) b.SetRcvInfo(Rcv(c.badRcv, c.badFirst, c.badLast));
        EXPECT_EQ(0, b.FinishSet(0, 1));
        EXPECT_EQ(0, b.m_nConfigured);
        EXPECT_EQ(0, b.m_nIndexLen);
        // an unconfigured board takes no data
        const std::vector<uint8_t> frame(64 * 3, 0);
        g_cBulkBuffer[0].PutOneBulkData(0, static_cast<int>(frame.size()), frame.data());
        EXPECT_EQ(0, g_cBulkBuffer[0].Waiting());
    }
}

TEST_F(CIndexTableTest, SectionLayoutTooLongIsRefused) {
    CBaseInfo& b = Summary(2, 2, 10, 10, 10);
    b.m_anSndSec[39] = 2000;   // 8 * (40 + 2000) + 8 > 8000
    EXPECT_EQ(0, b.FinishSet(0, 8));
    b.m_anSndSec[39] = 3;
    EXPECT_EQ(1, b.FinishSet(0, 8));
    EXPECT_EQ(8 * (40 + 3) + 8, b.m_nIndexLen);
}

TEST_F(CIndexTableTest, WorkModeAndHeaderFromTheLayout) {
    const struct {
        int tb, rl, design;
        bool tworanges;
        int mode, threshold, dataSeq, len, adaptive, badMin;
    } cases[] = {
        {2, 0, 1, false, 1, 35, 2, 8 * 20, 300, 0},   // no right/left receivers: two-sided
        {2, 2, 1, false, 2, 30, 3, 4 * 40, 300, 2},
        {2, 2, 1, true, 3, 30, 3, 8 * 40, 300, 0},    // receiver 0's ranges start apart
        {2, 2, 7, false, 7, 30, 3, 4 * 40 + 4, 300, 0},
        {2, 2, 9, false, 9, 30, 3, 0, 200, 150},      // unknown mode: no table, defaults stay
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        IREngine_ResetAll();
        CBaseInfo& b = Summary(c.tb, c.rl, 10, c.rl ? 10 : 0, 4);
        if (c.tworanges) {
            RCVINFO r = Rcv(0, 0, 3);
            r.range2First = 2;
            b.SetRcvInfo(r);
        }
        ASSERT_EQ(1, b.FinishSet(0, c.design));
        EXPECT_EQ(c.mode, b.m_stHeader.workMode);
        EXPECT_EQ(c.threshold, b.m_stHeader.changeThreshold);
        EXPECT_EQ(c.dataSeq, b.m_stHeader.dataSeq);
        EXPECT_EQ(c.len, b.m_nIndexLen);
        EXPECT_EQ(c.adaptive, b.m_stHeader.adaptiveLimit);
        EXPECT_EQ(c.badMin, b.m_stHeader.badTubeMin);
        // the other objects carry the same slot; the later changes reach them with the next copy
        EXPECT_EQ(0, g_cPrePoints[0].m_nSlot);
        EXPECT_EQ(c.mode, g_cLinesInfo[0].m_stHeader.workMode);
        EXPECT_EQ(0, g_cBaseInfo[0].m_stHeader.getBaseOK);
        // baseline acquisition starts: full data, switch pending
        EXPECT_EQ(3, g_cBulkBuffer[0].GetStatus());
    }
}

TEST_F(CIndexTableTest, PacketsPerFrame) {
    const struct {
        int tbs, rls, packets;
    } cases[] = {
        {25, 25, 9},    // 100 senders: (400 + 128) / 64 rounded up
        {115, 68, 25},  // 366 senders: 1464 + 128 bytes
        {8, 8, 4},      // 32 senders: 256 bytes exactly
    };
    for (const auto& c : cases) {
        IREngine_ResetAll();
        CBaseInfo& b = Summary(2, 2, c.tbs, c.rls, 4);
        ASSERT_EQ(1, b.FinishSet(0, 2));
        EXPECT_EQ(c.packets, b.GetPackNumPerFrame());
    }
    IREngine_ResetAll();
    CBaseInfo& b = Summary(2, 2, 25, 25, 4);
    EXPECT_EQ(2, b.GetPackNumPerFrame()) << "unconfigured, no work mode: first and last packet";
    b.SetWorkMode(2);
    EXPECT_EQ(9, b.GetPackNumPerFrame());
    ASSERT_EQ(1, b.FinishSet(0, 9));   // a mode without a table: first and last packet only
    EXPECT_EQ(2, b.GetPackNumPerFrame());
    EXPECT_EQ(0, b.m_nIndexLen);
}

TEST_F(CIndexTableTest, ReceiverGroupsInFourSidedFrames) {
    // tb 6, rl 3: receivers 0-5 top, 6-8 right, 9-14 bottom, 15-17 left
    CBaseInfo& b = Summary(6, 3, 10, 10, 4);
    ASSERT_EQ(1, b.FinishSet(0, 2));
    const int want[18] = {1, 2, 3, 0, 1, 2, /*right*/ 5, 6, 7, /*bottom*/ 0, 3, 2, 1, 0, 3, /*left*/ 5, 4, 7};
    for (int r = 0; r < 18; ++r) EXPECT_EQ(want[r], b.m_astRcv[r].group) << "receiver " << r;
}

TEST_F(CIndexTableTest, SlotsOfEachWorkMode) {
    // work mode 2: slot 4*s + lane; receiver 1 (lane 1) sees senders 3..6
    {
        CBaseInfo& b = Summary(2, 2, 10, 10, 4);
        b.SetRcvInfo(Rcv(1, 3, 6));
        ASSERT_EQ(1, b.FinishSet(0, 2));
        EXPECT_EQ(1, b.m_astIndex[21].rcv);
        EXPECT_EQ(2, b.m_astIndex[21].snd);   // sender 5 is index 2 of the window
        EXPECT_EQ(-1, b.m_astIndex[4 * 7 + 1].rcv);
    }
    // work mode 3, 100 senders: the second range in the upper half
    {
        IREngine_ResetAll();
        CBaseInfo& b = Summary(4, 4, 25, 25, 4);
        for (int r = 0; r < 16; ++r) b.SetRcvInfo(Rcv(r, 60, 63));
        RCVINFO r = Rcv(2, 5, 20);
        r.range1First = 5, r.range1Last = 8, r.range2First = 10, r.range2Last = 12;
        b.SetRcvInfo(r);
        RCVINFO r0 = Rcv(0, 60, 63);
        r0.range2First = 61;
        b.SetRcvInfo(r0);
        ASSERT_EQ(1, b.FinishSet(0, 1));
        ASSERT_EQ(3, b.m_stHeader.workMode);
        EXPECT_EQ(800, b.m_nIndexLen);
        EXPECT_EQ(2, b.m_astIndex[442].rcv);
        EXPECT_EQ(5, b.m_astIndex[442].snd);
        EXPECT_EQ(2, b.m_astIndex[4 * 6 + 2].rcv);
        EXPECT_EQ(-1, b.m_astIndex[400 + 4 * 6 + 2].rcv);
    }
    // work mode 8: each section opens with an empty slot group
    {
        IREngine_ResetAll();
        CBaseInfo& b = Summary(2, 2, 10, 10, 4);
        for (int r = 0; r < 8; ++r) b.SetRcvInfo(Rcv(r, 4 * r, 4 * r + 3));
        for (int s = 0; s < 40; ++s) b.m_anSndSec[s] = s / 10;
        ASSERT_EQ(1, b.FinishSet(0, 8));
        EXPECT_EQ(8 * (40 + 3) + 8, b.m_nIndexLen);
        // receiver 1 (position 1), sender 6 of section 0: 4 * (6 + 0 + 1) + 1
        EXPECT_EQ(1, b.m_astIndex[29].rcv);
        EXPECT_EQ(2, b.m_astIndex[29].snd);
        // receiver 3 (position 1), sender 12 of section 1: 4 * (12 + 1 + 1) + 1
        EXPECT_EQ(3, b.m_astIndex[57].rcv);
        EXPECT_EQ(0, b.m_astIndex[57].snd);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(-1, b.m_astIndex[k].rcv) << "slot group 0 carries no path";
    }
}

TEST_F(CIndexTableTest, SetRcvInfoAndGetRcvInfoStayInsideTheLayout) {
    CBaseInfo& b = Summary(2, 2, 10, 10, 4);
    b.SetRcvInfo(Rcv(8, 0, 3));    // receiver total is 8
    b.SetRcvInfo(Rcv(-1, 0, 3));
    RCVINFO r = Rcv(3, 2, 7);
    r.sndCount = 99;               // recomputed from the window
    b.SetRcvInfo(r);
    RCVINFO out;
    EXPECT_EQ(1, b.GetRcvInfo(3, &out));
    EXPECT_EQ(6, out.sndCount);
    EXPECT_EQ(0, b.GetRcvInfo(8, &out));
    EXPECT_EQ(0, b.GetRcvInfo(-1, &out));
}

TEST_F(CIndexTableTest, GainsReachEveryObjectOfTheSlot) {
    CBaseInfo& b = Summary(2, 2, 10, 10, 4);
    ASSERT_EQ(1, b.FinishSet(0, 2));
    b.SetGain(1, 2, 3, 4);
    EXPECT_EQ(3, g_cPrePoints[0].m_stHeader.gain[2]);
    EXPECT_EQ(4, g_cBulkBuffer[0].m_stHeader.gain[3]);
    b.SetWorkMode(2);
    EXPECT_EQ(1, g_cCrossInfo[0].m_stHeader.gain[0]);
}
}  // namespace
