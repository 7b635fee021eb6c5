// Calls of the pipeline into parts of subsystem 2 that are not built yet
// (the partner application bridge, the app socket server, shared memory, TUIO).
#include "app/NotBuilt.h"
#include "pipeline/PartnerApp.h"
#include "pipeline/SocketServer.h"
#include "pipeline/TuioBridge.h"

int g_nAppRunning = 0;

int StartSocketThread() { NOT_BUILT_YET(LOG_PUB, "StartSocketThread"); return -1; }
void EndSocketThread() { NOT_BUILT_YET(LOG_PUB, "EndSocketThread"); }
int TUIO_StartServer(const char*, int) { NOT_BUILT_YET(LOG_PUB, "TUIO_StartServer"); return -1; }
int TUIO_StopServer() { NOT_BUILT_YET(LOG_PUB, "TUIO_StopServer"); return -1; }

int IsAppRuning() { return g_nAppRunning; }
int APP_SendPenSignal(int, CURSORDATA) { NOT_BUILT_YET(LOG_PUB, "APP_SendPenSignal"); return -1; }
void APP_SendButtonToApp(int, int, int, int, int, int, int, int) { NOT_BUILT_YET(LOG_PUB, "APP_SendButtonToApp"); }
void APP_SendSoftButtonToApp(int, int, int, int, int, int, int, int, int, int) {
    NOT_BUILT_YET(LOG_PUB, "APP_SendSoftButtonToApp");
}
void APP_EnterSpecialStatus(int, int, int) { NOT_BUILT_YET(LOG_PUB, "APP_EnterSpecialStatus"); }
void APP_SwitchToPen(int, int, int) { NOT_BUILT_YET(LOG_PUB, "APP_SwitchToPen"); }
void APP_Start(int, int, int) { NOT_BUILT_YET(LOG_PUB, "APP_Start"); }
void WinApp_ConnectedChanged(int) { NOT_BUILT_YET(LOG_PUB, "WinApp_ConnectedChanged"); }
void WinAPP_SwitchToPen_MT(int, int, int, int) { NOT_BUILT_YET(LOG_PUB, "WinAPP_SwitchToPen_MT"); }
void WinAPP_PostMainPenMsg(int, int, int, int) { NOT_BUILT_YET(LOG_PUB, "WinAPP_PostMainPenMsg"); }
void WinAPP_SendWinMessage1595(int, int) { NOT_BUILT_YET(LOG_PUB, "WinAPP_SendWinMessage1595"); }
void Dunmar_SetPenNoSignal(int, int, int, int, int, int) { NOT_BUILT_YET(LOG_PUB, "Dunmar_SetPenNoSignal"); }
void ProcessStylusPenAndEraser(const unsigned char*, int) { NOT_BUILT_YET(LOG_PUB, "ProcessStylusPenAndEraser"); }
int Pub_PenMapPresent() { return 0; }
void Pub_PenMapSetMainPen(int) { NOT_BUILT_YET(LOG_PUB, "Pub_PenMapSetMainPen"); }
int CreateShareMemory() { NOT_BUILT_YET(LOG_PUB, "CreateShareMemory"); return -1; }
void ReleaseShareMemory() { NOT_BUILT_YET(LOG_PUB, "ReleaseShareMemory"); }
int InitCommBoardInfoSharedMemory() { NOT_BUILT_YET(LOG_PUB, "InitCommBoardInfoSharedMemory"); return -1; }
void DeinitCommBoardInfoSharedMemory() { NOT_BUILT_YET(LOG_PUB, "DeinitCommBoardInfoSharedMemory"); }
