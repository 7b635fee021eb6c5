// The simulator's multi-IR test modes, read against the frame's byte tables.
#include "tools/boardsim/BoardSimIrMultTest.h"
#include "tests/support/HexBytes.h"

#include <gtest/gtest.h>
#include <QFile>

using namespace boardsim;

namespace {
// Joins two bytes, low byte first: 10 27 gives 0x2710, or 10000. There is no bounds check, so at +
// 1 must lie within the report.
int V16(const std::vector<uint8_t>& r, size_t at) { return r[at] | (r[at + 1] << 8); }
}  // namespace

// Only record 1 is well formed. Record 2 ends its window at sender 10 although ten senders run
// from 0 to 9, record 3 names two receivers but gives one window, record 4 asks for 91 receivers
// without windows, record 5 runs backwards from 6 to 2, and record 6 does not exist.
TEST(IrMultSimModes, MultiIrRecords) {
    const std::string text =
        "; comment\n[1]\nsubtype=A\ntotalrecvnum=2 / two\ntotalsendnum=10\nstartid1=0\nendid1=4\nstartid2=5\nendid2=9\n"
        "[2]\ntotalrecvnum=1\ntotalsendnum=10\nstartid1=3\nendid1=10\n"
        "[3]\ntotalrecvnum=2\ntotalsendnum=10\nstartid1=0\nendid1=4\n"
        "[4]\ntotalrecvnum=91\ntotalsendnum=10\n"
        "[5]\nTotalRecvNum=1\nTOTALSENDNUM=8\nStartId1=6\nendid1=2\n";
    struct CASE {
        int group;
        int rc;
        size_t receivers;
    } cases[] = {{1, 0, 2}, {2, -1, 0}, {3, -1, 0}, {4, -1, 0}, {5, -1, 0}, {6, -1, 0}};
    for (const CASE& c : cases) {
        // A new layout for each case, so the window count of 0 after a refused record cannot be
        // spoilt by the two windows of record 1.
        IRMTESTLAYOUT l;
        EXPECT_EQ(c.rc, ParseMultiIrRecord(text, c.group, l)) << c.group;
        EXPECT_EQ(c.receivers, l.windows.size()) << c.group;
    }
    // the built-in layout is record 1 of the shipped file
    QFile f(QString(TOUCHHUB_SOURCE_DIR) + "/data/Config/multi_ir.dat");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    IRMTESTLAYOUT shipped;
    ASSERT_EQ(0, ParseMultiIrRecord(f.readAll().toStdString(), 1, shipped));
    const IRMTESTLAYOUT def = IrMultTestDefaultLayout();
    EXPECT_EQ(def.totalSend, shipped.totalSend);
    EXPECT_EQ(def.windows, shipped.windows);
}

