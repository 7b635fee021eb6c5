// The multi-IR device test: test reports into the value tables, the test
// thread's life on a fake clock, and the line test's report copies.
#include "devices/IRMultHid.h"
#include "devices/IRMultTest.h"
#include "tests/irtest/IrTestFixture.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <atomic>
#include <thread>

namespace {

// A receiver block 05 xx 01 01 r f f l l v.. of values v (16 bits each).
std::vector<uint8_t> Block(int r, int f, int l, const std::vector<int>& values, size_t len = 64) {
    std::vector<uint8_t> v(len, 0);
    v[0] = 0x05;
    v[1] = static_cast<uint8_t>(9 + 2 * values.size());
    v[2] = 0x01;
    v[3] = 0x01;
    v[4] = static_cast<uint8_t>(r);
    Put16(v, 5, f);
    Put16(v, 7, l);
    for (size_t k = 0; k < values.size() && 9 + 2 * k + 1 < len; ++k) Put16(v, 9 + 2 * k, values[k]);
    return v;
}
int Cur(int r, int s) { return IREngine_ReadTestValue(1, r, s); }
int Basic(int r, int s) { return IREngine_ReadTestValue(0, r, s); }
size_t CurCount(int r) {
    IRMULTTESTVALUES v;
    IRMULTTest_SnapshotValues(&v);
    return v.cur[static_cast<size_t>(r)].size();
}

class CIrTestReports : public ::testing::Test {
protected:
    void SetUp() override {
        g_nDebugLevel = 0;
        IREngine_ResetAll();
        IRMULTTest_Reset();
    }
    void TearDown() override {
        IREngine_ResetAll();
        IRMULTTest_Reset();
    }
    IRMULTTESTAVG m_avg;
};

}  // namespace

TEST_F(CIrTestReports, KindsAndWhatTheyStore) {
    std::vector<int> many(40);
    for (int i = 0; i < 40; ++i) many[static_cast<size_t>(i)] = 2000 + i;
    struct CASE {
        const char* what;
        std::vector<uint8_t> rep;
        int kind;
        int rcv;         // receiver whose table is looked at
        size_t stored;   // values it holds afterwards
    } cases[] = {
        {"start", Rep64("05 04 01 03"), IRTEST_REP_START, 0, 0},
        {"end", Rep64("05 04 01 00 04"), IRTEST_REP_END, 0, 0},
        {"other 05", Rep64("05 04 01 07 00"), IRTEST_REP_INVALID, 0, 0},
        {"other report", Rep64("02 04 AA"), IRTEST_REP_INVALID, 0, 0},
        {"short", HexBytes("05 04"), IRTEST_REP_INVALID, 0, 0},
        {"block", Block(3, 10, 12, {2100, 2200, 2300}), IRTEST_REP_BLOCK, 3, 3},
        {"last before first", Block(4, 12, 10, {1, 2, 3}), IRTEST_REP_DROPPED, 4, 0},
        {"receiver 60", Block(60, 0, 2, {1, 2, 3}), IRTEST_REP_DROPPED, 59, 0},
        {"header only", HexBytes("05 0B 01 01 05 00 00"), IRTEST_REP_DROPPED, 5, 0},
        // a block longer than its report: the 27 values a 64-byte report holds
        {"overlong", Block(6, 100, 139, many), IRTEST_REP_BLOCK, 6, 27},
        // a short report holds fewer
        {"short report", Block(7, 0, 9, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 15), IRTEST_REP_BLOCK, 7, 3},
    };
    for (const CASE& c : cases) {
        IREngine_ResetAll();
        m_avg = IRMULTTESTAVG();
        EXPECT_EQ(c.kind, IRMULTTest_HandleReport(c.rep.data(), static_cast<int>(c.rep.size()), m_avg)) << c.what;
        EXPECT_EQ(c.stored, CurCount(c.rcv)) << c.what;
    }
    IREngine_ResetAll();
    m_avg = IRMULTTESTAVG();
    const std::vector<uint8_t> b = Block(6, 100, 139, many);
    IRMULTTest_HandleReport(b.data(), 64, m_avg);
    EXPECT_EQ(2000, Cur(6, 100));
    EXPECT_EQ(2026, Cur(6, 126));
    EXPECT_EQ(0, Cur(6, 127));
    EXPECT_EQ(2026, Basic(6, 126));
}

