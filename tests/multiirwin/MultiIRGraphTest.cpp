// The receiver graph: the analysis of a snapshot as a table of value
// fixtures, the fault list's rules, the re-capture request, the colours of
// the pictures, the double-click between the views, and the two views
// rendered to tests/artifacts/.
#include "MirFixture.h"

#include "gui/GuiHelpers.h"

#include <QMouseEvent>

namespace {
class MirGraph : public CMirBase {};

IRMULTTESTVALUES Snapshot() {
    IRMULTTESTVALUES v;
    IRMULTTest_SnapshotValues(&v);
    return v;
}

MULTIIRANALYSIS Analyse(const MULTIIRTYPEINFO& r, const MULTIIRLIMITS& lim = MULTIIRLIMITS()) {
    MULTIIRANALYSIS a;
    MultiIR_Analyse(r, Snapshot(), lim, &a);
    return a;
}

const QRgb kRed = QColor(Qt::red).rgb();

void DoubleClick(QWidget& w, int x, int y) {
    QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(x, y), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}
}  // namespace

// One receiver of 10 emitters (ids 0..9) under the default thresholds
// (difference 15 %, comparison 33 %, basic 500): which emitters fail and why.
TEST_F(MirGraph, EmitterTestsTable) {
    const MULTIIRTYPEINFO r = MirGridRecord("G", 1, 10);
    struct CASE {
        const char* name;
        int s, cur, basic;     // emitter s gets these; the others 2000 / 2000
        int fault, low, dip;
    } cases[] = {
        {"healthy", 4, 2000, 2000, 0, 0, 0},
        {"dead", 4, 0, 2000, 1, 1, 1},
        {"difference at the limit", 4, 1700, 2000, 0, 0, 0},     // 300 is not > 300
        {"difference over the limit", 4, 1699, 2000, 1, 0, 0},
        {"below the basic value, at its reference", 4, 499, 499, 1, 1, 1},
        {"at the basic value", 4, 500, 500, 0, 0, 1},
        {"dip at the limit", 4, 1340, 1340, 0, 0, 0},            // 2000 - 1340 = 660 is not > 660
        {"dip over the limit", 4, 1339, 1339, 0, 0, 1},
        {"first emitter never dips", 0, 600, 600, 0, 0, 0},
        {"last emitter never dips", 9, 600, 600, 0, 0, 0},
        {"reference 0, latest 0", 4, 0, 0, 1, 1, 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        MirFillValues(r, [&](int, int s) { return s == c.s ? c.cur : 2000; },
                      [&](int, int s) { return s == c.s ? c.basic : 2000; });
        const MULTIIRANALYSIS a = Analyse(r);
        ASSERT_EQ(a.receivers.size(), 1u);
        const MULTIIREMITTER& e = a.receivers[0].emitters[c.s];
        EXPECT_EQ(e.nSend, c.s);
        EXPECT_EQ(e.bFault, c.fault);
        EXPECT_EQ(e.bLow, c.low);
        EXPECT_EQ(e.bDip, c.dip);
        EXPECT_EQ(a.nFaultCount, c.fault);
    }
}

// Receivers judged as a whole: too high (70 % of emitters at 95 % of the
// full value), the "too high" text at half of R, the first neighbour pair.
TEST_F(MirGraph, ReceiverJudgementTable) {
    struct CASE {
        const char* name;
        int R, n, byteData;
        std::function<int(int k, int s)> cur;
        int high, tooHigh, pair;
    } cases[] = {
        {"7 of 10 at 3892: high", 1, 10, 0, [](int, int s) { return s < 7 ? 3892 : 2000; }, 1, 1, -1},
        {"6 of 10: not high", 1, 10, 0, [](int, int s) { return s < 6 ? 4095 : 2000; }, 0, 0, -1},
        {"3891 is not at 95 %", 1, 10, 0, [](int, int) { return 3891; }, 0, 0, -1},
        {"byte values: 244 is", 1, 10, 1, [](int, int) { return 244; }, 1, 1, -1},
        {"5 of 9 receivers high", 9, 4, 0, [](int k, int) { return k < 5 ? 4000 : 2000; }, 5, 1, 4},
        {"4 of 9 high; the step lies across a corner", 9, 4, 0, [](int k, int) { return k < 4 ? 4000 : 2000; }, 4, 0, -1},
        {"no receivers", 0, 4, 0, [](int, int) { return 0; }, 0, 1, -1},
        {"means 1001 apart", 8, 4, 0, [](int k, int) { return k == 5 ? 3001 : 2000; }, 0, 0, 4},
        {"means 1000 apart", 8, 4, 0, [](int k, int) { return k == 5 ? 3000 : 2000; }, 0, 0, -1},
        {"not across a corner", 8, 4, 0, [](int k, int) { return k >= 2 ? 3500 : 2000; }, 0, 0, -1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const MULTIIRTYPEINFO r = MirGridRecord("G", c.R, c.n);
        MirFillValues(r, c.cur, c.cur);
        MULTIIRLIMITS lim;
        lim.nFullValue = c.byteData ? 256 : 4096;
        lim.nBasicValue = 0;
        const MULTIIRANALYSIS a = Analyse(r, lim);
        EXPECT_EQ(a.nHighRecvNum, c.high);
        EXPECT_EQ(a.bTooHigh, c.tooHigh);
        EXPECT_EQ(a.nNeighbourPair, c.pair);
    }
}

// Receivers beyond the 60 of the value tables are grey: not judged, not listed.
TEST_F(MirGraph, ReceiversBeyond60AreGreyAndNeverListed) {
    const MULTIIRTYPEINFO r = MirGridRecord("G", 64, 4);
    MirFillValues(r, [](int, int) { return 2500; }, [](int, int) { return 2500; });
    const MULTIIRANALYSIS a = Analyse(r);
    ASSERT_EQ(a.receivers.size(), 64u);
    EXPECT_EQ(a.nFaultCount, 0);
    for (int k = 60; k < 64; ++k) {
        for (const MULTIIREMITTER& e : a.receivers[k].emitters) {
            EXPECT_EQ(e.bGrey, 1);
            EXPECT_EQ(e.bFault, 0);
        }
    }
    MultiIR_UpdateFaultList(a);
    EXPECT_TRUE(g_listErrRecvID.isEmpty());
}

// The list's rules: each list searched on its own, 100 entries at most with
// the oldest removed for every faulty emitter met, emptied by a clean paint.
TEST_F(MirGraph, FaultListRules) {
    // Receivers 0 and 1 both see emitters 0..9; emitters 3 and 4 dead on both.
    const MULTIIRTYPEINFO r = MirRecord("G", QStringList(), {0, 0}, {10, 10}, 10);
    MirFillValues(r, [](int, int s) { return (s == 3 || s == 4) ? 0 : 2000; }, [](int, int) { return 2000; });
    MultiIR_UpdateFaultList(Analyse(r));
    // (0,3) (0,4) listed; (1,3) listed (receiver 1 new); (1,4): 1 and 4 each already there.
    EXPECT_EQ(g_listErrRecvID, (QList<int>{0, 0, 1}));
    EXPECT_EQ(g_listErrSendID, (QList<int>{3, 4, 3}));
    EXPECT_EQ(g_listErrValue, (QList<int>{0, 0, 0}));
    // A second paint adds nothing.
    MultiIR_UpdateFaultList(Analyse(r));
    EXPECT_EQ(g_listErrSendID.size(), 3);

    // A full list loses its oldest entry for every faulty emitter met, even when nothing is added.
    MultiIRFaults_Clear();
    for (int i = 0; i < MULTIIR_MAX_FAULTS; ++i) {
        g_listErrRecvID << (i == 0 ? 0 : 50);
        g_listErrSendID << (i == 0 ? 3 : 500 + i);
        g_listErrValue << 7;
    }
    g_listErrRecvID[1] = 1;
    g_listErrSendID[2] = 4;
    MultiIR_UpdateFaultList(Analyse(r));
    // (0,3) evicts itself and comes back; (0,4) evicts (1,501) and is then skipped; (1,3) is added
    // without eviction (99 entries); (1,4) evicts (50,4) and comes back.
    EXPECT_EQ(g_listErrRecvID.last(), 1);
    EXPECT_EQ(g_listErrSendID.last(), 4);
    EXPECT_EQ(g_listErrSendID.size(), MULTIIR_MAX_FAULTS);
    EXPECT_TRUE(g_listErrSendID.contains(3));
    EXPECT_TRUE(g_listErrSendID.contains(4));

    // A paint without any fault empties the lists.
    MirFillValues(r, [](int, int) { return 2000; }, [](int, int) { return 2000; });
    MultiIR_UpdateFaultList(Analyse(r));
    EXPECT_TRUE(g_listErrRecvID.isEmpty());
    EXPECT_TRUE(g_listErrSendID.isEmpty());
    EXPECT_TRUE(g_listErrValue.isEmpty());
}

// More than 60 failing emitters in a paint ask for new reference values,
// unless the emitter view is open.
TEST_F(MirGraph, RecaptureRequestAbove60Faults) {
    struct CASE { int faults; int sendImgOpen; int request; } cases[] = {{60, 0, 0}, {61, 0, 1}, {61, 1, 0}};
    g_gui_stCurMultiIRInfo = MirGridRecord("G", 8, 10);
    MultiIRImgWidget g;
    g.SetTestRunning(1);
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.faults);
        DevCtrl_Reset();
        g_gui_bSendImgOpen = c.sendImgOpen;
        int n = 0;
        MirFillValues(g_gui_stCurMultiIRInfo, [&](int, int) { return n++ < c.faults ? 0 : 2000; },
                      [](int, int) { return 2000; });
        g.grab();
        EXPECT_EQ(g.LastAnalysis().nFaultCount, c.faults);
        EXPECT_EQ(g_anDevCtrl[DEVCTRL_IRTEST_REDRAW].load() == 1 ? 1 : 0, c.request);
    }
}

