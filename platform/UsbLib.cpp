/*
 * Lists the USB devices that libusb-0.1 finds and opens them for interrupt or bulk transfers. A
 * listing fills in a record per device, and a later open scans again and finds the device by that
 * record's node text, then checks vendor and product. An open that succeeds hands the claimed
 * interface to a handle object, which does the transfers and releases the interface when
 * destroyed. Scans and opens share the library's global lists under one lock; transfers on an open
 * handle do not take it.
 */
#include "platform/UsbLib.h"

#include <usb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>

namespace {
// libusb-0.1 keeps one global bus and device list: every scan and every open
// that walks it holds this lock.
std::mutex g_cUsbLibLock;

// Reads one small decimal number from a sysfs file: "12\n" gives 12, since parsing stops at the
// newline. A missing or empty file, text without a leading number, or a value outside 0 to 100000
// gives -1.
int ReadSysInt(const std::string& path) {
    FILE* f = fopen(path.c_str(), "re");
    if (!f) return -1;
    char buf[32] = {0};
    const size_t n = fread(buf, 1, sizeof(buf) - 1, f);
    fclose(f);
    if (n == 0) return -1;
    char* end = nullptr;
    const long v = strtol(buf, &end, 10);
    if (end == buf || v < 0 || v > 100000) return -1;
    return static_cast<int>(v);
}

// A port name as the kernel writes it: digits, '-' and '.' only.
bool PortName(const char* sz) {
    const size_t n = strlen(sz);
    // "1-2.3" passes. A root hub such as "usb1" has no '-', and an interface entry such as
    // "1-2:1.0" has a ':', so both are turned away and only device directories remain.
    if (n < 3 || n > 32 || !strchr(sz, '-') || strchr(sz, ':')) return false;
    for (size_t i = 0; i < n; ++i)
        if (!((sz[i] >= '0' && sz[i] <= '9') || sz[i] == '-' || sz[i] == '.')) return false;
    return true;
}

// Owns an open device whose interface is already claimed. An endpoint address of 0 means the
// handle lacks that direction, and the matching transfer returns -1 without reaching the library.
class CUsbLibHandle : public IPlatUsbHandle {
public:
    CUsbLibHandle(usb_dev_handle* h, int iface, int epIn, int epOut)
        : m_pHandle(h), m_nIface(iface), m_nEpIn(epIn), m_nEpOut(epOut) {}
    ~CUsbLibHandle() override {
        // The release needs the open handle, so it comes before the close.
        usb_release_interface(m_pHandle, m_nIface);
        usb_close(m_pHandle);
    }
    // A copy would release and close the same device twice.
    CUsbLibHandle(const CUsbLibHandle&) = delete;
    CUsbLibHandle& operator=(const CUsbLibHandle&) = delete;
    int InterruptRead(uint8_t* pBuf, int nLen, int waitMs) override {
        if (!pBuf || nLen < 1 || !m_nEpIn) return -1;
        // A wait of zero or less is passed on as 1 ms, so the library gets a positive limit.
        const int r = usb_interrupt_read(m_pHandle, m_nEpIn, reinterpret_cast<char*>(pBuf), nLen,
                                         waitMs > 0 ? waitMs : 1);
        // The count is capped at the buffer size. A transfer of zero length also returns 0 and
        // looks the same to the caller as a time-out.
        if (r >= 0) return std::min(r, nLen);
        return r == -ETIMEDOUT ? 0 : -1;
    }
    int BulkRead(uint8_t* pBuf, int nLen, int waitMs) override {
        if (!pBuf || nLen < 1 || !m_nEpBulkIn) return -1;
        const int r = usb_bulk_read(m_pHandle, m_nEpBulkIn, reinterpret_cast<char*>(pBuf), nLen, waitMs > 0 ? waitMs : 1);
        if (r >= 0) return std::min(r, nLen);
        return r == -ETIMEDOUT ? 0 : -1;
    }
    // Called by OpenBulk only; on a handle from Open the address stays 0, so BulkRead returns -1.
    void SetBulkIn(int ep) { m_nEpBulkIn = ep; }
    int InterruptWrite(const uint8_t* pBuf, int nLen, int waitMs) override {
        if (!pBuf || nLen < 1 || !m_nEpOut) return -1;
        // the library takes a non-const buffer but only reads it
        char buf[4096];
        // A longer transfer is refused whole, before anything is sent, rather than split.
        if (nLen > static_cast<int>(sizeof(buf))) return -1;
        memcpy(buf, pBuf, static_cast<size_t>(nLen));
        const int r = usb_interrupt_write(m_pHandle, m_nEpOut, buf, nLen, waitMs > 0 ? waitMs : 1);
        if (r >= 0) return r;
        return r == -ETIMEDOUT ? 0 : -1;
    }
private:
    usb_dev_handle* m_pHandle;
    int m_nIface, m_nEpIn, m_nEpOut;
    int m_nEpBulkIn = 0;
};

// The first interface of a device's first configuration, or nullptr.
const usb_interface_descriptor* FirstInterface(const struct usb_device* d) {
    // The descriptor pointers can be null when the library could not read them, so each level is
    // checked before it is followed.
    if (!d->config || d->descriptor.bNumConfigurations < 1) return nullptr;
    const usb_config_descriptor& c = d->config[0];
    if (c.bNumInterfaces < 1 || !c.interface || c.interface[0].num_altsetting < 1 || !c.interface[0].altsetting)
        return nullptr;
    return &c.interface[0].altsetting[0];
}

// The first interface of the first configuration with a bulk IN endpoint.
void FindBulkIn(const struct usb_device* d, int* pIface, int* pEp) {
    *pIface = -1;
    *pEp = 0;
    if (!d->config || d->descriptor.bNumConfigurations < 1) return;
    const usb_config_descriptor& c = d->config[0];
    for (int i = 0; i < c.bNumInterfaces && c.interface; ++i) {
        if (c.interface[i].num_altsetting < 1 || !c.interface[i].altsetting) continue;
        // Only the first alternate setting is looked at; a bulk endpoint offered by another
        // setting is not found.
        const usb_interface_descriptor& itf = c.interface[i].altsetting[0];
        for (int e = 0; e < itf.bNumEndpoints && itf.endpoint; ++e) {
            const usb_endpoint_descriptor& ep = itf.endpoint[e];
            // The direction is the top bit of the address: bulk endpoint 0x81 matches, 0x01 does
            // not.
            if ((ep.bmAttributes & USB_ENDPOINT_TYPE_MASK) == USB_ENDPOINT_TYPE_BULK &&
                (ep.bEndpointAddress & USB_ENDPOINT_DIR_MASK)) {
                *pIface = itf.bInterfaceNumber;
                *pEp = ep.bEndpointAddress;
                return;
            }
        }
    }
}

// The caller must hold g_cUsbLibLock, which also guards s_bInit. Busses are looked up before
// devices because the device scan walks the known busses.
void BusScan() {
    static bool s_bInit = false;
    if (!s_bInit) {
        usb_init();
        s_bInit = true;
    }
    usb_find_busses();
    usb_find_devices();
}
}  // namespace

