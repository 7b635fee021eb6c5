#pragma once
// Raising the process priority (the Windows real-time class becomes nice -10).
class IPlatPriority {
public:
    virtual ~IPlatPriority() = default;
    // 0 on success, -1 when refused.
    virtual int RaiseProcessPriority() = 0;
};
IPlatPriority& Plat_Priority();
void Plat_SetPriority(IPlatPriority* p);

class CFakePriority : public IPlatPriority {
public:
    int RaiseProcessPriority() override { ++m_nCalls; return m_nResult; }
    int m_nResult = 0;
    int m_nCalls = 0;
};