TEST(IrMultSimModes, ScanReportsAndFaults) {
    IRMTESTLAYOUT l;
    l.totalSend = 60;
    // Receiver 0 sees all 60 senders and needs several blocks; receiver 1 sees just 10 to 12, with
    // the dead sender 11 in the middle.
    l.windows = {{0, 59}, {10, 12}};
    CIrMultTestProtocol p(l, {});
    IRMTESTFAULTS f;
    f.deadSenders = {11};
    f.weakReceivers = {0};
    f.overlongReceiver = 1;
    p.SetFaults(f);
    const std::vector<std::vector<uint8_t>> s = p.ScanReports();
    // start, receiver 0 in three blocks (27 + 27 + 6 values), receiver 1 in one, end
    ASSERT_EQ(6u, s.size());
    EXPECT_EQ(HexBytes("05 04 01 03"), std::vector<uint8_t>(s[0].begin(), s[0].begin() + 4));
    EXPECT_EQ(HexBytes("05 04 01 00 04"), std::vector<uint8_t>(s[5].begin(), s[5].begin() + 5));
    const int firsts[3] = {0, 27, 54}, lasts[3] = {26, 53, 59};
    for (int b = 0; b < 3; ++b) {
        const std::vector<uint8_t>& r = s[static_cast<size_t>(1 + b)];
        EXPECT_EQ(HexBytes("05"), std::vector<uint8_t>(r.begin(), r.begin() + 1));
        // The values start at byte 9 and take two bytes each, so this length is also the offset
        // just past the last one: 63 for 27 values, 21 for the final 6.
        EXPECT_EQ(9 + 2 * (lasts[b] - firsts[b] + 1), r[1]);
        EXPECT_EQ(0x01, r[2]);
        EXPECT_EQ(0x01, r[3]);
        EXPECT_EQ(0, r[4]);
        EXPECT_EQ(firsts[b], V16(r, 5));
        EXPECT_EQ(lasts[b], V16(r, 7));
        for (int k = 0; k <= lasts[b] - firsts[b]; ++k) {
            const int snd = firsts[b] + k, v = V16(r, 9 + 2 * static_cast<size_t>(k));
            // Sender 11 is tested first because receiver 0 is weak as well, and a dead sender must
            // read about 0 there, not a tenth.
            if (snd == 11) {
                EXPECT_LT(v, 10) << snd;  // dead sender: about 0
            } else {
                EXPECT_NEAR(IrMultTestHealthyValue(0, snd) / 10, v, 4) << snd;  // weak receiver: 10 %
            }
        }
    }
    // receiver 1: the overlong fault names 20 senders more than the block carries
    const std::vector<uint8_t>& r1 = s[4];
    EXPECT_EQ(1, r1[4]);
    EXPECT_EQ(10, V16(r1, 5));
    // The last sender reads 12 + 20 = 32 while the length byte stays at 15 for three values. Taken
    // at its word, the range 10 to 32 would mean 23 values reaching up to byte 55.
    EXPECT_EQ(32, V16(r1, 7));
    EXPECT_EQ(9 + 2 * 3, r1[1]);
    EXPECT_NEAR(IrMultTestHealthyValue(1, 10), V16(r1, 9), 30);
    EXPECT_LT(V16(r1, 11), 10);
    EXPECT_NEAR(IrMultTestHealthyValue(1, 12), V16(r1, 13), 30);
}

TEST(IrMultSimModes, LineTestFrameAndOptions) {
    const std::vector<uint8_t> r = IrMultLineTestFrame({{3, 1, 20000, 40000}, {5, 0, 100, 65534}});
    ASSERT_EQ(64u, r.size());
    // Each line takes seven bytes after the five of the header, which makes the 19 compared here.
    // Both readings are sent halved, low byte first: 20000 becomes 10000 (10 27) and 65534 becomes
    // 32767 (FF 7F).
    EXPECT_EQ(HexBytes("05 0A 00 01 02  03 00 07 10 27 20 4E  05 00 04 32 00 FF 7F"),
              std::vector<uint8_t>(r.begin(), r.begin() + 19));
    // The result is 0 for an option that was taken, -1 for a known option with a bad value and 1
    // for an option that does not belong to these test modes.
    struct CASE {
        const char* opt;
        const char* val;
        int rc;
    } cases[] = {
        {"--irtest", "dead:1,2,3", 0}, {"--irtest", "weak:0", 0},   {"--irtest", "overlong:2", 0},
        {"--irtest", "silence:4", 0},  {"--irtest", "dead:", -1},   {"--irtest", "dead:x", -1},
        {"--irtest", "nothing:1", -1}, {"--irtest", "overlong:1,2", -1}, {"--irtest-layout", "/nonexistent", -1},
        {"--rate", "10", 1},
    };
    // The cases share these two objects, so the checks after the loop also show that a refused
    // value such as dead:x leaves the earlier setting in place.
    IRMTESTFAULTS f;
    IRMTESTLAYOUT l = IrMultTestDefaultLayout();
    for (const CASE& c : cases) EXPECT_EQ(c.rc, IrMultTestOption(f, l, c.opt, c.val)) << c.opt << " " << c.val;
    EXPECT_EQ((std::set<int>{1, 2, 3}), f.deadSenders);
    EXPECT_EQ((std::set<int>{0}), f.weakReceivers);
    EXPECT_EQ(2, f.overlongReceiver);
    EXPECT_EQ(4, f.silenceAfterScans);
    const std::string file = QString(QString(TOUCHHUB_SOURCE_DIR) + "/data/Config/multi_ir.dat:2").toStdString();
    EXPECT_EQ(0, IrMultTestOption(f, l, "--irtest-layout", file));
    EXPECT_EQ(2u, l.windows.size());
}
