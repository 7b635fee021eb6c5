// Pipeline entry points that start-up and quit call before the pipeline is built.
#include "app/NotBuilt.h"
#include "pipeline/PipelineSetup.h"
#include "pipeline/PointPipeline.h"
#include "pipeline/PubCom.h"
#include "pipeline/Screens.h"
#include "pipeline/SocketServer.h"

int g_nMainScreenX = 0, g_nMainScreenY = 0;
int g_nSubScreenX = 0, g_nSubScreenY = 0, g_nSubStartX = 0, g_nSubStartY = 0;
PUBComClass g_cPubCom;

int PubInit() { NOT_BUILT_YET(LOG_PUB, "PubInit"); return -1; }
void PubExit() { NOT_BUILT_YET(LOG_PUB, "PubExit"); }
int Pub_StartScan() { NOT_BUILT_YET(LOG_PUB, "Pub_StartScan"); return -1; }
void Pub_StopScan() { NOT_BUILT_YET(LOG_PUB, "Pub_StopScan"); }
void Pub_FreshScreenInfo() { NOT_BUILT_YET(LOG_PUB, "Pub_FreshScreenInfo"); }
double GetFontScaleRatio() { NOT_BUILT_YET(LOG_PUB, "GetFontScaleRatio"); return 1.0; }
void GetScreenInfo() { NOT_BUILT_YET(LOG_PUB, "GetScreenInfo"); }
int Pub_SwitchWorkMode(int mode) { NOT_BUILT_YET(LOG_PUB, "Pub_SwitchWorkMode"); (void)mode; return -1; }
void PUBComClass::ConnectPubComSignals() { NOT_BUILT_YET(LOG_PUB, "PUBComClass::ConnectPubComSignals"); }
void PUBComClass::PostRefreshMenu() { NOT_BUILT_YET(LOG_PUB, "PUBComClass::PostRefreshMenu"); }
void PUBComClass::PostSignalMessageWidget(const QString&, const QString&, int, int) {
    NOT_BUILT_YET(LOG_PUB, "PUBComClass::PostSignalMessageWidget");
}
void PUBComClass::PostSignalHideMessageWidget() { NOT_BUILT_YET(LOG_PUB, "PUBComClass::PostSignalHideMessageWidget"); }
void PUBComClass::PostDoCalibrate(int comNo) {
    NOT_BUILT_YET(LOG_PUB, "PUBComClass::PostDoCalibrate");
    (void)comNo;
}
void Pub_ProcessCursorData(int, CURSORDATA) { NOT_BUILT_YET(LOG_PUB, "Pub_ProcessCursorData"); }
void Pub_PenLeftBoard(int, int, int, int, int, int) { NOT_BUILT_YET(LOG_PUB, "Pub_PenLeftBoard"); }
void Pub_ProcessButtonData(int, int) { NOT_BUILT_YET(LOG_PUB, "Pub_ProcessButtonData"); }
void Pub_ProcessPentrayData(int, int, int) { NOT_BUILT_YET(LOG_PUB, "Pub_ProcessPentrayData"); }
int Pub_BoardConnected(CONNECTINFO, HOTKEYINFO, FREQINFO) { NOT_BUILT_YET(LOG_PUB, "Pub_BoardConnected"); return -1; }
void Pub_BoardDisconnected(int) { NOT_BUILT_YET(LOG_PUB, "Pub_BoardDisconnected"); }
