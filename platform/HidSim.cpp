/*
 * Moves raw reports between simulated boards and the handles the host has opened. An input report
 * enters through SendInput, is copied into the queue of each open connection and leaves through
 * HandleRead, which filters it for the handle's collection. A host write goes straight to the
 * board, which may queue its answer before the write returns. One mutex guards the device table,
 * queues and connection flags; it is released before a board is called.
 */
#include "platform/HidSim.h"

#include "platform/Clock.h"
#include "platform/HidRaw.h"
#include "platform/VirtualClock.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>

namespace {
// Calls the backend through a plain pointer, so the backend must outlive its handles. The shared
// CONN keeps queue and flags valid after RemoveDevice has dropped the device.
class CHidSimHandle : public IPlatHidHandle {
public:
    CHidSimHandle(CHidSimBackend* pOwner, int nDevId, std::shared_ptr<CHidSimBackend::CONN> pConn,
                  const HIDCOLLECTIONINFO& col)
        : m_pOwner(pOwner), m_nDevId(nDevId), m_pConn(std::move(pConn)), m_stCol(col) {}
    ~CHidSimHandle() override { m_pOwner->HandleClose(m_nDevId, m_pConn.get()); }
    int Read(uint8_t* pBuf, int nLen, int waitMs) override {
        return m_pOwner->HandleRead(m_nDevId, *m_pConn, m_stCol, pBuf, nLen, waitMs);
    }
    int Write(const uint8_t* pBuf, int nLen, int waitMs) override {
        return m_pOwner->HandleWrite(m_nDevId, *m_pConn, pBuf, nLen, waitMs);
    }
    void Wake() override { m_pOwner->HandleWake(*m_pConn); }
private:
    CHidSimBackend* m_pOwner;
    int m_nDevId;
    std::shared_ptr<CHidSimBackend::CONN> m_pConn;
    HIDCOLLECTIONINFO m_stCol;
};
}  // namespace

CHidSimBackend::CHidSimBackend() = default;
CHidSimBackend::~CHidSimBackend() = default;

// Name and descriptor are checked before anything is stored. Ids count up and are not reused, so a
// handle to an unplugged device can't reach a later one.
int CHidSimBackend::AddDevice(const HIDSIMDEVICE& desc, IHidSimBoard* pBoard) {
    if (!HidSimDir_ValidName(desc.name.c_str())) return -1;
    std::vector<HIDCOLLECTIONINFO> cols;
    if (HidDesc_Parse(desc.descriptor.data(), desc.descriptor.size(), cols) != 0 || cols.empty()) return -1;
    DEV dev;
    dev.desc = desc;
    dev.pBoard = pBoard;
    HidPath_AddInterface(dev.vCols, desc.vid, desc.pid, desc.iface, desc.nInterfaces > 1 && desc.iface >= 0,
                         "sim-" + desc.name, desc.name, cols);
    std::lock_guard<std::mutex> g(m_lock);
    const int id = m_nNextId++;
    m_mapDevs[id] = std::move(dev);
    return id;
}

void CHidSimBackend::RemoveDevice(int nDevId) {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_mapDevs.find(nDevId);
    if (it == m_mapDevs.end()) return;
    // Must come before the erase: an open handle holds its own share of the CONN and learns from
    // this flag that the device is gone.
    for (auto& c : it->second.vConns) c->bGone = true;
    m_mapDevs.erase(it);
    m_cvInput.notify_all();
    Plat_ClockNotify();
}

int CHidSimBackend::SendInput(int nDevId, const uint8_t* pData, int nLen) {
    if (!pData || nLen < 0) return 0;
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_mapDevs.find(nDevId);
    if (it == m_mapDevs.end()) return 0;
    for (auto& c : it->second.vConns) {
        // Each connection gets its own copy, since a read consumes its queue. With a limit of 2, a
        // third report pushes out the first and leaves the second and third.
        c->queue.emplace_back(pData, pData + nLen);
        while (c->queue.size() > m_nQueueLimit) c->queue.pop_front();
    }
    m_cvInput.notify_all();
    Plat_ClockNotify();
    return static_cast<int>(it->second.vConns.size());
}

int CHidSimBackend::OpenCount(int nDevId) {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_mapDevs.find(nDevId);
    return it == m_mapDevs.end() ? 0 : static_cast<int>(it->second.vConns.size());
}

int CHidSimBackend::Enumerate(std::vector<PLATHIDDEVICE>& vOut) {
    vOut.clear();
    std::lock_guard<std::mutex> g(m_lock);
    for (auto& kv : m_mapDevs) vOut.insert(vOut.end(), kv.second.vCols.begin(), kv.second.vCols.end());
    std::sort(vOut.begin(), vOut.end(),
              [](const PLATHIDDEVICE& a, const PLATHIDDEVICE& b) { return a.path < b.path; });
    return 0;
}

