#include "platform/Priority.h"

#include <atomic>
#include <sys/resource.h>

namespace {
class CRealPriority : public IPlatPriority {
public:
    int RaiseProcessPriority() override { return setpriority(PRIO_PROCESS, 0, -10) == 0 ? 0 : -1; }
};
CRealPriority g_cRealPriority;
std::atomic<IPlatPriority*> g_pPriority{&g_cRealPriority};
}  // namespace

IPlatPriority& Plat_Priority() { return *g_pPriority.load(); }
void Plat_SetPriority(IPlatPriority* p) { g_pPriority.store(p ? p : &g_cRealPriority); }
