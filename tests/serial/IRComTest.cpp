// IR frames on serial ports. Fixtures follow the IR packet tables: 8-byte
// packets FF, mode/high bits, x, L1, L2, y, M1, M2; 16-byte packets FF, kind,
// weights and positions, byte sum at 14.
#include "SerialTestSupport.h"
#include "store/DataFiles.h"
#include "store/ServerConfig.h"
#include "devices/IRCom.h"
#include "pipeline/PubUtil.h"

#include <cstring>
#include <gtest/gtest.h>

#include <climits>

namespace {
BYTES P16(unsigned char kind, std::initializer_list<unsigned char> b2to13) {
    BYTES v = {0xFF, kind};
    v.insert(v.end(), b2to13.begin(), b2to13.end());
    unsigned s = 0;
    for (unsigned char c : v) s += c;
    v.push_back(static_cast<unsigned char>(s));
    v.push_back(0x00);
    return v;
}
void ResetPool() {
    for (int i = 0; i < MAX_BOARD_NUM; ++i) g_cPool.Slot[i] = -1;
    g_cPool.m_nTotalNum = 0;
}
}  // namespace

TEST(IRDecoder, EightBytePackets) {
    // light levels L1 100, L2 50 and M1 60, M2 40 for the sub-unit modes
    const float xr = 64, yr = 80, L1 = 100, L2 = 50, M1 = 60, M2 = 40;
    const float v = (256 - L1 - L2) / 2, w = (256 - M1 - M2) / 2;
    const float xa = (L1 + v) * (xr + 1) / 256 + (L2 + v) * xr / 256;
    const float xb = (L2 + v) * (xr + 0.5f) / 256 + (L1 + v) * (xr + 1.5f) / 256;
    const float ya = (M1 + w) * (yr + 1) / 256 + (M2 + w) * yr / 256;
    const float yb = (M2 + w) * (yr + 0.5f) / 256 + (M1 + w) * (yr + 1.5f) / 256;
    struct CASE { int mode; int want; float x, y; };
    const CASE cases[] = {{0x0, 1, xr, yr}, {0x7, 1, xr, yr}, {0x1, 1, xr, ya}, {0x2, 1, xr, yb}, {0x3, 8, xr, yr},
                          {0x4, 1, xa, yr}, {0x5, 1, xa, ya}, {0x6, 1, xa, yb}, {0x8, 1, xb, yr}, {0x9, 1, xb, ya},
                          {0xA, 1, xb, yb}, {0xB, 6, 0, 0}, {0xE, 6, 0, 0}};
    for (const CASE& k : cases) {
        const unsigned char p[8] = {0xFF, static_cast<unsigned char>(k.mode << 4), 0x40, 100, 50, 0x50, 60, 40};
        float x = -1, y = -1;
        int key = -1;
        EXPECT_EQ(IRCOM_PressXYPos8(p, 8, &x, &y, &key), k.want) << k.mode;
        if (k.want != 6) {
            EXPECT_FLOAT_EQ(x, k.x) << k.mode;
            EXPECT_FLOAT_EQ(y, k.y) << k.mode;
        }
    }
    // high bits: x bits 7-8 in bits 2-3, y bits 7-8 in bits 0-1
    const unsigned char hi[8] = {0xFF, 0x06, 0x01, 0, 0, 0x02, 0, 0};
    float x = 0, y = 0;
    int key = 0;
    EXPECT_EQ(IRCOM_PressXYPos8(hi, 8, &x, &y, &key), 1);
    EXPECT_FLOAT_EQ(x, 1 + 128);
    EXPECT_FLOAT_EQ(y, 2 + 256);
    const unsigned char none[8] = {0xFF, 0x00, 0x80, 0, 0, 0x80, 0, 0};
    EXPECT_EQ(IRCOM_PressXYPos8(none, 8, &x, &y, &key), 2);
    const unsigned char lead[8] = {0xFE, 0x00, 0x40, 0, 0, 0x50, 0, 0};
    EXPECT_EQ(IRCOM_PressXYPos8(lead, 8, &x, &y, &key), 0);
    EXPECT_EQ(IRCOM_PressXYPos8(none, 7, &x, &y, &key), 0);
}

