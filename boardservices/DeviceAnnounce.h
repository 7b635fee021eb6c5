#pragma once
// The device announcement of integrated machines: while the central-control
// unit, the NFC reader or the control panel is connected, the thread serving
// it tells the machine's software every 2000 ms that the board server is
// there and on which TCP port it takes commands.
//
// DeviceAnnounce, one 64-byte UDP datagram to 239.255.255.250:8999 (TTL 1),
// bytes not listed are 0:
//   [0..9]   "tessdevice" (no terminator)
//   [20..23] flag, signed 32-bit little endian
//   [24..59] model text, zero padded ("ZUT-vb38" unit and reader,
//            "kolta-vex" panel)
//   [60..63] TCP port of the application command server, little endian
// Flags: unit 0; reader 1 without projector control, 0 with it; panel 1 while
// its record is not connected, else 0.
//
// Tests redirect the datagrams with TOUCHHUB_ANNOUNCE_ADDR=host:port; only
// addresses in 127.0.0.0/8 are taken: a sender given another sends nothing
// and logs why, so a mistyped test address never reaches the network.
//
// The three senders share this builder and CDeviceAnnouncer; they differ in
// the flag, the model text and whether a socket lives for the thread
// (unit, reader) or is opened per send (panel).
#include <netinet/in.h>

#include <cstdint>
#include <memory>

#define ANNOUNCE_LEN 64
#define ANNOUNCE_PERIOD_MS 2000
#define ANNOUNCE_GROUP "239.255.255.250"
#define ANNOUNCE_PORT 8999
#define ANNOUNCE_MODEL_IM "ZUT-vb38"
#define ANNOUNCE_MODEL_PANEL "kolta-vex"

// Who announces: the flag rule differs.
enum { ANNOUNCER_IMCC = 0, ANNOUNCER_NFC = 1, ANNOUNCER_PANEL = 2 };

// The datagram.
void DeviceAnnounce_Build(uint8_t aOut[ANNOUNCE_LEN], int32_t nFlag, const char* szModel, int nPort);
// The flag of a sender: nState is the reader's device type (NFC) or the
// panel record's connected field (panel); ignored for the unit.
int32_t DeviceAnnounce_Flag(int nSender, int nState);
// The destination: the multicast group, or the test override. *pRefused
// (when given) is set when the override is malformed or outside loopback;
// the group is returned then.
sockaddr_in DeviceAnnounce_Destination(bool* pRefused = nullptr);

// A sender's socket: one UDP socket with TTL 1 (the unit and reader keep one
// for their thread's life; the panel opens one per send).
class CAnnounceSocket {
public:
    CAnnounceSocket();
    ~CAnnounceSocket();
    CAnnounceSocket(const CAnnounceSocket&) = delete;
    CAnnounceSocket& operator=(const CAnnounceSocket&) = delete;
    bool IsOpen() const { return m_fd >= 0; }
    // False when the test address was refused: Send then sends nothing.
    bool DestinationOk() const { return !m_bRefused; }
    // Bytes sent, or -1 (errno kept).
    int Send(const uint8_t* pData, int nLen);

private:
    int m_fd;
    bool m_bRefused = false;
    sockaddr_in m_stDest;
};

// Paces one sender: due every ANNOUNCE_PERIOD_MS from the noted start.
class CAnnouncePacer {
public:
    explicit CAnnouncePacer(int nowMs) : m_nLastMs(nowMs) {}
    // True when 2000 ms or more have passed since the last send; notes the clock then.
    bool Due(int nowMs);
    // Milliseconds until the next send is due, 0 when due now.
    int MsUntilDue(int nowMs) const;

private:
    int m_nLastMs;
};

// One sender thread's announcement: the datagram's port field is the
// application server's port in use; the flag is given on every call, as the
// sender's state may change. Log lines go under the owner's name: the unit
// and the reader log "send com heartbeat" after every send ("send to failed"
// before it on an error), the panel "send com heartbeat" or its send error.
class CDeviceAnnouncer {
public:
    CDeviceAnnouncer(const char* szFn, bool bSocketPerSend);
    CDeviceAnnouncer(const CDeviceAnnouncer&) = delete;
    CDeviceAnnouncer& operator=(const CDeviceAnnouncer&) = delete;
    // Sends when ANNOUNCE_PERIOD_MS have passed since the start or the last
    // send; 1 sent, 0 not due, -1 the send failed.
    int SendWhenDue(int32_t nFlag, const char* szModel);
    int Sends() const { return m_nSends; }
    // Milliseconds until the next send is due (0 when due now): how long the
    // owner's loop may wait for other work.
    int MsUntilDue() const;

private:
    int SendNow(int32_t nFlag, const char* szModel);
    const char* m_szFn;
    bool m_bPerSend;
    int m_nAppPort;
    std::unique_ptr<CAnnounceSocket> m_pSock;  // kept for the thread's life unless per send
    CAnnouncePacer m_pacer;
    int m_nSends = 0;
};
