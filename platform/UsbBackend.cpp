/*
 * Finds and opens USB interfaces, those CUsbLibBackend lists and simulated ones kept as pairs of
 * files in the folder TOUCHHUB_SIM_DIR names. A simulated device is a .usb text of KEY=value
 * lines, written by UsbSimDir_WriteDescription and read by the enumeration, next to a .sock socket
 * that carries its transfers. Callers get the backend from Plat_Usb, enumerate, and hand a device
 * entry back to Open or OpenBulk, which tell the two kinds apart by its path or node. A simulated
 * open yields a CUsbSimHandle, whose messages are one endpoint byte followed by the transfer.
 */
#include "platform/UsbBackend.h"
#include "platform/TextFiles.h"

#include "platform/Clock.h"
#include "platform/VirtualClock.h"
#include "platform/HidRaw.h"
#include "platform/UsbLib.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
std::atomic<IPlatUsb*> g_pPlatUsb{nullptr};

// Largest transfer a simulated interrupt endpoint carries, and a simulated
// bulk endpoint (a whole raw-data frame).
const int kSimMaxTransfer = 4096;
const int kSimMaxBulk = 64000;

// A hexadecimal number of at most 8 digits not above nMax.
bool ParseHex(const std::string& s, unsigned long nMax, unsigned long* pOut) {
    if (s.empty() || s.size() > 8) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long v = strtoul(s.c_str(), &end, 16);
    // *end refuses text after the digits, so "12x" fails. *pOut is written on success only.
    if (errno || !end || *end || v > nMax) return false;
    *pOut = v;
    return true;
}

// A driver name: 1..32 characters of a-z 0-9 '_' '-'.
bool DriverName(const std::string& s) {
    if (s.empty() || s.size() > 32) return false;
    // No line break or '=' gets through, so a driver name cannot add a line of its own to the
    // description UsbSimDir_WriteDescription builds.
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
    return true;
}

// The simulated device's file name (from its socket node inside szDir), or empty.
std::string SimName(const char* szDir, const PLATUSBDEVICE& dev) {
    if (!szDir || !*szDir) return std::string();
    const std::string dir = std::string(szDir) + "/";
    // The node must be folder, name and .sock: in /run/sim the node /run/sim/pad.sock gives "pad",
    // while an empty name or another folder gives nothing.
    if (dev.node.size() <= dir.size() + 5 || dev.node.compare(0, dir.size(), dir) != 0 ||
        dev.node.compare(dev.node.size() - 5, 5, ".sock") != 0)
        return std::string();
    const std::string name = dev.node.substr(dir.size(), dev.node.size() - dir.size() - 5);
    return HidSimDir_ValidName(name.c_str()) ? name : std::string();
}

// One connection to a simulated device's socket.
class CUsbSimHandle : public IPlatUsbHandle {
public:
    // Takes over fd and closes it in the destructor. An endpoint of 0 is one this handle lacks,
    // and its calls fail with -1. The buffer holds the largest transfer plus the endpoint byte:
    // 4097 bytes, or 64001 with a bulk endpoint.
    CUsbSimHandle(int fd, int epIn, int epOut, int epBulkIn = 0)
        : m_nFd(fd), m_nEpIn(epIn), m_nEpOut(epOut), m_nEpBulkIn(epBulkIn),
          m_vMsg(static_cast<size_t>(epBulkIn ? kSimMaxBulk : kSimMaxTransfer) + 1) {}
    ~CUsbSimHandle() override { close(m_nFd); }
    CUsbSimHandle(const CUsbSimHandle&) = delete;
    CUsbSimHandle& operator=(const CUsbSimHandle&) = delete;

    int InterruptRead(uint8_t* pBuf, int nLen, int waitMs) override {
        if (!pBuf || nLen < 1 || !m_nEpIn) return -1;
        return ReadEndpoint(m_nEpIn, pBuf, nLen, waitMs);
    }

