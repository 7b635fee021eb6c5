/*
 * Runs one TCP server on the calling thread: an outer loop waits for a client, and an inner loop
 * carries that client until it leaves, fails or the stop flag is set. Received bytes leave through
 * the hooks and packets to send come in through Queued, Peek and Sent, so the queue itself stays
 * with the owner. Wake signals an eventfd that both loops poll beside their socket, and Drain
 * resets it. The stop flag must be set, or the packet queued, before Wake is called; otherwise the
 * thread may look too early and sleep again.
 */
#include "pipeline/TcpListener.h"

#include "store/Log.h"
#include "pipeline/ThreadTable.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {
std::string HexText(const uint8_t* p, int n, size_t maxChars) {
    std::string s;
    char b[4];
    // Each byte takes three characters and is added only if it fits whole: a limit of 499 shows at
    // most 166 bytes (498 characters).
    for (int i = 0; i < n && s.size() + 3 <= maxChars; ++i) {
        snprintf(b, sizeof(b), "%02X ", p[i]);
        s += b;
    }
    return s;
}

// Sends the whole packet; a short send goes on with the rest. 0, or -1 when
// the connection failed or the thread is asked to stop.
int SendAll(int fd, const uint8_t* p, int n, uint32_t threadId) {
    int sent = 0;
    while (sent < n) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process.
        const ssize_t w = send(fd, p + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            sent += static_cast<int>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A client that stops reading fills the socket buffer, so the stop flag is checked
            // before each 50 ms wait; otherwise such a client could hold up a stop without end.
            if (VOS_GetThreadStopFlag(threadId) != 0) return -1;
            pollfd pfd{fd, POLLOUT, 0};
            poll(&pfd, 1, 50);
            continue;
        }
        return -1;
    }
    return 0;
}
}  // namespace

CTcpListener::CTcpListener() : m_nWakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// The eventfd stays open: a detached server thread may still wait on it
// while the program's static objects are destroyed at exit.
CTcpListener::~CTcpListener() = default;

void CTcpListener::Wake() {
    // When the eventfd could not be created, Serve polls its socket alone and notices stops and
    // packets by timeout.
    if (m_nWakeFd < 0) return;
    const uint64_t one = 1;
    // a full counter already wakes the thread: nothing to do on EAGAIN
    ssize_t w;
    do {
        w = write(m_nWakeFd, &one, sizeof(one));
    } while (w < 0 && errno == EINTR);
}

void CTcpListener::Drain() {
    uint64_t v;
    // One read takes the whole counter and sets it to zero; the next fails with EAGAIN because the
    // descriptor is non-blocking, which ends the loop.
    while (m_nWakeFd >= 0 && read(m_nWakeFd, &v, sizeof(v)) > 0) {}
}

int CTcpListener::Serve(const char* fn, int ch, const char* szBindAddr, int nPort, uint32_t self,
                        CTcpServeHooks& hooks) {
    const int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (lfd < 0) {
        DebugLog(ch, fn, 3, "Create socket error:%s", strerror(errno));
        return -1;
    }
    const int one = 1;
    // Lets a restarted server bind the port while connections of the previous run are still in
    // TIME_WAIT.
    setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(nPort));
    inet_pton(AF_INET, szBindAddr, &addr.sin_addr);
    if (bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        DebugLog(ch, fn, 3, "Bind ip[%s] port[%d] error:%s", szBindAddr, nPort, strerror(errno));
        close(lfd);
        return -1;
    }
    DebugLog(ch, fn, 6, "bind ip[%s] port[%d] success.", szBindAddr, nPort);
    if (listen(lfd, 1) != 0) {
        DebugLog(ch, fn, 3, "Listen error:%s", strerror(errno));
        close(lfd);
        return -1;
    }
    DebugLog(ch, fn, 6, "Waiting for App......");
    // A stop asked before this point is not lost, because the loop reads the flag afterwards.
    Drain();  // a wake-up left from an earlier run means nothing now

    uint8_t out[TCPLISTEN_PACKET_MAX];
    uint8_t buf[TCPLISTEN_RECV_CHUNK + 1];
    while (VOS_GetThreadStopFlag(self) == 0) {
        pollfd lp[2] = {{lfd, POLLIN, 0}, {m_nWakeFd, POLLIN, 0}};
        const int pr = poll(lp, m_nWakeFd >= 0 ? 2 : 1, TCPLISTEN_SAFETY_MS);
        ++m_nWakeups;
        if (pr < 0 && errno == EINTR) continue;
        if (pr < 0) {
            DebugLog(ch, fn, 3, "select error:%s", strerror(errno));
            break;
        }
        if (lp[1].revents) Drain();
        if (!(lp[0].revents & POLLIN)) continue;
        DebugLog(ch, fn, 3, "Try to accept......");
        sockaddr_in peer{};
        socklen_t plen = sizeof(peer);
        const int cfd = accept4(lfd, reinterpret_cast<sockaddr*>(&peer), &plen, SOCK_CLOEXEC);
        if (cfd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EAGAIN) continue;
            DebugLog(ch, fn, 3, "accept error:%s", strerror(errno));
            break;
        }
        char ip[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof(ip));
        // A refused client gets no Closed call; that hook pairs only with an Accepted that
        // returned true.
        if (!hooks.Accepted(ip, ntohs(peer.sin_port), cfd)) {
            close(cfd);
            continue;
        }
        // One connection: read when there is something to read, else send the oldest queued packet.
        while (VOS_GetThreadStopFlag(self) == 0) {
            // Asked again before every wait, so a wake-up already drained while bytes were being
            // read cannot leave a packet behind. With three packets queued and a silent client,
            // three passes with timeout 0 send one each.
            const bool queued = hooks.Queued();
            pollfd cp[2] = {{cfd, POLLIN, 0}, {m_nWakeFd, POLLIN, 0}};
            const int r = poll(cp, m_nWakeFd >= 0 ? 2 : 1, queued ? 0 : TCPLISTEN_SAFETY_MS);
            ++m_nWakeups;
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                DebugLog(ch, fn, 3, "select error:%s", strerror(errno));
                break;
            }
            if (cp[1].revents) Drain();
            // A hang-up or error also goes to recv, which reports it as 0 or -1 and so ends the
            // connection; left unread, it would make poll return at once each time.
            if (cp[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                memset(buf, 0, sizeof(buf));
                const ssize_t got = recv(cfd, buf, TCPLISTEN_RECV_CHUNK, 0);
                if (got < 0) {
                    if (errno == EINTR || errno == EAGAIN) continue;
                    DebugLog(ch, fn, 3, "recv error:%d(%s)", errno, strerror(errno));
                    break;
                }
                if (got == 0) {
                    DebugLog(ch, fn, 6, "Client quit");
                    break;
                }
                // TCP keeps no message borders, so this may be part of a packet or several
                // together.
                hooks.Received(buf, static_cast<int>(got));
                continue;
            }
            const int len = hooks.Peek(out, sizeof(out));
            if (len <= 0) continue;
            DebugLog(ch, fn, 6, "Send(%d)(%s)", len, HexText(out, len, 499).c_str());
            if (SendAll(cfd, out, len, self) != 0) {
                // the packet stays queued for the next client
                DebugLog(ch, fn, 3, "Send(%d) Error!(%s)", len, strerror(errno));
                break;
            }
            // Reached only after the last byte went out, so a packet cut off halfway is sent again
            // from its first byte to the next client.
            hooks.Sent(len);
        }
        hooks.Closed();
        close(cfd);
    }
    DebugLog(ch, fn, 6, "Quit Socket thread");
    close(lfd);
    return 0;
}
