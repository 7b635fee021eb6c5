// The command servers' frame walker on both ports against recording
// peripherals, the unit's command table, the send ring, the peer list and
// the device announcement of the three senders.
#include "boardservices/CentralCtrl.h"
#include "boardservices/CmdServers.h"
#include "boardservices/DeviceAnnounce.h"
#include "devices/EMCom.h"
#include "support/HexBytes.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {
// What the fake peripherals were asked, in order, and what they answer. It is a global because the
// peripherals are plain functions without a context argument, and SetUp replaces it whole for each
// test.
struct CALLS {
    std::vector<std::string> log;
    // The reader speaks the inner 7 bytes, from 7E to CE. The server puts 7F 08 AA in front and CF
    // behind, which makes the 11 bytes of a frame.
    uint8_t nfcAnswer[7] = {0x7E, 0x05, 0x00, 0xFA, 0xA0, 0x33, 0xCE};
    uint8_t rawAnswer[64] = {0};
    int fail = 0;  // 1: every peripheral fails
};
CALLS g_calls;

std::string Hex(const uint8_t* p, int n) {
    std::string s;
    char b[4];
    for (int i = 0; i < n; ++i) {
        snprintf(b, sizeof(b), "%s%02X", i ? " " : "", p[i]);
        s += b;
    }
    return s;
}
int UnitCommand(uint8_t g, uint8_t v, uint8_t* r) {
    // The call is logged before the failure switch is looked at, so a failed call can still be
    // counted.
    g_calls.log.push_back("unit " + Hex(&g, 1) + " " + Hex(&v, 1));
    if (g_calls.fail) return 1;
    // Echoes group and value, so a queued reply shows which command it belongs to.
    const uint8_t a[11] = {0x7F, 0x08, 0xAA, 0x7E, 0x05, 0x00, 0xFA, g, v, 0xCE, 0xCF};
    memcpy(r, a, 11);
    return 0;
}
int UnitRaw(const uint8_t* q, uint8_t* a) {
    // Logs 8 of the report's 64 bytes: the seven a client sends and one more to show that the rest
    // is filled with zeros.
    g_calls.log.push_back("raw " + Hex(q, 8));
    if (g_calls.fail) return 1;
    memcpy(a, g_calls.rawAnswer, 64);
    return 0;
}
int Nfc(const uint8_t* f, uint8_t* a) {
    g_calls.log.push_back("nfc " + Hex(f, 7));
    if (g_calls.fail) return 1;
    memcpy(a, g_calls.nfcAnswer, 7);
    return 0;
}
int Panel(const uint8_t* f, uint8_t* a) {
    g_calls.log.push_back("panel " + Hex(f, 11));
    if (g_calls.fail) return 1;
    // Twelve bytes, one more than the server passes on, so the table can prove the cut to 11.
    const std::vector<uint8_t> ans = HexBytes("7F 0A 99 01 02 03 04 05 06 07 08 CF");
    memcpy(a, ans.data(), 12);
    return 0;
}
int Camera(int op) {
    g_calls.log.push_back("camera " + std::to_string(op));
    return 0;
}

// Empties one server's send ring and returns its packets as text, oldest first. A packet is turned
// into text before its slot is freed, because the sender may reuse the slot after that.
std::vector<std::string> Drain(int server) {
    std::vector<std::string> v;
    uint8_t b[128];
    int n = 0;
    while (server == CMDSRV_APP ? GetFromSendBuffer(b, &n) : GetFromCentralCtrlSendBuffer(b, &n)) {
        v.push_back(Hex(b, n));
        if (server == CMDSRV_APP) FreeAppSendBufferHead();
        else FreeCentralCtrlSendBufferHead();
    }
    return v;
}

