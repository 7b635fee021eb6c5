// The emitter view and the faulty-emitter detail offscreen: layout per
// mirroring, PCB marks, the receivers of each emitter, the judgement of every
// emitter on value fixtures (painted colours and the query the fault finding
// uses), hover, the close paths, the detail list, and their pictures.
#include "devices/IRMultTest.h"
#include "diagnostics/ErrSendDetailDlg.h"
#include "diagnostics/MultiIRImgWidget.h"
#include "diagnostics/SendImgWidget.h"
#include "tests/multiirviews/ViewsFixture.h"

#include <QKeyEvent>
#include <QPointer>
#include <vector>

namespace {
class SendView : public CViewsTest {
protected:
    void TearDown() override {
        g_listErrRecvID.clear();
        g_listErrSendID.clear();
        g_listErrValue.clear();
        g_gui_bSendImgOpen = 0;
        CViewsTest::TearDown();
    }
    // The colour letter of every emitter on a fresh paint.
    static std::string Colours(SendImgWidget& w) {
        const QImage img = w.grab().toImage();
        std::string s;
        for (int e = 0; e < w.TotalSendNum(); ++e) s += CircleAt(img, w.SendRect(e));
        return s;
    }
    static std::string Only(int total, const std::vector<int>& red) {
        std::string s(static_cast<size_t>(total), 'G');
        for (int e : red) s[static_cast<size_t>(e)] = 'R';
        return s;
    }
};
}  // namespace

// The small frame on a 1024 x 768 screen: X = 1004/30 = 33, Y = 748/22 = 34.
TEST_F(SendView, LayoutPerMirroring) {
    struct CASE {
        int mode;
        QPoint first[4];   // top-left corner of the first emitter of groups 1..4 (emitters 0, 20, 32, 52)
    };
    const CASE cases[] = {
        {0, {{83, 715}, {970, 684}, {941, 20}, {20, 84}}},
        {1, {{941, 715}, {20, 684}, {83, 20}, {970, 84}}},
        {2, {{83, 20}, {970, 84}, {941, 715}, {20, 684}}},
        {3, {{941, 53}, {54, 84}, {83, 715}, {970, 684}}},   // top row one pitch lower, left column one further in
    };
    const int firstOf[4] = {0, 20, 32, 52};
    for (const CASE& c : cases) {
        UseRecord(SmallFrame(), c.mode);
        SendImgWidget w;
        EXPECT_EQ(w.size(), QSize(1024, 768));
        EXPECT_EQ(w.BottomSendNum(), 20);
        EXPECT_EQ(w.RightSendNum(), 12);
        EXPECT_EQ(w.TopSendNum(), 20);
        EXPECT_EQ(w.LeftSendNum(), 12);
        EXPECT_EQ(w.TotalSendNum(), 64);
        EXPECT_EQ(w.XInterval(), 33);
        EXPECT_EQ(w.YInterval(), 34);
        EXPECT_EQ(w.UpdateTimer()->interval(), 100);
        for (int g = 0; g < 4; ++g) {
            const QRect r = w.SendRect(firstOf[g]);
            EXPECT_EQ(r.topLeft(), c.first[g]) << "mode " << c.mode << " group " << g + 1;
            // horizontal sides X wide and 2X high, vertical sides 2Y wide and Y high
            const bool horizontal = (g % 2) == 0;
            EXPECT_EQ(r.size(), horizontal ? QSize(33, 66) : QSize(68, 34)) << "mode " << c.mode;
        }
    }
    UseRecord(SmallFrame(), 0);
    SendImgWidget w;
    // emitters run along their side at one pitch
    EXPECT_EQ(w.SendRect(1).left() - w.SendRect(0).left(), 33);
    EXPECT_EQ(w.SendRect(20).top() - w.SendRect(21).top(), 34);
    // any other mirroring lays out nothing
    UseRecord(SmallFrame(), 4);
    SendImgWidget none;
    EXPECT_TRUE(none.SendRect(0).isNull());
}

