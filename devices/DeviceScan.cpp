/*
 * Searches for boards in the background, one cycle after another with a pause between them. Each
 * cycle tries the remembered connection first and then the enabled kinds of connection, and most
 * scans are skipped once the pool is full. The status variable controls the thread: 0 stopped, 1
 * running, 2 stop requested. DeviceScan_Start moves it from 0 to 1, DeviceScan_Stop sets 2 and
 * waits, and the thread itself sets 0 as its last step.
 */
#include "devices/COMDevice.h"
#include "devices/EMCom.h"
#include "devices/IRCom.h"
#include "devices/DeviceScan.h"

#include "store/Log.h"
#include "platform/VirtualClock.h"
#include "store/ServerConfig.h"
#include "devices/HidCommands.h"
#include "devices/HidScan.h"
#include "devices/IRUsb.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/PubCom.h"
#include "pipeline/PubUtil.h"
#include "pipeline/ThreadTable.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

// 1 while HIDOTHERDEV_Scan counts the other board as connected, else 0.
int otherboardtype = 0;
std::atomic<int> g_com_nDeviceScanStatus{0};
std::atomic<int> g_nDeviceScanPeriodMs{8000};
std::atomic<int> g_nDeviceScanCycles{0};

namespace {
std::atomic<uint32_t> g_nScanThreadId{0};
bool Stopping() { return g_com_nDeviceScanStatus.load() == 2; }

// The pause between two cycles waits here, so that a stop request ends it at
// once without the thread waking up every few milliseconds to look. Never
// destroyed: a scan thread that still pauses when the program exits must not
// wait on a destroyed condition (it would wake up and scan torn-down state).
std::mutex& g_mtxScanPause = *new std::mutex;
std::condition_variable& g_cvScanPause = *new std::condition_variable;

// One wait of nMs, cut short by a stop request. The pause lasts nMs on the
// program clock too: a test clock that does not run by itself is moved on by
// what the real wait did not cover.
void ScanPause(std::atomic<int>* pStatus, int nMs) {
    if (CVirtualClock* v = Plat_Clock().AsVirtual()) {
        std::unique_lock<std::mutex> lk(g_mtxScanPause);
        v->WaitUntil(lk, g_cvScanPause, v->MonotonicMs() + nMs, [pStatus] { return pStatus->load() == 2; });
        return;
    }
    const int start = Pub_GetTickMs();
    {
        std::unique_lock<std::mutex> lk(g_mtxScanPause);
        g_cvScanPause.wait_for(lk, std::chrono::milliseconds(nMs), [pStatus] { return pStatus->load() == 2; });
    }
    if (pStatus->load() == 2) return;
    // If the clock moved 7990 ms during a pause of 8000, the missing 10 ms are slept here; a rest
    // of 1 ms or less is dropped.
    const int left = nMs - Pub_TickDiff(Pub_GetTickMs(), start);
    if (left > 1) Pub_Sleep(left);
}
}  // namespace

namespace {
std::atomic<int> g_nScanInCycle{0};
}

int DeviceScan_InCycle() { return g_nScanInCycle.load(); }

// Asked again before each scan of a cycle, because the scan before it may have taken the last
// place.
int DeviceScan_PoolFull() { return g_cPool.m_nTotalNum >= g_nTotalConnectNum ? 1 : 0; }

void DeviceScan_Remember(int boardType, int connType, int port, int baud) {
    // -2 keeps the remembered board type; HIDDEV_Scan passes it when it records a HID connection.
    if (boardType != -2) g_stCfgConnection.boardType = boardType;
    g_stCfgConnection.conntype = connType;
    g_stCfgConnection.port = port;
    g_stCfgConnection.baud = baud;
}

int DeviceScan_Start() {
    const char* fn = "DeviceScan_Start";
    DebugLog(LOG_COM, fn, 6, "Begin.");
    int expected = 0;
    // Only a change from 0 to 1 starts a thread, so a second start is refused, also while a stop
    // is still under way.
    if (!g_com_nDeviceScanStatus.compare_exchange_strong(expected, 1)) return 0;
    if (VOS_CreateThread(&g_nScanThreadId, DeviceScan, &g_com_nDeviceScanStatus) != 0) {
        DebugLog(LOG_COM, fn, 3, "Create DeviceScan Thread Error");
        return 0;  // the status stays 1: later starts are refused
    }
    DebugLog(LOG_COM, fn, 6, "Create DeviceScan Thread OK");
    return 1;
}

