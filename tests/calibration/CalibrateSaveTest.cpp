// Saving a calibration and ending the page: serverconfig.dat, the HID flash
// request and its poll, the end phases (success, quit, disconnect), the one
// end of the board's calibrating state on every way out, and the work mode
// restored on close.
#include "CalFixture.h"

#include "store/IniFile.h"

#include <QCloseEvent>
#include <QKeyEvent>

namespace {
// Takes a page from its last accepted point to its close. OpenAndComplete puts the board into the
// calibrating state and feeds the nine points, then each test paints by hand, because the end
// phases are counted in repaints. PaintUntilClosed returns that count, and Status shows whether
// the board has left the calibrating state.
class CalibrateSave : public CalFixture {
protected:
    void SetUp() override {
        CalFixture::SetUp();
        g_nMainScreenX = 800;  // a small page: hundreds of repaints stay quick
        g_nMainScreenY = 600;
    }
    void TearDown() override {
        // The fault hook is static and would outlive the test that set it, so it is cleared here
        // before later tests write their settings.
        CIniFile::SetWriteFault({});
        CalFixture::TearDown();
    }
    // A page on the board of spec, calibrating, completed with 9 screen points.
    void OpenAndComplete(const BOARDSPEC& b) {
        // With hotkeys off a type 0 board completes after nine points even when it has strips, so
        // the nine points below are enough.
        g_strForceKey.hotkeyFlag = 0;
        gui_seqNo = AddBoard(b);
        ASSERT_GE(gui_seqNo, 0);
        ASSERT_EQ(Pub_StartCalibrate(g_cPool.ConInfo[gui_seqNo].comNo), 0);
        page.reset(new Calibrate());
        page->OnInitDialog();
        // Centre first, then clockwise from the top left. Point i lands at calibration index i, so
        // index 1 holds (2000, 2000), the value the settings checks look for.
        const int pts[9][2] = {{32000, 32000}, {2000, 2000}, {32000, 2000}, {62000, 2000}, {62000, 32000},
                               {62000, 62000}, {32000, 62000}, {2000, 62000}, {2000, 32000}};
        // Calls the step directly, so no samples have to be averaged for each target.
        for (const auto& p : pts) page->GotoNextPoint(p[0], p[1]);
        // A fatal assertion in a helper returns from the helper alone; the calling test would
        // still go on with an unfinished page.
        ASSERT_TRUE(page->IsCalibrateOK());
    }
    int Status() const { return g_cPool.ConInfo[gui_seqNo].comStatus; }
    // Repaints until the page asks to close (queued), at most n; the repaints it took.
    int PaintUntilClosed(int n) {
        // Counts from 1, so the result includes the repaint that asked for the close.
        for (int i = 1; i <= n; ++i) {
            page->PaintOnce();
            // The close request is queued. Without running the event loop here, gui_WidgetType
            // would not yet be -1 and the count would come out too high.
            Pump(0);
            if (gui_WidgetType == -1) return i;
        }
        // -1 means the page was still open after n repaints.
        return -1;
    }
    std::unique_ptr<Calibrate> page;
};

TEST_F(CalibrateSave, SerialBoardWritesEveryPointAndBothScreenBindingsThenCloses) {
    snprintf(g_stBoardScr[0].SN, sizeof(g_stBoardScr[0].SN), "SN-A");
    g_stBoardScr[0].position = 1;
    // The second entry names a board that is not in the pool, which shows that both entries are
    // written, not just the one of the calibrated board.
    snprintf(g_stBoardScr[1].SN, sizeof(g_stBoardScr[1].SN), "SN-Z");
    g_stBoardScr[1].position = 2;
    BOARDSPEC b;
    OpenAndComplete(b);
    page->PaintOnce();  // the first success repaint starts the save 200 ms later
    ASSERT_TRUE(page->SaveTimer()->isActive());
    EXPECT_EQ(page->SaveTimer()->interval(), 200);
    // Waits up to 2 s for a 200 ms timer, so a slow machine does not fail the test.
    ASSERT_TRUE(PumpUntil([&] { return !page->SaveTimer()->isActive(); }, 2000));
    CIniFile ini(SettingsFile());
    int pairs = 0;
    for (int n = 0; n < 6; ++n)
        for (int i = 0; i < 17; ++i) {
            // A missing key and a stored 0 both read as 0, and untouched points are 0. The found
            // flags tell them apart: 6 slots of 17 points must give 102 pairs.
            bool fx = false, fy = false;
            const int x = ini.Value(QString::asprintf("PointInfo%d/px%d", n, i), QString(), &fx).toInt();
            const int y = ini.Value(QString::asprintf("PointInfo%d/py%d", n, i), QString(), &fy).toInt();
            pairs += fx && fy;
            EXPECT_EQ(x, g_pCalibratePoints[n][i].x);
            EXPECT_EQ(y, g_pCalibratePoints[n][i].y);
        }
    EXPECT_EQ(pairs, 102);
    EXPECT_EQ(g_pCalibratePoints[0][1].x, 2000);  // board type 0 uses slot 0
    EXPECT_EQ(ini.Value("BoardScreen1/SN"), "SN-A");
    EXPECT_EQ(ini.Value("BoardScreen1/position"), "1");
    EXPECT_EQ(ini.Value("BoardScreen2/SN"), "SN-Z");
    EXPECT_EQ(ini.Value("BoardScreen2/position"), "2");
    EXPECT_EQ(g_cPool.CalInfo[gui_seqNo].IsCalibrateOK, 1);
    EXPECT_FALSE(page->FlashSavePollTimer()->isActive());  // no flash on a serial board
    // Text 103 for about half a second (10 repaints), then the page closes.
    EXPECT_EQ(Status(), COMSTATUS_CALIBRATE);
    EXPECT_EQ(PaintUntilClosed(30), 10);
    EXPECT_EQ(Status(), COMSTATUS_NORMAL);
    EXPECT_TRUE(page->CalibrateEnded());
}

TEST_F(CalibrateSave, HidBoardWaitsForTheFlashRequest) {
    BOARDSPEC b;
    b.connectType = CONN_HID;
    OpenAndComplete(b);
    // The flash tests set this field on a HID board before saving. The serial test above does not
    // use a HID board and gets no flash poll.
    g_cPool.ConInfo[gui_seqNo].needSaveAndSet = 1;
    page->PaintOnce();
    // Called directly rather than waiting out the 200 ms timer started by the repaint before.
    page->SaveCalibrate();
    // needWriteFlash is the handshake with the read thread: 1 is a pending request, 0 a finished
    // write, -1 a failed one. The test plays the read thread, hence the atomic access on both
    // sides.
    EXPECT_EQ(__atomic_load_n(&g_cPool.ConInfo[gui_seqNo].needWriteFlash, __ATOMIC_ACQUIRE), 1);
    EXPECT_EQ(g_cPool.ConInfo[gui_seqNo].FlashUsedTimes, 4);
    ASSERT_TRUE(page->FlashSavePollTimer()->isActive());
    EXPECT_EQ(page->FlashSavePollTimer()->interval(), 1000);
    // Pending: polls go on and the page stays open however long it takes.
    page->CheckCalFlashSaveStatus();
    EXPECT_TRUE(page->FlashSavePollTimer()->isActive());
    EXPECT_EQ(PaintUntilClosed(60), -1);
    // The read thread reports the write done.
    __atomic_store_n(&g_cPool.ConInfo[gui_seqNo].needWriteFlash, 0, __ATOMIC_RELEASE);
    page->CheckCalFlashSaveStatus();
    EXPECT_FALSE(page->FlashSavePollTimer()->isActive());
    EXPECT_EQ(page->FlashSaveStatus(), 0);
    // The 60 repaints spent waiting already exceed the minimum display time, so the first repaint
    // after the write is done closes the page.
    EXPECT_EQ(PaintUntilClosed(5), 1);
    EXPECT_EQ(Status(), COMSTATUS_NORMAL);
}

TEST_F(CalibrateSave, HidBoardClosesNotBeforeTwentyRepaints) {
    BOARDSPEC b;
    b.connectType = CONN_HID;
    OpenAndComplete(b);
    g_cPool.ConInfo[gui_seqNo].needSaveAndSet = 1;
    page->PaintOnce();
    page->SaveCalibrate();
    // The write is done before the counting starts, so only the minimum number of repaints still
    // holds the page open.
    __atomic_store_n(&g_cPool.ConInfo[gui_seqNo].needWriteFlash, 0, __ATOMIC_RELEASE);
    page->CheckCalFlashSaveStatus();
    EXPECT_EQ(PaintUntilClosed(40), 20);  // 21 repaints in all: about one second
}

TEST_F(CalibrateSave, FailedFlashWriteKeepsThePageOpenWithText738UntilEsc) {
    BOARDSPEC b;
    b.connectType = CONN_HID;
    OpenAndComplete(b);
    g_cPool.ConInfo[gui_seqNo].needSaveAndSet = 1;
    page->PaintOnce();
    page->SaveCalibrate();
    __atomic_store_n(&g_cPool.ConInfo[gui_seqNo].needWriteFlash, -1, __ATOMIC_RELEASE);
    // A failure ends the polling as success does, but the kept status of -1 stops the page from
    // closing by itself.
    page->CheckCalFlashSaveStatus();
    EXPECT_EQ(page->FlashSaveStatus(), -1);
    EXPECT_FALSE(page->FlashSavePollTimer()->isActive());
    EXPECT_EQ(PaintUntilClosed(100), -1);
    SaveArtifact(page->PaintOnce(), "calibrate-flash-failed-738.png");
    // The points are in the settings all the same.
    EXPECT_EQ(CIniFile(SettingsFile()).Value("PointInfo0/px1"), "2000");
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(page.get(), &esc);
    EXPECT_EQ(page->IsQuit(), 1);
    // Here the count includes the first repaint after the quit. The quit test below paints once
    // before counting and expects 20, which is the same 21 in all.
    EXPECT_EQ(PaintUntilClosed(40), 21);
    EXPECT_EQ(Status(), COMSTATUS_NORMAL);
}

TEST_F(CalibrateSave, FailedSettingsWriteShowsAnErrorAndStaysOpen) {
    // The hook returns true for a path whose write must fail, here the settings file.
    CIniFile::SetWriteFault([](const QString& path) { return path.endsWith("serverconfig.dat"); });
    BOARDSPEC b;
    OpenAndComplete(b);
    page->PaintOnce();
    page->SaveCalibrate();
    EXPECT_TRUE(page->ConfigSaveFailed());
    EXPECT_EQ(PaintUntilClosed(60), -1);
    SaveArtifact(page->PaintOnce(), "calibrate-settings-failed.png");
    // While the page stays open the board must remain in the calibrating state; it goes back to
    // normal when the page closes.
    EXPECT_EQ(Status(), COMSTATUS_CALIBRATE);
    page->SetQuitFlag(1);  // the board's quit request or Esc ends it
    EXPECT_GT(PaintUntilClosed(40), 0);
    EXPECT_EQ(Status(), COMSTATUS_NORMAL);
}

TEST_F(CalibrateSave, QuitAndDisconnectEndThePageAfterTwentyRepaints) {
    for (int way : {0, 1, 2}) {
        SCOPED_TRACE(way);
        Pool_ResetForTest();
        BOARDSPEC b;
        gui_seqNo = AddBoard(b);
        Pub_StartCalibrate(601);
        page.reset(new Calibrate());
        // Sets gui_WidgetType back to 1. Otherwise the -1 left by the previous way would make
        // PaintUntilClosed return after one repaint.
        page->OnInitDialog();
        if (way == 0) {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(page.get(), &esc);
        } else if (way == 1) {
            QMouseEvent right(QEvent::MouseButtonPress, QPointF(5, 5), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
            QApplication::sendEvent(page.get(), &right);
        } else {
            page->SetBoardConnected(0);
        }
        if (way == 2) SaveArtifact(page->PaintOnce(), "calibrate-disconnected-602.png");
        else if (way == 0) SaveArtifact(page->PaintOnce(), "calibrate-quit-102.png");
        else page->PaintOnce();
        EXPECT_EQ(PaintUntilClosed(40), 20);
        EXPECT_EQ(Status(), COMSTATUS_NORMAL);
    }
}

TEST_F(CalibrateSave, EveryCloseEndsTheCalibratingStateOnce) {
    BOARDSPEC b;
    gui_seqNo = AddBoard(b);
    Pub_StartCalibrate(601);
    page.reset(new Calibrate());
    page->OnInitDialog();
    EXPECT_EQ(gui_WidgetType, 1);
    page->show();
    page->close();  // a window manager's close
    EXPECT_EQ(Status(), COMSTATUS_NORMAL);
    EXPECT_EQ(gui_WidgetType, -1);
    // A later calibration of the same board is not ended by a second close of this page.
    Pub_StartCalibrate(601);
    // Sent straight to the page so that the close handler runs a second time. If it ended the
    // state again, it would cancel the calibration just started.
    QCloseEvent ev;
    QApplication::sendEvent(page.get(), &ev);
    EXPECT_EQ(Status(), COMSTATUS_CALIBRATE);
}

TEST_F(CalibrateSave, CloseRestoresTheWorkMode) {
    // A mode of -1 means no switch is requested. Support 1 gives 5 for merge 1 and 2; support 2
    // gives 5 for merge 1 but 7 for merge 2; the other pairs request nothing.
    struct CASE {
        int support, merge, mode;
    } cases[] = {{1, 1, 5}, {2, 1, 5}, {1, 2, 5}, {2, 2, 7}, {0, 1, -1}, {0, 2, -1}, {1, 0, -1}, {2, 0, -1}, {3, 2, -1}};
    BOARDSPEC b;
    gui_seqNo = AddBoard(b);
    for (const CASE& c : cases) {
        SCOPED_TRACE(testing::Message() << c.support << "/" << c.merge);
        g_stWbHskInfo.supportMode = c.support;
        g_stCfgCommon.usemergemode = c.merge;
        // Reset for each case, so a value left by the case before cannot pass for a new request.
        g_nSwitchWorkModeValue = -1;
        Calibrate p;
        p.OnInitDialog();
        p.close();
        EXPECT_EQ(g_nSwitchWorkModeValue.load(), c.mode);
    }
    // The OEM request goes through its own variable, and in the test mode the close also sets
    // autoFuncWidget.
    g_nOEMSupportMode = 1;
    g_nSwitchOEMWorkModeValue = -1;
    sopTestMode = 1;
    Calibrate p;
    p.OnInitDialog();
    p.close();
    EXPECT_EQ(g_nSwitchOEMWorkModeValue.load(), 2);
    EXPECT_EQ(autoFuncWidget, 3);
}

TEST_F(CalibrateSave, DualModeStoresTheBoardThatTouchedFirst) {
    g_stCfgCommon.DUAL = 3;
    g_gui_nBoardPosition = 2;
    BOARDSPEC a, b;
    b.sn = "SN-RIGHT";
    AddBoard(a, 601);
    const int seqB = AddBoard(b, 602);
    // Started with 0 instead of a board number, as the board is not known until one of the two is
    // touched.
    Pub_StartCalibrate(0);
    page.reset(new Calibrate());
    page->OnInitDialog();
    g_nCurrentSeqNo = seqB;
    // 50 samples are kept for each target and the 51st triggers the step. Targets lie 6000 apart
    // on both axes, far enough to pass the jump test against the previous one.
    for (int k = 0; k < 9; ++k)
        for (int i = 0; i < 51; ++i) page->OnWBClicked(3000 + 6000 * k, 3000 + 6000 * k);
    ASSERT_TRUE(page->IsCalibrateOK());
    page->SaveCalibrate();
    EXPECT_EQ(CIniFile(SettingsFile()).Value("BoardPosition/RightSN"), "SN-RIGHT");
    EXPECT_EQ(g_stBoardPos[1].position, 2);
    EXPECT_EQ(g_cPool.ConInfo[seqB].mapType, 2);
}
}  // namespace
