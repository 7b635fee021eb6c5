// Flash information blocks: the connect-time readers per board type, the
// calibration blocks, the block writers, and the conversion into the board's
// connection and hotkey records.
#include "devices/flash/HidFlashInfo.h"
#include "devices/HidCommands.h"
#include "devices/HidFlash.h"
#include "devices/HidScan.h"
#include "devices/NewTouchHid.h"
#include "platform/Clock.h"
#include "platform/HidSim.h"
#include "tools/boardsim/BoardSimHid.h"

#include <gtest/gtest.h>
#include <cstring>
#include <set>

using boardsim::BOARDDESC;
using boardsim::CSimHidBoard;

namespace {
// Runs the flash block readers and writers against a simulated HID board, and the conversion into
// connection and hotkey records on hand-filled data. A CRig plugs one board, opens it and keeps
// the report length; a test then calls the HID_ functions on its device and checks the filled
// records, the stored blocks and the reports the host sent. The rig gives the platform pointers to
// its own clock and backend and clears them when it goes, so two rigs must not live at once; the
// tests keep each in its own block or loop pass.
class CRig {
public:
    // Clock and backend are installed before the plug and the open, which work through them.
    // OpenHID gives the report length, which must be positive for an open board. A constructor
    // cannot use ASSERT, so the checks are EXPECT.
    explicit CRig(BOARDDESC d) : board(d, "fi") {
        Plat_SetClock(&clock);
        Plat_SetHid(&sim);
        HID_ResetDevTables();
        EXPECT_EQ(board.Plug(sim), 0);
        len = dev.OpenHID(board.Path().c_str(), HIDKIND_BOARD);
        EXPECT_GT(len, 0);
    }
    explicit CRig(const char* family) : CRig(*boardsim::FindFamily(family)) {}
    ~CRig() {
        dev.CloseHID();
        board.Unplug();
        Plat_SetHid(nullptr);
        Plat_SetClock(nullptr);
        HID_ResetDevTables();
    }
    // Blocks the host asked for with 02 F2, in order.
    std::vector<int> ReadBlocks() {
        std::vector<int> v;
        for (const auto& r : board.Engine().HostReports())
            if (r.size() >= 3 && r[0] == 0x02 && r[1] == 0xF2) v.push_back(r[2]);
        return v;
    }
    CFakeClock clock{5000};
    CHidSimBackend sim;
    CSimHidBoard board;
    HIDDevice dev;
    int len = 0;
};

// An IR board that does not have the flash block commands at all, unlike irhid-blank, which has
// them but holds no information yet.
BOARDDESC NoFlash() {
    BOARDDESC d = *boardsim::FindFamily("irhid");
    d.flashBlocks = false;
    return d;
}
}  // namespace

// The states told apart are 5 for written blocks, 4 for blank ones, 2 for a board without blocks
// and 1 for a board that does not answer the 02 F2 read. A missing answer must not be taken for a
// board without blocks.
TEST(FlashInfo, FlashStates) {
    {
        CRig rig("irhid");
        EXPECT_EQ(HID_GetFlashState(&rig.dev, 0, rig.len), 5);
    }
    {
        CRig rig("irhid-blank");
        EXPECT_EQ(HID_GetFlashState(&rig.dev, 0, rig.len), 4);
    }
    {
        CRig rig(NoFlash());
        EXPECT_EQ(HID_GetFlashState(&rig.dev, 0, rig.len), 2);
    }
    {
        CRig rig("irhid");
        rig.board.Engine().AddFault(boardsim::FAULTRULE{0x02, 0xF2, -1, boardsim::Fault::NoAnswer, 0, 0, -1});
        EXPECT_EQ(HID_GetFlashState(&rig.dev, 0, rig.len), 1);
    }
}

