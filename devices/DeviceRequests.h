#pragma once
// Requests from the GUI to the device threads.
#include <atomic>

// Pen-sensor threshold of EM boards: refuses values outside 300..3000 (-1);
// a value equal to the one held returns at once; a new one is kept (then a
// pause of 1 s), and with nApply 1 every connected board of type 2 gets a
// request to be sent it. 0 accepted.
int SetPSThreshold_Start(int nThreshold, int nApply);
// The threshold held (400 at start).
extern std::atomic<int> g_nPSThreshold;
// IR response rate (0..254) and equable rate (0..100): a request for every
// board's read thread, which sends both to its board (IR boards only). 0
// stored, 1 refused (nothing stored).
int SetIRParamRate_Start(int nResponse, int nEquable);

// The device control block: request entries shared by GUI windows and device
// threads, -1 when idle. The requester stores the value; the thread that owns
// the device serves it between two reports and sets the entry back to -1.
#define DEVCTRL_SIZE 32
#define DEVCTRL_PENSTATUS 11   // IR HID pen status: 0 or 1 to send
extern std::atomic<int> g_anDevCtrl[DEVCTRL_SIZE];
void DevCtrl_Reset();
// Pen-status switch of the IR HID boards: ask for status 1 or 0.
void App_SetPenStatusFlag();
void App_ClearPenStatusFlag();
