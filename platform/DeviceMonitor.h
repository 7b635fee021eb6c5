#pragma once
// Device arrivals and removals (the Linux form of the Windows device-change
// broadcast): a udev monitor on the kernel's uevents for hidraw, usb, tty and
// block devices. Our machines run no udev daemon, so the real monitor listens
// to the kernel's own events ("kernel" netlink group); tests feed a fake.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct PLATDEVEVENT {
    bool bAdd;               // true arrival, false removal
    std::string subsystem;   // "hidraw", "usb", "tty", "block", ...
    std::string devtype;     // "usb_device", "disk", "partition", ...
    std::string idBus;       // ID_BUS of a block device ("usb" for a USB disk)
};

// Called on the thread the monitor runs its events on (the GUI thread: the
// real monitor uses a socket notifier, the fake calls it inside Feed).
typedef std::function<void(const PLATDEVEVENT&)> PLATDEVHANDLER;

class IPlatDeviceMonitor {
public:
    virtual ~IPlatDeviceMonitor() = default;
    // 0 when events will be delivered, -1 when the monitor cannot run.
    virtual int Start(PLATDEVHANDLER handler) = 0;
    virtual void Stop() = 0;
};

IPlatDeviceMonitor& Plat_DeviceMonitor();
void Plat_SetDeviceMonitor(IPlatDeviceMonitor* p);

class CFakeDeviceMonitor : public IPlatDeviceMonitor {
public:
    int Start(PLATDEVHANDLER handler) override {
        std::lock_guard<std::mutex> g(m_lock);
        m_handler = std::move(handler);
        ++m_nStarts;
        return 0;
    }
    void Stop() override {
        std::lock_guard<std::mutex> g(m_lock);
        m_handler = nullptr;
    }
    // Delivers one event to the handler (on the caller's thread).
    void Feed(bool bAdd, const std::string& subsystem, const std::string& devtype = std::string(),
              const std::string& idBus = std::string()) {
        PLATDEVHANDLER h;
        {
            std::lock_guard<std::mutex> g(m_lock);
            h = m_handler;
        }
        if (h) h(PLATDEVEVENT{bAdd, subsystem, devtype, idBus});
    }
    bool Running() {
        std::lock_guard<std::mutex> g(m_lock);
        return static_cast<bool>(m_handler);
    }
    int m_nStarts = 0;
private:
    std::mutex m_lock;
    PLATDEVHANDLER m_handler;
};
