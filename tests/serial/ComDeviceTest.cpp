#include "SerialTestSupport.h"
#include "devices/COMDevice.h"
#include "devices/SerialPorts.h"
#include "pipeline/PubUtil.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>

namespace {
// Writes bytes from the board side and waits until the host can see them.
void Feed(CPtyBoard& b, const BYTES& v) { ASSERT_TRUE(b.Feed(v)); }
// In ring mode the reader thread takes the bytes: wait until they are in the ring.
void FeedRing(CPtyBoard& b, COMDevice& c, const BYTES& v) {
    const int before = c.Unread();
    ASSERT_EQ(b.Send(v), static_cast<int>(v.size()));
    ASSERT_TRUE(WaitFor([&] { return c.Unread() >= std::min(before + static_cast<int>(v.size()), COM_BUF_SIZE); }, 2000));
}
}  // namespace

TEST(ComDevice, OpenSetsTheLineSpeedAndFlushesOldInput) {
    CPtyBoard b;
    ASSERT_TRUE(b.Ok());
    ASSERT_TRUE(b.Feed({0x7E, 0x04, 0x00, 0xFA, 0x52, 0xCE}));  // stale bytes from before the open
    COMDevice c;
    ASSERT_EQ(c.OpenCom(b.Path(), 19200), 1);
    EXPECT_EQ(b.LineSpeed(), 19200);
    EXPECT_EQ(c.Baud(), 19200);
    unsigned char f[20];
    int left = 0;
    EXPECT_EQ(c.GetOnePack1(f, &left), -1);  // the stale frame is gone
    ASSERT_EQ(c.OpenCom(b.Path(), 115200), 1);  // reopening closes the old handle first
    EXPECT_EQ(b.LineSpeed(), 115200);
    EXPECT_EQ(c.CloseCom(), 1);
    EXPECT_EQ(c.Baud(), 57600);
    EXPECT_FALSE(c.IsOpen());
}

TEST(ComDevice, OpenFailures) {
    COMDevice c;
    EXPECT_EQ(c.OpenCom(nullptr, 115200), -1);
    EXPECT_EQ(c.OpenCom("/nonexistent/ttyX", 115200), -1);
    EXPECT_EQ(c.LastError(), ENOENT);
    CPtyBoard b;
    ASSERT_TRUE(b.Ok());
    EXPECT_EQ(c.OpenCom(b.Path(), 12345), -1);  // a speed the port cannot take
    EXPECT_FALSE(c.IsOpen());
    // a failing serial layer is reported the same way
    CFailingSerial failing;
    Plat_SetSerial(&failing);
    EXPECT_EQ(c.OpenCom(b.Path(), 115200), -1);
    Plat_SetSerial(nullptr);
}

TEST(ComDevice, TwoUsersOfOnePortFailCleanly) {
    CPtyBoard b;
    ASSERT_TRUE(b.Ok());
    COMDevice first, second;
    ASSERT_EQ(first.OpenCom(b.Path(), 115200), 1);
    EXPECT_EQ(second.OpenCom(b.Path(), 115200), -1);
    EXPECT_EQ(second.LastError(), EBUSY);
    first.CloseCom();
    EXPECT_EQ(second.OpenCom(b.Path(), 115200), 1);  // free again after the close
}

// An unplugged adapter: the port reports its hang-up, a live or closed port does not.
TEST(ComDevice, HangUpOfThePortIsSeen) {
    PLATPTY pty;
    ASSERT_EQ(Plat_OpenPty(&pty), 0);
    COMDevice com;
    EXPECT_EQ(com.HungUp(), 0);  // no port open
    ASSERT_EQ(com.OpenCom(pty.slavePath.c_str(), 115200), 1);
    EXPECT_EQ(com.HungUp(), 0);
    Plat_ClosePty(&pty);  // the other side goes
    EXPECT_TRUE(WaitFor([&] { return com.HungUp() == 1; }, 1000));
    com.CloseCom();
    EXPECT_EQ(com.HungUp(), 0);
}

