/*
 * Simulates USB infrared touch frames by serving a Unix socket that stands for the device, one
 * message per transfer. Start opens the socket and runs Serve on its own thread; each round
 * accepts hosts, hands their transfers to OnTransfer, then lets Tick send whatever is due.
 * Commands switch streaming on or off and are answered through Answer, while stroke and idle
 * reports go through SendTouch; both consult the fault list before Emit writes to the connections.
 * m_lock guards the stroke, faults and recorded transfers, m_connLock the connections, and neither
 * is taken while the other is held. RunUsbBoard wraps this for the command line.
 */
#include "tools/boardsim/BoardSimUsb.h"

#include "platform/Clock.h"
#include "platform/HidRaw.h"
#include "platform/UsbBackend.h"

#include "tools/boardsim/BoardSimHid.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace boardsim {

namespace {
// The first family is the struct's defaults unchanged; the second copies it and overrides only
// what differs, so a changed default reaches both.
std::vector<USBSIMDESC> MakeUsbFamilies() {
    std::vector<USBSIMDESC> v;
    USBSIMDESC d;
    d.family = "irusb";
    v.push_back(d);
    USBSIMDESC d2 = d;
    d2.family = "irusb-2202";
    d2.pid = 0x0c02;
    d2.subType[0] = 0x22;
    d2.subType[1] = 0x02;
    d2.lightX = true;
    v.push_back(d2);
    return v;
}

// The table is built once and lives until the program ends, which keeps the pointers returned by
// FindUsbFamily valid.
const std::vector<USBSIMDESC>& UsbFamilies() {
    static const std::vector<USBSIMDESC> v = MakeUsbFamilies();
    return v;
}

// The frame's raw units 0..511 of a stroke coordinate 0..65535.
int Raw9(int v) {
    // Clamping first keeps the result within 0..511. The division truncates: 32768 * 511 / 65535
    // gives 255, and only 65535 itself reaches 511.
    v = std::min(std::max(v, 0), 65535);
    return static_cast<int>(static_cast<int64_t>(v) * 511 / 65535);
}

// Reads the real steady clock even when the platform clock is virtual, so send times measure real
// elapsed time.
int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

const USBSIMDESC* FindUsbFamily(const std::string& name) {
    for (const USBSIMDESC& d : UsbFamilies())
        if (d.family == name) return &d;
    return nullptr;
}

std::vector<std::string> UsbFamilyNames() {
    std::vector<std::string> v;
    for (const USBSIMDESC& d : UsbFamilies()) v.push_back(d.family);
    return v;
}

// Splits the text at colons, then checks each part; out is written only when everything parsed.
// "late:2:1" lets two commands pass and delays the answer to the third. Omitted numbers keep the
// defaults, after 0 and count -1.
int ParseUsbFault(const std::string& text, USBFAULT& out) {
    std::vector<std::string> parts;
    size_t pos = 0;
    for (;;) {
        const size_t c = text.find(':', pos);
        // The piece after the last colon is pushed too, even when empty, so "late:" has two parts
        // and is refused because its number is empty.
        parts.push_back(text.substr(pos, c == std::string::npos ? std::string::npos : c - pos));
        if (c == std::string::npos) break;
        pos = c + 1;
    }
    if (parts.empty() || parts.size() > 3) return -1;
    USBFAULT f;
    const std::string& k = parts[0];
    if (k == "noanswer") f.kind = UsbFault::NoAnswer;
    else if (k == "late") f.kind = UsbFault::Late;
    else if (k == "lead") f.kind = UsbFault::Lead;
    else if (k == "mute") f.kind = UsbFault::Mute;
    else if (k == "disconnect") f.kind = UsbFault::Disconnect;
    else return -1;
    auto number = [](const std::string& s, int lo, int* p) {
        // Six characters at most keep the value within 999999, so the int arithmetic below cannot
        // overflow.
        if (s.empty() || s.size() > 6) return false;
        const bool neg = s[0] == '-';
        if (neg && s.size() == 1) return false;
        int v = 0;
        for (size_t i = neg ? 1 : 0; i < s.size(); ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            v = v * 10 + (s[i] - '0');
        }
        if (neg) v = -v;
        if (v < lo) return false;
        *p = v;
        return true;
    };
    if (parts.size() >= 2 && !number(parts[1], 0, &f.after)) return -1;
    // The lower bound is -1 here because a negative count means the fault applies without limit.
    if (parts.size() == 3 && !number(parts[2], -1, &f.count)) return -1;
    out = f;
    return 0;
}

// Must agree with what UsbTouchReport encodes for the same point. Either output pointer may be
// null. A coordinate of 32768 gives 255, or 255.625 for x when lightX is set.
void UsbPointUnits(const USBSIMDESC& d, const STROKEPOINT& pt, float* pX, float* pY) {
    // 2202: light levels L1 0x40, L2 0: the x position lies (0x40 + 0x60) / 256 past the raw one
    if (pX) *pX = static_cast<float>(Raw9(pt.x)) + (d.lightX ? 0.625f : 0.0f);
    if (pY) *pY = static_cast<float>(Raw9(pt.y));
}

std::vector<uint8_t> UsbTouchReport(const USBSIMDESC& d, const STROKEPOINT& pt) {
    if (!pt.down) return {0xFF, 0x00, 0x80, 0x00, 0x00, 0x80, 0x00, 0x00};
    const int x = Raw9(pt.x), y = Raw9(pt.y);
    // Each 9-bit coordinate is split into its top two bits, packed here, and its low seven, sent
    // in a byte of their own. Raw x 300 and y 200 give 2 and 1 on top, so hi is 0x09, with low
    // bytes 0x2C and 0x48; lightX turns 0x09 into 0x29.
    const uint8_t hi = static_cast<uint8_t>(((x >> 7) & 3) << 2 | ((y >> 7) & 3));
    const uint8_t b1 = d.lightX ? static_cast<uint8_t>(0x20 | hi) : hi;
    const uint8_t l1 = d.lightX ? 0x40 : 0x00;
    return {0xFF, b1, static_cast<uint8_t>(x & 0x7F), l1, 0x00, static_cast<uint8_t>(y & 0x7F), 0x00, 0x00};
}

std::vector<uint8_t> UsbIdleReport(const USBSIMDESC& d) {
    return {0xFF, static_cast<uint8_t>(d.lightX ? 0xC0 : 0xF0), 0, 0, 0, 0, 0, 0};
}

// ---------------------------------------------------------------- engine

int UsbSimListen(const std::string& dir, const std::string& name, const PLATUSBDEVICE& dev, const char* szDriver) {
    const std::string sockPath = dir + "/" + name + ".sock";
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The path needs room for its terminating zero, so a length equal to the array size is already
    // too long.
    if (sockPath.size() >= sizeof(a.sun_path)) return -1;
    memcpy(a.sun_path, sockPath.c_str(), sockPath.size() + 1);
    // A socket file left by an earlier run would make bind fail with the address in use.
    unlink(sockPath.c_str());
    // SOCK_SEQPACKET preserves message boundaries, which is what lets one message stand for one
    // transfer.
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // only this user may connect: the socket is made inside a 0700 umask
    const mode_t old = umask(0077);
    const int rb = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    umask(old);
    if (rb != 0 || listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    // The description is written only once the socket listens, so a host that finds it can connect
    // at once.
    if (UsbSimDir_WriteDescription(dir.c_str(), name.c_str(), dev, szDriver) != 0) {
        close(fd);
        unlink(sockPath.c_str());
        return -1;
    }
    return fd;
}

CUsbBoardSim::CUsbBoardSim(const USBSIMDESC& desc, const std::string& dir, const std::string& name)
    : m_stDesc(desc), m_szDir(dir), m_szName(name) {}

CUsbBoardSim::~CUsbBoardSim() { Stop(); }

int CUsbBoardSim::Start() {
    if (m_bRun || !HidSimDir_ValidName(m_szName.c_str())) return -1;
    PLATUSBDEVICE u;
    u.vid = m_stDesc.vid;
    u.pid = m_stDesc.pid;
    u.iface = m_stDesc.iface;
    u.ifClass = m_stDesc.ifClass;
    u.epIntIn = m_stDesc.epIn;
    u.epIntOut = m_stDesc.epOut;
    m_nListen = UsbSimListen(m_szDir, m_szName, u, m_stDesc.driver.c_str());
    if (m_nListen < 0) return -1;
    m_bGone = false;
    // Set before the thread exists, because Serve leaves its loop as soon as it reads false.
    m_bRun = true;
    // on a test's virtual clock the frame is one of the program's threads:
    // time moves only while it waits for its next millisecond
    m_cThread = std::thread([this, tok = Plat_ClockThread()]() mutable {
        // The token was made by the capture on the caller's thread, before this thread began; the
        // lambda is mutable so that it can be moved into the scope.
        CPlatClockThreadScope clockScope(std::move(tok));
        Serve();
    });
    return 0;
}

// Can run twice, from Serve on a disconnect and again from Stop: the list is then empty, the
// listener is -1 and the unlinks find nothing.
void CUsbBoardSim::CloseAll() {
    std::lock_guard<std::mutex> g(m_connLock);
    for (int fd : m_vConns) close(fd);
    m_vConns.clear();
    m_nConnCount = 0;
    if (m_nListen >= 0) close(m_nListen);
    m_nListen = -1;
    unlink((m_szDir + "/" + m_szName + ".usb").c_str());
    unlink((m_szDir + "/" + m_szName + ".sock").c_str());
}

// The thread is joined before anything is closed, so Serve never polls or reads a descriptor that
// Stop has closed.
void CUsbBoardSim::Stop() {
    m_bRun = false;
    Plat_JoinThread(m_cThread);
    CloseAll();
}

// A next-touch time of 0 makes the first point due on the next Tick while streaming; otherwise the
// stroke waits for the start command. An empty stroke counts as done at once, and a looping one
// never becomes done.
void CUsbBoardSim::SetStroke(const std::vector<STROKEPOINT>& points, bool bLoop) {
    std::lock_guard<std::mutex> g(m_lock);
    m_vStroke = points;
    m_nStrokePos = 0;
    m_bLoop = bLoop;
    m_nNextTouchMs = 0;
    m_bStrokeDone = points.empty();
}

void CUsbBoardSim::AddFault(const USBFAULT& f) {
    std::lock_guard<std::mutex> g(m_lock);
    m_vFaults.push_back(f);
    // Runs parallel to m_vFaults: the same index holds the number of matching events that fault
    // has seen, so both lists must grow and clear together.
    m_vFaultSeen.push_back(0);
}

void CUsbBoardSim::ClearFaults() {
    std::lock_guard<std::mutex> g(m_lock);
    m_vFaults.clear();
    m_vFaultSeen.clear();
}

std::vector<std::vector<uint8_t>> CUsbBoardSim::HostTransfers() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_vHost;
}

void CUsbBoardSim::ClearHostTransfers() {
    std::lock_guard<std::mutex> g(m_lock);
    m_vHost.clear();
}

void CUsbBoardSim::Emit(const std::vector<uint8_t>& report) {
    uint8_t msg[65];
    // Leaves one byte for the endpoint address, so a report is cut to 64 bytes.
    const size_t n = std::min<size_t>(report.size(), sizeof(msg) - 1);
    msg[0] = static_cast<uint8_t>(m_stDesc.epIn);
    memcpy(msg + 1, report.data(), n);
    std::lock_guard<std::mutex> g(m_connLock);
    m_nLastSendNs = SteadyNs();
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, and MSG_DONTWAIT makes a host that
    // does not read lose the report instead of stalling the frame. Send errors are ignored here;
    // Serve drops dead connections when it reads them.
    for (int fd : m_vConns) send(fd, msg, n + 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    Plat_ClockNotify();
}

void CUsbBoardSim::SendReport(const std::vector<uint8_t>& report) { Emit(report); }

// Called with m_lock held.
bool CUsbBoardSim::TakeFault(UsbFault kind) {
    for (size_t i = 0; i < m_vFaults.size(); ++i) {
        USBFAULT& f = m_vFaults[i];
        if (f.kind != kind || f.count == 0) continue;
        // With after 2 and count 1, events one and two find 0 and 1 seen and pass, the third fires
        // and lowers count to 0, which retires the fault. A passing event goes on to later entries
        // of the same kind; a firing one ends the search, so those entries do not count it. Count
        // -1 is never lowered.
        if (m_vFaultSeen[i]++ < f.after) continue;
        if (f.count > 0) --f.count;
        return true;
    }
    return false;
}

// Stroke and idle reports both come through here, so both use up a fault's after and count. The
// order matters: a report taken by disconnect or mute is neither seen by the later kinds nor
// counted in m_nTouchReports.
void CUsbBoardSim::SendTouch(std::vector<uint8_t> r) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (TakeFault(UsbFault::Disconnect)) {
            // Only raises the flag; Serve closes the connections at the top of its next round.
            m_bDisconnect = true;
            return;
        }
        if (TakeFault(UsbFault::Mute)) return;
        if (TakeFault(UsbFault::Lead)) r[0] = 0x7F;
    }
    ++m_nTouchReports;
    Emit(r);
}

