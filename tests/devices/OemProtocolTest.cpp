// OEM frame commands and flash records against byte fixtures: the handshake
// and its retries, the work-mode limit of 10000 ms, flash reads (short and
// wrong replies), flash states, the touch-mode answer, the hotkey,
// calibration and auto-calibration records, and the serial-number text.
#include "devices/HidCommands.h"
#include "devices/HidScan.h"
#include "devices/OemFlash.h"
#include "devices/OemHid.h"
#include "pipeline/PubUtil.h"
#include "tests/devices/OemFixture.h"

#include <cstring>
#include <memory>

namespace {
// Runs OEM commands against the scripted HID collection: a test queues reports or sets a
// responder, calls a command on dev, then checks the result, the bytes written, the number of
// reads and the time gone by. An empty read advances the fake clock by its wait, so a command's
// time limit can be measured without waiting for it. Table tests call TearDown and SetUp by hand
// between rows. COemRecords builds on this with a flash map and zeroed board and key tables, to
// check the layout of the records and the order in which they are written and read.
class COemCommand : public ::testing::Test {
protected:
    // The clock and the scripted backend must be in place before OpenHID, which finds the
    // collection through that backend. Reset drops reports, writes and the responder of an earlier
    // row, so a test sets its responder after this call.
    void SetUp() override {
        clock.Set(500000);
        Plat_SetClock(&clock);
        hid.Reset();
        Plat_SetHid(&hid);
        HID_ResetDevTables();
        ASSERT_GT(dev.OpenHID(COemScriptHid::kPath, HIDKIND_BOARD), 0);
    }
    // The device is closed while its backend is still installed. A test that calls this by hand
    // must call SetUp again, since the framework runs TearDown once more at the end.
    void TearDown() override {
        dev.CloseHID();
        Plat_SetHid(nullptr);
        Plat_SetClock(nullptr);
        HID_ResetDevTables();
    }
    // Answers each write with the given replies, in turn (then nothing).
    void Replies(std::vector<std::vector<BYTES>> perWrite) {
        // The list sits behind a shared pointer because a std::function may be copied, and copies
        // must go on using up the same replies. Replies replaces the responder but leaves reports
        // already queued where they are.
        auto left = std::make_shared<std::deque<std::vector<BYTES>>>(perWrite.begin(), perWrite.end());
        hid.Respond([left](const BYTES&) {
            if (left->empty()) return std::vector<BYTES>{};
            std::vector<BYTES> a = left->front();
            left->pop_front();
            return a;
        });
    }
    int64_t Now() { return clock.MonotonicMs(); }
    // The order of these members matters: hid takes the clock's address, and destruction runs
    // backwards, so dev goes before the backend it was opened on.
    CFakeClock clock;
    COemScriptHid hid{&clock};
    HIDDevice dev;
};
}  // namespace

