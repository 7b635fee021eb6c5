// A LAN board played by the simulator's module on loopback, found by the
// real scan and read by the real read thread: it connects as comNo 101,
// strokes reach the pipeline, heart beats are answered, 8 s of silence
// disconnects it and the next scan connects it again; the simulator's faults
// on the search, the connection and the stream.
#include "tests/lan/LanTestSupport.h"

#include "store/ServerConfig.h"
#include "devices/BoardThreads.h"
#include "devices/DeviceScan.h"
#include "devices/EMCom.h"
#include "devices/LanCom.h"
#include "pipeline/ThreadTable.h"
#include "tools/boardsim/BoardSimHid.h"
#include "tools/boardsim/BoardSimLan.h"

#include <gtest/gtest.h>

using boardsim::CLanBoardSim;
using boardsim::LANDESC;
using boardsim::LANFAULT;
using boardsim::LanFault;
using boardsim::STROKEPOINT;

namespace {

// Empties the slot table by hand and stops no thread, so TearDown calls StopBoard before it; the
// ConInfo records keep their old contents.
void ResetPool() {
    for (int i = 0; i < MAX_BOARD_NUM; ++i) g_cPool.Slot[i] = -1;
    g_cPool.m_nTotalNum = 0;
}

// False both when comNo 101 is not in the pool and when its thread has not reached THREAD_RUNNING.
// The acquire load pairs with the release store in StopBoard.
bool Running() {
    const int seq = g_cPool.GetSeqByComNo(101);
    return seq >= 0 && __atomic_load_n(&g_cPool.ConInfo[seq].nStatus, __ATOMIC_ACQUIRE) == THREAD_RUNNING;
}

// Asks the read thread to stop and waits until the board has left the pool. Without a board it
// goes straight to the last wait. The waits are bounded and their results dropped, so a timeout
// here does not itself fail a test.
void StopBoard() {
    const int seq = g_cPool.GetSeqByComNo(101);
    if (seq >= 0) {
        // Lets start-up finish, or the board leave by itself, for up to 5 s before the stop is
        // written over the status.
        WaitFor([&] { return Running() || g_cPool.GetSeqByComNo(101) < 0; }, 5000);
        __atomic_store_n(&g_cPool.ConInfo[seq].nStatus, THREAD_STOP, __ATOMIC_RELEASE);
        WaitFor([] { return g_cPool.GetSeqByComNo(101) < 0; }, 5000);
    }
    // A board can be out of the pool while its thread id is still set, so this wait runs even when
    // no board was found.
    WaitFor([] {
        for (const auto& id : g_anBoardThreadId)
            if (id.load() != 0) return false;
        return true;
    }, 3000);
}

std::vector<STROKEPOINT> Line() {
    std::vector<STROKEPOINT> v;
    EXPECT_EQ(boardsim::LoadScript("line", v), 0);
    return v;
}

// LANPORTS sets the environment while the fixture is constructed, so the ports are known before
// SetUp. The module outlives TearDown, because m_pSim is destroyed with the fixture; the read
// thread is therefore stopped while its peer still exists.
class LanSim : public ::testing::Test {
protected:
    void SetUp() override {
        ResetServerConfig();
        ResetPool();
        VOS_ClearThreadTable();
        g_stCfgLan.enableLan = 1;
        snprintf(g_stCfgLan.IP, sizeof(g_stCfgLan.IP), "127.0.0.1");
        // These are the remote ports that LANPORTS put in TOUCHHUB_LAN_PORTS; with other values
        // the host's search and port query would miss the module.
        m_stDesc.searchPort = m_cPorts.searchRemote;
        m_stDesc.queryPort = m_cPorts.queryRemote;
        // A short period keeps the tests quick: two heart beats take about 400 ms, well inside the
        // 3 s waits.
        m_stDesc.heartBeatMs = 200;
        m_stDesc.touchIntervalMs = 15;
    }
    void TearDown() override {
        // The board goes first, while the pool entry and the clock its thread uses are still in
        // place.
        StopBoard();
        ResetPool();
        // Unhooked before the reset below, which would otherwise leave the platform with a pointer
        // to a destroyed clock.
        Plat_SetClock(nullptr);
        m_pClock.reset();
        g_nDeviceScanPeriodMs = 8000;
    }
    // Starts the module with these faults.
    CLanBoardSim& Module(std::vector<LANFAULT> faults = {}) {
        m_pSim.reset(new CLanBoardSim(m_stDesc));
        // Faults are set before Start so that they already apply to the first search and
        // handshake.
        for (const LANFAULT& f : faults) m_pSim->AddFault(f);
        EXPECT_EQ(m_pSim->Start(), 0);
        return *m_pSim;
    }
    // Plays the stroke once and waits until the read thread handed on as many
    // points as the stroke has (one a frame).
    void Play(const std::vector<STROKEPOINT>& stroke) {
        m_cTap.Clear();
        m_pSim->SetStroke(stroke, false);
        // A failed ASSERT leaves Play alone; the calling test goes on to its next statement.
        ASSERT_TRUE(WaitFor([&] { return m_pSim->StrokeDone(); }, 10000));
        // StrokeDone tells about the sending side, so the receiving side needs its own wait.
        EXPECT_TRUE(WaitFor([&] { return m_cTap.Points().size() >= stroke.size(); }, 10000));
    }
    // Every stroke point reached the pipeline as a pen-1 point at its place, down while down.
    void ExpectStroke(const std::vector<STROKEPOINT>& stroke) {
        const auto pts = m_cTap.Points();
        // Play waits for at least this many points; the exact check also catches duplicates and
        // keeps the indexing below in range.
        ASSERT_EQ(pts.size(), stroke.size());
        for (size_t i = 0; i < stroke.size(); ++i) {
            int x = 0, y = 0;
            // The expected position comes from the simulator's own conversion for this module, so
            // the comparison can be exact.
            boardsim::LanPointUnits(m_stDesc, stroke[i], &x, &y);
            EXPECT_EQ(pts[i].x, x) << i;
            EXPECT_EQ(pts[i].y, y) << i;
            EXPECT_EQ(pts[i].penID, 1) << i;
            EXPECT_EQ(pts[i].penType, stroke[i].down ? 1 : 3) << i;
        }
    }
    LANPORTS m_cPorts;
    LANDESC m_stDesc;
    std::unique_ptr<CFakeClock> m_pClock;
    std::unique_ptr<CLanBoardSim> m_pSim;
    CRecordingTap m_cTap;
};

// Counts matches at every offset, overlapping ones included: 12 bytes searched for 6 tries offsets
// 0 to 6. Adding the sizes instead of subtracting them avoids unsigned wrap-around when hay is the
// shorter one, which gives 0. The needle must not be empty.
int Count(const BYTES& hay, const BYTES& needle) {
    int n = 0;
    for (size_t i = 0; i + needle.size() <= hay.size(); ++i)
        if (std::equal(needle.begin(), needle.end(), hay.begin() + static_cast<long>(i))) ++n;
    return n;
}

}  // namespace

