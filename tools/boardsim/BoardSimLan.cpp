/*
 * Plays a network module with a touch board behind it: it answers UDP searches and port queries,
 * then serves one TCP host with touch frames and heartbeats. A single thread runs Loop, which
 * dispatches datagrams to OnSearch and OnQuery and host bytes to OnTcpBytes, where a valid
 * handshake starts the stream. Faults, stroke and recorded host bytes are shared under m_lock;
 * closing the sockets and sending to the host go under m_cSendLock. Faults are counted per event,
 * so where TakeFault is called decides what AFTER and COUNT mean. Stop must follow a hang-up
 * before Start is called again.
 */
#include "tools/boardsim/BoardSimLan.h"

#include "tools/boardsim/BoardSimHid.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace boardsim {

namespace {

// The new EM handshake's identity letters, shared with the host by the firmware.
const uint8_t kIdent[5] = {'T', 'H', 'E', 'M', 'N'};

// The steady clock keeps heartbeat and touch deadlines unaffected when the system time is changed.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The middle of the firmware's PENDOWN or PENUP frequency window.
int Frequency(uint8_t fw, bool bDown) {
    if (fw == 3 || fw == 4) return bDown ? 6814 : 7467;
    if (fw == 17) return bDown ? 11590 : 12700;
    return bDown ? 22078 : 24190;
}

// Takes dotted IPv4 text only and looks up no names. Port 0 leaves the choice to the kernel when
// the address is bound.
bool AddrOf(const std::string& ip, int port, sockaddr_in* out) {
    memset(out, 0, sizeof(*out));
    out->sin_family = AF_INET;
    out->sin_port = htons(static_cast<uint16_t>(port));
    return inet_pton(AF_INET, ip.c_str(), &out->sin_addr) == 1;
}

int UdpSocket(int port) {
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    const int one = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof(one));
    sockaddr_in a;
    // Bound to all addresses, because a socket bound to one loopback address would not receive
    // broadcast searches.
    AddrOf("0.0.0.0", port, &a);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// The other modules some faults bring in: address 127.0.0.k, MAC ending in k.
std::string OtherIp(int k) { return "127.0.0." + std::to_string(k); }
void OtherMac(const uint8_t* base, int k, uint8_t* out) {
    memcpy(out, base, 6);
    out[5] = static_cast<uint8_t>(0xA0 + k);
}
int OtherPort(int k) { return 20100 + k; }  // nobody listens there

// The signal handler does no more than set this flag; LanMain polls it and shuts down outside the
// handler.
std::atomic<int> g_nLanStop{0};
void OnLanSignal(int) { g_nLanStop = 1; }

}  // namespace

// Splits KIND[:AFTER[:COUNT]] at the colons, so "mute:2:3" lets two events pass and then hits
// three. out is written only on success. An empty number, as in "mute:", is refused.
int ParseLanFault(const std::string& text, LANFAULT& out) {
    std::vector<std::string> parts;
    size_t pos = 0;
    for (;;) {
        const size_t c = text.find(':', pos);
        parts.push_back(text.substr(pos, c == std::string::npos ? std::string::npos : c - pos));
        if (c == std::string::npos) break;
        pos = c + 1;
    }
    if (parts.empty() || parts.size() > 3) return -1;
    static const struct { const char* name; LanFault kind; } kNames[] = {
        {"silence", LanFault::Silence}, {"badsum", LanFault::BadSum}, {"foreign", LanFault::Foreign},
        {"second", LanFault::Second}, {"ninth", LanFault::Ninth}, {"spoof", LanFault::Spoof},
        {"refused", LanFault::Refused}, {"hsbadsum", LanFault::HandshakeBadSum}, {"lenhigh", LanFault::LengthHigh},
        {"oversize", LanFault::Oversize}, {"probe", LanFault::Probe}, {"hangup", LanFault::HangUp},
        {"mute", LanFault::Mute}};
    LANFAULT f;
    bool known = false;
    for (const auto& n : kNames)
        if (parts[0] == n.name) {
            f.kind = n.kind;
            known = true;
        }
    if (!known) return -1;
    // Six characters at most keep the value within an int, and the check of *end refuses trailing
    // text. The lower bound is -1 for COUNT, since TakeFault reads a negative count as unlimited.
    auto number = [](const std::string& s, int lo, int* p) {
        if (s.empty() || s.size() > 6) return false;
        char* end = nullptr;
        const long v = strtol(s.c_str(), &end, 10);
        if (*end != 0 || v < lo) return false;
        *p = static_cast<int>(v);
        return true;
    };
    if (parts.size() >= 2 && !number(parts[1], 0, &f.after)) return -1;
    if (parts.size() == 3 && !number(parts[2], -1, &f.count)) return -1;
    out = f;
    return 0;
}

