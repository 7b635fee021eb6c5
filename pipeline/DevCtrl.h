#pragma once
// The device control block: request entries shared by GUI windows, the
// partner-app bridge and the device threads, -1 when idle. The requester
// stores the value; the thread that owns the device serves it between two
// reports and sets the entry back to -1.
#include <atomic>

#define DEVCTRL_SIZE 32
#define DEVCTRL_PENSTATUS 11   // IR HID pen status: 0 or 1 to send
extern std::atomic<int> g_anDevCtrl[DEVCTRL_SIZE];
void DevCtrl_Reset();
// Pen-status switch of the IR HID boards: ask for status 1 or 0.
void App_SetPenStatusFlag();
void App_ClearPenStatusFlag();
