/*
 * Keeps one HID unit connected and carries commands, settings and touch requests between it and
 * the PC. A rescan thread looks for the unit, opens it, reads its version and configuration and
 * starts the unit thread, which answers the unit's requests, sends announcements and performs
 * saves asked for through status variables. Commands reach the unit as one locked write-and-answer
 * exchange, from which an 11-byte reply is built. Whenever the unit thread ends it closes the
 * device and releases its id, and a later rescan pass opens the unit again.
 */
#include "boardservices/CentralCtrl.h"

#include "store/Log.h"
#include "devices/flash/BurnProtocol.h"
#include "boardservices/BurnSequences.h"
#include "boardservices/CmdServers.h"
#include "boardservices/DeviceAnnounce.h"
#include "devices/flash/StdModFlash.h"
#include "devices/HidCommands.h"
#include "devices/HidScan.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubCom.h"
#include "pipeline/PubUtil.h"
#include "pipeline/ThreadTable.h"
#include "pipeline/BoardWake.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

// Not 0 while the unit thread owns the open device. The scan opens nothing until it is 0 again,
// and CentralCtrl_Quit waits for that.
std::atomic<uint32_t> g_com_nIMCentralCtrlHidThreadId{0};
// 0 no rescan thread, 1 running, 2 stop asked for. The thread itself sets it back to 0 as its last
// step.
std::atomic<int> g_nIMCentralCtrlDeviceScanStatus{0};
uint8_t g_com_acImccCfgInfo[IMCC_CFG_LEN];
// 1 asks the unit thread to save g_com_acImccCfgInfo; it answers with 0 for saved or 2 for failed.
// -1 means nothing was asked yet.
std::atomic<int> g_com_nSaveImccCfgStatus{-1};
// IMHID_Control holds this at 1 during an exchange. While it is not 0 the unit thread reads no
// reports, so it cannot take the answer away.
std::atomic<int> g_com_nCenCtrlMode{0};
std::atomic<int> g_com_nFuBurnBusy{0};

namespace {
const char* const kImPathText = "#vid_2757&pid_01c0&mi_01";
const int kImListSize = 8;

// Held for a whole exchange, a whole configuration write and the final close, so none of them
// mixes with another. The unit thread only tries it before reading and never queues behind an
// exchange.
std::mutex g_mtxExchange;
std::atomic<uint32_t> g_nRescanThreadId{0};
// The unit's firmware version text, written by the scan before its thread starts.
std::mutex g_mtxVersion;
char g_szImFirmVersion[64] = "";
// Written only by IM_GetFirmwareVersion, so a rescan changes the text a caller holds no earlier
// than the next call.
char g_szImFirmVersionOut[64] = "";

// flag -1 or 0 marks a free entry, -2 one taken by the scan. Taken entries stay until
// CentralCtrl_Reset.
struct IMLISTENTRY {
    int flag = -1;
    char path[256] = "";
};
IMLISTENTRY g_stIMCentralCtrlDevList[kImListSize];

std::string Hex(const uint8_t* p, int n) {
    char buf[3 * IM_REPORT_LEN + 1];
    HID_HexText(p, n > IM_REPORT_LEN ? IM_REPORT_LEN : n, buf, sizeof(buf));
    return buf;
}

// Writes one 64-byte answer to the unit.
void WriteAnswer(HIDDevice* pDev, const uint8_t* a) {
    const char* fn = "IntegratedMachineCentralCtrl_ThreadFn";
    const std::string h = Hex(a, IM_REPORT_LEN);
    if (pDev->WriteHID(a, IM_REPORT_LEN) > 0)
        DebugLog(LOG_COM, fn, 6, "   write (%s) success", h.c_str());
    else
        DebugLog(LOG_COM, fn, 3, "   write (%s) failed", h.c_str());
}

void SetByte(uint8_t* r, int at, int v) { r[at] = static_cast<uint8_t>(v); }
}  // namespace


int IsImDevExists() { return g_com_bIsImDevExists.load() == 1 ? 1 : 0; }

const char* IM_GetFirmwareVersion() {
    // a copy the caller may keep while the scan refreshes the text
    std::lock_guard<std::mutex> g(g_mtxVersion);
    memcpy(g_szImFirmVersionOut, g_szImFirmVersion, sizeof(g_szImFirmVersionOut));
    return g_szImFirmVersionOut;
}

