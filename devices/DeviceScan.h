#pragma once
#include <atomic>
// The device scan thread and the board read threads.
//
// One thread finds and connects boards: every scan period (8000 ms) it runs
// one cycle over the transports in a fixed order (last connection first,
// LAN, special serial port, control panel, integrated machine's EM board,
// /dev/ttyS ports, USB interrupt device, HID boards, another maker's HID
// frame, OEM frames, serial ports). Most steps run only while the pool has
// room for another board.
#include <atomic>

// The other-board state: 1 while another maker's HID touch frame is attached.
extern int otherboardtype;
// 0 stopped, 1 running, 2 stop requested.
extern std::atomic<int> g_com_nDeviceScanStatus;
// Milliseconds between two scan cycles (8000; tests shorten it).
extern std::atomic<int> g_nDeviceScanPeriodMs;
// Scan cycles begun since start (statistics and tests).
extern std::atomic<int> g_nDeviceScanCycles;
// COM numbers of the valid board ports, -1 empty.
extern int g_com_nValidWBCom[8];

int DeviceScan_Start();
int DeviceScan_Stop();
unsigned DeviceScan(void* pArg);
// One scan cycle (the thread runs it every period).
void DeviceScan_Cycle();
void Threads_Stop();
void COM_ResetDevLists();
// 1 when the pool holds as many boards as may be connected.
int DeviceScan_PoolFull();
// 1 while the scan thread is in a cycle (it may be opening board ports).
int DeviceScan_InCycle();
void DevicePreConnScan();
int HIDDEV_Scan();
int HIDOTHERDEV_Scan();
// The remembered last connection (CONNECTION section).
void DeviceScan_Remember(int boardType, int connType, int port, int baud);
// The LAN board behind its serial-to-Ethernet module (devices/LanCom.h).
int LANDEV_Scan();
// The family scans of the other serial, USB and OEM transports.
int SpecialCOMDEV_Scan();
// The control panel's serial scan (boardservices/ControlPanel.h), run in
// every cycle while a screen type is set; the board services register it at
// start-up (BoardServices_Install). Unset, the cycle leaves the panel out.
typedef int (*DEVSCANFN)();
void DeviceScan_SetPanelScan(DEVSCANFN pfnPanelScan);
int WBCOMDEV_Scan();
int TTYSDEV_Scan();
int USBDEV_Scan();
int OEMDEV_Scan();
int COMDEV_Scan();

// The smart-pen scan is boardservices/SmartPenScan.h; the wireless dongle's
// binding devices/VXOWireless.h.
// The device scan's run state: 0 stopped, 1 running, 2 stop requested.
// Every family scan and handshake gives up when it sees 2.
extern std::atomic<int> g_com_nDeviceScanStatus;
// The wireless dongle manager is g_cWireless (devices/VXOWireless.h).
// The burn protocol the single HID board speaks (0 old HID flash, 1 FW, 2 FU):
// 0 when it answered, else not 0.
int DetectNewFlashProtocol_Start(int* pProtocol);
// The flag that makes the scans follow the single-board burn rules.
void BurnBoardInfo_SetDialogOpen();
// The kind of the last OEM frame scanned (1: an OEM frame without
// calibration; devices/OemHid.h). The NFC device kind found by the EM serial
// scan is g_nNFCDeviceType (devices/EMCom.h).
extern std::atomic<int> g_nOEMDeviceType;
