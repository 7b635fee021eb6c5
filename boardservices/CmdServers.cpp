/*
 * Runs two TCP listeners that take framed commands, carry them out on devices and queue the
 * answers for the connected client. Each listener has its own CMDSERVER with a thread, a buffer
 * for unfinished input and a ring of outgoing packets. CCmdServeHooks passes received bytes to
 * Walk, which cuts them into frames for ExecuteApp, ExecutePanel or ExecuteRaw; these call the
 * CMDPERIPHERALS functions and queue answers, which Peek and Sent then feed to the socket. Both
 * servers share the peer list and the peripheral table, each under its own mutex. The peer list
 * must be loaded before a connection is accepted, because an empty one refuses every address.
 */
#include "boardservices/CmdServers.h"

#include "store/ConfigAccess.h"
#include "store/Folders.h"
#include "store/Log.h"
#include "boardservices/BurnSequences.h"
#include "boardservices/CentralCtrl.h"
#include "boardservices/ControlPanel.h"
#include "boardservices/DocCamera.h"
#include "boardservices/NfcReader.h"
#include "devices/EMCom.h"
#include "pipeline/PubUtil.h"
#include "pipeline/TcpListener.h"
#include "pipeline/ThreadTable.h"

#include <QHostAddress>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {
const uint8_t kHeader = 0x7F;
const uint8_t kEnder = 0xCF;
const uint8_t kFlagApp = 0xAA;
const uint8_t kFlagPanel = 0x99;
const uint8_t kCmdHeartbeat = 0x52;
const uint8_t kCmdCamera = 0xA3;
// a pending partial frame plus one receive
const size_t kPendingMax = 258 + CMD_RECV_CHUNK;

// Circular queue of heap copies, one mutex per ring, so any thread may push while the server
// thread sends. Equal head and end mean empty, so one slot stays unused and at most CMD_RING_SIZE
// - 1 = 499 packets are held.
class CAppSendRing {
public:
    explicit CAppSendRing(const char* szName) : m_szName(szName) {}
    // Copies the bytes, so the caller keeps its buffer. Returns -1 for a null pointer or a length
    // of 0 or less; a full ring is no error.
    int Push(const uint8_t* p, int n) {
        if (!p || n <= 0) return -1;
        std::lock_guard<std::mutex> g(m_mtx);
        int next = (m_nEnd + 1) % CMD_RING_SIZE;
        if (next == m_nHead) {
            // full: the oldest packet makes room for the newest
            DebugLog(LOG_COM, m_szName, 3, "send ring full, oldest pack (%d bytes) dropped", m_a[m_nHead].n);
            FreeLocked();
        }
        m_a[m_nEnd].p.reset(new uint8_t[n]);
        memcpy(m_a[m_nEnd].p.get(), p, static_cast<size_t>(n));
        m_a[m_nEnd].n = n;
        m_nEnd = next;
        DebugLog(LOG_COM, m_szName, 6, "New pack %s, head:%d, end:%d", m_szName, m_nHead, m_nEnd);
        return 0;
    }
    // Only looks at the oldest packet; FreeHead removes it. Either pointer may be null, so a
    // caller can ask for the length first: pOut must hold the whole packet, since no capacity is
    // checked here.
    int Get(uint8_t* pOut, int* pLen) {
        std::lock_guard<std::mutex> g(m_mtx);
        if (m_nHead == m_nEnd) return 0;
        if (pOut) memcpy(pOut, m_a[m_nHead].p.get(), static_cast<size_t>(m_a[m_nHead].n));
        if (pLen) *pLen = m_a[m_nHead].n;
        return 1;
    }
    void FreeHead() {
        std::lock_guard<std::mutex> g(m_mtx);
        FreeLocked();
    }
    int Count() {
        std::lock_guard<std::mutex> g(m_mtx);
        // Adding the size keeps the difference from going negative after the end has wrapped: head
        // 498 and end 3 give (3 - 498 + 500) % 500 = 5.
        return (m_nEnd - m_nHead + CMD_RING_SIZE) % CMD_RING_SIZE;
    }
    void Clear() {
        std::lock_guard<std::mutex> g(m_mtx);
        for (SLOT& s : m_a) {
            s.p.reset();
            s.n = 0;
        }
        m_nHead = m_nEnd = 0;
    }
    int Head() {
        std::lock_guard<std::mutex> g(m_mtx);
        return m_nHead;
    }
    int End() {
        std::lock_guard<std::mutex> g(m_mtx);
        return m_nEnd;
    }

private:
    // Expects m_mtx to be held already. Push calls it under its own lock, and locking the
    // non-recursive mutex a second time would hang. On an empty ring it does nothing.
    void FreeLocked() {
        if (m_nHead == m_nEnd) return;
        m_a[m_nHead].p.reset();
        m_a[m_nHead].n = 0;
        m_nHead = (m_nHead + 1) % CMD_RING_SIZE;
    }
    struct SLOT {
        std::unique_ptr<uint8_t[]> p;
        int n = 0;
    };
    const char* m_szName;
    std::mutex m_mtx;
    SLOT m_a[CMD_RING_SIZE];
    int m_nHead = 0;
    int m_nEnd = 0;
};

