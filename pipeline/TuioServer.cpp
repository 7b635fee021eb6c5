/*
 * Turns frames of touch points into TUIO cursor bundles and sends them over UDP. QTuioServer takes
 * the caller's points under one mutex, works out which ids are new, moved or gone, and maps each
 * id to a session id. CTuioServer keeps the cursors by session id, derives their speed and
 * acceleration, and builds the bundle. A frame must run in order: InitFrame, then the adds, moves
 * and removals, then CommitFrame.
 */
#include "pipeline/TuioServer.h"

#include "store/Log.h"
#include "pipeline/PubUtil.h"

#include <arpa/inet.h>
#include <cmath>
#include <exception>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>
#include <oscpack/ip/UdpSocket.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <vector>

QTuioServer g_cTuioServer;

namespace {
const char* const kProfile = "/tuio/2Dcur";
const size_t kBundleBuffer = 65507;  // the largest UDP payload
const float kMoveThreshold = 1e-5f;  // squared distance: about 0.0032 of the screen

float Clamp01(float v) {
    // Tested first because NaN fails both comparisons below and would pass through unchanged.
    // Infinity also becomes 0, not 1.
    if (!std::isfinite(v)) return 0.0f;
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}
// The local address that datagrams to addr:port leave from (the source's address part).
std::string LocalAddressFor(uint32_t addr, int port) {
    std::string out = "127.0.0.1";
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return out;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(addr);
    a.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof(a);
    char text[INET_ADDRSTRLEN];
    // Connecting a UDP socket sends nothing; it makes the system choose a route, and getsockname
    // then reads the local address of that route. The same structure holds the remote address
    // going in and the local one coming out.
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0 &&
        inet_ntop(AF_INET, &a.sin_addr, text, sizeof(text)))
        out = text;
    close(fd);
    return out;
}
}  // namespace

// The UDP side (oscpack's socket), kept out of the header.
class CTuioSender {
public:
    UdpTransmitSocket socket;
    explicit CTuioSender(const IpEndpointName& remote) : socket(remote) {}
};

CTuioServer::CTuioServer() = default;
CTuioServer::~CTuioServer() = default;

int CTuioServer::Open(const char* szHost, int nPort) {
    const char* fn = "CTuioServer::Open";
    if (!szHost || !*szHost || nPort <= 0 || nPort > 65535) return -1;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(szHost, nullptr, &hints, &res) != 0 || !res) {
        DebugLog(LOG_PUB, fn, 3, "cannot resolve TUIO host [%s]", szHost);
        return -1;
    }
    // Kept in host byte order, which IpEndpointName expects; LocalAddressFor converts it back.
    const uint32_t addr = ntohl(reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(res);
    try {
        const IpEndpointName remote(static_cast<unsigned long>(addr), nPort);
        m_pSender = std::make_unique<CTuioSender>(remote);
        m_szSource = std::string("touchhub@") + LocalAddressFor(addr, nPort);
    } catch (const std::exception& e) {
        DebugLog(LOG_PUB, fn, 3, "cannot open the TUIO socket to %s:%d: %s", szHost, nPort, e.what());
        // The sender may already exist when a later step throws, so it is dropped to leave the
        // object unopened.
        m_pSender.reset();
        return -1;
    }
    DebugLog(LOG_PUB, fn, 6, "TUIO server to %s:%d, source %s", szHost, nPort, m_szSource.c_str());
    return 0;
}

void CTuioServer::InitFrame(int64_t nTimeMs) {
    m_nFrameTimeMs = nTimeMs;
    // CommitFrame writes position data only for cursors marked after this point.
    for (auto& kv : m_cursors) kv.second.bUpdated = false;
}

int32_t CTuioServer::AddCursor(float x, float y) {
    const int32_t s = m_nNextSessionId++;
    if (m_nNextSessionId <= 0) m_nNextSessionId = 1;
    TUIOCURSOR& c = m_cursors[s];
    c.x = x;
    c.y = y;
    c.nTimeMs = m_nFrameTimeMs;
    c.bUpdated = true;
    return s;
}

