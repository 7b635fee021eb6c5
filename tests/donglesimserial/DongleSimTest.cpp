// The RF dongle and its wireless boards against the board simulator on a
// pty: the real scan step finds the dongle and connects its bound node with
// connect kind 3, the node's read thread hands a stroke to the pipeline and
// stops it with inner id FF, an EM node is released after 100 ms of silence,
// the set-up mode keeps the pool empty, and binding, unbinding, signal
// detection and the loss of a bound board work as the dongle's tables say.
#include "tests/serial/SerialTestSupport.h"
#include "support/HexBytes.h"
#include "store/ServerConfig.h"
#include "devices/DeviceScan.h"
#include "devices/EMCom.h"
#include "devices/IRCom.h"
#include "devices/VXOWireless.h"
#include "pipeline/PubCom.h"
#include "tools/boardsim/BoardSimDongle.h"
#include "tools/boardsim/BoardSimHid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using boardsim::CDongleSim;
using boardsim::DONGLEDESC;
using boardsim::DONGLEFAULT;
using boardsim::DongleFault;
using boardsim::DongleNodeKind;
using boardsim::STROKEPOINT;

namespace {

const int kCom = 71;     // the first extra port
const int kComNo = 72;   // the boards behind the dongle

void ResetPool() {
    for (int i = 0; i < MAX_BOARD_NUM; ++i) g_cPool.Slot[i] = -1;
    g_cPool.m_nTotalNum = 0;
}

void StopConnected(int comNo) {
    const int seq = g_cPool.GetSeqByComNo(comNo);
    if (seq < 0) return;
    WaitFor([&] { return g_cPool.ConInfo[seq].nStatus >= 2 || g_cPool.GetSeqByComNo(comNo) < 0; }, 5000);
    g_cPool.ConInfo[seq].nStatus = 1;
    WaitFor([&] { return g_cPool.GetSeqByComNo(comNo) < 0; }, 5000);
}

DONGLEDESC Dongle(std::initializer_list<const char*> nodes, bool oldModule = false) {
    DONGLEDESC d = *boardsim::FindDongleFamily(oldModule ? "dongle-old" : "dongle");
    for (const char* n : nodes) EXPECT_EQ(boardsim::AddDongleNode(d, n), 0) << n;
    d.touchIntervalMs = 20;  // a read thread slowed by the sanitizers keeps up
    return d;
}

std::vector<STROKEPOINT> Line() {
    std::vector<STROKEPOINT> v;
    EXPECT_EQ(boardsim::LoadScript("line", v), 0);
    return v;
}

// Index of the first occurrence of p in v at or after from, or -1.
long Find(const BYTES& v, const BYTES& p, size_t from = 0) {
    if (v.size() < p.size()) return -1;
    for (size_t i = from; i + p.size() <= v.size(); ++i)
        if (std::equal(p.begin(), p.end(), v.begin() + static_cast<long>(i))) return static_cast<long>(i);
    return -1;
}

// The program clock at ten times real speed for the dongle's long list waits;
// real time bounds every wait as well.
class CFastClock {
public:
    CFastClock() : m_cClock(FakeClockStart()) {
        Plat_SetClock(&m_cClock);
        m_cThread = std::thread([this] {
            while (m_bRun) {
                m_cClock.Advance(10);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~CFastClock() {
        m_bRun = false;
        m_cThread.join();
        Plat_SetClock(nullptr);
    }
private:
    CFakeClock m_cClock;
    std::atomic<bool> m_bRun{true};
    std::thread m_cThread;
};

class DongleSim : public ::testing::Test {
protected:
    void SetUp() override {
        ResetServerConfig();
        ResetPool();
        g_cWireless.CloseCom();
        g_cWireless.ResetDongle();
        g_stCfgScanSet.wireless = 1;
        g_nTotalConnectNum = 1;
        m_cMenu = QObject::connect(&g_cPubCom, &PUBComClass::RefreshMenu, [this] { ++m_nMenuRefresh; });
    }
    void TearDown() override {
        StopConnected(kComNo);
        if (g_cWireless.InSetup()) g_cWireless.QuitSet();
        g_cWireless.CloseCom();
        g_cWireless.ResetDongle();
        g_com_nDeviceScanStatus = 0;
        unsetenv("TOUCHHUB_EXTRA_SERIAL");
        QObject::disconnect(m_cMenu);
        ResetPool();
    }
    void Start(CDongleSim& sim) {
        ASSERT_EQ(sim.Start(), 0);
        setenv("TOUCHHUB_EXTRA_SERIAL", sim.Path().c_str(), 1);
    }
    // The dongle found and its bound nodes listed (quickly). A probe whose
    // answers a starved simulator thread sent too late is made again.
    void Probe() {
        CFastClock fast;
        int found = 0;
        for (int i = 0; i < 3 && found != 1; ++i) found = g_cWireless.CheckIfSupportRF(kCom);
        ASSERT_EQ(found, 1);
    }
    bool Running() {
        const int seq = g_cPool.GetSeqByComNo(kComNo);
        return seq >= 0 && g_cPool.ConInfo[seq].nStatus == 2;
    }
    std::string Path() {
        char p[COM_PATH_SIZE] = {0};
        COM_MakePortPath(kCom, p);
        return p;
    }
    CRecordingTap m_cTap;
    std::atomic<int> m_nMenuRefresh{0};
    QMetaObject::Connection m_cMenu;
};

}  // namespace

// The scan's serial step with SCANSET/wireless 1: probe, list of bound nodes,
// the EM handshake behind the dongle (no EM node answers), then the IR
// handshake wrapped for the node's inner id; the board connects as COM + 1
// with connect kind 3, draws, and its end sends Stop to every node (id FF).
TEST_F(DongleSim, IRNodeConnectsThroughTheScanAndStopsWithIdFF) {
    CDongleSim sim(Dongle({"ir"}));
    Start(sim);
    EXPECT_EQ(COMDEV_Scan(), 0);
    const auto list = m_cTap.ConnectedList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].comNo, kComNo);
    EXPECT_EQ(list[0].connectType, 3);
    EXPECT_EQ(list[0].baudrate, 115200);
    EXPECT_EQ(list[0].boardType, 0);
    EXPECT_EQ(list[0].subType, 0x3001);
    EXPECT_STREQ(list[0].sDeviceName, Path().c_str());
    const BYTES host = sim.HostBytes();
    const long probe = Find(host, HexBytes("7E 03 00 01 CE"));
    const long listCmd = Find(host, HexBytes("7E 04 00 03 01 CE"));
    const long em = Find(host, HexBytes("7E 07 00 7A FF 03 03 0A CE"));
    const long irStop = Find(host, HexBytes("7E 04 01 7B 15 CE"));
    const long irStart = Find(host, HexBytes("7E 07 01 7B FF 16 00 00 CE"));
    EXPECT_EQ(probe, 0);
    EXPECT_GT(listCmd, probe);
    EXPECT_GT(em, listCmd);
    EXPECT_GT(irStop, em);
    EXPECT_GT(irStart, irStop);
    ASSERT_TRUE(WaitFor([this] { return Running(); }, 3000));
    // the stroke reaches the pipeline as the node's units times 100
    m_cTap.Clear();
    const auto stroke = Line();
    sim.SetStroke(stroke, false);
    ASSERT_TRUE(WaitFor([&] { return sim.StrokeDone(); }, 5000));
    std::vector<STROKEPOINT> want;
    for (const STROKEPOINT& p : stroke)
        if (p.down) want.push_back(p);
    auto downPoints = [this] {
        std::vector<CURSORDATA> v;
        for (const CURSORDATA& cd : m_cTap.Points())
            if (cd.penType == 1) v.push_back(cd);
        return v;
    };
    // the read thread hands the last frames on after the simulator sent them
    EXPECT_TRUE(WaitFor([&] { return downPoints().size() >= want.size() && !m_cTap.PenLefts().empty(); }, 5000));
    const std::vector<CURSORDATA> down = downPoints();
    ASSERT_EQ(down.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        double x = 0, y = 0;
        boardsim::DongleNodeUnits(DongleNodeKind::IR, want[i], &x, &y);
        EXPECT_NEAR(down[i].x, x * 100, 2) << i;
        EXPECT_NEAR(down[i].y, y * 100, 2) << i;
    }
    ASSERT_FALSE(m_cTap.PenLefts().empty());
    EXPECT_EQ(m_cTap.PenLefts()[0].comNo, kComNo);
    // the board stops: two Stops to every node behind the dongle
    StopConnected(kComNo);
    const auto ids = sim.IRStopIds();
    ASSERT_GE(ids.size(), 3u);
    EXPECT_EQ(ids[0], 1);  // the handshake's Stop went to the node
    EXPECT_EQ(ids[ids.size() - 2], 0xFF);
    EXPECT_EQ(ids.back(), 0xFF);
    EXPECT_EQ(sim.StreamingNode(), -1);
}

// A 16-byte IR node and an EM node behind the dongle: the EM node's frames
// carry its inner id; it is released 100 ms (program clock) after its last
// frame, and its heart beat is answered with its own inner id.
TEST_F(DongleSim, EMNodeIsReleased100msAfterItsLastFrame) {
    DONGLEDESC d = Dongle({"em"});
    d.heartBeatMs = 60000;  // no heart beat moves the last-data time here
    CDongleSim sim(d);
    Start(sim);
    Probe();
    ASSERT_EQ(EMCOM_Scan(kCom, Path().c_str(), 3, 0), 0);
    const auto list = m_cTap.ConnectedList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].comNo, kComNo);
    EXPECT_EQ(list[0].connectType, 3);
    EXPECT_EQ(list[0].boardType, 1);
    EXPECT_EQ(list[0].subType, 0x312);
    ASSERT_TRUE(WaitFor([this] { return Running(); }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        CCountingClock clock(FakeClockStart());
        CClockScope scope(&clock);
        m_cTap.Clear();
        const auto stroke = Line();
        sim.SetStroke(stroke, false);
        ASSERT_TRUE(WaitFor([&] { return sim.StrokeDone(); }, 20000));
        const size_t frames = stroke.size();
        ASSERT_TRUE(WaitFor([&] { return m_cTap.Points().size() >= frames; }, 20000));
        const auto pts = m_cTap.Points();
        double x = 0, y = 0;
        boardsim::DongleNodeUnits(DongleNodeKind::EM, stroke[5], &x, &y);
        EXPECT_EQ(pts[5].x, static_cast<int>(x));
        EXPECT_EQ(pts[5].y, static_cast<int>(y));
        // each time, the read thread has made a whole check on the clock's time
        EXPECT_TRUE(WaitClockReads(clock, 3, 20000));
        EXPECT_TRUE(m_cTap.PenLefts().empty());
        clock.Advance(100);
        EXPECT_TRUE(WaitClockReads(clock, 3, 20000));
        EXPECT_TRUE(m_cTap.PenLefts().empty()) << "released before 100 ms had passed";
        clock.Advance(2);
        EXPECT_TRUE(WaitFor([this] { return !m_cTap.PenLefts().empty(); }, 10000));
        ASSERT_FALSE(m_cTap.PenLefts().empty());
        EXPECT_EQ(m_cTap.PenLefts()[0].comNo, kComNo);
    }
    // a heart beat with inner id 1 is answered with inner id 1
    sim.ClearHostBytes();
    const int replies = sim.HeartBeatReplies();
    sim.SendRaw(HexBytes("7E 04 01 FA 52 CE"));
    EXPECT_TRUE(WaitFor([&] { return sim.HeartBeatReplies() > replies; }, 10000));
    EXPECT_GE(Find(sim.HostBytes(), HexBytes("7E 04 01 7A 52 CE")), 0);
}

// Set-up mode: the connected board goes, the scans find a full pool and leave
// the port alone until QuitSet; then the next scan connects the board again.
TEST_F(DongleSim, StartSetKeepsThePoolEmptyUntilQuitSet) {
    CDongleSim sim(Dongle({"ir", "em:unbound"}));
    Start(sim);
    Probe();
    ASSERT_EQ(IRCOM_Scan(kCom, Path().c_str(), 3, 0, 1), 0);
    ASSERT_TRUE(WaitFor([this] { return Running(); }, 3000));
    {
        CFastClock fast;
        g_cWireless.StartSet();
    }
    EXPECT_EQ(g_cWireless.InSetup(), 1);
    EXPECT_EQ(g_cPool.m_nTotalNum, 0);
    EXPECT_EQ(g_nTotalConnectNum, 0);
    EXPECT_EQ(g_cWireless.m_nTotalActNodes.load(), 1);
    EXPECT_EQ(g_cWireless.m_nTotalUnactNodes.load(), 1);
    EXPECT_GE(Find(sim.HostBytes(), HexBytes("7E 04 00 03 00 CE")), 0);  // all nodes listed
    sim.ClearHostBytes();
    EXPECT_EQ(DeviceScan_PoolFull(), 1);
    EXPECT_EQ(COMDEV_Scan(), -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(sim.HostBytes().empty());
    EXPECT_EQ(g_cPool.m_nTotalNum, 0);
    g_cWireless.QuitSet();
    EXPECT_EQ(g_cWireless.InSetup(), 0);
    EXPECT_EQ(g_nTotalConnectNum, 1);
    EXPECT_EQ(COMDEV_Scan(), 0);
    EXPECT_GE(g_cPool.GetSeqByComNo(kComNo), 0);
}

// Bind and unbind frames byte for byte, their answers, and a refused bind.
TEST_F(DongleSim, BindAndUnbind) {
    CDongleSim sim(Dongle({"ir", "em:unbound"}));
    Start(sim);
    Probe();
    {
        CFastClock fast;
        g_cWireless.StartSet();
    }
    ASSERT_EQ(g_cWireless.m_nTotalUnactNodes.load(), 1);
    WLNODE u;
    ASSERT_EQ(g_cWireless.GetUnactNode(0, &u), 1);
    sim.ClearHostBytes();
    EXPECT_EQ(g_cWireless.BindNode(1, 0, "Room 12 and a long tail"), 1);
    BYTES bind = HexBytes("7E 1C 00 05");
    bind.insert(bind.end(), u.acAddr, u.acAddr + 8);
    const char* desc = "Room 12 and a lo";  // cut to 16 bytes
    bind.insert(bind.end(), desc, desc + 16);
    bind.push_back(u.cType);
    bind.push_back(0xCE);
    EXPECT_EQ(sim.HostBytes(), bind);
    EXPECT_EQ(sim.Binds(), 1);
    {
        CFastClock fast;
        g_cWireless.RefreshAllNodes(0);
    }
    ASSERT_EQ(g_cWireless.m_nTotalActNodes.load(), 2);
    EXPECT_EQ(g_cWireless.m_nTotalUnactNodes.load(), 0);
    WLNODE b;
    ASSERT_EQ(g_cWireless.GetActNode(1, &b), 1);
    EXPECT_STREQ(b.szDesc, "Room 12 and a lo");
    EXPECT_EQ(b.nInnerId, 2);
    // unbind the first node
    WLNODE first;
    ASSERT_EQ(g_cWireless.GetActNode(0, &first), 1);
    sim.ClearHostBytes();
    EXPECT_EQ(g_cWireless.UnbindNode(0), 1);
    BYTES unbind = HexBytes("7E 0C 00 07");
    unbind.insert(unbind.end(), first.acAddr, first.acAddr + 8);
    unbind.push_back(static_cast<unsigned char>(first.nInnerId));
    unbind.push_back(0xCE);
    EXPECT_EQ(sim.HostBytes(), unbind);
    EXPECT_EQ(sim.Unbinds(), 1);
    // the dongle says no
    sim.AddFault(DONGLEFAULT{DongleFault::BindZero, 0, 1});
    EXPECT_EQ(g_cWireless.BindNode(0, 0, "again"), 0);
    g_cWireless.QuitSet();
}

// Signal detection: reports fill the values, a level of 8 keeps the old ones,
// the stop is confirmed through the detection thread, which then ends.
TEST_F(DongleSim, SignalDetection) {
    EXPECT_EQ(g_cWireless.DongleSignalDetech_Start(), 1);  // no dongle yet
    DONGLEDESC d = Dongle({"ir"});
    d.signalIntervalMs = 20;
    CDongleSim sim(d);
    Start(sim);
    Probe();
    {
        CFastClock fast;
        g_cWireless.StartSet();
    }
    const int before = g_nDongleSignalReports.load();
    ASSERT_EQ(g_cWireless.DongleSignalDetech_Start(), 0);
    EXPECT_EQ(g_cWireless.DetectRunning(), 1);
    ASSERT_TRUE(WaitFor([&] { return g_nDongleSignalReports.load() > before; }, 3000));
    unsigned char v[WL_SIGNAL_SIZE];
    Dongle_CopySignalValue(v);
    EXPECT_EQ(v[0], 16);  // level 26
    EXPECT_EQ(v[1], 255 - 40);
    EXPECT_EQ(v[16], 255 - 190);
    // The detection thread has handled every report sent before now: it read
    // a report sent later, then another one after that (it reads again only
    // after it handled what it read).
    auto readOneMore = [&sim] {
        for (int i = 0; i < 2; ++i) {
            const int from = sim.SignalReports();
            if (!WaitFor([&] { return sim.SignalReports() > from && sim.PendingToHost() == 0; }, 3000)) return false;
        }
        return true;
    };
    // level 8: no report, the old values stay
    sim.SetSignalLevels({8});
    int sent = sim.SignalReports();
    ASSERT_TRUE(WaitFor([&] { return sim.SignalReports() >= sent + 5; }, 3000));
    ASSERT_TRUE(readOneMore());
    // Level-26 reports still in flight when the level changed have been read
    // by now (however loaded the machine); from here on nothing counts.
    const int reports = g_nDongleSignalReports.load();
    sent = sim.SignalReports();
    ASSERT_TRUE(WaitFor([&] { return sim.SignalReports() >= sent + 5; }, 3000));
    ASSERT_TRUE(readOneMore());
    Dongle_CopySignalValue(v);
    EXPECT_EQ(v[0], 16);
    EXPECT_EQ(g_nDongleSignalReports.load(), reports);
    sim.SetSignalLevels({30});
    ASSERT_TRUE(WaitFor([&] {
        Dongle_CopySignalValue(v);
        return v[0] == 20;
    }, 3000));
    // the stop answer is awaited 100 ms; a loaded machine may read it later,
    // and then the stop is asked again
    int stopped = g_cWireless.DongleSignalDetech_Stop();
    if (stopped != 0) stopped = g_cWireless.DongleSignalDetech_Stop();
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(g_cWireless.DetectRunning(), 0);
    EXPECT_GE(sim.SignalStops(), 1);
    EXPECT_FALSE(sim.Signalling());
    g_cWireless.QuitSet();
}

// The bound board goes: nothing is sent to unbind it; the manager probes its
// port again, keeps a dongle that answers and forgets a silent one, and the
// menu is refreshed then.
TEST_F(DongleSim, LostBoardMakesTheManagerProbeAgain) {
    g_com_nDeviceScanStatus = 1;  // the scan runs
    {
        CDongleSim sim(Dongle({"ir"}));
        Start(sim);
        Probe();
        ASSERT_EQ(IRCOM_Scan(kCom, Path().c_str(), 3, 0, 1), 0);
        ASSERT_TRUE(WaitFor([this] { return Running(); }, 3000));
        EXPECT_EQ(g_cWireless.GetBoundComNo(), kComNo);
        const int probes = sim.Probes();
        StopConnected(kComNo);
        EXPECT_TRUE(WaitFor([&] { return sim.Probes() > probes; }, 5000));
        EXPECT_TRUE(WaitFor([&] { return sim.Lists() >= 2; }, 8000));
        EXPECT_EQ(g_cWireless.GetDongleInfo(), 1);
        EXPECT_LT(Find(sim.HostBytes(), HexBytes("7E 0C 00 07")), 0);
        g_cWireless.CloseCom();
    }
    {
        DONGLEDESC d = Dongle({"ir"});
        CDongleSim sim(d);
        Start(sim);
        Probe();
        ASSERT_EQ(IRCOM_Scan(kCom, Path().c_str(), 3, 0, 1), 0);
        ASSERT_TRUE(WaitFor([this] { return Running(); }, 3000));
        const int menu = m_nMenuRefresh.load();
        sim.AddFault(DONGLEFAULT{DongleFault::HangUp, 0, 1});  // the line goes mid-frame
        sim.SetStroke(Line(), true);
        ASSERT_TRUE(WaitFor([&] { return sim.Gone(); }, 5000));
        ASSERT_TRUE(WaitFor([&] { return g_cPool.GetSeqByComNo(kComNo) < 0; }, 8000));
        EXPECT_TRUE(WaitFor([&] { return g_cWireless.GetDongleInfo() == 0; }, 8000));
        EXPECT_TRUE(WaitFor([&] { return m_nMenuRefresh.load() > menu; }, 2000));
        EXPECT_LT(Find(sim.HostBytes(), HexBytes("7E 0C 00 07")), 0);
    }
}

// An old dongle module: the second probe finds it, and its bound node
// (bound to this dongle's address) is connected by the scan.
TEST_F(DongleSim, OldModuleNodeConnects) {
    CDongleSim sim(Dongle({"ir16"}, true));
    Start(sim);
    EXPECT_EQ(COMDEV_Scan(), 0);
    EXPECT_EQ(g_cWireless.m_nProtocol.load(), 0);
    const auto list = m_cTap.ConnectedList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].connectType, 3);
    EXPECT_EQ(list[0].subType, 0x4210);
    EXPECT_GE(Find(sim.HostBytes(), HexBytes("7E 04 00 00 01 CE")), 0);
}

