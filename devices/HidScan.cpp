/*
 * Finds the HID boards attached to the machine and turns each into a registered connection with
 * its own read thread. HID_ScanDevToList enumerates the devices, drops those already connected and
 * gives the waiting paths entries in the board table; HID_Scan then takes one entry, shakes hands,
 * reads the flash, registers the board in the pool and starts the thread for its type. Boards made
 * of an IR and an EM half share the pair state below, which steers the IR half to be connected
 * first. The receivers' paths have a mutex of their own, because several threads refresh them.
 */
#include "devices/HidScan.h"

#include "store/Log.h"
#include "store/ServerConfig.h"
#include "devices/flash/BurnProtocol.h"
#include "devices/flash/HidFlashInfo.h"
#include "devices/DeviceScan.h"
#include "devices/EmHid.h"
#include "devices/HidCommands.h"
#include "devices/HidFlash.h"
#include "devices/IRMultBulk.h"
#include "devices/IRMultHid.h"
#include "devices/IrHid.h"
#include "devices/LxCcdCapHid.h"
#include "devices/StdModConnect.h"
#include "pipeline/OrderedOutput.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubCom.h"
#include "pipeline/PubData.h"
#include "pipeline/ThreadTable.h"
#include "platform/HidBackend.h"
#include "pipeline/BoardWake.h"

#include <algorithm>
#include <cstring>
#include <mutex>

std::atomic<int> g_com_bIsImDevExists{0};
// Sorted and free of duplicates; HID_ScanDevToList replaces it as a whole, so an index into it
// holds only until the next scan.
std::vector<std::string> g_com_strlistHidDevName;
// 0 or absent means never seen. The first scan that sees a path sets 1, and HID_Scan adds one for
// each attempt that gets past the handshakes and the pair check.
std::map<std::string, int> g_com_mapHidDevUsedTimes;
std::string g_com_szSmartPenPath;
int IsSmartPenIn = 0;
std::string g_com_szImDevPath;
int g_com_nEmirPairMode = 0;
// Key 0 holds the path of the IR half, key 1 that of the EM half; an empty string means that half
// has not been found.
std::map<int, std::string> g_com_mapEmirDevPath;
std::atomic<int> g_com_nEmirHalves{0};
// Flash data of the IR half, kept because the EM half is set up from it when its own flash is
// uninitialised.
BOARDINFO g_stEmirIRBoardInfo;
CALPOINT g_stEmirCalPoints[17];
char g_szMultiIRDevPath[256] = "";

