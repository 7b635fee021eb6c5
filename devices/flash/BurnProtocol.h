#pragma once
// The two burn protocols of standard-module boards, both on 64-byte HID reports.
//
// FW protocol (older; report 02, commands E0..EE):
//   request  [0]=02 [1]=cmd [2]=01 [3]=00 [4..63]=payload 0..59
//   answer   [0]=02 [1]=cmd [2]=08 [3]=00 [4]=00 ...
//   E3 answer continues: [5]=configuration type, [6..7]=package index LE
//            (FF FF: the package is empty), [8..57]=the 50 data bytes
//   E0 enter bootloader   E1 bootloader disconnect (payload 0 = mode byte)
//   E2 upgrade: type, package count LE        E3 read package: type, index LE
//   E4 data package: type, index LE, 57 data bytes    E5 bootloader handshake
//   EE commit the written configuration to flash
//   Configuration types: 1 application, 2 general, 3 special.
//
// FU protocol (newer; frames begin 80 FF; values little endian):
//   burn start  [2]=EE [3]=01 [4]=20 [5..8]=area [9..12]=total size
//   burn data   [2]=E0 [3..6]=package index [7]=20 [8]=20 [32..63]=32 data bytes
//   burn end    as burn start with [2]=EF
//   read flash  [2]=A0 [3..6]=area [7..10]=package index [11]=20 [12]=20
//   An answer to start, end and read matches when its bytes 0..12 equal the
//   request's, and byte 13 is the answer code; an answer to burn data matches
//   on bytes 0..8, code in byte 9. Code 0 accepted; code 1 to a burn start:
//   the application runs and the board restarts into its bootloader. A read
//   answered with code 0 carries the package in bytes 32..63.
//   The area identifiers are WB handshake answer bytes 18..21 (application),
//   22..25 (general configuration), 26..29 (private configuration).
//
// No exchange is repeated except a burn-data package (5 attempts). Every wait
// is bounded (10 000 ms) and measured with the program's clock.
#include "devices/VXOHid.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#define FW_REPORT_LEN 64
#define FW_PAYLOAD_LEN 60
#define FW_PKG_DATA_LEN 50
#define FU_PKG_LEN 32
#define FU_ANSWER_WAIT_MS 10000

enum {
    FWCMD_BOOT_CONNECT = 0xE0, FWCMD_BOOT_DISCONNECT = 0xE1, FWCMD_UPGRADE = 0xE2, FWCMD_READ_PKG = 0xE3,
    FWCMD_DATA_PKG = 0xE4, FWCMD_BOOT_HANDSHAKE = 0xE5, FWCMD_FLASH_WRITE = 0xEE
};
enum { FWCFG_APP = 1, FWCFG_GENERAL = 2, FWCFG_SPECIAL = 3 };
enum { FUFRAME_START = 0xEE, FUFRAME_DATA = 0xE0, FUFRAME_END = 0xEF, FUFRAME_READ = 0xA0 };
// The three area identifiers of a handshake set.
enum { FUAREA_APP = 0, FUAREA_GENERAL = 1, FUAREA_PRIVATE = 2 };

// BurnErrorCode
enum {
    BURN_SUCCESS = 0, BURN_HID_HANDSHAKE_FAILED = 1, BURN_WB_HANDSHAKE_FAILED = 2, BURN_BOOT_CONNECT_FAILED = 3,
    BURN_BOOT_DISCONNECT_FAILED = 4, BURN_BOOT_HANDSHAKE_FAILED = 5, BURN_UPGRADE_CMD_FAILED = 6,
    BURN_DATA_PKG_FAILED = 7, BURN_SWITCH_BOOT_FAILED = 8, BURN_HID_DETECT_FAILED = 9, BURN_READ_CONFIG_FAILED = 10,
    BURN_WRITE_FLASH_FAILED = 11, BURN_INVALID = 12, BURN_FU_START_FAILED = 13, BURN_FU_RESTART_AGAIN = 14,
    BURN_FU_PKG_NO_ANSWER = 15, BURN_FU_PKG_REFUSED = 16, BURN_FU_END_NO_ANSWER = 17, BURN_FU_END_REFUSED = 18,
    BURN_NO_DEVICE = 19
};

