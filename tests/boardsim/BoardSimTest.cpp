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
            continue;
        }
        // the command reports 2, 3 and 4; IR HID boards send their touch report 1 in the same collection
        std::vector<uint8_t> ids = cols[0].reportIds;
        if (name.rfind("irhid", 0) == 0) {
            ASSERT_FALSE(ids.empty());
            EXPECT_EQ(ids.front(), 1);
            ids.erase(ids.begin());
        }
        // standard-module and multi-touch IR frames: the finger report 1, commands 2..5 and 0x80
        if (name.rfind("stdmod", 0) == 0 || name.rfind("irmult", 0) == 0)
            EXPECT_EQ(ids, (std::vector<uint8_t>{1, 2, 3, 4, 5, 0x80}));
        // the IR tube test fixture: identity and flash (2), fixture commands and data (6)
        else if (name == "irtube")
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
    EXPECT_EQ(out[0].size(), 32u);
    EXPECT_EQ(out[0][2], 0x03);
    EXPECT_EQ(sim.WorkMode(), 3);
    // late answers wait for their time
    f.kind = Fault::LateAnswer;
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
    EXPECT_EQ(LoadScript(bad.toStdString(), v), -1);
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(LoadScript(dir.path().toStdString() + "/none.txt", v), -1);
}

TEST(BoardSimServer, EveryConnectionGetsEveryReportAndADisconnectRemovesTheDevice) {
    QTemporaryDir dir;
    CSimSocketServer server(*FindFamily("wb-ir"), dir.path().toStdString(), "ir1");
    ASSERT_EQ(server.Start(), 0);
    std::vector<PLATHIDDEVICE> v;
    ASSERT_EQ(HidSimDir_Enumerate(dir.path().toUtf8().constData(), v), 0);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].path, "hid#vid_2757&pid_0001#sim-ir1");
    const int a = HidSimDir_Connect(v[0].node), b = HidSimDir_Connect(v[0].node);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    CHidFdHandle ha(a, v[0].col), hb(b, v[0].col);
    for (int i = 0; i < 200 && server.Connections() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(server.Connections(), 2);
    const uint8_t hs[32] = {0x04, 0x01};
    ASSERT_EQ(ha.Write(hs, 32, 100), 32);
    uint8_t buf[64];
    EXPECT_EQ(ha.Read(buf, 64, 1000), 32);
    EXPECT_EQ(buf[0], 0x04);
    EXPECT_EQ(hb.Read(buf, 64, 1000), 32);
    EXPECT_EQ(buf[4], 0x01);
    // the device disappears in the middle of a flash transfer
    FAULTRULE f;
    f.reportId = 0x02;
    f.command = 0xF0;
    f.kind = Fault::Disconnect;
    server.Engine().AddFault(f);
    const uint8_t wr[32] = {0x02, 0xF0, 0x21, 0x00, 1, 2, 3};
    ASSERT_EQ(ha.Write(wr, 32, 100), 32);
    EXPECT_EQ(ha.Read(buf, 64, 1000), -1);
    EXPECT_EQ(hb.Read(buf, 64, 1000), -1);
    for (int i = 0; i < 200 && server.Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(QFile::exists(dir.path() + "/ir1.hid"));
    EXPECT_FALSE(QFile::exists(dir.path() + "/ir1.sock"));
    server.Stop();
}

TEST(BoardSimFaults, RulesFromText) {
    struct { const char* text; int rc; uint8_t id, cmd; Fault kind; int param, count; } cases[] = {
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        FAULTRULE r;
        ASSERT_EQ(ParseFaultRule(c.text, r), c.rc);
        if (c.rc != 0) continue;
        EXPECT_EQ(r.reportId, c.id);
        EXPECT_EQ(r.command, c.cmd);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.param, c.param);
        EXPECT_EQ(r.count, c.count);
    }
}

TEST(BoardSimEngine, TouchReportsOnlyInADriverWorkMode) {
    BOARDDESC d = *FindFamily("wb-mt");
    d.touchIntervalMs = 10;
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
    for (int t = 100; t < 200; t += 5) sim.Poll(t);
    ASSERT_EQ(out.size(), stroke.size()) << "one point per interval, the stroke played once";
    EXPECT_EQ(out[0][0], 0x01);
    EXPECT_EQ(out.back()[1], 0) << "ends with the lift";
    EXPECT_EQ(sim.TouchReports(), static_cast<int>(stroke.size()));
    // configuration mode silences it again
    sim.SetStroke(stroke, true);
    const uint8_t mode1[3] = {0x02, 0x04, 0x01};
    sim.OnHostReport(mode1, 3, 200);
    out.clear();
    for (int t = 200; t < 300; t += 5) sim.Poll(t);
    EXPECT_TRUE(out.empty());
}