// Everything one server owns. A threadId other than 0 means the thread runs; pending has no lock
// and relies on being used by that thread alone, while ring does its own locking.
struct CMDSERVER {
    int index;
    const char* threadName;
    const char* walkName;
    CAppSendRing ring;
    std::atomic<uint32_t> threadId{0};
    std::vector<uint8_t> pending;  // server thread only
    CTcpListener listener;
    CMDSERVER(int i, const char* t, const char* w, const char* ringName)
        : index(i), threadName(t), walkName(w), ring(ringName) {}
};
CMDSERVER g_stApp(CMDSRV_APP, "AppService_Thread", "ProcessAppCmdData", "PushToSendBuffer");
CMDSERVER g_stCenCtrl(CMDSRV_CENCTRL, "CentralCtrlSocketService_Thread", "ProcessCentralCtrlAppCmdData",
                      "PushToCentralCtrlSendBuffer");
CMDSERVER& Server(int i) { return i == CMDSRV_CENCTRL ? g_stCenCtrl : g_stApp; }

std::mutex g_mtxPeripherals;
CMDPERIPHERALS g_stPeripherals;

// Guards the text, the flag and the parsed networks together, so a lookup cannot see a list that
// is half rebuilt.
std::mutex g_mtxPeers;
std::string g_strAllowPeers;
bool g_bAllowPeersSet = false;
struct NET {
    uint32_t addr, mask;
};
std::vector<NET> g_vPeers;

// Text for log lines only: three characters per byte, and nothing past the first 512 bytes.
std::string Hex(const uint8_t* p, int n) {
    std::string s;
    char b[4];
    for (int i = 0; i < n && i < 512; ++i) {
        snprintf(b, sizeof(b), "%02X ", p[i]);
        s += b;
    }
    return s;
}

// The whole value must be a decimal number from 1 to 65535. Unset, empty, 0, 70000 or 8487x all
// give the default.
int EnvPort(const char* name, int def) {
    const char* e = getenv(name);
    if (e && *e) {
        char* end = nullptr;
        const long v = strtol(e, &end, 10);
        if (end && *end == 0 && v > 0 && v <= 65535) return static_cast<int>(v);
    }
    return def;
}

// These wrappers give the real device calls the signatures of CMDPERIPHERALS, whose members are
// plain function pointers.
int DefaultUnitCommand(uint8_t g, uint8_t v, uint8_t* r) { return SendCtrlCmdToIntegratedMachine_Start(g, v, r); }
int DefaultUnitRaw(const uint8_t* q, uint8_t* a) { return IMHID_Control(&g_com_cIMCentralCtrlHid, q, IM_REPORT_LEN, a); }
int DefaultNfc(const uint8_t* f, uint8_t* a) { return SendCtrlCmdToNFC_Start(f, a); }
int DefaultPanel(const uint8_t* f, uint8_t* a) { return SendCtrlCmdToPanel_Start(f, a); }
// -1 initialise; 0 zoom released, 1 zoom in, 2 zoom out, 3 image mode, 4 text mode, 5 rotate
int DefaultCamera(int nOp) {
    switch (nOp) {
    case -1: return g_dspControl.Init();
    case 0: return g_dspControl.ZoomReleased();
    case 1: return g_dspControl.ZoomIn();
    case 2: return g_dspControl.ZoomOut();
    case 3: return g_dspControl.SwitchToImage();
    case 4: return g_dspControl.SwitchToText();
    case 5: return g_dspControl.Rotate();
    default: return 1;
    }
}

