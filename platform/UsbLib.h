#pragma once
// The real USB backend on libusb-0.1 (Debian's libusb-dev): devices found by
// its bus scan, each listed with its first interface (first configuration,
// first alternate setting) and that interface's interrupt endpoints. The port
// path comes from sysfs (/sys/bus/usb/devices/*/busnum and devnum) when it
// can be read there, else it is "bBBB-dDDD" of the bus and device numbers.
//
// An open claims the first interface; an interface a kernel driver holds is
// refused with EBUSY and never detached. Interrupt transfers wait at most the
// caller's time; a time-out delivers 0 bytes. A device's first interface with
// a bulk IN endpoint is listed too (bulkIface, epBulkIn); OpenBulk reads the
// current configuration from sysfs (bConfigurationValue of the port), since
// selecting it again while another interface's driver is bound is refused
// and would reset the device.
#include "platform/UsbBackend.h"

class CUsbLibBackend : public IPlatUsb {
public:
    // szSysRoot replaces "/sys" for the port look-up (tests use a fake tree).
    explicit CUsbLibBackend(const char* szSysRoot = "/sys");
    int Enumerate(std::vector<PLATUSBDEVICE>& vOut) override;
    std::unique_ptr<IPlatUsbHandle> Open(const PLATUSBDEVICE& dev, int* pErr, std::string* pDriver) override;
    std::unique_ptr<IPlatUsbHandle> OpenBulk(const PLATUSBDEVICE& dev, int* pStep, int* pErr) override;
private:
    std::string m_szSysRoot;
};

// The port path of the USB device with these bus and device numbers, read
// from szSysRoot/bus/usb/devices; empty when it is not there.
std::string UsbLib_PortPath(const char* szSysRoot, int busnum, int devnum);
// The configuration value of the device on that port (sysfs), -1 unknown.
int UsbLib_ConfigValue(const char* szSysRoot, const std::string& port);
