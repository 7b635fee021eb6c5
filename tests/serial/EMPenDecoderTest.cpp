// Fixtures follow the EM packet layout: 7E len id FA type payload CE, 16-bit
// values low byte first; windows are the firmware-17 frequency table.
#include "SerialTestSupport.h"
#include "store/ServerConfig.h"
#include "devices/EMPenDecoder.h"
#include "pipeline/PubUtil.h"
#include "platform/Clock.h"

#include <limits>
#include <cstring>
#include <gtest/gtest.h>

namespace {
FREQINFO Fw17() {
    FREQINFO f;
    memset(&f, 0, sizeof(f));
    f.nFREQ_PENUP_MIN = 12296; f.nFREQ_PENUP_MAX = 13106;
    f.nFREQ_PENDOWN_MIN = 10893; f.nFREQ_PENDOWN_MAX = 12288;
    f.nFREQ_PENRIGHT_MIN = 13500; f.nFREQ_PENRIGHT_MAX = 14538;
    f.nFREQ_RESERVED_MIN = 14594; f.nFREQ_RESERVED_MAX = 17181;
    f.nFREQ_ERASER_MIN = 9355; f.nFREQ_ERASER_MAX = 10716;
    f.nFREQ_PAIBIL_MIN = 11117; f.nFREQ_PAIBIL_MAX = 12193;
    f.nFREQ_PAIBIH_MIN = 5906; f.nFREQ_PAIBIH_MAX = 6562;
    f.nFREQ_PAIBIUP_MIN = 12272; f.nFREQ_PAIBIUP_MAX = 12945;
    f.nFREQ_PENUP_MIN2 = 6875; f.nFREQ_PENUP_MAX2 = 7105;
    f.nFREQ_PENDOWN_MIN2 = 6096; f.nFREQ_PENDOWN_MAX2 = 6872;
    f.nFREQ_PENRIGHT_MIN2 = 7159; f.nFREQ_PENRIGHT_MAX2 = 7382;
    f.nFREQ_RESERVED_MIN2 = 7440; f.nFREQ_RESERVED_MAX2 = 7682;
    return f;
}
void Put16(BYTES& v, int x) {
    v.push_back(static_cast<unsigned char>(x & 0xFF));
    v.push_back(static_cast<unsigned char>(x >> 8));
}
// 7E len 00 FA type payload CE, zero padded to 19 bytes as the readers pass it.
BYTES Pkt(unsigned char type, const BYTES& payload, unsigned char lead = 0x7E) {
    BYTES v = {lead, static_cast<unsigned char>(payload.size() + 4), 0x00, 0xFA, type};
    v.insert(v.end(), payload.begin(), payload.end());
    v.push_back(0xCE);
    return v;
}
BYTES Pen(int x, int y, int f) {
    BYTES p;
    Put16(p, x); Put16(p, y); Put16(p, f);
    return p;
}
BYTES Coils(int ax, int ay, int fa, int bx, int by, int fb) {
    BYTES p = Pen(ax, ay, fa);
    const BYTES b = Pen(bx, by, fb);
    p.insert(p.end(), b.begin(), b.end());
    return p;
}
int Decode(int comNo, const BYTES& v, int boardType = 1) {
    unsigned char buf[32];
    memset(buf, 0, sizeof(buf));
    memcpy(buf, v.data(), v.size());
    const FREQINFO f = Fw17();
    return EMCOM_PressXYPos(comNo, buf, static_cast<int>(v.size()), &f, boardType);
}

class EMDecoder : public ::testing::Test {
protected:
    void SetUp() override {
        ResetServerConfig();
        Plat_SetClock(&m_cClock);
        for (int c : {1, 2, 601}) EMCOM_ResetDecodeState(c);
    }
    void TearDown() override {
        Plat_SetClock(nullptr);
        SetMultiCalibrateOff();
    }
    CFakeClock m_cClock{FakeClockStart()};
    CRecordingTap m_cTap;
};
}  // namespace