// Returns a copy with the null entries filled in, so the device calls, which can take long, run
// without the mutex held and a table installed meanwhile applies from the next copy on.
CMDPERIPHERALS Peripherals() {
    std::lock_guard<std::mutex> g(g_mtxPeripherals);
    CMDPERIPHERALS p = g_stPeripherals;
    if (!p.unitCommand) p.unitCommand = DefaultUnitCommand;
    if (!p.unitRaw) p.unitRaw = DefaultUnitRaw;
    if (!p.nfcCommand) p.nfcCommand = DefaultNfc;
    if (!p.panelCommand) p.panelCommand = DefaultPanel;
    if (!p.camera) p.camera = DefaultCamera;
    return p;
}

// Parses "a.b.c.d" or "a.b.c.d/n" into a network; false for other text.
bool ParseNet(const std::string& t, NET& out) {
    const size_t slash = t.find('/');
    in_addr a{};
    if (inet_pton(AF_INET, t.substr(0, slash).c_str(), &a) != 1) return false;
    int bits = 32;
    if (slash != std::string::npos) {
        char* end = nullptr;
        const long b = strtol(t.c_str() + slash + 1, &end, 10);
        if (!end || *end || b < 0 || b > 32 || slash + 1 == t.size()) return false;
        bits = static_cast<int>(b);
    }
    // Zero bits are handled apart because shifting a 32-bit value by 32 is undefined. For /24 the
    // shift is 8 and the mask FFFFFF00.
    out.mask = bits == 0 ? 0 : 0xFFFFFFFFu << (32 - bits);
    out.addr = ntohl(a.s_addr) & out.mask;
    return true;
}

// The allow list in force (loaded when a server starts).
void LoadPeers() {
    const char* fn = "CmdServer_PeerAllowed";
    std::lock_guard<std::mutex> g(g_mtxPeers);
    std::string text = g_strAllowPeers;
    // Text given to CmdServer_SetAllowPeers wins over the configuration file, which is read only
    // while no such text is set and the configuration path is known.
    if (!g_bAllowPeersSet && g_szConfigPath[0]) {
        const std::string file = std::string(g_szConfigPath) + "/serverconfig.dat";
        text = GetConfigString("CMDSERVER/allowpeers", file.c_str()).toStdString();
    }
    g_vPeers.clear();
    const QStringList parts = QString::fromStdString(text).split(QRegExp("[,\\s]+"), Qt::SkipEmptyParts);
    for (const QString& s : parts) {
        NET n{};
        if (ParseNet(s.toStdString(), n)) g_vPeers.push_back(n);
        else DebugLog(LOG_COM, fn, 3, "allowpeers entry (%s) ignored", s.toUtf8().constData());
    }
    // One valid entry is enough to replace the defaults. They apply when the text is empty and
    // also when none of its entries could be parsed.
    if (!g_vPeers.empty()) return;
    g_vPeers.push_back({0x7F000000u, 0xFF000000u});
    for (const QNetworkInterface& itf : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& e : itf.addressEntries()) {
            if (e.ip().protocol() != QAbstractSocket::IPv4Protocol) continue;
            const uint32_t mask = e.netmask().toIPv4Address();
            g_vPeers.push_back({e.ip().toIPv4Address() & mask, mask});
        }
    }
}

// Answers are queued on the server thread itself: it looks at its ring
// before it sleeps, so no wake-up is needed.
void Queue(CMDSERVER& s, const uint8_t* p, int n) { s.ring.Push(p, n); }

