/*
 * Reads and writes HID reports for boards and receivers, tracks which path holds which slot of two
 * fixed device tables, and counts the reports it has to drop. Open claims a table entry,
 * CreateThread may then start a reader that moves reports from the handle into a ring, and Close
 * undoes both. The read methods take from the ring while that thread exists and straight from the
 * handle otherwise, after first delivering what ReadAnswer set aside. The reader and the owner
 * share the ring through an unread count and one mutex, while the kept reports belong to the owner
 * alone. HIDDevice is a thin layer of names over VXOHid.
 */
#include "devices/VXOHid.h"

#include "devices/HidCommands.h"
#include "store/Log.h"
#include "platform/VirtualClock.h"
#include "pipeline/BoardWake.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/GuiState.h"
#include "pipeline/PubUtil.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>

// The flags are atomic because a reader thread polls its entry's flag while another thread may be
// closing or listing devices.
HIDDEVINFO g_com_stHidDevInfo[HID_DEVTABLE_SIZE];
HIDDEVINFO g_com_stHidOtherDevInfo[HID_DEVTABLE_SIZE];

namespace {
// Interfaces whose reports are 64 bytes long (case-sensitive substrings of the path).
const char* const g_aszLongReportPaths[] = {
    "#vid_4623&pid_0117&mi_01",       "#vid_4623&pid_011a&mi_01",       "#vid_2757&pid_0100&mi_01",
    "#vid_2757&pid_0101&mi_01&col01", "#vid_2757&pid_0102&mi_01&col01", "#vid_2757&pid_0103&mi_01&col01",
    "#vid_2757&pid_0104&mi_01&col01", "#vid_222a&pid_0001&mi_00&col02", "#vid_26e3&pid_af02&mi_01",
    "#vid_2757&pid_01c0&mi_01",       "#vid_2757&pid_0103&col06",
};

HIDDEVINFO* TableOfKind(int nKind) { return nKind == HIDKIND_BOARD ? g_com_stHidDevInfo : g_com_stHidOtherDevInfo; }

void ResetEntry(HIDDEVINFO& e) {
    e.flag = HIDDEV_FREE;
    e.openCount = 0;
    memset(e.path, 0, sizeof(e.path));
}

// Returns the entry that names the path, even a free one: HID_ForgetListedDevEntries frees entries
// but leaves their path, and this match is how a board that is still there gets its old index
// back. Free entries without a path are skipped.
int FindPath(HIDDEVINFO* pTable, const char* szPath) {
    for (int i = 0; i < HID_DEVTABLE_SIZE; ++i)
        if (pTable[i].flag != HIDDEV_FREE || pTable[i].path[0])
            if (strncmp(pTable[i].path, szPath, sizeof(pTable[i].path)) == 0) return i;
    return -1;
}

// First entry no device holds: free first, then closed (whose path may come
// back). An entry of the board table that belongs to a board in the pool is
// never one of them, though it is closed while that board's read thread starts.
int FindFreeEntry(HIDDEVINFO* pTable) {
    // The pool check applies to the board table alone; receivers have no pool entry to protect.
    // Listed entries match neither flag in the loop, so they are passed over too.
    const bool boards = pTable == g_com_stHidDevInfo;
    for (int flag : {HIDDEV_FREE, HIDDEV_CLOSED})
        for (int i = 0; i < HID_DEVTABLE_SIZE; ++i)
            if (pTable[i].flag == flag && !(boards && HID_DevEntryOfPooledBoard(i))) return i;
    return -1;
}

// Runs the reset during static initialisation. Zeroed storage alone would leave each flag at 0,
// which is HIDDEV_CLOSED and not HIDDEV_FREE.
struct TABLESINIT {
    TABLESINIT() { HID_ResetDevTables(); }
} g_stTablesInit;
}  // namespace

// The run-long drop counts of one path. Made at a path's first drop and kept
// to the end of the run, so a device holds a plain pointer to them and each
// drop is one atomic increment.
struct HIDDROPCOUNTER {
    std::atomic<uint32_t> ring{0};
    std::atomic<uint32_t> held{0};
};

namespace {
std::mutex g_mtxDrops;
// The counters sit behind unique_ptr and no code here erases an entry, so the raw pointers cached
// in m_pDrops stay valid as the map grows.
std::map<std::string, std::unique_ptr<HIDDROPCOUNTER>> g_mapDrops;  // under g_mtxDrops

// Finds or creates the counter under the lock. The caller may keep the pointer and increment
// through it without the lock, as both fields are atomic.
HIDDROPCOUNTER* DropCounterOf(const std::string& path) {
    std::lock_guard<std::mutex> g(g_mtxDrops);
    std::unique_ptr<HIDDROPCOUNTER>& p = g_mapDrops[path];
    if (!p) p = std::make_unique<HIDDROPCOUNTER>();
    return p.get();
}
}  // namespace