TEST_F(CIrTestReports, AveragingFreezesAfterHundredBlocksUntilRedraw) {
    // receivers 0 and 1 take turns; the count grows at every change of receiver
    auto feed = [&](int i, int value) {
        const std::vector<uint8_t> b = Block(i % 2, 5, 5, {value});
        IRMULTTest_HandleReport(b.data(), 64, m_avg);
    };
    feed(0, 1000);
    EXPECT_EQ(1000, Basic(0, 5));  // count 0: the plain value
    feed(1, 3000);
    EXPECT_EQ(3000, Basic(1, 5));  // first sight of a sender: its own value, not half of it
    feed(2, 2000);
    EXPECT_EQ(1500, Basic(0, 5));  // (old + new) / 2
    for (int i = 3; i < 100; ++i) feed(i, 2000);
    EXPECT_EQ(99, m_avg.count);
    const int frozen0 = Basic(1, 5);
    feed(100, 500);  // the 100th change: from here on the reference stays
    EXPECT_EQ(100, m_avg.count);
    EXPECT_EQ(500, Cur(0, 5));
    for (int i = 101; i < 140; ++i) feed(i, 40);
    EXPECT_EQ(frozen0, Basic(1, 5));
    EXPECT_EQ(40, Cur(1, 5));
    // the window asks for a redraw: the averaging starts again from the plain value
    IRMULTTest_SetRedrawFlag();
    feed(141, 777);
    EXPECT_EQ(777, Basic(1, 5));
    EXPECT_EQ(0, m_avg.count);
    EXPECT_EQ(-1, g_anDevCtrl[DEVCTRL_IRTEST_REDRAW].load());
    const int before = Basic(0, 5);
    feed(142, 1);
    EXPECT_EQ((before + 1) / 2, Basic(0, 5));
    EXPECT_EQ(1, m_avg.count);
}

// ---------------------------------------------------------------- the device test thread on a fake clock

namespace {
class CIrTestThread : public CIrTestBase {
protected:
    void SetUp() override {
        CIrTestBase::SetUp();
        IRMULTTest_Reset();
        m_board.AcceptWorkModes();
        m_path = Plug(m_board);
        ASSERT_FALSE(m_path.empty());
        IRMULTTest_SetDevicePath(m_path);
    }
    void TearDown() override {
        IRMULTTest_Reset();
        CIrTestBase::TearDown();
    }
    CScriptBoard m_board;
    std::string m_path;
};
}  // namespace

TEST_F(CIrTestThread, StreamsIntoTheTablesAndEndsAfterTwoSecondsOfSilence) {
    // the interval command starts one scan: start, three receivers, end
    m_board.answers[{0x05, 0x04, 0x01}] = {Rep64("05 04 01 03"), Block(0, 0, 2, {2500, 2600, 2700}),
                                           Block(1, 1, 3, {2400, 0, 2450}), Block(2, 2, 4, {250, 260, 270}),
                                           Rep64("05 04 01 00 04")};
    g_anDevCtrl[DEVCTRL_IRTEST_STOP] = 0;
    IRMULTTESTTHREAD t;
    ASSERT_EQ(0, IRMULTTest_ThreadBegin(t, 300));
    EXPECT_EQ(1, m_board.CountWrites({0x02, 0x04, 0xAA}));
    EXPECT_EQ(1, m_board.CountWrites({0x05, 0x04, 0x01, 0x2C, 0x01}));  // 300 = 0x012C
    int rounds = 0;
    int64_t lastData = 0;
    while (IRMULTTest_ThreadRound(t) == 0 && ++rounds < 100000)
        if (t.lastMs != static_cast<int>(lastData)) lastData = t.lastMs;
    ASSERT_LT(rounds, 100000);
    EXPECT_EQ(2500, Cur(0, 0));
    EXPECT_EQ(0, Cur(1, 2));
    EXPECT_EQ(270, Cur(2, 4));
    EXPECT_EQ(2450, Basic(1, 3));
    // it ended on silence: 2000 ms after the last report (the end report's interval included)
    const int silent = Pub_TickDiff(Pub_GetTickMs(), t.lastMs);
    EXPECT_GE(silent, IRTEST_SILENCE_MS);
    EXPECT_LT(silent, IRTEST_SILENCE_MS + 100);
    IRMULTTest_ThreadEnd(t);
    EXPECT_EQ(1, m_board.CountWrites({0x02, 0x04, 0x02}));
    EXPECT_EQ("", IRMULTTest_DevicePath());
    int st = -1;
    IRMULTTest_GetConnectStatus(&st);
    EXPECT_EQ(0, st);
}

