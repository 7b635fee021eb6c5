#pragma once
// Requests from the GUI to the device threads.
#include <atomic>
#include <cstdint>

#include "pipeline/DevCtrl.h"

// Pen-sensor threshold of EM boards: refuses values outside 300..3000 (-1);
// a value equal to the one held returns at once; a new one is kept (then a
// pause of 1 s), and with nApply 1 every connected board of type 2 gets a
// request to be sent it. 0 accepted.
int SetPSThreshold_Start(int nThreshold, int nApply);
// The threshold held (400 at start).
extern std::atomic<int> g_nPSThreshold;
// IR response rate (0..254) and equable rate (0..100): a request for every
// board's read thread, which sends both to its board (IR boards only). 0
// stored, 1 refused (nothing stored).
int SetIRParamRate_Start(int nResponse, int nEquable);


// Calibration write-back into a HID board's flash: raises the board's
// write-back request (its read thread writes the calibration and clears it)
// while the board's save counter is below 80. 0; -1 for a slot above 7.
int SaveHIDCalibrateInfoToFlash_Start(int seq);
// 1 write-back pending, 0 done (and for boards that are not HID boards), -1 a bad slot.
int SaveHIDCalibrateInfoToFlash_Status(int seq);

// The board-information page's open flag (nothing reads it but tests).
extern std::atomic<int> g_nBurnBoardInfoDialogOpen;
void BurnBoardInfo_SetDialogClosed();
// The list index of the board a burn page works on; -1 none.
extern std::atomic<int> g_com_nBurnHidIndex;
// Finds the one board to burn (the first that answers; of an EM+IR pair its
// IR half) and its board type. 0 found, 1 not.
int DetectHidDevice_Start(int* pBoardType);
// Connects the selected board through the HID scan: its result, 1 without a selection.
int ConnectHidDevice_Start();
struct BOARDINFO;
struct KEYINFO;
// Reads the selected board's flash information. 0 read, 1 failed.
int ReadHidFlashInfo_Start(BOARDINFO* pInfo, KEYINFO* pKeys);
// Burns the whole record into the selected board (HID_SetFlashInfo): its
// HidFlashResult, 1 for a null record.
int WriteBoardInfo_ToBoard(const BOARDINFO* pInfo);
// The hotkey burn of the board-information page: an IR board (type 0) with a
// serial number gets only its serial-number block, OEM frames (16, 17) the
// whole record through their own path, every other board the record with its
// hotkeys. 0 or a HidFlashResult; 1 for null arguments.
int WriteHotkeyInfo_ToBoard(const BOARDINFO* pInfo, const KEYINFO* pKeys);
// Burns the hotkey table (and the EM+IR position rates) into the selected
// board: 0, or 30 (ERR_HID_HOTKEY), 51 (no start block), 50 (no end block), 1.
int WriteHotkeyToHidFlash_Start(const KEYINFO* pKeys, const BOARDINFO* pInfo);

// Board events the report decoders hand on.
// Pen tray (event 0E): the lowest set bit of byte 2 chooses the pen: bit 0
// pen 4 colour 13, bit 1 pen 3 colour 12, bit 2 pen 2 colour 11, bit 3 pen 1
// colour 10; no bit 0 and 0.
void Pentray_GetSelectedPen(const uint8_t* pReport, int* pPen, int* pColour);
// Remote control (event 0A 30 00, key in byte 6): 1 next screen resolution of
// the configured list, 2 start the partner application, 3 the Wi-Fi switch,
// 4 "get pen" (button values 6 and 8 in turn). 0 handled or ignored, -1 bad
// arguments or a resolution error.
int ScreenRemoteControlProcess(const uint8_t* pReport, int comNo);
// Back to the start state, and what the keys did last (tests): the index of
// the last chosen resolution (-1 none yet), the last "get pen" button value.
void RemoteControl_Reset();
int RemoteControl_ResolutionIndex();
int RemoteControl_LastPenButton();
