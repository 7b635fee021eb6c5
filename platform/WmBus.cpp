#include "platform/WmBus.h"

#include "platform/Clock.h"
#include "platform/ClockPoll.h"
#include "platform/Folders.h"
#include "platform/VirtualClock.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

const uint32_t WMB_MAGIC = 0x31424D57u;  // "WMB1"
enum { FRAME_SEND = WMB_FRAME_SEND, FRAME_POST = WMB_FRAME_POST, FRAME_REPLY = WMB_FRAME_REPLY,
       FRAME_HELLO = WMB_FRAME_HELLO };

struct WMFRAMEHDR {
    uint32_t nMagic;
    uint32_t nType;
    uint32_t nSeq;
    uint32_t nFrom;
    uint32_t nMsg;
    uint32_t nStatus;   // reply: WMB_OK or WMB_REFUSED
    int64_t wParam;     // reply: the result
    int64_t lParam;
    uint32_t nPayload;
    uint32_t nReserved;
};
static_assert(sizeof(WMFRAMEHDR) == WMB_FRAME_HEADER, "bus frame header is 48 bytes");

std::atomic<WMLOGSINK> g_pLogSink{nullptr};

void WmLog(int level, const char* fn, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void WmLog(int level, const char* fn, const char* fmt, ...) {
    WMLOGSINK sink = g_pLogSink.load();
    if (!sink) return;
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    sink(level, fn, text);
}

// The bus's time-outs run on the real clock; a test that installed a virtual
// clock times a sender's waits on it (Plat_Poll), so a time-out ends at its
// exact clock time.
int64_t NowMs() {
    if (CVirtualClock* v = Plat_Clock().AsVirtual()) return v->MonotonicMs();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Milliseconds left until the deadline (-1 = no deadline), never below 0.
int LeftMs(int64_t deadline) {
    if (deadline < 0) return -1;
    const int64_t left = deadline - NowMs();
    return left > 0 ? static_cast<int>(std::min<int64_t>(left, 1 << 30)) : 0;
}

std::string SockPath(const std::string& dir, uint32_t id) { return dir + "/" + std::to_string(id) + ".sock"; }
std::string InfoPath(const std::string& dir, uint32_t id) { return dir + "/" + std::to_string(id) + ".info"; }

// Writes all bytes before the deadline; the socket may be non-blocking.
int WriteAll(int fd, const void* p, size_t n, int64_t deadline) {
    const char* b = static_cast<const char*>(p);
    while (n > 0) {
        const ssize_t w = send(fd, b, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            b += w;
            n -= static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const int left = LeftMs(deadline);
            if (left == 0) return WMB_TIMEOUT;
            pollfd pfd{fd, POLLOUT, 0};
            if (Plat_Poll(&pfd, 1, left) < 0 && errno != EINTR) return WMB_FAIL;
            continue;
        }
        return WMB_FAIL;
    }
    return WMB_OK;
}

// Reads exactly n bytes before the deadline.
int ReadAll(int fd, void* p, size_t n, int64_t deadline) {
    char* b = static_cast<char*>(p);
    while (n > 0) {
        pollfd pfd{fd, POLLIN, 0};
        const int left = LeftMs(deadline);
        const int pr = Plat_Poll(&pfd, 1, left);
        if (pr < 0 && errno == EINTR) continue;
        if (pr < 0) return WMB_FAIL;
        if (pr == 0) return WMB_TIMEOUT;
        const ssize_t r = recv(fd, b, n, MSG_DONTWAIT);
        if (r > 0) {
            b += r;
            n -= static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return WMB_FAIL;
    }
    return WMB_OK;
}

bool PeerCred(int fd, ucred* pCred) {
    socklen_t len = sizeof(*pCred);
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, pCred, &len) == 0;
}

// Connects to a window's socket and checks that its owner is this user.
// Returns the (non-blocking) fd, -1 when there is no live endpoint or its
// backlog stays full until the deadline (-1: 2 s), -2 when its owner is
// another user. A window whose program hangs never holds the caller longer.
int ConnectTo(uint32_t id, pid_t* pPid = nullptr, int* pErr = nullptr, int64_t deadline = -1) {
    const std::string dir = Wm_BusDir();
    if (dir.empty() || id == 0) return -1;
    const std::string path = SockPath(dir, id);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof(addr.sun_path)) return -1;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (deadline < 0) deadline = NowMs() + 2000;
    int rc;
    while (true) {
        rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        if (rc == 0 || errno == EINTR) {
            if (rc == 0) break;
            continue;
        }
        // EAGAIN: the window's backlog is full (its program does not accept).
        if (errno != EAGAIN || LeftMs(deadline) == 0) break;
        if (CVirtualClock* v = Plat_Clock().AsVirtual()) v->SleepMs(2);
        else std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (rc < 0) {
        if (pErr) *pErr = errno;
        close(fd);
        return -1;
    }
    ucred cred{};
    if (!PeerCred(fd, &cred) || cred.uid != geteuid()) {
        WmLog(3, "Wm_Connect", "window %u belongs to uid %d, refused", id, static_cast<int>(cred.uid));
        close(fd);
        return -2;
    }
    if (pPid) *pPid = cred.pid;
    return fd;
}

// The pid of the process that listens on window id's socket, -1 when none.
pid_t OwnerPid(uint32_t id) {
    pid_t pid = -1;
    const int fd = ConnectTo(id, &pid);
    if (fd < 0) return -1;
    close(fd);
    return pid;
}

// Ids are handed out from a counter file under an exclusive lock; an id is
// never given twice in the life of the bus folder.
uint32_t NewId(const std::string& dir) {
    const std::string path = dir + "/next-id";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return 0;
    uint32_t id = 0;
    if (flock(fd, LOCK_EX) == 0) {
        char buf[32] = {0};
        const ssize_t n = pread(fd, buf, sizeof(buf) - 1, 0);
        unsigned long v = n > 0 ? strtoul(buf, nullptr, 10) : 0;
        if (v == 0 || v >= 0x7FFFFFF0ul) v = 1;
        id = static_cast<uint32_t>(v);
        const int len = snprintf(buf, sizeof(buf), "%lu\n", v + 1);
        if (ftruncate(fd, 0) != 0 || pwrite(fd, buf, static_cast<size_t>(len), 0) != len) id = 0;
        flock(fd, LOCK_UN);
    }
    close(fd);
    return id;
}

bool ReadInfo(const std::string& path, std::string* pClass, std::string* pTitle) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    char buf[2048];
    const ssize_t n = read(fd, buf, sizeof(buf) - 1);
    close(fd);
    if (n <= 0) return false;
    const std::string s(buf, static_cast<size_t>(n));
    const size_t nl = s.find('\n');
    if (nl == std::string::npos) return false;
    *pClass = s.substr(0, nl);
    std::string t = s.substr(nl + 1);
    if (!t.empty() && t.back() == '\n') t.pop_back();
    *pTitle = t;
    return true;
}

// Registration commands carry the sender's own id in lParam.
bool IsRegistration(uint32_t msg, int64_t wParam) {
    return (msg == 1425 && wParam == 100) || (msg == 1584 && wParam == 1585);
}

// ---- the receiving side -------------------------------------------------

// Sender ids one connection has proved its own (a few: a program has few windows).
#define WMB_CONN_IDS 8

struct WMCONN {
    int fd = -1;
    pid_t peerPid = -1;
    std::vector<uint32_t> verified;  // at most WMB_CONN_IDS, newest last
    std::mutex mtxWrite;
    std::vector<uint8_t> in;
    ~WMCONN() {
        if (fd >= 0) close(fd);
    }
};

void WriteReply(WMCONN& c, uint32_t seq, uint32_t status, int64_t result) {
    WMFRAMEHDR h{};
    h.nMagic = WMB_MAGIC;
    h.nType = FRAME_REPLY;
    h.nSeq = seq;
    h.nStatus = status;
    h.wParam = result;
    std::lock_guard<std::mutex> lk(c.mtxWrite);
    WriteAll(c.fd, &h, sizeof(h), NowMs() + 1000);
}

// The sent message being handled on this thread (for Wm_ReplyMessage).
struct CURRENTSEND {
    std::shared_ptr<WMCONN> pConn;
    uint32_t nSeq = 0;
    bool bReplied = false;
};
thread_local CURRENTSEND* t_pCurrent = nullptr;

// Waits, bounded, until no post of window `from` waits to be written.
void FlushPostsFrom(uint32_t from, int timeoutMs);

}  // namespace

