// The installed program: `cmake --install` of this build into a root of its
// own (DESTDIR), the layout it makes, the .deb cpack makes of the same
// rules, and the installed touchhub run from that root, its program folder
// read-only, against a simulated board on a private Xvfb display.
#include "store/Version.h"
#include "pipeline/Pipeline.h"
#include "platform/Session.h"
#include "support/FakeUsbSysfs.h"
#include "support/TestEnv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <libinput.h>
#include <linux/uinput.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include "support/XvfbRun.h"

namespace {
const QString kBin = QStringLiteral(TOUCHHUB_BIN_DIR);
const QString kSrc = QStringLiteral(TOUCHHUB_SOURCE_DIR);
const QStringList kPrograms = {"touchhub", "aligner", "wmsend", "usbkit_add", "usbkit_drop", "hidkit_add",
                               "hidkit_drop"};

struct RunResult {
    int code = -1;
    QByteArray out, err;
};

RunResult RunProgram(const QString& program, const QStringList& args, const QStringList& env = QStringList(),
              int waitMs = 120000) {
    QProcess p;
    QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
    for (const QString& e : env) all.insert(e.section('=', 0, 0), e.section('=', 1));
    p.setProcessEnvironment(all);
    p.start(program, args);
    RunResult r;
    if (!p.waitForStarted(10000)) return r;
    if (!p.waitForFinished(waitMs)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

bool HaveProgram(const char* name) {
    return QProcess::execute("sh", {"-c", QStringLiteral("command -v %1 >/dev/null").arg(name)}) == 0;
}

QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing " + path.toUtf8() + ">");
}

// What the installation holds: every path under root, folders with a
// trailing "/", links as "path -> target", files with their mode.
QStringList Listing(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = path.mid(root.size());
        struct stat st;
        lstat(QFile::encodeName(path).constData(), &st);
        if (S_ISLNK(st.st_mode)) out << rel + " -> " + QFile::symLinkTarget(path).replace(root, QString());
        else if (S_ISDIR(st.st_mode)) out << rel + "/";
        else out << rel + QStringLiteral(" %1").arg(st.st_mode & 07777, 4, 8, QChar('0'));
    }
    out.sort();
    return out;
}

// The layout the install must make, exactly.
QStringList ExpectedListing() {
    QStringList out = {"/etc/", "/etc/xdg/", "/etc/xdg/autostart/", "/etc/xdg/autostart/Tessboard.desktop 0644",
                       "/opt/", "/opt/touchhub/", "/opt/touchhub/Config/",
                       "/opt/touchhub/Config/serverconfig.dat 0644",
                       "/usr/", "/usr/bin/", "/usr/bin/touchhub -> /opt/touchhub/touchhub",
                       "/usr/lib/", "/usr/lib/udev/", "/usr/lib/udev/rules.d/",
                       "/usr/lib/udev/rules.d/70-touchhub-boards.rules 0644",
                       "/usr/share/", "/usr/share/applications/", "/usr/share/applications/touchhub.desktop 0644",
                       "/usr/share/doc/", "/usr/share/doc/touchhub/", "/usr/share/doc/touchhub/changelog.gz 0644",
                       "/usr/share/doc/touchhub/copyright 0644",
                       "/usr/share/man/", "/usr/share/man/man1/", "/usr/share/man/man1/touchhub.1.gz 0644",
                       "/usr/share/touchhub/", "/usr/share/touchhub/udev/",
                       "/usr/share/touchhub/udev/70-touchhub-uinput.rules 0644"};
    for (const QString& p : kPrograms) out << "/opt/touchhub/" + p + " 0755";
    for (const QString& f : QDir(kSrc + "/data/Config").entryList(QDir::Files)) out << "/opt/touchhub/Config/" + f + " 0644";
    out.sort();
    return out;
}

// Installs this build under a new root; empty on failure.
QString InstallInto(const QTemporaryDir& dir) {
    const QString root = dir.path() + "/root";
    const RunResult r = RunProgram("cmake", {"--install", kBin}, {"DESTDIR=" + root});
    if (r.code != 0) {
        ADD_FAILURE() << "cmake --install failed: " << r.err.toStdString();
        return QString();
    }
    return root;
}

// The text of a gzip file, or "<unreadable PATH>".
QString Gunzip(const QString& path) {
    QProcess p;
    p.start("gzip", {"-dc", path});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return "<unreadable " + path + ">";
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString DriverVersionOf(const QString& settingsFile) {
    const QRegularExpressionMatch m =
        QRegularExpression("\\[COMMON\\][^\\[]*\\nversion=([0-9.]+)").match(QString::fromUtf8(ReadBytes(settingsFile)));
    return m.hasMatch() ? m.captured(1) : QString();
}

// Every file of a folder with its bytes' digest and mode: what "unchanged" means.
QMap<QString, QByteArray> Snapshot(const QString& dir) {
    QMap<QString, QByteArray> out;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QFileInfo fi(p);
        out[p] = fi.isDir() ? QByteArray("dir")
                            : QCryptographicHash::hash(ReadBytes(p), QCryptographicHash::Sha256).toHex() + " " +
                                  QByteArray::number(static_cast<int>(fi.permissions()), 16);
    }
    return out;
}
}  // namespace

