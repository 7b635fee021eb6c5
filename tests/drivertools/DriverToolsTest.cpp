// The four driver install tools as child processes: the udev rules files they
// write under a temporary root, the udevadm calls after a change and the
// device-console lines, against a fake sysfs of USB devices and fakes that log
// their arguments with a time stamp: udevadm where Debian installs it under
// the root, vxodev and vxodev_x64 on PATH (beside a decoy udevadm the tools
// must never run).
#include "support/FakeUsbSysfs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <set>
#include <sys/utsname.h>

namespace {
const char* const kA = "USB\\VID_4623&PID_011A&MI_02";
const char* const kB = "USB\\VID_2757&PID_0100&MI_02";
const char* const kCol5 = "HID\\Vid_1cbe&Pid_0114&Col05";
const char* const kCol3 = "HID\\Vid_1cbe&Pid_0114&Col03";
const char* const kVhid = "{C3BF46B7-AECF-4628-B748-25B93E654F32}\\HID_DEVICE";

// The USB rules file without IR frames on USB interrupt transfers.
const char* const kUsbRules =
    "# touchhub: the user logged in at the seat may open the USB device nodes of\n"
    "# the touch frames touchhub reads through libusb: the raw-data frames'\n"
    "# interface 2, and the IR frames on USB interrupt transfers (vendor 04d8, a\n"
    "# chip maker's id: one rule per product id that usbkit_add found attached).\n"
    "# Written by usbkit_add, deleted by usbkit_drop.\n"
    "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"4623\", ATTR{idProduct}==\"011a\", "
    "TAG+=\"uaccess\"\n"
    "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"2757\", ATTR{idProduct}==\"0100\", "
    "TAG+=\"uaccess\"\n";

// The rule usbkit_add writes for the IR frame on USB interrupt transfers 04d8:PID.
QString IrFrameRule(const char* pid) {
    return QStringLiteral("SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"04d8\", "
                          "ATTR{idProduct}==\"%1\", TAG+=\"uaccess\"\n")
        .arg(pid);
}

// The devices of the machine in most tests: one board (its HID interface
// held by usbhid), one raw-data frame, one IR frame on USB interrupt transfers
// that no driver holds, and devices that are none of ours: a mouse, another
// maker's HID device of vendor 04d8, a device of a board vendor with another
// product id, the root hub.
const FAKEUSBDEV kMachine[] = {
    {"usb1", "1d6b", "0002", {{0, "hub", {{"ep_81", "Interrupt", "in"}}}}},
    {"1-1", "1cbe", "0114", {FakeInterruptIface(0, "usbhid"), FakeInterruptIface(1, "usbhid")}},
    {"1-2", "4623", "011a", {FakeInterruptIface(0, "usbhid"), FakeInterruptIface(1, "usbhid"),
                             {2, nullptr, {{"ep_83", "Bulk", "in"}}}}},
    {"1-3", "04d8", "f1e0", {FakeInterruptIface(0)}},
    {"1-4", "046d", "c077", {FakeInterruptIface(0, "usbhid")}},
    {"1-5", "04d8", "000b", {FakeInterruptIface(0, "usbhid")}},
    {"1-6", "1cbe", "9999", {FakeInterruptIface(0)}},
};

QString ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void WriteText(const QString& path, const QString& text) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(text.toUtf8());
}

struct CALL {
    qint64 ms;     // time stamp
    QString line;  // "vxodev [remove] [USB\...]"
};