// Only sets variables: it stops no thread and closes no device. Call it when neither thread runs,
// since a cleared thread id lets the next scan open the device a second time.
void CentralCtrl_Reset() {
    g_com_bIsImDevExists = 0;
    g_com_nIMCentralCtrlHidThreadId = 0;
    g_nIMCentralCtrlDeviceScanStatus = 0;
    g_nRescanThreadId = 0;
    memset(g_com_acImccCfgInfo, 0, sizeof(g_com_acImccCfgInfo));
    g_com_nSaveImccCfgStatus = -1;
    g_com_nCenCtrlMode = 0;
    memset(&g_com_stPjtInfo, 0, sizeof(g_com_stPjtInfo));
    g_com_nSavePjtInfoStatus = -1;
    for (IMLISTENTRY& e : g_stIMCentralCtrlDevList) e = IMLISTENTRY();
    std::lock_guard<std::mutex> g(g_mtxVersion);
    g_szImFirmVersion[0] = 0;
}

// Stop the rescan before this: a pass that finds the thread id at 0 would open the unit and start
// its thread again. The wait is at most 200 rounds of 10 ms, after which the servers are stopped
// whether or not the id was released.
void CentralCtrl_Quit() {
    // threads that outlived the quit would run into the program's teardown
    const uint32_t id = g_com_nIMCentralCtrlHidThreadId.load();
    if (id != 0) VOS_DestroyThread(id);
    for (int waited = 0; g_com_nIMCentralCtrlHidThreadId.load() != 0 && waited < 2000; waited += 10) usleep(10000);
    CmdServers_Stop();
    DebugLog(LOG_COM, "CentralCtrl_Quit", 6, "unit thread and command servers ended");
}

// ------------------------------------------------------------------ scan

void HID_ScanIMCentralCtrlDevToList() {
    const char* fn = "HID_ScanIMCentralCtrlDevToList";
    if (g_com_bIsImDevExists.load() != 1) return;
    // Cut to what an entry can store. An uncut longer path would never equal its stored copy and
    // would take a new entry on each pass.
    const std::string path = HID_ImDevPath().substr(0, 255);
    // Entries are compared whatever their flag. An empty path equals the path of a free entry and
    // so is not stored.
    for (const IMLISTENTRY& e : g_stIMCentralCtrlDevList) {
        if (path == e.path) {
            DebugLog(LOG_COM, fn, 7, "Integrated Machine central ctrl dev already exist");
            return;
        }
    }
    for (int i = 0; i < kImListSize; ++i) {
        IMLISTENTRY& e = g_stIMCentralCtrlDevList[i];
        DebugLog(LOG_COM, fn, 7, "list[%d] flag[%d]", i, e.flag);
        if (e.flag == -1 || e.flag == 0) {
            e.flag = -2;
            snprintf(e.path, sizeof(e.path), "%s", path.c_str());
            DebugLog(LOG_COM, fn, 6, "save to list[%d], name(%s)", i, e.path);
            return;
        }
    }
}

