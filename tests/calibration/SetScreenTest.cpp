// The screen choice dialog: screen bindings of the board rows, the mode
// buttons, starting a calibration on the main or the sub screen, and the
// preset buttons. PNGs with one and two boards in tests/artifacts/.
#include "CalFixture.h"

#include "app/MainWindow.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace {
// Each test sets up the bindings and boards first and then builds a SetScreen, whose OnInitDialog
// matches board rows to bindings and may rewrite them. Pages started from the dialog are found in
// the main window w, reached through g_pMainWindow.
class SetScreenDlg : public CalFixture {
protected:
    void SetUp() override {
        CalFixture::SetUp();
        g_pMainWindow = &w;
    }
    void TearDown() override {
        // The window is a member of the fixture and is destroyed after TearDown, so the global
        // pointer must not be left pointing at it.
        g_pMainWindow = nullptr;
        CalFixture::TearDown();
    }
    // Fills binding entry k, counted from 0. Position 1 is the main screen and 2 the sub screen.
    static void Bind(int k, const char* sn, int position) {
        snprintf(g_stBoardScr[k].SN, sizeof(g_stBoardScr[k].SN), "%s", sn);
        g_stBoardScr[k].position = position;
    }
    static BOARDSPEC Named(const char* sn, int type = 0) {
        BOARDSPEC b;
        b.sn = sn;
        b.boardType = type;
        return b;
    }
    QImage Grab(SetScreen& d) { return d.grab().toImage(); }
    RiduDodizOvor w;
};

TEST_F(SetScreenDlg, SubScreenBindingWithOneScreenFallsBackToTheMainScreen) {
    Bind(1, "SN-A", 2);
    const int seq = AddBoard(Named("SN-A"));
    SetScreen d;
    d.OnInitDialog();
    ASSERT_NE(d.ScreenBox(seq), nullptr);
    EXPECT_EQ(d.ScreenBox(seq)->count(), 1);
    EXPECT_EQ(d.ScreenBox(seq)->currentText(), "Main Screen 1920, 1080");
    // The binding itself is corrected from 2 to 1, not just the selection shown in the row.
    EXPECT_EQ(g_stBoardScr[1].position, 1);
    EXPECT_EQ(g_cPool.ConInfo[seq].ActScreenX, 1920);
    EXPECT_EQ(g_cPool.ConInfo[seq].ActScreenY, 1080);
    EXPECT_EQ(d.size(), QSize(750, 500));
    EXPECT_EQ(d.windowTitle(), GetLangStr(108));
    EXPECT_TRUE(d.SaveButton(seq)->isHidden());  // no presets on this board
    SaveArtifact(Grab(d), "setscreen-one-board.png");
}

// Three unknown boards compete for two entries that belong to boards no longer present.
TEST_F(SetScreenDlg, NewBoardsTakeFreeEntriesOrCoverTheFirstTwo) {
    Bind(0, "OLD-1", 1);
    Bind(1, "OLD-2", 2);
    const int a = AddBoard(Named("NEW-A"), 601);
    const int b = AddBoard(Named("NEW-B"), 602);
    const int c = AddBoard(Named("NEW-C"), 603);
    SetScreen d;
    d.OnInitDialog();
    // Entries are covered in the order of the boards in the pool.
    EXPECT_STREQ(g_stBoardScr[0].SN, "NEW-A");
    EXPECT_STREQ(g_stBoardScr[1].SN, "NEW-B");
    // The new owner does not inherit the old position 2; it starts on the main screen.
    EXPECT_EQ(g_stBoardScr[1].position, 1);
    EXPECT_EQ(g_cPool.ConInfo[a].ActScreenX, 1920);
    EXPECT_EQ(g_cPool.ConInfo[b].ActScreenX, 1920);
    EXPECT_EQ(g_cPool.ConInfo[c].ActScreenX, 0);  // the third keeps its screen
    // A free entry is taken before any is covered.
    Pool_ResetForTest();
    // Zeroes both entries, so that after the next Bind entry 1 is free while entry 0 is taken.
    memset(g_stBoardScr, 0, sizeof(g_stBoardScr));
    Bind(0, "OLD-1", 1);
    AddBoard(Named("NEW-D"));
    SetScreen d2;
    d2.OnInitDialog();
    EXPECT_STREQ(g_stBoardScr[0].SN, "OLD-1");
    EXPECT_STREQ(g_stBoardScr[1].SN, "NEW-D");
}

TEST_F(SetScreenDlg, ModeButtons) {
    // Board type 3 changes the text of the first mode button; manufacture 22 and 23 hide the other
    // two modes.
    struct CASE {
        int manufacture;
        int boardType;
        int nineText;
        bool others;
    } cases[] = {{1, 0, 527, true}, {1, 3, 528, true}, {23, 0, 527, false}, {22, 0, 527, false}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(testing::Message() << c.manufacture << "/" << c.boardType);
        Pool_ResetForTest();
        g_stCfgCommon.manufacture = c.manufacture;
        gui_seqNo = AddBoard(Named("SN-A", c.boardType));
        SetScreen d;
        d.OnInitDialog();
        EXPECT_EQ(d.ModeButton(0)->text(), GetLangStr(c.nineText));
        EXPECT_TRUE(d.ModeButton(0)->isChecked());
        // isHidden reports an explicit hide. The dialog is never shown here, so isVisible would be
        // false for each button and prove nothing.
        EXPECT_EQ(d.ModeButton(1)->isHidden(), !c.others);
        EXPECT_EQ(d.ModeButton(2)->isHidden(), !c.others);
    }
}

