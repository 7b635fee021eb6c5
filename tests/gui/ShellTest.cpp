// The shell on Qt's offscreen platform: the tray menus over the settings and
// the pool, the icons, the page launchers and their one-page rule, the About
// text, the display and device changes, the board event receiver, the
// calibration reminder and the companion hand-over against a fake companion
// window on the bus.
#include "store/ConfigAccess.h"
#include "boardservices/ScanControl.h"
#include "store/Folders.h"
#include "gui/GuiHelpers.h"
#include "app/GuiInit.h"
#include "app/MainWindow.h"
#include "gui/PageFactory.h"
#include "gui/PopupWidgets.h"
#include "app/RiduDodizOvor.h"
#include "store/ServerConfig.h"
#include "app/Startup.h"
#include "store/Version.h"
#include "devices/DeviceScan.h"
#include "devices/HidCommands.h"
#include "store/AboutData.h"
#include "pipeline/AppBridge.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PipelineSetup.h"
#include "pipeline/PubCom.h"
#include "pipeline/Screens.h"
#include "platform/DeviceMonitor.h"
#include "platform/Process.h"
#include "platform/Prompt.h"
#include "platform/Screens.h"
#include "platform/WmBus.h"
#include "support/TestEnv.h"

#include <QAction>
#include <QCursor>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {
// The do-while makes at least one pass, so Pump(0) still drains what is already queued.
// DeferredDelete is sent explicitly because processEvents() leaves objects released with
// deleteLater() alive when no event loop is running; without that line the checks that wait for a
// QPointer to turn null would time out.
void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (t.elapsed() < ms);
}

// Runs the event loop until the condition holds, at most ms.
bool PumpUntil(const std::function<bool()>& cond, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms) Pump(5);
    // The condition is evaluated once more after the loop, so one that turned true during the last
    // slice still counts. It can therefore run again after it has already held and must not have
    // side effects.
    return cond();
}

// Fixture that puts the process-wide state into a known shape and swaps the platform hooks for
// fakes. A test body then builds its own window on the stack, which is destroyed before TearDown
// runs. The fakes are members, so they outlive that window but not the fixture.
class Shell : public ::testing::Test {
protected:
    // A fresh program state with the factory settings.
    void LoadSettings() {
        // The environment is prepared first, because the settings file is created and read inside
        // it. A failed ASSERT returns only from this helper, not from the function that called it.
        // The menu table calls it again per row to drop the settings changed by the row before.
        env.UseInProcess();
        CreateServerConfigIfMissing();
        ASSERT_EQ(SetConfigDirPath(), 0);
        GetDriverVersion(g_szDriverVersion);
        GuiInit();
        ASSERT_EQ(Startup_LoadSettings(), 0);
    }
    void SetUp() override {
        LoadSettings();
        settings = QFile::encodeName(env.UserConfigDir() + "/serverconfig.dat");
        // The fakes have to be in place before a test constructs its window: the window already
        // uses the device monitor from its constructor on, as the device arrival test checks.
        Plat_SetPrompt(&prompt);
        Plat_SetDeviceMonitor(&monitor);
        Plat_SetProcess(&process);
        Plat_SetScreens(&screens);
        Pool_ResetForTest();
        // These globals live as long as the process, so a value left by one test would otherwise
        // reach the next one run in the same process.
        otherboardtype = 0;
        g_nOEMDeviceType = 0;
        g_nTouchMode = 1;
        g_gui_bPageOpen = 0;
        g_gui_nRemoteDiagnoseRunning = 0;
        g_gui_nBurnPageMode = 0;
        g_gui_nIsScanning = 0;
        gui_seqNo = 0;
        gui_WidgetType = -1;
        g_gui_nPriScreenIndex = 0;
        g_stWbHskInfo.deviceType = 0;
        g_stWbHskInfo.supportMode = 0;
        // Comes after Plat_SetScreens so that the screen information is taken from the fixed
        // 1920x1080 screen and not from the real platform.
        Pub_FreshScreenInfo();
    }
    void TearDown() override {
        // Events still queued are handled while the fakes and the pool are in place. Only after
        // that are the hooks taken away.
        Pump(0);
        Pub_StopScanThreadsLeft();  // the companion's "no board" answer starts scanning
        // Some tests leave this pointing at their window, a local of the test body that no longer
        // exists at this point.
        g_pMainWindow = nullptr;
        Pool_ResetForTest();
        Gui_SetPageFactory(nullptr);
        // The hooks hold addresses of fixture members, which are destroyed right after TearDown.
        // They have to be cleared here so that nothing reaches a dead object later.
        Plat_SetPrompt(nullptr);
        Plat_SetDeviceMonitor(nullptr);
        Plat_SetProcess(nullptr);
        Plat_SetScreens(nullptr);
        g_gui_warningBox.reset();
        g_gui_updateMsgBox.reset();
        g_gui_aboutMsgBox.reset();
        g_gui_versionMsgBox.reset();
        g_gui_bPageOpen = 0;
        Wm_ShutdownPosts();
    }
    // A board in the next free slot.
    int AddBoard(int comNo, int boardType, const char* sn = "SN0", int calibrated = 1) {
        // Adds a zeroed record with just the number, type and serial number filled in, then looks
        // the slot up again by comNo. The numbers used within one test should therefore differ.
        // Returns the slot, or -1 when the pool does not take the board.
        CONNECTINFO c;
        memset(&c, 0, sizeof(c));
        c.comNo = comNo;
        c.boardType = boardType;
        snprintf(c.SN, sizeof(c.SN), "%s", sn);
        HOTKEYINFO h;
        memset(&h, 0, sizeof(h));
        FREQINFO f;
        memset(&f, 0, sizeof(f));
        if (g_cPool.AddToPool(c, h, f) != 0) return -1;
        const int seq = g_cPool.GetSeqByComNo(comNo);
        // Written after the board is added because the slot is not known earlier. The default of 1
        // keeps the calibration reminder out of tests that are about something else.
        g_cPool.CalInfo[seq].IsCalibrateOK = calibrated;
        return seq;
    }
    // Declared first, so it is constructed before the other members and destroyed after them.
    CTestEnv env;
    QByteArray settings;
    CRecordingPrompt prompt;
    CFakeDeviceMonitor monitor;
    CRecordingProcess process;
    // The list holds one rectangle per screen as x, y, width, height. The number after it is the
    // index of the main screen in that list.
    CFixedScreens screens{{{0, 0, 1920, 1080}}, 0};
};

// The menu as names: entries by their action's name, separators as "sep".
QString MenuOf(const MainWindow& w) {
    QStringList out;
    for (QAction* a : w.TrayMenu()->actions()) {
        // The settings entry carries the object name "settingsAction", by which another test looks
        // it up with findChild, so it is shortened here to match the tables. An action without an
        // object name would show up as two spaces in a row.
        if (a->isSeparator()) out << "sep";
        else out << (a->objectName() == "settingsAction" ? QStringLiteral("settings") : a->objectName());
    }
    return out.join(' ');
}