std::string UsbLib_PortPath(const char* szSysRoot, int busnum, int devnum) {
    if (!szSysRoot) return std::string();
    const std::string dir = std::string(szSysRoot) + "/bus/usb/devices";
    DIR* d = opendir(dir.c_str());
    if (!d) return std::string();
    std::string found;
    while (dirent* e = readdir(d)) {
        if (!PortName(e->d_name)) continue;
        const std::string base = dir + "/" + e->d_name;
        // Both numbers must match, because device numbers repeat from one bus to another. A file
        // that cannot be read gives -1, which matches no real number.
        if (ReadSysInt(base + "/busnum") == busnum && ReadSysInt(base + "/devnum") == devnum) {
            found = e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

CUsbLibBackend::CUsbLibBackend(const char* szSysRoot) : m_szSysRoot(szSysRoot ? szSysRoot : "/sys") {}

int CUsbLibBackend::Enumerate(std::vector<PLATUSBDEVICE>& vOut) {
    vOut.clear();
    // Held for the whole walk: another scan could change or free the list entries being read.
    std::lock_guard<std::mutex> g(g_cUsbLibLock);
    BusScan();
    for (usb_bus* bus = usb_get_busses(); bus; bus = bus->next) {
        for (struct usb_device* dev = bus->devices; dev; dev = dev->next) {
            const usb_interface_descriptor* itf = FirstInterface(dev);
            if (!itf) continue;
            PLATUSBDEVICE u;
            u.vid = dev->descriptor.idVendor;
            u.pid = dev->descriptor.idProduct;
            u.iface = itf->bInterfaceNumber;
            u.ifClass = itf->bInterfaceClass;
            for (int i = 0; i < itf->bNumEndpoints && itf->endpoint; ++i) {
                const usb_endpoint_descriptor& ep = itf->endpoint[i];
                if ((ep.bmAttributes & USB_ENDPOINT_TYPE_MASK) != USB_ENDPOINT_TYPE_INTERRUPT) continue;
                if (ep.bEndpointAddress & USB_ENDPOINT_DIR_MASK) {
                    // The first interrupt endpoint in each direction wins: 0x81, 0x02, 0x83 gives
                    // 0x81 for IN and 0x02 for OUT.
                    if (!u.epIntIn) u.epIntIn = ep.bEndpointAddress;
                } else if (!u.epIntOut) {
                    u.epIntOut = ep.bEndpointAddress;
                }
            }
            FindBulkIn(dev, &u.bulkIface, &u.epBulkIn);
            const int busnum = atoi(bus->dirname), devnum = atoi(dev->filename);
            u.port = UsbLib_PortPath(m_szSysRoot.c_str(), busnum, devnum);
            if (u.port.empty()) {
                char sz[32];
                // Without a sysfs port, bus 1 and device 7 give "b001-d007". This name changes
                // when the device is plugged in again under a new number.
                snprintf(sz, sizeof(sz), "b%03d-d%03d", busnum & 0xFFF, devnum & 0xFFF);
                u.port = sz;
            }
            // Open and OpenBulk compare this text exactly, so the library's own strings are kept,
            // leading zeros included.
            u.node = std::string(bus->dirname) + "/" + dev->filename;
            char szPath[160];
            if (UsbPath_Format(szPath, sizeof(szPath), u.vid, u.pid, u.port.c_str()) != 0) continue;
            u.path = szPath;
            vOut.push_back(u);
        }
    }
    std::sort(vOut.begin(), vOut.end(), [](const PLATUSBDEVICE& a, const PLATUSBDEVICE& b) { return a.path < b.path; });
    return 0;
}

std::unique_ptr<IPlatUsbHandle> CUsbLibBackend::Open(const PLATUSBDEVICE& want, int* pErr, std::string* pDriver) {
    // Preset for the two exits that set no error of their own: no such node, or a node with other
    // ids.
    if (pErr) *pErr = ENOENT;
    std::lock_guard<std::mutex> g(g_cUsbLibLock);
    BusScan();
    for (usb_bus* bus = usb_get_busses(); bus; bus = bus->next) {
        for (struct usb_device* dev = bus->devices; dev; dev = dev->next) {
            if (want.node != std::string(bus->dirname) + "/" + dev->filename) continue;
            // Device numbers are reused, so the node may now belong to a different device; the
            // search ends there.
            if (dev->descriptor.idVendor != want.vid || dev->descriptor.idProduct != want.pid) return nullptr;
            usb_dev_handle* h = usb_open(dev);
            if (!h) {
                if (pErr) *pErr = EACCES;
                return nullptr;
            }
            char szDriver[64] = {0};
            // Zero means a driver is bound and its name was written.
            if (usb_get_driver_np(h, want.iface, szDriver, sizeof(szDriver) - 1) == 0) {
                // a kernel driver holds the interface: left to it
                if (pDriver) *pDriver = szDriver;
                if (pErr) *pErr = EBUSY;
                usb_close(h);
                return nullptr;
            }
            const int rc = usb_claim_interface(h, want.iface);
            if (rc != 0) {
                // The library returns negative errno values, so -16 is reported as 16.
                if (pErr) *pErr = rc < 0 ? -rc : EBUSY;
                usb_close(h);
                return nullptr;
            }
            if (pErr) *pErr = 0;
            return std::make_unique<CUsbLibHandle>(h, want.iface, want.epIntIn, want.epIntOut);
        }
    }
    return nullptr;
}

int UsbLib_ConfigValue(const char* szSysRoot, const std::string& port) {
    // A fallback port such as "b001-d007" fails the name check, so its configuration is unknown.
    if (!szSysRoot || !PortName(port.c_str())) return -1;
    return ReadSysInt(std::string(szSysRoot) + "/bus/usb/devices/" + port + "/bConfigurationValue");
}

std::unique_ptr<IPlatUsbHandle> CUsbLibBackend::OpenBulk(const PLATUSBDEVICE& want, int* pStep, int* pErr) {
    if (pStep) *pStep = USB_STEP_OPEN;
    if (pErr) *pErr = ENODEV;
    // The record must name a bulk interface and an IN endpoint; otherwise it fails before any
    // scan, with ENODEV and USB_STEP_OPEN.
    if (want.bulkIface < 0 || !(want.epBulkIn & 0x80)) return nullptr;
    std::lock_guard<std::mutex> g(g_cUsbLibLock);
    BusScan();
    for (usb_bus* bus = usb_get_busses(); bus; bus = bus->next) {
        for (struct usb_device* dev = bus->devices; dev; dev = dev->next) {
            if (want.node != std::string(bus->dirname) + "/" + dev->filename) continue;
            if (dev->descriptor.idVendor != want.vid || dev->descriptor.idProduct != want.pid) return nullptr;
            usb_dev_handle* h = usb_open(dev);
            if (!h) {
                if (pErr) *pErr = EACCES;
                return nullptr;
            }
            // configuration 1 only when the device is not in it: selecting it
            // again is refused while the HID driver holds another interface
            if (UsbLib_ConfigValue(m_szSysRoot.c_str(), want.port) != 1) {
                const int rc = usb_set_configuration(h, 1);
                if (rc < 0) {
                    if (pStep) *pStep = USB_STEP_CONFIG;
                    if (pErr) *pErr = -rc;
                    usb_close(h);
                    return nullptr;
                }
            }
            char szDriver[64] = {0};
            if (usb_get_driver_np(h, want.bulkIface, szDriver, sizeof(szDriver) - 1) == 0)
                usb_detach_kernel_driver_np(h, want.bulkIface);
            const int rc = usb_claim_interface(h, want.bulkIface);
            if (rc != 0) {
                if (pStep) *pStep = USB_STEP_CLAIM;
                if (pErr) *pErr = rc < 0 ? -rc : EBUSY;
                usb_close(h);
                return nullptr;
            }
            if (pStep) *pStep = 0;
            if (pErr) *pErr = 0;
            // Both interrupt addresses are 0, so this handle serves bulk reads only.
            auto p = std::make_unique<CUsbLibHandle>(h, want.bulkIface, 0, 0);
            p->SetBulkIn(want.epBulkIn);
            return p;
        }
    }
    return nullptr;
}
