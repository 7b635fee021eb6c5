/*
 * Manages udev rules files for USB devices, finds attached devices through sysfs and runs lists of
 * console commands. Rule text comes from DT_UsbRules or DT_BoardRules, and DT_WriteRules puts it
 * in place and tells whether the file changed. DT_ReloadUdev then reads the vendor and product ids
 * back out of such text and replays the attached devices that match. DT_FindIrUsbFrames supplies
 * the product ids found on the bus, while DT_UsbRules also keeps those of the former file. Rules,
 * sysfs and udevadm paths start at DT_UdevRoot, so one variable moves them together. Programs are
 * started directly with an argument list, without a shell.
 */
#include "drivertools/DriverTools.h"

#include "BoardRules.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {
// The USB interfaces libusb claims: the device node of each frame.
struct USBID { const char* vid; const char* pid; };
// Lower-case like the sysfs attributes, because the ids go into the rules unchanged and udev
// compares them as text.
const USBID kUsbIds[] = {{"4623", "011a"}, {"2757", "0100"}};
// The vendor id of the IR frames on USB interrupt transfers (IRUSB_VENDOR_ID).
const char* const kIrUsbVendor = "04d8";
// No sysfs folder of USB devices holds more entries than this; a longer
// listing is cut there.
const size_t kMaxSysEntries = 4096;

// Matches the device node itself, not its interfaces; the uaccess tag lets the login manager grant
// the seat's user access. The ids are inserted without escaping, so callers pass plain hex digits,
// from kUsbIds or checked by HexId.
std::string UsbRule(const std::string& vid, const std::string& pid) {
    return "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"" + vid + "\", ATTR{idProduct}==\"" +
           pid + "\", TAG+=\"uaccess\"\n";
}

// For messages and echo output: {"echo", "a", "b"} from 1 gives "a b". Nothing is quoted, so the
// result is not fit to be run as a command.
std::string Joined(const std::vector<std::string>& v, size_t from) {
    std::string s;
    for (size_t i = from; i < v.size(); ++i) {
        if (!s.empty()) s += ' ';
        s += v[i];
    }
    return s;
}

