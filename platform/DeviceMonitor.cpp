#include "platform/DeviceMonitor.h"

#include <QSocketNotifier>
#include <libudev.h>
#include <memory>
#include <unistd.h>

namespace {
// The real monitor: a udev netlink monitor read by a socket notifier on the
// thread that started it, so the handler never waits on a device.
class CUdevDeviceMonitor : public IPlatDeviceMonitor {
public:
    ~CUdevDeviceMonitor() override { Stop(); }
    int Start(PLATDEVHANDLER handler) override {
        Stop();
        m_pUdev = udev_new();
        if (!m_pUdev) return -1;
        // "udev" events carry ID_BUS but come only from a running daemon (its
        // control socket exists); without one the kernel's own events are read.
        const bool daemon = access("/run/udev/control", F_OK) == 0;
        m_pMon = udev_monitor_new_from_netlink(m_pUdev, daemon ? "udev" : "kernel");
        if (!m_pMon) {
            Stop();
            return -1;
        }
        for (const char* s : {"hidraw", "usb", "tty", "block"})
            udev_monitor_filter_add_match_subsystem_devtype(m_pMon, s, nullptr);
        if (udev_monitor_enable_receiving(m_pMon) < 0) {
            Stop();
            return -1;
        }
        const int fd = udev_monitor_get_fd(m_pMon);
        if (fd < 0) {
            Stop();
            return -1;
        }
        m_handler = std::move(handler);
        m_pNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(m_pNotifier.get(), &QSocketNotifier::activated, [this]() { ReadOne(); });
        return 0;
    }
    void Stop() override {
        m_pNotifier.reset();
        if (m_pMon) udev_monitor_unref(m_pMon);
        if (m_pUdev) udev_unref(m_pUdev);
        m_pMon = nullptr;
        m_pUdev = nullptr;
        m_handler = nullptr;
    }

private:
    void ReadOne() {
        if (!m_pMon) return;
        udev_device* d = udev_monitor_receive_device(m_pMon);
        if (!d) return;
        const char* action = udev_device_get_action(d);
        const char* ss = udev_device_get_subsystem(d);
        const char* dt = udev_device_get_devtype(d);
        const char* bus = udev_device_get_property_value(d, "ID_BUS");
        const std::string a = action ? action : "";
        if ((a == "add" || a == "remove") && m_handler)
            m_handler(PLATDEVEVENT{a == "add", ss ? ss : "", dt ? dt : "", bus ? bus : ""});
        udev_device_unref(d);
    }
    udev* m_pUdev = nullptr;
    udev_monitor* m_pMon = nullptr;
    std::unique_ptr<QSocketNotifier> m_pNotifier;
    PLATDEVHANDLER m_handler;
};

IPlatDeviceMonitor* g_pDevMonOverride = nullptr;
}  // namespace

IPlatDeviceMonitor& Plat_DeviceMonitor() {
    static CUdevDeviceMonitor real;
    return g_pDevMonOverride ? *g_pDevMonOverride : real;
}

void Plat_SetDeviceMonitor(IPlatDeviceMonitor* p) { g_pDevMonOverride = p; }