class CDriverTools : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_bin = m_dir.path() + "/bin";
        m_root = m_dir.path() + "/root";
        m_log = m_dir.path() + "/calls.log";
        QDir().mkpath(m_bin);
        QDir().mkpath(m_root);
        QDir().mkpath(m_dir.path() + "/empty");
        // vxodev_x64 fails: its result must not matter
        Fake(m_bin, "vxodev", "0");
        Fake(m_bin, "vxodev_x64", "3");
        // the tools run as root: a udevadm found through PATH is never run
        Fake(m_bin, "udevadm", "0", "PATH-udevadm");
        MakeRoot(m_root);
        for (const FAKEUSBDEV& d : kMachine) m_sys[d.name] = AddFakeUsbDevice(m_root, d);
    }
    // A root with udevadm where Debian 12 puts it (/usr/bin, merged /usr).
    void MakeRoot(const QString& root) {
        QDir().mkpath(root + "/usr/bin");
        Fake(root + "/usr/bin", "udevadm", "${FAKE_UDEVADM_RC:-0}");
    }
    // A fake program in dir that logs "<time> <tag> [arg]..." and exits with rc.
    void Fake(const QString& dir, const char* name, const char* rc, const char* tag = nullptr) {
        const QString path = dir + "/" + name;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\nPATH=/usr/bin:/bin\nline=\"$(date +%s%N) %1\"\n"
                               "for a in \"$@\"; do line=\"$line [$a]\"; done\n"
                               "echo \"$line\" >> \"%2\"\nexit %3\n")
                    .arg(tag ? tag : name, m_log, rc)
                    .toUtf8());
        f.close();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    }
    struct RUN {
        int nExit = -1;
        QString out, err;
        qint64 nMs = 0;
        std::vector<CALL> calls;
    };
    // arch: the PROCESSOR_IDENTIFIER, or nullptr for unset.
    RUN Run(const char* tool, const char* arch, const QString& path = QString(), const QString& root = QString(),
            const QStringList& extra = {}) {
        QFile::remove(m_log);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("PROCESSOR_IDENTIFIER");
        if (arch) env.insert("PROCESSOR_IDENTIFIER", arch);
        env.insert("PATH", path.isEmpty() ? m_bin : path);
        env.insert("TOUCHHUB_UDEV_ROOT", root.isEmpty() ? m_root : root);
        for (const QString& e : extra) env.insert(e.section('=', 0, 0), e.section('=', 1));
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_dir.path());
        QElapsedTimer t;
        t.start();
        p.start(QStringLiteral(TOUCHHUB_BIN_DIR "/") + tool, {"--ignored", "x"});
        RUN r;
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished(3000);
            return r;
        }
        r.nMs = t.elapsed();
        r.nExit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        for (const QString& l : ReadAll(m_log).split('\n', Qt::SkipEmptyParts))
            r.calls.push_back({l.section(' ', 0, 0).toLongLong() / 1000000, l.section(' ', 1)});
        std::printf("[ tools ] %s (%s): %lld ms\n", tool, arch ? arch : "unset", static_cast<long long>(r.nMs));
        return r;
    }
    static QStringList Lines(const RUN& r, const QString& prefix) {
        QStringList out;
        for (const CALL& c : r.calls)
            if (c.line.startsWith(prefix)) out << c.line;
        return out;
    }
    static std::vector<qint64> Stamps(const RUN& r, const QString& prefix) {
        std::vector<qint64> out;
        for (const CALL& c : r.calls)
            if (c.line.startsWith(prefix)) out.push_back(c.ms);
        return out;
    }
    QString RulePath(const char* name) const { return m_root + "/etc/udev/rules.d/" + name; }

    QTemporaryDir m_dir;
    QString m_bin, m_root, m_log;
    std::map<QString, QString> m_sys;  // device name -> its canonical sysfs folder
};

QString Cmd(const char* tool, std::initializer_list<const char*> words) {
    QString s = tool;
    for (const char* w : words) s += QStringLiteral(" [%1]").arg(w);
    return s;
}

bool MachineIsX86() {
    struct utsname u {};
    uname(&u);
    const QString m = u.machine;
    return m.size() == 4 && m[0] == 'i' && m[1] >= '3' && m[1] <= '6' && m.endsWith("86");
}
}  // namespace