// Returns -1 when no matching unit is found, 1 when opening, handshake, configuration read or
// thread creation fails, and 0 when the unit thread was started or already runs. Each failure
// after the open closes the device, so the next pass starts afresh.
int HID_IntegraedMachineCentralCtrl_Scan() {
    const char* fn = "HID_IntegraedMachineCentralCtrl_Scan";
    DebugLog(LOG_COM, fn, 6, "IntegraedMachineCentralCtrl Device scan, g_com_nIMCentralCtrlHidThreadId:%u",
             g_com_nIMCentralCtrlHidThreadId.load());
    HID_FindAllDevice();
    HID_ScanIMCentralCtrlDevToList();
    const std::string path = g_com_bIsImDevExists.load() == 1 ? HID_ImDevPath() : std::string();
    if (path.find(kImPathText) == std::string::npos) {
        DebugLog(LOG_COM, fn, 3, "Integrated Machine central ctrl dev name(%s) invalid", path.c_str());
        return -1;
    }
    // The running unit thread owns the device; a second open or handshake here would disturb its
    // reports.
    if (g_com_nIMCentralCtrlHidThreadId.load() != 0) return 0;
    HIDDevice* dev = &g_com_cIMCentralCtrlHid;
    const int r = dev->OpenHID(path.c_str(), HIDKIND_RECEIVER);
    if (r <= 0) {
        DebugLog(LOG_COM, fn, 3, "Open (%s) failed.", path.c_str());
        return 1;
    }
    dev->CreateReadThread();
    DebugLog(LOG_COM, fn, 6, "OpenHID(%s) return [%d] OK.", path.c_str(), r);
    uint8_t protocol = 0;
    if (HID_HandShake(dev, &protocol, IM_REPORT_LEN) != 0) {
        dev->CloseHID();
        DebugLog(LOG_COM, fn, 3, "   hid handshake failed.");
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "  hid handshake ok");
    uint8_t mode = 0;
    char version[64] = "";
    bool ok = FW_WB_HandShake(dev, &mode, version, IM_REPORT_LEN, 1) == 0;
    if (!ok) DebugLog(LOG_COM, fn, 3, " FW_WB_HandShake failed");
    // Read into a local buffer first, so a failed read leaves the shared configuration as it was.
    // The count passed is in packages of 32 bytes.
    uint8_t cfg[IMCC_CFG_LEN] = {0};
    if (ok && FU_GetPrivateCfgInfoFromFlash(dev, cfg, IMCC_CFG_LEN / 32, 1) != 0) {
        DebugLog(LOG_COM, fn, 3, " FU_GetPrivateCfgInfoFromFlash failed");
        ok = false;
    }
    if (!ok) {
        if (dev->IsOpen()) dev->CloseHID();
        return 1;
    }
    // the thread does not run yet: nobody else reads the configuration now
    memcpy(g_com_acImccCfgInfo, cfg, sizeof(cfg));
    {
        std::lock_guard<std::mutex> g(g_mtxVersion);
        snprintf(g_szImFirmVersion, sizeof(g_szImFirmVersion), "%s", version);
    }
    DebugLog(LOG_COM, fn, 6, " firmversion:%s", version);
    if (VOS_CreateThread(&g_com_nIMCentralCtrlHidThreadId, IntegratedMachineCentralCtrl_ThreadFn, nullptr) != 0) {
        DebugLog(LOG_COM, fn, 3, "   create IntegratedMachineCentralCtrl_ThreadFn failed");
        dev->CloseHID();
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "  create IntegratedMachineCentralCtrl_ThreadFn success");
    // Reached after every reopening of the unit, for instance after a save, so both starts must
    // bear repeated calls.
    StartServiceThread();
    StartCentralCtrlSocketServiceThread();
    return 0;
}

namespace {
// Runs one scan pass per IM_RESCAN_MS until the status becomes 2. It goes on after a success,
// because this is also how the unit is reopened once its thread has ended.
unsigned IntegratedMachineCentralCtrlDeviceScan(void*) {
    const char* fn = "IntegratedMachineCentralCtrlDeviceScan";
    DebugLog(LOG_COM, fn, 6, "IntegratedMachineCentralCtrlDeviceScan Thread Begin");
    while (g_nIMCentralCtrlDeviceScanStatus.load() != 2) {
        HID_IntegraedMachineCentralCtrl_Scan();
        if (g_nIMCentralCtrlDeviceScanStatus.load() == 2) break;
        // the pause ends early when a stop is asked for (the stop wakes it)
        BoardWake_Wait(IM_RESCAN_MS, [] { return g_nIMCentralCtrlDeviceScanStatus.load() == 2; });
        if (g_nIMCentralCtrlDeviceScanStatus.load() == 2) break;
        DebugLog(LOG_COM, fn, 3, "IntegratedMachineCentralCtrlDeviceScan Again");
    }
    DebugLog(LOG_COM, fn, 6, "IntegratedMachineCentralCtrlDeviceScan Exit");
    // Released before the status returns to 0: that 0 lets a new start write its own id into the
    // same variable, which a later release would then hit.
    VOS_ReleaseThread(&g_nRescanThreadId);
    g_nIMCentralCtrlDeviceScanStatus = 0;
    return 0;
}
}  // namespace

// The exchange from 0 to 1 lets a single caller create the thread. Returns 1 only if this call
// created it; 0 stands both for an earlier start still in force and for a failed creation.
int IntegratedMachineCentralCtrlDeviceScan_Start() {
    const char* fn = "IntegratedMachineCentralCtrlDeviceScan_Start";
    DebugLog(LOG_COM, fn, 6, "Begin.");
    int expected = 0;
    if (!g_nIMCentralCtrlDeviceScanStatus.compare_exchange_strong(expected, 1)) return 0;
    if (VOS_CreateThread(&g_nRescanThreadId, IntegratedMachineCentralCtrlDeviceScan, nullptr) != 0) {
        // a later start may try again
        g_nIMCentralCtrlDeviceScanStatus = 0;
        DebugLog(LOG_COM, fn, 3, "Create IntegratedMachineCentralCtrlDeviceScan Thread Error");
        return 0;
    }
    DebugLog(LOG_COM, fn, 6, "Create IntegratedMachineCentralCtrlDeviceScan Thread OK");
    return 1;
}

