/*
 * Hands out the current clock through one atomic pointer and counts each installation. Apart from
 * that, a per-thread depth marks stretches that must not wait. A wait announced inside one is
 * counted for the whole process and passed to the handler, if set.
 */
#include "platform/Clock.h"

#include <chrono>
#include <thread>

namespace {
class CRealClock : public IPlatClock {
public:
    int64_t MonotonicMs() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    void SleepMs(int ms) override {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};
// The real clock is never destroyed: threads and destructors of other static
// objects may still log (and so read the clock) while the process exits.
union REALCLOCKHOLDER {
    // A union does not destroy its members by itself, so the empty destructor leaves c usable
    // during exit.
    CRealClock c;
    REALCLOCKHOLDER() : c() {}
    ~REALCLOCKHOLDER() {}
};
REALCLOCKHOLDER g_uRealClock;
CRealClock& g_cRealClock = g_uRealClock.c;
std::atomic<IPlatClock*> g_pPlatClock{&g_uRealClock.c};
std::atomic<uint64_t> g_nPlatClockGeneration{0};
}  // namespace

IPlatClock& Plat_Clock() { return *g_pPlatClock.load(std::memory_order_acquire); }

void Plat_SetClock(IPlatClock* pClock) {
    // The pointer goes first: whoever reads the raised count also sees this clock or a later one.
    g_pPlatClock.store(pClock ? pClock : &g_cRealClock, std::memory_order_release);
    g_nPlatClockGeneration.fetch_add(1, std::memory_order_acq_rel);
}

uint64_t Plat_ClockGeneration() { return g_nPlatClockGeneration.load(std::memory_order_acquire); }

namespace {
thread_local int t_nNoWaitDepth = 0;
std::atomic<long> g_nNoWaitFaults{0};
std::atomic<PLATWAITFAULTFN> g_pfnWaitFault{nullptr};
}  // namespace

// Scopes may nest; the stretch ends when the outermost one brings the depth back to 0.
CPlatNoWaitScope::CPlatNoWaitScope() { ++t_nNoWaitDepth; }
CPlatNoWaitScope::~CPlatNoWaitScope() { --t_nNoWaitDepth; }

int Plat_InNoWaitScope() { return t_nNoWaitDepth > 0 ? 1 : 0; }

void Plat_CheckMayWait(const char* what) {
    if (t_nNoWaitDepth <= 0) return;
    ++g_nNoWaitFaults;
    if (PLATWAITFAULTFN fn = g_pfnWaitFault.load()) fn(what ? what : "?");
}

long Plat_NoWaitFaults() { return g_nNoWaitFaults.load(); }

PLATWAITFAULTFN Plat_SetWaitFaultHandler(PLATWAITFAULTFN fn) { return g_pfnWaitFault.exchange(fn); }
