#include "pipeline/SocketServer.h"

#include "app/ConfigAccess.h"
#include "app/Log.h"
#include "app/ServerConfig.h"
#include "devices/WbHandshake.h"
#include "pipeline/AppBridge.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/PipelineSetup.h"
#include "pipeline/PubUtil.h"
#include "pipeline/ThreadTable.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {
const unsigned char APP_HEADER = 0xF3;
const unsigned char APP_TRAILER = 0xF4;

struct APPSENDSLOT {
    std::unique_ptr<unsigned char[]> pData;
    int nLength = 0;
};

// The ring: producers are serialised by the lock and publish a slot by
// moving the end index last; the socket thread alone reads the head slot and
// moves the head.
APPSENDSLOT g_astSendRing[APP_SEND_RING_SIZE];
std::atomic<int> g_nSendHead{0};
std::atomic<int> g_nSendEnd{0};
std::mutex g_mtxSendPut;

std::atomic<uint32_t> g_nSocketThreadId{0};
char g_szListenIP[51] = "127.0.0.1";

// The reassembly buffer of the current connection (socket thread only).
std::vector<unsigned char> g_vecRecv;

std::string HexText(const unsigned char* p, int n, size_t maxChars) {
    std::string s;
    char b[4];
    for (int i = 0; i < n && s.size() + 3 <= maxChars; ++i) {
        snprintf(b, sizeof(b), "%02X ", p[i]);
        s += b;
    }
    return s;
}

void ClearRing() {
    for (APPSENDSLOT& s : g_astSendRing) {
        s.pData.reset();
        s.nLength = 0;
    }
    g_nSendHead.store(0);
    g_nSendEnd.store(0);
}

// Sends the whole frame; a short send goes on with the rest. 0, or -1 when
// the connection failed or the thread is asked to stop.
int SendAll(int fd, const unsigned char* p, int n, uint32_t threadId) {
    int sent = 0;
    while (sent < n) {
        const ssize_t w = send(fd, p + sent, static_cast<size_t>(n - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            sent += static_cast<int>(w);
            continue;
        }
        if (w < 0 && (errno == EINTR)) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (VOS_GetThreadStopFlag(threadId) != 0) return -1;
            pollfd pfd{fd, POLLOUT, 0};
            poll(&pfd, 1, 50);
            continue;
        }
        return -1;
    }
    return 0;
}

// The first used pool slot, -1 when no board is connected.
int FirstUsedSlot() { return g_cPool.m_nTotalNum > 0 ? g_cPool.GetSeqByIndex(0) : -1; }

void QueueReply(const unsigned char* p, int n) { PutToSendBuffer(p, n); }

