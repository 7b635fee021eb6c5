#pragma once
// OEM touch frames: HID touch frames of other makers, driven with their own
// 64-byte command reports on report id 0xFE (touches arrive as report 0x01,
// see devices/OemTouch.h).
//
// OemHidReport (requests and replies alike, 64 bytes, unused bytes 0):
//   [0]     FE
//   [1]     opcode; the reply carries opcode + 1
//   [2]     parameter: block number or work mode, echoed in the reply
//   [3..63] data (61 bytes)
//
//   FE A0          handshake    -> FE A1 d0..d9   d0..d7 firmware version,
//                                                 d8 support mode, d9 frame kind
//                  (up to 5 reads, 60 ms before each)
//   FE A2 m        work mode    -> FE A3 m        m: 0 end, 1 driver, 2 standard touch
//                  (reads 60 ms apart until 10000 ms have passed)
//   FE A4          heart-beat reply, no answer
//   FE A6          touch mode   -> FE A7 r        r the result (0 done)
//   FE B0 b d..    flash write  -> FE B1 b 00     b F0/F1 start/end a write session
//                  (reads 60 ms apart until 10000 ms have passed)
//   FE B2 b        flash read   -> FE B3 b d0..d60  (one read after 60 ms)
//
// Frame kinds: 1 OEM touch frame with soft keys (board type 17); 2
// multi-touch IR frame with IR hotkeys (board type 8); any other kind is
// connected as type 8 with its hotkeys decoded as soft keys.
//
// A frame found by the scan is opened only for the handshake and the flash
// reads; its read thread opens it again by its path.
#include "devices/VXOHid.h"

#include <atomic>
#include <cstdint>

#define OEM_REPORT_LEN 64
#define OEM_DATA_LEN 61
#define OEM_HANDSHAKE_LEN 10
#define OEM_ANSWER_WAIT_MS 60
#define OEM_COMMAND_LIMIT_MS 10000

enum {
    OEMCMD_HANDSHAKE = 0xA0, OEMCMD_WORKMODE = 0xA2, OEMCMD_HEARTBEAT = 0xA4, OEMCMD_HEARTBEAT_IN = 0xA5,
    OEMCMD_TOUCHMODE = 0xA6, OEMCMD_FLASHWRITE = 0xB0, OEMCMD_FLASHREAD = 0xB2, OEMCMD_PENTRAY = 0xC0,
    OEMCMD_REMOTE = 0xC1, OEMCMD_HOTKEY = 0xC2
};
// Work modes of an OEM frame.
enum { OEM_WMODE_END = 0, OEM_WMODE_DRIVER = 1, OEM_WMODE_STDTOUCH = 2 };
// Frame kinds from handshake byte 9 as the hotkey decoding uses them.
enum { OEM_KIND_SOFTKEY = 1, OEM_KIND_IRHOTKEY = 2 };
// Flash-state results.
enum { OEM_FLASH_READFAIL = 1, OEM_FLASH_UNINIT = 4, OEM_FLASH_OK = 5 };

// Kind of the last frame scanned (1 soft keys or unknown, 2 IR hotkeys; 0 none
// yet): the tray menu reads it. The read threads use the kind of their own
// slot (OEMIRM_SetSlotKind).
extern std::atomic<int> g_nOEMDeviceType;
// Support mode of the last frame scanned (handshake byte 8).
extern std::atomic<int> g_nOEMSupportMode;

// 0: nLen bytes of handshake data (nLen 8..62) copied to pOut; 1 failed.
int OEM_HandShake(HIDDevice* pDev, uint8_t* pOut, int nLen);
// Block nBlock into pOut61. 0, or 1 (a reply under 64 bytes is refused).
int OEM_Read(HIDDevice* pDev, int nBlock, uint8_t* pOut61);
// Block nBlock written from pData61; 0 when the frame confirmed it.
int OEM_Write(HIDDevice* pDev, int nBlock, const uint8_t* pData61);
// FE A4: 0 written, 1 not.
int OEM_SendHeartBeat(HIDDevice* pDev);
// 0 confirmed, 1 write failure or no confirmation within 10000 ms.
int OEM_SetWorkMode(HIDDevice* pDev, int nMode);
// The reply's result byte (0 done) once FE A7 came (up to 5 reads 60 ms
// apart, as the handshake); 1 when none came.
int OEM_SwitchTouchMode(HIDDevice* pDev);
// 5 initialised flash ("VXOHID" in block 0x10), 4 not initialised, 1 read failed.
int OEM_GetFlashState(HIDDevice* pDev);
// The burn page's probe of list entry n: 0 with *pBoardType 17 (kind 1) or
// 16, 1 open failed, 3 handshake failed.
int OEM_Detect(int n, int* pBoardType);
// Connects the frame at entry n of the board device table: 0 connected, 1 failed.
int OEM_Scan(int n);
// Work mode 1 after a calibration save went wrong: 0 or 1.
int OEM_ChangeToDriverModeAfterSavingCaliInfo(HIDDevice* pDev);

// Tests: where OEM_Scan starts a read thread (nullptr: the thread table).
typedef int (*OEMTHREADSTARTFN)(int seq, unsigned (*fn)(void*));
void OEM_SetThreadStarter(OEMTHREADSTARTFN fn);