// The simulator's list faults reach the manager as the dongle's tables say:
// board traffic inside the answer is skipped, a node reported twice is listed
// once, a sixth bound node is left out; a dongle that answers no probe is not
// found. With no board port left the scan makes the manager forget its dongle.
TEST_F(DongleSim, ListFaultsAndNoProbe) {
    CDongleSim sim(Dongle({"ir", "em"}));
    sim.AddFault(DONGLEFAULT{DongleFault::Traffic, 0, 1});
    sim.AddFault(DONGLEFAULT{DongleFault::DupNode, 0, 1});
    sim.AddFault(DONGLEFAULT{DongleFault::SixBound, 0, 1});
    Start(sim);
    Probe();
    EXPECT_EQ(sim.Lists(), 1);
    EXPECT_EQ(g_cWireless.m_nTotalActNodes.load(), WL_MAX_ACT_NODES);
    WLNODE first, second;
    ASSERT_EQ(g_cWireless.GetActNode(0, &first), 1);
    ASSERT_EQ(g_cWireless.GetActNode(1, &second), 1);
    EXPECT_EQ(first.nInnerId, 1);
    EXPECT_EQ(second.nInnerId, 2);
    EXPECT_NE(memcmp(first.acAddr, second.acAddr, 8), 0);
    int com = 0, inner = 0;
    EXPECT_EQ(g_cWireless.GetDongleInfo(&com, &inner), 1);
    EXPECT_EQ(com, kCom);
    EXPECT_EQ(inner, 1);
    // no board port left: forgotten, and the menu hears of it
    const int menu = m_nMenuRefresh.load();
    unsetenv("TOUCHHUB_EXTRA_SERIAL");
    EXPECT_EQ(COMDEV_Scan(), -1);
    EXPECT_EQ(g_cWireless.GetDongleInfo(), 0);
    EXPECT_GT(m_nMenuRefresh.load(), menu);
    // a dongle that does not answer its probe
    sim.AddFault(DONGLEFAULT{DongleFault::NoProbe, 0, -1});
    setenv("TOUCHHUB_EXTRA_SERIAL", sim.Path().c_str(), 1);
    CFastClock fast;
    EXPECT_EQ(g_cWireless.CheckIfSupportRF(kCom), 0);
    EXPECT_EQ(g_cWireless.GetDongleInfo(), 0);
}

