// Standard-module boards: the configuration record, the FW and FU frames,
// and the connection through the real scan against the simulated boards
// (fake clock: the burn protocols' waits and restarts take no real time).
#include "store/Folders.h"
#include "devices/flash/BurnProtocol.h"
#include "devices/flash/HidFlashInfo.h"
#include "devices/flash/StdModFlash.h"
#include "devices/DeviceScan.h"
#include "devices/HidCommands.h"
#include "devices/HidScan.h"
#include "devices/StdModConnect.h"
#include "pipeline/ThreadTable.h"
#include "platform/HidSim.h"
#include "tests/pipeline/PipelineFixture.h"
#include "tests/support/HexBytes.h"
#include "tools/boardsim/BoardSimHid.h"
#include "tools/boardsim/BoardSimStdMod.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <thread>

using boardsim::BOARDDESC;
using boardsim::CSimHidBoard;

namespace {
// Reads an image through the same parser the connection code uses, so tests can compare fields by
// name. The parser gets no length: the image must hold a whole record.
COMMBOARDINFO RecordOf(const std::vector<uint8_t>& image) {
    COMMBOARDINFO c;
    memset(&c, 0, sizeof(c));
    FU_CommBoardInfoFromImage(image.data(), &c);
    return c;
}
// A file that is missing or cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
// Replaces whatever the file held, so a later case never sees the tail of a longer one.
void WriteFile(const std::string& path, const uint8_t* p, size_t n) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(n));
}
}  // namespace

// ------------------------------------------------------------------ records and frames

TEST(StdModRecord, OffsetsChecksumAndImage) {
    const std::vector<uint8_t> img = boardsim::StdModGeneralImage(8);
    // 800 bytes are 25 packages of 32, the unit in which the area is burnt. The record itself
    // takes the first 788.
    ASSERT_EQ(img.size(), 800u);
    const COMMBOARDINFO c = RecordOf(img);
    EXPECT_EQ(c.BoardType, 8);
    EXPECT_EQ(std::string(c.SubType), "12950 STDSIM");
    EXPECT_EQ(std::string(c.SN), STDMOD_SN);
    EXPECT_EQ(std::string(c.BomNo), "BOM-SIM-STD-001");
    EXPECT_EQ(c.ExpressKey, 2);
    EXPECT_EQ(c.HotkeyHeight, 50);
    EXPECT_EQ(c.MaxPoints, 10);
    EXPECT_EQ(c.MagicNum, 0x5A5A0001);
    int P[17][2];
    boardsim::IrHidCalibrationPoints(P);
    EXPECT_EQ(c.point[0][0], P[0][0]);
    EXPECT_EQ(c.point[12][1], P[12][1]);
    EXPECT_EQ(c.SumLen, 780);
    EXPECT_EQ(c.CheckSum, Pub_CheckSumOfCommBoardInfo(c));
    // the checksum covers bytes 0..779 only
    COMMBOARDINFO d = c;
    // Byte 779 is the last one counted, and raising it by 1 raises the sum by 1.
    reinterpret_cast<uint8_t*>(&d)[779] += 1;
    EXPECT_EQ(Pub_CheckSumOfCommBoardInfo(d), c.CheckSum + 1);
    d = c;
    // SumLen and CheckSum lie behind the counted bytes. If they counted, storing the checksum
    // would change it.
    d.SumLen = 5;
    d.CheckSum = 7;
    EXPECT_EQ(Pub_CheckSumOfCommBoardInfo(d), c.CheckSum);
}

TEST(StdModRecord, Validity) {
    const COMMBOARDINFO good = RecordOf(boardsim::StdModGeneralImage(8));
    const unsigned char plainFw[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The last four bytes are the digits of 2015-07-14. That firmware excuses a wrong checksum,
    // but neither board type 255 nor a SumLen of 0, as the cases show.
    const unsigned char fw2015[8] = {1, 2, 3, 4, 0x20, 0x15, 0x07, 0x14};
    struct CASE {
        const char* what;
        int boardType;
        int sumLen;
        int sumDelta;
        const unsigned char* fw;
        bool valid;
    };
    const CASE cases[] = {
        {"good", 8, 780, 0, plainFw, true},
        {"wrong checksum", 8, 780, 1, plainFw, false},
        {"wrong checksum, 2015-07-14 firmware", 8, 780, 1, fw2015, true},
        {"board type 0", 0, 780, 0, plainFw, false},
        {"board type 255", 255, 780, 0, fw2015, false},
        {"board type 254", 254, 780, 0, plainFw, true},
        {"SumLen 0", 8, 0, 0, fw2015, false},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.what);
        COMMBOARDINFO c = good;
        c.BoardType = k.boardType;
        c.SumLen = k.sumLen;
        // Computed after the type and SumLen are set, so in those cases the checksum is right and
        // cannot be the cause of a refusal. sumDelta then spoils it where a case wants that.
        c.CheckSum = Pub_CheckSumOfCommBoardInfo(c) + static_cast<uint32_t>(k.sumDelta);
        EXPECT_EQ(FU_CommBoardInfoIsValid(c, k.fw), k.valid);
    }
    // In an all-zero record the stored checksum 0 matches the computed 0, so the checksum alone
    // would accept it. The record is still refused.
    COMMBOARDINFO zero;
    memset(&zero, 0, sizeof(zero));
    EXPECT_EQ(Pub_CheckSumOfCommBoardInfo(zero), 0u);
    EXPECT_FALSE(FU_CommBoardInfoIsValid(zero, fw2015));
}

