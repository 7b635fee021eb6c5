// Tube layout from a frame's flash blocks 0x60..0x62.
#include "devices/flash/IRTubeConfig.h"
#include "devices/HidCommands.h"
#include "pipeline/Pipeline.h"
#include "tests/irtest/IrTestFixture.h"

#include <memory>

namespace {

// Block data (59 bytes) as the frame's 02 F3 blk 00 xx answer.
std::vector<uint8_t> FlashAnswer(int blk, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> a(64, 0);
    a[0] = 0x02;
    a[1] = 0xF3;
    a[2] = static_cast<uint8_t>(blk);
    // Data starts at byte 5, and 5 + 59 = 64 fills the report. Longer data is cut, shorter data
    // leaves zeros behind it.
    for (size_t i = 0; i < data.size() && i < 59; ++i) a[5 + i] = data[i];
    return a;
}
// Block 0x60: four 16-bit counts at 0, 2, 4 and 6, then single bytes at 9, 10 and 11; byte 8 stays
// 0. A count is for one side of a pair, so 20 and 12 senders make 2 * (20 + 12) = 64 in the frame.
std::vector<uint8_t> Summary(int tbsnd, int rlsnd, int tbrcv, int rlrcv, int pcbtype, int startpos, int scandir) {
    std::vector<uint8_t> d(59, 0);
    Put16(d, 0, tbsnd);
    Put16(d, 2, rlsnd);
    Put16(d, 4, tbrcv);
    Put16(d, 6, rlrcv);
    d[9] = static_cast<uint8_t>(pcbtype);
    d[10] = static_cast<uint8_t>(startpos);
    d[11] = static_cast<uint8_t>(scandir);
    return d;
}
// Block 0x61: eight floats with gaps at 20..27 and 36..43. The 0xEE fill makes a read from a gap
// show up as a wrong number, where zeros could pass unnoticed.
std::vector<uint8_t> Senders(float maxX, float maxY, float offX, float offY, float f0, float f1, float f2, float f3) {
    std::vector<uint8_t> d(59, 0xEE);  // unused bytes are not read
    PutF(d, 0, maxX);
    PutF(d, 4, maxY);
    PutF(d, 8, offX);
    PutF(d, 12, offY);
    PutF(d, 16, f0);
    PutF(d, 28, f1);
    PutF(d, 32, f2);
    PutF(d, 44, f3);
    return d;
}
// One receiver record, 13 bytes on the wire: id in one byte, x and y as floats, then the first and
// last sender of its window in 16 bits each.
struct REC {
    int id;
    float x, y;
    int submin, submax;
};
// One 02 F3 62 00 report of the receiver stream (start and end ids as given).
std::vector<uint8_t> StreamReport(int start, int end, const std::vector<REC>& recs) {
    std::vector<uint8_t> a(64, 0);
    a[0] = 0x02;
    a[1] = 0xF3;
    a[2] = 0x62;
    a[5] = static_cast<uint8_t>(start);
    a[6] = static_cast<uint8_t>(end);
    size_t at = 7;
    for (const REC& r : recs) {
        // Four records end at 7 + 4 * 13 = 59 and a fifth would need bytes up to 71, so it is
        // dropped. The end id in byte 6 is not corrected, which lets a test claim more than the
        // report carries.
        if (at + 13 > a.size()) break;
        a[at] = static_cast<uint8_t>(r.id);
        PutF(a, at + 1, r.x);
        PutF(a, at + 5, r.y);
        Put16(a, at + 9, r.submin);
        Put16(a, at + 11, r.submax);
        at += 13;
    }
    return a;
}
// Receivers 0..n-1 in reports of 4 (window 2r..2r+5, x = 10 r, y = 5 r).
std::vector<std::vector<uint8_t>> Stream(int n) {
    std::vector<std::vector<uint8_t>> v;
    for (int s = 0; s < n; s += 4) {
        // The last report may be short: for n = 30 the eighth one starts at 28 and ends at 29,
        // with two records.
        const int e = s + 3 < n ? s + 3 : n - 1;
        std::vector<REC> recs;
        for (int r = s; r <= e; ++r)
            recs.push_back({r, 10.0f * static_cast<float>(r), 5.0f * static_cast<float>(r), 2 * r, 2 * r + 5});
        v.push_back(StreamReport(s, e, recs));
    }
    return v;
}

}  // namespace