// A closed pty's path goes away at once, and its number is not handed out
// again while this process lives, even after every user of the slave closed:
// a host that retries the old path finds nothing, never a later pty.
TEST(ComDevice, ClosedPtyPathIsNeverAnotherPty) {
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i) {
        PLATPTY pty;
        ASSERT_EQ(Plat_OpenPty(&pty), 0);
        COMDevice com;
        ASSERT_EQ(com.OpenCom(pty.slavePath.c_str(), 115200), 1);
        Plat_ClosePty(&pty);
        EXPECT_TRUE(WaitFor([&] { return com.HungUp() == 1; }, 1000));
        com.CloseCom();
        EXPECT_NE(access(pty.slavePath.c_str(), F_OK), 0) << pty.slavePath;
        COMDevice again;
        EXPECT_EQ(again.OpenCom(pty.slavePath.c_str(), 115200), -1) << pty.slavePath;
        EXPECT_EQ(std::count(paths.begin(), paths.end(), pty.slavePath), 0) << pty.slavePath << " handed out twice";
        paths.push_back(pty.slavePath);
    }
}

TEST(ComDevice, WritesReachTheBoard) {
    CPtyBoard b;
    ASSERT_TRUE(b.Ok());
    b.Run(0, nullptr);
    COMDevice c;
    ASSERT_EQ(c.OpenCom(b.Path(), 115200), 1);
    BYTES big(4000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(c.WriteCom(big.data(), static_cast<int>(big.size())), 1);  // more than one pty buffer's worth
    const unsigned char three[3] = {1, 2, 3};
    EXPECT_EQ(c.WriteComByte(three, 3), 1);
    ASSERT_TRUE(b.WaitReceived(4003, 2000));
    BYTES want = big;
    want.insert(want.end(), three, three + 3);
    EXPECT_EQ(b.Received(), want);
    EXPECT_EQ(c.WriteCom(three, 0), 0);
    c.CloseCom();
    EXPECT_EQ(c.WriteCom(three, 3), 0);
    EXPECT_EQ(c.WriteComByte(three, 3), 0);
}

TEST(ComDevice, AWriteThatCannotFinishTimesOut) {
    CPtyBoard b;  // nobody reads the board side: the port fills up
    ASSERT_TRUE(b.Ok());
    COMDevice c;
    ASSERT_EQ(c.OpenCom(b.Path(), 115200), 1);
    BYTES big(256 * 1024, 0x55);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(c.WriteCom(big.data(), static_cast<int>(big.size())), 0);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 900);
    EXPECT_LT(ms, 5000);
}

TEST(ComDevice, FrameExtraction) {
    struct CASE {
        const char* name;
        BYTES stream;
        std::vector<BYTES> frames;
    };
    const BYTES hb = {0x7E, 0x04, 0x00, 0xFA, 0x52, 0xCE};
    BYTES len19 = {0x7E, 0x11};
    for (int i = 0; i < 16; ++i) len19.push_back(static_cast<unsigned char>(i + 1));
    len19.push_back(0xCE);
    BYTES falseLead20 = {0x7E, 0x12};
    for (int i = 0; i < 17; ++i) falseLead20.push_back(0x00);
    falseLead20.push_back(0xCE);
    const std::vector<CASE> cases = {
        {"garbage before a frame", {0x01, 0x02, 0xCE, 0x7E, 0x04, 0x00, 0xFA, 0x52, 0xCE}, {hb}},
        {"missing CE, real frame inside", {0x7E, 0x04, 0x7E, 0x04, 0x00, 0xFA, 0x52, 0xCE}, {hb}},
        {"19-byte frame", len19, {len19}},
        {"length byte 18 is a false lead", [&] { BYTES v = falseLead20; v.insert(v.end(), hb.begin(), hb.end()); return v; }(), {hb}},
        {"two frames back to back", [&] { BYTES v = hb; v.insert(v.end(), hb.begin(), hb.end()); return v; }(), {hb, hb}},
        {"truncated frame waits", {0x7E, 0x04, 0x00, 0xFA}, {}},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.name);
        CPtyBoard b;
        ASSERT_TRUE(b.Ok());
        COMDevice c;
        ASSERT_EQ(c.OpenCom(b.Path(), 115200), 1);
        Feed(b, k.stream);
        unsigned char f[20];
        int left = 0;
        for (const BYTES& want : k.frames) {
            const int n = c.GetOnePack1(f, &left);
            ASSERT_EQ(n, static_cast<int>(want.size()));
            EXPECT_EQ(BYTES(f, f + n), want);
        }
        EXPECT_EQ(c.GetOnePack1(f, &left), -1);
    }
}

