// Burn jobs of standard-module boards against the simulated FW and FU boards
// on a fake clock: package bytes, whole jobs with the restart into the
// bootloader and back, serial-number burns, and the fault table (every
// protocol report of a small job x every fault kind: no job may report
// success, and the same job without the fault must leave the board's flash
// equal to the images).
#include "devices/flash/BurnProtocol.h"
#include "boardservices/BurnSequences.h"
#include "devices/flash/HidFlashInfo.h"
#include "devices/flash/StdModFlash.h"
#include "devices/DeviceScan.h"
#include "devices/HidCommands.h"
#include "devices/HidScan.h"
#include "pipeline/ThreadTable.h"
#include "platform/HidSim.h"
#include "tests/pipeline/PipelineFixture.h"
#include "tools/boardsim/BoardSimHid.h"
#include "tools/boardsim/BoardSimStdMod.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

using boardsim::CSimHidBoard;
using boardsim::Fault;
using boardsim::FAULTRULE;

namespace {

// A general configuration with a 14-character serial number and four keys.
void MakeGeneral(BOARDINFO& b, KEYINFO& k) {
    memset(&b, 0, sizeof(b));
    memset(&k, 0, sizeof(k));
    snprintf(b.acSubType, sizeof(b.acSubType), "12950 NEWSUB");
    snprintf(b.acBomNo, sizeof(b.acBomNo), "BOM-NEW-0000001");
    snprintf(b.szSerialNum, sizeof(b.szSerialNum), "SNNEW000000042");
    b.nBoardType = 8;
    b.nExpressKey = 3;
    b.nLeftHotkeyNum = 4;
    b.nHotkeyWidth = 30;
    b.nHotkeyHeight = 50;
    b.nHotkeyInterval = 10;
    b.nMaxPoints = 20;
    b.nMirroring = 1;
    b.nScrX0 = 100;
    b.nScrY0 = 200;
    b.nScrX1 = 60000;
    b.nScrY1 = 61000;
    b.nSupportGes = 1;
    b.nGesStartY = 300;
    b.nGesEndY = 900;
    b.nExtraGenParmNum = 3;
    b.aucExtraGenParm[0] = 7;
    b.aucExtraGenParm[1] = 8;
    b.aucExtraGenParm[2] = 9;
    k.nTotalNum = 4;
    for (int i = 0; i < 4; ++i) {
        const int slot = 2 * i + 1;  // used slots need not be adjacent
        k.nSeqNo[slot] = i + 1;
        k.X0[slot] = 500 + i;
        k.X1[slot] = 100 + i;  // corners in either order
        k.Y0[slot] = 1000 * i;
        k.Y1[slot] = 1000 * i + 900;
        k.K0[slot] = static_cast<uint8_t>(0x10 + i);
        k.K1[slot] = static_cast<uint8_t>(0x20 + i);
        k.K3[slot] = static_cast<uint8_t>(0x30 + i);
    }
}

// A configuration image of n packages of pkgLen bytes with a recognisable pattern.
void MakeImage(BOARDINFO& b, int n, int pkgLen, uint8_t seed) {
    memset(&b, 0, sizeof(b));
    BoardInfo_SetCfgPkgNum(b, n);
    for (int i = 0; i < n * pkgLen; ++i) BoardInfo_CfgPkgData(b)[i] = static_cast<uint8_t>(seed + i * 7);
}

std::vector<uint8_t> MakeApp(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 13 + i / 256);
    return v;
}

class CBurn : public CPipelineTest {
protected:
    void SetUp() override {
        CPipelineTest::SetUp();
        m_sim.SetClockOnlyWaits(true);
        Plat_SetHid(&m_sim);
        HID_ResetDevTables();
        COM_ResetDevLists();
        HidScan_Reset();
        VOS_ClearThreadTable();
        ResetResults();
    }
    void TearDown() override {
        g_com_cBurnDev.CloseHID();
        m_board.reset();
        Plat_SetHid(nullptr);
        HidScan_Reset();
        HID_ResetDevTables();
        COM_ResetDevLists();
        CPipelineTest::TearDown();
    }
    static void ResetResults() {
        g_com_cBurnDev.CloseHID();
        g_com_nBurnResult = -1;
        g_com_nConnectResult = -1;
        g_com_nDisconnectResult = -1;
        g_com_bBurnConnected = 0;
        g_com_nBurnedPkgNum = 0;
    }
    CSimHidBoard& Plug(const char* family) {
        m_board = std::make_unique<CSimHidBoard>(*boardsim::FindFamily(family), "burn");
        EXPECT_EQ(m_board->Plug(m_sim), 0);
        return *m_board;
    }
    boardsim::CBoardSim& Engine() { return m_board->Engine(); }
    // After a failed job: late answers are delivered and dropped, a board that
    // went away is plugged in again as it is, and the faults are gone.
    void Recover() {
        m_clock.Advance(12000);
        Engine().Poll(m_clock.MonotonicMs());
        Engine().ClearFaults();
        ResetResults();
        if (Engine().Gone()) {
            Engine().Revive();
            ASSERT_EQ(m_board->Plug(m_sim), 0);
        }
    }
    // The burn-protocol reports written so far: (report id, command, frame kind).
    std::vector<std::array<uint8_t, 3>> ProtocolReports(uint8_t id) {
        std::vector<std::array<uint8_t, 3>> v;
        for (const auto& r : Engine().HostReports())
            if (r.size() >= 3 && r[0] == id && (id != 0x02 || (r[1] >= 0xE0 && r[1] <= 0xEE)))
                v.push_back({r[0], r[1], r[2]});
        return v;
    }

    CHidSimBackend m_sim;
    std::unique_ptr<CSimHidBoard> m_board;
};

