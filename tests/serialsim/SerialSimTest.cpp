// Every serial board family against the board simulator on a pty: the real
// scan functions and read threads of the device layer find the simulated
// board, shake hands byte for byte, hand a scripted stroke to the pipeline,
// answer heart beats, find nothing at a wrong line speed and survive faults.
#include "tests/serial/SerialTestSupport.h"
#include "support/PtyHold.h"
#include "store/ServerConfig.h"
#include "devices/DeviceScan.h"
#include "devices/DorvCom.h"
#include "devices/EMCom.h"
#include "devices/HLEMCom.h"
#include "devices/IRCom.h"
#include "devices/SerialPorts.h"
#include "tools/boardsim/BoardSimHid.h"
#include "tools/boardsim/BoardSimSerial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using boardsim::CSerialBoardSim;
using boardsim::SERIALDESC;
using boardsim::SERIALFAULT;
using boardsim::STROKEPOINT;
using boardsim::SerialFamily;

namespace {

void ResetPool() {
    for (int i = 0; i < MAX_BOARD_NUM; ++i) g_cPool.Slot[i] = -1;
    g_cPool.m_nTotalNum = 0;
}

// Stops the read thread of a connected board and waits until it unregistered.
void StopConnected(int comNo) {
    const int seq = g_cPool.GetSeqByComNo(comNo);
    if (seq < 0) return;
    WaitFor([&] { return g_cPool.ConInfo[seq].nStatus >= 2 || g_cPool.GetSeqByComNo(comNo) < 0; }, 5000);
    g_cPool.ConInfo[seq].nStatus = 1;
    WaitFor([&] { return g_cPool.GetSeqByComNo(comNo) < 0; }, 5000);
}

// A family's board; strokes at 50 points a second, so that a read thread
// slowed down by the sanitizers and a loaded machine keeps up with every point.
SERIALDESC Family(const char* name) {
    const SERIALDESC* p = boardsim::FindSerialFamily(name);
    EXPECT_NE(p, nullptr) << name;
    SERIALDESC d = p ? *p : SERIALDESC();
    d.touchIntervalMs = 20;
    return d;
}

// The family's own scan on port 0 (COM number 1).
int Scan(const SERIALDESC& d, const std::string& path, int nHLBaud = 0) {
    switch (d.kind) {
    case SerialFamily::EM: return EMCOM_Scan(0, path.c_str(), 0, 0);
    case SerialFamily::IR: return IRCOM_Scan(0, path.c_str(), 0, 0, 0);
    case SerialFamily::HL: return HLEMCOM_Scan(0, path.c_str(), 0, nHLBaud ? nHLBaud : d.baud);
    case SerialFamily::Dorv: return EMCOM_DorvScan(0, path.c_str(), 0);
    case SerialFamily::NFC:
    case SerialFamily::Panel: break;  // peripherals: no board scan of their own
    }
    return -1;
}

bool ThreadRunning() {
    const int seq = g_cPool.GetSeqByComNo(1);
    return seq >= 0 && g_cPool.ConInfo[seq].nStatus == 2;
}

// The straight stroke of the "line" script: 51 points down, then the lift.
std::vector<STROKEPOINT> Line() {
    std::vector<STROKEPOINT> v;
    EXPECT_EQ(boardsim::LoadScript("line", v), 0);
    return v;
}

// Where the pipeline must see a stroke point of the family (IR frames hand on
// their units times 100).
std::pair<int, int> Expected(const SERIALDESC& d, const STROKEPOINT& pt) {
    int x = 0, y = 0;
    boardsim::SerialPointUnits(d, pt, &x, &y);
    if (d.kind == SerialFamily::IR) return {x * 100, y * 100};
    return {x, y};
}

class SerialSim : public ::testing::Test {
protected:
    void SetUp() override {
        ResetServerConfig();
        ResetPool();
        g_nNFCDeviceType = 0;
    }
    void TearDown() override {
        StopConnected(1);
        ResetPool();
        g_nNFCDeviceType = 0;
    }
    // Connects the board and waits until its read thread reads.
    void Connect(CSerialBoardSim& sim, int nHLBaud = 0) {
        ASSERT_EQ(sim.Start(), 0);
        ASSERT_EQ(Scan(sim.Desc(), sim.Path(), nHLBaud), 0) << sim.Desc().family;
        ASSERT_TRUE(WaitFor(ThreadRunning, 3000)) << sim.Desc().family;
    }
    // Plays the stroke once and waits until its last frame was taken.
    void Play(CSerialBoardSim& sim, const std::vector<STROKEPOINT>& stroke) {
        m_cTap.Clear();
        sim.SetStroke(stroke, false);
        ASSERT_TRUE(WaitFor([&] { return sim.StrokeDone(); }, 5000)) << sim.Desc().family;
        // the host read every byte, and its read thread made a whole round
        // after that (it reads the clock at every frame and every check)
        CCountedRealClock& clk = CCountedRealClock::Get();
        Plat_SetClock(&clk);
        EXPECT_TRUE(WaitFor([&] { return sim.PendingToHost() == 0; }, 5000)) << sim.Desc().family;
        EXPECT_TRUE(WaitClockReads(clk, 3, 5000)) << sim.Desc().family;
        Plat_SetClock(nullptr);
    }
    CRecordingTap m_cTap;
};

}  // namespace