// One row of the menu table. setup changes the globals after the settings were loaded afresh,
// boardTypes fills the pool slots in order, and menu is compared with the text MenuOf builds.
struct MENUCASE {
    const char* name;
    std::function<void()> setup;
    std::vector<int> boardTypes;
    const char* menu;
    const char* icon;
};
}  // namespace

TEST_F(Shell, MenusFollowTheSettingsAndTheBoards) {
    // The lambdas are only stored here; each runs later, in its own row. Pairs of rows pin down
    // what a choice depends on: type 15 in slot 0 brings the capSen entry, while types 0 and 15 in
    // slots 0 and 1 do not, so the first slot decides. Likewise multiirtest adds its entry for
    // types 8 and 7 but not for type 0.
    const MENUCASE cases[] = {
        {"no board", [] {}, {}, "sep remoteDiagnose sep settings sep about quit", ":/images/iconerror.png"},
        {"IR board", [] {}, {0}, "calibrate sep remoteDiagnose sep settings sep about quit", ":/images/iconok.png"},
        {"EM board", [] {}, {1}, "calibrate sep remoteDiagnose sep settings sep about quit", ":/images/iconok.png"},
        {"multi-IR board with its test", [] { g_stCfgCommon.multiirtest = 1; }, {8},
         "calibrate sep multiIRTest sep remoteDiagnose sep settings sep about quit", ":/images/iconok.png"},
        {"EM+IR board with the multi-IR test", [] { g_stCfgCommon.multiirtest = 1; }, {7},
         "calibrate sep multiIRTest sep remoteDiagnose sep settings sep about quit", ":/images/iconok.png"},
        {"IR board, multi-IR test on", [] { g_stCfgCommon.multiirtest = 1; }, {0},
         "calibrate sep remoteDiagnose sep settings sep about quit", ":/images/iconok.png"},
        {"capacitive board in slot 0", [] { g_stCfgCapParam.sensivity = 1; }, {15},
         "calibrate sep remoteDiagnose sep settings sep capSen sep about quit", ":/images/iconok.png"},
        {"capacitive board in slot 1", [] { g_stCfgCapParam.sensivity = 1; }, {0, 15},
         "calibrate sep remoteDiagnose sep settings sep about quit", ":/images/iconok.png"},
        {"partner edition", [] { g_stCfgCommon.manufacture = 10; g_stCfgCommon.oemsoftware = 1; }, {1},
         "calibrate sep remoteDiagnose sep settings sep about quit", ":/images/iconok.png"},
        {"writeflash mode, no board", [] { g_stCfgCommon.writeflash = 1; }, {},
         "burnBoardInfo sep sep remoteDiagnose sep settings sep about quit", ":/images/iconerror.png"},
        {"writeflash mode, board", [] { g_stCfgCommon.writeflash = 1; }, {0},
         "burnBoardInfo sep calibrate sep remoteDiagnose sep settings sep about quit", ":/images/iconok.png"},
        {"edition 17", [] { g_stCfgCommon.manufacture = 17; }, {0}, "calibrate sep about quit", ":/images/VNK_OK.png"},
        {"edition 17, no board", [] { g_stCfgCommon.manufacture = 17; }, {}, "sep about quit",
         ":/images/VNK_Error.png"},
        {"edition 22", [] { g_stCfgCommon.manufacture = 22; }, {}, "sep remoteDiagnose sep settings sep about quit",
         ":/images/CorvelaDisconnect.png"},
        {"dual boards", [] { g_stCfgCommon.DUAL = 3; }, {0, 0},
         "leftCalibrate sep rightCalibrate sep remoteDiagnose sep settings sep about quit", ":/images/iconok.png"},
        {"OEM frame", [] { g_nOEMDeviceType = 1; }, {0}, "sep remoteDiagnose sep settings sep about quit",
         ":/images/iconok.png"},
        {"other maker's frame", [] { g_stCfgCommon.supportotherbrd = 1; otherboardtype = 1; }, {0},
         "sep remoteDiagnose sep settings sep about quit", ":/images/otherbrd.png"},
        {"touch switched off", [] { g_nEnableTouch = 0; }, {0},
         "calibrate sep remoteDiagnose sep settings sep about quit", ":/images/disable.png"},
        {"all pages", [] {
             g_stCfgNoDriverCalibrate.showmenu = 1; g_stCfgCommon.hotkeytestpage = 1; g_stCfgUpdate.enableupdate = 1;
             g_stCfgCommon.simulatehotkey = 1; g_stCfgCommon.lineartest = 1; g_stCfgLightTest.lighttest = 1;
             g_stCfgAP.showmenu = 2; }, {0},
         "calibrate noDriverCalibrate sep hotkeyTest sep checkUpdate sep simulateHotkey sep linearTest sep lightTest "
         "sep remoteDiagnose sep settings sep ap sep about quit", ":/images/iconok.png"},
        {"all pages, no board", [] {
             // Nearly the same switches as in the row above, but with an empty pool: the
             // calibration, hotkey and linearity entries drop out, while the update, light test
             // and ap entries stay. multiIRTest appears here without a board. With config at 0 the
             // expected menu has no settings entry.
             g_stCfgNoDriverCalibrate.showmenu = 1; g_stCfgCommon.hotkeytestpage = 1; g_stCfgUpdate.enableupdate = 1;
             g_stCfgCommon.simulatehotkey = 1; g_stCfgCommon.lineartest = 1; g_stCfgLightTest.lighttest = 1;
             g_stCfgAP.showmenu = 1; g_stCfgCommon.multiirtest = 1; g_stCfgCommon.config = 0; }, {},
         "sep checkUpdate sep remoteDiagnose sep multiIRTest sep lightTest sep ap sep about quit",
         ":/images/iconerror.png"},
    };
    for (const MENUCASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the setup of the row before. otherboardtype and g_nOEMDeviceType are set back by
        // hand, and all of this has to happen before c.setup(), which may change the same values.
        LoadSettings();
        Pool_ResetForTest();
        otherboardtype = 0;
        g_nOEMDeviceType = 0;
        c.setup();
        // Built after setup so that the constructor already sees the settings of this row.
        RiduDodizOvor w;
        // Numbers count up from 601, so a row with boardTypes {0, 15} gets board 601 of type 0 and
        // board 602 of type 15.
        int comNo = 601;
        for (int t : c.boardTypes) ASSERT_GE(AddBoard(comNo++, t), 0);
        Gui_UpdateMenu();  // without g_pMainWindow: nothing
        g_pMainWindow = &w;
        Gui_UpdateMenu();
        EXPECT_EQ(MenuOf(w), QString::fromLatin1(c.menu));
        EXPECT_EQ(w.IconName(), QString::fromLatin1(c.icon));
        EXPECT_FALSE(QIcon(w.IconName()).isNull());
        // The tooltip goes by the pool alone: text 171 without a board and 139 with one, also in
        // the rows where the icon shows touch switched off or another maker's frame.
        EXPECT_EQ(w.TrayIcon()->toolTip(), GetLangStr(c.boardTypes.empty() ? 171 : 139));
        EXPECT_EQ(w.TrayIcon()->contextMenu(), w.TrayMenu());
        // Cleared before the window goes out of scope at the end of the row, so the global does
        // not point at a destroyed window while the next row sets up.
        g_pMainWindow = nullptr;
        Pool_ResetForTest();
    }
    // Checked once for the whole table: building a menu in none of these configurations may raise
    // a message box.
    EXPECT_TRUE(prompt.Entries().empty());
}

