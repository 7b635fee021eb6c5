#include "platform/VirtualClock.h"

#include "platform/ClockPoll.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace {
std::atomic<CVirtualClock::PFNSETTLEFAILED> g_pfnSettleFailed{nullptr};

// One thread as the clock sees it while it waits (and, for an announced
// thread, for its whole life).
struct WAITREC {
    bool bBlocked = false;
    bool bSleeping = false;     // waits for its deadline alone, whatever changes
    bool bJoining = false;      // waits for another thread (joined) to end
    std::thread::id joined;
    std::thread::id self;       // the announced thread, once it runs
    uint64_t nSeqAtBlock = 0;   // the change count it had seen when it blocked
    int64_t nDeadline = INT64_MAX;
};
}  // namespace

struct CVirtualClock::STATE {
    std::mutex m;
    std::condition_variable cvWake;    // waiters: the clock moved or something changed
    std::condition_variable cvSettle;  // the driver: a thread blocked or ended
    std::atomic<int64_t> nNow{0};
    uint64_t nSeq = 0;                     // changes announced with Notify()
    std::set<WAITREC*> setThreads;         // announced threads the clock waits for
    std::multiset<int64_t> setDeadlines;   // of every blocked waiter
    std::thread::id driver;
    int nSettleLimitMs = 10000;

    // Every announced thread is blocked, none is due at the present time, and
    // each waiter on a condition has seen the last change.
    bool Settled() const {
        const int64_t now = nNow.load();
        for (const WAITREC* r : setThreads) {
            if (!r->bBlocked || r->nDeadline <= now) return false;
            if (!r->bJoining && !r->bSleeping && r->nSeqAtBlock != nSeq) return false;
        }
        return true;
    }
    // Blocks a thread that does not drive (m held through g).
    void Block(std::unique_lock<std::mutex>& g, WAITREC& r, int64_t deadline, bool sleeping, uint64_t seqSeen) {
        r.bBlocked = true;
        r.bSleeping = sleeping;
        r.nSeqAtBlock = seqSeen;
        r.nDeadline = deadline;
        const auto it = setDeadlines.insert(deadline);
        cvSettle.notify_all();
        cvWake.wait(g, [&] { return nNow.load() >= deadline || (!sleeping && nSeq != seqSeen); });
        setDeadlines.erase(it);
        r.bBlocked = false;
        r.nDeadline = INT64_MAX;
    }
    // The driver moves the clock to the next waiter's deadline, never past
    // limit (m held through g).
    void Step(int64_t limit) {
        const int64_t now = nNow.load();
        int64_t next = limit;
        const auto it = setDeadlines.upper_bound(now);
        if (it != setDeadlines.end() && *it < next) next = *it;
        if (next > now) nNow.store(next);
        cvWake.notify_all();
    }
};

namespace {
// The record of the calling thread when it was announced to a clock.
struct THREADSELF {
    CVirtualClock::STATE* pOwner = nullptr;
    WAITREC* pRec = nullptr;
};
thread_local THREADSELF t_self;

struct ANNOUNCED {
    std::shared_ptr<CVirtualClock::STATE> pState;
    WAITREC rec;
};
}  // namespace

CVirtualClock::CVirtualClock(int64_t startMs) : m_pState(std::make_shared<STATE>()) {
    m_pState->nNow.store(startMs);
    m_pState->driver = std::this_thread::get_id();
}

CVirtualClock::~CVirtualClock() = default;

int64_t CVirtualClock::MonotonicMs() { return m_pState->nNow.load(); }

void CVirtualClock::SetDriver() {
    std::lock_guard<std::mutex> g(m_pState->m);
    m_pState->driver = std::this_thread::get_id();
}

void CVirtualClock::SetSettleLimitMs(int ms) {
    std::lock_guard<std::mutex> g(m_pState->m);
    m_pState->nSettleLimitMs = ms;
}

int CVirtualClock::ThreadCount() {
    std::lock_guard<std::mutex> g(m_pState->m);
    return static_cast<int>(m_pState->setThreads.size());
}

void CVirtualClock::Notify() {
    STATE& st = *m_pState;
    std::lock_guard<std::mutex> g(st.m);
    ++st.nSeq;
    st.cvWake.notify_all();
}

