// The TUIO output seen by an independent decoder (tests/support/OscReader.h)
// receiving on a loopback UDP port.
#include "boardservices/TuioService.h"
#include "pipeline/TuioServer.h"
#include "support/OscReader.h"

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

using namespace osc;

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