// The pictures: faulty columns red, healthy ones not; the window's texts; both views as PNGs.
TEST_F(MirGraph, OverviewAndSingleReceiverWithFaults) {
    // 8 receivers of 24 emitters; the upper graph holds receivers 0..3, the lower 4..7.
    MULTIIRTYPEINFO rec = MirGridRecord("G", 8, 24);
    rec.totalSendNum2 = 4 * 24;
    SetTable({rec});
    const int deadA = 30, deadB = 24 * 5 + 10, weakRecv = 6;
    MirFillValues(rec,
                  [&](int k, int s) {
                      if (s == deadA || s == deadB) return 5;
                      if (k == weakRecv) return 250;
                      return 2400 + (s * 37) % 200;
                  },
                  [](int, int s) { return 2400 + (s * 37) % 200; });
    MultiIRTest w;
    w.show();
    w.m_cbSubType->setCurrentIndex(1);
    ASSERT_EQ(w.StartTest(), 0);
    w.ShowImage();
    MultiIRImgWidget& g = *w.Graph();
    g.grab();
    w.grab();
    MirGrab(w, "multiir_graph_overview_faults.png");
    EXPECT_EQ(g.BandColour(0, deadA), kRed);
    EXPECT_EQ(g.BandColour(1, deadB - 4 * 24), kRed);
    for (int x = 0; x < 24; ++x) EXPECT_EQ(g.BandColour(1, 2 * 24 + x), kRed) << x;   // receiver 6
    for (int x : {0, 10, 29, 31, 60, 95}) EXPECT_NE(g.BandColour(0, x), kRed) << x;
    for (int x : {0, 9, 11, 24, 47, 72, 95}) EXPECT_NE(g.BandColour(1, x), kRed) << x;
    EXPECT_TRUE(g_listErrSendID.contains(deadA));
    EXPECT_TRUE(g_listErrSendID.contains(deadB));
    EXPECT_TRUE(g_listErrRecvID.contains(weakRecv));
    EXPECT_EQ(w.m_leHighRecv->text(), "0");
    // Receiver 6's mean is far from its neighbours'; 5 and 6 meet at a corner, so 6 and 7 are named.
    EXPECT_TRUE(w.m_labResult2->text().contains(QString::fromUtf8("编号为:6和7"))) << w.m_labResult2->text().toStdString();
    ASSERT_NE(g.SaveImage(), nullptr);
    EXPECT_EQ(g.SaveImage()->size(), QSize(4 * 24 + 40, 500));

    // Double-click on receiver 1 of the upper graph: single view of it.
    DoubleClick(g, 20 + 24 + 5, 100);
    EXPECT_EQ(g.m_nSelRecv, 1);
    EXPECT_EQ(g.Overview(), 0);
    EXPECT_TRUE(w.RecvView()->isHidden());
    EXPECT_FALSE(w.m_labRecvInfo->text().isEmpty());
    g.grab();
    w.grab();
    MirGrab(w, "multiir_graph_single_faults.png");
    EXPECT_EQ(g.minimumWidth(), QApplication::primaryScreen()->geometry().width());
    const int step = g.SaveImage()->width() > 0 ? (g.SaveImage()->width() - 40) / 24 : 0;
    ASSERT_GT(step, 0);
    EXPECT_EQ(g.BandColour(0, (deadA - 24) * step + step / 2), kRed);
    EXPECT_NE(g.BandColour(0, 2 * step + step / 2), kRed);
    // Back to the overview.
    DoubleClick(g, 100, 100);
    EXPECT_EQ(g.Overview(), 1);
    EXPECT_FALSE(w.RecvView()->isHidden());
    EXPECT_TRUE(w.m_labRecvInfo->text().isEmpty());
    w.close();
}