TEST_F(COemCommand, HandShakeTable) {
    // The handshake copies from the param byte of the A1 report on, not from its data bytes, so
    // the 0x41 given here as param is the first byte the caller gets.
    const BYTES hb = OemReport(0xA5, 0x01), a1 = OemReport(0xA1, 0x41, {0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 1, 2});
    struct CASE {
        const char* name;
        std::vector<BYTES> queued;  // waiting before the answer
        bool answer;
        int len;
        int result, reads;
    } cases[] = {
        {"answered at once", {}, true, 10, 0, 1},
        {"two stray reports first", {hb, hb}, true, 10, 0, 3},
        {"four stray reports first", {hb, hb, hb, hb}, true, 10, 0, 5},
        {"five stray reports: given up", {hb, hb, hb, hb, hb}, true, 10, 1, 5},
        {"no answer: a read that times out ends it", {}, false, 10, 1, 1},
        {"length below 8 refused", {}, true, 7, 1, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // A new round gives the row an empty queue and a read count of zero; without it the unread
        // answer of the "given up" row would be taken by the next handshake.
        TearDown();
        SetUp();
        for (const BYTES& q : c.queued) hid.Queue(q);
        // The answer is appended behind the reports already queued. With four strays it is the
        // fifth report read and still counts; with five strays the five reads are used up and it
        // stays in the queue.
        hid.Respond([&c, &a1](const BYTES& q) {
            return c.answer && q[1] == 0xA0 ? std::vector<BYTES>{a1} : std::vector<BYTES>{};
        });
        uint8_t out[16] = {0};
        const int64_t t0 = Now();
        EXPECT_EQ(OEM_HandShake(&dev, out, c.len), c.result);
        EXPECT_EQ(hid.Reads(), c.reads);
        if (c.reads > 0) {
            // A read that finds a report does not move the scripted clock, so in the answered rows
            // the 60 ms per read must come from the handshake's own waiting.
            EXPECT_GE(Now() - t0, 60 * c.reads);
        }
        if (c.result == 0) {
            EXPECT_EQ(BYTES(out, out + 10), BYTES({0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 1, 2}));
            ASSERT_EQ(hid.Writes().size(), 1u);
            EXPECT_EQ(hid.Writes()[0], OemReport(0xA0, 0));  // FE A0 and 62 zero bytes
        }
    }
}

// Reports are read in queue order, so the heartbeat and the confirmation for mode 1 come before
// the one for mode 2. Both must be skipped without ending the wait.
TEST_F(COemCommand, WorkModeWaitsUpTo10000ms) {
    // confirmed after two other reports
    hid.Queue(OemReport(0xA5, 0));
    hid.Queue(OemReport(0xA3, 1));  // another mode's confirmation does not count
    Replies({{OemReport(0xA3, 2)}});
    EXPECT_EQ(OEM_SetWorkMode(&dev, 2), 0);
    EXPECT_EQ(hid.Writes().back(), OemReport(0xA2, 2));
    // never confirmed: fails once 10000 ms have passed, not before
    Replies({});
    const int64_t t0 = Now();
    EXPECT_EQ(OEM_SetWorkMode(&dev, 1), 1);
    EXPECT_GE(Now() - t0, 10000);
    // The 200 ms above the limit leave room for a last wait that begins just before the 10000 ms
    // are over.
    EXPECT_LT(Now() - t0, 10200);
    EXPECT_EQ(OEM_SetWorkMode(nullptr, 1), 1);
}

TEST_F(COemCommand, FlashReadTable) {
    BYTES data(61);
    // The bytes run from 1 to 61, so a copy shifted by one place would show.
    for (int i = 0; i < 61; ++i) data[i] = static_cast<uint8_t>(i + 1);
    BYTES shortReply = OemReport(0xB3, 0x22, data);
    // Opcode and block are right and just the last data byte is missing, so the length alone makes
    // this reply fail.
    shortReply.resize(63);
    struct CASE {
        const char* name;
        std::vector<BYTES> answer;
        int result;
    } cases[] = {
        {"block answered", {OemReport(0xB3, 0x22, data)}, 0},
        {"reply under 64 bytes", {shortReply}, 1},
        {"another block", {OemReport(0xB3, 0x23, data)}, 1},
        {"another opcode", {OemReport(0xB1, 0x22, data)}, 1},
        {"not led by FE", {BYTES(64, 0x01)}, 1},
        {"no reply", {}, 1},
    };
    // The rows share one open device with no reset between them, so a reply left unread would
    // still be queued for the next row.
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        Replies({c.answer});
        uint8_t out[61];
        // 0xEE does not occur in the expected data, so a successful read has to fill the whole of
        // the 61 bytes.
        memset(out, 0xEE, sizeof(out));
        EXPECT_EQ(OEM_Read(&dev, 0x22, out), c.result);
        EXPECT_EQ(hid.Writes().back(), OemReport(0xB2, 0x22));
        if (c.result == 0) {
            EXPECT_EQ(BYTES(out, out + 61), data);
        }
    }
}