TEST_F(CDriverTools, EachToolOnEachArchitecture) {
    // udev replays only the attached devices the rules name: the raw-data
    // frame and the IR frame for the USB rules, the board and the raw-data
    // frame (its HID interface) for the board rules
    auto trigger = [this](const char* dev) { return "udevadm [trigger] [--parent-match=" + m_sys[dev] + "]"; };
    const QStringList usbTrigger = {"udevadm [control] [--reload]", trigger("1-2"), trigger("1-3")};
    const QStringList hidTrigger = {"udevadm [control] [--reload]", trigger("1-1"), trigger("1-2")};
    const QString boardRules = ReadAll(QStringLiteral(TOUCHHUB_SOURCE_DIR "/data/udev/70-touchhub-boards.rules"));
    ASSERT_FALSE(boardRules.isEmpty());

    struct ARCH { const char* id; bool x86; } arches[] = {
        {"x86 Family 6 Model 15", true},
        {"Intel64 Family 6 Model 158", false},
        {nullptr, MachineIsX86()},
    };
    for (const ARCH& a : arches) {
        SCOPED_TRACE(a.id ? a.id : "unset");
        const char* usbTool = a.x86 ? "vxodev" : "vxodev_x64";
        const QStringList usbAdd = {Cmd(usbTool, {"remove", kA}), Cmd(usbTool, {"install", "Touch_Device.inf", kA}),
                                    Cmd(usbTool, {"remove", kB}), Cmd(usbTool, {"install", "Touch_Device.inf", kB})};
        const QStringList usbDrop = {Cmd(usbTool, {"remove", kA}), Cmd(usbTool, {"remove", kB})};
        const QStringList hidAdd = a.x86 ? QStringList{Cmd("vxodev", {"remove", kCol5}), Cmd("vxodev", {"remove", kVhid}),
                                                       Cmd("vxodev", {"install", "VXOHid.inf", kVhid}),
                                                       Cmd("vxodev", {"update", "VXOHidMouFiltr.inf", kCol3})}
                                         : QStringList{};
        const QStringList hidDrop =
            a.x86 ? QStringList{} : QStringList{Cmd("vxodev", {"remove", kCol5}), Cmd("vxodev", {"remove", kVhid})};

        struct STEP {
            const char* tool;
            const char* file;
            const QString* content;  // nullptr: the file is gone
            const QStringList* udev;  // nullptr: no udevadm call
            const QStringList* console;
            const char* out;
        };
        const QString usbRules = QString::fromUtf8(kUsbRules) + IrFrameRule("f1e0");
        const STEP steps[] = {
            {"usbkit_add", "70-touchhub-usb.rules", &usbRules, &usbTrigger, &usbAdd, ""},
            {"usbkit_add", "70-touchhub-usb.rules", &usbRules, nullptr, &usbAdd, ""},  // unchanged
            {"usbkit_drop", "70-touchhub-usb.rules", nullptr, &usbTrigger, &usbDrop, ""},
            {"usbkit_drop", "70-touchhub-usb.rules", nullptr, nullptr, &usbDrop, ""},  // nothing to delete
            {"hidkit_add", "70-touchhub-boards.rules", &boardRules, &hidTrigger, &hidAdd, ""},
            {"hidkit_add", "70-touchhub-boards.rules", &boardRules, nullptr, &hidAdd, ""},
            {"hidkit_drop", "70-touchhub-boards.rules", nullptr, &hidTrigger, &hidDrop, a.x86 ? "32bit\n32bit\n" : ""},
            {"hidkit_drop", "70-touchhub-boards.rules", nullptr, nullptr, &hidDrop, a.x86 ? "32bit\n32bit\n" : ""},
        };
        for (const STEP& s : steps) {
            SCOPED_TRACE(s.tool);
            const RUN r = Run(s.tool, a.id);
            EXPECT_EQ(r.nExit, 0);
            EXPECT_EQ(r.out, QString::fromUtf8(s.out));
            EXPECT_EQ(r.err, "");
            if (s.content) {
                EXPECT_EQ(ReadAll(RulePath(s.file)), *s.content);
                EXPECT_EQ(QFile(RulePath(s.file)).permissions() & (QFile::WriteOther | QFile::WriteGroup), 0);
            } else {
                EXPECT_FALSE(QFile::exists(RulePath(s.file)));
            }
            // one rules file, no temporary left behind
            EXPECT_LE(QDir(m_root + "/etc/udev/rules.d").entryList(QDir::Files).size(), 1);
            EXPECT_EQ(Lines(r, "udevadm"), s.udev ? *s.udev : QStringList{});
            EXPECT_EQ(Lines(r, "PATH-udevadm"), QStringList{});
            EXPECT_EQ(Lines(r, "vxodev"), *s.console);
            // the udev change comes before the device-console lines
            if (s.udev && !s.console->isEmpty()) {
                EXPECT_TRUE(r.calls.front().line.startsWith("udevadm"));
            }
            // the hid tools' lines are 500 ms apart
            if (QString(s.tool).startsWith("hidkit")) {
                const std::vector<qint64> t = Stamps(r, "vxodev");
                for (size_t i = 1; i < t.size(); ++i) EXPECT_GE(t[i] - t[i - 1], 490) << i;
            }
        }
    }
}

