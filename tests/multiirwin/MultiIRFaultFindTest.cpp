// Fault finding through the real device threads against the simulated
// frame, with the windows offscreen: every injected dead emitter must be in
// the fault list, red in the graph and red in the emitter view; every weak
// receiver red in the bar view; a healthy frame gives an empty list and
// all-green views. No fault may go unseen and nothing healthy may be marked.
#include "MirFixture.h"

#include "tests/irtest/IrTestFixture.h"
#include "tools/boardsim/BoardSimHid.h"
#include "tools/boardsim/BoardSimIrMultTest.h"

#include <chrono>
#include <memory>
#include <set>
#include <thread>

using boardsim::CIrMultTestProtocol;
using boardsim::CSimHidBoard;
using boardsim::IRMTESTFAULTS;

namespace {
const QRgb kRed = QColor(Qt::red).rgb();

// The emitter view the window opened (a top-level widget of its own).
SendImgWidget* OpenSendView() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* v = qobject_cast<SendImgWidget*>(w))
            if (v->isVisible()) return v;
    return nullptr;
}

class CMirFaultFind : public CIrTestBase {
protected:
    void SetUp() override {
        CIrTestBase::SetUp();
        IRMULTTest_Reset();
        env.UseInProcess();
        MirReadConfig();
        MirResetGlobals();
        ASSERT_EQ(ReadMultiIRDat(), 0);
    }
    void TearDown() override {
        EndTest();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<SendImgWidget*>(w)) w->close();
        IRMULTTest_Reset();
        m_board.reset();
        MirResetGlobals();
        g_stCfgCommon.needconnect = 1;
        CIrTestBase::TearDown();
    }
    // Stops the device test and waits until its thread has ended.
    void EndTest() {
        int st = 0;
        IRMULTTest_GetConnectStatus(&st);
        if (st != 1) return;
        IRMULTDeviceTest_Stop();
        for (int i = 0; i < 20000 && !IRMULTTest_DevicePath().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    static bool WaitScans(CIrMultTestProtocol* p, int n) {
        for (int i = 0; i < 20000 && p->Scans() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return p->Scans() >= n;
    }
    std::unique_ptr<CSimHidBoard> m_board;
    CTestEnv env;
};

// The columns of receiver k's emitters in the overview: graph (0 upper, 1 lower) and first column.
void OverviewColumn(const MULTIIRTYPEINFO& r, int k, int* pGraph, int* pFirst) {
    const int R = r.totalRecvNum;
    *pGraph = k < R / 2 ? 0 : 1;
    int c = 0;
    for (int j = (*pGraph ? R / 2 : 0); j < k; ++j) c += r.rangeSize[j];
    *pFirst = c;
}
}  // namespace

// Type-8 test reports with the default sliders, on the shipped record MT65
// (one receiver per side, 16 emitters each: 0..15 bottom, 16..31 right,
// 32..47 top, 48..63 left, one PCB per side).
TEST_F(CMirFaultFind, Type8FaultsAreAllFoundAndNothingElse) {
    struct CASE {
        const char* what;
        std::set<int> dead;
        std::set<int> weak;
    } cases[] = {
        {"healthy", {}, {}},
        {"dead first of each receiver's window", {0, 16, 32, 48}, {}},
        {"dead last of each receiver's window", {15, 31, 47, 63}, {}},
        {"dead inside, each side", {5, 20, 40, 55}, {}},
        {"dead at the PCB boundaries", {31, 32}, {}},
        {"weak receiver, bottom", {}, {0}},
        {"weak receiver, right", {}, {1}},
        {"weak receiver, top", {}, {2}},
        {"weak receiver, left", {}, {3}},
        {"both at once", {5, 40}, {1}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        EndTest();
        m_board.reset();
        HID_ResetDevTables();
        IREngine_ResetAll();
        IRMULTTest_Reset();
        MirResetGlobals();
        ASSERT_EQ(ReadMultiIRDat(), 0);
        m_board = std::make_unique<CSimHidBoard>(*boardsim::FindFamily("irmult"), "first");
        ASSERT_EQ(0, m_board->Plug(m_sim));
        auto* p = dynamic_cast<CIrMultTestProtocol*>(m_board->Engine().Protocol());
        ASSERT_NE(nullptr, p);
        IRMTESTFAULTS f;
        f.deadSenders = c.dead;
        f.weakReceivers = c.weak;
        p->SetFaults(f);

        MultiIRTest w;
        w.show();
        w.m_slInterval->setValue(20);
        ASSERT_EQ(w.StartTest(), 0);
        ASSERT_STREQ(g_gui_stCurMultiIRInfo.subtype, "MT65");
        const MULTIIRTYPEINFO rec = g_gui_stCurMultiIRInfo;
        ASSERT_TRUE(WaitScans(p, 4));
        w.ShowImage();
        w.DealWithSndInfo();
        SendImgWidget* send = OpenSendView();
        ASSERT_NE(nullptr, send);
        // The tables hold whole scans; the judgement reads them as they stand.
        EndTest();

        w.Graph()->grab();
        // Fault list: every dead emitter and every weak receiver, and nothing healthy.
        std::set<int> listedSend, listedRecv;
        for (int i = 0; i < g_listErrSendID.size(); ++i) {
            const int k = g_listErrRecvID[i], s = g_listErrSendID[i];
            listedSend.insert(s);
            listedRecv.insert(k);
            EXPECT_TRUE(c.dead.count(s) || c.weak.count(k)) << "listed healthy emitter " << s << " of " << k;
        }
        for (int s : c.dead) EXPECT_TRUE(listedSend.count(s)) << "dead emitter " << s << " not listed";
        for (int k : c.weak) EXPECT_TRUE(listedRecv.count(k)) << "weak receiver " << k << " not listed";
        // The graph: a red band exactly at the faulty columns.
        for (int k = 0; k < rec.totalRecvNum; ++k) {
            int graph, first;
            OverviewColumn(rec, k, &graph, &first);
            for (int i = 0; i < rec.rangeSize[k]; ++i) {
                const int s = rec.rangeStart[k] + i;
                const bool bad = c.dead.count(s) || c.weak.count(k);
                EXPECT_EQ(w.Graph()->BandColour(graph, first + i) == kRed, bad) << "graph column of " << s << " at " << k;
            }
        }
        // The bar view: exactly the weak receivers red.
        const std::vector<int> redRecv = w.RecvView()->RedReceivers();
        EXPECT_EQ(std::set<int>(redRecv.begin(), redRecv.end()), c.weak);
        // The emitter view: every dead emitter red; each emitter here is seen by
        // one receiver, so a weak receiver's emitters are red too.
        std::set<int> expectSend = c.dead;
        for (int k : c.weak)
            for (int s = rec.rangeStart[k]; s <= rec.rangeEnd[k]; ++s) expectSend.insert(s);
        const std::vector<int> redSend = send->RedSenders();
        EXPECT_EQ(std::set<int>(redSend.begin(), redSend.end()), expectSend);
        if (c.dead.empty() && c.weak.empty()) {
            EXPECT_TRUE(g_listErrSendID.isEmpty());
            EXPECT_TRUE(redRecv.empty());
            EXPECT_TRUE(redSend.empty());
        }
        if (std::string(c.what) == "both at once") MirGrab(w, "multiir_faultfind_type8_both.png");
        send->close();
        w.close();
    }
}
