/*
 * Connects the board engine to a HID host in two ways: as a device of an in-process backend, or as
 * a Unix socket with a description file beside it. In both, host writes and regular polls go into
 * the engine, and the engine answers through callbacks for sending, disappearing and restarting.
 * The in-process board acts inside the backend's calls; the socket server has its own thread,
 * which works on the connections until Stop has joined it. The script functions at the end turn
 * names, files or single lines into stroke points.
 */
#include "tools/boardsim/BoardSimHid.h"

#include "platform/Clock.h"
#include "platform/HidRaw.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace boardsim {

// ---------------------------------------------------------------- in-process

CSimHidBoard::CSimHidBoard(const BOARDDESC& desc, const std::string& name) : m_cEngine(desc), m_szName(name) {}

// The backend holds a pointer to this object, so the device has to be removed before the object
// goes.
CSimHidBoard::~CSimHidBoard() { Unplug(); }

// A board that is already plugged in is unplugged first, so a second call moves it. The callbacks
// keep a reference to the backend, which must therefore live until Unplug. On -1 the board is left
// unplugged.
int CSimHidBoard::Plug(CHidSimBackend& backend) {
    Unplug();
    m_cEngine.Revive();
    HIDSIMDEVICE d;
    const BOARDDESC& b = m_cEngine.Desc();
    d.vid = b.vid;
    d.pid = b.pid;
    d.iface = b.iface;
    d.nInterfaces = b.nInterfaces;
    d.name = m_szName;
    d.descriptor = b.descriptor;
    const int id = backend.AddDevice(d, this);
    if (id < 0) return -1;
    m_pBackend = &backend;
    m_nDevId = id;
    // The id is read at each call and not captured, so sending follows the new device after a
    // restart.
    m_cEngine.SetEmitter([this, &backend](const uint8_t* p, int n) { backend.SendInput(m_nDevId, p, n); });
    m_cEngine.SetDisconnector([this, &backend]() { backend.RemoveDevice(m_nDevId); });
    // a restart: the device leaves and comes back as a new device on the same port
    m_cEngine.SetRestarter([this, &backend, d]() {
        backend.RemoveDevice(m_nDevId);
        m_nDevId = backend.AddDevice(d, this);
    });
    return 0;
}

void CSimHidBoard::Unplug() {
    if (m_pBackend && m_nDevId >= 0) m_pBackend->RemoveDevice(m_nDevId);
    m_cEngine.SetEmitter(nullptr);
    m_cEngine.SetDisconnector(nullptr);
    m_cEngine.SetRestarter(nullptr);
    m_pBackend = nullptr;
    m_nDevId = -1;
}

// The path must end in "#sim-" plus the whole name: a board called "a" does not match "#sim-ba".
// Empty when unplugged or not found.
std::string CSimHidBoard::Path() const {
    if (!m_pBackend) return std::string();
    std::vector<PLATHIDDEVICE> v;
    m_pBackend->Enumerate(v);
    const std::string port = "#sim-" + m_szName;
    for (const PLATHIDDEVICE& d : v)
        if (d.path.size() >= port.size() && d.path.compare(d.path.size() - port.size(), port.size(), port) == 0)
            return d.path;  // sorted: col01 (the command collection) comes first
    return std::string();
}

void CSimHidBoard::SendInput(const std::vector<uint8_t>& report) {
    if (m_pBackend && m_nDevId >= 0) m_pBackend->SendInput(m_nDevId, report.data(), static_cast<int>(report.size()));
}

// Uses the same monotonic clock as OnPoll, so the engine's times can be compared with each other.
int CSimHidBoard::OnHostWrite(int, const uint8_t* pData, int nLen) {
    return m_cEngine.OnHostReport(pData, nLen, Plat_Clock().MonotonicMs());
}

void CSimHidBoard::OnPoll(int) { m_cEngine.Poll(Plat_Clock().MonotonicMs()); }

// ---------------------------------------------------------------- socket server

CSimSocketServer::CSimSocketServer(const BOARDDESC& desc, const std::string& dir, const std::string& name)
    : m_cEngine(desc), m_szDir(dir), m_szName(name) {}

