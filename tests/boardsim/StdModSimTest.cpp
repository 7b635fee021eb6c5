// The simulated standard-module boards on their own: descriptor, handshake
// and the FU and FW answers, byte for byte from the protocol tables.
#include "platform/HidDescriptor.h"
#include "tests/support/HexBytes.h"
#include "tools/boardsim/BoardSimStdMod.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>

using namespace boardsim;

namespace {
// Sends one report and returns every answer.
std::vector<std::vector<uint8_t>> Ask(CBoardSim& sim, std::vector<uint8_t> q) {
    std::vector<std::vector<uint8_t>> out;
    sim.SetEmitter([&out](const uint8_t* p, int n) { out.emplace_back(p, p + n); });
    q.resize(64, 0);
    sim.OnHostReport(q.data(), 64, 0);
    sim.SetEmitter(nullptr);
    return out;
}
}  // namespace

TEST(StdModSim, DescriptorLikeARealFrame) {
    std::vector<HIDCOLLECTIONINFO> cols;
    const std::vector<uint8_t> d = StdModDescriptor();
    ASSERT_EQ(HidDesc_Parse(d.data(), d.size(), cols), 0);
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_EQ(cols[0].usagePage, 0x0D);
    EXPECT_EQ(cols[0].usage, 0x04);
    for (uint8_t id : {0x01, 0x02, 0x03, 0x04, 0x05, 0x80}) EXPECT_TRUE(HidDesc_HasReportId(cols[0], id)) << int(id);
    EXPECT_FALSE(HidDesc_HasReportId(cols[0], 0x0B));
    EXPECT_TRUE(HidDesc_HasReportId(cols[1], 0x0B));
    EXPECT_EQ(cols[0].nInputLen, 64);
    EXPECT_EQ(cols[0].nOutputLen, 64);
}

TEST(StdModSim, FuHandshakeAndFrames) {
    CBoardSim sim(*FindFamily("stdmod-fu"));
    const auto hs = Ask(sim, {0x02, 0x01});
    ASSERT_EQ(hs.size(), 1u);
    EXPECT_EQ(hs[0][2], 9);   // board type 8
    EXPECT_EQ(hs[0][16], 2);  // touch protocol 2
    EXPECT_NE(hs[0][17], 0);
    EXPECT_EQ(std::vector<uint8_t>(hs[0].begin() + 18, hs[0].begin() + 30),
              HexBytes("00 00 00 08 00 F0 03 08 00 E0 03 08"));
    // package 0 of the general area: the board type and the sub-type text
    const auto rd = Ask(sim, HexBytes("80 FF A0 00 F0 03 08 00 00 00 00 20 20"));
    ASSERT_EQ(rd.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(rd[0].begin(), rd[0].begin() + 14), HexBytes("80 FF A0 00 F0 03 08 00 00 00 00 20 20 00"));
    EXPECT_EQ(std::vector<uint8_t>(rd[0].begin() + 32, rd[0].begin() + 40), HexBytes("08 00 00 00 31 32 39 35"));
    // beyond the area: refused
    EXPECT_EQ(Ask(sim, HexBytes("80 FF A0 00 F0 03 08 19 00 00 00 20 20"))[0][13], 1);
    // a configuration burn in application mode: start, one package, end
    EXPECT_EQ(Ask(sim, HexBytes("80 FF EE 01 20 00 E0 03 08 20 00 00 00"))[0][13], 0);
    std::vector<uint8_t> data = HexBytes("80 FF E0 00 00 00 00 20 20");
    data.resize(64, 0);
    data[32] = 0x42;
    const auto ack = Ask(sim, data);
    EXPECT_EQ(std::vector<uint8_t>(ack[0].begin(), ack[0].begin() + 10), HexBytes("80 FF E0 00 00 00 00 20 20 00"));
    EXPECT_EQ(Ask(sim, HexBytes("80 FF EF 01 20 00 E0 03 08 20 00 00 00"))[0][13], 0);
    EXPECT_EQ(StdModFuArea(sim, STDMOD_AREA_PRIVATE)[0], 0x42);
    EXPECT_EQ(sim.Restarts(), 0);
    // the application area asks for the bootloader: code 1 and a restart
    int restarts = 0;
    sim.SetRestarter([&restarts] { ++restarts; });
    EXPECT_EQ(Ask(sim, HexBytes("80 FF EE 01 20 00 00 00 08 20 00 00 00"))[0][13], 1);
    EXPECT_EQ(restarts, 1);
    EXPECT_TRUE(StdModFuInBootloader(sim));
    EXPECT_EQ(Ask(sim, {0x02, 0x01})[0][2], 0xFF);
    EXPECT_EQ(Ask(sim, HexBytes("80 FF EE 01 20 00 00 00 08 20 00 00 00"))[0][13], 0);
    Ask(sim, HexBytes("04 FF"));
    EXPECT_FALSE(StdModFuInBootloader(sim));
}