TEST(StdModRecord, IntoTheConnection) {
    COMMBOARDINFO c = RecordOf(boardsim::StdModGeneralImage(8));
    memset(c.SubType, 0, sizeof(c.SubType));
    // Eight characters without an end mark; the memset before supplies it. The leading digits
    // become subType 12.
    memcpy(c.SubType, "12 model", 8);
    memset(c.BomNo, 'B', sizeof(c.BomNo));  // a full field: no end mark
    c.LeftHotkeyNum = 4;
    CONNECTINFO ci;
    HOTKEYINFO h;
    memset(&ci, 0, sizeof(ci));
    memset(&h, 0, sizeof(h));
    // Filled with x, so the string comparison below holds only if the conversion writes an end
    // mark behind the serial number.
    memset(ci.SN, 'x', sizeof(ci.SN));
    FU_CommboardInfoToConnInfo(&c, &ci, &h);
    EXPECT_EQ(ci.subType, 12);
    EXPECT_EQ(std::string(ci.SN), std::string("12-") + STDMOD_SN);
    // The text at offset 30 is compared with a fixed length, because the 16 characters come from a
    // field without an end mark.
    EXPECT_EQ(std::string(ci.SN + 30, 16), std::string(16, 'B'));
    EXPECT_EQ(h.nHasLeftKey, 4);
    EXPECT_EQ(h.CheckKey, 1);
    EXPECT_EQ(h.nHeight, 50);
    // a sub-type and a serial number without end marks stay inside their fields
    memset(c.SubType, '7', sizeof(c.SubType));
    memset(c.SN, 'S', sizeof(c.SN));
    FU_CommboardInfoToConnInfo(&c, &ci, &h);
    // 20 sevens, a dash and 9 of the S fill exactly the 30 bytes before the BOM text. One
    // character more would run into it.
    EXPECT_EQ(std::string(ci.SN, 30), std::string(20, '7') + "-" + std::string(9, 'S'));
}

TEST(StdModFrames, FuFrameBytes) {
    uint8_t f[64];
    FU_MakeStartEnd(f, FUFRAME_START, 0x0803F000u, 800);
    // Byte 2 is the frame kind, bytes 5 to 8 the address and 9 to 12 the length, both low byte
    // first: 0x0803F000 is 00 F0 03 08 and 800 = 0x320 is 20 03 00 00.
    EXPECT_EQ(std::vector<uint8_t>(f, f + 16), HexBytes("80 FF EE 01 20 00 F0 03 08 20 03 00 00 00 00 00"));
    FU_MakeStartEnd(f, FUFRAME_END, 0x0803F000u, 800);
    EXPECT_EQ(f[2], 0xEF);
    uint8_t d[32];
    for (int i = 0; i < 32; ++i) d[i] = static_cast<uint8_t>(i);
    FU_MakeData(f, 0x0102, d);
    // Index 0x0102 lies in bytes 3 to 6 as 02 01 00 00. The 32 data bytes fill the second half of
    // the frame, 32 to 63, which the next two checks probe at both ends.
    EXPECT_EQ(std::vector<uint8_t>(f, f + 10), HexBytes("80 FF E0 02 01 00 00 20 20 00"));
    EXPECT_EQ(f[32], 0);
    EXPECT_EQ(f[63], 31);
    FU_MakeRead(f, 0x0803E000u, 24);
    // The address starts at byte 3 here, two bytes earlier than in a start frame. The package
    // index 24 = 0x18 follows at byte 7.
    EXPECT_EQ(std::vector<uint8_t>(f, f + 14), HexBytes("80 FF A0 00 E0 03 08 18 00 00 00 20 20 00"));

    struct CASE {
        const char* what;
        int len;
        int flipAt;  // -1 none
        bool match;
    };
    // The answer code of a read is byte 13, so 14 bytes are the least that can match and 13 are
    // too few. A flip at 5 hits the address, one at 9 the index.
    const CASE cases[] = {
        {"echo", 64, -1, true},  {"area differs", 64, 5, false}, {"index differs", 64, 9, false},
        {"cut before the code", 13, -1, false}, {"code only", 14, -1, true},
    };
    uint8_t req[64];
    FU_MakeRead(req, 0x0803E000u, 3);
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.what);
        uint8_t ans[64];
        memcpy(ans, req, 64);
        ans[13] = 1;
        if (k.flipAt >= 0) ans[k.flipAt] ^= 0xFF;
        int code = -1;
        EXPECT_EQ(FU_MatchAnswer(req, ans, k.len, &code), k.match);
        // The code is looked at only on a match; without one it has no meaning for the caller.
        if (k.match) {
            EXPECT_EQ(code, 1);
        }
    }
    // a data answer matches on bytes 0..8, code in byte 9
    FU_MakeData(req, 7, d);
    uint8_t ans[64] = {0};
    // Only the nine matching bytes are copied and ten are announced, the shortest answer that
    // still contains the code.
    memcpy(ans, req, 9);
    ans[9] = 0;
    int code = -1;
    EXPECT_TRUE(FU_MatchAnswer(req, ans, 10, &code));
    EXPECT_EQ(code, 0);
}