TEST(InstalledProgram, LayoutIsTheProgramFolderUnderOptAndTheSystemFilesAroundIt) {
    QTemporaryDir dir;
    const QString root = InstallInto(dir);
    ASSERT_FALSE(root.isEmpty());
    EXPECT_EQ(Listing(root).join('\n').toStdString(), ExpectedListing().join('\n').toStdString());
    for (const QString& f : QDir(kSrc + "/data/Config").entryList(QDir::Files))
        EXPECT_EQ(ReadBytes(root + "/opt/touchhub/Config/" + f), ReadBytes(kSrc + "/data/Config/" + f)) << f.toStdString();
    EXPECT_EQ(ReadBytes(root + "/usr/lib/udev/rules.d/70-touchhub-boards.rules"),
              ReadBytes(kSrc + "/data/udev/70-touchhub-boards.rules"));
    // what Debian expects in every package: the copyright file, a changelog
    // whose entry is this build's version (native: changelog.gz) and a manual
    // page, made from --help, of each program in /usr/bin
    EXPECT_EQ(ReadBytes(root + "/usr/share/doc/touchhub/copyright"), ReadBytes(kSrc + "/data/debian/copyright"));
    const QString changelog = Gunzip(root + "/usr/share/doc/touchhub/changelog.gz");
    EXPECT_TRUE(changelog.startsWith(
        QStringLiteral("touchhub (%1) unstable; urgency=medium\n").arg(DriverVersionOf(kBin + "/Config/serverconfig.dat"))))
        << changelog.toStdString();
    EXPECT_TRUE(changelog.contains(QRegularExpression("\n -- [^<>]+ <[^<>@]+@[^<>@]+>  [A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} "
                                                      "\\d{4} 00:00:00 \\+0000\n$")))
        << changelog.toStdString();
    const QString manual = Gunzip(root + "/usr/share/man/man1/touchhub.1.gz");
    EXPECT_TRUE(manual.contains(".TH TOUCHHUB \"1\"")) << manual.left(400).toStdString();
    for (const char* option : {"\\-\\-version", "\\-\\-help", "TOUCHHUB_UINPUT"})
        EXPECT_TRUE(manual.contains(QString::fromLatin1(option))) << option;
    // the uinput rule is shipped where the start-up message says, and says what it grants
    const QByteArray uinputRule = ReadBytes(root + PLAT_UINPUT_RULE_PATH);
    EXPECT_TRUE(uinputRule.contains("KERNEL==\"uinput\", SUBSYSTEM==\"misc\", TAG+=\"uaccess\""));
    EXPECT_TRUE(uinputRule.contains("NOT ENABLED BY THE PACKAGE"));
    EXPECT_TRUE(uinputRule.contains("inject"));
    for (const QString& entry : {root + "/usr/share/applications/touchhub.desktop",
                                 root + "/etc/xdg/autostart/Tessboard.desktop"}) {
        const QByteArray text = ReadBytes(entry);
        EXPECT_TRUE(text.startsWith("[Desktop Entry]\n")) << entry.toStdString();
        EXPECT_TRUE(text.contains("\nExec=/usr/bin/touchhub\n")) << entry.toStdString();
        EXPECT_TRUE(text.contains("\nTryExec=/opt/touchhub/touchhub\n")) << entry.toStdString();
    }
    // the factory settings file is the one touchhub's own code writes
    CTestEnv env;
    const QString fresh = env.Root() + "/serverconfig.dat";
    WriteDefaultServerConfig(QFile::encodeName(fresh).constData());
    EXPECT_EQ(ReadBytes(root + "/opt/touchhub/Config/serverconfig.dat"), ReadBytes(fresh));
    EXPECT_EQ(DriverVersionOf(fresh), QString::fromLatin1(g_szDriverVersion));
    // touchhub's autostart setting writes the entry that overrides the system one
    ASSERT_EQ(Pub_ConfigAppAutoStart(0), 0);
    const QStringList own = QDir(env.Root() + "/config/autostart").entryList(QDir::Files);
    EXPECT_EQ(own, QDir(root + "/etc/xdg/autostart").entryList(QDir::Files));
    EXPECT_TRUE(ReadBytes(env.Root() + "/config/autostart/" + own.value(0)).contains("\nHidden=true\n"));
}

