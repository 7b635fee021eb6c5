/*
 * Lists and opens HID collections from two sources, hidraw nodes found through sysfs and simulated
 * devices described by files in a folder, and carries reports over the opened descriptors. Both
 * listings parse the report descriptor and turn each interface into devices with path texts. An
 * open lists its source again, finds the exact path, connects to the node or socket and wraps the
 * descriptor in a handle. That handle treats both kinds alike: it polls against a deadline, reads
 * one report at a time and drops those of other collections. The system backend merges the two
 * lists and picks the source of an open by the path text.
 */
#include "platform/HidRaw.h"
#include "platform/TextFiles.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// The steady clock keeps deadlines right when the wall clock is set.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Waits for events on fd until deadline (waitMs 0: just looks). 1 ready, 0 time-out, -1 error.
int WaitFd(int fd, short events, int64_t deadline, short* pRevents) {
    for (;;) {
        // Worked out anew on each turn, so signals that interrupt poll do not lengthen the wait.
        int64_t left = deadline - NowMs();
        if (left < 0) left = 0;
        pollfd p{fd, events, 0};
        const int r = poll(&p, 1, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        *pRevents = p.revents;
        return r;
    }
}

bool ParseHex(const std::string& s, unsigned long nMax, unsigned long* pOut) {
    if (s.empty() || s.size() > 16) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long v = strtoul(s.c_str(), &end, 16);
    // Digits may be followed by a newline or a space, as in text read from sysfs; other trailing
    // characters are refused.
    if (errno || !end || (*end && *end != '\n' && *end != ' ')) return false;
    if (v > nMax) return false;
    *pOut = v;
    return true;
}

std::string ParentDir(const std::string& p) {
    const size_t s = p.rfind('/');
    // "/a/b/c" gives "/a/b"; a path with no slash, or only a leading one, gives "/".
    return s == std::string::npos || s == 0 ? std::string("/") : p.substr(0, s);
}
std::string BaseName(const std::string& p) {
    const size_t s = p.rfind('/');
    return s == std::string::npos ? p : p.substr(s + 1);
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// A port text usable in a path: no '#' and nothing outside printable ASCII.
bool ValidPort(const std::string& s) {
    // With a port of at most 64 characters the longest path text is 98, well within HID_PATH_MAX.
    if (s.empty() || s.size() > 64) return false;
    for (char c : s)
        if (c == '#' || c <= ' ' || c > '~') return false;
    return true;
}

bool ValidHidrawName(const char* sz) {
    if (strncmp(sz, "hidraw", 6) != 0 || !sz[6]) return false;
    for (const char* p = sz + 6; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return strlen(sz) < 16;
}
// As WaitFd for POLLIN, also watching the wake descriptor nWake (-1: none);
// *pWoken tells that the wake was signalled.
int WaitFdOrWake(int fd, int nWake, int64_t deadline, short* pRevents, bool* pWoken) {
    *pWoken = false;
    // Without a wake descriptor, as when eventfd failed, this is a plain wait that cannot be cut
    // short.
    if (nWake < 0) return WaitFd(fd, POLLIN, deadline, pRevents);
    for (;;) {
        int64_t left = deadline - NowMs();
        if (left < 0) left = 0;
        pollfd p[2] = {{nWake, POLLIN, 0}, {fd, POLLIN, 0}};
        const int r = poll(p, 2, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        *pWoken = (p[0].revents & POLLIN) != 0;
        *pRevents = p[1].revents;
        return r;
    }
}

// Declared ahead because both Open methods use it before its body at the end.
std::unique_ptr<IPlatHidHandle> OpenFrom(const std::vector<PLATHIDDEVICE>& vDevs, const char* szPath,
                                         int* pErr, const std::function<int(const std::string&)>& fnOpen);
}  // namespace

// ---------------------------------------------------------------- fd handle

CHidFdHandle::CHidFdHandle(int fd, const HIDCOLLECTIONINFO& col)
    : m_nFd(fd), m_nWake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_stCol(col), m_aRaw{} {}

// The handle owns both descriptors; either may be -1.
CHidFdHandle::~CHidFdHandle() {
    if (m_nFd >= 0) close(m_nFd);
    if (m_nWake >= 0) close(m_nWake);
}

// The eventfd counter stays set until a Read drains it, which is why a wake sent while nobody
// waits ends the next Read. Several wakes before that Read count as one.
void CHidFdHandle::Wake() {
    if (m_nWake < 0) return;
    const uint64_t one = 1;
    ssize_t r;
    do r = ::write(m_nWake, &one, sizeof(one));
    while (r < 0 && errno == EINTR);
}

int CHidFdHandle::Read(uint8_t* pBuf, int nLen, int waitMs) {
    if (!pBuf || nLen < 1 || m_nFd < 0) return -1;
    // One deadline covers the whole loop, so a stream of reports for other collections cannot hold
    // the caller beyond waitMs.
    const int64_t deadline = NowMs() + (waitMs > 0 ? waitMs : 0);
    for (;;) {
        short rev = 0;
        bool bWoken = false;
        const int w = WaitFdOrWake(m_nFd, m_nWake, deadline, &rev, &bWoken);
        if (w < 0) return -1;
        // The wake goes before data: a report that is ready at the same moment stays queued for
        // the next Read. A single read resets the counter to 0.
        if (bWoken) {
            uint64_t v = 0;
            while (::read(m_nWake, &v, sizeof(v)) < 0 && errno == EINTR) {
            }
            return 0;
        }
        if (w == 0) return 0;
        // Data is tested rather than hang-up, so reports still queued when the peer leaves are
        // delivered before the error.
        if (!(rev & POLLIN)) return -1;  // hang-up or error without data: the device is gone
        // hidraw and the sequenced-packet socket both return one whole report per read, so no
        // reassembly is needed.
        const ssize_t n = read(m_nFd, m_aRaw.data(), m_aRaw.size());
        if (n < 0) {
            // Readiness can be gone by the time of the read; go back and wait for what is left of
            // the deadline.
            if (errno == EAGAIN || errno == EINTR) continue;
            return -1;
        }
        if (n == 0) return -1;  // the peer closed
        const int r = HidReport_Deliver(m_stCol, m_aRaw.data(), static_cast<int>(n), pBuf, nLen);
        if (r >= 0) return r;
        // a report of another collection of the interface: not ours, look again
    }
}

int CHidFdHandle::Write(const uint8_t* pBuf, int nLen, int waitMs) {
    if (!pBuf || nLen < 1 || m_nFd < 0) return -1;
    const int64_t deadline = NowMs() + (waitMs > 0 ? waitMs : 0);
    for (;;) {
        // Tries the socket call first, where MSG_NOSIGNAL turns a closed peer into an error
        // instead of SIGPIPE. A hidraw node is no socket and answers ENOTSOCK, which leads to the
        // plain write.
        ssize_t n = send(m_nFd, pBuf, static_cast<size_t>(nLen), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == ENOTSOCK) n = write(m_nFd, pBuf, static_cast<size_t>(nLen));
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        short rev = 0;
        // Reached only after a write that would block, so even waitMs 0 makes one real attempt.
        const int w = WaitFd(m_nFd, POLLOUT, deadline, &rev);
        if (w < 0) return -1;
        if (w == 0) return 0;
        if (!(rev & POLLOUT)) return -1;
    }
}

// ---------------------------------------------------------------- hidraw

CHidRawBackend::CHidRawBackend(const char* szSysRoot, const char* szDevRoot)
    : m_szSysRoot(szSysRoot ? szSysRoot : "/sys"), m_szDevRoot(szDevRoot ? szDevRoot : "/dev") {}

int CHidRawBackend::OpenNode(const std::string& node) {
    return open(node.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

// Each hidraw entry is resolved to its HID device folder, where the ids and the report descriptor
// are read. An entry that cannot be read or parsed is skipped, so one bad device does not hide the
// rest.
int CHidRawBackend::Enumerate(std::vector<PLATHIDDEVICE>& vOut) {
    vOut.clear();
    const std::string classDir = m_szSysRoot + "/class/hidraw";
    DIR* d = opendir(classDir.c_str());
    if (!d) return 0;  // no hidraw class at all: a machine without HID devices
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        if (ValidHidrawName(e->d_name)) names.emplace_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string devLink = classDir + "/" + name + "/device";
        char real[PATH_MAX];
        // The class entry is a symlink, and the parent folders below are found by cutting the
        // text, which works only on the resolved path.
        if (!realpath(devLink.c_str(), real)) continue;
        const std::string hidDir = real;
        std::string uevent, desc;
        if (!Plat_ReadSmallFile(hidDir + "/uevent", uevent, 8192)) continue;
        if (!Plat_ReadSmallFile(hidDir + "/report_descriptor", desc, HID_MAX_DESCRIPTOR_SIZE)) continue;
        // HID_ID=0003:00002757:00000101
        const std::string id = Plat_KeyValue(uevent, "HID_ID");
        unsigned long bus = 0, vid = 0, pid = 0;
        // The length is tested before the colons at index 4 and 13 are touched. Vendor and product
        // have eight digits but must fit 16 bits: "00002757" gives 0x2757.
        if (id.size() < 19 || id[4] != ':' || id[13] != ':' || !ParseHex(id.substr(0, 4), 0xFFFF, &bus) ||
            !ParseHex(id.substr(5, 8), 0xFFFF, &vid) || !ParseHex(id.substr(14, 8), 0xFFFF, &pid))
            continue;
        std::vector<HIDCOLLECTIONINFO> cols;
        if (HidDesc_Parse(reinterpret_cast<const uint8_t*>(desc.data()), desc.size(), cols) != 0) continue;
        int iface = -1;
        bool bComposite = false;
        std::string port = name;  // not on USB: the node name keeps the text unique
        // Bus 3 is USB. There the HID folder lies inside the interface folder, and that inside the
        // device folder, whose name, such as "1-2.3", is the port.
        if (bus == 3) {
            const std::string ifDir = ParentDir(hidDir);
            const std::string usbDir = ParentDir(ifDir);
            std::string s;
            unsigned long v = 0;
            if (Plat_ReadSmallFile(ifDir + "/bInterfaceNumber", s, 64) && ParseHex(Trim(s), 0xFF, &v))
                iface = static_cast<int>(v);
            if (Plat_ReadSmallFile(usbDir + "/bNumInterfaces", s, 64)) {
                const int n = atoi(Trim(s).c_str());
                bComposite = n > 1;
            }
            if (ValidPort(BaseName(usbDir))) port = BaseName(usbDir);
        }
        HidPath_AddInterface(vOut, static_cast<uint16_t>(vid), static_cast<uint16_t>(pid), iface,
                             bComposite && iface >= 0, port, m_szDevRoot + "/" + name, cols);
    }
    // Listing by node name does not give path order, which callers are promised.
    std::sort(vOut.begin(), vOut.end(),
              [](const PLATHIDDEVICE& a, const PLATHIDDEVICE& b) { return a.path < b.path; });
    return 0;
}

std::unique_ptr<IPlatHidHandle> CHidRawBackend::Open(const char* szPath, int* pErr) {
    std::vector<PLATHIDDEVICE> v;
    // Listed afresh because a re-plugged device may come back under another hidraw number while
    // its path text stays the same.
    Enumerate(v);
    return OpenFrom(v, szPath, pErr, [this](const std::string& node) { return OpenNode(node); });
}

// ---------------------------------------------------------------- simulator folder

bool HidSimDir_ValidName(const char* szName) {
    if (!szName) return false;
    const size_t n = strlen(szName);
    if (n < 1 || n > 64) return false;
    for (size_t i = 0; i < n; ++i) {
        const char c = szName[i];
        // Excludes '/', '.' and '#', so the name can neither leave the folder nor break up the
        // path text it becomes part of.
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    }
    return true;
}

// An unset or absent folder counts as no simulated devices, not as a failure. Description and
// socket share a base name: "board1.hid" goes with "board1.sock" and port "sim-board1".
int HidSimDir_Enumerate(const char* szDir, std::vector<PLATHIDDEVICE>& vOut) {
    vOut.clear();
    if (!szDir || !*szDir) return 0;
    DIR* d = opendir(szDir);
    if (!d) return 0;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        const std::string f = e->d_name;
        // A file named just ".hid" has no base name and is passed over.
        if (f.size() > 4 && f.compare(f.size() - 4, 4, ".hid") == 0) {
            const std::string name = f.substr(0, f.size() - 4);
            if (HidSimDir_ValidName(name.c_str())) names.push_back(name);
        }
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // a description planted by another user in a shared folder is ignored
        const std::string file = std::string(szDir) + "/" + name + ".hid";
        struct stat st {};
        // lstat does not follow symlinks, so a link fails the regular-file test whatever it points
        // to.
        if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_uid != getuid() && st.st_uid != 0))
            continue;
        std::string text;
        if (!Plat_ReadSmallFile(file, text, 16384)) continue;
        unsigned long vid = 0, pid = 0;
        if (!ParseHex(Plat_KeyValue(text, "vid"), 0xFFFF, &vid) || !ParseHex(Plat_KeyValue(text, "pid"), 0xFFFF, &pid)) continue;
        const int iface = atoi(Plat_KeyValue(text, "interface").c_str());
        const int nIf = atoi(Plat_KeyValue(text, "interfaces").c_str());
        const std::string hex = Plat_KeyValue(text, "descriptor");
        // Two hex digits make a byte, so an odd count is refused. A descriptor of 4096 bytes takes
        // 8192 digits, which fits the 16384 limit on the file.
        if (hex.size() % 2 != 0 || hex.size() / 2 > HID_MAX_DESCRIPTOR_SIZE) continue;
        std::vector<uint8_t> desc;
        bool bOk = true;
        for (size_t i = 0; i < hex.size() && bOk; i += 2) {
            unsigned long b = 0;
            bOk = ParseHex(hex.substr(i, 2), 0xFF, &b);
            desc.push_back(static_cast<uint8_t>(b));
        }
        std::vector<HIDCOLLECTIONINFO> cols;
        if (!bOk || HidDesc_Parse(desc.data(), desc.size(), cols) != 0) continue;
        HidPath_AddInterface(vOut, static_cast<uint16_t>(vid), static_cast<uint16_t>(pid), iface,
                             nIf > 1 && iface >= 0 && iface <= 0xFF, "sim-" + name,
                             std::string(szDir) + "/" + name + ".sock", cols);
    }
    return 0;
}

// Returns a non-blocking descriptor that the caller must close, or -1 with errno set, which
// OpenFrom passes on to its caller.
int HidSimDir_Connect(const std::string& sockPath) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // Equal length is refused too, since the copy below includes the terminating zero.
    if (sockPath.size() >= sizeof(a.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(a.sun_path, sockPath.c_str(), sockPath.size() + 1);
    // Sequenced packets keep message boundaries, so one send arrives as one report, just as on
    // hidraw.
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        // close may change errno, so the reason for the failed connect is kept across it.
        const int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    // only a simulator run by this user (or root) may pose as a board
    ucred cred{};
    socklen_t n = sizeof(cred);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &n) != 0 || (cred.uid != getuid() && cred.uid != 0)) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

int HidSimDir_WriteDescription(const char* szDir, const char* szName, uint16_t vid, uint16_t pid,
                               int iface, int nInterfaces, const std::vector<uint8_t>& descriptor) {
    if (!szDir || !HidSimDir_ValidName(szName) || descriptor.size() > HID_MAX_DESCRIPTOR_SIZE) return -1;
    std::string text;
    char line[64];
    snprintf(line, sizeof(line), "vid=%04x\npid=%04x\ninterface=%d\ninterfaces=%d\ndescriptor=", vid, pid, iface,
             nInterfaces);
    text = line;
    for (uint8_t b : descriptor) {
        snprintf(line, sizeof(line), "%02x", b);
        text += line;
    }
    text += "\n";
    const std::string path = std::string(szDir) + "/" + szName + ".hid";
    // Written under another name and renamed, so a listing in progress sees the old description or
    // the new one, never half. The ".tmp" ending keeps the unfinished file out of the listing.
    const std::string tmp = path + ".tmp";
    FILE* f = fopen(tmp.c_str(), "we");
    if (!f) return -1;
    const bool bOk = fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose stands first so that the file is closed in every case and errors from its final flush
    // are noticed before the rename.
    if (fclose(f) != 0 || !bOk || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------- system backend

int CHidSystemBackend::Enumerate(std::vector<PLATHIDDEVICE>& vOut) {
    // Has to run first, as it clears vOut. The simulated devices go to a list of their own because
    // that listing clears its output as well.
    m_cRaw.Enumerate(vOut);
    std::vector<PLATHIDDEVICE> vSim;
    HidSimDir_Enumerate(getenv("TOUCHHUB_SIM_DIR"), vSim);
    vOut.insert(vOut.end(), vSim.begin(), vSim.end());
    // Two sorted lists joined end to end are not sorted as a whole.
    std::sort(vOut.begin(), vOut.end(),
              [](const PLATHIDDEVICE& a, const PLATHIDDEVICE& b) { return a.path < b.path; });
    return 0;
}

std::unique_ptr<IPlatHidHandle> CHidSystemBackend::Open(const char* szPath, int* pErr) {
    // The port text follows the second '#', so this marks a simulated device and spares the open a
    // scan of sysfs.
    if (szPath && strstr(szPath, "#sim-")) {
        std::vector<PLATHIDDEVICE> v;
        HidSimDir_Enumerate(getenv("TOUCHHUB_SIM_DIR"), v);
        return OpenFrom(v, szPath, pErr, [](const std::string& node) { return HidSimDir_Connect(node); });
    }
    return m_cRaw.Open(szPath, pErr);
}

namespace {
std::unique_ptr<IPlatHidHandle> OpenFrom(const std::vector<PLATHIDDEVICE>& vDevs, const char* szPath,
                                         int* pErr, const std::function<int(const std::string&)>& fnOpen) {
    // Set in advance to cover both a null path and a path that no device has.
    if (pErr) *pErr = ENOENT;
    if (!szPath) return nullptr;
    for (const PLATHIDDEVICE& d : vDevs) {
        if (d.path != szPath) continue;
        const int fd = fnOpen(d.node);
        if (fd < 0) {
            // fnOpen must leave errno as its failing call set it; nothing may come in between.
            if (pErr) *pErr = errno;
            return nullptr;
        }
        const int fl = fcntl(fd, F_GETFL);
        // Read and Write keep their deadlines only if the descriptor never blocks, so the flag is
        // set whichever opener was used.
        if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
        if (pErr) *pErr = 0;
        // From here on the handle owns the descriptor and closes it.
        return std::make_unique<CHidFdHandle>(fd, d.col);
    }
    return nullptr;
}
}  // namespace