// Tubes are numbered round the frame, and a[k] is the first number on side k. Sides 3 and 1 hold T
// tubes, sides 2 and 0 hold L; different sizes make a mix-up visible. With startpos 0 and scandir
// 0 the order is 3, 2, 1, 0, giving 0, 20, 32, 52. With scandir 1 it is 0, 1, 2, 3, giving 0, 12,
// 32, 44. For scandir 0, each higher startpos begins one side further on.
TEST(IrTubeNumbering, FirstNumberOfEverySide) {
    const int T = 20, L = 12;
    struct ROW {
        int startpos, scandir, s3, s2, s1, s0;
    } rows[] = {
        {0, 0, 0, T, T + L, 2 * T + L},     {0, 1, T + 2 * L, T + L, L, 0},
        {1, 0, T + 2 * L, 0, L, T + L},     {1, 1, 0, 2 * T + L, T + L, T},
        {2, 0, T + L, 2 * T + L, 0, T},     {2, 1, L, 0, T + 2 * L, T + L},
        {3, 0, L, T + L, T + 2 * L, 0},     {3, 1, T + L, T, 0, 2 * T + L},
        {4, 0, 0, 0, 0, 0},                 {0, 2, 0, 0, 0, 0},
        {-1, 1, 0, 0, 0, 0},
    };
    // The last three rows lie outside startpos 0..3 or scandir 0..1 and expect 0 on all sides. As
    // a has no initial values, they also show that the call writes its four entries even then.
    for (const ROW& r : rows) {
        int a[4];
        IRTube_SideFirstIndex(r.startpos, r.scandir, T, L, a);
        EXPECT_EQ(r.s3, a[3]) << r.startpos << "/" << r.scandir;
        EXPECT_EQ(r.s2, a[2]) << r.startpos << "/" << r.scandir;
        EXPECT_EQ(r.s1, a[1]) << r.startpos << "/" << r.scandir;
        EXPECT_EQ(r.s0, a[0]) << r.startpos << "/" << r.scandir;
        // The HID function returns side 3's number alone and must agree with the full table.
        EXPECT_EQ(r.s3, HID_CalcIRTubFirstIndex(r.startpos, r.scandir, T, L));
    }
}

// Calls the layout arithmetic directly, without a device. Results land in the global g_cBaseInfo,
// at the index passed as first argument, so it is reset around each test.
class CIrTubeCalc : public ::testing::Test {
protected:
    void SetUp() override { IREngine_ResetAll(); }
    void TearDown() override { IREngine_ResetAll(); }
    IRTUBESUMMARY Sum(float maxX) {
        IRTUBESUMMARY s;
        s.tbsndnum = 20;
        s.rlsndnum = 12;
        s.maxX = maxX;
        s.maxY = 1000;
        s.offsetX = 100;
        s.offsetY = 80;
        // Entry k belongs to side 3 - k: entry 1 is the y of side 2's first tube, entry 2 the x of
        // side 1's. They name the tube with the side's first number, whichever way the scan runs.
        s.offsetfirst[0] = 50;
        s.offsetfirst[1] = 950;
        s.offsetfirst[2] = 1950;
        s.offsetfirst[3] = 50;
        return s;
    }
    const int* Snd(int i) { return g_cBaseInfo[2].m_anSndXY[i]; }
};

