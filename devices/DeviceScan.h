#pragma once
// The device scan thread and the board read threads.
// The other-board state: 1 while another maker's HID touch frame is attached.
extern int otherboardtype;
int DeviceScan_Stop();
void Threads_Stop();
void COM_ResetDevLists();
int DeviceScan_Start();
int SmartPenDeviceScan_Start();
int SmartPenDeviceScan_Stop();
// The board bound to the wireless dongle (its comNo, -1 none) and the drop of that binding.
int VXOWireless_GetBoundComNo();
void VXOWireless_DropBinding();