std::unique_ptr<IPlatHidHandle> CHidSimBackend::Open(const char* szPath, int* pErr) {
    if (pErr) *pErr = ENOENT;
    if (!szPath) return nullptr;
    std::lock_guard<std::mutex> g(m_lock);
    for (auto& kv : m_mapDevs) {
        for (const PLATHIDDEVICE& d : kv.second.vCols) {
            if (d.path != szPath) continue;
            auto conn = std::make_shared<CONN>();
            kv.second.vConns.push_back(conn);
            if (pErr) *pErr = 0;
            return std::make_unique<CHidSimHandle>(this, kv.first, conn, d.col);
        }
    }
    return nullptr;
}

// Returns what HidReport_Deliver gives for the first report it accepts, 0 on time-out or Wake, and
// -1 for a bad buffer or a device that is gone.
int CHidSimBackend::HandleRead(int nDevId, CONN& conn, const HIDCOLLECTIONINFO& col, uint8_t* pBuf, int nLen,
                               int waitMs) {
    if (!pBuf || nLen < 1) return -1;
    const int64_t start = Plat_Clock().MonotonicMs();
    for (;;) {
        IHidSimBoard* pBoard = nullptr;
        {
            std::lock_guard<std::mutex> g(m_lock);
            auto it = m_mapDevs.find(nDevId);
            if (it != m_mapDevs.end()) pBoard = it->second.pBoard;
        }
        if (pBoard) pBoard->OnPoll(nDevId);  // outside the lock: the board answers through SendInput
        {
            std::lock_guard<std::mutex> g(m_lock);
            // A negative result drops the report and tries the next. The queue comes before the
            // flags, so reports queued before an unplug can still be read, and a pending Wake
            // stays set for a later read.
            while (!conn.queue.empty()) {
                std::vector<uint8_t> rep = std::move(conn.queue.front());
                conn.queue.pop_front();
                const int r = HidReport_Deliver(col, rep.data(), static_cast<int>(rep.size()), pBuf, nLen);
                if (r >= 0) return r;
            }
            if (conn.bGone) return -1;
            if (conn.bWake) {
                conn.bWake = false;
                return 0;
            }
        }
        // Tested after the queue, so a waitMs of 0 still polls the board once and takes a waiting
        // report.
        if (Plat_Clock().MonotonicMs() - start >= waitMs) return 0;
        if (CVirtualClock* v = Plat_Clock().AsVirtual()) {
            // a board answers when polled: look again at the next millisecond
            std::unique_lock<std::mutex> lk(m_lock);
            // With start 1000, waitMs 50 and the clock at 1020, the wait ends at 1021, not 1050.
            v->WaitUntil(lk, m_cvInput, std::min<int64_t>(start + waitMs, v->MonotonicMs() + 1),
                         [&conn] { return !conn.queue.empty() || conn.bGone || conn.bWake; });
            continue;
        }
        if (!m_bClockOnlyWaits.load()) {
            // woken as soon as a report is queued; else the 1 ms step of the wait
            const int64_t before = Plat_Clock().MonotonicMs();
            std::unique_lock<std::mutex> lk(m_lock);
            if (m_cvInput.wait_for(lk, std::chrono::milliseconds(1), [&conn] { return !conn.queue.empty() || conn.bGone || conn.bWake; }))
                continue;
            // a clock that runs by itself has moved on with the wait: no second,
            // blind step (a report arriving in it would wait for its end)
            if (Plat_Clock().MonotonicMs() != before) continue;
        }
        // Reached when the clock stood still during the real wait, or when real waits are switched
        // off: the step is then taken on the program's clock.
        Plat_Clock().SleepMs(1);
    }
}

// Only a board result of 1 means time-out; any other value, or no board, gives nLen. The lock is
// dropped before OnHostWrite so that the board can answer with SendInput.
int CHidSimBackend::HandleWrite(int nDevId, CONN& conn, const uint8_t* pBuf, int nLen, int waitMs) {
    if (!pBuf || nLen < 1) return -1;
    IHidSimBoard* pBoard = nullptr;
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (conn.bGone) return -1;
        auto it = m_mapDevs.find(nDevId);
        if (it == m_mapDevs.end()) return -1;
        pBoard = it->second.pBoard;
    }
    if (pBoard && pBoard->OnHostWrite(nDevId, pBuf, nLen) == 1) {
        // the board never takes the report: the host's wait runs out
        if (waitMs > 0) Plat_Clock().SleepMs(waitMs);
        return 0;
    }
    return nLen;
}

void CHidSimBackend::HandleClose(int nDevId, CONN* pConn) {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_mapDevs.find(nDevId);
    if (it == m_mapDevs.end()) return;
    auto& v = it->second.vConns;
    v.erase(std::remove_if(v.begin(), v.end(), [pConn](const std::shared_ptr<CONN>& c) { return c.get() == pConn; }),
            v.end());
}

void CHidSimBackend::HandleWake(CONN& conn) {
    std::lock_guard<std::mutex> g(m_lock);
    // Set under the lock a waiting read holds while it tests its condition, so the wake can't slip
    // in between test and sleep.
    conn.bWake = true;
    m_cvInput.notify_all();
    Plat_ClockNotify();
}