int Wm_DecodeFrame(const uint8_t* pData, size_t nLen, WMFRAME* pFrame) {
    if (!pFrame || (!pData && nLen > 0)) return -1;
    if (nLen < sizeof(WMFRAMEHDR)) return 0;
    WMFRAMEHDR h;
    memcpy(&h, pData, sizeof(h));
    if (h.nMagic != WMB_MAGIC || h.nType < FRAME_SEND || h.nType > FRAME_HELLO || h.nPayload > WMB_MAX_PAYLOAD)
        return -1;
    const size_t total = sizeof(h) + h.nPayload;
    if (nLen < total) return 0;
    pFrame->nType = h.nType;
    pFrame->nSeq = h.nSeq;
    pFrame->nFrom = h.nFrom;
    pFrame->nMsg = h.nMsg;
    pFrame->nStatus = h.nStatus;
    pFrame->wParam = h.wParam;
    pFrame->lParam = h.lParam;
    pFrame->payload.assign(pData + sizeof(h), pData + total);
    return static_cast<int>(total);
}

struct WMENDPOINTCORE {
    uint32_t nId = 0;
    int nListenFd = -1;
    int aWake[2] = {-1, -1};
    std::string szSock, szInfo;
    WMHANDLER handler;
    QPointer<QObject> pContext;
    bool bHasContext = false;
    std::atomic<bool> bAlive{false};
    std::thread listener;

