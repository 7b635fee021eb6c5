// The capacitive sensitivity page against the simulated "cap" board: the
// page queues each command, the board's read thread (its rounds on a fake
// clock) sends it, and the page's poll sees it taken: commands 1 and 3 reach
// the board as block 0xA1, command 2 stores the sensitivity in its flash.
// A board that is gone leaves the command pending and the page shows 546 at
// the time-out.
#include "store/ConfigAccess.h"
#include "store/Folders.h"
#include "app/Startup.h"
#include "gui/GuiHelpers.h"
#include "app/RiduDodizOvor.h"
#include "store/ServerConfig.h"
#include "store/Version.h"
#include "devicedialogs/SetCapSensitivity.h"
#include "devices/CapHidRequest.h"
#include "devices/HidCommands.h"
#include "devices/HidFlash.h"
#include "devices/LxCcdCapHid.h"
#include "pipeline/ConnectPool.h"
#include "platform/Clock.h"
#include "platform/HidSim.h"
#include "tools/boardsim/BoardSimCcdCap.h"
#include "support/TestEnv.h"
#include "tools/boardsim/BoardSimHid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>

namespace {
// Runs the page and the board's thread function in one thread: the test calls each round itself,
// so it decides whether a poll sees the command pending or taken.
class CapBoard : public ::testing::Test {
protected:
    void SetUp() override {
        Pool_ResetForTest();
        ResetServerConfig();
        env.UseInProcess();
        CreateServerConfigIfMissing();
        ASSERT_EQ(SetConfigDirPath(), 0);
        ASSERT_EQ(Startup_LoadSettings(), 0);
        // 0 means that no command is waiting. A value left by another test would look like a
        // command to the first round.
        g_com_nCapSetLMDStatus = 0;
        g_gui_bPageOpen = 0;
        // The fake clock gets its start value before it is installed, and it is installed before a
        // board exists, so the board's rounds see this clock only.
        clock.Set(1000000);
        Plat_SetClock(&clock);
        Plat_SetHid(&sim);
        HID_ResetDevTables();
    }
    void TearDown() override {
        // Reached with an open handle when an assertion ended the test before CCDCAP_ThreadEnd.
        // Handle and board go first, while the simulated HID layer they belong to is still
        // installed.
        if (t.dev.IsOpen()) t.dev.CloseHID();
        if (board) board->Unplug();
        Plat_SetHid(nullptr);
        Plat_SetClock(nullptr);
        HID_ResetDevTables();
        g_com_nCapSetLMDStatus = 0;
        Pool_ResetForTest();
        ResetServerConfig();
    }
    // The board plugged, in pool slot 0 with the sub-type that sets the page mode.
    void Plug(int subType) {
        boardsim::BOARDDESC d = *boardsim::FindFamily("cap");
        board = std::make_unique<boardsim::CSimHidBoard>(d, "cap");
        // The board has to be plugged into the simulation before the thread begins, because its
        // path goes into the pool entry below.
        ASSERT_EQ(board->Plug(sim), 0);
        boardsim::CcdCapSetHeartBeatMs(board->Engine(), 0);
        CONNECTINFO c;
        memset(&c, 0, sizeof(c));
        c.comNo = 601;
        c.boardType = BOARDTYPE_CAP;
        c.subType = subType;
        c.handshakeId = static_cast<int>(d.handshakeId);
        // The simulated board's own path, so that the pool entry leads to this device.
        snprintf(c.sDeviceName, sizeof(c.sDeviceName), "%s", board->Path().c_str());
        HOTKEYINFO h;
        memset(&h, 0, sizeof(h));
        FREQINFO f;
        memset(&f, 0, sizeof(f));
        g_cPool.AddToPool(c, h, f);
        seq = g_cPool.GetSeqByComNo(601);
        // The page takes its mode from the sub-type in slot 0, so the board must have landed there
        // and not in a later slot.
        ASSERT_EQ(seq, 0);
        // Prepares the thread's state without running its loop; a command stays pending until the
        // test calls CCDCAP_ThreadRound.
        ASSERT_EQ(CAPHID_ThreadBegin(t, &g_cPool.ConInfo[seq], false), 0);
    }
    CTestEnv env;
    CFakeClock clock;
    CHidSimBackend sim;
    std::unique_ptr<boardsim::CSimHidBoard> board;
    CCDCAPTHREAD t;
    int seq = -1;
};
}  // namespace

