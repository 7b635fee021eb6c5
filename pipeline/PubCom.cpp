/*
 * Defines the shared notification object, whose constructor registers the two test structs so that
 * queued signals can carry them.
 */
#include "pipeline/PubCom.h"

#include "store/Log.h"


PUBComClass g_cPubCom;

PUBComClass::PUBComClass() {
    qRegisterMetaType<TESTPOINTINFO>("TESTPOINTINFO");
    qRegisterMetaType<TESTBUTTONINFO>("TESTBUTTONINFO");
}

void PUBComClass::PostTriggeredToSetconfigAction() {
    DebugLog(LOG_GUI, "PUBComClass::PostTriggeredToSetconfigAction", 3, "in the PostTriggeredToSetconfigAction.");
    emit SignalTriggered();
}