TEST(IRDecoder, KeysAndPenTray) {
    struct CASE { unsigned char keys, tray; int want; };
    // the last matching test wins: bit 0, 1, 3, 2, 4 give 1, 2, 3, 4, 5; tray bit 3, 2, 1, 0 give 10..13
    const CASE cases[] = {{0x01, 0, 1}, {0x03, 0, 2}, {0x0F, 0, 4}, {0x08, 0, 3}, {0x10, 0, 5}, {0x00, 0x08, 10},
                          {0x00, 0x0C, 11}, {0x00, 0x03, 13}, {0x01, 0x01, 1}};
    for (const CASE& k : cases) {
        const BYTES p = P16(0x9F, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, k.keys, k.tray});
        float x, y;
        int key = -1;
        EXPECT_EQ(IRCOM_PressXYPos16(p.data(), 16, &x, &y, &key), 5);
        EXPECT_EQ(key, k.want) << int(k.keys) << "/" << int(k.tray);
    }
    // 8-byte mode F reports a pen-tray byte only when it changed
    const unsigned char t1[8] = {0xFF, 0xF0, 0x80, 0, 0, 0x80, 0x00, 0x04};
    const unsigned char t0[8] = {0xFF, 0xF0, 0x80, 0, 0, 0x80, 0x00, 0x00};
    float x, y;
    int key = 0;
    IRCOM_PressXYPos8(t0, 8, &x, &y, &key);
    EXPECT_EQ(IRCOM_PressXYPos8(t1, 8, &x, &y, &key), 5);
    EXPECT_EQ(key, 11);
    EXPECT_EQ(IRCOM_PressXYPos8(t1, 8, &x, &y, &key), 5);
    EXPECT_EQ(key, 0);
}

TEST(IRDecoder, SixteenBytePackets) {
    float x = 0, y = 0;
    int key = 0;
    // x A = 1*128+0 (weight 3), x B = 2*128+0 (weight 1); y A = 3*128 (weight 1), y B = 4*128 (weight 1)
    const BYTES pt = P16(0x7F, {1, 1, 0, 3, 2, 0, 1, 3, 0, 1, 4, 0});
    EXPECT_EQ(IRCOM_PressXYPos16(pt.data(), 16, &x, &y, &key), 1);
    EXPECT_FLOAT_EQ(x, (1 * 256.0f + 3 * 128.0f) / 4);
    EXPECT_FLOAT_EQ(y, (1 * 384.0f + 1 * 512.0f) / 2);
    const BYTES abs = P16(0x7A, {1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0});
    EXPECT_EQ(IRCOM_PressXYPos16(abs.data(), 16, &x, &y, &key), 8);
    EXPECT_EQ(IRCOM_PressXYPos16(P16(0x80, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).data(), 16, &x, &y, &key), 2);
    EXPECT_EQ(IRCOM_PressXYPos16(P16(0x55, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).data(), 16, &x, &y, &key), 6);
    // both weights of a coordinate 0: not a packet (the position would divide by zero)
    EXPECT_EQ(IRCOM_PressXYPos16(P16(0x7F, {0, 1, 0, 0, 2, 0, 1, 3, 0, 1, 4, 0}).data(), 16, &x, &y, &key), 0);
    BYTES bad = pt;
    bad[14] ^= 1;
    EXPECT_EQ(IRCOM_PressXYPos16(bad.data(), 16, &x, &y, &key), -1);
    EXPECT_EQ(IRCOM_PressXYPos16(pt.data(), 15, &x, &y, &key), 0);
    EXPECT_EQ(IRCOM_Is16BytePacket(0x4210), 1);
    EXPECT_EQ(IRCOM_Is16BytePacket(0x5610), 1);
    EXPECT_EQ(IRCOM_Is16BytePacket(0x1234), 0);
}

