// The HID board list and connection, and the device scan cycle, against the
// in-process simulator with the real pool and pipeline behind them.
#include "tests/devices/BoardFixture.h"

#include "devices/flash/HidFlashInfo.h"
#include "devices/HidCommands.h"

#include <set>

namespace {
class CHidScan : public CBoardTest {};

int ListedEntries() {
    int n = 0;
    for (const auto& e : g_com_stHidDevInfo) n += e.flag.load() == HIDDEV_LISTED ? 1 : 0;
    return n;
}
}  // namespace

// A board's interface may also carry a pen or touch-screen collection for the
// system's own driver; the list takes the board's command collection (a touch
// collection carrying the board's commands included) and never the other one.
TEST_F(CHidScan, BoardListTakesCommandCollectionsOnly) {
    const struct {
        const char* family;
        const char* wantCol;  // the listed path's collection
    } cases[] = {
        {"emhid", nullptr},       // vendor collection beside the pen collection (one path, no col)
        {"stdmod-fu", "col01"},  // digitizer collection with finger report and commands
        {"irmult", "col01"},     // likewise, beside a touch-screen collection
        {"cap", "col01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        auto& b = Plug(c.family, "b");
        const std::vector<std::string> list = HID_FindAllDevice();
        b.Unplug();
        ASSERT_EQ(list.size(), 1u);
        if (c.wantCol) {
            EXPECT_NE(list[0].find(c.wantCol), std::string::npos) << list[0];
        }
    }
}

TEST_F(CHidScan, BoardListNeedsTwoRefreshesAndKeepsReceiversApart) {
    Plug("irhid", "b");
    Plug("irhid", "a");
    boardsim::BOARDDESC pen = *boardsim::FindFamily("irhid");
    pen.vid = 0x26e3;
    pen.pid = 0xaf02;
    Plug("", "pen", &pen);
    EXPECT_EQ(HID_ScanDevToList(), 2);
    EXPECT_EQ(ListedEntries(), 0);  // seen once
    EXPECT_EQ(IsSmartPenIn, 1);
    EXPECT_EQ(HID_ScanDevToList(), 2);
    ASSERT_EQ(ListedEntries(), 2);
    ASSERT_EQ(g_com_strlistHidDevName.size(), 2u);
    EXPECT_LT(g_com_strlistHidDevName[0], g_com_strlistHidDevName[1]);
    EXPECT_STREQ(g_com_stHidDevInfo[0].path, g_com_strlistHidDevName[0].c_str());
    EXPECT_STREQ(g_com_stHidDevInfo[1].path, g_com_strlistHidDevName[1].c_str());
    for (const auto& p : g_com_strlistHidDevName) EXPECT_EQ(p.find("26e3"), std::string::npos);
}

TEST_F(CHidScan, FailedHandshakeReusesItsEntry) {
    auto& b = Plug("irhid", "hs");
    b.Engine().AddFault(boardsim::FAULTRULE{0x04, 0x01, -1, boardsim::Fault::NoAnswer, 0, 0, -1});
    RefreshTwice();
    ASSERT_EQ(g_com_stHidDevInfo[0].flag.load(), HIDDEV_LISTED);
    for (int cycle = 0; cycle < 2; ++cycle) {
        EXPECT_EQ(HID_Scan(0), 1);
        EXPECT_EQ(g_com_stHidDevInfo[0].flag.load(), HIDDEV_CLOSED);
        HID_ScanDevToList();
        EXPECT_EQ(g_com_stHidDevInfo[0].flag.load(), HIDDEV_LISTED);
        EXPECT_EQ(g_com_stHidDevInfo[1].flag.load(), HIDDEV_FREE);
    }
    EXPECT_EQ(g_cPool.m_nTotalNum, 0);
}

TEST_F(CHidScan, FlashStatesAtConnect) {
    boardsim::BOARDDESC old = *boardsim::FindFamily("irhid");
    old.flashBlocks = false;
    struct CASE {
        const char* family;
        const boardsim::BOARDDESC* desc;
        const char* sn;
        int calibrated;
        int usedTimes;
        int expressKey;
        int height;
    };
    const CASE cases[] = {
        {"irhid", nullptr, "12950-SIMIR0001", 1, 3, 2, 50},  // board information and calibration from flash
        {"irhid-blank", nullptr, "none", 0, -1, 0, 0},      // uninitialised flash
        {"", &old, "3296-", 0, -1, 2, 50},                  // old protocol: defaults by sub-type
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.sn);
        HidScan_Reset();
        COM_ResetDevLists();
        auto& b = Plug(c.family, "fs", c.desc);
        RefreshTwice();
        ASSERT_EQ(HID_Scan(0), 0);
        const int seq = g_cPool.GetSeqByComNo(601);
        ASSERT_GE(seq, 0);
        EXPECT_STREQ(g_cPool.ConInfo[seq].SN, c.sn);
        EXPECT_EQ(g_cPool.CalInfo[seq].IsCalibrateOK, c.calibrated);
        EXPECT_EQ(g_cPool.ConInfo[seq].FlashUsedTimes, c.usedTimes);
        EXPECT_EQ(g_cPool.HotInfo[seq].expressKey, c.expressKey);
        EXPECT_EQ(g_cPool.HotInfo[seq].nHeight, c.height);
        EXPECT_EQ(g_cPool.ConInfo[seq].connectType, CONN_HID);
        EXPECT_EQ(g_cPool.ConInfo[seq].CalibrateJump, 1200);
        if (c.calibrated) {
            EXPECT_EQ(g_cPool.ConInfo[seq].nMaxPoints, 2);
            EXPECT_STREQ(g_cPool.ConInfo[seq].SN + 30, "BOM-SIM-IR-0001");
        }
        EXPECT_TRUE(WaitFor([&b] { return b.Engine().WorkMode() == 3; }, 3000));  // the read thread runs
        StopBoards();
        EXPECT_EQ(b.Engine().WorkMode(), 2);  // back to no-driver mode
        m_boards.clear();
    }
}