CSimSocketServer::~CSimSocketServer() { Stop(); }

int CSimSocketServer::Start() {
    if (m_bRun || !HidSimDir_ValidName(m_szName.c_str())) return -1;
    const std::string sockPath = m_szDir + "/" + m_szName + ".sock";
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The terminating zero has to fit too, so a path of exactly sizeof(sun_path) characters is
    // already too long.
    if (sockPath.size() >= sizeof(a.sun_path)) return -1;
    memcpy(a.sun_path, sockPath.c_str(), sockPath.size() + 1);
    // bind fails when the path exists, for example when an earlier run left its socket file.
    unlink(sockPath.c_str());
    // SOCK_SEQPACKET keeps message borders, so one send is one report and one recv returns one
    // report.
    m_nListen = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_nListen < 0) return -1;
    // only this user may connect: the socket is made inside a 0700 umask
    const mode_t old = umask(0077);
    const int rb = bind(m_nListen, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    // The umask belongs to the whole process, so it is put back right after bind, whether bind
    // worked or not.
    umask(old);
    if (rb != 0 || listen(m_nListen, 8) != 0) {
        close(m_nListen);
        m_nListen = -1;
        return -1;
    }
    const BOARDDESC& b = m_cEngine.Desc();
    // Written after listen has succeeded, so a host that finds the description can already
    // connect.
    if (HidSimDir_WriteDescription(m_szDir.c_str(), m_szName.c_str(), b.vid, b.pid, b.iface, b.nInterfaces,
                                   b.descriptor) != 0) {
        close(m_nListen);
        m_nListen = -1;
        unlink(sockPath.c_str());
        return -1;
    }
    // Every connection gets each report. Nothing waits here: a connection whose buffer is full
    // misses the report, and MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
    m_cEngine.SetEmitter([this](const uint8_t* p, int n) {
        for (int fd : m_vConns) send(fd, p, static_cast<size_t>(n), MSG_NOSIGNAL | MSG_DONTWAIT);
    });
    // Both callbacks just set a flag, since the engine can call them while Serve is walking the
    // connections; the loop closes them later.
    m_cEngine.SetDisconnector([this]() { m_bGone = true; });
    m_cEngine.SetRestarter([this]() { m_bRestart = true; });
    // Set before the thread starts, as Serve returns at once when it finds the flag false.
    m_bRun = true;
    m_cThread = std::thread(&CSimSocketServer::Serve, this);
    return 0;
}

// Can run twice, from Serve when the device disappears and again from Stop: the second time the
// list is empty, the listener is -1 and the files are already gone.
void CSimSocketServer::CloseAll() {
    for (int fd : m_vConns) close(fd);
    m_vConns.clear();
    m_nConnCount = 0;
    if (m_nListen >= 0) close(m_nListen);
    m_nListen = -1;
    unlink((m_szDir + "/" + m_szName + ".hid").c_str());
    unlink((m_szDir + "/" + m_szName + ".sock").c_str());
}

// The join comes first, because the connections have no lock and belong to Serve while it runs.
void CSimSocketServer::Stop() {
    m_bRun = false;
    if (m_cThread.joinable()) m_cThread.join();
    m_cEngine.SetEmitter(nullptr);
    m_cEngine.SetDisconnector(nullptr);
    CloseAll();
}

void CSimSocketServer::Serve() {
    uint8_t buf[4096];
    while (m_bRun) {
        if (m_bGone) {  // the device disappears: every connection and the files go
            CloseAll();
            m_bRun = false;
            break;
        }
        std::vector<pollfd> fds;
        fds.push_back({m_nListen, POLLIN, 0});
        for (int fd : m_vConns) fds.push_back({fd, POLLIN, 0});
        // The 5 ms limit keeps the engine polled when no host sends, and bounds how long Stop
        // waits for the loop to notice.
        const int r = poll(fds.data(), fds.size(), 5);
        m_cEngine.Poll(Plat_Clock().MonotonicMs());
        if (r <= 0) continue;
        if (fds[0].revents & POLLIN) {
            const int c = accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (c >= 0) m_vConns.push_back(c);
        }
        // Collected first and closed after the loop, so no descriptor is closed while fds still
        // refers to it.
        std::vector<int> dead;
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = recv(fds[i].fd, buf, sizeof(buf), MSG_DONTWAIT);
            if (n > 0) {
                m_cEngine.OnHostReport(buf, static_cast<int>(n), Plat_Clock().MonotonicMs());
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                dead.push_back(fds[i].fd);
            }
            if (m_bGone) break;
        }
        for (int fd : dead) {
            close(fd);
            m_vConns.erase(std::remove(m_vConns.begin(), m_vConns.end(), fd), m_vConns.end());
        }
        if (m_bRestart.exchange(false)) {  // re-enumerated: every open handle is gone, the files stay
            for (int fd : m_vConns) close(fd);
            m_vConns.clear();
        }
        m_nConnCount = static_cast<int>(m_vConns.size());
    }
}

