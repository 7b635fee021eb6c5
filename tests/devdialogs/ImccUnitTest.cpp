// The integrated machine's gain page against the simulated central-control
// unit: the unit's private configuration carries no gain section marker, so
// the page warns, and Save writes marker and gain through the unit's real
// thread (498); a second page then shows the section. With the unit gone the
// request stays pending: 758 while polled, 506 at the time-out.
#include "tests/lan/LanTestSupport.h"
#include "app/Startup.h"
#include "store/ConfigAccess.h"
#include "store/Folders.h"
#include "gui/GuiHelpers.h"
#include "store/ServerConfig.h"
#include "store/Version.h"
#include "boardservices/BurnSequences.h"
#include "boardservices/CentralCtrl.h"
#include "boardservices/CmdServers.h"
#include "devicedialogs/SetImcc.h"
#include "devices/HidCommands.h"
#include "devices/HidScan.h"
#include "platform/HidSim.h"
#include "platform/Prompt.h"
#include "support/TestEnv.h"
#include "tools/boardsim/BoardSimHid.h"
#include "tools/boardsim/BoardSimImcc.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {
// Runs the Qt event loop while waiting, because the page's timers fire on this same thread and a
// plain sleep would starve them. The condition is tested once more after the loop, so one that
// turns true in the last pass still counts. It can run many times and must have no side effects.
bool PumpUntil(const std::function<bool()>& cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
    return cond();
}

class ImccUnit : public ::testing::Test {
protected:
    void SetUp() override {
        // A configuration folder with lang.dat, so every status text differs.
        env.UseInProcess();
        CreateServerConfigIfMissing();
        ASSERT_EQ(SetConfigDirPath(), 0);
        ASSERT_EQ(Startup_LoadSettings(), 0);
        // The tests recognise a state by its label text alone, so if these two texts were equal, a
        // wait for one would also accept the other.
        ASSERT_NE(GetLangStr(kTextApplied), GetLangStr(kTextPending));
        setenv("TOUCHHUB_CMD_APP_PORT", std::to_string(FreePort(SOCK_STREAM)).c_str(), 1);
        setenv("TOUCHHUB_CMD_CENCTRL_PORT", std::to_string(FreePort(SOCK_STREAM)).c_str(), 1);
        setenv("TOUCHHUB_CMD_BIND", "127.0.0.1", 1);
        // The platform layer now points at members of this fixture, so TearDown has to clear both
        // pointers before the members are destroyed.
        Plat_SetHid(&sim);
        Plat_SetPrompt(&prompt);
        HID_ResetDevTables();
        HidScan_Reset();
        CentralCtrl_Reset();
        CmdServer_SetAllowPeers("");
    }
    void TearDown() override {
        IntegratedMachineCentralCtrlDeviceScan_Stop();
        if (board) board->Unplug();
        HID_FindAllDevice();
        // A thread id of 0 means that the unit's thread has ended. The wait comes before the HID
        // handle is closed and the simulated backend removed, and it gives up after 3 seconds.
        WaitFor([] { return g_com_nIMCentralCtrlHidThreadId.load() == 0; }, 3000);
        CmdServers_Stop();
        if (g_com_cIMCentralCtrlHid.IsOpen()) g_com_cIMCentralCtrlHid.CloseHID();
        Plat_SetPrompt(nullptr);
        Plat_SetHid(nullptr);
        HID_ResetDevTables();
        HidScan_Reset();
        CentralCtrl_Reset();
    }
    CTestEnv env;
    CHidSimBackend sim;
    CRecordingPrompt prompt;
    // Stays null in a test that plugs nothing, hence the check in TearDown. Being declared after
    // sim, it is destroyed before it.
    std::unique_ptr<boardsim::CSimHidBoard> board;
};
}  // namespace

TEST_F(ImccUnit, SaveWritesTheSectionThroughTheUnitsThread) {
    board = std::make_unique<boardsim::CSimHidBoard>(*boardsim::FindFamily("imcc"), "unit");
    ASSERT_EQ(board->Plug(sim), 0);
    boardsim::CImccSim& unit = *boardsim::ImccOf(board->Engine());
    ASSERT_EQ(HID_IntegraedMachineCentralCtrl_Scan(), 0);
    ASSERT_NE(g_com_nIMCentralCtrlHidThreadId.load(), 0u);

    SetImcc w;
    EXPECT_EQ(w.SectionPresent(), 0);
    EXPECT_EQ(w.m_labStatus->text(), FormatErrorText(GetLangStr(848)));
    w.m_spinGain->setValue(99);
    // Set before the click so that the request is polled every 20 ms.
    w.m_nPollMs = 20;
    w.m_btnSave->click();
    EXPECT_EQ(prompt.Entries().size(), 1u);
    ASSERT_TRUE(PumpUntil([&] { return w.m_labStatus->text() == FormatOkText(GetLangStr(kTextApplied)); }, 10000));
    EXPECT_FALSE(w.m_pPollTimer->isActive());
    EXPECT_FALSE(w.m_pTimeoutTimer->isActive());
    const auto writes = unit.PrivateWrites();
    ASSERT_FALSE(writes.empty());
    const std::vector<uint8_t>& last = writes.back();
    // Fatal on a mismatch, since the checks below index up to byte 483.
    ASSERT_EQ(last.size(), 512u);
    EXPECT_EQ(last[480], 0xAA);
    EXPECT_EQ(last[481], 0xBB);
    EXPECT_EQ(last[482], 0xCC);
    // The gain follows the three marker bytes directly and is stored unscaled: 99 in the spin box
    // gives 99 (0x63) here.
    EXPECT_EQ(last[483], 99);
    // A later page finds the section.
    SetImcc again;
    EXPECT_EQ(again.SectionPresent(), 1);
    EXPECT_EQ(again.m_spinGain->value(), 99);
}

TEST_F(ImccUnit, NoUnitShowsPendingThenFails) {
    SetImcc w;
    w.m_nPollMs = 5;
    // With a poll every 5 ms, about 40 fit into these 200 ms, so the pending text can appear
    // before the failure text replaces it.
    w.m_nTimeoutMs = 200;
    w.m_btnSave->click();
    ASSERT_TRUE(PumpUntil([&] { return w.m_labStatus->text() == FormatOkText(GetLangStr(kTextPending)); }, 2000));
    ASSERT_TRUE(
        PumpUntil([&] { return w.m_labStatus->text() == FormatErrorText(GetLangStr(kTextApplyFailed)); }, 3000));
    // The time-out ends only the page's wait; the request flag stays set.
    EXPECT_EQ(g_com_nSaveImccCfgStatus.load(), 1);  // nobody took it
}
