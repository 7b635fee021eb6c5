#include "store/Tick.h"

#include "platform/Clock.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace {
// The tick is the installed clock's time less an origin. It starts at 1 ms, so
// that 0 can mean "never" in callers' time stamps. A newly installed clock
// (tests install fakes) keeps the origin while the tick it gives does not go
// back (nor on by more than a day), so time that passed on a clock of the same
// time base before the tick was read still counts; another clock takes the
// tick on from the last tick seen instead: whichever clock was read first in the
// process and in whatever order the clocks come, the tick never goes back and
// never to 0 or below.
// A clock that would move the tick on by more than a day is on another time
// base: the tick goes on from the last tick instead.
constexpr int64_t kTickMaxGapMs = INT64_C(24) * 3600 * 1000;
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
                if (first) g_nTickOriginMs.store(now - 1);
                else {
                    const int64_t last = std::max<int64_t>(g_nLastTickMs.load(), 1);
                    const int64_t gap = now - g_nTickOriginMs.load() - last;
                    if (gap < 0 || gap > kTickMaxGapMs) g_nTickOriginMs.store(now - last);
                }
                g_nTickGeneration.store(gen, std::memory_order_release);
            }
        }
        const int64_t tick = now - g_nTickOriginMs.load();
        g_nLastTickMs.store(tick, std::memory_order_relaxed);
        return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(tick)));
    }
}

void Pub_RestartTickForTest(int tickMs) {
    std::lock_guard<std::mutex> g(g_mtxTickOrigin);
    const uint64_t gen = Plat_ClockGeneration();
    const int64_t t = std::max(tickMs, 1);
    g_nTickOriginMs.store(Plat_Clock().MonotonicMs() - t);
    g_nLastTickMs.store(t);
    g_nTickGeneration.store(gen, std::memory_order_release);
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