void LanPortsFromEnv(LANDESC* pDesc) {
    const char* e = getenv("TOUCHHUB_LAN_PORTS");
    if (!pDesc || !e) return;
    int v[4] = {0, 0, 0, 0};
    // All four numbers must be there, though only the second and fourth are used:
    // "4000,4001,4002,4003" gives search port 4001 and query port 4003. One out of range leaves
    // that port unchanged and does not affect the other.
    if (sscanf(e, "%d,%d,%d,%d", &v[0], &v[1], &v[2], &v[3]) != 4) return;
    if (v[1] > 0 && v[1] < 65536) pDesc->searchPort = v[1];
    if (v[3] > 0 && v[3] < 65536) pDesc->queryPort = v[3];
}

// Scales 0..65535 to the board's range, rounding down: 32768 with a maximum of 32767 gives 16383,
// and 65535 gives the maximum itself. The product is formed in 64 bits because it can exceed an
// int. Either result pointer may be null.
void LanPointUnits(const LANDESC& d, const STROKEPOINT& pt, int* pX, int* pY) {
    const int px = std::min(std::max(pt.x, 0), 65535), py = std::min(std::max(pt.y, 0), 65535);
    if (pX) *pX = static_cast<int>(static_cast<int64_t>(px) * d.emMaxX / 65535);
    if (pY) *pY = static_cast<int>(static_cast<int64_t>(py) * d.emMaxY / 65535);
}

CLanBoardSim::CLanBoardSim(const LANDESC& desc) : m_stDesc(desc) {}

CLanBoardSim::~CLanBoardSim() { Stop(); }

