#include "platform/SerialPort.h"

#include "platform/ClockPoll.h"
#include "platform/VirtualClock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The time of a port's reads: a virtual clock's when a test installed one, so
// a read's time-out ends at its exact clock time; else the real clock.
int64_t ReadNowMs() {
    if (CVirtualClock* v = Plat_Clock().AsVirtual()) return v->MonotonicMs();
    return NowMs();
}

speed_t SpeedOf(int nBaud) {
    switch (nBaud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return 0;
    }
}

int BaudOf(speed_t s) {
    switch (s) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B921600: return 921600;
    default: return -1;
    }
}

// Waits until fd is readable (or writable) for at most ms; 1 ready, 0 not, -1 error/hang-up.
// onClock: the wait of a port's reader, which runs on a virtual clock when a
// test installed one (platform/ClockPoll.h); else real time (the simulator's
// side of a pty, which is not on the clock).
int WaitFd(int fd, short events, int ms, bool onClock = false) {
    pollfd p{fd, events, 0};
    for (;;) {
        const int r = onClock ? Plat_Poll(&p, 1, std::max(ms, 0)) : poll(&p, 1, std::max(ms, 0));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) return 0;
        if (p.revents & events) return 1;
        return -1;  // POLLHUP / POLLERR without data
    }
}

class CTermiosSerial : public IPlatSerial {
public:
    int Open(const char* szPath, int nBaud, int* pErr) override {
        return OpenLines(szPath, nBaud, PLAT_LINES_DTR_RTS_ON, pErr);
    }

    int OpenLines(const char* szPath, int nBaud, int nLines, int* pErr) override {
        int dummy = 0;
        if (!pErr) pErr = &dummy;
        *pErr = 0;
        const speed_t speed = SpeedOf(nBaud);
        if (!szPath || !*szPath || speed == 0) {
            *pErr = EINVAL;
            return -1;
        }
        const int fd = ::open(szPath, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            *pErr = errno;
            return -1;
        }
        // One user per port: an flock on the open file holds against every
        // other opener that asks for it, root included.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            *pErr = (errno == EWOULDBLOCK) ? EBUSY : errno;
            ::close(fd);
            return -1;
        }
        termios t;
        if (tcgetattr(fd, &t) != 0) {
            *pErr = errno;
            ::close(fd);
            return -1;
        }
        cfmakeraw(&t);
        t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
        t.c_cflag |= CS8 | CLOCAL | CREAD;
        t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
        if (tcsetattr(fd, TCSANOW, &t) != 0) {
            *pErr = errno;
            ::close(fd);
            return -1;
        }
        tcflush(fd, TCIFLUSH);
        // DTR and RTS up where the port has them (the dongle wants DTR down);
        // a pty has none, and that is not a failure: the error number goes
        // back for the caller's log.
        int up = TIOCM_RTS;
        if (nLines != PLAT_LINES_DTR_OFF_RTS_ON) up |= TIOCM_DTR;
        if (ioctl(fd, TIOCMBIS, &up) != 0) *pErr = errno;
        if (nLines == PLAT_LINES_DTR_OFF_RTS_ON) {
            int down = TIOCM_DTR;
            if (ioctl(fd, TIOCMBIC, &down) != 0) *pErr = errno;
        }
        return fd;
    }

    void Close(int h) override {
        if (h >= 0) ::close(h);  // closing drops the flock
    }

    int BytesWaiting(int h) override {
        int n = 0;
        if (h < 0 || ioctl(h, FIONREAD, &n) != 0) return -1;
        return n;
    }

    int Read(int h, unsigned char* pBuf, int n, int nTotalMs, int nIntervalMs) override {
        if (h < 0 || !pBuf || n <= 0) return -1;
        const int64_t start = ReadNowMs();
        int got = 0;
        int64_t lastByte = start;
        for (;;) {
            const ssize_t r = ::read(h, pBuf + got, static_cast<size_t>(n - got));
            if (r > 0) {
                got += static_cast<int>(r);
                lastByte = ReadNowMs();
                if (got >= n) return got;
                continue;
            }
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EIO) return got > 0 ? got : -1;
            // nothing now (EIO: a pty whose other side is closed)
            const bool hungUp = r < 0 && errno == EIO;
            const int64_t now = ReadNowMs();
            int waitMs;
            if (got == 0) {
                waitMs = static_cast<int>(start + nTotalMs - now);
            } else {
                waitMs = static_cast<int>(std::min(lastByte + nIntervalMs, start + nTotalMs) - now);
            }
            if (waitMs <= 0) return got;
            // a port that hung up reports itself readable: no wait would hold
            const int w = hungUp ? -1 : WaitFd(h, POLLIN, waitMs, true);
            if (w < 0) {
                // hang-up: nothing will come; do not spin
                usleep(static_cast<useconds_t>(std::min(waitMs, 10)) * 1000);
            }
        }
    }

    int WaitReadable(int h, int nMs) override {
        if (h < 0) return -1;
        return WaitFd(h, POLLIN, nMs, true);
    }

    int WaitReadableOrWoken(int h, int nWake, int nMs) override {
        if (nWake < 0) return h >= 0 ? WaitFd(h, POLLIN, nMs, true) : 0;
        pollfd p[2] = {{nWake, POLLIN, 0}, {h, POLLIN, 0}};
        for (;;) {
            const int r = Plat_Poll(p, h >= 0 ? 2 : 1, std::max(nMs, 0));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return -1;
            if (r == 0 || (p[0].revents & POLLIN)) return 0;  // time-out, or woken
            if (p[1].revents & POLLIN) return 1;
            return -1;  // the port hung up or failed
        }
    }

    int HungUp(int h) override {
        if (h < 0) return 0;
        pollfd p{h, POLLIN, 0};
        int r;
        do r = poll(&p, 1, 0);
        while (r < 0 && errno == EINTR);
        if (r <= 0 || !(p.revents & (POLLHUP | POLLERR | POLLNVAL))) return 0;
        // a pty whose other side closed reports itself readable too (a read
        // gives EIO): only bytes really waiting keep the port alive
        int n = 0;
        if (ioctl(h, FIONREAD, &n) == 0 && n > 0) return 0;
        return 1;
    }

    int Write(int h, const unsigned char* pBuf, int n, int nTimeoutMs) override {
        if (h < 0 || !pBuf || n < 0) return -1;
        const int64_t deadline = NowMs() + nTimeoutMs;
        int done = 0;
        while (done < n) {
            const ssize_t r = ::write(h, pBuf + done, static_cast<size_t>(n - done));
            if (r > 0) {
                done += static_cast<int>(r);
                continue;
            }
            if (r < 0 && errno == EINTR) continue;
            if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
            const int left = static_cast<int>(deadline - NowMs());
            if (left <= 0 || WaitFd(h, POLLOUT, left) <= 0) return -1;
        }
        return done;
    }
};

