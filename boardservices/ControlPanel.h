#pragma once
// The control panel of an integrated machine on a serial port (115200 8N1,
// 19200 when it only answers there).
//
//   frame (PC -> panel)  7F 08 99 <identity, 5 bytes> 01 <command> CF        (11)
//   answer               7F .. .. .. .. .. .. .. .. <b9> <b10> CF            (12)
//   handshake            the frame with command 0x31; the answer echoes 0x31
//                        in byte 9 and carries the panel's id in byte 10.
// Command answers are passed on unread. The port is opened for every command
// (write, 60 ms, read 12 bytes within 1 s; twice) and closed again; one
// command at a time holds g_mtxPanelCom.
#include "devices/COMDevice.h"

#include <mutex>

#define PANEL_FRAME_LEN 11
#define PANEL_ANSWER_LEN 12
#define PANEL_CMD_HANDSHAKE 0x31

// The panel found by the scan (one per process).
struct PANELINFO {
    int connected;        // 1 after a successful scan
    char szPath[COM_PATH_SIZE];
    int baud;             // 115200 or 19200: the rate the handshake worked at
    char szName[12];      // "kolta-348.2"
};
extern PANELINFO g_stPanelInfo;
extern std::mutex g_mtxPanelCom;

// The frame of a command (11 bytes).
void PANEL_BuildFrame(unsigned char cmd, unsigned char* pOut);
// 1 when 12 bytes are a good handshake answer (the panel id in *pId).
int PANEL_IsHandshakeAnswer(const unsigned char* pAnswer, int n, int* pId);

// Tries every serial port for the control panel: 0 found (its thread runs), 1 none.
int PANELCOMDEV_Scan();
int PanelCOM_Scan(const char* szPath);
int PanelCOM_HandShake(COMDevice* pDev, int* pId);
int PanelCOM_Control(COMDevice* pDev, const unsigned char* pFrame, int nLen, unsigned char* pAnswer);
int SendCtrlCmdToPanel_Start(const unsigned char* pFrame, unsigned char* pAnswer);
unsigned PANELCOM_ProcThread(void* pArg);
// Forgets the panel and stops its thread (tests).
void PanelCOM_Reset();