class CCmdFrames : public ::testing::Test {
protected:
    // The rings and the half-received bytes are global and survive a test, so both servers are
    // emptied here; otherwise a packet or the start of a frame left by one test would turn up in
    // the next.
    void SetUp() override {
        g_calls = CALLS();
        CMDPERIPHERALS p;
        p.unitCommand = UnitCommand;
        p.unitRaw = UnitRaw;
        p.nfcCommand = Nfc;
        p.panelCommand = Panel;
        p.camera = Camera;
        CmdServer_SetPeripherals(p);
        CentralCtrl_Reset();
        g_nNFCDeviceType = 0;
        Drain(CMDSRV_APP);
        Drain(CMDSRV_CENCTRL);
        CmdServer_ResetReceived(CMDSRV_APP);
        CmdServer_ResetReceived(CMDSRV_CENCTRL);
    }
    void TearDown() override {
        // An empty set of peripherals takes the fakes away again, so tests outside this fixture do
        // not call them.
        CmdServer_SetPeripherals(CMDPERIPHERALS());
        CentralCtrl_Reset();
        g_nNFCDeviceType = 0;
    }
    // One call stands for one receive of the server, so a frame given in two calls is a frame that
    // TCP has split.
    static void Feed(int server, const std::string& hex) {
        const std::vector<uint8_t> b = HexBytes(hex);
        if (server == CMDSRV_APP) ProcessAppCmdData(b.data(), static_cast<int>(b.size()));
        else ProcessCentralCtrlAppCmdData(b.data(), static_cast<int>(b.size()));
    }
};

const char* const kVolUp = "7F 08 AA 7E 05 00 7A A0 05 CE CF";
const char* const kLock = "7F 08 AA 7E 05 00 7A A4 01 CE CF";
const char* const kBeat = "7F 08 AA 7E 05 00 7A 52 00 CE CF";
// The value in these replies is the fake's echo: the lock reply has 01 here, while the real
// command table answers 00.
const char* const kReplyVolUp = "7F 08 AA 7E 05 00 FA A0 05 CE CF";
const char* const kReplyLock = "7F 08 AA 7E 05 00 FA A4 01 CE CF";
}  // namespace

