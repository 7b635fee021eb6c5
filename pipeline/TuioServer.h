#pragma once
// TUIO output: the touch points of multi-touch frames as TUIO 1.1 cursors
// (profile /tuio/2Dcur) in OSC bundles over UDP, for TUIO clients on this or
// another PC.
//
// Every frame is one bundle (timetag "immediately") holding, in this order:
//   /tuio/2Dcur source "touchhub@<local address>"
//   /tuio/2Dcur alive <session id>...          every live cursor, ascending
//   /tuio/2Dcur set s x y X Y m                one per cursor added or moved
//   /tuio/2Dcur fseq <frame id>                 1, 2, 3, ... per frame
// x and y are 0..1, X and Y the velocity in screen units per second, m the
// motion acceleration. A session id is given once and never reused, so a
// point that comes back after a removal is a new cursor.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

// One touch point from a multi-touch decoder (24 bytes): x and y are the
// board position / 65535, so 0..1.
struct TUIOPOINT {
    int nPointId;
    int nPointKind;
    int nReserved1;
    int nReserved2;
    float x;
    float y;
};
static_assert(sizeof(TUIOPOINT) == 24, "TUIOPOINT is a 24-byte record");

#define TUIO_MAX_CURSORS 256  // points of one frame; a bundle then stays far below one datagram

class CTuioSender;

// The TUIO 1.1 server of one destination: frames of cursor additions, moves
// and removals, each sent as one bundle.
class CTuioServer {
public:
    CTuioServer();
    ~CTuioServer();
    // Resolves the host (IPv4) and opens the UDP socket. 0 or -1.
    int Open(const char* szHost, int nPort);
    // Starts a frame at the given time (milliseconds of the program's clock).
    void InitFrame(int64_t nTimeMs);
    // A new cursor at x, y: its session id.
    int32_t AddCursor(float x, float y);
    void UpdateCursor(int32_t nSessionId, float x, float y);
    void RemoveCursor(int32_t nSessionId);
    // Sends the frame's bundle. 0 sent, -1 not sent.
    int CommitFrame();
    int32_t FrameId() const { return m_nFrameId; }
    size_t LastBundleSize() const { return m_nLastBundleSize; }
    size_t CursorCount() const { return m_cursors.size(); }
private:
    struct TUIOCURSOR {
        float x = 0, y = 0, xSpeed = 0, ySpeed = 0, motionAccel = 0;
        int64_t nTimeMs = 0;
        bool bUpdated = false;
    };
    std::unique_ptr<CTuioSender> m_pSender;
    std::map<int32_t, TUIOCURSOR> m_cursors;
    std::string m_szSource;
    int32_t m_nNextSessionId = 1;
    int32_t m_nFrameId = 0;
    int64_t m_nFrameTimeMs = 0;
    size_t m_nLastBundleSize = 0;
};

// touchhub's TUIO bridge: starts and stops the server for the configured host
// and port and turns each decoded frame of points into cursor changes keyed by
// point id. One lock covers a frame and a stop, so a stop never frees the
// server under a frame being built.
class QTuioServer {
public:
    QTuioServer();
    ~QTuioServer();
    // Creates the server for host and port when none runs (a running server
    // keeps its first destination). 0 when running afterwards, -1 on failure.
    int Start(const char* szHost, int nPort);
    // Deletes the server and forgets every cursor.
    void Stop();
    // One TUIO frame from count records; nothing while stopped.
    void UpdateCursors(const TUIOPOINT* pPoints, int nCount);
    // Moves one known cursor when it moved far enough (dx² + dy² > 1e-5).
    void UpdateCursor(int nId, float x, float y);
    int IsStarted() const { return m_nStarted.load(); }
    // The server in use (tests and the benchmark read its counters); null while stopped.
    const CTuioServer* Server() const { return m_pServer.get(); }
private:
    void UpdateCursorLocked(int nId, float x, float y);

    std::mutex m_mtx;
    std::unique_ptr<CTuioServer> m_pServer;
    std::atomic<int> m_nStarted{0};
    std::map<int, int32_t> m_cursorOfId;  // point id -> session id
    std::map<int, float> m_lastX, m_lastY;
    std::set<int> m_lastIds;
};

extern QTuioServer g_cTuioServer;