// Double-clicks between the columns or off the graphs select nothing.
TEST_F(MirGraph, DoubleClickOffAnyReceiverSelectsNothing) {
    g_gui_stCurMultiIRInfo = MirGridRecord("G", 4, 10);
    g_gui_stCurMultiIRInfo.totalSendNum2 = 20;
    MirFillValues(g_gui_stCurMultiIRInfo, [](int, int) { return 2000; }, [](int, int) { return 2000; });
    MultiIRImgWidget g;
    struct CASE { int x, y, sel; } cases[] = {
        {25, 100, 0},    // receiver 0, upper graph
        {20, 100, -1},   // on the boundary before it
        {30, 100, -1},   // on the boundary between 0 and 1
        {25, 0, -1},     // row 0
        {25, 200, -1},   // between the graphs
        {25, 250, -1},
        {35, 300, 3},    // receiver 3, lower graph
        {25, 450, -1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        g.SetTestRunning(1);
        g.SetOverview(1);
        DoubleClick(g, c.x, c.y);
        EXPECT_EQ(g.m_nSelRecv, c.sel);
        EXPECT_EQ(g.Overview(), c.sel >= 0 ? 0 : 1);
    }
    // Not running: nothing selected.
    g.SetTestRunning(0);
    g.SetOverview(1);
    DoubleClick(g, 25, 100);
    EXPECT_EQ(g.m_nSelRecv, -1);
    EXPECT_EQ(g.Overview(), 1);
}

TEST_F(MirGraph, NothingDrawnOrSavedWhileNotRunning) {
    g_gui_stCurMultiIRInfo = MirGridRecord("G", 4, 10);
    MultiIRImgWidget g;
    g.grab();
    EXPECT_EQ(g.SaveImage(), nullptr);
    bool asked = false;
    MultiIRImgWidget_SetSaveDialog([&](const QString&, const QString&, const QString&) {
        asked = true;
        return QString("/tmp/x.png");
    });
    EXPECT_EQ(g.SaveImgToFile(), -1);
    EXPECT_FALSE(asked);
    g.SetSN("SN1");
    EXPECT_EQ(g.SN(), "SN1");
    g.StartRefreshTimer(100);
    EXPECT_TRUE(g.RefreshTimer()->isActive());
    g.StopRefreshTimer();
    EXPECT_FALSE(g.RefreshTimer()->isActive());
}
