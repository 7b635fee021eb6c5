// The partner application's frames: what the pipeline queues for the app
// socket server, read back from the send ring, and what a real TCP client
// on loopback receives when points go through the pipeline.
#include "pipeline/PipelineFixture.h"
#include "pipeline/SocketServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
typedef std::vector<unsigned char> Bytes;

// Bytes after the first get a leading space, so F3 and 05 give "F3 05" with no space at either
// end. Three characters and the terminator just fit into t.
std::string Hex(const unsigned char* p, int n) {
    std::string s;
    char t[4];
    for (int i = 0; i < n; ++i) {
        snprintf(t, sizeof(t), "%s%02X", i ? " " : "", p[i]);
        s += t;
    }
    return s;
}

// Every queued frame as hex text, oldest first; the ring is left empty.
std::vector<std::string> TakeFrames() {
    std::vector<std::string> out;
    unsigned char buf[256];
    int n = 0;
    // GetSendBuffer copies the frame at the head but leaves it queued, so each round frees it
    // afterwards; without that the same frame would come again and the loop would not end. A frame
    // has to fit into the 256 bytes of buf.
    while (GetSendBuffer(buf, &n) == 1) {
        out.push_back(Hex(buf, n));
        FreeSendBufferHead();
    }
    return out;
}

// A 16-bit number as it stands in a frame, high byte first: 300 gives "01 2C". The masks keep the
// low 16 bits, so a negative value comes out as two's complement.
std::string W(int v) {
    char t[8];
    snprintf(t, sizeof(t), "%02X %02X", (v >> 8) & 0xFF, v & 0xFF);
    return t;
}

// Tests of frames as exact bytes. The send ring, the socket option and the application state are
// globals, so SetUp and TearDown have to bracket each test, or one test's frames and state would
// show up in the next.
class AppFrames : public CPipelineTest {
protected:
    void SetUp() override {
        CPipelineTest::SetUp();
        // Drops what earlier tests may have queued, so that the first comparison of a test sees
        // its own frames only.
        TakeFrames();
        g_stCfgCommon.usesocket = 1;
        g_nAppRunning = 1;  // connected; no window registered, so the window twins go nowhere
    }
    void TearDown() override {
        TakeFrames();
        WinAPP_ResetState();
        CPipelineTest::TearDown();
    }
    // The 0x41 frame of a pen at a 0..65535 position.
    static std::string PenFrame(int pen, int state, const ABSPOINT& a) {
        // The prefix has 15 characters and fills t together with its terminator, which holds for a
        // pen and state up to 255. The second byte is the length of the whole frame, here 10 bytes
        // from F3 to F4. State 0 is a down, 2 a move and 1 an up.
        char t[16];
        snprintf(t, sizeof(t), "F3 0A 41 %02X %02X ", pen, state);
        return t + W(PixX(a.x)) + " " + W(PixY(a.y)) + " F4";
    }
};

}  // namespace

// Pen 1 goes down first and takes the role of the main pen, which gives the 0x40 frame but no 0x41
// frame. Pen 2 is then another pen, and its stroke is what the 0x41 frames report.
TEST_F(AppFrames, AnotherPensStrokeIsDownMovesAndUpAndTheMainPenSwitchComesFirst) {
    ASSERT_EQ(ConnectIdentity(601, 2), 0);
    Feed(601, 1, PENTYPE_DOWN, 32768, 32768);
    EXPECT_EQ(TakeFrames(), std::vector<std::string>({"F3 05 40 01 F4"}));  // pen 1 became the main pen
    Feed(601, 2, PENTYPE_DOWN, 16384, 8192);
    // The expected position is mapped from the same raw point, so this test depends on the frame
    // layout and order, not on mapped numbers written by hand.
    const ABSPOINT a = Map(601, 16384, 8192);
    Feed(601, 2, PENTYPE_DOWN, 16500, 8300);
    const ABSPOINT b = Map(601, 16500, 8300);
    Feed(601, 2, PENTYPE_UP, 16500, 8300);
    // The second down of a pen that is already down counts as a move, state 2. The up repeats
    // position b because it was fed at the same raw point.
    EXPECT_EQ(TakeFrames(), std::vector<std::string>({PenFrame(2, 0, a), PenFrame(2, 2, b), PenFrame(2, 1, b)}));
    // A second stroke of the same pen starts with a down again.
    Feed(601, 2, PENTYPE_DOWN, 16384, 8192);
    // Pen 2 stays down from here on, which decides the state of the frame with the contact size
    // below.
    EXPECT_EQ(TakeFrames(), std::vector<std::string>({PenFrame(2, 0, a)}));
    // An up of a pen that is not down gives no frame; a contact size gives the 14-byte frame.
    std::lock_guard<std::mutex> g(g_mtxPipeline);
    EXPECT_EQ(APP_SendPenSignal(601, Pt(5, PENTYPE_UP, 100, 100)), 0);
    CURSORDATA d = Pt(2, PENTYPE_DOWN, 65535, 0);
    d.penWidth = 300;
    d.penHeight = 80;
    APP_SendPenSignal(601, d);
    // State 02 is a move, as the stroke begun above is still open. 65535 becomes pixel 1919 (07
    // 7F), and width 300 and height 80 follow as 01 2C and 00 50, which makes 14 bytes (0E).
    EXPECT_EQ(TakeFrames(), std::vector<std::string>({"F3 0E 41 02 02 07 7F 00 00 01 2C 00 50 F4"}));
    EXPECT_EQ(APP_SendPenSignal(999, d), -1);  // not in the pool
}