void CVirtualClock::Settle() {
    STATE& st = *m_pState;
    std::unique_lock<std::mutex> g(st.m);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(st.nSettleLimitMs);
    if (st.cvSettle.wait_until(g, limit, [&] { return st.Settled(); })) return;
    int busy = 0, due = 0, stale = 0;
    for (const WAITREC* r : st.setThreads) {
        if (!r->bBlocked) ++busy;
        else if (r->nDeadline <= st.nNow.load()) ++due;
        else if (!r->bJoining && !r->bSleeping && r->nSeqAtBlock != st.nSeq) ++stale;
    }
    char reason[300];
    snprintf(reason, sizeof(reason),
             "virtual clock: of %zu threads %d did not block on the clock within %d ms, %d did not wake when due, "
             "%d did not look again",
             st.setThreads.size(), busy, st.nSettleLimitMs, due, stale);
    g.unlock();
    const PFNSETTLEFAILED pfn = g_pfnSettleFailed.load();
    if (!pfn) {
        fprintf(stderr, "%s: the clock can no longer order the program's threads\n", reason);
        abort();
    }
    pfn(reason);
}

CVirtualClock::PFNSETTLEFAILED CVirtualClock::SetSettleFailedHandler(PFNSETTLEFAILED pfn) {
    return g_pfnSettleFailed.exchange(pfn);
}

bool CVirtualClock::RunUntil(const std::function<bool()>& cond, int64_t maxMs) {
    STATE& st = *m_pState;
    const int64_t end = st.nNow.load() + (maxMs > 0 ? maxMs : 0);
    for (;;) {
        Settle();
        if (cond()) return true;
        std::lock_guard<std::mutex> g(st.m);
        if (st.nNow.load() >= end) {
            return false;
        }
        st.Step(end);
    }
}

void CVirtualClock::SleepMs(int ms) {
    STATE& st = *m_pState;
    if (ms <= 0) return;
    std::unique_lock<std::mutex> g(st.m);
    const int64_t deadline = st.nNow.load() + ms;
    if (std::this_thread::get_id() == st.driver) {
        g.unlock();
        RunUntil([] { return false; }, ms);
        return;
    }
    WAITREC local;
    WAITREC& r = t_self.pOwner == &st ? *t_self.pRec : local;
    st.Block(g, r, deadline, true, st.nSeq);
}

bool CVirtualClock::WaitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable& /*cv*/,
                              int64_t deadlineMs, const std::function<bool()>& pred) {
    // The condition variable itself is not waited on: the thread that changes
    // the state calls Notify(), which wakes every waiter of this clock.
    STATE& st = *m_pState;
    const bool driver = std::this_thread::get_id() == st.driver;
    WAITREC local;
    WAITREC& r = t_self.pOwner == &st ? *t_self.pRec : local;
    for (;;) {
        if (pred()) return true;
        uint64_t seen = 0;
        {
            std::lock_guard<std::mutex> g(st.m);
            if (st.nNow.load() >= deadlineMs) return false;
            seen = st.nSeq;  // read while lk is held: a change made after it counts
        }
        lk.unlock();
        if (driver) {
            Settle();
            lk.lock();
            if (pred()) return true;
            lk.unlock();
            std::lock_guard<std::mutex> g(st.m);
            st.Step(deadlineMs);
        } else {
            std::unique_lock<std::mutex> g(st.m);
            st.Block(g, r, deadlineMs, false, seen);
        }
        lk.lock();
    }
}

std::shared_ptr<void> CVirtualClock::NewThreadToken() {
    auto p = std::make_shared<ANNOUNCED>();
    p->pState = m_pState;
    {
        std::lock_guard<std::mutex> g(m_pState->m);
        m_pState->setThreads.insert(&p->rec);
    }
    // the record leaves the clock when the last holder (the thread) lets go
    return std::shared_ptr<void>(p.get(), [p](void*) mutable {
        STATE& st = *p->pState;
        {
            std::lock_guard<std::mutex> g(st.m);
            st.setThreads.erase(&p->rec);
            // a thread that joins this one runs on from here
            for (WAITREC* r : st.setThreads)
                if (r->bJoining && r->joined == std::this_thread::get_id()) r->bBlocked = false;
            st.cvSettle.notify_all();
        }
        p.reset();
    });
}

