// HL EM boards (32-byte letter commands, 5/6-byte records) and Dorv EM boards
// (challenge handshake, 5-byte records scrambled with the challenge).
#include "SerialTestSupport.h"
#include "store/ServerConfig.h"
#include "devices/DorvCom.h"
#include "devices/HLEMCom.h"
#include "devices/SerialIdent.h"
#include "pipeline/PubUtil.h"
#include "platform/Clock.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {
// Frees every slot and zeroes the count, but leaves the ConInfo records as they were. That is why
// tests that fill a record by hand memset it first.
void ResetPool() {
    for (int i = 0; i < MAX_BOARD_NUM; ++i) g_cPool.Slot[i] = -1;
    g_cPool.m_nTotalNum = 0;
}
// Joins a read thread started by hand, also when an assertion left the test early.
struct JOINER {
    std::thread th;
    ~JOINER() {
        // Status 1 is the stop request. It is written only over 2 or more, so a thread that has
        // already ended keeps its final 0.
        if (g_cPool.ConInfo[0].nStatus >= 2) g_cPool.ConInfo[0].nStatus = 1;
        // Destroying a joinable std::thread ends the whole program, so the join has to happen on
        // every way out of a test. The slots are freed only afterwards, when the thread no longer
        // uses its record.
        if (th.joinable()) th.join();
        for (int i = 0; i < MAX_BOARD_NUM; ++i) g_cPool.Slot[i] = -1;
        g_cPool.m_nTotalNum = 0;
    }
};
// Stops the board a scan left in the pool, and waits until its COM number is gone so that the next
// case can use it again. After a failed scan there is no entry and it returns at once.
void StopRegistered(int comNo) {
    const int seq = g_cPool.GetSeqByComNo(comNo);
    if (seq < 0) return;
    // A read thread sets its run state to 2 once its port is open: a stop
    // asked before that would be overwritten.
    WaitFor([&] { return g_cPool.ConInfo[seq].nStatus >= 2 || g_cPool.GetSeqByComNo(comNo) < 0; }, 5000);
    g_cPool.ConInfo[seq].nStatus = 1;
    WaitFor([&] { return g_cPool.GetSeqByComNo(comNo) < 0; }, 5000);
}

// An HL board: answers each 32-byte command.
struct HLANSWERS {
    // The defaults describe a board that passes the whole scan. A test changes one field to see
    // what that answer alone decides.
    BYTES ident = BYTES(kHLIdentAnswer, kHLIdentAnswer + 5);
    BYTES version = {'0', 0x01};
    BYTES penType = {'D', 'U'};
};
// The answers are captured by value, so a caller may pass a temporary.
CPtyBoard::SCRIPT HLScript(const HLANSWERS& a) {
    return [a](BYTES& in) {
        BYTES out;
        // An incomplete command stays in the buffer until its 32 bytes are there, and several
        // commands that arrive together are answered in order.
        while (in.size() >= 32) {
            const BYTES cmd(in.begin(), in.begin() + 32);
            in.erase(in.begin(), in.begin() + 32);
            // Only the start of the handshake is compared, since zeros pad it to 32 bytes. A
            // command that matches no branch, such as the 'C' heart beat, is consumed without an
            // answer.
            if (StartsWith(cmd, {'A', 'T', 'R', 'F', 'H', 0x0D, 0x0A})) out.insert(out.end(), a.ident.begin(), a.ident.end());
            else if (cmd[0] == 'V') out.insert(out.end(), a.version.begin(), a.version.end());
            else if (cmd[0] == 'M') out.insert(out.end(), a.penType.begin(), a.penType.end());
        }
        return out;
    };
}
}  // namespace

