// The TUIO output seen by an independent decoder: a small OSC 1.0 reader
// written here from the OSC 1.0 format (big-endian 32-bit words, strings
// padded with zeros to a multiple of 4, "#bundle" + 8-byte timetag + sized
// elements), receiving on a loopback UDP port.
#include "boardservices/TuioService.h"
#include "pipeline/TuioServer.h"

#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

struct OSCARG {
    char type;
    int32_t i = 0;
    float f = 0;
    std::string s;
};
struct OSCMSG {
    std::string address;
    std::vector<OSCARG> args;
};

uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

// A zero-terminated string padded to 4 bytes; false when it runs past the end.
bool ReadString(const uint8_t* p, size_t n, size_t* pos, std::string* out) {
    size_t e = *pos;
    while (e < n && p[e] != 0) ++e;
    if (e >= n) return false;
    out->assign(reinterpret_cast<const char*>(p + *pos), e - *pos);
    *pos = (e + 4) & ~size_t(3);
    return *pos <= n;
}

bool ParseMessage(const uint8_t* p, size_t n, OSCMSG* m) {
    size_t pos = 0;
    std::string tags;
    if (!ReadString(p, n, &pos, &m->address) || !ReadString(p, n, &pos, &tags) || tags.empty() || tags[0] != ',')
        return false;
    for (size_t k = 1; k < tags.size(); ++k) {
        OSCARG a;
        a.type = tags[k];
        if (a.type == 'i' || a.type == 'f') {
            if (pos + 4 > n) return false;
            const uint32_t v = Be32(p + pos);
            pos += 4;
            if (a.type == 'i') a.i = static_cast<int32_t>(v);
            else memcpy(&a.f, &v, 4);
        } else if (a.type == 's') {
            if (!ReadString(p, n, &pos, &a.s)) return false;
        } else {
            return false;
        }
        m->args.push_back(a);
    }
    return pos == n;
}

bool ParseBundle(const uint8_t* p, size_t n, std::vector<OSCMSG>* out) {
    if (n < 16 || memcmp(p, "#bundle\0", 8) != 0) return false;
    size_t pos = 16;  // after the timetag
    while (pos < n) {
        if (pos + 4 > n) return false;
        const size_t size = Be32(p + pos);
        pos += 4;
        if (size % 4 != 0 || pos + size > n) return false;
        OSCMSG m;
        if (!ParseMessage(p + pos, size, &m)) return false;
        out->push_back(m);
        pos += size;
    }
    return true;
}

struct FRAME {
    std::string source;
    std::vector<int32_t> alive;
    struct SET {
        int32_t s;
        float x, y;
    };
    std::vector<SET> sets;
    int32_t fseq = -1;
};

// Decodes one /tuio/2Dcur bundle and checks the order source, alive, set..., fseq.
::testing::AssertionResult DecodeFrame(const std::vector<uint8_t>& d, FRAME* f) {
    std::vector<OSCMSG> msgs;
    if (!ParseBundle(d.data(), d.size(), &msgs)) return ::testing::AssertionFailure() << "not an OSC bundle";
    if (msgs.size() < 3) return ::testing::AssertionFailure() << msgs.size() << " messages";
    for (size_t k = 0; k < msgs.size(); ++k) {
        const OSCMSG& m = msgs[k];
        if (m.address != "/tuio/2Dcur" || m.args.empty() || m.args[0].type != 's')
            return ::testing::AssertionFailure() << "message " << k << " is " << m.address;
        const std::string& cmd = m.args[0].s;
        const std::string want = k == 0 ? "source" : k == 1 ? "alive" : k + 1 == msgs.size() ? "fseq" : "set";
        if (cmd != want) return ::testing::AssertionFailure() << "message " << k << " is " << cmd << ", not " << want;
        if (cmd == "source") f->source = m.args.size() == 2 ? m.args[1].s : "";
        if (cmd == "alive")
            for (size_t a = 1; a < m.args.size(); ++a) f->alive.push_back(m.args[a].i);
        if (cmd == "set") {
            if (m.args.size() != 7 || m.args[1].type != 'i')
                return ::testing::AssertionFailure() << "set with " << m.args.size() << " arguments";
            for (size_t a = 2; a < 7; ++a)
                if (m.args[a].type != 'f') return ::testing::AssertionFailure() << "set argument " << a;
            f->sets.push_back({m.args[1].i, m.args[2].f, m.args[3].f});
        }
        if (cmd == "fseq") f->fseq = m.args.size() == 2 ? m.args[1].i : -1;
    }
    return ::testing::AssertionSuccess();
}