// Walk has checked that the frame has at least 11 bytes (L >= 8), so reading bytes 7 and 8 and
// passing on the seven bytes from f + 3 stays inside it. A command that fails is logged and gets
// no answer.
void ExecuteApp(CMDSERVER& s, const CMDPERIPHERALS& per, const uint8_t* f) {
    const char* fn = s.walkName;
    const bool cc = s.index == CMDSRV_CENCTRL;
    const uint8_t cmd = f[7], val = f[8];
    switch (cmd) {
    case kCmdHeartbeat:
        DebugLog(LOG_COM, fn, 6, "Got Client: heat-beat, return 11 bytes");
        if (cc) {
            const uint8_t r[CMD_REPLY_LEN] = {0x7F, 0x08, 0xAA, 0x7E, 0x05, 0x00, 0xFA, 0x52,
                                              static_cast<uint8_t>(g_nNFCDeviceType.load() == 0 ? 1 : 0), 0xCE, 0xCF};
            Queue(s, r, CMD_REPLY_LEN);
            DebugLog(LOG_COM, fn, 6, "write heartbeat reply (%s) to central ctrl", Hex(r, CMD_REPLY_LEN).c_str());
        }
        return;
    case kCmdCamera:
        // The range check keeps other values from reaching the camera function. As val is
        // unsigned, a client cannot request the initialise operation, -1, either.
        if (val <= 5) per.camera(val);
        DebugLog(LOG_COM, fn, 6, "Got Client: visualizer control, return 11 bytes");
        return;
    case 0xA0: case 0xA1: case 0xA2: case 0xA4:
        break;
    default:
        return;  // unknown command: skipped
    }
    // The choice is made once per command: when the unit is present but its exchange fails, the
    // NFC reader is not tried instead.
    if (IsImDevExists() == 1) {
        // Zeroed here because SendCtrlCmdToIntegratedMachine_Start leaves clearing the reply to
        // its caller.
        uint8_t r[CMD_REPLY_LEN] = {0};
        if (per.unitCommand(cmd, val, r) != 0) {
            DebugLog(LOG_COM, fn, 6, "  SendCtrlCmdToIntegratedMachine_Start failed");
            return;
        }
        Queue(s, r, CMD_REPLY_LEN);
        if (cc) DebugLog(LOG_COM, fn, 6, "write im hid reply (%s) to central ctrl", Hex(r, CMD_REPLY_LEN).c_str());
        return;
    }
    uint8_t a[7] = {0};
    if (per.nfcCommand(f + 3, a) != 0) {
        DebugLog(LOG_COM, fn, 3, "Got Client, execute cmd failed");
        return;
    }
    uint8_t r[CMD_REPLY_LEN] = {0x7F, 0x08, 0xAA};
    // The seven answer bytes fill positions 3 to 9, between the 7F 08 AA already set and the
    // closing CF at position 10.
    memcpy(r + 3, a, 7);
    r[10] = 0xCF;
    Queue(s, r, CMD_REPLY_LEN);
    if (cc) DebugLog(LOG_COM, fn, 6, "write nfc com reply (%s) to central ctrl", Hex(r, CMD_REPLY_LEN).c_str());
    DebugLog(LOG_COM, fn, 6, "Got Client: return 11 bytes");
}

// Both servers carry the command out, but only the central-control one sends an answer back. The
// buffer has 12 bytes because the panel function fills that many, though 11 are forwarded.
void ExecutePanel(CMDSERVER& s, const CMDPERIPHERALS& per, const uint8_t* f) {
    const char* fn = s.walkName;
    uint8_t a[12] = {0};
    if (per.panelCommand(f, a) != 0) {
        DebugLog(LOG_COM, fn, 3, "Got Client, execute cmd failed");
        return;
    }
    if (s.index == CMDSRV_CENCTRL) {
        Queue(s, a, CMD_REPLY_LEN);
        DebugLog(LOG_COM, fn, 6, "write panel com reply (%s) to central ctrl", Hex(a, CMD_REPLY_LEN).c_str());
    }
    DebugLog(LOG_COM, fn, 6, "Got Client: return 11 bytes");
}

// Pads the seven bytes with zeros to a full report. Without the unit the request is dropped
// without an answer, as there is no other device for raw reports.
void ExecuteRaw(CMDSERVER& s, const CMDPERIPHERALS& per, const uint8_t* raw7) {
    const char* fn = s.walkName;
    if (IsImDevExists() != 1) return;
    uint8_t q[IM_REPORT_LEN] = {0};
    memcpy(q, raw7, 7);
    uint8_t a[IM_REPORT_LEN] = {0};
    if (per.unitRaw(q, a) != 0) {
        DebugLog(LOG_COM, fn, 3, "Got Client, IMHID_Control failed");
        return;
    }
    int n = 6;
    if (a[1] == 0xC2) {
        // Byte 5 of a C2 answer counts the bytes after the first six: 2 gives 8 bytes and 58 gives
        // the full 64. Larger counts are cut, since the buffer ends there.
        n = 6 + a[5];
        if (n > IM_REPORT_LEN) {
            DebugLog(LOG_COM, fn, 3, "  C2 answer length %d cut to %d", n, IM_REPORT_LEN);
            n = IM_REPORT_LEN;
        }
    }
    Queue(s, a, n);
    DebugLog(LOG_COM, fn, 6, "direct write im dev hid reply (%s) to central ctrl", Hex(a, n).c_str());
}