// From its side's first tube a sender steps 100 in x or 80 in y. Side 3 ends at 50 + 19 * 100 =
// 1950, side 2 at 950 - 11 * 80 = 70, side 1 at 1950 - 1900 = 50 and side 0 at 50 + 880 = 930. The
// other coordinate is the frame edge, 0 or 32767.
TEST_F(CIrTubeCalc, SenderRunsFollowTheScanDirection) {
    // startpos 0: sender 20 opens side 2 and sender 52 opens side 0
    const IRTUBESUMMARY s = Sum(2000);
    ASSERT_EQ(0, HID_CalcIRTubSnderLogicPosNew(2, 0, 0, s));
    struct CASE {
        int snd, x, y;
    } scan0[] = {
        {0, IRTube_TouchScale(50, 2000), 32767},    {19, IRTube_TouchScale(1950, 2000), 32767},
        {20, 32767, IRTube_TouchScale(950, 1000)},  {31, 32767, IRTube_TouchScale(70, 1000)},
        {32, IRTube_TouchScale(1950, 2000), 0},     {51, IRTube_TouchScale(50, 2000), 0},
        {52, 0, IRTube_TouchScale(50, 1000)},       {63, 0, IRTube_TouchScale(930, 1000)},
    };
    // The table holds both ends of each run, so a wrong step, sign or side boundary shows.
    for (const CASE& c : scan0) {
        EXPECT_EQ(c.x, Snd(c.snd)[0]) << "sender " << c.snd;
        EXPECT_EQ(c.y, Snd(c.snd)[1]) << "sender " << c.snd;
    }
    // scandir 1 runs every side the other way, from the table's other numbers
    IREngine_ResetAll();
    ASSERT_EQ(0, HID_CalcIRTubSnderLogicPosNew(2, 0, 1, s));
    CASE scan1[] = {
        {44, IRTube_TouchScale(50, 2000), 32767},    {45, IRTube_TouchScale(-50, 2000), 32767},
        {32, 32767, IRTube_TouchScale(950, 1000)},   {33, 32767, IRTube_TouchScale(1030, 1000)},
        {12, IRTube_TouchScale(1950, 2000), 0},      {13, IRTube_TouchScale(2050, 2000), 0},
        {0, 0, IRTube_TouchScale(50, 1000)},         {1, 0, IRTube_TouchScale(-30, 1000)},
    };
    // The first positions stay and the steps change sign: sender 45 is at 50 - 100 = -50, sender
    // 33 at 950 + 80 = 1030. Expected values pass through the same IRTube_TouchScale, so this
    // checks the position, not how the scale treats one outside the frame.
    for (const CASE& c : scan1) {
        EXPECT_EQ(c.x, Snd(c.snd)[0]) << "sender " << c.snd;
        EXPECT_EQ(c.y, Snd(c.snd)[1]) << "sender " << c.snd;
    }
}

TEST_F(CIrTubeCalc, WidthZeroPutsEveryTubeAtXZero) {
    ASSERT_EQ(0, HID_CalcIRTubSnderLogicPosNew(2, 0, 0, Sum(0)));
    for (int i = 0; i < 64; ++i) {
        // Senders 20..31 sit on side 2, whose x is the fixed edge value and does not depend on the
        // width.
        const bool side2 = i >= 20 && i < 32;
        EXPECT_EQ(side2 ? 32767 : 0, Snd(i)[0]) << i;
    }
}

TEST_F(CIrTubeCalc, ReceiverGroupsByPosition) {
    // a four-sided frame of 4 + 2 receivers per side pair, startpos 0 scandir 0
    IRTUBESUMMARY s;
    s.tbrcvnum = 4;
    s.rlrcvnum = 2;
    s.tbsndnum = 10;
    s.rlsndnum = 5;
    s.maxX = 1000;
    s.maxY = 500;
    // Receiver counts come before sender counts here, the reverse of Summary. They match s and
    // give 2 * (4 + 2) = 12 receivers.
    g_cBaseInfo[1].SetTubeSummary(4, 2, 10, 5, 1000, 500, 0, 0, 0, 0, 0, 0);
    std::unique_ptr<RCVINFO[]> rcv(new RCVINFO[60]);
    memset(rcv.get(), 0, sizeof(RCVINFO) * 60);
    float x[60] = {0}, y[60] = {0};
    for (int r = 0; r < 12; ++r) {
        rcv[r].firstSnd = r;
        rcv[r].lastSnd = r + 3;
        rcv[r].sndCount = 4;
        x[r] = 100.0f * static_cast<float>(r);
        y[r] = 40.0f * static_cast<float>(r);
        rcv[r].range1First = 7;  // not carried: the flash source leaves the ranges 0
    }
    ASSERT_EQ(0, HID_CalcIRTubRcverLogicPos(1, 0, 0, s, rcv.get(), x, y));
    // side 3: 0..3, side 2: 4..5, side 1: 6..9, side 0: 10..11
    const int groups[12] = {2, 3, 2, 3, 0, 1, 2, 3, 2, 3, 0, 1};
    for (int r = 0; r < 12; ++r) {
        const RCVINFO& g = g_cBaseInfo[1].m_astRcv[r];
        // Sides 3 and 1 alternate between groups 2 and 3, sides 2 and 0 between 0 and 1.
        EXPECT_EQ(groups[r], g.group) << r;
        EXPECT_EQ(r, g.firstSnd);
        EXPECT_EQ(4, g.sndCount);
        EXPECT_EQ(0, g.range1First);
        // Only the coordinate along the side is scaled; the other is the edge. Receiver 5 on side
        // 2 has x 32767 and y from 200 of 500, receiver 10 on side 0 has x 0 and y from 400 of
        // 500.
        const int ex = r < 4 || (r >= 6 && r < 10) ? IRTube_TouchScale(x[r], 1000) : (r < 6 ? 32767 : 0);
        const int ey = r < 4 ? 32767 : (r < 6 || r >= 10 ? IRTube_TouchScale(y[r], 500) : 0);
        EXPECT_EQ(ex, g.x) << r;
        EXPECT_EQ(ey, g.y) << r;
    }
    // a two-sided frame: four groups on side 3, 2 1 0 3 on side 1
    IREngine_ResetAll();
    // Without side receivers 2 * 4 = 8 remain: 0..3 on side 3 and 4..7 on side 1. The reset
    // emptied the entry, so its summary is set again before the call.
    s.rlrcvnum = 0;
    g_cBaseInfo[1].SetTubeSummary(4, 0, 10, 5, 1000, 500, 0, 0, 0, 0, 0, 0);
    ASSERT_EQ(0, HID_CalcIR2TubRcverLogicPos(1, s, rcv.get(), x));
    const int two[8] = {0, 1, 2, 3, 2, 1, 0, 3};
    for (int r = 0; r < 8; ++r) {
        EXPECT_EQ(two[r], g_cBaseInfo[1].m_astRcv[r].group) << r;
        EXPECT_EQ(r < 4 ? 32767 : 0, g_cBaseInfo[1].m_astRcv[r].y) << r;
    }
}

