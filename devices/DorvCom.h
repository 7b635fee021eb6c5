#pragma once
// Dorv EM boards: 19200 baud, a challenge handshake and scrambled records.
//
// Handshake: FF c L1^c L2^c L3^c L4^c 00 (L = the Dorv identity letters);
// the answer's 5 bytes XOR c are the model name ("RK412", "RK436", "RK458",
// "RK471", "RK483", "RK497"). It is waited for at most 100 ms.
// Record (5 bytes, each XOR c):
//   [0] status: 81 up (3), 83 down (1), 85 right button (4), 87 second button (5), other 80..90: 0
//   [1] x low 7 bits  [2] x high 7 bits  [3] y low 7 bits  [4] y high 7 bits (bit 7 clear)
//   "IDLE " is the heart beat.
// A status byte outside 80..90 means the stream slipped: one byte is dropped
// and the next one is tried as a status byte.
// The board's challenge byte is kept in nPara1 of its CONNECTINFO.
#include "devices/COMDevice.h"
#include "pipeline/ConnectPool.h"

int EMCOM_DorvScan(int nPort, const char* szPath, int nPortBase);
int EMCOM_DorvHandShake(COMDevice* pCom, CONNECTINFO* pCi);
unsigned EMCOM_DorvThreadFn(void* pArg);
// The pen type handed on (0, 1, 3, 4, 5), -1 for a record with a high bit set in bytes 1-4.
int EMCOM_DorvPressXYPos(int comNo, const unsigned char* pRec);
