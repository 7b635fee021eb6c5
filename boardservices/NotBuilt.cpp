// Board-service entry points that start-up and quit call before they are built.
#include "app/NotBuilt.h"
#include "boardservices/CentralCtrl.h"

int IntegratedMachineCentralCtrlDeviceScan_Start() {
    NOT_BUILT_YET(LOG_COM, "IntegratedMachineCentralCtrlDeviceScan_Start");
    return 0;
}
int IntegratedMachineCentralCtrlDeviceScan_Stop() {
    NOT_BUILT_YET(LOG_COM, "IntegratedMachineCentralCtrlDeviceScan_Stop");
    return 0;
}
unsigned NFCCOM_ProcThread(void*) {
    NOT_BUILT_YET(LOG_COM, "NFCCOM_ProcThread");
    return 1;
}
int StartServiceThread() {
    NOT_BUILT_YET(LOG_COM, "StartServiceThread");
    return -1;
}
int StartCentralCtrlSocketServiceThread() {
    NOT_BUILT_YET(LOG_COM, "StartCentralCtrlSocketServiceThread");
    return -1;
}

int IsImDevExists() { return 0; }
const char* IM_GetFirmwareVersion() {
    NOT_BUILT_YET(LOG_COM, "IM_GetFirmwareVersion");
    return "";
}

// The smart-pen key actions (shortcuts, application buttons, panel, unit and NFC commands).
#include "boardservices/SmartPen.h"
int HID_ProcessSmartPenKeypress(int) {
    NOT_BUILT_YET(LOG_COM, "HID_ProcessSmartPenKeypress");
    return -1;
}
