// Fault finding on a raw-data frame (board type 13) through the real bulk
// threads and the recognition engine, with the windows offscreen: the
// engine's value tables feed the graph, the bar view and the emitter view.
// Byte values: the basic-value slider is set for them.
#include "MirFixture.h"
#include "irengine/PcbDesignDat.h"

#include "devices/IRMultBulk.h"
#include "tests/devices/BoardFixture.h"
#include "tests/irbulk/IrBulkFixture.h"

#include <QTemporaryDir>
#include <memory>
#include <set>

namespace {
const QRgb kRed = QColor(Qt::red).rgb();

SendImgWidget* OpenSendView() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* v = qobject_cast<SendImgWidget*>(w))
            if (v->isVisible()) return v;
    return nullptr;
}

class CMirBulkFaultFind : public CBoardTest {
protected:
    void SetUp() override {
        CBoardTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        env.UseInProcess();
        MirReadConfig();
        MirResetGlobals();
        ASSERT_EQ(ReadCommPcbDat(), 0);
        ASSERT_EQ(ReadPcbDesignDat(), 0);
        m_szOldSim = getenv("TOUCHHUB_SIM_DIR") ? getenv("TOUCHHUB_SIM_DIR") : "";
        setenv("TOUCHHUB_SIM_DIR", m_dir.path().toUtf8().constData(), 1);
        Plat_SetUsb(nullptr);
        IRMBULK_SetTubeSources(TestDesignSource, TestFlashSource);
        IREngine_ResetAll();
        IRMULTTest_Reset();
        g_stCfgLED.usebulk = 1;
        g_stCfgLED.usepcbcfg = 1;
        snprintf(g_stCfgLED.pcbcfgname, sizeof(g_stCfgLED.pcbcfgname), "%s", IRBULK_SIM_DESIGN);
        InstallWait();
    }
    // The window's 1000 ms wait after a type-13 start lasts until the
    // engine of slot 0 has its work mode (at most the 1000 ms).
    static void InstallWait() {
        MULTIIRTESTDEVICE d;
        d.fnSleep = [](int ms) {
            Plat_Clock().AsVirtual()->RunUntil(
                [] {
                    std::lock_guard<std::mutex> g(g_cBaseInfo[0].HeaderMutex());
                    return g_cBaseInfo[0].m_stHeader.workMode != 0;
                },
                ms);
        };
        MultiIRTest_SetDevice(d);
    }
    void TearDown() override {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<SendImgWidget*>(w)) w->close();
        if (m_stream) m_stream->Stop();
        CBoardTest::TearDown();
        IRMBULK_SetTubeSources(nullptr, nullptr);
        IREngine_ResetAll();
        IRMULTTest_Reset();
        MirResetGlobals();
        g_stCfgCommon.needconnect = 1;
        if (m_szOldSim.empty()) unsetenv("TOUCHHUB_SIM_DIR");
        else setenv("TOUCHHUB_SIM_DIR", m_szOldSim.c_str(), 1);
    }
    QTemporaryDir m_dir;
    std::string m_szOldSim;
    std::unique_ptr<boardsim::CIrBulkStream> m_stream;
    CTestEnv env;
};
}  // namespace