TEST(StdModFrames, FwFrameBytes) {
    uint8_t payload[60] = {2, 17, 0};
    uint8_t r[64];
    FW_MakeRequest(r, FWCMD_UPGRADE, payload);
    // Four bytes of head, then the payload from byte 4; 60 payload bytes fill the report to 64.
    EXPECT_EQ(std::vector<uint8_t>(r, r + 8), HexBytes("02 E2 01 00 02 11 00 00"));
    // An answer has 08 in byte 2 where the request has 01. It needs five bytes and the command
    // that was asked for.
    const std::vector<uint8_t> echo = HexBytes("02 E2 08 00 00");
    EXPECT_TRUE(FW_IsAnswer(echo.data(), 5, FWCMD_UPGRADE));
    EXPECT_FALSE(FW_IsAnswer(echo.data(), 4, FWCMD_UPGRADE));
    EXPECT_FALSE(FW_IsAnswer(echo.data(), 5, FWCMD_DATA_PKG));

    std::vector<uint8_t> a(64, 0);
    // Behind the five bytes of the answer head come the type 2 and the package number 6, low byte
    // first. The data starts at byte 8.
    const std::vector<uint8_t> head = HexBytes("02 E3 08 00 00 02 06 00");
    std::copy(head.begin(), head.end(), a.begin());
    memcpy(a.data() + 8, "SIMFW000000001", 14);
    // A package holds 50 bytes. From byte 8 they end at 58, so the answer cut to 40 bytes is
    // refused.
    uint8_t out[50];
    struct CASE {
        const char* what;
        int len, type, index, expect;
    };
    const CASE cases[] = {
        {"data", 64, 2, 6, 0},          {"other type", 64, 3, 6, 1}, {"other package", 64, 2, 7, 1},
        {"cut in the data", 40, 2, 6, 1},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(FW_DecodeReadAnswer(a.data(), k.len, k.type, k.index, out), k.expect);
    }
    // Read after the loop, so it also shows that the refused answers did not replace the data of
    // the first case.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 14), "SIMFW000000001");
    a[6] = 0xFF;
    a[7] = 0xFF;
    // Package number 0xFFFF gets its own result, -2, apart from the 1 of a mismatch. FwWriteBacks
    // gets the same value for an erased package.
    EXPECT_EQ(FW_DecodeReadAnswer(a.data(), 64, 2, 6, out), -2);
}

// ------------------------------------------------------------------ through the real scan