    void Listen();
    bool CheckClaim(WMCONN& c, uint32_t from);
    void Deliver(const std::shared_ptr<WMCONN>& c, WMFRAME&& f);
    void Handle(const std::shared_ptr<WMCONN>& c, const WMMSG& m, uint32_t seq);
};

void WMENDPOINTCORE::Handle(const std::shared_ptr<WMCONN>& c, const WMMSG& m, uint32_t seq) {
    if (!bAlive.load()) return;
    CURRENTSEND cur;
    cur.pConn = c;
    cur.nSeq = seq;
    CURRENTSEND* prev = t_pCurrent;
    if (m.bSent) t_pCurrent = &cur;
    const int64_t result = handler ? handler(m) : 0;
    t_pCurrent = prev;
    if (m.bSent && !cur.bReplied) WriteReply(*c, seq, WMB_OK, result);
}

// The claimed sender id must belong to the connecting process: the pid that
// listens on the id's socket is the pid the connection carried from its
// start. Once proved, the id stays the connection's own (ids are never
// reused), so later frames do not depend on the sender still running.
bool WMENDPOINTCORE::CheckClaim(WMCONN& c, uint32_t from) {
    if (std::find(c.verified.begin(), c.verified.end(), from) != c.verified.end()) return true;
    if (c.peerPid <= 0 || OwnerPid(from) != c.peerPid) return false;
    if (c.verified.size() >= WMB_CONN_IDS) c.verified.erase(c.verified.begin());
    c.verified.push_back(from);
    return true;
}

void WMENDPOINTCORE::Deliver(const std::shared_ptr<WMCONN>& c, WMFRAME&& h) {
    const char* fn = "Wm_Deliver";
    const bool bSent = h.nType == FRAME_SEND;
    if (h.nFrom != 0 && !CheckClaim(*c, h.nFrom)) {
        WmLog(3, fn, "window %u: sender claims id %u that is not its own, message %u refused", nId, h.nFrom,
              h.nMsg);
        if (bSent) WriteReply(*c, h.nSeq, WMB_REFUSED, 0);
        return;
    }
    if (IsRegistration(h.nMsg, h.wParam) && (h.nFrom == 0 || h.lParam != static_cast<int64_t>(h.nFrom))) {
        WmLog(3, fn, "window %u: message %u/%lld names window %lld, not its sender %u: refused", nId, h.nMsg,
              static_cast<long long>(h.wParam), static_cast<long long>(h.lParam), h.nFrom);
        if (bSent) WriteReply(*c, h.nSeq, WMB_REFUSED, 0);
        return;
    }
    WMMSG m;
    m.nMsg = h.nMsg;
    m.wParam = h.wParam;
    m.lParam = h.lParam;
    m.nFrom = h.nFrom;
    m.bSent = bSent;
    m.payload = std::move(h.payload);
    const uint32_t seq = h.nSeq;
    if (bHasContext) {
        QObject* ctx = pContext.data();
        if (!ctx) {
            if (bSent) WriteReply(*c, seq, WMB_OK, 0);
            return;
        }
        // The handler runs on the context's thread; the reply goes out from there.
        WMENDPOINTCORE* self = this;
        QMetaObject::invokeMethod(ctx, [self, c, m, seq]() { self->Handle(c, m, seq); }, Qt::QueuedConnection);
    } else {
        Handle(c, m, seq);
    }
}