// Each row feeds its blocks to one server and checks three things: which peripherals were called
// and with what, what was queued for the client, and that the other server's ring stayed empty.
TEST_F(CCmdFrames, WalkerTable) {
    struct CASE {
        const char* name;
        int server;
        int unit;  // 1: the unit is present
        std::vector<std::string> blocks;
        std::vector<std::string> calls;
        std::vector<std::string> queued;
    };
    const std::string two = std::string(kVolUp) + " " + kLock;
    // Byte 1 is the length L and the ender CF stands at index L + 2: for L 8 that is 11 bytes in
    // all, for L 9 it is 12. After a frame that does not fit the walker moves on one byte and
    // looks again, so a good frame behind garbage is still found. An incomplete frame at a block's
    // end is kept until the next block.
    const std::vector<CASE> cases = {
        {"two frames in one block run both", CMDSRV_APP, 1, {two}, {"unit A0 05", "unit A4 01"},
         {kReplyVolUp, kReplyLock}},
        {"an unknown command is skipped, the next runs", CMDSRV_APP, 1,
         {std::string("7F 08 AA 7E 05 00 7A 77 01 CE CF ") + kLock}, {"unit A4 01"}, {kReplyLock}},
        {"a bad ender is skipped byte by byte", CMDSRV_APP, 1,
         {std::string("7F 08 AA 7E 05 00 7A A0 05 CE 00 ") + kLock}, {"unit A4 01"}, {kReplyLock}},
        {"L below 8 is skipped like a bad ender", CMDSRV_APP, 1,
         {std::string("7F 02 AA CF 00 ") + kLock}, {"unit A4 01"}, {kReplyLock}},
        {"L 8 with a longer body is one frame", CMDSRV_APP, 1, {"7F 09 AA 7E 05 00 7A A4 01 CE 00 CF"},
         {"unit A4 01"}, {kReplyLock}},
        {"a block under 4 bytes is ignored", CMDSRV_APP, 1, {"7F 08 AA"}, {}, {}},
        {"a wrong control flag", CMDSRV_APP, 1, {"7F 08 AB 7E 05 00 7A A0 05 CE CF"}, {}, {}},
        {"flag AA without 7E", CMDSRV_APP, 1, {"7F 08 AA 7D 05 00 7A A0 05 CE CF"}, {}, {}},
        {"garbage before a frame", CMDSRV_APP, 1, {std::string("00 11 22 ") + kVolUp}, {"unit A0 05"},
         {kReplyVolUp}},
        {"a frame split across two receives is completed", CMDSRV_APP, 1,
         {"7F 08 AA 7E 05", "00 7A A4 01 CE CF"}, {"unit A4 01"}, {kReplyLock}},
        {"split right after the header", CMDSRV_CENCTRL, 1, {"00 00 00 7F", "08 AA 7E 05 00 7A A4 01 CE CF"},
         {"unit A4 01"}, {kReplyLock}},
        {"heartbeat on 8487: no answer", CMDSRV_APP, 0, {kBeat}, {}, {}},
        {"heartbeat on 8489: v = 1 without a reader", CMDSRV_CENCTRL, 0, {kBeat}, {},
         {"7F 08 AA 7E 05 00 FA 52 01 CE CF"}},
        {"without the unit the reader answers", CMDSRV_APP, 0, {kVolUp}, {"nfc 7E 05 00 7A A0 05 CE"},
         {"7F 08 AA 7E 05 00 FA A0 33 CE CF"}},
        {"camera value 3, no answer", CMDSRV_APP, 1, {"7F 08 AA 7E 05 00 7A A3 03 CE CF"}, {"camera 3"}, {}},
        {"camera value 9 does nothing", CMDSRV_APP, 1, {"7F 08 AA 7E 05 00 7A A3 09 CE CF"}, {}, {}},
        {"panel on 8487: executed, no answer", CMDSRV_APP, 0, {"7F 08 99 01 02 03 04 05 06 07 CF"},
         {"panel 7F 08 99 01 02 03 04 05 06 07 CF"}, {}},
        {"panel on 8489: first 11 answer bytes", CMDSRV_CENCTRL, 0, {"7F 08 99 01 02 03 04 05 06 07 CF"},
         {"panel 7F 08 99 01 02 03 04 05 06 07 CF"}, {"7F 0A 99 01 02 03 04 05 06 07 08"}},
        {"raw C1 report with the unit", CMDSRV_CENCTRL, 1, {"02 C1 01 00 04 01 01"},
         {"raw 02 C1 01 00 04 01 01 00"}, {"02 C1 08 00 04 00"}},
        {"raw report at a block's end reads missing bytes as 0", CMDSRV_CENCTRL, 1,
         {std::string(kLock) + " 02 C1 01 00"}, {"unit A4 01", "raw 02 C1 01 00 00 00 00 00"},
         {kReplyLock, "02 C1 08 00 04 00"}},
        {"raw report without the unit is skipped", CMDSRV_CENCTRL, 0, {std::string("02 C1 01 00 04 01 01 ") + kBeat},
         {}, {"7F 08 AA 7E 05 00 FA 52 01 CE CF"}},
        {"02 with another flag skips one byte", CMDSRV_CENCTRL, 1, {std::string("02 C3 ") + kLock}, {"unit A4 01"},
         {kReplyLock}},
        {"raw report on 8487 is garbage", CMDSRV_APP, 1, {"02 C1 01 00 04 01 01"}, {}, {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        g_calls.log.clear();
        memset(g_calls.rawAnswer, 0, 64);
        // Seven bytes are set but the raw C1 rows queue six: a C1 answer is cut behind byte 5, so
        // the 01 at the end must not appear.
        memcpy(g_calls.rawAnswer, HexBytes("02 C1 08 00 04 00 01").data(), 7);
        // The same volume frame goes to the unit when it is present and to the reader when it is
        // not.
        g_com_bIsImDevExists = c.unit;
        // Forgets the unfinished tail of the row before, which would otherwise be put in front of
        // this row's first block.
        CmdServer_ResetReceived(c.server);
        for (const std::string& b : c.blocks) Feed(c.server, b);
        EXPECT_EQ(g_calls.log, c.calls);
        EXPECT_EQ(Drain(c.server), c.queued);
        // 1 - c.server is the other server, which needs the two server numbers to stay 0 and 1.
        EXPECT_TRUE(Drain(1 - c.server).empty());
    }
}

TEST_F(CCmdFrames, FailuresQueueNothingAndC2AnswersAreBounded) {
    g_com_bIsImDevExists = 1;
    g_calls.fail = 1;
    // Three frames for three peripherals in one block. All three must be called, so a failure
    // neither stops the walker nor sends the client an answer.
    Feed(CMDSRV_CENCTRL, std::string(kVolUp) + " 02 C1 01 00 04 01 01 7F 08 99 01 02 03 04 05 06 07 CF");
    EXPECT_EQ(g_calls.log.size(), 3u);
    EXPECT_TRUE(Drain(CMDSRV_CENCTRL).empty());
    g_com_bIsImDevExists = 0;
    // Without the unit this frame goes to the reader, which fails too.
    Feed(CMDSRV_APP, kVolUp);
    EXPECT_TRUE(Drain(CMDSRV_APP).empty());
    // a C2 answer forwards 6 + byte 5 bytes, at most the 64 of a report
    g_calls.fail = 0;
    g_com_bIsImDevExists = 1;
    struct CASE {
        int byte5;
        size_t len;
    };
    // 6 + 1 gives 7 and 6 + 58 gives exactly 64. For 59 and 255 the sums 65 and 261 are past the
    // report and are held at 64, so no byte behind the answer buffer is sent.
    for (const CASE& c : {CASE{1, 7}, CASE{58, 64}, CASE{59, 64}, CASE{255, 64}}) {
        SCOPED_TRACE(c.byte5);
        memset(g_calls.rawAnswer, 0, 64);
        g_calls.rawAnswer[0] = 0x02;
        g_calls.rawAnswer[1] = 0xC2;
        g_calls.rawAnswer[5] = static_cast<uint8_t>(c.byte5);
        Feed(CMDSRV_CENCTRL, "02 C2 01 00 04 01 01");
        const std::vector<std::string> q = Drain(CMDSRV_CENCTRL);
        ASSERT_EQ(q.size(), 1u);
        // The text of n bytes has 3n - 1 characters, so (size + 1) / 3 gives n back: 20 characters
        // are 7 bytes.
        EXPECT_EQ((q[0].size() + 1) / 3, c.len);
    }
}

TEST_F(CCmdFrames, HeartbeatFlagFollowsTheReader) {
    // With a reader of type 2 the heartbeat's value is 0 instead of the 1 sent without a reader.
    g_nNFCDeviceType = 2;
    Feed(CMDSRV_CENCTRL, kBeat);
    EXPECT_EQ(Drain(CMDSRV_CENCTRL), std::vector<std::string>{"7F 08 AA 7E 05 00 FA 52 00 CE CF"});
}

TEST_F(CCmdFrames, FullRingDropsItsOldestPacket) {
    // Each packet holds its own number, low byte first. Two bytes are needed because the numbers
    // go past 255.
    for (int i = 0; i < CMD_RING_SIZE + 5; ++i) {
        const uint8_t p[2] = {static_cast<uint8_t>(i & 0xFF), static_cast<uint8_t>(i >> 8)};
        PushToSendBuffer(p, 2);
    }
    // One slot stays unused, so a full ring can be told from an empty one and 500 slots hold 499
    // packets.
    EXPECT_EQ(CmdServer_QueuedCount(CMDSRV_APP), CMD_RING_SIZE - 1);
    uint8_t b[8];
    int n = 0;
    ASSERT_EQ(GetFromSendBuffer(b, &n), 1);
    const int first = b[0] | b[1] << 8;
    // The packets 0 to 5 were dropped and 6 to 504 remain. Pushing never fails or blocks; a slow
    // client loses its oldest replies.
    EXPECT_EQ(first, 6);  // 505 pushed, 499 kept: the newest ones
    const std::vector<std::string> all = Drain(CMDSRV_APP);
    EXPECT_EQ(all.back(), "F8 01");  // 504
    EXPECT_EQ(GetFromSendBuffer(b, &n), 0);
}

TEST(CmdUnitCommands, EveryRowOfTheTable) {
    struct CASE {
        uint8_t group, value;
        int query;             // 1: no report is sent
        const char* report;    // bytes 0..6 ("" all zero after 02)
        const char* reply;     // 11 bytes
    };
    const int w = 42;  // 0x2A
    // Volume rows answer the PC's volume, 42 or 0x2A, except mute with its fixed 0x10. For A1 the
    // report carries the value plus one, so 0 goes out as 01 and 5 as 06, while the reply echoes
    // the value even for 9, which has no report. The lock query, value 5, is sent as C2 with 01.
    // An unknown command leaves the report empty but for its 02 and the reply without group or
    // value.
    const std::vector<CASE> cases = {
        {0xA0, 1, 1, "02 00 00 00 00 00 00", "7F 08 AA 7E 05 00 FA A0 2A CE CF"},
        {0xA0, 2, 0, "02 C1 01 00 01 01 01", "7F 08 AA 7E 05 00 FA A0 2A CE CF"},
        {0xA0, 5, 0, "02 C1 01 00 01 01 02", "7F 08 AA 7E 05 00 FA A0 2A CE CF"},
        {0xA0, 3, 0, "02 C1 01 00 01 01 03", "7F 08 AA 7E 05 00 FA A0 10 CE CF"},
        {0xA0, 4, 0, "02 C1 01 00 01 01 04", "7F 08 AA 7E 05 00 FA A0 2A CE CF"},
        {0xA1, 0, 0, "02 C1 01 00 02 01 01", "7F 08 AA 7E 05 00 FA A1 00 CE CF"},
        {0xA1, 1, 0, "02 C1 01 00 02 01 02", "7F 08 AA 7E 05 00 FA A1 01 CE CF"},
        {0xA1, 2, 0, "02 C1 01 00 02 01 03", "7F 08 AA 7E 05 00 FA A1 02 CE CF"},
        {0xA1, 3, 0, "02 C1 01 00 02 01 04", "7F 08 AA 7E 05 00 FA A1 03 CE CF"},
        {0xA1, 4, 0, "02 C1 01 00 02 01 05", "7F 08 AA 7E 05 00 FA A1 04 CE CF"},
        {0xA1, 5, 0, "02 C1 01 00 02 01 06", "7F 08 AA 7E 05 00 FA A1 05 CE CF"},
        {0xA1, 9, 0, "02 00 00 00 00 00 00", "7F 08 AA 7E 05 00 FA A1 09 CE CF"},
        {0xA2, 7, 0, "02 C1 01 00 03 01 01", "7F 08 AA 7E 05 00 FA A2 00 CE CF"},
        {0xA4, 1, 0, "02 C1 01 00 04 01 01", "7F 08 AA 7E 05 00 FA A4 00 CE CF"},
        {0xA4, 2, 0, "02 C1 01 00 04 01 02", "7F 08 AA 7E 05 00 FA A4 00 CE CF"},
        {0xA4, 3, 0, "02 C1 01 00 04 01 03", "7F 08 AA 7E 05 00 FA A4 00 CE CF"},
        {0xA4, 4, 0, "02 C1 01 00 04 01 04", "7F 08 AA 7E 05 00 FA A4 00 CE CF"},
        {0xA4, 5, 0, "02 C2 01 00 04 01 01", "7F 08 AA 7E 05 00 FA A4 00 CE CF"},
        {0xA4, 6, 0, "02 00 00 00 00 00 00", "7F 08 AA 7E 00 00 00 00 00 00 CF"},
        {0xA0, 9, 0, "02 00 00 00 00 00 00", "7F 08 AA 7E 00 00 00 00 00 00 CF"},
        {0x55, 1, 0, "02 00 00 00 00 00 00", "7F 08 AA 7E 00 00 00 00 00 00 CF"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(Hex(&c.group, 1) + " " + std::to_string(c.value));
        // The report buffer starts uninitialised, so the check for zeros below holds only if
        // IM_BuildCommand clears all 64 bytes itself.
        uint8_t r[IM_REPORT_LEN], reply[IM_REPLY_LEN] = {0};
        // Just the volume query returns 1, as the PC's volume answers it alone. The lock status
        // returns 0, because the unit has to be asked.
        EXPECT_EQ(IM_BuildCommand(c.group, c.value, w, r, reply), c.query);
        EXPECT_EQ(Hex(r, 7), c.report);
        for (int i = 7; i < IM_REPORT_LEN; ++i) ASSERT_EQ(r[i], 0) << i;
        EXPECT_EQ(Hex(reply, 11), c.reply);
    }
}

TEST(CmdUnitCommands, ProjectorImageSlotsByName) {
    PROJECTORDEVINFO info;
    memset(&info, 0, sizeof(info));
    info.ucSerialLen = 6;
    info.ucCheckBit = 1; info.ucLenBit = 8; info.ucStopBit = 1;
    // Low byte first: 0x2580 is 9600. The image takes the bytes over in this order.
    info.aucBaudrate[0] = 0x80; info.aucBaudrate[1] = 0x25;
    info.stPowerOn.len = 2; info.stPowerOn.code[0] = 0xAA; info.stPowerOn.code[1] = 0xBB;
    info.stPowerOff.len = 1; info.stPowerOff.code[0] = 0xCC;
    info.stCodeTimeLag.len = 0;
    // A slot is 32 bytes, one for the length and 31 for the code. The 40 is therefore stored as
    // 31; left as it is, the code would run into the next slot.
    info.stECOECO.len = 40;  // longer than a slot: cut to 31
    memset(info.stECOECO.code, 0x11, sizeof(info.stECOECO.code));
    uint8_t gain[32];
    // Each gain byte carries its own index, so a shifted copy would show: index 3 lands at 480 + 3
    // as 0x83 and index 31 at 511 as 0x9F.
    for (int i = 0; i < 32; ++i) gain[i] = static_cast<uint8_t>(0x80 + i);
    uint8_t img[IMCC_CFG_LEN];
    IM_ProjectorImage(info, gain, img);
    EXPECT_EQ(Hex(img, 8), "06 01 08 01 80 25 00 00");
    EXPECT_EQ(Hex(img + 32, 4), "02 AA BB 00");   // PowerOn first
    EXPECT_EQ(Hex(img + 64, 3), "01 CC 00");      // then PowerOff
    EXPECT_EQ(img[256], 31);                      // ECOECO slot 8, cut
    // The last byte of the slot is still code, so all 31 bytes were copied and not just counted.
    EXPECT_EQ(img[256 + 31], 0x11);
    EXPECT_EQ(img[320], 0);                       // a length-0 slot
    // The 128 bytes between the last slot and the gain bytes must be cleared, since img starts
    // uninitialised and the whole image is written to the unit.
    for (int i = 352; i < 480; ++i) ASSERT_EQ(img[i], 0) << i;
    EXPECT_EQ(img[483], 0x83);
    EXPECT_EQ(img[511], 0x9F);
}

TEST(CmdPeers, AllowListTable) {
    struct CASE {
        const char* list;
        const char* addr;
        bool allowed;
    };
    const std::vector<CASE> cases = {
        {"10.1.2.0/24", "10.1.2.77", true},   {"10.1.2.0/24", "10.1.3.1", false},
        {"10.1.2.0/24", "127.0.0.1", false},  {"192.168.5.5, 10.0.0.0/8", "192.168.5.5", true},
        {"192.168.5.5 10.0.0.0/8", "10.200.1.1", true}, {"192.168.5.5", "192.168.5.6", false},
        {"bogus, 1.2.3.4/33, 0.0.0.0/0", "8.8.8.8", true},
        {"", "127.0.0.1", true},               {"", "127.9.9.9", true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " " + c.addr);
        CmdServer_SetAllowPeers(c.list);
        in_addr a{};
        ASSERT_EQ(inet_pton(AF_INET, c.addr, &a), 1);
        // The address is passed in host byte order, while inet_pton delivers network order.
        EXPECT_EQ(CmdServer_PeerAllowed(ntohl(a.s_addr)), c.allowed);
    }
    // The list is global, so the empty one is put back for the tests that follow.
    CmdServer_SetAllowPeers("");
}

TEST(DeviceAnnounceTest, ThreeSendersTable) {
    struct CASE {
        const char* name;
        int sender, state;
        const char* model;
        const char* bytes20to35;
    };
    // Byte 20 is the flag and the model name starts at byte 24. The flag is 0 for the unit, for a
    // reader in state 2 and for a panel in state 1, so the same state 1 gives 1 for a reader and 0
    // for a panel.
    const std::vector<CASE> cases = {
        {"unit", ANNOUNCER_IMCC, 0, ANNOUNCE_MODEL_IM, "00 00 00 00 5A 55 54 2D 76 62 33 38 00 00 00 00"},
        {"reader with projector control", ANNOUNCER_NFC, 2, ANNOUNCE_MODEL_IM,
         "00 00 00 00 5A 55 54 2D 76 62 33 38 00 00 00 00"},
        {"plain reader", ANNOUNCER_NFC, 1, ANNOUNCE_MODEL_IM, "01 00 00 00 5A 55 54 2D 76 62 33 38 00 00 00 00"},
        {"connected panel", ANNOUNCER_PANEL, 1, ANNOUNCE_MODEL_PANEL,
         "00 00 00 00 6B 6F 6C 74 61 2D 76 65 78 00 00 00"},
        {"panel not connected", ANNOUNCER_PANEL, 0, ANNOUNCE_MODEL_PANEL,
         "01 00 00 00 6B 6F 6C 74 61 2D 76 65 78 00 00 00"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Not initialised, so the zero checks below also prove that the builder clears what it
        // does not fill.
        uint8_t d[ANNOUNCE_LEN];
        DeviceAnnounce_Build(d, DeviceAnnounce_Flag(c.sender, c.state), c.model, CMD_APP_PORT);
        EXPECT_EQ(Hex(d, 20), "74 65 73 73 64 65 76 69 63 65 00 00 00 00 00 00 00 00 00 00");
        EXPECT_EQ(Hex(d + 20, 16), c.bytes20to35);
        for (int i = 36; i < 60; ++i) ASSERT_EQ(d[i], 0) << i;
        // 0x2127 is 8487, stored low byte first.
        EXPECT_EQ(Hex(d + 60, 4), "27 21 00 00");  // 8487 in every sender's datagram
    }
}

TEST(DeviceAnnounceTest, DestinationOverrideOnlyOnLoopback) {
    struct CASE {
        const char* env;
        const char* addr;
        int port;
    };
    const std::vector<CASE> cases = {
        {nullptr, "239.255.255.250", 8999}, {"127.0.0.1:40001", "127.0.0.1", 40001},
        {"127.8.9.10:5", "127.8.9.10", 5},  {"10.0.0.1:40001", "239.255.255.250", 8999},
        {"239.1.1.1:9", "239.255.255.250", 8999}, {"127.0.0.1", "239.255.255.250", 8999},
        {"127.0.0.1:0", "239.255.255.250", 8999}, {"127.0.0.1:70000", "239.255.255.250", 8999},
        {"localhost:4000", "239.255.255.250", 8999},
    };
    for (const CASE& c : cases) {
        // A null pointer can't be made into a trace message, so the unset case gets its own text.
        SCOPED_TRACE(c.env ? c.env : "(unset)");
        if (c.env) setenv("TOUCHHUB_ANNOUNCE_ADDR", c.env, 1);
        else unsetenv("TOUCHHUB_ANNOUNCE_ADDR");
        // The variable is changed between rows, so the destination has to be worked out anew at
        // each call.
        const sockaddr_in a = DeviceAnnounce_Destination();
        char t[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &a.sin_addr, t, sizeof(t));
        EXPECT_STREQ(t, c.addr);
        EXPECT_EQ(ntohs(a.sin_port), c.port);
    }
    // Left set, it would redirect the announcements of later tests in the same process.
    unsetenv("TOUCHHUB_ANNOUNCE_ADDR");
}

TEST(DeviceAnnounceTest, PacerEvery2000Ms) {
    CAnnouncePacer p(1000);
    EXPECT_FALSE(p.Due(1000));
    EXPECT_FALSE(p.Due(2999));
    EXPECT_TRUE(p.Due(3000));
    EXPECT_FALSE(p.Due(4999));
    // The next period counts from the moment Due said yes, not from a fixed grid. After the late
    // yes at 5001 the next one falls at 7001, so 7000 is still too early. A long delay therefore
    // brings no burst of announcements to catch up.
    EXPECT_TRUE(p.Due(5001));
    EXPECT_FALSE(p.Due(7000));
    EXPECT_TRUE(p.Due(7001));
}