    int BulkRead(uint8_t* pBuf, int nLen, int waitMs) override {
        if (!pBuf || nLen < 1 || !m_nEpBulkIn) return -1;
        return ReadEndpoint(m_nEpBulkIn, pBuf, nLen, waitMs);
    }

    // One transfer of endpoint ep (transfers of other endpoints are skipped).
    int ReadEndpoint(int ep, uint8_t* pBuf, int nLen, int waitMs) {
        IPlatClock& clk = Plat_Clock();
        const int64_t start = clk.MonotonicMs();
        std::vector<uint8_t>& msg = m_vMsg;
        for (;;) {
            // Reading comes before the time check, so even waitMs 0 gets a transfer that already
            // waits.
            const ssize_t r = recv(m_nFd, msg.data(), msg.size(), MSG_DONTWAIT);
            if (r > 0) {
                if (msg[0] != ep) continue;
                // One byte of r is the endpoint: a message of 65 bytes holds 64 of data. What
                // exceeds nLen is dropped with the message, and a bare endpoint byte returns 0, as
                // a timeout does.
                const int n = std::min(static_cast<int>(r) - 1, nLen);
                if (n > 0) memcpy(pBuf, msg.data() + 1, static_cast<size_t>(n));
                return n;
            }
            if (r == 0) return -1;  // the simulator closed the connection: the device is gone
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
            const int64_t now = clk.MonotonicMs();
            const int64_t left = start + waitMs - now;
            if (left <= 0) return 0;
            if (CVirtualClock* v = clk.AsVirtual()) {
                // an in-process simulator sends on the same clock and says so
                // (Plat_ClockNotify) after each transfer
                std::mutex m;
                std::condition_variable cv;
                std::unique_lock<std::mutex> lk(m);
                // A poll with a timeout would spend real time, not virtual time, so the clock does
                // the waiting and poll just peeks. Whether data came or time ran out, the next
                // round's recv and time check decide.
                v->WaitUntil(lk, cv, start + waitMs, [this] {
                    pollfd q{m_nFd, POLLIN, 0};
                    return poll(&q, 1, 0) == 1;
                });
                continue;
            }
            pollfd p{m_nFd, POLLIN, 0};
            // The cap keeps the value within int; a wait of 90000 ms simply takes a second round
            // for the remaining 30000.
            const int pr = poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 60000)));
            if (pr < 0 && errno != EINTR) return -1;
            if (pr == 0) {
                // a clock that stood still while we waited (a test's fake clock)
                // is moved by the time waited
                if (clk.MonotonicMs() == now) clk.SleepMs(static_cast<int>(left));
            }
        }
    }

    int InterruptWrite(const uint8_t* pBuf, int nLen, int waitMs) override {
        if (!pBuf || nLen < 1 || nLen > kSimMaxTransfer || !m_nEpOut) return -1;
        uint8_t msg[kSimMaxTransfer + 1];
        msg[0] = static_cast<uint8_t>(m_nEpOut);
        memcpy(msg + 1, pBuf, static_cast<size_t>(nLen));
        // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that
        // would end the process.
        const ssize_t r = send(m_nFd, msg, static_cast<size_t>(nLen) + 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r == nLen + 1) return nLen;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A full socket gets one wait and one more try; 0 then tells the caller that the
            // transfer was not sent, while other errors of the first send give -1.
            pollfd p{m_nFd, POLLOUT, 0};
            if (poll(&p, 1, waitMs > 0 ? waitMs : 0) == 1 && (p.revents & POLLOUT)) {
                const ssize_t r2 = send(m_nFd, msg, static_cast<size_t>(nLen) + 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (r2 == nLen + 1) return nLen;
            }
            return 0;
        }
        return -1;
    }

private:
    int m_nFd;
    int m_nEpIn, m_nEpOut, m_nEpBulkIn;
    std::vector<uint8_t> m_vMsg;  // one message (endpoint + transfer), larger ones are cut
};
}  // namespace