void WMENDPOINTCORE::Listen() {
    const char* fn = "Wm_Listen";
    std::vector<std::shared_ptr<WMCONN>> conns;
    while (bAlive.load()) {
        std::vector<pollfd> pfds;
        pfds.push_back({aWake[0], POLLIN, 0});
        pfds.push_back({nListenFd, POLLIN, 0});
        for (auto& c : conns) pfds.push_back({c->fd, POLLIN, 0});
        const int pr = poll(pfds.data(), pfds.size(), -1);
        if (pr < 0) {
            if (errno == EINTR) continue;
            WmLog(3, fn, "poll failed: %s", strerror(errno));
            break;
        }
        if (pfds[0].revents) break;  // woken to stop
        std::vector<std::shared_ptr<WMCONN>> keep;
        for (size_t i = 0; i < conns.size(); ++i) {
            auto& c = conns[i];
            const short ev = pfds[i + 2].revents;
            bool bOk = true;
            if (ev & (POLLIN | POLLHUP | POLLERR)) {
                uint8_t buf[8192];
                const ssize_t r = recv(c->fd, buf, sizeof(buf), MSG_DONTWAIT);
                if (r > 0) {
                    c->in.insert(c->in.end(), buf, buf + r);
                } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                    bOk = false;
                }
            }
            // Every complete frame in the buffer is handled in order.
            while (bOk && !c->in.empty()) {
                WMFRAME f;
                const int n = Wm_DecodeFrame(c->in.data(), c->in.size(), &f);
                if (n == 0) break;
                if (n < 0 || f.nType == FRAME_REPLY) {
                    WMFRAMEHDR h;  // a decoder refusal leaves at least a whole header
                    memcpy(&h, c->in.data(), sizeof(h));
                    WmLog(3, fn, "window %u: bad frame (magic %08X, type %u, %u bytes), connection closed", nId,
                          h.nMagic, h.nType, h.nPayload);
                    bOk = false;
                    break;
                }
                c->in.erase(c->in.begin(), c->in.begin() + n);
                if (f.nType == FRAME_HELLO) {
                    // The post sender waits for this answer: it is alive while its claim is checked.
                    const bool bOwn = f.nFrom != 0 && CheckClaim(*c, f.nFrom);
                    if (!bOwn)
                        WmLog(3, fn, "window %u: sender claims id %u that is not its own, its posts refused", nId,
                              f.nFrom);
                    WriteReply(*c, f.nSeq, bOwn ? WMB_OK : WMB_REFUSED, 0);
                    continue;
                }
                Deliver(c, std::move(f));
            }
            if (bOk) keep.push_back(c);
        }
        conns.swap(keep);
        if (pfds[1].revents & POLLIN) {
            const int fd = accept4(nListenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                ucred cred{};
                if (!PeerCred(fd, &cred) || cred.uid != geteuid()) {
                    WmLog(3, fn, "window %u: peer uid %d is not this user's, connection refused", nId,
                          static_cast<int>(cred.uid));
                    close(fd);
                } else if (conns.size() >= 256) {
                    WmLog(3, fn, "window %u: too many connections, refused", nId);
                    close(fd);
                } else {
                    auto c = std::make_shared<WMCONN>();
                    c->fd = fd;
                    c->peerPid = cred.pid;
                    conns.push_back(c);
                }
            }
        }
    }
}

CWmEndpoint::CWmEndpoint() = default;
CWmEndpoint::~CWmEndpoint() { Unregister(); }

uint32_t CWmEndpoint::Id() const { return m_pCore ? m_pCore->nId : 0; }

int CWmEndpoint::Register(const std::string& szClass, const std::string& szTitle, WMHANDLER handler,
                          QObject* pContext) {
    const char* fn = "CWmEndpoint::Register";
    Unregister();
    if (szClass.find('\n') != std::string::npos || szTitle.find('\n') != std::string::npos) return -1;
    const std::string dir = Wm_BusDir();
    if (dir.empty()) {
        WmLog(3, fn, "no bus folder");
        return -1;
    }
    auto core = std::make_shared<WMENDPOINTCORE>();
    core->nId = NewId(dir);
    if (core->nId == 0) {
        WmLog(3, fn, "no id from %s", dir.c_str());
        return -1;
    }
    core->szSock = SockPath(dir, core->nId);
    core->szInfo = InfoPath(dir, core->nId);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (core->szSock.size() >= sizeof(addr.sun_path)) {
        WmLog(3, fn, "socket path too long: %s", core->szSock.c_str());
        return -1;
    }
    memcpy(addr.sun_path, core->szSock.c_str(), core->szSock.size() + 1);
    core->nListenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (core->nListenFd < 0) return -1;
    unlink(core->szSock.c_str());  // a left-over of a dead endpoint with the same id
    if (bind(core->nListenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        chmod(core->szSock.c_str(), 0600) != 0 || listen(core->nListenFd, 64) != 0 ||
        pipe2(core->aWake, O_CLOEXEC) != 0) {
        WmLog(3, fn, "cannot listen on %s: %s", core->szSock.c_str(), strerror(errno));
        close(core->nListenFd);
        unlink(core->szSock.c_str());
        return -1;
    }
    // The description appears whole (written aside, then renamed), and only
    // once the socket listens, so a window that can be found can be reached.
    const std::string tmp = core->szInfo + ".tmp";
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    const std::string text = szClass + "\n" + szTitle + "\n";
    const bool bInfo = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) close(fd);
    if (!bInfo || rename(tmp.c_str(), core->szInfo.c_str()) != 0) {
        WmLog(3, fn, "cannot write %s", core->szInfo.c_str());
        unlink(tmp.c_str());
        close(core->nListenFd);
        close(core->aWake[0]);
        close(core->aWake[1]);
        unlink(core->szSock.c_str());
        return -1;
    }
    core->handler = std::move(handler);
    core->pContext = pContext;
    core->bHasContext = pContext != nullptr;
    core->bAlive.store(true);
    WMENDPOINTCORE* raw = core.get();
    core->listener = std::thread([raw]() { raw->Listen(); });
    m_pCore = core;
    WmLog(6, fn, "window %u registered: class \"%s\", title \"%s\"", core->nId, szClass.c_str(), szTitle.c_str());
    return 0;
}