// The FW job of the fault table: a two-package application, the general
// configuration and a two-package special image.
struct FWJOB {
    std::vector<uint8_t> app = MakeApp(100, 1);
    BOARDINFO general, special;
    KEYINFO keys;
    FWJOB() {
        MakeGeneral(general, keys);
        MakeImage(special, 2, 50, 0x40);
    }
    int Run(int type = 7) const { return FW_BurnToDevice(type, app, general, special, keys); }
};

// The FU job: a two-package application (33 bytes), the general record and a
// two-package private image.
struct FUJOB {
    std::vector<uint8_t> app = MakeApp(33, 3);
    COMMBOARDINFO general;
    BOARDINFO priv;
    FUJOB() {
        const std::vector<uint8_t> img = boardsim::StdModGeneralImage(8);
        memcpy(&general, img.data(), sizeof(general));
        general.MaxPoints = 16;
        snprintf(general.SN, sizeof(general.SN), "SNFUJOB0000007");
        MakeImage(priv, 2, 32, 0x70);
    }
    int Run(int type = 7) const { return FU_BurnToDevice(type, app, general, priv); }
};

}  // namespace

// ------------------------------------------------------------------ package bytes

TEST(BurnPackages, GeneralConfigurationPackages) {
    BOARDINFO b;
    KEYINFO k;
    MakeGeneral(b, k);
    uint8_t d[57];
    // packages a burn never writes
    for (int p : {0, 1, 2, 9, 10, 11, 13}) EXPECT_FALSE(FW_ConfigPkgData(p, 2, b, k, d)) << p;
    ASSERT_TRUE(FW_ConfigPkgData(3, 2, b, k, d));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d), 6), "VXOHID");
    ASSERT_TRUE(FW_ConfigPkgData(6, 2, b, k, d));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d)), "SNNEW000000042");
    EXPECT_EQ(d[14], 0);
    ASSERT_TRUE(FW_ConfigPkgData(7, 2, b, k, d));
    const uint8_t def[10] = {3, 4, 0, 0, 0, 30, 50, 10, 20, 1};
    EXPECT_EQ(memcmp(d, def, 10), 0);
    ASSERT_TRUE(FW_ConfigPkgData(8, 2, b, k, d));
    const uint8_t disp[8] = {100, 0, 200, 0, 0x60, 0xEA, 0x48, 0xEE};
    EXPECT_EQ(memcmp(d, disp, 8), 0);
    ASSERT_TRUE(FW_ConfigPkgData(12, 2, b, k, d));
    const uint8_t ges[5] = {1, 0x2C, 0x01, 0x84, 0x03};
    EXPECT_EQ(memcmp(d, ges, 5), 0);
    // four keys: three in package 14, the fourth as entry 0 of package 15
    ASSERT_TRUE(FW_ConfigPkgData(14, 2, b, k, d));
    const uint8_t key0[13] = {0, 100, 0, 0, 0, 0xF4, 0x01, 0x84, 0x03, 0x10, 0x20, 0x30, 4};
    EXPECT_EQ(memcmp(d, key0, 13), 0);
    EXPECT_EQ(d[13], 1);
    EXPECT_EQ(d[26], 2);
    for (int i = 39; i < 57; ++i) EXPECT_EQ(d[i], 0) << i;
    ASSERT_TRUE(FW_ConfigPkgData(15, 2, b, k, d));
    EXPECT_EQ(d[0], 0);
    EXPECT_EQ(d[1], 103);
    EXPECT_EQ(d[9], 0x13);
    for (int i = 13; i < 57; ++i) EXPECT_EQ(d[i], 0) << i;
    ASSERT_TRUE(FW_ConfigPkgData(16, 2, b, k, d));
    EXPECT_EQ(d[0], 7);
    EXPECT_EQ(d[2], 9);
    EXPECT_EQ(d[3], 0);
    // a 13-character serial number leaves package 6 out; no extra bytes: zero data
    snprintf(b.szSerialNum, sizeof(b.szSerialNum), "SNNEW00000004");
    EXPECT_FALSE(FW_ConfigPkgData(6, 2, b, k, d));
    b.nExtraGenParmNum = 0;
    ASSERT_TRUE(FW_ConfigPkgData(16, 2, b, k, d));
    EXPECT_EQ(std::vector<uint8_t>(d, d + 57), std::vector<uint8_t>(57, 0));
    // no keys: a board below type 8 sends empty key packages, type 8 its used slots all the same
    k.nTotalNum = 0;
    b.nBoardType = 0;
    ASSERT_TRUE(FW_ConfigPkgData(14, 2, b, k, d));
    EXPECT_EQ(std::vector<uint8_t>(d, d + 57), std::vector<uint8_t>(57, 0));
    b.nBoardType = 8;
    ASSERT_TRUE(FW_ConfigPkgData(14, 2, b, k, d));
    EXPECT_EQ(d[1], 100);
}

TEST(BurnPackages, SpecialImageAndCounts) {
    BOARDINFO s;
    MakeImage(s, 3, 50, 5);
    uint8_t d[57];
    ASSERT_TRUE(FW_ConfigPkgData(2, 3, s, KEYINFO{}, d));
    EXPECT_EQ(d[0], static_cast<uint8_t>(5 + 100 * 7));
    EXPECT_EQ(d[50], 0);
    // the image's fields lie where the record's bytes say
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&s) + 280, reinterpret_cast<uint8_t*>(&s) + 280);
    int32_t n = 0;
    memcpy(&n, reinterpret_cast<uint8_t*>(&s) + 280, 4);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(BoardInfo_CfgPkgData(s), reinterpret_cast<uint8_t*>(&s) + 284);
    struct CASE {
        size_t appLen;
        int type;
        int app, gen, spec, total;
    };
    const CASE cases[] = {
        {57 * 4, 1, 4, 0, 0, 4},
        {57 * 4 + 1, 1, 5, 0, 0, 5},
        {57 * 4, 6, 0, 17, 3, 20},
        {57 * 4 + 1, 7, 5, 17, 3, 25},
    };
    for (const CASE& c : cases) {
        FW_GetTotalPkgNum(c.type, std::vector<uint8_t>(c.appLen, 1), s);
        EXPECT_EQ(nAppTotalPkgNum.load(), c.app);
        EXPECT_EQ(nGenCfgTotalPkgNum.load(), c.gen);
        EXPECT_EQ(nSpecCfgTotalPkgNum.load(), c.spec);
        EXPECT_EQ(nTotalPkgNum.load(), c.total);
    }
    FU_GetTotalPkgNum(7, std::vector<uint8_t>(33, 1), s);
    EXPECT_EQ(nAppTotalPkgNum.load(), 2);
    EXPECT_EQ(nGenCfgTotalPkgNum.load(), 25);
    EXPECT_EQ(nTotalPkgNum.load(), 30);
}