TEST(FlashInfo, IrBoardInformationFromItsBlocks) {
    CRig rig("irhid");
    BOARDINFO b;
    memset(&b, 0, sizeof(b));
    // The board type must be set before the call, because it decides which blocks are read.
    b.nBoardType = 0;
    KEYINFO k;
    memset(&k, 0, sizeof(k));
    ASSERT_EQ(HID_GetFlashInfo(&rig.dev, &b, &k), 0);
    EXPECT_STREQ(b.acSubType, "12950 IRSIM");
    EXPECT_STREQ(b.acBomNo, "BOM-SIM-IR-0001");
    EXPECT_STREQ(b.szSerialNum, "SIMIR0001");
    EXPECT_EQ(b.nExpressKey, 2);
    EXPECT_EQ(b.nLeftHotkeyNum, 12);
    EXPECT_EQ(b.nRightHotkeyNum, 12);
    EXPECT_EQ(b.nBottomHotkeyNum, 0);
    EXPECT_EQ(b.nHotkeyWidth, 30);
    EXPECT_EQ(b.nHotkeyHeight, 50);
    EXPECT_EQ(b.nHotkeyInterval, 10);
    EXPECT_EQ(b.nParmNum, 15);  // IR boards: always 15
    EXPECT_EQ(b.aucParm[0], 2);
    EXPECT_EQ(b.nScrX0, IRHID_RAW_ORIGIN);
    // The right edge is inclusive: origin plus span, less one.
    EXPECT_EQ(b.nScrX1, IRHID_RAW_ORIGIN + IRHID_RAW_SPAN - 1);
    EXPECT_EQ(rig.ReadBlocks(), (std::vector<int>{0x21, 0x22, 0x23, 0x24, 0x30, 0x31, 0x32}));
}

TEST(FlashInfo, BlocksReadPerBoardType) {
    struct CASE {
        int type;
        std::vector<int> blocks;
    };
    // Blocks 0x21 to 0x23 come first for every type here and type 14 stops there. Type 7 reads
    // 0x35 in place of 0x24, and only types 8 and 13 go on to 0x25. The order is checked as well
    // as the set.
    const CASE cases[] = {
        {1, {0x21, 0x22, 0x23, 0x24, 0x30}},
        {7, {0x21, 0x22, 0x23, 0x35, 0x30, 0x31, 0x32, 0x33}},
        {8, {0x21, 0x22, 0x23, 0x24, 0x30, 0x31, 0x32, 0x25}},
        {11, {0x21, 0x22, 0x23, 0x24, 0x30, 0x31, 0x32, 0x33}},
        {13, {0x21, 0x22, 0x23, 0x24, 0x30, 0x31, 0x32, 0x44, 0x25}},
        {14, {0x21, 0x22, 0x23}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.type);
        BOARDDESC d = *boardsim::FindFamily("wb-em64");
        d.flashImage = boardsim::IrHidFlashBlocks("EM0001", 0);
        // Adds the blocks that only some types read, so that no case fails for want of a block.
        // Their bytes are all 1, so a two-byte sleep time from 0x25 reads as 0x0101, which is 257.
        for (int blk : {0x25, 0x33, 0x35, 0x44}) d.flashImage[static_cast<uint8_t>(blk)] = std::vector<uint8_t>(60, 1);
        CRig rig(d);
        BOARDINFO b;
        memset(&b, 0, sizeof(b));
        b.nBoardType = c.type;
        KEYINFO k;
        memset(&k, 0, sizeof(k));
        ASSERT_EQ(HID_GetFlashInfo(&rig.dev, &b, &k), 0);
        EXPECT_EQ(rig.ReadBlocks(), c.blocks);
        if (c.type == 13) { EXPECT_EQ(g_anSideIncr[0], 6); }
        if (c.type == 8) { EXPECT_EQ(g_anFlashSleepTime[0], 0x0101); }
    }
}

// The sleep times a multi-touch frame holds become the ones the settings
// window shows, except while the window's own write still waits for a thread.
TEST(FlashInfo, SleepTimesReadAtConnectAreSharedUnlessAWriteWaits) {
    // Only 1 counts as a waiting write. With 0 or -1 the preset 10, 20, 30 give way to the board's
    // 300, 600, 1800.
    const struct { int pending; int shown[3]; } cases[] = {{0, {300, 600, 1800}}, {-1, {300, 600, 1800}},
                                                           {1, {10, 20, 30}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pending);
        CRig rig("irmult");  // block 0x25: 300, 600, 1800
        g_anSleepIntervalValue[0] = 10;
        g_anSleepIntervalValue[1] = 20;
        g_anSleepIntervalValue[2] = 30;
        g_nSleepIntervalReq = c.pending;
        BOARDINFO b;
        memset(&b, 0, sizeof(b));
        b.nBoardType = 8;
        KEYINFO k;
        memset(&k, 0, sizeof(k));
        ASSERT_EQ(HID_GetFlashInfo(&rig.dev, &b, &k), 0);
        // The times from the flash are kept in g_anFlashSleepTime in every case; only the values
        // shown in the window depend on the request.
        EXPECT_EQ(g_anFlashSleepTime[2], 1800);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(g_anSleepIntervalValue[i].load(), c.shown[i]) << i;
    }
    // The rig does not reset these globals, so they are put back for the tests that follow.
    g_nSleepIntervalReq = 0;
    for (auto& v : g_anSleepIntervalValue) v = 0;
}