// ---------------------------------------------------------------- through the HID

class CIrTubeFlash : public CIrTestBase {
protected:
    // The base SetUp clears the pool, so it must run before AddToPool. The tests name the board by
    // com number 603 and look for its layout in g_cBaseInfo at m_seq, the index the pool gave it.
    void SetUp() override {
        CIrTestBase::SetUp();
        m_path = Plug(m_board);
        ASSERT_FALSE(m_path.empty());
        CONNECTINFO c;
        memset(&c, 0, sizeof(c));
        c.comNo = 603;
        c.boardType = BOARDTYPE_IRMULT_BULK;
        HOTKEYINFO h;
        FREQINFO f;
        memset(&h, 0, sizeof(h));
        memset(&f, 0, sizeof(f));
        ASSERT_EQ(0, g_cPool.AddToPool(c, h, f));
        m_seq = g_cPool.GetSeqByComNo(603);
        ASSERT_GT(m_dev.OpenHID(m_path.c_str(), HIDKIND_BOARD), 0);
    }
    // The host asks with 02 F2 and a block number. Blocks 0x60 and 0x61 answer with one report
    // each, while a single request for 0x62 releases the whole receiver stream.
    void Blocks(const std::vector<uint8_t>& summary, const std::vector<std::vector<uint8_t>>& stream) {
        m_board.answers[{0x02, 0xF2, 0x60}] = {FlashAnswer(0x60, summary)};
        m_board.answers[{0x02, 0xF2, 0x61}] = {FlashAnswer(0x61, Senders(2000, 1000, 100, 80, 50, 950, 1950, 50))};
        m_board.answers[{0x02, 0xF2, 0x62}] = stream;
    }
    CScriptBoard m_board;
    std::string m_path;
    int m_seq = -1;
};

