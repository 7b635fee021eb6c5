#pragma once
// EM pen boards on serial ports (115200 baud, ComFrames).
//
// Handshake, in this order:
//   hardware info  7E 07 00 7A FF 03 03 0A CE -> 7E .. .. FA FF 03 .. v1 FW 0C CE (byte 8: firmware byte)
//                  7E 07 00 7A FF 03 02 0A CE -> bytes 7, 8: version bytes 2, 3
//   firmware byte <= 32: old handshake, type 51: 7E 09 00 7A 51 c L1^c..L4^c CE (11 bytes)
//                  -> 11 bytes whose bytes 5-9 XOR c are the model name ("T5310" ...)
//   firmware byte >= 33: new handshake, type 10: 7E 0A 00 7A 10 c L1^c..L5^c CE (12 bytes)
//                  -> 7E 0B id FA 10 k f h v1 v2 x s CE (13 bytes), bytes 5-10 XOR c:
//                     device kind, firmware byte, hardware sub-type code, version 1, 2, one more;
//                     byte 11 = sum of the received bytes 5-10. Kind '0' / '1' is an NFC reader.
// Read thread: frames from GetOnePack; heart beat 7E 04 id FA 52 CE is answered
// with 7E 04 id 7A 52 CE; every other frame goes to the pen decoder. 75 ms
// without data (100 behind the dongle) after a pen frame releases all pens;
// 8 s without data ends the thread.
#include "devices/COMDevice.h"
#include "pipeline/ConnectPool.h"

#include <atomic>

// 0 no NFC reader found yet, 1 NFC reader, 2 NFC reader with projector control.
extern std::atomic<int> g_nNFCDeviceType;
extern char g_szNFCPortPath[COM_PATH_SIZE];
// Thread-table id of the NFC reader's thread (0 while none runs).
extern std::atomic<uint32_t> g_nNFCThreadId;
// 1 while the reader's thread runs.
int NFC_ReaderFound();
// What an NFC reader found by the EM serial scan starts: its thread's
// function and the command servers. The board services register both at
// start-up (BoardServices_Install); unset, the reader is only recorded.
typedef unsigned (*EMCOMTHREADFN)(void* pArg);
typedef int (*EMCOMSTARTFN)();
void EMCom_SetNfcReaderFns(EMCOMTHREADFN pfnThread, EMCOMSTARTFN pfnServiceServer, EMCOMSTARTFN pfnCtrlServer);
// Pressure-threshold requests, one per pool slot: 1 asks the board's read thread to send it.
extern std::atomic<int> g_anPSThresholdReq[MAX_BOARD_NUM];
// Speed flag of the last GetOnePack of an EM read thread (0 or 3).
extern std::atomic<int> g_nMouseRate;
// How often an EM read thread found itself behind and skipped frames (statistics).
extern std::atomic<int> g_nEMCatchUpCount;
// boardType of the last EM handshake that passed (read by the device scan).
extern std::atomic<int> g_com_nLastBoardType;

int EMCOM_Scan(int nPort, const char* szPath, int nConnKind, int nPortBase);
int EMCOM_HandShake(COMDevice* pCom, const char* szPath, CONNECTINFO* pCi);
int EMCOM_GetHardwareInfo(COMDevice* pCom, CONNECTINFO* pCi);
int EMCOM_GetSubTypeNew(COMDevice* pCom, const char* szPath, CONNECTINFO* pCi, unsigned char c);
int EMCOM_GetSubTypeOld(COMDevice* pCom, CONNECTINFO* pCi, unsigned char c);
void EMCOM_SetSubTypeByCode(CONNECTINFO* pCi, int nCode);
// What every EM board on a serial port starts with: direct connection,
// calibration on, range 1024, 50 calibration points, offset 50, jump 500.
void EMCOM_SetSerialDefaults(CONNECTINFO* pCi);
// subType of an old-handshake model name (5 characters compared).
int EMCOM_SubTypeOfModel(const char* szModel);
// The frequency windows and nBoardScale of the board's firmware byte.
void EMCOM_SetFreqInfo(CONNECTINFO* pCi, FREQINFO* pFreq);
void EMCOM_SetHotkeyInfo(const CONNECTINFO* pCi, HOTKEYINFO* pHot);
void EMCOM_SetSnInfo(CONNECTINFO* pCi);
unsigned EMCOM_ThreadFn(void* pArg);
int EMCOM_SendReplyHB(COMDevice* pCom, int comNo, int nInnerId);
int PS_SetThreshold(COMDevice* pCom, int nThreshold);
// Replaces the process by a new touchhub (after a failed thread start), releasing the instance lock first.
void EMCOM_RestartProgram();
