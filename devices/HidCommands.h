#pragma once
// Command reports of HID boards and the codes every board family shares.
//
// Command report (report id, command, arguments; every byte not named is 0;
// a request is as long as the board's report length unless said):
//   04 01 00            handshake         answer 04 01 .. .. proto 00
//   02 01 00            WB handshake      answer 02 01 type+1 ..., byte 12 = 0
//   02 03 v             heart beat        no answer read
//   02 04 m             work mode         answer 02 04 m
//   02 05 00 a b c      driver version    answer 02 05 00 00 x y z   (64 bytes)
//   03 07               IR axis counts    answer 03 07 xl xh yl yh   (32 bytes)
//   04 FF FF..FF        firmware reset    any answer                 (64 bytes)
//   02 F0 90 00         touch-mode switch answer 02 F1 90 .. result state (64 bytes)
//
// WB handshake answer: byte 2 board type + 1; 3..6 IR hardware sub-type, one
// low nibble per byte; 3..10 firmware version bytes; 7..10 handshake id (big
// endian); 11 firmware-type byte of non-IR boards; 12 must be 0; 14 EM
// sub-type code; 15 bulk flag (AA); 16 touch protocol; 17 connect protocol
// flag; 18..29 three little-endian 32-bit version words; 32 device type;
// 33 support mode; 34 support area; 35 touch mode (1 = off).
#include "devices/VXOHid.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/WbHandshake.h"

#include <atomic>

// COMNO: device keys of each transport.
#define COMNO_LAN 101
#define COMNO_TTYS_BASE 202
#define COMNO_SPECIAL_BASE 206
#define COMNO_USB_BASE 301
#define COMNO_HID_BASE 601

// BOARDTYPE
enum {
    BOARDTYPE_IR = 0, BOARDTYPE_EM = 1, BOARDTYPE_AR = 2, BOARDTYPE_CCD = 3, BOARDTYPE_WB = 4,
    BOARDTYPE_IRSCR = 5, BOARDTYPE_EMSCR = 6, BOARDTYPE_EMIR = 7, BOARDTYPE_IRMULT = 8, BOARDTYPE_LXCCD = 9,
    BOARDTYPE_EM64 = 10, BOARDTYPE_EMIR_IR = 11, BOARDTYPE_EMIR_EM = 12, BOARDTYPE_IRMULT_BULK = 13,
    BOARDTYPE_LXCCD_MT = 14, BOARDTYPE_CAP = 15, BOARDTYPE_OEM = 17
};

// HID_WMODE
enum {
    HID_WMODE_EMDRIVER = 0, HID_WMODE_CONFIG = 1, HID_WMODE_NODRIVER = 2, HID_WMODE_DRIVER = 3,
    HID_WMODE_MERGE = 5, HID_WMODE_DOUBLE = 6, HID_WMODE_SPECIAL = 7, HID_WMODE_BULK = 0xAA
};

// The three firmware version words of the last WB handshake, set 0 (connect
// path) and set 1 (burn functions).
extern std::atomic<uint32_t> g_anHidFwVersionWord[2][3];
// Switches made on boards that do not report their touch state.
extern std::atomic<int> g_nCurrentTouchState;
// The work mode last confirmed by a board; -1 none yet.
extern std::atomic<int> g_nHidCurWorkMode;
// The IR frame's light counts along X and Y (0 until read at handshake).
extern std::atomic<int> g_nIRXCount;
extern std::atomic<int> g_nIRYCount;
// The driver version the firmware asks for, "%02X.%02X.%02X".
extern char g_szInFwDrvVersion[16];

int HID_GetReportLen(int nBoardType);
int HID_HandShake(HIDDevice* pDev, uint8_t* pProtocol, int nReportLen);
int COM_WB_HandShake(HIDDevice* pDev, int nReportLen, uint8_t* pAnswer64, int nVersionSet);
int HID_WB_HandShake(HIDDevice* pDev, CONNECTINFO* pInfo, uint8_t* pBoardType, int nReportLen);
void HID_GetFirmwareInfo(const uint8_t* pAnswer64, CONNECTINFO* pInfo);
int HID_WB_SetWorkMode(HIDDevice* pDev, const char* szPath, int nMode);
int HID_SwitchTouchMode(HIDDevice* pDev);
int HID_ResetFirmware(HIDDevice* pDev);
int HID_GetIRXYCount(HIDDevice* pDev, CONNECTINFO* pInfo);
int HID_GetInFwDrvVersion(HIDDevice* pDev);

// EM family: sub-type from handshake byte 14 and the firmware fields.
int EMHID_GetHardwareInfo(const uint8_t* pAnswer64, CONNECTINFO* pInfo);