// ---------------------------------------------------------------- a stroke per family

struct STROKECASE {
    const char* family;
    int liftType;  // pen type of the lift record, 0 when the lift hands on nothing
    bool release;  // silence after the lift releases every pen (a Dorv pen-up record
                   // counts as a pen that is still there)
};

void PrintTo(const STROKECASE& c, std::ostream* os) { *os << c.family; }

class SerialSimStroke : public SerialSim, public ::testing::WithParamInterface<STROKECASE> {};

TEST_P(SerialSimStroke, ScriptedStrokeReachesThePipelineAsPenEvents) {
    SERIALDESC d = Family(GetParam().family);
    d.heartBeatMs = 150;
    CSerialBoardSim sim(d);
    Connect(sim);
    const auto stroke = Line();
    Play(sim, stroke);
    // the release comes once the board has been quiet for the family's time
    if (GetParam().release) {
        EXPECT_TRUE(WaitFor([&] { return !m_cTap.PenLefts().empty(); }, 5000));
    } else {
        Pub_Sleep(250);  // longer than any family's release time: none comes
    }
    const auto pts = m_cTap.Points();
    std::vector<std::pair<int, int>> down;
    for (const CURSORDATA& cd : pts) {
        EXPECT_EQ(cd.penID, 1);
        if (cd.penType == 1) down.push_back({cd.x, cd.y});
    }
    std::vector<std::pair<int, int>> want;
    for (const STROKEPOINT& p : stroke)
        if (p.down) want.push_back(Expected(d, p));
    EXPECT_EQ(down, want) << d.family;
    // the lift, then the release of every pen
    ASSERT_FALSE(pts.empty());
    if (GetParam().liftType) {
        EXPECT_EQ(pts.back().penType, GetParam().liftType);
        EXPECT_EQ(std::make_pair(pts.back().x, pts.back().y), Expected(d, stroke.back()));
    } else {
        EXPECT_EQ(pts.back().penType, 1);
    }
    const auto left = m_cTap.PenLefts();
    if (GetParam().release) {
        ASSERT_FALSE(left.empty());
        EXPECT_EQ(left[0].comNo, 1);
    } else {
        EXPECT_TRUE(left.empty());
    }
    EXPECT_TRUE(ThreadRunning());
}

INSTANTIATE_TEST_SUITE_P(Families, SerialSimStroke,
                         ::testing::Values(STROKECASE{"em", 3, true}, STROKECASE{"em-old", 3, true},
                                           STROKECASE{"ir", 0, true}, STROKECASE{"ir16", 0, true},
                                           STROKECASE{"hl", 3, true}, STROKECASE{"dorv", 3, false}),
                         [](const ::testing::TestParamInfo<STROKECASE>& i) {
                             std::string s = i.param.family;
                             std::replace(s.begin(), s.end(), '-', '_');
                             return s;
                         });

// ---------------------------------------------------------------- handshakes byte for byte