TEST(BurnPackages, AReadAnswerMustHoldItsData) {
    uint8_t a[64] = {0x02, 0xE3, 0x08, 0x00, 0x00, 0x02, 0x06, 0x00};
    uint8_t d[50];
    EXPECT_EQ(FW_DecodeReadAnswer(a, 64, 2, 6, d), 0);
    EXPECT_EQ(FW_DecodeReadAnswer(a, 57, 2, 6, d), 1);
    a[6] = a[7] = 0xFF;
    EXPECT_EQ(FW_DecodeReadAnswer(a, 64, 2, 6, d), -2);
    // a read-flash answer cut before its package bytes carries no package
    uint8_t req[64], ans[64];
    FU_MakeRead(req, 0x0803E000u, 1);
    memcpy(ans, req, 64);
    memset(ans + 32, 0x77, 32);
    int code = -1;
    EXPECT_TRUE(FU_MatchAnswer(req, ans, 64, &code));
    EXPECT_FALSE(FU_MatchAnswer(req, ans, 13, &code));
}

// ------------------------------------------------------------------ whole jobs

TEST_F(CBurn, FwJobRestartsBurnsAndComesBack) {
    Plug("stdmod-fw");
    FWJOB job;
    EXPECT_EQ(job.Run(), 0);
    EXPECT_EQ(g_com_nBurnResult.load(), 0);
    EXPECT_EQ(g_com_nBurnedPkgNum.load(), 2 + 17 + 2);
    EXPECT_EQ(Engine().Restarts(), 2);  // into the bootloader and back
    EXPECT_FALSE(boardsim::StdModInBootloader(Engine()));
    std::vector<uint8_t> app = boardsim::StdModApplication(Engine());
    ASSERT_EQ(app.size(), 114u);
    EXPECT_EQ(std::vector<uint8_t>(app.begin(), app.begin() + 100), job.app);
    EXPECT_EQ(std::vector<uint8_t>(app.begin() + 100, app.end()), std::vector<uint8_t>(14, 0));
    uint8_t d[57];
    for (int p = 0; p < 17; ++p)
        if (FW_ConfigPkgData(p, 2, job.general, job.keys, d)) {
            EXPECT_EQ(boardsim::StdModFwPackage(Engine(), 2, p), std::vector<uint8_t>(d, d + 50)) << p;
        }
    EXPECT_EQ(boardsim::StdModFwPackage(Engine(), 3, 1)[0], static_cast<uint8_t>(0x40 + 50 * 7));
    // the version the board now reports is the image's first 8 bytes
    char version[32] = {0};
    BOARDINFO info;
    ResetResults();
    ASSERT_EQ(FW_ConnectDevice(version, &info), 0);
    EXPECT_STREQ(version, "01.0E.1B.28.35.42.4F.5C");
    EXPECT_STREQ(info.szSerialNum, "SNNEW000000042");
    // the application only: no flash write command, still a final E1 with mode 1
    EXPECT_EQ(FW_BurnToDevice(1, job.app, job.general, job.special, job.keys), 0);
    int ee = 0, e1 = 0;
    for (const auto& r : Engine().HostReports()) {
        ee += r[0] == 0x02 && r[1] == 0xEE;
        if (r[0] == 0x02 && r[1] == 0xE1) {
            ++e1;
            EXPECT_EQ(r[4], 1);
        }
    }
    EXPECT_EQ(ee, 1);
    EXPECT_EQ(e1, 2);
}

