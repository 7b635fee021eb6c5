#pragma once
// The pipeline's calls into the partner application bridge: the window
// messages and start of the application (AppBridge.h), the app socket
// (SocketServer.h), shared memory (ShareMemory.h), and the pen and button
// frames declared here.
#include "pipeline/AppBridge.h"
#include "pipeline/CursorData.h"
#include "pipeline/ShareMemory.h"
#include "pipeline/SocketServer.h"

int APP_SendPenSignal(int comNo, CURSORDATA data);
void APP_SendButtonToApp(int comNo, int penID, int penType, int solutionID, int keyNo, int posFlag, int pixX,
                         int pixY);
void APP_SendSoftButtonToApp(int comNo, int penID, int penType, int solutionID, int keyNo, int posFlag, int pixX,
                             int pixY, int width, int height);
void APP_EnterSpecialStatus(int seq, int status, int parm);
void APP_SwitchToPen(int seq, int absX, int absY);
void WinAPP_PostMainPenMsg(int mtPenID, int event, int x, int y);
void WinAPP_SendWinMessage1595(int wParam, int lParam);
void Dunmar_SetPenNoSignal(int comNo, int penID, int state, int penType, int x, int y);
// The partner pen map ("NorvaXPenRTMap"): whether it exists, and its main pen.
int Pub_PenMapPresent();
void Pub_PenMapSetMainPen(int pen);