class CUdpReceiver {
public:
    CUdpReceiver() {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        socklen_t len = sizeof(a);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_nPort = ntohs(a.sin_port);
    }
    ~CUdpReceiver() { close(m_fd); }
    int Port() const { return m_nPort; }
    // One datagram within ms, else empty.
    std::vector<uint8_t> Receive(int ms = 1000) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, ms) != 1) return {};
        std::vector<uint8_t> d(65536);
        const ssize_t n = recv(m_fd, d.data(), d.size(), 0);
        d.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return d;
    }
private:
    int m_fd = -1;
    int m_nPort = 0;
};

TUIOPOINT Pt(int id, float x, float y) { return TUIOPOINT{id, 1, 0, 0, x, y}; }

class Tuio : public ::testing::Test {
protected:
    void TearDown() override { TUIO_StopServer(); }
    FRAME Send(std::vector<TUIOPOINT> pts) {
        g_cTuioServer.UpdateCursors(pts.data(), static_cast<int>(pts.size()));
        FRAME f;
        EXPECT_TRUE(DecodeFrame(m_rx.Receive(), &f));
        return f;
    }
    CUdpReceiver m_rx;
};

}  // namespace

TEST_F(Tuio, CursorsAreAddedMovedRemovedAndAddedAgainInOrderedBundles) {
    ASSERT_EQ(TUIO_StartServer("127.0.0.1", m_rx.Port()), 0);

    // Two new points: two cursors, each with a set.
    FRAME f1 = Send({Pt(5, 0.1f, 0.2f), Pt(7, 0.5f, 0.5f)});
    EXPECT_EQ(f1.source, "touchhub@127.0.0.1");
    ASSERT_EQ(f1.alive.size(), 2u);
    const int32_t s5 = f1.alive[0], s7 = f1.alive[1];
    EXPECT_LT(s5, s7);
    ASSERT_EQ(f1.sets.size(), 2u);
    EXPECT_EQ(f1.sets[0].s, s5);
    EXPECT_FLOAT_EQ(f1.sets[0].x, 0.1f);
    EXPECT_FLOAT_EQ(f1.sets[0].y, 0.2f);
    EXPECT_EQ(f1.sets[1].s, s7);

    // Point 5 moves under the threshold (dx² = 1e-6), point 7 over it (1e-4):
    // only 7 gets a set, the frame still goes out.
    FRAME f2 = Send({Pt(5, 0.101f, 0.2f), Pt(7, 0.51f, 0.5f)});
    EXPECT_EQ(f2.alive, (std::vector<int32_t>{s5, s7}));
    ASSERT_EQ(f2.sets.size(), 1u);
    EXPECT_EQ(f2.sets[0].s, s7);
    EXPECT_FLOAT_EQ(f2.sets[0].x, 0.51f);
    EXPECT_EQ(f2.fseq, f1.fseq + 1);

    // Small moves add up against the last sent position, not the last report.
    FRAME f3 = Send({Pt(5, 0.103f, 0.2f), Pt(7, 0.51f, 0.5f)});
    ASSERT_EQ(f3.sets.size(), 0u);
    FRAME f4 = Send({Pt(5, 0.1045f, 0.2f), Pt(7, 0.51f, 0.5f)});
    ASSERT_EQ(f4.sets.size(), 1u);
    EXPECT_EQ(f4.sets[0].s, s5);

    // Point 5 leaves: removed from alive in that frame.
    FRAME f5 = Send({Pt(7, 0.51f, 0.5f)});
    EXPECT_EQ(f5.alive, (std::vector<int32_t>{s7}));
    EXPECT_TRUE(f5.sets.empty());

    // Point 5 comes back: a new cursor with a new session id.
    FRAME f6 = Send({Pt(7, 0.51f, 0.5f), Pt(5, 0.3f, 0.3f)});
    ASSERT_EQ(f6.alive.size(), 2u);
    EXPECT_EQ(f6.alive[0], s7);
    EXPECT_GT(f6.alive[1], s7);
    ASSERT_EQ(f6.sets.size(), 1u);
    EXPECT_EQ(f6.sets[0].s, f6.alive[1]);

    // Everything lifted: an empty alive list.
    FRAME f7 = Send({});
    EXPECT_TRUE(f7.alive.empty());
    EXPECT_EQ(f7.fseq, f1.fseq + 6);
}