// Does nothing while running. If any socket cannot be opened or bound, GoAway closes those that
// were. After a hang-up m_bRun is false but the thread is still joinable, and assigning a new
// thread over it would end the program; hence Stop first.
int CLanBoardSim::Start() {
    if (m_bRun) return 0;
    m_nSearchSock = UdpSocket(m_stDesc.searchPort);
    m_nQuerySock = UdpSocket(m_stDesc.queryPort);
    m_nListenSock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a;
    const int one = 1;
    if (m_nListenSock >= 0) setsockopt(m_nListenSock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    if (m_nSearchSock < 0 || m_nQuerySock < 0 || m_nListenSock < 0 || !AddrOf(m_stDesc.ip, m_stDesc.tcpPort, &a) ||
        bind(m_nListenSock, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        GoAway();
        return -1;
    }
    // With tcpPort 0 the kernel picks the port, so the real number is read back here; PortAnswer
    // reports it to the host.
    socklen_t len = sizeof(a);
    getsockname(m_nListenSock, reinterpret_cast<sockaddr*>(&a), &len);
    m_nTcpPort = ntohs(a.sin_port);
    m_bListening = false;  // the loop listens unless the port is to refuse
    m_bGone = false;
    // Must be set before the thread starts, since Loop would otherwise return at its first test.
    m_bRun = true;
    m_cThread = std::thread([this] {
        pthread_setname_np(pthread_self(), "boardsim-lan");
        Loop();
    });
    return 0;
}

// Joins before closing, because Loop uses the descriptors without a lock. Loop looks at m_bRun at
// least every 20 ms when idle; a stalled send can add some 200 ms. A second call finds nothing
// left to do.
void CLanBoardSim::Stop() {
    m_bRun = false;
    if (m_cThread.joinable()) m_cThread.join();
    GoAway();
}

// Holds the send lock so that SendRaw on another thread cannot write to a descriptor just closed,
// or to one the system has since given out again. The -1 marks make repeated calls harmless.
void CLanBoardSim::GoAway() {
    std::lock_guard<std::mutex> g(m_cSendLock);
    for (int* s : {&m_nClientSock, &m_nListenSock, &m_nSearchSock, &m_nQuerySock})
        if (*s >= 0) {
            close(*s);
            *s = -1;
        }
    m_bClient = false;
    m_bListening = false;
}

// Playback restarts at the first point. An empty stroke counts as done at once, and a looping one
// never reports done.
void CLanBoardSim::SetStroke(const std::vector<STROKEPOINT>& points, bool bLoop) {
    std::lock_guard<std::mutex> g(m_lock);
    m_vStroke = points;
    m_nStrokePos = 0;
    m_bLoop = bLoop;
    m_bStrokeDone = points.empty();
}

// The two vectors run in parallel: m_vFaultSeen[i] counts the events of m_vFaults[i], so they must
// grow and shrink together under the lock.
void CLanBoardSim::AddFault(const LANFAULT& f) {
    std::lock_guard<std::mutex> g(m_lock);
    m_vFaults.push_back(f);
    m_vFaultSeen.push_back(0);
}

void CLanBoardSim::ClearFaults() {
    std::lock_guard<std::mutex> g(m_lock);
    m_vFaults.clear();
    m_vFaultSeen.clear();
}

// Returns a copy of everything received over TCP since the last ClearHostBytes, across
// connections; dropping a client does not empty it.
std::vector<uint8_t> CLanBoardSim::HostBytes() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_vHost;
}

void CLanBoardSim::ClearHostBytes() {
    std::lock_guard<std::mutex> g(m_lock);
    m_vHost.clear();
}

// Counts one event of this kind and tells whether a fault applies to it. The caller holds m_lock,
// which is not recursive. With AFTER 2 and COUNT 3, events 1 and 2 pass, 3 to 5 hit, and 6 passes
// again.
bool CLanBoardSim::TakeFault(LanFault kind) {
    bool bHit = false;
    for (size_t i = 0; i < m_vFaults.size(); ++i) {
        const LANFAULT& f = m_vFaults[i];
        if (f.kind != kind) continue;
        const int seen = ++m_vFaultSeen[i];
        // No early return on a hit: further entries of the same kind must count this event too.
        if (seen > f.after && (f.count < 0 || seen - f.after <= f.count)) bHit = true;
    }
    return bHit;
}

// Asks whether the fault is set without counting an event, so AFTER and COUNT have no effect on a
// kind tested this way. The caller holds m_lock.
bool CLanBoardSim::HasFault(LanFault kind) {
    for (const LANFAULT& f : m_vFaults)
        if (f.kind == kind) return true;
    return false;
}

std::vector<uint8_t> CLanBoardSim::SearchAnswer(const std::string& ip, const uint8_t* mac, bool bBadSum) const {
    std::vector<uint8_t> a(94, 0);
    a[0] = 0xFE;
    a[1] = 0x5E;
    a[2] = 0x00;
    a[3] = 0x01;
    a[4] = 0x02;
    sockaddr_in s;
    AddrOf(ip, 0, &s);
    memcpy(&a[5], &s.sin_addr, 4);  // network order: first octet first
    const char name[] = "S2E21";
    memcpy(&a[9], name, 5);
    a[20] = 0x01;  // one serial port behind the module
    memcpy(&a[83], mac, 6);
    // Byte 93 is the low byte of the sum of bytes 0 to 92, so every other field must be in place
    // before this. The bad variant is off by one.
    unsigned sum = 0;
    for (int i = 0; i <= 92; ++i) sum += a[static_cast<size_t>(i)];
    a[93] = static_cast<uint8_t>(sum + (bBadSum ? 1 : 0));
    return a;
}

// Carries the MAC in bytes 2 to 7 and the TCP port at 126, low byte first: 20102 goes out as 86
// 4E.
std::vector<uint8_t> CLanBoardSim::PortAnswer(const uint8_t* mac, int port) const {
    std::vector<uint8_t> a(255, 0);
    a[0] = 0x61;
    a[1] = 0xFF;
    memcpy(&a[2], mac, 6);
    a[8] = 0x01;
    a[126] = static_cast<uint8_t>(port & 0xFF);
    a[127] = static_cast<uint8_t>((port >> 8) & 0xFF);
    return a;
}

// Opens a socket per datagram and binds it to ip, so the host sees that module as the sender. The
// receiving sockets are bound to all addresses and could not choose their source this way. to must
// point to a sockaddr_in.
void CLanBoardSim::SendFrom(const std::string& ip, const std::vector<uint8_t>& b, const void* to) {
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return;
    sockaddr_in a;
    if (AddrOf(ip, 0, &a) && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0)
        sendto(s, b.data(), b.size(), 0, static_cast<const sockaddr*>(to), sizeof(sockaddr_in));
    close(s);
}

// Only the exact four-byte request counts as a search; others are dropped. The counter rises even
// when the answer is then withheld.
void CLanBoardSim::OnSearch(const uint8_t* p, int n, const void* from) {
    if (n != 4 || p[0] != 0xFF || p[1] != 0x04 || p[2] != 0x02 || p[3] != 0x05) return;
    ++m_nSearches;
    bool bSilent, bBad, bForeign, bSecond, bNinth, bSpoof;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // All kinds are taken before any is acted on, so each counts every search, including those
        // that stay silent.
        bSilent = TakeFault(LanFault::Silence);
        bBad = TakeFault(LanFault::BadSum);
        bForeign = TakeFault(LanFault::Foreign);
        bSecond = TakeFault(LanFault::Second);
        bNinth = TakeFault(LanFault::Ninth);
        bSpoof = TakeFault(LanFault::Spoof);
    }
    if (bSilent) return;
    // Ninth adds modules 2 to 9, which with this one makes nine answers; Second adds module 2
    // alone.
    const int others = bNinth ? 8 : (bSecond ? 1 : 0);
    for (int k = 2; k < 2 + others; ++k) {
        uint8_t mac[6];
        OtherMac(m_stDesc.mac, k, mac);
        SendFrom(OtherIp(k), SearchAnswer(OtherIp(k), mac, false), from);
    }
    if (bSpoof) {
        uint8_t mac[6];
        OtherMac(m_stDesc.mac, 5, mac);
        SendFrom(m_stDesc.ip, SearchAnswer(OtherIp(5), mac, false), from);
    }
    if (bForeign) SendFrom(m_stDesc.ip, {0x46, 0x4F, 0x52, 0x45, 0x49, 0x47, 0x4E}, from);
    // The module's own answer goes last, so a host that stops at the first datagram misses it when
    // one of the extra ones is sent.
    SendFrom(m_stDesc.ip, SearchAnswer(m_stDesc.ip, m_stDesc.mac, bBad), from);
}