// Dead emitters and weak receivers inside the 60 receivers of the value
// tables, one at a time and together; receivers beyond 60 are not judged.
TEST_F(CMirBulkFaultFind, Type13FaultsAreAllFoundAndNothingElse) {
    boardsim::CIrFrameGen gen(boardsim::IrBulkLayout(), 1);
    // A dead emitter per side, in the middle of what the tables' 60 receivers see of that side.
    const boardsim::IRFRAMELAYOUT& l = gen.Layout();
    const int sideFirst[5] = {0, l.tbSnd, l.tbSnd + l.rlSnd, 2 * l.tbSnd + l.rlSnd, gen.SndNum()};
    int deadOf[4];
    for (int side = 0; side < 4; ++side) {
        std::vector<int> seen;
        for (int s = sideFirst[side]; s < sideFirst[side + 1]; ++s)
            for (int r = 0; r < 60 && r < gen.RcvNum(); ++r) {
                int f, e;
                gen.RcvWindow(r, &f, &e);
                if (f <= s && s <= e) {
                    seen.push_back(s);
                    break;
                }
            }
        deadOf[side] = seen.empty() ? -1 : seen[seen.size() / 2];
    }
    // The layout's right side is seen only by receivers 60 and above: outside the tables, never judged.
    EXPECT_EQ(deadOf[1], -1);
    struct CASE {
        std::string what;
        std::set<int> dead;
        std::set<int> weak;
    };
    std::vector<CASE> cases = {{"healthy", {}, {}}};
    const char* sideName[4] = {"bottom", "right", "top", "left"};
    for (int side = 0; side < 3; ++side)
        if (deadOf[side] >= 0) cases.push_back({std::string("dead, ") + sideName[side], {deadOf[side]}, {}});
    cases.push_back({"weak receivers on each side", {}, {3, 30, 45, 55}});
    ASSERT_GE(deadOf[3], 0);
    cases.push_back({"both at once: dead on the left and a weak receiver", {deadOf[3]}, {20}});
    int row = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what + " " + std::to_string(c.dead.empty() ? -1 : *c.dead.begin()));
        // each row its own frame name: the simulator folder keeps one endpoint per name
        const std::string name = "t13" + std::string(1, static_cast<char>('a' + row++));
        if (m_stream) m_stream->Stop();
        m_stream.reset();
        StopBoards();
        m_boards.clear();
        HID_ResetDevTables();
        Pool_ResetForTest();
        IREngine_ResetAll();
        IRMULTTest_Reset();
        MirResetGlobals();
        InstallWait();
        auto& b = Plug("irbulk", name.c_str());
        m_stream = std::make_unique<boardsim::CIrBulkStream>(b.Engine(), m_dir.path().toStdString(), name);
        m_stream->SetSteps({{{}, 600000}}, false);
        for (int s : c.dead) {
            boardsim::IRBULKFAULT f;
            f.kind = boardsim::IrBulkFault::Dead;
            f.after = s;
            m_stream->AddFault(f);
        }
        for (int r : c.weak) {
            boardsim::IRBULKFAULT f;
            f.kind = boardsim::IrBulkFault::Weak;
            f.after = r;
            m_stream->AddFault(f);
        }
        ASSERT_EQ(0, m_stream->Start());

        MultiIRTest w;
        w.show();
        ASSERT_EQ(w.StartTest(), 0);
        EXPECT_EQ(w.m_nBoardType, 13);
        const int seq = g_cPool.GetFirstUsedSeq();
        ASSERT_GE(seq, 0);
        ASSERT_TRUE(WaitFor(
            [] {
                IRMULTTESTVALUES t;
                IRMULTTest_SnapshotValues(&t);
                return !t.cur[0].empty() && !t.cur[59].empty();
            },
            15000));
        // a few more frames into the tables, as the window's user sees them
        RunFor(500);
        // The record the window built names the frame's design; the
        // simulator streams its own stand-in layout, so the record is set to
        // the layout the engine runs (what a design matching the frame gives).
        MULTIIRTYPEINFO& rec = g_gui_stCurMultiIRInfo;
        rec.totalRecvNum = gen.RcvNum();
        rec.totalSendNum = gen.SndNum();
        int half = 0;
        for (int r = 0; r < gen.RcvNum(); ++r) {
            gen.RcvWindow(r, &rec.rangeStart[r], &rec.rangeEnd[r]);
            rec.rangeSize[r] = rec.rangeEnd[r] - rec.rangeStart[r] + 1;
            if (r < gen.RcvNum() / 2) half += rec.rangeSize[r];
        }
        rec.totalSendNum2 = half;
        w.RecvView()->InitWidget();
        w.Graph()->ResetImages();
        // Byte values: the slider's range is 0..255 and the basic value is set for them.
        ASSERT_EQ(g_gui_bMultiIRByteData, 1);
        ASSERT_EQ(w.m_slBasic->maximum(), 255);
        w.m_slBasic->setValue(90);
        w.ShowImage();
        w.DealWithSndInfo();
        SendImgWidget* send = OpenSendView();
        ASSERT_NE(nullptr, send);
        // Let the frames settle into the tables, then judge one snapshot-like state:
        // stop the stream's changes by judging right away.
        w.Graph()->grab();
        QApplication::processEvents();

        std::set<int> listedSend, listedRecv;
        for (int i = 0; i < g_listErrSendID.size(); ++i) {
            const int k = g_listErrRecvID[i], s = g_listErrSendID[i];
            listedSend.insert(s);
            listedRecv.insert(k);
            EXPECT_TRUE(c.dead.count(s) || c.weak.count(k)) << "listed healthy emitter " << s << " of " << k;
            EXPECT_LT(k, 60);
        }
        for (int s : c.dead) EXPECT_TRUE(listedSend.count(s)) << "dead emitter " << s << " not listed";
        for (int k : c.weak) EXPECT_TRUE(listedRecv.count(k)) << "weak receiver " << k << " not listed";
        const std::vector<int> redRecv = w.RecvView()->RedReceivers();
        EXPECT_EQ(std::set<int>(redRecv.begin(), redRecv.end()), c.weak);
        const std::vector<int> redSend = send->RedSenders();
        const std::set<int> red(redSend.begin(), redSend.end());
        for (int s : c.dead) EXPECT_TRUE(red.count(s)) << "dead emitter " << s << " not red";
        for (int s : red) EXPECT_TRUE(c.dead.count(s)) << "healthy emitter " << s << " red";
        (void)kRed;
        if (c.what.rfind("both", 0) == 0) {
            w.grab();
            QApplication::processEvents();
            MirGrab(w, "multiir_faultfind_type13_both.png");
        }
        send->close();
        IRMULTDeviceTest_Stop();
        w.close();
    }
}
