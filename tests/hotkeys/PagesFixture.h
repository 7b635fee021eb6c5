/*
 * Each test starts in SetUp, which installs the fixed screens and the private environment before
 * the settings are loaded and the screen size is refreshed, then puts the process-wide page
 * variables back to idle values. A test goes on to add a board, drive a page, let Pump deliver its
 * events and grab the result with Shot. TearDown closes the logs and takes the screens away again.
 */
#pragma once
// A private program state for the hotkey, composite, test, simulation and
// preset pages: factory settings in a temp folder, a fixed 1024 x 768 screen,
// an empty pool, and PNG output of a page state under tests/artifacts/.
#include "store/ConfigAccess.h"
#include "app/Startup.h"
#include "store/Folders.h"
#include "app/GuiInit.h"
#include "store/Log.h"
#include "app/MainWindow.h"
#include "app/RiduDodizOvor.h"
#include "store/ServerConfig.h"
#include "store/Version.h"
#include "maintenance/BurnBoardInfo.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/Screens.h"
#include "platform/Screens.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QWidget>
#include <cstring>
#include <gtest/gtest.h>

class PagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Plat_SetScreens(&screens);
        env.UseInProcess();
        CreateServerConfigIfMissing();
        ASSERT_EQ(SetConfigDirPath(), 0);
        GuiInit();
        ASSERT_EQ(Startup_LoadSettings(), 0);
        Pub_FreshScreenInfo();
        Pool_ResetForTest();
        g_nDualMode = 0;
        gui_seqNo = 0;
        gui_WidgetType = -1;
        g_gui_bPageOpen = 0;
        g_nIREMSPECIAL = 0;
        // Zero strip counts mean no strip, so a test sets just the strips it wants.
        memset(&g_stBoardInfo, 0, sizeof(g_stBoardInfo));
    }
    void TearDown() override {
        CloseLogFiles();
        // The platform layer holds a pointer to the member screens, which dies with the fixture.
        Plat_SetScreens(nullptr);
    }

    // A board in the next free slot with the given sample limits.
    int AddBoard(int comNo, int boardType, int points = 5, int offset = 100, int jump = 500) {
        CONNECTINFO c;
        memset(&c, 0, sizeof(c));
        c.comNo = comNo;
        c.boardType = boardType;
        c.CalibratePoints = points;
        c.CalibrateOffset = offset;
        c.CalibrateJump = jump;
        c.ActScreenX = g_nMainScreenX;
        c.ActScreenY = g_nMainScreenY;
        HOTKEYINFO h;
        memset(&h, 0, sizeof(h));
        FREQINFO f;
        memset(&f, 0, sizeof(f));
        // The result is the pool slot, 0 for the first board after SetUp, or -1 when the pool
        // refuses it.
        if (g_cPool.AddToPool(c, h, f) != 0) return -1;
        return g_cPool.GetSeqByComNo(comNo);
    }
    static void Pump() {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            // processEvents called outside a running event loop leaves deleteLater objects alive,
            // so their deletion is delivered explicitly.
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    static QImage Shot(QWidget& w, const char* name) {
        QDir().mkpath(TOUCHHUB_BIN_DIR "/tests/artifacts");
        const QImage img = w.grab().toImage();
        // EXPECT rather than ASSERT, since a gtest ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(img.save(QString(TOUCHHUB_BIN_DIR "/tests/artifacts/") + name));
        return img;
    }
    QString Settings() const { return env.UserConfigDir() + "/serverconfig.dat"; }

    CTestEnv env;
    CFixedScreens screens{{{0, 0, 1024, 768}}, 0};
};