// A query is nine bytes: 51 09, the wanted MAC, and the low byte of the sum of the eight before
// it. Any other datagram is ignored and not counted.
void CLanBoardSim::OnQuery(const uint8_t* p, int n, const void* from) {
    if (n != 9 || p[0] != 0x51 || p[1] != 0x09) return;
    unsigned sum = 0;
    for (int i = 0; i < 8; ++i) sum += p[i];
    if (static_cast<uint8_t>(sum) != p[8]) return;
    ++m_nQueries;
    bool bSilent, bForeign;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Searches and queries advance the same counters: with "silence:1:1" a first search is
        // answered and the query after it is not.
        bSilent = TakeFault(LanFault::Silence);
        bForeign = TakeFault(LanFault::Foreign);
    }
    if (bSilent) return;
    if (memcmp(p + 2, m_stDesc.mac, 6) == 0) {
        if (bForeign) SendFrom(m_stDesc.ip, {0x61, 0xFF, 0x00}, from);
        SendFrom(m_stDesc.ip, PortAnswer(m_stDesc.mac, m_nTcpPort.load()), from);
        return;
    }
    for (int k = 2; k <= 9; ++k) {  // the other modules answer for their own MAC
        uint8_t mac[6];
        OtherMac(m_stDesc.mac, k, mac);
        if (memcmp(p + 2, mac, 6) == 0) SendFrom(OtherIp(k), PortAnswer(mac, OtherPort(k)), from);
    }
}

