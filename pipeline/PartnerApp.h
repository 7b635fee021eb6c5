#pragma once
// The pipeline's calls into the partner application bridge: the window
// messages and start of the application (AppBridge.h), the app socket
// (SocketServer.h), shared memory (ShareMemory.h), and the pen and button
// frames declared here (AppFrames.cpp). Frames are queued only while the
// application is connected and COMMON/usesocket is on; 16-bit fields carry
// negative pixels as two's complement, one-byte fields above 255 are clamped.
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
// Forgets the last pen-tray parameter sent as a frame (WinAPP_ResetState calls it).
void AppFrames_Reset();
// The partner pen map ("NorvaXPenRTMap"): whether it exists, and its main pen.
int Pub_PenMapPresent();
void Pub_PenMapSetMainPen(int pen);