// Executes one complete frame p[0..L-1]. false ends the parsing of the buffer.
bool ExecuteFrame(const unsigned char* p, int L) {
    const char* fn = "ProcessReceivedData";
    const unsigned char cmd = p[2];
    // The data bytes each command reads (3 .. 3 + n - 1); a frame too short for them is skipped.
    int need = 0;
    switch (cmd) {
    case 6: case 8: case 9: case 10: need = 1; break;
    case 7: need = 3; break;
    default: break;
    }
    if (L < 4 + need) {
        DebugLog(LOG_PUB, fn, 3, "Got Client: short pack(%02X), length %d, skipped", cmd, L);
        return true;
    }
    switch (cmd) {
    case 1:
        if (g_nUseSocketWithAPP == 2) {
            const unsigned char r[5] = {APP_HEADER, 5, 1, 1, APP_TRAILER};
            QueueReply(r, 5);
            DebugLog(LOG_PUB, fn, 6, "Got Client: heat-beat, return 5 bytes, protocol:0x01");
        } else {
            const unsigned char r[4] = {APP_HEADER, 4, 1, APP_TRAILER};
            QueueReply(r, 4);
            DebugLog(LOG_PUB, fn, 6, "Got Client: heat-beat, return 4 bytes");
        }
        return true;
    case 2: {
        const unsigned char r[5] = {APP_HEADER, 5, 3, static_cast<unsigned char>(g_cPool.m_nTotalNum & 0xFF),
                                    APP_TRAILER};
        QueueReply(r, 5);
        DebugLog(LOG_PUB, fn, 6, "Got Client: connect status request, return 5 bytes");
        return true;
    }
    case 4: {
        const int seq = FirstUsedSlot();
        if (seq < 0) return false;  // no board: the rest of the receive is not read
        const int type = g_cPool.ConInfo[seq].boardType;
        const int t = (type == 1 || type == 7 || type == 10 || type == 12) ? 1 : (type & 0xFF);
        const unsigned char r[6] = {APP_HEADER, 6, 5, static_cast<unsigned char>(t),
                                    static_cast<unsigned char>(g_cPool.HotInfo[seq].expressKey & 0xFF), APP_TRAILER};
        QueueReply(r, 6);
        DebugLog(LOG_PUB, fn, 6, "Got Client: board-type request, return 6 bytes");
        return true;
    }
    case 6:
        g_nLanguage = p[3];
        DebugLog(LOG_PUB, fn, 6, "Got Client: set language to %d, no return", p[3]);
        return true;
    case 7:
        g_nAppMouseCtrl3.store(p[3]);
        g_stCfgCommon.rightclick = p[4];
        g_stCfgCommon.doubleclick = p[5];
        DebugLog(LOG_PUB, fn, 6, "Got Client: mouse control, no return");
        return true;
    case 8:
        g_stCfgCommon.rover = p[3];
        DebugLog(LOG_PUB, fn, 6, "Got Client: Rover control, no return");
        return true;
    case 9:
        g_nAppRoverMode.store(p[3]);
        DebugLog(LOG_PUB, fn, 6, "Got Client: Rover-Mode control, no return");
        return true;
    case 10: {
        const int s = HID_GetWbSupportMode();
        if (g_stCfgCommon.usemergemode == 0 || s == 0) {
            DebugLog(LOG_PUB, fn, 6, "  UseMergeMode:%d, supportMode:%d, not switch", g_stCfgCommon.usemergemode, s);
            return false;
        }
        g_stCfgCommon.usemergemode = p[3];
        const int m = p[3];
        DebugLog(LOG_PUB, fn, 6, "  Get switch command, UseMergeMode:%d, HskInfo,supportMode:%d", m, s);
        int mode = -1;
        if ((s > 0 && m == 1) || (s == 1 && m == 2)) {
            g_stCfgCommon.usemergemode = 1;
            mode = 5;
            DebugLog(LOG_PUB, fn, 6, "  switch to common mode");
        } else if (s == 2 && m == 2) {
            mode = 7;
            DebugLog(LOG_PUB, fn, 6, "  switch to special mode");
        }
        if (mode > 0) {
            DebugLog(LOG_PUB, fn, 6, "  Switch to workmode:%d", mode);
            Pub_SwitchWorkMode(mode);
        }
        return true;
    }
    default:
        DebugLog(LOG_PUB, fn, 6, "Got Client: invalid pack(%02X), no return", cmd);
        return true;
    }
}

int SocketThreadId() { return static_cast<int>(g_nSocketThreadId.load()); }
}  // namespace

int GetAppSocketPort() {
    const char* e = getenv("TOUCHHUB_APP_PORT");
    if (e && *e) {
        char* end = nullptr;
        const long v = strtol(e, &end, 10);
        if (end && *end == 0 && v > 0 && v <= 65535) return static_cast<int>(v);
    }
    return APP_SOCKET_PORT;
}

int GetLocalSocketIP(char* szOut, size_t nSize) {
    if (szOut && nSize > 0) snprintf(szOut, nSize, "%s", "127.0.0.1");
    return 0;
}