// Starts the program with the argument list and waits for it. Its exit
// status, or -1 when it could not be started.
int RunAndWait(const std::string& path, const std::vector<std::string>& args) {
    // The pointers lead into the strings of args, which must stay unchanged until the spawn
    // returns. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so path must already be complete; the program sees args[0]
    // as its own name. It returns the error number itself and the child inherits this process's
    // environment.
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR means wait again.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A program ended by a signal has no exit status and also yields -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// When the file cannot be opened, out keeps its former content, and after a read error it holds
// the part read so far. Callers that need an empty string on failure clear it themselves.
bool ReadWhole(const std::string& path, std::string& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[4096];
    size_t n = 0;
    out.clear();
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out.append(buf, n);
        if (out.size() > (1u << 20)) break;  // no rules file is that long
    }
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// mkdir -p with mode 0755; false when a part cannot be made.
bool MakeFolders(const std::string& dir) {
    std::string part;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Starting at pos + 1 skips a leading slash. For "/etc/udev" the parts are "/etc" and
        // then, with pos at npos, the whole path, which also ends the loop.
        pos = dir.find('/', pos + 1);
        part = dir.substr(0, pos);
        if (part.empty()) continue;
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    // EEXIST above also covers a plain file of that name, so the final path is checked to be a
    // folder; a link to a folder passes.
    struct stat st{};
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Four hex digits, made lower-case; false for anything else.
bool HexId(std::string s, std::string& out) {
    if (s.size() != 4) return false;
    for (char& c : s) {
        // The cast is needed because isxdigit is undefined for negative char values other than
        // EOF.
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Written on success only: "04D8" gives "04d8", while "4d8" or "04dg" leaves out untouched.
    out = s;
    return true;
}

// The first line of a small sysfs attribute ("04d8\n" -> "04d8"); empty when
// it cannot be read.
std::string SysAttr(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::string();
    char buf[64];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    std::string s(buf, n);
    const size_t nl = s.find('\n');
    return nl == std::string::npos ? s : s.substr(0, nl);
}

// The names in a folder (no "." and ".."), sorted; at most kMaxSysEntries.
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> out;
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (out.size() >= kMaxSysEntries) break;
        out.push_back(e->d_name);
    }
    closedir(d);
    // readdir gives no fixed order; sorting makes the results repeatable from run to run.
    std::sort(out.begin(), out.end());
    return out;
}

// lstat looks at the link itself, so a symbolic link counts even when its target is gone.
bool Exists(const std::string& path) {
    struct stat st{};
    return lstat(path.c_str(), &st) == 0;
}

// The value of KEY=="VALUE" in a rule line (ATTR{idVendor}, ATTRS{idVendor}).
std::string RuleValue(const std::string& line, const std::string& key) {
    for (const char* form : {"ATTRS{", "ATTR{"}) {
        // The search text includes the == and the opening quote, so a != match or a form with
        // spaces is not found. With idVendor, the line ATTR{idVendor}=="04d8" gives 04d8.
        const std::string k = std::string(form) + key + "}==\"";
        const size_t at = line.find(k);
        if (at == std::string::npos) continue;
        const size_t from = at + k.size(), to = line.find('"', from);
        if (to != std::string::npos) return line.substr(from, to - from);
    }
    return std::string();
}

// The first interface of a USB device folder (lowest bInterfaceNumber of the
// "<dev>:<config>.<n>" folders), or empty.
std::string FirstInterface(const std::string& devDir, const std::string& devName) {
    std::string best;
    long bestNum = LONG_MAX;
    for (const std::string& e : Entries(devDir)) {
        // For device "1-2" this keeps "1-2:1.0" and skips attributes, endpoints and the devices
        // behind a hub such as "1-2.3".
        if (e.compare(0, devName.size() + 1, devName + ":") != 0) continue;
        const std::string num = SysAttr(devDir + "/" + e + "/bInterfaceNumber");
        // Accepts one or two hex digits and nothing else, so an unreadable attribute cannot pass
        // as interface 0.
        if (num.empty() || num.size() > 2 || !std::isxdigit(static_cast<unsigned char>(num[0])) ||
            (num.size() == 2 && !std::isxdigit(static_cast<unsigned char>(num[1]))))
            continue;
        const long n = std::strtol(num.c_str(), nullptr, 16);
        if (n < bestNum) {
            bestNum = n;
            best = devDir + "/" + e;
        }
    }
    return best;
}
}  // namespace

// Returns 1 after printing the help and 0 when no help was asked for; the option counts at any
// position after the program name.
int DT_Help(const char* szProg, const char* szWhat, int argc, char** argv) {
    bool bHelp = false;
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) bHelp = true;
    if (!bHelp) return 0;
    printf("usage: %s [-h|--help]   (run as root, for example with sudo)\n\n%s\n"
           "After a change udev reloads its rules and replays the attached devices they name\n"
           "(/usr/bin/udevadm, else /bin/udevadm). Then the installer's device-console lines above\n"
           "run, each program looked up through PATH and started without a shell; on Linux those\n"
           "programs do not exist, so each line that runs one fails with one stderr line and the next\n"
           "runs. Other arguments are ignored.\n"
           "\n"
           "Environment:\n"
           "  PROCESSOR_IDENTIFIER  \"x86...\" counts as 32-bit x86 (unset: the machine's type); it\n"
           "                        chooses the device-console lines above\n"
           "  TOUCHHUB_UDEV_ROOT    tests only: etc/udev/rules.d, sys/ and udevadm under this root\n"
           "                        instead of /\n"
           "\n"
           "Exit code: always 0; every failure is one stderr line naming the tool.\n",
           szProg, szWhat);
    return 1;
}

bool DT_IsX86() {
    const char* id = std::getenv("PROCESSOR_IDENTIFIER");
    // When the variable is set it decides alone and uname is not asked: "x86 Family 6" is true,
    // "AMD64" false.
    if (id) return strncasecmp(id, "x86", 3) == 0;
    struct utsname u{};
    if (uname(&u) != 0) return false;
    const char* m = u.machine;
    // Accepts i386 to i686; x86_64 fails on the length.
    return std::strlen(m) == 4 && m[0] == 'i' && m[1] >= '3' && m[1] <= '6' && std::strcmp(m + 2, "86") == 0;
}