TEST_F(LanSim, ScanThreadConnectsComNo101AndAStrokeReachesThePipeline) {
    CLanBoardSim& sim = Module();
    g_nDeviceScanPeriodMs = 300;
    ASSERT_EQ(DeviceScan_Start(), 1);
    ASSERT_TRUE(WaitFor(Running, 10000));
    // Stopped as soon as the board runs, so that further cycles do not disturb the exact counts
    // below.
    DeviceScan_Stop();
    const auto conn = m_cTap.ConnectedList();
    ASSERT_EQ(conn.size(), 1u);
    EXPECT_EQ(conn[0].comNo, 101);
    EXPECT_EQ(conn[0].connectType, 7);
    EXPECT_EQ(conn[0].boardType, 1);
    // 35 is 23 in hexadecimal, the second group of the version text checked below.
    EXPECT_EQ(conn[0].firmwareType[1], 35);
    EXPECT_EQ(conn[0].calibrateFlag, 1);
    // the About text's firmware version: the board's firmware byte and version bytes
    const int seq = g_cPool.GetSeqByComNo(101);
    ASSERT_GE(seq, 0);
    char fw[64] = {0};
    ASSERT_EQ(0, g_cPool.GetBoardDescription(seq, fw, sizeof(fw), nullptr, 0, nullptr, 0));
    EXPECT_STREQ(fw, "00.23.05.06.00.00.00.00");
    EXPECT_STREQ(conn[0].sDeviceName, "");
    EXPECT_EQ(g_stCfgLan.port, sim.TcpPort());  // the search filled the program's LAN record
    EXPECT_EQ(sim.Searches(), 1);
    EXPECT_EQ(sim.PortQueries(), 1);
    EXPECT_EQ(sim.Handshakes(), 1);
    EXPECT_TRUE(WaitFor([&] { return sim.Connections() == 2; }, 3000));  // the handshake's, the thread's
    const auto stroke = Line();
    Play(stroke);
    ExpectStroke(stroke);
    // the lift, then silence: all pens of the board are released once
    ASSERT_TRUE(WaitFor([&] { return !m_cTap.PenLefts().empty(); }, 1000));
    EXPECT_EQ(m_cTap.PenLefts()[0].comNo, 101);
    // heart beats are answered 7E 04 00 7A 52 CE
    sim.ClearHostBytes();
    // Read after the host bytes were cleared, so the two further heart beats waited for fall after
    // the clearing.
    const int hb = sim.HeartBeatsSent();
    ASSERT_TRUE(WaitFor([&] { return sim.HeartBeatReplies() >= 2 && sim.HeartBeatsSent() >= hb + 2; }, 3000));
    EXPECT_GE(Count(sim.HostBytes(), HexBytes("7E 04 00 7A 52 CE")), 1);
    // Two answers make 12 bytes; a single stray byte would make 13 and leave a remainder of 1.
    EXPECT_EQ(sim.HostBytes().size() % 6, 0u);  // nothing else
}

