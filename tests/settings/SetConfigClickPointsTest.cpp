// The click points the whole-program settings run uses land on their
// widgets: offscreen, a click at each point (window coordinates) reaches the
// widget under it, and "Touch off" then OK store COMMON/enabletouch 0.
#include "store/Folders.h"
#include "app/Startup.h"
#include "app/GuiInit.h"
#include "store/IniFile.h"
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "store/Version.h"
#include "e2esettings/SettingsClickPoints.h"
#include "platform/Prompt.h"
#include "settings/SetConfigDetail.h"
#include "support/TestEnv.h"
#include "ui_SetConfig.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

// The window under test clears this flag when it closes, so the test declares it here to set it
// and to check it.
extern int g_gui_bPageOpen;

TEST(SetConfigClickPoints, TouchOffAndOkPointsHitTheirWidgets) {
    CTestEnv env;
    env.UseInProcess();
    CreateServerConfigIfMissing();
    ASSERT_EQ(SetConfigDirPath(), 0);
    GuiInit();
    ASSERT_EQ(Startup_LoadSettings(), 0);
    CRecordingPrompt prompt;
    Plat_SetPrompt(&prompt);
    // Starting from 1 makes the 0 at the end a change the clicks caused.
    ASSERT_EQ(g_stCfgCommon.enabletouch, 1);
    {
        SetConfigDetail w;
        w.show();
        // Set by hand because the window is created directly; the check for 0 after the block then
        // shows that OK cleared it.
        g_gui_bPageOpen = 1;
        QApplication::processEvents();
        // The points are window coordinates and fit only this size.
        ASSERT_EQ(w.size(), QSize(800, 507));
        for (const SETTINGSCLICK& c : {kSettingsTouchOffClick, kSettingsOkClick}) {
            SCOPED_TRACE(c.widget);
            const QPoint at(c.x, c.y);
            QWidget* hit = w.childAt(at);
            ASSERT_NE(hit, nullptr);
            EXPECT_EQ(hit->objectName(), QString::fromLatin1(c.widget));
            // mouseClick takes a position in the clicked widget's own coordinates, hence the
            // mapping from the window.
            QTest::mouseClick(hit, Qt::LeftButton, Qt::NoModifier, hit->mapFrom(&w, at));
        }
        EXPECT_TRUE(w.Form()->closeFingerRadioBtn->isChecked());
        EXPECT_FALSE(w.isVisible());  // OK closed it
    }
    EXPECT_EQ(g_gui_bPageOpen, 0);
    EXPECT_EQ(g_stCfgCommon.enabletouch, 0);
    EXPECT_EQ(CIniFile(QString::fromLocal8Bit(g_szConfigPath) + "/serverconfig.dat").Value("COMMON/enabletouch"), "0");
    Plat_SetPrompt(nullptr);
    // The setting is a global that outlives this test.
    g_stCfgCommon.enabletouch = 1;
    CloseLogFiles();
}