std::vector<HIDDROPCOUNTS> HID_GetDropCounts() {
    std::vector<HIDDROPCOUNTS> v;
    std::lock_guard<std::mutex> g(g_mtxDrops);
    for (const auto& kv : g_mapDrops) {
        HIDDROPCOUNTS c;
        c.path = kv.first;
        c.ring = kv.second->ring.load();
        c.held = kv.second->held.load();
        // Paths whose counts were zeroed by HID_ResetDropCounts are still in the map, so they are
        // filtered out here.
        if (c.ring != 0 || c.held != 0) v.push_back(c);
    }
    return v;
}

HIDDROPCOUNTS HID_GetDropCountsOf(const char* szPath) {
    HIDDROPCOUNTS c;
    if (!szPath) return c;
    c.path = szPath;
    std::lock_guard<std::mutex> g(g_mtxDrops);
    // Looks up with find and not with operator[], so asking about a path that never dropped a
    // report adds no entry.
    const auto it = g_mapDrops.find(c.path);
    if (it != g_mapDrops.end()) {
        c.ring = it->second->ring.load();
        c.held = it->second->held.load();
    }
    return c;
}

// Zeroes the counters in place. Erasing the entries would leave open devices with dangling
// m_pDrops pointers. The per-open counts in the devices are not touched.
void HID_ResetDropCounts() {
    std::lock_guard<std::mutex> g(g_mtxDrops);
    for (auto& kv : g_mapDrops) {
        kv.second->ring = 0;
        kv.second->held = 0;
    }
}

// Lists the registered HID boards first, even with zero counts, and then the other paths with
// drops. The mutex is not held here, because the two getters lock it themselves and it is not
// recursive.
void HID_LogDropCounts() {
    const char* fn = "HID_LogDropCounts";
    std::vector<std::string> boards;
    for (int s = 0; s < MAX_BOARD_NUM; ++s) {
        const CONNECTINFO& c = g_cPool.ConInfo[s];
        if (g_cPool.Slot[s] != 1 || c.comNo <= 600) continue;  // HID boards only
        // strnlen bounds the copy in case the name fills its array without a terminator.
        const std::string path(c.sDeviceName, strnlen(c.sDeviceName, sizeof(c.sDeviceName)));
        const HIDDROPCOUNTS d = HID_GetDropCountsOf(path.c_str());
        DebugLog(LOG_COM, fn, 3, "board %d (%s): %u reports dropped by the full read ring, %u while a command waited",
                 c.comNo, path.c_str(), d.ring, d.held);
        boards.push_back(path);
    }
    for (const HIDDROPCOUNTS& d : HID_GetDropCounts()) {
        if (std::find(boards.begin(), boards.end(), d.path) != boards.end()) continue;
        DebugLog(LOG_COM, fn, 3, "(%s): %u reports dropped by the full read ring, %u while a command waited",
                 d.path.c_str(), d.ring, d.held);
    }
    if (boards.empty() && HID_GetDropCounts().empty()) DebugLog(LOG_COM, fn, 3, "no HID report dropped");
}

void HID_ResetDevTables() {
    for (int i = 0; i < HID_DEVTABLE_SIZE; ++i) {
        ResetEntry(g_com_stHidDevInfo[i]);
        ResetEntry(g_com_stHidOtherDevInfo[i]);
    }
}

// Prefers the entry that already holds the path, so relisting a device keeps its index and with it
// the board's key.
int HID_ListDevEntry(const char* szPath) {
    if (!szPath || !*szPath) return -1;
    int n = FindPath(g_com_stHidDevInfo, szPath);
    if (n < 0) n = FindFreeEntry(g_com_stHidDevInfo);
    if (n < 0) {
        DebugLog(LOG_COM, "HID_ListDevEntry", 3, "device table full, (%s) not listed", szPath);
        return -1;
    }
    HIDDEVINFO& e = g_com_stHidDevInfo[n];
    snprintf(e.path, sizeof(e.path), "%s", szPath);
    // An open entry keeps its flag. The reader thread runs only while it reads HIDDEV_OPEN, so
    // marking the entry as listed would end that thread.
    if (e.flag != HIDDEV_OPEN) e.flag = HIDDEV_LISTED;
    return n;
}