TEST_F(Shell, TitleOfThePartnerEditionAndStartInTheDisconnectedState) {
    g_stCfgCommon.manufacture = 10;
    g_stCfgCommon.oemsoftware = 1;
    RiduDodizOvor w;
    EXPECT_EQ(w.windowTitle(), "Slatix");
    EXPECT_EQ(w.IconName(), ":/images/iconerror.png");
    // manufacture stays at 10 for both windows, so the different title comes from oemsoftware
    // alone. A second window is needed because the first one got its title at construction.
    g_stCfgCommon.oemsoftware = 0;
    RiduDodizOvor w2;
    EXPECT_EQ(w2.windowTitle(), "VXO-Tablo");
}

TEST_F(Shell, MenuKeepsAboutAndQuitWhenAPoolSlotIsMissing) {
    RiduDodizOvor w;
    AddBoard(601, 8);
    g_stCfgCommon.multiirtest = 1;
    // The pool now claims two boards although one slot is in use, so a walk over the count meets a
    // board it cannot find. The rebuild has to get past that and still append the entries after
    // it, down to about and quit.
    g_cPool.m_nTotalNum = 2;  // counted, but only one used slot
    w.SetQicon();
    EXPECT_EQ(MenuOf(w), "calibrate sep multiIRTest sep remoteDiagnose sep settings sep about quit");
    // Brings the count back in line with the one used slot before the pool is reset.
    g_cPool.m_nTotalNum = 1;
}

TEST_F(Shell, RebuildReleasesOldActionsButKeepsTheFirstSettingsAction) {
    RiduDodizOvor w;
    // A QPointer turns null when its object is destroyed, which makes the release of the old
    // action visible without touching freed memory.
    QPointer<QAction> oldAbout = w.aboutAction;
    QAction* first = w.findChild<QAction*>("settingsAction");
    ASSERT_NE(first, nullptr);
    w.SetDisconnectQicon();
    w.SetDisconnectQicon();
    // The old action goes away only once the event loop runs, so the check has to pump.
    EXPECT_TRUE(PumpUntil([&] { return oldAbout.isNull(); }));
    EXPECT_EQ(w.findChild<QAction*>("settingsAction"), first);
    // After the rebuild the member refers to a newer action than the one findChild returns, so
    // code that needs the constructor's action cannot go through w.settingsAction.
    EXPECT_NE(w.settingsAction, first);
    // The settings notification still reaches the constructor's action and opens the settings.
    CAllPagesFactory pages;
    Gui_SetPageFactory(&pages);
    g_pMainWindow = &w;
    Gui_ConnectPubCom(g_pMainWindow);
    g_cPubCom.PostTriggeredToSetconfigAction();
    EXPECT_TRUE(PumpUntil([&] { return !w.setConfig.isNull(); }));
    EXPECT_EQ(g_gui_bPageOpen, 1);
    // g_cPubCom is global and outlives the window. This call cuts only connections whose receiver
    // is the window; SignalTriggered also leads to another object, the settings action, so the
    // next line cuts that signal for all its receivers.
    QObject::disconnect(&g_cPubCom, nullptr, &w, nullptr);
    QObject::disconnect(&g_cPubCom, &PUBComClass::SignalTriggered, nullptr, nullptr);
}

TEST_F(Shell, TogglesChangeTheirTextAndTheTouchIcon) {
    RiduDodizOvor w;
    AddBoard(601, 0);
    w.SetQicon();
    EXPECT_EQ(w.IconName(), ":/images/iconok.png");
    // Relies on the loaded settings having touch enabled: the first call brings g_nEnableTouch to
    // 0, the second switches it back and the normal icon returns.
    w.DealWithTouchSupport();
    EXPECT_EQ(g_nEnableTouch, 0);
    EXPECT_EQ(w.IconName(), ":/images/disable.png");
    EXPECT_EQ(w.touchSupportAction->text(), GetLangStr(603));
    w.DealWithTouchSupport();
    EXPECT_EQ(w.IconName(), ":/images/iconok.png");
    // The starting value comes from the settings, so the expectations are derived from it instead
    // of assuming on or off.
    const int mt = g_nEnableMT;
    w.DealWithMTOptions();
    EXPECT_EQ(g_nEnableMT, mt == 1 ? 0 : 1);
    EXPECT_EQ(w.mtOptionsAction->text(), GetLangStr(g_nEnableMT == 1 ? 501 : 500));
    // Starts from a known mode, as the toggle depends on the current one: 0 goes to 2, and 2 goes
    // to 1. The value is global and is put back to 0 at the end.
    g_nAppPenMode = 0;
    w.DealWithDoubleSinglePen();
    EXPECT_EQ(g_nAppPenMode.load(), 2);
    EXPECT_EQ(w.doubleSinglePenAction->text(), GetLangStr(212));
    w.DealWithDoubleSinglePen();
    EXPECT_EQ(g_nAppPenMode.load(), 1);
    g_nAppPenMode = 0;
}

TEST_F(Shell, TrayMenuOpensBesideTheIconOrInsideTheScreen) {
    g_nMainScreenX = 1920;
    g_nMainScreenY = 1080;
    // Each row is icon position, menu size and expected position. At 1900 the menu would end at
    // 1900 + 20 + 200 = 2120, beyond 1920, so it goes to 1900 - 200 - 10 = 1690; downwards 1060 -
    // 300 - 10 = 750. At 1700 it ends at exactly 1920 and still fits, while 1701 gives 1921 and
    // flips to 1491.
    struct { int x, y, w, h, ex, ey; } cases[] = {
        {100, 100, 200, 300, 120, 120},
        {1900, 1060, 200, 300, 1690, 750},   // bottom-right corner: left of and above the icon
        {1700, 760, 200, 300, 1720, 780},    // exactly at the limit: still right and below
        {1701, 761, 200, 300, 1491, 451},
    };
    for (const auto& c : cases) {
        int x = 0, y = 0;
        Gui_TrayMenuPos(c.x, c.y, c.w, c.h, &x, &y);
        EXPECT_EQ(x, c.ex) << c.x;
        EXPECT_EQ(y, c.ey) << c.y;
    }
}