// Makes one send and returns how many bytes the system took, which may be fewer than given, or 0
// without a client or on error. MSG_NOSIGNAL turns a closed connection into an error instead of a
// SIGPIPE that would end the program.
int CLanBoardSim::SendRaw(const std::vector<uint8_t>& b) {
    std::lock_guard<std::mutex> g(m_cSendLock);
    if (m_nClientSock < 0 || b.empty()) return 0;
    const ssize_t r = send(m_nClientSock, b.data(), b.size(), MSG_NOSIGNAL);
    return r < 0 ? 0 : static_cast<int>(r);
}

// Sends a whole frame under the lock, so bytes from SendRaw cannot land inside it. A full socket
// buffer is retried every millisecond, for about 200 ms in total; after that the rest is given up,
// and part of the frame may already be out.
void CLanBoardSim::TcpSend(const std::vector<uint8_t>& b) {
    std::lock_guard<std::mutex> g(m_cSendLock);
    if (m_nClientSock < 0 || b.empty()) return;
    size_t done = 0;
    const int64_t t0 = NowMs();
    while (done < b.size()) {
        const ssize_t r = send(m_nClientSock, b.data() + done, b.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) {
            done += static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && NowMs() - t0 < 200) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // Only a flag is set, because DropClient takes the lock held here and would deadlock. Loop
        // acts on it in its next pass.
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) m_bDropClient = true;
        return;  // the host does not read: the module drops the bytes
    }
}

void CLanBoardSim::DropClient() {
    std::lock_guard<std::mutex> g(m_cSendLock);
    m_bDropClient = false;
    if (m_nClientSock >= 0) close(m_nClientSock);
    m_nClientSock = -1;
    m_bClient = false;
    // A half-received frame must not be joined to the first bytes of the next host.
    m_vIn.clear();
}

// TCP may split or join frames, so bytes gather in m_vIn until a frame is whole. A frame is 7E, a
// length byte, the content and CE, and its total size is the length byte plus 2. m_vIn has no lock
// since only Loop's thread touches it.
void CLanBoardSim::OnTcpBytes(const uint8_t* p, int n) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_vHost.insert(m_vHost.end(), p, p + n);
    }
    m_vIn.insert(m_vIn.end(), p, p + n);
    std::vector<uint8_t>& in = m_vIn;
    for (;;) {
        const auto lead = std::find(in.begin(), in.end(), 0x7E);
        in.erase(in.begin(), lead);
        if (in.size() < 2) return;
        const size_t len = static_cast<size_t>(in[1]) + 2;
        if (in[1] < 4 || len > 19) {
            // Only the 7E is dropped, not the whole presumed frame, because a real start may lie
            // among the bytes after it. The same holds for the wrong end or type byte below.
            in.erase(in.begin());
            continue;
        }
        if (in.size() < len) return;
        if (in[len - 1] != 0xCE || in[3] != 0x7A) {
            in.erase(in.begin());
            continue;
        }
        const std::vector<uint8_t> f(in.begin(), in.begin() + static_cast<long>(len));
        in.erase(in.begin(), in.begin() + static_cast<long>(len));
        // The host's reply to a heartbeat: total size 6 and the same 52 type byte as the heartbeat
        // itself.
        if (f[4] == 0x52 && len == 6) {
            ++m_nHBReplies;
        } else if (f[4] == 0x10 && len == 12) {
            // Byte 5 is the mask for both directions. The five bytes after it must give kIdent
            // when XORed with it: with mask 01, 'T' (54) arrives as 55.
            const uint8_t c = f[5];
            bool ok = true;
            for (size_t i = 0; i < 5; ++i) ok = ok && static_cast<uint8_t>(f[6 + i] ^ c) == kIdent[i];
            // Firmware up to 32 leaves this handshake unanswered. continue rather than return, as
            // more frames may wait in the buffer.
            if (!ok || m_stDesc.emFirmware <= 32) continue;
            ++m_nHandshakes;
            const uint8_t vals[6] = {m_stDesc.emKind, m_stDesc.emFirmware, m_stDesc.emCode, m_stDesc.emVersion[0],
                                     m_stDesc.emVersion[1], 0x00};
            std::vector<uint8_t> a = {0x7E, 0x0B, 0x00, 0xFA, 0x10};
            unsigned sum = 0;
            for (uint8_t v : vals) {
                a.push_back(static_cast<uint8_t>(v ^ c));
                // The sum is taken over the masked bytes as sent, not over the plain values.
                sum += a.back();
            }
            bool bBad;
            {
                std::lock_guard<std::mutex> g(m_lock);
                bBad = TakeFault(LanFault::HandshakeBadSum);
            }
            a.push_back(static_cast<uint8_t>(sum + (bBad ? 1 : 0)));
            a.push_back(0xCE);
            TcpSend(a);
            m_bStreaming = true;
            // The first heartbeat is due one full interval after the handshake's answer, not at
            // once.
            m_nNextHBMs = NowMs() + m_stDesc.heartBeatMs;
        }
    }
}