TEST_F(SetScreenDlg, CalibrateOpensThePageOnTheChosenScreenAndMode) {
    g_nScreenCount = 2;
    g_nSubScreenX = 1280;
    g_nSubScreenY = 1024;
    g_nSubStartX = 1920;
    g_nSubStartY = 0;
    // The screen list needs the same rectangle as the sub screen globals, since the page is
    // expected at exactly that place.
    screens.m_list.push_back({1920, 0, 1280, 1024});
    BOARDSPEC hid = Named("SN-B");
    hid.connectType = CONN_HID;
    hid.expressKey = 1;
    const int a = AddBoard(Named("SN-A"), 601);
    const int b = AddBoard(hid, 602);
    // In dual mode a board position halves the page. If it were not dropped at the start, the page
    // width checked below would not be the full 1280.
    g_gui_nBoardPosition = 1;  // left over from a dual-board calibration
    SetScreen d;
    d.OnInitDialog();
    SaveArtifact(Grab(d), "setscreen-two-boards.png");
    // Board B to the sub screen, twenty-one points.
    d.ScreenBox(b)->setCurrentIndex(1);
    EXPECT_EQ(g_gui_nPresetSeq, b);
    EXPECT_EQ(g_cPool.ConInfo[b].ActScreenStartX, 1920);
    // SN-B was added second and so took binding entry 1; changing the row's screen rewrites that
    // entry's position.
    EXPECT_EQ(g_stBoardScr[1].position, 2);
    d.ModeButton(1)->setChecked(true);
    g_nHidCurWorkMode = 5;
    d.CalibrateButton(b)->click();
    ASSERT_FALSE(w.calibrate.isNull());
    EXPECT_EQ(gui_seqNo, b);
    EXPECT_EQ(g_gui_nCalibrateMode, 1);
    EXPECT_EQ(g_gui_bIsSubScreen, 1);
    EXPECT_EQ(g_cPool.ConInfo[b].comStatus, COMSTATUS_CALIBRATE);
    // Starting one board must leave the other in its normal state.
    EXPECT_EQ(g_cPool.ConInfo[a].comStatus, COMSTATUS_NORMAL);
    EXPECT_EQ(w.calibrate->geometry(), QRect(1920, 0, 1280, 1024));
    EXPECT_TRUE(w.calibrate->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w.calibrate->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(w.calibrate->PageWidth(), 1280);
    // The start on this HID board requests work mode 3, although the current mode set above is 5.
    EXPECT_EQ(g_nSwitchWorkModeValue.load(), 3);
    EXPECT_EQ(gui_WidgetType, 1);
    EXPECT_TRUE(w.calibrate->isVisible());
    EXPECT_TRUE(w.calibrate->RepaintTimer()->isActive());
    // Closing returns the board to normal before the second calibration is started from the same
    // dialog.
    w.calibrate->close();
    EXPECT_EQ(g_cPool.ConInfo[b].comStatus, COMSTATUS_NORMAL);
    // Board A on the main screen, nine points, a whole page even after a dual run.
    d.ModeButton(0)->setChecked(true);
    d.CalibrateButton(a)->click();
    ASSERT_FALSE(w.calibrate.isNull());
    EXPECT_EQ(g_gui_bIsSubScreen, 0);
    EXPECT_EQ(w.calibrate->geometry(), QRect(0, 0, 1920, 1080));
    EXPECT_EQ(w.calibrate->PageWidth(), 1920);
    w.calibrate->close();
}

TEST_F(SetScreenDlg, RefusedStartOpensNoPage) {
    const int a = AddBoard(Named("SN-A"));
    SetScreen d;
    d.OnInitDialog();
    QPushButton* button = d.CalibrateButton(a);
    // The row and its button outlive the board, so a click can still arrive for an empty slot. The
    // start is refused and no page may be created.
    g_cPool.RemoveFromPool(601);  // the board left after the dialog was built
    button->click();
    EXPECT_TRUE(w.calibrate.isNull());
}

TEST_F(SetScreenDlg, PresetButtonsHideTheDialogAndOpenOnePresetDialog) {
    BOARDSPEC b = Named("SN-A");
    b.connectType = CONN_HID;
    const int seq = AddBoard(b);
    // Together with the HID connection this makes the preset buttons appear; the serial board in
    // the first test has them hidden.
    g_cPool.ConInfo[seq].needSaveAndSet = 1;
    g_gui_bPresetDlgOpen = 0;
    SetScreen d;
    d.OnInitDialog();
    d.show();
    EXPECT_FALSE(d.SaveButton(seq)->isHidden());
    // The checks compare against this count, so pages created earlier do not matter.
    const int before = pages.m_nCreated;
    d.SaveButton(seq)->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(g_gui_nPresetSeq, seq);
    EXPECT_EQ(g_gui_bPresetDlgOpen, 1);
    EXPECT_EQ(pages.m_nCreated, before + 1);
    // click() also works on a button of a hidden dialog. The open flag is still 1, so no second
    // preset dialog is created.
    d.SetButton(seq)->click();  // a preset dialog is open already
    EXPECT_EQ(pages.m_nCreated, before + 1);
    // Clearing the flag by hand stands for the preset dialog having been closed.
    g_gui_bPresetDlgOpen = 0;
    d.SetButton(seq)->click();
    EXPECT_EQ(pages.m_nCreated, before + 2);
    EXPECT_EQ(g_cPool.ConInfo[seq].ActScreenX, 1920);
    g_gui_bPresetDlgOpen = 0;
    // The preset dialogs are top-level windows that remain after the test's SetScreen is gone, so
    // they are looked up by type and closed here.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (dynamic_cast<SaveCalDlg*>(top) || dynamic_cast<SetCalDlg*>(top)) top->close();
}
}  // namespace
