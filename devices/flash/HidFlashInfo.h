#pragma once
// The information blocks in a HID board's flash: their payloads, the block
// writers, and the readers that run when a board connects.
//
// Payload byte k travels in report byte 4+k of a write and comes back in
// answer byte 5+k of a read; 32-byte boards carry payload bytes 0..27 in a
// write and 0..26 in a read. 16-bit values are little endian except the
// calibration points (x high, x low, y high, y low).
//
//   0x20 marker "VXOHID"          0x31 display edges X0 Y0 X1 Y1
//   0x21 sub-type[12] BOM[15]     0x32 pen tray (presence only)
//   0x22 serial number[30]        0x33 EM-to-IR position rates (floats)
//   0x23 nine default bytes       0x34/0x35 private blocks of board type 7
//   0x24 private parameters       0x40..0x42 save counter and 17 calibration points
//   0x25 three sleep times        0x44 side increments (7 - gain)
//   0x26 auto-calibration         0x50/0x51 end/start of a write
//   0x30 hotkey records           0x69 firmware name
#include "pipeline/BoardConfig.h"
#include "store/BoardInfo.h"
#include "devices/VXOHid.h"
#include "store/BoardInfo.h"
#include "pipeline/ConnectPool.h"

// HidFlashResult: results of the factory burn.
enum {
    OK_HID_FLASH = 0, ERR_HID_OPEN = 1, ERR_HID_INIT = 20, ERR_HID_SUBTYPE = 21, ERR_HID_SN = 22,
    ERR_HID_DEFAULT = 23, ERR_HID_PRIVATE = 24, ERR_HID_HOTKEY = 30, ERR_HID_DISPLAY = 31, ERR_HID_PENTRAY = 32,
    ERR_HID_END = 50, ERR_HID_BEGIN = 51
};

// Shared tables the connect-time read fills (read later by the board threads).
extern int g_anSideIncr[4];        // left, top, right, bottom side increments (0x44)
extern int g_anFlashSleepTime[3];  // the three sleep times (0x25)
extern int g_nCapLMDValue;         // capacitive LMD value (private byte 1 of board type 15)

// --- block writers: 0 written, 1 failed (also for a missing device or record) ---
int HID_FlashStartEndWrite(HIDDevice* pDev, int nBlock, int nReportLen);
int HID_SetFlashInitInfo(HIDDevice* pDev, int nReportLen);
int HID_SetFlashSubTypeInfo(HIDDevice* pDev, const BOARDINFO* pInfo);
int HID_SetFlashSnInfo(HIDDevice* pDev, const BOARDINFO* pInfo);
int HID_SetFlashDefaultInfo(HIDDevice* pDev, const BOARDINFO* pInfo);
int HID_SetFlashPrivateInfo(HIDDevice* pDev, const BOARDINFO* pInfo);
int HID_SetFlashDisplayInfo(HIDDevice* pDev, const BOARDINFO* pInfo);
int HID_SetFlashPentrayInfo(HIDDevice* pDev, const BOARDINFO* pInfo);
int HID_SetFlashHotkeyInfo(HIDDevice* pDev, const KEYINFO* pKeys, const BOARDINFO* pInfo);
int HID_SetFlashSpecialHotkeyInfo(HIDDevice* pDev, const BOARDINFO* pInfo, int nReportLen);
int HID_SetFlashPosRateInfo(HIDDevice* pDev, const BOARDINFO* pInfo);
int HID_SetFlashIncrInfo(HIDDevice* pDev, int leftGain, int topGain, int rightGain, int bottomGain);
int HID_SetFlashCalibrateInfo(HIDDevice* pDev, int nSaveCounter, const CALPOINT* pPoints17, int nReportLen);

// --- factory burns of a whole record ---
// The common blocks (marker, sub-type, serial number, defaults, private,
// display, pen tray). 0 or the HidFlashResult of the first failing step.
int HID_SetCommonFlashInfo(HIDDevice* pDev, const BOARDINFO* pInfo);
// Open the listed board, work mode 1, the blocks, work mode 2, close.
int HID_SetFlashInfo(const BOARDINFO* pInfo);
int HID_SetEasyFlashInfo(const BOARDINFO* pInfo, const KEYINFO* pKeys);
int HID_SetIROnlySnFlashInfo(const BOARDINFO* pInfo);
// "ERR_HID_SN" and its siblings; empty for an unknown result.
const char* HID_FlashResultName(int nResult);

// --- readers at connect ---
// The board's information blocks into *pInfo (nBoardType set by the caller). 0 or 1.
int HID_GetFlashInfo(HIDDevice* pDev, BOARDINFO* pInfo, KEYINFO* pKeys);
// Slot 0 and the key count of the flash hotkey table. 0 or 1.
int HID_GetFlashHotkeyInfo(HIDDevice* pDev, KEYINFO* pKeys, int nReportLen);
// Firmware name block (15 characters and an end mark). 0, 1 read failed, -1 missing argument.
int HID_GetFlashFirmwareNameInfo(HIDDevice* pDev, char* szName16);
// Side increments from block 0x44. 0 or -1.
int HID_GetIncrInfoFromFlash(HIDDevice* pDev);
// Save counter (FlashUsedTimes) and the 17 calibration points. 0 or 1; points read stay filled.
int HID_SetConnCaliInfo(HIDDevice* pDev, CONNECTINFO* pInfo, CALPOINT* pPoints17);
// Pen frequency ranges of the EM board types.
void HID_SetEMFreqInfoByType(CONNECTINFO* pInfo, FREQINFO* pFreq);
// Serial-number text of an old-protocol board: sub-type in hexadecimal, "-", 9 characters of the old text.
void HID_SetSubTypeSnText(CONNECTINFO* pInfo);
// Default hotkey layout of an old-protocol board, by board type and sub-type.
void HID_SetHotkeyInfo(CONNECTINFO* pInfo, HOTKEYINFO* pHot);
// Linear-CCD layout (board type 9).
void LXCCDHID_SetHotkeyInfo(CONNECTINFO* pInfo, HOTKEYINFO* pHot);
