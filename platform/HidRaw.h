#pragma once
// The real HID backend: hidraw nodes found through sysfs, and the simulated
// devices that a board simulator announces in the folder TOUCHHUB_SIM_DIR.
//
// sysfs: every /sys/class/hidraw/hidrawN/device is the HID device of one USB
// interface; its "uevent" gives HID_ID (bus:vendor:product), its
// "report_descriptor" the raw descriptor; the folder above it is the USB
// interface (bInterfaceNumber) and the one above that the USB device
// (bNumInterfaces), whose folder name is the port path ("1-2.3").
//
// Simulator folder: "NAME.hid" describes one simulated interface (key=value
// lines: vid, pid, interface, interfaces, descriptor as hex); "NAME.sock" is a
// SOCK_SEQPACKET socket on which the simulator listens. Every open is one
// connection; one message is one report (report id first when the interface
// numbers its reports, as hidraw has it), in both directions. Only files and
// simulators of the same user (or root) are taken.
#include "platform/HidBackend.h"

#include <array>
#include <string>

// One open collection on a file descriptor (hidraw node or socket).
class CHidFdHandle : public IPlatHidHandle {
public:
    CHidFdHandle(int fd, const HIDCOLLECTIONINFO& col);
    ~CHidFdHandle() override;
    CHidFdHandle(const CHidFdHandle&) = delete;
    CHidFdHandle& operator=(const CHidFdHandle&) = delete;
    int Read(uint8_t* pBuf, int nLen, int waitMs) override;
    int Write(const uint8_t* pBuf, int nLen, int waitMs) override;
    void Wake() override;
private:
    int m_nFd;
    int m_nWake;  // eventfd polled beside m_nFd; -1 when it could not be made
    HIDCOLLECTIONINFO m_stCol;
    std::array<uint8_t, 4100> m_aRaw;  // one raw report; reports are at most 4096 bytes
};

class CHidRawBackend : public IPlatHid {
public:
    // szSysRoot replaces "/sys" and szDevRoot "/dev" (tests use a fake tree).
    CHidRawBackend(const char* szSysRoot = "/sys", const char* szDevRoot = "/dev");
    int Enumerate(std::vector<PLATHIDDEVICE>& vOut) override;
    std::unique_ptr<IPlatHidHandle> Open(const char* szPath, int* pErr) override;
protected:
    // Opens a device node read-write and non-blocking; a file descriptor or -1
    // with errno set. Tests hand out one end of a socket pair instead.
    virtual int OpenNode(const std::string& node);
private:
    std::string m_szSysRoot;
    std::string m_szDevRoot;
};

// Lists the simulated devices described in szDir (missing folder: empty list).
int HidSimDir_Enumerate(const char* szDir, std::vector<PLATHIDDEVICE>& vOut);
// Connects to a simulated device's socket; a file descriptor or -1.
int HidSimDir_Connect(const std::string& sockPath);
// A simulated device name: 1..64 characters of A-Z a-z 0-9 '-' '_'.
bool HidSimDir_ValidName(const char* szName);
// Writes "NAME.hid" in szDir (atomically, through a temp file). 0 or -1.
int HidSimDir_WriteDescription(const char* szDir, const char* szName, uint16_t vid, uint16_t pid,
                               int iface, int nInterfaces, const std::vector<uint8_t>& descriptor);

// What Plat_Hid() gives by default: hidraw, plus TOUCHHUB_SIM_DIR when set.
class CHidSystemBackend : public IPlatHid {
public:
    int Enumerate(std::vector<PLATHIDDEVICE>& vOut) override;
    std::unique_ptr<IPlatHidHandle> Open(const char* szPath, int* pErr) override;
private:
    CHidRawBackend m_cRaw;
};