void CUsbBoardSim::Answer(std::vector<uint8_t> a, int64_t now) {
    // Pads with zeros to the fixed 8-byte report, so callers list only the leading bytes.
    a.resize(8, 0);
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (TakeFault(UsbFault::NoAnswer)) return;
        if (TakeFault(UsbFault::Late)) {
            // Held with its due time until a Tick at or after it; commands arriving meanwhile are
            // still answered at once.
            m_vLate.push_back({now + m_stDesc.lateMs, a});
            return;
        }
    }
    Emit(a);
}

// Records each transfer to the OUT endpoint, without its address byte, before judging it, so
// malformed ones show up in HostTransfers too. A command takes effect before Answer runs, so a
// noanswer or late fault hides or delays the reply but not the change of state.
void CUsbBoardSim::OnTransfer(const uint8_t* p, int n, int64_t now) {
    if (n < 1 || p[0] != m_stDesc.epOut) return;  // only the interrupt OUT endpoint listens
    ++p;
    --n;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_vHost.emplace_back(p, p + n);
    }
    if (n != 4) return;
    // The last byte is the low byte of the sum of the first three: 0x10 + 0xFF + 0xFF is 0x20E,
    // hence 0x0E, which equals the first byte less 2.
    if (p[1] == 0xFF && p[2] == 0xFF && p[3] == static_cast<uint8_t>(p[0] - 2)) {
        switch (p[0]) {
        case 0x10:
            ++m_nCommands;
            // Counts go high byte first: 320 is sent as 01 40 and 240 as 00 F0.
            Answer({0xFF, 0x10, 0x20, static_cast<uint8_t>(m_stDesc.xCount >> 8), static_cast<uint8_t>(m_stDesc.xCount),
                    static_cast<uint8_t>(m_stDesc.yCount >> 8), static_cast<uint8_t>(m_stDesc.yCount)},
                   now);
            break;
        case 0x15:
            ++m_nCommands;
            ++m_nStops;
            m_bStreaming = false;
            Answer({0xFF, 0x15, 0x20}, now);
            break;
        case 0x16:
            ++m_nCommands;
            m_bStreaming = true;
            Answer({0xFF, 0x16, 0x20}, now);
            break;
        case 0x17:
            ++m_nCommands;
            Answer({0xFF, 0x17, m_stDesc.subType[0], m_stDesc.subType[1], m_stDesc.firmware[0], m_stDesc.firmware[1],
                    m_stDesc.firmware[2], m_stDesc.firmware[3]},
                   now);
            break;
        default: break;
        }
        return;
    }
    // rates: 18 v 00 v+18 (response), 19 v 00 v+19 (equable)
    if ((p[0] == 0x18 || p[0] == 0x19) && p[2] == 0x00 && p[3] == static_cast<uint8_t>(p[0] + p[1])) {
        ++m_nCommands;
        (p[0] == 0x18 ? m_nRespRate : m_nEquRate) = p[1];
        // Setting the top two bits turns 0x18 into 0xD8 and 0x19 into 0xD9. A rate of 0x64 arrives
        // as 18 64 00 7C and is answered FF D8 64.
        Answer({0xFF, static_cast<uint8_t>(p[0] | 0xC0), p[1]}, now);
    }
}