TEST(InstalledProgram, DebianPackageHoldsTheLayoutAndNamesWhatItNeeds) {
    if (!HaveProgram("cpack") || !HaveProgram("dpkg-deb")) GTEST_SKIP() << "cpack or dpkg-deb is not installed";
    QTemporaryDir dir;
    // stripped, as scripts/package makes it (the sanitizer build's programs
    // are large: a loaded machine copies them for minutes)
    const RunResult made = RunProgram(
        "cpack", {"--config", kBin + "/CPackConfig.cmake", "-B", dir.path() + "/out", "-D", "CPACK_STRIP_FILES=ON"}, {},
        600000);
    ASSERT_EQ(made.code, 0) << made.out.toStdString() << made.err.toStdString();
    const QStringList debs = QDir(dir.path() + "/out").entryList({"*.deb"}, QDir::Files);
    ASSERT_EQ(debs.size(), 1) << debs.join(' ').toStdString();
    const QString deb = dir.path() + "/out/" + debs[0];

    auto field = [&deb](const char* name) {
        return QString::fromUtf8(RunProgram("dpkg-deb", {"-f", deb, name}).out).trimmed();
    };
    const QString depends = QString::fromUtf8(RunProgram("bash", {kSrc + "/scripts/setup", "--runtime-depends"}).out).trimmed();
    const QString arch = QString::fromUtf8(RunProgram("dpkg", {"--print-architecture"}).out).trimmed();
    EXPECT_EQ(field("Package"), "touchhub");
    EXPECT_EQ(field("Version"), DriverVersionOf(kBin + "/Config/serverconfig.dat"));
    EXPECT_EQ(field("Architecture"), arch);
    EXPECT_EQ(field("Section"), "utils");
    EXPECT_TRUE(field("Maintainer").contains(QRegularExpression("^[^<>]+ <[^<>@]+@[^<>@]+>$"))) << field("Maintainer").toStdString();
    EXPECT_EQ(field("Depends"), depends);
    EXPECT_FALSE(depends.isEmpty());
    EXPECT_EQ(field("Recommends"),
              QString::fromUtf8(RunProgram("bash", {kSrc + "/scripts/setup", "--runtime-recommends"}).out).trimmed());

    // the package holds exactly the install layout, owned by root
    const QStringList lines =
        QString::fromUtf8(RunProgram("dpkg-deb", {"--contents", deb}).out).split('\n', Qt::SkipEmptyParts);
    QStringList listing;
    for (const QString& l : lines) {
        const QStringList f = l.split(' ', Qt::SkipEmptyParts);
        ASSERT_GE(f.size(), 6) << l.toStdString();
        EXPECT_EQ(f[1], "root/root") << l.toStdString();
        QString path = f[5].mid(1);  // "./opt/..." -> "/opt/..."
        if (path == "/") continue;
        const char type = f[0].at(0).toLatin1();
        if (type == 'l') path += " -> " + f.value(7);
        else if (type == '-') {
            // "-rwxr-xr-x" as an octal mode
            int mode = 0;
            for (int i = 1; i <= 9; ++i) mode = mode * 2 + (f[0].at(i) != '-');
            path += QStringLiteral(" %1").arg(mode, 4, 8, QChar('0'));
        }
        listing << path;
    }
    listing.sort();
    EXPECT_EQ(listing.join('\n').toStdString(), ExpectedListing().join('\n').toStdString());

    // lintian (scripts/setup installs it) finds nothing but the program
    // folder in /opt, each of its files and folders once: Debian's policy
    // leaves /opt to packages from outside Debian, which this one is
    // (docs/install.md)
    ASSERT_TRUE(HaveProgram("lintian")) << "lintian is not installed: run scripts/setup";
    const RunResult lint = RunProgram("lintian", {deb}, {}, 300000);
    QStringList tags, optPaths;
    for (const QString& l : QString::fromUtf8(lint.out + lint.err).split('\n', Qt::SkipEmptyParts))
        if (QRegularExpression("^[EWIPXO]: ").match(l).hasMatch()) tags << l;
    for (const QString& entry : ExpectedListing()) {
        if (!entry.startsWith("/opt/touchhub/")) continue;
        optPaths << "E: touchhub: dir-or-file-in-opt [" + entry.mid(1).section(' ', 0, 0) + "]";
    }
    tags.sort();
    optPaths.sort();
    EXPECT_EQ(tags.join('\n').toStdString(), optPaths.join('\n').toStdString());

    // the maintainer scripts: udev reloads the rules, tolerant without udev;
    // the autostart entry is the administrator's to edit
    const QString postinst = QString::fromUtf8(RunProgram("dpkg-deb", {"-I", deb, "postinst"}).out);
    EXPECT_TRUE(postinst.contains("udevadm control --reload-rules")) << postinst.toStdString();
    EXPECT_TRUE(postinst.contains("udevadm trigger"));
    EXPECT_TRUE(postinst.contains("|| true"));
    const QString postrm = QString::fromUtf8(RunProgram("dpkg-deb", {"-I", deb, "postrm"}).out);
    EXPECT_TRUE(postrm.contains("udevadm control --reload-rules"));
    EXPECT_FALSE(postrm.contains("/home")) << "a purge never touches home folders";
    EXPECT_EQ(QString::fromUtf8(RunProgram("dpkg-deb", {"-I", deb, "conffiles"}).out).trimmed(),
              "/etc/xdg/autostart/Tessboard.desktop");
    // The machine the scripts run on: one attached device for each vendor and
    // product id the board rules name, and devices that are none of ours (a
    // mouse, a vendor-04d8 device, a board vendor's other product). udev
    // replays exactly the devices the rules name, each by its sysfs folder.
    const QString sysRoot = dir.path() + "/machine";
    QStringList ours;  // the sysfs folders udev must replay, in name order
    {
        const QRegularExpression idRe("ATTRS?\\{idVendor\\}==\"([0-9a-f]{4})\".*ATTRS?\\{idProduct\\}==\"([0-9a-f]{4})\"");
        QSet<QString> ids;
        for (const QString& line : QString::fromUtf8(ReadBytes(kSrc + "/data/udev/70-touchhub-boards.rules")).split('\n')) {
            if (line.startsWith('#') || line.trimmed().isEmpty()) continue;
            const QRegularExpressionMatch m = idRe.match(line);
            ASSERT_TRUE(m.hasMatch()) << "a rule without a product id: " << line.toStdString();
            ids << m.captured(1) + ":" + m.captured(2);
        }
        QStringList sorted = ids.values();
        sorted.sort();
        std::vector<QByteArray> keep;  // FAKEUSBDEV holds pointers
        auto add = [&](const QString& name, const QString& vid, const QString& pid) {
            keep.push_back(name.toUtf8());
            keep.push_back(vid.toUtf8());
            keep.push_back(pid.toUtf8());
            const size_t n = keep.size();
            return AddFakeUsbDevice(sysRoot, {keep[n - 3].constData(), keep[n - 2].constData(), keep[n - 1].constData(),
                                              {FakeInterruptIface(0, "usbhid")}});
        };
        // names 3-10, 3-11, ...: the sysfs listing order is the order of the ids
        for (int i = 0; i < sorted.size(); ++i)
            ours << add(QStringLiteral("3-%1").arg(10 + i), sorted[i].section(':', 0, 0), sorted[i].section(':', 1));
        add("4-1", "046d", "c077");
        add("4-2", "04d8", "f1e0");
        add("4-3", "1cbe", "9999");
        ASSERT_GE(ours.size(), 10);
    }
    QString replayed;
    for (const QString& dev : ours) replayed += "trigger --parent-match=" + dev + "\n";
    // the scripts with udev running, with udev not running (a container:
    // udevadm fails) and without udevadm: exit code 0 each time
    const struct { const char* udevadm; QString calls; } udevs[] = {
        {"echo \"$*\" >> \"$CALLS\"", "control --reload-rules\n" + replayed},
        {"echo \"$*\" >> \"$CALLS\"; exit 1", "control --reload-rules\n"},
        {nullptr, ""},
    };
    for (const auto& u : udevs) {
        for (const QString& script : {QStringLiteral("postinst"), QStringLiteral("postrm")}) {
            const QString bin = dir.path() + "/bin", calls = dir.path() + "/calls";
            QDir(bin).removeRecursively();
            QDir().mkpath(bin);
            QFile::remove(calls);
            if (u.udevadm) {
                WriteTextFile(bin + "/udevadm", QStringLiteral("#!/bin/sh\n%1\n").arg(u.udevadm));
                chmod(QFile::encodeName(bin + "/udevadm").constData(), 0755);
            }
            // the other programs the scripts use; PATH holds nothing else, so
            // no udevadm of this machine can answer
            for (const char* tool : {"cat", "readlink", "rm"})
                QFile::link(QStandardPaths::findExecutable(tool), bin + "/" + tool);
            // the script as shipped, its one look at sysfs moved to the fake machine
            QString text = QString::fromUtf8(RunProgram("dpkg-deb", {"-I", deb, script}).out);
            ASSERT_EQ(text.count("/sys/"), 1) << script.toStdString();
            text.replace("/sys/bus/usb/devices/", sysRoot + "/sys/bus/usb/devices/");
            const QString file = dir.path() + "/" + script;
            WriteTextFile(file, text);
            const QString arg = script == "postinst" ? "configure" : "remove";
            EXPECT_EQ(RunProgram("/bin/sh", {file, arg}, {"PATH=" + bin, "CALLS=" + calls}).code, 0)
                << script.toStdString() << " " << (u.udevadm ? u.udevadm : "without udevadm");
            EXPECT_EQ(QString::fromUtf8(ReadBytes(calls).startsWith("<missing") ? QByteArray() : ReadBytes(calls)), u.calls)
                << script.toStdString() << " " << (u.udevadm ? u.udevadm : "without udevadm");
        }
    }

    // Depends names the package of every library an installed program links
    // directly, and of the programs touchhub starts; and nothing else.
    const QString x = dir.path() + "/x";
    ASSERT_EQ(RunProgram("dpkg-deb", {"-x", deb, x}).code, 0);
    QSet<QString> needed;
    QMap<QString, QString> owners;  // path -> package, each looked up once
    auto ownerOf = [&owners](const QString& path) {
        if (owners.contains(path)) return owners[path];
        // merged /usr: dpkg may know the file by its /lib or its /usr/lib name
        const QString p = QFileInfo(path).canonicalFilePath();
        for (const QString& candidate : {path, p, p.startsWith("/usr/") ? p.mid(4) : "/usr" + p}) {
            const RunResult r = RunProgram("dpkg", {"-S", candidate});
            if (r.code == 0) return owners[path] = QString::fromUtf8(r.out).section(':', 0, 0).trimmed();
        }
        return owners[path] = QString();
    };
    for (const QString& program : kPrograms) {
        const QString exe = x + "/opt/touchhub/" + program;
        const QStringList direct = QString::fromUtf8(RunProgram("readelf", {"-d", exe}).out)
                                       .split('\n')
                                       .filter("(NEEDED)")
                                       .replaceInStrings(QRegularExpression(".*\\[(.*)\\].*"), "\\1");
        ASSERT_FALSE(direct.isEmpty()) << program.toStdString();
        for (const QString& l : QString::fromUtf8(RunProgram("ldd", {exe}).out).split('\n')) {
            const QRegularExpressionMatch m = QRegularExpression("^\\s*(\\S+) => (/\\S+)").match(l);
            if (!m.hasMatch() || !direct.contains(m.captured(1))) continue;
            const QString owner = ownerOf(m.captured(2));
            EXPECT_FALSE(owner.isEmpty()) << m.captured(2).toStdString();
            needed << owner;
        }
    }
    for (const char* started : {"7z", "pactl"}) {
        const QString path = QString::fromUtf8(RunProgram("sh", {"-c", QStringLiteral("command -v %1").arg(started)}).out).trimmed();
        ASSERT_FALSE(path.isEmpty()) << started;
        needed << ownerOf(path);
    }
    QStringList neededList = needed.values();
    neededList.sort();
    QStringList dependsList = depends.split(", ");
    dependsList.sort();
    EXPECT_EQ(neededList.join(", ").toStdString(), dependsList.join(", ").toStdString());
}

