/*
 * Checks the board simulator at three levels: the text parsers and family descriptions, the
 * CBoardSim engine called directly, and CSimSocketServer reached through sockets as a host would.
 * The engine has no clock of its own in these tests: OnHostReport and Poll take the time in
 * milliseconds as an argument, so delays are tested without waiting. What the board sends arrives
 * at the callback given to SetEmitter, which mostly collects it in a vector. Only the server test
 * has to wait for another thread, and it does so in bounded loops.
 */
#include "platform/HidRaw.h"
#include "tools/boardsim/BoardSimHid.h"

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace boardsim;

TEST(BoardSimFamilies, EveryFamilyDescribesItsCommandCollection) {
    ASSERT_FALSE(FamilyNames().empty());
    // rfind(prefix, 0) == 0 asks whether the name starts with the prefix, while == wants the whole
    // name. A new family that fits no branch ends in the last else and must then have exactly the
    // reports 2, 3 and 4.
    for (const std::string& name : FamilyNames()) {
        SCOPED_TRACE(name);
        const BOARDDESC* d = FindFamily(name);
        ASSERT_NE(d, nullptr);
        std::vector<HIDCOLLECTIONINFO> cols;
        ASSERT_EQ(HidDesc_Parse(d->descriptor.data(), d->descriptor.size(), cols), 0);
        ASSERT_GE(cols.size(), 1u);
        // OEM frames: a digitizer collection first, then touch report 1 and command report FE
        if (name.rfind("oem", 0) == 0) {
            ASSERT_EQ(cols.size(), 2u);
            EXPECT_EQ(cols[1].reportIds, (std::vector<uint8_t>{1, 0xFE}));
            EXPECT_EQ(cols[1].nInputLen, d->reportLen);
            EXPECT_EQ(cols[1].nOutputLen, d->reportLen);
            // The checks after the branches look at cols[0], which for these families is the
            // digitizer and not the command collection.
            continue;
        }
        // the command reports 2, 3 and 4; IR HID boards send their touch report 1 in the same collection
        std::vector<uint8_t> ids = cols[0].reportIds;
        if (name.rfind("irhid", 0) == 0) {
            ASSERT_FALSE(ids.empty());
            EXPECT_EQ(ids.front(), 1);
            // With the touch report taken out, these families can share the last else and its
            // plain 2, 3, 4.
            ids.erase(ids.begin());
        }
        // EM pen boards: commands and the EM frames 0x80 (EM+IR boards also IR report 1), beside
        // the system driver's pen collection (report 7)
        if (name.rfind("emhid", 0) == 0 || name.rfind("emir", 0) == 0) {
            // Only these two names carry IR report 1; other names that begin with emhid or emir
            // are expected without it.
            const bool ir = name == "emirhid" || name == "emir-pair-ir";
            EXPECT_EQ(ids, ir ? (std::vector<uint8_t>{1, 2, 3, 4, 0x80}) : (std::vector<uint8_t>{2, 3, 4, 0x80}));
            ASSERT_EQ(cols.size(), 2u);
            EXPECT_EQ(cols[1].usagePage, 0x0D);
            EXPECT_EQ(cols[1].reportIds, std::vector<uint8_t>{7});
        } else if (name.rfind("stdmod", 0) == 0 || name.rfind("irmult", 0) == 0 || name.rfind("irbulk", 0) == 0)
            EXPECT_EQ(ids, (std::vector<uint8_t>{1, 2, 3, 4, 5, 0x80}));
        else if (name == "smartpen")  // the receiver: its reports 7 (in) and 8 (out)
            EXPECT_EQ(ids, (std::vector<uint8_t>{7, 8}));
        else if (name == "cap")  // touch report 1 beside the commands 2..5
            EXPECT_EQ(ids, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
        else if (name.rfind("lxccd", 0) == 0)
            EXPECT_EQ(ids, (std::vector<uint8_t>{1, 2, 3, 4}));
        else if (name == "imcc")  // the central-control unit: its reports (2), handshake (4), FU frames (0x80)
            EXPECT_EQ(ids, (std::vector<uint8_t>{2, 4, 0x80}));
        else if (name == "irtube")  // the tube fixture: identity and flash (2), commands and data (6)
            EXPECT_EQ(ids, (std::vector<uint8_t>{2, 6}));
        else
            EXPECT_EQ(ids, (std::vector<uint8_t>{2, 3, 4}));
        EXPECT_EQ(cols[0].nInputLen, d->reportLen);
        EXPECT_EQ(cols[0].nOutputLen, d->reportLen);
    }
    EXPECT_EQ(FindFamily("nothing"), nullptr);
}

TEST(BoardSimEngine, AnswersAreFullReportsAndFaultsCountDown) {
    CBoardSim sim(*FindFamily("wb-ir"));
    std::vector<std::vector<uint8_t>> out;
    sim.SetEmitter([&](const uint8_t* p, int n) { out.emplace_back(p, p + n); });
    // The rule matches report 02 with command byte 04. Its after lets one match pass and its count
    // limits the rule to one hit, so of three equal requests only the second goes unanswered; the
    // used-up rule then no longer disturbs the late-answer part below.
    FAULTRULE f;
    f.reportId = 0x02;
    f.command = 0x04;
    f.kind = Fault::NoAnswer;
    f.after = 1;
    f.count = 1;
    sim.AddFault(f);
    const uint8_t mode[3] = {0x02, 0x04, 0x03};
    for (int i = 0; i < 3; ++i) sim.OnHostReport(mode, 3, 0);
    ASSERT_EQ(out.size(), 2u) << "first answered, second dropped, third answered";
    // The host sent three bytes, but the answer is padded to the full report length.
    EXPECT_EQ(out[0].size(), 32u);
    EXPECT_EQ(out[0][2], 0x03);
    EXPECT_EQ(sim.WorkMode(), 3);
    // late answers wait for their time
    f.kind = Fault::LateAnswer;
    // The delay is counted from the request: asked at 1000 with 100 ms, the answer is due at 1100,
    // so Poll(1099) must send nothing and Poll(1100) must send it.
    f.param = 100;
    f.after = 0;
    f.count = 1;
    sim.AddFault(f);
    sim.OnHostReport(mode, 3, 1000);
    sim.Poll(1099);
    EXPECT_EQ(out.size(), 2u);
    sim.Poll(1100);
    EXPECT_EQ(out.size(), 3u);
    // unknown commands are ignored
    const uint8_t odd[2] = {0x07, 0x77};
    sim.OnHostReport(odd, 2, 0);
    EXPECT_EQ(out.size(), 3u);
}

// An idle board: no stroke, and (when asked) the host's heart beats answered
// with the board's own, so that it stays connected while it sends nothing.
TEST(BoardSimEngine, IdleBoardAnswersHeartBeatsOnlyWhenAsked) {
    // Starts with a point in it, so the empty result proves that LoadScript clears the list even
    // for a script without strokes.
    std::vector<STROKEPOINT> v{{1, 2, 1}};
    EXPECT_EQ(LoadScript("idle", v), 0);
    EXPECT_TRUE(v.empty());
    CBoardSim sim(*FindFamily("irhid"));
    std::vector<std::vector<uint8_t>> out;
    sim.SetEmitter([&](const uint8_t* p, int n) { out.emplace_back(p, p + n); });
    const uint8_t hb[3] = {0x02, 0x03, 0x00};
    sim.OnHostReport(hb, 3, 0);
    EXPECT_TRUE(out.empty());  // by default a heart beat is never answered
    sim.SetAnswerHeartBeats(true);
    sim.OnHostReport(hb, 3, 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), static_cast<size_t>(sim.Desc().reportLen));
    EXPECT_EQ(out[0][0], 0x02);
    EXPECT_EQ(out[0][1], 0x03);
    EXPECT_EQ(out[0][2], 0x00);  // active mode: the host goes on sending its own
    // Counts the heart beats received, including the first one, which got no answer.
    EXPECT_EQ(sim.HeartBeats(), 2);
}

