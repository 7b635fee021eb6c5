#include "drivertools/DriverTools.h"

#include "BoardRules.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
const USBID kUsbIds[] = {{"4623", "011a"}, {"2757", "0100"}};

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
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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
        pos = dir.find('/', pos + 1);
        part = dir.substr(0, pos);
        if (part.empty()) continue;
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    struct stat st{};
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

int DT_Help(const char* szProg, const char* szWhat, int argc, char** argv) {
    bool bHelp = false;
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) bHelp = true;
    if (!bHelp) return 0;
    printf("usage: %s [-h|--help]   (run as root, for example with sudo)\n\n%s\n"
           "After a change udev reloads its rules and replays the devices (udevadm). Then the\n"
           "installer's device-console lines above run, each program looked up through PATH and\n"
           "started without a shell; on Linux those programs do not exist, so each line that runs one\n"
           "fails with one stderr line and the next runs. Other arguments are ignored.\n"
           "\n"
           "Environment:\n"
           "  PROCESSOR_IDENTIFIER  \"x86...\" counts as 32-bit x86 (unset: the machine's type); it\n"
           "                        chooses the device-console lines above\n"
           "  TOUCHHUB_UDEV_ROOT    put etc/udev/rules.d under this root instead of / (tests)\n"
           "\n"
           "Exit code: always 0; every failure is one stderr line naming the tool.\n",
           szProg, szWhat);
    return 1;
}

bool DT_IsX86() {
    const char* id = std::getenv("PROCESSOR_IDENTIFIER");
    if (id) return strncasecmp(id, "x86", 3) == 0;
    struct utsname u{};
    if (uname(&u) != 0) return false;
    const char* m = u.machine;
    return std::strlen(m) == 4 && m[0] == 'i' && m[1] >= '3' && m[1] <= '6' && std::strcmp(m + 2, "86") == 0;
}

std::string DT_FindInPath(const std::string& szName) {
    if (szName.empty()) return std::string();
    if (szName.find('/') != std::string::npos) return access(szName.c_str(), X_OK) == 0 ? szName : std::string();
    const char* p = std::getenv("PATH");
    const std::string path = p ? p : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string dir = end > start ? path.substr(start, end - start) : std::string(".");
        const std::string full = dir + "/" + szName;
        struct stat st{};
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0) return full;
        start = end + 1;
    }
    return std::string();
}

std::string DT_UdevRoot() {
    const char* r = std::getenv("TOUCHHUB_UDEV_ROOT");
    std::string root = (r && *r) ? r : "/";
    if (root.back() != '/') root += '/';
    return root;
}

std::string DT_RulePath(const std::string& szName) { return DT_UdevRoot() + "etc/udev/rules.d/" + szName; }

int DT_WriteRules(const char* szProg, const std::string& szName, const std::string& szContent) {
    const std::string path = DT_RulePath(szName);
    std::string old;
    if (ReadWhole(path, old) && old == szContent) return 0;
    const std::string dir = DT_UdevRoot() + "etc/udev/rules.d";
    if (!MakeFolders(dir)) {
        std::fprintf(stderr, "%s: cannot create %s: %s\n", szProg, dir.c_str(), std::strerror(errno));
        return -1;
    }
    std::string tmp = path + ".XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", szProg, path.c_str(), std::strerror(errno));
        return -1;
    }
    tmp = name.data();
    bool ok = fchmod(fd, 0644) == 0;
    const char* b = szContent.data();
    size_t n = szContent.size();
    while (ok && n > 0) {
        const ssize_t w = write(fd, b, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            ok = false;
            break;
        }
        b += w;
        n -= static_cast<size_t>(w);
    }
    ok = ok && fsync(fd) == 0;
    const int err = errno;
    if (close(fd) != 0) ok = false;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "%s: cannot write %s: %s\n", szProg, path.c_str(), std::strerror(ok ? errno : err));
        unlink(tmp.c_str());
        return -1;
    }
    return 1;
}

int DT_DropRules(const char* szProg, const std::string& szName) {
    const std::string path = DT_RulePath(szName);
    if (unlink(path.c_str()) == 0) return 1;
    if (errno == ENOENT) return 0;
    std::fprintf(stderr, "%s: cannot delete %s: %s\n", szProg, path.c_str(), std::strerror(errno));
    return -1;
}

void DT_ReloadUdev(const char* szProg, int nTrigger) {
    const std::string udevadm = DT_FindInPath("udevadm");
    if (udevadm.empty()) {
        std::fprintf(stderr, "%s: udevadm not found: the rules apply after the next restart of udev\n", szProg);
        return;
    }
    std::vector<std::vector<std::string>> calls;
    calls.push_back({"udevadm", "control", "--reload"});
    if (nTrigger == DT_TRIGGER_USB) {
        for (const USBID& id : kUsbIds)
            calls.push_back({"udevadm", "trigger", "--subsystem-match=usb", std::string("--attr-match=idVendor=") + id.vid,
                             std::string("--attr-match=idProduct=") + id.pid});
    } else {
        calls.push_back({"udevadm", "trigger", "--subsystem-match=hidraw"});
    }
    for (const auto& c : calls) {
        const int rc = RunAndWait(udevadm, c);
        if (rc != 0) std::fprintf(stderr, "%s: %s failed (%d)\n", szProg, Joined(c, 0).c_str(), rc);
    }
}

void DT_RunConsoleLines(const char* szProg, const std::vector<DTCONSOLELINE>& lines) {
    const bool x86 = DT_IsX86();
    for (const DTCONSOLELINE& line : lines) {
        const std::vector<std::string>& cmd = x86 ? line.x86 : line.other;
        if (!cmd.empty() && cmd[0] == "echo") {
            std::printf("%s\n", Joined(cmd, 1).c_str());
            std::fflush(stdout);
        } else if (!cmd.empty()) {
            const std::string tool = DT_FindInPath(cmd[0]);
            if (tool.empty()) {
                std::fprintf(stderr, "%s: %s not found: %s\n", szProg, cmd[0].c_str(), Joined(cmd, 1).c_str());
            } else {
                std::fflush(stdout);
                // The tool's result is its own business: the next line runs all the same.
                if (RunAndWait(tool, cmd) < 0)
                    std::fprintf(stderr, "%s: cannot start %s\n", szProg, tool.c_str());
            }
        }
        if (line.nPauseAfterMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(line.nPauseAfterMs));
    }
}

std::string DT_UsbRules() {
    std::string s =
        "# touchhub: the user logged in at the seat may open the USB device nodes of\n"
        "# the touch frames whose interface 2 touchhub reads through libusb.\n"
        "# Written by usbkit_add, deleted by usbkit_drop.\n";
    for (const USBID& id : kUsbIds)
        s += std::string("SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"") + id.vid +
             "\", ATTR{idProduct}==\"" + id.pid + "\", TAG+=\"uaccess\"\n";
    return s;
}

std::string DT_BoardRules() { return kDtBoardRules; }
