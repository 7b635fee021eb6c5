#pragma once
// The datagram that tells an integrated machine's software on the network
// that the board server is there, sent every 2000 ms by the threads of the NFC
// reader and the control panel (64 bytes, other bytes 0):
//   0  "tessdevice" (10 bytes, no terminator)
//   20 flag, int32 little-endian
//   24 model text, zero-padded, 36 bytes
//   60 TCP port of the application server, int32 little-endian
// To 239.255.255.250:8999 with a time to live of 1. Tests send it to
// TOUCHHUB_ANNOUNCE_ADDR=host:port instead, which must be in 127.0.0.0/8.
#include <cstdint>
#include <string>

#define ANNOUNCE_LEN 64
#define ANNOUNCE_PERIOD_MS 2000
#define ANNOUNCE_APP_PORT 8487

// The 64 bytes of one announcement.
void PeriphAnnounce_Build(int nFlag, const char* szModel, int nAppPort, unsigned char* pOut);
// The destination: the multicast group, or the test address; false when the
// test address is malformed or outside loopback (nothing is sent then).
bool PeriphAnnounce_Destination(std::string* pHost, int* pPort);

// One sender: its own UDP socket (or a fresh one per send), the time of the
// last send, and its log lines under the owner's name.
class CPeriphAnnouncer {
public:
    CPeriphAnnouncer(const char* szFn, bool bSocketPerSend);
    ~CPeriphAnnouncer();
    CPeriphAnnouncer(const CPeriphAnnouncer&) = delete;
    CPeriphAnnouncer& operator=(const CPeriphAnnouncer&) = delete;
    // Sends when ANNOUNCE_PERIOD_MS have passed since the start or the last
    // send; 1 sent, 0 not due, -1 the send failed.
    int SendWhenDue(int nFlag, const char* szModel);
    int Sends() const { return m_nSends; }
    // Milliseconds until the next send is due (0 when due now): how long the
    // owner's loop may wait for other work.
    int MsUntilDue() const;

private:
    int SendNow(int nFlag, const char* szModel);
    const char* m_szFn;
    bool m_bPerSend;
    bool m_bDestOk;      // the destination, read once when the sender starts
    std::string m_strHost;
    int m_nPort = 0;
    int m_nSock = -1;
    int m_nLastMs;
    int m_nSends = 0;
};