TEST(BoardSimScripts, BuiltInStrokesAndFiles) {
    std::vector<STROKEPOINT> v;
    for (const char* s : {"tap", "line", "circle"}) {
        ASSERT_EQ(LoadScript(s, v), 0) << s;
        ASSERT_GE(v.size(), 2u);
        EXPECT_EQ(v.back().down, 0) << "every stroke ends with a lift";
        for (const auto& p : v) {
            EXPECT_GE(p.x, 0);
            EXPECT_LE(p.x, 65535);
            EXPECT_GE(p.y, 0);
            EXPECT_LE(p.y, 65535);
        }
    }
    QTemporaryDir dir;
    const QString good = dir.path() + "/good.txt", bad = dir.path() + "/bad.txt";
    {
        // The inner block destroys the QFile, which flushes and closes it before LoadScript reads
        // the file.
        QFile f(good);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("# a short stroke\n100 200 1\n300 400 1\n300 400 0\n");
    }
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("100 200 1\n70000 1 1\n");
    }
    ASSERT_EQ(LoadScript(good.toStdString(), v), 0);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[1].x, 300);
    // The first line is good and only the second has an x above 65535, yet the whole file is
    // refused and the list left empty, not half filled.
    EXPECT_EQ(LoadScript(bad.toStdString(), v), -1);
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(LoadScript(dir.path().toStdString() + "/none.txt", v), -1);
}

