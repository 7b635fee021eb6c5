/*
 * Drives HIDDevice and the shared device tables against simulated boards, from opening a path to
 * reading, writing and closing. The fixture installs the simulator as the HID backend and clears
 * the tables before each of its tests. A test then plugs a board, opens the path text it gets back
 * and injects input reports by the simulator's id. Without CreateReadThread a read asks the device
 * directly; with it, reports pass through a ring filled by a reader thread, and the result for
 * "nothing there" changes from 0 to -1. Timing is checked on a fake, virtual or real clock,
 * depending on whether threads take part.
 */
#include "app/RiduDodizOvor.h"
#include "devices/VXOHid.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/PubUtil.h"
#include "platform/Clock.h"
#include "platform/HidSim.h"
#include "platform/VirtualClock.h"
#include "pipeline/BoardWake.h"
#include "store/Log.h"
#include "support/HexBytes.h"
#include "support/TestEnv.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
// Vendor interface with reports 2 and 3 of 64 bytes both ways.
const char* kNumbered =
    "06 00 FF 09 01 A1 01 15 00 26 FF 00 75 08"
    " 85 02 95 3F 09 01 81 02 09 01 91 02"
    " 85 03 95 3F 09 01 81 02 09 01 91 02 C0";
// Vendor interface without report ids, 32 bytes both ways.
const char* kUnnumbered = "06 00 FF 09 01 A1 01 15 00 26 FF 00 75 08 95 20 09 01 81 02 95 20 09 01 91 02 C0";

// A device side that records writes and can refuse to take them.
class CTestBoard : public IHidSimBoard {
public:
    // The write is recorded before it is refused, so a stalled write also appears in writes. A
    // return of 1 leaves the host's write uncompleted, which WriteHID sees as a timeout.
    int OnHostWrite(int, const uint8_t* p, int n) override {
        writes.emplace_back(p, p + n);
        return stall ? 1 : 0;
    }
    std::vector<std::vector<uint8_t>> writes;
    bool stall = false;
};

// Gives each test its own simulator and board, while the device tables, the clock and the burn
// page mode are globals that have to be put back by hand.
class VXOHidTest : public ::testing::Test {
protected:
    void SetUp() override {
        Plat_SetHid(&m_cSim);
        HID_ResetDevTables();
    }
    // The clocks are locals of the test bodies and are gone by now, so the global clock pointer
    // must be cleared here before anything else asks for the time.
    void TearDown() override {
        Plat_SetHid(nullptr);
        Plat_SetClock(nullptr);
        g_gui_nBurnPageMode = 0;
        HID_ResetDevTables();
    }
    // Plugs a device named name (vid 2757, pid given) and returns its path text.
    std::string Plug(const std::string& name, uint16_t pid, const char* desc = kNumbered, int* pId = nullptr) {
        HIDSIMDEVICE d;
        d.vid = 0x2757;
        d.pid = pid;
        d.name = name;
        d.descriptor = HexBytes(desc);
        // All devices of a test share the one m_cBoard, so writes mixes the reports of every
        // plugged device and stall holds up all of them.
        const int id = m_cSim.AddDevice(d, &m_cBoard);
        EXPECT_GE(id, 0);
        if (pId) *pId = id;
        char sz[HID_PATH_MAX];
        // The "sim-" prefix and the name must give the same path under which the simulator offers
        // the device, because the tests open boards by this text alone.
        HidPath_Format(sz, sizeof(sz), 0x2757, pid, -1, -1, ("sim-" + name).c_str());
        return sz;
    }
    void Send(int id, const std::string& hex) {
        const auto b = HexBytes(hex);
        m_cSim.SendInput(id, b.data(), static_cast<int>(b.size()));
    }
    CHidSimBackend m_cSim;
    CTestBoard m_cBoard;
};
}  // namespace

