/*
 * Keeps one process-wide table of wakers and a counter of wake rounds, so that a single call can
 * end waits in many threads. BoardWake_All first runs the registered wakers, then raises nEpoch
 * for the threads inside BoardWake_Wait, and last notifies the program clock. A CBoardWaitPoint
 * registers its own Signal as a waker for as long as it lives. BoardWake_All takes its two locks
 * one after the other, not nested.
 */
#include "pipeline/BoardWake.h"

#include "platform/Clock.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>

namespace {
struct BOARDWAKE {
    std::mutex mtxWakers;  // held while wakers run: Remove waits for a running one
    std::map<int, std::function<void()>> mapWakers;
    int nNextId = 1;
    std::mutex mtxWait;
    std::condition_variable cvWait;
    uint64_t nEpoch = 0;
};
// Never destroyed: read threads may still end while the program's statics go.
BOARDWAKE& State() {
    static BOARDWAKE* const s_p = new BOARDWAKE;
    return *s_p;
}
}  // namespace

int BoardWake_Add(std::function<void()> fn) {
    BOARDWAKE& st = State();
    std::lock_guard<std::mutex> g(st.mtxWakers);
    const int id = st.nNextId++;
    st.mapWakers[id] = std::move(fn);
    return id;
}

void BoardWake_Remove(int id) {
    BOARDWAKE& st = State();
    std::lock_guard<std::mutex> g(st.mtxWakers);
    st.mapWakers.erase(id);
}

void BoardWake_All() {
    BOARDWAKE& st = State();
    {
        std::lock_guard<std::mutex> g(st.mtxWakers);
        for (auto& kv : st.mapWakers)
            if (kv.second) kv.second();
    }
    {
        std::lock_guard<std::mutex> g(st.mtxWait);
        ++st.nEpoch;
    }
    st.cvWait.notify_all();
    Plat_ClockNotify();
}

bool BoardWake_Wait(int ms, const std::function<bool()>& pred) {
    BOARDWAKE& st = State();
    const int64_t deadline = Plat_Clock().MonotonicMs() + (ms > 0 ? ms : 0);
    std::unique_lock<std::mutex> lk(st.mtxWait);
    // Taken under mtxWait, which BoardWake_All needs to raise nEpoch, so a round that starts after
    // this line shows up as a changed value.
    const uint64_t epoch = st.nEpoch;
    Plat_WaitUntil(lk, st.cvWait, deadline, [&] { return st.nEpoch != epoch || (pred && pred()); });
    lk.unlock();
    return pred && pred();
}

CBoardWaitPoint::CBoardWaitPoint() { m_nWakeId = BoardWake_Add([this] { Signal(); }); }

CBoardWaitPoint::~CBoardWaitPoint() { BoardWake_Remove(m_nWakeId); }

void CBoardWaitPoint::Signal() {
    {
        std::lock_guard<std::mutex> g(m_mtx);
        m_bSignalled = true;
    }
    m_cv.notify_all();
    Plat_ClockNotify();
}

bool CBoardWaitPoint::Wait(int ms) {
    const int64_t deadline = Plat_Clock().MonotonicMs() + (ms > 0 ? ms : 0);
    std::unique_lock<std::mutex> lk(m_mtx);
    const bool signalled = Plat_WaitUntil(lk, m_cv, deadline, [this] { return m_bSignalled; });
    // Uses up the signal, so one that came earlier ends a single Wait; several signals before it
    // count as one.
    m_bSignalled = false;
    return signalled;
}