void CTuioServer::UpdateCursor(int32_t nSessionId, float x, float y) {
    auto it = m_cursors.find(nSessionId);
    if (it == m_cursors.end()) return;
    TUIOCURSOR& c = it->second;
    // The time since this cursor last changed, not since the last frame, because small moves are
    // held back before they get here. Moving x from 0.50 to 0.52 in 10 ms gives a speed of 0.02 /
    // 0.01 = 2 screen widths per second, and from rest an acceleration of 2 / 0.01 = 200. When no
    // time has passed, the old values stay and a division by zero is avoided.
    const int64_t dt = m_nFrameTimeMs - c.nTimeMs;
    if (dt > 0) {
        const float sec = static_cast<float>(dt) / 1000.0f;
        const float xs = (x - c.x) / sec, ys = (y - c.y) / sec;
        // The old speed has to be read before the new components overwrite it below.
        const float v0 = std::sqrt(c.xSpeed * c.xSpeed + c.ySpeed * c.ySpeed);
        const float v1 = std::sqrt(xs * xs + ys * ys);
        c.motionAccel = (v1 - v0) / sec;
        c.xSpeed = xs;
        c.ySpeed = ys;
    }
    c.x = x;
    c.y = y;
    c.nTimeMs = m_nFrameTimeMs;
    c.bUpdated = true;
}

void CTuioServer::RemoveCursor(int32_t nSessionId) { m_cursors.erase(nSessionId); }

int CTuioServer::CommitFrame() {
    const char* fn = "CTuioServer::CommitFrame";
    // The number advances even if nothing can be sent, so a receiver can see a gap after a failed
    // frame.
    ++m_nFrameId;
    if (m_nFrameId <= 0) m_nFrameId = 1;
    if (!m_pSender) return -1;
    std::vector<char> buf(kBundleBuffer);
    try {
        osc::OutboundPacketStream p(buf.data(), buf.size());
        p << osc::BeginBundleImmediate;
        p << osc::BeginMessage(kProfile) << "source" << m_szSource.c_str() << osc::EndMessage;
        p << osc::BeginMessage(kProfile) << "alive";
        // Lists every cursor, moved or not, since a receiver takes a missing session id as a
        // lifted finger. With cursors 4 and 5 of which only 5 moved, this writes 4 and 5 while the
        // loop below writes a set message for 5 alone. With no cursors the list is empty, which
        // reports that all are gone.
        for (const auto& kv : m_cursors) p << static_cast<osc::int32>(kv.first);
        p << osc::EndMessage;
        for (const auto& kv : m_cursors) {
            const TUIOCURSOR& c = kv.second;
            if (!c.bUpdated) continue;
            p << osc::BeginMessage(kProfile) << "set" << static_cast<osc::int32>(kv.first) << c.x << c.y << c.xSpeed
              << c.ySpeed << c.motionAccel << osc::EndMessage;
        }
        p << osc::BeginMessage(kProfile) << "fseq" << static_cast<osc::int32>(m_nFrameId) << osc::EndMessage;
        p << osc::EndBundle;
        m_pSender->socket.Send(p.Data(), p.Size());
        // Stays at the size of the last bundle that was sent when building or sending throws.
        m_nLastBundleSize = p.Size();
    } catch (const std::exception& e) {
        DebugLog(LOG_PUB, fn, 3, "frame %d not sent: %s", m_nFrameId, e.what());
        return -1;
    }
    return 0;
}

QTuioServer::QTuioServer() = default;
QTuioServer::~QTuioServer() = default;