namespace {
// Empty when this machine can create an input device through /dev/uinput (a
// throwaway one is made and destroyed), else why it cannot.
std::string UinputUnusableReason() {
    const int fd = open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::string("/dev/uinput: ") + strerror(errno);
    uinput_setup u;
    memset(&u, 0, sizeof(u));
    u.id.bustype = BUS_VIRTUAL;
    snprintf(u.name, sizeof(u.name), "touchhub test probe");
    std::string why;
    if (ioctl(fd, UI_SET_EVBIT, EV_KEY) < 0 || ioctl(fd, UI_SET_KEYBIT, BTN_LEFT) < 0 || ioctl(fd, UI_DEV_SETUP, &u) < 0)
        why = std::string("uinput setup: ") + strerror(errno);
    else if (ioctl(fd, UI_DEV_CREATE) < 0)
        why = std::string("UI_DEV_CREATE: ") + strerror(errno);
    else
        ioctl(fd, UI_DEV_DESTROY);
    close(fd);
    return why;
}

// The event nodes ("event7") of the input devices called name, from sysfs.
QStringList InputNodesNamed(const QString& name) {
    QStringList out;
    for (const QString& n : QDir("/sys/class/input").entryList({"event*"}, QDir::Dirs | QDir::System)) {
        if (ReadBytes("/sys/class/input/" + n + "/device/name").trimmed() == name.toUtf8()) out << n;
    }
    return out;
}

// The device file of an event node: /dev/input/NODE, or where no daemon
// makes device files (containers), one made in dir from the node's numbers.
QString EventNodePath(const QString& node, const QString& dir) {
    const QString dev = "/dev/input/" + node;
    if (XvfbWaitFor([&] { return QFileInfo::exists(dev); }, 2000)) return dev;
    const QList<QByteArray> nums = ReadBytes("/sys/class/input/" + node + "/dev").trimmed().split(':');
    if (nums.size() != 2) return QString();
    const QString path = dir + "/" + node;
    if (mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600,
              makedev(nums[0].toUInt(), nums[1].toUInt())) != 0)
        return QString();
    return path;
}