TEST_F(SerialSim, EMNewHandshake) {
    CSerialBoardSim sim(Family("em"));
    Connect(sim);
    const auto list = m_cTap.ConnectedList();
    ASSERT_EQ(list.size(), 1u);
    const CONNECTINFO& ci = list[0];
    EXPECT_EQ(ci.comNo, 1);
    EXPECT_EQ(ci.baudrate, 115200);
    EXPECT_EQ(ci.boardType, 1);
    EXPECT_EQ(ci.subType, 0x312);  // hardware code 3
    EXPECT_EQ(ci.firmwareType[1], 35);
    EXPECT_EQ(ci.firmwareVersion[2], 0x05);
    EXPECT_EQ(ci.firmwareVersion[3], 0x06);
    EXPECT_EQ(ci.nBoardScale, 3600000);
    EXPECT_STREQ(ci.SN, "QZE-5314X-V312");
    const uint8_t c = sim.Challenge();
    const BYTES want = {0x7E, 0x07, 0x00, 0x7A, 0xFF, 0x03, 0x03, 0x0A, 0xCE,
                        0x7E, 0x07, 0x00, 0x7A, 0xFF, 0x03, 0x02, 0x0A, 0xCE,
                        0x7E, 0x0A, 0x00, 0x7A, 0x10, c, static_cast<uint8_t>('T' ^ c), static_cast<uint8_t>('H' ^ c),
                        static_cast<uint8_t>('E' ^ c), static_cast<uint8_t>('M' ^ c), static_cast<uint8_t>('N' ^ c), 0xCE};
    const BYTES got = sim.HostBytes();
    ASSERT_GE(got.size(), want.size());
    EXPECT_EQ(BYTES(got.begin(), got.begin() + static_cast<long>(want.size())), want);
    EXPECT_EQ(sim.Answers(), 3);
}

TEST_F(SerialSim, EMOldHandshake) {
    CSerialBoardSim sim(Family("em-old"));
    Connect(sim);
    const auto list = m_cTap.ConnectedList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].boardType, 1);
    EXPECT_EQ(list[0].subType, 0x116);  // "T5310"
    EXPECT_EQ(list[0].nBoardScale, 1890000);
    const uint8_t c = sim.Challenge();
    const BYTES old = {0x7E, 0x09, 0x00, 0x7A, 0x51, c, static_cast<uint8_t>('T' ^ c), static_cast<uint8_t>('H' ^ c),
                       static_cast<uint8_t>('E' ^ c), static_cast<uint8_t>('O' ^ c), 0xCE};
    const BYTES got = sim.HostBytes();
    ASSERT_GE(got.size(), 18u + old.size());
    EXPECT_EQ(BYTES(got.begin() + 18, got.begin() + 18 + static_cast<long>(old.size())), old);
}

TEST_F(SerialSim, IRHandshakeAndDetectCounts) {
    for (const char* name : {"ir", "ir16"}) {
        SCOPED_TRACE(name);
        CSerialBoardSim sim(Family(name));
        Connect(sim);
        const auto list = m_cTap.ConnectedList();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].subType, std::string(name) == "ir" ? 0x3001 : 0x4210);
        EXPECT_EQ(list[0].baudrate, 57600);
        EXPECT_EQ(g_nIRDetectXCount.load(), 120);
        EXPECT_EQ(g_nIRDetectYCount.load(), 80);
        // stop, version, detect, start, each one byte at a time
        const BYTES want = {0x15, 0xFF, 0x17, 0x00, 0x00, 0x10, 0xFF, 0x16, 0x00, 0x00};
        const BYTES got = sim.HostBytes();
        ASSERT_GE(got.size(), want.size());
        EXPECT_EQ(BYTES(got.begin(), got.begin() + static_cast<long>(want.size())), want);
        StopConnected(1);
        m_cTap.m_vConnected.clear();
        // the read thread stops the frame when it ends
        EXPECT_FALSE(sim.Streaming());
    }
}

TEST_F(SerialSim, HLAnswersAtItsOwnSpeedOnly) {
    SERIALDESC d = Family("hl");
    d.baud = 19200;
    CSerialBoardSim sim(d);
    ASSERT_EQ(sim.Start(), 0);
    EXPECT_EQ(HLEMCOM_Scan(0, sim.Path().c_str(), 0, 57600), 1);
    EXPECT_EQ(sim.Answers(), 0);
    EXPECT_FALSE(sim.HostBytes().empty());
    sim.ClearHostBytes();
    ASSERT_EQ(HLEMCOM_Scan(0, sim.Path().c_str(), 0, 19200), 0);
    ASSERT_TRUE(WaitFor(ThreadRunning, 3000));
    const auto list = m_cTap.ConnectedList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].baudrate, 19200);
    EXPECT_EQ(list[0].subType, 230);
    // three 32-byte commands: handshake, version, pen type
    const BYTES got = sim.HostBytes();
    ASSERT_GE(got.size(), 96u);
    BYTES hs(32, 0), ver(32, 0), pen(32, 0);
    const char* k = "ATRFH\r\n";
    std::copy(k, k + 7, hs.begin());
    ver[0] = 'V';
    pen[0] = 'M';
    EXPECT_EQ(BYTES(got.begin(), got.begin() + 32), hs);
    EXPECT_EQ(BYTES(got.begin() + 32, got.begin() + 64), ver);
    EXPECT_EQ(BYTES(got.begin() + 64, got.begin() + 96), pen);
    // the stroke at 19200
    const auto stroke = Line();
    Play(sim, stroke);
    int nDown = 0;
    for (const CURSORDATA& cd : m_cTap.Points()) nDown += cd.penType == 1;
    EXPECT_EQ(nDown, 51);
}