TEST_F(CDriverTools, FailuresAreStderrLinesAndTheExitCodeStaysZero) {
    // No tool on PATH and no udevadm under the root: the udev change is
    // announced and each line fails plainly.
    QFile::remove(m_root + "/usr/bin/udevadm");
    RUN r = Run("usbkit_add", "Intel64 Family 6 Model 158", m_dir.path() + "/empty");
    EXPECT_EQ(r.nExit, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.split('\n', Qt::SkipEmptyParts),
              QStringList({"usbkit_add: udevadm not found in /usr/bin or /bin: the rules apply after the next restart of udev",
                           QStringLiteral("usbkit_add: vxodev_x64 not found: remove %1").arg(kA),
                           QStringLiteral("usbkit_add: vxodev_x64 not found: install Touch_Device.inf %1").arg(kA),
                           QStringLiteral("usbkit_add: vxodev_x64 not found: remove %1").arg(kB),
                           QStringLiteral("usbkit_add: vxodev_x64 not found: install Touch_Device.inf %1").arg(kB)}));
    EXPECT_TRUE(QFile::exists(RulePath("70-touchhub-usb.rules")));

    // The root cannot hold the folder (it is a file): one line, the console lines still run.
    const QString fileRoot = m_dir.path() + "/not-a-folder";
    QFile f(fileRoot);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    r = Run("hidkit_add", "x86 Family 6 Model 15", QString(), fileRoot);
    EXPECT_EQ(r.nExit, 0);
    QStringList err = r.err.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(err.size(), 1);
    EXPECT_TRUE(err[0].startsWith("hidkit_add: cannot create " + fileRoot + "/etc/udev/rules.d")) << err[0].toStdString();
    EXPECT_EQ(Lines(r, "udevadm").size(), 0);
    EXPECT_EQ(Lines(r, "vxodev").size(), 4);

    // udevadm fails: one line per failed call, the rules stay written.
    MakeRoot(m_root);
    r = Run("hidkit_drop", "x86 Family 6 Model 15", QString(), QString(), {"FAKE_UDEVADM_RC=1"});
    EXPECT_EQ(r.nExit, 0);
    EXPECT_EQ(r.out, "32bit\n32bit\n");
    EXPECT_EQ(r.err, "");  // nothing was installed, so nothing to reload
    Run("hidkit_add", "Intel64", QString(), QString());
    r = Run("hidkit_drop", "x86 Family 6 Model 15", QString(), QString(), {"FAKE_UDEVADM_RC=1"});
    EXPECT_EQ(r.err.split('\n', Qt::SkipEmptyParts),
              QStringList({"hidkit_drop: udevadm control --reload failed (1)",
                           "hidkit_drop: udevadm trigger --parent-match=" + m_sys["1-1"] + " failed (1)",
                           "hidkit_drop: udevadm trigger --parent-match=" + m_sys["1-2"] + " failed (1)"}));
    EXPECT_FALSE(QFile::exists(RulePath("70-touchhub-boards.rules")));
}