// Result variables the burn tool polls (-1 running or unknown).
extern std::atomic<int> g_com_nBurnResult;
extern std::atomic<int> g_com_nConnectResult;
extern std::atomic<int> g_com_nDisconnectResult;
extern std::atomic<int> g_com_bBurnConnected;
extern std::atomic<int> g_com_nBurnedPkgNum;
// The burn tool's device.
extern HIDDevice g_com_cBurnDev;
// Set to 1 when a burn into the integrated machine's device ends (its thread then ends).
extern std::atomic<int> g_com_bImDevRestart;
// Guards the HID board list and the board device table while a thread other
// than the scan thread refreshes them (a restart into the bootloader).
extern std::mutex g_com_mtxHidList;

// --- pure frame helpers (no device): the parsers of board answers ---
// A FW request report: 02 cmd 01 00 + payload.
void FW_MakeRequest(uint8_t aOut[FW_REPORT_LEN], int nCmd, const uint8_t* pPayload60);
// Whether ans (n bytes) answers FW command nCmd.
bool FW_IsAnswer(const uint8_t* pAns, int n, int nCmd);
// An E3 answer for (type, index): 0 data copied (50 bytes), -2 empty package,
// 1 not the answer to that request.
int FW_DecodeReadAnswer(const uint8_t* pAns, int n, int nType, int nPkgIndex, uint8_t aData[FW_PKG_DATA_LEN]);
// FU frames (64 bytes, zero filled).
void FU_MakeStartEnd(uint8_t aOut[64], int nKind, uint32_t nArea, uint32_t nTotalSize);
void FU_MakeData(uint8_t aOut[64], uint32_t nPkgIndex, const uint8_t* pData32);
void FU_MakeRead(uint8_t aOut[64], uint32_t nArea, uint32_t nPkgIndex);
// Whether ans matches request req (the data frame on bytes 0..8, others 0..12);
// the answer code goes to *pCode.
bool FU_MatchAnswer(const uint8_t* pReq64, const uint8_t* pAns, int n, int* pCode);
// Area identifier k (FUAREA_*) of handshake set nSet (0 boards, 1 integrated machine).
uint32_t FU_AreaId(int nSet, int nArea);

// --- FW exchanges: 0 matching answer, 1 failure (missing argument, write error, time-out) ---
int FW_HID_DataWrite(HIDDevice* pDev, int nCmd, const uint8_t* pPayload60, int nLen);
int FW_HID_DataEasyWrite(HIDDevice* pDev, int nCmd, const uint8_t* pPayload60, int nLen, int nDelayMs);
// 0 data in aOut, -2 empty package, 1 failure.
int FW_HID_DataRead(HIDDevice* pDev, int nCmd, int nPkgIndex, int nType, uint8_t* pOut50, int nLen, int nPollMs);
int FW_Write_UpgradeCmd(HIDDevice* pDev, int nType, int nPkgNum, int nLen);
int FW_FlashWriteCmd(HIDDevice* pDev, int nLen);
int FW_BootloaderDisconnect(int nMode);

// --- connect operations ---
int FW_DetectHidDevice_Start();
int COMMON_HID_Handshake(int nIndex, HIDDevice* pDev);
int FW_WB_HandShake(HIDDevice* pDev, uint8_t* pMode, char* szVersion, int nLen, int bImDev);
int IM_HID_Handshake(const char* szPath, HIDDevice* pDev);
// Opens one board path and runs the HID handshake: 0, 1 open failed, 2 handshake failed.
int COMMON_HID_HandshakePath(const char* szPath, HIDDevice* pDev);

// --- FU frames: 0 matching answer (code in *pCode), 1 failure ---
int FU_BurnStart(HIDDevice* pDev, int nOne, int nPkgLen, uint32_t nArea, int nTotalSize, int* pCode);
int FU_Burn(HIDDevice* pDev, uint32_t nPkgIndex, int nOffset, int nDataLen, const uint8_t* pData32, int* pCode);
int FU_BurnEnd(HIDDevice* pDev, int nOne, int nPkgLen, uint32_t nArea, int nTotalSize, int* pCode);
int FU_ReadFlash_Std(HIDDevice* pDev, uint32_t nArea, uint32_t nPkgIndex, int nOffset, int nDataLen, uint8_t* pOut32,
                     int* pCode);
// One area, package by package, with the restart into the bootloader when
// the application asks for it. 0 or a BurnErrorCode.
int FU_BurnData(HIDDevice* pDev, const uint8_t* pData, uint32_t nArea, int nTotalSize, int nPkgNum, int bImDev);