TEST_F(CHidScan, BoardThatCannotBeRegisteredIsNotConnected) {
    Plug("irhid", "full");
    RefreshTwice();
    g_nTotalConnectNum = 9;  // the scan would allow another board, but the pool has no free slot
    for (int i = 0; i < MAX_BOARD_NUM; ++i) {
        CONNECTINFO c;
        memset(&c, 0, sizeof(c));
        c.comNo = 1 + i;
        HOTKEYINFO h;
        memset(&h, 0, sizeof(h));
        FREQINFO f;
        memset(&f, 0, sizeof(f));
        ASSERT_EQ(g_cPool.AddToPool(c, h, f), 0);
    }
    EXPECT_EQ(HID_Scan(0), 1);
    EXPECT_EQ(g_cPool.GetSeqByComNo(601), -1);
    for (const auto& id : g_anBoardThreadId) EXPECT_EQ(id.load(), 0u);
    Pool_ResetForTest();
}

TEST_F(CHidScan, TwoBoardsListedAllowTwoConnections) {
    Plug("irhid", "l");
    Plug("irhid", "r");
    ASSERT_EQ(g_nTotalConnectNum, 1);
    HIDDEV_Scan();
    EXPECT_EQ(g_cPool.m_nTotalNum, 0);  // first sight
    HIDDEV_Scan();
    EXPECT_EQ(g_nTotalConnectNum, 2);
    EXPECT_EQ(g_nDualMode, 1);
    EXPECT_EQ(g_cPool.m_nTotalNum, 2);
    EXPECT_GE(g_cPool.GetSeqByComNo(601), 0);
    EXPECT_GE(g_cPool.GetSeqByComNo(602), 0);
    EXPECT_EQ(g_stCfgConnection.conntype, CONN_HID);
    EXPECT_EQ(g_stCfgConnection.port, 1);
    // connected boards are not listed again
    HID_ScanDevToList();
    EXPECT_EQ(ListedEntries(), 0);
}

TEST_F(CHidScan, ScanThreadConnectsABoardInItsSecondCycle) {
    g_nDeviceScanPeriodMs = 300;
    Plug("irhid", "cyc");
    const int before = g_nDeviceScanCycles.load();
    ASSERT_EQ(DeviceScan_Start(), 1);
    EXPECT_EQ(DeviceScan_Start(), 0);  // already running
    ASSERT_TRUE(WaitFor([] { return g_cPool.m_nTotalNum == 1; }, 8000));
    EXPECT_EQ(g_nDeviceScanCycles.load() - before, 2);
    EXPECT_EQ(DeviceScan_Stop(), 0);
    EXPECT_EQ(g_com_nDeviceScanStatus.load(), 0);
    Threads_Stop();
    EXPECT_TRUE(WaitFor([] { return g_cPool.m_nTotalNum == 0; }, 5000));
}