int HID_DevEntryOfPooledBoard(int n) {
    if (n < 0 || n >= HID_DEVTABLE_SIZE) return 0;
    const HIDDEVINFO& e = g_com_stHidDevInfo[n];
    for (int s = 0; s < MAX_BOARD_NUM; ++s) {
        if (g_cPool.Slot[s] != 1) continue;
        const CONNECTINFO& c = g_cPool.ConInfo[s];
        if (c.comNo == COMNO_HID_BASE + n) return 1;
        // An empty path is left out because it would compare equal to a registered board with an
        // empty device name.
        if (e.path[0] && strncmp(c.sDeviceName, e.path, sizeof(e.path)) == 0) return 1;
    }
    return 0;
}

// A listed entry counts as available here, although FindFreeEntry does not hand one out.
int HID_DevEntryAvailable(int n) {
    if (n < 0 || n >= HID_DEVTABLE_SIZE) return 0;
    return g_com_stHidDevInfo[n].flag != HIDDEV_OPEN && !HID_DevEntryOfPooledBoard(n) ? 1 : 0;
}

// Frees listed entries but leaves the path text, which FindPath relies on. Open and closed entries
// are untouched.
void HID_ForgetListedDevEntries() {
    for (int i = 0; i < HID_DEVTABLE_SIZE; ++i)
        if (g_com_stHidDevInfo[i].flag == HIDDEV_LISTED) g_com_stHidDevInfo[i].flag = HIDDEV_FREE;
}

void HID_HexText(const uint8_t* p, int n, char* szOut, size_t nSize) {
    if (!szOut || nSize == 0) return;
    szOut[0] = 0;
    size_t pos = 0;
    // Each byte needs three characters plus room for the terminator, hence the 4. With nSize 10
    // the writes start at 0, 3 and 6; at 9 the test 13 <= 10 fails, so three bytes are shown and
    // the text stays terminated.
    for (int i = 0; p && i < n && pos + 4 <= nSize; ++i) pos += snprintf(szOut + pos, nSize - pos, "%02X ", p[i]);
}

// ---------------------------------------------------------------- VXOHid

VXOHid::VXOHid()
    : m_nDevIndex(-1), m_szPath{}, m_aInput{}, m_bOpened(0), m_bReadPending(0), m_nReportLen(32), m_aRing{},
      m_nRingRead(0), m_nRingWrite(0), m_bReaderRun(false), m_nUnread(0), m_nKind(HIDKIND_BOARD) {}

// Destroying a std::thread that is still joinable terminates the process, so the reader has to be
// joined here at the latest.
VXOHid::~VXOHid() {
    // An owner that forgot to close must not leave a reader thread behind.
    if (m_pHandle || m_cReader.joinable()) Close();
}

// Drops the handle without lowering the table entry's openCount or joining the reader. A device
// that is open must go through Close, or its entry would stay marked open.
void VXOHid::Reset() {
    m_pHandle.reset();
    m_dqHeld.clear();
    m_nDevIndex = -1;
    m_szPath[0] = 0;
    m_nReportLen = 32;
    m_bOpened = 0;
    m_bReadPending = 0;
}

int VXOHid::ReportLenOfPath(const char* szPath) {
    if (!szPath) return 32;
    for (const char* sz : g_aszLongReportPaths)
        if (strstr(szPath, sz)) return 64;
    return 32;
}

int VXOHid::Open(const char* szPath, int nKind) {
    if (!szPath) return -1;
    // Reopening first gives back the old table entry and ends the old reader, so one object never
    // holds two entries.
    if (m_pHandle) Close();
    const int nLen = ReportLenOfPath(szPath);
    m_bReadPending = 0;
    m_nKind = nKind == HIDKIND_BOARD ? HIDKIND_BOARD : HIDKIND_RECEIVER;
    int nErr = 0;
    m_pHandle = Plat_Hid().Open(szPath, &nErr);
    if (!m_pHandle) {
        DebugLog(LOG_COM, "VXOHid::Open", 6, "create dev file handle[%d] failed", -1);
        DebugLog(LOG_COM, "VXOHid::Open", 3, "CreateFileA(%s) Failed::(%d, %s)", szPath, nErr, strerror(nErr));
        return -1;
    }
    DebugLog(LOG_COM, "VXOHid::Open", 6, "create dev file handle[%d] success", 1);
    snprintf(m_szPath, sizeof(m_szPath), "%s", szPath);
    // The entry that holds this path, else a free one. An unknown path never
    // takes an entry another device holds: with none free the open fails.
    HIDDEVINFO* pTable = TableOfKind(m_nKind);
    // The device is already open at this point, so the failure path below has to release the
    // handle again before it returns.
    int n = FindPath(pTable, m_szPath);
    if (n < 0) n = FindFreeEntry(pTable);
    if (n < 0) {
        DebugLog(LOG_COM, "VXOHid::Open", 3, "device table full, (%s) not opened", m_szPath);
        m_pHandle.reset();
        m_szPath[0] = 0;
        return -1;
    }
    m_nDevIndex = n;
    snprintf(pTable[n].path, sizeof(pTable[n].path), "%s", m_szPath);
    // Two objects may hold the same path: the second open raises the count to 2 and shares the
    // index.
    pTable[n].openCount++;
    pTable[n].flag = HIDDEV_OPEN;
    DebugLog(LOG_COM, "VXOHid::Open", 7, "index[%d](%s)", n, m_szPath);
    m_bOpened = 1;
    m_nReportLen = nLen;
    return nLen;
}