TEST_F(Shell, OnePageAtATime) {
    RiduDodizOvor w;
    // A page that cannot be created: nothing opens and the flag stays clear.
    struct CNoPages : IPageFactory {
        // Refuses whatever page is asked for, so a launcher has to cope with getting none and must
        // not leave the page flag set.
        bool MayCreate(const char*) override { return false; }
    } none;
    Gui_SetPageFactory(&none);
    w.MultiIRTestDialog();
    EXPECT_TRUE(w.multiIRTest.isNull());
    EXPECT_EQ(g_gui_bPageOpen, 0);

    CAllPagesFactory pages;
    Gui_SetPageFactory(&pages);
    w.MultiIRTestDialog();
    ASSERT_FALSE(w.multiIRTest.isNull());
    EXPECT_EQ(g_gui_bPageOpen, 1);
    EXPECT_EQ(gui_WidgetType, 6);
    // Kept to tell two things apart later: that a refused launcher leaves this very page in place,
    // and that a permitted one destroys it.
    QPointer<MultiIRTest> multi = w.multiIRTest;
    // Every launcher that honours the flag does nothing now.
    w.SetConfigDialog();
    w.DealWithSetAP();
    w.RemoteDiagnoseDialog();
    w.MultiIRTestDialog();
    w.CheckUpdate();
    EXPECT_TRUE(w.setConfig.isNull());
    EXPECT_TRUE(w.setAP.isNull());
    EXPECT_TRUE(w.remoteDiagnose.isNull());
    EXPECT_TRUE(w.updateDialog.isNull());
    EXPECT_EQ(w.multiIRTest, multi);
    // A refused launcher must not leave traces either: marking remote diagnosis as running would
    // suppress the calibration reminder although no such page is open.
    EXPECT_EQ(g_gui_nRemoteDiagnoseRunning, 0);
    // Still 1 after five more launcher calls, so they turned back before asking the factory for a
    // page.
    EXPECT_EQ(pages.m_nCreated, 1);
    // The page's 1 ms timer disconnects the boards after it shows.
    EXPECT_TRUE(PumpUntil([&] { return !w.multiIRDisconnectTimer->isActive(); }));

    // Closed: the next launcher opens its page; a new page replaces the old one.
    g_gui_bPageOpen = 0;
    w.RemoteDiagnoseDialog();
    EXPECT_FALSE(w.remoteDiagnose.isNull());
    EXPECT_EQ(g_gui_nRemoteDiagnoseRunning, 1);
    g_gui_bPageOpen = 0;
    w.MultiIRTestDialog();
    EXPECT_TRUE(PumpUntil([&] { return multi.isNull(); }));  // the replaced page is released
    EXPECT_FALSE(w.multiIRTest.isNull());
    // About honours the flag, sets it while it runs and clears it afterwards.
    g_gui_bPageOpen = 1;
    w.About();
    EXPECT_TRUE(prompt.Entries().empty());
    g_gui_bPageOpen = 0;
    w.About();
    // One entry after two calls: the first came while the flag was set and showed nothing.
    ASSERT_EQ(prompt.Entries().size(), 1u);
    EXPECT_EQ(prompt.Entries()[0].title, "About");
    EXPECT_EQ(g_gui_bPageOpen, 0);
}

TEST_F(Shell, UpdateLauncherLeavesTheFlagClearWhenTheUpdateEndsAtOnce) {
    RiduDodizOvor w;
    w.CheckUpdate();  // the factory ClientUpdate.xml names no server
    ASSERT_FALSE(w.updateDialog.isNull());
    // The dialog object exists, but the update ended with message 403 while the launcher was still
    // running. A flag left at 1 here would block the other page launchers although no page is in
    // use.
    EXPECT_EQ(g_gui_bPageOpen, 0);
    ASSERT_FALSE(prompt.Entries().empty());
    EXPECT_EQ(prompt.Entries().back().text, GetLangStr(403));
}

TEST_F(Shell, CalibrationLaunchersRefuseWhenCalibrationCannotStart) {
    CAllPagesFactory pages;
    Gui_SetPageFactory(&pages);
    g_nMainScreenX = 1920;
    g_nMainScreenY = 1080;
    RiduDodizOvor w;
    // Not in dual mode and no board with comNo 0: refused, no page.
    g_stCfgCommon.DUAL = 0;
    // The factory would allow the page, so a null pointer afterwards can only come from the
    // launcher's own refusal.
    w.DealWithLeftCalibrate();
    w.DealWithRightCalibrate();
    EXPECT_TRUE(w.calibrate.isNull());
    // Dual mode: the left half of the main screen.
    const int seqA = AddBoard(601, 0, "A");
    const int seqB = AddBoard(602, 0, "B");
    g_stCfgCommon.DUAL = 3;
    w.DealWithRightCalibrate();
    ASSERT_FALSE(w.calibrate.isNull());
    // With two boards sharing a 1920 wide main screen each half is 1920 / 2 = 960. The right-hand
    // launcher takes the half that starts at x = 960 and records board position 2.
    EXPECT_EQ(w.calibrate->geometry(), QRect(960, 0, 960, 1080));
    EXPECT_EQ(g_gui_nBoardPosition, 2);
    EXPECT_EQ(g_cPool.ConInfo[seqA].comStatus, COMSTATUS_CALIBRATE);
    // Every connected board: calibration started, main screen targeted, the page with the given mode.
    g_stCfgCommon.DUAL = 0;
    // The dual step left a board in the calibration state. Both are set back so that the status
    // seen below can only come from the next call.
    g_cPool.ConInfo[seqA].comStatus = COMSTATUS_NORMAL;
    g_cPool.ConInfo[seqB].comStatus = COMSTATUS_NORMAL;
    w.SlotEnterCalibratePageDirectely(5);
    EXPECT_EQ(g_gui_nCalibrateMode, 5);
    // Both boards are put into calibration, and the later slot is the one the pages work on
    // afterwards.
    EXPECT_EQ(gui_seqNo, seqB);
    EXPECT_EQ(g_cPool.ConInfo[seqB].comStatus, COMSTATUS_CALIBRATE);
    EXPECT_EQ(g_cPool.ConInfo[seqA].ActScreenX, 1920);
    EXPECT_EQ(w.calibrate->geometry(), QRect(0, 0, 1920, 1080));
    w.DealWithNoDriverCalibrate();
    EXPECT_EQ(g_gui_nCalibrateMode, 2);
    EXPECT_EQ(g_gui_bNoDriverCalibrate, 1);
    EXPECT_EQ(g_nSwitchWorkModeValue.load(), 3);
}