// Appends the receive to the pending bytes, executes the complete frames in order and keeps an
// unfinished tail for the next call. Bytes that start no frame are skipped singly, because a real
// frame may begin at the very next one.
void Walk(CMDSERVER& s, const uint8_t* data, int count) {
    const char* fn = s.walkName;
    if (!data || count <= 0) return;
    // Applies only when nothing is pending. With a partial frame waiting, even a single byte is
    // taken, as it may be the one that completes it.
    if (s.pending.empty() && count < 4) return;  // too short to be a frame
    if (count > CMD_RECV_CHUNK) count = CMD_RECV_CHUNK;
    s.pending.insert(s.pending.end(), data, data + count);
    const CMDPERIPHERALS per = Peripherals();
    const bool cc = s.index == CMDSRV_CENCTRL;
    const size_t n = s.pending.size();
    size_t pos = 0;
    while (pos < n) {
        // Points into s.pending, so nothing called from this loop may change that vector; used
        // bytes are erased only after the loop.
        const uint8_t* p = s.pending.data() + pos;
        const size_t left = n - pos;
        if (cc && p[0] == 0x02) {
            // A lone 02 at the end of the data reads its flag as 0 and is skipped; it is not kept
            // for the next receive.
            const uint8_t next = left > 1 ? p[1] : 0;
            if (next != 0xC1 && next != 0xC2) {
                DebugLog(LOG_COM, fn, 3, "Got Client, Invalid Im flag(%02X)", next);
                ++pos;
                continue;
            }
            uint8_t raw[7] = {0};  // bytes past the receive read as 0
            // Unlike 7F frames, a short raw report is not held back: with four bytes left, those
            // four plus three zeros are sent at once and pos moves on by four.
            const size_t take = left < 7 ? left : 7;
            memcpy(raw, p, take);
            DebugLog(LOG_COM, fn, 6, "  Got data from app:%s", Hex(raw, 7).c_str());
            ExecuteRaw(s, per, raw);
            pos += take;
            continue;
        }
        if (p[0] != kHeader) {
            DebugLog(LOG_COM, fn, 3, "Got Client: Invalid header(%02X)", p[0]);
            ++pos;
            continue;
        }
        if (left < 2) break;  // the length byte comes with the next receive
        const size_t L = p[1];
        // Tested before waiting for more data, so a wrong small length costs one byte and does not
        // hold up the frames behind it.
        if (L < CMD_FRAME_MIN_L) {
            DebugLog(LOG_COM, fn, 3, "Got Client: Invalid ender(%02X)", L + 2 < left ? p[L + 2] : 0);
            ++pos;
            continue;
        }
        if (L + 3 > left) break;  // the rest of the frame comes with the next receive
        if (p[L + 2] != kEnder) {
            DebugLog(LOG_COM, fn, 3, "Got Client: Invalid ender(%02X)", p[L + 2]);
            ++pos;
            continue;
        }
        const uint8_t flag = p[2];
        // An application frame must also carry 7E at byte 3; a panel frame is accepted on its flag
        // alone.
        if ((flag != kFlagApp && flag != kFlagPanel) || (flag == kFlagApp && p[3] != 0x7E)) {
            DebugLog(LOG_COM, fn, 3, "Got Client, Invalid control flag(%02X)", flag);
            ++pos;
            continue;
        }
        DebugLog(LOG_COM, fn, 6, "  Got data from app:%s", Hex(p, static_cast<int>(L + 3)).c_str());
        if (flag == kFlagApp) ExecuteApp(s, per, p);
        else ExecutePanel(s, per, p);
        // The whole frame is consumed even if its command was unknown or failed, so it is never
        // run twice.
        pos += L + 3;
    }
    // What remains is less than one frame: the longest has L = 255 and 258 bytes, so at most 257
    // are carried over.
    s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<long>(pos));
    if (s.pending.size() > kPendingMax) s.pending.clear();
}