std::string DT_FindInPath(const std::string& szName) {
    if (szName.empty()) return std::string();
    // A name with a slash is taken as a path and PATH is not searched, as a shell does it.
    if (szName.find('/') != std::string::npos) return access(szName.c_str(), X_OK) == 0 ? szName : std::string();
    const char* p = std::getenv("PATH");
    const std::string path = p ? p : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // The <= lets a trailing colon count as an empty entry, which means the current folder.
    // "/bin:" has 5 characters: the second round starts at 5 and tries ".", and the third would
    // start at 6.
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string dir = end > start ? path.substr(start, end - start) : std::string(".");
        const std::string full = dir + "/" + szName;
        struct stat st{};
        // Folders carry the execute bit too, so the regular-file test is needed besides access.
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0) return full;
        start = end + 1;
    }
    return std::string();
}

// The result ends with a slash, so callers append relative parts without a leading one: "/tmp/t"
// becomes "/tmp/t/". The variable is read anew on each call.
std::string DT_UdevRoot() {
    const char* r = std::getenv("TOUCHHUB_UDEV_ROOT");
    std::string root = (r && *r) ? r : "/";
    if (root.back() != '/') root += '/';
    return root;
}

std::string DT_RulePath(const std::string& szName) { return DT_UdevRoot() + "etc/udev/rules.d/" + szName; }

std::string DT_UdevAdm() {
    // never through PATH: a PATH entry the caller can write would run as root
    for (const char* rel : {"usr/bin/udevadm", "bin/udevadm"}) {
        const std::string path = DT_UdevRoot() + rel;
        struct stat st{};
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0) return path;
    }
    return std::string();
}

bool DT_ReadRules(const std::string& szName, std::string& szOut) {
    if (ReadWhole(DT_RulePath(szName), szOut)) return true;
    // ReadWhole may leave old or partial text behind; on false the caller gets an empty string.
    szOut.clear();
    return false;
}

// Returns 1 when the file was written, 0 when it already held this content and -1 after a reported
// failure. The text goes to a temporary file that is then renamed over the target, so a reader
// sees the old rules or the new ones, not a half-written file.
int DT_WriteRules(const char* szProg, const std::string& szName, const std::string& szContent) {
    const std::string path = DT_RulePath(szName);
    std::string old;
    if (ReadWhole(path, old) && old == szContent) return 0;
    const std::string dir = DT_UdevRoot() + "etc/udev/rules.d";
    if (!MakeFolders(dir)) {
        std::fprintf(stderr, "%s: cannot create %s: %s\n", szProg, dir.c_str(), std::strerror(errno));
        return -1;
    }
    // The temporary file sits beside the target because rename works only within one file system.
    // Its random ending keeps udev from reading it, since udev takes names ending in .rules.
    std::string tmp = path + ".XXXXXX";
    // mkstemp overwrites the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", szProg, path.c_str(), std::strerror(errno));
        return -1;
    }
    tmp = name.data();
    // mkstemp creates the file as 0600; fchmod makes it readable for everyone, whatever the umask.
    bool ok = fchmod(fd, 0644) == 0;
    const char* b = szContent.data();
    size_t n = szContent.size();
    while (ok && n > 0) {
        // write may take fewer bytes than asked, so the pointer and the rest move on by what was
        // accepted.
        const ssize_t w = write(fd, b, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            ok = false;
            break;
        }
        b += w;
        n -= static_cast<size_t>(w);
    }
    // Flushed before the rename, so that after a crash the final name does not point to data that
    // never reached the disk.
    ok = ok && fsync(fd) == 0;
    // close may change errno, so the cause of a failed write or sync is kept for the message.
    const int err = errno;
    if (close(fd) != 0) ok = false;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", szProg, path.c_str(), std::strerror(ok ? errno : err));
        unlink(tmp.c_str());
        return -1;
    }
    return 1;
}