void CWmEndpoint::Unregister() {
    if (!m_pCore) return;
    // Posts claim this window's id when they are written; once the socket is
    // gone the claim fails, so the window's queued posts go out first.
    FlushPostsFrom(m_pCore->nId, WMB_POST_TIMEOUT_MS);
    std::shared_ptr<WMENDPOINTCORE> core = std::move(m_pCore);
    unlink(core->szInfo.c_str());
    unlink(core->szSock.c_str());
    core->bAlive.store(false);
    const char b = 1;
    if (write(core->aWake[1], &b, 1) < 0) {}
    if (core->listener.joinable()) core->listener.join();
    close(core->nListenFd);
    close(core->aWake[0]);
    close(core->aWake[1]);
    WmLog(6, "CWmEndpoint::Unregister", "window %u unregistered", core->nId);
    // Handlers still queued on a context thread hold the core through their
    // captured connection only; they check bAlive and do nothing. The core
    // itself must outlive them: hand it to the context thread to release.
    if (core->bHasContext && core->pContext) {
        QObject* ctx = core->pContext.data();
        QMetaObject::invokeMethod(ctx, [core]() {}, Qt::QueuedConnection);
    }
}

// ---- the sending side ---------------------------------------------------

std::string Wm_BusDir() {
    const std::string dir = Plat_RuntimeDir().toStdString() + "/touchhub-wm";
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return std::string();
    if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) return std::string();
    return dir;
}

uint32_t Wm_FindWindow(const char* szClass, const char* szTitle) {
    const std::string dir = Wm_BusDir();
    if (dir.empty()) return 0;
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    std::vector<uint32_t> ids;
    while (dirent* e = readdir(d)) {
        const char* name = e->d_name;
        const char* dot = strchr(name, '.');
        if (!dot || strcmp(dot, ".info") != 0) continue;
        char* end = nullptr;
        const unsigned long v = strtoul(name, &end, 10);
        if (end == dot && v > 0 && v < 0xFFFFFFFFul) ids.push_back(static_cast<uint32_t>(v));
    }
    closedir(d);
    std::sort(ids.begin(), ids.end());
    for (uint32_t id : ids) {
        std::string cls, title;
        if (!ReadInfo(InfoPath(dir, id), &cls, &title)) continue;
        if (szClass && *szClass && cls != szClass) continue;
        if (szTitle && *szTitle && title != szTitle) continue;
        int err = 0;
        const int fd = ConnectTo(id, nullptr, &err);
        if (fd >= 0) {
            close(fd);
            return id;
        }
        // Nobody listens any more (the program ended without unregistering):
        // its left-overs go, so the folder does not fill up.
        if (err == ECONNREFUSED || err == ENOENT) {
            unlink(SockPath(dir, id).c_str());
            unlink(InfoPath(dir, id).c_str());
        }
    }
    return 0;
}

int Wm_IsWindow(uint32_t id) {
    int err = 0;
    const int fd = ConnectTo(id, nullptr, &err, NowMs() + 50);
    if (fd < 0) return err == EAGAIN ? 1 : 0;  // listening, but hung: still a window
    close(fd);
    return 1;
}