TEST(StdModSim, FwPackages) {
    CBoardSim sim(*FindFamily("stdmod-fw"));
    auto a = Ask(sim, HexBytes("02 E3 01 00 02 03 00"));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(a[0].begin(), a[0].begin() + 14), HexBytes("02 E3 08 00 00 02 03 00 56 58 4F 48 49 44"));
    const auto none = Ask(sim, HexBytes("02 E3 01 00 02 09 00"));
    EXPECT_EQ(std::vector<uint8_t>(none[0].begin() + 5, none[0].begin() + 8), HexBytes("02 FF FF"));  // package 9 is not kept
    // written packages enter flash with EE only
    Ask(sim, HexBytes("02 E2 01 00 03 01 00"));
    std::vector<uint8_t> w = HexBytes("02 E4 01 00 03 00 00");
    w.resize(64, 0);
    w[7 + 44] = 0x21;
    EXPECT_EQ(Ask(sim, w)[0][2], 0x08);
    EXPECT_NE(StdModFwPackage(sim, 3, 0)[44], 0x21);
    Ask(sim, HexBytes("02 EE 01 00"));
    EXPECT_EQ(StdModFwPackage(sim, 3, 0)[44], 0x21);
}

TEST(StdModSim, TypesAndBlank) {
    BOARDDESC d = *FindFamily("stdmod-fu");
    EXPECT_FALSE(StdModWithType(d, 9));
    ASSERT_TRUE(StdModWithType(d, 13));
    CBoardSim irm(d);
    const std::vector<uint8_t> priv = StdModFuArea(irm, STDMOD_AREA_PRIVATE);
    ASSERT_EQ(priv.size(), 244u * 32u);
    EXPECT_EQ(std::string(priv.begin() + 23, priv.begin() + 37), "IRMSIM-FW-0001");
    EXPECT_EQ(StdModFuArea(irm, STDMOD_AREA_GENERAL)[0], 13);
    CBoardSim blank(*FindFamily("stdmod-fu-blank"));
    EXPECT_EQ(StdModFuArea(blank, STDMOD_AREA_GENERAL), std::vector<uint8_t>(800, 0));
}

// An idle board's own heart beat (02 03 01, no answer wanted): once a second in
// a driver work mode, none before the host set one, none with the interval 0.
TEST(StdModSim, IdleHeartBeatOncePerIntervalInDriverMode) {
    struct ROW {
        const char* szFamily;
        int nMs;
        bool bDriverMode;
        int nBeats;  // over 0..3500 ms in 100 ms polls
    };
    const ROW rows[] = {{"stdmod-fu", 1000, true, 3}, {"stdmod-fw", 1000, true, 3}, {"stdmod-fu", 1000, false, 0},
                        {"stdmod-fw", 0, true, 0}};
    for (const ROW& r : rows) {
        SCOPED_TRACE(std::string(r.szFamily) + " " + std::to_string(r.nMs) + " " + std::to_string(r.bDriverMode));
        CBoardSim sim(*FindFamily(r.szFamily));
        StdModSetIdleHeartBeatMs(sim, r.nMs);
        if (r.bDriverMode) Ask(sim, {0x02, 0x04, 0x03});
        std::vector<std::vector<uint8_t>> out;
        sim.SetEmitter([&out](const uint8_t* p, int n) { out.emplace_back(p, p + n); });
        for (int64_t t = 100; t <= 3500; t += 100) sim.Poll(t);
        sim.SetEmitter(nullptr);
        ASSERT_EQ(static_cast<int>(out.size()), r.nBeats);
        for (const auto& b : out) {
            ASSERT_EQ(b.size(), 64u);
            EXPECT_EQ(b[0], 0x02);
            EXPECT_EQ(b[1], 0x03);
            EXPECT_EQ(b[2], 0x01);
        }
    }
}
