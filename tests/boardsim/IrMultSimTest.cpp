// The multi-touch IR frame simulator: its descriptor, touch report bytes,
// multi-contact scripts with their faults, and the engine playing them
// (heart beats, a dropped report) once the host sets work mode 3.
#include "platform/HidDescriptor.h"
#include "support/HexBytes.h"
#include "tools/boardsim/BoardSimIrMult.h"

#include <gtest/gtest.h>

using namespace boardsim;

TEST(IrMultSim, DescriptorLikeARealFrame) {
    std::vector<HIDCOLLECTIONINFO> cols;
    const std::vector<uint8_t> d = IrMultDescriptor();
    ASSERT_EQ(HidDesc_Parse(d.data(), d.size(), cols), 0);
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_EQ(cols[0].reportIds, (std::vector<uint8_t>{1, 2, 3, 4, 5, 0x80}));
    EXPECT_EQ(cols[0].nInputLen, 64);  // ten 6-byte fingers, scan time, contact count
    EXPECT_EQ(cols[0].nOutputLen, 64);
    // the desktop's touch screen: a collection of its own that no board thread reads
    EXPECT_EQ(cols[1].usagePage, 0x0D);
    EXPECT_EQ(cols[1].usage, 0x04);
    EXPECT_EQ(cols[1].reportIds, (std::vector<uint8_t>{6}));
    const BOARDDESC* b = FindFamily("irmult");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->typeCode, 9);
    EXPECT_EQ(b->handshakeId, 0x20120731u);
    EXPECT_EQ(FindFamily("irmult-0730")->handshakeId, 0x20120730u);
    EXPECT_EQ(b->flashImage.at(0x24)[0], 10);
    EXPECT_EQ(b->flashImage.count(0x25), 1u);
    EXPECT_EQ(b->flashImage.count(0x40), 1u);
}

TEST(IrMultSim, TouchReportBytes) {
    std::vector<uint8_t> r = IrMultTouchReport({{0, 1, 0, 0}, {1, 0, 65535, 32768}});
    ASSERT_EQ(r.size(), 64u);
    EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 13), HexBytes("01 07 00 00 08 00 08 04 01 5F F2 30 7D"));
    for (size_t i = 13; i < 61; ++i) EXPECT_EQ(r[i], 0) << i;
    EXPECT_EQ(r[63], 2);
    EXPECT_EQ(IrMultHeartBeat(), [] {
        std::vector<uint8_t> h = HexBytes("02 03 00");
        h.resize(64, 0);
        return h;
    }());
}

TEST(IrMultSim, ScriptsAndFaults) {
    struct CASE {
        const char* name;
        int result;
        size_t touchSteps;   // steps with contacts
        size_t contacts;     // contacts of the first step
        int intervalMs;      // of the first step
        bool lifted;         // a step lifts every contact
        size_t dropped;
        bool vanishes;
    };
    const CASE cases[] = {
        {"twofinger", 0, 62, 2, 10, true, 0, false},
        {"pinch", 0, 62, 2, 10, true, 0, false},
        {"tenfinger", 0, 202, 10, 5, true, 0, false},
        {"twofinger-drop", 0, 62, 2, 10, true, 1, false},
        {"twofinger-nolift", 0, 61, 2, 10, false, 0, false},
        {"tenfinger-vanish", 0, 202, 10, 5, true, 0, true},
        {"idle", 0, 0, 0, 1000, false, 0, false},
        {"events-drop", -1, 0, 0, 0, false, 0, false},
        {"/no/such/file", -1, 0, 0, 0, false, 0, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<IRMSTEP> v;
        int vanish = 7;
        ASSERT_EQ(LoadIrMultScript(c.name, v, &vanish), c.result);
        if (c.result != 0) continue;
        size_t touch = 0, dropped = 0;
        bool lifted = false;
        for (const IRMSTEP& s : v) {
            if (!s.contacts.empty()) ++touch;
            dropped += s.drop ? 1 : 0;
            bool all = !s.contacts.empty();
            for (const IRMCONTACT& k : s.contacts) all = all && k.down == 0;
            lifted = lifted || all;
        }
        EXPECT_EQ(touch, c.touchSteps);
        EXPECT_EQ(v[0].contacts.size(), c.contacts);
        EXPECT_EQ(v[0].delayMs, c.intervalMs);
        EXPECT_EQ(lifted, c.lifted);
        EXPECT_EQ(dropped, c.dropped);
        EXPECT_EQ(vanish >= 0, c.vanishes);
        // every stroke pauses with the frame's heart beat
        EXPECT_EQ(v.back().raw, IrMultHeartBeat());
    }
}

TEST(IrMultSim, EnginePlaysStepsInWorkMode3WithADroppedReport) {
    std::vector<IRMSTEP> steps;
    ASSERT_EQ(LoadIrMultScript("pinch-drop", steps, nullptr), 0);
    BOARDDESC desc = *FindFamily("irmult");
    std::vector<STROKEPOINT> stroke;
    IrMultInstall(desc, steps, stroke);
    ASSERT_EQ(stroke.size(), steps.size());
    CBoardSim sim(desc);
    std::vector<std::vector<uint8_t>> out;
    sim.SetEmitter([&out](const uint8_t* p, int n) { out.emplace_back(p, p + n); });
    sim.SetStroke(stroke, false);
    int64_t now = 1000;
    for (int i = 0; i < 50; ++i) sim.Poll(now += 10);
    EXPECT_TRUE(out.empty());  // silent until the host sets a driver work mode
    const std::vector<uint8_t> mode3 = HexBytes("02 04 03");
    sim.OnHostReport(mode3.data(), 3, now);
    out.clear();
    for (int i = 0; i < 200; ++i) sim.Poll(now += 10);
    ASSERT_EQ(out.size(), steps.size() - 1);  // one frame report lost
    EXPECT_EQ(sim.TouchReports(), static_cast<int>(steps.size()) - 1);
    EXPECT_EQ(out.back(), IrMultHeartBeat());
    // the host's answer to a heart beat is counted
    const std::vector<uint8_t> reply = HexBytes("02 03 00");
    sim.OnHostReport(reply.data(), 3, now);
    EXPECT_EQ(sim.HeartBeats(), 1);
}
