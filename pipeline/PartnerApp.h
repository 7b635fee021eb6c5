#pragma once
// The pipeline's calls into the partner application bridge (window messages,
// pen and button frames, the app socket, shared memory).
#include <atomic>

#include "pipeline/CursorData.h"

extern std::atomic<int> g_nAppRunning;  // 1 while the partner application is registered or connected
int IsAppRuning();
int APP_SendPenSignal(int comNo, CURSORDATA data);
void APP_SendButtonToApp(int comNo, int penID, int penType, int solutionID, int keyNo, int posFlag, int pixX,
                         int pixY);
void APP_SendSoftButtonToApp(int comNo, int penID, int penType, int solutionID, int keyNo, int posFlag, int pixX,
                             int pixY, int width, int height);
void APP_EnterSpecialStatus(int seq, int status, int parm);
void APP_SwitchToPen(int seq, int absX, int absY);
void APP_Start(int flag, int solutionID, int keyNo);
void WinApp_ConnectedChanged(int connected);
void WinAPP_SwitchToPen_MT(int seq, int mtPenID, int x, int y);
void WinAPP_PostMainPenMsg(int mtPenID, int event, int x, int y);
void WinAPP_SendWinMessage1595(int wParam, int lParam);
void Dunmar_SetPenNoSignal(int comNo, int penID, int state, int penType, int x, int y);
// A 12-byte stylus record for the app socket (0 queued, -1 no record, -2 no client).
int ProcessStylusPenAndEraser(const unsigned char* pRecord);
// The partner pen map ("NorvaXPenRTMap"): whether it exists, and its main pen.
int Pub_PenMapPresent();
void Pub_PenMapSetMainPen(int pen);
int CreateShareMemory();
void ReleaseShareMemory();
int InitCommBoardInfoSharedMemory();
void DeinitCommBoardInfoSharedMemory();
