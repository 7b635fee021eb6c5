// PCB kinds, the cutting of sides into PCBs, tube placement, windows,
// sections, scan order and the refusals, on small hand-made designs.
#include "GeomFixture.h"

#include <thread>

namespace {

struct KINDCASE {
    double interval;
    int rcv, snd;
    int ok;
};

}  // namespace

TEST_F(CGeomTest, KindLayoutOfAFinePitchInModeOne) {
    COMMPCBINFO k;
    memset(&k, 0, sizeof(k));
    k.interval = 8;
    k.rcvnum = 2;
    k.sndnum = 4;
    k.edge = 5;
    g_nPcbMode = 1;
    g_cCommPcb.CalcCommPcbLayoutCopy(k);
    COMMPCBINFO out;
    ASSERT_EQ(1, g_cCommPcb.GetCurCommPcb(&out));
    EXPECT_EQ(2, out.ratio);
    EXPECT_DOUBLE_EQ(36.0, out.length);   // 6 x 5 + 2 x 3
    EXPECT_DOUBLE_EQ(7.5, out.rcvOffset[0]);
    EXPECT_DOUBLE_EQ(17.5, out.rcvOffset[1]);
    const double snd[4] = {2.5, 12.5, 22.5, 30.5};
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(snd[i], out.sndOffset[i]) << i;
}

TEST_F(CGeomTest, KindsThatCannotBeAPcbAreRefused) {
    const KINDCASE cases[] = {
        {12, 4, 16, 1}, {0, 4, 16, 0},  {-1, 4, 16, 0}, {12, 0, 16, 0},  {12, 4, 0, 0},
        {12, 4, 30, 0}, {12, 11, 22, 0}, {12, 2, 102, 0}, {12, 10, 100, 1},
    };
    for (const KINDCASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.interval) + " " + std::to_string(c.rcv) + " " + std::to_string(c.snd));
        COMMPCBINFO k;
        memset(&k, 0, sizeof(k));
        k.interval = c.interval;
        k.rcvnum = c.rcv;
        k.sndnum = c.snd;
        k.edge = 5;
        g_cCommPcb.CalcCommPcbLayoutCopy(k);
        COMMPCBINFO out;
        EXPECT_EQ(c.ok, g_cCommPcb.GetCurCommPcb(&out));
        EXPECT_EQ(c.ok, g_cCommPcb.m_nValid);
    }
}

namespace {
// A side of 1000 usable units of PCBs 320 long (pitch 20, 16 senders, 4 receivers).
void AddSide1000(double limit) {
    g_cCommPcb.AddCommPcb("K20", 20.0, 4, 16);
    PCBDESIGNINFO d;
    memset(&d, 0, sizeof(d));
    d.maxx = 1000;
    d.maxy = 500;
    snprintf(d.commonpcb, sizeof(d.commonpcb), "K20");
    d.pcbflag = 1;
    d.pcbmode = 1;
    d.workMode = 1;
    d.pcblenlimit = limit;
    d.pcblenMin = 190;
    d.specialsndrate = 3;   // short PCB: 16 senders, 4 receivers
    for (int k = 0; k < 4; ++k) d.sndScanSide[k] = d.rcvScanSide[k] = k;
    g_cPcbDesign.AddPcbDesign("S1000", d);
}
}  // namespace

TEST_F(CGeomTest, ASideEndsInARemainderOrAShortPcb) {
    const struct {
        double limit;
        int pcbs;          // on side 3
        double lastWhole;  // length of the last PCB before the remainder
        double remainder;
        int shortFlag;
    } cases[] = {
        {470, 3, 320, 360, 0},             // 40 left: the last whole PCB joins the remainder
        {300, 4, 160, 40 + 320 - 160, 1},  // 360 > 300: the last whole PCB becomes short
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        PcbDesign_ResetTables();
        AddSide1000(c.limit);
        std::unique_ptr<PCBDESIGNINFO> d = Get("S1000");
        ASSERT_TRUE(d);
        EXPECT_EQ(c.pcbs, d->tbPcbNum);
        EXPECT_EQ(c.shortFlag, d->shortPcbTB);
        EXPECT_DOUBLE_EQ(c.lastWhole, d->pcbInfo[c.pcbs - 2].length);
        const COMMPCBINFO& rem = d->pcbInfo[c.pcbs - 1];
        EXPECT_EQ(1, rem.type);
        EXPECT_DOUBLE_EQ(c.remainder, rem.length);
        EXPECT_DOUBLE_EQ(1000.0, rem.endX);
        // the PCBs of side 3 lie end to end from x = 0
        EXPECT_DOUBLE_EQ(0.0, d->pcbInfo[0].startX);
        for (int i = 1; i < c.pcbs; ++i) EXPECT_DOUBLE_EQ(d->pcbInfo[i - 1].endX, d->pcbInfo[i].startX);
        // side 1 mirrors side 3
        EXPECT_EQ(2 * c.pcbs, d->pcbNum);
        EXPECT_EQ(d->tbsndnum * 2, d->sndNum);
    }
}