namespace {
std::atomic<uint32_t> g_nSeq{1};

int SendFrame(uint32_t from, uint32_t target, uint32_t msg, int64_t w, int64_t l, const void* pData, size_t nLen,
              int timeoutMs, int64_t* pResult) {
    const char* fn = "Wm_SendMessageTimeout";
    if (nLen > WMB_MAX_PAYLOAD || (nLen > 0 && !pData)) return WMB_FAIL;
    const int64_t deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
    int err = 0;
    const int fd = ConnectTo(target, nullptr, &err, deadline);
    if (fd < 0 && err == EAGAIN) {
        WmLog(6, fn, "window %u does not accept (message %u)", target, msg);
        return WMB_TIMEOUT;
    }
    if (fd < 0) {
        WmLog(7, fn, "window %u not found (message %u)", target, msg);
        return WMB_FAIL;
    }
    WMFRAMEHDR h{};
    h.nMagic = WMB_MAGIC;
    h.nType = FRAME_SEND;
    h.nSeq = g_nSeq.fetch_add(1);
    h.nFrom = from;
    h.nMsg = msg;
    h.wParam = w;
    h.lParam = l;
    h.nPayload = static_cast<uint32_t>(nLen);
    int rc = WriteAll(fd, &h, sizeof(h), deadline);
    if (rc == WMB_OK && nLen > 0) rc = WriteAll(fd, pData, nLen, deadline);
    WMFRAMEHDR r{};
    if (rc == WMB_OK) rc = ReadAll(fd, &r, sizeof(r), deadline);
    close(fd);
    if (rc == WMB_TIMEOUT) {
        WmLog(6, fn, "window %u did not answer message %u within %d ms", target, msg, timeoutMs);
        return WMB_TIMEOUT;
    }
    if (rc != WMB_OK || r.nMagic != WMB_MAGIC || r.nType != FRAME_REPLY || r.nSeq != h.nSeq) return WMB_FAIL;
    if (r.nStatus == WMB_REFUSED) return WMB_REFUSED;
    if (pResult) *pResult = r.wParam;
    return WMB_OK;
}

// ---- posts: one bounded queue and one sender thread per target ----------

struct WMPOSTQUEUE {
    uint32_t nTarget = 0;
    std::deque<WMFRAMEHDR> q;
    bool bBusy = false;  // a frame is being written
    bool bDead = false;  // the window is gone (ids are never reused): its sender has ended
    std::thread th;
};

std::atomic<bool> g_bOfficeUp{false};

class CPostOffice {
public:
    CPostOffice() { g_bOfficeUp.store(true); }
    ~CPostOffice() {
        g_bOfficeUp.store(false);
        Shutdown();
    }
    int Post(const WMFRAMEHDR& h, uint32_t target) {
        std::unique_lock<std::mutex> lk(m_mtx);
        if (m_bStop) return -1;
        auto it = m_queues.find(target);
        if (it != m_queues.end() && it->second->bDead) {
            WmLog(7, "Wm_PostMessage", "window %u is gone, message %u dropped", target, h.nMsg);
            return -1;
        }
        if (it == m_queues.end()) {
            if (m_queues.size() >= WMB_MAX_POST_TARGETS) ReapDead();
            if (m_queues.size() >= WMB_MAX_POST_TARGETS) {
                WmLog(3, "Wm_PostMessage", "too many post targets, message %u to %u dropped", h.nMsg, target);
                return -1;
            }
            auto pq = std::make_unique<WMPOSTQUEUE>();
            pq->nTarget = target;
            WMPOSTQUEUE* raw = pq.get();
            pq->th = std::thread([this, raw]() { Run(raw); });
            it = m_queues.emplace(target, std::move(pq)).first;
        }
        WMPOSTQUEUE& pq = *it->second;
        if (pq.q.size() >= WMB_POST_QUEUE) {
            WmLog(3, "Wm_PostMessage", "post queue of window %u full (%d), message %u dropped", target,
                  WMB_POST_QUEUE, h.nMsg);
            return -1;
        }
        pq.q.push_back(h);
        if (h.nFrom != 0) ++m_pending[h.nFrom];
        m_cv.notify_all();
        return 0;
    }
    int Flush(int timeoutMs, int* pnLost, int* pnRefused) {
        std::unique_lock<std::mutex> lk(m_mtx);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        const bool bEmpty = m_cvIdle.wait_until(lk, until, [this]() {
            for (auto& kv : m_queues)
                if (!kv.second->q.empty() || kv.second->bBusy) return false;
            return true;
        });
        if (pnLost) *pnLost = m_nLost;
        if (pnRefused) *pnRefused = m_nRefused;
        m_nLost = m_nRefused = 0;
        return bEmpty ? 0 : -1;
    }
    // Waits until no post of window `from` is queued or being written.
    void FlushFrom(uint32_t from, int timeoutMs) {
        std::unique_lock<std::mutex> lk(m_mtx);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        m_cvIdle.wait_until(lk, until, [&]() { return m_pending.find(from) == m_pending.end(); });
    }
    void Shutdown() {
        std::map<uint32_t, std::unique_ptr<WMPOSTQUEUE>> qs;
        {
            std::lock_guard<std::mutex> lk(m_mtx);
            m_bStop = true;
            m_cv.notify_all();
            qs.swap(m_queues);
        }
        for (auto& kv : qs)
            if (kv.second->th.joinable()) kv.second->th.join();
        std::lock_guard<std::mutex> lk(m_mtx);
        for (auto& kv : qs) m_nLost += static_cast<int>(kv.second->q.size());
        m_pending.clear();
        m_bStop = false;
        m_cvIdle.notify_all();
    }
private:
    // Forgets gone windows whose senders have ended (under m_mtx: a sender
    // that marked itself dead has already let the lock go and only returns).
    void ReapDead() {
        for (auto it = m_queues.begin(); it != m_queues.end();) {
            if (it->second->bDead) {
                if (it->second->th.joinable()) it->second->th.join();
                it = m_queues.erase(it);
            } else {
                ++it;
            }
        }
    }

