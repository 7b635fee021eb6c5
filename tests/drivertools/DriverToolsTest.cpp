// The four driver install tools as child processes: the udev rules files they
// write under a temporary root, the udevadm calls after a change and the
// device-console lines, against fake udevadm, vxodev and vxodev_x64 on PATH
// that log their arguments with a time stamp.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/utsname.h>

namespace {
const char* const kA = "USB\\VID_4623&PID_011A&MI_02";
const char* const kB = "USB\\VID_2757&PID_0100&MI_02";
const char* const kCol5 = "HID\\Vid_1cbe&Pid_0114&Col05";
const char* const kCol3 = "HID\\Vid_1cbe&Pid_0114&Col03";
const char* const kVhid = "{C3BF46B7-AECF-4628-B748-25B93E654F32}\\HID_DEVICE";

const char* const kUsbRules =
    "# touchhub: the user logged in at the seat may open the USB device nodes of\n"
    "# the touch frames whose interface 2 touchhub reads through libusb.\n"
    "# Written by usbkit_add, deleted by usbkit_drop.\n"
    "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"4623\", ATTR{idProduct}==\"011a\", "
    "TAG+=\"uaccess\"\n"
    "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"2757\", ATTR{idProduct}==\"0100\", "
    "TAG+=\"uaccess\"\n";

QString ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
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
        Fake("udevadm", "${FAKE_UDEVADM_RC:-0}");
        Fake("vxodev", "0");
        Fake("vxodev_x64", "3");
    }
    void Fake(const char* name, const char* rc) {
        const QString path = m_bin + "/" + name;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\nPATH=/usr/bin:/bin\nline=\"$(date +%s%N) %1\"\n"
                               "for a in \"$@\"; do line=\"$line [$a]\"; done\n"
                               "echo \"$line\" >> \"%2\"\nexit %3\n")
                    .arg(name, m_log, rc)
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
    const QStringList usbTrigger = {
        "udevadm [control] [--reload]",
        "udevadm [trigger] [--subsystem-match=usb] [--attr-match=idVendor=4623] [--attr-match=idProduct=011a]",
        "udevadm [trigger] [--subsystem-match=usb] [--attr-match=idVendor=2757] [--attr-match=idProduct=0100]"};
    const QStringList hidTrigger = {"udevadm [control] [--reload]", "udevadm [trigger] [--subsystem-match=hidraw]"};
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
        const QString usbRules = QString::fromUtf8(kUsbRules);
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
    // No tool on PATH at all: the udev change is announced and each line fails plainly.
    RUN r = Run("usbkit_add", "Intel64 Family 6 Model 158", m_dir.path() + "/empty");
    EXPECT_EQ(r.nExit, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.split('\n', Qt::SkipEmptyParts),
              QStringList({"usbkit_add: udevadm not found: the rules apply after the next restart of udev",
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
    r = Run("hidkit_drop", "x86 Family 6 Model 15", QString(), QString(), {"FAKE_UDEVADM_RC=1"});
    EXPECT_EQ(r.nExit, 0);
    EXPECT_EQ(r.out, "32bit\n32bit\n");
    EXPECT_EQ(r.err, "");  // nothing was installed, so nothing to reload
    Run("hidkit_add", "Intel64", QString(), QString());
    r = Run("hidkit_drop", "x86 Family 6 Model 15", QString(), QString(), {"FAKE_UDEVADM_RC=1"});
    EXPECT_EQ(r.err.split('\n', Qt::SkipEmptyParts),
              QStringList({"hidkit_drop: udevadm control --reload failed (1)",
                           "hidkit_drop: udevadm trigger --subsystem-match=hidraw failed (1)"}));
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