TEST_F(Shell, AboutText) {
    RiduDodizOvor w;
    // No board and no about.dat: the text without board lines, in red.
    QString s = w.BuildAboutText();
    EXPECT_TRUE(s.startsWith("<h3><font color='red'><p>")) << s.toStdString();
    EXPECT_TRUE(s.contains("------------------ SN: ------------------"));
    EXPECT_TRUE(s.endsWith("</font></h3>"));
    EXPECT_TRUE(s.contains(QString::fromUtf8(g_szDriverVersion)));
    // about.dat holds the text of the last connected boards.
    QFile f(env.UserConfigDir() + "/about.dat");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file has to hold the encoded form, since BuildAboutText decodes it before use. QFile
    // buffers its writes, so the close that follows is needed before the text can be read back.
    f.write(AboutData_Encode("<p>board of yesterday</p>"));
    f.close();
    EXPECT_EQ(w.BuildAboutText(), "<h3><font color='red'><p>board of yesterday</p></font></h3>");
    // A connected board: its serial number, and the release warning when not a release.
    g_stCfgCommon.release = 0;
    AddBoard(601, 0, "SN-12345");
    s = w.BuildAboutText();
    EXPECT_TRUE(s.contains(" SN: SN-12345")) << s.toStdString();
    EXPECT_TRUE(s.contains(GetLangStr(692)));
    EXPECT_TRUE(s.startsWith("<p>" + GetLangStr(g_stCfgCommon.manufacture + 30) + "<p>"));
    // The same board is still connected. This edition uses a fixed model text of its own, and the
    // serial number line is left out.
    g_stCfgCommon.manufacture = 17;
    s = w.BuildAboutText();
    EXPECT_TRUE(s.contains("Model: Varnick  VNK-3162"));
    EXPECT_FALSE(s.contains(" SN: "));
}

TEST_F(Shell, DisplayChangeSwapsMainAndSubScreen) {
    CFixedScreens two({{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}}, 0);
    Plat_SetScreens(&two);
    Pub_FreshScreenInfo();
    RiduDodizOvor w;
    const int a = AddBoard(601, 0, "A");
    const int b = AddBoard(602, 0, "B");
    // Boards are bound to screens by serial number, not by slot or comNo. Position 1 means the
    // main screen and 2 the sub screen, so A starts on the 1920 wide screen and B on the 1280 wide
    // one.
    snprintf(g_stBoardScr[0].SN, sizeof(g_stBoardScr[0].SN), "A");
    g_stBoardScr[0].position = 1;
    snprintf(g_stBoardScr[1].SN, sizeof(g_stBoardScr[1].SN), "B");
    g_stBoardScr[1].position = 2;
    g_gui_nPriScreenIndex = 0;
    w.DealWithDisplayChange();  // nothing swapped: A main, B sub
    EXPECT_EQ(g_cPool.ConInfo[a].ActScreenX, 1920);
    EXPECT_EQ(g_cPool.ConInfo[b].ActScreenX, 1280);
    EXPECT_EQ(g_cPool.ConInfo[b].ActScreenStartX, 1920);

    // The user made the second monitor the main one.
    CFixedScreens swapped({{-1920, 0, 1920, 1080}, {0, 0, 1280, 1024}}, 1);
    Plat_SetScreens(&swapped);
    w.DealWithDisplayChange();
    EXPECT_EQ(g_gui_nPriScreenIndex, 1);
    EXPECT_EQ(g_stBoardScr[0].position, 2);
    EXPECT_EQ(g_stBoardScr[1].position, 1);
    EXPECT_EQ(g_cPool.ConInfo[a].ActScreenX, 1920);
    EXPECT_EQ(g_cPool.ConInfo[a].ActScreenStartX, -1920);
    EXPECT_EQ(g_cPool.ConInfo[b].ActScreenX, 1280);
    EXPECT_EQ(g_cPool.ConInfo[b].ActScreenStartX, 0);

    // The second monitor unplugged: the board bound to the sub screen moves to the main screen for good.
    CFixedScreens one({{0, 0, 1280, 1024}}, 0);
    Plat_SetScreens(&one);
    w.DealWithDisplayChange();
    EXPECT_EQ(g_stBoardScr[0].position, 1);
    EXPECT_EQ(g_cPool.ConInfo[a].ActScreenX, 1280);
    EXPECT_EQ(g_cPool.ConInfo[a].ActScreenStartX, 0);
    // The window was declared before the last two screen sets and so is destroyed after them. The
    // hook has to point at the fixture's screens again before they go.
    Plat_SetScreens(&screens);
    // The bindings are global, and later tests reuse the serial number A.
    memset(g_stBoardScr, 0, sizeof(g_stBoardScr));
}

TEST_F(Shell, ScreenSignalsAreGatheredIntoOneDisplayChange) {
    RiduDodizOvor w;
    const int a = AddBoard(601, 0, "A");
    snprintf(g_stBoardScr[0].SN, sizeof(g_stBoardScr[0].SN), "A");
    g_stBoardScr[0].position = 1;
    CFixedScreens bigger({{0, 0, 2560, 1440}}, 0);
    // The screen information is deliberately not refreshed here, so the new size can only arrive
    // through the window's own handling of the signals.
    Plat_SetScreens(&bigger);
    // The signal is emitted by hand because replacing the fake screens does not make Qt report a
    // change. Two in a row stand for the burst that a real switch can cause.
    emit qApp->primaryScreenChanged(QGuiApplication::primaryScreen());
    emit qApp->primaryScreenChanged(QGuiApplication::primaryScreen());
    // AddBoard zeroes the record, so 0 means that no display change has been handled yet. This
    // must be checked before events are pumped.
    EXPECT_EQ(g_cPool.ConInfo[a].ActScreenX, 0);  // not yet: debounced
    EXPECT_TRUE(PumpUntil([&] { return g_cPool.ConInfo[a].ActScreenX != 0; }));
    EXPECT_EQ(g_cPool.ConInfo[a].ActScreenX, 2560);
    EXPECT_EQ(g_nMainScreenX, 2560);
    Plat_SetScreens(&screens);
    memset(g_stBoardScr, 0, sizeof(g_stBoardScr));
}

TEST_F(Shell, DeviceArrivalsThroughTheMonitor) {
    RiduDodizOvor w;
    g_pMainWindow = &w;
    ASSERT_TRUE(monitor.Running());
    // A rebuilt menu gets a new about action, so comparing pointers shows whether an event
    // refreshed the menu.
    QPointer<QAction> about = w.aboutAction;
    monitor.Feed(true, "block", "disk", "usb");  // a USB disk: logged only
    EXPECT_EQ(w.DeviceArrivalCount(), 0);
    EXPECT_EQ(w.aboutAction, about.data());
    monitor.Feed(true, "block", "partition", "usb");  // its partition: logged only
    monitor.Feed(true, "block", "disk", "");         // an internal disk: ignored
    EXPECT_EQ(w.DeviceArrivalCount(), 0);
    monitor.Feed(true, "usb", "usb_interface");  // an interface of a device: not counted
    EXPECT_EQ(w.DeviceArrivalCount(), 0);
    monitor.Feed(true, "hidraw");
    EXPECT_EQ(w.DeviceArrivalCount(), 1);
    EXPECT_NE(w.aboutAction, about.data());  // the first arrival refreshed the menu
    QAction* refreshed = w.aboutAction;
    monitor.Feed(true, "usb", "usb_device");
    EXPECT_EQ(w.DeviceArrivalCount(), 2);
    EXPECT_EQ(w.aboutAction, refreshed);  // the second did not
    // Starts from a count of 2. Two removals bring it to 0, two more leave it there instead of
    // going negative, so the following arrival gives 1 and not -1. Removing a USB disk does not
    // change the count, just as its arrival did not.
    struct { bool add; const char* ss; const char* dt; int count; } steps[] = {
        {false, "usb", "usb_device", 1}, {false, "hidraw", "", 0}, {false, "tty", "", 0},
        {false, "hidraw", "", 0}, {true, "tty", "", 1}, {false, "block", "disk", 1},
    };
    for (const auto& s : steps) {
        // std::string makes this a comparison of text; comparing two const char pointers would
        // compare addresses. The bus is passed for block devices only.
        monitor.Feed(s.add, s.ss, s.dt, s.ss == std::string("block") ? "usb" : "");
        EXPECT_EQ(w.DeviceArrivalCount(), s.count) << s.ss;
    }
    g_pMainWindow = nullptr;
}