TEST_F(SerialSim, DorvHandshake) {
    CSerialBoardSim sim(Family("dorv"));
    Connect(sim);
    const auto list = m_cTap.ConnectedList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].baudrate, 19200);
    EXPECT_EQ(list[0].subType, 0x312);  // "RK412"
    const uint8_t c = sim.Challenge();
    const BYTES want = {0xFF, c, static_cast<uint8_t>('D' ^ c), static_cast<uint8_t>('O' ^ c),
                        static_cast<uint8_t>('R' ^ c), static_cast<uint8_t>('V' ^ c), 0x00};
    EXPECT_EQ(sim.HostBytes(), want);
}

// A pressure board (device kind 2) is sent its threshold during the
// handshake; a board with firmware byte 33 is connected, but its frequency
// windows (minimum above maximum) take no pen frame.
TEST_F(SerialSim, EMPressureBoardAndFirmware33) {
    {
        SERIALDESC d = Family("em");
        d.emKind = 2;
        d.emCode = 1;
        g_stCfgPSParam.threshold = 500;
        CSerialBoardSim sim(d);
        Connect(sim);
        EXPECT_EQ(sim.Threshold(), 500);
        const auto list = m_cTap.ConnectedList();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].boardType, 2);
        EXPECT_EQ(list[0].subType, 0x215);
        EXPECT_EQ(list[0].nRange, 0);
        EXPECT_STREQ(list[0].SN, "QZP-5314R-V215");
        StopConnected(1);
        m_cTap.m_vConnected.clear();
    }
    {
        SERIALDESC d = Family("em");
        d.emFirmware = 33;
        CSerialBoardSim sim(d);
        Connect(sim);
        Play(sim, Line());
        EXPECT_TRUE(m_cTap.Points().empty());
        EXPECT_TRUE(ThreadRunning());
    }
}

// ---------------------------------------------------------------- heart beats

TEST_F(SerialSim, HeartBeatsAreAnsweredAndKeepTheBoardConnected) {
    struct HB { const char* family; bool answered; int waitMs; };
    for (const HB& h : {HB{"em", true, 1500}, HB{"hl", true, 2500}, HB{"ir", false, 2500}, HB{"dorv", false, 1000}}) {
        SCOPED_TRACE(h.family);
        SERIALDESC d = Family(h.family);
        d.heartBeatMs = 100;
        CSerialBoardSim sim(d);
        Connect(sim);
        m_cTap.Clear();
        // EM replies to each of the board's heart beats; HL's host sends its
        // own every 1.5 s; IR and Dorv idle packets only keep the line alive
        // (waits on the counts: a simulator thread slowed by a loaded
        // machine sends its heart beats later, never fewer of them)
        const int want = h.waitMs / 100 - 3;
        EXPECT_TRUE(WaitFor([&] { return sim.HeartBeatsSent() >= want; }, 30000));
        if (h.answered) {
            EXPECT_TRUE(WaitFor([&] { return sim.HeartBeatReplies() >= 1; }, 30000));
        }
        if (d.kind == SerialFamily::EM) {
            const int sent = sim.HeartBeatsSent();
            EXPECT_TRUE(WaitFor([&] { return sim.HeartBeatReplies() >= sent - 3; }, 30000))
                << sim.HeartBeatReplies() << " replies to " << sent;
        }
        EXPECT_TRUE(ThreadRunning());
        EXPECT_TRUE(m_cTap.Points().empty());  // a heart beat is no pen
        StopConnected(1);
        m_cTap.m_vConnected.clear();
    }
}

TEST_F(SerialSim, EMThresholdAndIRRatesReachTheBoard) {
    {
        CSerialBoardSim sim(Family("em"));
        Connect(sim);
        g_stCfgPSParam.threshold = 400;
        g_anPSThresholdReq[g_cPool.GetSeqByComNo(1)] = 1;
        EXPECT_TRUE(WaitFor([&] { return sim.Threshold() == 400; }, 2000));
        StopConnected(1);
    }
    {
        CSerialBoardSim sim(Family("ir"));
        Connect(sim);
        const int seq = g_cPool.GetSeqByComNo(1);
        g_anIRResponseRateReq[seq] = 30;
        g_anIREquableRateReq[seq] = 60;
        EXPECT_TRUE(WaitFor([&] { return sim.ResponseRate() == 30 && sim.EquableRate() == 60; }, 2000));
    }
}

