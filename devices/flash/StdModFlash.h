#pragma once
// Flash information of standard-module boards over the burn protocols: the
// general configuration record (COMMBOARDINFO) of FU boards, the FW packages
// of the general and special configuration, the FU private configuration,
// and the write-backs the board threads make.
//
// FW general configuration (type 2, 50 data bytes per package as read):
//   3 "VXOHID" marker   4 sub-type[12]   5 BOM[15]   6 serial number (ends at FF)
//   7 nine default bytes (express key, L, R, B keys, hard keys, W, H, gap, points)
//   8 display edges X0 Y0 X1 Y1 (LE16)   10/11 calibration points 0..11 / 12..16
//   (x LE16, y LE16 at 4k)   12 gesture band   13 side gains (7 - increment)
// Private image (FW special type 3 in 50-byte packages, FU private area in
// 32-byte packages; byte b lies in package b/50 or b/32):
//   1 capacitive LMD, 6 stylus/eraser, 7 black-board cover, 8 real-time
//   threshold (signed), 9 edge sensitivity, 23..42 firmware name (FF FF at 23:
//   none), 44 IR gain (FW) or 44..47 side increments L T R B (FU), 48 bad-tube
//   base value, 49 minimum tube value; 7796 PreLength, 7800 CheckSum (FU, 244 packages).
// COMMBOARDINFO in flash: 25 packages of 32 bytes, the 788 bytes and 12 zeros.
#include "devices/flash/BurnProtocol.h"
#include "store/BoardInfo.h"
#include "pipeline/BoardConfig.h"
#include "pipeline/ConnectPool.h"

#include <atomic>

#define COMMBOARDINFO_IMAGE_LEN 800
#define COMMBOARDINFO_PKG_NUM 25
#define FU_PRIVATE_PKG_NUM 244
#define FW_CAL1_PKG 10
#define FW_CAL2_PKG 11

// Capacitive private parameters of the connected board (read at connect,
// written back by the board thread).
extern std::atomic<int> g_com_nCapBlackBrdCover;
extern std::atomic<int> g_com_nCapRealtimeValueThreshold;
extern std::atomic<int> g_com_nCapEdgeSensitivity;
extern std::atomic<int> g_com_nCapStylusAndEraserOn;
// The capacitive sensitivity page's copy of the LMD value.
extern std::atomic<int> g_nCapSenPageLMD;
// The IR gain value of a type-13 FW board.
extern std::atomic<int> g_com_nIRGainValue;

// --- COMMBOARDINFO ---
// Valid: board type 1..254, SumLen not 0, and the checksum matches or the
// firmware version bytes 4..7 are 20 15 07 14 (boards that never wrote one).
bool FU_CommBoardInfoIsValid(const COMMBOARDINFO& info, const unsigned char* pFwVersion8);
// The 788 bytes of an 800-byte flash image into a record.
void FU_CommBoardInfoFromImage(const uint8_t* pImage800, COMMBOARDINFO* pInfo);
int FU_GetCommCfgInfoFromFlash(HIDDevice* pDev, COMMBOARDINFO* pInfo);
int FU_WriteGeneralConfigToDevice(HIDDevice* pDev, COMMBOARDINFO info, int bImDev);
int FU_WriteGeneralConfigFinishCmd(HIDDevice* pDev);
void FU_PutCommboardInfoToLog(COMMBOARDINFO info);
void FU_CommboardInfoToConnInfo(const COMMBOARDINFO* pInfo, CONNECTINFO* pConn, HOTKEYINFO* pHot);

// --- FW readers ---
int FW_GetFlashState(HIDDevice* pDev);
int FW_GetFlashInfo(HIDDevice* pDev, BOARDINFO* pInfo);
int FW_GetSideGainFromFlash(HIDDevice* pDev, int* pIncr4);
int FW_IRMULT_GetFirmwareName(HIDDevice* pDev, CONNECTINFO* pConn);
int FW_SetConnCaliInfo(HIDDevice* pDev, CONNECTINFO* pConn, CALPOINT* pPoints17);
// Reads a package into the 50-byte buffer and sets one byte of it. 0, 1 no
// device, -2 empty package, 10 read error.
int FW_OrganizeConfigDataByByteIndexOfPkg(HIDDevice* pDev, int nType, int nPkgIndex, int nByteIndex, uint8_t value,
                                          uint8_t* pBuf50);

// --- FW writers ---
int FW_SetFlashCalibrateInfo(HIDDevice* pDev, const CALPOINT* pPoints17);
int FW_WriteFlashCapLMD(HIDDevice* pDev, int nSeq, int nCmd, int nLMD);
int FW_WriteFlashIRGain(HIDDevice* pDev, int nSeq, int nGain);

// --- FU readers ---
// A package the board refuses reads as zeros; *pRefused (when given) counts them.
int FU_GetPrivateCfgInfoFromFlash(HIDDevice* pDev, uint8_t* pOut, int nPkgNum, int bImDev, int* pRefused = nullptr);
int FU_CAP_GetPrivateParms(HIDDevice* pDev, int* pLMD, int* pBlackBrdCover, int* pRealtimeThreshold,
                           int* pEdgeSensitivity, int* pStylusAndEraserOn);
// Firmware name into SN[46..65], bad-tube base value into nPara3 and the
// minimum tube value into nPara4 of the record.
int FU_IRMULT_GetFirmwareName(HIDDevice* pDev, CONNECTINFO* pConn);
int FU_IRMULT_GetSideGain(HIDDevice* pDev, int* pIncr4);

// --- FU writers ---
int FU_WriteFlashCapLMD(HIDDevice* pDev, int nSeq, int nCmd, int nLMD, int nBlackBrdCover, int nRealtimeThreshold,
                        int nEdgeSensitivity, int nStylusAndEraserOn);
int FU_BurnGainToFlash(HIDDevice* pDev, int g0, int g1, int g2, int g3);