TEST_F(EMDecoder, PenStatesByFrequencyWindow) {
    struct CASE { unsigned char type; int freq; int want; int penID; };
    const CASE cases[] = {
        {0x11, 12500, 3, 1}, {0x11, 11000, 1, 1}, {0x31, 14000, 4, 1}, {0x11, 15000, 5, 1},
        {0x11, 10000, 6, 1}, {0x11, 20000, 0, 0},
        {0x91, 7000, 3, 2}, {0x32, 6500, 1, 2}, {0x91, 7200, 4, 2}, {0x91, 7500, 5, 2}, {0x32, 9000, 0, 0},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.freq);
        m_cTap.Clear();
        EXPECT_EQ(Decode(1, Pkt(k.type, Pen(1234, 4321, k.freq))), k.want);
        const auto pts = m_cTap.Points();
        if (k.want == 0) {
            EXPECT_TRUE(pts.empty());
            continue;
        }
        ASSERT_EQ(pts.size(), 1u);
        EXPECT_EQ(pts[0].penID, k.penID);
        EXPECT_EQ(pts[0].penType, k.want);
        EXPECT_EQ(pts[0].x, 1234);
        EXPECT_EQ(pts[0].y, 4321);
        EXPECT_EQ(pts[0].parm1, k.freq);
        EXPECT_EQ(pts[0].parm2, 1);
    }
}

TEST_F(EMDecoder, PenUpWinsWhereWindowsOverlap) {
    unsigned char buf[32] = {0};
    const BYTES v = Pkt(0x11, Pen(1, 2, 500));
    memcpy(buf, v.data(), v.size());
    FREQINFO f;
    memset(&f, 0, sizeof(f));
    f.nFREQ_PENUP_MIN = 400; f.nFREQ_PENUP_MAX = 600;
    f.nFREQ_PENDOWN_MIN = 450; f.nFREQ_PENDOWN_MAX = 550;
    EXPECT_EQ(EMCOM_PressXYPos(1, buf, static_cast<int>(v.size()), &f, 1), 3);
    // a window whose minimum lies above its maximum never matches
    f.nFREQ_PENUP_MIN = 600; f.nFREQ_PENUP_MAX = 400;
    EXPECT_EQ(EMCOM_PressXYPos(1, buf, static_cast<int>(v.size()), &f, 1), 1);
}

TEST_F(EMDecoder, LeadsDirectionAndEndMarks) {
    struct CASE { const char* name; int comNo; BYTES pkt; int want; };
    BYTES noEnd = Pkt(0x11, Pen(1, 1, 11000));
    noEnd.back() = 0x00;
    BYTES toDevice = Pkt(0x11, Pen(1, 1, 11000));
    toDevice[3] = 0x7A;
    const BYTES truncated = {0x7E, 0x0A, 0x00, 0xFA, 0x11, 0x10};
    const CASE cases[] = {
        {"7E from a serial board", 1, Pkt(0x11, Pen(1, 1, 11000)), 1},
        {"80 from a serial board", 1, Pkt(0x11, Pen(1, 1, 11000), 0x80), 0},
        {"80 from a HID board", 601, Pkt(0x11, Pen(1, 1, 11000), 0x80), 1},
        {"7E from a HID board", 601, Pkt(0x11, Pen(1, 1, 11000)), 0},
        {"FE from a serial board", 1, Pkt(0x11, Pen(1, 1, 11000), 0xFE), 1},
        {"FE from a HID board", 601, Pkt(0x11, Pen(1, 1, 11000), 0xFE), 1},
        {"no CE anywhere", 1, noEnd, 0},
        {"host-to-device direction", 1, toDevice, 0},
        {"truncated frame", 1, truncated, 0},
        {"heart beat", 1, Pkt(0x52, {}), 10},
        {"unknown type", 1, Pkt(0x77, Pen(1, 1, 11000)), 0},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(Decode(k.comNo, k.pkt), k.want);
    }
    const FREQINFO f = Fw17();
    unsigned char b[4] = {0x7E, 0, 0, 0};
    EXPECT_EQ(EMCOM_PressXYPos(1, nullptr, 10, &f, 1), 0);
    EXPECT_EQ(EMCOM_PressXYPos(1, b, 4, nullptr, 1), 0);
    EXPECT_EQ(EMCOM_PressXYPos(1, b, 0, &f, 1), 0);
}