TEST(ComDevice, FrameSplitOverTwoReads) {
    CPtyBoard b;
    ASSERT_TRUE(b.Ok());
    COMDevice c;
    ASSERT_EQ(c.OpenCom(b.Path(), 115200), 1);
    unsigned char f[20];
    int left = 0;
    Feed(b, {0x7E, 0x08, 0x00, 0xFA});
    EXPECT_EQ(c.GetOnePack1(f, &left), -1);
    EXPECT_EQ(left, 4);  // kept for the next call
    Feed(b, {0x11, 0x10, 0x00, 0x20, 0x00, 0xCE});
    ASSERT_EQ(c.GetOnePack1(f, &left), 10);
    EXPECT_EQ(f[4], 0x11);
    EXPECT_EQ(f[9], 0xCE);
}

TEST(ComDevice, CatchUpTakesTheNewestFrame) {
    // 7 frames of 8 bytes = 56: after the first, 48 wait (no skipping); with
    // one more byte of garbage at the end of 50 waiting bytes no skip either;
    // with 51 the third frame comes back.
    auto frame = [](unsigned char k) { return BYTES{0x7E, 0x06, 0x00, 0xFA, 0x11, k, 0x00, 0xCE}; };
    struct CASE {
        int extra;       // garbage bytes after the frames
        int nFrames;
        int wantK;
        int wantSpeed;
    };
    // 7 frames = 56 bytes; after one, 48 + extra wait.
    for (const CASE& k : {CASE{2, 7, 1, 0}, CASE{3, 7, 3, 3}}) {
        SCOPED_TRACE(k.extra);
        CPtyBoard b;
        ASSERT_TRUE(b.Ok());
        COMDevice c;
        ASSERT_EQ(c.OpenCom(b.Path(), 115200), 1);
        BYTES s;
        for (int i = 1; i <= k.nFrames; ++i) {
            const BYTES f = frame(static_cast<unsigned char>(i));
            s.insert(s.end(), f.begin(), f.end());
        }
        for (int i = 0; i < k.extra; ++i) s.push_back(0x00);
        Feed(b, s);
        unsigned char f[20];
        int speed = -1;
        ASSERT_EQ(c.GetOnePack(f, &speed), 8);
        EXPECT_EQ(f[5], k.wantK);
        EXPECT_EQ(speed, k.wantSpeed);
    }
}

TEST(ComDevice, CatchUpWithAnIncompleteLastFrameKeepsTheLastCompleteOne) {
    CPtyBoard b;
    ASSERT_TRUE(b.Ok());
    COMDevice c;
    ASSERT_EQ(c.OpenCom(b.Path(), 115200), 1);
    BYTES s = {0x7E, 0x06, 0x00, 0xFA, 0x11, 0x01, 0x00, 0xCE, 0x7E, 0x06, 0x00, 0xFA, 0x11, 0x02, 0x00, 0xCE};
    s.push_back(0x7E);
    s.push_back(0x0F);  // a frame of 17 bytes ...
    for (int i = 0; i < 50; ++i) s.push_back(0x00);  // ... whose end never comes as CE
    // after frame 1: 2 + 50 + 8 waiting; frame 2 is taken, the false 7E 0F lead is dropped, the zeros too
    Feed(b, s);
    unsigned char f[20];
    int speed = 0;
    ASSERT_EQ(c.GetOnePack(f, &speed), 8);
    EXPECT_EQ(f[5], 2);
    EXPECT_EQ(speed, 3);
}