// Decides under m_lock what is due and sends after releasing it, because SendTouch takes the same
// non-recursive mutex. At most one stroke point or idle report leaves per call, besides any late
// answers.
void CUsbBoardSim::Tick(int64_t now) {
    std::vector<std::vector<uint8_t>> due;
    std::vector<uint8_t> touch;
    bool idle = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (auto it = m_vLate.begin(); it != m_vLate.end();) {
            if (now >= it->first) {
                due.push_back(it->second);
                it = m_vLate.erase(it);
            } else {
                ++it;
            }
        }
        if (m_bStreaming) {
            if (m_nStrokePos < m_vStroke.size()) {
                if (now >= m_nNextTouchMs) {
                    const STROKEPOINT& pt = m_vStroke[m_nStrokePos++];
                    touch = UsbTouchReport(m_stDesc, pt);
                    m_nNextTouchMs = now + (pt.delayMs > 0 ? pt.delayMs : m_stDesc.touchIntervalMs);
                    // Counts the idle period from the time the next point would be due. With the
                    // defaults, a last point sent at 1000 ms puts the next touch at 1010 and the
                    // first idle report at 1310.
                    m_nNextHBMs = m_nNextTouchMs + m_stDesc.heartBeatMs;
                    if (m_nStrokePos >= m_vStroke.size()) {
                        // Rewinding at once means a looping stroke always has a point pending, so
                        // it never falls through to idle reports.
                        if (m_bLoop) m_nStrokePos = 0;
                        else m_bStrokeDone = true;
                    }
                }
            } else if (now >= m_nNextHBMs) {
                idle = true;
                m_nNextHBMs = now + m_stDesc.heartBeatMs;
            }
        }
    }
    for (const auto& a : due) Emit(a);
    if (!touch.empty()) SendTouch(touch);
    else if (idle) SendTouch(UsbIdleReport(m_stDesc));
}