TEST_F(CIrTestThread, StopRequestAndFailedStarts) {
    g_anDevCtrl[DEVCTRL_IRTEST_STOP] = 0;
    {
        IRMULTTESTTHREAD t;
        ASSERT_EQ(0, IRMULTTest_ThreadBegin(t, 10));
        // a light increment request is served between two reads
        const int32_t block[8] = {1, 2, 3, 4, 100, 200, 300, 400};
        ASSERT_EQ(0, IRMULTHID_SetIncrInfo_Start(block));
        EXPECT_EQ(0, IRMULTTest_ThreadRound(t));
        EXPECT_EQ(1, m_board.CountWrites({0x05, 0x07}));
        EXPECT_NE(1, IRMULTHID_GetSetIncrInfoStatus());
        g_anDevCtrl[DEVCTRL_IRTEST_STOP] = 1;
        EXPECT_EQ(1, IRMULTTest_ThreadRound(t));
        IRMULTTest_ThreadEnd(t);
    }
    struct CASE {
        const char* what;
        int interval;
        std::string path;
        bool acceptAA;
    } cases[] = {
        {"interval 0", 0, m_path, true},
        {"no device", 10, "hid#vid_4623&pid_011a&mi_01#sim-gone", true},
        {"test mode refused", 10, m_path, false},
    };
    for (const CASE& c : cases) {
        if (!c.acceptAA) m_board.answers.erase({0x02, 0x04, 0xAA});
        IRMULTTest_SetDevicePath(c.path);
        IRMULTTESTTHREAD t;
        EXPECT_EQ(1, IRMULTTest_ThreadBegin(t, c.interval)) << c.what;
        EXPECT_FALSE(t.dev.IsOpen()) << c.what;
    }
}

// ---------------------------------------------------------------- the line test

namespace {
class CLineReceiver : public QObject {
    Q_OBJECT
public:
    std::vector<QByteArray> got;
    std::thread::id thread;
public slots:
    void DataGeted(const QByteArray& a) {
        got.push_back(a);
        thread = std::this_thread::get_id();
    }
};
struct SINKLOG {
    std::mutex mtx;
    std::vector<std::vector<uint8_t>> got;
};
void SinkFn(void* ctx, std::vector<uint8_t> r) {
    auto* s = static_cast<SINKLOG*>(ctx);
    std::lock_guard<std::mutex> g(s->mtx);
    s->got.push_back(std::move(r));
}
}  // namespace

TEST_F(CIrTestThread, LineTestHandsOnCopiesInArrivalOrder) {
    std::vector<std::vector<uint8_t>> reports;
    for (int i = 0; i < 12; ++i) {
        std::vector<uint8_t> r = Rep64("01 07 00");
        r[3] = static_cast<uint8_t>(i);  // a recognisable contact x
        r[63] = static_cast<uint8_t>(i);
        reports.push_back(r);
    }
    m_board.answers[{0x02, 0x04, 0x0A}].insert(m_board.answers[{0x02, 0x04, 0x0A}].end(), reports.begin(),
                                               reports.end());
    SINKLOG log;
    CLineReceiver rcv;
    IRMULTTest_SetLineReportSink(SinkFn, &log);
    IRMULTTest_PostLineReportsTo(&rcv, "DataGeted");
    ASSERT_EQ(0, IRMULTDevLineTest_Start());
    EXPECT_EQ(0, g_anDevCtrl[DEVCTRL_IRLINE_STOP].load());
    // the thread runs on its own; the window's slot is reached through the event loop
    for (int i = 0; i < 20000 && rcv.got.size() < reports.size(); ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(0, IRMULTDevLineTest_Stop());
    for (int i = 0; i < 20000 && !IRMULTTest_DevicePath().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ("", IRMULTTest_DevicePath());
    ASSERT_EQ(reports.size(), rcv.got.size());
    EXPECT_EQ(std::this_thread::get_id(), rcv.thread);  // delivered on the GUI thread
    std::lock_guard<std::mutex> g(log.mtx);
    // the work-mode answer comes first, then the contacts in order
    std::vector<std::vector<uint8_t>> lines;
    for (const auto& r : log.got)
        if (r[0] == 0x01) lines.push_back(r);
    ASSERT_EQ(reports.size(), lines.size());
    size_t k = 0;
    for (const QByteArray& a : rcv.got) {
        if (static_cast<uint8_t>(a[0]) != 0x01) continue;
        EXPECT_EQ(64, a.size());
        EXPECT_EQ(static_cast<char>(k), a[63]);
        EXPECT_TRUE(lines[k] == reports[k]);
        ++k;
    }
    EXPECT_EQ(1, m_board.CountWrites({0x02, 0x04, 0x02}));
}

#include "IrMultTestThreadTest.moc"