// ---------------------------------------------------------------- wrong line speed

TEST_F(SerialSim, WrongLineSpeedFindsNothing) {
    struct WS { const char* family; int boardBaud; };
    for (const WS& w : {WS{"em", 57600}, WS{"ir", 115200}, WS{"hl", 115200}, WS{"dorv", 9600}}) {
        SCOPED_TRACE(w.family);
        SERIALDESC d = Family(w.family);
        d.baud = w.boardBaud;
        CSerialBoardSim sim(d);
        ASSERT_EQ(sim.Start(), 0);
        EXPECT_EQ(Scan(d, sim.Path(), 57600), 1);
        EXPECT_FALSE(sim.HostBytes().empty());  // the host did ask
        EXPECT_EQ(sim.Commands(), 0);           // the board heard noise only
        EXPECT_EQ(sim.Answers(), 0);
        EXPECT_TRUE(m_cTap.ConnectedList().empty());
    }
}

// ---------------------------------------------------------------- faults

TEST_F(SerialSim, HandshakeFaultsFailOneScanOnly) {
    struct HF { const char* family; const char* fault; };
    for (const HF& h : {HF{"em", "noanswer:0:2"}, HF{"em", "badsum:0:1"}, HF{"em-old", "noanswer:2:1"},
                        HF{"ir", "noanswer:0:2"}, HF{"hl", "noanswer:0:1"}, HF{"hl", "noanswer:1:1"},
                        HF{"dorv", "noanswer:0:1"}}) {
        SCOPED_TRACE(std::string(h.family) + " " + h.fault);
        CSerialBoardSim sim(Family(h.family));
        SERIALFAULT f;
        ASSERT_EQ(boardsim::ParseSerialFault(h.fault, f), 0);
        sim.AddFault(f);
        ASSERT_EQ(sim.Start(), 0);
        EXPECT_EQ(Scan(sim.Desc(), sim.Path()), 1);
        EXPECT_TRUE(m_cTap.ConnectedList().empty());
        // the next scan round finds the board
        EXPECT_EQ(Scan(sim.Desc(), sim.Path()), 0);
        EXPECT_EQ(m_cTap.ConnectedList().size(), 1u);
        StopConnected(1);
        m_cTap.m_vConnected.clear();
    }
}

// Faults in the stream of touch frames: the board stays connected, the
// frames around the bad one still arrive, and nothing is decoded into a point
// the stroke never had.
struct STREAMFAULT {
    const char* family;
    const char* fault;
    int lost;  // down points the fault may cost
};

void PrintTo(const STREAMFAULT& f, std::ostream* os) { *os << f.family << " " << f.fault; }

class SerialSimStreamFault : public SerialSim, public ::testing::WithParamInterface<STREAMFAULT> {
protected:
    void Run() {
        const STREAMFAULT& sf = GetParam();
        CSerialBoardSim sim(Family(sf.family));
        Connect(sim);
        SERIALFAULT f;
        ASSERT_EQ(boardsim::ParseSerialFault(sf.fault, f), 0);
        sim.AddFault(f);
        const auto stroke = Line();
        Play(sim, stroke);
        std::set<std::pair<int, int>> valid;
        for (const STROKEPOINT& p : stroke) valid.insert(Expected(sim.Desc(), p));
        int nDown = 0;
        for (const CURSORDATA& cd : m_cTap.Points()) {
            EXPECT_EQ(valid.count({cd.x, cd.y}), 1u) << "point " << cd.x << "," << cd.y << " type " << cd.penType;
            nDown += cd.penType == 1;
        }
        EXPECT_GE(nDown, 51 - sf.lost);
        EXPECT_TRUE(ThreadRunning());
    }
};

std::string StreamFaultName(const ::testing::TestParamInfo<STREAMFAULT>& i) {
    std::string s = std::string(i.param.family) + "_" + i.param.fault;
    for (char& c : s)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return s;
}

TEST_P(SerialSimStreamFault, IsSurvived) { Run(); }

