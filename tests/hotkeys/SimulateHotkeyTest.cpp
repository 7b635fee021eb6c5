// The hotkey simulation dialog: what is sent, the status and its timer.
#include "PagesFixture.h"
#include "calibration/SimulateHotkey.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {
QString GuiLog() {
    char dir[400];
    Log_GetFolder(dir, sizeof(dir));
    CloseLogFiles();
    return ReadTextFile(QString::fromLocal8Bit(dir) + "/debug_gui.txt");
}
}  // namespace

TEST_F(PagesTest, SimulateHotkeySendsOnlyTwoNumbers) {
    g_nDebugLevel = 6;
    SimulateHotkey dlg;
    dlg.show();
    struct CASE {
        const char *solution, *key;
        int result;
    } cases[] = {{"", "3", -1}, {"abc", "3", -1}, {"2", "", -1}, {"2", "x", -1}, {"12", "4", 0}};
    // The refused rows come first, so the empty status and the idle timer are checked before any
    // send could have set them.
    for (const CASE& c : cases) {
        dlg.leHotkeySolution->setText(c.solution);
        dlg.leKeyNo->setText(c.key);
        EXPECT_EQ(dlg.DealWithSend(), c.result) << c.solution << "/" << c.key;
        EXPECT_EQ(dlg.statusLabel->text().isEmpty(), c.result != 0);
        EXPECT_EQ(dlg.statusTimer->isActive(), c.result == 0);
    }
    Shot(dlg, "simulate_hotkey_sent.png");
    const QString log = GuiLog();
    EXPECT_TRUE(log.contains("SimulateKeyPress nSolutionID == 12, nKeyNo == 4"));
    // The search text leaves out the numbers, so a count of 1 also shows that the four refused
    // rows logged no key press.
    EXPECT_EQ(log.count("SimulateKeyPress nSolutionID"), 1);
    // A second send restarts the 5 s timer; the inputs stay until it fires.
    dlg.statusTimer->start(100);
    dlg.sendButton->click();
    // The timer was just set to 100 ms, so more than 4000 ms left can only come from the new send;
    // the gap to 5000 allows for a slow run.
    EXPECT_GT(dlg.statusTimer->remainingTime(), 4000);
    EXPECT_EQ(dlg.leKeyNo->text(), "4");
    // Called directly, so the test need not wait for the timer to fire.
    dlg.ClearStatusText();
    EXPECT_TRUE(dlg.statusLabel->text().isEmpty());
    EXPECT_TRUE(dlg.leHotkeySolution->text().isEmpty());
    EXPECT_TRUE(dlg.leKeyNo->text().isEmpty());
    EXPECT_FALSE(dlg.statusTimer->isActive());
    // SetUp left this at 0; setting it to 1 makes the 0 below prove that quitting resets it.
    g_gui_bPageOpen = 1;
    dlg.quitButton->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(g_gui_bPageOpen, 0);
}
