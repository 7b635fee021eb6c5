// The draw-line result window offscreen: the report rules, the paths by
// contact id and state, the scaling, the colours, the idle wipe, the keys and
// the close path; and the whole road from the simulated frame's line-test
// mode through the device's line-test thread to the canvas.
#include "store/Log.h"
#include "devices/DeviceRequests.h"
#include "devices/HidScan.h"
#include "devices/IRMultTest.h"
#include "devices/VXOHid.h"
#include "diagnostics/CalResultWin.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/Screens.h"
#include "pipeline/ThreadTable.h"
#include "platform/HidSim.h"
#include "support/HexBytes.h"
#include "tools/boardsim/BoardSimHid.h"
#include "tools/boardsim/BoardSimIrMultTest.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using boardsim::CSimHidBoard;
using boardsim::IRMCONTACT;
using boardsim::IRMSTEP;

namespace {
const int kW = 1920, kH = 1080;

bool PumpUntil(const std::function<bool()>& cond, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return cond();
}

void Grab(QWidget& w, const char* name) {
    QDir().mkpath(TOUCHHUB_BIN_DIR "/tests/artifacts");
    EXPECT_TRUE(w.grab().save(QString(TOUCHHUB_BIN_DIR "/tests/artifacts/") + name));
}

struct PT {
    int id;
    int state;
    int x, y;  // 0..32767
};
// A line-test report of the points, 64 bytes unless len says otherwise.
QByteArray Frame(const std::vector<PT>& pts, int len = 64, int count = -1) {
    QByteArray r(len, '\0');
    auto put = [&](int at, int v) {
        if (at + 1 >= len) return;
        r[at] = static_cast<char>(v & 0xFF);
        r[at + 1] = static_cast<char>((v >> 8) & 0xFF);
    };
    if (len > 4) {
        r[0] = 0x05;
        r[1] = 0x0A;
        r[2] = 0;
        r[3] = 1;
        r[4] = static_cast<char>(count >= 0 ? count : static_cast<int>(pts.size()));
    }
    for (size_t k = 0; k < pts.size(); ++k) {
        const int o = 5 + 7 * static_cast<int>(k);
        if (o + 2 >= len) break;
        r[o] = static_cast<char>(pts[k].id);
        r[o + 1] = 0x5A;
        r[o + 2] = static_cast<char>(pts[k].state);
        put(o + 3, pts[k].x);
        put(o + 5, pts[k].y);
    }
    return r;
}
QByteArray Hex(const char* text) {
    const std::vector<uint8_t> v = HexBytes(text);
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<int>(v.size()));
}

class DrawLine : public ::testing::Test {
protected:
    void SetUp() override {
        g_nDebugLevel = 0;
        g_nMainScreenX = kW;
        g_nMainScreenY = kH;
        IRMULTTest_Reset();
        DevCtrl_Reset();
    }
    void TearDown() override {
        IRMULTTest_Reset();
        DevCtrl_Reset();
    }
    // A window as the multi-IR test opens it: frameless, at (0, 0), screen-sized.
    std::unique_ptr<CalResultWin> Open(bool play = true) {
        auto w = std::make_unique<CalResultWin>();
        w->setWindowFlags(Qt::FramelessWindowHint);
        w->setGeometry(0, 0, g_nMainScreenX, g_nMainScreenY);
        if (play) w->startPlay();
        return w;
    }
};
}  // namespace

