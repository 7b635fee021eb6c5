#pragma once
// Monotonic millisecond clock and sleep. The program's millisecond clock and
// every time-out are built on it; tests install a fake to step time by hand.
#include <atomic>
#include <cstdint>

class IPlatClock {
public:
    virtual ~IPlatClock() = default;
    // Milliseconds since an arbitrary start; never goes backwards.
    virtual int64_t MonotonicMs() = 0;
    virtual void SleepMs(int ms) = 0;
};

// The clock in use: the real one unless a test installed another.
IPlatClock& Plat_Clock();
// Installs a clock (nullptr restores the real one). The caller keeps ownership.
void Plat_SetClock(IPlatClock* pClock);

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