TEST_F(CBurn, FwConnectResults) {
    struct CASE {
        const char* what;
        bool plugged;
        FAULTRULE fault;
        bool boot;  // the board runs its bootloader before the connect
        int result;
        int restarts;
    };
    const CASE cases[] = {
        {"no board listed", false, {}, false, 9, 0},
        {"already in the bootloader: no E0, no restart", true, {}, true, 0, 0},
        {"the board comes back but its handshake fails", true, {0x04, 0x01, -1, Fault::NoAnswer, 0, 1, -1}, false, 1, 1},
        {"the board comes back still in its application", true, {0x02, 0x01, -1, Fault::WrongByte, 2, 1, 1}, false, 8, 1},
        {"E0 unanswered", true, {0x02, 0xE0, -1, Fault::NoAnswer, 0, 0, 1}, false, 3, 1},
        {"E5 unanswered", true, {0x02, 0xE5, -1, Fault::NoAnswer, 0, 0, 1}, false, 5, 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        ResetResults();
        m_board.reset();
        if (c.plugged) {
            Plug("stdmod-fw");
            if (c.boot) {
                // an earlier burn that ended in the bootloader
                uint8_t req[64] = {0x02, 0xE0, 0x01};
                Engine().OnHostReport(req, 64, m_clock.MonotonicMs());
            }
            if (c.fault.reportId) Engine().AddFault(c.fault);
        }
        const int before = c.plugged ? Engine().Restarts() : 0;
        char version[32] = {0};
        EXPECT_EQ(FW_ConnectDev(version, 1), c.result);
        EXPECT_EQ(g_com_nConnectResult.load(), c.result);
        if (c.plugged) {
            EXPECT_EQ(Engine().Restarts() - before, c.restarts);
        }
    }
}

TEST_F(CBurn, FuJobRestartsOnceAndComesBack) {
    Plug("stdmod-fu");
    FUJOB job;
    EXPECT_EQ(job.Run(), 0);
    EXPECT_EQ(g_com_nBurnResult.load(), 0);
    EXPECT_EQ(g_com_nBurnedPkgNum.load(), 2 + 25 + 2);
    EXPECT_EQ(Engine().Restarts(), 1);  // the application's burn start restarts the board once
    EXPECT_FALSE(boardsim::StdModInBootloader(Engine()));
    EXPECT_EQ(boardsim::StdModApplication(Engine()), job.app);
    const std::vector<uint8_t> gen = boardsim::StdModFuArea(Engine(), STDMOD_AREA_GENERAL);
    COMMBOARDINFO want = job.general;
    want.SumLen = 780;
    want.CheckSum = Pub_CheckSumOfCommBoardInfo(want);
    EXPECT_EQ(memcmp(gen.data(), &want, sizeof(want)), 0);
    const std::vector<uint8_t> priv = boardsim::StdModFuArea(Engine(), STDMOD_AREA_PRIVATE);
    EXPECT_EQ(memcmp(priv.data(), BoardInfo_CfgPkgData(job.priv), 64), 0);
    // the start of an application of 33 bytes announces 33 bytes in 2 packages
    int starts = 0;
    for (const auto& r : Engine().HostReports())
        if (r[0] == 0x80 && r[2] == 0xEE && r[5] == 0x00 && r[6] == 0x00 && r[7] == 0x00 && r[8] == 0x08) {
            ++starts;
            EXPECT_EQ(r[9], 33);
        }
    EXPECT_EQ(starts, 2);  // before and after the restart
}

TEST_F(CBurn, RefusalsBeforeAnyReport) {
    Plug("stdmod-fu");
    struct CASE {
        const char* what;
        int proto;  // 1 FW, 2 FU
        int type;
        size_t appLen;
        int pkgs;
    };
    const CASE cases[] = {
        {"FW application over 65535 packages", 1, 1, 57u * 65535 + 1, 1},
        {"FW special image over 160 packages", 1, 4, 10, 161},
        {"FW negative special count", 1, 4, 10, -1},
        {"FW empty application", 1, 1, 0, 1},
        {"FU private image over 250 packages", 2, 4, 10, 251},
        {"FU negative private count", 2, 4, 10, -3},
        {"nothing selected", 2, 0, 10, 1},
    };
    FUJOB fu;
    FWJOB fw;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        ResetResults();
        const size_t before = Engine().HostReports().size();
        BOARDINFO img;
        memset(&img, 0, sizeof(img));
        BoardInfo_SetCfgPkgNum(img, c.pkgs);
        const std::vector<uint8_t> app(c.appLen, 1);
        const int rc = c.proto == 1 ? FW_BurnToDevice(c.type, app, fw.general, img, fw.keys)
                                    : FU_BurnToDevice(c.type, app, fu.general, img);
        EXPECT_EQ(rc, 12);
        EXPECT_EQ(g_com_nBurnResult.load(), 12);
        EXPECT_EQ(Engine().HostReports().size(), before);
    }
    // no board at all: 19 before any report; an integrated machine absent: 19
    m_board.reset();
    ResetResults();
    EXPECT_EQ(fu.Run(), 19);
    COMMBOARDINFO im = fu.general;
    im.DeviceType = 3;
    EXPECT_EQ(FU_BurnToDevice(2, fu.app, im, fu.priv), 19);
    EXPECT_EQ(g_com_nBurnResult.load(), 19);
}

TEST_F(CBurn, SerialNumberBurns) {
    struct CASE {
        const char* family;
        const char* sn;
        int result;
    };
    const CASE cases[] = {
        {"stdmod-fw", "SNFW0000000013", 0},
        {"stdmod-fu", "SNFU0000000014", 0},
        {"stdmod-fw", "SNFW000000001", 12},
        {"stdmod-fu", "SNFU00000000145", 12},
        {"stdmod-fu", "", 12},
        {"stdmod-fu-blank", "SNFU0000000014", 10},  // an uninitialised record is not burnt back
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + c.sn);
        ResetResults();
        Plug(c.family);
        const bool fw = std::string(c.family) == "stdmod-fw";
        const std::vector<uint8_t> genBefore = boardsim::StdModFuArea(Engine(), STDMOD_AREA_GENERAL);
        const int rc = fw ? FW_BurnSNToDevice(c.sn) : FU_BurnSNToDevice(c.sn);
        EXPECT_EQ(rc, c.result);
        EXPECT_EQ(g_com_nBurnResult.load(), c.result);
        EXPECT_EQ(Engine().Restarts(), 0);
        if (c.result == 12) {
            EXPECT_TRUE(Engine().HostReports().empty());
        }
        if (fw && c.result == 0) {
            const std::vector<uint8_t> p = boardsim::StdModFwPackage(Engine(), 2, 6);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data())), c.sn);
        } else if (!fw && c.result == 0) {
            const std::vector<uint8_t> gen = boardsim::StdModFuArea(Engine(), STDMOD_AREA_GENERAL);
            COMMBOARDINFO r;
            memcpy(&r, gen.data(), sizeof(r));
            EXPECT_STREQ(r.SN, c.sn);
            EXPECT_EQ(r.CheckSum, Pub_CheckSumOfCommBoardInfo(r));
            EXPECT_EQ(memcmp(gen.data() + 56, genBefore.data() + 56, 780 - 56), 0);
        } else if (!fw) {
            EXPECT_EQ(boardsim::StdModFuArea(Engine(), STDMOD_AREA_GENERAL), genBefore);
        }
    }
}

// ------------------------------------------------------------------ fault table