TEST_F(DrawLine, ReportRules) {
    QByteArray eight = Frame({{0, 7, 1, 2}, {1, 7, 3, 4}, {2, 7, 5, 6}, {3, 7, 7, 8},
                              {4, 7, 9, 10}, {5, 7, 11, 12}, {6, 7, 13, 14}, {-5, 4, -2, 32767}});
    struct CASE {
        const char* what;
        QByteArray report;
        int rc;
        size_t points;
    } cases[] = {
        {"61 bytes", Frame({}, 61), -1, 0},
        {"62 bytes, count 0", Frame({}, 62), 0, 0},
        {"byte 2 not 0", Hex("05 0A 01 01 00") + QByteArray(57, '\0'), -1, 0},
        {"byte 3 not 1", Hex("05 0A 00 02 00") + QByteArray(57, '\0'), -1, 0},
        {"count 9", Frame({{0, 7, 1, 1}}, 64, 9), -1, 0},
        {"count 255", Frame({}, 64, 255), -1, 0},
        {"count 8, 62 bytes", eight.left(62), 0, 8},
        {"empty", QByteArray(), -1, 0},
    };
    for (const CASE& c : cases) {
        std::vector<ResultPoint> v(3);
        EXPECT_EQ(c.rc, CalResultWin::ParseFrame(c.report, &v)) << c.what;
        EXPECT_EQ(c.points, v.size()) << c.what;
    }
    // count 8 reads up to byte 60; ids, coordinates are signed, the second byte is kept
    std::vector<ResultPoint> v;
    ASSERT_EQ(0, CalResultWin::ParseFrame(eight.left(62), &v));
    EXPECT_EQ(6, v[6].id);
    EXPECT_EQ(13, v[6].x);
    EXPECT_EQ(-5, v[7].id);
    EXPECT_EQ(4, v[7].state);
    EXPECT_EQ(-2, v[7].x);
    EXPECT_EQ(32767, v[7].y);
    EXPECT_EQ(0x5A, v[0].reserved);
}

// The paths by id and state, fed report by report; counting and scaling.
TEST_F(DrawLine, PathsByContact) {
    struct CASE {
        const char* what;
        std::vector<QByteArray> reports;
        std::vector<int> openIds;                  // ids with an open path afterwards
        std::vector<std::pair<int, int>> finished; // (id, points) in lift order
    } cases[] = {
        {"down, move, lift",
         {Frame({{1, 7, 100, 100}}), Frame({{1, 7, 200, 200}}), Frame({{1, 4, 300, 300}})},
         {},
         {{1, 2}}},
        {"down and lifted in the next report: one point",
         {Frame({{2, 7, 100, 100}}), Frame({{2, 4, 100, 100}})},
         {},
         {{2, 1}}},
        {"a lift without an open path", {Frame({{3, 4, 100, 100}})}, {}, {}},
        {"other states change nothing",
         {Frame({{4, 5, 100, 100}}), Frame({{4, 7, 100, 100}}), Frame({{4, 0, 200, 200}}), Frame({{4, 7, 300, 300}})},
         {4},
         {}},
        {"several contacts in one report, lifted in report order",
         {Frame({{5, 7, 10, 10}, {6, 7, 20, 20}, {7, 7, 30, 30}}),
          Frame({{7, 4, 30, 30}, {5, 4, 10, 10}, {6, 7, 40, 40}})},
         {6},
         {{7, 1}, {5, 1}}},
        {"the same id again after its lift opens a new path",
         {Frame({{8, 7, 1, 1}}), Frame({{8, 4, 1, 1}}), Frame({{8, 7, 2, 2}}), Frame({{8, 7, 3, 3}}),
          Frame({{8, 4, 3, 3}})},
         {},
         {{8, 1}, {8, 2}}},
    };
    for (const CASE& c : cases) {
        auto w = Open();
        for (const QByteArray& r : c.reports) w->DataGeted(r);
        EXPECT_EQ(static_cast<int>(c.reports.size()), w->RecvCount()) << c.what;
        std::vector<int> open;
        for (auto it = w->CurLines().cbegin(); it != w->CurLines().cend(); ++it) open.push_back(it.key());
        EXPECT_EQ(c.openIds, open) << c.what;
        std::vector<std::pair<int, int>> done;
        for (const auto& l : w->FinishedLines()) done.push_back({l.first, l.second.size()});
        EXPECT_EQ(c.finished, done) << c.what;
    }
}

TEST_F(DrawLine, ScalingToTheWindow) {
    struct CASE {
        int x, y;
        double px, py;  // on a 1920 x 1080 window
    } cases[] = {
        {32767, 32767, 1920, 1080}, {16384, 16384, 960, 540}, {0, 0, 0, 0},
        {1, 1, 0, 0},  // truncated toward zero
        {-100, 100, -5, 3},
    };
    for (const CASE& c : cases) {
        auto w = Open();
        w->DataGeted(Frame({{0, 7, c.x, c.y}}));
        ASSERT_EQ(1, w->CurLines().size());
        const QPointF p = w->CurLines().first().first();
        EXPECT_EQ(c.px, p.x()) << c.x;
        EXPECT_EQ(c.py, p.y()) << c.y;
    }
}

