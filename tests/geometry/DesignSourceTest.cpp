// The design source of the tube layout: what reaches the engine object of
// the slot, and the generator's slot order against the engine's index table.
#include "DesignGen.h"
#include "GeomFixture.h"

TEST_F(CGeomTest, DesignSourceFillsTheSlotOnTheTouchScale) {
    LoadShipped();
    auto d = Get("P65W");
    ASSERT_TRUE(d);
    ASSERT_EQ(0, HID_GetIRTubConfigInfoFromPcbdesign(d.get(), 3));
    const CBaseInfo& b = g_cBaseInfo[3];
    EXPECT_EQ(d->tbrcvnum, b.m_nTbRcvNum);
    EXPECT_EQ(d->rlrcvnum, b.m_nRlRcvNum);
    EXPECT_EQ(366, b.m_nSndNum);
    EXPECT_EQ(80, b.m_nRcvNum);
    EXPECT_FLOAT_EQ(1450.0f, b.m_fMaxX);
    EXPECT_FLOAT_EQ(20.0f, b.m_fOffsetX);
    // first positions: x of sender 0, y of the first of side 2, and the distances
    // of sides 1 and 0's first senders from the far ends
    EXPECT_FLOAT_EQ(static_cast<float>(d->sndX[0]), b.m_afOffsetFirst[0]);
    EXPECT_FLOAT_EQ(static_cast<float>(d->sndY[117]), b.m_afOffsetFirst[1]);
    EXPECT_FLOAT_EQ(static_cast<float>(1450.0 - d->sndX[183]), b.m_afOffsetFirst[2]);
    EXPECT_FLOAT_EQ(static_cast<float>(830.0 - d->sndY[300]), b.m_afOffsetFirst[3]);
    // sender 0 at x 22.5 of 1450: floor(32767 * 22.5 / 1450) = 508; side 3 lies on y = 32767
    EXPECT_EQ(508, b.m_anSndXY[0][0]);
    EXPECT_EQ(32767, b.m_anSndXY[0][1]);
    EXPECT_EQ(32767, b.m_anSndXY[117][0]);   // side 2
    EXPECT_EQ(0, b.m_anSndXY[183][1]);       // side 1
    EXPECT_EQ(0, b.m_anSndXY[300][0]);       // side 0
    for (int r = 0; r < 80; ++r) {
        const RCVINFO& x = b.m_astRcv[r];
        ASSERT_EQ(r, x.rcvNo);
        ASSERT_EQ(d->rcvInfo[r].minSnd, x.firstSnd);
        ASSERT_EQ(d->rcvInfo[r].maxSnd, x.lastSnd);
        ASSERT_EQ(d->rcvInfo[r].range2Last, x.range2Last);
        ASSERT_EQ(d->rcvInfo[r].side, x.side);
        ASSERT_EQ(0, x.group);
    }
    // each sender's section holds it, or it is the previous sender's
    for (int s = 0; s < 366; ++s) {
        const int j = b.m_anSndSec[s];
        ASSERT_GE(j, 0);
        ASSERT_LT(j, d->secNum);
        const bool inside = d->secInfo[j].firstSnd <= s && s <= d->secInfo[j].lastSnd;
        ASSERT_TRUE(inside || (s > 0 && b.m_anSndSec[s - 1] == j) || (s == 0 && j == 0)) << s;
    }
}

TEST_F(CGeomTest, DesignSourceRefusals) {
    EXPECT_EQ(-1, HID_GetIRTubConfigInfoFromPcbdesign(nullptr, 0));
    LoadShipped();
    auto d = Get("P65W");
    ASSERT_TRUE(d);
    EXPECT_EQ(-1, HID_GetIRTubConfigInfoFromPcbdesign(d.get(), 8));
    EXPECT_EQ(-1, HID_GetIRTubConfigInfoFromPcbdesign(d.get(), -1));
    d->sndNum = 1001;   // more than the engine's sender table holds
    EXPECT_EQ(-1, HID_GetIRTubConfigInfoFromPcbdesign(d.get(), 0));
    EXPECT_EQ(0, g_cBaseInfo[0].m_nSndNum);
    int mode = -5;
    EXPECT_EQ(-1, IRTube_LayoutFromDesign("P99X", 0, &mode));
    EXPECT_EQ(-5, mode);
    EXPECT_EQ(0, IRTube_SetupFromDesign("P99X", 0));
    EXPECT_EQ(0, g_cBaseInfo[0].m_nConfigured);
    EXPECT_EQ(0, IRTube_SetupFromDesign(nullptr, 0));
}

