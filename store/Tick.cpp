#include "store/Tick.h"

#include "platform/Clock.h"

#include <cstdint>
#include <cstdlib>

namespace {
// The clock starts at 1 ms so that 0 can mean "never" in callers' time stamps.
int64_t StartMs() {
    static const int64_t s_nStart = Plat_Clock().MonotonicMs() - 1;
    return s_nStart;
}
}  // namespace

int Pub_GetTickMs() {
    const uint64_t ms = static_cast<uint64_t>(Plat_Clock().MonotonicMs() - StartMs());
    return static_cast<int>(static_cast<uint32_t>(ms));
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
