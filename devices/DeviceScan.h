#pragma once
// The device scan thread and the board read threads.
// The other-board state: 1 while another maker's HID touch frame is attached.
extern int otherboardtype;
int DeviceScan_Stop();
void Threads_Stop();
void COM_ResetDevLists();