// The order matters: release the entry, tell the reader to stop, wake and join it, and only then
// free the handle it reads from. The ring state is cleared after the join, when nothing else
// writes it. A second call finds index -1 and leaves the table alone.
int VXOHid::Close() {
    DebugLog(LOG_COM, "VXOHid::Close", 7, "close:dev[%d], read handle[%d], name(%s)", m_nDevIndex,
             m_cReader.joinable() ? 1 : 0, m_szPath);
    if (m_nDevIndex >= 0 && m_nDevIndex < HID_DEVTABLE_SIZE) {
        HIDDEVINFO& e = TableOfKind(m_nKind)[m_nDevIndex];
        // With two holders the count goes from 2 to 1 and the entry stays open; the next close
        // brings it to 0 and marks it closed.
        if (--e.openCount <= 0) {
            e.openCount = 0;
            e.flag = HIDDEV_CLOSED;
        }
    }
    // The table flag alone cannot stop this reader, since it stays HIDDEV_OPEN while another
    // object holds the same entry.
    m_bReaderRun = false;
    if (m_nWakeId != 0) {
        // The registered callback captures this object, so it is removed before the state it
        // touches is torn down.
        BoardWake_Remove(m_nWakeId);
        m_nWakeId = 0;
    }
    if (m_cReader.joinable()) {
        if (m_pHandle) m_pHandle->Wake();  // ends the reader's wait for a report at once
        Plat_JoinThread(m_cReader);
    }
    m_pHandle.reset();
    const int nIndex = m_nDevIndex;
    // Both logging steps need the index, path and counts, so they run before those are cleared
    // below.
    if (m_nHeldBurst > 0) EndHeldBurst();
    if (m_nRingDrops.load() != 0 || m_nHeldDrops.load() != 0)
        DebugLog(LOG_COM, "VXOHid::Close", 3, "dev[%d](%s): %u reports dropped by the full read ring, %u while a command waited",
                 nIndex, m_szPath, m_nRingDrops.load(), m_nHeldDrops.load());
    // reports the owner did not read end with the device (a connect step's
    // device closes before the board's read thread opens its own)
    if (!m_dqHeld.empty() || m_nUnread.load() > 0)
        DebugLog(LOG_COM, "VXOHid::Close", 6, "dev[%d]: %d kept and %d unread reports not read by the owner", nIndex,
                 static_cast<int>(m_dqHeld.size()), m_nUnread.load());
    m_bOpened = 0;
    m_bReadPending = 0;
    m_nDevIndex = -1;
    m_nRingRead = 0;
    m_nRingWrite = 0;
    m_nUnread = 0;
    m_nRingDrops = 0;
    m_nHeldDrops = 0;
    m_nRingBurst = 0;
    // The next open may name another path, so the cached counter is looked up afresh at its first
    // drop.
    m_pDrops = nullptr;
    m_dqHeld.clear();
    {
        std::lock_guard<std::mutex> lk(m_mtxRing);
        m_bPoked = false;
    }
    DebugLog(LOG_COM, "VXOHid::Close", 7, "close:dev[%d] end", nIndex);
    return 1;
}

// Does nothing when a reader already runs or the device is not open; the return value does not
// tell these cases apart.
int VXOHid::CreateThread() {
    if (m_cReader.joinable() || !IsOpen()) return 0;
    // Set before the thread starts, as ReadThread quits when it finds this false.
    m_bReaderRun = true;
    m_cReader = std::thread([this, tok = Plat_ClockThread()]() mutable {
        CPlatClockThreadScope clockScope(std::move(tok));
        ReadThread(this);
    });
    // The flag is set under the ring lock, so a wake cannot fall between a waiter's test of its
    // condition and its going to sleep.
    m_nWakeId = BoardWake_Add([this] {
        {
            std::lock_guard<std::mutex> lk(m_mtxRing);
            m_bPoked = true;
        }
        m_cvRing.notify_all();
        Plat_ClockNotify();
    });
    DebugLog(LOG_COM, "VXOHid::CreateThread", 7, "create readthread[%d] success.", m_nDevIndex);
    return 0;
}

