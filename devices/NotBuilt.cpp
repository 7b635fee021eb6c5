// Device-side entry points that start-up and quit call before the device scan is built.
#include "app/NotBuilt.h"
#include "devices/DeviceScan.h"

int otherboardtype = 0;

int DeviceScan_Stop() { NOT_BUILT_YET(LOG_COM, "DeviceScan_Stop"); return 0; }
void Threads_Stop() { NOT_BUILT_YET(LOG_COM, "Threads_Stop"); }
void COM_ResetDevLists() { NOT_BUILT_YET(LOG_COM, "COM_ResetDevLists"); }
// The WB handshake (HID board commands) keeps the support mode.
#include "devices/WbHandshake.h"
int HID_GetWbSupportMode() { NOT_BUILT_YET(LOG_COM, "HID_GetWbSupportMode"); return 0; }
// The device requests keep the pen-status request flag.
#include "devices/DeviceRequests.h"
void App_SetPenStatusFlag() { NOT_BUILT_YET(LOG_COM, "App_SetPenStatusFlag"); }
void App_ClearPenStatusFlag() { NOT_BUILT_YET(LOG_COM, "App_ClearPenStatusFlag"); }
