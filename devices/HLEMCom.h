#pragma once
// HL EM boards: OEM EM pen boards on a serial port at 57600 or 19200 baud.
//
// Commands, each written as 32 bytes (the command bytes, then zeros):
//   handshake  41 54 52 46 48 0D 0A ("ATRFH\r\n") -> the 5-byte identity answer
//   version    'V' -> '0' 01 (new board) or 'Y' 02 (old board)
//   pen type   'M' -> 'D' then 'U' double / 'f' single, or 'B' then 'Q' double / 'b' single
//   heart beat 'C' -> nothing; sent one byte at a time every 1.5 s
// Each answer is waited for at most 100 ms.
// Records (board to host), taken from the ring of COMDevice::ReadHLCom:
//   57 61 26 6C 24          heart beat
//   F1|F2 st xl xh yl yh    point of pen 1|2; st 81 up (3), 83 down (1), 85 right button (4);
//                           x = xl + xh*128, y = yl + yh*128
#include "devices/COMDevice.h"
#include "pipeline/ConnectPool.h"

int HLEMCOM_Scan(int nPort, const char* szPath, int nPortBase, int nBaud);
int HLEMCOM_HandShake(COMDevice* pCom, CONNECTINFO* pCi);
int HLEMCOM_GetVer(COMDevice* pCom, unsigned char* pOut2);
int HLEMCOM_GetPenType(COMDevice* pCom, unsigned char* pOut2);
int HLEMCOM_SendActiveHB(COMDevice* pCom);
int HLEMCOM_SetDefaultBoardInfo(const CONNECTINFO* pCi, HOTKEYINFO* pHot);
// 10 heart beat; 3, 1 or 4 the pen type handed on; 0 otherwise.
int HLEMCOM_PressXYPos(int comNo, const unsigned char* pRec, int nLen, const FREQINFO* pFreq);
unsigned HLEMCOM_ThreadFn(void* pArg);
