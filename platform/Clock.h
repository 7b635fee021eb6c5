#pragma once
// Monotonic millisecond clock and sleep. The program's millisecond clock and
// every time-out are built on it; tests install a fake to step time by hand.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CVirtualClock;

class IPlatClock {
public:
    virtual ~IPlatClock() = default;
    // Milliseconds since an arbitrary start; never goes backwards.
    virtual int64_t MonotonicMs() = 0;
    virtual void SleepMs(int ms) = 0;
    // The test clock that orders the program's threads (VirtualClock.h), or null.
    virtual CVirtualClock* AsVirtual() { return nullptr; }
};

// The clock in use: the real one unless a test installed another.
IPlatClock& Plat_Clock();
// Installs a clock (nullptr restores the real one). The caller keeps ownership.
void Plat_SetClock(IPlatClock* pClock);
// Counts the clocks installed so far: a reading of the clock taken between two
// equal counts belongs to the clock of that count (the program's tick follows
// a new clock on from where the last one left it).
uint64_t Plat_ClockGeneration();

// A thread about to be started announces itself to a virtual clock (null
// token on any other clock); the new thread holds the token in a scope for
// its whole life, so the clock waits for it while it runs.
std::shared_ptr<void> Plat_ClockThread();
class CPlatClockThreadScope {
public:
    explicit CPlatClockThreadScope(std::shared_ptr<void> token);
    ~CPlatClockThreadScope();
    CPlatClockThreadScope(const CPlatClockThreadScope&) = delete;
    CPlatClockThreadScope& operator=(const CPlatClockThreadScope&) = delete;
private:
    std::shared_ptr<void> m_pToken;
};
// Joins a thread (a thread of the program joining another that waits on a
// virtual clock must not hold that clock still).
void Plat_JoinThread(std::thread& th);
// A thread changed what another waits for (after its cv.notify_*): waiters on
// a virtual clock look again before it moves. Nothing on any other clock.
void Plat_ClockNotify();

// Waits on cv (lk held on entry and exit) until pred() or the program clock
// reaches deadlineMs; pred()'s value. On a virtual clock through its
// WaitUntil; else a real wait, after which a clock that stood still (a test's
// fake clock) is moved on by the time left. Whoever makes pred() true notifies
// cv and then calls Plat_ClockNotify().
bool Plat_WaitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, int64_t deadlineMs,
                    const std::function<bool()>& pred);

// A stretch of a thread that must never wait: the pipeline's turn, which
// every board's output waits for. A sleep or a blocking send made inside one
// (Plat_CheckMayWait at the waiting call) is counted and handed to the
// installed handler; the test programs install one that fails the test.
class CPlatNoWaitScope {
public:
    CPlatNoWaitScope();
    ~CPlatNoWaitScope();
    CPlatNoWaitScope(const CPlatNoWaitScope&) = delete;
    CPlatNoWaitScope& operator=(const CPlatNoWaitScope&) = delete;
};
// 1 while this thread is inside a no-wait stretch.
int Plat_InNoWaitScope();
// Called by each call that may wait (what: its name); reports it when this
// thread is inside a no-wait stretch.
void Plat_CheckMayWait(const char* what);
// Waits made inside a no-wait stretch so far, all threads.
long Plat_NoWaitFaults();
typedef void (*PLATWAITFAULTFN)(const char* what);
// The handler told of every such wait (nullptr: counted only); the one before.
PLATWAITFAULTFN Plat_SetWaitFaultHandler(PLATWAITFAULTFN fn);

// A clock that only moves when told; SleepMs advances it.
class CFakeClock : public IPlatClock {
public:
    explicit CFakeClock(int64_t startMs = 0) : m_nNowMs(startMs) {}
    int64_t MonotonicMs() override { return m_nNowMs.load(); }
    void SleepMs(int ms) override { if (ms > 0) m_nNowMs += ms; }
    void Advance(int64_t ms) { m_nNowMs += ms; }
    void Set(int64_t ms) { m_nNowMs = ms; }
private:
    std::atomic<int64_t> m_nNowMs;
};