// The pause between two cycles is one wait that a stop request ends at once.
TEST_F(CHidScan, StopEndsThePauseAtOnce) {
    g_nDeviceScanPeriodMs = 8000;
    const int before = g_nDeviceScanCycles.load();
    ASSERT_EQ(DeviceScan_Start(), 1);
    ASSERT_TRUE(WaitFor([before] { return g_nDeviceScanCycles.load() > before; }, 8000));
    RunFor(300);  // the thread is in its pause
    const int64_t t = NowMs();
    EXPECT_EQ(DeviceScan_Stop(), 0);
    EXPECT_EQ(g_com_nDeviceScanStatus.load(), 0);
    EXPECT_LT(NowMs() - t, 2000);
    EXPECT_EQ(g_nDeviceScanCycles.load() - before, 1);
}

TEST_F(CHidScan, FullPoolSkipsTheTransportScans) {
    Plug("irhid", "one");
    RefreshTwice();
    ASSERT_EQ(HID_Scan(0), 0);
    ASSERT_EQ(g_cPool.m_nTotalNum, 1);
    Plug("irhid", "two");
    for (int i = 0; i < 3; ++i) DeviceScan_Cycle();
    EXPECT_EQ(g_cPool.m_nTotalNum, 1);
    EXPECT_EQ(ListedEntries(), 0);  // with a full pool the HID list is not even refreshed
}

TEST_F(CHidScan, AnotherMakersFrameCountsAsABoardWhileAttached) {
    g_stCfgCommon.supportotherbrd = 1;
    otherboardtype = 0;
    EXPECT_EQ(HIDOTHERDEV_Scan(), 0);
    EXPECT_EQ(otherboardtype, 0);
    boardsim::BOARDDESC other = *boardsim::FindFamily("wb-mt");
    other.vid = 0x2309;
    other.pid = 0x1001;
    other.iface = -1;
    other.nInterfaces = 1;
    auto& b = Plug("", "other", &other);
    HIDOTHERDEV_Scan();
    EXPECT_EQ(otherboardtype, 1);
    EXPECT_EQ(g_cPool.m_nTotalNum, 1);
    EXPECT_EQ(DeviceScan_PoolFull(), 1);
    b.Unplug();
    HIDOTHERDEV_Scan();
    EXPECT_EQ(otherboardtype, 0);
    EXPECT_EQ(g_cPool.m_nTotalNum, 0);
    g_stCfgCommon.supportotherbrd = 0;
}

TEST_F(CHidScan, StopAskedWhileTheReadThreadStartsIsKept) {
    auto& b = Plug("irhid", "st");
    CONNECTINFO c;
    memset(&c, 0, sizeof(c));
    c.comNo = 601;
    snprintf(c.sDeviceName, sizeof(c.sDeviceName), "%s", b.Path().c_str());
    c.nStatus = THREAD_STOP;
    IRHIDTHREAD t;
    ASSERT_EQ(IRHID_ThreadBegin(t, &c, false), 0);
    EXPECT_EQ(c.nStatus, THREAD_STOP);
    t.dev.CloseHID();
}

TEST_F(CHidScan, LastHidConnectionIsTriedFirstWhenOnlyHidIsScanned) {
    Plug("irhid", "last");
    g_stCfgConnection.conntype = CONN_HID;
    g_stCfgConnection.port = 0;
    // default scan switches (serial, USB and HID): the step does nothing
    DevicePreConnScan();
    DevicePreConnScan();
    EXPECT_EQ(g_cPool.m_nTotalNum, 0);
    EXPECT_TRUE(g_com_strlistHidDevName.empty());
    g_stCfgScanSet.scanCom = 0;
    g_stCfgScanSet.scanUsb = 0;
    DevicePreConnScan();  // first sight
    EXPECT_EQ(g_cPool.m_nTotalNum, 0);
    DevicePreConnScan();
    EXPECT_EQ(g_cPool.GetSeqByComNo(601), 0);
}

