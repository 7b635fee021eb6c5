// The whole program with an integrated machine's central-control unit
// (`boardsim --family imcc`) beside a drawing standard-module board
// (`boardsim --family stdmod-fu --script circle`): a client of the 8489
// server gets the 11-byte replies, a loopback receiver the announcement, and
// the unit's touch off stops the stroke moving the pointer until its touch
// on.
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>
// X11 last: its macros clash with gtest
#include "support/XvfbRun.h"

namespace {
bool WaitFor(const std::function<bool()>& cond, int ms) { return XvfbWaitFor(cond, ms); }

int FreePort(int type) {
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t l = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
    close(fd);
    return ntohs(a.sin_port);
}

std::string Hex(const std::vector<uint8_t>& v) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < v.size(); ++i) {
        snprintf(b, sizeof(b), "%s%02X", i ? " " : "", v[i]);
        s += b;
    }
    return s;
}

class CImUnitE2E : public ::testing::Test {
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
        m_udp = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(m_udp, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
        socklen_t l = sizeof(a);
        getsockname(m_udp, reinterpret_cast<sockaddr*>(&a), &l);
        m_nCcPort = FreePort(SOCK_STREAM);
        m_nAppPort = FreePort(SOCK_STREAM);
        for (const QString& e : m_env.Environment())
            if (!e.startsWith("QT_QPA_PLATFORM=") && !e.startsWith("DISPLAY=") && !e.startsWith("TOUCHHUB_SIM_DIR="))
                m_childEnv << e;
        m_childEnv << "QT_QPA_PLATFORM=xcb" << "DISPLAY=" + m_xvfb.Name() << "TOUCHHUB_SIM_DIR=" + m_simDir.path()
                   << "TOUCHHUB_UINPUT=0" << "TOUCHHUB_CMD_BIND=127.0.0.1"
                   << QString("TOUCHHUB_CMD_APP_PORT=%1").arg(m_nAppPort)
                   << QString("TOUCHHUB_CMD_CENCTRL_PORT=%1").arg(m_nCcPort)
                   << QString("TOUCHHUB_ANNOUNCE_ADDR=127.0.0.1:%1").arg(ntohs(a.sin_port));
    }
    void TearDown() override {
        if (m_tcp >= 0) close(m_tcp);
        if (m_udp >= 0) close(m_udp);
    }
    bool ConnectClient() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(m_nCcPort));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_tcp = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(m_tcp, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) return true;
        close(m_tcp);
        m_tcp = -1;
        return false;
    }
    std::string Exchange(const std::vector<uint8_t>& frame, size_t n) {
        if (send(m_tcp, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) return "";
        std::vector<uint8_t> got;
        QElapsedTimer t;
        t.start();
        while (got.size() < n && t.elapsed() < 30000) {
            pollfd p{m_tcp, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            uint8_t b[64];
            const ssize_t r = recv(m_tcp, b, std::min(sizeof(b), n - got.size()), 0);
            if (r <= 0) break;
            got.insert(got.end(), b, b + r);
        }
        return Hex(got);
    }
    // The unit's simulator printed the PC's answer (hex of its first 7 bytes).
    bool UnitGotAnswer(const std::string& hex, int ms) {
        return WaitFor([&] {
            m_unit->m_proc.waitForReadyRead(20);  // no event loop here: wait for the pipe itself
            m_unitOut += QString::fromUtf8(m_unit->m_proc.readAllStandardOutput());
            return m_unitOut.contains(QString::fromStdString("imcc answer " + hex));
        }, ms);
    }
    // Waits until the button is up and the pointer has not moved for restMs; at most ms.
    bool PointerRests(int restMs, int ms) {
        POINTERSAMPLE last = QueryPointer(m_xvfb.Dpy());
        QElapsedTimer still;
        still.start();
        return WaitFor([&] {
            const POINTERSAMPLE s = QueryPointer(m_xvfb.Dpy());
            if (s.down || s.x != last.x || s.y != last.y) still.restart();
            last = s;
            return still.elapsed() >= restMs;
        }, ms);
    }
    // Whether the pointer moves within ms.
    bool PointerMoves(int ms) {
        const POINTERSAMPLE first = QueryPointer(m_xvfb.Dpy());
        return WaitFor([&] {
            const POINTERSAMPLE s = QueryPointer(m_xvfb.Dpy());
            return s.x != first.x || s.y != first.y;
        }, ms);
    }
    CTestEnv m_env;
    CXvfb m_xvfb;
    QTemporaryDir m_simDir;
    QStringList m_childEnv;
    int m_udp = -1, m_tcp = -1, m_nCcPort = 0, m_nAppPort = 0;
    std::unique_ptr<CProc> m_board, m_unit, m_hub;
    QString m_unitOut;
};
}  // namespace

