#pragma once
#include <atomic>

// Raising the process priority (the Windows real-time class becomes nice -10).
class IPlatPriority {
public:
    virtual ~IPlatPriority() = default;
    // 0 on success, -1 when refused.
    virtual int RaiseProcessPriority() = 0;
    // The calling thread becomes time-critical (SCHED_FIFO when the
    // RLIMIT_RTPRIO allows it): 0 on success, -1 when refused.
    virtual int RaiseThreadPriority() = 0;
};
IPlatPriority& Plat_Priority();
void Plat_SetPriority(IPlatPriority* p);

class CFakePriority : public IPlatPriority {
public:
    int RaiseProcessPriority() override { ++m_nCalls; return m_nResult; }
    int RaiseThreadPriority() override { ++m_nThreadCalls; return m_nThreadResult; }
    int m_nResult = 0;
    int m_nCalls = 0;
    std::atomic<int> m_nThreadResult{0};
    std::atomic<int> m_nThreadCalls{0};
};