IPlatUsb& Plat_Usb() {
    IPlatUsb* p = g_pPlatUsb.load(std::memory_order_acquire);
    if (p) return *p;
    // Never destroyed: a scan thread still enumerating while the program's
    // statics go must not call into a destroyed backend.
    static IPlatUsb* const s_pSystem = new CUsbSystemBackend;
    return *s_pSystem;
}

// The pointer is only borrowed, so the object must outlive its use here; nullptr brings the system
// backend back.
void Plat_SetUsb(IPlatUsb* pUsb) { g_pPlatUsb.store(pUsb, std::memory_order_release); }

int UsbPath_Format(char* szOut, size_t nSize, uint16_t vid, uint16_t pid, const char* szPort) {
    if (!szOut || nSize == 0) return -1;
    szOut[0] = 0;
    // '#' separates the parts of the path, so it may not occur in the port. For vid 0x1234, pid
    // 0xab and port sim-pad the path is usb#vid_1234&pid_00ab#sim-pad.
    if (!szPort || !*szPort || strchr(szPort, '#')) return -1;
    const int n = snprintf(szOut, nSize, "usb#vid_%04x&pid_%04x#%s", vid, pid, szPort);
    // A cut path could match another device, so one that does not fit is emptied and refused.
    if (n < 0 || static_cast<size_t>(n) >= nSize) {
        szOut[0] = 0;
        return -1;
    }
    return 0;
}

int UsbSimDir_Enumerate(const char* szDir, std::vector<PLATUSBDEVICE>& vOut) {
    vOut.clear();
    if (!szDir || !*szDir) return 0;
    DIR* d = opendir(szDir);
    if (!d) return 0;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        const std::string f = e->d_name;
        // The .usb.tmp files UsbSimDir_WriteDescription is still filling do not end in .usb and
        // stay out.
        if (f.size() > 4 && f.compare(f.size() - 4, 4, ".usb") == 0) {
            const std::string name = f.substr(0, f.size() - 4);
            if (HidSimDir_ValidName(name.c_str())) names.push_back(name);
        }
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // a description planted by another user in a shared folder is ignored
        const std::string file = std::string(szDir) + "/" + name + ".usb";
        struct stat st {};
        // lstat does not follow links, so a symbolic link fails S_ISREG whatever it points to.
        if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_uid != getuid() && st.st_uid != 0))
            continue;
        std::string text;
        if (!Plat_ReadSmallFile(file, text, 4096)) continue;
        unsigned long vid = 0, pid = 0, iface = 0, cls = 0, in = 0, out = 0;
        // All six keys are required, since a missing one reads as empty and ParseHex refuses that;
        // an endpoint the device lacks is written as 00.
        if (!ParseHex(Plat_KeyValue(text, "vid"), 0xFFFF, &vid) || !ParseHex(Plat_KeyValue(text, "pid"), 0xFFFF, &pid) ||
            !ParseHex(Plat_KeyValue(text, "interface"), 0xFF, &iface) || !ParseHex(Plat_KeyValue(text, "class"), 0xFF, &cls) ||
            !ParseHex(Plat_KeyValue(text, "intin"), 0xFF, &in) || !ParseHex(Plat_KeyValue(text, "intout"), 0xFF, &out))
            continue;
        // an IN endpoint has bit 7 set, an OUT endpoint has not
        if ((in && !(in & 0x80)) || (out & 0x80)) continue;
        // an optional bulk interface: both keys or none
        unsigned long bulkIf = 0, bulkIn = 0;
        const std::string sBulkIf = Plat_KeyValue(text, "bulkif"), sBulkIn = Plat_KeyValue(text, "bulkin");
        const bool bBulk = !sBulkIf.empty() || !sBulkIn.empty();
        // A lone key leaves the other empty, which ParseHex refuses, so the whole device is
        // skipped.
        if (bBulk && (!ParseHex(sBulkIf, 0xFF, &bulkIf) || !ParseHex(sBulkIn, 0xFF, &bulkIn) || !(bulkIn & 0x80)))
            continue;
        PLATUSBDEVICE u;
        u.vid = static_cast<uint16_t>(vid);
        u.pid = static_cast<uint16_t>(pid);
        u.iface = static_cast<int>(iface);
        u.ifClass = static_cast<int>(cls);
        u.epIntIn = static_cast<int>(in);
        u.epIntOut = static_cast<int>(out);
        if (bBulk) {
            u.bulkIface = static_cast<int>(bulkIf);
            u.epBulkIn = static_cast<int>(bulkIn);
        }
        // a further interface of another simulated device names that device's port
        u.port = "sim-" + name;
        const std::string port = Plat_KeyValue(text, "port");
        // The sim- prefix is required because CUsbSystemBackend::Open knows simulated devices by
        // it. The node still uses this description's own name, so the interface keeps its own
        // socket.
        if (port.compare(0, 4, "sim-") == 0 && HidSimDir_ValidName(port.c_str() + 4)) u.port = port;
        u.node = std::string(szDir) + "/" + name + ".sock";
        char szPath[160];
        if (UsbPath_Format(szPath, sizeof(szPath), u.vid, u.pid, u.port.c_str()) != 0) continue;
        u.path = szPath;
        vOut.push_back(u);
    }
    return 0;
}