int QTuioServer::Start(const char* szHost, int nPort) {
    std::lock_guard<std::mutex> lk(m_mtx);
    // A second start succeeds without effect: the running output keeps its host and port even if
    // others are given.
    if (m_pServer) return 0;
    auto server = std::make_unique<CTuioServer>();
    if (server->Open(szHost, nPort) != 0) return -1;
    // Installed only once it is open, so a failed start leaves the output stopped.
    m_pServer = std::move(server);
    m_nStarted.store(1);
    DebugLog(LOG_PUB, "QTuioServer::Start", 6, "TUIO output to %s:%d started", szHost, nPort);
    return 0;
}

void QTuioServer::Stop() {
    std::lock_guard<std::mutex> lk(m_mtx);
    if (!m_pServer) return;
    m_pServer.reset();
    m_nStarted.store(0);
    // Session ids belong to the server just destroyed. If they were kept, the same points after a
    // new start would count as known and be moved in a server that has no such cursors.
    m_cursorOfId.clear();
    m_lastX.clear();
    m_lastY.clear();
    m_lastIds.clear();
    DebugLog(LOG_PUB, "QTuioServer::Stop", 6, "TUIO output stopped");
}

// Takes the full set of current touches, so an id that is left out counts as lifted. After ids 1
// and 2, a frame with 2 and 3 adds 3, moves 2 and removes 1. A count of 0, with or without a
// pointer, lifts everything.
void QTuioServer::UpdateCursors(const TUIOPOINT* pPoints, int nCount) {
    std::lock_guard<std::mutex> lk(m_mtx);
    if (!m_pServer) return;
    if (nCount < 0 || (nCount > 0 && !pPoints)) return;
    if (nCount > TUIO_MAX_CURSORS) {
        DebugLog(LOG_PUB, "QTuioServer::UpdateCursors", 3, "%d points in one frame, the first %d are sent", nCount,
                 TUIO_MAX_CURSORS);
        // Points beyond the limit are treated as absent, so one that was shown in the previous
        // frame is removed.
        nCount = TUIO_MAX_CURSORS;
    }
    m_pServer->InitFrame(Pub_GetTickMs());
    std::set<int> ids;
    for (int i = 0; i < nCount; ++i) {
        const int id = pPoints[i].nPointId;
        const float x = Clamp01(pPoints[i].x), y = Clamp01(pPoints[i].y);
        // An id seen earlier in this frame is moved, not added a second time.
        if (m_lastIds.count(id) == 0 && ids.count(id) == 0) {
            m_cursorOfId[id] = m_pServer->AddCursor(x, y);
            m_lastX[id] = x;
            m_lastY[id] = y;
        } else {
            UpdateCursorLocked(id, x, y);
        }
        ids.insert(id);
    }
    for (int id : m_lastIds) {
        if (ids.count(id)) continue;
        m_pServer->RemoveCursor(m_cursorOfId[id]);
        m_cursorOfId.erase(id);
        m_lastX.erase(id);
        m_lastY.erase(id);
    }
    // This frame's ids become the reference for the next; the old set goes away with the local
    // variable.
    m_lastIds.swap(ids);
    m_pServer->CommitFrame();
}

void QTuioServer::UpdateCursor(int nId, float x, float y) {
    std::lock_guard<std::mutex> lk(m_mtx);
    if (m_pServer) UpdateCursorLocked(nId, x, y);
}

// The caller must hold m_mtx and have checked m_pServer. Locking here would deadlock, as
// UpdateCursors calls it with the mutex already held.
void QTuioServer::UpdateCursorLocked(int nId, float x, float y) {
    auto it = m_cursorOfId.find(nId);
    if (it == m_cursorOfId.end()) return;
    const float dx = x - m_lastX[nId], dy = y - m_lastY[nId];
    // The distance is measured from the last position passed on, so slow drift adds up instead of
    // being lost. Steps of 0.002 along x give 0.000004 first, which is held back, then 0.004
    // squared = 0.000016, which goes through.
    if (dx * dx + dy * dy <= kMoveThreshold) return;
    m_lastX[nId] = x;
    m_lastY[nId] = y;
    m_pServer->UpdateCursor(it->second, x, y);
}
