/*
 * Checks the pool of connected boards: how slots are given out and freed, the description texts,
 * the shutdown, and what connecting sets up. A board's slot number indexes both ConInfo and
 * CalInfo, so the tests look there after adding a board directly with AddToPool or through
 * Pub_BoardConnected, which also picks the calibration and notifies the GUI. The small helpers
 * build zeroed records in which a test sets only the fields it cares about.
 */
#include "PipelineFixture.h"

#include <QObject>

namespace {
// Zeroing first leaves the serial number empty and the remaining fields at 0, so a test depends
// only on what it sets itself.
CONNECTINFO Board(int comNo, int boardType, int connectType) {
    CONNECTINFO c;
    memset(&c, 0, sizeof(c));
    c.comNo = comNo;
    c.boardType = boardType;
    c.connectType = connectType;
    return c;
}
HOTKEYINFO NoKeys() {
    HOTKEYINFO h;
    memset(&h, 0, sizeof(h));
    return h;
}
FREQINFO NoFreq() {
    FREQINFO f;
    memset(&f, 0, sizeof(f));
    return f;
}
}  // namespace

// AddToPool returns a status, 0 or -1, and not the slot, which is why all eight calls expect 0.
// The refused ninth board must change neither the count nor any stored board.
TEST_F(CPipelineTest, PoolRefusesANinthBoardAndLeavesTheEightAlone) {
    for (int i = 0; i < 8; ++i) ASSERT_EQ(g_cPool.AddToPool(Board(601 + i, 0, CONN_HID), NoKeys(), NoFreq()), 0);
    EXPECT_EQ(g_cPool.AddToPool(Board(700, 0, CONN_HID), NoKeys(), NoFreq()), -1);
    EXPECT_EQ(g_cPool.m_nTotalNum, 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(g_cPool.ConInfo[i].comNo, 601 + i);
    EXPECT_EQ(g_cPool.GetSeqByComNo(700), -1);
}

// Removing 602 leaves a hole at slot 1, and the other boards keep their slots. GetSeqByIndex
// counts used slots only, so index 1 is slot 2 here. The next board added fills the hole.
TEST_F(CPipelineTest, PoolReusesTheLowestFreeSlot) {
    for (int c : {601, 602, 603}) ASSERT_EQ(g_cPool.AddToPool(Board(c, 0, CONN_HID), NoKeys(), NoFreq()), 0);
    EXPECT_EQ(g_cPool.RemoveFromPool(602), 0);
    EXPECT_EQ(g_cPool.RemoveFromPool(602), -1);
    EXPECT_EQ(g_cPool.GetSeqByIndex(1), 2);
    EXPECT_EQ(g_cPool.GetFirstUsedSeq(), 0);
    ASSERT_EQ(g_cPool.AddToPool(Board(604, 0, CONN_HID), NoKeys(), NoFreq()), 0);
    EXPECT_EQ(g_cPool.GetSeqByComNo(604), 1);
    EXPECT_EQ(g_cPool.m_nTotalNum, 3);
}

// Each row gives the complete type text, including its two trailing spaces. The last row uses a
// board type and a connection type without a name, which become XX and XXX. Where the strips are
// shown, 12 level keys appear as L12, and 5 left with 7 right keys as V307.
TEST_F(CPipelineTest, PoolDescriptionTexts) {
    struct Case {
        int boardType, connectType, hotkeyFlag, maxPoints, baud;
        HOTKEYINFO hk;
        const char* type;
    };
    HOTKEYINFO strips = NoKeys();
    strips.nHasLeftKey = 5;
    strips.nHasRightKey = 7;
    strips.nHasLevelKey = 12;
    HOTKEYINFO numbered = NoKeys();
    numbered.nKeyType = 1;
    numbered.nKeyNum = 21;
    const Case cases[] = {
        {0, CONN_HID, 0, 0, 0, NoKeys(), "IR-HID-D-00000  "},
        {0, CONN_COM, 1, 0, 0, NoKeys(), "IR-COM-S-0L00V000  "},
        {8, CONN_HID, 1, 10, 254, NoKeys(), "IRT10-HID-M-0L00V000  "},
        {15, CONN_LAN, 1, 20, 0, numbered, "CAP20-LAN-M-K0021  "},
        {3, CONN_USB, 2, 0, 0, strips, "CCD-USB-D-XL12V307  "},
        {16, 9, 1, 0, 0, strips, "XX-XXX-S-0L12V307  "},
    };
    for (const Case& c : cases) {
        Pool_ResetForTest();
        g_nHotKeyFlag = c.hotkeyFlag;
        CONNECTINFO ci = Board(601, c.boardType, c.connectType);
        ci.nMaxPoints = c.maxPoints;
        ci.baudrate = c.baud;
        // Copies 36 characters and the terminating zero. The description puts a dash after the
        // first 30, which separates the two parts of the number.
        memcpy(ci.SN, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123SECOND", 37);
        // Firmware bytes are printed in hexadecimal, so 0x12 reads as 12, followed by seven zero
        // bytes.
        ci.firmwareVersion[0] = 0x12;
        ASSERT_EQ(g_cPool.AddToPool(ci, c.hk, NoFreq()), 0);
        char fw[64], type[64], sn[64];
        ASSERT_EQ(g_cPool.GetBoardDescription(0, fw, sizeof(fw), type, sizeof(type), sn, sizeof(sn)), 0);
        EXPECT_STREQ(type, c.type);
        EXPECT_STREQ(fw, "12.00.00.00.00.00.00.00");
        EXPECT_STREQ(sn, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123-SECOND");
    }
    // Slot 5 is empty and slot 8 lies past the last one. Both must be refused before the null
    // buffers are used.
    EXPECT_EQ(g_cPool.GetBoardDescription(5, nullptr, 0, nullptr, 0, nullptr, 0), -1);
    EXPECT_EQ(g_cPool.GetBoardDescription(8, nullptr, 0, nullptr, 0, nullptr, 0), -1);
}

// No thread runs here; the status is set by hand. The wait goes through the simulated clock, so
// the 2500 ms are counted without real delay. Unused slots are told to stop as well.
TEST_F(CPipelineTest, CloseAllConnectAsksEveryThreadToStopAndWaits) {
    ASSERT_EQ(g_cPool.AddToPool(Board(601, 0, CONN_HID), NoKeys(), NoFreq()), 0);
    g_cPool.ConInfo[0].nStatus = THREAD_RUNNING;
    const int64_t before = m_clock.MonotonicMs();
    g_cPool.CloseAllConnect();
    EXPECT_EQ(m_clock.MonotonicMs() - before, 2500);
    for (int i = 0; i < MAX_BOARD_NUM; ++i) EXPECT_EQ(g_cPool.ConInfo[i].nStatus, THREAD_STOP);
    EXPECT_EQ(g_cPool.m_nTotalNum, 1);  // the threads unregister their boards themselves
}

TEST_F(CPipelineTest, ConnectAndDisconnectTellTheGui) {
    std::vector<std::string> seen;
    QObject ctx;
    QObject::connect(&g_cPubCom, &PUBComClass::BoardConnected, &ctx,
                     [&](int c) { seen.push_back("connected " + std::to_string(c)); }, Qt::DirectConnection);
    QObject::connect(&g_cPubCom, &PUBComClass::BoardDisconnectd, &ctx,
                     [&](int c) { seen.push_back("disconnected " + std::to_string(c)); }, Qt::DirectConnection);
    const int seq = ConnectIdentity(601, 0);
    ASSERT_EQ(seq, 0);
    EXPECT_EQ(g_cPool.ConInfo[seq].ActScreenX, 1920);
    EXPECT_EQ(g_cPool.ConInfo[seq].ActScreenY, 1080);
    Pub_BoardDisconnected(601);
    Pub_BoardDisconnected(601);  // a second disconnect finds no board
    EXPECT_EQ(seen, (std::vector<std::string>{"connected 601", "disconnected 601"}));
    EXPECT_EQ(g_cPool.m_nTotalNum, 0);
    EXPECT_EQ(g_nIsMTOK.load(), 0);
}

// Entry 3 of the stored table holds the serial number, and the board reports it with blanks around
// it, so a match also needs trimming. On a match the entry's seq changes from -1 to the board's
// slot.
TEST_F(CPipelineTest, ConnectTakesTheStoredCalibrationBySerialNumber) {
    struct Case {
        const char* sn;
        int totalConnect;
        bool found;
    };
    const Case cases[] = {
        {"ABCDEFGHIJKLMNO", 1, true},   // longer than 14
        {"ABCDEFGHIJKLMN", 1, false},   // 14 characters in one-board mode
        {"ABCDEFGHIJKLMN", 2, true},    // 14 characters in two-board mode
        {"00000000000000", 2, false},   // the empty serial number never matches
    };
    for (const Case& c : cases) {
        Pool_ResetForTest();
        memset(g_stAutoCalInfo, 0, sizeof(g_stAutoCalInfo));
        g_nTotalConnectNum = c.totalConnect;
        snprintf(g_stAutoCalInfo[3].SN, sizeof(g_stAutoCalInfo[3].SN), "%s", c.sn);
        g_stAutoCalInfo[3].seq = -1;
        IdentityCalPoints(g_stAutoCalInfo[3].points);
        CONNECTINFO ci = Board(5, 0, CONN_COM);
        snprintf(ci.SN, sizeof(ci.SN), "  %s ", c.sn);
        ASSERT_EQ(Pub_BoardConnected(ci, NoKeys(), NoFreq()), 0);
        EXPECT_STREQ(g_cPool.ConInfo[0].SN, c.sn);
        EXPECT_EQ(g_cPool.CalInfo[0].IsCalibrateOK, c.found ? 1 : 0) << c.sn << " " << c.totalConnect;
        EXPECT_EQ(g_stAutoCalInfo[3].seq, c.found ? 0 : -1);
    }
}

// Only the first PC calibration set is filled. The HID board reports flash calibration, so it
// ignores that set and stays uncalibrated, with nothing to save. The COM board sits in slot 1 and
// still gets the first set, so the set does not follow the pool slot.
TEST_F(CPipelineTest, HidBoardWithFlashCalibrationConnectsUncalibrated) {
    memset(g_pCalibratePoints, 0, sizeof(g_pCalibratePoints));
    IdentityCalPoints(reinterpret_cast<CALPOINT*>(g_pCalibratePoints[0]));
    CONNECTINFO ci = Board(601, 0, CONN_HID);
    ci.FlashUsedTimes = 3;
    ASSERT_EQ(Pub_BoardConnected(ci, NoKeys(), NoFreq()), 0);
    EXPECT_EQ(g_cPool.ConInfo[0].needSaveAndSet, 0);
    EXPECT_EQ(g_cPool.CalInfo[0].IsCalibrateOK, 0);
    // A board without flash calibration takes the PC's calibration slot.
    CONNECTINFO com = Board(3, 0, CONN_COM);
    com.FlashUsedTimes = -1;
    ASSERT_EQ(Pub_BoardConnected(com, NoKeys(), NoFreq()), 0);
    EXPECT_EQ(g_cPool.ConInfo[1].needSaveAndSet, 1);
    EXPECT_EQ(g_cPool.CalInfo[1].IsCalibrateOK, 1);
}

// The same record passes through every step, so each one starts from what the last left behind.
// Mode 0 clears the keys, mode 3 takes them from the settings, and mode 1 with this manufacturer
// and OEM support ends with 9 express and 13 level keys after both calls.
TEST_F(CPipelineTest, ConnectAdjustsTheHotkeyRecord) {
    HOTKEYINFO h = NoKeys();
    h.expressKey = 7;
    h.nHasLeftKey = 4;
    g_nHotKeyFlag = 0;
    Pub_AdjustHotkeyInfo(&h, 0);
    EXPECT_EQ(h.expressKey, 0);
    EXPECT_EQ(h.nHasLeftKey, 0);
    g_nHotKeyFlag = 3;
    g_stCfgHotkeySet.expresskey = 20;
    g_stCfgHotkeySet.levelkey = 9;
    Pub_AdjustHotkeyInfo(&h, 0);
    EXPECT_EQ(h.expressKey, 20);
    EXPECT_EQ(h.nHasLevelKey, 9);
    EXPECT_EQ(h.CheckKey, 1);
    g_nHotKeyFlag = 1;
    g_nManufacture = 10;
    g_nSupportOEMSoftware = 1;
    Pub_AdjustHotkeyInfo(&h, 13);
    EXPECT_EQ(g_nEnableMT, 1);
    Pub_AdjustHotkeyInfo(&h, 0);
    EXPECT_EQ(h.expressKey, 9);
    EXPECT_EQ(h.nHasLevelKey, 13);
}
