#pragma once
// The NFC reader of an integrated machine, on a serial port at 115200 8N1.
//
// The EM serial scan finds it (device kind '0' reader, '1' reader with
// projector control), closes its own handle and starts NFCCOM_ProcThread,
// which then owns the port. Frames are ComFrames of any length here:
//
//   control command  7E 05 00 7A <group> <value> CE                      (7)
//   answer           7E 05 00 FA <type echo> <status> CE                 (7)  status 1 = rejected
//   data write       7E <n+4> 00 7A <type> <n bytes> CE                   (n + 6, n <= 124)
//   commit           7E 04 00 7A 6F CE                                    (6)
//   reader message   7E 05 00 FA 60 <reader type> CE                      (7)
//                    7E 24 id FA 61 <32 bytes card text, zero-ended> CE   (38)  = 45 bytes
//   access point     7E 26 00 7A <type> <tag 2> <32 bytes> CE             (40)
//                    65 "0:" SSID, 66 "1:" password, 68 "7:" 5 GHz SSID, 69 "8:" 5 GHz password;
//                    67 "2:" is 50 bytes (length byte 0x30): local address + NDEF, 42 bytes
//   projector        data writes 91 serial settings, 92 PowerOn, 93 PowerOff, 94 RGB input,
//                    95 HDMI input, 96 standby normal, 97 standby saving, 98 ECO normal,
//                    99 ECO ECO (n = the slot's length byte, at most 31), then a commit.
//
// Resynchronisation: bytes before a 7E are dropped when a message is read.
// One exchange (a write and its answer) holds the port's lock; the thread's
// wait for a reader message takes the lock in short slices, so a command of
// the servers or the smart pen waits at most one slice.
// Password frames (66, 69) are logged by their length only.
#include "store/ProjectorDat.h"
#include "store/ServerConfig.h"
#include "devices/COMDevice.h"

#include <atomic>
#include <mutex>

#define NFC_MESSAGE_LEN 45
#define NFC_ANSWER_LEN 7
#define NFC_CTRL_LEN 7
#define NFC_FRAME_MAX 128          // longest frame the reader takes
#define NFC_AP_FRAME_LEN 40
#define NFC_AP_LOCAL_FRAME_LEN 50
#define NFC_LOCAL_NDEF_MAX 42      // local address + NDEF text in the 0x67 frame
#define NFC_CARD_TEXT_MAX 31
// The reader thread's wait for one message, and the slice it holds the port for.
#define NFC_MESSAGE_WAIT_MS 1000
#define NFC_READ_SLICE_MS 20

enum : unsigned char {
    NFC_DIR_TO_READER = 0x7A,
    NFC_DIR_FROM_READER = 0xFA,
    NFC_TYPE_READER = 0x60,
    NFC_TYPE_CARD = 0x61,
    NFC_TYPE_SSID = 0x65,
    NFC_TYPE_PWD = 0x66,
    NFC_TYPE_LOCAL = 0x67,
    NFC_TYPE_SSID5G = 0x68,
    NFC_TYPE_PWD5G = 0x69,
    NFC_TYPE_COMMIT = 0x6F,
    NFC_TYPE_PJT_SERIAL = 0x91,
    NFC_TYPE_PJT_POWERON = 0x92,
    NFC_TYPE_PJT_POWEROFF = 0x93,
    NFC_TYPE_PJT_RGB = 0x94,
    NFC_TYPE_PJT_HDMI = 0x95,
    NFC_TYPE_PJT_STANDBY_NORMAL = 0x96,
    NFC_TYPE_PJT_STANDBY_SAVING = 0x97,
    NFC_TYPE_PJT_ECO_NORMAL = 0x98,
    NFC_TYPE_PJT_ECO_ECO = 0x99,
};
// Reader types of the type frame: 1 is a reader that never starts the application.
enum { NFC_READER_NO_APP = 1 };

// The reader's port and its exchange lock.
extern COMDevice g_com_cNfcCom;
extern std::mutex g_com_mtxNfcCom;
// Reader type from the last type frame.
extern std::atomic<int> g_com_nNfcType;
// Last card text (at most 31 characters); read under g_com_mtxNfcCard.
extern char g_com_szNfcCardId[NFC_CARD_TEXT_MAX + 1];
extern std::mutex g_com_mtxNfcCard;
// Requests: 1 requested, 0 done, 2 failed or no reader, -1 idle.
extern std::atomic<int> g_com_nSaveAPInfoToNfcStatus;
extern std::atomic<int> g_com_nSavePjtInfoStatus;
// The pending projector record (fixed fields only), under g_com_mtxPjtInfo.
extern PROJECTORDEVINFO g_com_stPjtInfo;
extern std::mutex g_com_mtxPjtInfo;

// --- frames (no port) ---
// A data write of n bytes into out (at least n + 6 bytes); its length, or -1
// for a missing argument, a negative n or n + 4 > 128.
int NFC_BuildWriteFrame(unsigned char type, const unsigned char* pData, int n, unsigned char* pOut);
// The access-point frame of a type (0x65..0x69) from the record, or the
// commit frame (0x6F), into out (at least 50 bytes); its length, or -1 for
// another type.
int NFC_BuildAPFrame(unsigned char type, const APINFO& ap, unsigned char* pOut);
// The code slot a projector frame type sends: its data and length (a length
// byte above 31 is cut to 31 with a log line); -1 for another type.
int NFC_ProjectorSlot(const PROJECTORDEVINFO& pjt, unsigned char type, const unsigned char** ppData);
// The 7-byte control frame 7E 05 00 7A group value CE.
void NFC_BuildCtrlFrame(unsigned char group, unsigned char value, unsigned char* pOut);

// --- exchanges on a port ---
int NFCCOM_Control(COMDevice* pDev, const unsigned char* pFrame, int nLen, unsigned char* pAnswer);
int NFCCOM_CheckRspData(COMDevice* pDev, unsigned char type);
int NFCCOM_Write(COMDevice* pDev, unsigned char type, const unsigned char* pData, int n);
int NFCCOM_WriteAP(COMDevice* pDev, unsigned char type);
int NFCCOM_SaveAPInfo(COMDevice* pDev);
int NFCCOM_SaveProjectorInfo(COMDevice* pDev, const PROJECTORDEVINFO* pPjt);
// One reader message: the type frame sets the reader type, a card frame
// starts the application with its text (not for reader type 1). -1 for no
// message or count < 5, else 1.
int NFCCOM_ProcessData(COMDevice* pDev, const unsigned char* pMsg, int nCount);
// Reads one reader message (45 bytes beginning with 7E) within nWaitMs, taking
// the port's lock one slice at a time; 45, -1 none came, -2 the port is
// closed or hung up.
int NFCCOM_ReadMessage(COMDevice* pDev, unsigned char* pMsg, int nWaitMs);

// --- entry points ---
// A 7-byte control frame to the reader and its 7-byte answer; NFCCOM_Control's result.
int SendCtrlCmdToNFC_Start(const unsigned char* pFrame, unsigned char* pAnswer);
int SetAPInfoToNFC_Start(const APINFO* pAP);
int GetAPInfoToNFCStatus();
int SetProjectorParamToNFC_Start(const PROJECTORINFO* pPjt);
int GetProjectorParamToNFCStatus();
// 1 while the integrated machine's central-control unit is present.
int NFC_UnitPresent();
// 1 while the reader's thread runs: NFC_ReaderFound (devices/EMCom.h).