// Each half removes one of the two conditions and keeps the other: first the socket option is off
// while the application runs, then the option is on while it does not.
TEST_F(AppFrames, FramesNeedTheConnectedApplicationAndTheSocketOption) {
    ASSERT_EQ(ConnectIdentity(601, 2), 0);
    std::lock_guard<std::mutex> g(g_mtxPipeline);
    g_stCfgCommon.usesocket = 0;
    APP_SendPenSignal(601, Pt(2, PENTYPE_DOWN, 100, 100));
    APP_SendButtonToApp(601, 1, PENTYPE_DOWN, 5, 3, 0, 10, 10);
    APP_EnterSpecialStatus(0, 8, 0);
    EXPECT_TRUE(TakeFrames().empty());
    g_stCfgCommon.usesocket = 1;
    g_nAppRunning = 0;
    g_stCfgCommon.howtostartapp = 0;
    // Pen 3 has not been used in this test, so its down cannot be mistaken for the continuation of
    // a stroke from the first half.
    APP_SendPenSignal(601, Pt(3, PENTYPE_DOWN, 100, 100));
    APP_SendButtonToApp(601, 1, PENTYPE_DOWN, 5, 3, 0, 10, 10);
    // A repeated status gives no frame by itself, as the status table shows, so this half asks for
    // 6 and not for 8 again.
    APP_EnterSpecialStatus(0, 6, 0);
    APP_SwitchToPen(0, 100, 100);
    EXPECT_TRUE(TakeFrames().empty());
}

// The key byte comes before the solution byte: key 3 with solution 5 gives 03 05. A posFlag of 1
// or 2 is folded into the key byte, 3 + 50 = 53 (35) and 3 + 100 = 103 (67), and the byte after
// the solution stays 00.
TEST_F(AppFrames, ButtonAndSoftKeyFramesTable) {
    ASSERT_EQ(ConnectIdentity(601, 2), 0);
    struct Case {
        const char* name;
        bool soft;
        int penType, solution, key, posFlag, x, y, w, h, manufacture;
        const char* frame;  // "" none
    } cases[] = {
        {"button", false, 1, 5, 3, 0, 500, 300, 0, 0, 0, "F3 0B 10 03 05 00 01 F4 01 2C F4"},
        {"left strip +50", false, 1, 5, 3, 1, 0, 0, 0, 0, 0, "F3 0B 10 35 05 00 00 00 00 00 F4"},
        {"level strip +100", false, 1, 5, 3, 2, 0, 0, 0, 0, 0, "F3 0B 10 67 05 00 00 00 00 00 F4"},
        {"negative pixels as two's complement", false, 1, 5, 3, 0, -5, -1920, 0, 0, 0,
         "F3 0B 10 03 05 00 FF FB F8 80 F4"},
        {"key above 255 is clamped", false, 1, 5, 300, 0, 0, 0, 0, 0, 0, "F3 0B 10 FF 05 00 00 00 00 00 F4"},
        {"release: no frame", false, 3, 5, 3, 0, 0, 0, 0, 0, 0, ""},
        {"soft key with its size", true, 1, 20, 4, 0, 100, 200, 300, 80, 0,
         "F3 0F 12 04 14 00 00 64 00 C8 01 2C 00 50 F4"},
        {"soft key, manufacturer 26", true, 1, 20, 4, 0, 100, 200, 300, 80, 26, ""},
        {"soft key release", true, 3, 20, 4, 0, 100, 200, 300, 80, 0, ""},
    };
    for (const Case& c : cases) {
        // Set for every row, so that the 26 of one row does not silence the soft keys after it.
        g_stCfgCommon.manufacture = c.manufacture;
        if (c.soft) APP_SendSoftButtonToApp(601, 1, c.penType, c.solution, c.key, c.posFlag, c.x, c.y, c.w, c.h);
        else APP_SendButtonToApp(601, 1, c.penType, c.solution, c.key, c.posFlag, c.x, c.y);
        // A row without a frame has to compare with an empty list; a list holding one empty string
        // would never match.
        const std::vector<std::string> want = c.frame[0] ? std::vector<std::string>{c.frame} : std::vector<std::string>{};
        EXPECT_EQ(TakeFrames(), want) << c.name;
    }
}