// The confirmation carries a status in the byte after the block number, and 0 means written. A
// status of 1 does not end the wait: the write goes on looking for a zero status and fails after
// 10000 ms.
TEST_F(COemCommand, FlashWriteNeedsTheZeroStatus) {
    const BYTES data(61, 0x5A);
    Replies({{OemReport(0xB1, 0x25, {0})}});
    EXPECT_EQ(OEM_Write(&dev, 0x25, data.data()), 0);
    EXPECT_EQ(hid.Writes().back(), OemReport(0xB0, 0x25, data));
    Replies({{OemReport(0xB1, 0x25, {1})}});  // the frame refused it
    const int64_t t0 = Now();
    EXPECT_EQ(OEM_Write(&dev, 0x25, data.data()), 1);
    EXPECT_GE(Now() - t0, 10000);
}

// The state is judged from block 0x10: FF bytes mean uninitialised, the VXOHID text means
// initialised, and no reply is a read failure. The responder holds a pointer to the map, so blocks
// set later are seen by the next read.
TEST_F(COemCommand, FlashStatesAndTouchMode) {
    std::map<uint8_t, BYTES> blocks;
    hid.Respond(OemConfirmAll(&blocks));
    EXPECT_EQ(OEM_GetFlashState(&dev), OEM_FLASH_UNINIT);  // erased: FF
    blocks[0x10] = BYTES{'V', 'X', 'O', 'H', 'I', 'D'};
    blocks[0x10].resize(61, 0);
    EXPECT_EQ(OEM_GetFlashState(&dev), OEM_FLASH_OK);
    Replies({});
    EXPECT_EQ(OEM_GetFlashState(&dev), OEM_FLASH_READFAIL);

    // One list for each of three writes: a direct answer, an answer behind a heartbeat, and none.
    // The param of the A7 report is the return value, and silence gives 1.
    Replies({{OemReport(0xA7, 0)}, {OemReport(0xA5, 0), OemReport(0xA7, 3)}, {}});
    EXPECT_EQ(OEM_SwitchTouchMode(&dev), 0);
    EXPECT_EQ(hid.Writes().back(), OemReport(0xA6, 0));
    EXPECT_EQ(OEM_SwitchTouchMode(&dev), 3);
    EXPECT_EQ(OEM_SwitchTouchMode(&dev), 1);
    // The replies are used up by now, so the heartbeat succeeds without an answer.
    EXPECT_EQ(OEM_SendHeartBeat(&dev), 0);
    EXPECT_EQ(hid.Writes().back(), OemReport(0xA4, 0));
}

// ---------------------------------------------------------------- flash records

namespace {
class COemRecords : public COemCommand {
protected:
    void SetUp() override {
        COemCommand::SetUp();
        hid.Respond(OemConfirmAll(&blocks));
        b.reset(new BOARDINFO);
        k.reset(new KEYINFO);
        memset(b.get(), 0, sizeof(BOARDINFO));
        memset(k.get(), 0, sizeof(KEYINFO));
        // With board type 8 a burn also writes keys, calibration and auto-calibration, which the
        // burn test below relies on.
        b->nBoardType = 8;
    }
    // The data bytes of every write to a block, in order.
    std::vector<BYTES> WritesOf(uint8_t block) {
        std::vector<BYTES> v;
        for (const BYTES& w : hid.Writes())
            if (w[1] == 0xB0 && w[2] == block) v.emplace_back(w.begin() + 3, w.end());
        return v;
    }
    // X0 is the larger x but Y0 the smaller y, so a record is right only if the two axes are
    // sorted separately. nSeqNo starts at 1, while the number in the record starts at 0.
    void Keys(int n) {
        k->nTotalNum = n;
        for (int j = 0; j < n; ++j) {
            k->nSeqNo[j] = j + 1;
            k->X0[j] = 300 + j;
            k->X1[j] = 100;
            k->Y0[j] = 50;
            k->Y1[j] = 0x1234;
            k->K0[j] = 0x11;
            k->K1[j] = 0x22;
            k->K3[j] = 0x33;
        }
    }
    // Answers to block reads come from this map. Writes are confirmed but not stored in it, so a
    // test that reads back must put the block here itself.
    std::map<uint8_t, BYTES> blocks;
    std::unique_ptr<BOARDINFO> b;
    std::unique_ptr<KEYINFO> k;
};

// Pads the given bytes with zeros to the 61 data bytes of a report; the head must not be longer
// than that.
BYTES Data(std::initializer_list<int> head) {
    BYTES d(61, 0);
    size_t i = 0;
    for (int v : head) d[i++] = static_cast<uint8_t>(v);
    return d;
}
}  // namespace

