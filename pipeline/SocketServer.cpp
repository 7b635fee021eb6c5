/*
 * Talks to one partner application over a local TCP connection. The listener hands received bytes
 * to the hooks on the socket thread, where they are collected into frames and executed. Replies
 * and pen records, from whatever thread, are copied into a ring; the listener is woken, peeks at
 * the head frame, sends it and then has it freed. StartSocketThread empties the ring before the
 * thread exists, and EndSocketThread empties it only once the thread has given up its id.
 */
#include "pipeline/SocketServer.h"

#include "store/ConfigAccess.h"
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "pipeline/WbHandshake.h"
#include "pipeline/AppBridge.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/PipelineSetup.h"
#include "pipeline/PubUtil.h"
#include "pipeline/TcpListener.h"
#include "pipeline/ThreadTable.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {
// A frame is header, total length, command, data, trailer. The length counts all bytes, so the
// shortest frame has 4: F3 04 01 F4 is the heartbeat.
const unsigned char APP_HEADER = 0xF3;
const unsigned char APP_TRAILER = 0xF4;

// The slot owns its copy of a frame until the frame has been sent or the ring is cleared.
struct APPSENDSLOT {
    std::unique_ptr<unsigned char[]> pData;
    int nLength = 0;
};

// The ring: producers are serialised by the lock and publish a slot by
// moving the end index last; the socket thread alone reads the head slot and
// moves the head.
APPSENDSLOT g_astSendRing[APP_SEND_RING_SIZE];
// Equal indexes mean an empty ring, so one slot stays unused to tell a full ring from an empty
// one.
std::atomic<int> g_nSendHead{0};
std::atomic<int> g_nSendEnd{0};
std::mutex g_mtxSendPut;

// 0 while no socket thread exists; starting, stopping and SocketThreadRunning all rely on this.
std::atomic<uint32_t> g_nSocketThreadId{0};
char g_szListenIP[51] = "127.0.0.1";
CTcpListener g_cListener;

// The reassembly buffer of the current connection (socket thread only).
std::vector<unsigned char> g_vecRecv;

// Three characters per byte, cut at a whole byte: a limit of 499 shows at most 166 bytes.
std::string HexText(const unsigned char* p, int n, size_t maxChars) {
    std::string s;
    char b[4];
    for (int i = 0; i < n && s.size() + 3 <= maxChars; ++i) {
        snprintf(b, sizeof(b), "%02X ", p[i]);
        s += b;
    }
    return s;
}

// Also resets the head, which otherwise belongs to the socket thread. Call it only under
// g_mtxSendPut and while that thread is not running.
void ClearRing() {
    for (APPSENDSLOT& s : g_astSendRing) {
        s.pData.reset();
        s.nLength = 0;
    }
    g_nSendHead.store(0);
    g_nSendEnd.store(0);
}

// The first used pool slot, -1 when no board is connected.
int FirstUsedSlot() { return g_cPool.m_nTotalNum > 0 ? g_cPool.GetSeqByIndex(0) : -1; }

