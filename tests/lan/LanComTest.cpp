// LAN boards from byte fixtures: the module search's UDP answers (parsed
// alone and through a search against a scripted peer), the TCP framing of
// the read thread, and the handshake against a scripted board.
#include "tests/lan/LanTestSupport.h"

#include "store/ServerConfig.h"
#include "devices/LanCom.h"
#include "devices/SerialIdent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The two addresses differ in the last byte alone, so a comparison that stops early would take one
// module for the other.
const BYTES kMacA = {0x00, 0x1C, 0x4D, 0x00, 0x00, 0x0A};
const BYTES kMacB = {0x00, 0x1C, 0x4D, 0x00, 0x00, 0x0B};
// Sender addresses are passed in host byte order, with the first number of the address in the
// highest byte.
const uint32_t kIp2 = 0x7F000002u;  // 127.0.0.2

// A whole search answer as a module sends it: module 192.168.1.50,
// MAC 00-1C-4D-12-34-56, everything else zero, sum 0xFC at byte 93.
BYTES RealAnswer() {
    BYTES a = HexBytes("FE 5E 00 00 00 C0 A8 01 32");
    // The address is at bytes 5 to 8, the MAC at 83 to 88 and the sum at 93, which makes 94 the
    // shortest complete answer.
    a.resize(94, 0);
    const BYTES mac = HexBytes("00 1C 4D 12 34 56");
    std::copy(mac.begin(), mac.end(), a.begin() + 83);
    unsigned s = 0;
    for (int i = 0; i < 93; ++i) s += a[static_cast<size_t>(i)];
    // The sum covers bytes 0 to 92 and keeps its low 8 bits.
    a[93] = static_cast<unsigned char>(s);
    return a;
}

}  // namespace

TEST(LanAnswers, ARealAnswerGivesItsAddressAndMac) {
    const BYTES a = RealAnswer();
    EXPECT_EQ(a[93], 0xFC);  // FE+5E+C0+A8+01+32+1C+4D+12+34+56 = 0x3FC
    LANINFO m;
    // The sender passed in equals the address inside the datagram. The parser requires this match,
    // as the spoofed row further down shows.
    ASSERT_EQ(LAN_ParseSearchAnswer(a.data(), a.size(), 0xC0A80132u, &m), 0);
    EXPECT_STREQ(m.IP, "192.168.1.50");
    EXPECT_EQ(BYTES(m.mac, m.mac + 6), HexBytes("00 1C 4D 12 34 56"));
    // The search answer carries no port. It stays 0 until the module's port answer has been
    // accepted.
    EXPECT_EQ(m.port, 0);
}

struct SEARCHCASE {
    const char* name;
    BYTES bytes;
    uint32_t sender;
    int result;
};
// Makes a failing case print its name instead of the raw bytes of the struct.
void PrintTo(const SEARCHCASE& c, std::ostream* os) { *os << c.name; }
class LanSearchAnswer : public ::testing::TestWithParam<SEARCHCASE> {};

