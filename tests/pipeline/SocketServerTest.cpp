// The app socket server driven by a real TCP client on loopback.
#include "store/ConfigAccess.h"
#include "store/ServerConfig.h"
#include "pipeline/AppBridge.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/SocketServer.h"
#include "pipeline/ThreadTable.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
typedef std::vector<unsigned char> Bytes;

// Binds to port 0, which makes the system choose an unused port, reads the number back and closes
// the socket so that the server can bind to it.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// Polls a condition that another thread makes true. The condition is tested before the deadline,
// so one that already holds succeeds even with ms at 0.
bool WaitFor(const std::function<bool()>& cond, int ms = 3000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A blocking TCP client that owns its socket. A failed connect does not throw but leaves m_fd at
// -1, so tests check Ok() before they send.
class CClient {
public:
    // Tries for about tries × 10 ms (the server thread may still be starting).
    explicit CClient(int port, int tries = 200) {
        for (int i = 0; i < tries && m_fd < 0; ++i) {
            // Each try uses a new socket, as one whose connect failed is not reliably usable
            // again.
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) m_fd = fd;
            else {
                close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    }
    ~CClient() { Close(); }
    bool Ok() const { return m_fd >= 0; }
    void Close() {
        if (m_fd >= 0) close(m_fd);
        // Marks the socket as closed, so the destructor after an explicit Close does not close a
        // descriptor number that may belong to something else by then.
        m_fd = -1;
    }
    // MSG_NOSIGNAL turns a send to a closed connection into an error that the check reports,
    // instead of a SIGPIPE that would end the whole test program.
    void Send(const Bytes& b) { ASSERT_EQ(send(m_fd, b.data(), b.size(), MSG_NOSIGNAL), static_cast<ssize_t>(b.size())); }
    // Exactly n bytes within ms (fewer when they do not come).
    Bytes Read(size_t n, int ms = 2000) {
        Bytes out;
        // One deadline covers the whole call: TCP may deliver a reply in pieces, and each further
        // wait gets only the time left.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (out.size() < n) {
            const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now()).count());
            if (left <= 0) break;
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, left) != 1) break;
            unsigned char b[4096];
            // Never takes more than is still missing, so the bytes of a following reply stay in
            // the socket for the next Read.
            const ssize_t r = recv(m_fd, b, std::min(sizeof(b), n - out.size()), 0);
            if (r <= 0) break;
            out.insert(out.end(), b, b + r);
        }
        return out;
    }
private:
    int m_fd = -1;
};

// Turns bytes into text so that a failed comparison prints readable frames. The buffer of 4 holds
// two digits, a space and the terminator.
std::string Hex(const Bytes& b) {
    std::string s;
    char t[4];
    for (unsigned char c : b) {
        snprintf(t, sizeof(t), "%02X ", c);
        s += t;
    }
    return s;
}

// Fills a pool slot directly, without a connect. It adds to the total on each call, so use it once
// per slot after the pool was emptied.
void SetBoard(int seq, int boardType, int expressKey) {
    g_cPool.Slot[seq] = 1;
    g_cPool.ConInfo[seq].boardType = boardType;
    g_cPool.HotInfo[seq].expressKey = expressKey;
    ++g_cPool.m_nTotalNum;
}

// Runs the real server thread on a port of its own. Option and port are set before a test starts
// the thread, and the pool, the partner state and the configuration are process-wide, so they are
// reset on both sides of each test.
class AppSocket : public ::testing::Test {
protected:
    void SetUp() override {
        ResetServerConfig();
        g_cPool = CConnectPool();
        WinAPP_ResetState();  // the partner application's values a frame sets (mouse control, modes)
        m_nPort = FreePort();
        setenv("TOUCHHUB_APP_PORT", std::to_string(m_nPort).c_str(), 1);
        g_stCfgCommon.usesocket = 1;
    }
    void TearDown() override {
        // The thread ends first, because it works with the pool and the settings that the next
        // lines replace.
        EndSocketThread();
        unsetenv("TOUCHHUB_APP_PORT");
        g_cPool = CConnectPool();
        WinAPP_ResetState();
        ResetServerConfig();
        ResetReceivedData();
    }
    int m_nPort = 0;
};

}  // namespace