TEST(ComDevice, GetDataSkipsAcknowledgements) {
    CPtyBoard b;
    ASSERT_TRUE(b.Ok());
    COMDevice c;
    ASSERT_EQ(c.OpenCom(b.Path(), 115200), 1);
    Feed(b, {0x00, 0x7E, 0x04, 0x00, 0x7A, 0x52, 0xCE, 0x7E, 0x04, 0x00, 0x00, 0x10, 0xCE,
             0x7E, 0x05, 0x00, 0xFA, 0x33, 0x01, 0xCE});
    unsigned char d[8];
    ASSERT_EQ(c.GetData(d, 7, 0x7E, 1), 7);
    EXPECT_EQ(BYTES(d, d + 7), (BYTES{0x7E, 0x05, 0x00, 0xFA, 0x33, 0x01, 0xCE}));
    EXPECT_EQ(c.GetData(d, 7, 0x7E, 0), -1);  // nothing more
    // GetOrgData keeps everything
    Feed(b, {0x7E, 0x04, 0x00, 0x7A, 0x52, 0xCE});
    ASSERT_EQ(c.GetOrgData(d, 6, 0x7E, 1), 6);
    EXPECT_EQ(d[4], 0x52);
}

TEST(ComDevice, ReadComDropsALeadingAckOnlyForFifteenBytes) {
    const BYTES ack = {0x7E, 0x04, 0x01, 0x7A, 0x52, 0xCE};
    BYTES body(15, 0xAB);
    for (int n : {15, 6}) {
        SCOPED_TRACE(n);
        CPtyBoard b;
        ASSERT_TRUE(b.Ok());
        COMDevice c;
        ASSERT_EQ(c.OpenCom(b.Path(), 115200), 1);
        BYTES s = ack;
        s.insert(s.end(), body.begin(), body.end());
        Feed(b, s);
        unsigned char d[32];
        // one attempt reads at most n bytes: after the dropped ack the next attempt completes
        int r = -1;
        for (int i = 0; i < 3 && r != n; ++i) r = c.ReadCom(d, n);
        ASSERT_EQ(r, n);
        EXPECT_EQ(d[0], n == 15 ? 0xAB : 0x7E);
    }
    COMDevice closed;
    unsigned char d[4];
    EXPECT_EQ(closed.ReadCom(d, 4), -1);
}

TEST(ComDevice, GetIRDataTimesOutAndReadsInParts) {
    CPtyBoard b;
    ASSERT_TRUE(b.Ok());
    COMDevice c;
    ASSERT_EQ(c.OpenCom(b.Path(), 57600), 1);
    unsigned char d[8];
    EXPECT_EQ(c.GetIRData(d, 8, 50), -1);
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        b.Send({0xFF, 0x00, 0x40, 0x00});
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        b.Send({0x00, 0x50, 0x00, 0x00});
    });
    EXPECT_EQ(c.GetIRData(d, 8, 500), 8);
    late.join();
    EXPECT_EQ(BYTES(d, d + 8), (BYTES{0xFF, 0x00, 0x40, 0x00, 0x00, 0x50, 0x00, 0x00}));
}

TEST(ComDevice, RingRecords) {
    struct CASE {
        const char* name;
        BYTES stream;
        std::vector<BYTES> records;
    };
    const BYTES hb = {0x57, 0x61, 0x26, 0x6C, 0x24};
    const BYTES pt = {0xF2, 0x83, 0x10, 0x01, 0x20, 0x02};
    const std::vector<CASE> cases = {
        {"point and heart beat", [&] { BYTES v = pt; v.insert(v.end(), hb.begin(), hb.end()); return v; }(), {pt, hb}},
        {"unknown leads dropped", [&] { BYTES v = {0x00, 0x13}; v.insert(v.end(), pt.begin(), pt.end()); return v; }(), {pt}},
        // a point record whose last bytes start a heart beat: its lead is false, the heart beat follows
        {"false lead before a heart beat", {0xF1, 0x83, 0x00, 0x57, 0x61, 0x26, 0x6C, 0x24}, {hb}},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.name);
        CPtyBoard b;
        ASSERT_TRUE(b.Ok());
        COMDevice c;
        ASSERT_EQ(c.OpenHLCom(b.Path(), 57600), 1);
        FeedRing(b, c, k.stream);
        unsigned char r[8];
        for (const BYTES& want : k.records) {
            const int n = c.ReadHLCom(r, 6);
            ASSERT_EQ(n, static_cast<int>(want.size()));
            EXPECT_EQ(BYTES(r, r + n), want);
        }
        EXPECT_EQ(c.ReadHLCom(r, 6), -1);
        c.CloseCom();
        EXPECT_EQ(c.ReadHLCom(r, 6), -1);
    }
}