TEST_F(LanSim, EightSecondsOfSilenceDisconnectAndTheNextCycleReconnects) {
    m_pClock.reset(new CFakeClock(FakeClockStart()));
    CFakeClock& clock = *m_pClock;
    // Hooked in before the scan, so that the read thread runs on the fake clock from its start.
    // The sleeps and WaitFor limits in this test still pass in real time.
    Plat_SetClock(&clock);
    CLanBoardSim& sim = Module();
    ASSERT_EQ(LANDEV_Scan(), 0);
    ASSERT_TRUE(WaitFor(Running, 5000));
    ASSERT_TRUE(WaitFor([&] { return sim.HeartBeatReplies() >= 1; }, 3000));
    sim.AddFault({LanFault::Mute, 0, -1});  // the board goes quiet, the connection stays
    // Two heart beat periods of real time let bytes sent before the mute be read, so that the
    // silence starts at the present fake time.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    clock.Advance(7000);
    // Gives the thread real time to see the jump; a limit that was too short would show as a
    // disconnect here.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(Running());  // 7 s are not enough
    // 7000 + 1100 = 8100 ms of silence, just past the limit.
    clock.Advance(1100);
    ASSERT_TRUE(WaitFor([] { return g_cPool.GetSeqByComNo(101) < 0; }, 3000));
    EXPECT_EQ(m_cTap.DisconnectedList(), std::vector<int>{101});
    // The module did not hang up, so the disconnect came from the silence.
    EXPECT_FALSE(sim.Gone());
    // the board speaks again: the next cycle searches and connects it anew
    sim.ClearFaults();
    // The board has already left the pool, so this waits for the old thread to end before a new
    // one is started.
    StopBoard();
    DeviceScan_Cycle();
    ASSERT_TRUE(WaitFor(Running, 5000));
    EXPECT_EQ(sim.Searches(), 2);
    // Each connect takes two connections, the handshake's and the thread's, so two connects make
    // 4.
    EXPECT_TRUE(WaitFor([&] { return sim.Connections() == 4; }, 3000));
    EXPECT_EQ(m_cTap.ConnectedList().size(), 2u);
}