TEST_F(CGeomTest, SectionLessSendersInheritThePreviousSection) {
    PCBDESIGNINFO d;
    memset(&d, 0, sizeof(d));
    d.maxx = 100;
    d.maxy = 100;
    d.tbsndnum = 3;
    d.rlsndnum = 2;
    d.sndNum = 10;
    d.secNum = 2;
    d.secInfo[0] = PCBSECINFO{0, 3, 2, 3, 0, 0, 0, 1};
    d.secInfo[1] = PCBSECINFO{0, 3, 6, 7, 0, 0, 0, 2};
    ASSERT_EQ(0, HID_GetIRTubConfigInfoFromPcbdesign(&d, 0));
    const int want[10] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
    for (int s = 0; s < 10; ++s) EXPECT_EQ(want[s], g_cBaseInfo[0].m_anSndSec[s]) << s;
    // no receivers on sides 2 and 0: work mode 1
    EXPECT_EQ(1, g_cBaseInfo[0].m_stHeader.workMode);
}

// The generator builds its value slots from the frame layout on its own; for
// every shipped four-sided design they are the engine's index table.
TEST_F(CGeomTest, GeneratorSlotsAreTheEngineIndexTableForEveryShippedDesign) {
    LoadShipped();
    int fourSided = 0;
    for (int i = 0; i < g_cPcbDesign.Count(); ++i) {
        char name[PCB_NAME_SIZE + 1] = {0};
        memcpy(name, g_cPcbDesign.m_aszNames[i], PCB_NAME_SIZE);
        SCOPED_TRACE(name);
        auto d = Get(name);
        ASSERT_TRUE(d);
        IREngine_ResetAll();
        ASSERT_EQ(1, IRTube_SetupFromDesign(name, 0));
        CBaseInfo& b = g_cBaseInfo[0];
        if (d->pcbflag == 1) {
            EXPECT_EQ(1, b.m_stHeader.workMode);   // two-sided: lines, no points
            continue;
        }
        ASSERT_EQ(2, b.m_stHeader.workMode);
        ++fourSided;
        boardsim::CIrFrameGen gen(DesignTubeTable(*d), 1);
        ASSERT_TRUE(gen.Usable());
        EXPECT_EQ(gen.PacketsPerFrame(), b.GetPackNumPerFrame());
        int paths = 0;
        for (int r = 0; r < gen.RcvNum(); ++r) {
            int first, last;
            gen.RcvWindow(r, &first, &last);
            for (int s = first; s <= last; ++s, ++paths) {
                const IRINDEX& x = b.m_astIndex[gen.Slot(r, s)];
                ASSERT_EQ(r, x.rcv) << "sender " << s;
                ASSERT_EQ(s - first, x.snd) << "receiver " << r;
            }
        }
        int used = 0;
        for (int k = 0; k < b.m_nIndexLen; ++k) used += b.m_astIndex[k].rcv >= 0;
        EXPECT_EQ(paths, used);
    }
    EXPECT_EQ(2, fourSided);
}

TEST_F(CGeomTest, TubeTablesThatDoNotFitLeaveTheGeneratorEmpty) {
    LoadShipped();
    auto d = Get("P65W");
    ASSERT_TRUE(d);
    boardsim::IRTUBETABLE t = DesignTubeTable(*d);
    ASSERT_TRUE(boardsim::CIrFrameGen(t, 1).Usable());
    boardsim::IRTUBETABLE a = t;
    a.rcvLast[3] = 366;   // past the last sender
    boardsim::IRTUBETABLE b = t;
    b.sndX.pop_back();
    boardsim::IRTUBETABLE c = t;
    c.pitch = 0;
    for (const auto* bad : {&a, &b, &c}) {
        boardsim::CIrFrameGen g(*bad, 1);
        EXPECT_FALSE(g.Usable());
        EXPECT_EQ(0, g.RcvNum());
        EXPECT_EQ(128u, g.Frame({{100, 100}}).size());
    }
}
