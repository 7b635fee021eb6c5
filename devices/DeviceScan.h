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
// The wireless dongle manager: 1 when a dongle is known; the dongle set-up
// mode (stops connecting, closes the boards, lists the nodes).
namespace VXOWireless {
int GetDongleInfo();
void StartSet();
}
// The burn protocol the single HID board speaks (0 old HID flash, 1 FW, 2 FU):
// 0 when it answered, else not 0.
int DetectNewFlashProtocol_Start(int* pProtocol);
// The flag that makes the scans follow the single-board burn rules.
void BurnBoardInfo_SetDialogOpen();
// The OEM frame kind (1: an OEM frame without calibration) and the NFC device
// kind found by the EM serial scan (1 reader, 2 reader with projector control).
extern int g_nOEMDeviceType;
extern int g_nNFCDeviceType;