// Follows each command through its three stations: the click queues it, one thread round sends it
// and frees the queue, and the next poll reports success and stops its timer.
TEST_F(CapBoard, TheThreeCommandsReachTheBoard) {
    Plug(0);
    SetCapSensitivity w;
    g_gui_bPageOpen = 1;
    w.show();
    // The poll slots are called through member pointers, so the test need not wait for the page's
    // timers.
    const struct {
        QPushButton* button;
        int cmd;
        void (SetCapSensitivity::*poll)();
    } cases[] = {
        {w.okButton, 1, &SetCapSensitivity::SloTQueryTimerOut1},
        {w.defaultButton, 3, &SetCapSensitivity::SloTQueryTimerOut3},
        {w.saveButton, 2, &SetCapSensitivity::SloTQueryTimerOut2},
    };
    for (const auto& c : cases) {
        // Gives 121, 123 and 122 for the commands 1, 3 and 2, so a block left over from the
        // previous command cannot match by chance.
        w.capSenSlider->setValue(120 + c.cmd);
        c.button->click();
        // Read after the click because Default moves the slider itself; the board must get the
        // value the page shows then, not the 123 set above.
        const int sent = w.capSenSlider->value();
        EXPECT_EQ(CAPHID_GetCmdType(), c.cmd);
        (w.*c.poll)();
        EXPECT_EQ(w.statusLabel->text(), FormatOkText(GetLangStr(c.cmd == 3 ? 729 : 728)));  // still pending
        ASSERT_EQ(CCDCAP_ThreadRound(t), 0);
        EXPECT_EQ(CAPHID_GetCmdType(), 0) << c.cmd;
        (w.*c.poll)();
        EXPECT_EQ(w.statusLabel->text(), FormatOkText(GetLangStr(kTextSucceeded))) << c.cmd;
        // The timers are indexed from 0, so command 1 uses timer 0.
        EXPECT_FALSE(w.m_apQueryTimer[c.cmd - 1]->isActive());
        EXPECT_EQ(CAPHID_GetCmdResult(), 0) << c.cmd;
        const std::vector<uint8_t> block = board->Engine().Block(HIDFLASH_CAPLMD);
        // Checked before the first two bytes are used: byte 0 is the command and byte 1 the
        // sensitivity.
        ASSERT_GE(block.size(), 2u);
        EXPECT_EQ(block[0], c.cmd) << c.cmd;
        EXPECT_EQ(block[1], sent) << c.cmd;
    }
    CCDCAP_ThreadEnd(t, false);
}

// The thread is ended and the board unplugged before the click, so no round can take the command
// and only the time-out can end the wait.
TEST_F(CapBoard, ABoardGoneGives546AtTheTimeOut) {
    Plug(1);
    SetCapSensitivity w;
    EXPECT_EQ(w.PageMode(), 1);
    CCDCAP_ThreadEnd(t, false);
    board->Unplug();
    // Index 1 belongs to command 2. Poll and time-out are shortened before the click, which starts
    // the timers with these values.
    w.m_anPollMs[1] = 5;
    w.m_anTimeoutMs[1] = 80;
    w.saveButton->click();
    // Measures real time, not the fake clock, since the page's timers run on the event loop. After
    // 3 seconds the loop gives up and the next expectation reports what the label shows.
    QElapsedTimer e;
    e.start();
    while (w.statusLabel->text() != FormatErrorText(GetLangStr(kTextFailed)) && e.elapsed() < 3000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(w.statusLabel->text(), FormatErrorText(GetLangStr(kTextFailed)));
    EXPECT_EQ(CAPHID_GetCmdType(), 2);  // nobody took it
    // While a command waits the two other buttons are off; the time-out has to give them back.
    EXPECT_TRUE(w.okButton->isEnabled());
    EXPECT_TRUE(w.defaultButton->isEnabled());
}