// Every HID family connects with the firmware version its handshake reports
// (answer bytes 3..10: the hardware bytes and the handshake id), whatever
// flash state or board information the connection then reads: that is the
// version the About text prints.
TEST_F(CHidScan, EveryFamilyConnectsWithTheFirmwareVersionItReports) {
    for (const char* family : {"irhid", "irhid-blank", "stdmod-fu", "stdmod-fw", "irmult", "emhid", "emhid64",
                               "emhid-ar", "emirhid", "lxccd", "lxccd14", "cap", "irbulk"}) {
        SCOPED_TRACE(family);
        HidScan_Reset();
        COM_ResetDevLists();
        const boardsim::BOARDDESC& d = *boardsim::FindFamily(family);
        auto& b = Plug(family, "fwv");
        RefreshTwice();
        ASSERT_EQ(HID_Scan(0), 0);
        const int seq = g_cPool.GetFirstUsedSeq();
        ASSERT_GE(seq, 0);
        const uint8_t want[8] = {d.hwBytes[0],
                                 d.hwBytes[1],
                                 d.hwBytes[2],
                                 d.hwBytes[3],
                                 static_cast<uint8_t>(d.handshakeId >> 24),
                                 static_cast<uint8_t>(d.handshakeId >> 16),
                                 static_cast<uint8_t>(d.handshakeId >> 8),
                                 static_cast<uint8_t>(d.handshakeId)};
        EXPECT_EQ(0, memcmp(g_cPool.ConInfo[seq].firmwareVersion, want, 8));
        char fw[64] = {0}, text[64] = {0};
        ASSERT_EQ(0, g_cPool.GetBoardDescription(seq, fw, sizeof(fw), nullptr, 0, nullptr, 0));
        snprintf(text, sizeof(text), "%02X.%02X.%02X.%02X.%02X.%02X.%02X.%02X", want[0], want[1], want[2], want[3],
                 want[4], want[5], want[6], want[7]);
        EXPECT_STREQ(fw, text);
        EXPECT_NE(0, memcmp(want, "\0\0\0\0\0\0\0\0", 8)) << "the simulated board reports a version";
        StopBoards();
        m_boards.clear();
        (void)b;
    }
}

// A board just connected keeps its entry of the device table closed until its
// read thread (250 ms later) opens it: a path listed meanwhile takes another
// entry, and the board's thread opens its own.
TEST_F(CHidScan, ListingNeverGivesAwayTheEntryOfAPooledBoard) {
    g_nTotalConnectNum = 8;
    auto& a = Plug("irhid", "a");
    RefreshTwice();
    ASSERT_EQ(HID_Scan(0), 0);
    ASSERT_EQ(g_com_stHidDevInfo[0].flag.load(), HIDDEV_CLOSED);  // the read thread has not opened it yet
    auto& b = Plug("irhid", "b");
    RefreshTwice();
    EXPECT_STREQ(g_com_stHidDevInfo[0].path, a.Path().c_str());
    EXPECT_STREQ(g_com_stHidDevInfo[1].path, b.Path().c_str());
    EXPECT_EQ(g_com_stHidDevInfo[1].flag.load(), HIDDEV_LISTED);
    ASSERT_TRUE(WaitFor([&a] { return a.Engine().WorkMode() == 3; }, 3000));
    EXPECT_EQ(g_com_stHidDevInfo[0].flag.load(), HIDDEV_OPEN);
    EXPECT_STREQ(g_com_stHidDevInfo[0].path, a.Path().c_str());
    ASSERT_EQ(HID_Scan(1), 0);
    EXPECT_GE(g_cPool.GetSeqByComNo(602), 0);
    EXPECT_TRUE(WaitFor([&b] { return b.Engine().WorkMode() == 3; }, 3000));
}

// Boards that arrive while others connect, and devices on a board interface
// that never answer, with the scan thread running: every board is connected
// while the pool has room, at the latest in the cycle after the first one
// that meets it (that one lists it: a path is listed from the second refresh
// in which it is seen), and at no moment does the entry of a board in the
// pool hold another path. One case per schedule.
struct ARRIVALS {
    const char* name;
    int pool;       // boards that may be connected
    int first;      // boards there before the scan starts
    int firstMute;  // devices that never answer, there before the start (listed before every board)
    int later;      // boards plugged 4 s after the start, in the pause after the first cycle
    int laterMute;  // devices that never answer, plugged with them
};

void PrintTo(const ARRIVALS& a, std::ostream* os) { *os << a.name; }

