// The central-control unit on real threads against the "imcc" simulator:
// found, its configuration read, its requests answered, its commands through
// both command servers with loopback clients, a refused peer, the
// announcement period, the projector save that ends its thread, and the
// unit's faults.
#include "devices/flash/BurnProtocol.h"
#include "boardservices/BurnSequences.h"
#include "boardservices/CentralCtrl.h"
#include "boardservices/CmdServers.h"
#include "devices/EMCom.h"
#include "devices/HidCommands.h"
#include "devices/HidScan.h"
#include "pipeline/Pipeline.h"
#include "pipeline/ThreadTable.h"
#include "platform/Clock.h"
#include "platform/HidSim.h"
#include "support/HexBytes.h"
#include "tools/boardsim/BoardSimHid.h"
#include "tools/boardsim/BoardSimImcc.h"

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

// Polls the condition every 5 ms until the time is up, then asks once more, so a condition that
// came true during the last sleep still counts and a wait of 0 ms still makes one check.
bool WaitFor(const std::function<bool()>& cond, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}
// Uppercase byte pairs with one space between them and none at the end; the empty range gives "".
// The four chars of b hold the space, two digits and the terminating zero.
std::string Hex(const uint8_t* p, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        snprintf(b, sizeof(b), "%s%02X", i ? " " : "", p[i]);
        s += b;
    }
    return s;
}
// Pads with zeros to the 64 bytes of a report, so the tables can write just the bytes that matter
// and still compare whole reports.
std::vector<uint8_t> R64(const std::string& hex) {
    std::vector<uint8_t> r = HexBytes(hex);
    r.resize(64, 0);
    return r;
}
// A port nobody listens on now.
int FreePort(int type) {
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 in the address lets the system choose a port, which getsockname then reads back. The
    // socket is closed before the number is used, so the port is free at that moment but not
    // reserved.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t l = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
    close(fd);
    return ntohs(a.sin_port);
}