TEST_F(COemRecords, HotkeyRecordsAndTheirLimit) {
    Keys(2);
    ASSERT_EQ(OEM_SetHotkeyInfo(&dev, k.get(), b.get()), 0);
    const auto w = WritesOf(0x24);
    ASSERT_EQ(w.size(), 2u);
    // number, smaller x 100, smaller y 50, larger x 300, larger y 0x1234, codes, total
    EXPECT_EQ(w[0], Data({0, 100, 0, 50, 0, 0x2C, 0x01, 0x34, 0x12, 0x11, 0x22, 0x33, 2}));
    EXPECT_EQ(w[1][0], 1);
    // The second key's larger x is 301, or 0x012D, and its low byte comes first.
    EXPECT_EQ(w[1][5], 0x2D);

    // Up to 30 keys are written in full. With 31 the first 30 records go out before the call
    // fails, so a failure does not mean that the flash is unchanged.
    struct CASE {
        int keys, result, records;
    } cases[] = {{0, 0, 1}, {29, 0, 29}, {30, 0, 30}, {31, 1, 30}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.keys);
        TearDown();
        SetUp();
        Keys(c.keys);
        EXPECT_EQ(OEM_SetHotkeyInfo(&dev, k.get(), b.get()), c.result);
        const auto v = WritesOf(0x24);
        EXPECT_EQ(static_cast<int>(v.size()), c.records);
        if (c.keys == 0) {
            EXPECT_EQ(v[0], BYTES(61, 0));  // the empty table's zero record
        }
    }
    // an empty table whose zero record is not confirmed fails
    TearDown();
    // SetUp brings back the confirming responder and an empty key table, so Replies has to come
    // after it.
    SetUp();
    Replies({});
    EXPECT_EQ(OEM_SetHotkeyInfo(&dev, k.get(), b.get()), 1);
}

TEST_F(COemRecords, DriverHotkeyRecordsPerStrip) {
    Keys(0);
    k->nTotalNum = 3;
    k->nLeftNum = 2;
    k->nRightNum = 1;
    // A strip takes 50 slots in the key table, so slot 50 is the first key of the right strip.
    // Record numbers run on across strips: slot 50 becomes record 2, with strip number 1 and
    // larger x 60.
    const int slots[3] = {0, 1, 50};
    for (int s : slots) {
        k->X0[s] = 10 + s;
        k->Y0[s] = 20;
        k->X1[s] = 5;
        k->Y1[s] = 40;
    }
    ASSERT_EQ(OEM_SetDriverHotkeyInfo(&dev, k.get(), b.get()), 0);
    const auto w = WritesOf(0x27);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0], Data({0, 5, 0, 20, 0, 10, 0, 40, 0, 0, 3}));
    EXPECT_EQ(w[1], Data({1, 5, 0, 20, 0, 11, 0, 40, 0, 0, 3}));
    EXPECT_EQ(w[2], Data({2, 5, 0, 20, 0, 60, 0, 40, 0, 1, 3}));
    // a strip of more than 50 keys would read past its strip: refused, nothing written
    TearDown();
    SetUp();
    // The other counts are zero after SetUp, so this one count causes the refusal.
    k->nBottomNum = 51;
    EXPECT_EQ(OEM_SetDriverHotkeyInfo(&dev, k.get(), b.get()), 1);
    EXPECT_TRUE(WritesOf(0x27).empty());
}