// The result is ignored: when the ring is full the client gets no answer to its request.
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
    // Header, length, command and trailer take 4 bytes. Command 7 therefore needs 7, which keeps
    // the reads of p[3] to p[5] below inside the data and off the trailer.
    if (L < 4 + need) {
        DebugLog(LOG_PUB, fn, 3, "Got Client: short pack(%02X), length %d, skipped", cmd, L);
        return true;
    }
    switch (cmd) {
    case 1:
        // In mode 2 the heartbeat reply carries one more byte, the value 1, so its length byte is
        // 5 instead of 4.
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
        // Request 2 is answered by a frame with command 3, as request 4 is by command 5; only the
        // low byte of the board count fits.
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
        // Types 7, 10 and 12 are reported to the client as type 1; other types go out as they are.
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
        // With merge mode at 0 the command is refused, so a client that sets 0 here cannot turn it
        // on again by this command. Returning false also drops whatever followed in the same
        // receive.
        if (g_stCfgCommon.usemergemode == 0 || s == 0) {
            DebugLog(LOG_PUB, fn, 6, "  UseMergeMode:%d, supportMode:%d, not switch", g_stCfgCommon.usemergemode, s);
            return false;
        }
        g_stCfgCommon.usemergemode = p[3];
        const int m = p[3];
        DebugLog(LOG_PUB, fn, 6, "  Get switch command, UseMergeMode:%d, HskInfo,supportMode:%d", m, s);
        int mode = -1;
        // Support mode 1 knows only work mode 5, so a request for 2 is stored as 1. Support mode 2
        // gets work mode 5 for request 1 and 7 for request 2. Any other request value is stored
        // without a switch.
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

// The environment variable counts only if the whole text is a number from 1 to 65535; "80x", 0 or
// 70000 fall back to the built-in port.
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

// Queues a copy, so the caller may reuse its buffer at once. Returns 0 when queued and -1 when the
// frame is refused or the ring is full; it does not wait for room.
int PutToSendBuffer(const unsigned char* pFrame, int nLength) {
    const char* fn = "PutToSendBuffer";
    // The upper bound is what the one length byte can express, and CAppServeHooks::Peek relies on
    // it for its buffer.
    if (!pFrame || nLength < 4 || nLength > 255) {
        DebugLog(LOG_PUB, fn, 3, "bad frame (length %d) not queued", nLength);
        return -1;
    }
    std::lock_guard<std::mutex> lk(g_mtxSendPut);
    const int end = g_nSendEnd.load(std::memory_order_relaxed);
    const int next = (end + 1) % APP_SEND_RING_SIZE;
    // Full when the end would catch up with the head. In a ring of 8, end 7 and head 0 give next
    // 0, so the eighth frame is refused.
    if (next == g_nSendHead.load(std::memory_order_acquire)) {
        DebugLog(LOG_PUB, fn, 3, "send ring full (%d frames), new pack %02X dropped", APP_SEND_RING_SIZE - 1,
                 pFrame[2]);
        return -1;
    }
    APPSENDSLOT& s = g_astSendRing[end];
    s.pData.reset(new unsigned char[nLength]);
    memcpy(s.pData.get(), pFrame, static_cast<size_t>(nLength));
    s.nLength = nLength;
    // Release order makes the slot's contents visible before the new end; GetSendBuffer reads the
    // end with acquire. Moving this store up would let the socket thread read a half-filled slot.
    g_nSendEnd.store(next, std::memory_order_release);
    DebugLog(LOG_PUB, fn, 6, "New pack PutToSendBuffer, head:%d, end:%d", g_nSendHead.load(), next);
    g_cListener.Wake();  // a frame queued by another thread goes out now
    return 0;
}

// Copies the head frame but leaves it in the ring; FreeSendBufferHead removes it after the send.
// pBuf must have room for 255 bytes, as its size is not passed. Returns 0 when the ring is empty.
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
    // The slot must be emptied before the head moves on: from then on a producer may fill it.
    g_astSendRing[head].pData.reset();
    g_astSendRing[head].nLength = 0;
    g_nSendHead.store((head + 1) % APP_SEND_RING_SIZE, std::memory_order_release);
}

int GetSendBufferCount() {
    const int n = g_nSendEnd.load() - g_nSendHead.load();
    // The end index may have wrapped: in a ring of 8, head 6 and end 1 give -5 + 8 = 3 frames.
    return n < 0 ? n + APP_SEND_RING_SIZE : n;
}

// Called when a connection opens and when it closes, so half a frame from one client is not joined
// to the bytes of the next.
void ResetReceivedData() { g_vecRecv.clear(); }