// A compositor's view of one input device: libinput's path backend.
class CLibinputReader {
public:
    struct EVENT {
        bool bButton = false, bPressed = false;  // BTN_LEFT
        double x = 0, y = 0;                     // absolute motion in screen pixels
    };
    CLibinputReader() : m_pLi(libinput_path_create_context(&kInterface, nullptr)) {}
    ~CLibinputReader() {
        if (m_pLi) libinput_unref(m_pLi);
    }
    bool Add(const QString& path) {
        return m_pLi && libinput_path_add_device(m_pLi, QFile::encodeName(path).constData()) != nullptr;
    }
    // Hands every pointer event read so far to fn, positions scaled to w x h.
    void Pump(int w, int h, const std::function<void(const EVENT&)>& fn) {
        pollfd p{libinput_get_fd(m_pLi), POLLIN, 0};
        poll(&p, 1, 20);
        libinput_dispatch(m_pLi);
        while (libinput_event* ev = libinput_get_event(m_pLi)) {
            EVENT e;
            libinput_event_pointer* pe = libinput_event_get_pointer_event(ev);
            if (libinput_event_get_type(ev) == LIBINPUT_EVENT_POINTER_MOTION_ABSOLUTE) {
                e.x = libinput_event_pointer_get_absolute_x_transformed(pe, static_cast<uint32_t>(w));
                e.y = libinput_event_pointer_get_absolute_y_transformed(pe, static_cast<uint32_t>(h));
                fn(e);
            } else if (libinput_event_get_type(ev) == LIBINPUT_EVENT_POINTER_BUTTON &&
                       libinput_event_pointer_get_button(pe) == BTN_LEFT) {
                e.bButton = true;
                e.bPressed = libinput_event_pointer_get_button_state(pe) == LIBINPUT_BUTTON_STATE_PRESSED;
                fn(e);
            }
            libinput_event_destroy(ev);
        }
    }

private:
    static int OpenRestricted(const char* path, int flags, void*) {
        const int fd = open(path, flags | O_CLOEXEC);
        return fd < 0 ? -errno : fd;
    }
    static void CloseRestricted(int fd, void*) { close(fd); }
    static const libinput_interface kInterface;
    libinput* m_pLi;
};
const libinput_interface CLibinputReader::kInterface = {&CLibinputReader::OpenRestricted,
                                                        &CLibinputReader::CloseRestricted};

