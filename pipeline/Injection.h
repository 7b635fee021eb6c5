#pragma once
// Mouse and multi-touch injection of the main pen and the other pens, on the
// input backend (platform/Input.h): the multi-touch path (touch contacts), the
// library mouse path (the virtual mouse) and the Windows mouse path (XTest).
#include <atomic>

extern std::atomic<int> g_nIsMTOK;   // 0 not tried, 1 ready, 2 failed
extern std::atomic<int> g_nMTSupport;  // 1 exactly when the touch device exists
extern int g_nMTBufferMode;           // pen-switch buffering: 0 on Linux
extern int g_nLeftDown;
extern int g_nMTWorkPenID;
extern int g_nMTPenIDUsed[255];
extern int g_nMTDownFlag[255];
extern int g_nDuplicateDisplay;        // duplicate-display aspect correction (off on Linux)

void InitMT();
int GiveMTPenID(int seq, int comNo, int penID);
int FindMTPenID(int mtPenID);
void ReleaseMTPenID(int seq, int penID);
void MT_MouseDown(int seq, int penID, int x, int y);
void MT_MouseUp(int seq, int penID);
int SimulateMouseDown(int flag, int comNo, int absX, int absY);
int SimulateMouseMove(int comNo, int absX, int absY);
int SimulateMouseUp(int flag, int comNo, int absX, int absY);
int SimulateMouseRight(int flag, int comNo, int absX, int absY);
void SimulateMouseDClick(int flag, int comNo, int absX, int absY);
void SimulateMouseWheel(int delta);
void SimulateMiddleClick(int data);
void SimulateMiddleUp(int data);
void VirtualMouseDown();
// 1 when the multi-touch path applies to a board on a screen at (startX, startY).
int Pub_MTPathActive(int startX, int startY);
void Injection_Reset();
// Sets the pointer (Windows mouse path) at a screen pixel.
void Pub_SetCursorPos(int x, int y);
