#pragma once
// Simulated HID boards in front of the real scan, pool and pipeline: the
// in-process HID simulator, the recording input backend, a fixed 1920x1080
// screen and a virtual clock. The board threads run as in the program, but
// time moves only while the test waits and every thread of the program is
// blocked with nothing left to do: a thread that the machine is slow to
// schedule never turns into a pause in the board's stream (a pen released in
// mid-stroke), and every figure in clock time is exact.
#include "devices/DeviceRequests.h"
#include "devices/DeviceScan.h"
#include "devices/HidScan.h"
#include "devices/IrHid.h"
#include "pipeline/ThreadTable.h"
#include "platform/HidSim.h"
#include "platform/VirtualClock.h"
#include "tests/pipeline/PipelineFixture.h"
#include "tools/boardsim/BoardSimHid.h"

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

class CBoardTest : public CPipelineTest {
protected:
    void SetUp() override {
        CPipelineTest::SetUp();
        m_vclock.SetDriver();
        Plat_SetClock(&m_vclock);
        Plat_SetHid(&m_sim);
        COM_ResetDevLists();
        HidScan_Reset();
        DevCtrl_Reset();
        VOS_ClearThreadTable();
        for (int s = 0; s <= MAX_BOARD_NUM; ++s) IRHID_ResetDecoder(s);
    }
    void TearDown() override {
        DeviceScan_Stop();
        StopBoards();
        m_boards.clear();
        Plat_SetHid(nullptr);
        COM_ResetDevLists();
        HidScan_Reset();
        g_nDeviceScanPeriodMs = 8000;
        CPipelineTest::TearDown();
    }
    boardsim::CSimHidBoard& Plug(const char* family, const char* name, const boardsim::BOARDDESC* pDesc = nullptr) {
        m_boards.push_back(std::make_unique<boardsim::CSimHidBoard>(pDesc ? *pDesc : *boardsim::FindFamily(family), name));
        EXPECT_EQ(m_boards.back()->Plug(m_sim), 0);
        return *m_boards.back();
    }
    // For a board served by another process (a boardsim child), whose pace
    // the virtual clock cannot hold: the program's threads run in real time.
    void UseRealClock() {
        m_bRealClock = true;
        Plat_SetClock(nullptr);
    }
    // Runs the clock until cond() holds, at most ms of clock time.
    bool WaitFor(const std::function<bool()>& cond, int ms) {
        if (!m_bRealClock) return m_vclock.RunUntil(cond, ms);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!cond()) {
            if (std::chrono::steady_clock::now() >= end) return cond();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // Runs the clock by ms (the program's threads do what falls due meanwhile).
    void RunFor(int ms) { m_vclock.Advance(ms); }
    // Clock milliseconds now.
    int64_t NowMs() { return m_vclock.MonotonicMs(); }
    // Asks every board thread to end and waits until the pool is empty and
    // every thread the program started has ended.
    void StopBoards() {
        WaitFor([] {
            for (int s = 0; s < MAX_BOARD_NUM; ++s)
                if (g_cPool.Slot[s] == 1) __atomic_store_n(&g_cPool.ConInfo[s].nStatus, THREAD_STOP, __ATOMIC_RELEASE);
            return g_cPool.m_nTotalNum == 0;
        }, 5000);
        WaitFor([] {
            for (const auto& id : g_anBoardThreadId)
                if (id.load() != 0) return false;
            return true;
        }, 2000);
        // the threads' last steps after unregistering
        WaitFor([this] {
            if (!m_bRealClock) return m_vclock.ThreadCount() == 0;
            for (const auto& e : VOS_ThreadTable)
                if (e.nThreadId.load() != 0) return false;
            return true;
        }, 2000);
    }
    // Runs the two list refreshes a new board needs.
    static void RefreshTwice() {
        HID_ScanDevToList();
        HID_ScanDevToList();
    }
    CVirtualClock m_vclock;
    bool m_bRealClock = false;
    CHidSimBackend m_sim;
    std::vector<std::unique_ptr<boardsim::CSimHidBoard>> m_boards;
};
