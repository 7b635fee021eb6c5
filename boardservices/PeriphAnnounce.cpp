/*
 * Builds a fixed 64-byte announcement and sends it over UDP to a multicast group, or to a loopback
 * address set for tests. The owner's loop asks how long it may wait, does its other work and then
 * offers a send, which goes out only once the period has passed. The destination is settled once
 * in the constructor; the socket is either kept for the object's life or opened afresh for each
 * send. No lock guards the timer and the counter, so one sender belongs to one thread.
 */
#include "boardservices/PeriphAnnounce.h"

#include "app/Log.h"
#include "devices/COMDevice.h"
#include "pipeline/PubUtil.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Working on the unsigned value keeps the shifts well defined for negative numbers and independent
// of the host's byte order: 8487 (0x2127) becomes 27 21 00 00.
void PutLE32(unsigned char* p, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(u >> (8 * i));
}

int OpenSocket() {
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    // A failure to set this is ignored, since 1 is also the system's default for multicast.
    const unsigned char ttl = 1;  // the machine's own network only
    setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl));
    return s;
}
}  // namespace

// pOut must hold ANNOUNCE_LEN bytes. Clearing it first supplies the padding, so a null model
// simply leaves its field zero.
void PeriphAnnounce_Build(int nFlag, const char* szModel, int nAppPort, unsigned char* pOut) {
    memset(pOut, 0, ANNOUNCE_LEN);
    memcpy(pOut, "tessdevice", 10);
    PutLE32(pOut + 20, nFlag);
    // Copying at most 35 of the 36 bytes keeps the last one zero, so the text stays terminated.
    if (szModel) memcpy(pOut + 24, szModel, strnlen(szModel, 35));
    PutLE32(pOut + 60, nAppPort);
}

// The outputs are written only when the result is true.
bool PeriphAnnounce_Destination(std::string* pHost, int* pPort) {
    const char* e = getenv("TOUCHHUB_ANNOUNCE_ADDR");
    if (!e || !*e) {
        *pHost = "239.255.255.250";
        *pPort = 8999;
        return true;
    }
    const std::string s(e);
    const size_t colon = s.rfind(':');
    if (colon == std::string::npos) return false;
    const std::string host = s.substr(0, colon);
    char* end = nullptr;
    const long port = strtol(s.c_str() + colon + 1, &end, 10);
    in_addr a{};
    if (port < 1 || port > 65535 || (end && *end) || inet_pton(AF_INET, host.c_str(), &a) != 1) return false;
    if ((ntohl(a.s_addr) >> 24) != 127) return false;
    *pHost = host;
    *pPort = static_cast<int>(port);
    return true;
}

// The timer starts at construction, so the first send is due one full period later. szFn is kept
// as a pointer and must outlive the object.
CPeriphAnnouncer::CPeriphAnnouncer(const char* szFn, bool bSocketPerSend)
    : m_szFn(szFn), m_bPerSend(bSocketPerSend), m_nLastMs(Pub_GetTickMs()) {
    m_bDestOk = PeriphAnnounce_Destination(&m_strHost, &m_nPort);
    if (!m_bPerSend) m_nSock = OpenSocket();
}

CPeriphAnnouncer::~CPeriphAnnouncer() {
    if (m_nSock >= 0) close(m_nSock);
}

int CPeriphAnnouncer::SendWhenDue(int nFlag, const char* szModel) {
    if (GetElapsedMs(m_nLastMs) < ANNOUNCE_PERIOD_MS) return 0;
    // Stamped before the send, so a failed attempt also waits a whole period before the next.
    m_nLastMs = Pub_GetTickMs();
    return SendNow(nFlag, szModel);
}

int CPeriphAnnouncer::MsUntilDue() const {
    const int left = ANNOUNCE_PERIOD_MS - GetElapsedMs(m_nLastMs);
    return left > 0 ? left : 0;
}

int CPeriphAnnouncer::SendNow(int nFlag, const char* szModel) {
    unsigned char d[ANNOUNCE_LEN];
    PeriphAnnounce_Build(nFlag, szModel, ANNOUNCE_APP_PORT, d);
    const std::string& host = m_strHost;
    const int port = m_nPort;
    if (!m_bDestOk) {
        DebugLog(LOG_COM, m_szFn, 3, "announcement address refused (loopback only)");
        return -1;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &to.sin_addr);
    const int s = m_bPerSend ? OpenSocket() : m_nSock;
    ssize_t r = -1;
    int err = EBADF;
    if (s >= 0) {
        r = sendto(s, d, sizeof(d), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        // Saved at once, because the close below may change errno.
        err = errno;
    }
    if (m_bPerSend && s >= 0) close(s);
    // Counts attempts that got as far as the socket, failed ones included; a refused destination
    // returned earlier.
    ++m_nSends;
    if (m_bPerSend) {
        if (r > 0) DebugLog(LOG_COM, m_szFn, 6, "send com heartbeat");
        else DebugLog(LOG_COM, m_szFn, 3, "sendto  Failed::(%d, %s)", err, strerror(err));
    } else {
        if (r < 0) DebugLog(LOG_COM, m_szFn, 3, "send to failed");
        DebugLog(LOG_COM, m_szFn, 6, "send com heartbeat");
    }
    return r > 0 ? 1 : -1;
}