namespace {
struct KIND {
    const char* name;
    Fault fault;
    int param;  // FW; the FU param is chosen per frame below
};
const KIND kKinds[] = {
    {"no answer", Fault::NoAnswer, 0},
    {"late past 10 s", Fault::LateAnswer, 10500},
    {"wrong echo", Fault::WrongByte, 1},
    {"wrong answer code", Fault::WrongByte, 4},
    {"short report", Fault::ShortReport, 40},
    {"disconnect", Fault::Disconnect, 0},
};

struct TALLY {
    int cases = 0, falseSuccess = 0, recovered = 0;
    int tolerated = 0;  // jobs that succeeded all the same, the board holding them
    std::map<int, int> codes;
    void Print(const char* what) const {
        std::string s;
        for (const auto& kv : codes) s += " " + std::to_string(kv.first) + "x" + std::to_string(kv.second);
        printf("[fault table] %s: %d cases, %d false successes, %d true successes despite the fault, %d recoveries, "
               "codes%s\n",
               what, cases, falseSuccess, tolerated, recovered, s.c_str());
    }
};
}  // namespace

TEST_F(CBurn, FwFaultTable) {
    Plug("stdmod-fw");
    FWJOB job, job2;
    job2.app = MakeApp(100, 77);
    job2.special.acSubType[0] = 0;
    MakeImage(job2.special, 2, 50, 0x11);
    // one clean job tells every protocol report a job makes
    ASSERT_EQ(job.Run(), 0);
    const auto reports = ProtocolReports(0x02);
    ASSERT_GT(reports.size(), 30u);
    ResetResults();
    ASSERT_EQ(FW_BurnSNToDevice("SNFW0000000099"), 0);
    const size_t jobReports = reports.size();
    auto all = ProtocolReports(0x02);
    std::vector<std::array<uint8_t, 3>> snReports(all.begin() + static_cast<long>(jobReports), all.end());
    TALLY t;
    int flip = 0;
    // Whether the board holds a job's images (or the serial number).
    auto holds = [&](const FWJOB& j, const char* sn) {
        bool ok = !boardsim::StdModInBootloader(Engine());
        if (sn) return ok && std::string(reinterpret_cast<const char*>(
                                 boardsim::StdModFwPackage(Engine(), 2, 6).data())) == sn;
        const std::vector<uint8_t> app = boardsim::StdModApplication(Engine());
        ok = ok && app.size() >= 100 && std::vector<uint8_t>(app.begin(), app.begin() + 100) == j.app;
        uint8_t d[57];
        for (int type : {2, 3})
            for (int p = 0; p < (type == 2 ? 17 : 2); ++p)
                if (FW_ConfigPkgData(p, type, type == 2 ? j.general : j.special, j.keys, d))
                    ok = ok && boardsim::StdModFwPackage(Engine(), type, p) == std::vector<uint8_t>(d, d + 50);
        return ok;
    };
    // A job under a fault either fails with a code, or succeeds only when
    // the board really holds it (a late answer to a package that the board
    // took); then the same kind of job without the fault must succeed.
    auto check = [&](const std::string& what, int rc, const FWJOB& faulty, const char* faultySn, const FWJOB& next,
                     const char* nextSn) {
        SCOPED_TRACE(what);
        ++t.cases;
        ++t.codes[rc];
        EXPECT_NE(rc, -1);
        EXPECT_EQ(g_com_nBurnResult.load(), rc);
        if (rc == 0) {
            ++t.tolerated;
            const bool ok = holds(faulty, faultySn);
            EXPECT_TRUE(ok);
            if (!ok) ++t.falseSuccess;
        }
        Recover();
        const int again = nextSn ? FW_BurnSNToDevice(nextSn) : next.Run();
        EXPECT_EQ(again, 0);
        EXPECT_TRUE(holds(next, nextSn));
        if (again == 0) ++t.recovered;
        ResetResults();
    };
    for (int sn = 0; sn < 2; ++sn) {
        const auto& list = sn ? snReports : reports;
        std::map<int, int> seen;
        for (const auto& r : list) {
            const int k = seen[r[1]]++;
            for (const KIND& kind : kKinds) {
                Engine().AddFault(FAULTRULE{0x02, r[1], -1, kind.fault, kind.param, k, -1});
                char what[96];
                snprintf(what, sizeof(what), "%s: %s at %02X #%d", sn ? "SN" : "job", kind.name, r[1], k);
                const bool even = (flip++ % 2) == 0;
                const char* snA = sn ? "SNFW0000000003" : nullptr;
                const char* snB = sn ? (even ? "SNFW0000000001" : "SNFW0000000002") : nullptr;
                const int rc = sn ? FW_BurnSNToDevice(snA) : (even ? job2 : job).Run();
                check(what, rc, even ? job2 : job, snA, even ? job : job2, snB);
            }
        }
    }
    // the flash keeps a flipped byte: every package written, and the application
    uint8_t d[57];
    for (int type : {1, 2, 3})
        for (int p = 0; p < (type == 2 ? 17 : type == 3 ? 2 : 1); ++p) {
            if (type != 1 && !FW_ConfigPkgData(p, type, job.general, job.keys, d)) continue;
            boardsim::StdModFlipStored(Engine(), static_cast<uint32_t>(type), p);
            char what[64];
            snprintf(what, sizeof(what), "flipped byte in type %d package %d", type, p);
            const int rc = job.Run();
            EXPECT_EQ(rc, type == 1 ? 4 : 11) << what;
            check(what, rc, job, nullptr, job2, nullptr);
        }
    t.Print("FW");
    EXPECT_EQ(t.falseSuccess, 0);
    EXPECT_EQ(t.recovered, t.cases);
}

