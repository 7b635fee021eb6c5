#pragma once
// LAN boards: an EM board whose serial line runs through a serial-to-Ethernet
// module (type S2E21) on the local network. The board is named by the IP or
// the MAC address of its module (LAN/enableLan 1 by IP, 2 by MAC).
//
// Module search, UDP to the broadcast address:
//   search      local 10823 -> 11823   FF 04 02 05
//   its answer  94 bytes   [0] FE [1] 5E [5..8] module IP  [83..88] MAC  [93] sum of [0..92]
//   port query  local 10822 -> 11822   51 09 m0 m1 m2 m3 m4 m5 s       (s = sum of [0..7])
//   its answer  >= 128 bytes [0] 61 [1] FF [2..7] MAC  [126] port low  [127] port high
// Every datagram is one answer, checked alone: a stray datagram never shifts
// the next. A search answer counts only when it comes from the IP it
// carries; a port answer only from the module's IP and with the module's
// MAC. One search runs at a time in the program (the scan thread and the
// LAN dialog share the module table).
//
// The board, TCP to the module's port, in the EM boards' ComFrames:
//   handshake   7E 0A 00 7A 10 c L1^c L2^c L3^c L4^c L5^c CE        (the new EM handshake's letters)
//   its answer  7E 0B id FA 10 k f h v1 v2 x s CE   [5..10] XOR c: k board type, f firmware byte;
//               s = sum of the received [5..10]
//   heart beat  7E 04 00 FA 52 CE -> reply 7E 04 00 7A 52 CE
//   pen frames  as the EM serial boards (12..19 bytes), to the EM pen decoder
// Each connect to a board is two TCP connections: the scan's handshake, then
// the read thread's own.
//
// Framing of the TCP stream (the module passes the serial bytes on as they
// come, so frames arrive split and glued): skip to a 7E; the length byte
// (unsigned) + 2 is the frame length, which must lie in 4..the reader's
// maximum (the ComFrame limit of 19) with CE as its last byte, else the 7E
// is dropped and the search goes on. The module's 6-byte probe
// 7E 04 00 00 00 CE arriving as one read is dropped.
//
// Time: waits for the network (connect, the search windows, a frame read)
// run on the socket's own wall clock; the board's session rules (all pens
// released after 80 ms without data, disconnected after 8 s) on the program
// clock, so tests step them with a fake clock.
//
// Test-only environment: TOUCHHUB_LAN_BROADCAST (the broadcast address,
// default 255.255.255.255) and TOUCHHUB_LAN_PORTS "SL,SR,QL,QR" (search
// local and remote, port query local and remote; default 10823,11823,10822,11822).
#include "store/ServerConfig.h"
#include "pipeline/ConnectPool.h"

#include <QObject>
#include <cstddef>
#include <cstdint>
#include <memory>

class QTcpSocket;
class QUdpSocket;

#define LAN_MAX_MODULES 8
#define LAN_RING_SIZE 4096
#define LAN_COMFRAME_MAX 19      // the longest ComFrame
#define LAN_SEARCH_ANSWER_LEN 94
#define LAN_PORT_ANSWER_MIN 128  // bytes up to the port field
#define LAN_DGRAM_SLOT 256       // bytes kept of one datagram
#define LAN_DGRAM_SLOTS 16       // 16 x 256: the helper's 4096 receive bytes
#define LAN_BOARD_COMNO 101

// The modules of the last search (the enableLan field unused) and their number.
extern LANINFO g_stLanModules[LAN_MAX_MODULES];
extern int g_nLanModuleNum;

// The UDP side in use: broadcast address and the four ports.
struct LANUDPCONFIG {
    char szBroadcast[64];
    int nSearchLocal, nSearchRemote, nQueryLocal, nQueryRemote;
};
void LAN_GetUdpConfig(LANUDPCONFIG* pCfg);

// IPv4 text "a.b.c.d" as a number (a in the high byte); 0 for anything else.
uint32_t LAN_IpOfText(const char* szIp);

// One search answer: 0 and the module (IP text, MAC, port 0) when the
// datagram is a good answer sent from the IP it carries, else 1.
int LAN_ParseSearchAnswer(const unsigned char* pData, size_t nLen, uint32_t nSenderIp, LANINFO* pOut);
// One port answer for module pModule: 0 and its TCP port when the datagram
// is a good answer from the module's IP with its MAC, else 1.
int LAN_ParsePortAnswer(const unsigned char* pData, size_t nLen, uint32_t nSenderIp, const LANINFO* pModule,
                        int* pPort);
// Both checks on one datagram as it stands, the sender taken from the IP the
// datagram carries (for fuzzing the parsers): 1 search answer, 2 port
// answer, 0 neither.
int LAN_ParseUdpAnswers(const unsigned char* pData, size_t nLen);

