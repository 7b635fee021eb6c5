/*
 * Drives the popup widgets through a whole life by calling their timer slots by hand, so no event
 * loop runs and no test waits for real time. Each slot is expected to stop its own timer and start
 * the next phase, and the loops here end on that. The helper tests compare exact strings and write
 * the files they need into a temporary folder that g_szConfigPath is pointed at. Several inputs
 * are process-wide globals, so a test that changes them has to put them back for the next one.
 */
#include "store/ConfigAccess.h"
#include "store/DataFiles.h"
#include "store/Folders.h"
#include "gui/GuiHelpers.h"
#include "gui/PopupWidgets.h"
#include "irengine/IrEngine.h"
#include "pipeline/Screens.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>
#include <mutex>

namespace {
// Overrides the global screen size for one scope and restores it in the destructor, also when a
// test returns early. Declare it before the widget: locals die in reverse order, so the widget is
// gone before the old size returns.
struct SCREENSIZE {
    SCREENSIZE(int x, int y) : ox(g_nMainScreenX), oy(g_nMainScreenY) { g_nMainScreenX = x; g_nMainScreenY = y; }
    ~SCREENSIZE() { g_nMainScreenX = ox; g_nMainScreenY = oy; }
    int ox, oy;
};
}  // namespace

TEST(MessageWidget, SlidesUpStaysSevenTicksAndFades) {
    SCREENSIZE s(1920, 1080);
    MessageWidget w;
    EXPECT_EQ(w.size(), QSize(240, 154));
    w.ShowMessage("Board", "connected", 5000, 1);
    // Expected positions come from Qt's own screen, not from the 1920x1080 set above.
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(w.m_nX, avail.width() - 240);
    EXPECT_EQ(w.m_nTargetY, avail.height() - 154);
    EXPECT_EQ(w.m_nCurrentY, QApplication::desktop()->height());
    EXPECT_TRUE(w.m_pMoveTimer->isActive());
    EXPECT_EQ(w.m_pMoveTimer->interval(), 5);
    int steps = 0;
    while (w.m_pMoveTimer->isActive()) {
        w.SlotWidgetMove();
        ++steps;
    }
    EXPECT_EQ(steps, QApplication::desktop()->height() - (avail.height() - 154));  // 1-pixel steps
    EXPECT_EQ(w.pos(), QPoint(w.m_nX, w.m_nTargetY));
    // The show time is split into seven stays with integer division: 5000 / 7 = 714 ms.
    EXPECT_EQ(w.m_pStayTimer->interval(), 714);
    for (int i = 0; i < 6; ++i) w.SlotWidgetStay();
    EXPECT_TRUE(w.m_pStayTimer->isActive());
    w.SlotWidgetStay();  // the 7th tick starts the fade
    EXPECT_FALSE(w.m_pStayTimer->isActive());
    EXPECT_EQ(w.m_pCloseTimer->interval(), 20);
    int fades = 0;
    // The limit of 1000 makes a fade that never ends fail the checks below instead of hanging.
    // About 100 ticks of 20 ms make a fade of roughly two seconds.
    while (w.m_pCloseTimer->isActive() && fades < 1000) {
        w.SlotWidgetClose();
        ++fades;
    }
    EXPECT_GE(fades, 99);
    EXPECT_LE(fades, 101);
    EXPECT_FALSE(w.isVisible());
}

TEST(MessageWidget, LeftSideAndCloseButton) {
    SCREENSIZE s(800, 600);
    MessageWidget w;
    // The last argument picks the side: 0 puts the box at x = 0, 1 at the right edge.
    w.ShowMessage("t", "x", 3, 0);
    EXPECT_EQ(w.m_nX, 0);
    while (w.m_pMoveTimer->isActive()) w.SlotWidgetMove();
    EXPECT_EQ(w.m_pStayTimer->interval(), 0);  // a show time below 7 gives 0 ms stays
    EXPECT_TRUE(w.isVisible());
    w.m_pTitle->m_pCloseButton->click();
    EXPECT_FALSE(w.isVisible());
}

TEST(TipsWidget, CentredAndFadesAfterItsTime) {
    SCREENSIZE s(1920, 1080);
    TipsWidget t("calibrate first", 0, nullptr);
    EXPECT_EQ(t.label->text(), "calibrate first");
    // Integer halves: 1771 / 2 = 885 and 1041 / 2 = 520.
    EXPECT_EQ(t.pos(), QPoint((1920 - 149) / 2, (1080 - 39) / 2));
    EXPECT_EQ(t.width(), 2 * t.label->fontMetrics().horizontalAdvance("calibrate first"));
    EXPECT_EQ(t.m_pStayTimer->interval(), 0);
    t.show();
    t.SlotTimerStayOut();
    EXPECT_TRUE(t.m_pCloseTimer->isActive());
    for (int i = 0; i < 200 && t.m_pCloseTimer->isActive(); ++i) t.SlotTimerCloseOut();
    EXPECT_FALSE(t.isVisible());
}