TEST(ComDevice, RingWrapsAndDropsTheOldestWhenFull) {
    CPtyBoard b;
    ASSERT_TRUE(b.Ok());
    COMDevice c;
    ASSERT_EQ(c.OpenHLCom(b.Path(), 57600), 1);
    // 599 heart beats (2995 bytes) are read; the next point record then wraps
    const BYTES hb = {0x57, 0x61, 0x26, 0x6C, 0x24};
    BYTES s;
    for (int i = 0; i < 599; ++i) s.insert(s.end(), hb.begin(), hb.end());
    FeedRing(b, c, s);
    unsigned char r[8];
    for (int i = 0; i < 599; ++i) ASSERT_EQ(c.ReadHLCom(r, 6), 5);
    const BYTES pt = {0xF1, 0x83, 0x11, 0x22, 0x33, 0x44};
    FeedRing(b, c, pt);
    ASSERT_EQ(c.ReadHLCom(r, 6), 6);  // m_nStartPos 2995: the record spans the end of the ring
    EXPECT_EQ(BYTES(r, r + 6), pt);
    // 3100 unread bytes do not fit: the oldest go and the count stays within the ring
    BYTES big;
    for (int i = 0; i < 620; ++i) big.insert(big.end(), hb.begin(), hb.end());
    FeedRing(b, c, big);
    EXPECT_EQ(c.Unread(), COM_BUF_SIZE);
    int n = 0;
    while (c.ReadHLCom(r, 6) == 5) ++n;
    EXPECT_EQ(n, 600);
}

TEST(ComDevice, ClosingOnePortLeavesTheOtherRingRunning) {
    CPtyBoard b1, b2;
    ASSERT_TRUE(b1.Ok() && b2.Ok());
    COMDevice c1, c2;
    ASSERT_EQ(c1.OpenHLCom(b1.Path(), 19200), 1);
    ASSERT_EQ(c2.OpenHLCom(b2.Path(), 19200), 1);
    c1.CloseCom();
    FeedRing(b2, c2, {0x57, 0x61, 0x26, 0x6C, 0x24});
    unsigned char r[8];
    EXPECT_EQ(c2.ReadHLCom(r, 6), 5);
}

// An idle ring reader waits on the port instead of looking every millisecond:
// a record that arrives ends a long record wait at once, an empty wait lasts
// its time, and closing the port wakes the reader at once.
TEST(ComDevice, RingWaitsAreWokenByBytesAndByTheClose) {
    CPtyBoard b;
    ASSERT_TRUE(b.Ok());
    COMDevice c;
    ASSERT_EQ(c.OpenHLCom(b.Path(), 57600), 1);
    const auto ms = [](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
    };
    unsigned char r[8];
    auto t = std::chrono::steady_clock::now();
    EXPECT_EQ(c.ReadHLComWait(r, 6, 150), -1);
    EXPECT_GE(ms(t), 140);
    std::thread late([&b] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        b.Send({0x57, 0x61, 0x26, 0x6C, 0x24});
    });
    t = std::chrono::steady_clock::now();
    EXPECT_EQ(c.ReadHLComWait(r, 6, 3000), 5);
    EXPECT_LT(ms(t), 1500);  // the record, not the end of the wait (generous for a loaded machine)
    late.join();
    t = std::chrono::steady_clock::now();
    c.CloseCom();
    EXPECT_LT(ms(t), COM_IDLE_WAIT_MS);  // the reader did not sit out its idle wait
}