int PutToSendBuffer(const unsigned char* pFrame, int nLength) {
    const char* fn = "PutToSendBuffer";
    if (!pFrame || nLength < 4 || nLength > 255) {
        DebugLog(LOG_PUB, fn, 3, "bad frame (length %d) not queued", nLength);
        return -1;
    }
    std::lock_guard<std::mutex> lk(g_mtxSendPut);
    const int end = g_nSendEnd.load(std::memory_order_relaxed);
    const int next = (end + 1) % APP_SEND_RING_SIZE;
    if (next == g_nSendHead.load(std::memory_order_acquire)) {
        DebugLog(LOG_PUB, fn, 3, "send ring full (%d frames), new pack %02X dropped", APP_SEND_RING_SIZE - 1,
                 pFrame[2]);
        return -1;
    }
    APPSENDSLOT& s = g_astSendRing[end];
    s.pData.reset(new unsigned char[nLength]);
    memcpy(s.pData.get(), pFrame, static_cast<size_t>(nLength));
    s.nLength = nLength;
    g_nSendEnd.store(next, std::memory_order_release);
    DebugLog(LOG_PUB, fn, 6, "New pack PutToSendBuffer, head:%d, end:%d", g_nSendHead.load(), next);
    return 0;
}

int GetSendBuffer(unsigned char* pBuf, int* pLength) {
    const int head = g_nSendHead.load(std::memory_order_relaxed);
    if (head == g_nSendEnd.load(std::memory_order_acquire)) return 0;
    const APPSENDSLOT& s = g_astSendRing[head];
    if (pBuf && s.pData) memcpy(pBuf, s.pData.get(), static_cast<size_t>(s.nLength));
    if (pLength) *pLength = s.nLength;
    DebugLog(LOG_PUB, "GetSendBuffer", 6, "GetSendBuffer() Get one pack. Head=%d, End=%d\n", head, g_nSendEnd.load());
    return 1;
}

void FreeSendBufferHead() {
    const int head = g_nSendHead.load(std::memory_order_relaxed);
    if (head == g_nSendEnd.load(std::memory_order_acquire)) return;
    g_astSendRing[head].pData.reset();
    g_astSendRing[head].nLength = 0;
    g_nSendHead.store((head + 1) % APP_SEND_RING_SIZE, std::memory_order_release);
}

int GetSendBufferCount() {
    const int n = g_nSendEnd.load() - g_nSendHead.load();
    return n < 0 ? n + APP_SEND_RING_SIZE : n;
}

void ResetReceivedData() { g_vecRecv.clear(); }

void ProcessReceivedData(const unsigned char* pData, int nLength) {
    const char* fn = "ProcessReceivedData";
    if (!pData || nLength <= 0) return;
    if (nLength > APP_RECV_CHUNK) nLength = APP_RECV_CHUNK;
    g_vecRecv.insert(g_vecRecv.end(), pData, pData + nLength);
    size_t pos = 0;
    const size_t n = g_vecRecv.size();
    bool bGoOn = true;
    while (bGoOn && pos < n) {
        const unsigned char* p = g_vecRecv.data() + pos;
        if (p[0] != APP_HEADER) {
            DebugLog(LOG_PUB, fn, 3, "Got Client: Invalid header(%02X)", p[0]);
            ++pos;
            continue;
        }
        if (pos + 1 >= n) break;  // the length byte is still to come
        const int L = p[1];
        if (L < 4) {
            // The byte the length points at may not have arrived yet (F3 03 at the end of a receive).
            const int ender = (L > 0 && pos + static_cast<size_t>(L) <= n) ? p[L - 1] : 0;
            DebugLog(LOG_PUB, fn, 3, "Got Client: Invalid ender(%02X)", ender);
            ++pos;
            continue;
        }
        if (pos + static_cast<size_t>(L) > n) break;  // the rest of the frame comes with the next receive
        if (p[L - 1] != APP_TRAILER) {
            DebugLog(LOG_PUB, fn, 3, "Got Client: Invalid ender(%02X)", p[L - 1]);
            ++pos;
            continue;
        }
        bGoOn = ExecuteFrame(p, L);
        pos += static_cast<size_t>(L);
    }
    if (!bGoOn) pos = n;  // the rest of this receive is not read
    g_vecRecv.erase(g_vecRecv.begin(), g_vecRecv.begin() + static_cast<long>(pos));
    // What stays is the start of one frame: shorter than 255 bytes.
    if (g_vecRecv.size() > APP_REASSEMBLY_MAX) g_vecRecv.clear();
}