TEST(BoardSimServer, EveryConnectionGetsEveryReportAndADisconnectRemovesTheDevice) {
    QTemporaryDir dir;
    CSimSocketServer server(*FindFamily("wb-ir"), dir.path().toStdString(), "ir1");
    // Start announces the board through ir1.hid and ir1.sock in the folder; the enumeration below
    // finds the device from the folder alone.
    ASSERT_EQ(server.Start(), 0);
    std::vector<PLATHIDDEVICE> v;
    ASSERT_EQ(HidSimDir_Enumerate(dir.path().toUtf8().constData(), v), 0);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].path, "hid#vid_2757&pid_0001#sim-ir1");
    const int a = HidSimDir_Connect(v[0].node), b = HidSimDir_Connect(v[0].node);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    CHidFdHandle ha(a, v[0].col), hb(b, v[0].col);
    // A connect can succeed before the server has counted it. Without this wait of up to a second
    // the answer could go out while only one connection is known, and the second reader would get
    // nothing.
    for (int i = 0; i < 200 && server.Connections() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(server.Connections(), 2);
    const uint8_t hs[32] = {0x04, 0x01};
    ASSERT_EQ(ha.Write(hs, 32, 100), 32);
    uint8_t buf[64];
    EXPECT_EQ(ha.Read(buf, 64, 1000), 32);
    EXPECT_EQ(buf[0], 0x04);
    // Only ha wrote, but hb reads the answer too: reports go to every open connection, as with a
    // real HID device opened twice.
    EXPECT_EQ(hb.Read(buf, 64, 1000), 32);
    EXPECT_EQ(buf[4], 0x01);
    // the device disappears in the middle of a flash transfer
    FAULTRULE f;
    f.reportId = 0x02;
    f.command = 0xF0;
    f.kind = Fault::Disconnect;
    server.Engine().AddFault(f);
    const uint8_t wr[32] = {0x02, 0xF0, 0x21, 0x00, 1, 2, 3};
    // The write that triggers the disconnect still succeeds in full; the host learns of the loss
    // from its next read, which gives -1 on both handles.
    ASSERT_EQ(ha.Write(wr, 32, 100), 32);
    EXPECT_EQ(ha.Read(buf, 64, 1000), -1);
    EXPECT_EQ(hb.Read(buf, 64, 1000), -1);
    // The server ends on its own thread, so its files are looked for only after it has stopped
    // running or a second has passed.
    for (int i = 0; i < 200 && server.Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(QFile::exists(dir.path() + "/ir1.hid"));
    EXPECT_FALSE(QFile::exists(dir.path() + "/ir1.sock"));
    server.Stop();
}

TEST(BoardSimFaults, RulesFromText) {
    // The form is report:command, an optional /arg, then kind, param and count. The first three
    // are hexadecimal and must fit a byte, so 102 and /140 fail; param and count are decimal.
    // "04:01:wrongbyte:5:4" gives param 5 and count 4. A missing count or arg becomes -1, but late
    // cannot do without its param.
    struct { const char* text; int rc; uint8_t id, cmd; Fault kind; int param, count; int arg = -1; } cases[] = {
        {"02:f2:noanswer", 0, 0x02, 0xF2, Fault::NoAnswer, 0, -1},
        {"02:F0:late:3000", 0, 0x02, 0xF0, Fault::LateAnswer, 3000, -1},
        {"04:01:wrongbyte:5:4", 0, 0x04, 0x01, Fault::WrongByte, 5, 4},
        {"02:f2:short:4", 0, 0x02, 0xF2, Fault::ShortReport, 4, -1},
        {"02:f0:disconnect", 0, 0x02, 0xF0, Fault::Disconnect, 0, -1},
        {"02:04:stall", 0, 0x02, 0x04, Fault::StallWrite, 0, -1},
        {"02:f0:late", -1, 0, 0, Fault::NoAnswer, 0, 0},
        {"02:f0:explode", -1, 0, 0, Fault::NoAnswer, 0, 0},
        {"102:f0:noanswer", -1, 0, 0, Fault::NoAnswer, 0, 0},
        {"02:zz:noanswer", -1, 0, 0, Fault::NoAnswer, 0, 0},
        {"02:f0:late:-5", -1, 0, 0, Fault::NoAnswer, 0, 0},
        {"02:f0:late:99999999", -1, 0, 0, Fault::NoAnswer, 0, 0},
        {"02:f0", -1, 0, 0, Fault::NoAnswer, 0, 0},
        {"", -1, 0, 0, Fault::NoAnswer, 0, 0},
        {"02:f0/40:noanswer", 0, 0x02, 0xF0, Fault::NoAnswer, 0, -1, 0x40},
        {"02:f0/26:wrongbyte:4", 0, 0x02, 0xF0, Fault::WrongByte, 4, -1, 0x26},
        {"02:f0/A1:stall", 0, 0x02, 0xF0, Fault::StallWrite, 0, -1, 0xA1},
        {"02:f0/:noanswer", -1, 0, 0, Fault::NoAnswer, 0, 0},
        {"02:f0/140:noanswer", -1, 0, 0, Fault::NoAnswer, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        FAULTRULE r;
        ASSERT_EQ(ParseFaultRule(c.text, r), c.rc);
        // For refused texts only the return code counts; the other columns of those rows are
        // fillers.
        if (c.rc != 0) continue;
        EXPECT_EQ(r.reportId, c.id);
        EXPECT_EQ(r.command, c.cmd);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.param, c.param);
        EXPECT_EQ(r.count, c.count);
        EXPECT_EQ(r.arg, c.arg);
    }
}

// A flash write stands only when its confirmation reaches the host; a flash
// file keeps the confirmed blocks for the next simulator run.
TEST(BoardSimFlash, OnlyConfirmedWritesAreKeptAndOutliveTheEngineInItsFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string file = dir.filePath("irhid.flash").toStdString();
    // Builds a full 32-byte write: byte 2 is the block and byte 4 its first data byte. The result
    // is that of OnHostReport, which tells a stalled write from an accepted one.
    auto write = [](CBoardSim& e, uint8_t blk, uint8_t v) {
        std::vector<uint8_t> q(32, 0);
        q[0] = 0x02;
        q[1] = 0xF0;
        q[2] = blk;
        q[4] = v;
        return e.OnHostReport(q.data(), 32, 0);
    };
    {
        CBoardSim e(*FindFamily("irhid"));
        ASSERT_EQ(e.SetFlashFile(file), 0);  // no file yet: the family's image stays
        EXPECT_EQ(e.Block(0x40)[0], 3);
        int answers = 0;
        e.SetEmitter([&answers](const uint8_t*, int) { ++answers; });
        FAULTRULE f;
        // The part after the slash ties a rule to one block, so blocks 40, 41 and 42 each meet a
        // different fault and block 25 meets none.
        ASSERT_EQ(ParseFaultRule("02:f0/40:noanswer", f), 0);
        e.AddFault(f);
        ASSERT_EQ(ParseFaultRule("02:f0/41:wrongbyte:4", f), 0);
        e.AddFault(f);
        ASSERT_EQ(ParseFaultRule("02:f0/42:stall", f), 0);
        e.AddFault(f);
        write(e, 0x40, 0x11);
        write(e, 0x41, 0x22);
        // A stalled write is reported by the return value 1; it yields no answer and leaves the
        // block unchanged.
        EXPECT_EQ(write(e, 0x42, 0x33), 1);
        write(e, 0x25, 0x44);
        // Block 40 is unanswered and 42 stalled, which leaves the altered answer for 41 and the
        // proper one for 25. An altered confirmation counts as none, so only block 25 keeps its
        // new value.
        EXPECT_EQ(answers, 2);  // the corrupted one and the confirmed one
        EXPECT_EQ(e.Block(0x40)[0], 3);
        EXPECT_NE(e.Block(0x41)[0], 0x22);
        EXPECT_NE(e.Block(0x42)[0], 0x33);
        EXPECT_EQ(e.Block(0x25)[0], 0x44);
    }
    {
        // A different, blank family is used on purpose: block 40 was never successfully written,
        // so its 3 can only come from a file that holds the whole image and not just the changed
        // blocks.
        CBoardSim e(*FindFamily("irhid-blank"));
        ASSERT_EQ(e.SetFlashFile(file), 0);
        EXPECT_EQ(e.Block(0x25)[0], 0x44);
        EXPECT_EQ(e.Block(0x40)[0], 3);  // the whole flash came from the file
        EXPECT_EQ(e.Block(0x20)[0], 'V');
    }
    // an OEM frame's own flash goes through the same file
    const std::string oem = dir.filePath("oem.flash").toStdString();
    {
        CBoardSim e(*FindFamily("oem-touch"));
        ASSERT_EQ(e.SetFlashFile(oem), 0);
        std::vector<uint8_t> q(64, 0);
        // In these frames byte 2 is the block and byte 3 the data: block 26 receives 5A. The
        // buffer is reused, so the second report changes only those two bytes.
        q[0] = 0xFE; q[1] = 0xB0; q[2] = 0xF0;
        e.OnHostReport(q.data(), 64, 0);
        q[2] = 0x26; q[3] = 0x5A;
        e.OnHostReport(q.data(), 64, 0);
    }
    {
        CBoardSim e(*FindFamily("oem-blank"));
        ASSERT_EQ(e.SetFlashFile(oem), 0);
        std::vector<uint8_t> q(64, 0);
        std::vector<uint8_t> got;
        // Keeps just the latest report. The read command B2 returns the data at the same position
        // 3 where B0 took it.
        e.SetEmitter([&got](const uint8_t* p, int n) { got.assign(p, p + n); });
        q[0] = 0xFE; q[1] = 0xB2; q[2] = 0x26;
        e.OnHostReport(q.data(), 64, 0);
        ASSERT_EQ(got.size(), 64u);
        EXPECT_EQ(got[3], 0x5A);
    }
    // a malformed file is refused and leaves nothing half-loaded
    QFile bad(dir.filePath("bad.flash"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("40: 01 02\nzz: 03\n");
    bad.close();
    CBoardSim e(*FindFamily("irhid"));
    EXPECT_EQ(e.SetFlashFile(dir.filePath("bad.flash").toStdString()), -1);
    // The file's first line alone would have set this byte to 01. It still holds the family's 3,
    // so the text is parsed completely before anything is applied.
    EXPECT_EQ(e.Block(0x40)[0], 3);
}

TEST(BoardSimFlash, FlashTextTable) {
    // Each line is a hexadecimal block number, a colon and two-digit bytes set apart by spaces;
    // blank lines, comments and a carriage return at the end are accepted.
    struct {
        const char* text;
        int rc;
        size_t blocks;
    } cases[] = {
        {"", 0, 0},
        {"# comment\n\n40: 01 02 03\n41: ff\r\n", 0, 2},
        {"40 01 02", -1, 0},            // no colon
        {"40: 0", -1, 0},               // half a byte
        {"40: 012", -1, 0},             // bytes run together
        {"40:\n", -1, 0},               // no data
        {"40: 01\n40: 02\n", -1, 0},   // a block twice
        {"g0: 01", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::map<uint8_t, std::vector<uint8_t>> m;
        EXPECT_EQ(ParseFlashText(c.text, m), c.rc);
        // Refused texts must leave the map empty, even the one with a block given twice, whose
        // first line is valid by itself.
        EXPECT_EQ(m.size(), c.blocks);
    }
    std::string big = "40:";
    // One byte over the limit of 64 for a block.
    for (int i = 0; i < 65; ++i) big += " 00";
    std::map<uint8_t, std::vector<uint8_t>> m;
    EXPECT_EQ(ParseFlashText(big, m), -1);  // more than 64 bytes
    // Writing and parsing must be exact inverses, also for a byte of FF, a block number above 7F
    // and blocks of different lengths.
    const std::map<uint8_t, std::vector<uint8_t>> round = {{0x40, {1, 2, 0xFF}}, {0xA1, {7}}};
    ASSERT_EQ(ParseFlashText(FlashText(round), m), 0);
    EXPECT_EQ(m, round);
}

TEST(BoardSimEngine, TouchReportsOnlyInADriverWorkMode) {
    // A copy, so that the interval and encoder set here do not change the shared family
    // description.
    BOARDDESC d = *FindFamily("wb-mt");
    d.touchIntervalMs = 10;
    // Replaces the family's own report layout with a simple one: byte 1 is the down flag, which
    // the check for the final lift reads, followed by x and y with the low byte first.
    d.touchEncoder = [](const BOARDDESC&, const STROKEPOINT& p) {
        return std::vector<uint8_t>{0x01, static_cast<uint8_t>(p.down), static_cast<uint8_t>(p.x & 0xFF),
                                    static_cast<uint8_t>(p.x >> 8), static_cast<uint8_t>(p.y & 0xFF),
                                    static_cast<uint8_t>(p.y >> 8)};
    };
    CBoardSim sim(d);
    std::vector<std::vector<uint8_t>> out;
    sim.SetEmitter([&](const uint8_t* p, int n) { out.emplace_back(p, p + n); });
    std::vector<STROKEPOINT> stroke;
    ASSERT_EQ(LoadScript("tap", stroke), 0);
    sim.SetStroke(stroke, false);
    for (int t = 0; t < 100; t += 10) sim.Poll(t);
    EXPECT_TRUE(out.empty()) << "a board in no-driver mode stays silent";
    const uint8_t mode3[3] = {0x02, 0x04, 0x03};
    sim.OnHostReport(mode3, 3, 100);
    out.clear();  // the mode answer
    // Polling twice per interval shows that the 10 ms spacing, not the number of polls, sets the
    // pace. The 100 ms leave room for about ten points, so a longer tap script would need a longer
    // loop here.
    for (int t = 100; t < 200; t += 5) sim.Poll(t);
    ASSERT_EQ(out.size(), stroke.size()) << "one point per interval, the stroke played once";
    EXPECT_EQ(out[0][0], 0x01);
    EXPECT_EQ(out.back()[1], 0) << "ends with the lift";
    EXPECT_EQ(sim.TouchReports(), static_cast<int>(stroke.size()));
    // configuration mode silences it again
    sim.SetStroke(stroke, true);
    // The stroke is loaded and ready, so the silence that follows comes from work mode 1 alone.
    const uint8_t mode1[3] = {0x02, 0x04, 0x01};
    sim.OnHostReport(mode1, 3, 200);
    out.clear();
    for (int t = 200; t < 300; t += 5) sim.Poll(t);
    EXPECT_TRUE(out.empty());
}

TEST(BoardSimDistorted, RawPlacesAreMirroredWithAScalePerSide) {
    // The centre maps to 32000, 31000, and each side has its own span: 26000 to the left, 30000
    // right, 28000 up and 24000 down. Raw x grows to the left. For 16384, 49152 both distances are
    // half a side, which gives 32000 + 13000 and 31000 + 12000. Places are first limited to -8192
    // to 73727: at 100000 the y offset is 40959 * 24000 / 32768, cut to 29999.
    struct CASE {
        int x, y, rawX, rawY;
    } cases[] = {
        {32768, 32768, 32000, 31000},            // the centre
        {0, 0, 32000 + 26000, 31000 - 28000},    // top left: x mirrored
        {65536, 65536, 32000 - 30000, 31000 + 24000},
        {16384, 49152, 32000 + 13000, 31000 + 12000},
        {IRHID_STRIP_LEFT_X, 32768, 32000 + 26000 + 1983, 31000},  // beyond the left edge
        {-100000, 100000, 32000 + 32500, 31000 + 29999},          // clamped to the margin
        {IRHID_STRIP_RIGHT_X, 32768, 628, 31000},                 // the right strip, inside the raw range
        {73727, 32768, 0, 31000},                                 // far right: the report's raw 0, never below
    };
    for (const CASE& c : cases) {
        int rx = 0, ry = 0;
        IrHidDistortedRaw(c.x, c.y, &rx, &ry);
        EXPECT_EQ(rx, c.rawX) << c.x;
        EXPECT_EQ(ry, c.rawY) << c.y;
    }
}

TEST(BoardSimDistorted, PointsFromStandardInputPlayAsTheyCome) {
    const BOARDDESC* d = FindFamily("irhid-distorted");
    ASSERT_NE(d, nullptr);
    CBoardSim sim(*d);
    std::vector<std::vector<uint8_t>> out;
    sim.SetEmitter([&](const uint8_t* p, int n) { out.emplace_back(p, p + n); });
    const uint8_t mode3[3] = {0x02, 0x04, 0x03};
    sim.OnHostReport(mode3, 3, 0);
    out.clear();
    // Result 0 is a point, 1 a line to skip and -1 a refusal. Places may lie beyond the screen,
    // unlike in a script file: 70000 and -2500 pass here, but 80000 does not. A fourth number is
    // optional and limited as well; anything after it, or a third number of 3, refuses the line.
    struct LINE {
        const char* text;
        int result;
    } lines[] = {{"32768 32768 1", 0}, {"# a comment", 1}, {"", 1}, {"-2500 8000 1 20", 0},
                 {"70000 0 1", 0},      {"80000 0 1", -1},  {"1 2", -1}, {"1 2 3", -1}, {"1 2 1 5 x", -1},
                 {"1 2 0 70000", -1}};
    for (const LINE& l : lines) {
        STROKEPOINT p{0, 0, 0};
        const int r = ParseLiveStrokeLine(l.text, p);
        EXPECT_EQ(r, l.result) << l.text;
        if (r == 0) sim.AppendStroke(p);
    }
    for (int t = 10; t < 200; t += 5) sim.Poll(t);
    // Only the three lines with result 0 were appended, and one report per point must come out
    // within the polled time.
    ASSERT_EQ(out.size(), 3u);
    // Raw x lies in bytes 3 and 4 and raw y in 5 and 6, low byte first: 32000 is 7D00 in
    // hexadecimal, so it arrives as 00 7D.
    auto rawX = [](const std::vector<uint8_t>& r) { return r[3] | r[4] << 8; };
    auto rawY = [](const std::vector<uint8_t>& r) { return r[5] | r[6] << 8; };
    EXPECT_EQ(rawX(out[0]), 32000);
    EXPECT_EQ(rawY(out[0]), 31000);
    // From x = -2500 the distance to the centre is 35268, and 35268 * 26000 / 32768 is 27983 after
    // cutting, the same as 26000 + 1983.
    EXPECT_EQ(rawX(out[1]), 32000 + 26000 + 1983);  // the left strip, beyond the screen
    // Played out: a point that comes later is played too, once.
    STROKEPOINT lift{32768, 32768, 0};
    // Running out of points must not end the playing for good, since live input may pause at any
    // time; polling on past 200 must give this one report and no repeats.
    sim.AppendStroke(lift);
    for (int t = 200; t < 400; t += 5) sim.Poll(t);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[3][1], 2);  // lifted
}