    bool Stopping() {
        std::lock_guard<std::mutex> g(m_mtx);
        return m_bStop;
    }

    // A frame has left the queue (written, refused or lost); under m_mtx.
    void Done(const WMFRAMEHDR& h) {
        if (h.nFrom == 0) return;
        auto it = m_pending.find(h.nFrom);
        if (it != m_pending.end() && --it->second <= 0) m_pending.erase(it);
    }

    // Writes the bytes in short slices so that a stop is seen even when the
    // target no longer reads. WMB_OK or WMB_FAIL (connection lost, stopped).
    int WriteSliced(int fd, const void* p, size_t n) {
        const char* b = static_cast<const char*>(p);
        while (n > 0) {
            const ssize_t w = send(fd, b, n, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (w > 0) {
                b += w;
                n -= static_cast<size_t>(w);
            } else if (w < 0 && errno == EINTR) {
                continue;
            } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd pfd{fd, POLLOUT, 0};
                if (poll(&pfd, 1, 100) < 0 && errno != EINTR) return WMB_FAIL;
                // A partly written frame is lost with the connection, never resent in part.
                if (Stopping()) return WMB_FAIL;
            } else {
                return WMB_FAIL;
            }
        }
        return WMB_OK;
    }

    // Claims the sender id `from` on the connection and waits for the
    // window's answer at most WMB_POST_TIMEOUT_MS: WMB_OK accepted,
    // WMB_REFUSED, WMB_TIMEOUT no answer in time (the window is hung: it
    // would not read the posts either), WMB_FAIL connection lost or stopped.
    int Claim(int fd, uint32_t from) {
        const int64_t deadline = NowMs() + WMB_POST_TIMEOUT_MS;
        WMFRAMEHDR h{};
        h.nMagic = WMB_MAGIC;
        h.nType = FRAME_HELLO;
        h.nSeq = g_nSeq.fetch_add(1);
        h.nFrom = from;
        if (WriteSliced(fd, &h, sizeof(h)) != WMB_OK) return WMB_FAIL;
        uint8_t buf[sizeof(WMFRAMEHDR)];
        size_t got = 0;
        while (got < sizeof(buf)) {
            const int left = LeftMs(deadline);
            if (left == 0) return WMB_TIMEOUT;
            pollfd pfd{fd, POLLIN, 0};
            const int pr = poll(&pfd, 1, std::min(left, 100));
            if (pr < 0 && errno == EINTR) continue;
            if (pr < 0) return WMB_FAIL;
            if (pr == 0) {
                if (Stopping()) return WMB_FAIL;
                continue;
            }
            const ssize_t r = recv(fd, buf + got, sizeof(buf) - got, MSG_DONTWAIT);
            if (r > 0) got += static_cast<size_t>(r);
            else if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            else return WMB_FAIL;
        }
        WMFRAME r;
        if (Wm_DecodeFrame(buf, sizeof(buf), &r) != static_cast<int>(sizeof(buf)) || r.nType != FRAME_REPLY ||
            r.nSeq != h.nSeq)
            return WMB_FAIL;
        return r.nStatus == WMB_OK ? WMB_OK : WMB_REFUSED;
    }