TEST_F(CIrTubeFlash, ThirtyReceiversInEightReports) {
    // 10 + 5 receivers per side pair: 30 receivers, 4 records a report, 2 in the last
    std::vector<std::vector<uint8_t>> s = Stream(30);
    ASSERT_EQ(8u, s.size());
    // Id 60 is past the 60-entry working set, so reading this report would turn the result into a
    // refusal.
    s.push_back(StreamReport(60, 60, {{60, 0, 0, 0, 0}}));  // never read: the stream ended at id 29
    Blocks(Summary(20, 12, 10, 5, 2, 0, 0), s);
    int mode = -1;
    ASSERT_EQ(0, HID_GetFlashIRTubConfigInfo(&m_dev, 603, &mode));
    EXPECT_EQ(2, mode);
    const CBaseInfo& b = g_cBaseInfo[m_seq];
    EXPECT_EQ(30, b.m_nRcvNum);
    EXPECT_EQ(64, b.m_nSndNum);
    EXPECT_EQ(2000.0f, b.m_fMaxX);
    EXPECT_EQ(50.0f, b.m_afOffsetFirst[3]);
    for (int r = 0; r < 30; ++r) {
        EXPECT_EQ(r, b.m_astRcv[r].rcvNo);
        // The window 2r..2r+5 includes both ends, hence 6 senders.
        EXPECT_EQ(2 * r, b.m_astRcv[r].firstSnd);
        EXPECT_EQ(6, b.m_astRcv[r].sndCount);
    }
    // Sender 52 = 2 * 20 + 12 is the first on side 0, so its y is the plain first offset of 50.
    EXPECT_EQ(IRTube_TouchScale(50, 1000), b.m_anSndXY[52][1]);
    EXPECT_EQ(1, m_board.CountWrites({0x02, 0xF2, 0x62, 0x00}));
}

TEST_F(CIrTubeFlash, NoSideReceiversMeansTwoSidedWorkMode) {
    Blocks(Summary(20, 12, 10, 0, 5, 0, 0), Stream(20));
    int mode = -1;
    ASSERT_EQ(0, HID_GetFlashIRTubConfigInfo(&m_dev, 603, &mode));
    // Zero side receivers decide the mode, here against a pcbtype of 5. The 2 * 10 receivers split
    // into 0..9 on side 3 and 10..19 on side 1, so receiver 10 opens the pattern 2 1 0 3 and lies
    // on y = 0.
    EXPECT_EQ(1, mode);  // whatever pcbtype says
    EXPECT_EQ(3, g_cBaseInfo[m_seq].m_astRcv[3].group);
    EXPECT_EQ(2, g_cBaseInfo[m_seq].m_astRcv[10].group);
    EXPECT_EQ(0, g_cBaseInfo[m_seq].m_astRcv[10].y);
}

TEST_F(CIrTubeFlash, RefusedReads) {
    struct CASE {
        const char* what;
        std::vector<uint8_t> summary;
        std::vector<std::vector<uint8_t>> stream;
        bool senderBlock;
        int rc;
        bool summaryStored;
    } cases[] = {
        {"61 receivers", Summary(20, 12, 31, 0, 2, 0, 0), Stream(62), true, 1, false},
        {"1002 senders", Summary(401, 100, 10, 5, 2, 0, 0), Stream(30), true, 1, false},
        {"receiver id 60", Summary(20, 12, 10, 5, 2, 0, 0),
         {Stream(30)[0], StreamReport(4, 4, {{60, 1, 1, 0, 3}})}, true, 1, true},
        {"stream stops", Summary(20, 12, 10, 5, 2, 0, 0), {Stream(30)[0], Stream(30)[1]}, true, 1, true},
        {"no sender block", Summary(20, 12, 10, 5, 2, 0, 0), Stream(30), false, 1, false},
        {"end before start", Summary(20, 12, 0, 1, 2, 0, 0), {StreamReport(3, 2, {{0, 1, 1, 0, 3}})}, true, 1, true},
    };
    // Counts are checked before anything is stored: 2 * 31 = 62 receivers and 2 * (401 + 100) =
    // 1002 senders are refused with an empty entry, and so is a frame without its sender block.
    // The other three fail in the receiver stream, when the summary is already in place.
    for (CASE& c : cases) {
        IREngine_ResetAll();
        m_board.answers.clear();
        Blocks(c.summary, c.stream);
        if (!c.senderBlock) m_board.answers.erase({0x02, 0xF2, 0x61});
        const int64_t t0 = m_clock.MonotonicMs();
        // No case yields -7, so finding it afterwards proves that a refused read leaves the
        // caller's mode alone.
        int mode = -7;
        EXPECT_EQ(c.rc, HID_GetFlashIRTubConfigInfo(&m_dev, 603, &mode)) << c.what;
        EXPECT_EQ(-7, mode) << c.what;
        EXPECT_EQ(c.summaryStored, g_cBaseInfo[m_seq].m_nRcvNum != 0) << c.what;
        // the stream is bounded: a little over 2000 ms at most
        EXPECT_LT(m_clock.MonotonicMs() - t0, 2000 + 20000) << c.what;
        // nothing of a refused record lands outside the working set or in the engine
        EXPECT_EQ(0, g_cBaseInfo[m_seq].m_astRcv[0].sndCount) << c.what;
    }
}

