// The IR parameter page against the simulated IR board on a pty: the rates
// set on the page reach the board through its real read thread (commands
// 18 v and 19 v), and the smoothing level is kept.
#include "tests/serial/SerialTestSupport.h"
#include "store/Folders.h"
#include "store/ServerConfig.h"
#include "devicedialogs/SetIRParam.h"
#include "devices/IRCom.h"
#include "pipeline/ConnectPool.h"
#include "support/TestEnv.h"
#include "tools/boardsim/BoardSimSerial.h"

#include <QSlider>
#include <gtest/gtest.h>

using boardsim::CSerialBoardSim;
using boardsim::SERIALDESC;

TEST(IrRatesPage, TheRatesReachTheBoard) {
    ResetServerConfig();
    CTestEnv env;
    env.UseInProcess();
    CreateServerConfigIfMissing();
    ASSERT_EQ(SetConfigDirPath(), 0);
    for (int i = 0; i < MAX_BOARD_NUM; ++i) g_cPool.Slot[i] = -1;
    g_cPool.m_nTotalNum = 0;
    SERIALDESC d = *boardsim::FindSerialFamily("ir");
    CSerialBoardSim sim(d);
    ASSERT_EQ(sim.Start(), 0);
    ASSERT_EQ(IRCOM_Scan(0, sim.Path().c_str(), 0, 0, 0), 0);
    auto running = [] {
        const int seq = g_cPool.GetSeqByComNo(1);
        return seq >= 0 && g_cPool.ConInfo[seq].nStatus == 2;
    };
    ASSERT_TRUE(WaitFor(running, 3000));

    SetIRParam w;
    w.m_pResponseSlider->setValue(254);
    w.m_pEquableSlider->setValue(100);
    w.m_pSmoothSlider->setValue(2);
    EXPECT_EQ(w.DealWithSet(), 0);
    EXPECT_TRUE(WaitFor([&] { return sim.ResponseRate() == 254 && sim.EquableRate() == 100; }, 3000));
    EXPECT_EQ(g_stCfgCommon.PHD, 2);

    const int seq = g_cPool.GetSeqByComNo(1);
    ASSERT_GE(seq, 0);
    WaitFor([&] { return g_cPool.ConInfo[seq].nStatus >= 2 || g_cPool.GetSeqByComNo(1) < 0; }, 5000);
    g_cPool.ConInfo[seq].nStatus = 1;
    WaitFor([] { return g_cPool.GetSeqByComNo(1) < 0; }, 5000);
}