// The steps share g_nAppState and depend on their order: 8 is answered once, its repeat is silent,
// and 9 ends it and returns the state to 3. Status 14 sends the same bytes as 8 but leaves its own
// state.
TEST_F(AppFrames, StatusFramesFollowTheApplicationState) {
    ASSERT_EQ(ConnectIdentity(601, 2), 0);
    struct Step {
        // For status 10 the upper 16 bits of parm count: 2 * 65536 + 7 sends 02, and 2 * 65536 + 9
        // sends nothing because the upper part is still 2.
        int status, parm;
        const char* frame;
        int stateAfter;
    } steps[] = {
        {8, 0, "F3 05 20 01 F4", 8}, {8, 0, "", 8},  {9, 0, "F3 05 20 00 F4", 3}, {9, 0, "", 3},
        {6, 0, "F3 05 21 01 F4", 6}, {7, 0, "F3 05 21 00 F4", 3}, {7, 0, "", 3}, {5, 0, "F3 04 22 F4", 3},
        {14, 0, "F3 05 20 01 F4", 14}, {14, 0, "", 14}, {10, 2 * 65536 + 7, "F3 05 11 02 F4", 14},
        {10, 2 * 65536 + 9, "", 14}, {10, 3 * 65536, "F3 05 11 03 F4", 14}, {12, 0, "", 14},
    };
    for (const Step& s : steps) {
        APP_EnterSpecialStatus(0, s.status, s.parm);
        const std::vector<std::string> want = s.frame[0] ? std::vector<std::string>{s.frame} : std::vector<std::string>{};
        EXPECT_EQ(TakeFrames(), want) << "status " << s.status;
        EXPECT_EQ(g_nAppState, s.stateAfter) << "status " << s.status;
    }
}

// The first APPDOWN is a down (00), the second a move (02) and the APPUP an up (01). The y of
// 65535 becomes pixel 1079 (04 37), and parm1 follows it as 12 34.
TEST_F(AppFrames, TheBrushIsFirstDownMoveAndUp) {
    ASSERT_EQ(ConnectIdentity(601, 1), 0);
    std::lock_guard<std::mutex> g(g_mtxPipeline);
    CURSORDATA d = Pt(1, PENTYPE_APPDOWN, 0, 65535);
    d.parm1 = 0x1234;
    APP_SendPenSignal(601, d);
    APP_SendPenSignal(601, d);
    d.penType = PENTYPE_APPUP;
    APP_SendPenSignal(601, d);
    APP_SendPenSignal(601, d);  // not down any more
    EXPECT_EQ(TakeFrames(), std::vector<std::string>({"F3 0B 30 00 00 00 04 37 12 34 F4",
                                                      "F3 0B 30 02 00 00 04 37 12 34 F4",
                                                      "F3 0B 30 01 00 00 04 37 12 34 F4"}));
    EXPECT_EQ(g_nAppState, 3);
}

