#include "store/Tick.h"

#include "platform/Clock.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace {
// The tick is the installed clock's time less an origin. It starts at 1 ms, so
// that 0 can mean "never" in callers' time stamps, and a newly installed clock
// (tests install fakes) takes it on from the last tick seen: the tick never
// jumps, whichever clock was read first in the process and in whatever order
// the clocks come.
std::mutex g_mtxTickOrigin;
std::atomic<uint64_t> g_nTickGeneration{UINT64_MAX};  // the clock the origin belongs to
std::atomic<int64_t> g_nTickOriginMs{0};
std::atomic<int64_t> g_nLastTickMs{0};
}  // namespace

int Pub_GetTickMs() {
    for (;;) {
        const uint64_t gen = Plat_ClockGeneration();
        const int64_t now = Plat_Clock().MonotonicMs();
        if (Plat_ClockGeneration() != gen) continue;  // a clock was installed meanwhile
        if (g_nTickGeneration.load(std::memory_order_acquire) != gen) {
            std::lock_guard<std::mutex> g(g_mtxTickOrigin);
            if (g_nTickGeneration.load() != gen) {
                const bool first = g_nTickGeneration.load() == UINT64_MAX;
                g_nTickOriginMs.store(now - (first ? 1 : g_nLastTickMs.load()));
                g_nTickGeneration.store(gen, std::memory_order_release);
            }
        }
        const int64_t tick = now - g_nTickOriginMs.load();
        g_nLastTickMs.store(tick, std::memory_order_relaxed);
        return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(tick)));
    }
}

int Pub_TickDiff(int later, int earlier) {
    return static_cast<int>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
}

void Pub_Sleep(int ms) {
    Plat_CheckMayWait("Pub_Sleep");
    Plat_Clock().SleepMs(ms);
}

int Pub_GetRandom() {
    // Seeded from the clock at every call, as the system does; rand_r keeps it thread-safe.
    unsigned seed = static_cast<unsigned>(Pub_GetTickMs());
    return rand_r(&seed);
}
