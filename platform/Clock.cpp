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
CRealClock g_cRealClock;
std::atomic<IPlatClock*> g_pPlatClock{&g_cRealClock};
}  // namespace

IPlatClock& Plat_Clock() { return *g_pPlatClock.load(std::memory_order_acquire); }

void Plat_SetClock(IPlatClock* pClock) {
    g_pPlatClock.store(pClock ? pClock : &g_cRealClock, std::memory_order_release);
}
