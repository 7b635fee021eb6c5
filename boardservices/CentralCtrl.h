#pragma once
// Integrated-machine central control: the unit an all-in-one board carries
// (HID 2757:01c0 interface 1, 64-byte reports), its rescan thread, its own
// thread and the commands the command servers and the smart pen send it.
//
// ImCtrlReport (64 bytes, bytes not named are 0):
//   [0] 02  report id
//   [1] C1 command or notification, C2 query
//   [2] 01 from the PC, 08 from the unit
//   [3] 00
//   [4] group: 1 volume, 2 projector, 3 display door, 4 one-key lock,
//              5 touch mode, 6 calibration page
//   [5] 01 in every command of the PC; in the PC's answers to the unit the
//       status (0 done, 1 failed)
//   [6] operation or value
// An answer belongs to a command when bytes 0, 1 and 4 are equal and byte 2
// is 08.
//
// Requests of the unit and the PC's answers:
//   02 C1 08 00 05 01 m   touch mode m - 1 (1 on, 0 off)
//                         -> 02 C1 01 00 05 status <touch mode + 1>
//   02 C1 08 00 06 01 01  calibration page
//                         -> 02 C1 01 00 06 00 00 (opened) / 06 01 00 (no board)
//
// Command reply (11 bytes): 7F 08 AA 7E 05 00 FA <group A0|A1|A2|A4> <value> CE CF.
//
// One exchange at a time: every write of a command and the reads of its
// answer run under the unit's exchange lock, which the command servers, the
// smart pen and the unit's own thread share (the thread takes it with
// try_lock and skips its read when an exchange runs).
#include "store/ProjectorDat.h"
#include "devices/HidScan.h"
#include "devices/VXOHid.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#define IM_REPORT_LEN 64
#define IM_REPLY_LEN 11
#define IMCC_CFG_LEN 512
#define IMCC_GAIN_OFFSET 480
#define IM_RESCAN_MS 7000
#define IM_TOUCHMODE_WAIT_MS 3000
#define IM_ANSWER_TRIES 3
#define IM_ANSWER_PAUSE_MS 60


// --- state ---
// The unit's present flag is g_com_bIsImDevExists (devices/HidScan.h).
// Thread id of the unit's thread (0 while it does not run).
extern std::atomic<uint32_t> g_com_nIMCentralCtrlHidThreadId;
// Rescan thread state: 0 stopped, 1 running, 2 stop requested.
extern std::atomic<int> g_nIMCentralCtrlDeviceScanStatus;
// The unit's private configuration (bytes 480..511 its gain settings),
// read when it connects; a write-back request: 1 asked, 0 done, 2 failed, -1 idle.
extern uint8_t g_com_acImccCfgInfo[IMCC_CFG_LEN];
extern std::atomic<int> g_com_nSaveImccCfgStatus;
// 1 while a command exchange with the unit runs.
extern std::atomic<int> g_com_nCenCtrlMode;
// 1 while the burn worker burns over the FU protocol (set around
// FU_BurnToDevice): the unit's thread then leaves the device alone.
extern std::atomic<int> g_com_nFuBurnBusy;
// The pending projector record and its save request (1 asked, 0 done, 2
// failed or no device, -1 idle); the record is written before the request
// is set to 1 and read only while it is 1.
extern PROJECTORDEVINFO g_com_stPjtInfo;
extern std::atomic<int> g_com_nSavePjtInfoStatus;

// --- scan ---
// -1 no unit (path invalid), 0 the thread runs or was started now, 1 open,
// handshake or thread start failed.
int HID_IntegraedMachineCentralCtrl_Scan();
void HID_ScanIMCentralCtrlDevToList();
// 1 when the rescan thread was started, 0 when it already ran or could not start.
int IntegratedMachineCentralCtrlDeviceScan_Start();
// 0 once the rescan thread has ended or 8000 ms have passed.
int IntegratedMachineCentralCtrlDeviceScan_Stop();
unsigned IntegratedMachineCentralCtrl_ThreadFn(void* pArg);

// --- exchanges ---
// -1 no device/report or bad length, 0 a matching answer in pAnswer (nLen
// bytes), 1 none after three reads.
int IMHID_Control(HIDDevice* pDev, const uint8_t* pReport, int nLen, uint8_t* pAnswer);
// -1 missing argument, 0 written, else the private-configuration writer's code.
int IMHid_SaveImccCfgInfo(HIDDevice* pDev, const uint8_t* pCfg512);
int IMHid_SaveProjectorInfo(HIDDevice* pDev, const PROJECTORDEVINFO* pInfo);
// The 512-byte private image of a projector record (gain bytes from pGain32).
void IM_ProjectorImage(const PROJECTORDEVINFO& info, const uint8_t* pGain32, uint8_t aOut[IMCC_CFG_LEN]);
// Command of a server or the smart pen: 0 with the 11-byte reply filled, 1
// when the exchange failed. The caller zeroes the reply first.
int SendCtrlCmdToIntegratedMachine_Start(uint8_t group, uint8_t value, uint8_t* pReply11);
// The report and reply bytes a command makes (no exchange): returns 1 for a
// volume query (no report is sent), else 0. w is the whole volume percent.
int IM_BuildCommand(uint8_t group, uint8_t value, int w, uint8_t aReport[IM_REPORT_LEN], uint8_t aReply[IM_REPLY_LEN]);
// The reply value a door or lock command takes from the unit's answer
// (byte 5 of a C1 answer, byte 6 of a C2 one); other groups keep theirs.
void IM_ReplyFromAnswer(uint8_t group, const uint8_t* pAnswer64, uint8_t* pReply11);
// The answer the PC gives a request of the unit (touch mode, calibration
// page); false for a report that is no such request.
bool IM_HandleRequest(const uint8_t* pReport, int n, uint8_t aAnswer[IM_REPORT_LEN]);

// --- command servers (ports 8487, 8489) ---
unsigned NFCCOM_ProcThread(void* pArg);
int StartServiceThread();
int StartCentralCtrlSocketServiceThread();

// 1 while the unit is present.
int IsImDevExists();
// The unit's firmware version text ("" when unknown).
const char* IM_GetFirmwareVersion();
// Back to the start state (tests).
void CentralCtrl_Reset();
// At quit: ends the unit's thread and both command servers.
void CentralCtrl_Quit();