TEST(IRBoards, HelpersOfTheBoardRecord) {
    CRecordingTap tap;
    memset(IRUSBTypeInfo, 0, sizeof(IRUSBTypeInfo));
    IRUSBTypeInfo[3] = {0x4210, 7, 16, 0, 0, 100, 120, 10};
    CONNECTINFO ci;
    memset(&ci, 0, sizeof(ci));
    ci.subType = 0x4210;
    HOTKEYINFO h;
    IR_SetHotkeyInfo(&ci, &h);
    EXPECT_EQ(h.expressKey, 7);
    EXPECT_EQ(h.CheckKey, 1);
    EXPECT_EQ(h.nHasLeftKey, 16);
    IR_SetSnInfo(&ci, &h);
    EXPECT_STREQ(ci.SN, "QZI-C4210-V116");
    struct SNCASE { int L, R, V, conn; const char* want; };
    const SNCASE sns[] = {{3, 4, 0, 1, "QZI-U4210-V33"}, {3, 4, 5, 0, "QZI-C4210-V43"}, {0, 4, 0, 0, "QZI-C4210-V24"},
                          {0, 0, 5, 3, "QZI-X4210-V05"}, {0, 0, 0, 0, "QZI-C4210-V5xx"}, {3, 0, 5, 0, "QZI-C4210-V5xx"}};
    for (const SNCASE& k : sns) {
        h.nHasLeftKey = k.L; h.nHasRightKey = k.R; h.nHasLevelKey = k.V;
        ci.connectType = k.conn;
        IR_SetSnInfo(&ci, &h);
        EXPECT_STREQ(ci.SN, k.want);
    }
    ci.subType = 0x1111;
    IR_SetHotkeyInfo(&ci, &h);
    EXPECT_EQ(h.CheckKey, 0);
    EXPECT_EQ(h.nHasLeftKey, 0);
    for (int t = 0; t <= 5; ++t) IR_ProcessPentrayType(9, t);
    const auto trays = tap.Trays();
    ASSERT_EQ(trays.size(), 4u);
    EXPECT_EQ(trays[0].pen, 4); EXPECT_EQ(trays[0].parm1, 13);
    EXPECT_EQ(trays[3].pen, 1); EXPECT_EQ(trays[3].parm1, 10);
    memset(IRUSBTypeInfo, 0, sizeof(IRUSBTypeInfo));
}

namespace {
// An IR frame: answers the four handshake commands and the rate commands
// with 8-byte packets, from the command table.
CPtyBoard::SCRIPT IRScript(bool answerStop = true) {
    return [answerStop](BYTES& in) {
        BYTES out;
        for (;;) {
            if (in.empty()) return out;
            const unsigned char c = in[0];
            if (c == 0x15 || c == 0x10) {
                in.erase(in.begin());
                if (c == 0x15 && answerStop) out.insert(out.end(), {0xFF, 0x15, 0x20, 0, 0, 0, 0, 0});
                if (c == 0x10) out.insert(out.end(), {0xFF, 0x10, 0x20, 0x00, 0xC8, 0x00, 0x96, 0});
            } else if (c == 0xFF || c == 0x18 || c == 0x19) {
                if (in.size() < 4) return out;
                const BYTES cmd(in.begin(), in.begin() + 4);
                in.erase(in.begin(), in.begin() + 4);
                if (cmd == BYTES{0xFF, 0x17, 0, 0}) out.insert(out.end(), {0xFF, 0x17, '4', '2', '1', '0', 0, 0});
                if (cmd == BYTES{0xFF, 0x16, 0, 0}) out.insert(out.end(), {0xFF, 0x16, 0x20, 0, 0, 0, 0, 0});
                if (c == 0x18 || c == 0x19)
                    out.insert(out.end(), {0xFF, static_cast<unsigned char>(c | 0xC0), cmd[1], 0, 0, 0, 0, 0});
            } else {
                in.erase(in.begin());
            }
        }
    };
}
}  // namespace

TEST(IRBoards, HandshakeOverASerialPort) {
    ResetServerConfig();
    ResetPool();
    CRecordingTap tap;
    CPtyBoard b;
    ASSERT_TRUE(b.Ok());
    b.Run(57600, IRScript());
    EXPECT_EQ(IRCOM_Scan(2, b.Path(), 0, 0, -1), 0);
    EXPECT_EQ(b.Received(), (BYTES{0x15, 0xFF, 0x17, 0x00, 0x00, 0x10, 0xFF, 0x16, 0x00, 0x00}));
    const auto list = tap.ConnectedList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].comNo, 3);
    EXPECT_EQ(list[0].baudrate, 57600);
    EXPECT_EQ(list[0].boardType, 0);
    EXPECT_EQ(list[0].subType, 0x4210);
    EXPECT_EQ(list[0].firmwareVersion[0], 4);
    EXPECT_EQ(list[0].nRange, 256);
    EXPECT_EQ(list[0].CalibrateJump, 3200);
    EXPECT_EQ(g_nIRDetectXCount.load(), 200);
    EXPECT_EQ(g_nIRDetectYCount.load(), 150);
    const int seq = g_cPool.GetSeqByComNo(3);  // registered once the pipeline is there: stop it again
    if (seq >= 0) {
        g_cPool.ConInfo[seq].nStatus = 1;
        WaitFor([] { return g_cPool.GetSeqByComNo(3) < 0; }, 5000);
    }
}