// Returns 1 when the file was deleted, 0 when there was none and -1 after a reported failure.
int DT_DropRules(const char* szProg, const std::string& szName, std::string* pOld) {
    const std::string path = DT_RulePath(szName);
    // Has to come before the unlink: afterwards the ids by which DT_ReloadUdev picks its devices
    // would be lost. pOld may be null, and is empty when the file could not be read.
    if (pOld && !ReadWhole(path, *pOld)) pOld->clear();
    if (unlink(path.c_str()) == 0) return 1;
    if (errno == ENOENT) return 0;
    std::fprintf(stderr, "%s: cannot delete %s: %s\n", szProg, path.c_str(), std::strerror(errno));
    return -1;
}

void DT_ReloadUdev(const char* szProg, const std::string& szRules) {
    const std::string udevadm = DT_UdevAdm();
    if (udevadm.empty()) {
        std::fprintf(stderr, "%s: udevadm not found in /usr/bin or /bin: the rules apply after the next restart of udev\n",
                     szProg);
        return;
    }
    std::vector<std::vector<std::string>> calls;
    // Reload comes first, since devices triggered before it would be handled by the old rules.
    calls.push_back({"udevadm", "control", "--reload"});
    // only the devices the rules name: the USB device with its interfaces
    // and hidraw nodes, never every device of a subsystem
    const std::vector<std::string> ids = DT_RuleIds(szRules);
    // Devices that are not attached need no trigger, because the rules apply when they are plugged
    // in. Two attached devices with the same ids give two calls, one for each path.
    for (const DTUSBDEVICE& d : DT_UsbDevices()) {
        if (std::find(ids.begin(), ids.end(), d.vid + ":" + d.pid) != ids.end())
            calls.push_back({"udevadm", "trigger", "--parent-match=" + d.syspath});
    }
    for (const auto& c : calls) {
        // A failed call is reported and the next one still runs, so one device cannot hold up the
        // others.
        const int rc = RunAndWait(udevadm, c);
        if (rc != 0) std::fprintf(stderr, "%s: %s failed (%d)\n", szProg, Joined(c, 0).c_str(), rc);
    }
}

void DT_RunConsoleLines(const char* szProg, const std::vector<DTCONSOLELINE>& lines) {
    const bool x86 = DT_IsX86();
    for (const DTCONSOLELINE& line : lines) {
        const std::vector<std::string>& cmd = x86 ? line.x86 : line.other;
        // Handled here without a program: {"echo", "done"} prints "done".
        if (!cmd.empty() && cmd[0] == "echo") {
            std::printf("%s\n", Joined(cmd, 1).c_str());
            std::fflush(stdout);
        } else if (!cmd.empty()) {
            const std::string tool = DT_FindInPath(cmd[0]);
            if (tool.empty()) {
                std::fprintf(stderr, "%s: %s not found: %s\n", szProg, cmd[0].c_str(), Joined(cmd, 1).c_str());
            } else {
                // Buffered text must go out before the child writes to the same stdout, or the
                // lines would appear out of order when the output is a pipe or file.
                std::fflush(stdout);
                // The tool's result is its own business: the next line runs all the same.
                if (RunAndWait(tool, cmd) < 0)
                    std::fprintf(stderr, "%s: cannot start %s\n", szProg, tool.c_str());
            }
        }
        // The pause also follows a line whose program was missing or could not be started.
        if (line.nPauseAfterMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(line.nPauseAfterMs));
    }
}

std::vector<std::string> DT_RuleIds(const std::string& szRules) {
    std::vector<std::string> ids;
    size_t pos = 0;
    while (pos < szRules.size()) {
        size_t end = szRules.find('\n', pos);
        if (end == std::string::npos) end = szRules.size();
        const std::string line = szRules.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty() || line[0] == '#') continue;
        std::string vid, pid;
        // Both ids must be on the same line and be four hex digits; lines that lack one are passed
        // over.
        if (!HexId(RuleValue(line, "idVendor"), vid) || !HexId(RuleValue(line, "idProduct"), pid)) continue;
        const std::string id = vid + ":" + pid;
        // The ids keep the order of their first appearance, and repeats are dropped.
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    return ids;
}

