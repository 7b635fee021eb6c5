#pragma once
// A clock for tests that run the program's own threads: time stands still
// until the test's thread (the driver) waits, and then moves only when every
// thread of the program is blocked on the clock with nothing left to do at
// the present time. A read thread that is slow to be scheduled therefore never
// sees a "silence" that the board did not make, and a result does not depend
// on how the machine schedules threads.
//
// How a thread takes part:
//   - its sleeps (IPlatClock::SleepMs) and timed waits (CVirtualClock::WaitUntil
//     on a condition variable, with Notify() after the state change) block on
//     the clock;
//   - a thread started by the program announces itself with Plat_ClockThread()
//     before it starts (the creator) and CPlatClockThreadScope in its body: from
//     then until it ends, the clock moves only while it is blocked. Threads that
//     never announce themselves (Qt's, a socket server's) still wait on the
//     clock, but the clock does not wait for them.
//
// The driver (the thread that called SetDriver, normally the test) moves time
// in RunUntil, SleepMs and WaitUntil: it waits until the program's threads are
// settled (each blocked, each waiter having seen the last change), checks its
// condition, and moves the clock to the next deadline any waiter has (never
// past its own). Every advance wakes every waiter to look again.
#include "platform/Clock.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CVirtualClock : public IPlatClock {
public:
    explicit CVirtualClock(int64_t startMs = 1000000);
    ~CVirtualClock() override;
    CVirtualClock(const CVirtualClock&) = delete;
    CVirtualClock& operator=(const CVirtualClock&) = delete;

    int64_t MonotonicMs() override;
    // The driver runs time forward by ms; any other thread blocks until the
    // clock has reached its deadline.
    void SleepMs(int ms) override;
    CVirtualClock* AsVirtual() override { return this; }

    // Waits on cv (lk held on entry and exit) until pred() or the clock reaches
    // deadlineMs; the value of pred(). The thread that makes pred() true calls
    // Notify() after its change (cv.notify_all() as usual besides).
    bool WaitUntil(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, int64_t deadlineMs,
                   const std::function<bool()>& pred);
    // Something a waiter may be waiting for has changed: every waiter looks again
    // before the clock moves.
    void Notify();

    // The calling thread drives time from now on.
    void SetDriver();
    // Driver: runs time until cond() holds (checked whenever the program is
    // settled) or maxMs of clock time have passed; cond()'s last value.
    bool RunUntil(const std::function<bool()>& cond, int64_t maxMs);
    // Driver: runs time by ms.
    void Advance(int64_t ms) { RunUntil([] { return false; }, ms); }
    // Driver: waits until the program's threads are settled at the present time.
    void Settle();
    // Real milliseconds Settle waits for a thread that does not block on the
    // clock (stuck on a lock or on real I/O) before it gives up (default
    // 10000). Giving up is a failure of the test: the clock cannot promise its
    // order any more. The failure handler is called with the reason, then time
    // moves on so that the test can end.
    void SetSettleLimitMs(int ms);
    // What a Settle that gave up does, for every virtual clock of the process:
    // null (the default) prints the reason on stderr and aborts; test programs
    // install one that fails the running test. The previous handler.
    typedef void (*PFNSETTLEFAILED)(const char* szReason);
    static PFNSETTLEFAILED SetSettleFailedHandler(PFNSETTLEFAILED pfn);
    // Joins th; the calling thread counts as blocked until th has ended.
    void Join(std::thread& th);
    // Threads announced and not yet ended.
    int ThreadCount();

    struct STATE;
    // Used by Plat_ClockThread.
    std::shared_ptr<void> NewThreadToken();

private:
    std::shared_ptr<STATE> m_pState;
};