TEST(HLBoards, Records) {
    CRecordingTap tap;
    FREQINFO f;
    memset(&f, 0, sizeof(f));
    // want is the return value and also the penType of the point handed on. penID 0 marks a row
    // that must hand on no point. Positions are low byte plus 128 times high byte: 0x10, 0x01
    // gives 16 + 128 = 144, and 0x7F, 0x7F gives 16383.
    struct CASE { BYTES rec; int want; int penID; int x, y; };
    const CASE cases[] = {
        {{0xF2, 0x83, 0x10, 0x01, 0x20, 0x02}, 1, 2, 144, 288},
        {{0xF1, 0x81, 0x7F, 0x7F, 0x00, 0x00}, 3, 1, 127 + 127 * 128, 0},
        {{0xF1, 0x85, 0x01, 0x00, 0x02, 0x00}, 4, 1, 1, 2},
        {{0xF1, 0x87, 0x01, 0x00, 0x02, 0x00}, 0, 0, 0, 0},
        {{0x57, 0x61, 0x26, 0x6C, 0x24, 0x00}, 10, 0, 0, 0},
        {{0x33, 0x83, 0x01, 0x00, 0x02, 0x00}, 0, 0, 0, 0},
    };
    for (const CASE& k : cases) {
        tap.Clear();
        EXPECT_EQ(HLEMCOM_PressXYPos(5, k.rec.data(), static_cast<int>(k.rec.size()), &f), k.want);
        const auto pts = tap.Points();
        if (k.penID == 0) {
            EXPECT_TRUE(pts.empty());
            continue;
        }
        // Fatal, because the lines below index the first point.
        ASSERT_EQ(pts.size(), 1u);
        EXPECT_EQ(pts[0].penID, k.penID);
        EXPECT_EQ(pts[0].penType, k.want);
        EXPECT_EQ(pts[0].x, k.x);
        EXPECT_EQ(pts[0].y, k.y);
    }
    // The record starts like a valid pen-down, so each 0 below comes from the one bad argument: a
    // negative index, a null record or a null FREQINFO.
    const unsigned char r[6] = {0xF1, 0x83, 0, 0, 0, 0};
    EXPECT_EQ(HLEMCOM_PressXYPos(-1, r, 6, &f), 0);
    EXPECT_EQ(HLEMCOM_PressXYPos(1, nullptr, 6, &f), 0);
    EXPECT_EQ(HLEMCOM_PressXYPos(1, r, 6, nullptr), 0);
}