// The TCP receive ring with the framing above: bytes in as they come, whole
// ComFrames out.
class CLanRing {
public:
    CLanRing() { Clear(); }
    void Clear();
    int Unread() const { return m_nLen; }
    int Start() const { return m_nStart; }
    int End() const { return m_nEnd; }
    // Where the next received bytes go and how many fit there without wrapping.
    unsigned char* WritePos(int* pContiguous);
    // n bytes were written at WritePos.
    void Commit(int n);
    // Copies bytes in (wrapping at the end); the number taken (free space limits it).
    int Put(const unsigned char* p, int n);
    // The next whole frame of 4..nMax bytes (nMax at most LAN_COMFRAME_MAX)
    // into pDst: its length, or 0 when none is complete yet.
    int TakeFrame(unsigned char* pDst, int nMax);
    // Moves the start to ring position n with nothing unread (tests: a frame across the end).
    void Reset(int nPos);

private:
    unsigned char At(int i) const { return m_acBuf[(m_nStart + i) % LAN_RING_SIZE]; }
    void Drop(int n);
    unsigned char m_acBuf[LAN_RING_SIZE];
    int m_nStart, m_nEnd, m_nLen;
};

// The TCP framing over a byte stream as the socket would deliver it (reads of
// 1..64 bytes); the number of frames taken (for fuzzing the framing).
int LAN_FrameStream(const unsigned char* pData, size_t nLen);

// TCP client of a LAN board. Lives on the thread that uses it; with no event
// loop there, its waits drive DataReceived.
class QTcpClientSocket : public QObject {
    Q_OBJECT
public:
    QTcpClientSocket();
    ~QTcpClientSocket() override;
    // 0 connected within the time-out; 1 bad arguments or not connected.
    int ConnectToServer(const char* szHost, int nPort, int nTimeoutMs);
    // The bytes written; 1 when not connected, -1 bad arguments or a failed write.
    int WriteData(const unsigned char* pData, int nLen);
    // One ComFrame of 4..nMaxFrame bytes (its length); 0 none within the
    // time-out; -1 bad arguments, or not connected and no whole frame left.
    int ReadData(unsigned char* pDst, int nMaxFrame, int nTimeoutMs);
    void Close();
    int IsConnected() const { return m_bConnected; }
    const CLanRing& Ring() const { return m_cRing; }

public slots:
    void ConnectedByServer();
    void DisconnectedByServer();
    // Moves received bytes into the ring (at most 800 unread at a time; the
    // rest waits in the socket).
    void DataReceived();

private:
    std::unique_ptr<QTcpSocket> m_pSocket;
    CLanRing m_cRing;
    int m_bConnected = 0;
};

// UDP broadcast helper of the module search; keeps each datagram whole.
class QUdpBroadcast : public QObject {
    Q_OBJECT
public:
    QUdpBroadcast();
    ~QUdpBroadcast() override;
    // Binds the local port (shared with other searchers); 0 or -1.
    int Bind(int nRemotePort, int nLocalPort);
    // One datagram to the broadcast address and the remote port, then up to
    // nWaitMs for incoming data; the bytes written or -1.
    int Send(const unsigned char* pData, int nLen, int nWaitMs);
    // The next datagram (at most nCount bytes copied) and its sender's IPv4
    // address; its length, or -1 when none arrives within nWaitMs (at most 200).
    int Read(unsigned char* pDst, int nCount, uint32_t* pSender, int nWaitMs = 200);
    // Keeps receiving for nMs.
    void Collect(int nMs);

public slots:
    void DataReceived();
    void StopBroardcast();

private:
    struct DGRAM {
        unsigned char acData[LAN_DGRAM_SLOT];
        int nLen;          // the datagram's whole length
        uint32_t nSender;  // IPv4, 0 for another protocol
    };
    std::unique_ptr<QUdpSocket> m_pSocket;
    int m_nRemotePort = 0, m_nLocalPort = 0;
    DGRAM m_astQueue[LAN_DGRAM_SLOTS];
    int m_nRead = 0, m_nCount = 0;
};

// The step of the device scan: 0 board connected (or a pool slot without a
// thread), 1 otherwise.
int LANDEV_Scan();
// The LAN dialog's test of a record: -1 bad arguments or enableLan 0, 1 the
// module was not found, 0 found (the found port goes into the program's LAN
// record; a TCP connect test follows, its outcome only logged).
int LanDeviceDetect_Start(const LANINFO* pRec, int nTimeoutMs);
// TCP connect test to the record's IP and port: 0 connected, 1 not, -1 bad arguments.
int LAN_DeviceDetect(const LANINFO* pRec, int nTimeoutMs);
// Fills the module table: search, then port query (under the search lock).
void LAN_SearchModules();
int LAN_SearchS2E21Module(QUdpBroadcast* pUdp);
int LAN_QueryModulePorts(QUdpBroadcast* pUdp);
// 0 when a module matches the record's IP (enableLan 1) or MAC (2), its port
// and the missing MAC or IP copied into the record; 1 no match; -1 enableLan 0.
int LAN_FindModule(LANINFO* pRec);
// Search and match as one step under the search lock.
int LAN_SearchAndFind(LANINFO* pRec);
// 0 good answer (board type and firmware byte filled), 1 otherwise, -1 bad arguments.
int LAN_HandShake(QTcpClientSocket* pSock, CONNECTINFO* pCi);
// The rest of a LAN board's record after its handshake.
void LAN_FillConnectInfo(CONNECTINFO* pCi);
unsigned EMLAN_ThreadFn(void* pArg);