// The length depends on the whole combination in the path, not on the vendor or product alone:
// pid_0101 gives 64 with col01 but 32 with col02, and pid_0103 gives 64 with col06 but 32 with
// col05. A path that matches nothing falls back to 32.
TEST(VXOHidPaths, ReportLengthFromPath) {
    struct { const char* path; int len; } cases[] = {
        {"hid#vid_4623&pid_0117&mi_01#1-1", 64},
        {"hid#vid_4623&pid_011a&mi_01#1-1", 64},
        {"hid#vid_2757&pid_0100&mi_01#1-1", 64},
        {"hid#vid_2757&pid_0101&mi_01&col01#1-1", 64},
        {"hid#vid_2757&pid_0102&mi_01&col01#1-1", 64},
        {"hid#vid_2757&pid_0103&mi_01&col01#1-1", 64},
        {"hid#vid_2757&pid_0104&mi_01&col01#1-1", 64},
        {"hid#vid_222a&pid_0001&mi_00&col02#1-1", 64},
        {"hid#vid_26e3&pid_af02&mi_01#1-1", 64},
        {"hid#vid_2757&pid_01c0&mi_01#1-1", 64},
        {"hid#vid_2757&pid_0103&col06#1-1", 64},
        {"hid#vid_2757&pid_0101&mi_01&col02#1-1", 32},
        {"hid#vid_2757&pid_0103&col05#1-1", 32},
        {"hid#VID_4623&PID_0117&MI_01#1-1", 32},  // the search is case-sensitive
        {"hid#vid_2757&pid_0001#1-1", 32},
    };
    for (const auto& c : cases) EXPECT_EQ(VXOHid::ReportLenOfPath(c.path), c.len) << c.path;
}

TEST_F(VXOHidTest, OpenRegistersThePathAndUnknownPathsTakeAFreeEntry) {
    const std::string a = Plug("a", 0x0001), b = Plug("b", 0x0002);
    // entry 0 holds a closed board that may come back
    snprintf(g_com_stHidDevInfo[0].path, 256, "%s", "hid#vid_2757&pid_0009#1-9");
    g_com_stHidDevInfo[0].flag = HIDDEV_CLOSED;
    // Entry 0 is closed but still carries a path, so the listing passes over it and takes entry 1,
    // the first free one.
    const int listed = HID_ListDevEntry(b.c_str());
    EXPECT_EQ(listed, 1);
    HIDDevice da, db;
    // Path a is not in the table yet. Entry 0 is closed and entry 1 is listed for b, which leaves
    // entry 2 as the first free one.
    EXPECT_EQ(da.OpenHID(a.c_str(), HIDKIND_BOARD), 32);
    EXPECT_EQ(da.DevIndex(), 2) << "a free entry, not the closed one nor the listed one";
    EXPECT_EQ(db.OpenHID(b.c_str(), HIDKIND_BOARD), 32);
    EXPECT_EQ(db.DevIndex(), 1) << "a listed path opens in its own entry";
    EXPECT_EQ(g_com_stHidDevInfo[1].flag, HIDDEV_OPEN);
    EXPECT_STREQ(g_com_stHidDevInfo[0].path, "hid#vid_2757&pid_0009#1-9");
    // Closing changes only the flag of the device's own entry: 2 becomes closed while 1, held by
    // db, stays open.
    EXPECT_EQ(da.CloseHID(), 1);
    EXPECT_EQ(g_com_stHidDevInfo[2].flag, HIDDEV_CLOSED);
    EXPECT_EQ(g_com_stHidDevInfo[1].flag, HIDDEV_OPEN);
    db.CloseHID();
    // receivers register in their own table
    HIDDevice dr;
    // The same path gets index 0 here although the board table already has entries in use, because
    // the kind selects the table and each table counts its own indexes.
    EXPECT_EQ(dr.OpenHID(a.c_str(), HIDKIND_RECEIVER), 32);
    EXPECT_EQ(dr.DevIndex(), 0);
    EXPECT_EQ(g_com_stHidOtherDevInfo[0].flag, HIDDEV_OPEN);
    dr.CloseHID();
}

TEST_F(VXOHidTest, FullTableRefusesAnUnknownPath) {
    std::vector<std::unique_ptr<HIDDevice>> open;
    // Each round plugs a board with its own name and product id, so every open needs a new entry
    // and the loop uses up the whole table.
    for (int i = 0; i < HID_DEVTABLE_SIZE; ++i) {
        open.push_back(std::make_unique<HIDDevice>());
        ASSERT_EQ(open.back()->OpenHID(Plug("d" + std::to_string(i), static_cast<uint16_t>(0x10 + i)).c_str(), 1), 32);
    }
    HIDDevice extra;
    // The device exists in the simulator, so only the full table can make this open fail. The
    // refusal must also leave the entries of the open boards as they were.
    EXPECT_EQ(extra.OpenHID(Plug("extra", 0x0099).c_str(), 1), -1);
    EXPECT_EQ(extra.IsOpen(), 0);
    for (int i = 0; i < HID_DEVTABLE_SIZE; ++i) EXPECT_EQ(g_com_stHidDevInfo[i].flag, HIDDEV_OPEN);
    for (auto& d : open) d->CloseHID();
}