TEST_F(AppFrames, MultiTouchOutputTakesOtherPensUnlessASocketClientIsConnected) {
    m_input.SetTouchAvailable(true);
    // The touch device has to be available before InitMT runs, since the test needs g_nIsMTOK to
    // be 1 afterwards.
    InitMT();
    ASSERT_EQ(g_nIsMTOK.load(), 1);
    g_nEnableMT = 1;
    ASSERT_EQ(ConnectIdentity(601, 2), 0);
    struct Case {
        const char* name;
        int usesocket, running, startX;
        bool touch, frames;
    } cases[] = {
        {"no client: touch contacts", 0, 1, 0, true, false},
        {"socket option 1 with a client: frames only", 1, 1, 0, false, true},
        {"socket option 2 with a client: touch contacts", 2, 1, 0, true, false},
        {"board on a secondary screen: frames", 1, 0, 1920, false, false},
        {"board on a secondary screen, client: frames", 2, 1, 1920, false, true},
    };
    for (const Case& c : cases) {
        g_stCfgCommon.usesocket = c.usesocket;
        g_nAppRunning = c.running;
        g_cPool.ConInfo[0].ActScreenStartX = c.startX;
        m_input.Clear();
        // Pen 1 is held down around the whole stroke of pen 2, so pen 2 is the additional pen in
        // each row.
        Feed(601, 1, PENTYPE_DOWN, 32768, 32768);
        Feed(601, 2, PENTYPE_DOWN, 16384, 16384);
        Feed(601, 2, PENTYPE_UP, 16384, 16384);
        Feed(601, 1, PENTYPE_UP, 32768, 32768);
        bool contact = false;
        for (const std::string& e : Events())
            if (e.rfind("Mt_Contact(2,", 0) == 0) contact = true;
        EXPECT_EQ(contact, c.touch) << c.name;
        bool pen2 = false;
        // Only pen 2's 0x41 frames count here, not the main pen's 0x40 frame. Taking the frames
        // also empties the ring for the next row.
        for (const std::string& f : TakeFrames())
            if (f.rfind("F3 0A 41 02", 0) == 0) pen2 = true;
        EXPECT_EQ(pen2, c.frames) << c.name;
        m_clock.Advance(1000);
    }
}

namespace {
// Binding to port 0 lets the kernel choose a port, and getsockname tells which one. The socket is
// closed before the return so that the server can bind that port itself.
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

// The server thread may not be listening yet, so the connect is tried up to 300 times, 10 ms
// apart. Each try uses a new socket, as one whose connect failed cannot be relied on for another.
// The caller closes the returned descriptor; -1 means that no try succeeded.
int ClientConnect(int port) {
    for (int i = 0; i < 300; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) return fd;
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Frames read from the client socket until n arrived or 3 s passed.
std::vector<std::string> ReadFrames(int fd, size_t n) {
    std::vector<std::string> out;
    Bytes buf;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (out.size() < n && std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        // The short wait brings the loop back to its deadline even when no data comes.
        if (poll(&p, 1, 50) != 1) continue;
        unsigned char b[512];
        const ssize_t r = recv(fd, b, sizeof(b), 0);
        if (r <= 0) break;
        buf.insert(buf.end(), b, b + r);
        // TCP keeps no frame borders, so one read may hold several frames or part of one. With F3
        // 05 40 01 F4 F3 0A in the buffer, the first five bytes are taken and the last two wait
        // for the rest of their ten. A length of 0 would erase nothing and loop forever, hence the
        // last condition.
        while (buf.size() >= 2 && buf.size() >= buf[1] && buf[1] > 0) {
            out.push_back(Hex(buf.data(), buf[1]));
            buf.erase(buf.begin(), buf.begin() + buf[1]);
        }
    }
    return out;
}
}  // namespace

TEST_F(AppFrames, ARealClientOnTheSocketServerReceivesThePipelinesFrames) {
    // The fixture sets this to 1; it starts at 0 here so that the wait below proves that the
    // server noticed the client.
    g_nAppRunning = 0;
    const int port = FreePort();
    setenv("TOUCHHUB_APP_PORT", std::to_string(port).c_str(), 1);
    ASSERT_EQ(StartSocketThread(), 0);
    const int fd = ClientConnect(port);
    ASSERT_GE(fd, 0);
    // connect can succeed before the server thread has handled the connection, and frames are
    // queued only once g_nAppRunning is 1.
    ASSERT_TRUE([] {
        for (int i = 0; i < 300 && g_nAppRunning == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return g_nAppRunning == 1;
    }());
    ASSERT_EQ(ConnectIdentity(601, 2), 0);
    Feed(601, 1, PENTYPE_DOWN, 32768, 32768);
    Feed(601, 2, PENTYPE_DOWN, 16384, 8192);
    const ABSPOINT a = Map(601, 16384, 8192);
    Feed(601, 2, PENTYPE_UP, 16384, 8192);
    Pub_ProcessSoftkeyPress(601, 1, PENTYPE_DOWN, 4, 0, 100, 200, 300, 80);
    const std::vector<std::string> got = ReadFrames(fd, 4);
    // The up follows the down directly, so pen 2 has no move frame. The soft key arrives last, in
    // the order of the calls.
    EXPECT_EQ(got, std::vector<std::string>({"F3 05 40 01 F4", PenFrame(2, 0, a), PenFrame(2, 1, a),
                                             "F3 0F 12 04 14 00 00 64 00 C8 01 2C 00 50 F4"}));
    close(fd);
    EndSocketThread();
    unsetenv("TOUCHHUB_APP_PORT");
}
