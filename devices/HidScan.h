#pragma once
#include "devices/BoardThreads.h"
// The HID board list and the connection of one HID board: the paths of the
// boards present (a path enters the device table from the second refresh in
// which it is seen), the handshakes, the flash information, the registration
// with the pipeline and the read thread of the board's type.
#include "devices/VXOHid.h"
#include "store/BoardInfo.h"
#include "pipeline/ConnectPool.h"

#include <atomic>
#include <map>
#include <string>
#include <vector>

// Sorted board paths (no duplicates), refreshed by HID_ScanDevToList.
extern std::vector<std::string> g_com_strlistHidDevName;
// Path -> number of times seen (never shrinks).
extern std::map<std::string, int> g_com_mapHidDevUsedTimes;
// Receivers of integrated machines: path and presence.
extern std::string g_com_szSmartPenPath;
extern int IsSmartPenIn;
// The smart-pen receiver's path as the last refresh found it (empty: none)
// and its present flag, read together.
std::string HID_SmartPenPath(int* pPresent = nullptr);
// The central-control unit's path; read through HID_ImDevPath.
extern std::string g_com_szImDevPath;
// 1 while the device scan finds the integrated machine's central-control
// unit (written by HID_FindAllDevice).
extern std::atomic<int> g_com_bIsImDevExists;
std::string HID_ImDevPath();
// EM+IR pairs (board types 11 and 12): pair flag, paths (0 IR board, 1 EM
// board), number of running halves (kept by the pair's threads).
extern int g_com_nEmirPairMode;
extern std::map<int, std::string> g_com_mapEmirDevPath;
extern std::atomic<int> g_com_nEmirHalves;
// The board information last read from a type-11 board (for its type-12 half)
// and the calibration points of the pair.
extern BOARDINFO g_stEmirIRBoardInfo;
extern CALPOINT g_stEmirCalPoints[17];
// The multi-IR board's device path (board types 8 and 13).
extern char g_szMultiIRDevPath[256];

// Board path texts: the substrings that mark a board interface.
bool HID_IsBoardPath(const char* szPath);
std::vector<std::string> HID_FindAllDevice();
int HID_FindDeviceByVPID(const char* szText);
// Refreshes the board list; paths seen in an earlier refresh and not
// connected get entries of the board device table (HIDDEV_LISTED).
int HID_ScanDevToList();
// 1 when entry n of the board device table is listed and no board with its
// key (601 + n) is in the pool: the HID and OEM scans try it.
int HID_DevEntryWaits(int n);
int HID_Scan(int n);
int HID_SetNewEMIRConnConfig(int nBoardType, const char* szPath);
void HID_SetDefaultConnInfo(CONNECTINFO* pInfo, int n);
int HID_DeviceDetect(int n, int* pBoardType);
int HID_GetBasicConnInfo(const char* szPath, CONNECTINFO* pInfo);
// A board read thread's last act before it unregisters its board.
void HID_ReleaseBoardThread(int seq);
// Back to the start state (tests).
void HidScan_Reset();

// Flash information into the board's records: hotkey layout, sub-type and
// serial-number text (sub-type text up to its first blank, "-", serial
// number; the BOM number after the first 30 characters).
void OEM_FlashInfoToBoardInfo(const BOARDINFO* pBoard, CONNECTINFO* pInfo, HOTKEYINFO* pHot);
