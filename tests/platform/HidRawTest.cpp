/*
 * Drives the hidraw backend without hardware: a temporary directory plays sysfs and a socket pair
 * plays the device node. Enumerate reads the tree and gives one entry per top-level collection,
 * Open finds an entry by its path text and calls OpenNode, and the handle it returns moves reports
 * over the socket. The simulated boards take another way in, through description files in a
 * directory. The last test uses a handle directly to check that Wake ends a Read early.
 */
#include "platform/HidRaw.h"
#include "support/HexBytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {
// Interface 1 of a two-interface board: commands (reports 2 and 3, 63 bytes)
// and a touch collection (report 1, 5 bytes).
const char* kDesc =
    "06 00 FF 09 01 A1 01 15 00 26 FF 00 75 08"
    " 85 02 95 3F 09 01 81 02 09 01 91 02"
    " 85 03 95 3F 09 01 81 02 09 01 91 02 C0"
    " 05 0D 09 04 A1 01 85 01 75 08 95 05 09 01 81 02 C0";

// Returns void because ASSERT_TRUE needs that; a failure leaves this function only, and the caller
// goes on. The QFile destructor closes the file, so the data is on disk before it is read back.
void WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// A fake sysfs tree with one hidraw node; its device node is one end of a socket pair.
class CFakeSysfs {
public:
    CFakeSysfs() {
        const QString root = m_dir.path();
        const QString usb = root + "/devices/pci0000:00/0000:00:14.0/usb1/1-2";
        const QString intf = usb + "/1-2:1.1";
        const QString hid = intf + "/0003:2757:0101.0004";
        QDir().mkpath(hid);
        // These values show up in the expected paths: interface 01 of a board with two gives
        // mi_01, and the directory name 1-2 is the last part.
        WriteFile(usb + "/bNumInterfaces", " 2\n");
        WriteFile(intf + "/bInterfaceNumber", "01\n");
        WriteFile(hid + "/uevent", "DRIVER=hid-generic\nHID_ID=0003:00002757:00000101\nHID_NAME=Board\n"
                                   "HID_PHYS=usb-0000:00:14.0-2/input1\n");
        const auto d = HexBytes(kDesc);
        WriteFile(hid + "/report_descriptor", QByteArray(reinterpret_cast<const char*>(d.data()), d.size()));
        QDir().mkpath(root + "/class/hidraw/hidraw5");
        // The class entry leads to the HID directory through a "device" link, as in the real
        // sysfs. EXPECT is used because ASSERT cannot stand in a constructor.
        EXPECT_EQ(symlink(hid.toUtf8().constData(), (root + "/class/hidraw/hidraw5/device").toUtf8().constData()), 0);
    }
    QString Root() const { return m_dir.path(); }
private:
    QTemporaryDir m_dir;
};

// Replaces only the opening of the node, so enumeration, path lookup and report handling stay
// those of CHidRawBackend.
class CPairBackend : public CHidRawBackend {
public:
    CPairBackend(const char* sys, int fd) : CHidRawBackend(sys, "/dev"), m_nFd(fd) {}
    std::string lastNode;
protected:
    int OpenNode(const std::string& node) override {
        lastNode = node;
        // A duplicate, so that the handle and the test can each close their own descriptor. With
        // an m_nFd of -1 dup fails and returns -1.
        return dup(m_nFd);
    }
private:
    int m_nFd;
};
}  // namespace

TEST(HidRaw, MachineWithoutHidDevicesGivesEmptyList) {
    QTemporaryDir empty;
    CHidRawBackend raw(empty.path().toUtf8().constData(), "/dev");
    // Three stale entries, which Enumerate has to clear even when it finds nothing.
    std::vector<PLATHIDDEVICE> v(3);
    EXPECT_EQ(raw.Enumerate(v), 0);
    EXPECT_TRUE(v.empty());
    EXPECT_EQ(raw.Open("hid#vid_2757&pid_0101#1-1", nullptr), nullptr);
}

