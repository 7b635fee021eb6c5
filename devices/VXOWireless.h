#pragma once
// The RF dongle on a serial port and its wireless boards (nodes).
//
// One manager object, g_cWireless, lives from start-up to exit. It finds a
// dongle on a COM port (probe), keeps the lists of bound (at most 5) and
// unbound (at most 10) nodes, binds and unbinds nodes, runs the dongle's
// signal detection, and takes the boards offline while the binding dialog is
// open (StartSet .. QuitSet). The boards behind the dongle are connected by
// the EM and IR serial families with connect kind 3 on the dongle's own port
// (115200 baud); every node shares the comNo COM + 1, so one node is
// connected at a time. The manager opens the port only for a probe, for the
// set-up mode and for the signal detection; the exclusive port lock keeps it
// and the boards' COMDevices apart.
//
// Host to dongle (7E, length = total - 2, 00, command, payload, CE), 115200 8N1:
//   probe, new module    7E 03 00 01 CE
//                        -> 7E 0B .. 02 a0 a1 a2 a3 a4 a5 a6 a7 CE         (13 bytes, 1000 ms)
//   probe, old module    7E 04 00 00 00 CE
//                        -> 7E 2A .. 06 a0..a7 .. CE                       (44 bytes, CE at 43, 1000 ms)
//   list nodes, new      7E 04 00 03 mode CE  (0 all, 1 bound, 2 unbound; 8000 ms, mode 1 3000 ms)
//   list nodes, old      7E 04 00 00 01 CE    (3000 ms)
//   bind                 7E 1C 00 05 addr[8] desc[16] type CE (30 bytes)
//                        -> 7E .. .. 08 .. status@12 (not 0) CE@13         (14 bytes, 3000 ms)
//   unbind               7E 0C 00 07 addr[8] innerid CE (14 bytes)
//                        -> 7E .. .. 0A .. status@12 (not 0) CE@13         (14 bytes, 3000 ms)
//   signal detection     start 7E 03 00 23 CE (no answer); stop 7E 03 00 24 CE -> 7E 03 .. F4 CE
//   signal report        7E 14 .. FC level ch1..ch16 CE (22 bytes): value[0] = level - 10,
//                        value[1..16] = 255 - channel byte; a level of 10 or less is no report
// Node reports (answers of the list command):
//   new module (32 bytes)  7E 1E .. 06 .. addr@5..12 innerid@13 (0 = unbound) desc@14..29 type@30 CE
//   old module (44 bytes)  7E 2A id 06 addr@4..11 dongle@12..19 type@20 bound@21 .. desc@24..39 .. CE@43;
//                          bound to this dongle when bytes 12-19 are its address and byte 21 is 1
// While it waits for an answer the manager drops, from the front of what it
// received: bytes before a 7E, acknowledgements 7E 04 .. .. 52 CE, 6-byte
// frames with a 0 direction byte (byte 3) and CE at byte 5, and wrapped IR
// point packets 7E 13 .. FB FF .. CE (21 bytes) of the boards behind it.
//
// The parsers below take (bytes, length) and never read past the length:
// they are the entry points of the fuzz targets too.
#include <atomic>
#include <cstdint>
#include <mutex>

#define WL_MAX_ACT_NODES 5
#define WL_MAX_UNACT_NODES 10
#define WL_SEND_SIZE 200
#define WL_RECV_SIZE 2000
#define WL_SIGNAL_SIZE 17
#define WL_BAUD 115200

// One node (board) the dongle reported.
struct WLNODE {
    int nInnerId;               // the node's id on the dongle; 0 for an unbound node
    int nFlag;                  // 0
    int nSpare;
    unsigned char acAddr[8];    // the node's IEEE address
    unsigned char cType;        // its type byte (carried in the bind frame)
    char szDesc[17];            // its 16-byte description, always zero-terminated
};

// The two node lists of one list answer.
struct WLNODELISTS {
    int nAct = 0;
    int nUnact = 0;
    WLNODE act[WL_MAX_ACT_NODES];
    WLNODE unact[WL_MAX_UNACT_NODES];
};

// ---- parsers of the dongle's answers (plain functions, fuzz entry points)

// 1 when p holds a good probe answer of the protocol (1 new module, 0 old
// module) at its start; the dongle's address goes to pAddr8 (may be null).
int WL_CheckProbeAnswer(const unsigned char* p, int n, int nProtocol, unsigned char* pAddr8);
// Walks a list answer and adds its node reports to the lists (duplicates by
// address and nodes beyond a list's capacity are left out). A frame is taken
// only when its end byte lies inside the n bytes. pDongleAddr (8 bytes) is
// this dongle's address, for the old module's bound rule. Returns the number
// of node reports found.
int WL_WalkNodeList(const unsigned char* p, int n, int nProtocol, const unsigned char* pDongleAddr,
                    WLNODELISTS* pLists);
// 1 when p starts with a good bind (type 0x08) or unbind (type 0x0A) answer.
int WL_CheckBindAnswer(const unsigned char* p, int n, unsigned char cType);
// Drops, from the front of p, the bytes and frames that are no answer (see
// above); the bytes left are moved to the front. Returns how many are left.
int WL_DropUnwanted(unsigned char* p, int n);
// What the signal detection finds at the front of p.
enum {
    WL_SIG_NEED_MORE = 0,  // an incomplete frame (or nothing): wait for more bytes
    WL_SIG_VALUE = 1,      // a signal report with a level above 10: pValue17 filled
    WL_SIG_LOW = 2,        // a signal report with a level of 10 or less: dropped
    WL_SIG_STOP = 3,       // the stop answer 7E 03 .. F4 CE
    WL_SIG_SKIPPED = 4     // another frame, or bytes before a 7E, dropped
};
// *pUsed says how many bytes the result took (0 for WL_SIG_NEED_MORE).
int WL_TakeSignalFrame(const unsigned char* p, int n, int* pUsed, unsigned char* pValue17);

