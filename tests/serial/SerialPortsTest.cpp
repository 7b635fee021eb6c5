/*
 * Checks how tty names become COM numbers and which ports count as board ports, using a sysfs tree
 * built in a temporary directory. A test adds ports with their drivers, passes the tree's root to
 * a scan, and compares the returned count with the global lists the scan fills. A new scan
 * overwrites its list, so results are checked before the next call. The server configuration and
 * TOUCHHUB_EXTRA_SERIAL also affect the result and are set or cleared first.
 */
#include "store/ServerConfig.h"
#include "devices/SerialPorts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
// A fake sysfs: class/tty/<name>/device/driver -> .../drivers/<driver>.
class CFakeSys {
public:
    CFakeSys() { QDir(m_dir.path()).mkpath("class/tty"); }
    // The pointer is valid until the next call or the end of the object, because m_root holds the
    // bytes.
    const char* Root() {
        m_root = m_dir.path().toUtf8();
        return m_root.constData();
    }
    // viaParent puts the driver link beside the device directory instead of inside it. Adding the
    // same name twice fails, as symlink does not replace a link.
    void AddPort(const QString& name, const QString& driver, bool viaParent = false) {
        const QString base = m_dir.path() + "/class/tty/" + name;
        QDir().mkpath(base + "/device");
        QDir().mkpath(m_dir.path() + "/bus/drivers/" + driver);
        const QString link = viaParent ? base + "/driver" : base + "/device/driver";
        ASSERT_EQ(symlink((m_dir.path() + "/bus/drivers/" + driver).toUtf8().constData(), link.toUtf8().constData()), 0);
    }
private:
    QTemporaryDir m_dir;
    QByteArray m_root;
};
}  // namespace

// ttyUSB n is n + 1, up to 40, and ttyACM n is n + 41, up to 70. Extra ports follow from 71.
TEST(SerialPorts, ComNumbersOfTtyNames) {
    EXPECT_EQ(COM_NumberOfTtyName("ttyUSB0"), 1);
    EXPECT_EQ(COM_NumberOfTtyName("ttyUSB39"), 40);
    EXPECT_EQ(COM_NumberOfTtyName("ttyUSB40"), -1);  // would collide with the ACM range
    EXPECT_EQ(COM_NumberOfTtyName("ttyACM0"), 41);
    EXPECT_EQ(COM_NumberOfTtyName("ttyACM29"), 70);
    EXPECT_EQ(COM_NumberOfTtyName("ttyACM30"), -1);
    EXPECT_EQ(COM_NumberOfTtyName("ttyS0"), -1);
    EXPECT_EQ(COM_NumberOfTtyName("ttyUSB"), -1);
    EXPECT_EQ(COM_NumberOfTtyName("ttyUSB1x"), -1);
    EXPECT_EQ(COM_NumberOfTtyName(nullptr), -1);
}

TEST(SerialPorts, ValidBoardPortsByDriver) {
    ResetServerConfig();
    unsetenv("TOUCHHUB_EXTRA_SERIAL");
    CFakeSys sys;
    sys.AddPort("ttyUSB0", "cp210x");
    sys.AddPort("ttyUSB1", "pl2303");
    sys.AddPort("ttyUSB2", "ch341-uart");
    sys.AddPort("ttyUSB3", "ftdi_sio");
    sys.AddPort("ttyUSB10", "option");  // a modem: not a board port
    sys.AddPort("ttyACM0", "cdc_acm");
    EXPECT_EQ(COM_GetValidWBComIn(sys.Root()), 3);
    EXPECT_EQ(g_com_nValidWBCom[0], 1);
    EXPECT_EQ(g_com_nValidWBCom[1], 2);
    EXPECT_EQ(g_com_nValidWBCom[2], 3);
    // -1 marks the end of the list.
    EXPECT_EQ(g_com_nValidWBCom[3], -1);
    // with manufacture 10 the FTDI adapter counts too
    g_nManufacture = 10;
    EXPECT_EQ(COM_GetValidWBComIn(sys.Root()), 4);
    EXPECT_EQ(g_com_nValidWBCom[3], 4);
    ResetServerConfig();
    // every port is in the list of all COM numbers, in kind and number order
    EXPECT_EQ(COM_GetAllComIn(sys.Root()), 6);
    EXPECT_EQ(g_com_nAllCom[4], 11);  // ttyUSB10 after ttyUSB3
    EXPECT_EQ(g_com_nAllCom[5], 41);
}

TEST(SerialPorts, ExtraPortsAreAlwaysBoardPortsAndANinthIsIgnored) {
    ResetServerConfig();
    CFakeSys sys;
    for (int i = 0; i < 6; ++i) sys.AddPort(QString("ttyUSB%1").arg(i), "ch341");
    setenv("TOUCHHUB_EXTRA_SERIAL", "/dev/pts/3;/dev/pts/4;/dev/pts/5", 1);
    EXPECT_EQ(COM_ExtraPortCount(), 3);
    // Six adapters and three extra ports make nine, but the list holds eight.
    EXPECT_EQ(COM_GetValidWBComIn(sys.Root()), 8);
    EXPECT_EQ(g_com_nValidWBCom[5], 6);
    EXPECT_EQ(g_com_nValidWBCom[6], 71);
    EXPECT_EQ(g_com_nValidWBCom[7], 72);  // the ninth port (/dev/pts/5) does not fit
    char p[256];
    // The index starts at 0 and still finds the port that the list had no room for.
    EXPECT_EQ(COM_GetExtraPortPath(2, p, sizeof(p)), 0);
    EXPECT_STREQ(p, "/dev/pts/5");
    EXPECT_EQ(COM_GetExtraPortPath(3, p, sizeof(p)), -1);
    unsetenv("TOUCHHUB_EXTRA_SERIAL");
}

TEST(SerialPorts, DriverOfTheParentDeviceAndMissingTrees) {
    ResetServerConfig();
    unsetenv("TOUCHHUB_EXTRA_SERIAL");
    CFakeSys sys;
    sys.AddPort("ttyUSB4", "cp210x", true);
    EXPECT_EQ(COM_GetValidWBComIn(sys.Root()), 1);
    EXPECT_EQ(g_com_nValidWBCom[0], 5);
    EXPECT_EQ(COM_GetValidWBComIn("/nonexistent-sys"), 0);
    // The 5 from the scan before must not survive a scan that finds nothing.
    EXPECT_EQ(g_com_nValidWBCom[0], -1);
    EXPECT_EQ(COM_GetAllComIn("/nonexistent-sys"), 0);
}