INSTANTIATE_TEST_SUITE_P(
    Faults, SerialSimStreamFault,
    ::testing::Values(STREAMFAULT{"em", "garbage", 0}, STREAMFAULT{"em", "badsum:10:1", 1},
                      STREAMFAULT{"em", "short:10:1", 2}, STREAMFAULT{"em", "short:5:3", 6},
                      STREAMFAULT{"ir", "garbage", 0}, STREAMFAULT{"ir", "badsum:10:1", 1},
                      STREAMFAULT{"ir", "short:10:1", 2}, STREAMFAULT{"ir", "short:5:3", 6},
                      STREAMFAULT{"ir16", "garbage", 0}, STREAMFAULT{"ir16", "garbage:10:3", 0},
                      STREAMFAULT{"hl", "garbage", 0}, STREAMFAULT{"hl", "badsum:10:1", 1},
                      STREAMFAULT{"dorv", "garbage", 0}, STREAMFAULT{"dorv", "badsum:10:1", 1},
                      STREAMFAULT{"dorv", "short:10:1", 2}, STREAMFAULT{"dorv", "short:5:3", 6}),
    StreamFaultName);

// Faults that once broke the decoders:
// - a 16-byte IR packet with a bad checksum, or a short one, made the reader
//   step one byte at a time, one error each, until the 16-error limit dropped
//   the board;
// - a short HL record followed by a whole one was taken as one record: a point
//   whose y is made of the next record's lead and status (0xF1 + 0x83 * 128).
class SerialSimKnownFault : public SerialSimStreamFault {};
TEST_P(SerialSimKnownFault, IsSurvived) { Run(); }
INSTANTIATE_TEST_SUITE_P(Faults, SerialSimKnownFault,
                         ::testing::Values(STREAMFAULT{"ir16", "badsum:10:1", 1}, STREAMFAULT{"ir16", "short:10:1", 2},
                                           STREAMFAULT{"ir16", "short:5:3", 6}, STREAMFAULT{"hl", "short:10:1", 2},
                                           STREAMFAULT{"hl", "short:5:3", 6}),
                         StreamFaultName);

// The cable goes in the middle of a frame: the read thread ends and the board
// is unregistered; a board plugged in again is found by the next scan.
TEST_F(SerialSim, DisconnectMidFrameEndsTheBoard) {
    for (const char* family : {"em", "ir", "hl", "dorv"}) {
        SCOPED_TRACE(family);
        CSerialBoardSim sim(Family(family));
        Connect(sim);
        SERIALFAULT f;
        ASSERT_EQ(boardsim::ParseSerialFault("disconnect:5", f), 0);
        sim.AddFault(f);
        m_cTap.m_vDisconnected.clear();
        m_cTap.Clear();
        sim.SetStroke(Line(), false);
        ASSERT_TRUE(WaitFor([&] { return sim.Gone(); }, 3000));
        // every family notices the hang-up at once (failed reads, a failed
        // heart beat, the port's hang-up) instead of waiting for its 8 s
        // silence limit
        EXPECT_TRUE(WaitFor([&] { return !m_cTap.DisconnectedList().empty(); }, 2500));
        // the read thread reports the disconnect, then frees the pool slot
        EXPECT_TRUE(WaitFor([&] { return g_cPool.GetSeqByComNo(1) < 0; }, 2000));
        EXPECT_LE(m_cTap.Points().size(), 5u);
        m_cTap.m_vConnected.clear();
        sim.Stop();
        CSerialBoardSim again(Family(family));
        Connect(again);
        StopConnected(1);
    }
}

// ---------------------------------------------------------------- the device scan's serial step

// The scan's walk over the valid board ports finds an EM and an IR board on
// two extra ports, tries EM before IR on each, and remembers the last one.
TEST_F(SerialSim, DeviceScanFindsBoardsOnTheValidPorts) {
    CSerialBoardSim em(Family("em")), ir(Family("ir"));
    ASSERT_EQ(em.Start(), 0);
    ASSERT_EQ(ir.Start(), 0);
    setenv("TOUCHHUB_EXTRA_SERIAL", (em.Path() + ";" + ir.Path()).c_str(), 1);
    g_nTotalConnectNum = 2;
    EXPECT_EQ(COMDEV_Scan(), 0);
    const auto list = m_cTap.ConnectedList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].comNo, 72);  // extra port 0 is COM 71
    EXPECT_EQ(list[0].boardType, 1);
    EXPECT_EQ(list[1].comNo, 73);
    EXPECT_EQ(list[1].boardType, 0);
    EXPECT_EQ(g_stCfgConnection.boardType, 0);
    EXPECT_EQ(g_stCfgConnection.conntype, 0);
    EXPECT_EQ(g_stCfgConnection.port, 72);
    EXPECT_EQ(g_stCfgConnection.baud, 57600);
    // a second walk leaves connected ports alone
    EXPECT_EQ(COMDEV_Scan(), 0);
    unsetenv("TOUCHHUB_EXTRA_SERIAL");
    EXPECT_EQ(m_cTap.ConnectedList().size(), 2u);
    EXPECT_EQ(COMDEV_Scan(), -1);  // no valid board port left
    StopConnected(72);
    StopConnected(73);
}