// Entry 0 is closed while its board is in the pool (its read thread has not
// opened it yet): neither an unknown path nor the list refresh takes it, by
// the board's key (601) or by its path, though no other entry is left.
TEST_F(VXOHidTest, ClosedEntryOfAPooledBoardIsNeverTaken) {
    const std::string board = Plug("board", 0x0001);
    // Two ways of tying the pool slot to entry 0: comNo 601 is the key of the board at entry 0,
    // while comNo 1 is no such key and leaves only the path in sDeviceName to match.
    struct {
        const char* what;
        int comNo;
    } cases[] = {{"its key", 601}, {"its path", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HID_ResetDevTables();
        Pool_ResetForTest();
        std::vector<std::unique_ptr<HIDDevice>> open;
        {
            HIDDevice scan;  // the scan's open and close before the board is registered
            ASSERT_EQ(scan.OpenHID(board.c_str(), 1), 32);
            ASSERT_EQ(scan.DevIndex(), 0);
            scan.CloseHID();
        }
        // Starts at 1 because entry 0 is meant to stay the only one not open. Free entries are
        // preferred to closed ones, so these opens fill 1 to the end and leave entry 0 alone.
        for (int i = 1; i < HID_DEVTABLE_SIZE; ++i) {
            open.push_back(std::make_unique<HIDDevice>());
            // The comNo is part of the name because boards plugged in the first case are still in
            // the simulator during the second, for example "d601-1" and then "d1-1".
            const std::string name = "d" + std::to_string(c.comNo) + "-" + std::to_string(i);
            ASSERT_EQ(open.back()->OpenHID(Plug(name, static_cast<uint16_t>(0x10 + i)).c_str(), 1), 32);
        }
        ASSERT_EQ(g_com_stHidDevInfo[0].flag, HIDDEV_CLOSED);
        CONNECTINFO ci;
        memset(&ci, 0, sizeof(ci));
        ci.comNo = c.comNo;
        snprintf(ci.sDeviceName, sizeof(ci.sDeviceName), "%s", board.c_str());
        HOTKEYINFO h;
        memset(&h, 0, sizeof(h));
        FREQINFO f;
        memset(&f, 0, sizeof(f));
        ASSERT_EQ(g_cPool.AddToPool(ci, h, f), 0);
        EXPECT_EQ(HID_DevEntryOfPooledBoard(0), 1);
        EXPECT_EQ(HID_DevEntryAvailable(0), 0);
        const std::string other = Plug("other" + std::to_string(c.comNo), 0x0099);
        HIDDevice extra;
        // Entry 0 is the only candidate left and it is reserved, so both the open and the listing
        // have to fail instead of overwriting its path.
        EXPECT_EQ(extra.OpenHID(other.c_str(), 1), -1);
        EXPECT_EQ(HID_ListDevEntry(other.c_str()), -1);
        EXPECT_STREQ(g_com_stHidDevInfo[0].path, board.c_str());
        HIDDevice thread;  // the board's read thread opens its own entry
        // The reservation keeps out other paths only. The pooled board's own path still finds
        // entry 0 and opens it.
        EXPECT_EQ(thread.OpenHID(board.c_str(), 1), 32);
        EXPECT_EQ(thread.DevIndex(), 0);
        thread.CloseHID();
        // once the board has left the pool its closed entry is free to take
        Pool_ResetForTest();
        EXPECT_EQ(HID_DevEntryAvailable(0), 1);
        // The same HIDDevice that was refused above opens now, so a failed open leaves the object
        // usable.
        EXPECT_EQ(extra.OpenHID(other.c_str(), 1), 32);
        EXPECT_EQ(extra.DevIndex(), 0);
        extra.CloseHID();
        for (auto& d : open) d->CloseHID();
    }
    // The fixture does not reset the pool, so the last case's board must be taken out here or
    // later tests would find it.
    Pool_ResetForTest();
}

// A failed open must not claim an entry, and a device that was never opened answers reads and
// writes with -1 at once instead of waiting.
TEST_F(VXOHidTest, OpenOfAMissingDeviceFails) {
    HIDDevice d;
    EXPECT_EQ(d.OpenHID("hid#vid_2757&pid_0001#sim-none", 1), -1);
    EXPECT_EQ(d.OpenHID(nullptr, 1), -1);
    EXPECT_EQ(d.IsOpen(), 0);
    uint8_t buf[64];
    EXPECT_EQ(d.ReadHIDWait(buf, 64), -1);
    EXPECT_EQ(d.WriteHID(buf, 64), -1);
    for (int i = 0; i < HID_DEVTABLE_SIZE; ++i) EXPECT_EQ(g_com_stHidDevInfo[i].flag, HIDDEV_FREE);
}

TEST_F(VXOHidTest, ReadAndWriteArgumentsAreChecked) {
    HIDDevice d;
    ASSERT_EQ(d.OpenHID(Plug("a", 1).c_str(), 1), 32);
    // Larger than the 64 byte limit, so that the refused length of 65 would still lie inside the
    // buffer.
    uint8_t buf[80];
    EXPECT_EQ(d.ReadHID(buf, 0), -1);
    // The limit is 64 even though this path's report length is 32; the argument check does not
    // follow the length returned by OpenHID.
    EXPECT_EQ(d.ReadHID(buf, 65), -1);
    EXPECT_EQ(d.ReadHIDWait(buf, 65), -1);
    EXPECT_EQ(d.ReadHIDWait(nullptr, 10), -1);
    EXPECT_EQ(d.WriteHID(buf, 0), -1);
    EXPECT_EQ(d.WriteHID(nullptr, 10), -1);
    EXPECT_TRUE(m_cBoard.writes.empty());
    d.CloseHID();
}

TEST_F(VXOHidTest, ReportIdZeroIsDroppedAndOtherIdsKept) {
    CFakeClock clock;
    Plat_SetClock(&clock);
    int idPlain = -1, idNum = -1;
    HIDDevice plain, num;
    ASSERT_EQ(plain.OpenHID(Plug("plain", 1, kUnnumbered, &idPlain).c_str(), 1), 32);
    ASSERT_EQ(num.OpenHID(Plug("num", 2, kNumbered, &idNum).c_str(), 1), 32);
    Send(idPlain, "11 22 33");
    Send(idNum, "02 44 55");
    uint8_t buf[64] = {0};
    // The board without report ids delivers its three data bytes from buf[0] on. The numbered
    // board below also gives 3, but there the id 02 is counted and kept in front.
    EXPECT_EQ(plain.ReadHIDWait(buf, 64), 3);
    EXPECT_EQ(buf[0], 0x11);
    EXPECT_EQ(num.ReadHIDWait(buf, 64), 3);
    EXPECT_EQ(buf[0], 0x02);
    // at most the requested number of bytes
    Send(idNum, "03 01 02 03 04");
    // The report has five bytes and the caller asks for two, so the result is the number copied,
    // not the size of the report.
    EXPECT_EQ(num.ReadHIDWait(buf, 2), 2);
    plain.CloseHID();
    num.CloseHID();
}

TEST_F(VXOHidTest, DirectReadTimesOutThenCollectsTheNextReport) {
    CFakeClock clock;
    Plat_SetClock(&clock);
    int id = -1;
    HIDDevice d;
    ASSERT_EQ(d.OpenHID(Plug("a", 1, kNumbered, &id).c_str(), 1), 32);
    uint8_t buf[64];
    const int64_t t0 = clock.MonotonicMs();
    // Without a read thread a timeout is 0, which a caller can tell from the -1 of a closed or
    // unplugged device.
    EXPECT_EQ(d.ReadHIDWait(buf, 64), 0);
    EXPECT_GE(clock.MonotonicMs() - t0, 50);
    EXPECT_EQ(d.ReadHID(buf, 64), 0);  // no wait at all
    Send(id, "02 AA");
    EXPECT_EQ(d.ReadHID(buf, 64), 2);
    EXPECT_EQ(buf[1], 0xAA);
    d.CloseHID();
}

// A timed-out write returns 0, unlike the -1 for bad arguments or a lost device. The fake clock
// lets the 3000 ms limit pass without a real wait.
TEST_F(VXOHidTest, WriteThatNeverCompletesTimesOut) {
    CFakeClock clock;
    Plat_SetClock(&clock);
    HIDDevice d;
    ASSERT_EQ(d.OpenHID(Plug("a", 1).c_str(), 1), 32);
    const auto rep = HexBytes("02 04 03");
    m_cBoard.stall = true;
    const int64_t t0 = clock.MonotonicMs();
    EXPECT_EQ(d.WriteHID(rep.data(), 3), 0);
    EXPECT_GE(clock.MonotonicMs() - t0, 3000);
    m_cBoard.stall = false;
    EXPECT_EQ(d.WriteHID(rep.data(), 3), 3);  // nothing left pending
    d.CloseHID();
}

// Once the read thread exists, an empty ring gives -1, where a direct read would give 0. The
// reader is a real thread and no fake clock is installed, so elapsed time is measured with wide
// upper bounds.
TEST_F(VXOHidTest, EmptyRingFailsAtOnceOrAfterTheWait) {
    HIDDevice d;
    ASSERT_EQ(d.OpenHID(Plug("a", 1).c_str(), 1), 32);
    EXPECT_EQ(d.CreateReadThread(), 0);
    uint8_t buf[64];
    auto ms = [](auto t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
    };
    auto t = std::chrono::steady_clock::now();
    EXPECT_EQ(d.ReadHID(buf, 64), -1);
    EXPECT_LT(ms(t), 40 + 460);  // no wait (generous for a loaded machine)
    t = std::chrono::steady_clock::now();
    EXPECT_EQ(d.ReadHIDWait(buf, 64), -1);
    EXPECT_GE(ms(t), 49);  // the program clock counts whole milliseconds
    EXPECT_LT(ms(t), 1500);
    // Burn page mode lengthens the wait of ReadHIDWait from about 50 ms to about 2 seconds.
    // TearDown sets it back to 0.
    g_gui_nBurnPageMode = 1;
    t = std::chrono::steady_clock::now();
    EXPECT_EQ(d.ReadHIDWait(buf, 64), -1);
    EXPECT_GE(ms(t), 1990);  // the program clock counts whole milliseconds
    d.CloseHID();
}

// A read thread's idle wait lasts until a report or a wake, and no exchange
// read (ReadHIDWait) is cut short by a wake.
TEST_F(VXOHidTest, IdleReadEndsAtAReportAWakeOrItsTime) {
    CVirtualClock clock(1000);
    Plat_SetClock(&clock);
    clock.SetDriver();
    int id = -1;
    HIDDevice d;
    ASSERT_EQ(d.OpenHID(Plug("a", 1, kNumbered, &id).c_str(), 1), 32);
    ASSERT_EQ(d.CreateReadThread(), 0);
    // Starts at -2 because -1 and 2 are both real read results; -2 can only mean that the read has
    // not returned yet.
    std::atomic<int> got{-2};
    std::atomic<int64_t> at{0};
    auto start = [&](bool idle, int waitMs) {
        got = -2;
        // The token is made in the starting thread, when the lambda is built, and moved into the
        // scope once the new thread runs. The lambda must be mutable because moving changes its
        // captured copy.
        return std::thread([&, idle, waitMs, tok = Plat_ClockThread()]() mutable {
            CPlatClockThreadScope scope(std::move(tok));
            uint8_t b[64];
            got = idle ? d.ReadHIDIdle(b, 2, waitMs) : d.ReadHIDWait(b, 2);
            at = Plat_Clock().MonotonicMs();
        });
    };
    struct STEP {
        const char* name;
        bool idle;
        int waitMs;     // of the idle read
        int advanceMs;  // then the event
        int event;      // 0 none, 1 a report, 2 BoardWake_All
        int result;
        int endsAfterMs;
    };
    // The order of the steps matters. The wake in the fourth step does not shorten the exchange's
    // 50 ms read but stays pending, so the fifth step's idle read ends after 0 ms. That uses it
    // up, and the sixth waits its full 700 ms.
    const STEP steps[] = {
        {"nothing comes: the whole wait", true, 1000, 0, 0, -1, 1000},
        {"a report ends it when it comes", true, 1000, 300, 1, 2, 300},
        {"a wake ends it", true, 1000, 200, 2, -1, 200},
        {"an exchange's read keeps its 50 ms", false, 0, 10, 2, -1, 50},
        {"the wake that came meanwhile ends the next idle wait at once", true, 1000, 0, 0, -1, 0},
        {"and only that one", true, 700, 0, 0, -1, 700},
    };
    for (const STEP& st : steps) {
        SCOPED_TRACE(st.name);
        const int64_t t0 = clock.MonotonicMs();
        std::thread t = start(st.idle, st.waitMs);
        if (st.advanceMs > 0) clock.Advance(st.advanceMs);
        if (st.event == 1) Send(id, "02 55");
        if (st.event == 2) BoardWake_All();
        ASSERT_TRUE(clock.RunUntil([&] { return got.load() != -2; }, 5000));
        // The thread stores got before at, so seeing a result does not yet mean that the time is
        // written. Only after the join may at be read.
        Plat_JoinThread(t);
        EXPECT_EQ(got.load(), st.result);
        // An exact comparison is possible because both times come from the virtual clock.
        EXPECT_EQ(at.load() - t0, st.endsAfterMs);
    }
    d.CloseHID();
}

// A ring whose owner does not read keeps the first 800 reports and drops the
// rest, counted and logged once per burst; an owner that reads while the board
// floods gets every report it gets whole and in order, and what it does not
// get is counted.
TEST_F(VXOHidTest, FullRingDropsNewReportsCountedNeverOverwritesUnreadOnes) {
    CTestEnv env;
    env.UseInProcess();
    g_nDebugLevel = 3;
    HID_ResetDropCounts();
    CVirtualClock clock(1000);
    Plat_SetClock(&clock);
    clock.SetDriver();
    // The flood below sends 5000 reports in one go. The simulator's own queue must hold them all,
    // or reports would be lost before the ring and the drop counts would not add up.
    m_cSim.SetQueueLimit(10000);
    int id = -1;
    const std::string path = Plug("a", 1, kNumbered, &id);
    HIDDevice d;
    ASSERT_EQ(d.OpenHID(path.c_str(), 1), 32);
    ASSERT_EQ(d.CreateReadThread(), 0);
    // report i: id 2, i in bytes 1-2, then i's low byte in every other byte
    auto send = [&](int i) {
        uint8_t r[32];
        memset(r, i & 0xFF, sizeof(r));
        r[0] = 0x02;
        r[1] = static_cast<uint8_t>(i & 0xFF);
        r[2] = static_cast<uint8_t>(i >> 8);
        m_cSim.SendInput(id, r, sizeof(r));
    };
    // The shift binds before the or, so bytes 84 and 03 give 0x84 | 0x300 = 900.
    auto seqOf = [](const uint8_t* b) { return b[1] | b[2] << 8; };
    auto whole = [](const uint8_t* b) {
        for (int k = 3; k < 32; ++k)
            if (b[k] != b[1]) return false;
        return true;
    };
    const QString log = env.UserConfigDir() + "/debug_com.txt";
    auto countIn = [&](const char* what) { return ReadTextFile(log).count(QString::fromLatin1(what)); };

    // an owner that does not read: 900 reports, 800 kept
    for (int i = 0; i < 900; ++i) send(i);
    // 900 sent less the 800 that fit makes 100 drops. Waiting for the count also makes sure the
    // reader has handled the whole burst before the log is examined.
    ASSERT_TRUE(clock.RunUntil([&] { return d.RingDrops() == 100; }, 5000));
    EXPECT_EQ(d.UnreadCount(), HID_RING_SIZE);
    EXPECT_EQ(countIn("the ring is full"), 1) << "one line for the whole burst";
    EXPECT_EQ(countIn("dropped while the ring was full"), 0) << "the burst goes on";
    uint8_t buf[64];
    // Reading one report makes room for exactly one more. It has to be number 0, because a full
    // ring keeps its oldest reports.
    ASSERT_EQ(d.ReadHID(buf, 32), 32);
    EXPECT_EQ(seqOf(buf), 0);
    send(900);  // room again: the burst ends with its count
    ASSERT_TRUE(clock.RunUntil([&] { return d.UnreadCount() == HID_RING_SIZE; }, 5000));
    EXPECT_EQ(countIn("100 reports dropped while the ring was full"), 1);
    // The ring now holds 1 to 799 followed by 900; the gap from 800 to 899 is the 100 dropped
    // reports.
    for (int i = 1; i < 800; ++i) {
        ASSERT_EQ(d.ReadHID(buf, 32), 32);
        ASSERT_EQ(seqOf(buf), i);
        ASSERT_TRUE(whole(buf)) << i;
    }
    ASSERT_EQ(d.ReadHID(buf, 32), 32);
    EXPECT_EQ(seqOf(buf), 900);
    EXPECT_EQ(d.ReadHID(buf, 32), -1);
    // This count is kept by path rather than by device object, which is why HID_ResetDropCounts
    // runs at the start.
    EXPECT_EQ(HID_GetDropCountsOf(path.c_str()).ring, 100u);

    // an owner thread that reads while the board floods: whole reports, in
    // order, and every report either read or counted as dropped
    const int kFlood = 5000;
    std::atomic<int> got{0};
    std::atomic<bool> bad{false}, stop{false};
    std::thread owner([&, tok = Plat_ClockThread()]() mutable {
        CPlatClockThreadScope scope(std::move(tok));
        uint8_t b[64];
        // One below the first flood number, 1000. Since each number must be greater than the last,
        // a repeated report is caught as well as one out of order.
        int last = 999;
        // RingDrops still includes the 100 drops of the first burst, hence the + 100. If 4700 of
        // the 5000 are read and 300 dropped, the sum is 4700 + 400 = 5100.
        while (!stop.load() && got.load() + static_cast<int>(d.RingDrops()) < kFlood + 100) {
            if (d.ReadHIDWait(b, 32) != 32) continue;
            if (seqOf(b) <= last || !whole(b)) bad = true;
            last = seqOf(b);
            ++got;
        }
    });
    for (int i = 0; i < kFlood; ++i) send(1000 + i);
    EXPECT_TRUE(clock.RunUntil([&] { return got.load() + static_cast<int>(d.RingDrops()) == kFlood + 100; }, 20000));
    // Ends the owner's loop even when the expected sum was never reached; otherwise the join would
    // wait forever.
    stop = true;
    Plat_JoinThread(owner);
    EXPECT_FALSE(bad.load()) << "a report out of order or torn";
    EXPECT_GT(got.load(), 0);
    EXPECT_EQ(d.UnreadCount(), 0);
    EXPECT_EQ(HID_GetDropCountsOf(path.c_str()).ring, d.RingDrops());
    d.CloseHID();
    EXPECT_EQ(d.RingDrops(), 0u) << "a device's own count starts with its open";
    EXPECT_EQ(countIn("reports dropped by the full read ring"), 1) << "the close says what the device dropped";
    m_cSim.SetQueueLimit(4096);
    g_nDebugLevel = 0;
    CloseLogFiles();
}

// The same HIDDevice is opened and closed three times, so the wake used by one close must neither
// be lost nor upset the reader started after the next open.
TEST_F(VXOHidTest, CloseWakesTheReaderFromItsLongWait) {
    HIDDevice d;
    ASSERT_EQ(d.OpenHID(Plug("a", 1).c_str(), 1), 32);
    ASSERT_EQ(d.CreateReadThread(), 0);
    for (int round = 0; round < 3; ++round) {
        if (round > 0) {
            ASSERT_EQ(d.OpenHID(Plug("a" + std::to_string(round), 1).c_str(), 1), 32);
            ASSERT_EQ(d.CreateReadThread(), 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(60));  // the reader waits for a report
        const auto t = std::chrono::steady_clock::now();
        EXPECT_EQ(d.CloseHID(), 1);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
        // A close that let the reader's wait run out could take up to HID_READER_WAIT_MS; half of
        // it separates the two cases and leaves room for a slow machine.
        EXPECT_LT(ms, HID_READER_WAIT_MS / 2) << "the close waited for the reader's wait to run out";
    }
}

TEST_F(VXOHidTest, CloseEndsOnlyItsOwnReader) {
    int idA = -1, idB = -1;
    const std::string a = Plug("a", 1, kNumbered, &idA);
    Plug("b", 2, kNumbered, &idB);
    HIDDevice d1, d2, d3;
    ASSERT_EQ(d1.OpenHID(a.c_str(), 1), 32);
    ASSERT_EQ(d2.OpenHID(a.c_str(), 1), 32);  // the same board opened twice: one entry, two holders
    ASSERT_EQ(d3.OpenHID(Plug("c", 3, kNumbered).c_str(), 1), 32);
    d1.CreateReadThread();
    d2.CreateReadThread();
    d3.CreateReadThread();
    EXPECT_EQ(d1.DevIndex(), d2.DevIndex());
    EXPECT_EQ(d1.CloseHID(), 1);
    EXPECT_EQ(d1.IsOpen(), 0);
    // The entry turns closed only when its last holder closes, so d1's close leaves it open for
    // d2.
    EXPECT_EQ(g_com_stHidDevInfo[d2.DevIndex()].flag, HIDDEV_OPEN);
    Send(idA, "02 77");
    uint8_t buf[64];
    int got = -1;
    // The report reaches the ring through d2's reader thread, so the first reads may find it empty
    // and return -1. The loop is bounded so that a dead reader fails the test instead of hanging
    // it.
    for (int i = 0; i < 100 && got < 0; ++i) got = d2.ReadHIDWait(buf, 2);
    EXPECT_EQ(got, 2) << "the other holder's reader still runs";
    const int idx = d2.DevIndex();
    EXPECT_EQ(d2.CloseHID(), 1);
    EXPECT_EQ(g_com_stHidDevInfo[idx].flag, HIDDEV_CLOSED);
    EXPECT_EQ(d3.IsOpen(), 1);
    d3.CloseHID();
}

TEST_F(VXOHidTest, UnpluggedDeviceFailsReadsAndWrites) {
    int id = -1;
    HIDDevice d;
    ASSERT_EQ(d.OpenHID(Plug("a", 1, kNumbered, &id).c_str(), 1), 32);
    m_cSim.RemoveDevice(id);
    uint8_t buf[64] = {0x02};
    // The device object is still open, yet the result is -1 and not the 0 of a quiet board, so a
    // caller can tell an unplugged board from one with nothing to say.
    EXPECT_EQ(d.ReadHIDWait(buf, 64), -1);
    EXPECT_EQ(d.WriteHID(buf, 32), -1);
    d.CloseHID();
}

// Runs without the fixture and opens no device, so it clears the shared tables itself at both
// ends.
TEST(HidDevTable, ListedEntriesAreReusedAcrossReplugs) {
    HID_ResetDevTables();
    // the same boards listed in every refresh keep their entries
    for (int round = 0; round < 3; ++round) {
        // Marks the start of a refresh: entries that were only listed become available again, and
        // a path listed once more returns to the index it had.
        HID_ForgetListedDevEntries();
        EXPECT_EQ(HID_ListDevEntry("hid#vid_2757&pid_0001#1-1"), 0);
        EXPECT_EQ(HID_ListDevEntry("hid#vid_2757&pid_0002#1-2"), 1);
    }
    // boards re-plugged on ever new ports never fill the table
    for (int i = 0; i < 40; ++i) {
        // Without this call each new port would hold on to another entry and the table would run
        // out. With it, the entry of the previous round can be used again.
        HID_ForgetListedDevEntries();
        const std::string p = "hid#vid_2757&pid_0003#2-" + std::to_string(i);
        EXPECT_GE(HID_ListDevEntry(p.c_str()), 0) << i;
    }
    // an open entry is never given to another path
    snprintf(g_com_stHidDevInfo[0].path, 256, "%s", "hid#vid_2757&pid_0001#1-1");
    // Setting the flag by hand stands for an open board. Forgetting the listed entries must not
    // release it, so each of the ten new paths has to land elsewhere.
    g_com_stHidDevInfo[0].flag = HIDDEV_OPEN;
    for (int i = 0; i < 10; ++i) {
        HID_ForgetListedDevEntries();
        EXPECT_NE(HID_ListDevEntry(("hid#x#" + std::to_string(i)).c_str()), 0);
    }
    EXPECT_STREQ(g_com_stHidDevInfo[0].path, "hid#vid_2757&pid_0001#1-1");
    HID_ResetDevTables();
}