// Colours by id, the one-point ellipse, black for ids outside the table.
TEST_F(DrawLine, ColoursAndShapes) {
    struct CASE {
        int id;
        QColor color;
    } cases[] = {{0, Qt::red},   {3, Qt::green},    {7, Qt::cyan},    {10, Qt::darkMagenta}, {12, Qt::darkYellow},
                 {22, Qt::darkRed}, {31, Qt::red}, {32, Qt::black},  {-1, Qt::black},       {127, Qt::black}};
    for (const CASE& c : cases) EXPECT_EQ(c.color, CalResultWin::ColorOfId(c.id)) << c.id;

    auto w = Open();
    const int y0 = 1000;  // board units per step: 1000 x 1920 / 32767 pixels
    // id 0: a line across; id 40 (outside the table): a line below; id 9: one point
    for (int k = 0; k < 10; ++k)
        w->DataGeted(Frame({{0, 7, 3000 + 2000 * k, y0}, {40, 7, 3000 + 2000 * k, 3 * y0}}));
    w->DataGeted(Frame({{0, 4, 0, 0}, {40, 4, 0, 0}, {9, 7, 16384, 16384}}));
    w->DataGeted(Frame({{9, 4, 16384, 16384}}));
    const QImage& img = w->Canvas();
    ASSERT_EQ(QSize(kW, kH), img.size());
    const QPointF a = w->FinishedLines()[0].second[4];
    EXPECT_EQ(QColor(Qt::red).rgb(), img.pixel(a.toPoint()));
    const QPointF b = w->FinishedLines()[1].second[4];
    EXPECT_EQ(QColor(Qt::black).rgb(), img.pixel(b.toPoint()));
    // the single point: a small ring in the 4 x 4 square around (960, 540)
    ASSERT_EQ(1, w->FinishedLines()[2].second.size());
    EXPECT_EQ(QPointF(960, 540), w->FinishedLines()[2].second[0]);
    EXPECT_EQ(QColor(Qt::darkGray).rgb(), img.pixel(960, 540));
    int ring = 0, outside = 0;
    for (int y = 530; y <= 550; ++y)
        for (int x = 950; x <= 970; ++x) {
            if (img.pixel(x, y) != QColor(Qt::magenta).rgb()) continue;
            const bool near = x >= 957 && x <= 963 && y >= 537 && y <= 543;
            ++(near ? ring : outside);
        }
    EXPECT_GE(ring, 8);
    EXPECT_EQ(0, outside);
}

// A stopped window counts reports but draws nothing; the idle check wipes the
// drawing at the first check that finds no new report.
TEST_F(DrawLine, StoppedWindowAndIdleWipe) {
    auto w = Open(false);
    EXPECT_TRUE(w->IsStopped());
    EXPECT_TRUE(w->CheckTimer()->isActive());
    EXPECT_EQ(5000, w->CheckTimer()->interval());
    w->DataGeted(Frame({{0, 7, 100, 100}}));
    EXPECT_EQ(1, w->RecvCount());
    EXPECT_TRUE(w->CurLines().isEmpty());
    w->startPlay();
    EXPECT_FALSE(w->IsStopped());

    // no report at all: nothing to wipe, ever
    auto idle = Open();
    idle->checkDataRecvCount();
    idle->checkDataRecvCount();
    EXPECT_EQ(0, idle->RecvCount());

    w->DataGeted(Frame({{0, 7, 16384, 16384}}));
    w->DataGeted(Frame({{0, 7, 20000, 16384}}));
    const QImage before = w->Canvas();
    w->checkDataRecvCount();  // reports since the last check: the drawing stays
    EXPECT_EQ(1, w->CurLines().size());
    EXPECT_EQ(before, w->Canvas());
    w->DataGeted(Frame({{0, 7, 24000, 16384}}));
    w->checkDataRecvCount();  // again a report in this period
    EXPECT_EQ(1, w->CurLines().size());
    w->checkDataRecvCount();  // a whole period without one: wiped
    EXPECT_TRUE(w->CurLines().isEmpty());
    QImage gray(kW, kH, QImage::Format_RGB32);
    gray.fill(Qt::darkGray);
    EXPECT_EQ(gray, w->Canvas());
}