int VXOHid::IsOpen() const { return m_pHandle && m_bOpened == 1 ? 1 : 0; }

// Reads the handle into m_aInput, which has no lock. The reader thread is the caller while it
// runs, and the owner's read methods come here only without it, so the buffer has one user at a
// time.
int VXOHid::ReadReport(uint8_t* pBuf, int nLen, int waitMs) {
    if (!pBuf || nLen < 1) return -1;
    if (!m_pHandle) return -1;
    if (nLen > HID_REPORT_MAX) nLen = HID_REPORT_MAX;
    // A read that timed out stays pending: the next call collects the same
    // report queue, so nothing is lost between two calls.
    m_bReadPending = 1;
    memset(m_aInput, 0, sizeof(m_aInput));
    const int n = m_pHandle->Read(m_aInput, HID_REPORT_MAX, waitMs < 0 ? 0 : waitMs);
    if (n == 0) return 0;
    m_bReadPending = 0;
    if (n < 0) return -1;
    int nGot = n;
    const uint8_t* p = m_aInput;
    // For example, 33 bytes starting with 0 are delivered as 32, while 32 bytes starting with 2
    // are delivered whole. Whatever exceeds nLen is cut off and lost.
    if (m_aInput[0] == 0) {  // report id 0: deliver without it
        ++p;
        --nGot;
    }
    if (nGot > nLen) nGot = nLen;
    if (nGot > 0) memcpy(pBuf, p, static_cast<size_t>(nGot));
    return nGot;
}

int VXOHid::Write(const uint8_t* pBuf, int nLen) {
    if (!pBuf || nLen < 1) return -1;
    if (!m_pHandle) {
        DebugLog(LOG_COM, "VXOHid::Write", 3, "write handle[%d] is invalid", m_nDevIndex);
        return -1;
    }
    const int n = m_pHandle->Write(pBuf, nLen, HID_WRITE_WAIT_MS);
    if (n < 0) {
        DebugLog(LOG_COM, "VXOHid::Write", 3, "write error: bytes=%d, errno=%d(%s)", nLen, errno, strerror(errno));
        return -1;
    }
    return n;
}

// Reports set aside by ReadAnswer go out first, because they arrived before anything still in the
// ring or the handle.
int VXOHid::QuickRead(uint8_t* pBuf, int nLen) {
    if (!pBuf || nLen < 1 || nLen > HID_REPORT_MAX) return -1;
    if (!m_dqHeld.empty()) return TakeHeld(pBuf, nLen);
    return QuickReadNew(pBuf, nLen);
}

int VXOHid::Read(uint8_t* pBuf, int nLen) {
    if (!pBuf || nLen < 1 || nLen > HID_REPORT_MAX) return -1;
    if (!m_dqHeld.empty()) return TakeHeld(pBuf, nLen);
    return ReadNew(pBuf, nLen);
}

// With nothing to read, the ring gives -1 and a direct read gives 0, so callers must treat both as
// no report.
int VXOHid::QuickReadNew(uint8_t* pBuf, int nLen) {
    if (m_cReader.joinable()) return QuickReadFromBuffer(pBuf, nLen);
    return ReadReport(pBuf, nLen, 0);
}

int VXOHid::ReadNew(uint8_t* pBuf, int nLen) {
    if (m_cReader.joinable()) return ReadFromBuffer(pBuf, nLen, ReadWaitMs(), false);
    return ReadReport(pBuf, nLen, HID_READ_WAIT_MS);
}

// Callers check that the queue is not empty. A kept report longer than nLen is cut, and the rest
// goes with the popped entry.
int VXOHid::TakeHeld(uint8_t* pBuf, int nLen) {
    const std::vector<uint8_t>& r = m_dqHeld.front();
    const int n = static_cast<int>(r.size()) < nLen ? static_cast<int>(r.size()) : nLen;
    memcpy(pBuf, r.data(), static_cast<size_t>(n));
    m_dqHeld.pop_front();
    if (m_nHeldBurst > 0) EndHeldBurst();  // room again
    return n;
}

// The reader and the owner may both get here first. Both then look up the same path and store the
// same pointer, so the race does no harm.
HIDDROPCOUNTER* VXOHid::Drops() {
    HIDDROPCOUNTER* p = m_pDrops.load();
    if (!p) {
        p = DropCounterOf(m_szPath);
        m_pDrops = p;
    }
    return p;
}

