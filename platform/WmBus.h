#pragma once
// The window-message bus: the Linux form of window messages between programs
// (find a window by class and title, send with a reply and a time-out, reply
// early, post without waiting, copy-data).
//
// Every window is an endpoint: a local stream socket "<id>.sock" in the
// runtime folder's "touchhub-wm/" (mode 0700) with a description file
// "<id>.info" (class and title). The bus hands out the ids (a counter file
// under a lock, never reused), so an id is the window handle of the system.
//
// Frame on the wire (native byte order, both ends are on this machine):
//   WMFRAMEHDR (48 bytes) followed by nPayload bytes (at most WMB_MAX_PAYLOAD).
// A send is answered by one reply frame with the same sequence number; a
// post gets no answer. Both ends check the peer's uid (SO_PEERCRED): only
// programs of the same user talk.
//
// The sender's own id travels in every frame; when it is not 0 the receiver
// checks that the connecting process owns that endpoint (the pid behind the
// claimed endpoint's socket equals the pid of the connection). Registration
// commands carry the sender's id in lParam (1425 with wParam 100, 1584 with
// wParam 1585); the bus refuses them unless lParam is the sender's checked id.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;

enum {
    WMB_OK = 0,
    WMB_FAIL = -1,      // no such window, connection lost, bad argument
    WMB_TIMEOUT = 1,    // no reply within the time-out
    WMB_REFUSED = 2     // the receiving bus refused the message
};

#define WMB_MSG_CLOSE 0x0010u
#define WMB_MSG_COPYDATA 0x004Au
#define WMB_MAX_PAYLOAD 65536u
#define WMB_POST_QUEUE 256       // posts waiting per target window
#define WMB_MAX_POST_TARGETS 32

// One message as the receiving window sees it.
struct WMMSG {
    uint32_t nMsg = 0;
    int64_t wParam = 0;
    int64_t lParam = 0;
    uint32_t nFrom = 0;     // the sender's endpoint id (checked), 0 anonymous
    bool bSent = false;     // the sender waits for the reply
    std::vector<uint8_t> payload;  // copy-data bytes
};
// The window procedure: its result is the reply of a sent message.
typedef std::function<int64_t(const WMMSG&)> WMHANDLER;

struct WMENDPOINTCORE;

// One registered window. Messages reach the handler one at a time, on the
// thread of pContext when one is given (the GUI thread for the main window),
// else on the endpoint's own thread.
class CWmEndpoint {
public:
    CWmEndpoint();
    ~CWmEndpoint();
    CWmEndpoint(const CWmEndpoint&) = delete;
    CWmEndpoint& operator=(const CWmEndpoint&) = delete;
    // 0 when registered (Id() then holds the bus id), -1 on failure.
    int Register(const std::string& szClass, const std::string& szTitle, WMHANDLER handler,
                 QObject* pContext = nullptr);
    // Removes the socket and the description; no message is handled afterwards.
    void Unregister();
    uint32_t Id() const;
private:
    std::shared_ptr<WMENDPOINTCORE> m_pCore;
};

// The bus folder ("<runtime>/touchhub-wm"), created 0700 when missing.
// Empty when it cannot be made safe (not ours, not a folder).
std::string Wm_BusDir();
// First live window (lowest id) with that class and title; a null or empty
// text matches anything. 0 when none.
uint32_t Wm_FindWindow(const char* szClass, const char* szTitle);
// 1 when the id is a registered, live window of this user, else 0.
int Wm_IsWindow(uint32_t id);
// Sends and waits for the reply at most timeoutMs (< 0: no limit).
int Wm_SendMessageTimeout(uint32_t from, uint32_t target, uint32_t msg, int64_t wParam, int64_t lParam,
                          int timeoutMs, int64_t* pResult);
// Copy-data: message WMB_MSG_COPYDATA, wParam the sender's id, lParam dwData,
// the bytes as the payload (at most WMB_MAX_PAYLOAD).
int Wm_SendCopyData(uint32_t from, uint32_t target, int64_t dwData, const void* pData, size_t nLen,
                    int timeoutMs, int64_t* pResult);
// Queues the message for the target's sender thread and returns at once: 0
// queued, -1 when the target's queue is full (the message is dropped and
// logged) or the id is 0. Delivery is in order per target.
int Wm_PostMessage(uint32_t from, uint32_t target, uint32_t msg, int64_t wParam, int64_t lParam);
// Inside a handler of a sent message: answers the sender now; the handler's
// later result is then ignored. 0 when a reply went out, -1 otherwise.
int Wm_ReplyMessage(int64_t result);
// Waits until every queued post has been written or dropped, at most timeoutMs.
// 0 when all queues are empty.
int Wm_FlushPosts(int timeoutMs);
// Stops the post sender threads (queued posts are dropped). Safe to call twice.
void Wm_ShutdownPosts();

// Where the bus writes its log lines (level 3 errors, 6 normal, 7 detail).
// Without a sink nothing is written.
typedef void (*WMLOGSINK)(int level, const char* szFunction, const char* szText);
void Wm_SetLogSink(WMLOGSINK sink);