// Sends one stroke point as a 12-byte frame with x, y and the frequency low byte first; the
// frequency alone tells pen down from pen up. Disturbing bytes, where a fault asks for them, go
// ahead of the frame.
void CLanBoardSim::SendTouch(const STROKEPOINT& pt) {
    int x = 0, y = 0;
    LanPointUnits(m_stDesc, pt, &x, &y);
    const int f = Frequency(m_stDesc.emFirmware, pt.down != 0);
    std::vector<uint8_t> fr = {0x7E, 0x0A, 0x00, 0xFA, 0x11,
                               static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8),
                               static_cast<uint8_t>(y), static_cast<uint8_t>(y >> 8),
                               static_cast<uint8_t>(f), static_cast<uint8_t>(f >> 8), 0xCE};
    bool bHigh, bOver, bHang;
    int high;
    {
        std::lock_guard<std::mutex> g(m_lock);
        bHigh = TakeFault(LanFault::LengthHigh);
        bOver = TakeFault(LanFault::Oversize);
        bHang = TakeFault(LanFault::HangUp);
        high = m_nLenHigh;
        // Each hit uses the next length byte, going back to 80 after FF, so repeated hits walk
        // through the values with the high bit set.
        if (bHigh) m_nLenHigh = m_nLenHigh >= 0xFF ? 0x80 : m_nLenHigh + 1;
    }
    // Five bytes that announce at least 128 more; the ordinary touch frame follows directly,
    // inside the announced length.
    if (bHigh) TcpSend({0x7E, static_cast<uint8_t>(high), 0x00, 0xFA, 0x11});
    if (bOver) {
        // A complete frame of 22 bytes: length byte 14 hex is 20, plus 2. The filler bytes hold
        // their own index.
        std::vector<uint8_t> o = {0x7E, 0x14, 0x00, 0xFA, 0x11};
        while (o.size() < 21) o.push_back(static_cast<uint8_t>(o.size()));
        o.push_back(0xCE);
        TcpSend(o);
    }
    if (bHang) {
        // Sends 6 of the 12 bytes, and the pause gives them time to leave. Clearing m_bRun ends
        // Loop, which then closes the sockets because m_bGone is set.
        fr.resize(fr.size() / 2);
        TcpSend(fr);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_bGone = true;
        m_bRun = false;
        return;
    }
    ++m_nTouchFrames;
    TcpSend(fr);
}