TEST_F(SendView, PcbMarksAndReceiverLists) {
    SendImgWidget w;
    struct CASE {
        int group, pcb;
        QPoint start, end;
    };
    const CASE cases[] = {
        {0, 0, {413, 763}, {413, 718}},   // bottom PCB 1 ends at emitter 9
        {0, 1, {743, 763}, {743, 718}},   // bottom PCB 2 ends at emitter 19
        {1, 0, {1019, 310}, {974, 310}},  // the right PCB ends at emitter 31 (a = 11)
        {2, 0, {644, 5}, {644, 50}},      // top PCB 1 ends at emitter 41 (a = 9), right to left
        {3, 0, {5, 492}, {50, 492}},      // the left PCB ends at emitter 63 (a = 11), downward
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(w.PcbStart(c.group, c.pcb), c.start) << c.group << "/" << c.pcb;
        EXPECT_EQ(w.PcbEnd(c.group, c.pcb), c.end) << c.group << "/" << c.pcb;
    }
    // receivers 7..10 (top side) see the bottom emitters 0..19 in overlapping windows
    EXPECT_EQ(g_listSendRecvID[0], QList<int>({7}));
    EXPECT_EQ(g_listSendRecvID[7], QList<int>({7, 8, 9}));
    EXPECT_EQ(g_listSendRecvID[19], QList<int>({10}));
    EXPECT_EQ(g_listSendRecvID[40], QList<int>({1, 2}));
    EXPECT_TRUE(g_listSendRecvID[64].isEmpty());
}

// Dead emitters first, last, inside a receiver's window and at a PCB boundary
// on each side; weak receivers; the healthy/failing and dip rules.
TEST_F(SendView, JudgementOnValueFixtures) {
    struct CASE {
        const char* name;
        std::function<void(const MULTIIRTYPEINFO&)> faults;
        std::vector<int> red;
        int dip5 = 0;   // emitter 5 dips on one of its receivers
    };
    const std::vector<CASE> cases = {
        {"healthy", [](const MULTIIRTYPEINFO&) {}, {}},
        {"bottom first, last, inside, both ends of a PCB boundary",
         [](const MULTIIRTYPEINFO& r) { for (int s : {0, 19, 5, 9, 10}) KillEmitter(r, s); }, {0, 5, 9, 10, 19}, 1},
        {"right first, last, inside", [](const MULTIIRTYPEINFO& r) { for (int s : {20, 31, 25}) KillEmitter(r, s); },
         {20, 25, 31}},
        {"top first, last, inside, PCB boundary",
         [](const MULTIIRTYPEINFO& r) { for (int s : {32, 51, 45, 41, 42}) KillEmitter(r, s); }, {32, 41, 42, 45, 51}},
        {"left first, last, inside", [](const MULTIIRTYPEINFO& r) { for (int s : {52, 63, 57}) KillEmitter(r, s); },
         {52, 57, 63}},
        {"weak receiver 8: every emitter it sees is seen healthy by another",
         [](const MULTIIRTYPEINFO& r) { WeakenReceiver(r, 8); }, {}},
        {"weak receiver 7: the emitters only it sees fail",
         [](const MULTIIRTYPEINFO& r) { WeakenReceiver(r, 7); }, {0, 1}},
        {"weak receiver and a dead emitter at once",
         [](const MULTIIRTYPEINFO& r) { WeakenReceiver(r, 2); KillEmitter(r, 60); }, {60}},
        {"failing on one receiver (drifted up), healthy on the other: green",
         [](const MULTIIRTYPEINFO&) { SetValue(7, 5, 2600, 2000); }, {}},
        {"below the reference at the end of one window, healthy on the next: green",
         [](const MULTIIRTYPEINFO&) { SetValue(7, 7, 3, 2000); }, {}},
        {"a dip on both receivers although both difference tests pass",
         [](const MULTIIRTYPEINFO&) { SetValue(7, 5, 1200, 1200); SetValue(8, 5, 1200, 1200); }, {5}, 1},
        {"a dip seen by one receiver only",
         [](const MULTIIRTYPEINFO&) { SetValue(7, 5, 1200, 1200); }, {5}, 1},
        {"a shallow dip (below the compare threshold) passes",
         [](const MULTIIRTYPEINFO&) { SetValue(7, 5, 1400, 1400); SetValue(8, 5, 1400, 1400); }, {}},
    };
    for (const CASE& c : cases) {
        IREngine_ResetAll();
        FillHealthy(g_gui_stCurMultiIRInfo);
        c.faults(g_gui_stCurMultiIRInfo);
        SendImgWidget w;
        EXPECT_EQ(w.RedSenders(), c.red) << c.name;
        EXPECT_EQ(Colours(w), Only(64, c.red)) << c.name;
        for (int e : c.red) EXPECT_EQ(w.SendErr(e), 1) << c.name;
        EXPECT_EQ(w.SendDip(5), c.dip5) << c.name;
    }
}

