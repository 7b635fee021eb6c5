#pragma once
// The LAN family of the simulator: a serial-to-Ethernet module (S2E21) on
// loopback with an EM pen board behind it, played byte for byte with real
// UDP and TCP sockets.
//
// Written from the module's and the board's byte tables on its own, apart
// from the host's LAN code: nothing here includes the host's device code.
//
// Module (UDP; the host's search goes to the broadcast address):
//   search      FF 04 02 05 on the search port (11823)
//            -> 94 bytes FE 5E 00 01 02, IP (4 bytes), name and settings, MAC at 83..88, zeros, sum of 0..92
//   port query  51 09 MAC(6) sum-of-0..7 on the query port (11822); only the module whose MAC it names answers
//            -> 255 bytes 61 FF MAC(6), settings, TCP port at 126 (low) 127 (high), zeros
//   answers go from the module's own address to the address and port the request came from.
// Board (TCP on the module's port; one client at a time, a new connection
// replaces the old one; the board stays up between connections):
//   handshake   7E 0A 00 7A 10 c L1^c..L5^c CE -> 7E 0B 00 FA 10 (kind fw code v1 v2 00)^c sum CE
//   then, while a host is connected: heart beats 7E 04 00 FA 52 CE (the host answers
//   7E 04 00 7A 52 CE) and the script as pen-1 frames 7E 0A 00 FA 11 xl xh yl yh fl fh CE
//   (f in the firmware's PENDOWN window while down, PENUP while lifted).
//
// Faults ("KIND[:AFTER[:COUNT]]", AFTER matching events pass first, COUNT how often):
//   silence  the module answers no search and no port query
//   badsum   a search answer with a wrong sum
//   foreign  a foreign datagram just before each answer
//   second   a second module (127.0.0.2) answers first
//   ninth    eight other modules (127.0.0.2..9) answer first: this one is the ninth
//   spoof    a datagram from this module carrying another module's address (127.0.0.5)
//   refused  the board's TCP port refuses connections (while the fault is set)
//   hsbadsum a handshake answer with a wrong sum
//   lenhigh  before each pen frame a 7E with a length byte 0x80..0xFF and noise
//   oversize before each pen frame a frame with length byte 20 (22 bytes)
//   probe    the module's 7E 04 00 00 00 CE, alone, every heart-beat period
//   hangup   half a pen frame, then the module goes (connection and port closed)
//   mute     the board says nothing while the connection stays up
#include "tools/boardsim/BoardSim.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace boardsim {

struct LANDESC {
    std::string family = "lan";
    std::string ip = "127.0.0.1";  // the module's address: any 127.x.y.z on loopback
    uint8_t mac[6] = {0x00, 0x1C, 0x4D, 0x53, 0x2E, 0x21};
    int searchPort = 11823;        // where the module hears the search
    int queryPort = 11822;         // and the port query
    int tcpPort = 0;               // the board's TCP port, 0 a free one
    int heartBeatMs = 1000;
    int touchIntervalMs = 10;
    uint8_t emKind = 1;            // board type in the handshake answer
    uint8_t emFirmware = 35;
    uint8_t emCode = 3;
    uint8_t emVersion[2] = {0x05, 0x06};
    int emMaxX = 32767, emMaxY = 32767;
};

enum class LanFault { Silence, BadSum, Foreign, Second, Ninth, Spoof, Refused, HandshakeBadSum, LengthHigh,
                      Oversize, Probe, HangUp, Mute };

struct LANFAULT {
    LanFault kind = LanFault::Silence;
    int after = 0;
    int count = -1;
};
// "KIND[:AFTER[:COUNT]]"; 0 or -1.
int ParseLanFault(const std::string& text, LANFAULT& out);
// The search and port-query ports (the host's remote ones) from
// TOUCHHUB_LAN_PORTS "SL,SR,QL,QR", else 11823 and 11822.
void LanPortsFromEnv(LANDESC* pDesc);
// Where a stroke point lands in the board's units (what the host's decoder must report).
void LanPointUnits(const LANDESC& d, const STROKEPOINT& pt, int* pX, int* pY);

