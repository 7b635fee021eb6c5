#pragma once
// The HID backend: the system's view of HID devices, one device per
// top-level collection, each named by a path text
//   "hid#vid_%04x&pid_%04x[&mi_%02x][&col%02x]#PORT"
// (mi when the USB device has several interfaces, col when the interface has
// several top-level collections, PORT the USB port path such as "1-2.3", or
// "sim-NAME" for a simulated device). The text survives a re-plug on the same
// port, and the system's substring tables of board and receiver paths apply to
// it as they stand.
//
// Implementations: hidraw through sysfs plus the simulated devices announced
// in TOUCHHUB_SIM_DIR (the default), and an in-process simulator that unit
// tests install (platform/HidSim.h).
#include "platform/HidDescriptor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#define HID_PATH_MAX 256

struct PLATHIDDEVICE {
    std::string path;       // the path text above
    uint16_t vid = 0;
    uint16_t pid = 0;
    int iface = -1;         // USB interface number; -1 unknown
    int collection = 0;     // index of the top-level collection in the interface
    HIDCOLLECTIONINFO col;  // usage, report ids and report lengths
    std::string node;       // what an open reaches: hidraw node or simulator socket
};

// One open collection. Reads deliver reports the way the system expects
// them: report id first, and a leading 0 byte for interfaces that number no
// reports. Only reports of the collection's own ids are delivered.
class IPlatHidHandle {
public:
    virtual ~IPlatHidHandle() = default;
    // Waits up to waitMs (0: no wait) for one input report.
    // Bytes delivered (at most nLen), 0 when the wait ran out, -1 on error or
    // when the device is gone.
    virtual int Read(uint8_t* pBuf, int nLen, int waitMs) = 0;
    // Writes one output report, report id first. Bytes written, 0 when the
    // write did not complete within waitMs, -1 on error.
    virtual int Write(const uint8_t* pBuf, int nLen, int waitMs) = 0;
    // Ends a Read that waits in another thread at once (it returns 0); when no
    // Read waits, the next one returns 0 at once instead. Safe from any thread.
    virtual void Wake() {}
};

class IPlatHid {
public:
    virtual ~IPlatHid() = default;
    // Every HID collection present, sorted by path. A machine without HID
    // devices gives an empty list and 0; -1 only when the listing itself failed.
    virtual int Enumerate(std::vector<PLATHIDDEVICE>& vOut) = 0;
    // Opens the collection whose path text equals szPath (looked up anew at
    // every open). nullptr when it is not present or cannot be opened; *pErr
    // (when given) receives an errno-style number.
    virtual std::unique_ptr<IPlatHidHandle> Open(const char* szPath, int* pErr) = 0;
};

// The backend in use: hidraw plus TOUCHHUB_SIM_DIR unless a test installed another.
IPlatHid& Plat_Hid();
// Installs a backend (nullptr restores the real one). The caller keeps ownership.
void Plat_SetHid(IPlatHid* pHid);

// Formats the path text; mi < 0 or col < 0 leaves that part out. The port
// text must not contain '#'. 0, or -1 when it does not fit nSize.
int HidPath_Format(char* szOut, size_t nSize, uint16_t vid, uint16_t pid, int mi, int col, const char* szPort);

// Turns the collections of one interface into devices with their path texts
// (col only when there are several) and appends them.
void HidPath_AddInterface(std::vector<PLATHIDDEVICE>& vOut, uint16_t vid, uint16_t pid, int iface,
                          bool bComposite, const std::string& port, const std::string& node,
                          const std::vector<HIDCOLLECTIONINFO>& vCols);

// Shapes one raw report as hidraw delivers it (report id first only when the
// interface numbers its reports) into the system's form for one collection.
// Bytes written to pOut (at most nOutLen), or -1 when the report belongs to
// another collection of the interface.
int HidReport_Deliver(const HIDCOLLECTIONINFO& col, const uint8_t* pRaw, int nRaw, uint8_t* pOut, int nOutLen);