namespace {
// Runs simulated boards through the real scan. Plug adds a board, Scan finds and connects it, the
// BoardConnected signal fills m_seq and m_info, and read threads then serve the pool slots until
// WaitPoolEmpty stops them.
class CStdMod : public CPipelineTest {
protected:
    void SetUp() override {
        CPipelineTest::SetUp();
        Plat_SetHid(&m_sim);
        HID_ResetDevTables();
        COM_ResetDevLists();
        HidScan_Reset();
        VOS_ClearThreadTable();
        char tmpl[] = "/tmp/stdmodXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        // Points the configuration folder at a new temporary one, so the record backup is written
        // and looked for there and each test starts without one.
        snprintf(g_szConfigPath, sizeof(g_szConfigPath), "%s", m_dir.c_str());
        g_com_nBurnResult = -1;
        g_com_bBurnConnected = 0;
        m_conn = QObject::connect(&g_cPubCom, &PUBComClass::BoardConnected, [this](int comNo) {
            const int s = g_cPool.GetSeqByComNo(comNo);
            if (s >= 0) {
                m_seq = s;
                // A copy, because the slot may be emptied soon after: tests still read m_info when
                // the board has already gone.
                m_info = g_cPool.ConInfo[s];
            }
        });
    }
    void TearDown() override {
        // The handler uses this fixture, so it is cut off first. The read threads must then have
        // ended before their boards are destroyed, and the boards go before the backend is taken
        // out.
        QObject::disconnect(m_conn);
        WaitPoolEmpty();
        m_boards.clear();
        Plat_SetHid(nullptr);
        HidScan_Reset();
        HID_ResetDevTables();
        std::string cmd = "rm -rf " + m_dir;
        (void)system(cmd.c_str());
        CPipelineTest::TearDown();
    }
    CSimHidBoard& Plug(const BOARDDESC& d, const char* name) {
        // The boards are held by pointer, so a reference returned earlier stays valid when the
        // vector grows.
        m_boards.push_back(std::make_unique<CSimHidBoard>(d, name));
        EXPECT_EQ(m_boards.back()->Plug(m_sim), 0);
        return *m_boards.back();
    }
    CSimHidBoard& Plug(const char* family, const char* name = "sm") { return Plug(*boardsim::FindFamily(family), name); }
    // The two list refreshes a new board needs, then its connection.
    int Scan() {
        HID_ScanDevToList();
        HID_ScanDevToList();
        // Forgets an earlier connection, so m_seq >= 0 afterwards means that this scan connected a
        // board. m_info keeps its old content.
        m_seq = -1;
        return HID_Scan(0);
    }
    // Asks the boards' read threads to end and waits until they have.
    static void WaitPoolEmpty() {
        // Gives the slots up to about two seconds to empty. The stop is written again on each
        // turn, so a slot whose status has changed in the meantime is still reached.
        for (int i = 0; i < 400 && g_cPool.m_nTotalNum != 0; ++i) {
            for (int s = 0; s < MAX_BOARD_NUM; ++s)
                if (g_cPool.Slot[s] == 1) __atomic_store_n(&g_cPool.ConInfo[s].nStatus, THREAD_STOP, __ATOMIC_RELEASE);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // An empty pool does not yet mean that the threads have returned, so their ids are waited
        // for as well, again up to about two seconds. Running out of time is not reported.
        for (int i = 0; i < 400; ++i) {
            bool busy = false;
            for (const auto& id : g_anBoardThreadId) busy = busy || id.load() != 0;
            if (!busy) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::string Backup() const { return m_dir + "/flashComm.dat"; }
    // Hands the open device to the caller after the handshakes, as the scan does.
    int OpenAndShake(CSimHidBoard& b, HIDDevice& dev, CONNECTINFO& c) {
        memset(&c, 0, sizeof(c));
        const int len = dev.OpenHID(b.Path().c_str(), HIDKIND_BOARD);
        uint8_t proto = 0, type = 0;
        // The order matters and the first failure ends the chain: OpenHID gives the report length
        // both handshakes need, and a length of 0 or less means there is no device to talk to.
        if (len <= 0 || HID_HandShake(&dev, &proto, len) != 0 || HID_WB_HandShake(&dev, &c, &type, len) != 0) return -1;
        snprintf(c.sDeviceName, sizeof(c.sDeviceName), "%s", b.Path().c_str());
        return 0;
    }
    CHidSimBackend m_sim;
    std::vector<std::unique_ptr<CSimHidBoard>> m_boards;
    std::string m_dir;
    QMetaObject::Connection m_conn;
    int m_seq = -1;
    CONNECTINFO m_info{};
};
}  // namespace

TEST_F(CStdMod, FuBoardConnectsAndKeepsItsBackup) {
    auto& b = Plug("stdmod-fu");
    ASSERT_EQ(Scan(), 0);
    ASSERT_GE(m_seq, 0);
    EXPECT_EQ(m_info.boardType, 8);
    EXPECT_EQ(m_info.touchprotocol, 2);
    EXPECT_EQ(m_info.nMaxPoints, 10);
    // The number at the start of the sub-type text "12950 STDSIM", which also leads the serial
    // number below.
    EXPECT_EQ(m_info.subType, 12950);
    EXPECT_EQ(m_info.FlashUsedTimes, 1);
    EXPECT_STREQ(m_info.SN, "12950-" STDMOD_SN);
    EXPECT_STREQ(m_info.SN + 30, "BOM-SIM-STD-001");
    EXPECT_EQ(g_stCommBoardInfo[m_seq].MaxPoints, 10);
    // the backup is the record as read, 788 bytes, for this user only
    const std::vector<uint8_t> area = boardsim::StdModFuArea(b.Engine(), STDMOD_AREA_GENERAL);
    // The area has 800 bytes, but only the record's 788 go into the file.
    EXPECT_EQ(FileBytes(Backup()), std::vector<uint8_t>(area.begin(), area.begin() + 788));
    struct stat st {};
    ASSERT_EQ(stat(Backup().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary file may be left beside the finished one.
    EXPECT_NE(access((Backup() + ".tmp").c_str(), F_OK), 0);
    // no burn: the flash is only read
    for (const auto& r : b.Engine().HostReports())
        if (r.size() > 2 && r[0] == 0x80) {
            EXPECT_EQ(r[2], 0xA0);
        }
}

TEST_F(CStdMod, BlankBoardNeedsABackup) {
    auto& b = Plug("stdmod-fu-blank");
    // Without a valid record or a backup to burn, the connection is refused and no slot is taken.
    EXPECT_EQ(Scan(), 1);
    EXPECT_EQ(m_seq, -1);
    // The blank record must not be saved, or the next scan would find it as a backup.
    EXPECT_NE(access(Backup().c_str(), F_OK), 0);
    EXPECT_EQ(boardsim::StdModFuArea(b.Engine(), STDMOD_AREA_GENERAL), std::vector<uint8_t>(800, 0));
}

TEST_F(CStdMod, BurnBackRestoresTheBackupByteForByte) {
    const std::vector<uint8_t> good = boardsim::StdModGeneralImage(8);
    COMMBOARDINFO saved = RecordOf(good);
    memcpy(saved.SN, "SIMSTDBACKUP01", 14);  // another board's record of the same type
    // The serial number is part of the summed bytes, so the record needs a new checksum to stay
    // valid.
    saved.CheckSum = Pub_CheckSumOfCommBoardInfo(saved);
    WriteFile(Backup(), reinterpret_cast<const uint8_t*>(&saved), sizeof(saved));
    auto& b = Plug("stdmod-fu-blank");
    ASSERT_EQ(Scan(), 0);
    // The burn covers whole packages, so the 12 bytes behind the record are expected as zeros.
    std::vector<uint8_t> expect(800, 0);
    memcpy(expect.data(), &saved, sizeof(saved));
    EXPECT_EQ(boardsim::StdModFuArea(b.Engine(), STDMOD_AREA_GENERAL), expect);
    EXPECT_EQ(b.Engine().Resets(), 1);
    // The connection shows the restored serial number, so the record was taken from the flash or
    // backup after the burn, not from the blank area.
    EXPECT_STREQ(m_info.SN, "12950-SIMSTDBACKUP01");
    EXPECT_EQ(FileBytes(Backup()), std::vector<uint8_t>(expect.begin(), expect.begin() + 788));
    // the finish command follows the burn end
    const auto reps = b.Engine().HostReports();
    bool finish = false;
    for (const auto& r : reps) finish = finish || (r.size() >= 3 && r[0] == 0x02 && r[1] == 0xF0 && r[2] == 0x91);
    EXPECT_TRUE(finish);
}

TEST_F(CStdMod, UnfitBackupsAreNotBurned) {
    const std::vector<uint8_t> good = boardsim::StdModGeneralImage(8);
    const std::vector<uint8_t> type13 = boardsim::StdModGeneralImage(13);
    struct CASE {
        const char* what;
        std::vector<uint8_t> file;
    };
    const CASE cases[] = {
        {"shorter than a record", std::vector<uint8_t>(good.begin(), good.begin() + 787)},
        {"another board type", std::vector<uint8_t>(type13.begin(), type13.begin() + 788)},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.what);
        // The scan keeps tables of devices between calls; they are cleared, and each case uses
        // another board name, so the second board is met as a new one.
        HidScan_Reset();
        HID_ResetDevTables();
        WriteFile(Backup(), k.file.data(), k.file.size());
        auto& b = Plug("stdmod-fu-blank", k.file.size() == 787 ? "short" : "other");
        EXPECT_EQ(Scan(), 1);
        EXPECT_EQ(m_seq, -1);
        for (const auto& r : b.Engine().HostReports())
            if (r.size() > 2 && r[0] == 0x80) {
                EXPECT_EQ(r[2], 0xA0) << "nothing burnt";
            }
        EXPECT_EQ(FileBytes(Backup()), k.file) << "the backup stays as it was";
        b.Unplug();
    }
}

TEST_F(CStdMod, BurnBackRetries) {
    const std::vector<uint8_t> good = boardsim::StdModGeneralImage(8);
    WriteFile(Backup(), good.data(), 788);
    struct CASE {
        int refusals;  // burn-data answers refused in a row (5 fail one try)
        int result;
    };
    // One try gives up after five refusals of a package. 5 refusals use up the first try and the
    // second succeeds; 15 use up three tries, and the scan fails.
    const CASE cases[] = {{5, 0}, {15, 1}};
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.refusals);
        HidScan_Reset();
        HID_ResetDevTables();
        auto& b = Plug("stdmod-fu-blank", k.refusals == 5 ? "once" : "thrice");
        // Byte 9 is the answer code of a data frame (E0). The last number is how many answers are
        // spoilt.
        b.Engine().AddFault(boardsim::FAULTRULE{0x80, 0xFF, 0xE0, boardsim::Fault::WrongByte, 9, 0, k.refusals});
        EXPECT_EQ(Scan(), k.result);
        // 16 remains from the failed try even when a later one succeeds, so this value alone does
        // not tell that the restore failed.
        EXPECT_EQ(g_com_nBurnResult.load(), 16);
        const std::vector<uint8_t> area = boardsim::StdModFuArea(b.Engine(), STDMOD_AREA_GENERAL);
        EXPECT_EQ(area == good, k.result == 0);
        // In the first case the board is connected and a read thread uses it. The thread must end
        // before the board is unplugged.
        WaitPoolEmpty();
        b.Unplug();
    }
}

TEST_F(CStdMod, RestartIntoTheBootloaderReopensTheBoardsOwnPath) {
    // another board sorts first in the list: index 0 is not the board being written
    Plug("irhid", "a-first");
    auto& b = Plug("stdmod-fu", "z-written");
    HID_ScanDevToList();
    HIDDevice dev;
    CONNECTINFO c;
    ASSERT_EQ(OpenAndShake(b, dev, c), 0);
    const std::string own = dev.Path();
    // Makes sure the test can fail: if the board were the first entry, reopening index 0 would
    // look right as well.
    ASSERT_NE(g_com_strlistHidDevName[0], own);
    COMMBOARDINFO info = RecordOf(boardsim::StdModGeneralImage(8));
    // The board holds 10, so reading 6 back shows that the write reached the flash after the
    // restart.
    info.MaxPoints = 6;
    // The board restarts once, on the burn's start frame, and the open handle is lost in the
    // middle of the write. The same HIDDevice must be open again when the call returns, since the
    // caller goes on using it.
    boardsim::StdModFuRestartOnStart(b.Engine(), 1);
    EXPECT_EQ(FU_WriteGeneralConfigToDevice(&dev, info, 0), 0);
    EXPECT_EQ(b.Engine().Restarts(), 1);
    EXPECT_TRUE(boardsim::StdModFuInBootloader(b.Engine()));
    EXPECT_EQ(std::string(dev.Path()), own);
    EXPECT_EQ(g_com_bBurnConnected.load(), 1);
    const std::vector<uint8_t> area = boardsim::StdModFuArea(b.Engine(), STDMOD_AREA_GENERAL);
    EXPECT_EQ(RecordOf(area).MaxPoints, 6);
    // The record was passed with the checksum for 10 points, so the write has to compute a new one
    // for 6.
    EXPECT_EQ(RecordOf(area).CheckSum, Pub_CheckSumOfCommBoardInfo(info));
    dev.CloseHID();
}

TEST_F(CStdMod, CapacitiveWriteNeedsItsPackage) {
    BOARDDESC d = *boardsim::FindFamily("stdmod-fu");
    ASSERT_TRUE(boardsim::StdModWithType(d, 15));
    auto& b = Plug(d, "cap");
    HIDDevice dev;
    CONNECTINFO c;
    ASSERT_EQ(OpenAndShake(b, dev, c), 0);
    // the read of package 0 is refused: nothing may be written over it
    b.Engine().AddFault(boardsim::FAULTRULE{0x80, 0xFF, 0xA0, boardsim::Fault::WrongByte, 13, 0, 1});
    // Packages are written whole, so the old content must be read first and the new values set in
    // it. A refused read therefore ends the call with 1 before any write frame is sent.
    EXPECT_EQ(FU_WriteFlashCapLMD(&dev, 0, 2, 77, 1, -3, 4, 0), 1);
    for (const auto& r : b.Engine().HostReports())
        if (r.size() > 2 && r[0] == 0x80) {
            EXPECT_EQ(r[2], 0xA0);
        }
    // answered: the five bytes change, the rest of the area stays
    const std::vector<uint8_t> before = boardsim::StdModFuArea(b.Engine(), STDMOD_AREA_PRIVATE);
    EXPECT_EQ(FU_WriteFlashCapLMD(&dev, 0, 2, 77, 1, -3, 4, 0), 0);
    std::vector<uint8_t> after = boardsim::StdModFuArea(b.Engine(), STDMOD_AREA_PRIVATE);
    EXPECT_EQ(after[1], 77);
    EXPECT_EQ(after[6], 0);
    EXPECT_EQ(after[7], 1);
    // -3 stored in one byte: 256 - 3 = 253 = 0xFD.
    EXPECT_EQ(after[8], 0xFD);
    EXPECT_EQ(after[9], 4);
    // Puts the old values back in the five places, so that the comparison covers every other byte
    // of the area.
    after[1] = before[1]; after[6] = before[6]; after[7] = before[7]; after[8] = before[8]; after[9] = before[9];
    EXPECT_EQ(after, before);
    dev.CloseHID();
}

TEST_F(CStdMod, PrivateDataOfTypes13And15) {
    {
        BOARDDESC d = *boardsim::FindFamily("stdmod-fu");
        ASSERT_TRUE(boardsim::StdModWithType(d, 13));
        Plug(d, "irm");
        ASSERT_EQ(Scan(), 0);
        EXPECT_EQ(m_info.boardType, 13);
        // The SN field holds three texts: the serial number at 0, the BOM text at 30 and this
        // firmware text at 46.
        EXPECT_EQ(std::string(m_info.SN + 46, 14), "IRMSIM-FW-0001");
        EXPECT_EQ(m_info.nPara3, 20);
        EXPECT_EQ(m_info.nPara4, 5);
        EXPECT_EQ(g_anSideIncr[0], 3);
        EXPECT_EQ(g_anSideIncr[3], 6);
    }
    // The first board's read thread has to end before the board is destroyed, and the scan tables
    // are cleared for the second one.
    WaitPoolEmpty();
    m_boards.clear();
    HidScan_Reset();
    HID_ResetDevTables();
    {
        BOARDDESC d = *boardsim::FindFamily("stdmod-fu");
        ASSERT_TRUE(boardsim::StdModWithType(d, 15));
        Plug(d, "cap");
        ASSERT_EQ(Scan(), 0);
        EXPECT_EQ(m_info.boardType, 15);
        EXPECT_EQ(g_nCapLMDValue, 60);
        // A negative value: the stored byte has to be read as signed, otherwise -5 would arrive as
        // 251.
        EXPECT_EQ(g_com_nCapRealtimeValueThreshold.load(), -5);
        EXPECT_EQ(g_com_nCapEdgeSensitivity.load(), 3);
        EXPECT_EQ(g_com_nCapStylusAndEraserOn.load(), 1);
    }
}

TEST_F(CStdMod, RefusedRegistrationIsAFailure) {
    auto& b = Plug("stdmod-fu");
    HID_ScanDevToList();
    HIDDevice dev;
    CONNECTINFO c;
    ASSERT_EQ(OpenAndShake(b, dev, c), 0);
    // Takes every slot of the pool, so the registration that follows finds no room.
    for (int k = 0; k < MAX_BOARD_NUM; ++k) ASSERT_GE(Connect(1 + k, 0, nullptr, CONN_COM), 0);
    EXPECT_EQ(HID_ConnectTouchNew(&dev, &c, 0), 1);
    // On failure the connect call has closed the device itself; the caller must not go on using
    // it.
    EXPECT_FALSE(dev.IsOpen());
    // Takes the filler entries out directly, so that WaitPoolEmpty in TearDown has nothing to wait
    // for.
    Pool_ResetForTest();
}

TEST_F(CStdMod, FwBoardConnects) {
    auto& b = Plug("stdmod-fw");
    ASSERT_EQ(Scan(), 0);
    // Protocol 1 marks the FW boards; the FU boards above report 2.
    EXPECT_EQ(m_info.touchprotocol, 1);
    EXPECT_EQ(m_info.nMaxPoints, 10);
    EXPECT_EQ(m_info.subType, 12950);
    EXPECT_STREQ(m_info.SN, "12950-SIMFW000000001");  // the text ends at the first FF
    EXPECT_STREQ(m_info.SN + 30, "BOM-SIM-FW-0001");
    EXPECT_EQ(m_info.FlashUsedTimes, 1);
    EXPECT_EQ(g_anSideIncr[0], 1);
    EXPECT_EQ(g_anSideIncr[3], 4);
    WaitPoolEmpty();
    // erased calibration packages: still connected, with the save counter set
    boardsim::StdModFwErasePackage(b.Engine(), 2, FW_CAL2_PKG);
    HidScan_Reset();
    HID_ResetDevTables();
    // Unplugged and plugged in again, so that the scan connects the board anew and reads the
    // erased packages.
    b.Unplug();
    ASSERT_EQ(b.Plug(m_sim), 0);
    ASSERT_EQ(Scan(), 0);
    EXPECT_EQ(m_info.FlashUsedTimes, 1);
}

TEST_F(CStdMod, FwBoardWithoutReadableCalibration) {
    auto& b = Plug("stdmod-fw");
    // the eighth package read asks for calibration package 10: the board goes away
    b.Engine().AddFault(boardsim::FAULTRULE{0x02, 0xE3, -1, boardsim::Fault::Disconnect, 0, 8, 1});
    ASSERT_EQ(Scan(), 0);
    // -1 tells that the calibration could not be read, unlike erased packages, which leave 1. The
    // connection still succeeds, with the values read before the board went away.
    EXPECT_EQ(m_info.FlashUsedTimes, -1);
    EXPECT_EQ(m_info.nMaxPoints, 10);
}

TEST_F(CStdMod, FwWriteBacks) {
    auto& b = Plug("stdmod-fw");
    HIDDevice dev;
    CONNECTINFO c;
    ASSERT_EQ(OpenAndShake(b, dev, c), 0);
    CALPOINT p[17];
    // Each point has its own values, so a point lost or shifted between packages would show in q.
    for (int i = 0; i < 17; ++i) p[i] = CALPOINT{1000 + i, 2000 + i};
    EXPECT_EQ(FW_SetFlashCalibrateInfo(&dev, p), 0);
    CALPOINT q[17];
    // Cleared, so that the values checked below can only come from the board.
    memset(q, 0, sizeof(q));
    EXPECT_EQ(FW_SetConnCaliInfo(&dev, &c, q), 0);
    EXPECT_EQ(q[0].x, 1000);
    EXPECT_EQ(q[16].y, 2016);
    EXPECT_EQ(FW_WriteFlashIRGain(&dev, 0, 12), 0);
    // The gain is byte 44 of package 0 of type 3.
    EXPECT_EQ(boardsim::StdModFwPackage(b.Engine(), 3, 0)[44], 12);
    EXPECT_EQ(FW_WriteFlashCapLMD(&dev, 0, 1, 5), -1);  // command 1 is not a flash write
    boardsim::StdModFwErasePackage(b.Engine(), 3, 0);
    uint8_t buf[50];
    EXPECT_EQ(FW_OrganizeConfigDataByByteIndexOfPkg(&dev, 3, 0, 1, 9, buf), -2);
    // The write has to start from the package's present content. Since reading the erased package
    // gives -2, it fails with 1 and does not make up the rest.
    EXPECT_EQ(FW_WriteFlashCapLMD(&dev, 0, 2, 5), 1);
    dev.CloseHID();
}

TEST_F(CStdMod, FuBurnResults) {
    struct CASE {
        const char* what;
        uint8_t frame;  // byte 2 of the frame the fault hits
        int codeAt;     // answer byte turned into a refusal
        int count;
        int result;
        int burned;     // packages counted
    };
    // The image has 25 packages. Four refusals are within the tries of one package, so all 25 are
    // taken; the fifth ends the burn at the first package with 16 and a count of 0. A refused end
    // gives 18 after all 25 were taken. The code in the answer to the start frame does not stop
    // the burn.
    const CASE cases[] = {
        {"a package refused four times, then taken", 0xE0, 9, 4, 0, 25},
        {"a package refused five times", 0xE0, 9, 5, 16, 0},
        {"burn end refused", 0xEF, 13, 1, 18, 25},
        {"burn start answered with another code", 0xEE, 13, 1, 0, 25},
    };
    int n = 0;
    for (const CASE& k : cases) {
        SCOPED_TRACE(k.what);
        // A new name gives each case a board with its own path and an untouched flash.
        const std::string name = "burn" + std::to_string(n++);
        auto& b = Plug("stdmod-fu", name.c_str());
        HIDDevice dev;
        CONNECTINFO c;
        ASSERT_EQ(OpenAndShake(b, dev, c), 0);
        b.Engine().AddFault(boardsim::FAULTRULE{0x80, 0xFF, k.frame, boardsim::Fault::WrongByte, k.codeAt, 0, k.count});
        // The burn reports its progress through these globals, so they are set back before each
        // case.
        g_com_nBurnedPkgNum = 0;
        g_com_nBurnResult = -1;
        COMMBOARDINFO info = RecordOf(boardsim::StdModGeneralImage(8));
        EXPECT_EQ(FU_WriteGeneralConfigToDevice(&dev, info, 0), k.result);
        EXPECT_EQ(g_com_nBurnedPkgNum.load(), k.burned);
        if (k.result != 0) {
            EXPECT_EQ(g_com_nBurnResult.load(), k.result);
        }
        EXPECT_EQ(b.Engine().Restarts(), 0);
        dev.CloseHID();
        b.Unplug();
    }
}

TEST_F(CStdMod, SideGainsIntoThePrivateArea) {
    BOARDDESC d = *boardsim::FindFamily("stdmod-fu");
    ASSERT_TRUE(boardsim::StdModWithType(d, 13));
    auto& b = Plug(d, "gain");
    HIDDevice dev;
    CONNECTINFO c;
    ASSERT_EQ(OpenAndShake(b, dev, c), 0);
    auto sumOf = [&b] {
        const std::vector<uint8_t> a = boardsim::StdModFuArea(b.Engine(), STDMOD_AREA_PRIVATE);
        // The area's checksum is stored in bytes 7800 to 7803, low byte first. The top byte is
        // made unsigned before the shift, since from 0x80 on it would reach the sign bit of an
        // int.
        return static_cast<uint32_t>(a[7800] | a[7801] << 8 | a[7802] << 16 | static_cast<uint32_t>(a[7803]) << 24);
    };
    const uint32_t before = sumOf();
    // one package of the image refused: nothing is burnt over the area
    b.Engine().AddFault(boardsim::FAULTRULE{0x80, 0xFF, 0xA0, boardsim::Fault::WrongByte, 13, 100, 1});
    EXPECT_EQ(FU_BurnGainToFlash(&dev, 9, 9, 9, 9), 1);
    for (const auto& r : b.Engine().HostReports())
        if (r.size() > 2 && r[0] == 0x80) {
            EXPECT_EQ(r[2], 0xA0);
        }
    EXPECT_EQ(FU_BurnGainToFlash(&dev, 3, 4, 5, 6), 0);  // the stored increments
    // Writing the values that are already there leaves the checksum as it was.
    EXPECT_EQ(sumOf(), before);
    EXPECT_EQ(FU_BurnGainToFlash(&dev, 4, 4, 5, 8), 0);
    // The gains go from 3, 4, 5, 6 to 4, 4, 5, 8, which adds 1 + 2 = 3 to the sum.
    EXPECT_EQ(sumOf(), before + 3);
    const std::vector<uint8_t> a = boardsim::StdModFuArea(b.Engine(), STDMOD_AREA_PRIVATE);
    EXPECT_EQ(std::vector<uint8_t>(a.begin() + 44, a.begin() + 48), HexBytes("04 04 05 08"));
    int incr[4] = {0, 0, 0, 0};
    EXPECT_EQ(FU_IRMULT_GetSideGain(&dev, incr), 0);
    EXPECT_EQ(incr[3], 8);
    dev.CloseHID();
}

// Two fingers through the real scan, thread and pipeline onto the touch device:
// two tracking ids that follow the strokes, none left once the board vanishes.
TEST_F(CStdMod, TwoFingersBecomeTwoTouchContacts) {
    // Touch output and multi-touch are switched on before the scan, so the connection and its
    // thread meet them from the start.
    m_input.SetTouchAvailable(true);
    g_nEnableMT = 1;
    auto& b = Plug("stdmod-fu");
    ASSERT_EQ(Scan(), 0);
    ASSERT_GE(m_seq, 0);
    // The scan returns before the read thread is necessarily running. The strokes are sent only
    // once it is, after a wait of at most about a second.
    for (int i = 0; i < 200 && g_cPool.ConInfo[m_seq].nStatus != THREAD_RUNNING; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(g_cPool.ConInfo[m_seq].nStatus, THREAD_RUNNING);
    std::vector<boardsim::STROKEPOINT> stroke;
    ASSERT_TRUE(boardsim::MultiTouchScript("twofinger", stroke));
    // The script's coordinates run to 65536 and the screen is 1080 high, so the fingers move on
    // rows 395 and 659.
    const int y0 = 1080 * 24000 / 65536, y1 = 1080 * 40000 / 65536;
    // Every eighth sample is enough. The loop stops short of the last one, because the fingers
    // must still be down when the board is unplugged.
    for (size_t i = 0; i + 1 < stroke.size(); i += 8) {
        std::vector<boardsim::STDCONTACT> c;
        for (const auto& k : stroke[i].contacts)
            c.push_back({k.id, boardsim::IrHidRawOf(k.x), boardsim::IrHidRawOf(k.y), k.down});
        for (const auto& r : boardsim::StdModTouchFrame(c)) b.SendInput(r);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    // the read thread hands the frames on after they were sent: waited for
    // until both fingers' contacts are there
    auto contactIds = [this](int* pCount) {
        std::set<int> ids;
        *pCount = 0;
        for (const std::string& e : m_input.Events()) {
            int id = 0, x = 0, y = 0, p = 0, w = 0, h = 0;
            if (sscanf(e.c_str(), "Mt_Contact(%d,%d,%d,%d,%d,%d)", &id, &x, &y, &p, &w, &h) != 6) continue;
            ++*pCount;
            ids.insert(id);
        }
        return ids.size();
    };
    // The call must stand before n > 20, as it sets n. After about ten seconds the wait ends
    // anyway, and the checks below report what is missing.
    for (int i = 0, n = 0; i < 2000 && !(contactIds(&n) >= 2 && n > 20); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // every contact event lies on one of the two strokes, within 2 px
    std::map<int, int> rowOfId;
    int contacts = 0;
    for (const std::string& e : m_input.Events()) {
        int id = 0, x = 0, y = 0, p = 0, w = 0, h = 0;
        if (sscanf(e.c_str(), "Mt_Contact(%d,%d,%d,%d,%d,%d)", &id, &x, &y, &p, &w, &h) != 6) continue;
        ++contacts;
        // The rows are 264 pixels apart, so with 2 pixels of tolerance a contact can belong to one
        // of them only; -1 is a contact on neither.
        const int row = std::abs(y - y0) <= 2 ? 0 : std::abs(y - y1) <= 2 ? 1 : -1;
        EXPECT_NE(row, -1) << e;
        // The strokes span the middle half of a 1920 pixel wide screen, 480 to 1440.
        EXPECT_GE(x, 1920 / 4 - 2);
        EXPECT_LE(x, 1920 * 3 / 4 + 2);
        // An id must stay on the row where it first appeared; if the two fingers swapped ids on
        // the way, this would fail.
        if (rowOfId.count(id)) {
            EXPECT_EQ(rowOfId[id], row) << e;
        }
        rowOfId[id] = row;
    }
    EXPECT_GT(contacts, 20);
    EXPECT_EQ(rowOfId.size(), 2u);
    // the board vanishes mid-stroke: every contact is lifted
    b.Unplug();
    std::set<int> lifted;
    for (int i = 0; i < 400 && lifted.size() < rowOfId.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The whole event list is read again on each turn, so the set is built anew.
        lifted.clear();
        for (const std::string& e : m_input.Events()) {
            int id = 0;
            if (sscanf(e.c_str(), "Mt_Liftoff(%d)", &id) == 1) lifted.insert(id);
        }
    }
    // Each id that ever touched must have its own lift-off; one left out would stay on the touch
    // device as a finger that never leaves.
    for (const auto& k : rowOfId) EXPECT_EQ(lifted.count(k.first), 1u) << k.first;
}