// An emitter no receiver sees is red; one only receivers beyond the 60 of
// the value tables see is grey and never reported.
TEST_F(SendView, UnseenAndBeyondTheTables) {
    FillHealthy(g_gui_stCurMultiIRInfo);
    g_gui_stCurMultiIRInfo.totalSendNum = 65;   // emitter 64: on no receiver's range
    {
        SendImgWidget w;
        EXPECT_EQ(w.RedSenders(), std::vector<int>({64}));
    }
    UseRecord(FRAMESPEC{{64, 60, 64, 60}, {16, 15, 16, 15}, {4, 4, 4, 4}}, 0);
    FillHealthy(g_gui_stCurMultiIRInfo);
    SendImgWidget w;
    EXPECT_TRUE(w.RedSenders().empty());
    const std::string colours = Colours(w);
    // receivers 60 and 61 alone see emitters 119..123 (right side)
    EXPECT_EQ(colours.substr(119, 5), "ggggg");
    EXPECT_EQ(colours.substr(0, 119), std::string(119, 'G'));
    EXPECT_EQ(colours.substr(124), std::string(colours.size() - 124, 'G'));
}

TEST_F(SendView, HoverShowsTheNumberBesideTheEmitter) {
    struct CASE {
        int mode, send;
        QPoint tip;
    };
    const CASE cases[] = {
        {0, 0, {83, 695}}, {0, 20, {930, 684}}, {0, 32, {941, 40}}, {0, 52, {40, 84}},
        {3, 0, {941, 73}}, {3, 20, {74, 84}}, {3, 32, {83, 695}}, {3, 52, {930, 684}},
        {1, 20, {40, 684}}, {2, 0, {83, 40}},
    };
    for (const CASE& c : cases) {
        UseRecord(SmallFrame(), c.mode);
        SendImgWidget w;
        SendMouse(w, QEvent::MouseMove, w.SendRect(c.send).center());
        EXPECT_EQ(w.HoverSend(), c.send) << c.mode;
        EXPECT_EQ(w.TipRect(), QRect(c.tip, QSize(40, 20))) << "mode " << c.mode << " emitter " << c.send;
    }
    SendImgWidget w;
    SendMouse(w, QEvent::MouseMove, w.SendRect(3).center());
    const QRect tip = w.TipRect();
    // off every emitter: no number at the next repaint, the box keeps its place
    SendMouse(w, QEvent::MouseMove, QPoint(512, 384));
    EXPECT_EQ(w.HoverSend(), -1);
    EXPECT_EQ(w.TipRect(), tip);
}

TEST_F(SendView, EveryClosePathShowsTheTestWindowAgain) {
    MultiIRTest win;
    for (int path = 0; path < 3; ++path) {
        win.hide();
        g_gui_bSendImgOpen = 1;
        QPointer<SendImgWidget> w = new SendImgWidget();
        w->show();
        if (path == 0) {
            w->close();
        } else if (path == 1) {
            SendMouse(*w, QEvent::MouseButtonDblClick, QPoint(512, 384));
        } else {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(w.data(), &esc);
        }
        EXPECT_EQ(g_gui_bSendImgOpen, 0) << path;
        EXPECT_TRUE(win.isVisible()) << path;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(w.isNull()) << path;   // a closed view is never shown again
    }
}