int ProcessStylusPenAndEraser(const unsigned char* pRecord) {
    const char* fn = "ProcessStylusPenAndEraser";
    DebugLog(LOG_PUB, fn, 6, "  Process stlus pen and eraser, useSocketWithAPP:%d, IsAppRuning:%d",
             g_nUseSocketWithAPP, IsAppRuning());
    if (!pRecord) return -1;
    if (g_nUseSocketWithAPP == 0 || IsAppRuning() == 0) return -2;
    unsigned char kind, state;
    switch (pRecord[1]) {
    case 0x20: kind = 1; state = 2; break;
    case 0x21: kind = 1; state = 0; break;
    case 0x24: kind = 2; state = 2; break;
    case 0x28: kind = 2; state = 0; break;
    case 0x00: kind = pRecord[11]; state = 1; break;
    default: kind = 0xFF; state = 0xFF; break;
    }
    // The record's values are low byte first, the frame's high byte first.
    const unsigned char f[15] = {APP_HEADER, 15, 0x42, kind, pRecord[10], state,
                                 pRecord[3], pRecord[2], pRecord[5], pRecord[4], pRecord[7], pRecord[6],
                                 pRecord[9], pRecord[8], APP_TRAILER};
    PutToSendBuffer(f, 15);
    return 0;
}

