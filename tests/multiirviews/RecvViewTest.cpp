// The receiver bar view offscreen: its geometry per mirroring, the colour of
// every receiver on value fixtures (checked on the painted image, and through
// the query the fault-finding test uses), hover and double-click, and a
// picture per mirroring.
#include "devices/IRMultTest.h"
#include "diagnostics/MultiIRImgWidget.h"
#include "diagnostics/RecvImgWidget.h"
#include "tests/multiirviews/ViewsFixture.h"

#include <QKeyEvent>
#include <vector>

namespace {
class RecvView : public CViewsTest {
protected:
    // A view as the test window shows it while a test runs.
    void Start(RecvImgWidget& w) {
        w.SetBasicValue(500);
        w.InitWidget();
        w.SetActive(1);
        w.show();
    }
    // The colour letter of every receiver on a fresh paint.
    std::string Colours(RecvImgWidget& w) {
        const QImage img = w.grab().toImage();
        std::string s;
        for (int j = 0; j < w.TotalRecvNum(); ++j) s += CircleAt(img, w.RecvRect(j));
        return s;
    }
};
}  // namespace

TEST_F(RecvView, ConstructedInactiveAndBlank) {
    RecvImgWidget w;
    EXPECT_EQ(w.size(), QSize(450, 300));
    EXPECT_EQ(w.IsActive(), 0);
    EXPECT_FALSE(w.RefreshTimer()->isActive());
    w.InitWidget();
    EXPECT_EQ(w.size(), QSize(400, 300));
    EXPECT_EQ(w.RefreshTimer()->interval(), 100);
    EXPECT_TRUE(w.RefreshTimer()->isActive());
    EXPECT_TRUE(w.hasMouseTracking());
    // inactive: nothing is drawn, every receiver counts as bad
    const QImage img = w.grab().toImage();
    EXPECT_EQ(CircleAt(img, w.RecvRect(0)), '?');
    EXPECT_EQ(w.RecvBad(0), 1);
}

// Squares and number boxes per mirroring for a frame of 10 bottom and 6 right
// receivers (h = 380/22 = 17, v = 280/14 = 20).
TEST_F(RecvView, GeometryPerMirroring) {
    struct CASE {
        int mode;
        int j;         // receiver index: bottom 0..9, right 10..15, top 16..25, left 26..31
        QRect square;
        QPoint label;  // top-left corner of the number box
    };
    const CASE cases[] = {
        {0, 0, {17, 273, 17, 17}, {17, 253}},     // bottom edge, left to right: label above
        {0, 10, {370, 260, 20, 20}, {350, 260}},  // right edge, upward: label to its left
        {0, 16, {366, 10, 17, 17}, {366, 27}},    // top edge, right to left: label below
        {0, 26, {10, 20, 20, 20}, {30, 20}},      // left edge, downward: label to its right
        {1, 0, {356, 273, 17, 17}, {356, 253}},
        {1, 10, {10, 260, 20, 20}, {30, 260}},    // right receivers drawn on the left edge
        {1, 16, {17, 10, 17, 17}, {17, 27}},
        {1, 26, {370, 20, 20, 20}, {350, 20}},
        {2, 0, {17, 10, 17, 17}, {17, 27}},       // bottom receivers on the top edge
        {2, 10, {370, 20, 20, 20}, {350, 20}},
        {2, 16, {366, 273, 17, 17}, {366, 253}},
        {2, 26, {10, 260, 20, 20}, {30, 260}},
        {3, 0, {366, 10, 17, 17}, {366, 27}},
        {3, 10, {10, 20, 20, 20}, {30, 20}},
        {3, 16, {34, 273, 17, 17}, {34, 253}},
        {3, 26, {370, 260, 20, 20}, {350, 260}},
        {3, 9, {60, 10, 17, 17}, {60, 27}},       // the last bottom receiver
    };
    for (const CASE& c : cases) {
        UseRecord(FRAMESPEC{{40, 24, 40, 24}, {10, 6, 10, 6}, {2, 1, 2, 1}}, c.mode);
        RecvImgWidget w;
        w.InitWidget();
        EXPECT_EQ(w.HSize(), 17);
        EXPECT_EQ(w.VSize(), 20);
        EXPECT_EQ(w.RecvRect(c.j), c.square) << "mode " << c.mode << " receiver " << c.j;
        EXPECT_EQ(w.LabelRect(c.j), QRect(c.label, QSize(400, 200))) << "mode " << c.mode << " receiver " << c.j;
    }
    // any other mirroring lays out nothing
    UseRecord(SmallFrame(), 7);
    RecvImgWidget w;
    w.InitWidget();
    EXPECT_TRUE(w.RecvRect(0).isNull());
}

