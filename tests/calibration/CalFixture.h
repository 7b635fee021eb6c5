/*
 * Puts the globals the calibration pages read into a known state around each test. SetUp loads the
 * settings first and assigns the globals afterwards, so loaded values cannot override the ones a
 * test counts on. A test then turns a BOARDSPEC into a pool entry with AddBoard, keeps the
 * returned slot in gui_seqNo, and runs events through Pump or PumpUntil.
 */
#pragma once
// A fresh program state for the calibration pages: factory settings in a
// private folder, one fixed 1920 x 1080 screen, an empty pool, and boards
// added with their type, connection and hotkey strips.
#include "store/ConfigAccess.h"
#include "store/Folders.h"
#include "app/GuiInit.h"
#include "gui/PageFactory.h"
#include "app/RiduDodizOvor.h"
#include "store/ServerConfig.h"
#include "app/Startup.h"
#include "store/Version.h"
#include "calibration/Calibrate.h"
#include "calibration/SetScreen.h"
#include "devices/HidCommands.h"
#include "devices/OemHid.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubData.h"
#include "pipeline/Screens.h"
#include "platform/Screens.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

// The defaults describe a board without strips that takes 50 samples a target. sn goes through
// "%s", so it must not be null.
struct BOARDSPEC {
    int boardType = 0;
    int connectType = CONN_COM;
    int expressKey = 0, checkKey = 0;
    int left = 0, right = 0, level = 0;
    int calPoints = 50, calOffset = 1200, calJump = 500;
    const char* sn = "SN-A";
};

class CalFixture : public ::testing::Test {
protected:
    void SetUp() override {
        env.UseInProcess();
        CreateServerConfigIfMissing();
        ASSERT_EQ(SetConfigDirPath(), 0);
        GuiInit();
        ASSERT_EQ(Startup_LoadSettings(), 0);
        Plat_SetScreens(&screens);
        Pool_ResetForTest();
        PubData_Reset();
        g_nMainScreenX = 1920;
        g_nMainScreenY = 1080;
        g_nSubScreenX = g_nSubScreenY = g_nSubStartX = g_nSubStartY = 0;
        g_nScreenCount = 1;
        g_gui_nCalibrateMode = 0;
        g_gui_nBoardPosition = 0;
        g_gui_bNoDriverCalibrate = 0;
        g_gui_bIsSubScreen = 0;
        g_gui_bPageOpen = 0;
        g_gui_nBurnPageMode = 0;
        // -1 stands for no board chosen, the same value AddBoard returns on failure; tests assign
        // the slot themselves.
        gui_WidgetType = -1;
        gui_seqNo = -1;
        g_stWbHskInfo.supportArea = 0;
        g_stWbHskInfo.supportMode = 0;
        g_nOEMSupportMode = 0;
        g_nSwitchWorkModeValue = -1;
        g_nSwitchWorkModeReq = 0;
        g_nSwitchOEMWorkModeValue = -1;
        g_nSwitchOEMWorkModeReq = 0;
        memset(g_stBoardScr, 0, sizeof(g_stBoardScr));
        // The size is spelled out: 6 x 17 = 102 points.
        memset(g_pCalibratePoints, 0, sizeof(CALPOINT) * 6 * 17);
        g_strForceKey.hotkeyFlag = 1;
        g_stCfgCommon.manufacture = 1;
        g_stCfgCommon.DUAL = 0;
        g_stCfgCommon.usemergemode = 0;
        g_stCfgCommon.frequencetimes = 1;
        sopTestMode = 0;
        autoFuncWidget = 0;
        // The factory and the screens are registered as pointers to members of this fixture, so
        // TearDown must unregister them before the members are destroyed.
        Gui_SetPageFactory(&pages);
    }
    void TearDown() override {
        // Even with 0 ms this makes one pass, so queued events and deferred deletes run while the
        // factory and screens are still registered.
        Pump(0);
        Gui_SetPageFactory(nullptr);
        Plat_SetScreens(nullptr);
        Pool_ResetForTest();
        g_pMainWindow = nullptr;
        gui_WidgetType = -1;
        g_gui_bPageOpen = 0;
    }
    // A board in the next free slot; its slot, or -1.
    int AddBoard(const BOARDSPEC& s, int comNo = 601) {
        CONNECTINFO c;
        memset(&c, 0, sizeof(c));
        c.comNo = comNo;
        c.boardType = s.boardType;
        c.connectType = s.connectType;
        c.CalibratePoints = s.calPoints;
        c.CalibrateOffset = s.calOffset;
        c.CalibrateJump = s.calJump;
        c.FlashUsedTimes = 3;
        snprintf(c.SN, sizeof(c.SN), "%s", s.sn);
        HOTKEYINFO h;
        memset(&h, 0, sizeof(h));
        h.expressKey = s.expressKey;
        h.CheckKey = s.checkKey;
        h.nHasLeftKey = s.left;
        h.nHasRightKey = s.right;
        h.nHasLevelKey = s.level;
        FREQINFO f;
        memset(&f, 0, sizeof(f));
        // The slot is looked up by comNo, so two boards in one test need different numbers to be
        // told apart.
        if (g_cPool.AddToPool(c, h, f) != 0) return -1;
        return g_cPool.GetSeqByComNo(comNo);
    }
    // processEvents alone can leave deleteLater objects waiting, hence the explicit DeferredDelete
    // pass. The body runs at least once, whatever ms is.
    static void Pump(int ms) {
        QElapsedTimer t;
        t.start();
        do {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        } while (t.elapsed() < ms);
    }
    // cond is asked once more after the loop, so a change made by the last Pump still counts. It
    // must therefore bear being called repeatedly.
    static bool PumpUntil(const std::function<bool()>& cond, int ms = 3000) {
        QElapsedTimer t;
        t.start();
        while (!cond() && t.elapsed() < ms) Pump(5);
        return cond();
    }
    static void SaveArtifact(const QImage& img, const QString& name) {
        QDir().mkpath(TOUCHHUB_BIN_DIR "/tests/artifacts");
        EXPECT_TRUE(img.save(QString(TOUCHHUB_BIN_DIR "/tests/artifacts/") + name));
    }
    QString SettingsFile() const { return env.UserConfigDir() + "/serverconfig.dat"; }

    CTestEnv env;
    CAllPagesFactory pages;
    CFixedScreens screens{{{0, 0, 1920, 1080}}, 0};
};
