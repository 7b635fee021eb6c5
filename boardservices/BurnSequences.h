#pragma once
// The burn jobs of standard-module boards, run on the burn tool's worker
// thread: connect (with the restart into the bootloader), the application
// image, the configuration packages, the serial-number burns and the
// disconnect, for both burn protocols.
//
// A job reports success only when the board holds what was written: after
// the final bootloader disconnect (FW E1) or firmware reset (FU 04 FF) the
// board must come back in its application (WB handshake mode byte not FF)
// within the 20 000 ms restart wait, and every configuration package written
// must read back equal (FW E3, FU A0). Otherwise the result is 4 (not back,
// or still in the bootloader), 10 (a package could not be read) or 11 (a
// package differs). No result variable stays -1 once a job has ended; every
// count, length and serial number is checked before the first report (12).
//
// FW general configuration packages (type 2, indexes 0..16; 57 data bytes):
//   3 "VXOHID"   4 sub-type[12]   5 BOM[15]   6 serial number[14]+0 (only a
//   14-character number)   7 ten default bytes   8 X0 Y0 X1 Y1 (LE16)
//   12 gesture band   14/15 three hotkey entries of 13 bytes each
//   16 extra general parameters (up to 32 bytes)
//   0, 1, 2, 9, 10, 11, 13 are never written by a burn.
// FW special configuration (type 3): package p = image bytes 50p..50p+49.
#include "devices/flash/BurnProtocol.h"
#include "store/BoardInfo.h"
#include "pipeline/BoardConfig.h"

#include <cstdint>
#include <string>
#include <vector>

#define FW_APP_PKG_LEN 57
#define FW_GENERAL_PKG_NUM 17
#define FW_SPECIAL_PKG_MAX 160  // the 8000 bytes of a configuration image in 50-byte packages
#define FW_APP_PKG_MAX 65535
#define FU_PRIVATE_PKG_MAX 250
#define FU_GENERAL_PKG_NUM 25
#define BURN_RESTART_WAIT_MS 20000

// Burn type bits.
enum { BURNTYPE_APP = 1, BURNTYPE_GENERAL = 2, BURNTYPE_SPECIAL = 4 };

// Package counts of the current job.
extern std::atomic<int> nTotalPkgNum;
extern std::atomic<int> nAppTotalPkgNum;
extern std::atomic<int> nGenCfgTotalPkgNum;
extern std::atomic<int> nSpecCfgTotalPkgNum;
// The integrated machine's central-control device (FU jobs into it).
extern HIDDevice g_com_cIMCentralCtrlHid;

// The configuration-image fields of a BOARDINFO: acExtraGenParm[32] at byte
// 248, nCfgPkgNum at 280, acCfgPkgData[8000] at 284..8283.
const uint8_t* BoardInfo_ExtraGenParm(const BOARDINFO& info);
int BoardInfo_CfgPkgNum(const BOARDINFO& info);
void BoardInfo_SetCfgPkgNum(BOARDINFO& info, int n);
uint8_t* BoardInfo_CfgPkgData(BOARDINFO& info);
const uint8_t* BoardInfo_CfgPkgData(const BOARDINFO& info);

// --- FW protocol ---
int FW_ConnectDev(char* szVersion, int nAppSelected);
int FW_ConnectDevice(char* szVersion, BOARDINFO* pInfo);
int FW_DisConnectDevice();
int FW_GetBurnResult();
int FW_GetConnectResult();
int FW_GetDisconnectResult();
int FW_GetBurnedPkgNum();
void FW_GetTotalPkgNum(int nBurnType, const std::vector<uint8_t>& app, const BOARDINFO& special);
int FW_WriteAppToDevice(const std::vector<uint8_t>& app);
int FW_WriteConfigToDevice(int nType, int nPkgNum, const BOARDINFO& info, const KEYINFO& keys);
int FW_WriteConfigByPkg(HIDDevice* pDev, int nPkgIndex, int nType, const BOARDINFO& info, const KEYINFO& keys);
// The 57 data bytes of a configuration package as a burn writes it; false
// for a package a burn does not write.
bool FW_ConfigPkgData(int nPkgIndex, int nType, const BOARDINFO& info, const KEYINFO& keys, uint8_t aData[57]);
int FW_SetHotkeyInfo(int nPkgIndex, std::vector<uint8_t>& list, const BOARDINFO& info, const KEYINFO& keys);
int FW_CfgDataRequest(int nType, int nPkgNum);
int FW_BurnToDevice(int nBurnType, std::vector<uint8_t> app, BOARDINFO general, BOARDINFO special, KEYINFO keys);
int FW_BurnSNToDevice(const char* szSN);

// --- FU protocol ---
int FU_ConnectDev(char* szVersion);
int FU_ConnectDevice(char* szVersion, BOARDINFO* pInfo);
void FU_GetTotalPkgNum(int nBurnType, const std::vector<uint8_t>& app, const BOARDINFO& priv);
int FU_WriteAppToDevice(HIDDevice* pDev, const std::vector<uint8_t>& app, int bImDev);
int FU_WritePrivateConfigToDevice(HIDDevice* pDev, const BOARDINFO& priv, int bImDev);
int FU_BurnToDevice(int nBurnType, std::vector<uint8_t> app, COMMBOARDINFO general, BOARDINFO priv);
int FU_BurnSNToDevice(const char* szSN);

