#pragma once
// A fake sysfs of USB devices under a test root, laid out as the kernel lays
// it: the device folder <root>/sys/devices/pci0000:00/0000:00:14.0/usb1/NAME
// with idVendor and idProduct, one folder NAME:1.N per interface with its
// bInterfaceNumber, its endpoints (ep_XX with type and direction) and, when a
// kernel driver holds it, the link "driver"; and the links
// <root>/sys/bus/usb/devices/NAME and NAME:1.N to those folders.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <vector>

struct FAKEUSBEP {
    const char* name;  // "ep_81"
    const char* type;  // "Interrupt", "Bulk"
    const char* dir;   // "in", "out"
};
struct FAKEUSBIFACE {
    int num;
    const char* driver;  // nullptr: no kernel driver holds it
    std::vector<FAKEUSBEP> eps;
};
struct FAKEUSBDEV {
    const char* name;  // the port name, "1-2"
    const char* vid;   // as sysfs has it: "04d8"
    const char* pid;
    std::vector<FAKEUSBIFACE> ifaces;
};

// An interface with an interrupt IN and an interrupt OUT endpoint.
inline FAKEUSBIFACE FakeInterruptIface(int num, const char* driver = nullptr) {
    return {num, driver, {{"ep_81", "Interrupt", "in"}, {"ep_01", "Interrupt", "out"}}};
}

inline void FakeSysWrite(const QString& path, const QString& text) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(text.toUtf8());
}

// Adds the device; its real (canonical) folder, as udevadm is given it.
inline QString AddFakeUsbDevice(const QString& root, const FAKEUSBDEV& d) {
    const QString bus = root + "/sys/bus/usb/devices";
    const QString drivers = root + "/sys/bus/usb/drivers";
    const QString dev = root + "/sys/devices/pci0000:00/0000:00:14.0/usb1/" + d.name;
    QDir().mkpath(bus);
    QDir().mkpath(dev);
    FakeSysWrite(dev + "/idVendor", QString(d.vid) + "\n");
    FakeSysWrite(dev + "/idProduct", QString(d.pid) + "\n");
    QFile::link(dev, bus + "/" + d.name);
    for (const FAKEUSBIFACE& i : d.ifaces) {
        const QString name = QStringLiteral("%1:1.%2").arg(d.name).arg(i.num);
        const QString itf = dev + "/" + name;
        QDir().mkpath(itf);
        FakeSysWrite(itf + "/bInterfaceNumber", QStringLiteral("%1\n").arg(i.num, 2, 16, QChar('0')));
        for (const FAKEUSBEP& e : i.eps) {
            QDir().mkpath(itf + "/" + e.name);
            FakeSysWrite(itf + "/" + e.name + "/type", QString(e.type) + "\n");
            FakeSysWrite(itf + "/" + e.name + "/direction", QString(e.dir) + "\n");
        }
        if (i.driver) {
            QDir().mkpath(drivers + "/" + i.driver);
            QFile::link(drivers + "/" + i.driver, itf + "/driver");
        }
        QFile::link(itf, bus + "/" + name);
    }
    return QFileInfo(dev).canonicalFilePath();
}
