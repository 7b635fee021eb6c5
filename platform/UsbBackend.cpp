#include "platform/UsbBackend.h"
#include "platform/TextFiles.h"

#include "platform/Clock.h"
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

namespace {
std::atomic<IPlatUsb*> g_pPlatUsb{nullptr};

// Largest transfer a simulated endpoint carries (bulk frames of later
// families fit as well).
const int kSimMaxTransfer = 4096;

// A hexadecimal number of at most 8 digits not above nMax.
bool ParseHex(const std::string& s, unsigned long nMax, unsigned long* pOut) {
    if (s.empty() || s.size() > 8) return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long v = strtoul(s.c_str(), &end, 16);
    if (errno || !end || *end || v > nMax) return false;
    *pOut = v;
    return true;
}

// A driver name: 1..32 characters of a-z 0-9 '_' '-'.
bool DriverName(const std::string& s) {
    if (s.empty() || s.size() > 32) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
    return true;
}

// One connection to a simulated device's socket.
class CUsbSimHandle : public IPlatUsbHandle {
public:
    CUsbSimHandle(int fd, int epIn, int epOut) : m_nFd(fd), m_nEpIn(epIn), m_nEpOut(epOut) {}
    ~CUsbSimHandle() override { close(m_nFd); }
    CUsbSimHandle(const CUsbSimHandle&) = delete;
    CUsbSimHandle& operator=(const CUsbSimHandle&) = delete;

    int InterruptRead(uint8_t* pBuf, int nLen, int waitMs) override {
        if (!pBuf || nLen < 1 || !m_nEpIn) return -1;
        IPlatClock& clk = Plat_Clock();
        const int64_t start = clk.MonotonicMs();
        uint8_t msg[kSimMaxTransfer + 1];
        for (;;) {
            const ssize_t r = recv(m_nFd, msg, sizeof(msg), MSG_DONTWAIT);
            if (r > 0) {
                // transfers of other endpoints are not this read's
                if (msg[0] != m_nEpIn) continue;
                const int n = std::min(static_cast<int>(r) - 1, nLen);
                if (n > 0) memcpy(pBuf, msg + 1, static_cast<size_t>(n));
                return n;
            }
            if (r == 0) return -1;  // the simulator closed the connection: the device is gone
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
            const int64_t now = clk.MonotonicMs();
            const int64_t left = start + waitMs - now;
            if (left <= 0) return 0;
            pollfd p{m_nFd, POLLIN, 0};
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
        const ssize_t r = send(m_nFd, msg, static_cast<size_t>(nLen) + 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r == nLen + 1) return nLen;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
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
    int m_nEpIn, m_nEpOut;
};
}  // namespace

IPlatUsb& Plat_Usb() {
    IPlatUsb* p = g_pPlatUsb.load(std::memory_order_acquire);
    if (p) return *p;
    static CUsbSystemBackend s_cSystem;
    return s_cSystem;
}

void Plat_SetUsb(IPlatUsb* pUsb) { g_pPlatUsb.store(pUsb, std::memory_order_release); }

int UsbPath_Format(char* szOut, size_t nSize, uint16_t vid, uint16_t pid, const char* szPort) {
    if (!szOut || nSize == 0) return -1;
    szOut[0] = 0;
    if (!szPort || !*szPort || strchr(szPort, '#')) return -1;
    const int n = snprintf(szOut, nSize, "usb#vid_%04x&pid_%04x#%s", vid, pid, szPort);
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
        if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_uid != getuid() && st.st_uid != 0))
            continue;
        std::string text;
        if (!Plat_ReadSmallFile(file, text, 4096)) continue;
        unsigned long vid = 0, pid = 0, iface = 0, cls = 0, in = 0, out = 0;
        if (!ParseHex(Plat_KeyValue(text, "vid"), 0xFFFF, &vid) || !ParseHex(Plat_KeyValue(text, "pid"), 0xFFFF, &pid) ||
            !ParseHex(Plat_KeyValue(text, "interface"), 0xFF, &iface) || !ParseHex(Plat_KeyValue(text, "class"), 0xFF, &cls) ||
            !ParseHex(Plat_KeyValue(text, "intin"), 0xFF, &in) || !ParseHex(Plat_KeyValue(text, "intout"), 0xFF, &out))
            continue;
        // an IN endpoint has bit 7 set, an OUT endpoint has not
        if ((in && !(in & 0x80)) || (out & 0x80)) continue;
        PLATUSBDEVICE u;
        u.vid = static_cast<uint16_t>(vid);
        u.pid = static_cast<uint16_t>(pid);
        u.iface = static_cast<int>(iface);
        u.ifClass = static_cast<int>(cls);
        u.epIntIn = static_cast<int>(in);
        u.epIntOut = static_cast<int>(out);
        u.port = "sim-" + name;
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
    if (szDriver && *szDriver) all += std::string("driver=") + szDriver + "\n";
    const std::string path = std::string(szDir) + "/" + szName + ".usb";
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
    if (!szDir || !*szDir || dev.port.compare(0, 4, "sim-") != 0) return nullptr;
    const std::string name = dev.port.substr(4);
    if (!HidSimDir_ValidName(name.c_str())) return nullptr;
    std::string text;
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

int CUsbSystemBackend::Enumerate(std::vector<PLATUSBDEVICE>& vOut) {
    static CUsbLibBackend s_cLib;
    std::vector<PLATUSBDEVICE> vSim;
    const int rc = s_cLib.Enumerate(vOut);
    UsbSimDir_Enumerate(getenv("TOUCHHUB_SIM_DIR"), vSim);
    vOut.insert(vOut.end(), vSim.begin(), vSim.end());
    std::sort(vOut.begin(), vOut.end(), [](const PLATUSBDEVICE& a, const PLATUSBDEVICE& b) { return a.path < b.path; });
    return rc < 0 && vSim.empty() ? -1 : 0;
}

std::unique_ptr<IPlatUsbHandle> CUsbSystemBackend::Open(const PLATUSBDEVICE& dev, int* pErr, std::string* pDriver) {
    if (dev.path.find("#sim-") != std::string::npos) return UsbSimDir_Open(getenv("TOUCHHUB_SIM_DIR"), dev, pErr, pDriver);
    CUsbLibBackend lib;
    return lib.Open(dev, pErr, pDriver);
}