TEST(FlashInfo, SerialNumberEndsBeforeTheErasedMark) {
    struct CASE {
        std::vector<uint8_t> block;
        const char* sn;
    };
    std::vector<uint8_t> four = {'W', 'X', 'Y', 'Z', 0xFF};
    std::vector<uint8_t> erased(60, 0xFF);
    // In the first block the mark stands at index 4 and the expected text is WXY: the character
    // right before the mark is not taken. A fully erased block leaves the field alone, which the
    // preset "keep" makes visible.
    const CASE cases[] = {{four, "WXY"}, {erased, "keep"}};
    for (const CASE& c : cases) {
        CRig rig("irhid");
        std::vector<uint8_t> blk = c.block;
        blk.resize(60, 0xFF);
        rig.board.Engine().SetBlock(0x22, blk);
        BOARDINFO b;
        memset(&b, 0, sizeof(b));
        strcpy(b.szSerialNum, "keep");
        KEYINFO k;
        memset(&k, 0, sizeof(k));
        ASSERT_EQ(HID_GetFlashInfo(&rig.dev, &b, &k), 0);
        EXPECT_STREQ(b.szSerialNum, c.sn);
    }
}

TEST(FlashInfo, CalibrationPointsAndSaveCounter) {
    CRig rig("irhid");
    CONNECTINFO c;
    memset(&c, 0, sizeof(c));
    CALPOINT p[17];
    memset(p, 0, sizeof(p));
    // Despite its name this call reads from the board and fills the save counter and the 17
    // points.
    ASSERT_EQ(HID_SetConnCaliInfo(&rig.dev, &c, p), 0);
    EXPECT_EQ(c.FlashUsedTimes, 3);
    int want[17][2];
    boardsim::IrHidCalibrationPoints(want);
    for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(p[i].x, want[i][0]) << i;
        EXPECT_EQ(p[i].y, want[i][1]) << i;
    }
    // written back and read again
    for (int i = 0; i < 17; ++i) p[i] = CALPOINT{1000 + i, 60000 - i};
    ASSERT_EQ(HID_SetFlashCalibrateInfo(&rig.dev, 9, p, rig.len), 0);
    CALPOINT q[17];
    ASSERT_EQ(HID_SetConnCaliInfo(&rig.dev, &c, q), 0);
    EXPECT_EQ(c.FlashUsedTimes, 9);
    EXPECT_EQ(memcmp(p, q, sizeof(p)), 0);
}

TEST(FlashInfo, OldBoardHasNoCalibrationBlocks) {
    CRig rig(NoFlash());
    CONNECTINFO c;
    memset(&c, 0, sizeof(c));
    // A preset of -1 shows that the failed read leaves the counter untouched.
    c.FlashUsedTimes = -1;
    CALPOINT p[17];
    EXPECT_EQ(HID_SetConnCaliInfo(&rig.dev, &c, p), 1);
    EXPECT_EQ(c.FlashUsedTimes, -1);
}