struct SCANCASE {
    const char* name;
    std::vector<LANFAULT> faults;
    int enableLan;   // 1 by address, 2 by MAC
    bool knownMac;   // for 2: the module's MAC, else another
    int result;
};
// Makes gtest print the case's name in its messages instead of the raw bytes of the struct.
void PrintTo(const SCANCASE& c, std::ostream* os) { *os << c.name; }
class LanSimScan : public LanSim, public ::testing::WithParamInterface<SCANCASE> {};

TEST_P(LanSimScan, FaultsOfTheModuleAndTheBoard) {
    const SCANCASE& c = GetParam();
    CLanBoardSim& sim = Module(c.faults);
    g_stCfgLan.enableLan = c.enableLan;
    if (c.enableLan == 2) {
        // SetUp filled in the address; blanking it leaves the MAC as the one thing to match.
        g_stCfgLan.IP[0] = 0;
        memcpy(g_stCfgLan.mac, m_stDesc.mac, 6);
        // XOR with a nonzero value changes the byte whatever it was, so this MAC always differs
        // from the module's.
        if (!c.knownMac) g_stCfgLan.mac[5] ^= 0x55;
    }
    EXPECT_EQ(LANDEV_Scan(), c.result);
    if (c.result == 0) {
        // The scan can return before the read thread is running, hence the wait.
        EXPECT_TRUE(WaitFor(Running, 5000));
        EXPECT_EQ(g_stCfgLan.port, sim.TcpPort());
    } else {
        // A failed scan must leave nothing behind, also when the search succeeded and the
        // connection or handshake then failed.
        EXPECT_EQ(g_cPool.m_nTotalNum, 0);
        EXPECT_TRUE(m_cTap.ConnectedList().empty());
    }
}