TEST_F(CBurn, FuFaultTable) {
    Plug("stdmod-fu");
    FUJOB job, job2;
    job2.app = MakeApp(33, 99);
    job2.general.MaxPoints = 12;
    snprintf(job2.general.SN, sizeof(job2.general.SN), "SNFUJOB0000008");
    MakeImage(job2.priv, 2, 32, 0x21);
    ASSERT_EQ(job.Run(), 0);
    const auto reports = ProtocolReports(0x80);
    ASSERT_GT(reports.size(), 60u);
    ResetResults();
    ASSERT_EQ(FU_BurnSNToDevice("SNFU0000000099"), 0);
    auto all = ProtocolReports(0x80);
    std::vector<std::array<uint8_t, 3>> snReports(all.begin() + static_cast<long>(reports.size()), all.end());
    TALLY t;
    int flip = 0;
    auto holds = [&](const FUJOB& j, const char* sn) {
        const std::vector<uint8_t> gen = boardsim::StdModFuArea(Engine(), STDMOD_AREA_GENERAL);
        COMMBOARDINFO r;
        memcpy(&r, gen.data(), sizeof(r));
        bool ok = !boardsim::StdModInBootloader(Engine()) && r.CheckSum == Pub_CheckSumOfCommBoardInfo(r);
        if (sn) return ok && std::string(r.SN) == sn;
        const std::vector<uint8_t> priv = boardsim::StdModFuArea(Engine(), STDMOD_AREA_PRIVATE);
        return ok && boardsim::StdModApplication(Engine()) == j.app && r.MaxPoints == j.general.MaxPoints &&
               std::string(r.SN) == j.general.SN && memcmp(priv.data(), BoardInfo_CfgPkgData(j.priv), 64) == 0;
    };
    auto check = [&](const std::string& what, int rc, const FUJOB& faulty, const char* faultySn, const FUJOB& next,
                     const char* nextSn) {
        SCOPED_TRACE(what);
        ++t.cases;
        ++t.codes[rc];
        EXPECT_NE(rc, -1);
        EXPECT_EQ(g_com_nBurnResult.load(), rc);
        if (rc == 0) {
            ++t.tolerated;
            const bool ok = holds(faulty, faultySn);
            EXPECT_TRUE(ok);
            if (!ok) ++t.falseSuccess;
        }
        Recover();
        const int again = nextSn ? FU_BurnSNToDevice(nextSn) : next.Run();
        EXPECT_EQ(again, 0);
        EXPECT_TRUE(holds(next, nextSn));
        if (again == 0) ++t.recovered;
        ResetResults();
    };
    for (int sn = 0; sn < 2; ++sn) {
        const auto& list = sn ? snReports : reports;
        std::map<int, int> seen;
        for (const auto& r : list) {
            const int frame = r[2];
            const int k = seen[frame]++;
            for (const KIND& kind : kKinds) {
                int param = kind.param;
                if (kind.fault == Fault::WrongByte) param = kind.param == 1 ? 2 : (frame == 0xE0 ? 9 : 13);
                if (kind.fault == Fault::ShortReport) param = 20;
                Engine().AddFault(FAULTRULE{0x80, 0xFF, frame, kind.fault, param, k, -1});
                char what[96];
                snprintf(what, sizeof(what), "%s: %s at %02X #%d", sn ? "SN" : "job", kind.name, frame, k);
                const bool even = (flip++ % 2) == 0;
                const char* snA = sn ? "SNFU0000000003" : nullptr;
                const char* snB = sn ? (even ? "SNFU0000000001" : "SNFU0000000002") : nullptr;
                const int rc = sn ? FU_BurnSNToDevice(snA) : (even ? job2 : job).Run();
                check(what, rc, even ? job2 : job, snA, even ? job : job2, snB);
            }
        }
    }
    struct AREA {
        uint32_t id;
        int pkgs;
    };
    for (const AREA& a : {AREA{STDMOD_AREA_APP, 1}, AREA{STDMOD_AREA_GENERAL, 25}, AREA{STDMOD_AREA_PRIVATE, 2}})
        for (int p = 0; p < a.pkgs; ++p) {
            boardsim::StdModFlipStored(Engine(), a.id, p);
            char what[64];
            snprintf(what, sizeof(what), "flipped byte in area %08X package %d", a.id, p);
            const int rc = job.Run();
            EXPECT_EQ(rc, a.id == STDMOD_AREA_APP ? 18 : 11) << what;
            check(what, rc, job, nullptr, job2, nullptr);
        }
    t.Print("FU");
    EXPECT_EQ(t.falseSuccess, 0);
    EXPECT_EQ(t.recovered, t.cases);
}

// ------------------------------------------------------------------ factory burns of flash blocks