// Colours on value fixtures: G green ring, R red disc, g grey (not judged).
TEST_F(RecvView, ColoursOnValueFixtures) {
    struct CASE {
        const char* name;
        std::function<void(const MULTIIRTYPEINFO&)> values;
        int basic;
        const char* colours;   // receivers 0..13
    };
    const CASE cases[] = {
        {"healthy frame", [](const MULTIIRTYPEINFO& r) { FillHealthy(r); }, 500, "GGGGGGGGGGGGGG"},
        {"dead emitter 5 (other emitters keep every receiver good)",
         [](const MULTIIRTYPEINFO& r) { FillHealthy(r); KillEmitter(r, 5); }, 500, "GGGGGGGGGGGGGG"},
        {"weak bottom receiver 1 and weak left receiver 12",
         [](const MULTIIRTYPEINFO& r) { FillHealthy(r); WeakenReceiver(r, 1); WeakenReceiver(r, 12); }, 500,
         "GRGGGGGGGGGGRG"},
        {"latest values drifted 20 % off their reference on receiver 4",
         [](const MULTIIRTYPEINFO& r) {
             FillHealthy(r);
             for (int s = r.rangeStart[4]; s <= r.rangeEnd[4]; ++s) SetValue(4, s, 2400, 2000);
         },
         500, "GGGGRGGGGGGGGG"},
        {"no values at all", [](const MULTIIRTYPEINFO&) {}, 500, "RRRRRRRRRRRRRR"},
        {"no values, basic value 0: reference 0 and latest 0 pass", [](const MULTIIRTYPEINFO&) {}, 0,
         "GGGGGGGGGGGGGG"},
        {"basic value above every latest value", [](const MULTIIRTYPEINFO& r) { FillHealthy(r); }, 2001,
         "RRRRRRRRRRRRRR"},
    };
    for (const CASE& c : cases) {
        IREngine_ResetAll();
        c.values(g_gui_stCurMultiIRInfo);
        RecvImgWidget w;
        Start(w);
        w.SetBasicValue(c.basic);
        EXPECT_EQ(Colours(w), c.colours) << c.name;
        // the query the fault finding uses gives the same red receivers
        std::string red(w.TotalRecvNum(), 'G');
        for (int j : w.RedReceivers()) red[static_cast<size_t>(j)] = 'R';
        std::string want = c.colours;
        EXPECT_EQ(red, want) << c.name;
        for (int j = 0; j < w.TotalRecvNum(); ++j) EXPECT_EQ(w.RecvBad(j), want[static_cast<size_t>(j)] == 'R') << c.name;
    }
}

// A receiver with no emitters stays red; receivers beyond the 60 of the value
// tables are grey and never reported.
TEST_F(RecvView, NoEmittersAndReceiversBeyondTheTables) {
    MULTIIRTYPEINFO& r = g_gui_stCurMultiIRInfo;
    FillHealthy(r);
    r.rangeSize[2] = 0;
    RecvImgWidget w;
    Start(w);
    EXPECT_EQ(w.RedReceivers(), std::vector<int>({2}));
    EXPECT_EQ(Colours(w), "GGRGGGGGGGGGGG");

    UseRecord(FRAMESPEC{{64, 60, 64, 60}, {16, 15, 16, 15}, {4, 4, 4, 4}}, 0);
    ASSERT_EQ(g_gui_stCurMultiIRInfo.totalRecvNum, 62);
    FillHealthy(g_gui_stCurMultiIRInfo);
    RecvImgWidget big;
    Start(big);
    EXPECT_TRUE(big.RedReceivers().empty());
    const std::string colours = Colours(big);
    EXPECT_EQ(colours.substr(0, 60), std::string(60, 'G'));
    EXPECT_EQ(colours.substr(60), "gg");
}

