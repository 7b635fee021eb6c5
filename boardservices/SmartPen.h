#pragma once
// The smart-pen receiver's commands: the connection with its handshake, the
// heart-beat answer and the work-mode switch (report layout in
// boardservices/SmartPenScan.h), and the key actions.
#include "devices/VXOHid.h"

// Refreshes the device lists, and when the receiver is there and no read
// thread runs, opens it, shakes hands and starts its read thread.
// -1 no receiver; 0 the read thread runs or was started now; 1 the open, the
// handshake or the thread start failed.
int HID_SmartPen_Scan();
// Sends the handshake (08 AA C1 11) with nLen bytes and reads up to five
// reports for its answer (07 AA C1). 0 good; 1 no device, nLen below 1, a
// failed write or read, or no answer in five reports.
int HID_SmartPenHandShake(HIDDevice* pDev, int nLen);
// The heart-beat answer 08 AA FF D1: 0, or 1 for no device or a failed write.
int HID_SmartPen_SendCmd(HIDDevice* pDev);
// The work mode 08 AA C5 22: 0, or 1 for no device or a failed write.
int HID_SmartPen_SwitchWorkMode(HIDDevice* pDev);
// Lists the receiver's path in the receivers' device table (when present).
void HID_ScanSmartPenToList();
// The action of key nKey, by the SMARTPEN settings.
int HID_ProcessSmartPenKeypress(int nKey);