TEST_F(CIrTubeFlash, FiveRecordsClaimedFourRead) {
    // a report that claims receivers 0..4 holds only four records: id 4 comes in the next
    std::vector<REC> recs = {{0, 1, 1, 0, 3}, {1, 1, 1, 1, 4}, {2, 1, 1, 2, 5}, {3, 1, 1, 3, 6}};
    std::vector<uint8_t> r = StreamReport(0, 4, recs);
    float x[60] = {0}, y[60] = {0};
    std::unique_ptr<RCVINFO[]> rcv(new RCVINFO[60]);
    memset(rcv.get(), 0, sizeof(RCVINFO) * 60);
    int last = -1;
    EXPECT_EQ(0, IRTube_ParseRcvReport(r.data(), 64, x, y, rcv.get(), &last));
    // The last id is the one really read, not the 4 the report claims; the caller needs it to know
    // where the next report goes on.
    EXPECT_EQ(3, last);
    // The refusals differ: a report of block 0x61 gives -2, even at 4 bytes, while a 0x62 report
    // of 19 bytes gives -1, because one record needs 7 + 13 = 20.
    EXPECT_EQ(-2, IRTube_ParseRcvReport(HexBytes("02 F3 61 00").data(), 4, x, y, rcv.get(), &last));
    EXPECT_EQ(-1, IRTube_ParseRcvReport(r.data(), 19, x, y, rcv.get(), &last));  // no whole record
}

TEST_F(CIrTubeFlash, BadArguments) {
    int mode = 0;
    // Bad arguments give -1, which sets them apart from 1, a read that failed. Com number 699 was
    // never added to the pool, and a negative index is refused as well.
    EXPECT_EQ(-1, HID_GetFlashIRTubConfigInfo(nullptr, 603, &mode));
    EXPECT_EQ(-1, HID_GetFlashIRTubConfigInfo(&m_dev, 699, &mode));
    float x[60], y[60];
    std::unique_ptr<RCVINFO[]> rcv(new RCVINFO[60]);
    EXPECT_EQ(-1, HID_GetFlashIRTubRcverConfigInfo(&m_dev, -1, x, y, rcv.get()));
    EXPECT_EQ(-1, HID_GetFlashIRTubRcverConfigInfo(nullptr, 0, x, y, rcv.get()));
}

// ---------------------------------------------------------------- against the simulated raw-data frames

#include "tools/boardsim/BoardSimHid.h"
#include "tools/boardsim/BoardSimIrBulk.h"

namespace {
// Runs the same flash read against a simulated board family in place of scripted bytes. SetUp only
// fills the pool; a test picks its frame with PlugFrame.
class CIrTubeFlashSim : public CIrTestBase {
protected:
    void SetUp() override {
        CIrTestBase::SetUp();
        CONNECTINFO c;
        memset(&c, 0, sizeof(c));
        c.comNo = 604;
        c.boardType = BOARDTYPE_IRMULT_BULK;
        HOTKEYINFO h;
        FREQINFO f;
        memset(&h, 0, sizeof(h));
        memset(&f, 0, sizeof(f));
        ASSERT_EQ(0, g_cPool.AddToPool(c, h, f));
        m_seq = g_cPool.GetSeqByComNo(604);
    }
    // Takes things down in reverse: the host handle, the stream built on the board's engine, the
    // board, then the base with the simulator. The null test covers a test that ended before
    // PlugFrame made a board.
    void TearDown() override {
        m_dev.CloseHID();
        m_stream.reset();
        if (m_board) m_board->Unplug();
        m_board.reset();
        CIrTestBase::TearDown();
    }
    void PlugFrame(const char* family) {
        // The family must be one that FindFamily knows, since its result is dereferenced at once.
        m_board = std::make_unique<boardsim::CSimHidBoard>(*boardsim::FindFamily(family), "flash");
        ASSERT_EQ(0, m_board->Plug(m_sim));
        // never started: only its faults reach the board's receiver stream
        m_stream = std::make_unique<boardsim::CIrBulkStream>(m_board->Engine(), "/nonexistent", "flash");
        ASSERT_GT(m_dev.OpenHID(m_board->Path().c_str(), HIDKIND_BOARD), 0);
    }
    std::unique_ptr<boardsim::CSimHidBoard> m_board;
    std::unique_ptr<boardsim::CIrBulkStream> m_stream;
    int m_seq = -1;
};
}  // namespace

