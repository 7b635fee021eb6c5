// The main window's quit path and the start-up helpers, in-process on Qt's
// offscreen platform.
#include "store/ConfigAccess.h"
#include "store/Folders.h"
#include "app/GuiInit.h"
#include "app/RiduDodizOvor.h"
#include "store/ServerConfig.h"
#include "app/Startup.h"
#include "store/Version.h"
#include "pipeline/ConnectPool.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QSignalSpy>
#include <QTimer>
#include <cstring>
#include <gtest/gtest.h>

namespace {
class Quit : public ::testing::Test {
protected:
    void SetUp() override {
        env.UseInProcess();
        CreateServerConfigIfMissing();
        ASSERT_EQ(SetConfigDirPath(), 0);
        GetDriverVersion(g_szDriverVersion);
        GuiInit();
        ASSERT_EQ(Startup_LoadSettings(), 0);
        settings = QFile::encodeName(env.UserConfigDir() + "/serverconfig.dat");
    }
    void TearDown() override {
        UndoApplicationQuit();
        Pool_ResetForTest();
        g_gui_warningBox.reset();
        g_gui_updateMsgBox.reset();
        g_gui_aboutMsgBox.reset();
        g_gui_versionMsgBox.reset();
    }
    CTestEnv env;
    QByteArray settings;
};
}  // namespace

TEST_F(Quit, WritesTheQuitKeysAndFreesTheBoxes) {
    g_stCfgConnection = {1, 2, 3, 115200};
    snprintf(g_stBoardScr[1].SN, sizeof(g_stBoardScr[1].SN), "%s", "SN-RIGHT");
    g_stBoardScr[1].position = 2;
    g_nLanguage = 2;
    g_afEM2IRPosRate[3] = 2.5f;
    snprintf(g_stEMIRBoardInfo.acSubType, sizeof(g_stEMIRBoardInfo.acSubType), "%s", "EMIR-80");
    g_stEMIRBoardInfo.nLeftHotkeyNum = 6;
    RiduDodizOvor w;
    w.DealWithQuit();
    EXPECT_EQ(GetConfigValue("CONNECTION/boardType", settings), 1);
    EXPECT_EQ(GetConfigValue("CONNECTION/baud", settings), 115200);
    EXPECT_EQ(GetConfigString("BoardScreen2/SN", settings), "SN-RIGHT");
    EXPECT_EQ(GetConfigValue("LANGUAGE/Langtype", settings), 2);
    EXPECT_EQ(GetConfigString("EMIRPARAM/posrate3", settings), "2.5");
    EXPECT_EQ(GetConfigString("EMIRPARAM/subtype", settings), "EMIR-80");
    EXPECT_EQ(GetConfigValue("EMIRPARAM/lefthotkeynum", settings), 6);
    EXPECT_EQ(GetConfigValue("COMMON/multiirbasic", settings), -100);    // multi-IR test off: not written
    EXPECT_EQ(GetConfigValue("LightTest/recvminangle", settings), -100); // light test off: not written
    EXPECT_EQ(g_gui_warningBox, nullptr);
    EXPECT_EQ(g_gui_versionMsgBox, nullptr);
    EXPECT_EQ(g_gui_nIsScanning, 0);
}

// The quit asks the application to end; in a test process the next test's
// event loops must still run once that is taken back.
TEST_F(Quit, AfterTheQuitIsTakenBackEventLoopsRunAgain) {
    RiduDodizOvor w;
    w.DealWithQuit();
    UndoApplicationQuit();
    QTimer tick;
    tick.setSingleShot(true);
    QSignalSpy fired(&tick, &QTimer::timeout);
    tick.start(10);
    EXPECT_TRUE(fired.wait(10000)) << "an event loop ended at once: the quit is still pending";
}

TEST_F(Quit, OptionalKeyGroups) {
    g_stCfgCommon.savelangtype = 0;
    g_nLanguage = 9;
    g_stCfgCommon.multiirtest = 1;
    g_stCfgLightTest.lighttest = 1;
    snprintf(g_gui_szMultiIRImgPath, CFG_PATH_SIZE, "%s", "/tmp/ir imgs");
    RiduDodizOvor w;
    w.DealWithQuit();
    EXPECT_EQ(GetConfigValue("LANGUAGE/Langtype", settings), 0);  // unchanged factory value
    EXPECT_EQ(GetConfigValue("COMMON/multiirbasic", settings), 500);
    EXPECT_EQ(GetConfigString("PATH/MultiIRImgPath", settings), "/tmp/ir imgs");
    EXPECT_EQ(GetConfigValue("LightTest/sendminvalue", settings), 1200);
}

TEST_F(Quit, ABadPoolSlotIsSkippedAndTheQuitGoesOn) {
    // Two boards counted, one slot used: the missing one is logged and skipped.
    g_cPool.m_nTotalNum = 2;
    g_cPool.Slot[4] = 1;
    g_cPool.ConInfo[4].boardType = 11;  // an EM+IR pair stores its calibration table
    g_pCalibratePoints[2][5] = {321, 654};
    g_stCfgConnection.port = 42;
    RiduDodizOvor w;
    w.DealWithQuit();
    EXPECT_EQ(GetConfigValue("CONNECTION/port", settings), 42);
    EXPECT_EQ(GetConfigValue("PointInfo2/px5", settings), 321);
    EXPECT_EQ(GetConfigValue("PointInfo2/py5", settings), 654);
}

TEST_F(Quit, DisconnectAndStopScanOnlyActWhenThereIsSomethingToStop) {
    g_gui_nIsScanning = 1;
    DisconnectAllBrd();  // no board: nothing at all
    EXPECT_EQ(g_gui_nIsScanning, 1);
    g_cPool.m_nTotalNum = 1;
    g_cPool.Slot[0] = 1;
    DisconnectAllBrd();
    EXPECT_EQ(g_gui_nIsScanning, 0);
    StopScan();  // not scanning: nothing
    EXPECT_EQ(g_gui_nIsScanning, 0);
    g_gui_nIsScanning = 1;
    StopScan();
    EXPECT_EQ(g_gui_nIsScanning, 0);
}

TEST(StartupFont, ScaledPointSize) {
    EXPECT_EQ(ScaledFontPointSize(11.25, 1.25), 9);
    EXPECT_EQ(ScaledFontPointSize(9.0, 1.0), 9);
    EXPECT_EQ(ScaledFontPointSize(10.0, 4.0), 3);  // 2.5 rounds upwards
    EXPECT_EQ(ScaledFontPointSize(9.0, 0.0), 9);   // no ratio: unchanged
}