TEST(GuiHelpers, SmallConversions) {
    EXPECT_EQ(FormatErrorText("bad"), "<h2><font color='red'>bad</font></h2>");
    EXPECT_EQ(FormatOkText("ok"), "<h2><font color='green'>ok</font></h2>");
    EXPECT_EQ(GetMaxValue({3, 9, 4}), 9);
    // Negative values never beat the -1 floor, so this result looks the same as that of an empty
    // list.
    EXPECT_EQ(GetMaxValue({-5, -7}), -1);
    EXPECT_EQ(GetMaxValue({}), -1);
    QString t;
    BytesToHexText(QByteArray("\x0a\xff", 2), t);
    EXPECT_EQ(t, " 0A FF\n");
    // Bytes are appended to the text already there, and the old part is upper-cased too.
    QString more = "ab";
    BytesToHexText(QByteArray("\x01", 1), more);
    EXPECT_EQ(more, "AB 01\n");
    EXPECT_EQ(GetMd5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    QLineEdit e;
    // -99 stands for text that is no whole number, empty text and a null field, so callers can't
    // tell it from a typed -99.
    struct { const char* text; int v; } cases[] = {{"12", 12}, {"-4", -4}, {"12a", -99}, {"", -99}, {" 7", 7}};
    for (const auto& c : cases) {
        e.setText(c.text);
        EXPECT_EQ(GetLineEditValue(&e), c.v) << c.text;
    }
    EXPECT_EQ(GetLineEditValue(nullptr), -99);
}

TEST(GuiHelpers, TextsFromLangDat) {
    CTestEnv env;
    env.UseInProcess();
    snprintf(g_szConfigPath, sizeof(g_szConfigPath), "%s", QFile::encodeName(env.Root() + "/cfg").constData());
    QString lang;
    // Each text is its own id in brackets, so an expected string shows which ids were looked up
    // and in what order.
    for (int id : {2, 3, 4, 5, 460, 475, 531, 532, 554, 555, 556, 557, 558, 559, 560, 576, 579})
        lang += QStringLiteral("[STRID_%1]\nLANG_ENG=<%1>\n").arg(id);
    WriteTextFile(env.Root() + "/cfg/lang.dat", lang);
    struct { int type; const char* text; } types[] = {{0, "<2>"}, {1, "<3>"}, {2, "<4>"}, {3, "<5>"}, {7, "<475>"},
                                                     {8, "<531>"}, {9, "<532>"}, {14, "<532>"}, {13, "<460>"}};
    for (const auto& c : types) EXPECT_EQ(GetBoardTypeText(c.type), c.text) << c.type;

    // Bottom holds tubes 0-49 on two PCBs with a gap at 20-29, right holds 50-99 on one, and -1
    // leaves top and left without tubes.
    g_gui_stCurMultiIRInfo.bottomStart = 0;
    g_gui_stCurMultiIRInfo.bottomEnd = 49;
    g_gui_stCurMultiIRInfo.bottomPcbNum = 2;
    g_gui_stCurMultiIRInfo.bottomPcbStart[0] = 0;
    g_gui_stCurMultiIRInfo.bottomPcbEnd[0] = 19;
    g_gui_stCurMultiIRInfo.bottomPcbStart[1] = 30;
    g_gui_stCurMultiIRInfo.bottomPcbEnd[1] = 49;
    g_gui_stCurMultiIRInfo.rightStart = 50;
    g_gui_stCurMultiIRInfo.rightEnd = 99;
    g_gui_stCurMultiIRInfo.rightPcbNum = 1;
    g_gui_stCurMultiIRInfo.rightPcbStart[0] = 50;
    g_gui_stCurMultiIRInfo.rightPcbEnd[0] = 99;
    g_gui_stCurMultiIRInfo.topStart = g_gui_stCurMultiIRInfo.leftStart = -1;
    g_gui_stCurMultiIRInfo.topEnd = g_gui_stCurMultiIRInfo.leftEnd = -1;
    QString text = "unchanged";
    GetTubePosText(200, text);
    EXPECT_EQ(text, "unchanged");  // on no side
    // Tube 35 lies on the second PCB (30-49) and is number 35 - 30 + 1 = 6 there; both numbers
    // count from 1.
    GetTubePosText(35, text);
    EXPECT_EQ(text, "<555>2<559>PCB<576>6<559><579>");
    GetTubePosText(25, text);      // between two PCBs
    EXPECT_EQ(text, "<555>-1<559>PCB<576>-1<559><579>");
    g_gui_nMultiIRMirror = 1;
    {
        // The lock ends with this block, before the helper is called: std::mutex is not recursive,
        // so a helper that takes it too would deadlock.
        std::lock_guard<std::mutex> g(g_mtxMultiIRValue);
        g_mapMultiIRCurValue[7][60] = 1234;
    }
    // Position 60 - 50 + 1 = 11. The AD value is the stored 1234, not the 99 passed in.
    GetTubeErrDetailText(60, 7, 99, 1, &text);
    EXPECT_EQ(text, "<560>:7, <554>: 60, <558>1<559>PCB<576>11<559><579>, AD:1234");
    // Here the passed 99 is shown. Mirroring leaves the bottom side's text at 555, and tube 3
    // still counts as 4.
    GetTubeErrDetailText(3, 7, 99, 0, &text);
    EXPECT_EQ(text, "<560>:7, <554>:3, <555>1<559>PCB<576>4<559><579>, AD:99");
    {
        std::lock_guard<std::mutex> g(g_mtxMultiIRValue);
        g_mapMultiIRCurValue[7].clear();
    }
    g_gui_stCurMultiIRInfo = MULTIIRTYPEINFO{};
    g_gui_nMultiIRMirror = 0;
}

TEST(GuiHelpers, LightTestDataLog) {
    CTestEnv env;
    env.UseInProcess();
    snprintf(g_szConfigPath, sizeof(g_szConfigPath), "%s", QFile::encodeName(env.Root()).constData());
    WriteTextFile(env.Root() + "/lighttestdata.txt", "old run");
    LightTestDataLog("%d", 5);
    LightTestDataLog("%s", "ab");
    // The first call replaced the old content and the second appended; a space follows each entry.
    EXPECT_EQ(ReadTextFile(env.Root() + "/lighttestdata.txt"), "5 ab ");
}