// With no rescan running the status is already 0 and the wait ends at once. Otherwise it waits up
// to 8000 ms in steps of 50 and returns 0 even if the thread is still busy; the status then stays
// 2, and starts are refused until the thread ends.
int IntegratedMachineCentralCtrlDeviceScan_Stop() {
    const char* fn = "IntegratedMachineCentralCtrlDeviceScan_Stop";
    DebugLog(LOG_COM, fn, 3, "IntegratedMachineCentralCtrlDeviceScan_Stoping .....");
    int expected = 1;
    g_nIMCentralCtrlDeviceScanStatus.compare_exchange_strong(expected, 2);
    // Must follow the change to 2, because the woken wait checks the status and would go back to
    // sleep on a 1.
    BoardWake_All();
    for (int waited = 0; g_nIMCentralCtrlDeviceScanStatus.load() != 0 && waited < 8000; waited += 50) Pub_Sleep(50);
    DebugLog(LOG_COM, fn, 3, "IntegratedMachineCentralCtrlDeviceScan_Stoped!!!");
    return 0;
}

// ------------------------------------------------------------------ the unit's thread

bool IM_HandleRequest(const uint8_t* q, int n, uint8_t a[IM_REPORT_LEN]) {
    const char* fn = "IntegratedMachineCentralCtrl_ThreadFn";
    // Byte 6 is the highest one read, hence at least 7 bytes. On false nothing is to be sent, even
    // though the answer buffer may have been filled in part.
    if (!q || n < 7 || q[0] != 0x02 || q[1] != 0xC1 || q[2] != 0x08) return false;
    memset(a, 0, IM_REPORT_LEN);
    a[0] = 0x02; a[1] = 0xC1; a[2] = 0x01; a[3] = 0x00;
    if (q[4] == 5 && q[5] == 1 && (q[6] == 1 || q[6] == 2)) {
        // Reports carry the mode plus one. A request with byte 6 = 2 wants mode 1; if that is
        // already in force the answer starts 02 C1 01 00 05 00 02 and no switch is asked for.
        const int want = q[6] - 1;
        a[4] = 5;
        if (g_nTouchMode.load() == want) {
            a[5] = 0;
            SetByte(a, 6, g_nTouchMode.load() + 1);
            return true;
        }
        // Takes no target mode, so the case of the wanted mode being in force has to return before
        // this.
        Pub_SwitchTouchMode();
        int waited = 0;
        while (g_nSwitchTouchModeReq.load(std::memory_order_acquire) != 0 && waited < IM_TOUCHMODE_WAIT_MS) {
            Pub_Sleep(1);
            ++waited;
        }
        // An exchange instead of a plain store: if a board thread serves the request just after
        // the loop gave up, the value is no longer 1, the exchange fails and the real result is
        // reported.
        int expected = 1;
        if (g_nSwitchTouchModeReq.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) {
            // no board thread took the request: withdrawn, so no board switches later
            DebugLog(LOG_COM, fn, 3, "  touch mode switch not served in %d ms, request withdrawn", IM_TOUCHMODE_WAIT_MS);
            a[5] = 1;
        } else {
            a[5] = g_nSwitchTouchModeResult.load() != 0 ? 1 : 0;
        }
        // The mode now in force, not the one asked for, so after a failed switch the unit still
        // learns the true state.
        SetByte(a, 6, g_nTouchMode.load() + 1);
        return true;
    }
    if (q[4] == 6 && q[5] == 1 && q[6] == 1) {
        a[4] = 6;
        // Both branches only post to the user interface and answer at once; 0 in byte 5 means a
        // board was connected, not that the calibration was done.
        if (g_cPool.m_nTotalNum > 0) {
            g_cPubCom.PostEnterCalibratePageDirectely(0);
            DebugLog(LOG_COM, fn, 3, "Enter Calibrate9Page success!");
            a[5] = 0;
        } else {
            g_cPubCom.PostBoardnotconnectwarning();
            DebugLog(LOG_COM, fn, 3, "Enter warning success!");
            a[5] = 1;
        }
        a[6] = 0;
        return true;
    }
    return false;
}