TEST(HLBoards, ScanAtTheBoardsSpeed) {
    ResetServerConfig();
    ResetPool();
    CRecordingTap tap;
    CPtyBoard b;
    ASSERT_TRUE(b.Ok());
    b.Run(19200, HLScript(HLANSWERS()));
    EXPECT_EQ(HLEMCOM_Scan(4, b.Path(), 0, 57600), 1);  // silent at 57600
    EXPECT_EQ(HLEMCOM_Scan(4, b.Path(), 0, 19200), 0);
    const auto list = tap.ConnectedList();
    ASSERT_EQ(list.size(), 1u);
    // The COM number is the scan index plus one: index 4 becomes COM 5.
    EXPECT_EQ(list[0].comNo, 5);
    EXPECT_EQ(list[0].baudrate, 19200);
    EXPECT_EQ(list[0].boardType, 1);
    EXPECT_EQ(list[0].subType, 230);
    EXPECT_EQ(list[0].CalibrateOffset, 500);
    // the version answer is the board's firmware version (shown in the About text)
    EXPECT_EQ(BYTES(list[0].firmwareVersion, list[0].firmwareVersion + 8), (BYTES{'0', 0x01, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(tap.m_vHot[0].nWidth, 400);
    EXPECT_EQ(tap.m_vHot[0].nHasLevelKey, 13);
    // Read right after the scan, because a running read thread adds a 32-byte heart beat every 1.5
    // s and would upset the exact count.
    const BYTES got = b.Received();
    ASSERT_EQ(got.size(), 4u * 32);  // handshake at 57600, then handshake, version, pen type
    BYTES hs(32, 0);
    memcpy(hs.data(), "ATRFH\r\n", 7);
    // Bytes 0 to 31 are the unanswered handshake at 57600, so the answered one starts at 32, the
    // version command at 64 and the pen type command at 96.
    EXPECT_EQ(BYTES(got.begin() + 32, got.begin() + 64), hs);
    EXPECT_EQ(got[64], 'V');
    EXPECT_EQ(got[96], 'M');
    // Ends the read thread before the same port is scanned again.
    StopRegistered(5);
    EXPECT_EQ(HLEMCOM_Scan(4, b.Path(), 0, 9600), 1);
    EXPECT_EQ(HLEMCOM_Scan(4, nullptr, 0, 19200), 1);
}

TEST(HLBoards, VersionAndPenTypeAnswers) {
    ResetServerConfig();
    ResetPool();
    struct CASE { const char* name; HLANSWERS a; int want; };
    HLANSWERS oldBoard;
    // Both version bytes count: 'Y' with 2 connects, while 'Y' with 1 is refused.
    oldBoard.version = {'Y', 0x02};
    HLANSWERS badVer;
    badVer.version = {'Y', 0x01};
    HLANSWERS oddPen;
    oddPen.penType = {'D', 'x'};
    HLANSWERS badPen;
    badPen.penType = {'Q', 'b'};
    HLANSWERS badIdent;
    badIdent.ident = {'X', 'X', 'X', 'X', 'X'};
    const CASE cases[] = {{"old board", oldBoard, 0}, {"unknown version", badVer, 1},
                          {"unknown pen kind still connects", oddPen, 0},
                          {"unknown pen type", badPen, 1}, {"wrong identity", badIdent, 1}};
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.name);
        CRecordingTap tap;
        CPtyBoard b;
        ASSERT_TRUE(b.Ok());
        b.Run(57600, HLScript(k.a));
        EXPECT_EQ(HLEMCOM_Scan(0, b.Path(), 0, 57600), k.want);
        EXPECT_EQ(tap.ConnectedList().size(), k.want == 0 ? 1u : 0u);
        // The size check above is not fatal, so the list is tested again before its first entry is
        // read.
        if (k.want == 0 && !tap.ConnectedList().empty()) {
            const CONNECTINFO ci = tap.ConnectedList()[0];
            EXPECT_EQ(BYTES(ci.firmwareVersion, ci.firmwareVersion + 2), k.a.version);
        }
        // Must come before the end of the loop body, where the pty closes, and frees COM 1 for the
        // next case.
        StopRegistered(1);
    }
}

TEST(HLBoards, ReadThreadRecordsReleaseAndHeartBeat) {
    ResetServerConfig();
    ResetPool();
    CRecordingTap tap;
    CPtyBoard b;
    ASSERT_TRUE(b.Ok());
    // With no script the board never answers, so the thread sees just the bytes this test sends.
    b.Run(57600, nullptr);
    CONNECTINFO& ci = g_cPool.ConInfo[0];
    memset(&ci, 0, sizeof(ci));
    ci.comNo = 1;
    ci.baudrate = 57600;
    snprintf(ci.sDeviceName, sizeof(ci.sDeviceName), "%s", b.Path());
    g_cPool.Slot[0] = 1;
    g_cPool.m_nTotalNum = 1;
    // Declared after the tap and the pty, so it is destroyed first and the thread is joined while
    // both still exist.
    JOINER j;
    j.th = std::thread([] { HLEMCOM_ThreadFn(&g_cPool.ConInfo[0]); });
    ASSERT_TRUE(WaitFor([] { return g_cPool.ConInfo[0].nStatus == 2; }, 3000));
    // garbage, a pen-down, a heart beat, a pen-up: silence then releases all pens
    b.Send({0x00, 0x11, 0xF1, 0x83, 0x10, 0x01, 0x20, 0x02, 0x57, 0x61, 0x26, 0x6C, 0x24,
            0xF1, 0x81, 0x10, 0x01, 0x20, 0x02});
    ASSERT_TRUE(WaitFor([&] { return tap.PenLefts().size() == 1; }, 2000));
    const auto pts = tap.Points();
    // The heart beat has five bytes and the records six. Had the thread skipped six, it would have
    // lost the 0xF1 of the pen-up and found one point instead of two.
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[0].penType, 1);
    EXPECT_EQ(pts[1].penType, 3);
    // the active heart beat 'C' goes out every 1.5 s, one byte at a time
    ASSERT_TRUE(b.WaitReceived(32, 2500));
    BYTES hb(32, 0);
    hb[0] = 'C';
    const BYTES got = b.Received();
    EXPECT_EQ(BYTES(got.begin(), got.begin() + 32), hb);
    g_cPool.ConInfo[0].nStatus = 1;
    // Joined here rather than in JOINER, so that the checks below see what the thread left behind.
    // JOINER then finds nothing to join.
    j.th.join();
    EXPECT_EQ(g_cPool.ConInfo[0].nStatus, 0);
    EXPECT_EQ(tap.DisconnectedList().size(), 1u);
    ResetPool();
}

namespace {
// A Dorv board: answers the challenge with its model name XOR c and keeps c.
struct DORVBOARD {
    const char* model = "RK412";
    // Stays -1, which no byte can equal, until a valid challenge arrives. Atomic because the
    // script writes it and the test reads it.
    std::atomic<int> challenge{-1};
};
CPtyBoard::SCRIPT DorvScript(DORVBOARD* d) {
    return [d](BYTES& in) {
        BYTES out;
        // A challenge is 0xFF, the byte c, four identity bytes XORed with c, and 0x00.
        while (in.size() >= 7) {
            const BYTES q(in.begin(), in.begin() + 7);
            in.erase(in.begin(), in.begin() + 7);
            const unsigned char c = q[1];
            bool ok = q[0] == 0xFF && q[6] == 0x00;
            for (int i = 0; i < 4; ++i) ok = ok && (q[2 + i] ^ c) == kDorvIdent[i];
            // A wrong challenge is dropped whole and gets no answer. The loop goes on with the
            // next seven bytes.
            if (!ok) continue;
            d->challenge = c;
            for (int i = 0; i < 5; ++i) out.push_back(static_cast<unsigned char>(d->model[i] ^ c));
        }
        return out;
    };
}
// XOR with the same byte undoes itself, so this both scrambles and restores. With c 0x5A, 0x83
// becomes 0xD9 and 0xD9 becomes 0x83 again.
BYTES Scramble(const BYTES& rec, unsigned char c) {
    BYTES v = rec;
    for (unsigned char& b : v) b ^= c;
    return v;
}
}  // namespace

