// The whole program against a simulated standard-module board drawing two
// strokes at once (`boardsim --family stdmod-fu --script twofinger`): with
// TUIO on the contacts reach a TUIO client (an independent OSC reader on a
// loopback port) and the pointer stays still; with TUIO off the pointer
// follows the first contact.
#include "store/IniFile.h"
#include "support/OscReader.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>
#include "support/XvfbRun.h"

namespace {
using SAMPLE = POINTERSAMPLE;
bool WaitFor(const std::function<bool()>& cond, int ms) { return XvfbWaitFor(cond, ms); }

// The two strokes of the script: rows at 24000 and 40000 of 65536, from a
// quarter to three quarters of the width.
const double kRow0 = 24000.0 / 65536, kRow1 = 40000.0 / 65536;

class CStdModE2E : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(m_xvfb.Start());
        {
            CProc first(m_env.InstallExecutable(), {}, m_env.Environment());
            ASSERT_TRUE(WaitFor([this] { return QFile::exists(m_env.UserConfigDir() + "/serverconfig.dat"); }, 60000));
            // the quit waits for the event loop: the folder is whole when it ends
            ASSERT_TRUE(first.Quit());
        }
        for (const QString& e : m_env.Environment())
            if (!e.startsWith("QT_QPA_PLATFORM=") && !e.startsWith("DISPLAY=") && !e.startsWith("TOUCHHUB_SIM_DIR="))
                m_childEnv << e;
        m_childEnv << "QT_QPA_PLATFORM=xcb" << "DISPLAY=" + m_xvfb.Name() << "TOUCHHUB_SIM_DIR=" + m_simDir.path()
                   << "TOUCHHUB_UINPUT=0";
    }
    void Configure(bool tuio) {
        CIniFile ini(m_env.UserConfigDir() + "/serverconfig.dat");
        ini.SetValue("TUIO/enabletuio", tuio ? 1 : 0);
        ini.SetValue("TUIO/IP", QStringLiteral("127.0.0.1"));
        ini.SetValue("TUIO/port", m_rx.Port());
        ASSERT_TRUE(ini.Sync());
    }
    void StartBoth() {
        m_board.reset(new CProc(QStringLiteral(TOUCHHUB_BIN_DIR) + "/boardsim",
                                {"--family", "stdmod-fu", "--script", "twofinger", "--dir", m_simDir.path()},
                                m_childEnv));
        ASSERT_TRUE(WaitFor([this] { return QFile::exists(m_simDir.path() + "/stdmod-fu.sock"); }, 20000));
        m_hub.reset(new CProc(m_env.ProgramDir() + "/touchhub", {}, m_childEnv));
    }
    // The next TUIO frame within ms (false when none came or it does not decode).
    bool NextFrame(osc::FRAME* f, int ms) {
        const std::vector<uint8_t> d = m_rx.Receive(ms);
        if (d.empty()) return false;
        *f = osc::FRAME();
        return static_cast<bool>(osc::DecodeFrame(d, f));
    }
    SAMPLE Pointer() { return QueryPointer(m_xvfb.Dpy()); }
    CTestEnv m_env;
    CXvfb m_xvfb;
    QTemporaryDir m_simDir;
    QStringList m_childEnv;
    osc::CUdpReceiver m_rx;
    std::unique_ptr<CProc> m_board, m_hub;
};
}  // namespace

TEST_F(CStdModE2E, TuioClientSeesTwoCursorsAndThePointerStaysStill) {
    Configure(true);
    StartBoth();
    const SAMPLE before = Pointer();
    // the board is connected in the second scan cycle, then it draws
    osc::FRAME f;
    ASSERT_TRUE(WaitFor([&] { return NextFrame(&f, 50) && f.alive.size() == 2; }, 40000)) << "no two cursors";
    std::map<int32_t, int> rowOf;  // session id -> stroke row
    bool lifted = false;
    int sets = 0;
    // frames until a lift and more than 40 sets on both rows were seen
    auto rowsSeen = [&] {
        std::set<int> r;
        for (const auto& k : rowOf) r.insert(k.second);
        return r.size();
    };
    QElapsedTimer t;
    t.start();
    while (!(lifted && sets > 40 && rowsSeen() == 2) && t.elapsed() < 60000) {
        if (!NextFrame(&f, 100)) continue;
        if (f.alive.size() == 2) {
            EXPECT_NE(f.alive[0], f.alive[1]);
        }
        if (f.alive.empty()) lifted = true;
        for (const auto& s : f.sets) {
            ++sets;
            const int row = std::fabs(s.y - kRow0) <= 0.005 ? 0 : std::fabs(s.y - kRow1) <= 0.005 ? 1 : -1;
            EXPECT_NE(row, -1) << s.x << "," << s.y;
            EXPECT_GE(s.x, 0.25 - 0.005);
            EXPECT_LE(s.x, 0.75 + 0.005);
            if (rowOf.count(s.s)) {
                EXPECT_EQ(rowOf[s.s], row) << "session " << s.s;
            }
            rowOf[s.s] = row;
        }
    }
    EXPECT_TRUE(lifted) << "no frame without cursors after the lift";
    EXPECT_GT(sets, 40);
    std::set<int> rows;
    for (const auto& k : rowOf) rows.insert(k.second);
    EXPECT_EQ(rows.size(), 2u);
    const SAMPLE after = Pointer();
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    EXPECT_FALSE(after.down);
    // the board vanishes in the middle of a stroke: its cursors go at once
    ASSERT_TRUE(WaitFor([&] { return NextFrame(&f, 50) && f.alive.size() == 2; }, 30000));
    m_board->Stop();
    QElapsedTimer gone;
    gone.start();
    bool empty = false;
    while (!empty && gone.elapsed() < 10000)
        if (NextFrame(&f, 20) && f.alive.empty()) empty = true;
    EXPECT_TRUE(empty);
    // a sanity bound (ten times the 200 ms it takes): the cursors do not linger
    EXPECT_LE(gone.elapsed(), 2000);
}

TEST_F(CStdModE2E, WithoutTuioThePointerFollowsTheFirstContact) {
    Configure(false);
    StartBoth();
    ASSERT_TRUE(WaitFor([this] { return Pointer().down; }, 90000)) << "the button never went down";
    std::vector<SAMPLE> samples;
    bool sawUp = false;
    WaitFor([&] {
        const SAMPLE s = Pointer();
        samples.push_back(s);
        if (!s.down) sawUp = true;
        return sawUp && samples.size() > 50;
    }, 60000);
    EXPECT_TRUE(sawUp) << "the button stayed down after the lift";
    int down = 0;
    const double y = 1024 * kRow0;
    for (const SAMPLE& s : samples) {
        if (!s.down) continue;
        ++down;
        EXPECT_LE(std::fabs(s.y - y), 2.0) << s.x << "," << s.y;
        EXPECT_GE(s.x, 320 - 2);
        EXPECT_LE(s.x, 960 + 2);
    }
    EXPECT_GT(down, 20);
}