TEST_F(DrawLine, KeysAndClose) {
    struct CASE {
        const char* what;
        std::function<void(CalResultWin&)> act;
        bool cleared;
        bool closed;
    } cases[] = {
        {"C", [](CalResultWin& w) { QTest::keyRelease(&w, Qt::Key_C); }, true, false},
        {"Delete", [](CalResultWin& w) { QTest::keyRelease(&w, Qt::Key_Delete); }, true, false},
        {"R", [](CalResultWin& w) { QTest::keyRelease(&w, Qt::Key_R); }, false, false},
        {"A", [](CalResultWin& w) { QTest::keyRelease(&w, Qt::Key_A); }, false, false},
        {"Esc", [](CalResultWin& w) { QTest::keyRelease(&w, Qt::Key_Escape); }, false, true},
        {"double-click", [](CalResultWin& w) { QTest::mouseDClick(&w, Qt::LeftButton); }, false, true},
        {"window close", [](CalResultWin& w) { w.close(); }, false, true},
    };
    for (const CASE& c : cases) {
        DevCtrl_Reset();
        g_anDevCtrl[DEVCTRL_IRLINE_STOP] = 0;  // a line test runs
        auto w = Open();
        EXPECT_EQ(Qt::BlankCursor, w->cursor().shape()) << c.what;
        w->DataGeted(Frame({{0, 7, 100, 100}}));
        w->DataGeted(Frame({{0, 7, 200, 100}, {1, 7, 5000, 5000}}));
        w->DataGeted(Frame({{1, 4, 5000, 5000}}));
        c.act(*w);
        EXPECT_EQ(c.cleared, w->FinishedLines().isEmpty()) << c.what;
        EXPECT_EQ(c.cleared || c.closed, w->CurLines().isEmpty()) << c.what;
        EXPECT_EQ(c.closed, w->IsStopped()) << c.what;
        EXPECT_EQ(!c.closed, w->isVisible()) << c.what;
        EXPECT_EQ(c.closed ? 1 : 0, g_anDevCtrl[DEVCTRL_IRLINE_STOP].load()) << c.what;
        if (c.closed) {
            EXPECT_EQ(Qt::ArrowCursor, w->cursor().shape()) << c.what;
            // a late report only counts
            w->DataGeted(Frame({{2, 7, 100, 100}}));
            EXPECT_EQ(4, w->RecvCount()) << c.what;
            EXPECT_TRUE(w->CurLines().isEmpty()) << c.what;
        }
    }
    // F shows the window full screen
    auto w = Open();
    QTest::keyRelease(w.get(), Qt::Key_F);
    EXPECT_TRUE(w->isFullScreen());
}

// Five fingers drawing at once, straight from report fixtures: the picture.
TEST_F(DrawLine, SeveralContactsPicture) {
    auto w = Open();
    for (int k = 0; k <= 40; ++k) {
        std::vector<PT> pts;
        for (int id = 0; id < 5; ++id) {
            const int x = 2000 + 700 * k;
            const int y = 3000 + 5500 * id + static_cast<int>(1500 * std::sin(k / 4.0 + id));
            pts.push_back({id, 7, x, y});
        }
        w->DataGeted(Frame(pts));
    }
    w->DataGeted(Frame({{1, 4, 0, 0}, {3, 4, 0, 0}}));  // two lifted, three still down
    w->DataGeted(Frame({{20, 7, 30000, 30000}}));       // one touch of another finger
    w->DataGeted(Frame({{20, 4, 30000, 30000}}));
    EXPECT_EQ(3, w->CurLines().size());
    EXPECT_EQ(3, w->FinishedLines().size());
    Grab(*w, "drawline_fixture_contacts.png");
}

