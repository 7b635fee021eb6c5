#pragma once
// Serial ports: open, configure, read and write a tty, and list the ports the
// kernel knows. The device layer (COMDevice) sits on this interface; the
// real implementation uses termios, tests can install another.
//
// A port is opened in raw mode, 8 data bits, no parity, one stop bit, no
// flow control, at the given speed; pending input is flushed right after
// opening; the port is locked exclusively (flock on the descriptor, which
// holds against every other opener, root included), so a second user of the
// same port fails cleanly. DTR and RTS are raised where the port supports
// them (a pty refuses them; that is only logged). The RF dongle's port asks
// for its own modem lines instead: DTR dropped, RTS raised.
#include <string>
#include <vector>

// Modem lines set right after opening.
#define PLAT_LINES_DTR_RTS_ON 0      // both raised (the boards' ports)
#define PLAT_LINES_DTR_OFF_RTS_ON 1  // DTR dropped, RTS raised (the RF dongle)

class IPlatSerial {
public:
    virtual ~IPlatSerial() = default;
    // A handle >= 0, or -1 with *pErr set to the errno value (EBUSY for a
    // port that another user holds, EINVAL for an unsupported speed).
    virtual int Open(const char* szPath, int nBaud, int* pErr) = 0;
    // As Open, with the modem lines of nLines (PLAT_LINES_*). A port that
    // refuses the lines (a pty) still opens; *pErr then holds the refusal's
    // errno for the caller's log. A layer without modem lines opens as Open.
    virtual int OpenLines(const char* szPath, int nBaud, int nLines, int* pErr) {
        (void)nLines;
        return Open(szPath, nBaud, pErr);
    }
    virtual void Close(int h) = 0;
    // Bytes waiting to be read, or -1 when the port cannot say.
    virtual int BytesWaiting(int h) = 0;
    // Reads at most n bytes. Waits at most nTotalMs for the first byte; once
    // bytes came it goes on until n are read or no byte came for nIntervalMs
    // (0 = return what is there at once). Bytes read, 0 for none, -1 for an error.
    virtual int Read(int h, unsigned char* pBuf, int n, int nTotalMs, int nIntervalMs) = 0;
    // Waits at most nMs for bytes to read: 1 bytes wait, 0 none came, -1 the
    // port hung up or failed (the caller then sleeps instead).
    virtual int WaitReadable(int h, int nMs) = 0;
    // As WaitReadable, but also ends (with 0) as soon as the wake descriptor
    // nWake (Plat_WakeOpen) is signalled; h -1 waits for the wake alone.
    virtual int WaitReadableOrWoken(int h, int nWake, int nMs) {
        (void)nWake;
        return h >= 0 ? WaitReadable(h, nMs) : 0;
    }
    // Writes all n bytes, waiting while the port is full, at most nTimeoutMs
    // in all. Bytes written (n on success), -1 for an error.
    virtual int Write(int h, const unsigned char* pBuf, int n, int nTimeoutMs) = 0;
    // 1 when the port hung up for good (an unplugged adapter, a pty whose
    // other side closed) and no byte is left to read, else 0.
    virtual int HungUp(int h) { (void)h; return 0; }
};

// A wake descriptor for a thread that waits on a port: a signal ends its
// wait at once and stays signalled until closed. -1 on failure.
int Plat_WakeOpen();
void Plat_WakeSignal(int nWake);
void Plat_WakeClose(int nWake);

// The serial layer in use (the termios one unless a test installed another).
IPlatSerial& Plat_Serial();
// Installs a serial layer (nullptr restores the real one). The caller keeps ownership.
void Plat_SetSerial(IPlatSerial* p);

// One tty of the kernel as sysfs lists it.
struct PLATSERIALPORT {
    std::string name;    // "ttyUSB0", "ttyACM1"
    std::string driver;  // kernel driver of the port's device ("cp210x", "ch341-uart", "cdc_acm"), empty when unknown
};
// The ttyUSB* and ttyACM* ports under szSysRoot (normally "/sys": the entries
// of class/tty), sorted by kind and number.
std::vector<PLATSERIALPORT> Plat_ListSerialPorts(const char* szSysRoot);

// A pty pair for tests and the simulator: the master descriptor (non-blocking)
// and the slave's path. The slave is kept open by the master side too (so it
// never hangs up between two users). -1 on failure.
// Plat_ClosePty closes the master at once (the slave's users see the hang-up
// and its path goes away) but keeps the slave open until the process ends: the
// kernel hands the number of a pty out again only once nothing holds either
// side, so whoever still tries the old path (a host's read thread, a scan)
// finds nothing there rather than a later, unrelated pty under the same name.
struct PLATPTY {
    int master = -1;
    int slaveKeep = -1;
    std::string slavePath;
};
int Plat_OpenPty(PLATPTY* pPty);
void Plat_ClosePty(PLATPTY* pPty);
// The line speed the opener of the slave set (read from the master side), or -1.
int Plat_PtyLineSpeed(const PLATPTY& pty);
// Raw reads and writes on the master side: bytes moved, 0 for none, -1 for an error.
int Plat_PtyRead(const PLATPTY& pty, unsigned char* pBuf, int n, int nWaitMs);
int Plat_PtyWrite(const PLATPTY& pty, const unsigned char* pBuf, int n);
// Bytes written on the master side that the slave's user has not read yet, or -1.
int Plat_PtyPendingToSlave(const PLATPTY& pty);

// A serial layer whose opens always fail (tests of the failure paths).
class CFailingSerial : public IPlatSerial {
public:
    int Open(const char*, int, int* pErr) override { if (pErr) *pErr = 2; return -1; }
    void Close(int) override {}
    int BytesWaiting(int) override { return -1; }
    int Read(int, unsigned char*, int, int, int) override { return -1; }
    int WaitReadable(int, int) override { return -1; }
    int Write(int, const unsigned char*, int, int) override { return -1; }
};
