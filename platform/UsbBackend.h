#pragma once
// The USB backend: USB devices reached by transfers on their endpoints (the
// interrupt transfers of the IR frames served by the system's interrupt
// library; bulk transfers join this backend later). One entry per device: its
// first interface, with the endpoints that interface offers.
//
// Implementations: libusb-0.1 (platform/UsbLib.h) plus the simulated devices
// announced in TOUCHHUB_SIM_DIR (the default), or whatever a test installs.
//
// Simulator folder: "NAME.usb" describes one simulated device (key=value
// lines: vid, pid, interface, class, intin, intout (interrupt endpoint
// addresses in hex, 0 none), port, and optionally driver, the name of a
// kernel driver that holds the interface); "NAME.sock" is a SOCK_SEQPACKET
// socket on which the simulator listens. Every open is one connection, and
// every connection gets every IN transfer. One message is one transfer, in
// both directions: the endpoint address first, then the transfer's bytes.
// Only files and simulators of the same user (or root) are taken.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct PLATUSBDEVICE {
    std::string path;   // "usb#vid_%04x&pid_%04x#PORT"; PORT is "sim-NAME" for a simulated device
    uint16_t vid = 0;
    uint16_t pid = 0;
    int iface = 0;      // number of the device's first interface
    int ifClass = 0;    // its class code
    int epIntIn = 0;    // interrupt IN endpoint address (0x80 set), 0 none
    int epIntOut = 0;   // interrupt OUT endpoint address, 0 none
    int bulkIface = -1; // an interface with a bulk IN endpoint (-1 none)
    int epBulkIn = 0;   // that endpoint's address (0x80 set), 0 none
    std::string port;   // USB port path ("1-2.3") or "sim-NAME"
    std::string node;   // what an open reaches: bus/device numbers or the simulator socket
};

// One open device with its first interface claimed.
class IPlatUsbHandle {
public:
    virtual ~IPlatUsbHandle() = default;
    // Waits up to waitMs for one transfer on the interrupt IN endpoint. Bytes
    // delivered (at most nLen), 0 when nothing came, -1 on error or when the
    // device is gone.
    virtual int InterruptRead(uint8_t* pBuf, int nLen, int waitMs) = 0;
    // One transfer on the interrupt OUT endpoint. Bytes written, 0 when it did
    // not complete within waitMs, -1 on error or when the device is gone.
    virtual int InterruptWrite(const uint8_t* pBuf, int nLen, int waitMs) = 0;
    // Waits up to waitMs for one transfer on the bulk IN endpoint (handles
    // from OpenBulk). Bytes delivered (at most nLen), 0 when nothing came,
    // -1 on error or when the device is gone.
    virtual int BulkRead(uint8_t* /*pBuf*/, int /*nLen*/, int /*waitMs*/) { return -1; }
};

// Steps of OpenBulk, for the caller's messages.
enum { USB_STEP_OPEN = 1, USB_STEP_CONFIG = 2, USB_STEP_CLAIM = 3 };

class IPlatUsb {
public:
    virtual ~IPlatUsb() = default;
    // Every USB device present (its first interface), sorted by path. A
    // machine without USB devices gives an empty list and 0; -1 only when the
    // listing itself failed.
    virtual int Enumerate(std::vector<PLATUSBDEVICE>& vOut) = 0;
    // Opens the device and claims its first interface. nullptr on failure;
    // *pErr (when given) receives an errno-style number: EBUSY when a kernel
    // driver holds the interface (its name in *pDriver when given). A held
    // interface is never taken from its driver.
    virtual std::unique_ptr<IPlatUsbHandle> Open(const PLATUSBDEVICE& dev, int* pErr, std::string* pDriver) = 0;
    // Opens the device for bulk reads on its bulk interface: configuration 1
    // is selected only when the device is not already in it, a kernel driver
    // on the bulk interface is detached (no other interface is touched), and
    // the bulk interface is claimed. nullptr on failure with *pStep the step
    // that failed (USB_STEP_*) and *pErr an errno-style number.
    virtual std::unique_ptr<IPlatUsbHandle> OpenBulk(const PLATUSBDEVICE& /*dev*/, int* pStep, int* pErr) {
        if (pStep) *pStep = USB_STEP_OPEN;
        if (pErr) *pErr = 19;  // ENODEV
        return nullptr;
    }
};

// The backend in use: libusb-0.1 plus TOUCHHUB_SIM_DIR unless a test installed another.
IPlatUsb& Plat_Usb();
// Installs a backend (nullptr restores the real one). The caller keeps ownership.
void Plat_SetUsb(IPlatUsb* pUsb);

// Formats the path text; 0, or -1 when the port contains '#' or it does not fit.
int UsbPath_Format(char* szOut, size_t nSize, uint16_t vid, uint16_t pid, const char* szPort);

// Lists the simulated devices described in szDir (missing folder: empty list).
int UsbSimDir_Enumerate(const char* szDir, std::vector<PLATUSBDEVICE>& vOut);
// Writes "NAME.usb" in szDir (atomically, through a temp file). 0 or -1.
int UsbSimDir_WriteDescription(const char* szDir, const char* szName, const PLATUSBDEVICE& dev,
                               const char* szDriver);
// Opens a simulated device (its socket); nullptr with *pErr set on failure
// (EBUSY and *pDriver when its description names a driver that holds it).
std::unique_ptr<IPlatUsbHandle> UsbSimDir_Open(const char* szDir, const PLATUSBDEVICE& dev, int* pErr,
                                               std::string* pDriver);

// Opens a simulated device's socket for its bulk IN endpoint.
std::unique_ptr<IPlatUsbHandle> UsbSimDir_OpenBulk(const char* szDir, const PLATUSBDEVICE& dev, int* pStep, int* pErr);

// What Plat_Usb() gives by default: libusb-0.1, plus TOUCHHUB_SIM_DIR when set.
class CUsbSystemBackend : public IPlatUsb {
public:
    int Enumerate(std::vector<PLATUSBDEVICE>& vOut) override;
    std::unique_ptr<IPlatUsbHandle> Open(const PLATUSBDEVICE& dev, int* pErr, std::string* pDriver) override;
    std::unique_ptr<IPlatUsbHandle> OpenBulk(const PLATUSBDEVICE& dev, int* pStep, int* pErr) override;
};