TEST(DorvBoards, Records) {
    CRecordingTap tap;
    // The records are given unscrambled. Unlike on the HL boards, a result of 0 still hands on a
    // point, with penType 0; a refused record gives -1.
    struct CASE { BYTES rec; int want; };
    const CASE cases[] = {{{0x83, 0x10, 0x01, 0x20, 0x02}, 1}, {{0x81, 0, 0, 0, 0}, 3}, {{0x85, 1, 1, 1, 1}, 4},
                          {{0x87, 1, 1, 1, 1}, 5}, {{0x80, 1, 1, 1, 1}, 0}, {{0x83, 1, 1, 0x80, 1}, -1},
                          {{0x83, 0xFF, 1, 1, 1}, -1}};
    for (const CASE& k : cases) EXPECT_EQ(EMCOM_DorvPressXYPos(1, k.rec.data()), k.want);
    const auto pts = tap.Points();
    ASSERT_EQ(pts.size(), 5u);  // the two records with a high bit hand on nothing
    EXPECT_EQ(pts[0].x, 144);
    EXPECT_EQ(pts[0].y, 288);
    EXPECT_EQ(pts[4].penType, 0);
    EXPECT_EQ(EMCOM_DorvPressXYPos(1, nullptr), -1);
}

TEST(DorvBoards, HandshakeModels) {
    ResetServerConfig();
    ResetPool();
    struct CASE { const char* model; int want; int subType; };
    // RK497 connects although its subType is 0, so a subType of 0 does not mean failure. RK999
    // answers correctly but is not an accepted model.
    const CASE cases[] = {{"RK412", 0, 0x312}, {"RK458", 0, 0x112}, {"RK497", 0, 0}, {"RK999", 1, 0}};
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.model);
        CRecordingTap tap;
        CPtyBoard b;
        ASSERT_TRUE(b.Ok());
        DORVBOARD d;
        d.model = k.model;
        b.Run(19200, DorvScript(&d));
        EXPECT_EQ(EMCOM_DorvScan(0, b.Path(), 0), k.want);
        if (k.want == 0) {
            const auto list = tap.ConnectedList();
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list[0].baudrate, 19200);
            EXPECT_EQ(list[0].subType, k.subType);
            // The read thread needs the challenge to unscramble records, so the scan must store
            // the very byte the board answered.
            EXPECT_EQ(list[0].nPara1, d.challenge.load());
            EXPECT_EQ(list[0].nRange, 1024);
        }
        StopRegistered(1);
    }
    EXPECT_EQ(EMCOM_DorvScan(0, nullptr, 0), -1);
    // a board at another speed never answers
    CPtyBoard b;
    ASSERT_TRUE(b.Ok());
    DORVBOARD d;
    b.Run(57600, DorvScript(&d));
    EXPECT_EQ(EMCOM_DorvScan(0, b.Path(), 0), 1);
}