TEST(DongleSimArgs, NodesAndFaults) {
    DONGLEDESC d;
    EXPECT_EQ(boardsim::AddDongleNode(d, "ir"), 0);
    EXPECT_EQ(boardsim::AddDongleNode(d, "em:unbound"), 0);
    EXPECT_EQ(boardsim::AddDongleNode(d, "ir16"), 0);
    EXPECT_EQ(boardsim::AddDongleNode(d, "em:bound"), -1);
    EXPECT_EQ(boardsim::AddDongleNode(d, "hid"), -1);
    ASSERT_EQ(d.nodes.size(), 3u);
    EXPECT_EQ(d.nodes[0].innerId, 1);
    EXPECT_FALSE(d.nodes[1].bound);
    EXPECT_EQ(d.nodes[1].innerId, 0);
    EXPECT_EQ(d.nodes[2].innerId, 2);
    DONGLEFAULT f;
    EXPECT_EQ(boardsim::ParseDongleFault("level8:2:1", f), 0);
    EXPECT_EQ(f.kind, DongleFault::Level8);
    EXPECT_EQ(f.after, 2);
    EXPECT_EQ(f.count, 1);
    EXPECT_EQ(boardsim::ParseDongleFault("hangup", f), 0);
    EXPECT_EQ(f.count, -1);
    EXPECT_EQ(boardsim::ParseDongleFault("late", f), -1);
    EXPECT_EQ(boardsim::ParseDongleFault("noprobe:-1", f), -1);
    EXPECT_EQ(boardsim::FindDongleFamily("dongle-old")->oldModule, true);
    EXPECT_EQ(boardsim::FindDongleFamily("em"), nullptr);
}