class CLanBoardSim {
public:
    explicit CLanBoardSim(const LANDESC& desc);
    ~CLanBoardSim();
    // Binds the module's UDP ports and the board's TCP port, starts playing. 0 or -1.
    int Start();
    void Stop();
    const LANDESC& Desc() const { return m_stDesc; }
    int TcpPort() const { return m_nTcpPort.load(); }
    void SetStroke(const std::vector<STROKEPOINT>& points, bool bLoop);
    void AddFault(const LANFAULT& f);
    void ClearFaults();
    // Writes bytes to the connected host now (from any thread); the bytes sent.
    int SendRaw(const std::vector<uint8_t>& b);
    // Everything the host sent over TCP, in order.
    std::vector<uint8_t> HostBytes();
    void ClearHostBytes();

    bool Gone() const { return m_bGone.load(); }
    bool Streaming() const { return m_bStreaming.load(); }
    bool StrokeDone() const { return m_bStrokeDone.load(); }
    bool ClientConnected() const { return m_bClient.load(); }
    int Searches() const { return m_nSearches.load(); }
    int PortQueries() const { return m_nQueries.load(); }
    int Connections() const { return m_nConnections.load(); }
    int Handshakes() const { return m_nHandshakes.load(); }
    int TouchFrames() const { return m_nTouchFrames.load(); }
    int HeartBeatsSent() const { return m_nHBSent.load(); }
    int HeartBeatReplies() const { return m_nHBReplies.load(); }

private:
    void Loop();
    bool TakeFault(LanFault kind);  // m_lock held
    bool HasFault(LanFault kind);   // m_lock held: set, whatever its counts
    void OnSearch(const uint8_t* p, int n, const void* from);
    void OnQuery(const uint8_t* p, int n, const void* from);
    void SendFrom(const std::string& ip, const std::vector<uint8_t>& b, const void* to);
    std::vector<uint8_t> SearchAnswer(const std::string& ip, const uint8_t* mac, bool bBadSum) const;
    std::vector<uint8_t> PortAnswer(const uint8_t* mac, int port) const;
    void OnTcpBytes(const uint8_t* p, int n);
    void TcpSend(const std::vector<uint8_t>& b);
    void DropClient();
    void SendTouch(const STROKEPOINT& pt);
    void GoAway();

    LANDESC m_stDesc;
    int m_nSearchSock = -1, m_nQuerySock = -1, m_nListenSock = -1, m_nClientSock = -1;
    bool m_bListening = false;
    bool m_bDropClient = false;  // a send failed: the loop closes the connection
    std::thread m_cThread;
    std::atomic<bool> m_bRun{false}, m_bGone{false}, m_bStreaming{false}, m_bStrokeDone{false}, m_bClient{false};
    std::atomic<int> m_nTcpPort{0};
    std::atomic<int> m_nSearches{0}, m_nQueries{0}, m_nConnections{0}, m_nHandshakes{0}, m_nTouchFrames{0},
        m_nHBSent{0}, m_nHBReplies{0};
    std::vector<uint8_t> m_vIn;  // TCP bytes not yet parsed (loop thread only)
    std::mutex m_cSendLock;      // one writer on the connection at a time; guards m_nClientSock changes
    std::mutex m_lock;           // guards what follows
    std::vector<uint8_t> m_vHost;
    std::vector<LANFAULT> m_vFaults;
    std::vector<int> m_vFaultSeen;
    std::vector<STROKEPOINT> m_vStroke;
    size_t m_nStrokePos = 0;
    bool m_bLoop = false;
    int m_nLenHigh = 0x80;
    int64_t m_nNextTouchMs = 0, m_nNextHBMs = 0;
};

// The family name of the LAN module.
constexpr const char* kLanFamilyName = "lan";
// `boardsim --family lan ...`: runs one module until SIGTERM or SIGINT.
int LanMain(int argc, char** argv);

}  // namespace boardsim
