// Fault finding on a raw-data frame (board type 13) through the real bulk
// threads and the recognition engine, with the windows offscreen: the
// engine's value tables feed the graph, the bar view and the emitter view.
// Byte values: the basic-value slider is set for them.
#include "MirFixture.h"
#include "irengine/PcbDesignDat.h"

#include "gui/GuiHelpers.h"
#include "devices/IRMultBulk.h"
#include "irengine/PcbDesign.h"
#include "support/IrDeadEmitters.h"
#include "tests/devices/BoardFixture.h"
#include "tests/irbulk/IrBulkFixture.h"
#include "tools/boardsim/design/IrDesignTable.h"

#include <QFile>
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
    // The frame's tubes: the shipped P65W design (the simulator streams it,
    // the host takes it from pcbdesign.dat, the window's record is built
    // from it), or the evenly spaced stand-in of the same counts.
    static boardsim::IRTUBETABLE P65WTable() {
        std::unique_ptr<PCBDESIGNINFO> d(new PCBDESIGNINFO());
        EXPECT_EQ(1, g_cPcbDesign.GetParam(IRBULK_SIM_DESIGN, d.get()));
        return boardsim::DesignTubeTable(*d);
    }
    struct CASE {
        std::string what;
        std::set<int> dead;
        std::set<int> weak;
    };
    // One frame named name with the case's faults under the window: the
    // tables fill, the fault list, the bar view and the emitter view name
    // exactly the faulty tubes. grab: a screenshot of the window.
    void Judge(const CASE& c, bool bDesign, const std::string& name, const char* grab = nullptr) {
        const boardsim::CIrFrameGen gen = bDesign ? boardsim::CIrFrameGen(P65WTable(), 1)
                                                  : boardsim::CIrFrameGen(boardsim::IrBulkLayout(), 1);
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
        if (bDesign) IRMBULK_SetTubeSources(nullptr, TestFlashSource);
        else IRMBULK_SetTubeSources(TestDesignSource, TestFlashSource);
        auto& b = Plug("irbulk", name.c_str());
        m_stream = std::make_unique<boardsim::CIrBulkStream>(b.Engine(), m_dir.path().toStdString(), name);
        if (bDesign) {
            ASSERT_EQ(0, m_stream->SetTubeTable(P65WTable()));
        }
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
            15000))
            << "never filled receivers 0 and 59 within 15 s";
        // a few more frames into the tables, as the window's user sees them
        RunFor(500);
        MULTIIRTYPEINFO& rec = g_gui_stCurMultiIRInfo;
        if (bDesign) {
            // the window's record came from the design the frame streams
            EXPECT_EQ(rec.totalRecvNum, gen.RcvNum());
            EXPECT_EQ(rec.totalSendNum, gen.SndNum());
            for (int r = 0; r < gen.RcvNum(); ++r) {
                int f, e;
                gen.RcvWindow(r, &f, &e);
                EXPECT_EQ(rec.rangeStart[r], f) << r;
                EXPECT_EQ(rec.rangeEnd[r], e) << r;
            }
        } else {
            // The record the window built names the frame's design; the
            // simulator streams its own stand-in layout, so the record is set to
            // the layout the engine runs (what a design matching the frame gives).
            rec.totalRecvNum = gen.RcvNum();
            rec.totalSendNum = gen.SndNum();
            int half = 0;
            for (int r = 0; r < gen.RcvNum(); ++r) {
                gen.RcvWindow(r, &rec.rangeStart[r], &rec.rangeEnd[r]);
                rec.rangeSize[r] = rec.rangeEnd[r] - rec.rangeStart[r] + 1;
                if (r < gen.RcvNum() / 2) half += rec.rangeSize[r];
            }
            rec.totalSendNum2 = half;
        }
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
        if (grab) {
            w.grab();
            QApplication::processEvents();
            MirGrab(w, grab);
        }
        send->close();
        IRMULTDeviceTest_Stop();
        w.close();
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
        const bool both = c.what.rfind("both", 0) == 0;
        Judge(c, false, name, both ? "multiir_faultfind_type13_both.png" : nullptr);
        if (HasFatalFailure()) return;
    }
}

// One, two and four dead emitters in a row, and a dead emitter at the right
// end of each emitter row, on the shipped P65W design and on the stand-in:
// four dead emitters keep the engine from ever completing its baseline, and
// the window still gets every frame's values and names exactly those four.
TEST_F(CMirBulkFaultFind, DeadEmittersInARowAndAtTheRowEnds) {
    int row = 0;
    for (bool bDesign : {true, false}) {
        const boardsim::CIrFrameGen gen = bDesign ? boardsim::CIrFrameGen(P65WTable(), 1)
                                                  : boardsim::CIrFrameGen(boardsim::IrBulkLayout(), 1);
        for (const IRDEADCASE& d : IrDeadCases(gen)) {
            SCOPED_TRACE(std::string(bDesign ? "P65W: " : "stand-in: ") + d.what);
            const std::string name = "d13" + std::string(1, static_cast<char>('a' + row++));
            const bool four = d.dead.size() == 4;
            Judge(CASE{d.what, d.dead, {}}, bDesign, name,
                  four && bDesign ? "multiir_faultfind_p65w_four_dead.png" : nullptr);
            if (HasFatalFailure()) return;
        }
    }
}

// A shipped design whose tubes sit on two sides only (P86T) puts the engine
// into work mode 1, which builds lines but no points: the frame's set-up
// refuses it with a log line, the frame leaves the pool, and the window
// shows why instead of a test that never gets data.
TEST_F(CMirBulkFaultFind, ADesignWithoutPointsIsRefusedAtSetUpAndTheWindowSaysSo) {
    g_nDebugLevel = 6;
    snprintf(g_stCfgLED.pcbcfgname, sizeof(g_stCfgLED.pcbcfgname), "%s", "P86T");
    IRMBULK_SetTubeSources(nullptr, TestFlashSource);
    auto& b = Plug("irbulk", "t13lines");
    m_stream = std::make_unique<boardsim::CIrBulkStream>(b.Engine(), m_dir.path().toStdString(), "t13lines");
    m_stream->SetSteps({{{}, 600000}}, false);
    ASSERT_EQ(0, m_stream->Start());

    MultiIRTest w;
    w.show();
    EXPECT_EQ(w.StartTest(), -1);
    EXPECT_EQ(w.m_nBoardType, 13);
    EXPECT_EQ(w.m_labStatus->text(), FormatErrorText(GetLangStr(kMirTextNoPoints)));
    EXPECT_TRUE(w.m_btnStart->isEnabled());
    EXPECT_EQ(g_cBaseInfo[0].m_stHeader.workMode, 1);
    // the control thread ended as a failed start: the frame is no longer in the pool
    ASSERT_TRUE(WaitFor([] { return g_cPool.GetFirstUsedSeq() < 0; }, 5000));
    EXPECT_EQ(0, m_stream->FramesSent()) << "never switched to bulk transport";
    EXPECT_NE(1, g_anDevCtrl[12].load()) << "no stop request left for the next raw-data frame";
    CloseLogFiles();
    char dir[512] = {0};
    ASSERT_EQ(0, Log_GetFolder(dir, sizeof(dir)));
    QFile f(QString::fromLocal8Bit(dir) + "/debug_com.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(log.contains("pcb design (P86T) sets the engine to work mode 1, which builds lines but no touch "
                             "points (only work mode 2 gives points): refused"))
        << log.right(2000).toStdString();
    MirGrab(w, "multiir_type13_design_without_points.png");
    w.close();
}