// Pictures: a frame of 200 emitters with one dead emitter per side, in every
// mirroring, hover on emitter 3.
TEST_F(SendView, PicturesPerMirroring) {
    for (int mode = 0; mode < 4; ++mode) {
        UseRecord(FRAMESPEC{{60, 40, 60, 40}, {12, 8, 12, 8}, {3, 2, 3, 2}}, mode);
        FillHealthy(g_gui_stCurMultiIRInfo);
        for (int s : {5, 80, 130, 180}) KillEmitter(g_gui_stCurMultiIRInfo, s);
        SendImgWidget w;
        EXPECT_EQ(w.RedSenders(), std::vector<int>({5, 80, 130, 180}));
        EXPECT_EQ(Colours(w), Only(200, {5, 80, 130, 180}));
        SendMouse(w, QEvent::MouseMove, w.SendRect(3).center());
        const QImage img = w.grab().toImage();
        EXPECT_TRUE(HasColour(img, w.TipRect(), QColor("black")));
        EXPECT_TRUE(HasColour(img, w.SendRect(3), QColor("blue")));
        SaveArtifact(img, QString("multiir-emitterview-mirror%1.png").arg(mode));
    }
}

TEST_F(SendView, DetailListsThirtyFaults) {
    for (int i = 0; i < 30; ++i) {
        g_listErrRecvID.append(i % 14);
        g_listErrSendID.append(i * 2);
        g_listErrValue.append(100 + i);
    }
    // the live value differs from the stored one: the list shows the stored one
    SetValue(0, 0, 4321, 4321);
    MultiIRTest win;
    win.hide();
    QPointer<ErrSendDetailDlg> dlg = new ErrSendDetailDlg();
    dlg->show();
    EXPECT_EQ(dlg->size(), QSize(800, 600));
    struct ROW {
        int i;
        QRect rect;
        const char* text;
    };
    const ROW rows[] = {
        {0, {0, 20, 320, 20}, "Receiver tube:0, Emitter tube:0, Bottom 1 PCB, tube 1 , AD:100"},
        {11, {0, 240, 320, 20}, "Receiver tube:11, Emitter tube: 22, Right 1 PCB, tube 3 , AD:111"},
        {28, {0, 580, 320, 20}, "Receiver tube:0, Emitter tube: 56, Left 1 PCB, tube 5 , AD:128"},
        {29, {400, 20, 320, 20}, "Receiver tube:1, Emitter tube: 58, Left 1 PCB, tube 7 , AD:129"},
        {58, {400, 600, 320, 20}, ""},   // the 59th row would lie below the image
    };
    for (const ROW& r : rows) {
        EXPECT_EQ(ErrSendDetailDlg::RowRect(r.i), r.rect) << r.i;
        EXPECT_EQ(ErrSendDetailDlg::RowText(r.i), r.text) << r.i;
    }
    const QImage img = dlg->grab().toImage();
    EXPECT_TRUE(HasColour(img, QRect(0, 0, 320, 20), QColor("red")));         // heading
    EXPECT_TRUE(HasColour(img, ErrSendDetailDlg::RowRect(29), QColor("red")));  // second column
    EXPECT_FALSE(HasColour(img, QRect(400, 220, 320, 20), QColor("red")));     // row 39: none
    SaveArtifact(img, "multiir-detail-30faults.png");

    // a shorter list leaves no rows of the longer one
    while (g_listErrSendID.size() > 2) {
        g_listErrRecvID.removeLast();
        g_listErrSendID.removeLast();
        g_listErrValue.removeLast();
    }
    const QImage shorter = dlg->grab().toImage();
    EXPECT_TRUE(HasColour(shorter, ErrSendDetailDlg::RowRect(1), QColor("red")));
    EXPECT_FALSE(HasColour(shorter, ErrSendDetailDlg::RowRect(2), QColor("red")));
    EXPECT_FALSE(HasColour(shorter, ErrSendDetailDlg::RowRect(29), QColor("red")));

    // Esc closes it and shows the test window again
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(dlg.data(), &esc);
    EXPECT_TRUE(win.isVisible());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg.isNull());
}