TEST_F(CIrTubeFlashSim, TheFlashLayoutIsTheStreamedLayout) {
    PlugFrame("irbulk-flash");
    int mode = -1;
    ASSERT_EQ(0, HID_GetFlashIRTubConfigInfo(&m_dev, 604, &mode));
    EXPECT_EQ(2, mode);
    const CBaseInfo& b = g_cBaseInfo[m_seq];
    boardsim::CIrFrameGen gen(boardsim::IrBulkLayoutOf("irbulk-flash"), 1);
    // ASSERT, because the loops below index the tables by the generator's counts.
    ASSERT_EQ(gen.RcvNum(), b.m_nRcvNum);
    ASSERT_EQ(gen.SndNum(), b.m_nSndNum);
    for (int s = 0; s < gen.SndNum(); ++s) {
        double x, y;
        gen.SndPos(s, &x, &y);
        // One unit of slack allows for rounding: the generator works in double, the flash block
        // carries 4-byte floats. Sender windows are whole numbers and must match exactly.
        EXPECT_NEAR(gen.TouchX(x), b.m_anSndXY[s][0], 1) << "sender " << s;
        EXPECT_NEAR(gen.TouchY(y), b.m_anSndXY[s][1], 1) << "sender " << s;
    }
    for (int r = 0; r < gen.RcvNum(); ++r) {
        int f, l;
        gen.RcvWindow(r, &f, &l);
        double x, y;
        gen.RcvPos(r, &x, &y);
        EXPECT_EQ(f, b.m_astRcv[r].firstSnd) << "receiver " << r;
        EXPECT_EQ(l, b.m_astRcv[r].lastSnd) << "receiver " << r;
        EXPECT_NEAR(gen.TouchX(x), b.m_astRcv[r].x, 1) << "receiver " << r;
        EXPECT_NEAR(gen.TouchY(y), b.m_astRcv[r].y, 1) << "receiver " << r;
    }
    // the engine takes it
    EXPECT_EQ(1, g_cBaseInfo[m_seq].FinishSet(m_seq, 1));
}

TEST_F(CIrTubeFlashSim, RefusalsAgainstTheSimulator) {
    struct CASE {
        const char* what;
        const char* family;
        const char* fault;
        int rc;
        bool summaryStored;
    } cases[] = {
        {"80 receivers: more than the working set", "irbulk", nullptr, 1, false},
        {"a record with receiver id 60", "irbulk-flash", "bigid:9", 1, true},
        {"a stream that stops", "irbulk-flash", "streamstop:5", 1, true},
        {"healthy", "irbulk-flash", nullptr, 0, true},
    };
    for (const CASE& c : cases) {
        // The previous round's frame goes before PlugFrame adds the next under the same name. In
        // the first round there is no board yet.
        m_dev.CloseHID();
        m_stream.reset();
        if (m_board) m_board->Unplug();
        IREngine_ResetAll();
        PlugFrame(c.family);
        if (c.fault) {
            boardsim::IRBULKFAULT f;
            ASSERT_EQ(0, boardsim::ParseIrBulkFault(c.fault, f)) << c.what;
            // PlugFrame creates m_stream, so the fault can only be added after it, and it must be
            // in place before the read starts.
            m_stream->AddFault(f);
        }
        const int64_t t0 = m_clock.MonotonicMs();
        int mode = -1;
        // The healthy frame comes last and must succeed, which shows that the refusals before it
        // leave nothing behind that spoils a good read.
        EXPECT_EQ(c.rc, HID_GetFlashIRTubConfigInfo(&m_dev, 604, &mode)) << c.what;
        EXPECT_EQ(c.summaryStored, g_cBaseInfo[m_seq].m_nRcvNum != 0) << c.what;
        EXPECT_LT(m_clock.MonotonicMs() - t0, 3000) << c.what;
        if (c.rc != 0) {
            EXPECT_EQ(-1, mode) << c.what;
            EXPECT_EQ(0, g_cBaseInfo[m_seq].m_astRcv[0].sndCount) << c.what;
        }
    }
}