unsigned Thread_Function(void*) {
    const char* fn = "Thread_Function";
    const uint32_t self = g_nSocketThreadId.load();
    const int port = GetAppSocketPort();
    GetLocalSocketIP(g_szListenIP, sizeof(g_szListenIP));
    const int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (lfd < 0) {
        DebugLog(LOG_PUB, fn, 3, "Create socket error:%s", strerror(errno));
        VOS_ReleaseThread(&g_nSocketThreadId);
        return 0;
    }
    const int one = 1;
    setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, g_szListenIP, &addr.sin_addr);
    if (bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        DebugLog(LOG_PUB, fn, 3, "Bind ip[%s] port[%d] error:%s", g_szListenIP, port, strerror(errno));
        close(lfd);
        VOS_ReleaseThread(&g_nSocketThreadId);
        return 0;
    }
    DebugLog(LOG_PUB, fn, 6, "bind ip[%s] port[%d] success.", g_szListenIP, port);
    if (listen(lfd, 1) != 0) {
        DebugLog(LOG_PUB, fn, 3, "Listen error:%s", strerror(errno));
        close(lfd);
        VOS_ReleaseThread(&g_nSocketThreadId);
        return 0;
    }
    DebugLog(LOG_PUB, fn, 6, "Waiting for App......");

    unsigned char frame[256];
    unsigned char buf[APP_RECV_CHUNK];
    while (VOS_GetThreadStopFlag(self) == 0) {
        pollfd lp{lfd, POLLIN, 0};
        const int pr = poll(&lp, 1, 1);
        if (pr < 0 && errno == EINTR) continue;
        if (pr < 0) {
            DebugLog(LOG_PUB, fn, 3, "select error:%s", strerror(errno));
            break;
        }
        if (pr == 0) continue;
        DebugLog(LOG_PUB, fn, 3, "Try to accept......");
        sockaddr_in peer{};
        socklen_t plen = sizeof(peer);
        const int cfd = accept4(lfd, reinterpret_cast<sockaddr*>(&peer), &plen, SOCK_CLOEXEC);
        if (cfd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            DebugLog(LOG_PUB, fn, 3, "accept error:%s", strerror(errno));
            break;
        }
        g_nAppRunning.store(1);
        char ip[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof(ip));
        DebugLog(LOG_PUB, fn, 6, "server: got connection from %s, port = %d, socket = %d, g_nAppRunning=%d", ip,
                 ntohs(peer.sin_port), cfd, g_nAppRunning.load());
        ResetReceivedData();

        // One connection: read when there is something to read, else send the head frame.
        while (VOS_GetThreadStopFlag(self) == 0) {
            const bool bQueued = GetSendBufferCount() > 0;
            pollfd cp{cfd, POLLIN, 0};
            const int r = poll(&cp, 1, bQueued ? 0 : 1);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                DebugLog(LOG_PUB, fn, 3, "select error:%s", strerror(errno));
                break;
            }
            if (r == 0) {
                int len = 0;
                if (GetSendBuffer(frame, &len) == 0) continue;
                const std::string hex = HexText(frame, len, 499);
                DebugLog(LOG_PUB, fn, 6, "Send(%d)(%s)", len, hex.c_str());
                if (SendAll(cfd, frame, len, self) != 0) {
                    // The frame stays queued for the next client.
                    DebugLog(LOG_PUB, fn, 3, "Send(%d) Error!(%s)", len, strerror(errno));
                    break;
                }
                FreeSendBufferHead();
                DebugLog(LOG_PUB, fn, 6, "Send(%d) OK. Free buffer. Head=%d, End=%d", len, g_nSendHead.load(),
                         g_nSendEnd.load());
                continue;
            }
            const ssize_t got = recv(cfd, buf, sizeof(buf), 0);
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                DebugLog(LOG_PUB, fn, 3, "recv error:%d(%s)", errno, strerror(errno));
                break;
            }
            if (got == 0) {
                DebugLog(LOG_PUB, fn, 6, "Client quit");
                break;
            }
            const std::string hex = HexText(buf, static_cast<int>(got), 499);
            DebugLog(LOG_PUB, fn, 6, "Received(len:%d):%s", static_cast<int>(got), hex.c_str());
            ProcessReceivedData(buf, static_cast<int>(got));
        }
        g_nAppRunning.store(0);
        DebugLog(LOG_PUB, fn, 6, "Current connection closed, g_nAppRunning=%d", g_nAppRunning.load());
        if (g_stCfgCommon.usemergemode != 0 && HID_GetWbSupportMode() > 0) {
            DebugLog(LOG_PUB, fn, 6, "  switch to common work mode:%d", 5);
            Pub_SwitchWorkMode(5);
        }
        ResetReceivedData();
        close(cfd);
    }
    DebugLog(LOG_PUB, fn, 6, "Quit Socket thread");
    close(lfd);
    VOS_ReleaseThread(&g_nSocketThreadId);
    return 0;
}

int StartSocketThread() {
    const char* fn = "StartSocketThread";
    if (g_nSocketThreadId.load() != 0 || g_nUseSocketWithAPP == 0) return 0;
    {
        std::lock_guard<std::mutex> lk(g_mtxSendPut);
        ClearRing();
    }
    if (VOS_CreateThread(&g_nSocketThreadId, Thread_Function, nullptr) != 0) {
        DebugLog(LOG_PUB, fn, 3, "StartSocketThread() failed");
        return -1;
    }
    DebugLog(LOG_PUB, fn, 6, "StartSocketThread() OK， g_nThread_id=%d", SocketThreadId());
    return 0;
}

void EndSocketThread() {
    const char* fn = "EndSocketThread";
    const uint32_t id = g_nSocketThreadId.load();
    if (id != 0) {
        VOS_DestroyThread(id);
        // The thread polls its flag at least every 50 ms; it clears its id last.
        int waited = 0;
        while (g_nSocketThreadId.load() != 0 && waited < 10000) {
            Pub_Sleep(50);
            waited += 50;
        }
        if (g_nSocketThreadId.load() != 0) {
            // Never free frames under a thread that may still send them.
            DebugLog(LOG_PUB, fn, 3, "socket thread %u did not stop, queued frames kept", id);
            return;
        }
    }
    {
        std::lock_guard<std::mutex> lk(g_mtxSendPut);
        ClearRing();
    }
    DebugLog(LOG_PUB, fn, 6, "EndSocketThread() OK");
}