TEST_F(AppSocket, ClientFramesAreAnsweredThroughATable) {
    // A frame is 0xF3, its total length, a command, optional data and 0xF4; the heartbeat is
    // therefore 4 long. In the board type reply the last data byte is the express key: slots 2 and
    // 5 are used, the first gives 10 + 2 = 12.
    struct Case {
        const char* name;
        int usesocket;
        std::vector<std::pair<int, int>> boards;  // {slot, type}; express key = 10 + slot
        // The pause makes the chunks arrive as separate receives, which the rows with split frames
        // depend on.
        std::vector<Bytes> chunks;                // one send each, 30 ms apart
        // An empty reply demands silence: in the row without a board, even the heartbeat behind
        // the refused query must stay unanswered.
        Bytes reply;
    } cases[] = {
        {"heartbeat", 1, {}, {{0xF3, 0x04, 0x01, 0xF4}}, {0xF3, 0x04, 0x01, 0xF4}},
        {"heartbeat, protocol 2", 2, {}, {{0xF3, 0x04, 0x01, 0xF4}}, {0xF3, 0x05, 0x01, 0x01, 0xF4}},
        {"connection status", 1, {{0, 0}, {3, 8}}, {{0xF3, 0x04, 0x02, 0xF4}}, {0xF3, 0x05, 0x03, 0x02, 0xF4}},
        {"board type of the first used slot, EM+IR as 1", 1, {{2, 7}, {5, 8}}, {{0xF3, 0x04, 0x04, 0xF4}},
         {0xF3, 0x06, 0x05, 0x01, 12, 0xF4}},
        {"board type IR multi-touch", 1, {{0, 8}}, {{0xF3, 0x04, 0x04, 0xF4}}, {0xF3, 0x06, 0x05, 0x08, 10, 0xF4}},
        {"board type without a board ends the receive", 1, {},
         {{0xF3, 0x04, 0x04, 0xF4, 0xF3, 0x04, 0x01, 0xF4}}, {}},
        {"two frames in one receive", 1, {{1, 0}},
         {{0xF3, 0x04, 0x01, 0xF4, 0xF3, 0x04, 0x02, 0xF4}}, {0xF3, 0x04, 0x01, 0xF4, 0xF3, 0x05, 0x03, 0x01, 0xF4}},
        {"a frame split over two receives", 1, {}, {{0xF3, 0x04}, {0x01, 0xF4}}, {0xF3, 0x04, 0x01, 0xF4}},
        {"three bytes, then the trailer", 1, {}, {{0xF3, 0x04, 0x01}, {0xF4}}, {0xF3, 0x04, 0x01, 0xF4}},
        {"garbage before the header", 1, {}, {{0x00, 0x11, 0xF4, 0xF3, 0x04, 0x01, 0xF4}}, {0xF3, 0x04, 0x01, 0xF4}},
        {"a bad trailer is skipped byte by byte", 1, {},
         {{0xF3, 0x04, 0x01, 0x00, 0xF3, 0x04, 0x01, 0xF4}}, {0xF3, 0x04, 0x01, 0xF4}},
        {"lengths below 4 are skipped", 1, {}, {{0xF3, 0x00, 0xF3, 0x02, 0xF3, 0x04, 0x01, 0xF4}},
         {0xF3, 0x04, 0x01, 0xF4}},
        {"unknown command: no reply, the next one runs", 1, {},
         {{0xF3, 0x04, 0x33, 0xF4, 0xF3, 0x04, 0x01, 0xF4}}, {0xF3, 0x04, 0x01, 0xF4}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        g_cPool = CConnectPool();
        for (auto& b : k.boards) SetBoard(b.first, b.second, 10 + b.first);
        g_stCfgCommon.usesocket = k.usesocket;
        ASSERT_EQ(StartSocketThread(), 0);
        CClient c(m_nPort);
        ASSERT_TRUE(c.Ok());
        for (const Bytes& chunk : k.chunks) {
            c.Send(chunk);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        // Asks for one byte more than expected, so a surplus reply shows up as well. The price is
        // that a passing row waits out the full 200 ms.
        const Bytes got = c.Read(k.reply.size() + 1, 200);
        EXPECT_EQ(Hex(got), Hex(k.reply));
        c.Close();
        // Stops the server before the next row replaces the pool and the socket option.
        EndSocketThread();
    }
}

TEST_F(AppSocket, SettingFramesChangeTheValuesAndShortFramesAreSkipped) {
    ASSERT_EQ(StartSocketThread(), 0);
    CClient c(m_nPort);
    ASSERT_TRUE(c.Ok());
    const Bytes heartbeat = {0xF3, 0x04, 0x01, 0xF4};
    // Each setting is followed by a heartbeat: its reply shows the setting was read.
    c.Send({0xF3, 0x05, 0x06, 0x0B, 0xF4, 0xF3, 0x07, 0x07, 0x02, 0x00, 0x03, 0xF4, 0xF3, 0x05, 0x08, 0x02, 0xF4,
            0xF3, 0x05, 0x09, 0x01, 0xF4});
    c.Send(heartbeat);
    EXPECT_EQ(Hex(c.Read(4)), Hex(heartbeat));
    EXPECT_EQ(g_nLanguage, 11);
    // The mouse-control frame carries three values in this order: 2 for the mouse control, 0 for
    // the right click and 3 for the double click.
    EXPECT_EQ(g_nAppMouseCtrl3.load(), 2);
    EXPECT_EQ(g_stCfgCommon.rightclick, 0);
    EXPECT_EQ(g_stCfgCommon.doubleclick, 3);
    EXPECT_EQ(g_stCfgCommon.rover, 2);
    EXPECT_EQ(g_nAppRoverMode.load(), 1);
    // Mouse control with L = 4: its data would lie beyond the frame; skipped.
    c.Send({0xF3, 0x04, 0x07, 0xF4, 0x01, 0x01});
    c.Send(heartbeat);
    // The two stray 0x01 bytes after the short frame are no header, so the reader moves past them
    // to the heartbeat.
    EXPECT_EQ(Hex(c.Read(4)), Hex(heartbeat));
    EXPECT_EQ(g_nAppMouseCtrl3.load(), 2);
    EXPECT_EQ(g_stCfgCommon.rightclick, 0);
    // A work-mode switch without merge mode changes nothing and ends the receive.
    c.Send({0xF3, 0x05, 0x0A, 0x02, 0xF4, 0xF3, 0x04, 0x01, 0xF4});
    // The heartbeat that came in the same send is dropped together with the refused switch, so
    // nothing arrives.
    EXPECT_TRUE(c.Read(1, 200).empty());
    EXPECT_EQ(g_stCfgCommon.usemergemode, 0);
}

TEST_F(AppSocket, AClientLeavingMidFrameLeavesNothingBehind) {
    ASSERT_EQ(StartSocketThread(), 0);
    {
        CClient c(m_nPort);
        ASSERT_TRUE(c.Ok());
        ASSERT_TRUE(WaitFor([] { return g_nAppRunning.load() == 1; }));
        c.Send({0xF3, 0x07, 0x07, 0x05});  // half a mouse-control frame
        // Gives the server time to take in the half frame before the client closes.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // The flag falls when the server has noticed the departure; connecting earlier would not show
    // whether the old bytes were dropped.
    ASSERT_TRUE(WaitFor([] { return g_nAppRunning.load() == 0; }));
    // The next client starts clean: its bytes are not glued to the old half frame.
    CClient c2(m_nPort);
    ASSERT_TRUE(c2.Ok());
    c2.Send({0x06, 0xF4, 0xF3, 0x04, 0x01, 0xF4});
    EXPECT_EQ(Hex(c2.Read(4)), Hex({0xF3, 0x04, 0x01, 0xF4}));
    // Still the starting value, not the 5 that the half frame carried.
    EXPECT_EQ(g_nAppMouseCtrl3.load(), 1);
}

TEST_F(AppSocket, FramesQueuedBeforeTheClientAreSentInOrderAndAFullRingDropsTheNewest) {
    ASSERT_EQ(StartSocketThread(), 0);
    int accepted = 0, refused = 0;
    // No client is connected, so nothing drains the ring while it fills. The count of 600 has to
    // stay above the ring size, or the ring would never be full.
    for (int i = 0; i < 600; ++i) {
        // The number of the frame travels as high and low byte: 300 is sent as 0x01 0x2C and read
        // back below as 1 * 256 + 44.
        const Bytes f = {0xF3, 0x06, 0x41, static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i), 0xF4};
        if (PutToSendBuffer(f.data(), 6) == 0) ++accepted;
        else ++refused;
    }
    // The ring holds one frame fewer than its size.
    EXPECT_EQ(accepted, APP_SEND_RING_SIZE - 1);
    EXPECT_EQ(refused, 600 - accepted);
    EXPECT_EQ(GetSendBufferCount(), accepted);
    CClient c(m_nPort);
    ASSERT_TRUE(c.Ok());
    const Bytes got = c.Read(6 * accepted, 5000);
    ASSERT_EQ(got.size(), static_cast<size_t>(6 * accepted));
    EXPECT_TRUE(c.Read(1, 100).empty());  // the dropped frames never come
    for (int i = 0; i < accepted; ++i) {
        // The numbers must run from 0 without a gap, which proves both the order and that the
        // refused frames were the last ones offered.
        ASSERT_EQ(got[6 * i + 3] * 256 + got[6 * i + 4], i);
        ASSERT_EQ(got[6 * i + 5], 0xF4);
    }
    EXPECT_EQ(GetSendBufferCount(), 0);
    // Bad frames are never queued.
    const unsigned char tiny[3] = {0xF3, 0x03, 0xF4};
    // A frame needs at least 4 bytes: header, length, command and trailer. A null pointer is
    // refused even with a valid length.
    EXPECT_EQ(PutToSendBuffer(tiny, 3), -1);
    EXPECT_EQ(PutToSendBuffer(nullptr, 4), -1);
}

TEST_F(AppSocket, EndStopsTheThreadThenFreesTheRing) {
    g_stCfgCommon.usesocket = 0;
    // A disabled socket is no error: the start answers 0, and only the failing connect shows that
    // nobody listens.
    EXPECT_EQ(StartSocketThread(), 0);  // the socket option is off: nothing starts
    EXPECT_FALSE(CClient(m_nPort, 20).Ok());
    g_stCfgCommon.usesocket = 1;
    ASSERT_EQ(StartSocketThread(), 0);
    const Bytes f = {0xF3, 0x04, 0x22, 0xF4};
    ASSERT_EQ(PutToSendBuffer(f.data(), 4), 0);
    EndSocketThread();
    EXPECT_EQ(GetSendBufferCount(), 0);
    // A single try is enough here, as EndSocketThread has already stopped the server, whereas a
    // starting one needs retries.
    EXPECT_FALSE(CClient(m_nPort, 1).Ok());
    EXPECT_EQ(g_nAppRunning.load(), 0);
    // Started again it serves again.
    ASSERT_EQ(StartSocketThread(), 0);
    CClient c(m_nPort);
    ASSERT_TRUE(c.Ok());
    c.Send({0xF3, 0x04, 0x01, 0xF4});
    // If the 0x22 frame queued before the end had survived, it would be sent first and show up
    // here in place of the heartbeat.
    EXPECT_EQ(Hex(c.Read(4)), Hex({0xF3, 0x04, 0x01, 0xF4}));
}

TEST_F(AppSocket, StylusRecordsBecome0x42Frames) {
    // The record stores its 16-bit values low byte first, the frame sends them high byte first:
    // 0x34, 0x12 becomes 0x12, 0x34. Byte 1 is the event, byte 10 is passed on unchanged as the 3,
    // and byte 11 matters for event 0.
    unsigned char rec[12] = {0, 0x21, 0x34, 0x12, 0x78, 0x56, 0x2C, 0x01, 0x50, 0x00, 3, 0};
    EXPECT_EQ(ProcessStylusPenAndEraser(nullptr), -1);
    EXPECT_EQ(ProcessStylusPenAndEraser(rec), -2);  // no client
    ASSERT_EQ(StartSocketThread(), 0);
    CClient c(m_nPort);
    ASSERT_TRUE(c.Ok());
    // A connect can succeed before the server thread has accepted the client; without this wait
    // the first record could still be answered with -2.
    ASSERT_TRUE(WaitFor([] { return g_nAppRunning.load() == 1; }));
    struct Case {
        unsigned char event, offKind, kind, state;
    } cases[] = {{0x20, 0, 1, 2}, {0x21, 0, 1, 0}, {0x24, 0, 2, 2}, {0x28, 0, 2, 0}, {0x00, 2, 2, 1}, {0x55, 0, 0xFF, 0xFF}};
    for (const Case& k : cases) {
        rec[1] = k.event;
        rec[11] = k.offKind;
        ASSERT_EQ(ProcessStylusPenAndEraser(rec), 0);
        const Bytes want = {0xF3, 0x0F, 0x42, k.kind, 3, k.state, 0x12, 0x34, 0x56, 0x78, 0x01, 0x2C, 0x00, 0x50, 0xF4};
        EXPECT_EQ(Hex(c.Read(15)), Hex(want)) << "event " << int(k.event);
    }
    g_stCfgCommon.usesocket = 0;
    // Switching the option off gives -2 even though the client is still connected.
    EXPECT_EQ(ProcessStylusPenAndEraser(rec), -2);
}