int DeviceScan_Stop() {
    const char* fn = "DeviceScan_Stop";
    DebugLog(LOG_COM, fn, 3, "DeviceScan_Stoping .....");
    if (g_com_nDeviceScanStatus.load() != 0) {
        {
            // ScanPause tests the status under this mutex. Setting it without the lock could fall
            // between that test and the wait, and the notify would be lost.
            std::lock_guard<std::mutex> lk(g_mtxScanPause);
            g_com_nDeviceScanStatus = 2;
        }
        g_cvScanPause.notify_all();
        Plat_ClockNotify();
        // At most 160 steps of 50 ms, 8 s in all; a cycle that takes longer outlasts this wait,
        // and the result is 0 either way.
        for (int waited = 0; waited < 8000 && g_com_nDeviceScanStatus.load() != 0; waited += 50) Pub_Sleep(50);
    }
    DebugLog(LOG_COM, fn, 6, "DeviceScan_Stoped!!!");
    return 0;
}

namespace {
std::atomic<DEVSCANFN> s_pfnPanelScan{nullptr};
}  // namespace

void DeviceScan_SetPanelScan(DEVSCANFN pfnPanelScan) { s_pfnPanelScan = pfnPanelScan; }

// The order sets the priority, as earlier scans take the free places: remembered connection, LAN,
// special serial port, ttyS ports, USB, HID, and ordinary serial ports last. The panel, integrated
// machine, other-board and OEM scans run even when the pool is full. In portable mode the LAN,
// HID, other-board and OEM scans remain, along with the remembered connection.
void DeviceScan_Cycle() {
    const CFGSCANSET& s = g_stCfgScanSet;
    const int portable = g_stCfgCommon.portable;
    ++g_nDeviceScanCycles;
    DebugLog(LOG_COM, "DeviceScan", 6, "scan specialCOM(%d), COM12(%d), COM(%d), USB(%d), HID(%d), portable(%d)",
             s.specialcom, s.com12, s.scanCom, s.scanUsb, s.scanHID, portable);
    if (!DeviceScan_PoolFull()) {
        DevicePreConnScan();
        if (!DeviceScan_PoolFull() && g_stCfgLan.enableLan != 0) LANDEV_Scan();
        if (!DeviceScan_PoolFull() && s.specialcom >= 0 && !portable) SpecialCOMDEV_Scan();
    }
    if (s.screentype && !portable) {
        if (const DEVSCANFN panel = s_pfnPanelScan.load()) panel();
    }
    if (s.integratedMachineType && !NFC_ReaderFound() && !portable) WBCOMDEV_Scan();
    if (!DeviceScan_PoolFull()) {
        if (s.com12 == 1 && !portable) TTYSDEV_Scan();
        if (!DeviceScan_PoolFull() && s.scanUsb && !portable) USBDEV_Scan();
        if (!DeviceScan_PoolFull() && s.scanHID) HIDDEV_Scan();
    }
    HIDOTHERDEV_Scan();
    OEMDEV_Scan();
    if (!DeviceScan_PoolFull() && s.scanCom && !portable) COMDEV_Scan();
}

unsigned DeviceScan(void* pArg) {
    auto* pStatus = static_cast<std::atomic<int>*>(pArg);
    // Without an argument the thread obeys the same status that DeviceScan_Stop sets.
    if (!pStatus) pStatus = &g_com_nDeviceScanStatus;
    DebugLog(LOG_COM, "DeviceScan", 6, "DeviceScan Thread Begin");
    while (pStatus->load() != 2) {
        g_nScanInCycle = 1;
        DeviceScan_Cycle();
        g_nScanInCycle = 0;
        if (pStatus->load() == 2) break;
        // the pause between cycles, cut short by a stop request
        ScanPause(pStatus, g_nDeviceScanPeriodMs.load());
        if (pStatus->load() == 2) break;
        DebugLog(LOG_COM, "DeviceScan", 3, "DeviceScan Again");
    }
    DebugLog(LOG_COM, "DeviceScan", 6, "DeviceScan Exit");
    VOS_ReleaseThread(&g_nScanThreadId);
    // stopped last: DeviceScan_Stop (at quit) returns only once this thread
    // touches nothing more
    *pStatus = 0;
    return 0;
}