// The installed touchhub, started from its root: private HOME and XDG folders,
// the program folder made read-only first.
class CInstalledRun : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = InstallInto(m_dir);
        ASSERT_FALSE(m_root.isEmpty());
        m_prog = m_root + "/opt/touchhub";
        ASSERT_EQ(QProcess::execute("chmod", {"-R", "a-w", m_prog}), 0);
        m_before = Snapshot(m_prog);
        m_childEnv = m_env.Environment();
        m_childEnv = With({"TOUCHHUB_UINPUT=0", "TOUCHHUB_SIM_DIR=" + m_simDir.path()});
    }
    void TearDown() override {
        m_hub.reset();
        m_board.reset();
        if (!m_prog.isEmpty()) {
            // nothing was written into the read-only program folder
            EXPECT_EQ(Snapshot(m_prog), m_before);
            QProcess::execute("chmod", {"-R", "u+w", m_prog});
        }
    }
    QStringList With(const QStringList& set) const {
        QStringList env;
        for (const QString& e : m_childEnv) {
            bool replaced = false;
            for (const QString& s : set)
                if (e.section('=', 0, 0) == s.section('=', 0, 0)) replaced = true;
            if (!replaced) env << e;
        }
        return env + set;
    }
    QTemporaryDir m_dir;
    QString m_root, m_prog;
    QMap<QString, QByteArray> m_before;
    CTestEnv m_env;
    QTemporaryDir m_simDir;
    QStringList m_childEnv;
    std::unique_ptr<CProc> m_board, m_hub;
};
}  // namespace