TEST(ComHelpers, WaitBeforeATimeLimit) {
    CFakeClock clk(FakeClockStart());
    Plat_SetClock(&clk);
    const int t = Pub_GetTickMs();
    EXPECT_EQ(COM_WaitBefore(t, 8000, 500), 500);  // capped
    clk.Advance(7900);
    EXPECT_EQ(COM_WaitBefore(t, 8000, 500), 100);  // what is left
    clk.Advance(200);
    EXPECT_EQ(COM_WaitBefore(t, 8000, 500), 1);    // due: never a wait of 0 that would spin
    Plat_SetClock(nullptr);
}

TEST(ComHelpers, HexText) {
    unsigned char v[100];
    for (int i = 0; i < 100; ++i) v[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(ByteArrayToHexStr(v, 0), nullptr);
    EXPECT_EQ(ByteArrayToHexStr(nullptr, 3), nullptr);
    EXPECT_STREQ(ByteArrayToHexStr(v + 9, 3), "09 0A 0B ");
    EXPECT_EQ(strlen(ByteArrayToHexStr(v, 100)), 65u * 3);
}

TEST(ComHelpers, NumbersAndTime) {
    EXPECT_EQ(ScaleByRatio(2.5f, 0, 7), 0);
    EXPECT_EQ(ScaleByRatio(2.5f, 2, 7), 8);
    const float f = 1.5f;
    EXPECT_EQ(GetFloatOrZero(&f), 1.5f);
    EXPECT_EQ(GetFloatOrZero(nullptr), 0.0f);
    CFakeClock clk(FakeClockStart());
    Plat_SetClock(&clk);
    const int t = Pub_GetTickMs();
    clk.Advance(250);
    EXPECT_EQ(GetElapsedMs(t), 250);
    EXPECT_EQ(GetElapsedMs(t + 500), 250);  // a time in the future: absolute difference
    EXPECT_EQ(GetElapsedMs(-5), 0);
    Plat_SetClock(nullptr);
}

TEST(ComHelpers, PortPaths) {
    char p[COM_PATH_SIZE];
    EXPECT_EQ(COM_MakePortPath(-1, p), -1);
    EXPECT_EQ(COM_MakePortPath(3, nullptr), -1);
    EXPECT_EQ(COM_MakePortPath(0, p), 0);
    EXPECT_STREQ(p, "");
    EXPECT_EQ(COM_MakePortPath(1, p), 0);
    EXPECT_STREQ(p, "/dev/ttyUSB0");
    EXPECT_EQ(COM_MakePortPath(43, p), 0);
    EXPECT_STREQ(p, "/dev/ttyACM2");
    setenv("TOUCHHUB_EXTRA_SERIAL", "/dev/pts/7;relative;/dev/pts/9", 1);
    EXPECT_EQ(COM_MakePortPath(71, p), 0);
    EXPECT_STREQ(p, "/dev/pts/7");
    EXPECT_EQ(COM_MakePortPath(72, p), 0);
    EXPECT_STREQ(p, "/dev/pts/9");  // the relative entry is skipped
    EXPECT_EQ(COM_MakePortPath(73, p), 0);
    EXPECT_STREQ(p, "");
    EXPECT_EQ(COM_MakePortPath(101, p), 0);
    EXPECT_STREQ(p, "");
    unsetenv("TOUCHHUB_EXTRA_SERIAL");
    for (int& c : g_com_nValidWBCom) c = -1;
    g_com_nValidWBCom[0] = 2;
    EXPECT_EQ(COM_GetValidPortPath(0, p), 2);
    EXPECT_STREQ(p, "/dev/ttyUSB1");
    EXPECT_EQ(COM_GetValidPortPath(1, p), -1);
    EXPECT_STREQ(p, "");
    EXPECT_EQ(COM_GetValidPortPath(-1, p), -1);
    EXPECT_EQ(COM_GetValidPortPath(8, p), -1);
    EXPECT_EQ(COM_GetValidPortPath(0, nullptr), -1);
}