CTermiosSerial g_cTermiosSerial;
std::atomic<IPlatSerial*> g_pSerial{&g_cTermiosSerial};

// Kind order, then number: ttyUSB0 < ttyUSB10 < ttyACM0.
bool PortLess(const PLATSERIALPORT& a, const PLATSERIALPORT& b) {
    auto key = [](const std::string& n) {
        const int kind = n.compare(0, 6, "ttyUSB") == 0 ? 0 : 1;
        return std::make_pair(kind, atoi(n.c_str() + 6));
    };
    return key(a.name) < key(b.name);
}

std::string LinkBaseName(const std::string& path) {
    char buf[PATH_MAX];
    const ssize_t r = readlink(path.c_str(), buf, sizeof(buf) - 1);
    if (r <= 0) return std::string();
    buf[r] = 0;
    const char* slash = strrchr(buf, '/');
    return slash ? std::string(slash + 1) : std::string(buf);
}

bool AllDigits(const char* s) {
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

}  // namespace

int Plat_WakeOpen() { return eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

void Plat_WakeSignal(int nWake) {
    if (nWake < 0) return;
    const uint64_t one = 1;
    ssize_t r;
    do r = ::write(nWake, &one, sizeof(one));
    while (r < 0 && errno == EINTR);
}

void Plat_WakeClose(int nWake) {
    if (nWake >= 0) ::close(nWake);
}

IPlatSerial& Plat_Serial() { return *g_pSerial.load(std::memory_order_acquire); }

void Plat_SetSerial(IPlatSerial* p) { g_pSerial.store(p ? p : &g_cTermiosSerial, std::memory_order_release); }

std::vector<PLATSERIALPORT> Plat_ListSerialPorts(const char* szSysRoot) {
    std::vector<PLATSERIALPORT> out;
    const std::string base = std::string(szSysRoot ? szSysRoot : "/sys") + "/class/tty";
    DIR* d = opendir(base.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const char* n = e->d_name;
        if ((strncmp(n, "ttyUSB", 6) != 0 && strncmp(n, "ttyACM", 6) != 0) || !AllDigits(n + 6)) continue;
        if (strlen(n) > 16) continue;
        PLATSERIALPORT p;
        p.name = n;
        // ttyUSB: the usb-serial port device names its chip driver; ttyACM:
        // the interface's driver (cdc_acm). The parent's driver is the fallback.
        p.driver = LinkBaseName(base + "/" + n + "/device/driver");
        if (p.driver.empty()) p.driver = LinkBaseName(base + "/" + n + "/device/../driver");
        out.push_back(p);
    }
    closedir(d);
    std::sort(out.begin(), out.end(), PortLess);
    return out;
}

int Plat_OpenPty(PLATPTY* pPty) {
    if (!pPty) return -1;
    const int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0) return -1;
    char name[128];
    if (grantpt(m) != 0 || unlockpt(m) != 0 || ptsname_r(m, name, sizeof(name)) != 0) {
        ::close(m);
        return -1;
    }
    const int keep = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (keep < 0) {
        ::close(m);
        return -1;
    }
    // The slave starts raw too, so nothing the host writes is echoed or changed
    // before the host sets its own mode.
    termios t;
    if (tcgetattr(keep, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(keep, TCSANOW, &t);
    }
    fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
    pPty->master = m;
    pPty->slaveKeep = keep;
    pPty->slavePath = name;
    return 0;
}

void Plat_ClosePty(PLATPTY* pPty) {
    if (!pPty) return;
    if (pPty->master >= 0) ::close(pPty->master);
    if (pPty->slaveKeep >= 0) {
        // kept (hung up) until the process ends: the number stays taken
        static std::mutex* s_pLock = new std::mutex;
        static std::vector<int>* s_pRetired = new std::vector<int>;
        std::lock_guard<std::mutex> g(*s_pLock);
        s_pRetired->push_back(pPty->slaveKeep);
    }
    pPty->slaveKeep = pPty->master = -1;
}

int Plat_PtyLineSpeed(const PLATPTY& pty) {
    termios t;
    // On Linux the master side reports the termios of its slave.
    if (pty.master < 0 || tcgetattr(pty.master, &t) != 0) return -1;
    return BaudOf(cfgetospeed(&t));
}

int Plat_PtyRead(const PLATPTY& pty, unsigned char* pBuf, int n, int nWaitMs) {
    if (pty.master < 0 || !pBuf || n <= 0) return -1;
    for (;;) {
        const ssize_t r = ::read(pty.master, pBuf, static_cast<size_t>(n));
        if (r > 0) return static_cast<int>(r);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EIO) return -1;
        if (nWaitMs <= 0) return 0;
        const int64_t t0 = NowMs();
        if (WaitFd(pty.master, POLLIN, nWaitMs) <= 0) return 0;
        nWaitMs -= static_cast<int>(NowMs() - t0);
    }
}

int Plat_PtyWrite(const PLATPTY& pty, const unsigned char* pBuf, int n) {
    if (pty.master < 0 || !pBuf || n < 0) return -1;
    int done = 0;
    const int64_t deadline = NowMs() + 1000;
    while (done < n) {
        const ssize_t r = ::write(pty.master, pBuf + done, static_cast<size_t>(n - done));
        if (r > 0) {
            done += static_cast<int>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno != EAGAIN) return done > 0 ? done : -1;
        const int left = static_cast<int>(deadline - NowMs());
        if (left <= 0 || WaitFd(pty.master, POLLOUT, left) <= 0) return done;
    }
    return done;
}

int Plat_PtyPendingToSlave(const PLATPTY& pty) {
    int n = 0;
    if (pty.slaveKeep < 0 || ioctl(pty.slaveKeep, FIONREAD, &n) != 0) return -1;
    return n;
}