// ---------------------------------------------------------------- the whole road

namespace {
class DrawLineSim : public DrawLine {
protected:
    void SetUp() override {
        DrawLine::SetUp();
        Plat_SetHid(&m_sim);
        HID_ResetDevTables();
        HidScan_Reset();
        VOS_ClearThreadTable();
        Pool_ResetForTest();
    }
    void TearDown() override {
        IRMULTDevLineTest_Stop();
        PumpUntil([] { return IRMULTTest_DevicePath().empty(); });
        if (m_board) m_board->Unplug();
        Plat_SetHid(nullptr);
        HID_ResetDevTables();
        HidScan_Reset();
        Pool_ResetForTest();
        DrawLine::TearDown();
    }
    CHidSimBackend m_sim;
    std::unique_ptr<CSimHidBoard> m_board;
};
}  // namespace

// Three fingers drawn on the simulated frame in line-test mode reach the
// window through the line-test thread, in order, on the GUI thread.
TEST_F(DrawLineSim, ThreeFingersThroughTheLineTestThread) {
    // the script: ids 0, 3 and 7 move right in 12 steps, then all are lifted
    // (positions on the simulator's 0..65535 scale; the frame halves them)
    const int kSteps = 12;
    std::vector<IRMSTEP> steps;
    for (int k = 0; k < kSteps; ++k) {
        IRMSTEP s;
        for (int f = 0; f < 3; ++f) {
            const int id = f == 0 ? 0 : (f == 1 ? 3 : 7);
            s.contacts.push_back({id, 1, 8000 + 4000 * k, 12000 + 16000 * f + 1000 * k});
        }
        s.delayMs = 5;
        steps.push_back(s);
    }
    IRMSTEP lift;
    lift.contacts = {{0, 0, 0, 0}, {3, 0, 0, 0}, {7, 0, 0, 0}};
    lift.delayMs = 400;  // a pause before the script starts again
    steps.push_back(lift);
    boardsim::BOARDDESC d = *boardsim::FindFamily("irmult");
    boardsim::IrMultTestInstall(d, boardsim::IrMultTestDefaultLayout(), steps);
    m_board = std::make_unique<CSimHidBoard>(d, "lines");
    ASSERT_EQ(0, m_board->Plug(m_sim));

    // as the multi-IR test opens it: the window first, then the device side
    auto w = Open(false);
    ASSERT_EQ(0, IRMULTDevLineTest_Start());
    w->startPlay();
    ASSERT_TRUE(PumpUntil([&] { return w->FinishedLines().size() >= 3; }));
    w->close();  // stops the line test
    EXPECT_EQ(1, g_anDevCtrl[DEVCTRL_IRLINE_STOP].load());
    ASSERT_TRUE(PumpUntil([] { return IRMULTTest_DevicePath().empty(); }));
    int modeCommands = 0;
    for (const auto& r : m_board->Engine().HostReports())
        if (r.size() > 2 && r[0] == 0x02 && r[1] == 0x04 && r[2] == 0x0A) ++modeCommands;
    EXPECT_EQ(1, modeCommands);

    // the first three paths: lifted in report order, every step in script order
    const auto& lines = w->FinishedLines();
    const int ids[3] = {0, 3, 7};
    for (int f = 0; f < 3; ++f) {
        EXPECT_EQ(ids[f], lines[f].first);
        ASSERT_EQ(kSteps, lines[f].second.size()) << f;
        for (int k = 0; k < kSteps; ++k) {
            const int bx = (8000 + 4000 * k) / 2, by = (12000 + 16000 * f + 1000 * k) / 2;
            EXPECT_EQ(QPointF(bx * kW / 32767, by * kH / 32767), lines[f].second[k]) << f << " " << k;
        }
        const QPoint mid = lines[f].second[6].toPoint();
        EXPECT_EQ(CalResultWin::ColorOfId(ids[f]).rgb(), w->Canvas().pixel(mid)) << f;
    }
    EXPECT_GE(w->RecvCount(), kSteps + 1);
    w->show();  // the picture as it stood when the window closed
    Grab(*w, "drawline_sim_contacts.png");
}