void VXOHid::DropRingReport() {
    m_nRingDrops++;
    Drops()->ring++;
    // Only the first drop of a run is logged. Five drops in a row give one line here and one from
    // EndRingBurst with the count 5.
    if (m_nRingBurst++ == 0)
        DebugLog(LOG_COM, "VXOHid::ReadThread", 3,
                 "dev[%d](%s): %d reports unread, the ring is full: new reports are dropped until the owner reads",
                 m_nDevIndex, m_szPath, HID_RING_SIZE);
}

void VXOHid::EndRingBurst() {
    DebugLog(LOG_COM, "VXOHid::ReadThread", 3, "dev[%d](%s): %d reports dropped while the ring was full, %u since the open",
             m_nDevIndex, m_szPath, m_nRingBurst, m_nRingDrops.load());
    m_nRingBurst = 0;
}

void VXOHid::DropHeldReport() {
    m_nHeldDrops++;
    Drops()->held++;
    if (m_nHeldBurst++ == 0)
        DebugLog(LOG_COM, "VXOHid::ReadAnswer", 3,
                 "dev[%d](%s): %d reports kept while a command waits for its answer: new ones are dropped", m_nDevIndex,
                 m_szPath, HID_HELD_MAX);
}

void VXOHid::EndHeldBurst() {
    DebugLog(LOG_COM, "VXOHid::ReadAnswer", 3,
             "dev[%d](%s): %d reports dropped while the kept reports were full, %u since the open", m_nDevIndex,
             m_szPath, m_nHeldBurst, m_nHeldDrops.load());
    m_nHeldBurst = 0;
}

// The long wait applies only with the reader thread running; a direct read keeps the short one
// even in burn page mode.
int VXOHid::ReadWaitMs() const {
    return m_cReader.joinable() && g_gui_nBurnPageMode.load() != 0 ? 2000 : HID_READ_WAIT_MS;
}

bool HID_AnswerMatches(const HIDANSWER& a, const uint8_t* p, int n) {
    // At least two bytes are required whatever minLen says, since bytes 0 and 1 are read below.
    // Byte 2 has its own length check.
    if (!p || n < 2 || n < a.minLen) return false;
    if (a.reportId >= 0 && p[0] != a.reportId) return false;
    if (a.command >= 0 && p[1] != a.command) return false;
    if (a.arg >= 0 && (n < 3 || p[2] != a.arg)) return false;
    return true;
}

// The lambda holds the answer by reference, which is fine because it is used only during this
// call.
int VXOHid::ReadAnswer(uint8_t* pBuf, int nLen, const HIDANSWER& answer, int nLimitMs) {
    return ReadAnswer(pBuf, nLen, [&answer](const uint8_t* p, int n) { return HID_AnswerMatches(answer, p, n); },
                      nLimitMs);
}

// Reads past the kept reports on purpose, so an old one is never mistaken for the answer. The
// limit is tested after each read, so at least one read is made even with a limit of 0.
int VXOHid::ReadAnswer(uint8_t* pBuf, int nLen, const HIDANSWERFN& fnMatch, int nLimitMs) {
    if (!pBuf || nLen < 1 || nLen > HID_REPORT_MAX || !fnMatch) return -1;
    const int start = Pub_GetTickMs();
    for (;;) {
        const int left = nLimitMs - Pub_TickDiff(Pub_GetTickMs(), start);
        // whole reports, so that one kept aside is delivered as it came
        uint8_t a[HID_REPORT_MAX] = {0};
        // Direct reads shrink to the time left: with a limit of 120 ms and no report they wait 50,
        // 50 and then 20 ms. The floor of 1 ms keeps a wait from being zero or negative.
        const int n = m_cReader.joinable() ? ReadFromBuffer(a, HID_REPORT_MAX, ReadWaitMs(), false)
                                           : ReadReport(a, HID_REPORT_MAX, left < HID_READ_WAIT_MS ? (left > 1 ? left : 1)
                                                                                                    : HID_READ_WAIT_MS);
        if (n > 0) {
            if (fnMatch(a, n)) {
                const int nGot = n < nLen ? n : nLen;
                memcpy(pBuf, a, static_cast<size_t>(nGot));
                return nGot;
            }
            // what is kept is delivered in order; with no room the new report goes
            if (m_dqHeld.size() >= HID_HELD_MAX)
                DropHeldReport();
            else
                m_dqHeld.emplace_back(a, a + n);
        } else if (!IsOpen() || (n < 0 && !m_cReader.joinable())) {
            // From the ring, -1 may just mean that nothing came in time, so it counts as a failure
            // only for a direct read or once the device is closed.
            return -1;  // the device failed: no answer can come
        }
        if (Pub_TickDiff(Pub_GetTickMs(), start) >= nLimitMs) return 0;
    }
}

