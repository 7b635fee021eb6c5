#pragma once
// IR touch frames on serial ports (57600 baud on their own port).
//
// Commands, written one byte at a time with 25 ms before and after each byte:
//   Stop 15 -> FF 15|D5 20       GetVer FF 17 00 00 -> FF 17 d d d d | FF D7 v v v v v v
//   Detect 10 -> FF 10|D0 20 xh xl yh yl      Start FF 16 00 00 -> FF 16|D6 20
//   rates (one 4-byte write): 18 v 00 v+18 -> FF D8 v;  19 v 00 v+19 -> FF D9 v
// Answers are 8-byte packets, polled every 25 ms.
//
// 16-byte point packet:
//   [0] FF  [1] kind: 7F point, 7A absolute point, 80 no touch, 9F keys/pen tray
//   [2] weight xB  [3,4] xA = b3*128+b4  [5] weight xA  [6,7] xB
//   [8] weight yB  [9,10] yA  [11] weight yA  [12,13] yB (9F: key bits, tray bits)
//   [14] sum of bytes 0-13  [15] unused
//   x = (w_xB*xB + w_xA*xA) / (w_xB + w_xA), y likewise; both weights 0: not a packet.
// 8-byte point packet:
//   [0] FF  [1] mode<<4 | x bits 7-8 <<2 | y bits 7-8  [2] x low  [3,4] L1 L2
//   [5] y low  [6,7] M1 M2 (mode F: key bits, tray bits); [2] = [5] = 80: no touch
// The stream resynchronises: a packet whose lead is not FF, or whose
// checksum fails, costs one byte and the next byte is tried as a lead.
#include "devices/COMDevice.h"
#include "pipeline/ConnectPool.h"

#include <atomic>

// Detect counts of the last IR handshake (scale of absolute points).
extern std::atomic<int> g_nIRDetectXCount;
extern std::atomic<int> g_nIRDetectYCount;
// Rate requests per pool slot (-1 none): response rate, equable rate.
extern std::atomic<int> g_anIRResponseRateReq[MAX_BOARD_NUM];
extern std::atomic<int> g_anIREquableRateReq[MAX_BOARD_NUM];

int IRCOM_Scan(int nPort, const char* szPath, int nConnKind, int nPortBase, int nInnerId);
int IRCOM_HandShake(COMDevice* pCom, CONNECTINFO* pCi, int nPktSize, int nConnKind, int nInnerId);
int IRCOM_Stop(COMDevice* pCom, int nPktSize, int nConnKind, int nInnerId);
int IRCOM_GetVer(COMDevice* pCom, CONNECTINFO* pCi, int nPktSize, int nConnKind, int nInnerId);
int IRCOM_Detect(COMDevice* pCom, int nPktSize, int nConnKind, int nInnerId);
int IRCOM_Start(COMDevice* pCom, int nPktSize, int nConnKind, int nInnerId);
int IRCOM_SetParamRate(COMDevice* pCom, int nMode, int nValue);
void IRCOM_SendCmd(COMDevice* pCom, const unsigned char* pCmd, int n);
// 1 point, 8 absolute point, 2 no touch, 5 keys/pen tray, 6 ignored,
// 0 not a packet (or unknown mode), -1 bad checksum (16-byte only).
int IRCOM_PressXYPos16(const unsigned char* p, int nLen, float* pX, float* pY, int* pKey);
int IRCOM_PressXYPos8(const unsigned char* p, int nLen, float* pX, float* pY, int* pKey);
// 1 when frames of this sub-type send 16-byte packets.
int IRCOM_Is16BytePacket(int subType);
// The board's screen in raw units, from its calibration: the distances
// between standard points 1 and 3 (width) and 1 and 7 (height). 0, or -1 when
// the board is not in the pool or an output is missing.
int COM_IRGetRealScreenXY(int comNo, int* pWidth, int* pHeight);
unsigned IRCOM_ThreadFn(void* pArg);
void IR_SetHotkeyInfo(const CONNECTINFO* pCi, HOTKEYINFO* pHot);
void IR_SetSnInfo(CONNECTINFO* pCi, const HOTKEYINFO* pHot);
void IR_ProcessPentrayType(int comNo, int nTrayType);