void CLanBoardSim::Loop() {
    uint8_t buf[2048];
    while (m_bRun) {
        {
            std::lock_guard<std::mutex> g(m_lock);
            // Tested in each pass, so adding or clearing the fault closes or opens the port while
            // the module runs.
            const bool refuse = HasFault(LanFault::Refused);
            if (!m_bListening && !refuse && m_nListenSock >= 0) m_bListening = listen(m_nListenSock, 4) == 0;
            if (m_bListening && refuse) {
                // a port that refuses: a bound socket nobody listens on
                close(m_nListenSock);
                m_nListenSock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const int one = 1;
                setsockopt(m_nListenSock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
                sockaddr_in a;
                AddrOf(m_stDesc.ip, m_nTcpPort.load(), &a);
                // Binding the same port again keeps it reserved under the number already told to
                // hosts, while connection attempts are refused for want of a listener.
                bind(m_nListenSock, reinterpret_cast<sockaddr*>(&a), sizeof(a));
                m_bListening = false;
            }
        }
        pollfd fds[4];
        int nfds = 0;
        fds[nfds++] = {m_nSearchSock, POLLIN, 0};
        fds[nfds++] = {m_nQuerySock, POLLIN, 0};
        // poll skips negative descriptors, so a missing listener or client keeps its slot and the
        // fixed indexes below stay valid.
        fds[nfds++] = {m_bListening ? m_nListenSock : -1, POLLIN, 0};
        fds[nfds++] = {m_nClientSock, POLLIN, 0};
        int waitMs = 20;  // idle: only the sockets can wake the module
        if (m_nClientSock >= 0 && m_bStreaming) {
            std::lock_guard<std::mutex> g(m_lock);
            int64_t next = m_nNextHBMs;
            // The touch deadline counts only while points are left; an old one would make every
            // wait 0 and spin the thread. The wait ends at the nearer deadline but after 20 ms at
            // most, so stop requests and new faults are noticed.
            if (m_nStrokePos < m_vStroke.size()) next = std::min(next, m_nNextTouchMs);
            waitMs = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(20, next - NowMs())));
        }
        poll(fds, static_cast<nfds_t>(nfds), waitMs);
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            sockaddr_in from;
            socklen_t fl = sizeof(from);
            const ssize_t r = recvfrom(fds[i].fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &fl);
            if (r <= 0) continue;
            if (i == 0) OnSearch(buf, static_cast<int>(r), &from);
            else OnQuery(buf, static_cast<int>(r), &from);
        }
        if (fds[2].revents & POLLIN) {
            // Accepting before the old client is closed gives the new connection a different
            // descriptor number, which the comparison with fds[3].fd further down relies on.
            const int c = accept4(m_nListenSock, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) {
                DropClient();  // the module serves one host at a time: the newest
                // Taken only after DropClient, which locks the same mutex itself.
                std::lock_guard<std::mutex> g(m_cSendLock);
                m_nClientSock = c;
                const int one = 1;
                // Without this, small frames could be held back and merged, and the probe below
                // would not travel in a segment of its own.
                setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
                m_bClient = true;
                ++m_nConnections;
            }
        }
        // The comparison skips a client accepted in this same pass, as the poll result in this
        // slot belongs to the one before it.
        if (m_nClientSock >= 0 && (fds[3].fd == m_nClientSock) && (fds[3].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t r = recv(m_nClientSock, buf, sizeof(buf), MSG_DONTWAIT);
            if (r > 0) OnTcpBytes(buf, static_cast<int>(r));
            else if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) DropClient();
        }
        if (m_bDropClient) DropClient();
        // Checked again because the steps above may have dropped the client.
        if (!m_bRun || m_nClientSock < 0 || !m_bStreaming) continue;
        const int64_t now = NowMs();
        bool bTouch = false, bHB = false, bMute = false, bProbe = false;
        STROKEPOINT pt{};
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (m_nStrokePos < m_vStroke.size() && now >= m_nNextTouchMs) {
                pt = m_vStroke[m_nStrokePos++];
                if (m_nStrokePos >= m_vStroke.size()) {
                    if (m_bLoop) m_nStrokePos = 0;
                    else m_bStrokeDone = true;
                }
                // Counted from now and not from the missed deadline, so a late pass causes no
                // burst: a point due at 1000 but taken at 1004 with a delay of 10 puts the next at
                // 1014.
                m_nNextTouchMs = now + (pt.delayMs > 0 ? pt.delayMs : m_stDesc.touchIntervalMs);
                bTouch = true;
            }
            if (now >= m_nNextHBMs) {
                m_nNextHBMs = now + m_stDesc.heartBeatMs;
                bHB = true;
                bProbe = TakeFault(LanFault::Probe);
            }
            // Idle passes do not count; a pass with both a touch and a heartbeat counts once.
            // Muted points are used up all the same, so the stroke moves on unseen.
            bMute = (bTouch || bHB) && TakeFault(LanFault::Mute);
        }
        if (bMute) continue;
        if (bTouch) SendTouch(pt);
        // SendTouch may just have hung up, and then no heartbeat may follow the half frame.
        if (bHB && m_bRun && m_nClientSock >= 0) {
            ++m_nHBSent;
            TcpSend({0x7E, 0x04, 0x00, 0xFA, 0x52, 0xCE});
            if (bProbe) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));  // its own segment
                TcpSend({0x7E, 0x04, 0x00, 0x00, 0x00, 0xCE});
            }
        }
    }
    // Closes only after a hang-up; on an ordinary stop the thread that called Stop closes the
    // sockets after the join.
    if (m_bGone) GoAway();  // the module is gone: connection and ports closed
}