int VXOHid::ReadIdle(uint8_t* pBuf, int nLen, int nWaitMs) {
    if (!pBuf || nLen < 1 || nLen > HID_REPORT_MAX) return -1;
    if (!m_dqHeld.empty()) return TakeHeld(pBuf, nLen);
    if (nWaitMs < 0) nWaitMs = 0;
    if (m_cReader.joinable()) return ReadFromBuffer(pBuf, nLen, nWaitMs, true);
    // without the reader thread nothing wakes a direct read early: it waits
    // at most HID_READ_WAIT_MS, so a stop or request is seen as before
    nWaitMs = std::min(nWaitMs, HID_READ_WAIT_MS);
    const int64_t start = Plat_Clock().MonotonicMs();
    const int n = ReadReport(pBuf, nLen, nWaitMs);
    // The elapsed time tells an instant failure from one that came after a real wait; only the
    // instant one needs the extra pause.
    if (n < 0 && Plat_Clock().MonotonicMs() - start < HID_READER_GONE_MS)
        Pub_Sleep(std::min(nWaitMs, HID_READER_GONE_MS));  // a device that is gone fails at once: do not spin
    return n;
}

// A kept report answers at once. Otherwise the wait ends on an unread report, a wake or the
// deadline, and the wake is used up even when a report is there too.
int VXOHid::WaitForReport(int nWaitMs) {
    if (!m_dqHeld.empty()) return 1;  // a report kept aside by a command waits
    if (!m_cReader.joinable()) {
        Pub_Sleep(std::min(1, std::max(0, nWaitMs)));
        return 0;
    }
    std::unique_lock<std::mutex> lk(m_mtxRing);
    Plat_WaitUntil(lk, m_cvRing, Plat_Clock().MonotonicMs() + std::max(0, nWaitMs),
                   [this] { return m_nUnread.load() > 0 || m_bPoked; });
    m_bPoked = false;
    return m_nUnread.load() > 0 ? 1 : 0;
}

// Returns nLen and not the report's own length, which the ring does not store. Slots are
// zero-padded to 64 bytes, so a 32-byte report read with nLen 64 returns 64 with zeros in the
// second half.
int VXOHid::QuickReadFromBuffer(uint8_t* pBuf, int nLen) {
    if (!pBuf || nLen < 1 || nLen > HID_REPORT_MAX) return -1;
    if (!IsOpen()) {
        DebugLog(LOG_COM, "VXOHid::QuickReadFromBuffer", 3, "read handle[%d] is invalid", m_nDevIndex);
        return -1;
    }
    // the slot is uncounted only after the copy: until then the reader thread
    // does not write it (the ring indexes move together with the unread count
    // under the lock the waits use)
    std::lock_guard<std::mutex> lk(m_mtxRing);
    if (m_nUnread.load() <= 0) return -1;
    const int r = m_nRingRead.load();
    memcpy(pBuf, m_aRing[r], static_cast<size_t>(nLen));
    // The index wraps, so slot 799 is followed by slot 0.
    m_nRingRead = (r + 1) % HID_RING_SIZE;
    m_nUnread--;
    return nLen;
}

int VXOHid::ReadFromBuffer(uint8_t* pBuf, int nLen, int nWait, bool bWakeable) {
    if (!pBuf || nLen < 1 || nLen > HID_REPORT_MAX) return -1;
    if (!IsOpen()) {
        DebugLog(LOG_COM, "VXOHid::ReadFromBuffer", 3, "read handle[%d] is invalid", m_nDevIndex);
        return -1;
    }
    {
        // one wait, woken by the reader thread when a report arrives (and by a
        // BoardWake_All when the caller asked for that)
        std::unique_lock<std::mutex> lk(m_mtxRing);
        // With a report already waiting, the wait is skipped and a pending wake stays set, so it
        // ends the next wakeable wait instead.
        if (m_nUnread.load() <= 0) {
            const int64_t deadline = Plat_Clock().MonotonicMs() + nWait;
            Plat_WaitUntil(lk, m_cvRing, deadline,
                           [this, bWakeable] { return m_nUnread.load() > 0 || (bWakeable && m_bPoked); });
            if (bWakeable) m_bPoked = false;
            if (m_nUnread.load() <= 0) return -1;
        }
    }
    // The lock is released first because QuickReadFromBuffer takes it again. The report cannot
    // vanish in between, since only the owner lowers the unread count.
    return QuickReadFromBuffer(pBuf, nLen);
}

