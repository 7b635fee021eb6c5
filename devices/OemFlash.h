#pragma once
// Flash information of OEM touch frames: numbered blocks of 61 data bytes,
// read with FE B2 and written with FE B0 inside a write session (block F0
// starts it, block F1 ends it). Multi-byte values little-endian except the
// calibration points.
//
//   0x10 marker "VXOHID", then zeros
//   0x20 bytes 0..11 sub-type text, 12..26 BOM number text
//   0x21 serial number text in bytes 0..29; the byte before the first FF ends it
//   0x22 defaults: express key, left, right and bottom hotkey counts, hard
//        keys, hotkey width, height, interval; byte 8 the key type (read only)
//   0x23 private parameters (up to 30 bytes); byte 0 the most touch points
//   0x24 hotkey records, one write per key:
//          [0] record number  [1..8] smaller x, smaller y, larger x, larger y
//          [9..11] key codes  [12] total number of keys
//        or one special-strip record: [0] 0, left strip at 1, right at 13,
//        bottom at 25, each smaller x, smaller y, larger x, larger y, three
//        key codes, number of strips present
//   0x25 calibration: [0] 0, then 15 points, x and y big-endian 16-bit at 1+4i
//   0x26 auto-calibration: kx, xoffset, ky, yoffset, 16-bit each at 0, 2, 4, 6
//   0x27 driver hotkey records, one per key:
//          [0] record number  [1..8] corners as in 0x24  [9] strip (0 left,
//          1 right, 2 bottom)  [10] total number of keys
// A frame holds at most 30 hotkey records; a key table that needs more is
// refused once 30 are written. Strips hold at most 50 keys each.
#include "pipeline/BoardConfig.h"
#include "store/BoardInfo.h"
#include "devices/VXOHid.h"
#include "store/BoardInfo.h"
#include "pipeline/BoardConfig.h"
#include "pipeline/ConnectPool.h"

enum {
    OEMFLASH_MARKER = 0x10, OEMFLASH_SUBTYPE = 0x20, OEMFLASH_SN = 0x21, OEMFLASH_DEFPARAM = 0x22,
    OEMFLASH_PRIVATE = 0x23, OEMFLASH_HOTKEY = 0x24, OEMFLASH_CALIBRATE = 0x25, OEMFLASH_AUTOCAL = 0x26,
    OEMFLASH_DRIVERKEY = 0x27, OEMFLASH_START = 0xF0, OEMFLASH_END = 0xF1
};
#define OEM_CAL_POINTS 15
#define OEM_MAX_HOTKEY_RECORDS 30
#define OEM_MAX_STRIP_KEYS 50

// Burn results.
enum { OEMBURN_OK = 0, OEMBURN_OPEN = 1, OEMBURN_HOTKEY = 30, OEMBURN_SESSION = 51 };

// --- readers at connect: 0 or 1 ---
// Blocks 0x20, 0x21, 0x22, 0x23, 0x24 and 0x26 in that order (nBoardType set by the caller).
int OEM_GetFlashInfo(HIDDevice* pDev, BOARDINFO* pInfo, KEYINFO* pKeys);
// Block 0x24 (the first record into the scratch table; the connection does not use it).
int OEM_GetHotkeyInfo(HIDDevice* pDev, KEYINFO* pKeys);
// The 15 calibration points of block 0x25.
int OEM_GetCalibrateInfo(HIDDevice* pDev, CALPOINT* pPoints15);
// Block 0x26, logged only.
int OEM_GetAutoCaliInfo(HIDDevice* pDev);

// --- writers: 0 written, 1 failed ---
int OEM_StartEndWrite(HIDDevice* pDev, int nBlock);
int OEM_SetInitInfo(HIDDevice* pDev);
int OEM_SetSubTypeInfo(HIDDevice* pDev, const BOARDINFO* pInfo);
int OEM_SetSnInfo(HIDDevice* pDev, const BOARDINFO* pInfo);
int OEM_SetDefaultInfo(HIDDevice* pDev, const BOARDINFO* pInfo);
int OEM_SetPrivateInfo(HIDDevice* pDev, const BOARDINFO* pInfo);
int OEM_SetCalibrateInfo(HIDDevice* pDev, const CALPOINT* pPoints15);
// kx, ky, xoffset, yoffset outside 0..65535 are refused (nothing written).
int OEM_SetAutoCaliInfo(HIDDevice* pDev, const BOARDINFO* pInfo);
// One record per defined key (at most 30; a 31st fails unwritten); an empty
// table writes one zero record.
int OEM_SetHotkeyInfo(HIDDevice* pDev, const KEYINFO* pKeys, const BOARDINFO* pInfo);
// One record per key of the key table's strips (its left, right and bottom
// counts; a count above 50 is refused before anything is written).
int OEM_SetDriverHotkeyInfo(HIDDevice* pDev, const KEYINFO* pKeys, const BOARDINFO* pInfo);
int OEM_SetSpecialHotkeyInfo(HIDDevice* pDev, const BOARDINFO* pInfo);

// A new calibration into the frame (write session, block 0x25): 0 saved, 1
// failed (the frame is set back to driver mode), -1 bad arguments.
int OEM_SaveCalibrateInfo(HIDDevice* pDev, int nSeq, const CALPOINT* pPoints15);
// Burns a complete board information into the frame of the board list
// (OEMBURN_*; 1 also for the failing block write).
int OEM_SetFlashInfo(const BOARDINFO* pInfo, const KEYINFO* pKeys);