// Ends on a stop request, a missing or restarting unit, or a successful save. A failed save sets
// the status to 2 and the loop goes on, so it is not tried again until someone sets 1.
unsigned IntegratedMachineCentralCtrl_ThreadFn(void*) {
    const char* fn = "IntegratedMachineCentralCtrl_ThreadFn";
    HIDDevice* dev = &g_com_cIMCentralCtrlHid;
    DebugLog(LOG_COM, fn, 6, "Begin");
    Pub_Sleep(250);
    CDeviceAnnouncer announce(fn, false);
    const uint32_t self = g_com_nIMCentralCtrlHidThreadId.load();
    while (VOS_GetThreadStopFlag(self) == 0) {
        if (g_com_bIsImDevExists.load() == 0) {
            DebugLog(LOG_COM, fn, 6, "  ImDev not exists, exit thread");
            break;
        }
        if (g_com_bImDevRestart.load() == 1) {
            DebugLog(LOG_COM, fn, 6, "  ImDev restart, exit thread");
            g_com_bImDevRestart = 0;
            break;
        }
        // The acquire load makes the requester's data visible here, provided g_com_stPjtInfo is
        // completely filled before the status is set to 1.
        if (g_com_nSavePjtInfoStatus.load(std::memory_order_acquire) == 1) {
            if (IMHid_SaveProjectorInfo(dev, &g_com_stPjtInfo) == 0) {
                g_com_nSavePjtInfoStatus.store(0, std::memory_order_release);
                break;  // the next rescan opens the unit again
            }
            g_com_nSavePjtInfoStatus.store(2, std::memory_order_release);
        }
        if (g_com_nSaveImccCfgStatus.load(std::memory_order_acquire) == 1) {
            if (IMHid_SaveImccCfgInfo(dev, g_com_acImccCfgInfo) == 0) {
                g_com_nSaveImccCfgStatus.store(0, std::memory_order_release);
                break;
            }
            g_com_nSaveImccCfgStatus.store(2, std::memory_order_release);
        }
        announce.SendWhenDue(DeviceAnnounce_Flag(ANNOUNCER_IMCC, 0), ANNOUNCE_MODEL_IM);
        bool waited = false;
        // The two variables alone are not enough: IMHID_Control takes the lock just before it sets
        // its mode, and the lock attempt below covers that gap.
        if (g_com_nFuBurnBusy.load() == 0 && g_com_nCenCtrlMode.load() == 0) {
            // an exchange of a server or the pen holds the lock: its answers are not ours to read
            std::unique_lock<std::mutex> lk(g_mtxExchange, std::try_to_lock);
            uint8_t q[IM_REPORT_LEN] = {0};
            const int n = lk.owns_lock() ? dev->ReadHID(q, IM_REPORT_LEN) : 0;
            if (n > 0) {
                DebugLog(LOG_COM, fn, 6, "get data[%d]:(%s)", n, Hex(q, IM_REPORT_LEN).c_str());
                uint8_t a[IM_REPORT_LEN];
                // Handled with the lock held. A touch mode request can therefore hold back a
                // command from a server for up to about IM_TOUCHMODE_WAIT_MS.
                if (IM_HandleRequest(q, n, a)) WriteAnswer(dev, a);
            } else if (lk.owns_lock()) {
                // Released before sleeping, or every exchange would have to wait out the idle
                // time. The wait is kept between 1 ms and HID_IDLE_WAIT_MS, even when the
                // announcement is already due.
                lk.unlock();
                // nothing waits: asleep until the unit sends, the announcement is
                // due, or a request or stop comes (BoardWake_All)
                dev->WaitHIDReport(std::max(1, std::min(announce.MsUntilDue(), HID_IDLE_WAIT_MS)));
                waited = true;
            }
        }
        // the 1 ms pause while an exchange, a burn or the unit's own mode holds the reports
        if (!waited) Pub_Sleep(1);
    }
    Pub_Sleep(250);
    {
        // Waits for a running exchange or save, so the device is not closed in the middle of it.
        std::lock_guard<std::mutex> lk(g_mtxExchange);
        dev->CloseHID();
    }
    DebugLog(LOG_COM, fn, 6, "End");
    // Last, after the close: a released id lets the scan open the same HIDDevice, which this
    // thread would otherwise close under it.
    VOS_ReleaseThread(&g_com_nIMCentralCtrlHidThreadId);
    return 0;
}

// ------------------------------------------------------------------ exchanges

