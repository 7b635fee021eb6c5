#include "boardservices/DeviceAnnounce.h"

#include "app/Log.h"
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
    for (int i = 0; i < 4; ++i) aOut[20 + i] = static_cast<uint8_t>(f >> (8 * i));
    if (szModel) {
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

sockaddr_in DeviceAnnounce_Destination() {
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
    if (colon == std::string::npos || !end || *end || port <= 0 || port > 65535 ||
        inet_pton(AF_INET, s.substr(0, colon).c_str(), &host) != 1 || (ntohl(host.s_addr) >> 24) != 127) {
        DebugLog(LOG_COM, "DeviceAnnounce", 3, "TOUCHHUB_ANNOUNCE_ADDR (%s) refused: only 127.0.0.0/8 host:port", e);
        return a;
    }
    a.sin_addr = host;
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

CAnnounceSocket::CAnnounceSocket() : m_fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)), m_stDest(DeviceAnnounce_Destination()) {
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
    if (m_fd < 0 || !pData || nLen <= 0) {
        errno = EBADF;
        return -1;
    }
    const ssize_t w = sendto(m_fd, pData, static_cast<size_t>(nLen), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&m_stDest), sizeof(m_stDest));
    return w < 0 ? -1 : static_cast<int>(w);
}

bool CAnnouncePacer::Due(int nowMs) {
    if (Pub_TickDiff(nowMs, m_nLastMs) < ANNOUNCE_PERIOD_MS) return false;
    m_nLastMs = nowMs;
    return true;
}
