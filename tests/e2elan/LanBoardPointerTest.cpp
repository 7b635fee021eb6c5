// The whole program against a simulated LAN board: a known calibration and
// the board's module address are stored in the user settings first, then
// touchhub runs on a private Xvfb display while `boardsim --family lan
// --script circle` plays the module on loopback (the search goes to
// 127.0.0.1 on ports of this test's own). The X pointer must follow the
// circle with the button down, and let go when the module dies mid-stroke.
#include "support/TestEnv.h"

#include "store/IniFile.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/Pipeline.h"

#include <QFile>
#include <arpa/inet.h>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>
#include "support/CircleStroke.h"
#include "support/XvfbRun.h"

namespace {
// The EM board's own units: a stroke point of 0..65535 lands on 0..32767.
int EmUnits(int v) { return static_cast<int>(static_cast<long long>(v) * 32767 / 65535); }

int FreeUdpPort() {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t l = sizeof(a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &l);
    close(s);
    return ntohs(a.sin_port);
}

// The nine calibration targets (centre, then round the screen from the top
// left corner) placed 1/32 inside the screen, as the board reports them.
void StoreSettings(const QString& file, int slot) {
    const int lo = 2048, mid = 32768, hi = 63488;
    const int pts[9][2] = {{mid, mid}, {lo, lo}, {mid, lo}, {hi, lo}, {hi, mid},
                           {hi, hi},   {mid, hi}, {lo, hi},  {lo, mid}};
    CIniFile ini(file);
    for (int i = 0; i < 17; ++i) {
        ini.SetValue(QStringLiteral("PointInfo%1/px%2").arg(slot).arg(i), i < 9 ? EmUnits(pts[i][0]) : 0);
        ini.SetValue(QStringLiteral("PointInfo%1/py%2").arg(slot).arg(i), i < 9 ? EmUnits(pts[i][1]) : 0);
    }
    ini.SetValue(QStringLiteral("LAN/enableLan"), 1);
    ini.SetValue(QStringLiteral("LAN/IP"), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(ini.Sync());
}

class CLanBoardPointer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(m_xvfb.Start());
        const QString ports = QStringLiteral("%1,%2,%3,%4")
                                  .arg(FreeUdpPort()).arg(FreeUdpPort()).arg(FreeUdpPort()).arg(FreeUdpPort());
        QStringList base;
        for (const QString& e : m_env.Environment())
            if (!e.startsWith("TOUCHHUB_LAN_")) base << e;
        base << "TOUCHHUB_LAN_BROADCAST=127.0.0.1" << "TOUCHHUB_LAN_PORTS=" + ports;
        // a first run makes the user settings
        {
            CProc first(m_env.InstallExecutable(), {}, base);
            ASSERT_TRUE(XvfbWaitFor([this] { return QFile::exists(m_env.UserConfigDir() + "/serverconfig.dat"); },
                                    60000));
            // the quit waits for the event loop: the folder is whole when it ends
            ASSERT_TRUE(first.Quit());
        }
        // the slot the pipeline reads for an EM board (board type 1, as the LAN board reports)
        CONNECTINFO ci;
        memset(&ci, 0, sizeof(ci));
        ci.boardType = 1;
        const int slot = GetCalibrateSeq(&ci);
        ASSERT_GE(slot, 0);
        StoreSettings(m_env.UserConfigDir() + "/serverconfig.dat", slot);
        QStringList env;
        for (const QString& e : base)
            if (!e.startsWith("QT_QPA_PLATFORM=") && !e.startsWith("DISPLAY=")) env << e;
        env << "QT_QPA_PLATFORM=xcb" << "DISPLAY=" + m_xvfb.Name() << "TOUCHHUB_UINPUT=0";
        m_childEnv = env;
    }
    void StartBoth() {
        m_board.reset(new CProc(QStringLiteral(TOUCHHUB_BIN_DIR) + "/boardsim",
                                {"--family", "lan", "--script", "circle"}, m_childEnv));
        ASSERT_TRUE(m_board->m_proc.waitForReadyRead(5000)) << "boardsim did not start";
        m_hub.reset(new CProc(m_env.ProgramDir() + "/touchhub", {}, m_childEnv));
    }
    POINTERSAMPLE Pointer() { return QueryPointer(m_xvfb.Dpy()); }

    CTestEnv m_env;
    CXvfb m_xvfb;
    QStringList m_childEnv;
    std::unique_ptr<CProc> m_board, m_hub;
};
}  // namespace

TEST_F(CLanBoardPointer, PointerFollowsTheCircleWithinTwoPixels) {
    StartBoth();
    // the first scan finds the module, connects the board, then it draws
    ASSERT_TRUE(XvfbWaitFor([this] { return Pointer().down; }, 90000)) << "the button never went down";
    const double worst = ExpectPointerOnCircle([this] { return Pointer(); }, 2.0);
    // the circle ends with a lift: the button goes up before the next circle
    EXPECT_TRUE(XvfbWaitFor([this] { return !Pointer().down; }, 20000)) << "the button never went up after the lift";
    RecordProperty("worst_px", QString::number(worst, 'f', 2).toStdString());
}

TEST_F(CLanBoardPointer, ModuleKilledMidStrokeEndsWithTheButtonUp) {
    StartBoth();
    ASSERT_TRUE(XvfbWaitFor([this] { return Pointer().down; }, 90000)) << "the button never went down";
    // mid-stroke: a stroke began and the pointer moves with the button down
    ASSERT_TRUE(WaitStrokeUnderWay([this] { return Pointer(); }, 30000)) << "no stroke under way";
    ASSERT_TRUE(Pointer().down);
    ::kill(static_cast<pid_t>(m_board->m_proc.processId()), SIGKILL);  // the module dies
    m_board->m_proc.waitForFinished(3000);
    EXPECT_TRUE(XvfbWaitFor([this] { return !Pointer().down; }, 20000)) << "the button stayed down";
    EXPECT_TRUE(PointerStaysUp([this] { return Pointer(); }, 500)) << "the button went down again";
}