// The scan's first step reconnects the remembered serial board (serial scans
// only): the board type says which family, the port is the COM number.
TEST_F(SerialSim, RememberedSerialBoardIsReconnectedFirst) {
    g_stCfgScanSet.scanHID = 0;
    g_stCfgScanSet.scanUsb = 0;
    g_stCfgScanSet.scanCom = 1;
    for (const char* family : {"em", "ir"}) {
        SCOPED_TRACE(family);
        CSerialBoardSim other(Family("ir")), sim(Family(family));
        ASSERT_EQ(other.Start(), 0);
        ASSERT_EQ(sim.Start(), 0);
        // the remembered board is the second extra port: COM 72, key 73
        setenv("TOUCHHUB_EXTRA_SERIAL", (other.Path() + ";" + sim.Path()).c_str(), 1);
        g_stCfgConnection.conntype = 0;
        g_stCfgConnection.port = 72;
        g_stCfgConnection.boardType = std::string(family) == "em" ? 1 : 0;
        m_cTap.m_vConnected.clear();
        DevicePreConnScan();
        const auto list = m_cTap.ConnectedList();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].comNo, 73);
        EXPECT_EQ(other.Commands(), 0);  // the other port was left alone
        DevicePreConnScan();  // connected: nothing more
        EXPECT_EQ(m_cTap.ConnectedList().size(), 1u);
        unsetenv("TOUCHHUB_EXTRA_SERIAL");
        StopConnected(73);
    }
}

// The scan finds an EM, HL or Dorv board on an extra port; when the board
// then says nothing while its cable stays in, the read thread ends at its
// silence limit on the program clock (a fake clock here, switched in once the
// board reads) and the board is unregistered. An HL board found at 57600 is
// left to its read thread: no other family's question reaches it.
TEST_F(SerialSim, ScanFoundBoardsEndAtTheirSilenceLimit) {
    struct CASE {
        const char* family;
        int oemboard, supportdorv;
    };
    for (const CASE& c : {CASE{"em", 0, 0}, CASE{"hl", 1, 0}, CASE{"dorv", 0, 1}}) {
        SCOPED_TRACE(c.family);
        ResetServerConfig();
        ResetPool();
        g_stCfgCommon.oemboard = c.oemboard;
        g_stCfgCommon.supportdorv = c.supportdorv;
        g_nTotalConnectNum = 2;  // the scan goes on after the first board
        m_cTap.m_vConnected.clear();
        m_cTap.m_vDisconnected.clear();
        SERIALDESC d = Family(c.family);
        d.heartBeatMs = 50;  // the last frame before the silence is at most 50 ms old
        CSerialBoardSim sim(d);
        ASSERT_EQ(sim.Start(), 0);
        setenv("TOUCHHUB_EXTRA_SERIAL", sim.Path().c_str(), 1);
        EXPECT_EQ(COMDEV_Scan(), 0);
        unsetenv("TOUCHHUB_EXTRA_SERIAL");
        const int seq = g_cPool.GetSeqByComNo(72);
        ASSERT_GE(seq, 0);
        ASSERT_TRUE(WaitFor([&] { return g_cPool.ConInfo[seq].nStatus == 2; }, 3000));
        const int commands = sim.Commands();
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_EQ(sim.Commands(), commands);  // nothing more was asked after the handshake
        EXPECT_EQ(m_cTap.ConnectedList().size(), 1u);
        ASSERT_TRUE(m_cTap.DisconnectedList().empty());
        SERIALFAULT mute;
        ASSERT_EQ(boardsim::ParseSerialFault("mute", mute), 0);
        sim.AddFault(mute);
        CCountingClock clk(FakeClockStart());
        Plat_SetClock(&clk);
        // the last frames on their way are taken: read from the port, and a
        // whole check of the thread made after them
        EXPECT_TRUE(WaitFor([&] { return sim.PendingToHost() == 0; }, 5000));
        EXPECT_TRUE(WaitClockReads(clk, 3, 5000));
        clk.Advance(7700);
        EXPECT_TRUE(WaitClockReads(clk, 3, 5000));
        EXPECT_TRUE(m_cTap.DisconnectedList().empty());  // not yet
        clk.Advance(500);
        EXPECT_TRUE(WaitFor([&] { return !m_cTap.DisconnectedList().empty(); }, 5000));
        // the read thread reports the disconnect, then frees the pool slot
        EXPECT_TRUE(WaitFor([&] { return g_cPool.GetSeqByComNo(72) < 0; }, 2000));
        Plat_SetClock(nullptr);
        EXPECT_FALSE(sim.Gone());
    }
}