TEST_F(CGeomTest, WidePitchPlacesReceiversBetweenSendersWithoutShift) {
    // pitch 12: h = 6 > E, G = 0: a side 3 receiver sits 3.5 before the running coordinate
    g_cCommPcb.AddCommPcb("K12", 12.0, 4, 16);
    PCBDESIGNINFO d = Design(1450, 830, 20, "K12");
    d.algmethod = 1;
    d.specialsndrate = 18;
    g_cPcbDesign.AddPcbDesign("W", d);
    auto w = Get("W");
    ASSERT_TRUE(w);
    EXPECT_DOUBLE_EQ(20 + 2.5, w->sndX[0]);
    EXPECT_DOUBLE_EQ(20 + 14.5, w->sndX[1]);
    EXPECT_DOUBLE_EQ(20 + 12 - 3.5, w->rcvInfo[0].x);
    EXPECT_DOUBLE_EQ(830.0, w->rcvInfo[0].y);
    EXPECT_EQ(0, w->rcvInfo[0].L);
    EXPECT_EQ(1, w->rcvInfo[0].R);
    EXPECT_EQ(1, w->rcvInfo[0].pos);   // the first receiver placed
    // remainder of side 3: 258 long, 21 senders: 258 - 21 x 12 + 5
    EXPECT_DOUBLE_EQ(258 - 21 * 12 + 5, w->remainLenTB);
    // receivers of a side lie in order along it; side 2 runs upwards
    for (int r = 1; r < w->tbrcvnum; ++r) EXPECT_GT(w->rcvInfo[r].x, w->rcvInfo[r - 1].x);
    for (int r = w->tbrcvnum + 1; r < w->tbrcvnum + w->rlrcvnum; ++r) EXPECT_LT(w->rcvInfo[r].y, w->rcvInfo[r - 1].y);
    // every sender lies on the frame's border
    for (int s = 0; s < w->sndNum; ++s) {
        const double x = w->sndX[s], y = w->sndY[s];
        EXPECT_TRUE(x == 0 || x == 1450 || y == 0 || y == 830) << s;
    }
}