// ---- signal values for the signal test window

// byte 0: the dongle's channel (level - 10); bytes 1-16: 255 - channel byte.
// Written by the detection thread under g_mtxDongleSignal; readers copy it
// with Dongle_CopySignalValue.
extern unsigned char g_acDongleSignalValue[WL_SIGNAL_SIZE];
extern std::mutex g_mtxDongleSignal;
// Set to 0 with each new signal report.
extern std::atomic<int> g_gui_nDongleCurIndex;
// Signal reports taken since start (statistics and tests).
extern std::atomic<int> g_nDongleSignalReports;
void Dongle_CopySignalValue(unsigned char* pOut17);

// ---- the manager

class VXOWireless {
public:
    VXOWireless();
    ~VXOWireless();
    VXOWireless(const VXOWireless&) = delete;
    VXOWireless& operator=(const VXOWireless&) = delete;

    // Probes the port for a dongle; 1 found on it, 0 otherwise (also when a
    // dongle known on another port is kept).
    int CheckIfSupportRF(int nCom);
    // 1 when a dongle is known: its COM number and the inner id of its first
    // bound node (-1 none). Outputs may be null.
    int GetDongleInfo(int* pCom = nullptr, int* pInnerId = nullptr);
    // Forgets the dongle; emits RefreshMenu when one was known.
    void ResetDongle();
    // Opens the dongle port "\\.\COMn" (COM_MakePortPath); 0 opened, 1 failed.
    int OpenCom(int nCom);
    void CloseCom();
    // Refills the lists: mode 0 all (after a 1000 ms pause), 1 bound, 2 unbound.
    void RefreshAllNodes(int nMode);
    // 1 and a copy of node nIndex, 0 when the index is out of range.
    int GetActNode(int nIndex, WLNODE* pNode);
    int GetUnactNode(int nIndex, WLNODE* pNode);
    // Binds a node of the bound (0) or unbound (1) list with a description
    // (cut to 16 bytes); 1 bound, 0 failed or bad index.
    int BindNode(int nList, int nIndex, const char* szDesc);
    // Unbinds bound node nIndex; 1 unbound, 0 failed or bad index.
    int UnbindNode(int nIndex);
    // Set-up mode: board limit 0, every board closed (at most 10 s awaited),
    // the port opened and all nodes listed. Returns at once without a dongle.
    void StartSet();
    // Leaves set-up mode: port closed, pipeline re-initialised, limit restored.
    void QuitSet();
    // 0 detection started, 1 no dongle or no thread.
    int DongleSignalDetech_Start();
    // 0 the dongle confirmed the stop, 1 otherwise.
    int DongleSignalDetech_Stop();
    // One exchange: m_acSendBuf[0..m_nSendLen) out, then up to m_nRecvLen
    // bytes in within nTimeoutMs; m_nRecvLen then holds what came.
    void SendAndRecv(int nTimeoutMs);

    // The comNo of the boards behind the dongle when a bound node is known, else -1.
    int GetBoundComNo();
    // A board behind the dongle went: the port is probed again; a silent
    // dongle is forgotten (nothing is sent to unbind the node).
    void DropBinding();
    // 1 between StartSet and QuitSet.
    int InSetup() const { return m_bInSet.load() ? 1 : 0; }
    // The detection thread's body.
    void DetectLoop();
    // 1 while the detection thread runs.
    int DetectRunning() const { return m_bDetectRunning.load() ? 1 : 0; }

    std::atomic<int> m_nIsRFSupported;
    int m_nSavedTotalConnect;
    std::atomic<int> m_nComNo;
    std::atomic<int> m_nProtocol;
    std::atomic<int> m_hCom;
    unsigned char m_acDongleAddr[8];
    std::atomic<int> m_nTotalActNodes;
    std::atomic<int> m_nTotalUnactNodes;
    WLNODE m_stActNodes[WL_MAX_ACT_NODES];
    WLNODE m_stUnactNodes[WL_MAX_UNACT_NODES];
    unsigned char m_acSendBuf[WL_SEND_SIZE];
    int m_nSendLen;
    int m_nRecvLen;
    unsigned char m_acRecvBuf[WL_RECV_SIZE];

private:
    int ProbeOwnPort(int nCom);
    void Forget();
    int Exchange(const unsigned char* p, int n, int nExpect, int nTimeoutMs);
    int WriteBytes(const unsigned char* p, int n);

    // One user of the port and the exchange buffers at a time: every
    // exchange, open and close, and each read slice of the detection thread.
    std::recursive_mutex m_cIoLock;
    // The node lists, the dongle's address and the first bound id.
    std::mutex m_cDataLock;
    std::atomic<int> m_nFirstInnerId;
    std::atomic<bool> m_bInSet;
    std::atomic<bool> m_bDetectStop;
    std::atomic<bool> m_bDetectRunning;
    std::atomic<bool> m_bStopAnswered;
    std::atomic<bool> m_bDetectOpenedPort;
    std::atomic<uint32_t> m_nDetectThreadId;
};

extern VXOWireless g_cWireless;
// The comNo the dongle is bound to (-1 none); dropping forgets the binding.
int VXOWireless_GetBoundComNo();
void VXOWireless_DropBinding();
// A board's disconnection (the pipeline's disconnect hook, registered at
// start-up): the binding to that board is dropped, and the menu refreshed
// when no binding is left.
void VXOWireless_BoardDisconnected(int comNo);
// The signal detection thread (argument: the manager).
unsigned DongleSignalDetech_ThreadFn(void* pArg);