// A loopback client of one server.
class CClient {
public:
    // The server's thread may not listen yet, so the connect is tried up to 200 times with 10 ms
    // between tries, about two seconds in all. A socket whose connect failed is not portably
    // usable again, hence a new one for each try. Callers must check Ok() before they use the
    // client.
    explicit CClient(int port) : m_fd(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < 200; ++i) {
            if (connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) {
                m_bOk = true;
                break;
            }
            close(m_fd);
            m_fd = socket(AF_INET, SOCK_STREAM, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~CClient() { close(m_fd); }
    bool Ok() const { return m_bOk; }
    void Send(const std::string& hex) {
        const std::vector<uint8_t> b = HexBytes(hex);
        // MSG_NOSIGNAL turns writing to a closed connection into an error return; without it
        // SIGPIPE would end the whole test program. A failed ASSERT here leaves just Send, and the
        // test runs on to its next statement.
        ASSERT_EQ(send(m_fd, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size()));
    }
    // Exactly n bytes within ms, as hex ("" when they did not come); -1: closed.
    std::string Read(size_t n, int ms) {
        std::vector<uint8_t> b;
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        // Collects the reply over as many receives as it takes, since TCP may split it. Polling in
        // slices of 20 ms keeps the deadline in force when nothing arrives.
        while (b.size() < n && Clock::now() < end) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            uint8_t c[256];
            // Takes no more than the bytes still missing: with 11 wanted and 7 read, at most 4 are
            // received. Bytes of a following reply stay in the socket for the next Read.
            const ssize_t r = recv(m_fd, c, std::min(sizeof(c), n - b.size()), 0);
            // An orderly close and a receive error, such as a reset, give different words, and
            // neither can be mistaken for hex text.
            if (r <= 0) return r == 0 ? "closed" : "error";
            b.insert(b.end(), c, c + r);
        }
        return b.size() == n ? Hex(b.data(), n) : "";
    }
    // Nothing arrives within ms.
    bool Quiet(int ms) {
        pollfd p{m_fd, POLLIN, 0};
        // Poll gives 0 on a timeout and nothing else, so a close or an error by the peer also
        // counts as not quiet.
        return poll(&p, 1, ms) == 0;
    }

private:
    int m_fd;
    bool m_bOk = false;
};

// The board threads' side of a touch-mode switch: takes the request and flips the mode.
class CFakeBoardThread {
public:
    // The lambda uses served and m_bStop from its first moment. Both are declared before m_t, so
    // they are initialised before the thread starts; moving m_t above them would break that.
    CFakeBoardThread() : m_t([this] {
        while (!m_bStop) {
            if (g_nSwitchTouchModeReq.load() == 1) {
                g_nTouchMode = g_nTouchMode.load() ? 0 : 1;
                g_nSwitchTouchModeResult = 0;
                ++served;
                // The request is cleared last, so whoever sees it back at 0 finds the new mode,
                // the result and the count already in place.
                g_nSwitchTouchModeReq = 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }) {}
    // The loop looks at the flag after each 2 ms sleep, so the join is short. A std::thread
    // destroyed without the join would terminate the program.
    ~CFakeBoardThread() {
        m_bStop = true;
        m_t.join();
    }
    std::atomic<int> served{0};

private:
    std::atomic<bool> m_bStop{false};
    std::thread m_t;
};

// The unit, its servers and its settings live in globals that outlast a test. The fixture
// therefore puts them into a known state before each test and takes the threads down in a fixed
// order afterwards.
class CCentralCtrl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        // the PC's volume: 50 %
        const std::string pactl = m_tmp.path().toStdString() + "/pactl";
        // The temporary stream is closed at the end of the statement, so the script is complete on
        // disk before it is made executable and run.
        std::ofstream(pactl) << "#!/bin/sh\necho 'Volume: front-left: 32768 /  50% / -18.06 dB'\n";
        chmod(pactl.c_str(), 0755);
        const char* path = getenv("PATH");
        // The directory goes in front of the search path, so this script is found before an
        // installed pactl; the rest of the path stays for sh and cat.
        setenv("PATH", (m_tmp.path().toStdString() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
        // Both servers listen at the same time and need different ports. FreePort has closed its
        // socket again when it returns, so the second call may give the same number and is
        // repeated until it differs.
        m_nAppPort = FreePort(SOCK_STREAM);
        m_nCcPort = FreePort(SOCK_STREAM);
        while (m_nCcPort == m_nAppPort) m_nCcPort = FreePort(SOCK_STREAM);
        setenv("TOUCHHUB_CMD_APP_PORT", std::to_string(m_nAppPort).c_str(), 1);
        setenv("TOUCHHUB_CMD_CENCTRL_PORT", std::to_string(m_nCcPort).c_str(), 1);
        setenv("TOUCHHUB_CMD_BIND", "127.0.0.1", 1);
        Plat_SetHid(&sim);
        HID_ResetDevTables();
        HidScan_Reset();
        CentralCtrl_Reset();
        CmdServer_SetAllowPeers("");
        // Each test starts without a reader, with touch on and with no switch waiting. The touch
        // table depends on this, as its first row expects a real switch from 1 to 0.
        g_nNFCDeviceType = 0;
        g_nTouchMode = 1;
        g_nSwitchTouchModeReq = 0;
    }
    // The order matters: the rescan thread stops first so it can't open the unit again, then the
    // unit is unplugged and its thread given time to end. The servers and the handle follow, and
    // the backend is taken away last, before the sim member it points to is destroyed.
    void TearDown() override {
        IntegratedMachineCentralCtrlDeviceScan_Stop();
        // Tests that never plugged a unit have no board here.
        if (board) board->Unplug();
        HID_FindAllDevice();  // the unit is gone: its thread ends
        WaitFor([] { return g_com_nIMCentralCtrlHidThreadId.load() == 0; }, 3000);
        CmdServers_Stop();
        if (g_com_cIMCentralCtrlHid.IsOpen()) g_com_cIMCentralCtrlHid.CloseHID();
        Plat_SetHid(nullptr);
        Plat_SetClock(nullptr);
        HID_ResetDevTables();
        HidScan_Reset();
        CentralCtrl_Reset();
        unsetenv("TOUCHHUB_ANNOUNCE_ADDR");
    }
    // The returned simulator belongs to the board's engine, so the reference is good for as long
    // as board holds this object. EXPECT is used because ASSERT can't stand in a function that
    // returns a value.
    boardsim::CImccSim& PlugUnit() {
        board = std::make_unique<boardsim::CSimHidBoard>(*boardsim::FindFamily("imcc"), "unit");
        EXPECT_EQ(board->Plug(sim), 0);
        return *boardsim::ImccOf(board->Engine());
    }
    // The unit found and its thread running.
    void Connect() {
        ASSERT_EQ(HID_IntegraedMachineCentralCtrl_Scan(), 0);
        ASSERT_NE(g_com_nIMCentralCtrlHidThreadId.load(), 0u);
        // The scan returns before the servers are sure to be listening, so a test may open its
        // clients after this wait. A failed ASSERT here returns from Connect and not from the
        // test.
        ASSERT_TRUE(WaitFor([] { return CmdServer_Running(CMDSRV_APP) && CmdServer_Running(CMDSRV_CENCTRL); }, 2000));
    }
    QTemporaryDir m_tmp;
    int m_nAppPort = 0, m_nCcPort = 0;
    // Declared before board, so it is destroyed after it and the simulated device never outlives
    // the backend it was plugged into.
    CHidSimBackend sim;
    std::unique_ptr<boardsim::CSimHidBoard> board;
};
}  // namespace

// A scan that finds nothing returns -1 and leaves no trace: no thread, no server, and an empty
// version string instead of a null pointer.
TEST_F(CCentralCtrl, NoUnitNoThread) {
    EXPECT_EQ(HID_IntegraedMachineCentralCtrl_Scan(), -1);
    EXPECT_EQ(g_com_nIMCentralCtrlHidThreadId.load(), 0u);
    EXPECT_EQ(IsImDevExists(), 0);
    EXPECT_EQ(CmdServer_Running(CMDSRV_APP), 0);
    EXPECT_STREQ(IM_GetFirmwareVersion(), "");
}

TEST_F(CCentralCtrl, FoundConfigurationReadOpenedOnce) {
    boardsim::CImccSim& unit = PlugUnit();
    Connect();
    EXPECT_EQ(IsImDevExists(), 1);
    EXPECT_EQ(unit.PrivateReads(), 1);
    const std::vector<uint8_t> priv = unit.Private();
    // The whole 512-byte block is compared with the simulator's private data, so a chunk read
    // twice or put in the wrong place would show.
    EXPECT_EQ(std::vector<uint8_t>(g_com_acImccCfgInfo, g_com_acImccCfgInfo + 512), priv);
    // Byte 483 is the fourth of the 32 gain bytes that start at 480; the save test uses the same
    // byte to prove that they survive.
    EXPECT_EQ(g_com_acImccCfgInfo[483], 0x37);
    EXPECT_STREQ(IM_GetFirmwareVersion(), "11.22.33.44.20.19.06.01");
    // open already: not opened twice
    EXPECT_EQ(HID_IntegraedMachineCentralCtrl_Scan(), 0);
    // A second scan reports success for the open unit without another configuration read or
    // another open, which the two counts show.
    EXPECT_EQ(unit.PrivateReads(), 1);
    EXPECT_EQ(sim.OpenCount(board->DevId()), 1);
}

TEST_F(CCentralCtrl, RequestsAnsweredByteForByte) {
    boardsim::CImccSim& unit = PlugUnit();
    // Stands in for the board threads. Without it nobody would take the switch request, and the
    // touch rows would run into the unit's time limit.
    CFakeBoardThread boards;
    Connect();
    struct CASE {
        const char* name;
        const char* request;
        const char* answer;
        int touchModeAfter;
        int served;  // switches the boards made
    };
    // The rows build on each other. Byte 4 is the group and byte 6 the value, 01 for off and 02
    // for on; in a touch answer byte 5 is 0 for success and byte 6 the mode reached. The first row
    // takes the mode from 1 to 0 with one switch, the second finds 0 and leaves the count at 1,
    // the third goes back to 1 with the second switch.
    const std::vector<CASE> cases = {
        {"touch off", "02 C1 08 00 05 01 01", "02 C1 01 00 05 00 01", 0, 1},
        {"touch off again: no switch asked", "02 C1 08 00 05 01 01", "02 C1 01 00 05 00 01", 0, 1},
        {"touch on", "02 C1 08 00 05 01 02", "02 C1 01 00 05 00 02", 1, 2},
        {"calibration page without a board", "02 C1 08 00 06 01 01", "02 C1 01 00 06 01 00", 1, 2},
    };
    // Index of the next answer expected. The simulator keeps all answers, so growth past n means
    // that the current request was answered.
    size_t n = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        unit.Queue(R64(c.request));
        ASSERT_TRUE(WaitFor([&] { return unit.Answers().size() > n; }, 3000));
        EXPECT_EQ(Hex(unit.Answers()[n].data(), 64), Hex(R64(c.answer).data(), 64));
        EXPECT_EQ(g_nTouchMode.load(), c.touchModeAfter);
        EXPECT_EQ(boards.served.load(), c.served);
        ++n;
    }
    // an unknown request and a report of another kind get no answer: the
    // request behind them is the next one answered
    unit.Queue(R64("02 C1 08 00 07 01 01"));
    // Group 05 is known but the value 03 is neither off nor on, so this one gets no answer either.
    unit.Queue(R64("02 C1 08 00 05 01 03"));
    unit.Queue(R64(cases.back().request));
    ASSERT_TRUE(WaitFor([&] { return unit.Answers().size() > n; }, 3000));
    // Exactly one more answer: had one of the two requests before it been answered, the count or
    // the bytes at n would differ.
    EXPECT_EQ(unit.Answers().size(), n + 1);
    EXPECT_EQ(Hex(unit.Answers()[n].data(), 64), Hex(R64(cases.back().answer).data(), 64));
}

// No board thread runs here, so the switch request stays unserved until the limit ends the wait.
// The limit is measured on the fake clock, which starts at 5000.
TEST(CentralCtrlTouchWait, UnservedSwitchIsWithdrawnAfter3000Ms) {
    CFakeClock clock(5000);
    Plat_SetClock(&clock);
    g_nTouchMode = 1;
    g_nSwitchTouchModeReq = 0;
    uint8_t a[IM_REPORT_LEN];
    ASSERT_TRUE(IM_HandleRequest(R64("02 C1 08 00 05 01 01").data(), 64, a));
    EXPECT_EQ(Hex(a, 7), "02 C1 01 00 05 01 02");  // failed, touch still on
    EXPECT_EQ(g_nSwitchTouchModeReq.load(), 0);    // no board switches later
    // The time that passed on the fake clock must lie between the limit and 10 ms more, which is
    // 3000 to 3010 ms.
    EXPECT_GE(clock.MonotonicMs() - 5000, IM_TOUCHMODE_WAIT_MS);
    EXPECT_LE(clock.MonotonicMs() - 5000, IM_TOUCHMODE_WAIT_MS + 10);
    EXPECT_FALSE(IM_HandleRequest(R64("02 C1 01 00 05 01 01").data(), 64, a));  // the PC's own report
    // With a length of 6 the value in byte 6 is outside the report, so the request is refused
    // although the buffer itself is longer.
    EXPECT_FALSE(IM_HandleRequest(R64("02 C1 08 00 05 01 01").data(), 6, a));   // short
    // The clock is a local object, so the platform must let go of it before the test returns.
    Plat_SetClock(nullptr);
}

TEST_F(CCentralCtrl, CommandsThroughBothServers) {
    boardsim::CImccSim& unit = PlugUnit();
    Connect();
    CClient cc(m_nCcPort);
    ASSERT_TRUE(cc.Ok());
    struct CASE {
        const char* name;
        const char* frame;
        size_t replyLen;
        const char* reply;
    };
    // In a frame byte 7 is the group and byte 8 the value; the reply turns 7A into FA and puts its
    // result into byte 8. The rows share the unit's state, so the lock status reads 00 after the
    // unlock and 01 after the lock. Volume up answers 0x32, the 50 % of the script. The C2 answer
    // is passed on with 6 + 1 = 7 bytes, the C1 answer with 6.
    const std::vector<CASE> cases = {
        {"unlock", "7F 08 AA 7E 05 00 7A A4 02 CE CF", 11, "7F 08 AA 7E 05 00 FA A4 00 CE CF"},
        {"lock status: open", "7F 08 AA 7E 05 00 7A A4 05 CE CF", 11, "7F 08 AA 7E 05 00 FA A4 00 CE CF"},
        {"lock", "7F 08 AA 7E 05 00 7A A4 01 CE CF", 11, "7F 08 AA 7E 05 00 FA A4 00 CE CF"},
        {"lock status: locked", "7F 08 AA 7E 05 00 7A A4 05 CE CF", 11, "7F 08 AA 7E 05 00 FA A4 01 CE CF"},
        {"projector ECO", "7F 08 AA 7E 05 00 7A A1 03 CE CF", 11, "7F 08 AA 7E 05 00 FA A1 03 CE CF"},
        {"volume up: the volume before", "7F 08 AA 7E 05 00 7A A0 05 CE CF", 11, "7F 08 AA 7E 05 00 FA A0 32 CE CF"},
        {"heartbeat", "7F 08 AA 7E 05 00 7A 52 00 CE CF", 11, "7F 08 AA 7E 05 00 FA 52 01 CE CF"},
        {"raw C2 query", "02 C2 01 00 04 01 01", 7, "02 C2 08 00 04 01 01"},
        {"raw C1 door", "02 C1 01 00 03 01 01", 6, "02 C1 08 00 03 00"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        cc.Send(c.frame);
        // Waiting for each reply before the next frame keeps the unit's command list in the order
        // of the table.
        EXPECT_EQ(cc.Read(c.replyLen, 3000), c.reply);
    }
    const auto cmds = unit.Commands();
    ASSERT_EQ(cmds.size(), 8u);  // every command but the heartbeat reached the unit
    EXPECT_EQ(Hex(cmds[0].data(), 64), Hex(R64("02 C1 01 00 04 01 02").data(), 64));
    // The heartbeat is the seventh row, so the first six commands have the same index as their
    // rows and 5 is volume up.
    EXPECT_EQ(Hex(cmds[5].data(), 7), "02 C1 01 00 01 01 02");
    // the application server: a volume query from the PC's volume, no report
    CClient app(m_nAppPort);
    ASSERT_TRUE(app.Ok());
    // Two frames in one send: the query is answered and the heartbeat behind it is not, so exactly
    // 11 bytes come back.
    app.Send("7F 08 AA 7E 05 00 7A A0 01 CE CF 7F 08 AA 7E 05 00 7A 52 00 CE CF");
    EXPECT_EQ(app.Read(11, 3000), "7F 08 AA 7E 05 00 FA A0 32 CE CF");
    EXPECT_TRUE(app.Quiet(200));  // no answer to its heartbeat
    EXPECT_EQ(unit.Commands().size(), 8u);

    // frame-to-reply time through the simulated unit
    std::vector<double> ms;
    for (int i = 0; i < 40; ++i) {
        const auto t0 = Clock::now();
        cc.Send("7F 08 AA 7E 05 00 7A A4 01 CE CF");
        ASSERT_EQ(cc.Read(11, 3000), "7F 08 AA 7E 05 00 FA A4 00 CE CF");
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    // With 40 sorted times p50 is index 20 and p99 is index 40 * 99 / 100 = 39, the slowest one.
    printf("frame-to-reply through the simulated unit: p50 %.1f ms, p99 %.1f ms (%zu frames)\n", ms[ms.size() / 2],
           ms[ms.size() * 99 / 100], ms.size());
    // The limit applies to the median alone, so one slow round on a busy machine does not fail the
    // test.
    EXPECT_LT(ms[ms.size() / 2], 500.0);
}

// The unit's volume rows with the PC's volume from a stand-in pactl that
// prints what the row gives and notes every argument list it was started with.
TEST_F(CCentralCtrl, VolumeCommandsWithFakePactl) {
    boardsim::CImccSim& unit = PlugUnit();
    Connect();
    const std::string dir = m_tmp.path().toStdString();
    const std::string pactl = dir + "/pactl";
    // Replaces the script from SetUp in the directory already first in the path. Each argument is
    // written with a "|" behind it and each call ends its line, so arguments that were split or
    // joined would show. The output and the exit code come from two files that each row rewrites.
    std::ofstream(pactl) << "#!/bin/sh\nprintf '%s|' \"$@\" >> '" << dir << "/argv'\necho >> '" << dir
                         << "/argv'\ncat '" << dir << "/out'\nexit $(cat '" << dir << "/rc')\n";
    chmod(pactl.c_str(), 0755);
    CClient cc(m_nCcPort);
    ASSERT_TRUE(cc.Ok());
    struct CASE {
        const char* name;
        const char* out;  // what pactl prints
        int rc;           // and its exit code
        const char* value;
        const char* report;  // the unit's command ("" none)
        const char* reply;
    };
    const char* const k37 = "Volume: front-left: 24248 /  37% / -25.91 dB,   front-right: 24248 /  37% / -25.91 dB";
    // The reply carries the volume in hex: 37 % is 0x25, and 150 % is held at 100, which is 0x64.
    // Mute answers 0x10 whatever the volume is. A failing pactl or output without a percentage
    // gives 0, and volume up still sends its report to the unit.
    const std::vector<CASE> cases = {
        {"query: the PC's volume", k37, 0, "01", "", "7F 08 AA 7E 05 00 FA A0 25 CE CF"},
        {"down", k37, 0, "02", "02 C1 01 00 01 01 01", "7F 08 AA 7E 05 00 FA A0 25 CE CF"},
        {"up", k37, 0, "05", "02 C1 01 00 01 01 02", "7F 08 AA 7E 05 00 FA A0 25 CE CF"},
        {"mute", k37, 0, "03", "02 C1 01 00 01 01 03", "7F 08 AA 7E 05 00 FA A0 10 CE CF"},
        {"unmute", k37, 0, "04", "02 C1 01 00 01 01 04", "7F 08 AA 7E 05 00 FA A0 25 CE CF"},
        {"amplified past full scale", "Volume: mono: 98304 / 150% / 10.57 dB", 0, "01", "",
         "7F 08 AA 7E 05 00 FA A0 64 CE CF"},
        {"no sound server: volume 0", "", 1, "01", "", "7F 08 AA 7E 05 00 FA A0 00 CE CF"},
        {"output without a percentage: volume 0", "Volume: n/a", 0, "05", "02 C1 01 00 01 01 02",
         "7F 08 AA 7E 05 00 FA A0 00 CE CF"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are closed at the end of their statements, so the script reads this row's
        // text and code when the frame below starts it.
        std::ofstream(dir + "/out") << c.out << "\n";
        std::ofstream(dir + "/rc") << c.rc << "\n";
        // The unit's list grows over the whole test, so each row is judged by what it added.
        const size_t before = unit.Commands().size();
        cc.Send(std::string("7F 08 AA 7E 05 00 7A A0 ") + c.value + " CE CF");
        EXPECT_EQ(cc.Read(11, 3000), c.reply);
        const auto cmds = unit.Commands();
        if (*c.report) {
            // An ASSERT because back() on an empty list would be undefined.
            ASSERT_EQ(cmds.size(), before + 1);
            EXPECT_EQ(Hex(cmds.back().data(), 7), c.report);
        } else {
            EXPECT_EQ(cmds.size(), before);
        }
    }
    // pactl is started with a fixed argument list, never through a shell with the client's bytes
    std::ifstream in(dir + "/argv");
    std::string line;
    int calls = 0;
    while (std::getline(in, line)) {
        EXPECT_EQ(line, "get-sink-volume|@DEFAULT_SINK@|");
        ++calls;
    }
    // A lower bound of one call for each of the eight rows; more calls are allowed, as long as
    // each has the argument list checked above.
    EXPECT_GE(calls, static_cast<int>(cases.size()));
}

TEST_F(CCentralCtrl, RefusedPeerIsClosedAtOnce) {
    CmdServer_SetAllowPeers("10.0.0.0/8");
    // This server runs without a unit, so the test needs neither a scan nor the unit's thread.
    ASSERT_EQ(StartCentralCtrlSocketServiceThread(), 0);
    CClient c(m_nCcPort);
    // The connect succeeds for a refused peer too: the system completes the TCP handshake before
    // the server can look at the address.
    ASSERT_TRUE(c.Ok());
    c.Send("7F 08 AA 7E 05 00 7A 52 00 CE CF");
    const std::string got = c.Read(11, 2000);  // an orderly close, or a reset when the frame came first
    EXPECT_TRUE(got == "closed" || got == "error") << got;
    // an allowed peer is served by the same thread
    CmdServer_SetAllowPeers("127.0.0.0/8");
    CClient ok(m_nCcPort);
    ASSERT_TRUE(ok.Ok());
    ok.Send("7F 08 AA 7E 05 00 7A 52 00 CE CF");
    EXPECT_EQ(ok.Read(11, 2000), "7F 08 AA 7E 05 00 FA 52 01 CE CF");
}

TEST_F(CCentralCtrl, AnnouncementEvery2000Ms) {
    const int rfd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(rfd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    socklen_t l = sizeof(a);
    getsockname(rfd, reinterpret_cast<sockaddr*>(&a), &l);
    // The receiver is bound first and its port written into the environment before Connect starts
    // the unit's thread, so the announcements reach this socket from the beginning.
    setenv("TOUCHHUB_ANNOUNCE_ADDR", ("127.0.0.1:" + std::to_string(ntohs(a.sin_port))).c_str(), 1);
    PlugUnit();
    const auto start = Clock::now();
    Connect();
    std::vector<Clock::time_point> at;
    uint8_t d[128];
    // Four datagrams at 2000 ms take about 8 seconds; the 12 seconds end the loop if they stay
    // away, and the count below then fails.
    while (at.size() < 4 && Clock::now() - start < std::chrono::seconds(12)) {
        pollfd p{rfd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = recv(rfd, d, sizeof(d), 0);
        at.push_back(Clock::now());
        ASSERT_EQ(n, 64);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(d), 10), "tessdevice");
        // Builds the string up to the first zero, so it also proves that the model name at byte 24
        // is terminated.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(d + 24)), "ZUT-vb38");
        // The port stands low byte first in bytes 60 and 61, and it is the application server's
        // port, not that of the central-control server.
        EXPECT_EQ(d[60] | d[61] << 8, m_nAppPort);
    }
    close(rfd);
    ASSERT_EQ(at.size(), 4u);
    double lo = 1e9, hi = 0;
    for (size_t i = 1; i < at.size(); ++i) {
        const double gap = std::chrono::duration<double, std::milli>(at[i] - at[i - 1]).count();
        lo = std::min(lo, gap);
        hi = std::max(hi, gap);
        // Four arrival times give three gaps, and each must lie between 1800 and 2200 ms.
        EXPECT_NEAR(gap, 2000.0, 200.0);
    }
    printf("announcement period: %.1f .. %.1f ms\n", lo, hi);
}

TEST_F(CCentralCtrl, ProjectorSaveEndsThreadNextScanReopens) {
    boardsim::CImccSim& unit = PlugUnit();
    Connect();
    PROJECTORDEVINFO info;
    // Clears the whole struct, so each command that is not set below has length 0 and leaves an
    // empty slot in the image.
    memset(&info, 0, sizeof(info));
    info.ucSerialLen = 6;
    info.stPowerOn.len = 3;
    info.stPowerOn.code[0] = 0x7E; info.stPowerOn.code[1] = 0x30; info.stPowerOn.code[2] = 0x21;
    memcpy(&g_com_stPjtInfo, &info, sizeof(info));
    // The release store comes after the copy into g_com_stPjtInfo, so a thread that reads the 1
    // with acquire order also sees the complete data. Setting the flag first could save a
    // half-written struct.
    g_com_nSavePjtInfoStatus.store(1, std::memory_order_release);
    // The status leaves 1 when the save is over, and 0 then means success. Waiting for "not 1"
    // lets a failed save be reported at once instead of after ten seconds.
    ASSERT_TRUE(WaitFor([] { return g_com_nSavePjtInfoStatus.load() != 1; }, 10000));
    EXPECT_EQ(g_com_nSavePjtInfoStatus.load(), 0);
    ASSERT_TRUE(WaitFor([] { return g_com_nIMCentralCtrlHidThreadId.load() == 0; }, 3000));
    const auto writes = unit.PrivateWrites();
    ASSERT_EQ(writes.size(), 1u);
    // The power-on command is the slot at byte 32: its length 3, the three code bytes, then zeros.
    EXPECT_EQ(Hex(writes[0].data() + 32, 5), "03 7E 30 21 00");
    EXPECT_EQ(writes[0][483], 0x37);  // the gain settings kept
    // the rescan opens the unit again
    ASSERT_EQ(HID_IntegraedMachineCentralCtrl_Scan(), 0);
    EXPECT_NE(g_com_nIMCentralCtrlHidThreadId.load(), 0u);
    // The second open reads the configuration again, so the cached block matches what the save
    // wrote before the gain byte is changed in it.
    EXPECT_EQ(unit.PrivateReads(), 2);
    // the gain dialog's save
    g_com_acImccCfgInfo[483] = 0x44;
    // The changed byte is in the cached block before the flag is raised, for the same reason as
    // with the projector data.
    g_com_nSaveImccCfgStatus.store(1, std::memory_order_release);
    ASSERT_TRUE(WaitFor([] { return g_com_nSaveImccCfgStatus.load() != 1; }, 10000));
    EXPECT_EQ(g_com_nSaveImccCfgStatus.load(), 0);
    ASSERT_EQ(unit.PrivateWrites().size(), 2u);
    EXPECT_EQ(unit.Private()[483], 0x44);
}

// Opens the unit by hand, without the scan, so no unit thread competes for the answers and the
// return value of each exchange can be checked directly.
TEST_F(CCentralCtrl, UnitFaultsTable) {
    PlugUnit();
    HID_FindAllDevice();
    ASSERT_GT(g_com_cIMCentralCtrlHid.OpenHID(board->Path().c_str(), HIDKIND_RECEIVER), 0);
    g_com_cIMCentralCtrlHid.CreateReadThread();
    // Normally a successful scan sets this; here the test says itself that the unit is there.
    g_com_bIsImDevExists = 1;
    struct CASE {
        const char* name;
        const char* rule;
        int result;
    };
    // Byte 4 is the group, so changing it makes the answer belong to another command. An answer 30
    // ms late still falls within the reads, one 450 ms late does not. The disconnect comes last
    // because the unit is not plugged in again afterwards.
    const std::vector<CASE> cases = {
        {"answered", nullptr, 0},
        {"silence", "02:c1:noanswer:0:1", 1},
        {"wrong group", "02:c1:wrongbyte:4:1", 1},
        {"answer after the third read", "02:c1:late:450:1", 1},
        {"a late answer within the reads", "02:c1:late:30:1", 0},
        {"vanishing", "02:c1:disconnect:0:1", 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        board->Engine().ClearFaults();
        if (c.rule) {
            boardsim::FAULTRULE r;
            ASSERT_EQ(boardsim::ParseFaultRule(c.rule, r), 0);
            board->Engine().AddFault(r);
        }
        // a late answer of the case before is sent and read, and taken away here
        EXPECT_TRUE(WaitFor([&] { return board->Engine().LateAnswers() == 0; }, 5000));
        uint8_t drain[64];
        // Empties the input queue until a read brings nothing. A leftover from the 450 ms row
        // could otherwise be taken for the answer to the next command, which has the same bytes.
        while (g_com_cIMCentralCtrlHid.ReadHID(drain, 64) > 0) {
        }
        uint8_t reply[IM_REPLY_LEN] = {0};
        EXPECT_EQ(SendCtrlCmdToIntegratedMachine_Start(0xA4, 0x01, reply), c.result);
        // The mode must be back at 0 after a failed exchange as well as after a good one.
        EXPECT_EQ(g_com_nCenCtrlMode.load(), 0);
        if (c.result == 0) {
            EXPECT_EQ(Hex(reply, 11), "7F 08 AA 7E 05 00 FA A4 00 CE CF");
        }
    }
    uint8_t a[64];
    // Null handles, null buffers and a negative length give -1, distinct from the 1 of an exchange
    // that failed on the way.
    EXPECT_EQ(IMHID_Control(nullptr, a, 64, a), -1);
    EXPECT_EQ(IMHID_Control(&g_com_cIMCentralCtrlHid, nullptr, 64, a), -1);
    EXPECT_EQ(IMHID_Control(&g_com_cIMCentralCtrlHid, a, -1, a), -1);
    EXPECT_EQ(IMHid_SaveImccCfgInfo(nullptr, a), -1);
    EXPECT_EQ(IMHid_SaveProjectorInfo(&g_com_cIMCentralCtrlHid, nullptr), -1);
}

TEST_F(CCentralCtrl, RescanThreadStartsOnceAndStops) {
    EXPECT_EQ(IntegratedMachineCentralCtrlDeviceScan_Start(), 1);
    // Start returns 1 when it starts the thread and 0 when one is already running, so a second
    // call is harmless.
    EXPECT_EQ(IntegratedMachineCentralCtrlDeviceScan_Start(), 0);
    EXPECT_EQ(g_nIMCentralCtrlDeviceScanStatus.load(), 1);
    const auto t0 = Clock::now();
    EXPECT_EQ(IntegratedMachineCentralCtrlDeviceScan_Stop(), 0);
    EXPECT_EQ(g_nIMCentralCtrlDeviceScanStatus.load(), 0);
    // Stopping must not sit out a long rescan pause: the call has to be back within two seconds.
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(2));
    // the unit plugged in later is found by the next rescan thread
    PlugUnit();
    EXPECT_EQ(IntegratedMachineCentralCtrlDeviceScan_Start(), 1);
    // The test makes no scan of its own here, so the thread id can become nonzero only through the
    // rescan thread.
    EXPECT_TRUE(WaitFor([] { return g_com_nIMCentralCtrlHidThreadId.load() != 0; }, 5000));
}
