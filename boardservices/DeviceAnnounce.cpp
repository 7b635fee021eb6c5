/*
 * Builds the 64-byte announcement datagram and sends it over UDP at a fixed pace for the thread
 * that owns a CDeviceAnnouncer. The owner calls SendWhenDue from its loop; the pacer decides
 * whether the period has passed, then the datagram is built and handed to a socket that is either
 * kept or opened for that one send. The destination is worked out when a socket is constructed,
 * and a refused override blocks sending instead of falling back to the multicast group.
 */
#include "boardservices/DeviceAnnounce.h"

#include "store/Log.h"
#include "boardservices/CmdServers.h"
#include "pipeline/PubUtil.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

void DeviceAnnounce_Build(uint8_t aOut[ANNOUNCE_LEN], int32_t nFlag, const char* szModel, int nPort) {
    memset(aOut, 0, ANNOUNCE_LEN);
    memcpy(aOut, "tessdevice", 10);
    const uint32_t f = static_cast<uint32_t>(nFlag);
    // Written byte by byte, so the result does not depend on the host's byte order. Port 5000
    // (0x1388) lands in bytes 60..63 as 88 13 00 00, and a flag of -1 as four FF.
    for (int i = 0; i < 4; ++i) aOut[20 + i] = static_cast<uint8_t>(f >> (8 * i));
    if (szModel) {
        // Capped at 36 so the text cannot run into the port at byte 60. A text of 36 bytes or more
        // fills the field with no terminator.
        const size_t n = strnlen(szModel, 36);
        memcpy(aOut + 24, szModel, n);
    }
    const uint32_t p = static_cast<uint32_t>(nPort);
    for (int i = 0; i < 4; ++i) aOut[60 + i] = static_cast<uint8_t>(p >> (8 * i));
}

int32_t DeviceAnnounce_Flag(int nSender, int nState) {
    switch (nSender) {
    case ANNOUNCER_NFC: return nState == 2 ? 0 : 1;
    case ANNOUNCER_PANEL: return nState == 1 ? 0 : 1;
    default: return 0;
    }
}

sockaddr_in DeviceAnnounce_Destination(bool* pRefused) {
    if (pRefused) *pRefused = false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(ANNOUNCE_PORT);
    inet_pton(AF_INET, ANNOUNCE_GROUP, &a.sin_addr);
    const char* e = getenv("TOUCHHUB_ANNOUNCE_ADDR");
    if (!e || !*e) return a;
    const std::string s(e);
    const size_t colon = s.rfind(':');
    in_addr host{};
    char* end = nullptr;
    const long port = colon == std::string::npos ? -1 : strtol(s.c_str() + colon + 1, &end, 10);
    // The missing colon is tested first, before the text is split. "host:" fails because an empty
    // port parses as 0, "host:90x" because text is left over, and "host:70000" because it exceeds
    // 65535.
    if (colon == std::string::npos || !end || *end || port <= 0 || port > 65535 ||
        inet_pton(AF_INET, s.substr(0, colon).c_str(), &host) != 1 || (ntohl(host.s_addr) >> 24) != 127) {
        DebugLog(LOG_COM, "DeviceAnnounce", 3, "TOUCHHUB_ANNOUNCE_ADDR (%s) refused: only 127.0.0.0/8 host:port", e);
        if (pRefused) *pRefused = true;
        return a;
    }
    a.sin_addr = host;
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// m_bRefused must stay declared before m_stDest: its default of false is set first, then the
// destination's initialiser may turn it to true. The other way round the refusal would be lost.
CAnnounceSocket::CAnnounceSocket()
    : m_fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)), m_stDest(DeviceAnnounce_Destination(&m_bRefused)) {
    if (m_fd >= 0) {
        // the announcement stays on the machine's own network
        const int ttl = 1;
        setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl));
    }
}

CAnnounceSocket::~CAnnounceSocket() {
    if (m_fd >= 0) close(m_fd);
}

int CAnnounceSocket::Send(const uint8_t* pData, int nLen) {
    if (m_fd < 0 || !pData || nLen <= 0 || m_bRefused) {
        errno = m_bRefused ? EDESTADDRREQ : EBADF;
        return -1;
    }
    const ssize_t w = sendto(m_fd, pData, static_cast<size_t>(nLen), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&m_stDest), sizeof(m_stDest));
    return w < 0 ? -1 : static_cast<int>(w);
}

int CAnnouncePacer::MsUntilDue(int nowMs) const {
    const int left = ANNOUNCE_PERIOD_MS - Pub_TickDiff(nowMs, m_nLastMs);
    return left > 0 ? left : 0;
}

bool CAnnouncePacer::Due(int nowMs) {
    if (Pub_TickDiff(nowMs, m_nLastMs) < ANNOUNCE_PERIOD_MS) return false;
    // Counts from the actual send, not from the planned time: a send due at 2000 but made at 2040
    // puts the next at 4040, so a delayed loop never sends a burst.
    m_nLastMs = nowMs;
    return true;
}

CDeviceAnnouncer::CDeviceAnnouncer(const char* szFn, bool bSocketPerSend)
    : m_szFn(szFn), m_bPerSend(bSocketPerSend), m_nAppPort(CmdServer_AppPort()), m_pacer(Pub_GetTickMs()) {
    if (!m_bPerSend) {
        m_pSock.reset(new CAnnounceSocket);
        if (!m_pSock->IsOpen()) DebugLog(LOG_COM, m_szFn, 3, "open udp socket failed: %s", strerror(errno));
    }
}

int CDeviceAnnouncer::SendWhenDue(int32_t nFlag, const char* szModel) {
    // Due notes the clock before the send, so a failed send is tried again only after another full
    // period.
    if (!m_pacer.Due(Pub_GetTickMs())) return 0;
    return SendNow(nFlag, szModel);
}

int CDeviceAnnouncer::MsUntilDue() const { return m_pacer.MsUntilDue(Pub_GetTickMs()); }

int CDeviceAnnouncer::SendNow(int32_t nFlag, const char* szModel) {
    uint8_t d[ANNOUNCE_LEN];
    DeviceAnnounce_Build(d, nFlag, szModel, m_nAppPort);
    std::unique_ptr<CAnnounceSocket> fresh;
    CAnnounceSocket* s = m_pSock.get();
    if (m_bPerSend) {
        fresh.reset(new CAnnounceSocket);
        s = fresh.get();
    }
    if (!s->DestinationOk()) {
        DebugLog(LOG_COM, m_szFn, 3, "announcement address refused (loopback only), nothing sent");
        return -1;
    }
    const int r = s->Send(d, ANNOUNCE_LEN);
    // Saved at once, because the logging calls that follow may change errno.
    const int err = errno;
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