TEST(IRBoards, HandshakeFailsWithoutAnswerOrAtTheWrongSpeed) {
    ResetServerConfig();
    ResetPool();
    CRecordingTap tap;
    for (int boardBaud : {57600, 115200}) {
        CPtyBoard b;
        ASSERT_TRUE(b.Ok());
        b.Run(boardBaud, IRScript(boardBaud != 57600));
        EXPECT_EQ(IRCOM_Scan(0, b.Path(), 0, 0, -1), 1);
        b.WaitReceived(2, 500);
        EXPECT_EQ(b.Received(), (BYTES{0x15, 0x15}));  // Stop, and once more
    }
    EXPECT_TRUE(tap.ConnectedList().empty());
}

namespace {
struct IRBOARDRUN {
    std::thread th;
    void Start(const char* path, int subType) {
        CONNECTINFO& ci = g_cPool.ConInfo[0];
        memset(&ci, 0, sizeof(ci));
        ci.comNo = 1;
        ci.baudrate = 57600;
        ci.subType = subType;
        snprintf(ci.sDeviceName, sizeof(ci.sDeviceName), "%s", path);
        g_cPool.Slot[0] = 1;
        g_cPool.m_nTotalNum = 1;
        th = std::thread([] { IRCOM_ThreadFn(&g_cPool.ConInfo[0]); });
    }
    void Stop() {
        if (g_cPool.ConInfo[0].nStatus >= 2) g_cPool.ConInfo[0].nStatus = 1;
        if (th.joinable()) th.join();
        ResetPool();
    }
    ~IRBOARDRUN() { Stop(); }
};
}  // namespace

TEST(IRBoards, ReadThreadResynchronisesAndReleasesPens) {
    ResetServerConfig();
    ResetPool();
    CRecordingTap tap;
    CPtyBoard b;
    ASSERT_TRUE(b.Ok());
    b.Run(57600, IRScript());
    IRBOARDRUN run;
    run.Start(b.Path(), 0x4210);  // 16-byte packets
    ASSERT_TRUE(WaitFor([] { return g_cPool.ConInfo[0].nStatus == 2; }, 3000));
    const BYTES p1 = P16(0x7F, {1, 0, 10, 1, 0, 20, 1, 0, 30, 1, 0, 40});  // x 10, y 30
    const BYTES p2 = P16(0x7F, {1, 0, 11, 1, 0, 21, 1, 0, 31, 1, 0, 41});
    BYTES s = p1;
    s.push_back(0x42);  // one extra byte: the stream slips and must find its way back
    s.insert(s.end(), p2.begin(), p2.end());
    b.Send(s);
    ASSERT_TRUE(WaitFor([&] { return tap.PenLefts().size() == 1; }, 3000));
    const auto pts = tap.Points();
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[0].penType, 1);
    EXPECT_EQ(pts[0].x, 1500);  // (10 + 20) / 2 * 100
    EXPECT_EQ(pts[0].y, 3500);
    EXPECT_EQ(pts[1].x, 1600);
    // a pending response-rate request is sent, then the stop sends Stop twice
    g_anIRResponseRateReq[0] = 7;
    ASSERT_TRUE(b.WaitReceived(4, 2000));
    b.ClearReceived();
    run.Stop();
    EXPECT_EQ(b.Received(), (BYTES{0x15, 0x15}));
    EXPECT_EQ(tap.DisconnectedList().size(), 1u);
}

// An absolute packet lands on the board's screen as its calibration spans it:
// width and height from the standard points, scaled by the Detect counts.
TEST(IRBoards, AbsolutePointsScaleToTheCalibratedScreen) {
    ResetServerConfig();
    ResetPool();
    int w = 0, h = 0;
    EXPECT_EQ(COM_IRGetRealScreenXY(1, &w, &h), -1);  // not in the pool
    CRecordingTap tap;
    CPtyBoard b;
    ASSERT_TRUE(b.Ok());
    b.Run(57600, IRScript());
    IRBOARDRUN run;
    run.Start(b.Path(), 0x4210);
    ASSERT_TRUE(WaitFor([] { return g_cPool.ConInfo[0].nStatus == 2; }, 3000));
    CALPOINT* sp = g_cPool.CalInfo[0].StdPoints;
    sp[1] = {41000, 1000};
    sp[3] = {1000, 2000};
    sp[7] = {40000, 31000};
    EXPECT_EQ(COM_IRGetRealScreenXY(1, nullptr, &h), -1);
    ASSERT_EQ(COM_IRGetRealScreenXY(1, &w, &h), 0);
    EXPECT_EQ(w, 40000);
    EXPECT_EQ(h, 30000);
    g_nIRDetectXCount = 512;
    g_nIRDetectYCount = 512;
    b.Send(P16(0x7A, {1, 1, 0, 1, 1, 0, 1, 2, 0, 1, 2, 0}));  // x 128, y 256
    ASSERT_TRUE(WaitFor([&] { return tap.Points().size() == 1; }, 3000));
    g_nIRDetectYCount = 0;  // a count of 0 cannot scale: the next one is dropped
    b.Send(P16(0x7A, {1, 1, 0, 1, 1, 0, 1, 2, 0, 1, 2, 0}));
    ASSERT_TRUE(WaitFor([&] { return tap.PenLefts().size() == 1; }, 3000));
    const auto pts = tap.Points();
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_EQ(pts[0].penType, 8);
    EXPECT_EQ(pts[0].x, 10000);  // 40000 * 128 / 512
    EXPECT_EQ(pts[0].y, 15000);  // 30000 * 256 / 512
    // a calibration that failed with saturated points still gives a size
    sp[1].x = INT_MAX;
    sp[3].x = INT_MIN;
    ASSERT_EQ(COM_IRGetRealScreenXY(1, &w, &h), 0);
    EXPECT_EQ(w, INT_MAX);
    run.Stop();
    g_nIRDetectXCount = 0;
}