TEST(HidRaw, FakeSysfsDeviceIsFoundAndExchangesReports) {
    CFakeSysfs sys;
    int sv[2];
    // SOCK_SEQPACKET keeps message borders, so one read returns one whole report, as a hidraw node
    // does. A byte stream could join the two reports written below.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
    CPairBackend raw(sys.Root().toUtf8().constData(), sv[0]);
    std::vector<PLATHIDDEVICE> v;
    ASSERT_EQ(raw.Enumerate(v), 0);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].path, "hid#vid_2757&pid_0101&mi_01&col01#1-2");
    EXPECT_EQ(v[1].path, "hid#vid_2757&pid_0101&mi_01&col02#1-2");
    // 63 data bytes and the id make 64; the touch collection has 5 and the id, so 6.
    EXPECT_EQ(v[0].col.nInputLen, 64);
    EXPECT_EQ(v[1].col.nInputLen, 6);
    EXPECT_EQ(v[0].node, "/dev/hidraw5");

    int err = -1;
    auto h = raw.Open("hid#vid_2757&pid_0101&mi_01&col01#1-2", &err);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(raw.lastNode, "/dev/hidraw5");

    // the write reaches the node with the report id first
    const auto req = HexBytes("02 01 00");
    EXPECT_EQ(h->Write(req.data(), static_cast<int>(req.size()), 100), 3);
    uint8_t got[80];
    ASSERT_EQ(read(sv[1], got, sizeof(got)), 3);
    EXPECT_EQ(got[0], 0x02);

    // a touch report of the other collection is skipped; the command answer is delivered
    const auto touch = HexBytes("01 11 22 33 44 55");
    const auto ans = HexBytes("02 01 05");
    ASSERT_EQ(write(sv[1], touch.data(), touch.size()), 6);
    ASSERT_EQ(write(sv[1], ans.data(), ans.size()), 3);
    uint8_t buf[64] = {0};
    // This collection owns ids 2 and 3. The touch report with id 1 was written first, so a single
    // Read has to drop it and go on to the answer.
    EXPECT_EQ(h->Read(buf, 64, 200), 3);
    EXPECT_EQ(buf[0], 0x02);
    EXPECT_EQ(buf[2], 0x05);
    // nothing more for this collection: the wait runs out
    EXPECT_EQ(h->Read(buf, 64, 20), 0);
    // the board goes away
    close(sv[1]);
    // A lost device gives -1, which callers can tell from the 0 of a wait that ran out.
    EXPECT_EQ(h->Read(buf, 64, 200), -1);
    h.reset();
    close(sv[0]);
}

TEST(HidRaw, UnknownPathDoesNotOpen) {
    CFakeSysfs sys;
    // The board has only two collections, so col03 must fail in the lookup. The empty lastNode
    // below proves that OpenNode was not reached.
    CPairBackend raw(sys.Root().toUtf8().constData(), -1);
    int err = 0;
    EXPECT_EQ(raw.Open("hid#vid_2757&pid_0101&mi_01&col03#1-2", &err), nullptr);
    EXPECT_NE(err, 0);
    EXPECT_TRUE(raw.lastNode.empty());
}

TEST(HidRaw, UnnumberedReportsGetAZeroReportId) {
    HIDCOLLECTIONINFO col;  // no report ids
    const auto raw = HexBytes("AA BB CC");
    uint8_t out[8];
    // Without report ids a zero is put in front, so three bytes become the four 00 AA BB CC. With
    // ids the first byte is taken as the id and must be one of the collection's.
    EXPECT_EQ(HidReport_Deliver(col, raw.data(), 3, out, 8), 4);
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[1], 0xAA);
    col.reportIds = {2};
    EXPECT_EQ(HidReport_Deliver(col, raw.data(), 3, out, 8), -1);  // AA is not one of its ids
}