// Reads the options, runs the module until a signal or a hang-up, and returns 0 at the end, 1 if
// the ports cannot be opened, and 2 for bad options or an unreadable script.
int LanMain(int argc, char** argv) {
    LANDESC desc;
    LanPortsFromEnv(&desc);
    std::string script;
    std::vector<LANFAULT> vFaults;
    auto usage = [] {
        fprintf(stderr, "usage: boardsim --family lan [--ip 127.0.0.K] [--mac AA-BB-CC-DD-EE-FF] [--tcp-port N]\n"
                        "                [--script tap|line|circle|FILE]\n"
                        "                [--fault silence|badsum|foreign|second|ninth|spoof|refused|hsbadsum|"
                        "lenhigh|oversize|probe|hangup|mute[:AFTER[:COUNT]]]...\n"
                        "  the module's UDP ports come from TOUCHHUB_LAN_PORTS \"SL,SR,QL,QR\" (11823, 11822)\n");
        return 2;
    };
    // Options come as name and value pairs, so together with the program name argc must be odd.
    if (argc % 2 != 1) return usage();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--family") {
            if (v != "lan") return usage();
        } else if (a == "--script") {
            script = v;
        } else if (a == "--ip") {
            sockaddr_in s;
            if (!AddrOf(v, 0, &s)) return usage();
            desc.ip = v;
        } else if (a == "--mac") {
            unsigned m[6];
            if (sscanf(v.c_str(), "%x-%x-%x-%x-%x-%x", &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]) != 6) return usage();
            for (int k = 0; k < 6; ++k) desc.mac[k] = static_cast<uint8_t>(m[k]);
        } else if (a == "--tcp-port") {
            desc.tcpPort = atoi(v.c_str());
            if (desc.tcpPort < 0 || desc.tcpPort > 65535) return usage();
        } else if (a == "--fault") {
            LANFAULT f;
            if (ParseLanFault(v, f) != 0) return usage();
            vFaults.push_back(f);
        } else {
            return usage();
        }
    }
    std::vector<STROKEPOINT> vStroke;
    if (!script.empty() && LoadScript(script, vStroke) != 0) {
        fprintf(stderr, "boardsim: cannot read script %s\n", script.c_str());
        return 2;
    }
    CLanBoardSim sim(desc);
    // Faults and stroke are set before Start, so that "refused" already holds in the first pass
    // and the port never listens. The script repeats until the program ends.
    for (const LANFAULT& f : vFaults) sim.AddFault(f);
    if (!vStroke.empty()) sim.SetStroke(vStroke, true);
    if (sim.Start() != 0) {
        fprintf(stderr, "boardsim: cannot open the module's ports (%d, %d) on %s\n", desc.searchPort, desc.queryPort,
                desc.ip.c_str());
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = OnLanSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    fprintf(stdout, "boardsim: lan module %s %02X-%02X-%02X-%02X-%02X-%02X ready (search port %d, query port %d, "
                    "board on TCP port %d)\n",
            desc.ip.c_str(), desc.mac[0], desc.mac[1], desc.mac[2], desc.mac[3], desc.mac[4], desc.mac[5],
            desc.searchPort, desc.queryPort, sim.TcpPort());
    // Into a pipe stdout is buffered, and a program waiting for the ready line would not see it
    // without the flush.
    fflush(stdout);
    while (!g_nLanStop && !sim.Gone()) usleep(20000);
    // Needed after a hang-up too: the thread has finished by itself but must still be joined.
    sim.Stop();
    return 0;
}

}  // namespace boardsim