// A tool's help names the device-console programs that tool really runs, and
// only those: what each tool runs on 32-bit x86 and elsewhere is taken from
// runs against the fake programs, so the help cannot drift from the code.
TEST_F(CDriverTools, HelpNamesTheConsoleProgramsTheToolRuns) {
    for (const char* tool : {"usbkit_add", "usbkit_drop", "hidkit_add", "hidkit_drop"}) {
        SCOPED_TRACE(tool);
        QSet<QString> ran;
        bool echoes = false;
        for (const char* arch : {"x86 Family 6 Model 15", "Intel64 Family 6 Model 158"}) {
            const RUN r = Run(tool, arch);
            for (const CALL& c : r.calls)
                if (!c.line.startsWith("udevadm")) ran.insert(c.line.section(' ', 0, 0));
            echoes = echoes || r.out.contains("32bit");
        }
        QProcess p;
        p.start(QStringLiteral(TOUCHHUB_BIN_DIR "/") + tool, {"--help"});
        ASSERT_TRUE(p.waitForFinished(10000));
        const QString help = QString::fromUtf8(p.readAllStandardOutput());
        for (const char* program : {"vxodev", "vxodev_x64"}) {
            // "vxodev" as a word: not the start of "vxodev_x64"
            const bool named = help.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(program)));
            EXPECT_EQ(named, ran.contains(program)) << program << "\n" << help.toStdString();
        }
        EXPECT_EQ(help.contains("32bit"), echoes) << help.toStdString();
    }
}