TEST_F(EMDecoder, PressurePointsTrayAndButtons) {
    BYTES p = {0x10, 0x00, 0x20, 0x00, 0x00, 0x77};  // x 16, y 32, tray 0, pressure 0x77
    EXPECT_EQ(Decode(1, Pkt(0x13, p)), 6);
    auto pts = m_cTap.Points();
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_EQ(pts[0].penType, 1);
    EXPECT_EQ(pts[0].parm1, 0x77);
    EXPECT_EQ(pts[0].parm2, 0);
    EXPECT_EQ(Decode(1, Pkt(0x13, {0, 0, 0, 0, 0x06, 0})), 0);
    EXPECT_EQ(Decode(1, Pkt(0x13, {0, 0, 0, 0, 0x00, 0})), 0);
    auto trays = m_cTap.Trays();
    ASSERT_EQ(trays.size(), 2u);
    EXPECT_EQ(trays[0].pen, 3);  // bit 1 of 0x06 wins over bit 2
    EXPECT_EQ(trays[0].parm1, 0x06);
    EXPECT_EQ(trays[1].pen, 0);
    // type 41 pen tray: byte 15 bit 3 is pen 1; no bit calls nothing
    BYTES t41(11, 0);
    t41[10] = 0x08;
    EXPECT_EQ(Decode(1, Pkt(0x41, t41)), 0);
    t41[10] = 0x00;
    EXPECT_EQ(Decode(1, Pkt(0x41, t41)), 0);
    trays = m_cTap.Trays();
    ASSERT_EQ(trays.size(), 3u);
    EXPECT_EQ(trays[2].pen, 1);
    // a board button needs length byte 5
    EXPECT_EQ(Decode(1, Pkt(0x15, {0x03})), 0);
    EXPECT_EQ(Decode(1, Pkt(0x15, {0x03, 0x00})), 0);
    const auto buttons = m_cTap.Buttons();
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0].second, 3);
}

TEST_F(EMDecoder, TwoPenStatusFrames) {
    auto rec = [](int x, int y, unsigned char st1, unsigned char st2) {
        BYTES p;
        Put16(p, x); Put16(p, y); p.push_back(st1);
        Put16(p, x + 1); Put16(p, y + 1); p.push_back(st2);
        p.push_back(0x00);
        return p;
    };
    EXPECT_EQ(Decode(1, Pkt(0x41, rec(100, 200, 7, 0))), 1);   // pen 1 down
    EXPECT_EQ(Decode(1, Pkt(0x41, rec(110, 210, 0, 2))), 3);   // pen 1 still down (was 7), pen 2 up
    EXPECT_EQ(Decode(1, Pkt(0x41, rec(120, 220, 0, 1))), 0);   // nothing: pen 1 last status 0
    const auto pts = m_cTap.Points();
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ(pts[0].penID, 1); EXPECT_EQ(pts[0].penType, 1); EXPECT_EQ(pts[0].x, 100); EXPECT_EQ(pts[0].parm2, 0);
    EXPECT_EQ(pts[1].penID, 1); EXPECT_EQ(pts[1].penType, 1);
    EXPECT_EQ(pts[2].penID, 2); EXPECT_EQ(pts[2].penType, 3); EXPECT_EQ(pts[2].y, 211);
}

TEST_F(EMDecoder, BrushDownHoldAndLift) {
    // close coils, PAIBIL and PAIBIH: the brush is down at the midpoint
    EXPECT_EQ(Decode(1, Pkt(0x33, Coils(1000, 1000, 11500, 1100, 1050, 6000))), 11);
    auto pts = m_cTap.Points();
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_EQ(pts[0].penType, 11);
    EXPECT_EQ(pts[0].x, 1050);
    EXPECT_EQ(pts[0].y, 1025);
    EXPECT_EQ(pts[0].parm1, 296);  // atan(50/100) + 270
    EXPECT_EQ(pts[0].reserved1, 11500);
    EXPECT_EQ(pts[0].reserved2, 6000);
    // within 1000 ms other packets are dropped; a heart beat is not
    m_cClock.Advance(500);
    EXPECT_EQ(Decode(1, Pkt(0x11, Pen(5, 5, 11000))), -1);
    EXPECT_EQ(Decode(1, Pkt(0x52, {})), 10);
    // the same board on another key is another board: its state is its own
    EXPECT_EQ(Decode(2, Pkt(0x11, Pen(5, 5, 11000))), 1);
    // a two-coil packet that fits no window holds the brush at its last midpoint
    m_cTap.Clear();
    EXPECT_EQ(Decode(1, Pkt(0x33, Coils(1000, 1000, 100, 1100, 1050, 100))), 11);
    pts = m_cTap.Points();
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_EQ(pts[0].x, 1050);
    // coil A in PAIBIUP: the brush is lifted
    m_cTap.Clear();
    EXPECT_EQ(Decode(1, Pkt(0x33, Coils(1000, 1000, 12500, 1100, 1050, 6000))), 13);
    pts = m_cTap.Points();
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_EQ(pts[0].penType, 13);
    EXPECT_EQ(pts[0].parm1, 296);
    EXPECT_EQ(Decode(1, Pkt(0x11, Pen(5, 5, 11000))), -1);  // lifted: still held
    m_cClock.Advance(1500);
    EXPECT_EQ(Decode(1, Pkt(0x11, Pen(5, 5, 11000))), 1);   // hold over
}