TEST_F(Tuio, StartKeepsTheFirstDestinationUntilStopAndStopEndsOutput) {
    CUdpReceiver other;
    ASSERT_EQ(TUIO_StartServer("127.0.0.1", m_rx.Port()), 0);
    ASSERT_EQ(TUIO_StartServer("localhost", other.Port()), 0);
    TUIOPOINT p = Pt(1, 0.5f, 0.5f);
    g_cTuioServer.UpdateCursors(&p, 1);
    EXPECT_FALSE(m_rx.Receive().empty());
    EXPECT_TRUE(other.Receive(100).empty());

    EXPECT_EQ(TUIO_StopServer(), 0);
    EXPECT_EQ(g_cTuioServer.IsStarted(), 0);
    g_cTuioServer.UpdateCursors(&p, 1);
    EXPECT_TRUE(m_rx.Receive(100).empty());

    // After a stop the new destination holds, and the cursor starts afresh.
    ASSERT_EQ(TUIO_StartServer("localhost", other.Port()), 0);
    g_cTuioServer.UpdateCursors(&p, 1);
    FRAME f;
    ASSERT_TRUE(DecodeFrame(other.Receive(), &f));
    EXPECT_EQ(f.alive.size(), 1u);
    EXPECT_EQ(f.sets.size(), 1u);
    EXPECT_EQ(f.fseq, 1);
}

TEST_F(Tuio, StartRefusesMissingHostBadPortAndUnknownHost) {
    struct Case {
        const char* host;
        int port;
    } cases[] = {{nullptr, 3333}, {"", 3333}, {"127.0.0.1", 0}, {"127.0.0.1", -5}, {"127.0.0.1", 70000},
                 {"no-such-host.invalid", 3333}};
    for (const Case& k : cases) {
        EXPECT_EQ(TUIO_StartServer(k.host, k.port), -1) << (k.host ? k.host : "null") << ":" << k.port;
        EXPECT_EQ(g_cTuioServer.IsStarted(), 0);
    }
}

TEST_F(Tuio, OddInputIsBoundedAndADuplicateIdIsOneCursor) {
    ASSERT_EQ(TUIO_StartServer("127.0.0.1", m_rx.Port()), 0);
    FRAME f = Send({Pt(3, 0.2f, 0.2f), Pt(3, 0.6f, 0.6f), Pt(4, -1.0f, 2.0f)});
    ASSERT_EQ(f.alive.size(), 2u);
    ASSERT_EQ(f.sets.size(), 2u);
    EXPECT_FLOAT_EQ(f.sets[0].x, 0.6f);  // the later record of id 3 moved it
    EXPECT_FLOAT_EQ(f.sets[1].x, 0.0f);  // clamped into 0..1
    EXPECT_FLOAT_EQ(f.sets[1].y, 1.0f);
    std::vector<TUIOPOINT> many;
    for (int i = 0; i < 400; ++i) many.push_back(Pt(i, i / 400.0f, 0.5f));
    FRAME g = Send(many);
    EXPECT_EQ(g.alive.size(), static_cast<size_t>(TUIO_MAX_CURSORS));
}