class CHidScanArrivals : public CBoardTest, public ::testing::WithParamInterface<ARRIVALS> {};

TEST_P(CHidScanArrivals, FillThePoolInTheCyclesThatMeetThem) {
    const ARRIVALS& c = GetParam();
    g_nTotalConnectNum = c.pool;
    g_nDeviceScanPeriodMs = 8000;
    int nBoards = 0, nMute = 0;
    auto plug = [&](int boards, int mute) {
        for (int i = 0; i < mute; ++i) {
            auto& m = Plug("irhid", ("a-mute" + std::to_string(nMute++)).c_str());
            m.Engine().AddFault(boardsim::FAULTRULE{0x04, 0x01, -1, boardsim::Fault::NoAnswer, 0, 0, -1});
        }
        // idle boards that answer the read thread's heart beats, so they stay connected
        for (int i = 0; i < boards; ++i)
            Plug("irhid", ("b" + std::to_string(nBoards++)).c_str()).Engine().SetAnswerHeartBeats(true);
    };
    std::string broken;  // the first entry of a board in the pool seen holding another path
    auto connected = [&broken](int want) {
        int running = 0;
        for (int s = 0; s < MAX_BOARD_NUM; ++s) {
            if (g_cPool.Slot[s] != 1) continue;
            const CONNECTINFO& ci = g_cPool.ConInfo[s];
            const int e = ci.comNo - 601;
            if (broken.empty() && (e < 0 || e >= HID_DEVTABLE_SIZE || strcmp(g_com_stHidDevInfo[e].path, ci.sDeviceName) != 0))
                broken = std::string(ci.sDeviceName) + " key " + std::to_string(ci.comNo) + " entry holds " +
                         (e >= 0 && e < HID_DEVTABLE_SIZE ? g_com_stHidDevInfo[e].path : "?");
            running += __atomic_load_n(&ci.nStatus, __ATOMIC_ACQUIRE) == THREAD_RUNNING ? 1 : 0;
        }
        return running == want && g_cPool.m_nTotalNum == want;
    };
    plug(c.first, c.firstMute);
    const int start = g_nDeviceScanCycles.load();
    const int64_t t0 = NowMs();
    ASSERT_EQ(DeviceScan_Start(), 1);
    int met = 1;  // the cycle that meets the last boards first
    if (c.later + c.laterMute > 0) {
        RunFor(static_cast<int>(t0 + 4000 - NowMs()));
        ASSERT_EQ(DeviceScan_InCycle(), 0);
        met = g_nDeviceScanCycles.load() - start + 1;
        ASSERT_EQ(met, 2);
        plug(c.later, c.laterMute);
    }
    const int want = std::min(c.pool, nBoards);
    EXPECT_TRUE(WaitFor([&] { return connected(want) || g_nDeviceScanCycles.load() - start > met + 1; }, 120000));
    const int cycles = g_nDeviceScanCycles.load() - start;
    EXPECT_TRUE(connected(want)) << g_cPool.m_nTotalNum << " of " << want << " connected in cycle " << cycles;
    EXPECT_LE(cycles, met + 1);
    // what stays waiting never takes an entry from a board in the pool
    EXPECT_FALSE(WaitFor([&] { return !connected(want); }, 8000));
    EXPECT_EQ(broken, "");
    std::set<std::string> paths;
    for (int s = 0; s < MAX_BOARD_NUM; ++s)
        if (g_cPool.Slot[s] == 1) paths.insert(g_cPool.ConInfo[s].sDeviceName);
    EXPECT_EQ(static_cast<int>(paths.size()), want);
    for (const std::string& p : paths) EXPECT_EQ(p.find("a-mute"), std::string::npos) << p;
    EXPECT_EQ(DeviceScan_Stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Schedules, CHidScanArrivals,
                         ::testing::Values(ARRIVALS{"NineAtOnce", 8, 9, 0, 0, 0},
                                           ARRIVALS{"ThreeThenSix", 8, 3, 0, 6, 0},
                                           ARRIVALS{"SixThenTwoBehindTwoMuteDevices", 8, 6, 0, 2, 2},
                                           ARRIVALS{"PoolOfTwoTwoBoardsBehindAMuteDevice", 2, 2, 1, 0, 0}),
                         [](const ::testing::TestParamInfo<ARRIVALS>& i) { return std::string(i.param.name); });