void CUsbBoardSim::Serve() {
    // Room for the address byte and 4096 bytes of data; a longer message is truncated by recv.
    uint8_t buf[4097];
    while (m_bRun) {
        bool gone = false;
        {
            std::lock_guard<std::mutex> g(m_lock);
            gone = m_bDisconnect;
        }
        if (gone) {  // the device disappears: every connection and the files go
            CloseAll();
            // Set after CloseAll, so whoever sees Gone finds the connections closed and the files
            // removed.
            m_bGone = true;
            m_bRun = false;
            break;
        }
        // The listener is entry 0 and connections follow from 1. This copy stays usable without
        // the lock because only this thread closes connections while it runs; one accepted below
        // is first polled in the next round.
        std::vector<pollfd> fds;
        fds.push_back({m_nListen, POLLIN, 0});
        {
            std::lock_guard<std::mutex> g(m_connLock);
            for (int fd : m_vConns) fds.push_back({fd, POLLIN, 0});
        }
        const bool virtualClock = Plat_Clock().AsVirtual() != nullptr;
        // On the real clock the 1 ms timeout paces the loop. On a virtual clock poll must not
        // block, since waiting there moves no virtual time; the SleepMs at the end of the round
        // does that.
        const int r = poll(fds.data(), fds.size(), virtualClock ? 0 : 1);
        const int64_t now = Plat_Clock().MonotonicMs();
        if (r > 0) {
            if (fds[0].revents & POLLIN) {
                const int c = accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (c >= 0) {
                    std::lock_guard<std::mutex> g(m_connLock);
                    m_vConns.push_back(c);
                    m_nConnCount = static_cast<int>(m_vConns.size());
                }
            }
            std::vector<int> dead;
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = recv(fds[i].fd, buf, sizeof(buf), MSG_DONTWAIT);
                if (n > 0) OnTransfer(buf, static_cast<int>(n), now);
                else if (n == 0 || (errno != EAGAIN && errno != EINTR)) dead.push_back(fds[i].fd);
            }
            if (!dead.empty()) {
                std::lock_guard<std::mutex> g(m_connLock);
                for (int fd : dead) {
                    close(fd);
                    m_vConns.erase(std::remove(m_vConns.begin(), m_vConns.end(), fd), m_vConns.end());
                }
                m_nConnCount = static_cast<int>(m_vConns.size());
            }
        }
        Tick(now);
        if (virtualClock) Plat_Clock().SleepMs(1);
    }
}

