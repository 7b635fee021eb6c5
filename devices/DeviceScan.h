#pragma once
#include <atomic>
// The device scan thread and the board read threads.
// The other-board state: 1 while another maker's HID touch frame is attached.
extern int otherboardtype;
int DeviceScan_Stop();
void Threads_Stop();
void COM_ResetDevLists();
// The device scan's run state: 0 stopped, 1 running, 2 stop requested.
// Every family scan and handshake gives up when it sees 2.
extern std::atomic<int> g_com_nDeviceScanStatus;