    void Run(WMPOSTQUEUE* pq) {
        const char* fn = "Wm_PostMessage";
        int fd = -1;
        std::vector<uint32_t> ids;  // sender ids the window has accepted on fd, as it keeps them
        std::unique_lock<std::mutex> lk(m_mtx);
        while (true) {
            m_cv.wait(lk, [&]() { return m_bStop || !pq->q.empty(); });
            if (m_bStop) break;
            WMFRAMEHDR h = pq->q.front();
            pq->q.pop_front();
            pq->bBusy = true;
            lk.unlock();
            int err = 0;
            if (fd < 0) {
                fd = ConnectTo(pq->nTarget, nullptr, &err, NowMs() + 100);
                ids.clear();
            }
            // A window that does not accept is hung, not gone: only this frame is lost.
            const bool bNoWindow = fd < 0 && err != EAGAIN;
            int rc = WMB_FAIL;
            if (fd >= 0) {
                rc = WMB_OK;
                if (h.nFrom != 0 && std::find(ids.begin(), ids.end(), h.nFrom) == ids.end()) {
                    rc = Claim(fd, h.nFrom);
                    if (rc == WMB_OK) {
                        if (ids.size() >= WMB_CONN_IDS) ids.erase(ids.begin());
                        ids.push_back(h.nFrom);
                    }
                }
                if (rc == WMB_OK) rc = WriteSliced(fd, &h, sizeof(h));
                if (rc == WMB_FAIL || rc == WMB_TIMEOUT) {
                    close(fd);
                    fd = -1;
                }
            }
            lk.lock();
            pq->bBusy = false;
            Done(h);
            if (rc == WMB_REFUSED) {
                WmLog(3, fn, "window %u refused sender id %u: message %u dropped", pq->nTarget, h.nFrom, h.nMsg);
                ++m_nRefused;
            } else if (rc == WMB_TIMEOUT) {
                // Hung, not gone: the window stays a target, the next post tries again.
                WmLog(3, fn, "window %u did not answer sender id %u within %d ms: message %u and %zu queued after it "
                      "dropped", pq->nTarget, h.nFrom, WMB_POST_TIMEOUT_MS, h.nMsg, pq->q.size());
                m_nLost += 1 + static_cast<int>(pq->q.size());
                for (const WMFRAMEHDR& x : pq->q) Done(x);
                pq->q.clear();
            } else if (rc != WMB_OK) {
                WmLog(3, fn, "window %u gone: message %u and %zu queued after it dropped", pq->nTarget, h.nMsg,
                      pq->q.size());
                m_nLost += 1 + static_cast<int>(pq->q.size());
                for (const WMFRAMEHDR& x : pq->q) Done(x);
                pq->q.clear();
            }
            m_cvIdle.notify_all();
            if (bNoWindow) {
                pq->bDead = true;
                break;
            }
        }
        if (fd >= 0) close(fd);
    }

    std::mutex m_mtx;
    std::condition_variable m_cv, m_cvIdle;
    std::map<uint32_t, std::unique_ptr<WMPOSTQUEUE>> m_queues;
    std::map<uint32_t, int> m_pending;  // sender id -> its posts queued or being written
    int m_nLost = 0, m_nRefused = 0;    // since the last Flush
    bool m_bStop = false;
};

CPostOffice& PostOffice() {
    static CPostOffice s_office;
    return s_office;
}

void FlushPostsFrom(uint32_t from, int timeoutMs) {
    if (from != 0 && g_bOfficeUp.load()) PostOffice().FlushFrom(from, timeoutMs);
}
}  // namespace

int Wm_SendMessageTimeout(uint32_t from, uint32_t target, uint32_t msg, int64_t wParam, int64_t lParam,
                          int timeoutMs, int64_t* pResult) {
    Plat_CheckMayWait("Wm_SendMessageTimeout");
    return SendFrame(from, target, msg, wParam, lParam, nullptr, 0, timeoutMs, pResult);
}

int Wm_SendCopyData(uint32_t from, uint32_t target, int64_t dwData, const void* pData, size_t nLen, int timeoutMs,
                    int64_t* pResult) {
    Plat_CheckMayWait("Wm_SendCopyData");
    return SendFrame(from, target, WMB_MSG_COPYDATA, from, dwData, pData, nLen, timeoutMs, pResult);
}

int Wm_PostMessage(uint32_t from, uint32_t target, uint32_t msg, int64_t wParam, int64_t lParam) {
    if (target == 0) return -1;
    if (IsRegistration(msg, wParam) && (from == 0 || lParam != static_cast<int64_t>(from))) {
        WmLog(3, "Wm_PostMessage", "message %u/%lld names window %lld, not its sender %u: refused", msg,
              static_cast<long long>(wParam), static_cast<long long>(lParam), from);
        return WMB_REFUSED;
    }
    WMFRAMEHDR h{};
    h.nMagic = WMB_MAGIC;
    h.nType = FRAME_POST;
    h.nSeq = g_nSeq.fetch_add(1);
    h.nFrom = from;
    h.nMsg = msg;
    h.wParam = wParam;
    h.lParam = lParam;
    return PostOffice().Post(h, target);
}

int Wm_ReplyMessage(int64_t result) {
    CURRENTSEND* cur = t_pCurrent;
    if (!cur || cur->bReplied) return -1;
    cur->bReplied = true;
    WriteReply(*cur->pConn, cur->nSeq, WMB_OK, result);
    return 0;
}

int Wm_FlushPosts(int timeoutMs, int* pnLost, int* pnRefused) {
    return PostOffice().Flush(timeoutMs, pnLost, pnRefused);
}

void Wm_ShutdownPosts() { PostOffice().Shutdown(); }

void Wm_SetLogSink(WMLOGSINK sink) { g_pLogSink.store(sink); }
