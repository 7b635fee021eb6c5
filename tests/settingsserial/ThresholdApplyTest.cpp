// The pressure threshold chosen in the settings window reaches a serial EM
// pressure board at once: the board, simulated on a pty and connected by the
// EM serial scan, receives the 0x53 frame with the new value after Apply.
#include "tests/serial/SerialTestSupport.h"
#include "store/Folders.h"
#include "gui/PageFrame.h"
#include "store/ServerConfig.h"
#include "devices/DeviceRequests.h"
#include "devices/EMCom.h"
#include "platform/Prompt.h"
#include "settings/SetConfigDetail.h"
#include "tools/boardsim/BoardSimSerial.h"

#include <QAbstractButton>
#include <QFile>
#include <QSlider>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace {
bool BoardReading() {
    const int seq = g_cPool.GetSeqByComNo(1);
    return seq >= 0 && g_cPool.ConInfo[seq].nStatus == 2;
}
}  // namespace

TEST(SettingsSerial, ThresholdAppliedInTheWindowReachesThePressureBoard) {
    QTemporaryDir cfg;
    char oldPath[sizeof(g_szConfigPath)];
    memcpy(oldPath, g_szConfigPath, sizeof(oldPath));
    snprintf(g_szConfigPath, sizeof(g_szConfigPath), "%s", QFile::encodeName(cfg.path()).constData());
    {
        QFile f(cfg.path() + "/serverconfig.dat");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[PSPARAM]\nthreshold=500\n");
    }
    CRecordingPrompt prompt;  // the connect's "not calibrated" box is answered by itself
    Plat_SetPrompt(&prompt);
    ResetServerConfig();
    for (int i = 0; i < MAX_BOARD_NUM; ++i) g_cPool.Slot[i] = -1;
    g_cPool.m_nTotalNum = 0;
    g_stCfgPSParam.threshold = 500;
    g_nPSThreshold = 500;
    CRecordingTap tap;

    boardsim::SERIALDESC d = *boardsim::FindSerialFamily("em");
    d.emKind = 2;  // a pressure board
    d.emCode = 1;
    d.touchIntervalMs = 20;
    boardsim::CSerialBoardSim sim(d);
    ASSERT_EQ(sim.Start(), 0);
    ASSERT_EQ(EMCOM_Scan(0, sim.Path().c_str(), 0, 0), 0);
    ASSERT_TRUE(WaitFor(BoardReading, 3000));
    EXPECT_EQ(sim.Threshold(), 500);  // sent with the handshake
    sim.ClearHostBytes();

    {
        SetConfigDetail w;
        w.show();
        g_gui_bPageOpen = 1;
        w.findChild<QSlider*>("psThresholdSlider")->setValue(1200);
        w.findChild<QAbstractButton*>("applyBtn")->click();
        w.close();
    }
    EXPECT_EQ(g_stCfgPSParam.threshold, 1200);
    EXPECT_TRUE(WaitFor([&] { return sim.Threshold() == 1200; }, 3000));
    const std::vector<uint8_t> frame = {0x7E, 0x0C, 0x00, 0x7A, 0x53, 0xB0, 0x04, 0, 0, 0, 0, 0, 0, 0xCE};
    const std::vector<uint8_t> host = sim.HostBytes();
    EXPECT_NE(std::search(host.begin(), host.end(), frame.begin(), frame.end()), host.end());
    {
        QFile f(cfg.path() + "/serverconfig.dat");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("[PSPARAM]\nthreshold=1200\n"));
    }

    // the read thread ends and unregisters the board
    const int seq = g_cPool.GetSeqByComNo(1);
    ASSERT_GE(seq, 0);
    g_cPool.ConInfo[seq].nStatus = 1;
    EXPECT_TRUE(WaitFor([] { return g_cPool.GetSeqByComNo(1) < 0; }, 5000));
    sim.Stop();
    g_gui_bPageOpen = 0;
    Plat_SetPrompt(nullptr);
    memcpy(g_szConfigPath, oldPath, sizeof(oldPath));
    ResetServerConfig();
}