int IMHID_Control(HIDDevice* pDev, const uint8_t* pReport, int nLen, uint8_t* pAnswer) {
    const char* fn = "IMHID_Control";
    // Returns -1 for bad arguments, 1 for a failed write or no matching answer, 0 for success;
    // pAnswer is written only on success. pReport needs at least 5 bytes whatever nLen says,
    // because the answer check reads its byte 4.
    if (!pDev || !pReport || !pAnswer || nLen < 0) return -1;
    std::lock_guard<std::mutex> lk(g_mtxExchange);
    // Set only once the lock is held, and every return below clears it; left at 1 it would keep
    // the unit thread from reading requests.
    g_com_nCenCtrlMode = 1;
    const int len = nLen > IM_REPORT_LEN ? IM_REPORT_LEN : nLen;
    if (pDev->WriteHID(pReport, len) <= 0) {
        DebugLog(LOG_COM, fn, 3, "write failed");
        g_com_nCenCtrlMode = 0;
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "write (%s) OK", Hex(pReport, len).c_str());
    for (int i = 0; i < IM_ANSWER_TRIES; ++i) {
        Pub_Sleep(IM_ANSWER_PAUSE_MS);
        uint8_t a[IM_REPORT_LEN] = {0};
        const int n = pDev->ReadHIDWait(a, len);
        if (n <= 0) {
            DebugLog(LOG_COM, fn, 3, "read failed, cenCtrlMode:%d", g_com_nCenCtrlMode.load());
            Pub_Sleep(1);
            continue;
        }
        DebugLog(LOG_COM, fn, 6, "return (%d)-(%s).", n, Hex(a, n).c_str());
        // An answer repeats bytes 0, 1 and 4 of the report and has 08 in byte 2: 02 C1 01 00 04 01
        // 01 is matched by 02 C1 08 with 04 in byte 4. A report that does not match is dropped and
        // uses up one try.
        if (n >= 5 && a[0] == pReport[0] && a[1] == pReport[1] && a[4] == pReport[4] && a[2] == 0x08) {
            // Copies the length sent, not the length received. The buffer was zeroed, so bytes the
            // unit did not send arrive as 0.
            memcpy(pAnswer, a, static_cast<size_t>(len));
            g_com_nCenCtrlMode = 0;
            return 0;
        }
        DebugLog(LOG_COM, fn, 3, "get data wrong.");
    }
    DebugLog(LOG_COM, fn, 3, "tried %d, failed", IM_ANSWER_TRIES);
    g_com_nCenCtrlMode = 0;
    return 1;
}

namespace {
// The configuration writer takes its packages from a BOARDINFO, so the bytes are placed in an
// otherwise zero image with a count of 32-byte packages. The unit thread and other callers may use
// this, as the lock is taken here; a caller must not already hold it.
int SavePrivate(HIDDevice* pDev, const uint8_t* pCfg512, const char* szOkLine) {
    const char* fn = "IMHid_SaveImccCfgInfo";
    BOARDINFO img;
    memset(&img, 0, sizeof(img));
    BoardInfo_SetCfgPkgNum(img, IMCC_CFG_LEN / 32);
    memcpy(BoardInfo_CfgPkgData(img), pCfg512, IMCC_CFG_LEN);
    int rc;
    {
        std::lock_guard<std::mutex> lk(g_mtxExchange);
        rc = FU_WritePrivateConfigToDevice(pDev, img, 1);
    }
    if (rc != 0) {
        DebugLog(LOG_COM, fn, 3, "   Write private config to Device failed");
        return rc;
    }
    DebugLog(LOG_COM, fn, 6, "%s", szOkLine);
    return 0;
}

// One 32-byte slot: the length byte and that many bytes (at most 31).
void CopySlot(uint8_t* dst, uint8_t len, const uint8_t* bytes, const char* what) {
    int n = len;
    if (n > PROJECTOR_CODE_MAX) {
        DebugLog(LOG_COM, "IMHid_SaveProjectorInfo", 3, "  %s code of %d bytes cut to %d", what, n, PROJECTOR_CODE_MAX);
        // Keeps the bytes inside the slot; a code of 40 bytes is stored with length byte 31, and
        // the length byte of the next slot stays intact.
        n = PROJECTOR_CODE_MAX;
    }
    dst[0] = static_cast<uint8_t>(n);
    memcpy(dst + 1, bytes, static_cast<size_t>(n));
}
}  // namespace