// What a command server does with its one client.
class CCmdServeHooks : public CTcpServeHooks {
public:
    explicit CCmdServeHooks(CMDSERVER& s) : m_s(s) {}
    bool Accepted(const char* ip, int port, int fd) override {
        const char* fn = m_s.threadName;
        in_addr a{};
        inet_pton(AF_INET, ip, &a);
        // The peer list is kept in host order, hence the ntohl.
        if (!CmdServer_PeerAllowed(ntohl(a.s_addr))) {
            DebugLog(LOG_COM, fn, 3, "peer %s port %d not allowed (CMDSERVER/allowpeers), closed", ip, port);
            return false;
        }
        if (m_s.index == CMDSRV_APP)
            DebugLog(LOG_COM, fn, 6, "server: got connection from %s, port = %d, socket = %d, g_nAppRunning=%d", ip,
                     port, fd, 1);
        else
            DebugLog(LOG_COM, fn, 6, "server: got connection from %s, port = %d, socket = %d", ip, port, fd);
        // Clears leftovers before the first receive, so the tail of an earlier client's frame
        // cannot join up with this client's bytes.
        CmdServer_ResetReceived(m_s.index);
        return true;
    }
    void Received(const uint8_t* p, int n) override {
        DebugLog(LOG_COM, m_s.threadName, 6, "Received[%d](%s)", n, Hex(p, n).c_str());
        Walk(m_s, p, n);
    }
    bool Queued() override { return m_s.ring.Count() > 0; }
    int Peek(uint8_t* pOut, int nCap) override {
        int len = 0;
        if (m_s.ring.Get(nullptr, &len) == 0) return 0;
        // A packet that can never fit is removed at once; left at the head, it would block the
        // packets behind it.
        if (len > nCap) {
            DebugLog(LOG_COM, m_s.threadName, 3, "pack of %d bytes too long to send, dropped", len);
            m_s.ring.FreeHead();
            return 0;
        }
        m_s.ring.Get(pOut, &len);
        return len;
    }
    // The head is freed here and not in Peek, so a packet stays queued until it has been reported
    // as sent.
    void Sent(int len) override {
        m_s.ring.FreeHead();
        DebugLog(LOG_COM, m_s.threadName, 6, "Send(%d) OK. Free buffer. Head=%d, End=%d", len, m_s.ring.Head(),
                 m_s.ring.End());
    }
    void Closed() override {
        if (m_s.index == CMDSRV_APP)
            DebugLog(LOG_COM, m_s.threadName, 6, "Current connection closed, g_nAppRunning=%d", 0);
        else
            DebugLog(LOG_COM, m_s.threadName, 6, "Current connection closed");
        CmdServer_ResetReceived(m_s.index);
    }

private:
    CMDSERVER& m_s;
};

unsigned ServerThread(CMDSERVER& s, int port) {
    const uint32_t self = s.threadId.load();
    const std::string bindAddr = CmdServer_BindAddress();
    // Must come before Serve, whose Accepted hook looks up each client in this list.
    LoadPeers();
    CCmdServeHooks hooks(s);
    s.listener.Serve(s.threadName, LOG_COM, bindAddr.c_str(), port, self, hooks);
    // Comes last because a thread id of 0 tells StartServer that it may start again and
    // CmdServers_Stop that the thread is done with the server's data.
    VOS_ReleaseThread(&s.threadId);
    return 0;
}

// Returns 0 when the thread was started or already runs, -1 when it could not be created. A failed
// camera initialisation is only logged, since the other commands work without it. szOkLine is a
// format string that takes the thread id.
int StartServer(CMDSERVER& s, const char* szStartName, const char* szOkLine, unsigned (*fnThread)(void*)) {
    if (s.threadId.load() != 0) return 0;
    if (Peripherals().camera(-1) != 0) DebugLog(LOG_COM, szStartName, 3, "usb dsp control init failed");
    // Done before the thread exists, so packets queued earlier are not sent to the first client.
    s.ring.Clear();
    if (VOS_CreateThread(&s.threadId, fnThread, nullptr) != 0) {
        DebugLog(LOG_COM, szStartName, 3, "create socket thread failed");
        return -1;
    }
    DebugLog(LOG_COM, szStartName, 6, szOkLine, s.threadId.load());
    return 0;
}
}  // namespace

void CmdServer_SetPeripherals(const CMDPERIPHERALS& p) {
    std::lock_guard<std::mutex> g(g_mtxPeripherals);
    g_stPeripherals = p;
}

