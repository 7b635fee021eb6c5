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
// Frame on the wire (native byte order, both ends are on this machine): a
// 48-byte header followed by nPayload bytes (at most WMB_MAX_PAYLOAD):
//   [0] magic "WMB1" (0x31424D57)   [4] type (1 send, 2 post, 3 reply, 4 hello)
//   [8] sequence number   [12] sender id   [16] message   [20] status (reply)
//   [24] wParam (64-bit; a reply's result)   [32] lParam (64-bit)
//   [40] payload length   [44] reserved (0)
// A send is answered by one reply frame with the same sequence number; a
// post gets no answer. Both ends check the peer's uid (SO_PEERCRED): only
// programs of the same user talk.
//
// The sender's own id travels in every frame; when it is not 0 the receiver
// checks that the connecting process owns that endpoint (the pid behind the
// claimed endpoint's socket equals the pid the connection carried from its
// start, SO_PEERCRED). Registration commands carry the sender's id in lParam
// (1425 with wParam 100, 1584 with wParam 1585); the bus refuses them unless
// lParam is the sender's checked id.
//
// A sent message is checked when it is read: its sender is still waiting for
// the reply, so its endpoint still exists. A post has no reply, and its
// sender may have ended by the time the window reads it. So before the first
// post from an id on a connection, the post sender writes a HELLO frame that
// claims the id and waits for the window's answer (a REPLY with the same
// sequence number, status WMB_OK or WMB_REFUSED) at most WMB_POST_TIMEOUT_MS,
// so a window that never answers holds neither its sender nor the posts to
// other windows (each target has a queue of its own); the window checks the claim
// while the sender is provably alive and waiting, and remembers the id as the
// connection's own. Posts from that id on that connection are then delivered
// whenever they are read, even after their sender has ended. A post whose id
// was not claimed by a HELLO is checked when it is read, as a send is.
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
// The post time-out: how long a window may take to answer the hello of a
// post's sender id. A window that has not answered by then is taken as hung:
// the post and those queued behind it are dropped (counted as lost), the
// connection is closed, and the next post tries again on a new one. It also
// bounds how long a window's Unregister waits for its own queued posts.
#define WMB_POST_TIMEOUT_MS 1000

// One frame as it travels between the ends (see the layout above).
enum { WMB_FRAME_SEND = 1, WMB_FRAME_POST = 2, WMB_FRAME_REPLY = 3, WMB_FRAME_HELLO = 4 };
#define WMB_FRAME_HEADER 48u
struct WMFRAME {
    uint32_t nType = 0;
    uint32_t nSeq = 0;
    uint32_t nFrom = 0;
    uint32_t nMsg = 0;
    uint32_t nStatus = 0;   // reply: WMB_OK or WMB_REFUSED
    int64_t wParam = 0;     // reply: the result
    int64_t lParam = 0;
    std::vector<uint8_t> payload;
};
// Decodes the first frame in a peer's bytes. Returns the number of bytes the
// frame takes (> 0) with *pFrame filled, 0 when the bytes end before the
// frame does (read more), -1 when they are no frame (wrong magic, unknown
// type, payload longer than WMB_MAX_PAYLOAD): the connection is then closed.
int Wm_DecodeFrame(const uint8_t* pData, size_t nLen, WMFRAME* pFrame);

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
    // Posts this window has queued are first given up to WMB_POST_TIMEOUT_MS
    // to be written, as the window's id can no longer be checked once it is gone.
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
// logged), the target is known to be gone or the id is 0, WMB_REFUSED for a
// registration command whose lParam is not `from` (the window would refuse
// it). Delivery is in order per target. A queued post is written to the
// window once the window has accepted the sender's id (see above); from then
// on it reaches the window even when the sender ends at once. A window that
// does not answer the hello within WMB_POST_TIMEOUT_MS loses the queued posts.
int Wm_PostMessage(uint32_t from, uint32_t target, uint32_t msg, int64_t wParam, int64_t lParam);
// Inside a handler of a sent message: answers the sender now; the handler's
// later result is then ignored. 0 when a reply went out, -1 otherwise.
int Wm_ReplyMessage(int64_t result);
// Waits until every queued post has been written or dropped, at most timeoutMs.
// 0 when all queues are empty, -1 when the time ran out. A written post is in
// its window's connection behind a sender id the window has accepted: the
// window reads it in order whether or not the sender still runs. *pnLost
// receives the number of queued posts that could not be written (window gone
// or closed the connection, no answer to the hello in time, stopped), *pnRefused the number whose sender id
// the window refused, both counted since the previous call (any thread).
int Wm_FlushPosts(int timeoutMs, int* pnLost = nullptr, int* pnRefused = nullptr);
// Stops the post sender threads (queued posts are dropped). Safe to call twice.
void Wm_ShutdownPosts();

// Where the bus writes its log lines (level 3 errors, 6 normal, 7 detail).
// Without a sink nothing is written.
typedef void (*WMLOGSINK)(int level, const char* szFunction, const char* szText);
void Wm_SetLogSink(WMLOGSINK sink);