// ---------------------------------------------------------------- the boardsim program

// boardsim as a child process: it announces the pty's slave (and a link to
// it), touchhub's scan finds the board there through TOUCHHUB_EXTRA_SERIAL,
// and the looping script reaches the pipeline.
TEST_F(SerialSim, ProgramPlaysABoardOnAnAnnouncedPty) {
    char dir[] = "/tmp/serialsimXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string link = std::string(dir) + "/board";
    const std::string cmd = std::string(TOUCHHUB_BIN_DIR) + "/boardsim --family em --script line --link " + link;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // no simulator outlives a crashed test
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execl("/bin/sh", "sh", "-c", ("exec " + cmd).c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string line;
    char ch = 0;
    while (line.size() < 512 && read(fds[0], &ch, 1) == 1 && ch != '\n') line += ch;
    close(fds[0]);
    EXPECT_NE(line.find("boardsim: em ready on /dev/pts/"), std::string::npos) << line;
    EXPECT_NE(line.find("TOUCHHUB_EXTRA_SERIAL=" + link), std::string::npos) << line;
    ASSERT_TRUE(HoldPtyNumber(link));
    setenv("TOUCHHUB_EXTRA_SERIAL", link.c_str(), 1);
    char path[COM_PATH_SIZE] = {0};
    const bool bFound = COM_GetValidWBComIn("/nonexistent-sys") == 1;
    const int com = COM_GetValidPortPath(0, path);
    unsetenv("TOUCHHUB_EXTRA_SERIAL");
    EXPECT_TRUE(bFound);
    EXPECT_EQ(com, 71);
    EXPECT_EQ(EMCOM_Scan(com, path, 0, 0), 0);
    EXPECT_TRUE(WaitFor([&] {
        const auto pts = m_cTap.Points();
        return std::count_if(pts.begin(), pts.end(), [](const CURSORDATA& cd) { return cd.penType == 1; }) >= 20;
    }, 5000));
    StopConnected(72);
    kill(pid, SIGTERM);
    int st = 0;
    EXPECT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_NE(access(link.c_str(), F_OK), 0);  // the link goes with the program
    rmdir(dir);
}

// ---------------------------------------------------------------- the simulator's own rules

TEST(SerialSimEngine, FaultTextsAndUnits) {
    SERIALFAULT f;
    EXPECT_EQ(boardsim::ParseSerialFault("short:3:2", f), 0);
    EXPECT_EQ(f.kind, boardsim::SerialFault::ShortFrame);
    EXPECT_EQ(f.after, 3);
    EXPECT_EQ(f.count, 2);
    EXPECT_EQ(boardsim::ParseSerialFault("disconnect", f), 0);
    EXPECT_EQ(f.count, -1);
    EXPECT_EQ(boardsim::ParseSerialFault("mute:4", f), 0);
    EXPECT_EQ(f.kind, boardsim::SerialFault::Mute);
    EXPECT_EQ(f.after, 4);
    for (const char* bad : {"", "late:3", "short:x", "short:-2", "short:1:2:3", "garbage:1:-5"})
        EXPECT_EQ(boardsim::ParseSerialFault(bad, f), -1) << bad;
    EXPECT_EQ(boardsim::SerialIRIs16("4210"), 1);
    EXPECT_EQ(boardsim::SerialIRIs16("5610"), 1);
    EXPECT_EQ(boardsim::SerialIRIs16("3001"), 0);
    int x = 0, y = 0;
    boardsim::SerialPointUnits(*boardsim::FindSerialFamily("em"), {65535, 0, 1}, &x, &y);
    EXPECT_EQ(x, 32767);
    EXPECT_EQ(y, 0);
    boardsim::SerialPointUnits(*boardsim::FindSerialFamily("ir"), {65535, 32768, 1}, &x, &y);
    EXPECT_EQ(x, 511);
    EXPECT_EQ(y, 255);
    EXPECT_EQ(boardsim::FindSerialFamily("wb-ir"), nullptr);
}