void CVirtualClock::Join(std::thread& th) {
    STATE& st = *m_pState;
    const std::thread::id target = th.get_id();
    bool driver = false;
    {
        std::lock_guard<std::mutex> g(st.m);
        driver = std::this_thread::get_id() == st.driver;
    }
    if (driver) {
        // the driver runs the clock until the thread has ended
        auto announced = [&] {
            std::lock_guard<std::mutex> g(st.m);
            for (const WAITREC* r : st.setThreads)
                if (r->self == target) return true;
            return false;
        };
        RunUntil([&] { return !announced(); }, INT64_MAX / 4);
        th.join();
        return;
    }
    WAITREC* r = t_self.pOwner == &st ? t_self.pRec : nullptr;
    if (r) {
        // blocked until the thread ends: the clock may move meanwhile (the
        // thread joined may be waiting for it); its end makes this one run on
        // (only while it is still announced: one that has ended already is
        // joined at once, and this thread runs on as it does)
        std::unique_lock<std::mutex> g(st.m);
        // threads announced but not started yet may be the one joined
        st.cvSettle.wait(g, [&] {
            for (const WAITREC* t : st.setThreads)
                if (t->self == std::thread::id()) return false;
            return true;
        });
        bool alive = false;
        for (const WAITREC* t : st.setThreads) alive = alive || t->self == target;
        if (alive) {
            r->bBlocked = true;
            r->bJoining = true;
            r->joined = target;
            r->nDeadline = INT64_MAX;
            st.cvSettle.notify_all();
        } else {
            r = nullptr;
        }
    }
    th.join();
    if (r) {
        std::lock_guard<std::mutex> g(st.m);
        r->bBlocked = false;
        r->bJoining = false;
    }
}

void Plat_JoinThread(std::thread& th) {
    if (!th.joinable()) return;
    if (CVirtualClock* v = Plat_Clock().AsVirtual()) {
        v->Join(th);
        return;
    }
    th.join();
}

std::shared_ptr<void> Plat_ClockThread() {
    CVirtualClock* v = Plat_Clock().AsVirtual();
    return v ? v->NewThreadToken() : nullptr;
}

CPlatClockThreadScope::CPlatClockThreadScope(std::shared_ptr<void> token) : m_pToken(std::move(token)) {
    if (!m_pToken) return;
    auto* a = static_cast<ANNOUNCED*>(m_pToken.get());
    {
        std::lock_guard<std::mutex> g(a->pState->m);
        a->rec.self = std::this_thread::get_id();
        a->pState->cvSettle.notify_all();
    }
    t_self.pOwner = a->pState.get();
    t_self.pRec = &a->rec;
}

CPlatClockThreadScope::~CPlatClockThreadScope() {
    if (!m_pToken) return;
    t_self = THREADSELF{};
    m_pToken.reset();
}

void Plat_ClockNotify() {
    if (CVirtualClock* v = Plat_Clock().AsVirtual()) v->Notify();
}

bool Plat_WaitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, int64_t deadlineMs,
                    const std::function<bool()>& pred) {
    IPlatClock& clk = Plat_Clock();
    if (CVirtualClock* v = clk.AsVirtual()) return v->WaitUntil(lk, cv, deadlineMs, pred);
    for (;;) {
        if (pred()) return true;
        const int64_t now = clk.MonotonicMs();
        const int64_t left = deadlineMs - now;
        if (left <= 0) return false;
        // at most a minute per real wait: a deadline far away is looked at again
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::min<int64_t>(left, 60000));
        if (cv.wait_until(lk, until, pred)) return true;
        if (clk.MonotonicMs() == now) {
            // a clock that does not run by itself is moved on by the rest of the wait
            lk.unlock();
            clk.SleepMs(static_cast<int>(std::min<int64_t>(left, INT_MAX)));
            lk.lock();
        }
    }
}

int Plat_Poll(pollfd* pFds, nfds_t nFds, int nTimeoutMs) {
    CVirtualClock* v = Plat_Clock().AsVirtual();
    if (!v) return poll(pFds, nFds, nTimeoutMs);
    const int64_t end = nTimeoutMs < 0 ? INT64_MAX : v->MonotonicMs() + nTimeoutMs;
    for (;;) {
        const int r = poll(pFds, nFds, 0);
        if (r != 0) return r;
        if (v->MonotonicMs() >= end) return 0;
        v->SleepMs(1);
    }
}
