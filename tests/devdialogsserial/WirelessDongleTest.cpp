// The wireless binding page against the simulated RF dongle on a pty, through
// the real dongle manager: the rows come from the dongle's lists, checking an
// unbound board by hand unbinds the bound one and binds it (frames counted by
// the dongle), a bind the dongle refuses shows 124, an old module with two
// bound boards refuses a second checked row before anything is sent, and Esc
// leaves the set-up mode.
#include "tests/serial/SerialTestSupport.h"
#include "store/ConfigAccess.h"
#include "gui/GuiHelpers.h"
#include "app/RiduDodizOvor.h"
#include "store/Folders.h"
#include "store/ServerConfig.h"
#include "devicedialogs/SetWirelessDlg.h"
#include "devices/VXOWireless.h"
#include "pipeline/ConnectPool.h"
#include "platform/Prompt.h"
#include "support/TestEnv.h"
#include "tools/boardsim/BoardSimDongle.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <cstdlib>

using boardsim::CDongleSim;
using boardsim::DONGLEDESC;
using boardsim::DONGLEFAULT;
using boardsim::DongleFault;

namespace {
const int kCom = 71;  // the first extra port

// The program clock at ten times real speed for the dongle's list waits.
class CFastClock {
public:
    CFastClock() : m_cClock(FakeClockStart()) {
        Plat_SetClock(&m_cClock);
        m_cThread = std::thread([this] {
            while (m_bRun) {
                m_cClock.Advance(10);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~CFastClock() {
        m_bRun = false;
        m_cThread.join();
        Plat_SetClock(nullptr);
    }
private:
    CFakeClock m_cClock;
    std::atomic<bool> m_bRun{true};
    std::thread m_cThread;
};

DONGLEDESC Dongle(std::initializer_list<const char*> nodes, bool oldModule) {
    DONGLEDESC d = *boardsim::FindDongleFamily(oldModule ? "dongle-old" : "dongle");
    for (const char* n : nodes) EXPECT_EQ(boardsim::AddDongleNode(d, n), 0) << n;
    d.touchIntervalMs = 20;
    return d;
}

class WirelessDongle : public ::testing::Test {
protected:
    void SetUp() override {
        ResetServerConfig();
        // A configuration folder with lang.dat, so every text differs.
        env.UseInProcess();
        CreateServerConfigIfMissing();
        ASSERT_EQ(SetConfigDirPath(), 0);
        ASSERT_NE(GetLangStr(123), GetLangStr(124));
        for (int i = 0; i < MAX_BOARD_NUM; ++i) g_cPool.Slot[i] = -1;
        g_cPool.m_nTotalNum = 0;
        g_cWireless.CloseCom();
        g_cWireless.ResetDongle();
        g_stCfgCommon.needconnect = 0;
        g_nTotalConnectNum = 1;
        g_gui_bPageOpen = 0;
        Plat_SetPrompt(&m_cPrompt);
        Wireless_SetNodes(nullptr);
    }
    void TearDown() override {
        if (g_cWireless.InSetup()) g_cWireless.QuitSet();
        g_cWireless.CloseCom();
        g_cWireless.ResetDongle();
        unsetenv("TOUCHHUB_EXTRA_SERIAL");
        Plat_SetPrompt(nullptr);
        g_gui_bPageOpen = 0;
    }
    // The dongle found and put into set-up mode, as the launcher's timer does.
    void StartAndEnterSetup(CDongleSim& sim) {
        ASSERT_EQ(sim.Start(), 0);
        setenv("TOUCHHUB_EXTRA_SERIAL", sim.Path().c_str(), 1);
        CFastClock fast;
        int found = 0;
        for (int i = 0; i < 3 && found != 1; ++i) found = g_cWireless.CheckIfSupportRF(kCom);
        ASSERT_EQ(found, 1);
        g_cWireless.StartSet();
        ASSERT_EQ(g_cWireless.InSetup(), 1);
    }
    CTestEnv env;
    CRecordingPrompt m_cPrompt;
};
}  // namespace

TEST_F(WirelessDongle, UnbindTheBoundBoardAndBindTheCheckedOne) {
    CDongleSim sim(Dongle({"ir", "em:unbound"}, false));
    StartAndEnterSetup(sim);
    SetWirelessDlg w;
    g_gui_bPageOpen = 1;
    w.show();
    w.ShowInitialNodeInfo();
    ASSERT_EQ(w.Rows().size(), 2u);
    EXPECT_TRUE(w.Rows()[0].pRadio->isChecked());
    EXPECT_FALSE(w.Rows()[1].pRadio->isChecked());
    w.Rows()[1].pRadio->click();
    EXPECT_FALSE(w.Rows()[0].pRadio->isChecked());
    w.Rows()[1].pEdit->setText("Room 12");
    sim.ClearHostBytes();
    {
        CFastClock fast;
        EXPECT_EQ(w.DealWithBind(), 0);
    }
    EXPECT_EQ(sim.Unbinds(), 1);
    EXPECT_EQ(sim.Binds(), 1);
    EXPECT_EQ(w.m_labStatus->text(), FormatOkText(GetLangStr(123)));
    {
        CFastClock fast;
        w.UpdateNodeList();
    }
    ASSERT_EQ(w.Rows().size(), 2u);
    EXPECT_TRUE(w.Rows()[0].pRadio->text().endsWith(", Room 12")) << w.Rows()[0].pRadio->text().toStdString();
    EXPECT_EQ(w.BoundRows(), 1);
    // Esc: the page closes and the dongle leaves the set-up mode.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&w, &esc);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(g_gui_bPageOpen, 0);
    EXPECT_EQ(g_cWireless.InSetup(), 0);
}

TEST_F(WirelessDongle, ARefusedBindIs124) {
    CDongleSim sim(Dongle({"ir", "em:unbound"}, false));
    StartAndEnterSetup(sim);
    SetWirelessDlg w;
    w.ShowInitialNodeInfo();
    ASSERT_EQ(w.Rows().size(), 2u);
    sim.AddFault(DONGLEFAULT{DongleFault::BindZero, 0, -1});
    w.Rows()[0].pEdit->setText("renamed");
    {
        CFastClock fast;
        EXPECT_EQ(w.DealWithBind(), -1);
    }
    EXPECT_EQ(w.m_labStatus->text(), FormatErrorText(GetLangStr(124)));
    EXPECT_TRUE(w.Rows()[0].pEdit->text().isEmpty());
    EXPECT_FALSE(w.m_pRemoveTimer->isActive());
}

TEST_F(WirelessDongle, OldModuleTakesOneCheckedBoard) {
    CDongleSim sim(Dongle({"ir", "em"}, true));
    StartAndEnterSetup(sim);
    SetWirelessDlg w;
    w.ShowInitialNodeInfo();
    ASSERT_EQ(w.BoundRows(), 2);
    sim.ClearHostBytes();
    EXPECT_EQ(w.DealWithBind(), 1);
    ASSERT_EQ(m_cPrompt.Entries().size(), 1u);
    EXPECT_EQ(m_cPrompt.Entries()[0].text, GetLangStr(533));
    EXPECT_TRUE(sim.HostBytes().empty());
    EXPECT_EQ(sim.Binds() + sim.Unbinds(), 0);
}