namespace {
// Matched as substrings of the device path, case included, so they have to be spelled as the
// enumeration spells them.
const char* const kBoardPaths[] = {
    "#vid_1cbe&pid_0114&mi_01",       "#vid_1cbe&pid_0117&mi_01",       "#vid_4623&pid_0117&mi_01",
    "#vid_4623&pid_011a&mi_01",       "#vid_1477&pid_1223&mi_01",       "#vid_1477&pid_1124&mi_01",
    "#vid_2757&pid_0100&mi_01",       "#vid_2757&pid_0101&mi_01&col01", "#vid_2757&pid_0102&mi_01&col01",
    "#vid_2757&pid_0103&mi_01&col01", "#vid_2757&pid_0104&mi_01&col01", "#vid_222a&pid_0001&mi_00&col02",
    "#vid_2757&pid_0103&col06",
};
const uint16_t kUsagePageDesktop = 0x01;
const uint16_t kUsagePageDigitizer = 0x0D;
const char* const kSmartPenPath = "#vid_26e3&pid_af02&mi_01";
const char* const kImDevPath = "#vid_2757&pid_01c0&mi_01";

// The receivers' paths: the board scan and the smart-pen rescan refresh them
// from two threads.
std::mutex g_mtxReceiverPaths;

// Clears the whole field and copies at most n - 1 characters, so the text always ends in a zero; n
// must be at least 1.
void CopyPath(char* dst, size_t n, const std::string& s) {
    memset(dst, 0, n);
    memcpy(dst, s.c_str(), std::min(s.size(), n - 1));
}

// Path -> the scan cycle in which it last held a device-table entry without
// being connected: its last turn.
std::map<std::string, int> g_mapHidDevTurn;

// The entry of the board table that holds path and passes pred, -1 when none does.
template <typename PRED>
int EntryOfPath(const std::string& path, PRED pred) {
    for (int e = 0; e < HID_DEVTABLE_SIZE; ++e)
        if (strncmp(g_com_stHidDevInfo[e].path, path.c_str(), sizeof(g_com_stHidDevInfo[e].path)) == 0 && pred(e))
            return e;
    return -1;
}

// Gives the paths that wait for a connection (list order) their entries of
// the board table, the entries the scans try. An entry that belongs to a board
// in the pool, or that a device holds open, is never given out: a board just
// connected keeps its entry, closed, until its read thread opens it. A path
// keeps the entry it holds. When more paths wait than entries are available,
// those whose last turn lies furthest back come first (a path that never had
// one first of all), and a path that had its turn in this scan cycle keeps it
// for the cycle's other scans: a device that never connects (no board answers
// there) holds an entry for one cycle at a time, and every board waiting gets
// an entry in a later cycle that has room for it.
void ListWaitingPaths(const std::vector<std::string>& waiting) {
    const char* fn = "HID_ScanDevToList";
    const int cycle = g_nDeviceScanCycles.load();
    // Lower ranks go first. In cycle 7, paths whose last turns were 5, 7, none and 3 rank 5, -2,
    // -1 and 3, so the order is 7, none, 3, 5.
    auto rank = [cycle](const std::string& p) {
        const auto it = g_mapHidDevTurn.find(p);
        if (it == g_mapHidDevTurn.end()) return -1;
        return it->second == cycle ? -2 : it->second;
    };
    std::vector<std::string> order(waiting);
    // The stable sort leaves paths of equal rank in list order, so the outcome is the same from
    // one scan to the next.
    std::stable_sort(order.begin(), order.end(),
                     [&rank](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
    int available = 0;
    for (int e = 0; e < HID_DEVTABLE_SIZE; ++e) available += HID_DevEntryAvailable(e);
    // who gets an entry: the first ones of the order (a path whose entry a
    // device holds open keeps that entry as it is)
    std::vector<int> entryOf(order.size(), -1);
    std::vector<bool> wins(order.size(), false);
    int winners = 0;
    // A path that is open already uses up none of the available entries. With two available and
    // four paths of which one is open, two of the other three win and the last one waits.
    for (size_t k = 0; k < order.size(); ++k) {
        const int open = EntryOfPath(order[k], [](int e) {
            return g_com_stHidDevInfo[e].flag.load() == HIDDEV_OPEN && !HID_DevEntryOfPooledBoard(e);
        });
        if (open >= 0) {
            DebugLog(LOG_COM, fn, 6, "(%s) is open in list[%d]", order[k].c_str(), open);
            entryOf[k] = open;
        } else if (winners < available) {
            wins[k] = true;
            ++winners;
        } else {
            DebugLog(LOG_COM, fn, 6, "no entry free for (%s): it waits for its turn", order[k].c_str());
        }
    }
    // they keep the entry they hold; the others take the lowest one left
    bool taken[HID_DEVTABLE_SIZE] = {false};
    // Two passes are needed: if entries were handed out in a single one, an early winner without
    // an entry could take the one a later winner still holds.
    for (size_t k = 0; k < order.size(); ++k) {
        if (!wins[k]) continue;
        const int e = EntryOfPath(order[k], [](int n) { return HID_DevEntryAvailable(n) != 0; });
        if (e >= 0 && !taken[e]) {
            entryOf[k] = e;
            taken[e] = true;
        }
    }
    for (size_t k = 0; k < order.size(); ++k) {
        if (!wins[k]) continue;
        int e = entryOf[k];
        if (e < 0) {
            for (e = 0; e < HID_DEVTABLE_SIZE && (taken[e] || !HID_DevEntryAvailable(e)); ++e) {
            }
            if (e >= HID_DEVTABLE_SIZE) continue;  // not reached: there are as many entries as winners
            taken[e] = true;
        }
        // The path goes in before the flag, since HID_DevEntryWaits reports the entry as waiting
        // from the moment the flag says it is listed.
        CopyPath(g_com_stHidDevInfo[e].path, sizeof(g_com_stHidDevInfo[e].path), order[k]);
        g_com_stHidDevInfo[e].flag = HIDDEV_LISTED;
        // Recorded for winners only. A path left without an entry keeps its older turn and so
        // moves ahead of these in the next cycle.
        g_mapHidDevTurn[order[k]] = cycle;
        DebugLog(LOG_COM, fn, 6, "save to list[%d], name(%s)", e, order[k].c_str());
        DebugLog(LOG_COM, fn, 6, "find dev name(%s)", order[k].c_str());
    }
}
}  // namespace

bool HID_IsBoardPath(const char* szPath) {
    if (!szPath) return false;
    for (const char* s : kBoardPaths)
        if (strstr(szPath, s)) return true;
    return false;
}

// Numbers outside the table are ignored, so a caller may pass the -1 of a failed lookup.
void HID_ReleaseBoardThread(int seq) {
    if (seq >= 0 && seq < MAX_BOARD_NUM) VOS_ReleaseThread(&g_anBoardThreadId[seq]);
}

// Puts the scan's state back to its starting values. The board table and the pool are not touched
// here.
void HidScan_Reset() {
    g_com_strlistHidDevName.clear();
    g_com_mapHidDevUsedTimes.clear();
    g_mapHidDevTurn.clear();
    {
        std::lock_guard<std::mutex> g(g_mtxReceiverPaths);
        g_com_szSmartPenPath.clear();
        IsSmartPenIn = 0;
    }
    {
        std::lock_guard<std::mutex> g(g_mtxReceiverPaths);
        g_com_szImDevPath.clear();
        g_com_bIsImDevExists = 0;
    }
    BoardWake_All();
    g_com_nEmirPairMode = 0;
    g_com_mapEmirDevPath.clear();
    g_com_nEmirHalves = 0;
    memset(&g_stEmirIRBoardInfo, 0, sizeof(g_stEmirIRBoardInfo));
    memset(g_stEmirCalPoints, 0, sizeof(g_stEmirCalPoints));
    g_szMultiIRDevPath[0] = 0;
    // The ids are overwritten, not released, so HID_ReleaseBoardThread has nothing left to work on
    // for threads started earlier; release those first.
    for (auto& id : g_anBoardThreadId) id = 0;
}

// Returns a copy made under the lock, because an enumeration on another thread may change the
// string at any moment. Empty when the device is absent.
std::string HID_ImDevPath() {
    std::lock_guard<std::mutex> g(g_mtxReceiverPaths);
    return g_com_szImDevPath;
}

// Flag and path are read under one lock. pPresent may be null when only the path is wanted.
std::string HID_SmartPenPath(int* pPresent) {
    std::lock_guard<std::mutex> g(g_mtxReceiverPaths);
    if (pPresent) *pPresent = IsSmartPenIn;
    return g_com_szSmartPenPath;
}

// Returns the board paths and, as a side effect, brings the receivers' paths and presence flags up
// to date. The flags are set only after the loop, when it is known that a receiver did not turn
// up.
std::vector<std::string> HID_FindAllDevice() {
    const char* fn = "HID_FindAllDevice";
    // the device scan, the smart-pen rescan and the unit's rescan call it at
    // once: one enumeration at a time updates the receivers' paths and flags
    static std::mutex s_mtxFind;
    std::lock_guard<std::mutex> one(s_mtxFind);
    std::vector<PLATHIDDEVICE> devs;
    std::vector<std::string> list;
    // A failure is only logged. If it leaves devs empty, the rest runs as if every device had been
    // unplugged: an empty list comes back and both receivers count as absent.
    if (Plat_Hid().Enumerate(devs) < 0) DebugLog(LOG_COM, fn, 3, "HID enumeration failed");
    bool smartPen = false, imDev = false;
    int i = 0;
    for (const PLATHIDDEVICE& d : devs) {
        const char* p = d.path.c_str();
        DebugLog(LOG_COM, fn, 7, "[%d]device path:%s", i++, p);
        // the collections a board offers the system's own pen or touch
        // driver share the board's interface but take no board command: a
        // desktop or digitizer collection without output reports is one of
        // them (a board's own touch collection also carries its commands)
        const bool systemOnly = (d.col.usagePage == kUsagePageDesktop || d.col.usagePage == kUsagePageDigitizer) &&
                                d.col.nOutputLen == 0;
        if (HID_IsBoardPath(p) && !systemOnly) {
            list.push_back(d.path);
            DebugLog(LOG_COM, fn, 6, "get it (%s)", p);
        } else if (strstr(p, kSmartPenPath)) {
            std::lock_guard<std::mutex> g(g_mtxReceiverPaths);
            g_com_szSmartPenPath = d.path;
            smartPen = true;
            DebugLog(LOG_COM, fn, 6, " get smartpen device(%s)", p);
        } else if (strstr(p, kImDevPath)) {
            std::lock_guard<std::mutex> g(g_mtxReceiverPaths);
            g_com_szImDevPath = d.path;
            imDev = true;
            DebugLog(LOG_COM, fn, 6, " get Integrated machine central ctrl device(%s)", p);
        }
    }
    // unique removes only neighbours that are equal, so the list has to be sorted first. The
    // sorting also gives the paths a fixed order that does not depend on the enumeration.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    for (size_t k = 0; k < list.size(); ++k)
        DebugLog(LOG_COM, fn, 7, "list[%d] is [%s]", static_cast<int>(k), list[k].c_str());
    {
        std::lock_guard<std::mutex> g(g_mtxReceiverPaths);
        if (!imDev) g_com_szImDevPath.clear();
    }
    // exchange hands back the former value, so the menu is refreshed only when the device appears
    // or goes, not on every scan. The path is already up to date by then.
    if (g_com_bIsImDevExists.exchange(imDev ? 1 : 0) != (imDev ? 1 : 0)) g_cPubCom.PostRefreshMenu();
    {
        std::lock_guard<std::mutex> g(g_mtxReceiverPaths);
        IsSmartPenIn = smartPen ? 1 : 0;
        if (!smartPen) g_com_szSmartPenPath.clear();
    }
    DebugLog(LOG_COM, fn, 7, "Finally, IsSmartPenIn:%d, IsImDevExists:%d", smartPen ? 1 : 0, g_com_bIsImDevExists.load());
    return list;
}

// Returns 0 when some device path contains the text and 1 when none does or the text is null. It
// enumerates afresh and leaves the list and the receivers' state alone.
int HID_FindDeviceByVPID(const char* szText) {
    if (!szText) return 1;
    std::vector<PLATHIDDEVICE> devs;
    Plat_Hid().Enumerate(devs);
    for (const PLATHIDDEVICE& d : devs) {
        if (d.path.find(szText) != std::string::npos) {
            DebugLog(LOG_COM, "HID_FindDeviceByVPID", 6, "get (%s)", d.path.c_str());
            return 0;
        }
    }
    return 1;
}

// Returns the number of board paths found, connected ones included, not the number that wait for
// an entry.
int HID_ScanDevToList() {
    const char* fn = "HID_ScanDevToList";
    // a board restarting into its bootloader refreshes the list from its own thread
    std::lock_guard<std::mutex> listLock(g_com_mtxHidList);
    // The list lock is held while HID_FindAllDevice takes its own lock and the receivers' lock.
    // Code that holds either of those must not ask for the list lock, or the two threads could
    // block each other.
    g_com_strlistHidDevName = HID_FindAllDevice();
    // entries listed last time and never opened are given out anew below
    HID_ForgetListedDevEntries();
    if (g_com_strlistHidDevName.empty()) {
        DebugLog(LOG_COM, fn, 6, "find no hid dev");
        return 0;
    }
    DebugLog(LOG_COM, fn, 6, "find total hid num(%d), connected[%d]",
             static_cast<int>(g_com_strlistHidDevName.size()), g_cPool.m_nTotalNum);
    std::vector<std::string> waiting;  // seen before and not connected, in list order
    for (const std::string& path : g_com_strlistHidDevName) {
        // The lookup creates a count of 0 for a new path. Such a path is only noted in this scan
        // and may wait for an entry from the next one on, so a board needs two scans before it is
        // tried. The count survives unplugging, so a board that comes back on the same path skips
        // this step.
        int& seen = g_com_mapHidDevUsedTimes[path];
        if (seen == 0) {
            seen = 1;
            DebugLog(LOG_COM, fn, 6, "first time passed [%s]", path.c_str());
            continue;
        }
        bool connected = false;
        for (int s = 0; s < MAX_BOARD_NUM; ++s) {
            if (g_cPool.Slot[s] != 1) {
                DebugLog(LOG_COM, fn, 7, "slot[%d] is invalid", s);
                continue;
            }
            // Compared over the full width of the pool's name field, which HID_Scan filled through
            // CopyPath.
            if (strncmp(g_cPool.ConInfo[s].sDeviceName, path.c_str(), sizeof(g_cPool.ConInfo[s].sDeviceName)) == 0) {
                connected = true;
                break;
            }
        }
        if (connected) {
            DebugLog(LOG_COM, fn, 6, "connect already exist");
            continue;
        }
        waiting.push_back(path);
    }
    ListWaitingPaths(waiting);
    return static_cast<int>(g_com_strlistHidDevName.size());
}

// The flag alone does not settle it: a board just connected can still be marked as listed until
// its thread opens it, so the pool is asked for the entry's number as well. Entry n always stands
// for COMNO_HID_BASE + n.
int HID_DevEntryWaits(int n) {
    if (n < 0 || n >= HID_DEVTABLE_SIZE) return 0;
    return g_com_stHidDevInfo[n].flag.load() == HIDDEV_LISTED && g_cPool.GetSeqByComNo(COMNO_HID_BASE + n) < 0 ? 1 : 0;
}

// Sets only the fields named here, so the board type and whatever else the handshake put into c
// stay as they are.
void HID_SetDefaultConnInfo(CONNECTINFO* c, int n) {
    if (!c) return;
    c->comNo = COMNO_HID_BASE + n;
    c->connectType = CONN_HID;
    c->baudrate = 0;
    c->CalibratePoints = 50;
    c->CalibrateOffset = g_stWbHskInfo.supportArea.load() > 0 ? 100 : 500;
    c->CalibrateJump = 1200;
    c->hDevice = 1;
    c->nStatus = THREAD_ENDED;
}

// Returns 0 when the caller should go on connecting this half and 1 when it should drop it. With
// paths A (IR) and B (EM), a scan that meets B first stores A under key 0 and B under key 1 and
// returns 1; the next HID_Scan then opens A, whatever entry it was given.
int HID_SetNewEMIRConnConfig(int type, const char* szPath) {
    const char* fn = "HID_SetNewEMIRConnConfig";
    if (!szPath) {
        DebugLog(LOG_COM, fn, 3, "device name is null");
        return 1;
    }
    g_com_nEmirPairMode = 1;
    // Each half takes a place in the pool, and HID_Scan refuses new boards once this number is
    // reached.
    g_nTotalConnectNum = 2;
    g_nDualMode = 0;
    const auto& list = g_com_strlistHidDevName;
    // Makes sense only for a list of exactly two paths, which both callers check before using it.
    auto other = [&]() { return list[0] == szPath ? list[1] : list[0]; };
    const int halves = g_com_nEmirHalves.load();
    if (halves == 0) {
        if (type == BOARDTYPE_EMIR_IR) {
            g_com_mapEmirDevPath[0] = szPath;
            g_com_mapEmirDevPath[1] = list.size() == 2 ? other() : std::string();
            return 0;
        }
        g_com_mapEmirDevPath[1] = szPath;
        if (list.size() == 2) {
            DebugLog(LOG_COM, fn, 6, "when em+ir, using ir calibrate info");
            g_com_mapEmirDevPath[0] = other();
            return 1;
        }
        g_com_mapEmirDevPath[0] = std::string();
        return 0;
    }
    if (halves == 1) {
        // A half that is alone in the pool is told to stop and the new one is turned away, so both
        // wait for a later scan. Any other pool content lets the caller go on.
        if (g_cPool.m_nTotalNum == 1) {
            const int s = g_cPool.GetFirstUsedSeq();
            if (s >= 0 && (g_cPool.ConInfo[s].boardType == 11 || g_cPool.ConInfo[s].boardType == 12)) {
                // The stop request is stored before the wake, so that a thread woken by it already
                // finds the request.
                __atomic_store_n(&g_cPool.ConInfo[s].nStatus, THREAD_STOP, __ATOMIC_RELEASE);
                BoardWake_All();
                DebugLog(LOG_COM, fn, 6, "disconnect former emir[%d] connection", g_cPool.ConInfo[s].comNo);
                return 1;
            }
        }
        return 0;
    }
    DebugLog(LOG_COM, fn, 6, "emir board is connected");
    return 1;
}

// Tries to connect the board listed in entry n and returns 0 on success, 1 otherwise. The order is
// fixed: handshakes, flash, close, register, calibration points, thread. Up to the registration a
// failure only needs the device closed; after it, the board has to be taken out of the pool again.
int HID_Scan(int n) {
    const char* fn = "HID_Scan";
    if (n < 0 || n >= HID_DEVTABLE_SIZE) return 1;
    if (g_cPool.m_nTotalNum >= g_nTotalConnectNum) {
        DebugLog(LOG_COM, fn, 3, "reach max connect num [%d]", g_nTotalConnectNum);
        return 1;
    }
    if (g_com_nEmirHalves.load() >= 2) {
        DebugLog(LOG_COM, fn, 3, "only one emir is allowed");
        return 1;
    }
    CONNECTINFO c;
    HOTKEYINFO h;
    FREQINFO f;
    memset(&c, 0, sizeof(c));
    memset(&h, 0, sizeof(h));
    memset(&f, 0, sizeof(f));
    int nPoints = 17;
    bool fromFlash = false;
    CALPOINT points[17];
    memset(points, 0, sizeof(points));
    c.FlashUsedTimes = -1;

    std::string path;
    // The length test filters out the empty path that is stored while the IR half is unknown; the
    // entry's own path is used then.
    if (g_com_nEmirPairMode == 1 && g_com_strlistHidDevName.size() == 2 && g_com_mapEmirDevPath[0].size() >= 4)
        path = g_com_mapEmirDevPath[0];
    else
        path.assign(g_com_stHidDevInfo[n].path, strnlen(g_com_stHidDevInfo[n].path, sizeof(g_com_stHidDevInfo[n].path)));
    CopyPath(c.sDeviceName, sizeof(c.sDeviceName), path);
    // A board is connected once. In pair mode every entry names the IR half's
    // path: until the pair's thread runs a half, that path's board is the one
    // starting (once a half runs, the pair's own rule below decides).
    for (int s = 0; s < MAX_BOARD_NUM && g_com_nEmirHalves.load() == 0; ++s)
        if (g_cPool.Slot[s] == 1 && strncmp(g_cPool.ConInfo[s].sDeviceName, c.sDeviceName, sizeof(c.sDeviceName)) == 0) {
            DebugLog(LOG_COM, fn, 6, "(%s) is connected already", c.sDeviceName);
            return 1;
        }

    HIDDevice dev;
    const int len = dev.OpenHID(c.sDeviceName, HIDKIND_BOARD);
    if (len <= 0) {
        DebugLog(LOG_COM, fn, 3, "Open (%s) failed.", c.sDeviceName);
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "OpenHID(%s) return [%d] OK.", c.sDeviceName, len);
    uint8_t proto = 0;
    if (HID_HandShake(&dev, &proto, len) != 0) {
        DebugLog(LOG_COM, fn, 3, "hid handshake failed.");
        dev.CloseHID();
        return 1;
    }
    uint8_t type8 = 0;
    if (HID_WB_HandShake(&dev, &c, &type8, len) != 0) {
        dev.CloseHID();
        DebugLog(LOG_COM, fn, 3, "hid wb handshake failed.");
        return 1;
    }
    const int type = c.boardType;
    // Touch boards leave the common path here. The connect functions get the device still open,
    // and their result is returned as it is; the flash, pool and thread steps below do not run for
    // them.
    if (c.touchprotocol == 1) return HID_ConnectTouch(&dev, &c, n);
    if (c.touchprotocol == 2) {
        if (HID_GetInFwDrvVersion(&dev) == -1) g_cPubCom.PostSignalDriverVersionIncorrect();
        return HID_ConnectTouchNew(&dev, &c, n);
    }
    if (type == BOARDTYPE_EMIR_IR || type == BOARDTYPE_EMIR_EM) {
        c.firmwareType[1] = 0x25;
        if (HID_SetNewEMIRConnConfig(type, c.sDeviceName) != 0) {
            dev.CloseHID();
            return 1;
        }
    } else {
        g_com_nEmirPairMode = 0;
    }
    const int used = ++g_com_mapHidDevUsedTimes[path];
    DebugLog(LOG_COM, fn, 6, "hid name[%s], used times[%d]", c.sDeviceName, used);

    int state = 0;
    // These two types are not asked for the marker block. Their state is fixed: 2 takes the
    // old-protocol branch below, 5 the one that reads the flash.
    if (type == BOARDTYPE_LXCCD) {
        state = 2;
    } else if (type == BOARDTYPE_LXCCD_MT) {
        state = 5;
    } else {
        state = HID_GetFlashState(&dev, type, len);
        if (state == 1) {
            dev.CloseHID();
            DebugLog(LOG_COM, fn, 3, "HID_GetFlashState failed.");
            return 1;
        }
    }
    HID_SetDefaultConnInfo(&c, n);
    HID_SetEMFreqInfoByType(&c, &f);
    if (state == 2) {
        DebugLog(LOG_COM, fn, 5, "HID_GetFlashState get old protocol.");
        HID_SetHotkeyInfo(&c, &h);
        HID_SetSubTypeSnText(&c);
    } else if (state == 4) {
        DebugLog(LOG_COM, fn, 6, "HID_GetFlashState get new protocol, but uninit flash");
        if (type == BOARDTYPE_EMIR_EM) {
            // The data was saved when the IR half was scanned; before that the structure is all
            // zeros. This is why HID_SetNewEMIRConnConfig sends the IR half ahead.
            OEM_FlashInfoToBoardInfo(&g_stEmirIRBoardInfo, &c, &h);
            c.FlashUsedTimes = 1;
            DebugLog(LOG_COM, fn, 6, "special setting for em(ir)");
        } else {
            memset(c.SN, 0, sizeof(c.SN));
            strcpy(c.SN, "none");
        }
    } else if (state == 5) {
        DebugLog(LOG_COM, fn, 6, "HID_GetFlashState get new protocol.");
        BOARDINFO b;
        memset(&b, 0, sizeof(b));
        // Set before the call, so HID_GetFlashInfo gets the board type along with an otherwise
        // empty structure.
        b.nBoardType = type;
        KEYINFO keys;
        memset(&keys, 0, sizeof(keys));
        if (HID_GetFlashInfo(&dev, &b, &keys) != 0) {
            dev.CloseHID();
            DebugLog(LOG_COM, fn, 3, "HID_GetFlashInfo failed.");
            return 1;
        }
        c.nMaxPoints = b.aucParm[0];
        DebugLog(LOG_COM, fn, 6, "HID_GetFlashInfo OK");
        OEM_FlashInfoToBoardInfo(&b, &c, &h);
        if (type == BOARDTYPE_IRMULT_BULK) {
            char name[16] = {0};
            if (HID_GetFlashFirmwareNameInfo(&dev, name) == 0) {
                const size_t at = 46;  // from the 47th character of the serial-number text
                // The length is capped one short of the field's end, so a long name is cut and the
                // last byte of SN is left alone.
                memcpy(c.SN + at, name, std::min(strlen(name), sizeof(c.SN) - at - 1));
            }
        }
        if (type == BOARDTYPE_EMIR_IR) g_stEmirIRBoardInfo = b;
        // Missing calibration does not stop the connection. The board is still registered, but
        // fromFlash stays false and no points go into the pool.
        if (HID_SetConnCaliInfo(&dev, &c, points) != 0) {
            DebugLog(LOG_COM, fn, 3, "set calibrate info to pool failed");
            nPoints = 0;
            c.FlashUsedTimes = -1;
        } else {
            // For these types a count of 79 is kept, while 80 and above start again at 1.
            if ((type == BOARDTYPE_IRMULT || type >= 10) && c.FlashUsedTimes >= 80) c.FlashUsedTimes = 1;
            fromFlash = true;
        }
    }
    // Closed before the board is registered, because the read thread opens the device for itself.
    dev.CloseHID();
    // Bulk transfer is kept only if the probe succeeds; otherwise clearing the flag makes the
    // thread choice below fall back to plain HID reports.
    if (type == BOARDTYPE_IRMULT_BULK && g_stCfgLED.usebulk == 1 && c.bulkFlag == 0xAA &&
        LIBUSBDevice_Probe(c.sDeviceName) != 0) {
        c.bulkFlag = 0;
        DebugLog(LOG_COM, fn, 3, "open libusb failed, switch to non-bulk mode");
    }

    if (Pub_BoardConnected(c, h, f) != 0) {
        // not registered (pool full): not a connected board
        DebugLog(LOG_COM, fn, 3, "board (%s) not registered", c.sDeviceName);
        return 1;
    }
    const int seq = g_cPool.GetSeqByComNo(c.comNo);
    if (seq < 0 || seq >= MAX_BOARD_NUM) {
        Pub_BoardDisconnected(c.comNo);
        DebugLog(LOG_COM, fn, 3, "getseq from pool is [%d]", seq);
        return 1;
    }
    // Points go into the pool only if they came from the flash and savePos is 0. turn lives to the
    // end of this block, so the table update runs within it, and the points are stored before the
    // read thread exists.
    if (fromFlash && g_stCfgCalibrateParm.savePos == 0) {
        CPipelineTurn turn(c.comNo, PUB_TURN_TABLES);
        Pub_FindSpentFlashCalInfo(g_cPool.ConInfo[seq], seq, points);  // newer than the flash copy
        g_cPool.SetCalInfo(seq, nPoints, points);
        if (type == BOARDTYPE_EMIR_IR) memcpy(g_stEmirCalPoints, points, sizeof(points));
    }
    // The thread gets the pool's own record, not the local c, which is gone as soon as this
    // function returns.
    CONNECTINFO* pc = &g_cPool.ConInfo[seq];
    // Numbers up to 600 count as connected without a thread being started here.
    if (pc->comNo <= 600) return 0;
    VOS_THREADFN thread = nullptr;
    switch (pc->boardType) {
    case BOARDTYPE_IR: thread = IRHID_ThreadFn; break;
    case BOARDTYPE_EMIR: thread = EMIRHID_ThreadFn; break;
    case BOARDTYPE_IRMULT: case BOARDTYPE_IRMULT_BULK:
        // Kept in a global as well, so the path can be had without the pool record; HidScan_Reset
        // empties it.
        snprintf(g_szMultiIRDevPath, sizeof(g_szMultiIRDevPath), "%s", pc->sDeviceName);
        // The configuration has the last word: with usebulk 0 the flag is cleared even if the
        // board reported 0xAA, and the plain HID thread runs.
        if (g_stCfgLED.usebulk == 0) pc->bulkFlag = 0;
        thread = pc->bulkFlag == 0xAA ? IRMULTCtrlHID_ThreadFn : IRMULTHID_ThreadFn;
        break;
    case BOARDTYPE_LXCCD: case BOARDTYPE_LXCCD_MT: thread = LXCCDHID_ThreadFn; break;
    case BOARDTYPE_EMIR_IR: case BOARDTYPE_EMIR_EM: thread = NEWEMIRHID_ThreadFn; break;
    case BOARDTYPE_CAP: thread = CAPHID_ThreadFn; break;
    default: thread = EMHID_ThreadFn; break;
    }
    // The board is in the pool by now, so a thread that cannot be started means taking it out
    // again; otherwise it would hold a slot that nobody reads.
    if (VOS_CreateThread(&g_anBoardThreadId[seq], thread, pc) != 0) {
        Pub_BoardDisconnected(c.comNo);
        DebugLog(LOG_COM, fn, 3, "thread create failed.");
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "thread create success.");
    return 0;
}

// n is an index into the list of found paths, not into the board table. Returns 0 with the type
// filled in, 1 for a bad argument or a failed open, 2 when the HID handshake fails and 3 when the
// whiteboard handshake does; pBoardType is written only on success.
int HID_DeviceDetect(int n, int* pBoardType) {
    const char* fn = "HID_DeviceDetect";
    if (n < 0 || n >= static_cast<int>(g_com_strlistHidDevName.size()) || !pBoardType) return 1;
    const std::string path = g_com_strlistHidDevName[static_cast<size_t>(n)];
    HIDDevice dev;
    const int len = dev.OpenHID(path.c_str(), HIDKIND_BOARD);
    if (len <= 0) {
        DebugLog(LOG_COM, fn, 3, "open hid failed.");
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "open (%s) OK.", path.c_str());
    uint8_t proto = 0;
    if (HID_HandShake(&dev, &proto, len) != 0) {
        DebugLog(LOG_COM, fn, 3, "hid handshake failed.");
        dev.CloseHID();
        return 2;
    }
    DebugLog(LOG_COM, fn, 6, "hid handshake OK.");
    CONNECTINFO c;
    memset(&c, 0, sizeof(c));
    uint8_t type8 = 0;
    if (HID_WB_HandShake(&dev, &c, &type8, len) != 0) {
        DebugLog(LOG_COM, fn, 3, "hid whiteboard handshake failed.");
        dev.CloseHID();
        return 3;
    }
    *pBoardType = c.boardType;
    DebugLog(LOG_COM, fn, 6, "hid whiteboard handshake OK, boartype[%d].", c.boardType);
    dev.CloseHID();
    DebugLog(LOG_COM, fn, 6, "device (%s) closed.", path.c_str());
    return 0;
}

// Fills c for a board without registering it or starting a thread. Returns -1 for a null argument,
// 1 on failure and 0 on success. c is not cleared here, and a failure part of the way can leave it
// partly filled.
int HID_GetBasicConnInfo(const char* szPath, CONNECTINFO* c) {
    const char* fn = "HID_GetBasicConnInfo";
    if (!szPath || !c) return -1;
    if (g_cPool.m_nTotalNum >= g_nTotalConnectNum) {
        DebugLog(LOG_COM, fn, 3, "reach max connect num [%d]", g_nTotalConnectNum);
        return 1;
    }
    c->FlashUsedTimes = -1;
    HIDDevice dev;
    const int len = dev.OpenHID(szPath, HIDKIND_BOARD);
    if (len <= 0) {
        DebugLog(LOG_COM, fn, 3, "Open (%s) failed.", szPath);
        return 1;
    }
    uint8_t proto = 0, type8 = 0;
    if (HID_HandShake(&dev, &proto, len) != 0) {
        DebugLog(LOG_COM, fn, 3, "hid handshake failed.");
        dev.CloseHID();
        return 1;
    }
    if (HID_WB_HandShake(&dev, c, &type8, len) != 0) {
        DebugLog(LOG_COM, fn, 3, "hid wb handshake failed.");
        dev.CloseHID();
        return 1;
    }
    // This type returns early with just the handshake data and a FlashUsedTimes of -1: number,
    // connection type, calibration defaults and device name are not set.
    if (c->boardType == BOARDTYPE_IRMULT) {
        DebugLog(LOG_COM, fn, 6, "irmult board, no need further info");
        dev.CloseHID();
        return 0;
    }
    const int state = HID_GetFlashState(&dev, c->boardType, len);
    if (state == 1) {
        DebugLog(LOG_COM, fn, 3, "HID_GetFlashState failed.");
        dev.CloseHID();
        return 1;
    }
    // The bare base number, since no table entry belongs to this board.
    c->comNo = COMNO_HID_BASE;
    c->connectType = CONN_HID;
    c->baudrate = 0;
    if (state == 4) {
        DebugLog(LOG_COM, fn, 6, "HID_GetFlashState get new protocol, but uninit flash");
        memset(c->SN, 0, sizeof(c->SN));
        strcpy(c->SN, "none");
    } else if (state == 5) {
        BOARDINFO b;
        memset(&b, 0, sizeof(b));
        b.nBoardType = c->boardType;
        KEYINFO keys;
        memset(&keys, 0, sizeof(keys));
        if (HID_GetFlashInfo(&dev, &b, &keys) != 0) {
            DebugLog(LOG_COM, fn, 3, "HID_GetFlashInfo failed.");
            dev.CloseHID();
            return 1;
        }
        c->nMaxPoints = b.aucParm[0];
        HOTKEYINFO h;
        memset(&h, 0, sizeof(h));
        OEM_FlashInfoToBoardInfo(&b, c, &h);
        // The points are dropped on return; the call matters here for its result and for what it
        // sets in c.
        CALPOINT pts[17];
        if (HID_SetConnCaliInfo(&dev, c, pts) != 0) {
            DebugLog(LOG_COM, fn, 3, "set calibrate info to pool failed");
            c->FlashUsedTimes = -1;
        } else if (c->boardType == BOARDTYPE_IRMULT && c->FlashUsedTimes > 79) {
            c->FlashUsedTimes = 1;
        }
    }
    dev.CloseHID();
    // Set after the flash has been read, so these values replace any it supplied; HID_Scan sets
    // its defaults before that step.
    c->CalibratePoints = 50;
    c->CalibrateOffset = 500;
    c->CalibrateJump = 1200;
    c->hDevice = 1;
    c->nStatus = THREAD_ENDED;
    CopyPath(c->sDeviceName, sizeof(c->sDeviceName), szPath);
    return 0;
}