// Moves reports from the handle to the ring until the entry is no longer open or Close clears
// m_bReaderRun. It first checks that its table entry still names this device's path. A timed-out
// read returns 0 and just leads to another test of both flags.
void VXOHid::ReadThread(VXOHid* pObj) {
    if (!pObj) {
        DebugLog(LOG_COM, "VXOHid::ReadThread", 3, "invalid input parameter!");
        return;
    }
    HIDDEVINFO* pTable = TableOfKind(pObj->m_nKind);
    const int n = pObj->m_nDevIndex;
    if (n < 0 || n >= HID_DEVTABLE_SIZE || strncmp(pTable[n].path, pObj->m_szPath, sizeof(pTable[n].path)) != 0) {
        DebugLog(LOG_COM, "VXOHid::ReadThread", 3, "devindex is invalid(%d)", n);
        return;
    }
    DebugLog(LOG_COM, "VXOHid::ReadThread", 7, "devindex is[%d], thread flag[%d]", n, pTable[n].flag.load());
    uint8_t aReport[HID_REPORT_MAX];
    while (pTable[n].flag == HIDDEV_OPEN) {
        if (!pObj->m_bReaderRun) {
            DebugLog(LOG_COM, "VXOHid::ReadThread", 7, "read handle is null, so quit");
            break;
        }
        // Cleared for each report, so a short one does not carry the tail of the one before into
        // its ring slot.
        memset(aReport, 0, sizeof(aReport));
        const int got = pObj->ReadReport(aReport, pObj->m_nReportLen, HID_READER_WAIT_MS);
        if (got > 0) {
            // Every unread slot belongs to the owner: a full ring drops the new
            // report (counted) instead of overwriting one. Reading goes on, so
            // the drops are ours to count and not the kernel's to hide.
            if (pObj->m_nUnread.load() >= HID_RING_SIZE) {
                pObj->DropRingReport();
                continue;
            }
            // Reaching this point means the owner has made room again, so the run of drops is over
            // and its total is logged.
            if (pObj->m_nRingBurst > 0) pObj->EndRingBurst();
            const int w = pObj->m_nRingWrite.load();
            memcpy(pObj->m_aRing[w], aReport, sizeof(aReport));  // a free slot: the owner reads only unread ones
            {
                std::lock_guard<std::mutex> lk(pObj->m_mtxRing);
                // The slot is counted only after the copy is complete, so the owner cannot see a
                // half-written report.
                pObj->m_nRingWrite = (w + 1) % HID_RING_SIZE;
                pObj->m_nUnread++;
            }
            pObj->m_cvRing.notify_all();
            Plat_ClockNotify();
        } else if (got < 0) {
            Pub_Sleep(HID_READER_GONE_MS);  // a device that is gone fails at once: do not spin
        }
    }
    // Logs a run of drops that was still going on when the thread was told to stop.
    if (pObj->m_nRingBurst > 0) pObj->EndRingBurst();
    DebugLog(LOG_COM, "VXOHid::ReadThread", 7, "clear list devname, index[%d](%s)", n, pObj->m_szPath);
}

// ---------------------------------------------------------------- HIDDevice

HIDDevice::HIDDevice() = default;

// With a handle or a reader still present, Reset is skipped, as it would free the handle under the
// running thread. The base destructor runs next and closes the device properly.
HIDDevice::~HIDDevice() {
    if (!m_pHandle && !m_cReader.joinable()) Reset();
}

int HIDDevice::OpenHID(const char* szPath, int nKind) {
    const int r = Open(szPath, nKind);
    DebugLog(LOG_COM, "HIDDevice::OpenHID", 6, "open (%s) return (%d)", szPath ? szPath : "(null)", r);
    return r;
}
int HIDDevice::CloseHID() { return Close(); }
int HIDDevice::CreateReadThread() { return CreateThread(); }
int HIDDevice::IsOpen() const { return VXOHid::IsOpen(); }
// This one returns at once; ReadHIDWait below is the variant that waits for a report.
int HIDDevice::ReadHID(uint8_t* pBuf, int nLen) { return QuickRead(pBuf, nLen); }
int HIDDevice::ReadHIDWait(uint8_t* pBuf, int nLen) { return Read(pBuf, nLen); }
int HIDDevice::WriteHID(const uint8_t* pBuf, int nLen) { return Write(pBuf, nLen); }
int HIDDevice::ReadHIDAnswer(uint8_t* pBuf, int nLen, const HIDANSWER& answer, int nLimitMs) {
    return ReadAnswer(pBuf, nLen, answer, nLimitMs);
}
int HIDDevice::ReadHIDAnswer(uint8_t* pBuf, int nLen, const HIDANSWERFN& fnMatch, int nLimitMs) {
    return ReadAnswer(pBuf, nLen, fnMatch, nLimitMs);
}