// A foreign datagram, a second module and a spoofed answer still expect 0: the scan must connect
// the simulated module in spite of them, which the port check in the test confirms.
INSTANTIATE_TEST_SUITE_P(
    Sim, LanSimScan,
    ::testing::Values(
        SCANCASE{"plain", {}, 1, true, 0},
        SCANCASE{"by MAC", {}, 2, true, 0},
        SCANCASE{"an unknown MAC", {}, 2, false, 1},
        SCANCASE{"silence", {{LanFault::Silence, 0, -1}}, 1, true, 1},
        SCANCASE{"bad sum", {{LanFault::BadSum, 0, -1}}, 1, true, 1},
        SCANCASE{"a foreign datagram first", {{LanFault::Foreign, 0, -1}}, 1, true, 0},
        SCANCASE{"a second module", {{LanFault::Second, 0, -1}}, 1, true, 0},
        SCANCASE{"the ninth module", {{LanFault::Ninth, 0, -1}}, 1, true, 1},
        SCANCASE{"a spoofed answer", {{LanFault::Spoof, 0, -1}}, 1, true, 0},
        SCANCASE{"refused connection", {{LanFault::Refused, 0, -1}}, 1, true, 1},
        SCANCASE{"bad handshake sum", {{LanFault::HandshakeBadSum, 0, -1}}, 1, true, 1}),
    [](const ::testing::TestParamInfo<SCANCASE>& i) {
        // gtest allows only letters, digits and underscores here, so "by MAC" becomes "by_MAC".
        // The names must stay distinct after the replacement. The cast is needed because isalnum
        // is undefined for negative char values.
        std::string n = i.param.name;
        for (char& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// The fault is active from the module's start, so it also covers the search and the handshake.
struct STREAMCASE {
    const char* name;
    LanFault fault;
};
void PrintTo(const STREAMCASE& c, std::ostream* os) { *os << c.name; }
class LanSimStream : public LanSim, public ::testing::WithParamInterface<STREAMCASE> {};

TEST_P(LanSimStream, NoiseOnTheLineLosesNoFrame) {
    CLanBoardSim& sim = Module({{GetParam().fault, 0, -1}});
    ASSERT_EQ(LANDEV_Scan(), 0);
    ASSERT_TRUE(WaitFor(Running, 5000));
    // The first connection belongs to the handshake; the stroke has to wait for the second, which
    // the read thread reads.
    ASSERT_TRUE(WaitFor([&] { return sim.Connections() == 2; }, 3000));
    const auto stroke = Line();
    Play(stroke);
    ExpectStroke(stroke);
    // Besides losing no point, the noise must not have cost the connection.
    EXPECT_TRUE(Running());
}

INSTANTIATE_TEST_SUITE_P(Sim, LanSimStream,
                         ::testing::Values(STREAMCASE{"length bytes 0x80 to 0xFF", LanFault::LengthHigh},
                                           STREAMCASE{"oversize frames", LanFault::Oversize},
                                           STREAMCASE{"the module's probe", LanFault::Probe}),
                         [](const ::testing::TestParamInfo<STREAMCASE>& i) {
                             // The same replacement as above: "the module's probe" becomes
                             // "the_module_s_probe".
                             std::string n = i.param.name;
                             for (char& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST_F(LanSim, HangUpMidFrameReleasesThePenAndDisconnectsAtOnce) {
    CLanBoardSim& sim = Module({{LanFault::HangUp, 20, 1}});
    ASSERT_EQ(LANDEV_Scan(), 0);
    ASSERT_TRUE(WaitFor(Running, 5000));
    auto stroke = Line();
    // With the lift removed, a release seen below has to come from the host.
    stroke.pop_back();  // never lifted
    sim.SetStroke(stroke, true);
    ASSERT_TRUE(WaitFor([&] { return sim.Gone(); }, 5000));
    // Timed from the hang-up, on the real clock, as this test installs no fake one.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([] { return g_cPool.GetSeqByComNo(101) < 0; }, 3000));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));  // not the 8 s rule
    // The frame cut off by the hang-up must not add a point.
    EXPECT_EQ(m_cTap.Points().size(), 20u);
    ASSERT_FALSE(m_cTap.PenLefts().empty());
    // the next scan finds no module
    EXPECT_EQ(LANDEV_Scan(), 1);
}

// The results checked are -1 for a null record, a zero time or a disabled record, 0 for a module
// that was found and accepted the connection, and 1 for none.
TEST_F(LanSim, DeviceDetectFromTheDialog) {
    CLanBoardSim& sim = Module();
    LANINFO rec;
    EXPECT_EQ(LanDeviceDetect_Start(nullptr, 1000), -1);
    rec.enableLan = 1;
    snprintf(rec.IP, sizeof(rec.IP), "127.0.0.1");
    EXPECT_EQ(LanDeviceDetect_Start(&rec, 0), -1);
    rec.enableLan = 0;
    EXPECT_EQ(LanDeviceDetect_Start(&rec, 1000), -1);
    rec.enableLan = 1;
    // Cleared so that the port compared below must come from this search.
    g_stCfgLan.port = 0;
    EXPECT_EQ(LanDeviceDetect_Start(&rec, 1000), 0);
    EXPECT_EQ(rec.port, 0);  // the caller's record stays as it was
    EXPECT_EQ(g_stCfgLan.port, sim.TcpPort());
    EXPECT_TRUE(WaitFor([&] { return sim.Connections() == 1; }, 2000));  // the connect test
    snprintf(rec.IP, sizeof(rec.IP), "127.0.0.9");
    EXPECT_EQ(LanDeviceDetect_Start(&rec, 1000), 1);
    // Here the port is supplied in the record, so the same address gives 0 or 1 depending on the
    // port alone.
    LANINFO found = rec;
    snprintf(found.IP, sizeof(found.IP), "127.0.0.1");
    found.port = sim.TcpPort();
    EXPECT_EQ(LAN_DeviceDetect(&found, 1000), 0);
    // FreePort closes its socket again, so nothing listens on this port. SOCK_STREAM is passed
    // because the default picks a UDP port.
    found.port = FreePort(SOCK_STREAM);
    EXPECT_EQ(LAN_DeviceDetect(&found, 1000), 1);
    EXPECT_EQ(LAN_DeviceDetect(nullptr, 1000), -1);
}