TEST_F(CInstalledRun, InstalledTouchhubDrawsTheBoardsCircleWithThePointer) {
    if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
    CXvfb xvfb;
    ASSERT_TRUE(xvfb.Start());
    const QStringList env = With({"QT_QPA_PLATFORM=xcb", "DISPLAY=" + xvfb.Name()});
    m_board.reset(new CProc(kBin + "/boardsim", {"--family", "irhid", "--script", "circle", "--dir", m_simDir.path()},
                            env));
    ASSERT_TRUE(XvfbWaitFor([this] { return QFile::exists(m_simDir.path() + "/irhid.sock"); }, 20000));
    m_hub.reset(new CProc(m_prog + "/touchhub", {}, env));
    // the board is connected in the second scan cycle, then it draws
    ASSERT_TRUE(XvfbWaitFor([&] { return QueryPointer(xvfb.Dpy()).down; }, 40000)) << "the button never went down";
    int onCircle = 0;
    XvfbWaitFor([&] {
        const POINTERSAMPLE s = QueryPointer(xvfb.Dpy());
        // the script's circle: centre of the screen, radius 16000/65536 of each side
        const double a = 1280.0 * 16000 / 65536, b = 1024.0 * 16000 / 65536;
        const double dx = s.x - 640.0, dy = s.y - 512.0;
        if (s.down && std::fabs(std::sqrt(dx * dx / (a * a) + dy * dy / (b * b)) - 1.0) < 0.02) ++onCircle;
        return onCircle > 30;
    }, 10000);
    EXPECT_GT(onCircle, 30);
    // the user's configuration folder holds the settings, the factory version
    EXPECT_EQ(DriverVersionOf(m_env.UserConfigDir() + "/serverconfig.dat"),
              DriverVersionOf(m_prog + "/Config/serverconfig.dat"));
    m_hub.reset();
}