TEST(DorvBoards, ReadThreadResynchronisesAfterALostByte) {
    ResetServerConfig();
    ResetPool();
    CRecordingTap tap;
    CPtyBoard b;
    ASSERT_TRUE(b.Ok());
    b.Run(19200, nullptr);
    const unsigned char c = 0x5A;
    CONNECTINFO& ci = g_cPool.ConInfo[0];
    memset(&ci, 0, sizeof(ci));
    ci.comNo = 1;
    // Stands in for the handshake. baudrate stays 0 in this record, yet the thread must still read
    // the board at 19200.
    ci.nPara1 = c;
    snprintf(ci.sDeviceName, sizeof(ci.sDeviceName), "%s", b.Path());
    g_cPool.Slot[0] = 1;
    g_cPool.m_nTotalNum = 1;
    JOINER j;
    j.th = std::thread([] { EMCOM_DorvThreadFn(&g_cPool.ConInfo[0]); });
    ASSERT_TRUE(WaitFor([] { return g_cPool.ConInfo[0].nStatus == 2; }, 3000));
    BYTES s = Scramble({0x83, 0x10, 0x01, 0x20}, c);  // a record that lost its last byte
    const BYTES hb = Scramble({'I', 'D', 'L', 'E', ' '}, c);
    const BYTES down = Scramble({0x83, 0x11, 0x01, 0x21, 0x02}, c);
    const BYTES zero = Scramble({0x80, 0x11, 0x01, 0x21, 0x02}, c);
    s.insert(s.end(), hb.begin(), hb.end());
    s.insert(s.end(), down.begin(), down.end());
    s.insert(s.end(), zero.begin(), zero.end());
    b.Send(s);
    // the status-0 record arms the release: 40 ms later all pens go up
    ASSERT_TRUE(WaitFor([&] { return tap.PenLefts().size() == 1; }, 2000));
    const auto pts = tap.Points();
    // The four-byte fragment plus the 'I' of the heart beat (0x49, high bit clear) can pass for a
    // full record, so an extra point may come first. The checks therefore count from the end.
    ASSERT_GE(pts.size(), 2u);
    EXPECT_EQ(pts[pts.size() - 2].penType, 1);
    EXPECT_EQ(pts[pts.size() - 2].x, 0x11 + 128);
    EXPECT_EQ(pts.back().penType, 0);
    g_cPool.ConInfo[0].nStatus = 1;
    j.th.join();
    EXPECT_EQ(tap.DisconnectedList().size(), 1u);
    ResetPool();
}

namespace {
// Registers a board by hand in slot 0 for a read thread under a fake clock.
void RegisterSlot0(const char* path, int baud) {
    // Call it before the thread starts, since it wipes the record the thread works on. nPara1 is
    // left 0.
    CONNECTINFO& ci = g_cPool.ConInfo[0];
    memset(&ci, 0, sizeof(ci));
    ci.comNo = 1;
    ci.baudrate = baud;
    snprintf(ci.sDeviceName, sizeof(ci.sDeviceName), "%s", path);
    g_cPool.Slot[0] = 1;
    g_cPool.m_nTotalNum = 1;
}
}  // namespace

TEST(HLBoards, SilenceLimitDisconnects) {
    ResetServerConfig();
    ResetPool();
    CRecordingTap tap;
    CPtyBoard b;
    ASSERT_TRUE(b.Ok());
    CCountingClock clk(FakeClockStart());
    // Installed before the thread starts, so that its first time stamps already come from the fake
    // clock. The board is never run, so the port opens but stays silent.
    Plat_SetClock(&clk);
    RegisterSlot0(b.Path(), 19200);
    {
        // The inner block makes JOINER end the thread before the clock is taken away and
        // destroyed.
        JOINER j;
        j.th = std::thread([] { HLEMCOM_ThreadFn(&g_cPool.ConInfo[0]); });
        ASSERT_TRUE(WaitFor([] { return g_cPool.ConInfo[0].nStatus == 2; }, 3000));
        EXPECT_TRUE(WaitClockReads(clk, 1, 5000));  // past the thread's first time stamps
        // Moving the clock before the thread took its stamps would put the jump into them, and no
        // silence would be measured.
        clk.Advance(8001);
        EXPECT_TRUE(WaitFor([&] { return tap.DisconnectedList().size() == 1; }, 3000));
    }
    Plat_SetClock(nullptr);
    EXPECT_EQ(g_cPool.ConInfo[0].nStatus, 0);
}

TEST(DorvBoards, SilenceLimitDisconnects) {
    ResetServerConfig();
    ResetPool();
    CRecordingTap tap;
    CPtyBoard b;
    ASSERT_TRUE(b.Ok());
    CCountingClock clk(FakeClockStart());
    Plat_SetClock(&clk);
    RegisterSlot0(b.Path(), 19200);
    {
        JOINER j;
        j.th = std::thread([] { EMCOM_DorvThreadFn(&g_cPool.ConInfo[0]); });
        ASSERT_TRUE(WaitFor([] { return g_cPool.ConInfo[0].nStatus == 2; }, 3000));
        EXPECT_TRUE(WaitClockReads(clk, 1, 5000));  // past the thread's first time stamps
        // Here 8000 is enough to disconnect; the HL test advances by 8001.
        clk.Advance(8000);
        EXPECT_TRUE(WaitFor([&] { return tap.DisconnectedList().size() == 1; }, 3000));
    }
    Plat_SetClock(nullptr);
}