TEST(HidSimDir, DescriptionRoundTripsAndBadFilesAreSkipped) {
    QTemporaryDir dir;
    const QByteArray d = dir.path().toUtf8();
    const auto desc = HexBytes(kDesc);
    ASSERT_EQ(HidSimDir_WriteDescription(d.constData(), "board1", 0x2757, 0x0101, 1, 2, desc), 0);
    // The name becomes part of a file name, as in board1.sock, so one that leads out of the
    // directory is refused.
    EXPECT_EQ(HidSimDir_WriteDescription(d.constData(), "../evil", 1, 2, -1, 1, desc), -1);
    WriteFile(dir.path() + "/broken.hid", "vid=zz\npid=1\ndescriptor=0\n");
    WriteFile(dir.path() + "/cut.hid", "vid=1\npid=1\ndescriptor=06 00\n");
    std::vector<PLATHIDDEVICE> v;
    ASSERT_EQ(HidSimDir_Enumerate(d.constData(), v), 0);
    // Both entries come from board1, whose descriptor has two collections. broken.hid has a vid
    // that is not hex, and cut.hid ends inside an item; neither stops the listing.
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].path, "hid#vid_2757&pid_0101&mi_01&col01#sim-board1");
    EXPECT_EQ(v[0].node, dir.path().toStdString() + "/board1.sock");
    std::vector<PLATHIDDEVICE> none;
    EXPECT_EQ(HidSimDir_Enumerate("/nonexistent-touchhub-sim", none), 0);
    EXPECT_TRUE(none.empty());
}

TEST(HidSimDir, DescriptionsOfAnotherUserAreIgnored) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to hand a file to another user";
    QTemporaryDir dir;
    const QByteArray d = dir.path().toUtf8();
    ASSERT_EQ(HidSimDir_WriteDescription(d.constData(), "planted", 0x2757, 0x0101, -1, 1, HexBytes(kDesc)), 0);
    std::vector<PLATHIDDEVICE> v;
    ASSERT_EQ(HidSimDir_Enumerate(d.constData(), v), 0);
    EXPECT_EQ(v.size(), 2u);  // root's own file counts
    // Only the owner changes and the content stays valid, so the empty result below comes from the
    // ownership check. Giving a file away needs root, hence the skip above.
    ASSERT_EQ(chown((dir.path() + "/planted.hid").toUtf8().constData(), 65534, 65534), 0);
    ASSERT_EQ(HidSimDir_Enumerate(d.constData(), v), 0);
    EXPECT_TRUE(v.empty());
}

TEST(HidRaw, WakeEndsAWaitingReadAtOnce) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
    HIDCOLLECTIONINFO col;
    col.reportIds = {2};
    CHidFdHandle h(sv[0], col);  // takes sv[0]
    uint8_t buf[64];
    using clk = std::chrono::steady_clock;

    // a wake before the read: the read returns 0 at once, and only once
    auto t0 = clk::now();
    h.Wake();
    // The wake is remembered until a Read takes it. A wait that runs out also returns 0, so the
    // time limit below is what tells the two apart.
    EXPECT_EQ(h.Read(buf, sizeof(buf), 10000), 0);
    EXPECT_LT(clk::now() - t0, std::chrono::seconds(2));
    EXPECT_EQ(h.Read(buf, sizeof(buf), 0), 0);
    const auto rep = HexBytes("02 11 22");
    ASSERT_EQ(write(sv[1], rep.data(), rep.size()), 3);
    // The earlier wake is used up and has not harmed the handle: the next report arrives whole.
    EXPECT_EQ(h.Read(buf, sizeof(buf), 1000), 3);
    EXPECT_EQ(buf[1], 0x11);

    // a wake from another thread ends a long wait
    std::atomic<int> got{-2};
    t0 = clk::now();
    std::thread reader([&] { got = h.Read(buf, sizeof(buf), 10000); });
    // Gives the reader time to get into its wait. If it is slower, the remembered wake still ends
    // its Read, so the result does not depend on this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    h.Wake();
    reader.join();
    EXPECT_EQ(got.load(), 0);
    EXPECT_LT(clk::now() - t0, std::chrono::seconds(5));
    close(sv[1]);
}
