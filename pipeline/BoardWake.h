#pragma once
// Read threads and scan loops block on their device or queue until the next
// thing they have to do (a report, a heart beat or release due, the silence
// limit). What they must see at once besides (a stop, a queued request, a
// setting of the whole program) wakes them through here: whoever changes such
// a state calls BoardWake_All() after the change.
#include <condition_variable>
#include <functional>
#include <mutex>

// Registers a waker (it ends its owner's wait, from any thread; it must not
// call BoardWake_*). The id for BoardWake_Remove, > 0.
int BoardWake_Add(std::function<void()> fn);
// Once it returns, the waker is not running and is never called again.
void BoardWake_Remove(int id);
// Runs every waker and ends every BoardWake_Wait.
void BoardWake_All();
// Waits up to ms on the program clock for pred() (checked at the start, at
// every BoardWake_All and at the end); pred()'s last value. A null pred
// waits for the time or the next BoardWake_All.
bool BoardWake_Wait(int ms, const std::function<bool()>& pred);

// One thread's own wake point: Signal() (from the threads that change what
// it waits for) and BoardWake_All end its Wait. A signal that came while it
// did not wait ends the next Wait at once.
class CBoardWaitPoint {
public:
    CBoardWaitPoint();
    ~CBoardWaitPoint();
    CBoardWaitPoint(const CBoardWaitPoint&) = delete;
    CBoardWaitPoint& operator=(const CBoardWaitPoint&) = delete;
    void Signal();
    // Waits up to ms on the program clock; true when a signal ended it.
    bool Wait(int ms);
private:
    std::mutex m_mtx;
    std::condition_variable m_cv;
    bool m_bSignalled = false;
    int m_nWakeId = 0;
};