// ---------------------------------------------------------------- program

int RunUsbBoard(const USBSIMDESC& desc, int argc, char** argv, const std::atomic<int>& stop,
                void (*fnInstallSignals)(), int (*fnUsage)()) {
    // The environment supplies only the default folder; --dir replaces it, and having neither ends
    // in the usage function.
    const char* env = getenv("TOUCHHUB_SIM_DIR");
    std::string dir = env ? env : "", name = desc.family, script;
    std::vector<USBFAULT> vFaults;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        // Accepted and skipped: the family is already settled by the desc argument.
        if (a == "--family") continue;
        if (a == "--name") name = v;
        else if (a == "--dir") dir = v;
        else if (a == "--script") script = v;
        else if (a == "--fault") {
            USBFAULT f;
            if (ParseUsbFault(v, f) != 0) return fnUsage();
            vFaults.push_back(f);
        } else {
            return fnUsage();
        }
    }
    if (dir.empty()) return fnUsage();
    std::vector<STROKEPOINT> vStroke;
    if (!script.empty() && LoadScript(script, vStroke) != 0) {
        fprintf(stderr, "boardsim: cannot read script %s\n", script.c_str());
        return 2;
    }
    CUsbBoardSim sim(desc, dir, name);
    // Faults and stroke are in place before Start, so they apply from the first transfer on. A
    // script stroke loops until the run ends.
    for (const auto& f : vFaults) sim.AddFault(f);
    if (!vStroke.empty()) sim.SetStroke(vStroke, true);
    if (sim.Start() != 0) {
        fprintf(stderr, "boardsim: cannot serve %s in %s\n", name.c_str(), dir.c_str());
        return 1;
    }
    if (fnInstallSignals) fnInstallSignals();
    fprintf(stdout, "boardsim: %s (%s) ready in %s\n", name.c_str(), desc.family.c_str(), dir.c_str());
    // Output to a pipe is block-buffered, so without the flush a waiting program would not see the
    // ready line in time.
    fflush(stdout);
    while (!stop.load() && sim.Running()) usleep(20000);
    // Needed after a disconnect fault as well, since the ended thread still has to be joined. That
    // case also returns 0.
    sim.Stop();
    return 0;
}

}  // namespace boardsim