TEST_F(Shell, BoardEventsRefreshTheTrayAndRemindOfCalibration) {
    RiduDodizOvor w;
    // The flag exists in memory and in the settings file. Both start at 2 so that the checks below
    // show the connected board clearing each of them.
    g_nCheckBoardFlag = 2;
    ChangeConfigInfo("COMMON/checkboard", 2, settings.constData());
    AddBoard(601, 0, "A", 0);
    w.BoardConnected(601);
    EXPECT_EQ(w.IconName(), ":/images/iconok.png");
    EXPECT_EQ(g_nCheckBoardFlag, 0);
    EXPECT_EQ(GetConfigValue("COMMON/checkboard", settings), 0);
    ASSERT_EQ(prompt.Entries().size(), 1u);
    EXPECT_EQ(prompt.Entries()[0].text, GetLangStr(160));
    EXPECT_EQ(prompt.Entries()[0].title, GetLangStr(671));
    // No reminder while a burn page runs, or when every board is calibrated.
    g_gui_nBurnPageMode = 1;
    w.BoardConnected(601);
    g_gui_nBurnPageMode = 0;
    g_cPool.CalInfo[g_cPool.GetSeqByComNo(601)].IsCalibrateOK = 1;
    w.BoardConnected(601);
    EXPECT_EQ(prompt.Entries().size(), 1u);
    // The board leaves the pool before the window is told, because the icon is chosen from what
    // the pool holds at that moment.
    g_cPool.RemoveFromPool(601);
    w.BoardDisconnectd(601);
    EXPECT_EQ(w.IconName(), ":/images/iconerror.png");
}

