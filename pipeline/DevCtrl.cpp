/*
 * Holds the device request table, which starts out as -1 throughout because 0 is itself a valid
 * pen-status request. Both pen-status functions store the request first and then wake the boards,
 * so a woken thread can find it.
 */
#include "pipeline/DevCtrl.h"

#include "pipeline/BoardWake.h"

std::atomic<int> g_anDevCtrl[DEVCTRL_SIZE];

namespace {
struct CInit {
    CInit() { DevCtrl_Reset(); }
} s_init;
}  // namespace

void DevCtrl_Reset() {
    for (auto& e : g_anDevCtrl) e = -1;
}
void App_SetPenStatusFlag() {
    g_anDevCtrl[DEVCTRL_PENSTATUS] = 1;
    BoardWake_All();
}
void App_ClearPenStatusFlag() {
    g_anDevCtrl[DEVCTRL_PENSTATUS] = 0;
    BoardWake_All();
}