int CmdServer_AppPort() { return EnvPort("TOUCHHUB_CMD_APP_PORT", CMD_APP_PORT); }
int CmdServer_CenCtrlPort() { return EnvPort("TOUCHHUB_CMD_CENCTRL_PORT", CMD_CENCTRL_PORT); }
// Accepts only a numeric IPv4 address from the environment; a host name or malformed text falls
// back to all interfaces.
std::string CmdServer_BindAddress() {
    const char* e = getenv("TOUCHHUB_CMD_BIND");
    in_addr a{};
    if (e && *e && inet_pton(AF_INET, e, &a) == 1) return e;
    return "0.0.0.0";
}

void CmdServer_SetAllowPeers(const std::string& text) {
    {
        std::lock_guard<std::mutex> g(g_mtxPeers);
        g_strAllowPeers = text;
        g_bAllowPeersSet = !text.empty();
    }
    LoadPeers();
}

bool CmdServer_PeerAllowed(uint32_t a) {
    std::lock_guard<std::mutex> g(g_mtxPeers);
    for (const NET& n : g_vPeers)
        if ((a & n.mask) == n.addr) return true;
    return false;
}

// Unlike Queue, this may be called from other threads while the server thread sleeps, so it wakes
// the listener to have the packet sent.
int PushToSendBuffer(const uint8_t* p, int n) {
    const int r = g_stApp.ring.Push(p, n);
    g_stApp.listener.Wake();
    return r;
}
int GetFromSendBuffer(uint8_t* pOut, int* pLen) { return g_stApp.ring.Get(pOut, pLen); }
void FreeAppSendBufferHead() { g_stApp.ring.FreeHead(); }
int PushToCentralCtrlSendBuffer(const uint8_t* p, int n) {
    const int r = g_stCenCtrl.ring.Push(p, n);
    g_stCenCtrl.listener.Wake();
    return r;
}
int GetFromCentralCtrlSendBuffer(uint8_t* pOut, int* pLen) { return g_stCenCtrl.ring.Get(pOut, pLen); }
void FreeCentralCtrlSendBufferHead() { g_stCenCtrl.ring.FreeHead(); }
int CmdServer_QueuedCount(int nServer) { return Server(nServer).ring.Count(); }

// Runs the commands on the calling thread and uses the pending buffer without a lock, so it must
// not run alongside the server's own thread.
void ProcessAppCmdData(const uint8_t* p, int n) { Walk(g_stApp, p, n); }
void ProcessCentralCtrlAppCmdData(const uint8_t* p, int n) { Walk(g_stCenCtrl, p, n); }
void CmdServer_ResetReceived(int nServer) { Server(nServer).pending.clear(); }

unsigned AppService_Thread(void*) { return ServerThread(g_stApp, CmdServer_AppPort()); }
unsigned CentralCtrlSocketService_Thread(void*) { return ServerThread(g_stCenCtrl, CmdServer_CenCtrlPort()); }

int StartServiceThread() {
    return StartServer(g_stApp, "StartServiceThread", "StartSocketThread() OK， g_com_nNfcSocketThreadId=%u",
                       AppService_Thread);
}
int StartCentralCtrlSocketServiceThread() {
    return StartServer(g_stCenCtrl, "StartCentralCtrlSocketServiceThread",
                       "StartSocketThread() OK， g_com_nCenCtrlSocketThreadId=%u", CentralCtrlSocketService_Thread);
}

int CmdServer_Running(int nServer) { return Server(nServer).threadId.load() != 0 ? 1 : 0; }

// Stops the servers one after the other, waiting up to 5000 ms for each in steps of 5 ms.
void CmdServers_Stop() {
    for (CMDSERVER* s : {&g_stApp, &g_stCenCtrl}) {
        const uint32_t id = s->threadId.load();
        if (id != 0) VOS_DestroyThread(id);
        // Follows VOS_DestroyThread so that a thread woken from its wait finds that call already
        // made.
        s->listener.Wake();
        for (int waited = 0; s->threadId.load() != 0 && waited < 5000; waited += 5) usleep(5000);
        // The ring is emptied only once the thread has ended; after a timeout it is left alone.
        if (s->threadId.load() == 0) s->ring.Clear();
        s->pending.clear();
    }
}
