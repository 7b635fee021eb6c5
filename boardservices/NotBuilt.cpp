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

// The unit's command exchange (the central-control unit is not built yet).
int SendCtrlCmdToIntegratedMachine_Start(unsigned char, unsigned char, unsigned char*) {
    NOT_BUILT_YET(LOG_COM, "SendCtrlCmdToIntegratedMachine_Start");
    return 1;
}