// Fills slots of 32 bytes: the serial at 0, then the ten codes from 32 on, the last one at
// 320..351. Unused slot bytes are 0. The gain part goes from IMCC_GAIN_OFFSET to the end and stays
// 0 if pGain32 is null.
void IM_ProjectorImage(const PROJECTORDEVINFO& info, const uint8_t* pGain32, uint8_t aOut[IMCC_CFG_LEN]) {
    memset(aOut, 0, IMCC_CFG_LEN);
    // Relies on the serial bytes following ucSerialLen directly in the record; a field or padding
    // put between them would shift the serial.
    const uint8_t* serial = reinterpret_cast<const uint8_t*>(&info.ucSerialLen);
    CopySlot(aOut, info.ucSerialLen, serial + 1, "serial");
    // the unit takes the codes by name: PowerOn first (the record holds PowerOff first)
    const PROJECTORCODE* codes[10] = {&info.stPowerOn,        &info.stPowerOff,      &info.stRGBInput,
                                      &info.stHDMInput,       &info.stStandbyNormal, &info.stStandbySaving,
                                      &info.stECONormal,      &info.stECOECO,        &info.stPowerUpCode,
                                      &info.stCodeTimeLag};
    // Used for log lines only, but must keep the order of codes, as both are read with the same
    // index.
    const char* names[10] = {"PowerOn",      "PowerOff",     "RGBInput", "HDMInput",    "StandbyNormal",
                             "StandbySaving", "ECONormal",   "ECOECO",   "PowerUpCode", "CodeTimeLag"};
    for (int i = 0; i < 10; ++i) CopySlot(aOut + 32 * (i + 1), codes[i]->len, codes[i]->code, names[i]);
    if (pGain32) memcpy(aOut + IMCC_GAIN_OFFSET, pGain32, IMCC_CFG_LEN - IMCC_GAIN_OFFSET);
}

int IMHid_SaveImccCfgInfo(HIDDevice* pDev, const uint8_t* pCfg512) {
    DebugLog(LOG_COM, "IMHid_SaveImccCfgInfo", 6, "IMHid_SaveImccCfgInfo");
    if (!pDev || !pCfg512) return -1;
    // Fixes the content at entry, since the caller's buffer may be the shared one and the save can
    // wait for the lock.
    uint8_t copy[IMCC_CFG_LEN];
    memcpy(copy, pCfg512, sizeof(copy));
    return SavePrivate(pDev, copy, "  Save Imcc config info to IM hid device OK");
}

int IMHid_SaveProjectorInfo(HIDDevice* pDev, const PROJECTORDEVINFO* pInfo) {
    DebugLog(LOG_COM, "IMHid_SaveProjectorInfo", 6, "IMHid_SaveProjectorInfo");
    if (!pDev || !pInfo) return -1;
    uint8_t img[IMCC_CFG_LEN];
    // The whole configuration is rewritten, so the gain part is taken over from the last one read.
    // The shared copy is not changed here; the scan reads it anew when it reopens the unit.
    IM_ProjectorImage(*pInfo, g_com_acImccCfgInfo + IMCC_GAIN_OFFSET, img);
    return SavePrivate(pDev, img, "  Save Projector info to IM hid device OK");
}