// A calibration wider than the raw range and a detect count of 1 scale a
// position past the int range: it saturates instead of overflowing.
TEST(IRBoards, AbsolutePointPastTheIntRangeSaturates) {
    ResetServerConfig();
    ResetPool();
    CRecordingTap tap;
    CPtyBoard b;
    ASSERT_TRUE(b.Ok());
    b.Run(57600, IRScript());
    IRBOARDRUN run;
    run.Start(b.Path(), 0x4210);
    ASSERT_TRUE(WaitFor([] { return g_cPool.ConInfo[0].nStatus == 2; }, 3000));
    CALPOINT* sp = g_cPool.CalInfo[0].StdPoints;
    sp[1] = {70000, 1000};
    sp[3] = {0, 1000};
    sp[7] = {70000, 31000};
    g_nIRDetectXCount = 1;
    g_nIRDetectYCount = 512;
    b.Send(P16(0x7A, {1, 0xFF, 0xFF, 1, 0xFF, 0xFF, 1, 2, 0, 1, 2, 0}));  // x 32895, y 256
    ASSERT_TRUE(WaitFor([&] { return tap.Points().size() == 1; }, 3000));
    const auto pts = tap.Points();
    EXPECT_EQ(pts[0].penType, 8);
    EXPECT_EQ(pts[0].x, INT_MAX);
    EXPECT_EQ(pts[0].y, 15000);  // 30000 * 256 / 512
    run.Stop();
    g_nIRDetectXCount = 0;
    g_nIRDetectYCount = 0;
}

TEST(IRBoards, SixteenMissingPacketsDisconnectWithoutStop) {
    ResetServerConfig();
    ResetPool();
    CRecordingTap tap;
    CPtyBoard b;
    ASSERT_TRUE(b.Ok());
    b.Run(57600, IRScript());
    IRBOARDRUN run;
    run.Start(b.Path(), 0x1234);  // 8-byte packets
    ASSERT_TRUE(WaitFor([] { return g_cPool.ConInfo[0].nStatus == 2; }, 3000));
    EXPECT_TRUE(WaitFor([&] { return tap.DisconnectedList().size() == 1; }, 5000));
    run.Stop();
    EXPECT_EQ(tap.PenLefts().size(), 1u);  // all pens released before leaving
    EXPECT_TRUE(b.Received().empty());      // no Stop commands
}

// Behind the RF dongle a command travels in a ComFrame (direction 7B, the
// node's inner id) and the answer packet starts at byte 4 of a wrapped frame.
TEST(IRBoards, CommandBehindTheDongle) {
    CPtyBoard b;
    ASSERT_TRUE(b.Ok());
    b.Run(115200, [](BYTES& in) {
        BYTES out;
        if (in.size() >= 6) {
            if (BYTES(in.begin(), in.begin() + 6) == BYTES{0x7E, 0x04, 0x05, 0x7B, 0x15, 0xCE}) {
                out = {0x7E, 0x13, 0x05, 0x7B, 0xFF, 0x15, 0x20};
                out.resize(4 + 16, 0x00);
                out.push_back(0xCE);
            }
            in.clear();
        }
        return out;
    });
    COMDevice c;
    ASSERT_EQ(c.OpenCom(b.Path(), 115200), 1);
    EXPECT_EQ(IRCOM_Stop(&c, 16, 3, 5), 0);
    EXPECT_EQ(IRCOM_Stop(&c, 16, 3, 6), 1);  // another node: no answer
}