void ProcessReceivedData(const unsigned char* pData, int nLength) {
    const char* fn = "ProcessReceivedData";
    if (!pData || nLength <= 0) return;
    // Bytes beyond APP_RECV_CHUNK are ignored, so a caller must pass no more than that at a time.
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
            // After a bad length or trailer only one byte is skipped, because a real frame may
            // begin inside the bad one. In F3 05 F3 04 01 F4 the fifth byte is not F4; the search
            // moves on by two bytes and then executes F3 04 01 F4.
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

// Turns a pen record into a 15-byte frame with command 0x42. The record must have 12 bytes, as
// byte 11 is read for code 0x00. Returns -1 for null and -2 when the socket is off or no
// application runs; 0 does not tell whether the ring took the frame.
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
    // An unknown code is still sent, with 0xFF as kind and state.
    default: kind = 0xFF; state = 0xFF; break;
    }
    // The record's values are low byte first, the frame's high byte first.
    const unsigned char f[15] = {APP_HEADER, 15, 0x42, kind, pRecord[10], state,
                                 pRecord[3], pRecord[2], pRecord[5], pRecord[4], pRecord[7], pRecord[6],
                                 pRecord[9], pRecord[8], APP_TRAILER};
    PutToSendBuffer(f, 15);
    return 0;
}

namespace {
// What the app socket server does with its one client.
class CAppServeHooks : public CTcpServeHooks {
public:
    bool Accepted(const char* ip, int port, int fd) override {
        g_nAppRunning.store(1);
        DebugLog(LOG_PUB, "Thread_Function", 6, "server: got connection from %s, port = %d, socket = %d, g_nAppRunning=%d",
                 ip, port, fd, g_nAppRunning.load());
        ResetReceivedData();
        return true;
    }
    void Received(const uint8_t* p, int n) override {
        const std::string hex = HexText(p, n, 499);
        DebugLog(LOG_PUB, "Thread_Function", 6, "Received(len:%d):%s", n, hex.c_str());
        ProcessReceivedData(p, n);
    }
    bool Queued() override { return GetSendBufferCount() > 0; }
    int Peek(uint8_t* pOut, int nCap) override {
        // frames are at most 255 bytes (PutToSendBuffer checks), the buffer holds 512
        if (nCap < 255) return 0;
        int len = 0;
        return GetSendBuffer(pOut, &len) == 1 ? len : 0;
    }
    void Sent(int len) override {
        // The frame leaves the ring only here, so one whose send was not reported stays at the
        // head.
        FreeSendBufferHead();
        DebugLog(LOG_PUB, "Thread_Function", 6, "Send(%d) OK. Free buffer. Head=%d, End=%d", len, g_nSendHead.load(),
                 g_nSendEnd.load());
    }
    void Closed() override {
        const char* fn = "Thread_Function";
        g_nAppRunning.store(0);
        DebugLog(LOG_PUB, fn, 6, "Current connection closed, g_nAppRunning=%d", g_nAppRunning.load());
        // The special work mode was asked for by the client, so it ends with the connection and
        // the board goes back to work mode 5.
        if (g_stCfgCommon.usemergemode != 0 && HID_GetWbSupportMode() > 0) {
            DebugLog(LOG_PUB, fn, 6, "  switch to common work mode:%d", 5);
            Pub_SwitchWorkMode(5);
        }
        ResetReceivedData();
    }
};
}  // namespace

unsigned Thread_Function(void*) {
    const uint32_t self = g_nSocketThreadId.load();
    const int port = GetAppSocketPort();
    GetLocalSocketIP(g_szListenIP, sizeof(g_szListenIP));
    CAppServeHooks hooks;
    g_cListener.Serve("Thread_Function", LOG_PUB, g_szListenIP, port, self, hooks);
    // EndSocketThread clears the ring as soon as the id is 0, so nothing after this may touch the
    // ring or the listener.
    VOS_ReleaseThread(&g_nSocketThreadId);
    return 0;
}

// Returns 0 also when the thread already runs or the socket is switched off; ask
// SocketThreadRunning to learn whether there is a thread.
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

bool SocketThreadRunning() { return g_nSocketThreadId.load() != 0; }

// Asks the thread to stop, wakes the listener so that it notices, and waits up to 10 seconds in
// steps of 50 ms. Do not call it on the socket thread: that would wait for its own end until the
// time runs out. Without a running thread it just empties the ring.
void EndSocketThread() {
    const char* fn = "EndSocketThread";
    const uint32_t id = g_nSocketThreadId.load();
    if (id != 0) {
        VOS_DestroyThread(id);
        g_cListener.Wake();
        // The thread sees its flag when woken; it clears its id last.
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