TEST_F(CGeomTest, RefusedDesigns) {
    g_cCommPcb.AddCommPcb("K12", 12.0, 4, 16);
    g_cCommPcb.AddCommPcb("K8", 8.0, 2, 4);
    g_cCommPcb.AddCommPcb("K4x4", 12.0, 4, 4);
    g_cCommPcb.AddCommPcb("K30", 12.0, 4, 30);
    const struct {
        const char* what;
        void (*edit)(PCBDESIGNINFO&);
        int ok;
    } cases[] = {
        {"plain", [](PCBDESIGNINFO&) {}, 1},
        {"offsetx 0", [](PCBDESIGNINFO& d) { d.offsetx = 0; }, 1},
        {"offsetx -0.1", [](PCBDESIGNINFO& d) { d.offsetx = -0.1; }, 0},
        {"offsety -1", [](PCBDESIGNINFO& d) { d.offsety = -1; }, 0},
        {"maxx 0", [](PCBDESIGNINFO& d) { d.maxx = 0; }, 0},
        {"maxy -5", [](PCBDESIGNINFO& d) { d.maxy = -5; }, 0},
        {"pcbflag 2", [](PCBDESIGNINFO& d) { d.pcbflag = 2; }, 0},
        {"scandir 2", [](PCBDESIGNINFO& d) { d.scandir = 2; }, 0},
        {"unknown kind", [](PCBDESIGNINFO& d) { snprintf(d.commonpcb, sizeof(d.commonpcb), "NOPE"); }, 0},
        {"kind 30 / 4", [](PCBDESIGNINFO& d) { snprintf(d.commonpcb, sizeof(d.commonpcb), "K30"); }, 0},
        {"offsets eat the side", [](PCBDESIGNINFO& d) { d.offsetx = 725; }, 0},
        {"over 60 PCBs",
         [](PCBDESIGNINFO& d) {
             snprintf(d.commonpcb, sizeof(d.commonpcb), "K8");
             d.maxx = 2000;
         },
         0},
        {"150 receivers",
         [](PCBDESIGNINFO& d) {
             snprintf(d.commonpcb, sizeof(d.commonpcb), "K8");
             d.maxx = 1000;
             d.maxy = 600;
         },
         0},
        {"specialsndrate 0 with algmethod 1",
         [](PCBDESIGNINFO& d) {
             d.algmethod = 1;
             d.specialsndrate = 0;
         },
         0},
        {"short PCB without receivers",
         [](PCBDESIGNINFO& d) {
             d.pcblenlimit = 100;   // forces a short last PCB: 16 / (18 + 1) = 0 receivers
             d.specialsndrate = 18;
         },
         0},
        {"ratio 1 in mode 1", [](PCBDESIGNINFO& d) { snprintf(d.commonpcb, sizeof(d.commonpcb), "K4x4"); }, 0},
        {"remainder with one receiver in mode 1",
         [](PCBDESIGNINFO& d) {
             d.maxx = 6 * 192 + 50 + 40;   // a remainder of 50: 4 senders, (4 - 2) / 4 + 1 = 1 receiver
             d.pcblenMin = 1;
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PCBDESIGNINFO d = Design(1450, 830, 20, "K12");
        d.specialsndrate = 3;
        c.edit(d);
        g_cPcbDesign.AddPcbDesign("D", d);
        PCBDESIGNINFO out;
        memset(&out, 0x5a, sizeof(out));
        const int rc = g_cPcbDesign.GetParam("D", &out);
        EXPECT_EQ(c.ok, rc);
        EXPECT_EQ(c.ok, g_cPcbDesign.m_nValid);
        if (!rc) {
            EXPECT_EQ(0x5a5a5a5a, out.rcvNum) << "out untouched";
        }
    }
    PCBDESIGNINFO out;
    memset(&out, 0x5a, sizeof(out));
    EXPECT_EQ(0, g_cPcbDesign.GetParam("NotStored", &out));
    EXPECT_EQ(0x5a5a5a5a, out.rcvNum);
}

TEST_F(CGeomTest, UnsetJumpsTakeTheirDefaultsAndPersist) {
    g_cCommPcb.AddCommPcb("K12", 12.0, 4, 16);
    for (int alg : {0, 1}) {
        SCOPED_TRACE(alg);
        PCBDESIGNINFO d = Design(1450, 830, 20, "K12");
        d.algmethod = alg;
        d.specialsndrate = 18;
        g_cPcbDesign.AddPcbDesign("J", d);
        auto w = Get("J");
        ASSERT_TRUE(w);
        const int j = alg == 1 ? 2 : 1;
        EXPECT_EQ(j, w->leftjump);
        EXPECT_EQ(j, w->rightjump);
        EXPECT_STREQ("J", w->name);
        const PCBDESIGNINFO& stored = g_cPcbDesign.Design(g_cPcbDesign.FindDesign("J"));
        EXPECT_EQ(j, stored.leftjump);
        EXPECT_EQ(w->rcvNum, stored.rcvNum);
        // with the defaults both scan ranges of every receiver are its window
        for (int r = 0; r < w->rcvNum; ++r) {
            const PCBRCVINFO& x = w->rcvInfo[r];
            ASSERT_EQ(x.minSnd, x.range1First) << r;
            ASSERT_EQ(x.maxSnd, x.range1Last) << r;
            ASSERT_EQ(x.minSnd, x.range2First) << r;
            ASSERT_EQ(x.maxSnd, x.range2Last) << r;
            ASSERT_GE(x.minSnd, 0);
            ASSERT_LT(x.maxSnd, w->sndNum);
        }
        // a second look-up computes the same record
        auto again = Get("J");
        ASSERT_TRUE(again);
        EXPECT_EQ(0, memcmp(w.get(), again.get(), sizeof(PCBDESIGNINFO)));
    }
}

TEST_F(CGeomTest, UnevenJumpsReachFartherOneWay) {
    g_cCommPcb.AddCommPcb("K12", 12.0, 4, 16);
    PCBDESIGNINFO d = Design(1450, 830, 20, "K12");
    d.leftjump = 3;
    d.rightjump = 1;
    d.specialsndrate = 18;
    g_cPcbDesign.AddPcbDesign("U", d);
    auto w = Get("U");
    ASSERT_TRUE(w);
    const int T = w->tbrcvnum, L = w->rlrcvnum;
    // side 3 receiver 5 faces side 1's last - 5; its window reaches 3 up and 1 down that numbering
    const int o3 = (2 * T + L - 1) - 5;
    EXPECT_EQ(o3, w->rcvInfo[5].oppositeRcv);
    EXPECT_EQ(o3 + 3, w->rcvInfo[5].LRcv);
    EXPECT_EQ(o3 - 1, w->rcvInfo[5].RRcv);
    // side 0 receiver 5 faces side 2's last - 5: 1 up, 3 down
    const int r0 = 2 * T + L + 5, o0 = (T + L - 1) - 5;
    EXPECT_EQ(o0, w->rcvInfo[r0].oppositeRcv);
    EXPECT_EQ(o0 + 1, w->rcvInfo[r0].LRcv);
    EXPECT_EQ(o0 - 3, w->rcvInfo[r0].RRcv);
    // jumps 4 in all, groups 2: the ranges are the windows' halves; the first
    // receiver of a side has no range 1, the last no range 2
    EXPECT_EQ(-1, w->rcvInfo[0].range1First);
    EXPECT_EQ(-1, w->rcvInfo[0].range1Last);
    EXPECT_GE(w->rcvInfo[0].range2First, 0);
    EXPECT_EQ(-1, w->rcvInfo[T - 1].range2First);
    EXPECT_EQ(-1, w->rcvInfo[T - 1].range2Last);
    EXPECT_GE(w->rcvInfo[T - 1].range1First, 0);
}

TEST_F(CGeomTest, SectionsAndScanOrder) {
    // two receivers per horizontal side: one section each, interFlag 1
    g_cCommPcb.AddCommPcb("K20", 20.0, 1, 4);
    PCBDESIGNINFO d = Design(180, 100, 0, "K20");   // two PCBs and a remainder too short for a sender
    d.pcbflag = 1;
    d.pcbmode = 0;
    d.pcblenMin = 1;
    g_cPcbDesign.AddPcbDesign("T2", d);
    auto w = Get("T2");
    ASSERT_TRUE(w);
    ASSERT_EQ(2, w->tbrcvnum) << w->tbsndnum;
    EXPECT_EQ(2, w->secNum);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(1, w->secInfo[i].interFlag);
        EXPECT_LE(w->secInfo[i].firstSnd, w->secInfo[i].lastSnd);
    }
    EXPECT_EQ(3, w->secInfo[0].side);
    EXPECT_EQ(1, w->secInfo[1].side);

    // scan order 2, 3, 0, 1: side 1's senders come first
    g_cCommPcb.AddCommPcb("K12", 12.0, 4, 16);
    PCBDESIGNINFO e = Design(1450, 830, 20, "K12");
    e.specialsndrate = 18;
    const int order[4] = {2, 3, 0, 1};
    for (int k = 0; k < 4; ++k) e.sndScanSide[k] = order[k];
    e.rcvScanSide[0] = 1, e.rcvScanSide[1] = 0, e.rcvScandir[0] = 1;   // side 2 reversed, then side 3
    g_cPcbDesign.AddPcbDesign("O", e);
    auto o = Get("O");
    ASSERT_TRUE(o);
    const int tbs = o->tbsndnum, rls = o->rlsndnum;
    const int side1 = tbs + rls;
    for (int i = 0; i < tbs; ++i) ASSERT_EQ(i, o->sndMap[side1 + i]) << i;
    EXPECT_EQ(tbs, o->sndMap[side1 + tbs]);   // side 0 next
    EXPECT_EQ(tbs + rls, o->sndMap[0]);        // then side 3
    const int T = o->tbrcvnum, L = o->rlrcvnum;
    EXPECT_EQ(0, o->rcvMap[T + L - 1]);        // side 2's last receiver first
    EXPECT_EQ(L - 1, o->rcvMap[T]);
    EXPECT_EQ(L, o->rcvMap[0]);
    // sections: every side's sections lie between its receivers
    EXPECT_EQ(2 * (T - 1) + 2 * (L - 1), o->secNum);
    for (int i = 0; i < o->secNum; ++i) {
        EXPECT_LE(o->secInfo[i].firstSnd, o->secInfo[i].lastSnd) << i;
        EXPECT_EQ(0, o->secInfo[i].dir);
    }
}

TEST_F(CGeomTest, ClockwiseLayout) {
    g_cCommPcb.AddCommPcb("K12", 12.0, 4, 16);
    PCBDESIGNINFO d = Design(1450, 830, 20, "K12");
    d.scandir = 1;
    d.algmethod = 1;
    d.specialsndrate = 18;
    d.pcbcombine = 1;
    g_cPcbDesign.AddPcbDesign("CW", d);
    auto w = Get("CW");
    ASSERT_TRUE(w);
    // first PCB from x = maxx - offsetx leftwards, merged with the second
    EXPECT_DOUBLE_EQ(1430.0, w->pcbInfo[0].startX);
    EXPECT_DOUBLE_EQ(1430.0 - 2 * 192, w->pcbInfo[0].endX);
    EXPECT_DOUBLE_EQ(2 * 192.0, w->pcbInfo[0].length);
    EXPECT_EQ(1, w->pcbInfo[0].dir);
    EXPECT_EQ(31, w->pcbInfo[0].lastSnd);
    const int T = w->tbrcvnum, L = w->rlrcvnum;
    EXPECT_EQ(26, T);
    EXPECT_EQ(14, L);
    EXPECT_EQ(2, w->rcvInfo[0].pos);
    // receiver T: the lowest of side 0; receiver 2T + L: the highest of side 2
    EXPECT_EQ(0, w->rcvInfo[T].side);
    for (int r = T + 1; r < T + L; ++r) EXPECT_LT(w->rcvInfo[r].y, w->rcvInfo[T].y);
    EXPECT_EQ(2, w->rcvInfo[2 * T + L].side);
    for (int r = 2 * T + L + 1; r < 2 * (T + L); ++r) EXPECT_GT(w->rcvInfo[r].y, w->rcvInfo[2 * T + L].y);
    // identity maps, sections of dir 1, windows inside the frame's senders
    for (int i = 0; i < w->sndNum; ++i) ASSERT_EQ(i, w->sndMap[i]);
    for (int i = 0; i < w->secNum; ++i) EXPECT_EQ(1, w->secInfo[i].dir);
    for (int r = 0; r < w->rcvNum; ++r) {
        ASSERT_GE(w->rcvInfo[r].minSnd, 0) << r;
        ASSERT_LT(w->rcvInfo[r].maxSnd, w->sndNum) << r;
        ASSERT_EQ(w->rcvInfo[r].minSnd, w->rcvInfo[r].range1First) << r;
    }
    EXPECT_GT(w->maxAngle, 0);
    EXPECT_LT(w->maxAngle, 90);
}

TEST_F(CGeomTest, ParallelLookupsGiveTheSerialResult) {
    LoadShipped();
    auto a = Get("P65W");
    auto b = Get("P32S");
    ASSERT_TRUE(a && b);
    std::unique_ptr<PCBDESIGNINFO> ra[50], rb[50];
    std::thread t1([&] {
        for (auto& p : ra) p = Get("P65W");
    });
    std::thread t2([&] {
        for (auto& p : rb) p = Get("P32S");
    });
    t1.join();
    t2.join();
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(ra[i] && rb[i]);
        ASSERT_EQ(0, memcmp(a.get(), ra[i].get(), sizeof(PCBDESIGNINFO))) << i;
        ASSERT_EQ(0, memcmp(b.get(), rb[i].get(), sizeof(PCBDESIGNINFO))) << i;
    }
}
