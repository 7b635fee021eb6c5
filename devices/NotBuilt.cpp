// Device-side entry points that start-up and quit call before the device scan is built.
#include "app/NotBuilt.h"
#include "devices/DeviceRequests.h"
#include "devices/DeviceScan.h"
#include "devices/HidCommands.h"

int otherboardtype = 0;

int DeviceScan_Stop() { NOT_BUILT_YET(LOG_COM, "DeviceScan_Stop"); return 0; }
void Threads_Stop() { NOT_BUILT_YET(LOG_COM, "Threads_Stop"); }
void COM_ResetDevLists() { NOT_BUILT_YET(LOG_COM, "COM_ResetDevLists"); }
int SetPSThreshold_Start(int, int) { NOT_BUILT_YET(LOG_COM, "SetPSThreshold_Start"); return -1; }
int DeviceScan_Start() { NOT_BUILT_YET(LOG_COM, "DeviceScan_Start"); return -1; }
int SmartPenDeviceScan_Start() { NOT_BUILT_YET(LOG_COM, "SmartPenDeviceScan_Start"); return -1; }
int SmartPenDeviceScan_Stop() { NOT_BUILT_YET(LOG_COM, "SmartPenDeviceScan_Stop"); return -1; }
int VXOWireless_GetBoundComNo() { return -1; }
void VXOWireless_DropBinding() { NOT_BUILT_YET(LOG_COM, "VXOWireless_DropBinding"); }
// EM family sub-type from WB handshake byte 14 (EM and EM+IR HID boards).
int EMHID_GetHardwareInfo(const uint8_t*, CONNECTINFO*) { NOT_BUILT_YET(LOG_COM, "EMHID_GetHardwareInfo"); return -1; }
// The device requests keep the pen-status request flag.
void App_SetPenStatusFlag() { NOT_BUILT_YET(LOG_COM, "App_SetPenStatusFlag"); }
void App_ClearPenStatusFlag() { NOT_BUILT_YET(LOG_COM, "App_ClearPenStatusFlag"); }
// Called by the tray menu and its launchers.
int g_nOEMDeviceType = 0;
int g_nNFCDeviceType = 0;
int VXOWireless::GetDongleInfo() { return 0; }
void VXOWireless::StartSet() { NOT_BUILT_YET(LOG_COM, "VXOWireless::StartSet"); }
int DetectNewFlashProtocol_Start(int* pProtocol) {
    NOT_BUILT_YET(LOG_COM, "DetectNewFlashProtocol_Start");
    if (pProtocol) *pProtocol = 0;
    return -1;
}
void BurnBoardInfo_SetDialogOpen() { NOT_BUILT_YET(LOG_COM, "BurnBoardInfo_SetDialogOpen"); }