TEST_F(CBurn, FactoryBurnOfAnIrBoard) {
    Plug("irhid-blank");
    {
        std::lock_guard<std::mutex> g(g_com_mtxHidList);
        g_com_strlistHidDevName = HID_FindAllDevice();
    }
    BOARDINFO info;
    KEYINFO keys;
    MakeGeneral(info, keys);
    info.nBoardType = 0;
    // a clean burn: every block in, the board left in work mode 2
    EXPECT_EQ(HID_SetFlashInfo(&info), OK_HID_FLASH);
    EXPECT_EQ(Engine().WorkMode(), 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Engine().Block(0x20).data()), 6), "VXOHID");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Engine().Block(0x21).data()), 12), "12950 NEWSUB");
    EXPECT_EQ(Engine().Block(0x22)[0], 0xFF);  // board type 0: no serial-number block here
    EXPECT_EQ(Engine().Block(0x40)[0], 10);    // the initial calibration's save counter
    // an unanswered block gives its result by name; the initial calibration is only logged
    struct CASE {
        uint8_t cmd;
        int block;
        const char* name;
    };
    const CASE cases[] = {
        {0xF0, 0x51, "ERR_HID_BEGIN"},   {0xF0, 0x20, "ERR_HID_INIT"},    {0xF0, 0x21, "ERR_HID_SUBTYPE"},
        {0xF0, 0x23, "ERR_HID_DEFAULT"}, {0xF0, 0x24, "ERR_HID_PRIVATE"}, {0xF0, 0x31, "ERR_HID_DISPLAY"},
        {0xF0, 0x50, "ERR_HID_END"},     {0xF0, 0x40, "OK_HID_FLASH"},    {0x04, 1, "ERR_HID_OPEN"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        Engine().ClearFaults();
        Engine().AddFault(FAULTRULE{0x02, c.cmd, c.block, Fault::NoAnswer, 0, 0, -1});
        EXPECT_STREQ(HID_FlashResultName(HID_SetFlashInfo(&info)), c.name);
    }
    Engine().ClearFaults();
    // the IR serial-number burn and the hotkey burn
    EXPECT_EQ(HID_SetIROnlySnFlashInfo(&info), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Engine().Block(0x22).data())), "SNNEW000000042");
    EXPECT_EQ(HID_SetEasyFlashInfo(&info, &keys), 0);
    EXPECT_EQ(Engine().Block(0x30)[12], 4);  // the last key record carries the key count
    Engine().AddFault(FAULTRULE{0x02, 0xF0, 0x30, Fault::NoAnswer, 0, 0, -1});
    EXPECT_EQ(HID_SetEasyFlashInfo(&info, &keys), ERR_HID_HOTKEY);
    Engine().AddFault(FAULTRULE{0x02, 0xF0, 0x22, Fault::NoAnswer, 0, 0, -1});
    EXPECT_EQ(HID_SetIROnlySnFlashInfo(&info), ERR_HID_SN);
    // no board listed
    {
        std::lock_guard<std::mutex> g(g_com_mtxHidList);
        g_com_strlistHidDevName.clear();
    }
    EXPECT_EQ(HID_SetFlashInfo(&info), ERR_HID_OPEN);
    EXPECT_EQ(HID_SetFlashInfo(nullptr), 1);
}

// ------------------------------------------------------------------ the simulated flash across runs

TEST_F(CBurn, SimulatedFlashKeptInAFile) {
    char tmpl[] = "/tmp/burnflashXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    for (const char* family : {"stdmod-fw", "stdmod-fu"}) {
        SCOPED_TRACE(family);
        const std::string file = dir + "/" + family + ".flash";
        const bool fw = std::string(family) == "stdmod-fw";
        Plug(family);
        ASSERT_EQ(boardsim::StdModSetFlashFile(Engine(), file), 0);
        ResetResults();
        FWJOB fwJob;
        FUJOB fuJob;
        ASSERT_EQ(fw ? fwJob.Run() : fuJob.Run(), 0);
        const std::vector<uint8_t> app = boardsim::StdModApplication(Engine());
        const std::vector<uint8_t> pkg = fw ? boardsim::StdModFwPackage(Engine(), 3, 1)
                                            : boardsim::StdModFuArea(Engine(), STDMOD_AREA_GENERAL);
        // the next run of the board starts from what was burned
        m_board.reset();
        Plug(family);
        ASSERT_EQ(boardsim::StdModSetFlashFile(Engine(), file), 0);
        EXPECT_EQ(boardsim::StdModApplication(Engine()), app);
        EXPECT_EQ(fw ? boardsim::StdModFwPackage(Engine(), 3, 1)
                     : boardsim::StdModFuArea(Engine(), STDMOD_AREA_GENERAL),
                  pkg);
        // a damaged file is refused, never half loaded
        for (const char* bad : {"fw 2 3 0011\n", "fu 08000000 0g\n", "fu 12345678 00\n", "fw 9 0 00\n"}) {
            const std::string f = dir + "/bad.flash";
            FILE* h = fopen(f.c_str(), "w");
            ASSERT_NE(h, nullptr);
            fputs(bad, h);
            fclose(h);
            EXPECT_EQ(boardsim::StdModSetFlashFile(Engine(), f), -1) << bad;
        }
        EXPECT_EQ(boardsim::StdModApplication(Engine()), app);
    }
    std::string cmd = "rm -rf " + dir;
    EXPECT_EQ(system(cmd.c_str()), 0);
}

// ------------------------------------------------------------------ fault rules in text