int UsbSimDir_WriteDescription(const char* szDir, const char* szName, const PLATUSBDEVICE& dev,
                               const char* szDriver) {
    if (!szDir || !HidSimDir_ValidName(szName)) return -1;
    if (szDriver && *szDriver && !DriverName(szDriver)) return -1;
    char text[256];
    int n = snprintf(text, sizeof(text), "vid=%04x\npid=%04x\ninterface=%02x\nclass=%02x\nintin=%02x\nintout=%02x\nport=sim-%s\n",
                     dev.vid, dev.pid, dev.iface & 0xFF, dev.ifClass & 0xFF, dev.epIntIn & 0xFF, dev.epIntOut & 0xFF,
                     szName);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(text)) return -1;
    std::string all(text);
    if (dev.port.compare(0, 4, "sim-") == 0 && HidSimDir_ValidName(dev.port.c_str() + 4)) {
        // another simulated device's port (a further interface of it)
        all = all.substr(0, all.find("port="));
        all += "port=" + dev.port + "\n";
    }
    if (dev.bulkIface >= 0 && (dev.epBulkIn & 0x80)) {
        snprintf(text, sizeof(text), "bulkif=%02x\nbulkin=%02x\n", dev.bulkIface & 0xFF, dev.epBulkIn & 0xFF);
        all += text;
    }
    if (szDriver && *szDriver) all += std::string("driver=") + szDriver + "\n";
    const std::string path = std::string(szDir) + "/" + szName + ".usb";
    // Written aside and renamed over the old file, so a reader finds either the old text or the
    // whole new one.
    const std::string tmp = path + ".tmp";
    FILE* f = fopen(tmp.c_str(), "we");
    if (!f) return -1;
    const bool bOk = fwrite(all.data(), 1, all.size(), f) == all.size();
    if (fclose(f) != 0 || !bOk || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

std::unique_ptr<IPlatUsbHandle> UsbSimDir_Open(const char* szDir, const PLATUSBDEVICE& dev, int* pErr,
                                               std::string* pDriver) {
    if (pErr) *pErr = ENOENT;
    const std::string name = SimName(szDir, dev);
    if (name.empty()) return nullptr;
    std::string text;
    // Read again rather than taken from dev, so a driver line added since the enumeration counts.
    if (!Plat_ReadSmallFile(std::string(szDir) + "/" + name + ".usb", text, 4096)) return nullptr;
    const std::string driver = Plat_KeyValue(text, "driver");
    if (!driver.empty()) {
        // a driver holds the interface: left to it
        if (pDriver) *pDriver = DriverName(driver) ? driver : std::string("?");
        if (pErr) *pErr = EBUSY;
        return nullptr;
    }
    const int fd = HidSimDir_Connect(std::string(szDir) + "/" + name + ".sock");
    if (fd < 0) {
        if (pErr) *pErr = errno;
        return nullptr;
    }
    if (pErr) *pErr = 0;
    return std::make_unique<CUsbSimHandle>(fd, dev.epIntIn, dev.epIntOut);
}

std::unique_ptr<IPlatUsbHandle> UsbSimDir_OpenBulk(const char* szDir, const PLATUSBDEVICE& dev, int* pStep, int* pErr) {
    // pStep names the step that failed: USB_STEP_OPEN until the socket is connected,
    // USB_STEP_CLAIM for a device without a bulk interface, 0 on success. A driver line is not
    // looked at here.
    if (pStep) *pStep = USB_STEP_OPEN;
    if (pErr) *pErr = ENOENT;
    const std::string name = SimName(szDir, dev);
    if (name.empty()) return nullptr;
    if (dev.bulkIface < 0 || !(dev.epBulkIn & 0x80)) {
        // no bulk interface to claim
        if (pStep) *pStep = USB_STEP_CLAIM;
        if (pErr) *pErr = EINVAL;
        return nullptr;
    }
    const int fd = HidSimDir_Connect(std::string(szDir) + "/" + name + ".sock");
    if (fd < 0) {
        if (pErr) *pErr = errno;
        return nullptr;
    }
    if (pStep) *pStep = 0;
    if (pErr) *pErr = 0;
    return std::make_unique<CUsbSimHandle>(fd, 0, 0, dev.epBulkIn);
}

std::unique_ptr<IPlatUsbHandle> CUsbSystemBackend::OpenBulk(const PLATUSBDEVICE& dev, int* pStep, int* pErr) {
    // The node decides here, while Open goes by the path; for a simulated device
    // UsbSimDir_Enumerate sets both.
    if (dev.node.size() > 5 && dev.node.compare(dev.node.size() - 5, 5, ".sock") == 0)
        return UsbSimDir_OpenBulk(getenv("TOUCHHUB_SIM_DIR"), dev, pStep, pErr);
    CUsbLibBackend lib;
    return lib.OpenBulk(dev, pStep, pErr);
}

int CUsbSystemBackend::Enumerate(std::vector<PLATUSBDEVICE>& vOut) {
    static CUsbLibBackend* const s_pLib = new CUsbLibBackend;  // never destroyed, as above
    // UsbSimDir_Enumerate clears the vector it fills, so the simulated devices need one of their
    // own.
    std::vector<PLATUSBDEVICE> vSim;
    const int rc = s_pLib->Enumerate(vOut);
    UsbSimDir_Enumerate(getenv("TOUCHHUB_SIM_DIR"), vSim);
    vOut.insert(vOut.end(), vSim.begin(), vSim.end());
    std::sort(vOut.begin(), vOut.end(), [](const PLATUSBDEVICE& a, const PLATUSBDEVICE& b) { return a.path < b.path; });
    // A failed library scan is reported only when no simulated device turned up either; with one
    // found the result is 0.
    return rc < 0 && vSim.empty() ? -1 : 0;
}

std::unique_ptr<IPlatUsbHandle> CUsbSystemBackend::Open(const PLATUSBDEVICE& dev, int* pErr, std::string* pDriver) {
    // Matches because UsbPath_Format puts the port right after a '#'.
    if (dev.path.find("#sim-") != std::string::npos) return UsbSimDir_Open(getenv("TOUCHHUB_SIM_DIR"), dev, pErr, pDriver);
    CUsbLibBackend lib;
    return lib.Open(dev, pErr, pDriver);
}