TEST_F(EMDecoder, PenPairFromTwoCoils) {
    // coils apart (dx 1000): a pen pair; A in PENDOWN, B in PENDOWN2
    EXPECT_EQ(Decode(1, Pkt(0x33, Coils(1000, 1000, 11000, 2000, 1000, 6500))), 1);
    auto pts = m_cTap.Points();
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[0].penID, 1); EXPECT_EQ(pts[0].penType, 1); EXPECT_EQ(pts[0].x, 1000);
    EXPECT_EQ(pts[1].penID, 2); EXPECT_EQ(pts[1].penType, 1); EXPECT_EQ(pts[1].x, 2000);
    // now in state 1 even close coils are a pair; A in PENUP, B in PENRIGHT2
    m_cTap.Clear();
    EXPECT_EQ(Decode(1, Pkt(0x92, Coils(1000, 1000, 12500, 1010, 1000, 7200))), 4);
    pts = m_cTap.Points();
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[0].penType, 3);
    EXPECT_EQ(pts[1].penID, 2);
    EXPECT_EQ(pts[1].penType, 4);
}

TEST_F(EMDecoder, CoilDistanceLimitDependsOnTheBoard) {
    SetMultiCalibrateOn();  // raw positions on the combined board too
    const BYTES pkt = Pkt(0x33, Coils(1000, 1000, 11500, 1300, 1000, 6000));  // 300 apart
    EXPECT_EQ(Decode(1, pkt, 1), 0);    // pair packet: no pen window holds these frequencies
    EXPECT_EQ(Decode(2, pkt, 11), 11);  // limit 460: a brush
}

TEST(EMDecoderMath, Angles) {
    struct CASE { float dx, dy; int want; };
    const CASE cases[] = {{0, -5, 180}, {0, 5, 0}, {0, 0, 0}, {3, 0, 270}, {-3, 0, 90},
                          {-1, 1, 45}, {-1, -1, 135}, {1, -1, 225}, {1, 1, 315}};
    for (const CASE& k : cases) EXPECT_EQ(EMCOM_CalcAngle(k.dx, k.dy), k.want) << k.dx << "," << k.dy;
}

TEST(EMDecoderMath, CombinedBoardTransform) {
    ResetServerConfig();
    const float rates[8] = {2, 0.5f, 0.001f, 10, 0.25f, 3, 0.002f, -20};
    memcpy(g_afEM2IRPosRate, rates, sizeof(rates));
    int x = 0, y = 0;
    EMIR_TransformPos(100, 200, &x, &y);
    EXPECT_EQ(x, static_cast<int>(2.0f * 100 + 0.5f * 200 + 0.001f * 100 * 200 + 10));
    EXPECT_EQ(y, static_cast<int>(0.25f * 100 + 3.0f * 200 + 0.002f * 100 * 200 - 20));
    ResetServerConfig();
}

// The rates of a combined board come from its flash as raw floats: an erased
// block (FF FF FF FF is NaN), an infinity or a huge factor gives a bounded
// position instead of an undefined conversion.
TEST(EMDecoderMath, CombinedBoardTransformWithBadRates) {
    struct CASE { const char* what; float rate; int wantXAtLeast, wantXAtMost; };
    const float inf = std::numeric_limits<float>::infinity();
    const CASE cases[] = {
        {"NaN is taken as unset", std::numeric_limits<float>::quiet_NaN(), 0, 40000},
        {"infinity is taken as unset", inf, 0, 40000},
        {"a huge factor is cut to the int range", 1e30f, 2147483520, 2147483520},
        {"a huge negative factor is cut too", -1e30f, -2147483520, -2147483520},
    };
    for (const CASE& k : cases) {
        ResetServerConfig();
        g_afEM2IRPosRate[0] = k.rate;
        int x = 1, y = 1;
        EMIR_TransformPos(10000, 10000, &x, &y);
        EXPECT_GE(x, k.wantXAtLeast) << k.what;
        EXPECT_LE(x, k.wantXAtMost) << k.what;
    }
    ResetServerConfig();
    int x0 = 0, y0 = 0;
    EMIR_TransformPos(10000, 10000, &x0, &y0);
    g_afEM2IRPosRate[0] = std::numeric_limits<float>::quiet_NaN();
    int x = 0, y = 0;
    EMIR_TransformPos(10000, 10000, &x, &y);
    EXPECT_EQ(x, x0);  // the built-in rate stands in, as for an unset one
    EXPECT_EQ(y, y0);
    ResetServerConfig();
}