TEST_F(CDriverTools, UsbkitAddNamesTheProductIdOfEachIrFrameAttached) {
    // An IR frame on USB interrupt transfers is what touchhub's scan takes:
    // vendor 04d8, its first interface has an interrupt IN and OUT endpoint
    // and no kernel driver holds it. Each case is a machine of its own (and
    // the file a former run left); the rules name each such frame's product
    // id once and udev replays exactly the devices the file names.
    const FAKEUSBIFACE bulkOnly = {0, nullptr, {{"ep_81", "Bulk", "in"}, {"ep_02", "Bulk", "out"}}};
    const FAKEUSBIFACE inOnly = {0, nullptr, {{"ep_81", "Interrupt", "in"}}};
    struct CASE {
        const char* what;
        std::vector<FAKEUSBDEV> devs;
        QString old;                    // the file before; empty: none
        std::vector<const char*> pids;  // the 04d8 rules after, in order
        QStringList triggered;          // device names replayed, in order
    } cases[] = {
        {"no frame attached", {{"1-4", "046d", "c077", {FakeInterruptIface(0, "usbhid")}}}, "", {}, {}},
        {"one frame", {{"1-3", "04d8", "f1e0", {FakeInterruptIface(0)}}}, "", {"f1e0"}, {"1-3"}},
        {"upper-case ids in sysfs", {{"1-3", "04D8", "F1E0", {FakeInterruptIface(0)}}}, "", {"f1e0"}, {"1-3"}},
        {"two frames of one product, one of another",
         {{"1-3", "04d8", "f1e0", {FakeInterruptIface(0)}},
          {"2-1", "04d8", "f1e0", {FakeInterruptIface(0)}},
          {"2-2", "04d8", "0a01", {FakeInterruptIface(0)}}},
         "", {"0a01", "f1e0"}, {"1-3", "2-1", "2-2"}},
        {"held by a kernel driver", {{"1-5", "04d8", "000b", {FakeInterruptIface(0, "usbhid")}}}, "", {}, {}},
        {"the first interface held, a later one free",
         {{"1-5", "04d8", "000e", {FakeInterruptIface(0, "cdc_acm"), FakeInterruptIface(1)}}}, "", {}, {}},
        {"no interrupt OUT endpoint", {{"1-5", "04d8", "000c", {inOnly}}}, "", {}, {}},
        {"bulk endpoints only", {{"1-5", "04d8", "000d", {bulkOnly}}}, "", {}, {}},
        {"no interface at all", {{"1-5", "04d8", "000f", {}}}, "", {}, {}},
        {"a product id that is no id", {{"1-5", "04d8", "f1e0x", {FakeInterruptIface(0)}},
                                        {"1-6", "04d8", "g1e0", {FakeInterruptIface(0)}}}, "", {}, {}},
        {"another vendor, free interrupt interface", {{"1-6", "1cbe", "9999", {FakeInterruptIface(0)}}}, "", {}, {}},
        // a frame a former run found keeps its rule while it is unplugged
        {"a former run's frame, unplugged now", {{"1-3", "04d8", "f1e0", {FakeInterruptIface(0)}}},
         QString::fromUtf8(kUsbRules) + IrFrameRule("0c03"), {"0c03", "f1e0"}, {"1-3"}},
        // what the old file granted beyond product ids is not carried over
        {"an old vendor-wide rule",
         {},
         QString::fromUtf8(kUsbRules) +
             "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"04d8\", TAG+=\"uaccess\"\n",
         {}, {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString root = dir.path();
        MakeRoot(root);
        std::map<QString, QString> sys;
        for (const FAKEUSBDEV& d : c.devs) sys[d.name] = AddFakeUsbDevice(root, d);
        const QString file = root + "/etc/udev/rules.d/70-touchhub-usb.rules";
        if (!c.old.isEmpty()) {
            QDir().mkpath(root + "/etc/udev/rules.d");
            WriteText(file, c.old);
        }
        const RUN r = Run("usbkit_add", "Intel64", QString(), root);
        EXPECT_EQ(r.nExit, 0);
        EXPECT_EQ(r.err, "");
        QString want = QString::fromUtf8(kUsbRules);
        for (const char* pid : c.pids) want += IrFrameRule(pid);
        EXPECT_EQ(ReadAll(file).toStdString(), want.toStdString());
        QStringList triggered;
        for (const QString& l : Lines(r, "udevadm [trigger]")) {
            for (const auto& d : sys)
                if (l == "udevadm [trigger] [--parent-match=" + d.second + "]") triggered << d.first;
        }
        EXPECT_EQ(Lines(r, "udevadm [trigger]").size(), triggered.size()) << Lines(r, "udevadm").join('\n').toStdString();
        if (ReadAll(file) != c.old) {
            EXPECT_EQ(triggered.join(' ').toStdString(), c.triggered.join(' ').toStdString());
        }
    }
}

TEST_F(CDriverTools, UdevadmRunsByItsAbsolutePathNeverThroughPath) {
    // The tools run as root: udevadm is /usr/bin/udevadm, else /bin/udevadm
    // (Debian 12 without merged /usr); a udevadm on PATH is never run.
    struct CASE {
        const char* where;  // under the root; nullptr: none there
        const char* err;
        const char* ran;    // the tag of the udevadm that ran
    } cases[] = {
        {"usr/bin", "", "udevadm"},
        {"bin", "", "udevadm"},
        {nullptr, "hidkit_add: udevadm not found in /usr/bin or /bin: the rules apply after the next restart of udev\n",
         nullptr},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.where ? c.where : "none");
        QTemporaryDir dir;
        const QString root = dir.path();
        if (c.where) {
            QDir().mkpath(root + "/" + c.where);
            Fake(root + "/" + c.where, "udevadm", "0");
        }
        AddFakeUsbDevice(root, kMachine[1]);
        const RUN r = Run("hidkit_add", "Intel64", QString(), root);
        EXPECT_EQ(r.nExit, 0);
        EXPECT_EQ(r.err.toStdString(), c.err);
        EXPECT_EQ(Lines(r, "PATH-udevadm"), QStringList{});
        EXPECT_EQ(Lines(r, "udevadm").size(), c.ran ? 2 : 0);
    }
}

TEST(DriverToolsRules, EveryRuleNamesAProductIdAndTheBoardRulesNameWhatTheScanOpens) {
    // A vendor id alone would grant other makers' devices: every rule of the
    // board rules names a product id, and the hidraw rules name exactly the
    // devices whose hidraw nodes touchhub opens (the "#vid_VVVV&pid_PPPP"
    // texts of the device scan and the receivers), but another maker's
    // frame (2309:1001), which the scan only looks for and never opens.
    const QString rules = ReadAll(QStringLiteral(TOUCHHUB_SOURCE_DIR "/data/udev/70-touchhub-boards.rules"));
    ASSERT_FALSE(rules.isEmpty());
    const QRegularExpression idRe("ATTRS?\\{idVendor\\}==\"([0-9a-f]{4})\", ATTRS?\\{idProduct\\}==\"([0-9a-f]{4})\"");
    std::set<QString> hidraw, usb;
    for (const QString& line : rules.split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith('#')) continue;
        const QRegularExpressionMatch m = idRe.match(line);
        ASSERT_TRUE(m.hasMatch()) << "a rule without a product id: " << line.toStdString();
        (line.startsWith("SUBSYSTEM==\"hidraw\"") ? hidraw : usb).insert(m.captured(1) + ":" + m.captured(2));
    }
    std::set<QString> opened;
    const QRegularExpression pathRe("#vid_([0-9a-f]{4})&pid_([0-9a-f]{4})", QRegularExpression::CaseInsensitiveOption);
    for (const char* folder : {"devices", "devices/flash", "boardservices"}) {
        const QDir d(QStringLiteral(TOUCHHUB_SOURCE_DIR "/") + folder);
        for (const QString& f : d.entryList({"*.cpp", "*.h"}, QDir::Files)) {
            auto it = pathRe.globalMatch(ReadAll(d.filePath(f)));
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                opened.insert((m.captured(1) + ":" + m.captured(2)).toLower());
            }
        }
    }
    ASSERT_EQ(opened.count("2309:1001"), 1u) << "the other maker's frame moved: check what opens it";
    opened.erase("2309:1001");
    EXPECT_EQ(hidraw, opened);
    // the USB device nodes: the raw-data frames, whose bulk interface libusb claims
    EXPECT_EQ(usb, (std::set<QString>{"4623:011a", "2757:0100"}));
    // and none of them is a whole vendor, in the rules the tools write either
    for (const QString& line : QString::fromUtf8(kUsbRules).split('\n', Qt::SkipEmptyParts))
        if (!line.startsWith('#')) EXPECT_TRUE(idRe.match(line).hasMatch()) << line.toStdString();
}

TEST(DriverToolsArch, ProcessorIdentifierIsComparedWithoutCase) {
    // The X86 test looks at the first three characters only.
    struct CASE { const char* id; bool x86; } cases[] = {
        {"x86 Family 6", true}, {"X86", true}, {"X86_64 something", true}, {"Intel64 Family 6", false},
        {"AMD64 Family 23", false}, {"", false}, {"x8", false},
    };
    for (const CASE& c : cases) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PROCESSOR_IDENTIFIER", c.id);
        env.insert("PATH", "/nonexistent");
        QTemporaryDir root;
        env.insert("TOUCHHUB_UDEV_ROOT", root.path());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TOUCHHUB_BIN_DIR "/hidkit_drop"), QStringList());
        ASSERT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()) == "32bit\n32bit\n", c.x86) << c.id;
    }
}