TEST_F(CImUnitE2E, RepliesAnnouncementAndTouchOffOn) {
    QElapsedTimer wall;
    wall.start();
    m_board.reset(new CProc(QStringLiteral(TOUCHHUB_BIN_DIR) + "/boardsim",
                            {"--family", "stdmod-fu", "--script", "circle", "--dir", m_simDir.path()}, m_childEnv));
    m_unit.reset(new CProc(QStringLiteral(TOUCHHUB_BIN_DIR) + "/boardsim",
                           {"--family", "imcc", "--requests", "-", "--dir", m_simDir.path()}, m_childEnv));
    ASSERT_TRUE(WaitFor([this] {
        return QFile::exists(m_simDir.path() + "/stdmod-fu.sock") && QFile::exists(m_simDir.path() + "/imcc.sock");
    }, 20000));
    m_hub.reset(new CProc(m_env.ProgramDir() + "/touchhub", {}, m_childEnv));

    // the unit is found at start-up: its servers take a client
    ASSERT_TRUE(WaitFor([this] { return ConnectClient(); }, 60000)) << "no command server";
    EXPECT_EQ(Exchange({0x7F, 0x08, 0xAA, 0x7E, 0x05, 0x00, 0x7A, 0xA4, 0x01, 0xCE, 0xCF}, 11),
              "7F 08 AA 7E 05 00 FA A4 00 CE CF");
    EXPECT_EQ(Exchange({0x7F, 0x08, 0xAA, 0x7E, 0x05, 0x00, 0x7A, 0xA4, 0x05, 0xCE, 0xCF}, 11),
              "7F 08 AA 7E 05 00 FA A4 01 CE CF");
    EXPECT_EQ(Exchange({0x7F, 0x08, 0xAA, 0x7E, 0x05, 0x00, 0x7A, 0x52, 0x00, 0xCE, 0xCF}, 11),
              "7F 08 AA 7E 05 00 FA 52 01 CE CF");
    // the announcement
    uint8_t d[128];
    pollfd p{m_udp, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 30000), 0) << "no announcement";
    ASSERT_EQ(recv(m_udp, d, sizeof(d), 0), 64);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d), 10), "tessdevice");
    EXPECT_EQ(d[60] | d[61] << 8, m_nAppPort);

    // the board draws: the pointer moves
    ASSERT_TRUE(PointerMoves(90000)) << "the stroke never moved the pointer";
    // touch off from the unit
    m_unit->m_proc.write("touchoff\n");
    m_unit->m_proc.waitForBytesWritten(1000);
    ASSERT_TRUE(UnitGotAnswer("02 C1 01 00 05 00 01", 30000)) << m_unitOut.toStdString();
    // the reports already on their way are played: the stroke was let go
    // (the button up) and the pointer has come to rest
    ASSERT_TRUE(PointerRests(300, 20000)) << "the pointer never came to rest after touch off";
    EXPECT_FALSE(PointerMoves(1500)) << "the pointer moved with touch off";
    // touch on again
    m_unit->m_proc.write("touchon\n");
    m_unit->m_proc.waitForBytesWritten(1000);
    ASSERT_TRUE(UnitGotAnswer("02 C1 01 00 05 00 02", 30000)) << m_unitOut.toStdString();
    EXPECT_TRUE(PointerMoves(30000)) << "the pointer stayed still after touch on";
    EXPECT_LT(wall.elapsed(), 200000);  // a sanity bound: ten times the 20 s it takes
}