// Fills the report for the unit and the fixed part of the reply. Returns 1 only for the volume
// query, which needs no exchange; 0 also covers an unknown command. Reply byte 5 is never set, nor
// byte 8 where the value comes from the answer, so the caller has to clear the reply beforehand.
int IM_BuildCommand(uint8_t group, uint8_t value, int w, uint8_t r[IM_REPORT_LEN], uint8_t reply[IM_REPLY_LEN]) {
    const char* fn = "SendCtrlCmdToIntegratedMachine_Start";
    memset(r, 0, IM_REPORT_LEN);
    r[0] = 0x02;
    reply[0] = 0x7F; reply[1] = 0x08; reply[2] = 0xAA; reply[3] = 0x7E; reply[10] = 0xCF;
    struct ROW {
        uint8_t group, value;
        const char* text;
        uint8_t kind, grp, op;  // report bytes 1, 4, 6
        int replyValue;         // -1 the answer's, -2 the volume, -3 the command's value, else that byte
    };
    // For example group A0, value 2 at volume 35 gives the report 02 C1 01 00 01 01 01, and the
    // reply gets A0 in byte 7 and 23 hex in byte 8.
    static const ROW rows[] = {
        {0xA0, 1, "  Volume query", 0, 0, 0, -2},
        {0xA0, 2, "  Volume down", 0xC1, 1, 1, -2},
        {0xA0, 5, "  Volume up", 0xC1, 1, 2, -2},
        {0xA0, 3, "  Mute", 0xC1, 1, 3, 0x10},
        {0xA0, 4, "  UnMute", 0xC1, 1, 4, -2},
        {0xA1, 0, "  Set projector to std", 0xC1, 2, 1, -3},
        {0xA1, 1, "  Set projector to powersave", 0xC1, 2, 2, -3},
        {0xA1, 2, "  Set projector to normal", 0xC1, 2, 3, -3},
        {0xA1, 3, "  Set projector to ECO", 0xC1, 2, 4, -3},
        {0xA1, 4, "  Set projector to power on", 0xC1, 2, 5, -3},
        {0xA1, 5, "  Set projector to power off", 0xC1, 2, 6, -3},
        {0xA4, 1, "  one key lock", 0xC1, 4, 1, -1},
        {0xA4, 2, "  one key unlock", 0xC1, 4, 2, -1},
        {0xA4, 3, "  one key open", 0xC1, 4, 3, -1},
        {0xA4, 4, "  one key close", 0xC1, 4, 4, -1},
        {0xA4, 5, "  one key query lock status", 0xC2, 4, 1, -1},
    };
    const ROW* row = nullptr;
    // Kept outside the table because group A2 is accepted with any value; the loop below finds no
    // A2 row that could replace it.
    static const ROW door = {0xA2, 0, "  Open displaydev door", 0xC1, 3, 1, -1};
    if (group == 0xA2) row = &door;
    for (const ROW& x : rows)
        if (x.group == group && x.value == value) row = &x;
    if (!row && group == 0xA1) {
        // a projector value above the table: reply bytes set, the report stays empty
        reply[4] = 0x05; reply[6] = 0xFA; reply[7] = group; reply[8] = value; reply[9] = 0xCE;
        return 0;
    }
    if (!row) return 0;
    reply[4] = 0x05; reply[6] = 0xFA; reply[7] = group; reply[9] = 0xCE;
    DebugLog(LOG_COM, fn, 6, "%s", row->text);
    // The volume was read before the command goes out, so replies to volume up and down carry the
    // level from before the change.
    if (row->replyValue == -2) SetByte(reply, 8, w);
    else if (row->replyValue == -3) reply[8] = value;
    else if (row->replyValue >= 0) SetByte(reply, 8, row->replyValue);
    if (row->kind == 0) return 1;  // volume query: no report
    r[1] = row->kind; r[2] = 0x01; r[3] = 0x00; r[4] = row->grp; r[5] = 0x01; r[6] = row->op;
    return 0;
}

int SendCtrlCmdToIntegratedMachine_Start(uint8_t group, uint8_t value, uint8_t* pReply11) {
    const char* fn = "SendCtrlCmdToIntegratedMachine_Start";
    if (!pReply11) return 1;
    int v = 0;
    // A volume that cannot be read counts as 0 and does not stop the command.
    if (!GetSystemVolume(&v)) v = 0;
    // Rounding that leaves a whole number as it is: 37 gives 375 / 10 = 37.
    const int w = (v * 10 + 5) / 10;
    DebugLog(LOG_COM, fn, 6, " current system volume:%f, %d", static_cast<double>(v), w);
    uint8_t r[IM_REPORT_LEN];
    if (IM_BuildCommand(group, value, w, r, pReply11) == 1) {
        // the volume query answers from the PC's volume, read again
        int again = v;
        // If this second read fails, byte 8 keeps the volume of the first one.
        if (GetSystemVolume(&again)) SetByte(pReply11, 8, (again * 10 + 5) / 10);
        return 0;
    }
    uint8_t a[IM_REPORT_LEN] = {0};
    // Blocks the caller until an answer matches or the tries run out. On failure the reply already
    // holds the bytes built above, so the return value has to be checked.
    if (IMHID_Control(&g_com_cIMCentralCtrlHid, r, IM_REPORT_LEN, a) != 0) {
        DebugLog(LOG_COM, fn, 3, "   IMHID_Control(%s) failed", Hex(r, IM_REPORT_LEN).c_str());
        return 1;
    }
    IM_ReplyFromAnswer(group, a, pReply11);
    return 0;
}

// Completes the replies whose value only the unit knows, in groups A2 and A4. An answer of kind C1
// has it in byte 5, the lock status query (C2) in byte 6: 02 C2 08 00 04 01 01 puts 1 into reply
// byte 8. With another kind, byte 8 is left alone.
void IM_ReplyFromAnswer(uint8_t group, const uint8_t* pAnswer64, uint8_t* pReply11) {
    if (group != 0xA2 && group != 0xA4) return;
    if (pAnswer64[1] == 0xC1) pReply11[8] = pAnswer64[5];
    else if (pAnswer64[1] == 0xC2) pReply11[8] = pAnswer64[6];
}