TEST_P(LanSearchAnswer, EachDatagramIsCheckedByItsOwnRules) {
    const SEARCHCASE& c = GetParam();
    LANINFO m;
    EXPECT_EQ(LAN_ParseSearchAnswer(c.bytes.data(), c.bytes.size(), c.sender, &m), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, LanSearchAnswer,
    ::testing::Values(
        SEARCHCASE{"good", SearchAnswer("127.0.0.2", kMacA), kIp2, 0},
        SEARCHCASE{"longer datagram", [] { BYTES b = SearchAnswer("127.0.0.2", kMacA); b.push_back(0); return b; }(),
                   kIp2, 0},
        SEARCHCASE{"bad sum", SearchAnswer("127.0.0.2", kMacA, 1), kIp2, 1},
        SEARCHCASE{"spoofed sender", SearchAnswer("127.0.0.7", kMacA), kIp2, 1},
        SEARCHCASE{"foreign datagram", HexBytes("46 4F 52 45 49 47 4E"), kIp2, 1},
        SEARCHCASE{"search request echoed", HexBytes("FF 04 02 05"), kIp2, 1},
        SEARCHCASE{"93 bytes", [] { BYTES b = SearchAnswer("127.0.0.2", kMacA); b.pop_back(); return b; }(), kIp2, 1},
        SEARCHCASE{"wrong lead", [] { BYTES b = SearchAnswer("127.0.0.2", kMacA); b[1] = 0x5F; b[93]++; return b; }(),
                   kIp2, 1},
        SEARCHCASE{"address 0.0.0.0", SearchAnswer("0.0.0.0", kMacA), 0, 1},
        SEARCHCASE{"empty", BYTES(), kIp2, 1}),
    [](const ::testing::TestParamInfo<SEARCHCASE>& i) {
        std::string n = i.param.name;
        // isalnum needs a value in the range of unsigned char, hence the cast. Spaces become
        // underscores, so "bad sum" is listed as bad_sum.
        for (char& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// A port answer has 128 bytes and is accepted for a module when both the sender's address and the
// MAC agree with the table entry. One of the two alone is not enough.
TEST(LanAnswers, PortAnswerCountsOnlyFromTheModuleWithItsMac) {
    LANINFO m;
    snprintf(m.IP, sizeof(m.IP), "127.0.0.2");
    memcpy(m.mac, kMacA.data(), 6);
    // The port is stored low byte first: 0x4E21 is sent as 21 4E.
    const BYTES good = PortAnswer(kMacA, 0x4E21);  // port 20001: 21 4E at 126..127
    EXPECT_EQ(good[126], 0x21);
    EXPECT_EQ(good[127], 0x4E);
    struct { const char* name; BYTES bytes; uint32_t sender; int result; int port; } cases[] = {
        {"good", good, kIp2, 0, 20001},
        {"MAC mismatch", PortAnswer(kMacB, 20002), kIp2, 1, 0},
        {"from another address", good, 0x7F000003u, 1, 0},
        {"127 bytes", BYTES(good.begin(), good.begin() + 127), kIp2, 1, 0},
        {"wrong lead", [&] { BYTES b = good; b[0] = 0x62; return b; }(), kIp2, 1, 0},
        {"foreign datagram", HexBytes("61 FF 00"), kIp2, 1, 0},
    };
    for (const auto& c : cases) {
        // Set to 0 for each row, so a refused answer that still wrote its port would show in the
        // second check.
        int port = 0;
        EXPECT_EQ(LAN_ParsePortAnswer(c.bytes.data(), c.bytes.size(), c.sender, &m, &port), c.result) << c.name;
        EXPECT_EQ(port, c.port) << c.name;
    }
    EXPECT_EQ(LAN_ParsePortAnswer(good.data(), good.size(), kIp2, nullptr, nullptr), 1);
}

// The return value tells which kind of answer was recognised: 1 for a search answer, 2 for a port
// answer and 0 for neither, which includes a cut datagram and a null pointer with length 0.
TEST(LanAnswers, FuzzEntryPointsTakeAnyBytes) {
    const BYTES a = SearchAnswer("127.0.0.2", kMacA);
    EXPECT_EQ(LAN_ParseUdpAnswers(a.data(), a.size()), 1);
    const BYTES p = PortAnswer(kMacA, 5);
    EXPECT_EQ(LAN_ParseUdpAnswers(p.data(), p.size()), 2);
    EXPECT_EQ(LAN_ParseUdpAnswers(a.data(), 3), 0);
    EXPECT_EQ(LAN_ParseUdpAnswers(nullptr, 0), 0);
    // One noise byte, a 12-byte frame, the false start 7E 80 and a 6-byte frame. The two whole
    // frames are counted.
    const BYTES s = HexBytes("00 7E 0A 00 FA 11 01 02 03 04 05 06 CE 7E 80 7E 04 00 FA 52 CE");
    EXPECT_EQ(LAN_FrameStream(s.data(), s.size()), 2);
}

// The variables change between the two calls in the same process, so a value cached at the first
// call would fail here.
TEST(LanAnswers, UdpOverridesAreReadEachTime) {
    unsetenv("TOUCHHUB_LAN_PORTS");
    setenv("TOUCHHUB_LAN_BROADCAST", "not an address", 1);
    LANUDPCONFIG c;
    LAN_GetUdpConfig(&c);
    EXPECT_STREQ(c.szBroadcast, "255.255.255.255");
    EXPECT_EQ(c.nSearchLocal, 10823);
    EXPECT_EQ(c.nSearchRemote, 11823);
    EXPECT_EQ(c.nQueryLocal, 10822);
    EXPECT_EQ(c.nQueryRemote, 11822);
    setenv("TOUCHHUB_LAN_BROADCAST", "127.0.0.1", 1);
    // The four ports are taken by position: search local, search remote, query local, query
    // remote. 70000 does not fit a port, and it sends just its own field back to the default while
    // the others keep their values.
    setenv("TOUCHHUB_LAN_PORTS", "1,2,3,70000", 1);
    LAN_GetUdpConfig(&c);
    EXPECT_STREQ(c.szBroadcast, "127.0.0.1");
    EXPECT_EQ(c.nSearchLocal, 1);
    EXPECT_EQ(c.nQueryLocal, 3);
    EXPECT_EQ(c.nQueryRemote, 11822);  // out of range: the default
    unsetenv("TOUCHHUB_LAN_PORTS");
}

// ---------------------------------------------------------------- the search against scripted peers

struct MODULESCASE {
    const char* name;
    // Each entry pairs the address the datagram is sent from with its bytes, which lets a case
    // send an answer from the wrong address.
    std::vector<DGRAMFIX> search;
    std::vector<DGRAMFIX> query;
    std::vector<std::string> ips;  // the table after the search
    // Goes by the same index as ips. 0 stands for a module that was found but gave no acceptable
    // port answer.
    std::vector<int> ports;
};
void PrintTo(const MODULESCASE& c, std::ostream* os) { *os << c.name; }
class LanModuleSearch : public ::testing::TestWithParam<MODULESCASE> {};

// Module k has k as the last byte of both its MAC and its address, so a swapped pair is easy to
// see in a failure.
BYTES MacN(int k) { return {0x00, 0x1C, 0x4D, 0x00, 0x00, static_cast<unsigned char>(k)}; }
std::string IpN(int k) { return "127.0.0." + std::to_string(k); }

// Runs the complete search: one request, the answers collected into the table, then a port query
// to each entry. The peer has to exist before LAN_SearchModules is called, since it must be
// listening when the request goes out.
TEST_P(LanModuleSearch, TheTableHoldsTheModulesThatAnsweredByTheRules) {
    const MODULESCASE& c = GetParam();
    LANPORTS ports;
    CUdpPeer peer(ports.searchRemote, ports.queryRemote, c.search, c.query);
    LAN_SearchModules();
    EXPECT_EQ(peer.Searches(), 1);
    // This has to stop the test on a mismatch, because the loop below uses the expected length to
    // index the table.
    ASSERT_EQ(g_nLanModuleNum, static_cast<int>(c.ips.size()));
    for (size_t i = 0; i < c.ips.size(); ++i) {
        EXPECT_STREQ(g_stLanModules[i].IP, c.ips[i].c_str()) << i;
        EXPECT_EQ(g_stLanModules[i].port, c.ports[i]) << i;
    }
    // one port query per module, 51 09 MAC sum
    EXPECT_EQ(peer.Queries(), g_nLanModuleNum);
    if (g_nLanModuleNum > 0) {
        const BYTES q = peer.LastQuery();
        const BYTES last(g_stLanModules[g_nLanModuleNum - 1].mac, g_stLanModules[g_nLanModuleNum - 1].mac + 6);
        BYTES want = {0x51, 0x09};
        want.insert(want.end(), last.begin(), last.end());
        unsigned s = 0;
        for (unsigned char b : want) s += b;
        // The sum is the low byte over the eight bytes before it. For module 3, 51 + 09 + 1C + 4D
        // + 03 = C6.
        want.push_back(static_cast<unsigned char>(s));
        EXPECT_EQ(q, want);
    }
}

// The table has room for eight modules: of the nine that answer, 2 to 10, the last is left out. A
// repeated answer does not add a second entry or a second query. A refused port answer leaves the
// module in the table with port 0.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, LanModuleSearch,
    ::testing::Values(
        MODULESCASE{"two modules",
                    {{IpN(2), SearchAnswer(IpN(2), MacN(2))}, {IpN(3), SearchAnswer(IpN(3), MacN(3))}},
                    {{IpN(2), PortAnswer(MacN(2), 2002)}, {IpN(3), PortAnswer(MacN(3), 2003)}},
                    {IpN(2), IpN(3)}, {2002, 2003}},
        MODULESCASE{"a ninth is not entered",
                    [] {
                        std::vector<DGRAMFIX> v;
                        // Nine answers, one more than the table holds, in the order in which the
                        // entries are expected.
                        for (int k = 2; k <= 10; ++k) v.push_back({IpN(k), SearchAnswer(IpN(k), MacN(k))});
                        return v;
                    }(),
                    {},
                    {IpN(2), IpN(3), IpN(4), IpN(5), IpN(6), IpN(7), IpN(8), IpN(9)}, {0, 0, 0, 0, 0, 0, 0, 0}},
        MODULESCASE{"bad sum",
                    {{IpN(2), SearchAnswer(IpN(2), MacN(2), 1)}, {IpN(3), SearchAnswer(IpN(3), MacN(3))}},
                    {{IpN(3), PortAnswer(MacN(3), 2003)}},
                    {IpN(3)}, {2003}},
        MODULESCASE{"foreign datagram first",
                    {{IpN(2), HexBytes("46 4F 52")}, {IpN(2), SearchAnswer(IpN(2), MacN(2))}},
                    {{IpN(2), HexBytes("61 FF")}, {IpN(2), PortAnswer(MacN(2), 2002)}},
                    {IpN(2)}, {2002}},
        MODULESCASE{"spoofed sender",
                    {{IpN(2), SearchAnswer(IpN(7), MacN(7))}, {IpN(3), SearchAnswer(IpN(3), MacN(3))}},
                    {{IpN(3), PortAnswer(MacN(3), 2003)}},
                    {IpN(3)}, {2003}},
        MODULESCASE{"MAC mismatch and a port answer from elsewhere",
                    {{IpN(2), SearchAnswer(IpN(2), MacN(2))}},
                    {{IpN(2), PortAnswer(MacN(9), 2009)}, {IpN(4), PortAnswer(MacN(2), 2004)}},
                    {IpN(2)}, {0}},
        MODULESCASE{"the same module twice", 
                    {{IpN(2), SearchAnswer(IpN(2), MacN(2))}, {IpN(2), SearchAnswer(IpN(2), MacN(2))}},
                    {{IpN(2), PortAnswer(MacN(2), 2002)}},
                    {IpN(2)}, {2002}}),
    [](const ::testing::TestParamInfo<MODULESCASE>& i) {
        std::string n = i.param.name;
        for (char& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// enableLan selects the key: 1 looks up by address and 2 by MAC, and the missing fields are filled
// from the table. An unknown module gives 1, and mode 0 gives -1.
TEST(LanFindModule, ByAddressOrByMac) {
    g_nLanModuleNum = 2;
    snprintf(g_stLanModules[0].IP, sizeof(g_stLanModules[0].IP), "127.0.0.2");
    memcpy(g_stLanModules[0].mac, MacN(2).data(), 6);
    g_stLanModules[0].port = 2002;
    snprintf(g_stLanModules[1].IP, sizeof(g_stLanModules[1].IP), "127.0.0.3");
    memcpy(g_stLanModules[1].mac, MacN(3).data(), 6);
    g_stLanModules[1].port = 2003;
    LANINFO r;
    r.enableLan = 1;
    snprintf(r.IP, sizeof(r.IP), "127.0.0.3");
    EXPECT_EQ(LAN_FindModule(&r), 0);
    EXPECT_EQ(r.port, 2003);
    EXPECT_EQ(BYTES(r.mac, r.mac + 6), MacN(3));
    LANINFO m;
    m.enableLan = 2;
    memcpy(m.mac, MacN(2).data(), 6);
    EXPECT_EQ(LAN_FindModule(&m), 0);
    EXPECT_STREQ(m.IP, "127.0.0.2");
    EXPECT_EQ(m.port, 2002);
    // The address filled in by the previous lookup is still there and valid. The result 1 shows
    // that it is not used in MAC mode.
    m.mac[5] = 9;  // a MAC that no module reported
    EXPECT_EQ(LAN_FindModule(&m), 1);
    m.enableLan = 0;
    EXPECT_EQ(LAN_FindModule(&m), -1);
    // The table is global, so it is emptied for the tests that follow.
    g_nLanModuleNum = 0;
}

// ---------------------------------------------------------------- framing

struct FRAMECASE {
    const char* name;
    // A start close to the end of the buffer makes the frame wrap around, which a test starting at
    // 0 would not reach.
    int ringStart;           // where the ring's first unread byte sits
    std::vector<BYTES> reads;  // what each socket read delivers
    // The longest frame the caller accepts. A header that announces more is treated as noise and
    // not waited for.
    int max;
    std::vector<BYTES> frames;
};
void PrintTo(const FRAMECASE& c, std::ostream* os) { *os << c.name; }
class LanFraming : public ::testing::TestWithParam<FRAMECASE> {};

// After each read the ring is emptied of whole frames, as a read loop would do. A partial frame
// has to stay in the ring and be completed by the next read.
TEST_P(LanFraming, WholeFramesComeOutInOrder) {
    const FRAMECASE& c = GetParam();
    CLanRing ring;
    ring.Reset(c.ringStart);
    std::vector<BYTES> got;
    unsigned char f[LAN_COMFRAME_MAX];
    for (const BYTES& r : c.reads) {
        ASSERT_EQ(ring.Put(r.data(), static_cast<int>(r.size())), static_cast<int>(r.size()));
        int n;
        while ((n = ring.TakeFrame(f, c.max)) > 0) got.emplace_back(f, f + n);
    }
    EXPECT_EQ(got, c.frames);
}

// The length byte counts what follows up to the end byte, less one: total size is length + 2. Here
// 0x0A = 10 gives 12 bytes, and the heart beat's 04 gives 6.
const BYTES kPen = HexBytes("7E 0A 00 FA 11 10 20 30 40 E6 56 CE");
const BYTES kHB = HexBytes("7E 04 00 FA 52 CE");
// Two pens with status bytes, pen-tray bits at 15: 17 bytes, length byte 15.
const BYTES kTwoPen = HexBytes("7E 0F 00 FA 41 10 20 30 40 07 50 60 70 80 02 00 CE");

// After a refused start the search goes on right behind it. With 7E 14 the frame would be 22
// bytes, over the limit of 19; waiting for them would swallow the 12-byte pen frame that follows.
// The smallest length accepted is 2, a frame of 4 bytes, and the module's own probe is dropped
// although its framing is correct.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, LanFraming,
    ::testing::Values(
        FRAMECASE{"frame across the ring's end", LAN_RING_SIZE - 5, {kPen}, 19, {kPen}},
        FRAMECASE{"7E 80 is no frame", 0, {HexBytes("7E 80 00 FA"), kPen}, 19, {kPen}},
        FRAMECASE{"length bytes above 0x7F", 0, {HexBytes("7E FF 7E C0 7E 81"), kHB}, 19, {kHB}},
        FRAMECASE{"a 17-byte two-pen frame", 0, {kTwoPen, kHB}, 19, {kTwoPen, kHB}},
        FRAMECASE{"length byte 20", 0,
                  {HexBytes("7E 14 00 FA 11 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 CE"), kPen}, 19, {kPen}},
        FRAMECASE{"length byte 20 inside a frame", 0, {HexBytes("7E 14 00 FA 11"), kPen}, 19, {kPen}},
        FRAMECASE{"split and glued reads", 0,
                  {BYTES(kPen.begin(), kPen.begin() + 1), BYTES(kPen.begin() + 1, kPen.end() - 3),
                   [] { BYTES b(kPen.end() - 3, kPen.end()); b.insert(b.end(), kHB.begin(), kHB.end()); return b; }()},
                  19, {kPen, kHB}},
        FRAMECASE{"the module's probe glued to a frame", 0, {HexBytes("7E 04 00 00 00 CE 7E 04 00 FA 52 CE")}, 19,
                  {kHB}},
        FRAMECASE{"noise before a frame", 0, {HexBytes("00 11 CE 22"), kHB}, 19, {kHB}},
        FRAMECASE{"wrong end byte", 0, {HexBytes("7E 04 00 FA 52 CF"), kHB}, 19, {kHB}},
        FRAMECASE{"lengths below 4", 0, {HexBytes("7E 00 7E 01 CE 7E 02 00 CE"), kHB}, 19,
                  {HexBytes("7E 02 00 CE"), kHB}},
        FRAMECASE{"the maximum of the caller", 0, {kTwoPen, kPen}, 13, {kPen}}),
    [](const ::testing::TestParamInfo<FRAMECASE>& i) {
        std::string n = i.param.name;
        for (char& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(LanFraming, AFullRingKeepsItsBytes) {
    CLanRing ring;
    BYTES big(LAN_RING_SIZE + 10, 0x11);
    // Put takes what fits and returns that number, so the last 10 bytes are refused and no unread
    // byte is overwritten.
    EXPECT_EQ(ring.Put(big.data(), static_cast<int>(big.size())), LAN_RING_SIZE);
    unsigned char f[LAN_COMFRAME_MAX];
    // Looking for a frame is also what frees the ring: bytes that cannot begin one are discarded
    // on the way.
    EXPECT_EQ(ring.TakeFrame(f, 19), 0);
    EXPECT_EQ(ring.Unread(), 0);  // noise: all dropped, the ring is free again
    EXPECT_EQ(ring.Put(kHB.data(), 6), 6);
    EXPECT_EQ(ring.TakeFrame(f, 19), 6);
}

// ---------------------------------------------------------------- the socket and the handshake

TEST(LanSocket, ReadDataOverTcp) {
    CTcpPeer peer;
    QTcpClientSocket sock;
    unsigned char f[LAN_COMFRAME_MAX];
    // ReadData returns the frame length, 0 when the time runs out and -1 for a missing connection
    // or bad arguments. A caller must not take 0 for a lost connection.
    EXPECT_EQ(sock.ReadData(f, 19, 100), -1);  // not connected
    // A missing host, port 0 and a time-out of 0 are each refused, and the socket can still
    // connect afterwards.
    EXPECT_EQ(sock.ConnectToServer(nullptr, peer.Port(), 100), 1);
    EXPECT_EQ(sock.ConnectToServer("127.0.0.1", 0, 100), 1);
    EXPECT_EQ(sock.ConnectToServer("127.0.0.1", peer.Port(), 0), 1);
    ASSERT_EQ(sock.ConnectToServer("127.0.0.1", peer.Port(), 1000), 0);
    ASSERT_TRUE(peer.Accept());
    EXPECT_EQ(sock.ReadData(nullptr, 19, 100), -1);
    EXPECT_EQ(sock.ReadData(f, 19, 0), -1);
    EXPECT_EQ(sock.ReadData(f, 19, 50), 0);  // nothing within the time-out
    // the module's probe as one read is dropped; the board's heart beat passes
    peer.Send(HexBytes("7E 04 00 00 00 CE"));
    // The pause makes the probe arrive as a read of its own, before the heart beat is sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    peer.Send(kHB);
    ASSERT_EQ(sock.ReadData(f, 19, 1000), 6);
    EXPECT_EQ(BYTES(f, f + 6), kHB);
    EXPECT_EQ(sock.WriteData(kHB.data(), 6), 6);
    EXPECT_EQ(peer.Receive(6), kHB);
    // a frame already received is still handed out after the hang-up, then -1
    peer.Send(kPen);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    peer.Hangup();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(sock.ReadData(f, 19, 500), 12);
    // The loss of the connection is reported only when no complete frame is left, so the board's
    // last frame is not lost.
    EXPECT_EQ(sock.ReadData(f, 19, 500), -1);
    EXPECT_EQ(sock.IsConnected(), 0);
    // A failed write returns 1 and a good one returns the byte count, so the result has to be
    // compared with the length that was asked for.
    EXPECT_EQ(sock.WriteData(kHB.data(), 6), 1);
}

namespace {
// The board's side of one handshake: reads the 12-byte query and answers
// with what makeAnswer builds from the challenge (nothing for an empty answer).
struct HSCASE {
    const char* name;
    // Receives the challenge taken from the query, because a correct answer cannot be prepared
    // before the query is known.
    std::function<BYTES(unsigned char c)> answer;
    int result;
    int boardType, firmware;
};
void PrintTo(const HSCASE& c, std::ostream* os) { *os << c.name; }

// Builds a 13-byte answer. The six values are XORed with the challenge, and the sum is taken over
// the XORed bytes. With challenge 0x10 they become 11 33 13 15 16 10 and the sum is 0x92. sumDelta
// and dir spoil one property each.
BYTES Answer(unsigned char c, int sumDelta = 0, unsigned char dir = 0xFA) {
    // The first two values are the board type and the firmware number that the good cases expect,
    // and 0x05 and 0x06 return in the version field.
    const unsigned char v[6] = {1, 35, 3, 0x05, 0x06, 0};
    BYTES a = {0x7E, 0x0B, 0x00, dir, 0x10};
    unsigned s = 0;
    for (unsigned char x : v) {
        a.push_back(static_cast<unsigned char>(x ^ c));
        s += a.back();
    }
    a.push_back(static_cast<unsigned char>(s + static_cast<unsigned>(sumDelta)));
    a.push_back(0xCE);
    return a;
}
}  // namespace

class LanHandShake : public ::testing::TestWithParam<HSCASE> {};

TEST_P(LanHandShake, AnswerDecides) {
    const HSCASE& c = GetParam();
    CTcpPeer peer;
    BYTES query;
    std::atomic<bool> shaken{false};
    // The board needs its own thread, since LAN_HandShake blocks until an answer arrives or its
    // time is up.
    std::thread board([&] {
        if (!peer.Accept()) return;
        query = peer.Receive(12);
        if (query.size() == 12) {
            const BYTES a = c.answer(query[5]);
            if (!a.empty()) peer.Send(a);
        }
        if (std::string(c.name) == "hang-up") peer.Hangup();
        // else the board stays until the handshake is over (at most 10 s)
        for (int i = 0; i < 10000 && !shaken; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    QTcpClientSocket sock;
    const bool connected = sock.ConnectToServer("127.0.0.1", peer.Port(), 1000) == 0;
    CONNECTINFO ci;
    memset(&ci, 0, sizeof(ci));
    if (connected) {
        EXPECT_EQ(LAN_HandShake(&sock, &ci), c.result);
    }
    // The flag is set and the thread joined before the next ASSERT. A failing ASSERT returns from
    // the function, and destroying a thread that is still joinable would end the whole program.
    // The join also makes query readable here.
    shaken = true;
    board.join();
    ASSERT_TRUE(connected);
    ASSERT_EQ(query.size(), 12u);
    // The challenge is read back from the query, so the expected bytes below hold for whatever
    // value the handshake chose.
    const unsigned char ch = query[5];
    BYTES want = {0x7E, 0x0A, 0x00, 0x7A, 0x10, ch};
    // The identification bytes are XORed with the challenge just as the answer is. Direction 0x7A
    // marks the host and 0xFA the board.
    for (unsigned char l : kEMNewIdent) want.push_back(static_cast<unsigned char>(l ^ ch));
    want.push_back(0xCE);
    EXPECT_EQ(query, want);
    if (c.result == 0) {
        EXPECT_EQ(ci.boardType, c.boardType);
        EXPECT_EQ(ci.firmwareType[1], c.firmware);
        // the version bytes of the answer, placed as an EM board on a serial port places them
        EXPECT_EQ(BYTES(ci.firmwareVersion, ci.firmwareVersion + 8), (BYTES{0, 35, 0x05, 0x06, 0, 0, 0, 0}));
        EXPECT_EQ(ci.comNo, 101);
        EXPECT_EQ(ci.connectType, 7);
        EXPECT_EQ(ci.nRange, 1024);
        EXPECT_EQ(ci.CalibratePoints, 50);
        EXPECT_EQ(ci.CalibrateJump, 500);
    }
}

// The streaming case puts a heart beat and a pen frame before the answer, so the handshake has to
// read past frames that are not its answer. A wrong sum, a wrong direction, no answer at all and a
// closed connection all end with 1.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, LanHandShake,
    ::testing::Values(
        HSCASE{"good", [](unsigned char c) { return Answer(c); }, 0, 1, 35},
        HSCASE{"after a streaming board's frames",
               [](unsigned char c) {
                   BYTES b = kHB;
                   b.insert(b.end(), kTwoPen.begin(), kTwoPen.end());
                   const BYTES a = Answer(c);
                   b.insert(b.end(), a.begin(), a.end());
                   return b;
               },
               0, 1, 35},
        HSCASE{"bad sum", [](unsigned char c) { return Answer(c, 1); }, 1, 0, 0},
        HSCASE{"wrong direction", [](unsigned char c) { return Answer(c, 0, 0x7A); }, 1, 0, 0},
        HSCASE{"only a heart beat", [](unsigned char) { return kHB; }, 1, 0, 0},
        HSCASE{"hang-up", [](unsigned char) { return BYTES(); }, 1, 0, 0}),
    [](const ::testing::TestParamInfo<HSCASE>& i) {
        std::string n = i.param.name;
        for (char& ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// A null argument gives -1, while a socket that is not connected gives 1, the same result as a
// board that does not answer properly.
TEST(LanHandShakeArgs, BadArguments) {
    CONNECTINFO ci;
    QTcpClientSocket sock;
    EXPECT_EQ(LAN_HandShake(nullptr, &ci), -1);
    EXPECT_EQ(LAN_HandShake(&sock, nullptr), -1);
    EXPECT_EQ(LAN_HandShake(&sock, &ci), 1);  // not connected: the query is not sent
}