TEST_F(RecvView, HoverAndDoubleClick) {
    FillHealthy(g_gui_stCurMultiIRInfo);
    MultiIRTest win;   // the window the view calls back into
    RecvImgWidget w;
    Start(w);
    const QRect r5 = w.RecvRect(5);
    SendMouse(w, QEvent::MouseMove, r5.center());
    EXPECT_EQ(w.HoverIndex(), 5);
    // the square's left and top edges are outside, its right and bottom edges inside
    SendMouse(w, QEvent::MouseMove, QPoint(r5.left(), r5.center().y()));
    EXPECT_EQ(w.HoverIndex(), -1);
    SendMouse(w, QEvent::MouseMove, r5.bottomRight());
    EXPECT_EQ(w.HoverIndex(), 5);
    const QImage img = w.grab().toImage();
    EXPECT_TRUE(HasColour(img, r5, QColor("blue")));

    // between squares: nothing picked, the hover ring goes
    SendMouse(w, QEvent::MouseButtonDblClick, QPoint(200, 150));
    EXPECT_EQ(w.PickIndex(), -1);
    EXPECT_EQ(w.HoverIndex(), -1);
    EXPECT_TRUE(w.isVisible());
    // inactive: nothing happens
    SendMouse(w, QEvent::MouseMove, r5.center());
    w.SetActive(0);
    SendMouse(w, QEvent::MouseButtonDblClick, r5.center());
    EXPECT_EQ(w.PickIndex(), -1);
    EXPECT_EQ(w.HoverIndex(), 5);
    EXPECT_TRUE(w.isVisible());
    // on a receiver: picked, and the view hides until the graph shows it again
    w.SetActive(1);
    SendMouse(w, QEvent::MouseButtonDblClick, w.RecvRect(9).center());
    EXPECT_EQ(w.PickIndex(), 9);
    EXPECT_FALSE(w.isVisible());
    // the graph shows that one receiver
    EXPECT_EQ(win.Graph()->m_nSelRecv, 9);
    EXPECT_EQ(win.Graph()->Overview(), 0);
}

TEST_F(RecvView, EscAndCloseOnlyHide) {
    RecvImgWidget w;
    Start(w);
    g_gui_bPageOpen = 1;
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&w, &esc);
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(g_gui_bPageOpen, 1);   // the test window's page stays open
    g_gui_bPageOpen = 0;
}

// Pictures: a dead emitter and a weak receiver per side, in every mirroring, hover on receiver 2.
TEST_F(RecvView, PicturesPerMirroring) {
    for (int mode = 0; mode < 4; ++mode) {
        UseRecord(SmallFrame(), mode);
        FillHealthy(g_gui_stCurMultiIRInfo);
        WeakenReceiver(g_gui_stCurMultiIRInfo, 1);
        WeakenReceiver(g_gui_stCurMultiIRInfo, 8);
        RecvImgWidget w;
        Start(w);
        SendMouse(w, QEvent::MouseMove, w.RecvRect(2).center());
        const QImage img = w.grab().toImage();
        EXPECT_EQ(CircleAt(img, w.RecvRect(1)), 'R');
        EXPECT_EQ(CircleAt(img, w.RecvRect(8)), 'R');
        EXPECT_EQ(CircleAt(img, w.RecvRect(0)), 'G');
        SaveArtifact(img, QString("multiir-barview-mirror%1.png").arg(mode));
    }
}
