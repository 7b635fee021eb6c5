#pragma once
// The two command servers of integrated machines: the application server
// (TCP 8487) and the central-control server (TCP 8489). Both take the same
// command frames; 8489 also forwards raw reports to the central-control unit
// and answers heartbeats. One client at a time per server; each server runs
// on its own thread-table thread and lives until the program ends.
//
// AppCmdFrame (several may arrive in one receive, a frame may be split
// across receives and is completed by the next one):
//   [0] 7F   [1] L (the frame is L + 3 bytes; L >= 8)   [2] flag
//   [3 .. L+1] body                                       [L+2] CF
// Flag AA, application command: body 7E 05 00 7A <command> <value> CE
//   (byte 3 must be 7E; command at byte 7, value at byte 8)
//   52 heartbeat   (8489 answers 7F 08 AA 7E 05 00 FA 52 <v> CE CF,
//                   v = 1 without an NFC reader, else 0)
//   A0 volume, A1 projector, A2 display door, A4 one-key lock: to the unit
//      when present (its 11-byte reply), else to the NFC reader (7F 08 AA +
//      the reader's 7-byte answer + CF)
//   A3 document camera: value 0..5, no answer
// Flag 99, control-panel command: the frame's first 11 bytes go to the
//   panel; 8489 forwards the first 11 bytes of the panel's 12-byte answer.
// Raw report (8489 only): 02 C1|C2 + five bytes, sent to the unit as a
//   64-byte report; the answer's first 6 bytes (C1) or 6 + byte 5, at most
//   64 (C2), go back.
// Bytes that start no valid frame are skipped one at a time, logged.
//
// Peers: only addresses in CMDSERVER/allowpeers (addresses or CIDRs,
// separated by commas or blanks) are served; when it is empty, loopback and
// the subnets of this PC's interfaces. Others are closed at once and logged.
// Test overrides: TOUCHHUB_CMD_APP_PORT, TOUCHHUB_CMD_CENCTRL_PORT and
// TOUCHHUB_CMD_BIND (the bind address; default all IPv4 interfaces).
#include <cstdint>
#include <string>

#define CMD_APP_PORT 8487
#define CMD_CENCTRL_PORT 8489
#define CMD_RING_SIZE 500
#define CMD_RECV_CHUNK 1024
#define CMD_FRAME_MIN_L 8
#define CMD_REPLY_LEN 11

enum { CMDSRV_APP = 0, CMDSRV_CENCTRL = 1 };

// Where the servers send what they take: the unit (command and raw report),
// the NFC reader, the control panel and the document camera. Tests install
// their own; null entries keep the defaults (unit:
// SendCtrlCmdToIntegratedMachine_Start and IMHID_Control; reader and panel:
// SendCtrlCmdToNFC_Start and SendCtrlCmdToPanel_Start; camera: the DSP control).
struct CMDPERIPHERALS {
    // 0 with the 11-byte reply filled
    int (*unitCommand)(uint8_t group, uint8_t value, uint8_t* pReply11) = nullptr;
    // 0 with the unit's 64-byte answer
    int (*unitRaw)(const uint8_t* pReport64, uint8_t* pAnswer64) = nullptr;
    // 0 with the reader's 7-byte answer
    int (*nfcCommand)(const uint8_t* pFrame7, uint8_t* pAnswer7) = nullptr;
    // 0 with the panel's 12-byte answer
    int (*panelCommand)(const uint8_t* pFrame11, uint8_t* pAnswer12) = nullptr;
    // camera: -1 initialise (0 a camera was found), 0..5 the operations
    int (*camera)(int nOp) = nullptr;
};
void CmdServer_SetPeripherals(const CMDPERIPHERALS& p);

// The ports and the bind address in use.
int CmdServer_AppPort();
int CmdServer_CenCtrlPort();
std::string CmdServer_BindAddress();

// Peers: the allow list text ("" = the default); tests set it directly,
// production takes CMDSERVER/allowpeers when a server starts.
void CmdServer_SetAllowPeers(const std::string& text);
// Whether an IPv4 address (host order) may talk to the servers.
bool CmdServer_PeerAllowed(uint32_t nAddrHostOrder);

// The send rings (one per server): push a copy (a full ring drops its
// oldest packet), get the oldest (1, or 0 when empty; it stays queued), free it.
int PushToSendBuffer(const uint8_t* p, int n);
int GetFromSendBuffer(uint8_t* pOut, int* pLen);
void FreeAppSendBufferHead();
int PushToCentralCtrlSendBuffer(const uint8_t* p, int n);
int GetFromCentralCtrlSendBuffer(uint8_t* pOut, int* pLen);
void FreeCentralCtrlSendBufferHead();
int CmdServer_QueuedCount(int nServer);

// Executes every frame of one receive (on the server thread).
void ProcessAppCmdData(const uint8_t* p, int n);
void ProcessCentralCtrlAppCmdData(const uint8_t* p, int n);
// Forgets a server's pending partial frame (a new connection starts clean).
void CmdServer_ResetReceived(int nServer);

// Server threads.
unsigned AppService_Thread(void* pArg);
unsigned CentralCtrlSocketService_Thread(void* pArg);
// 1 while the server's thread runs.
int CmdServer_Running(int nServer);
// Stops both servers and waits for them (quit, tests); empties the rings.
void CmdServers_Stop();