// A strip takes 12 bytes, starting at byte 1: sorted corners, three key codes and a closing 2.
// Left fills bytes 1 to 12 and bottom 25 to 36. The strip between them has no coordinates, so
// bytes 13 to 24 stay zero and codes 4, 5 and 6 are not written.
TEST_F(COemRecords, SpecialStripRecord) {
    b->nHotLX0 = 0x0102; b->nHotLY0 = 4; b->nHotLX1 = 2; b->nHotLY1 = 8;
    b->nHotBX0 = 0; b->nHotBY0 = 1; b->nHotBX1 = 7; b->nHotBY1 = 0;  // present: a larger x
    const uint8_t codes[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    memcpy(b->aucSpecialKey, codes, 9);
    ASSERT_EQ(OEM_SetSpecialHotkeyInfo(&dev, b.get()), 0);
    const auto w = WritesOf(0x24);
    ASSERT_EQ(w.size(), 1u);
    BYTES expect(61, 0);
    const BYTES left = {2, 0, 4, 0, 0x02, 0x01, 8, 0, 1, 2, 3, 2};
    const BYTES bottom = {0, 0, 0, 0, 7, 0, 1, 0, 7, 8, 9, 2};
    std::copy(left.begin(), left.end(), expect.begin() + 1);
    std::copy(bottom.begin(), bottom.end(), expect.begin() + 25);
    EXPECT_EQ(w[0], expect);
}

TEST_F(COemRecords, CalibrationAndAutoCalibrationLayouts) {
    CALPOINT P[15];
    // Calibration points are stored high byte first from byte 1 on, four bytes a point, so 15
    // points end exactly at byte 60. Point 14 starts at 1 + 14 * 4 = 57 and reads 10 0E 20 1C.
    for (int i = 0; i < 15; ++i) P[i] = {0x1000 + i, 0x2000 + 2 * i};
    ASSERT_EQ(OEM_SetCalibrateInfo(&dev, P), 0);
    const BYTES cal = WritesOf(0x25).at(0);
    EXPECT_EQ(BYTES(cal.begin(), cal.begin() + 9), BYTES({0, 0x10, 0x00, 0x20, 0x00, 0x10, 0x01, 0x20, 0x02}));
    EXPECT_EQ(BYTES(cal.begin() + 57, cal.end()), BYTES({0x10, 0x0E, 0x20, 0x1C}));
    // read back through the reader
    blocks[0x25] = cal;
    CALPOINT R[15];
    ASSERT_EQ(OEM_GetCalibrateInfo(&dev, R), 0);
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(R[i].x == P[i].x && R[i].y == P[i].y) << i;

    // 0x26: kx, xoffset, ky, yoffset, each 16-bit little-endian
    b->nNoDriverKx = 0x0102;
    b->nNoDriverXOff = 0x0304;
    b->nNoDriverKy = 0x0506;
    b->nNoDriverYOff = 0x0708;
    ASSERT_EQ(OEM_SetAutoCaliInfo(&dev, b.get()), 0);
    EXPECT_EQ(WritesOf(0x26).at(0), Data({0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0x08, 0x07}));
    // Cut to 16 bits these would become 65535 and 0, so the range has to be checked before the
    // block is written.
    for (int bad : {-1, 65536}) {
        b->nNoDriverYOff = bad;
        EXPECT_EQ(OEM_SetAutoCaliInfo(&dev, b.get()), 1) << bad;
    }
    EXPECT_EQ(WritesOf(0x26).size(), 1u);  // nothing written wrapped
}

TEST_F(COemRecords, FlashInfoReadAndSerialNumberText) {
    auto text = [](const char* s, size_t at = 0) {
        BYTES d(61, 0);
        memcpy(d.data() + at, s, strlen(s));
        return d;
    };
    BYTES sub = text("12661 TOUCH");
    const BYTES bom = text("BOM-0001");
    // The sub type takes 11 characters and its zero byte; the BOM number starts at byte 12 of the
    // same block.
    std::copy(bom.begin(), bom.begin() + 8, sub.begin() + 12);
    blocks[0x20] = sub;
    blocks[0x22] = Data({3, 4, 5, 6, 7, 30, 40, 8, 9});
    blocks[0x23] = Data({10, 1, 2});
    blocks[0x24] = Data({});
    blocks[0x26] = Data({1, 0, 2, 0, 3, 0, 4, 0});
    // The serial text ends at a zero byte or at the FF of erased flash. ABCD followed directly by
    // FF comes out as ABC, and a block without any end is cut to the field. The connection's text
    // puts the number from the sub type in front.
    struct CASE {
        BYTES sn;
        const char* text;
        const char* connSN;
    } cases[] = {
        {[] { BYTES d(61, 0xFF); memcpy(d.data(), "S001", 4); d[4] = 0; return d; }(), "S001", "12661-S001"},
        {[] { BYTES d(61, 0xFF); memcpy(d.data(), "ABCD", 4); return d; }(), "ABC", "12661-ABC"},
        {[] { BYTES d(61, 'Z'); return d; }(), "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ", "12661-ZZZZZZZZZZZZZZZZZZZZZZZ"},
        {BYTES(61, 0xFF), "", "12661-"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        blocks[0x21] = c.sn;
        memset(b.get(), 0, sizeof(BOARDINFO));
        ASSERT_EQ(OEM_GetFlashInfo(&dev, b.get(), k.get()), 0);
        EXPECT_STREQ(b->acSubType, "12661 TOUCH");
        EXPECT_STREQ(b->acBomNo, "BOM-0001");
        // The length is bounded because the text is not taken to have a zero byte within its 30
        // bytes.
        EXPECT_EQ(std::string(b->szSerialNum, strnlen(b->szSerialNum, 30)), c.text);
        EXPECT_EQ(b->nExpressKey, 3);
        EXPECT_EQ(b->nBottomHotkeyNum, 6);
        EXPECT_EQ(b->nHotkeyInterval, 8);
        EXPECT_EQ(b->aucParm[0], 10);
        EXPECT_EQ(b->nParmNum, 10);
        CONNECTINFO ci;
        HOTKEYINFO h;
        memset(&ci, 0, sizeof(ci));
        memset(&h, 0, sizeof(h));
        OEM_FlashInfoToBoardInfo(b.get(), &ci, &h);
        EXPECT_EQ(ci.subType, 12661);
        EXPECT_STREQ(ci.SN, c.connSN);
        // The BOM number shares the SN array from byte 30 on, so the joined serial text has to end
        // before it.
        EXPECT_STREQ(ci.SN + 30, "BOM-0001");
        EXPECT_EQ(h.CheckKey, 1);
    }
    // the blocks are read in their order; a failing one ends the read
    std::vector<int> order;
    for (const BYTES& w : hid.Writes())
        if (w[1] == 0xB2 && order.size() < 6) order.push_back(w[2]);
    EXPECT_EQ(order, std::vector<int>({0x20, 0x21, 0x22, 0x23, 0x24, 0x26}));
    // Just the first block gets a reply, so the read fails at the second one, 0x21.
    Replies({{OemReport(0xB3, 0x20, sub)}});
    EXPECT_EQ(OEM_GetFlashInfo(&dev, b.get(), k.get()), 1);
}

TEST_F(COemRecords, BurnWithSpecialStripsGoesOnAfterAFailedZeroCalibration) {
    HidScan_Reset();
    ASSERT_EQ(HID_ScanDevToList(), 1);
    b->nSpecialKey = 1;
    b->nHotLX0 = 5;
    b->nHotLX1 = 9;
    b->nLeftHotkeyNum = 2;
    auto confirm = OemConfirmAll(&blocks);
    hid.Respond([confirm](const BYTES& q) {
        // Status 1 lets the write of the zero calibration run into its time limit. The burn still
        // returns 0 and goes on with 0x26 and the closing 0xF1.
        if (q[1] == 0xB0 && q[2] == 0x25) return std::vector<BYTES>{OemReport(0xB1, 0x25, {1})};  // refused
        return confirm(q);
    });
    dev.CloseHID();  // the burn opens the frame itself
    EXPECT_EQ(OEM_SetFlashInfo(b.get(), k.get()), 0);
    std::vector<int> order;
    for (const BYTES& w : hid.Writes())
        if (w[1] == 0xB0) order.push_back(w[2]);
    // With nSpecialKey set, one 0x24 record holds the strips, and no 0x27 records are written as
    // the key table is empty.
    EXPECT_EQ(order, std::vector<int>({0xF0, 0x10, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0xF1}));
    // Takes the scripted frame out of the device list, which outlives this test.
    HidScan_Reset();
}