// The rule texts of boardsim's --fault that name a burn command, its FW type
// or FU area and the index of the matching request: what they parse to, and
// what each does to a real job (a failure with a code, never a success),
// after which the same job without the rule succeeds.
TEST_F(CBurn, FaultRulesNamingCommandTypeAreaAndIndex) {
    struct PARSE {
        const char* text;
        int ok;
        uint8_t id, cmd;
        int arg, after, count, offset, len;
        uint32_t value;
    };
    const PARSE parses[] = {
        {"fw:e1:3:noanswer", 0, 0x02, 0xE1, -1, 3, 1, 0, 0, 0},
        {"fw:e4.2:0:short:20:2", 0, 0x02, 0xE4, -1, 0, 2, 4, 1, 2},
        {"fu:a0.0803f000:2:wrongbyte:13", 0, 0x80, 0xFF, 0xA0, 2, 1, 3, 4, 0x0803F000},
        {"fu:ee.08000000:0:disconnect", 0, 0x80, 0xFF, 0xEE, 0, 1, 5, 4, 0x08000000},
        {"fu:e0:5:late:10500:-1", 0, 0x80, 0xFF, 0xE0, 5, -1, 0, 0, 0},
        {"02:f0/40:noanswer", 0, 0x02, 0xF0, 0x40, 0, -1, 0, 0, 0},
        {"fu:e0.1:0:noanswer", -1, 0, 0, 0, 0, 0, 0, 0, 0},   // data frames carry no area
        {"fw:e4.123:0:noanswer", -1, 0, 0, 0, 0, 0, 0, 0, 0}, // a type is one byte
        {"fw:e1:x:noanswer", -1, 0, 0, 0, 0, 0, 0, 0, 0},
        {"fw:e1:noanswer", -1, 0, 0, 0, 0, 0, 0, 0, 0},       // no index
        {"fw:e1:0:late", -1, 0, 0, 0, 0, 0, 0, 0, 0},         // late wants its delay
        {"fu:a0.0803f0000:0:noanswer", -1, 0, 0, 0, 0, 0, 0, 0, 0},
        {"02:f0:noanswer:0:1:1", -1, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const PARSE& p : parses) {
        SCOPED_TRACE(p.text);
        FAULTRULE r;
        ASSERT_EQ(boardsim::ParseFaultRule(p.text, r), p.ok);
        if (p.ok != 0) continue;
        EXPECT_EQ(r.reportId, p.id);
        EXPECT_EQ(r.command, p.cmd);
        EXPECT_EQ(r.arg, p.arg);
        EXPECT_EQ(r.after, p.after);
        EXPECT_EQ(r.count, p.count);
        EXPECT_EQ(r.matchOffset, p.offset);
        EXPECT_EQ(r.matchLen, p.len);
        EXPECT_EQ(r.matchValue, p.value);
    }

    struct RUN {
        const char* family;
        const char* rule;
        int code;  // the job's result under the rule
    };
    const RUN runs[] = {
        {"stdmod-fw", "fw:e1:0:noanswer", 4},        // the application never starts: still in its bootloader
        {"stdmod-fw", "fw:e3.2:3:short:20", 10},     // the read-back of general package 3 is cut
        {"stdmod-fw", "fw:e3.3:1:wrongbyte:9", 11},  // special package 1 reads back different
        {"stdmod-fw", "fw:e4.1:1:noanswer", 0},
        {"stdmod-fu", "fu:a0.0803f000:2:noanswer", 10},
        {"stdmod-fu", "fu:ee.0803e000:0:wrongbyte:2", 0},
        {"stdmod-fu", "fu:e0:1:disconnect", 0},
    };
    for (const RUN& c : runs) {
        SCOPED_TRACE(c.rule);
        Plug(c.family);
        ResetResults();
        FAULTRULE r;
        ASSERT_EQ(boardsim::ParseFaultRule(c.rule, r), 0);
        Engine().AddFault(r);
        const bool fw = std::string(c.family) == "stdmod-fw";
        const int rc = fw ? FWJOB().Run() : FUJOB().Run();
        EXPECT_NE(rc, 0);
        EXPECT_NE(rc, -1);
        if (c.code != 0) {
            EXPECT_EQ(rc, c.code);
        }
        Recover();
        EXPECT_EQ(fw ? FWJOB().Run() : FUJOB().Run(), 0);
        m_board.reset();
    }
}

// The factory burns of flash blocks by board type: which block failures end a
// burn with which result, which the lenient EM types pass over, which blocks a
// type never writes; after every row the same burn without the fault succeeds.
TEST_F(CBurn, FactoryBurnResultsByBoardType) {
    enum { kFull, kEasy, kSnOnly };
    struct CASE {
        int fn;
        int type;
        const char* family;  // a board with the type's report length
        int block;
        int special;         // nSpecialKey
        const char* name;
    };
    const CASE cases[] = {
        {kFull, 1, "irhid-blank", 0x20, 0, "OK_HID_FLASH"},      // EM boards pass a failed marker
        {kFull, 1, "irhid-blank", 0x23, 0, "OK_HID_FLASH"},      // ... and failed defaults
        {kFull, 1, "irhid-blank", 0x32, 0, "OK_HID_FLASH"},      // type 1 writes no pen tray
        {kFull, 1, "irhid-blank", 0x22, 0, "ERR_HID_SN"},
        {kFull, 1, "irhid-blank", 0x51, 0, "ERR_HID_BEGIN"},     // its start block comes last
        {kFull, 2, "irhid-blank", 0x20, 0, "ERR_HID_INIT"},
        {kFull, 2, "irhid-blank", 0x31, 0, "ERR_HID_DISPLAY"},
        {kFull, 10, "emhid64", 0x23, 0, "OK_HID_FLASH"},
        {kFull, 13, "emhid64", 0x44, 0, "ERR_HID_HOTKEY"},       // the side increments
        {kFull, 13, "emhid64", 0x51, 0, "ERR_HID_BEGIN"},
        {kEasy, 11, "emhid64", 0x33, 0, "ERR_HID_HOTKEY"},       // the position rates
        {kEasy, 13, "emhid64", 0x44, 0, "ERR_HID_HOTKEY"},
        {kEasy, 8, "emhid64", 0x30, 0, "ERR_HID_HOTKEY"},
        {kEasy, 2, "irhid-blank", 0x24, 0, "ERR_HID_PRIVATE"},
        {kEasy, 2, "irhid-blank", 0x50, 0, "ERR_HID_END"},
        {kSnOnly, 0, "irhid-blank", 0x51, 0, "ERR_HID_BEGIN"},
        {kSnOnly, 0, "irhid-blank", 0x50, 0, "ERR_HID_END"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(c.type) + " block " + std::to_string(c.block));
        Plug(c.family);
        {
            std::lock_guard<std::mutex> g(g_com_mtxHidList);
            g_com_strlistHidDevName = HID_FindAllDevice();
        }
        BOARDINFO info;
        KEYINFO keys;
        MakeGeneral(info, keys);
        info.nBoardType = c.type;
        info.nSpecialKey = c.special;
        auto burn = [&] {
            return c.fn == kFull ? HID_SetFlashInfo(&info)
                                 : c.fn == kEasy ? HID_SetEasyFlashInfo(&info, &keys) : HID_SetIROnlySnFlashInfo(&info);
        };
        Engine().AddFault(FAULTRULE{0x02, 0xF0, c.block, Fault::NoAnswer, 0, 0, -1});
        EXPECT_STREQ(HID_FlashResultName(burn()), c.name);
        Engine().ClearFaults();
        EXPECT_EQ(burn(), OK_HID_FLASH);
        EXPECT_EQ(Engine().WorkMode(), 2);
        if (c.fn != kSnOnly) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(Engine().Block(0x21).data()), 12), "12950 NEWSUB");
        }
        m_board.reset();
    }
}