TEST_F(Shell, CalibrationReminder) {
    // Apart from the second row, the rows have an uncalibrated board, so the missing box in the
    // last four comes from the condition their setup switches on.
    struct { const char* name; std::function<void()> setup; int calibrated; size_t boxes; } cases[] = {
        {"uncalibrated board", [] {}, 0, 1},
        {"calibrated board", [] {}, 1, 0},
        {"burn page", [] { g_gui_nBurnPageMode = 2; }, 0, 0},
        {"multi-IR test", [] { g_stCfgCommon.multiirtest = 1; }, 0, 0},
        {"remote diagnosis", [] { g_gui_nRemoteDiagnoseRunning = 1; }, 0, 0},
        {"board calibrates itself", [] { g_stWbHskInfo.deviceType = 2; g_stWbHskInfo.supportMode = 1; }, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A recorder of its own per row makes the box count start at 0. It lives only for this
        // row, which is why the fixture's prompt is installed again at the end.
        CRecordingPrompt p;
        Plat_SetPrompt(&p);
        Pool_ResetForTest();
        g_gui_nBurnPageMode = 0;
        g_stCfgCommon.multiirtest = 0;
        g_gui_nRemoteDiagnoseRunning = 0;
        g_stWbHskInfo.deviceType = 0;
        g_stWbHskInfo.supportMode = 0;
        // The first board is calibrated in all rows and the second one varies, so a single
        // uncalibrated board is enough to bring up the reminder, even in a later slot.
        AddBoard(601, 0, "A", 1);
        AddBoard(602, 0, "B", c.calibrated);
        c.setup();
        GUI_NoticeIfNotCalibrate();
        EXPECT_EQ(p.Entries().size(), c.boxes);
        Plat_SetPrompt(&prompt);
    }
    g_gui_nBurnPageMode = 0;
}

TEST_F(Shell, MessageAndTipsPopupsReplaceEachOther) {
    RiduDodizOvor w;
    w.SlotMessageWidget("t", "first", 5000, 0);
    QPointer<MessageWidget> first = w.m_pMessageWidget;
    w.SlotMessageWidget("t", "second", 5000, 1);
    // Checked without pumping: the old popup is destroyed during the call itself, unlike a
    // replaced page, which is released through the event loop.
    EXPECT_TRUE(first.isNull());
    ASSERT_FALSE(w.m_pMessageWidget.isNull());
    w.SlotHideMessageWidget();
    // Hiding keeps the object, so the pointer may still be used here. Only the next popup of the
    // same kind replaces it.
    EXPECT_FALSE(w.m_pMessageWidget->isVisible());
    w.SlotTipsWidget("tip");
    QPointer<TipsWidget> tip = w.m_pTipsWidget;
    w.SlotTipsWidget("tip 2", 0);
    EXPECT_TRUE(tip.isNull());
    EXPECT_FALSE(w.m_pTipsWidget.isNull());
}

// ---- the companion hand-over ----

namespace {
// A companion driver's window on the bus answering 1588 with a fixed reply,
// or never within the bounded wait.
class CFakeCompanion {
public:
    explicit CFakeCompanion(int64_t reply, int delayMs = 0) : m_nReply(reply), m_nDelay(delayMs) {
        // The handler captures this and writes the counters, so the object must stay where it was
        // built. m_ep is declared last and is therefore destroyed first, before the members its
        // handler uses.
        m_nRegistered = m_ep.Register(COMPANION_WND_CLASS, COMPANION_WND_TITLE, [this](const WMMSG& m) -> int64_t {
            if (m.nMsg == WMB_MSG_CLOSE) ++m_nCloses;
            if (m.nMsg != WM_BOARD_COMM) return 0;
            if (m.wParam == 1585) ++m_nAnnounced;
            if (m.wParam != 1588) return 0;
            // Counted before the sleep, so the test can see that the question arrived while the
            // answer is still held back.
            ++m_nAsked;
            if (m_nDelay) std::this_thread::sleep_for(std::chrono::milliseconds(m_nDelay));
            return m_nReply;
        });
    }
    // Atomic because the handler may run on another thread while the test reads the counters.
    std::atomic<int> m_nAnnounced{0}, m_nAsked{0}, m_nCloses{0};
    int m_nRegistered = -1;
private:
    int64_t m_nReply;
    int m_nDelay;
    CWmEndpoint m_ep;
};
}  // namespace

TEST_F(Shell, CheckBoardAsksTheCompanionWhetherItHasABoard) {
    // Reply 160 makes the program scan for itself: the timer stops and the companion is told to
    // close once. Reply 161 leaves the board to the companion, turns the flag to 1 and also stops
    // the timer. In the last row the answer comes 600 ms after the send gives up, so its 160 must
    // have no effect and the timer goes on.
    struct { const char* name; int64_t reply; int delay; int flagAfter; bool scanning; bool timerRuns; int closes; } cases[] = {
        {"companion has no board", 160, 0, 2, true, false, 1},
        {"companion has the board", 161, 0, 1, false, false, 0},
        {"companion never answers", 160, COMPANION_SEND_TIMEOUT_MS + 600, 2, false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both copies of the flag are set again for each row, since the row before may have
        // changed them.
        g_nCheckBoardFlag = 2;
        ChangeConfigInfo("COMMON/checkboard", 2, settings.constData());
        CFakeCompanion companion(c.reply, c.delay);
        ASSERT_EQ(companion.m_nRegistered, 0);
        RiduDodizOvor w;
        ASSERT_NE(Wm_FindWindow(COMPANION_WND_CLASS, COMPANION_WND_TITLE), 0u);
        g_gui_nIsScanning = 0;  // the companion owns the device side
        w.CheckBoard();
        ASSERT_TRUE(w.checkBoardTimer->isActive());
        EXPECT_EQ(w.checkBoardTimer->interval(), 30000);
        QElapsedTimer t;
        t.start();
        // Called directly instead of waiting the 30 seconds of the timer, which keeps running
        // unless the handler stops it.
        w.DealWithCheckBrdTimeout();
        // The second half compares the timer state with the one the row expects. The result of the
        // wait is not used, but a wait that runs out takes the full three timeouts and fails the
        // elapsed time check below.
        PumpUntil([&] { return companion.m_nAsked.load() == 1 && !w.checkBoardTimer->isActive() == !c.timerRuns; },
                  3 * COMPANION_SEND_TIMEOUT_MS);
        EXPECT_LT(t.elapsed(), 3 * COMPANION_SEND_TIMEOUT_MS);  // bounded
        EXPECT_EQ(companion.m_nAnnounced.load(), 1);
        EXPECT_EQ(companion.m_nAsked.load(), 1);
        // Posted messages are delivered later than sent ones, so they are flushed before the close
        // messages are counted.
        Wm_FlushPosts(1000);
        PumpUntil([&] { return companion.m_nCloses.load() == c.closes; }, 1000);
        EXPECT_EQ(companion.m_nCloses.load(), c.closes);
        EXPECT_EQ(g_nCheckBoardFlag, c.flagAfter);
        EXPECT_EQ(GetConfigValue("COMMON/checkboard", settings), c.flagAfter);
        EXPECT_EQ(g_gui_nIsScanning, c.scanning ? 1 : 0);
        EXPECT_EQ(w.checkBoardTimer->isActive(), c.timerRuns);
        // The handler of the slow row may still be asleep and reads the reply on waking, so the
        // companion must not be destroyed before the delay has passed.
        if (c.delay) std::this_thread::sleep_for(std::chrono::milliseconds(c.delay));
    }
}

TEST_F(Shell, CheckBoardWithoutACompanionWindowKeepsWaiting) {
    RiduDodizOvor w;
    g_nCheckBoardFlag = 2;
    w.CheckBoard();
    // Not scanning stands for the companion owning the device side. With no companion window on
    // the bus there is nobody to ask, so nothing is decided: the flag keeps its 2 and the timer
    // tries again.
    g_gui_nIsScanning = 0;
    w.DealWithCheckBrdTimeout();
    EXPECT_TRUE(w.checkBoardTimer->isActive());
    EXPECT_EQ(g_nCheckBoardFlag, 2);
}

TEST_F(Shell, CheckBoardOwnScanHandsOverOnlyToAnExistingCompanion) {
    const QString dir = env.Root() + "/companion";
    // The path is configured before the folder exists, so the first timeout below runs with a
    // setting that leads nowhere.
    snprintf(g_stCfgPath.DunmarDriverPath, sizeof(g_stCfgPath.DunmarDriverPath), "%s", QFile::encodeName(dir).constData());
    RiduDodizOvor w;
    g_nCheckBoardFlag = 2;
    w.CheckBoard();
    // No board, no companion program: scanning and the pipeline stay.
    g_gui_nIsScanning = 1;
    w.DealWithCheckBrdTimeout();
    EXPECT_EQ(g_gui_nIsScanning, 1);
    EXPECT_TRUE(process.Entries().empty());
    // The companion exists: scanning stops and it is started; the timer keeps running.
    QDir().mkpath(dir);
    // Only the existence of the file matters, as the fake process records the start instead of
    // running it.
    WriteTextFile(dir + "/" COMPANION_PROGRAM, "#!/bin/sh\n");
    w.DealWithCheckBrdTimeout();
    EXPECT_EQ(g_gui_nIsScanning, 0);
    ASSERT_EQ(process.Entries().size(), 1u);
    // The companion is started next to this program, which stays alive to go on checking. With
    // flag value 1 it takes the place of the process instead, as the test after this one shows.
    EXPECT_FALSE(process.Entries()[0].bExec);
    EXPECT_EQ(process.Entries()[0].program, dir + "/" COMPANION_PROGRAM);
    EXPECT_EQ(process.Entries()[0].workDir, dir);
    EXPECT_TRUE(w.checkBoardTimer->isActive());
    // Our own scan found a board: the flag becomes 0 and the timer stops.
    g_gui_nIsScanning = 1;
    AddBoard(601, 0);
    w.DealWithCheckBrdTimeout();
    EXPECT_EQ(g_nCheckBoardFlag, 0);
    EXPECT_EQ(GetConfigValue("COMMON/checkboard", settings), 0);
    EXPECT_FALSE(w.checkBoardTimer->isActive());
}

TEST_F(Shell, CheckBoardOneReplacesTheProcessWhenTheCompanionFolderExists) {
    RiduDodizOvor w;
    g_nCheckBoardFlag = 1;
    snprintf(g_stCfgPath.DunmarDriverPath, sizeof(g_stCfgPath.DunmarDriverPath), "%s",
             QFile::encodeName(env.Root() + "/missing").constData());
    w.CheckBoard();
    EXPECT_TRUE(process.Entries().empty());
    const QString dir = env.Root() + "/companion";
    // The folder alone is enough here; no program file is put into it, unlike in the hand-over
    // after an own scan.
    QDir().mkpath(dir);
    snprintf(g_stCfgPath.DunmarDriverPath, sizeof(g_stCfgPath.DunmarDriverPath), "%s", QFile::encodeName(dir).constData());
    w.CheckBoard();
    ASSERT_EQ(process.Entries().size(), 1u);
    EXPECT_TRUE(process.Entries()[0].bExec);
    EXPECT_EQ(process.Entries()[0].program, dir + "/" COMPANION_PROGRAM);
    // The replacement failed (fake): touchhub took its instance lock again,
    // quietly, and is back on the bus.
    EXPECT_NE(Gui_GetMainWndId(), 0u);
    EXPECT_EQ(Wm_FindWindow("RiduDodizOvor", "VXO-Tablo"), Gui_GetMainWndId());
    EXPECT_TRUE(prompt.Entries().empty());
    EXPECT_TRUE(QFile::exists(env.RuntimeDir() + "/touchhub.lock"));
    // The lock was taken again after the failed replacement and belongs to the whole process, so
    // it is given back before the next test.
    ReleaseAppRunLock();
}

TEST_F(Shell, NotificationsFromADeviceThreadReachTheSlots) {
    CAllPagesFactory pages;
    Gui_SetPageFactory(&pages);
    RiduDodizOvor w;
    g_pMainWindow = &w;
    Gui_ConnectPubCom(g_pMainWindow);
    // The board is in the pool before its arrival is announced, because the slot reads the pool to
    // choose the icon.
    const int seq = AddBoard(601, 0, "A", 1);
    // A board thread announces the board: the tray turns to the connected state.
    std::thread t([] { g_cPubCom.PostBoardConnected(601); });
    // The thread only posts. The slots run on this thread once events are pumped, so joining first
    // cannot deadlock.
    t.join();
    EXPECT_TRUE(PumpUntil([&] { return w.IconName() == ":/images/iconok.png"; }));
    // The hotkey test page: a point of another board redraws its background first.
    w.HotKeytest();
    ASSERT_FALSE(w.hotkeyTest.isNull());
    EXPECT_EQ(g_cPool.ConInfo[seq].comStatus, COMSTATUS_TEST);
    // No board has this number, so the first point counts as coming from another board and brings
    // the number to 601. The button posted for 602 then changes it again, although 602 is not in
    // the pool.
    g_gui_nTestComNo = -1;
    TESTPOINTINFO p;
    memset(&p, 0, sizeof(p));
    p.penType = 1;
    std::thread t2([&] { g_cPubCom.PostGetTestPoint(601, 0, p); });
    t2.join();
    EXPECT_TRUE(PumpUntil([&] { return g_gui_nTestComNo == 601; }));
    TESTBUTTONINFO b;
    memset(&b, 0, sizeof(b));
    g_cPubCom.PostGetTestButton(602, b);
    EXPECT_TRUE(PumpUntil([&] { return g_gui_nTestComNo == 602; }));
    // A partner's calibration request opens the screen choice page.
    g_cPubCom.PostDoCalibrate(601);
    EXPECT_TRUE(PumpUntil([&] { return !w.setScreen.isNull(); }));
    // The last board leaves: the disconnected state.
    g_cPool.RemoveFromPool(601);
    g_cPubCom.PostBoardDisconnectd(601);
    EXPECT_TRUE(PumpUntil([&] { return w.IconName() == ":/images/iconerror.png"; }));
    g_cPubCom.PostSignalMessageWidget("title", "text", 100, 1);
    EXPECT_TRUE(PumpUntil([&] { return !w.m_pMessageWidget.isNull(); }));
    QObject::disconnect(&g_cPubCom, nullptr, &w, nullptr);
    QObject::disconnect(&g_cPubCom, &PUBComClass::SignalTriggered, nullptr, nullptr);
}

TEST_F(Shell, TrayClickOpensTheMenuAtTheCursorWithoutIconGeometry) {
    g_nMainScreenX = 1920;
    g_nMainScreenY = 1080;
    RiduDodizOvor w;
    QCursor::setPos(100, 100);
    w.IconActivated(QSystemTrayIcon::Context);  // the tray shows the menu itself
    EXPECT_FALSE(w.TrayMenu()->isVisible());
    w.IconActivated(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(w.TrayMenu()->isVisible());
    int x = 0, y = 0;
    // The menu's size depends on style and fonts, so the expected position is computed from its
    // real size with the function that has its own test with fixed numbers.
    Gui_TrayMenuPos(QCursor::pos().x(), QCursor::pos().y(), w.TrayMenu()->width(), w.TrayMenu()->height(), &x, &y);
    EXPECT_EQ(w.TrayMenu()->pos(), QPoint(x, y));
    w.TrayMenu()->hide();
}

TEST_F(Shell, PageTimersStopTheDeviceSideAfterThePageShows) {
    CAllPagesFactory pages;
    Gui_SetPageFactory(&pages);
    RiduDodizOvor w;
    // Given a value other than 0 so that the reset is visible. It has to survive the launcher call
    // and drop to 0 only when the timer fires, which needs pumped events.
    g_nTotalConnectNum = 2;
    w.PktLossTestDialog();
    ASSERT_FALSE(w.pktLossTest.isNull());
    EXPECT_TRUE(w.disconnectTimer->isActive());
    EXPECT_EQ(g_nTotalConnectNum, 2);  // not before the page is painted
    EXPECT_TRUE(PumpUntil([&] { return !w.disconnectTimer->isActive(); }));
    EXPECT_EQ(g_nTotalConnectNum, 0);  // no board connects while the test runs
    g_gui_bPageOpen = 0;
    w.SetWirelessDialog();
    ASSERT_FALSE(w.setWireless.isNull());
    EXPECT_TRUE(PumpUntil([&] { return !w.showNodeTimer->isActive(); }));
    // The light test stops scanning before it shows.
    g_gui_bPageOpen = 0;
    // Set to 1 so that the stop can be seen. The check follows without pumping, which means the
    // launcher stops scanning itself and does not leave it to a timer.
    g_gui_nIsScanning = 1;
    w.LightTestDialog();
    EXPECT_FALSE(w.lightTest.isNull());
    EXPECT_EQ(g_gui_nIsScanning, 0);
    // The linearity test starts on the board the pages work on.
    g_gui_bPageOpen = 0;
    const int seq = AddBoard(601, 0);
    // The launcher takes no board argument; gui_seqNo tells it which slot to switch to the
    // linearity test.
    gui_seqNo = seq;
    w.LinearTestDialog();
    ASSERT_FALSE(w.linearTest.isNull());
    EXPECT_EQ(g_cPool.ConInfo[seq].comStatus, COMSTATUS_LINEARTEST);
    // Burn entries without a board that answers: the "no board" box, nothing opened.
    g_gui_bPageOpen = 0;
    w.BurnBoardInfoDialog();
    w.FirmwareUpgradeDialog();
    EXPECT_TRUE(w.guiBurnsBoardInfo.isNull());
    EXPECT_TRUE(w.firmUpgrade.isNull());
    // One box for each of the two launchers. The flag stays clear as well, so a refused burn entry
    // does not block the other pages.
    ASSERT_EQ(prompt.Entries().size(), 2u);
    EXPECT_EQ(prompt.Entries()[0].text, QString::fromUtf8("没有连接白板或者白板异常"));
    EXPECT_EQ(g_gui_bPageOpen, 0);
}