std::vector<DTUSBDEVICE> DT_UsbDevices() {
    std::vector<DTUSBDEVICE> out;
    const std::string dir = DT_UdevRoot() + "sys/bus/usb/devices";
    for (const std::string& e : Entries(dir)) {
        // Names like "1-2" or "usb1" are devices, "1-2:1.0" is an interface of one.
        if (e.find(':') != std::string::npos) continue;  // an interface
        DTUSBDEVICE d;
        if (!HexId(SysAttr(dir + "/" + e + "/idVendor"), d.vid) || !HexId(SysAttr(dir + "/" + e + "/idProduct"), d.pid))
            continue;
        char real[PATH_MAX];
        // The entries are links into the device tree. The resolved path is what udevadm matches
        // parents against, and its last part is the device's own name.
        if (!realpath((dir + "/" + e).c_str(), real)) continue;
        d.syspath = real;
        out.push_back(d);
    }
    return out;
}

std::vector<std::string> DT_FindIrUsbFrames() {
    std::vector<std::string> pids;
    for (const DTUSBDEVICE& d : DT_UsbDevices()) {
        if (d.vid != kIrUsbVendor) continue;
        // A path ending in "/1-2" gives "1-2", the prefix by which FirstInterface knows the
        // interface folders.
        const std::string name = d.syspath.substr(d.syspath.rfind('/') + 1);
        const std::string itf = FirstInterface(d.syspath, name);
        // a kernel driver that holds the interface keeps it: not a frame of ours
        if (itf.empty() || Exists(itf + "/driver")) continue;
        bool in = false, out = false;
        for (const std::string& e : Entries(itf)) {
            // Endpoint folders are named like "ep_81"; other transfer types, such as Bulk, are
            // ignored.
            if (e.compare(0, 3, "ep_") != 0 || SysAttr(itf + "/" + e + "/type") != "Interrupt") continue;
            const std::string dirn = SysAttr(itf + "/" + e + "/direction");
            in = in || dirn == "in";
            out = out || dirn == "out";
        }
        // A frame needs an interrupt endpoint in both directions. Several attached frames of one
        // product add its id once.
        if (in && out && std::find(pids.begin(), pids.end(), d.pid) == pids.end()) pids.push_back(d.pid);
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::string DT_UsbRules(const std::string& szOld, const std::vector<std::string>& vFramePids) {
    std::string s =
        "# touchhub: the user logged in at the seat may open the USB device nodes of\n"
        "# the touch frames touchhub reads through libusb: the raw-data frames'\n"
        "# interface 2, and the IR frames on USB interrupt transfers (vendor 04d8, a\n"
        "# chip maker's id: one rule per product id that usbkit_add found attached).\n"
        "# Written by usbkit_add, deleted by usbkit_drop.\n";
    for (const USBID& id : kUsbIds) s += UsbRule(id.vid, id.pid);
    // the frames found by a former run stay: one unplugged now keeps its access
    std::vector<std::string> pids = vFramePids;
    const std::string prefix = std::string(kIrUsbVendor) + ":";
    // The prefix "04d8:" is 5 characters long, so "04d8:000a" yields "000a"; ids of other vendors
    // in the old text are not carried over.
    for (const std::string& id : DT_RuleIds(szOld))
        if (id.compare(0, prefix.size(), prefix) == 0) pids.push_back(id.substr(prefix.size()));
    std::vector<std::string> clean;
    for (const std::string& p : pids) {
        std::string pid;
        // Drops malformed ids before they reach the rule text and lowers the case, so that "000A"
        // and "000a" count as one.
        if (HexId(p, pid)) clean.push_back(pid);
    }
    // unique removes adjacent repeats only, hence the sort. The fixed order also means the same
    // set of ids gives the same text, which DT_WriteRules then recognises as unchanged.
    std::sort(clean.begin(), clean.end());
    clean.erase(std::unique(clean.begin(), clean.end()), clean.end());
    for (const std::string& pid : clean) s += UsbRule(kIrUsbVendor, pid);
    return s;
}

std::string DT_BoardRules() { return kDtBoardRules; }
