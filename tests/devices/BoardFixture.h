#pragma once
// Simulated HID boards in front of the real scan, pool and pipeline: the
// in-process HID simulator, the recording input backend, a fixed 1920x1080
// screen and the real clock (the board threads run as in the program).
#include "devices/DeviceRequests.h"
#include "devices/DeviceScan.h"
#include "devices/HidScan.h"
#include "devices/IrHid.h"
#include "pipeline/ThreadTable.h"
#include "platform/HidSim.h"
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
        Plat_SetClock(nullptr);  // board threads and the scan run in real time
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
    static bool WaitFor(const std::function<bool()>& cond, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (cond()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return cond();
    }
    // Asks every board thread to end and waits until the pool is empty.
    static void StopBoards() {
        WaitFor([] {
            for (int s = 0; s < MAX_BOARD_NUM; ++s)
                if (g_cPool.Slot[s] == 1) __atomic_store_n(&g_cPool.ConInfo[s].nStatus, THREAD_STOP, __ATOMIC_RELEASE);
            return g_cPool.m_nTotalNum == 0;
        }, 5000);
        // the threads' last steps after unregistering
        WaitFor([] {
            for (const auto& id : g_anBoardThreadId)
                if (id.load() != 0) return false;
            return true;
        }, 2000);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Runs the two list refreshes a new board needs.
    static void RefreshTwice() {
        HID_ScanDevToList();
        HID_ScanDevToList();
    }
    CHidSimBackend m_sim;
    std::vector<std::unique_ptr<boardsim::CSimHidBoard>> m_boards;
};