TEST_F(CInstalledRun, WaylandWithoutUinputSaysSoOnceAndNamesTheRule) {
    m_hub.reset(new CProc(m_prog + "/touchhub", {}, With({"WAYLAND_DISPLAY=wayland-touchhub-test"})));
    QByteArray err;
    const QByteArray notice = "touchhub: Wayland session and /dev/uinput is not usable";
    EXPECT_TRUE(XvfbWaitFor([&] {
        m_hub->m_proc.waitForReadyRead(20);
        err += m_hub->m_proc.readAllStandardError();
        return err.contains(notice);
    }, 60000)) << err.toStdString();
    m_hub->Stop();
    err += m_hub->m_proc.readAllStandardError();
    EXPECT_EQ(err.count(notice), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(PLAT_UINPUT_RULE_PATH));
    EXPECT_TRUE(QFile::exists(m_root + PLAT_UINPUT_RULE_PATH));
    EXPECT_EQ(m_hub->m_proc.exitCode(), 0);
}

// In a Wayland session the main pen moves the pointer through touchhub's
// uinput mouse, and a Wayland client sees only what its compositor's input
// stack reads: libinput, which every common compositor (GNOME's, KDE's,
// wlroots', weston's DRM backend) uses on the seat's event nodes. The test
// reads touchhub's mouse through libinput's path backend, as a compositor
// does, and checks that the board's circle arrives as libinput's absolute
// pointer motion and button events, in screen pixels. It needs a machine that
// can create input devices (/dev/uinput) and, for libinput to take a device,
// a udev daemon that classifies it, as every desktop has.
TEST_F(CInstalledRun, MainPenReachesAWaylandCompositorsInputStack) {
    const std::string unusable = UinputUnusableReason();
    if (!unusable.empty())
        GTEST_SKIP() << "this machine cannot create input devices (" << unusable
                     << "): touchhub's uinput mouse cannot exist here; the recorded uinput stream is checked by "
                        "test_platform (Uinput*), and docs/install.md says how Wayland input was checked";
    if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
    CXvfb xvfb;  // Xwayland's part: the root size the axes follow
    ASSERT_TRUE(xvfb.Start());
    const QStringList before = InputNodesNamed("touchhub mouse");
    const QStringList env = With({"QT_QPA_PLATFORM=xcb", "DISPLAY=" + xvfb.Name(),
                                  "WAYLAND_DISPLAY=wayland-touchhub-test", "TOUCHHUB_UINPUT=1"});
    m_board.reset(new CProc(kBin + "/boardsim", {"--family", "irhid", "--script", "circle", "--dir", m_simDir.path()},
                            env));
    ASSERT_TRUE(XvfbWaitFor([this] { return QFile::exists(m_simDir.path() + "/irhid.sock"); }, 20000));
    m_hub.reset(new CProc(m_prog + "/touchhub", {}, env));
    // the mouse is made when the pen first moves (second scan cycle)
    QString node;
    ASSERT_TRUE(XvfbWaitFor([&] {
        for (const QString& n : InputNodesNamed("touchhub mouse"))
            if (!before.contains(n)) node = n;
        return !node.isEmpty();
    }, 60000)) << "touchhub made no uinput mouse";
    QTemporaryDir nodes;
    const QString path = EventNodePath(node, nodes.path());
    ASSERT_FALSE(path.isEmpty()) << "no device node for " << node.toStdString();

    CLibinputReader reader;
    ASSERT_TRUE(reader.Add(path)) << "libinput did not take " << path.toStdString() << " (" << node.toStdString()
                                  << "); a machine without a udev daemon has no ID_INPUT tags, and no compositor "
                                     "there would take it either";
    // A whole stroke: the press, moves on the circle while pressed, the release.
    const double a = 1280.0 * 16000 / 65536, b = 1024.0 * 16000 / 65536;
    int pressed = 0, released = 0, onCircle = 0, offCircle = 0;
    bool down = false;
    EXPECT_TRUE(XvfbWaitFor([&] {
        reader.Pump(1280, 1024, [&](const CLibinputReader::EVENT& e) {
            if (e.bButton) {
                if (e.bPressed) ++pressed;
                else if (pressed > 0) ++released;
                down = e.bPressed;
                return;
            }
            if (!down || pressed == 0) return;
            const double dx = e.x - 640.0, dy = e.y - 512.0;
            if (std::fabs(std::sqrt(dx * dx / (a * a) + dy * dy / (b * b)) - 1.0) < 0.02) ++onCircle;
            else ++offCircle;
        });
        return released > 0 && onCircle > 30;
    }, 60000)) << "presses " << pressed << ", releases " << released << ", on the circle " << onCircle;
    EXPECT_EQ(offCircle, 0) << "pressed moves off the board's circle";
    m_hub.reset();
}