void DevicePreConnScan() {
    const char* fn = "DevicePreConnScan";
    const CFGSCANSET& s = g_stCfgScanSet;
    const int kind = g_stCfgConnection.conntype, port = g_stCfgConnection.port, type = g_stCfgConnection.boardType;
    // The remembered kind must fit the enabled scans: with scanCom on only kind 0 passes, with
    // scanUsb on only kind 1, and with both on none does.
    if ((s.scanCom && kind != 0) || (s.scanUsb && kind != 1)) return;
    if (s.scanHID) {
        if (kind != 2) return;
        if (port < 0 || port >= HID_DEVTABLE_SIZE) return;
        // A key already in the pool means this board is connected, so it is not opened a second
        // time.
        if (g_cPool.GetSeqByComNo(COMNO_HID_BASE + port) >= 0) return;
        const int n = HID_ScanDevToList();
        int index = port;
        if (n == 0) DebugLog(LOG_COM, fn, 6, "find no hid dev");
        // With several boards listed, entry 0 is tried and not the remembered one: port 3 with two
        // boards becomes index 0.
        if (n > 1) {
            DebugLog(LOG_COM, fn, 6, "only one hid in preconnect");
            index = 0;
        }
        HID_Scan(index);
        return;
    }
    // The remembered serial port: COM number port, its board's key port + 1.
    char path[COM_PATH_SIZE] = {0};
    // Each kind has its own key range in the pool. Port 2 is looked up as 3 for a serial port, 204
    // for kind 5 and 303 for USB.
    if (type == 1 || type == 2) {
        if (kind == 0 && g_cPool.GetSeqByComNo(port + 1) < 0 && COM_MakePortPath(port, path) == 0 && path[0]) {
            EMCOM_Scan(port, path, 0, 0);
        } else if (kind == 5 && g_cPool.GetSeqByComNo(port + 202) < 0) {
            snprintf(path, sizeof(path), "/dev/ttyS%d", port);
            EMCOM_Scan(port, path, 5, 201);
        }
    } else if (type == 0) {
        if (kind == 1 && g_cPool.GetSeqByComNo(port + 301) < 0) {
            IRUSB_Scan(port);
        } else if (kind == 0 && g_cPool.GetSeqByComNo(port + 1) < 0 && COM_MakePortPath(port, path) == 0 && path[0]) {
            IRCOM_Scan(port, path, 0, 0, -1);
        }
    }
}

int HIDDEV_Scan() {
    const char* fn = "HIDDEV_Scan";
    int n = HID_ScanDevToList();
    if (n <= 0) {
        DebugLog(LOG_COM, fn, 6, "find no hid dev");
        n = 0;
    }
    if (n > 0) {
        // Drops the connection that HIDOTHERDEV_Scan counted for the other board, so it does not
        // take the place of a listed one.
        if (g_stCfgCommon.supportotherbrd == 1 && otherboardtype == 1) g_cPool.m_nTotalNum = 0;
        // Exactly two listed boards raise the limit to 2 and turn dual mode on; a dual mode
        // already set is kept.
        if (n == 2) {
            g_nTotalConnectNum = 2;
            if (g_nDualMode == 0) g_nDualMode = 1;
            DebugLog(LOG_COM, fn, 6, "set dualmode %d, connectnum %d", g_nDualMode, g_nTotalConnectNum);
        }
    }
    if (n > g_nTotalConnectNum) {
        DebugLog(LOG_COM, fn, 6, "find hid num[%d] > allow connect num[%d]", n, g_nTotalConnectNum);
        n = g_nTotalConnectNum;
    }
    // every listed entry is tried while the pool has room, whichever its index
    for (int i = 0; i < HID_DEVTABLE_SIZE; ++i) {
        if (!HID_DevEntryWaits(i)) continue;
        // Can return -1 even though a board was connected: with a limit of 1, entry 0 connects and
        // a waiting entry 1 then finds the pool full.
        if (Stopping() || DeviceScan_PoolFull()) return -1;
        if (HID_Scan(i) == 0) {
            DeviceScan_Remember(-2, CONN_HID, i, -1);
            // In pair mode one successful scan ends the search.
            if (g_com_nEmirPairMode == 1) break;
        }
    }
    return 0;
}

int HIDOTHERDEV_Scan() {
    const char* fn = "HIDOTHERDEV_Scan";
    if (g_stCfgCommon.supportotherbrd != 1 || Stopping()) return 1;
    const bool found = HID_FindDeviceByVPID("#vid_2309&pid_1001&col0") == 0;
    DebugLog(LOG_COM, fn, 7, found ? "  found otherbrd, m_nTotalNum:%d, otherbrdtype:%d"
                                   : "  otherbrd not found, m_nTotalNum:%d, otherbrdtype:%d",
             g_cPool.m_nTotalNum, otherboardtype);
    // Acts only when the board appears or goes away, so the pool count and the menu are left alone
    // in the cycles between.
    if (found && otherboardtype == 0) {
        g_cPool.m_nTotalNum = 1;
        otherboardtype = 1;
        g_cPubCom.PostRefreshMenu();
    } else if (!found && otherboardtype == 1) {
        g_cPool.m_nTotalNum = 0;
        otherboardtype = 0;
        g_cPubCom.PostRefreshMenu();
    }
    return 0;
}

void COM_ResetDevLists() {
    for (int& c : g_com_nValidWBCom) c = -1;
    HID_ResetDevTables();
}

// Closes the boards but leaves the scan thread running, so DeviceScan_Stop has to come first if no
// later cycle may connect them again.
void Threads_Stop() {
    if (g_cPool.m_nTotalNum > 0) g_cPool.CloseAllConnect();
    DebugLog(LOG_COM, "Threads_Stop", 3, "close all connect.");
}
