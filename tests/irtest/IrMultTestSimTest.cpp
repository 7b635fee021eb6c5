// The device test against the simulated frames: the start paths, and every
// injected fault visible in the value tables through the real threads.
#include "devices/IRMultTest.h"
#include "devices/HidCommands.h"
#include "tools/boardsim/BoardSimHid.h"
#include "tools/boardsim/BoardSimIrMultTest.h"
#include "tests/irtest/IrTestFixture.h"

#include <chrono>
#include <memory>
#include <thread>

using boardsim::CSimHidBoard;
using boardsim::CIrMultTestProtocol;
using boardsim::FAULTRULE;
using boardsim::Fault;
using boardsim::IRMTESTFAULTS;

namespace {

// Fixture that runs the real device test on simulated frames. It owns the boards, which must
// outlive the test's thread.
class CIrTestSim : public CIrTestBase {
protected:
    void SetUp() override {
        CIrTestBase::SetUp();
        IRMULTTest_Reset();
    }
    // The order matters: the thread has to end before the tables are reset and the boards it works
    // with are destroyed, and the base class goes last because the boards were plugged into m_sim.
    void TearDown() override {
        EndTest();
        IRMULTTest_Reset();
        m_boards.clear();
        CIrTestBase::TearDown();
    }
    // The family must be one that FindFamily knows, as its result is dereferenced directly. The
    // returned reference stays valid when more boards are plugged, because the vector moves the
    // pointers and not the boards, until m_boards is cleared.
    CSimHidBoard& PlugSim(const char* family, const char* name) {
        m_boards.push_back(std::make_unique<CSimHidBoard>(*boardsim::FindFamily(family), name));
        EXPECT_EQ(0, m_boards.back()->Plug(m_sim));
        return *m_boards.back();
    }
    // Gives null when the board speaks another protocol, so callers check the result before use.
    static CIrMultTestProtocol* Proto(CSimHidBoard& b) {
        return dynamic_cast<CIrMultTestProtocol*>(b.Engine().Protocol());
    }
    // Stops a running device test and waits until its thread has ended.
    void EndTest() {
        int st = 0;
        IRMULTTest_GetConnectStatus(&st);
        // A start that failed leaves the status at 0 and there is nothing to stop. This also lets
        // TearDown call EndTest again after a case has already done so.
        if (st != 1) return;
        IRMULTDeviceTest_Stop();
        // The device path becoming empty is the sign that the thread has ended. The wait gives up
        // after 20000 sleeps of 1 ms, so a hanging thread cannot block the run for good.
        for (int i = 0; i < 20000 && !IRMULTTest_DevicePath().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::vector<std::unique_ptr<CSimHidBoard>> m_boards;
};

}  // namespace

TEST_F(CIrTestSim, StartPaths) {
    struct CASE {
        const char* what;
        std::vector<const char*> families;  // the list comes sorted by path: irhid (1cbe) first
        int rc;
        bool running;
    } cases[] = {
        {"no frame", {}, 1, false},
        {"not a multi-IR path", {"irhid"}, 1, false},
        {"two boards, the first not a multi-IR frame", {"irhid", "irmult"}, 1, false},
        {"two frames: the first is tested", {"irmult", "irmult"}, 0, true},
    };
    for (const CASE& c : cases) {
        // Boards and device tables of the former case must go first, or they would be listed again
        // and upset the path count below.
        m_boards.clear();
        HID_ResetDevTables();
        int n = 0;
        // Only the first board is named "first"; the path check below relies on this to tell two
        // frames of the same family apart.
        for (const char* f : c.families) PlugSim(f, n++ == 0 ? "first" : "second");
        IRMULTTESTINFO info;
        EXPECT_EQ(c.rc, IRMULTDeviceTest_Start(100, &info)) << c.what;
        int st = -1;
        IRMULTTest_GetConnectStatus(&st);
        EXPECT_EQ(c.running ? 1 : 0, st) << c.what;
        // The paths found are kept even when the start fails, and boards that are not multi-IR
        // frames count too.
        EXPECT_EQ(c.families.size(), IRMULTTest_LastPaths().size()) << c.what;
        if (c.running) {
            EXPECT_EQ(BOARDTYPE_IRMULT, info.boardType);
            EXPECT_STREQ("SIMIRM0001", info.szSerial);
            EXPECT_STREQ("MT65", info.szSubType);
            EXPECT_EQ(1, info.nSubTypeValue);
            EXPECT_NE(std::string::npos, IRMULTTest_DevicePath().find("sim-first"));
        }
        EndTest();
    }
    IRMULTTESTINFO info;
    // The two frames of the last case are still plugged and their test has ended, so these starts
    // fail because of the arguments: an interval of 0 and a null info.
    EXPECT_EQ(1, IRMULTDeviceTest_Start(0, &info));
    EXPECT_EQ(1, IRMULTDeviceTest_Start(100, nullptr));
}

TEST_F(CIrTestSim, IdentityBlocks) {
    std::vector<uint8_t> sn30(60, 0x41);  // 30 characters and more, no 0xFF anywhere
    // The letters wrap after Z, so characters 26 to 29 are A to D. The 0x41 bytes behind them
    // would show as more letters A if the serial were not cut at 30.
    for (int i = 0; i < 30; ++i) sn30[static_cast<size_t>(i)] = static_cast<uint8_t>('A' + i % 26);
    struct CASE {
        const char* what;
        // Runs after the board is plugged and before the test starts; an empty function leaves the
        // board as it is.
        std::function<void(CSimHidBoard&)> prepare;
        const char* subTypeIn;
        int rc;
        const char* serial;
        const char* subType;
        // Requests for block 0x21 that the host sent, not attempts to read an answer. The late
        // answer therefore counts 1, and a serial that fails counts 0 because it is read before
        // the sub-type.
        int subTypeReads;
    } cases[] = {
        {"serial of 30 characters without an end mark", [&](CSimHidBoard& b) { b.Engine().SetBlock(0x22, sn30); },
         "", 0, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD", "MT65", 1},
        {"sub-type text given: block 0x21 not read", nullptr, "MT86", 0, "SIMIRM0001", "MT86", 0},
        {"erased sub-type", [](CSimHidBoard& b) { b.Engine().SetBlock(0x21, std::vector<uint8_t>(60, 0xFF)); }, "",
         -1, nullptr, nullptr, 1},
        {"sub-type never answered",
         [](CSimHidBoard& b) {
             // A missing sub-type ends the start with -1 after one request, unlike a missing
             // serial, which is asked for again and ends with 1.
             FAULTRULE f;
             f.reportId = 0x02;
             f.command = 0xF2;
             f.arg = 0x21;
             f.kind = Fault::NoAnswer;
             b.Engine().AddFault(f);
         },
         "", -1, nullptr, nullptr, 1},
        {"sub-type answered late: the second read takes it",
         [](CSimHidBoard& b) {
             FAULTRULE f;
             f.reportId = 0x02;
             f.command = 0xF2;
             f.arg = 0x21;
             f.kind = Fault::LateAnswer;
             f.param = 80;
             b.Engine().AddFault(f);
         },
         "", 0, "SIMIRM0001", "MT65", 1},
        {"a busy frame: a touch and a heart beat before every answer",
         [](CSimHidBoard& b) {
             FAULTRULE f;
             f.reportId = 0x02;
             // No arg is set here, where the other rules name one block, since the serial and the
             // sub-type reads are both meant to be disturbed.
             f.command = 0xF2;
             b.Engine().AddInterjection(f, {boardsim::IrMultTouchReport({{0, 1, 1000, 2000}}),
                                            boardsim::IrMultHeartBeat()});
             f.command = 0x04;
             b.Engine().AddInterjection(f, {boardsim::IrMultHeartBeat()});
         },
         "", 0, "SIMIRM0001", "MT65", 1},
        {"serial never answered: 2000 re-reads",
         [](CSimHidBoard& b) {
             FAULTRULE f;
             f.reportId = 0x02;
             f.command = 0xF2;
             f.arg = 0x22;
             f.kind = Fault::NoAnswer;
             b.Engine().AddFault(f);
         },
         "", 1, nullptr, nullptr, 0},
    };
    for (const CASE& c : cases) {
        m_boards.clear();
        HID_ResetDevTables();
        CSimHidBoard& b = PlugSim("irmult", "first");
        if (c.prepare) c.prepare(b);
        IRMULTTESTINFO info;
        // info carries input as well as output: a sub-type text set before the start is kept and
        // saves the read of block 0x21.
        snprintf(info.szSubType, sizeof(info.szSubType), "%s", c.subTypeIn);
        const int64_t t0 = m_clock.MonotonicMs();
        EXPECT_EQ(c.rc, IRMULTDeviceTest_Start(100, &info)) << c.what;
        // A null expectation means the field is not checked; EXPECT_STREQ would otherwise demand a
        // null string and fail.
        if (c.serial) {
            EXPECT_STREQ(c.serial, info.szSerial) << c.what;
        }
        if (c.subType) {
            EXPECT_STREQ(c.subType, info.szSubType) << c.what;
        }
        int reads = 0;
        for (const auto& r : b.Engine().HostReports())
            if (r.size() > 2 && r[0] == 0x02 && r[1] == 0xF2 && r[2] == 0x21) ++reads;
        EXPECT_EQ(c.subTypeReads, reads) << c.what;
        if (c.rc == 1) {
            // every re-read sleeps 1 ms: 2000 of them
            EXPECT_GE(m_clock.MonotonicMs() - t0, 2000) << c.what;
        }
        // Both failure results, 1 and -1, must leave the status at 0, so that a later start is not
        // taken for a second one.
        int st = -1;
        IRMULTTest_GetConnectStatus(&st);
        EXPECT_EQ(c.rc == 0 ? 1 : 0, st) << c.what;
        EndTest();
    }
}

// The fault table: every dead sender reads about 0 at every receiver that
// sees it, every weak receiver about a tenth, everything else healthy.
TEST_F(CIrTestSim, EveryInjectedFaultShowsInTheValueTables) {
    // The injected sets serve as the expected result too; -1 means that no receiver sends an
    // overlong block.
    struct CASE {
        const char* what;
        std::set<int> dead;
        std::set<int> weak;
        int overlong;
    } cases[] = {
        {"healthy", {}, {}, -1},
        {"dead first of a window", {0}, {}, -1},
        {"dead last of a window", {63}, {}, -1},
        {"dead inside, each side", {5, 20, 40, 55}, {}, -1},
        {"dead at a PCB boundary", {15, 16}, {}, -1},
        {"weak receiver on each side", {}, {0, 1, 2, 3}, -1},
        {"both at once", {31, 32}, {2}, -1},
        {"overlong block", {10}, {}, 1},
    };
    for (const CASE& c : cases) {
        m_boards.clear();
        HID_ResetDevTables();
        // Clears what the engine holds from the former case, whose dead senders could otherwise
        // show up in this one.
        IREngine_ResetAll();
        CSimHidBoard& b = PlugSim("irmult", "first");
        CIrMultTestProtocol* p = Proto(b);
        ASSERT_NE(nullptr, p);
        IRMTESTFAULTS f;
        f.deadSenders = c.dead;
        f.weakReceivers = c.weak;
        f.overlongReceiver = c.overlong;
        // Set before the start, so the first scan already carries the faults and no healthy values
        // come in ahead of them.
        p->SetFaults(f);
        IRMULTTESTINFO info;
        ASSERT_EQ(0, IRMULTDeviceTest_Start(50, &info)) << c.what;
        // Running out of polls does not fail here; a table that was not filled is caught by the
        // lookup of each sender below.
        for (int i = 0; i < 20000 && p->Scans() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // one more scan after the third, so the tables hold a whole scan
        for (int i = 0; i < 20000 && p->Scans() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The thread is ended before the snapshot so that the tables no longer change while they
        // are judged.
        EndTest();
        // The interval passed to the start must have reached the frame.
        EXPECT_EQ(50, p->Interval()) << c.what;
        IRMULTTESTVALUES v;
        IRMULTTest_SnapshotValues(&v);
        const boardsim::IRMTESTLAYOUT l = p->Layout();
        std::set<int> seenDead, seenWeak;
        for (size_t r = 0; r < l.windows.size(); ++r) {
            const int rcv = static_cast<int>(r);
            int low = 0, n = 0;
            for (int s = l.windows[r].first; s <= l.windows[r].second; ++s) {
                const auto it = v.cur[r].find(s);
                // Every sender of the window needs an entry, even a dead one, which reads low but
                // is not missing. A failure leaves the whole test, and TearDown then stops
                // whatever still runs.
                ASSERT_NE(v.cur[r].end(), it) << c.what << " receiver " << rcv << " sender " << s;
                ++n;
                // A value below 100 marks a dead sender. One from 100 to 999 only counts as low,
                // which is where the tenth left by a weak receiver has to fall.
                if (it->second < 100) seenDead.insert(s);
                if (it->second < 1000) ++low;
            }
            // More than half of the window must be low, so a few dead senders do not make a
            // receiver weak: two in a window of 16 give 4 against 16, while a weak receiver gives
            // 32.
            if (low * 2 > n) seenWeak.insert(rcv);
        }
        // a weak receiver's senders are low too, but not dead
        EXPECT_EQ(c.dead, seenDead) << c.what;
        // The sets must match exactly, so a healthy receiver reported as weak fails just like a
        // weak one that was missed.
        EXPECT_EQ(c.weak, seenWeak) << c.what;
    }
}
