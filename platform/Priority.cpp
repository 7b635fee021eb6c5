/*
 * Raises process or thread priority through system calls, behind a pointer that can be swapped for
 * another implementation. That pointer starts at the real object and is never null, so
 * Plat_Priority dereferences it without a check.
 */
#include "platform/Priority.h"

#include <atomic>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

namespace {
class CRealPriority : public IPlatPriority {
public:
    int RaiseProcessPriority() override { return setpriority(PRIO_PROCESS, 0, -10) == 0 ? 0 : -1; }
    int RaiseThreadPriority() override {
        // The highest real-time priority the limit grants; none granted means refused.
        rlimit rl{};
        if (getrlimit(RLIMIT_RTPRIO, &rl) != 0 || rl.rlim_cur == 0) return -1;
        const int maxPrio = sched_get_priority_max(SCHED_FIFO);
        sched_param sp{};
        // RLIM_INFINITY is tested before the cast to long, which could turn it negative. A limit
        // of 50 gives priority 50; a limit above maxPrio gives maxPrio.
        sp.sched_priority = rl.rlim_cur == RLIM_INFINITY || static_cast<long>(rl.rlim_cur) > maxPrio
                                ? maxPrio
                                : static_cast<int>(rl.rlim_cur);
        return pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0 ? 0 : -1;
    }
};
CRealPriority g_cRealPriority;
std::atomic<IPlatPriority*> g_pPriority{&g_cRealPriority};
}  // namespace

IPlatPriority& Plat_Priority() { return *g_pPriority.load(); }
void Plat_SetPriority(IPlatPriority* p) { g_pPriority.store(p ? p : &g_cRealPriority); }