TEST(FlashInfo, WritersAndTheirLimits) {
    CRig rig("irhid-blank");
    KEYINFO k;
    memset(&k, 0, sizeof(k));
    BOARDINFO b;
    memset(&b, 0, sizeof(b));
    b.nBoardType = 0;
    // Counts 02 F0 writes to block 0x30 since the rig was made, so the numbers below are running
    // totals.
    auto hotkeyWrites = [&rig]() {
        int n = 0;
        for (const auto& r : rig.board.Engine().HostReports())
            if (r.size() >= 3 && r[0] == 0x02 && r[1] == 0xF0 && r[2] == 0x30) ++n;
        return n;
    };
    EXPECT_EQ(HID_SetFlashHotkeyInfo(&rig.dev, &k, &b), 0);  // no keys on an IR board: nothing written
    EXPECT_EQ(hotkeyWrites(), 0);
    k.nTotalNum = 29;
    for (int j = 0; j < 29; ++j) {
        k.nSeqNo[j] = j + 1;
        // X0 is larger than X1 on purpose. For the last key, j = 28, the edges 128 and 50 must be
        // stored as 50 and then 128.
        k.X0[j] = 100 + j;
        k.X1[j] = 50;
    }
    EXPECT_EQ(HID_SetFlashHotkeyInfo(&rig.dev, &k, &b), 0);
    EXPECT_EQ(hotkeyWrites(), 29);
    // Each key is a write of its own to the same block, so the block holds only the last record:
    // index 28, counted from 0, with sequence number 29.
    const std::vector<uint8_t> last = rig.board.Engine().Block(0x30);
    EXPECT_EQ(last[0], 28);                 // record index
    EXPECT_EQ(last[1] | last[2] << 8, 50);  // the smaller X first
    EXPECT_EQ(last[5] | last[6] << 8, 128);
    EXPECT_EQ(last[12], 29);
    k.nTotalNum = 30;
    k.nSeqNo[29] = 30;
    EXPECT_EQ(HID_SetFlashHotkeyInfo(&rig.dev, &k, &b), 1);
    // The call with 30 keys returns 1, but its thirty writes still go out, which brings the total
    // to 59.
    EXPECT_EQ(hotkeyWrites(), 29 + 30);
    EXPECT_EQ(HID_SetFlashIncrInfo(&rig.dev, 8, 0, 0, 0), 1);
    EXPECT_EQ(HID_SetFlashIncrInfo(&rig.dev, 0, -1, 0, 0), 1);
    EXPECT_EQ(HID_FlashStartEndWrite(&rig.dev, 0x52, rig.len), 1);
    // The board started blank, in state 4; writing the initial information is what brings it to 5.
    EXPECT_EQ(HID_SetFlashInitInfo(&rig.dev, rig.len), 0);
    EXPECT_EQ(HID_GetFlashState(&rig.dev, 0, rig.len), 5);
    strcpy(b.acSubType, "12661 LONGNAME");
    strcpy(b.acBomNo, "BOM123");
    EXPECT_EQ(HID_SetFlashSubTypeInfo(&rig.dev, &b), 0);
    const std::vector<uint8_t> sub = rig.board.Engine().Block(0x21);
    // The sub-type field is 12 characters wide, so "12661 LONGNAME" is cut to "12661 LONGNA" and
    // the BOM number starts at byte 12.
    EXPECT_EQ(std::string(sub.begin(), sub.begin() + 12), "12661 LONGNA");
    EXPECT_EQ(std::string(sub.begin() + 12, sub.begin() + 18), "BOM123");
    EXPECT_EQ(HID_SetFlashSnInfo(&rig.dev, &b), 0);  // empty serial number: nothing written
}

TEST(FlashInfo, FlashInformationIntoTheBoardRecords) {
    BOARDINFO b;
    memset(&b, 0, sizeof(b));
    strcpy(b.acSubType, "12661 ABC");
    strcpy(b.szSerialNum, "S123");
    strcpy(b.acBomNo, "BOM-XYZ");
    b.nExpressKey = 4;
    b.nLeftHotkeyNum = 5;
    b.nHotkeyWidth = 7;
    b.nHotkeyHeight = 8;
    b.nHotkeyInterval = 9;
    CONNECTINFO c;
    memset(&c, 0, sizeof(c));
    HOTKEYINFO h;
    memset(&h, 0, sizeof(h));
    OEM_FlashInfoToBoardInfo(&b, &c, &h);
    EXPECT_EQ(c.subType, 12661);
    EXPECT_STREQ(c.SN, "12661-S123");
    // SN holds two strings: the serial number with the sub-type's number in front, and from offset
    // 30 the BOM number.
    EXPECT_STREQ(c.SN + 30, "BOM-XYZ");
    EXPECT_EQ(h.expressKey, 4);
    EXPECT_EQ(h.CheckKey, 1);
    EXPECT_EQ(h.nHasLeftKey, 5);
    EXPECT_EQ(h.nWidth, 7);
    EXPECT_EQ(h.nHeight, 8);
    EXPECT_EQ(h.nInterval, 9);
    // no strips: CheckKey is left as it was; a long serial number is cut to 29 characters
    b.nLeftHotkeyNum = 0;
    // The source has no ending zero now. "12661-" takes 6 characters and 23 N follow, 29 in all;
    // with its ending zero the text fills the 30 bytes before the BOM number.
    memset(b.szSerialNum, 'N', sizeof(b.szSerialNum));
    h.CheckKey = 0;
    OEM_FlashInfoToBoardInfo(&b, &c, &h);
    EXPECT_EQ(h.CheckKey, 0);
    EXPECT_EQ(strlen(c.SN), 29u);
    EXPECT_EQ(std::string(c.SN).substr(0, 6), "12661-");
}
