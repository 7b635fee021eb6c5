// Board-service entry points that start-up and quit call before they are built.
#include "app/NotBuilt.h"
#include "boardservices/CentralCtrl.h"

unsigned NFCCOM_ProcThread(void*) {
    NOT_BUILT_YET(LOG_COM, "NFCCOM_ProcThread");
    return 1;
}

// The smart-pen key actions (shortcuts, application buttons, panel, unit and NFC commands).
#include "boardservices/SmartPen.h"
int HID_ProcessSmartPenKeypress(int) {
    NOT_BUILT_YET(LOG_COM, "HID_ProcessSmartPenKeypress");
    return -1;
}