// ---------------------------------------------------------------- scripts

int ParseLiveStrokeLine(const std::string& line, STROKEPOINT& out) {
    // A "#" starts a comment only in the first column.
    if (line.find_first_not_of(" \t\r") == std::string::npos || line[0] == '#') return 1;
    std::istringstream is(line);
    long x = 0, y = 0, d = -1, ms = 0;
    // Live points may lie up to 8192 units outside the screen on each side: 65535 + 8192 = 73727.
    if (!(is >> x >> y >> d) || x < -8192 || x > 73727 || y < -8192 || y > 73727 || (d != 0 && d != 1)) return -1;
    // The failed read has to be cleared, or the test for left-over text below could not read
    // either and "100 200 1 abc" would pass.
    if (!(is >> ms)) {
        ms = 0;
        is.clear();
    }
    std::string rest;
    if (ms < 0 || ms > 60000 || (is >> rest)) return -1;
    out = STROKEPOINT{static_cast<int>(x), static_cast<int>(y), static_cast<int>(d), static_cast<int>(ms)};
    return 0;
}

// Built-in names come before files. "idle" succeeds with an empty list, while a file without
// points fails; on failure vOut is empty.
int LoadScript(const std::string& script, std::vector<STROKEPOINT>& vOut) {
    vOut.clear();
    const int cx = 32768, cy = 32768;
    if (script == "idle") return 0;  // no stroke: heart beats only
    if (MultiTouchScript(script, vOut)) return 0;
    if (script == "tap") {
        vOut.push_back({cx, cy, 1});
        vOut.push_back({cx, cy, 1});
        vOut.push_back({cx, cy, 0, 500});
        return 0;
    }
    if (script == "line") {
        // 51 points from 8000 to 58000; the lift repeats the last one.
        for (int i = 0; i <= 50; ++i) vOut.push_back({8000 + i * 1000, cy, 1});
        vOut.push_back({58000, cy, 0, 500});
        return 0;
    }
    if (script == "circle") {
        // 360 is included, so the last of the 361 points falls on the first, (48768, 32768), and
        // closes the circle.
        for (int i = 0; i <= 360; ++i) {
            const double a = i * 2.0 * M_PI / 360.0;
            vOut.push_back({cx + static_cast<int>(16000 * std::cos(a)), cy + static_cast<int>(16000 * std::sin(a)), 1});
        }
        vOut.push_back({vOut.back().x, vOut.back().y, 0, 500});
        return 0;
    }
    std::ifstream f(script);
    if (!f) return -1;
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream is(line);
        long x = -1, y = -1, d = -1, ms = 0;
        // File scripts must stay on the screen, unlike live lines.
        if (!(is >> x >> y >> d) || x < 0 || x > 65535 || y < 0 || y > 65535 || (d != 0 && d != 1)) {
            vOut.clear();
            return -1;
        }
        // optional fourth column: milliseconds until the next point
        if (!(is >> ms)) ms = 0;
        std::string rest;
        if (ms < 0 || ms > 60000 || (is >> rest)) {
            vOut.clear();
            return -1;
        }
        vOut.push_back({static_cast<int>(x), static_cast<int>(y), static_cast<int>(d), static_cast<int>(ms)});
        if (vOut.size() > 100000) {
            vOut.clear();
            return -1;
        }
    }
    return vOut.empty() ? -1 : 0;
}

}  // namespace boardsim
