// What an idle board costs: the built touchhub runs as a user would start it,
// with one simulated board of one family that sends nothing but heart beats
// (`boardsim --script idle`), and its CPU time is read from /proc over a
// window once the board is connected. One benchmark per family, plus touchhub
// with no board at all; the counter cpu_pct is touchhub's share of one core.
//
// touchhub, boardsim and wmsend are taken from the build folder above the
// bench program's folder. Every run has its own HOME, XDG folders and
// simulator folder, no display (Qt's offscreen platform) and no uinput.
// TOUCHHUB_IDLE_SECONDS sets the window (default 20 s). The family table
// below says how boardsim serves each family (the simulator folder, a pty,
// a LAN module on loopback), the boards to wait for and the settings touchhub
// needs to look for it; the LAN module's UDP ports and the integrated
// machine's command servers use loopback ports found free for each run.
#include "store/IniFile.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string BuildDir() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return ".";
    buf[n] = 0;
    std::string s(buf);
    s = s.substr(0, s.rfind('/'));     // .../bench
    return s.substr(0, s.rfind('/'));  // the build folder
}

double NowS() {
    using namespace std::chrono;
    return duration_cast<duration<double>>(steady_clock::now().time_since_epoch()).count();
}

// A child process with its output thrown away; -1 on failure.
pid_t Spawn(const std::vector<std::string>& argv) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
    }
    std::vector<char*> a;
    for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    execv(a[0], a.data());
    _exit(127);
}

void Stop(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

bool Exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

bool WaitUntil(const std::function<bool()>& cond, double seconds) {
    const double end = NowS() + seconds;
    while (NowS() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return cond();
}

// Boards touchhub has connected, asked on its window-message bus (-1: no answer).
int ConnectedBoards(const std::string& wmsend) {
    FILE* f = popen((wmsend + " --timeout 1000 1425 105 0 2>/dev/null").c_str(), "r");
    if (!f) return -1;
    char line[256];
    int n = -1;
    while (fgets(line, sizeof(line), f))
        if (strncmp(line, "reply ", 6) == 0) n = atoi(line + 6);
    pclose(f);
    return n;
}

// CPU time of every thread of pid in nanoseconds (schedstat; the clock-tick
// counters of stat where the kernel has no schedstat).
double ProcessCpuNs(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) return -1;
    double total = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string t = dir + "/" + e->d_name;
        if (FILE* f = fopen((t + "/schedstat").c_str(), "r")) {
            unsigned long long ns = 0;
            if (fscanf(f, "%llu", &ns) == 1) total += static_cast<double>(ns);
            fclose(f);
            continue;
        }
        if (FILE* f = fopen((t + "/stat").c_str(), "r")) {
            char buf[1024];
            const size_t n = fread(buf, 1, sizeof(buf) - 1, f);
            fclose(f);
            buf[n] = 0;
            const char* p = strrchr(buf, ')');
            unsigned long long ut = 0, st = 0;
            if (p && sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &ut, &st) == 2)
                total += static_cast<double>(ut + st) * 1e9 / static_cast<double>(sysconf(_SC_CLK_TCK));
        }
    }
    closedir(d);
    return total;
}

// How boardsim serves a family and touchhub finds it.
enum class Serve {
    None,  // touchhub alone
    Dir,   // HID and USB boards in the simulator folder (TOUCHHUB_SIM_DIR)
    Link,  // serial boards and the RF dongle on a pty (TOUCHHUB_EXTRA_SERIAL)
    Lan,   // the LAN module on loopback (TOUCHHUB_LAN_BROADCAST, TOUCHHUB_LAN_PORTS)
};

struct FAMILY {
    const char* szName;
    Serve serve;
    int nBoards;                                                  // connected boards to wait for
    std::vector<std::string> vArgs;                               // beside --family NAME
    std::vector<std::pair<const char*, int>> vKeys;               // settings changed before the run
    std::vector<std::pair<const char*, const char*>> vTextKeys;  // text settings beside those
};

const FAMILY* FindFamily(const std::string& name) {
    static const std::vector<FAMILY> v = {
        {"none", Serve::None, 0, {}, {}, {}},
        {"em", Serve::Link, 1, {"--script", "idle"}, {}, {}},
        {"em-old", Serve::Link, 1, {"--script", "idle"}, {}, {}},
        {"ir", Serve::Link, 1, {"--script", "idle"}, {}, {}},
        {"ir16", Serve::Link, 1, {"--script", "idle"}, {}, {}},
        {"hl", Serve::Link, 1, {"--script", "idle"}, {{"COMMON/oemboard", 1}}, {}},
        {"dorv", Serve::Link, 1, {"--script", "idle"}, {{"COMMON/supportdorv", 1}}, {}},
        // the dongle itself is no board: its one wireless IR board is
        {"dongle", Serve::Link, 1, {"--node", "ir"}, {{"SCANSET/wireless", 1}}, {}},
        {"lan", Serve::Lan, 1, {}, {{"LAN/enableLan", 1}}, {{"LAN/IP", "127.0.0.1"}}},
        {"irhid", Serve::Dir, 1, {"--script", "idle"}, {}, {}},
        // (not measured: the HID command layer's fixtures wb-ir and wb-mt, which the whole
        // program's scan does not connect, and wb-em64, which sends nothing at all, so that
        // touchhub drops it at its 8 s silence limit and connects it again)
        {"stdmod-fu", Serve::Dir, 1, {"--script", "idle"}, {}, {}},
        {"stdmod-fw", Serve::Dir, 1, {"--script", "idle"}, {}, {}},
        {"irmult", Serve::Dir, 1, {"--script", "idle"}, {}, {}},
        {"irmult-0730", Serve::Dir, 1, {"--script", "idle"}, {}, {}},
        {"oem-irmt", Serve::Dir, 1, {"--script", "idle"}, {}, {}},
        {"oem-irmt1", Serve::Dir, 1, {"--script", "idle"}, {}, {}},
        {"oem-touch", Serve::Dir, 1, {"--script", "idle"}, {}, {}},
        {"emhid", Serve::Dir, 1, {"--script", "idle"}, {}, {}},
        {"emhid64", Serve::Dir, 1, {"--script", "idle"}, {}, {}},
        {"emhid-ar", Serve::Dir, 1, {"--script", "idle"}, {}, {}},
        {"emirhid", Serve::Dir, 1, {"--script", "idle"}, {}, {}},
        {"emir-pair", Serve::Dir, 1, {"--script", "idle"}, {}, {}},
        {"lxccd", Serve::Dir, 1, {"--script", "idle"}, {}, {}},
        {"lxccd14", Serve::Dir, 1, {"--script", "idle"}, {}, {}},
        {"cap", Serve::Dir, 1, {"--script", "idle"}, {}, {}},
        {"smartpen", Serve::Dir, 0, {"--script", "idle"}, {{"SMARTPEN/scan", 1}}, {}},  // the receiver is no board
        // the integrated machine's unit is no board either: its servers listen on loopback
        {"imcc", Serve::Dir, 0, {}, {}, {}},
        {"irusb", Serve::Dir, 1, {"--script", "idle"}, {}, {}},
        {"irbulk", Serve::Dir, 1, {"--script", "idle"}, {{"LED/usebulk", 1}, {"LED/usepcbcfg", 1}}, {{"LED/pcbcfgname", "P65W"}}},
        {"irbulk-flash", Serve::Dir, 1, {"--script", "idle"}, {{"LED/usebulk", 1}, {"LED/usepcbcfg", 0}}, {}},
    };
    for (const FAMILY& f : v)
        if (name == f.szName) return &f;
    return nullptr;
}

// A free port of the type on loopback (0 when none).
int FreePort(int type) {
    const int s = socket(AF_INET, type, 0);
    if (s < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof(a);
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 && getsockname(s, reinterpret_cast<sockaddr*>(&a), &l) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

// Whether a TCP server listens on the loopback port.
bool Accepts(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    close(s);
    return ok;
}

struct RUN {
    std::string root;
    pid_t hub = -1, board = -1;
    ~RUN() {
        Stop(hub);
        Stop(board);
        if (!root.empty()) {
            const std::string cmd = "rm -rf '" + root + "'";
            if (system(cmd.c_str()) != 0) fprintf(stderr, "idle: could not remove %s\n", root.c_str());
        }
    }
};

void BM_IdleBoard(benchmark::State& state, const char* szFamily) {
    const std::string family = szFamily;
    const FAMILY* pFamily = FindFamily(family);
    const std::string build = BuildDir();
    const std::string hub = build + "/touchhub", sim = build + "/boardsim", wmsend = build + "/wmsend";
    if (!pFamily || !Exists(hub) || !Exists(sim) || !Exists(wmsend)) {
        state.SkipWithError("touchhub, boardsim or wmsend is not built");
        for (auto _ : state) {}
        return;
    }
    const char* env = getenv("TOUCHHUB_IDLE_SECONDS");
    const double window = env && atof(env) > 0 ? atof(env) : 20.0;
    double cpuPct = 0, connectS = 0;
    for (auto _ : state) {
        RUN run;
        char tmpl[] = "/tmp/touchhub-idle-XXXXXX";
        if (!mkdtemp(tmpl)) {
            state.SkipWithError("no temp folder");
            break;
        }
        run.root = tmpl;
        for (const char* sub : {"/home", "/data", "/config", "/run", "/sim"}) mkdir((run.root + sub).c_str(), 0700);
        setenv("HOME", (run.root + "/home").c_str(), 1);
        setenv("XDG_DATA_HOME", (run.root + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (run.root + "/config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (run.root + "/run").c_str(), 1);
        setenv("TOUCHHUB_SIM_DIR", (run.root + "/sim").c_str(), 1);
        setenv("TOUCHHUB_UINPUT", "0", 1);
        setenv("TOUCHHUB_HEADLESS", "1", 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        unsetenv("DISPLAY");
        unsetenv("TOUCHHUB_EXTRA_SERIAL");
        // the LAN module's UDP ports and the integrated machine's servers stay on loopback
        const std::string lanPorts = std::to_string(FreePort(SOCK_DGRAM)) + "," + std::to_string(FreePort(SOCK_DGRAM)) + "," +
                                     std::to_string(FreePort(SOCK_DGRAM)) + "," + std::to_string(FreePort(SOCK_DGRAM));
        setenv("TOUCHHUB_LAN_BROADCAST", "127.0.0.1", 1);
        setenv("TOUCHHUB_LAN_PORTS", lanPorts.c_str(), 1);
        setenv("TOUCHHUB_CMD_BIND", "127.0.0.1", 1);
        setenv("TOUCHHUB_CMD_APP_PORT", std::to_string(FreePort(SOCK_STREAM)).c_str(), 1);
        setenv("TOUCHHUB_CMD_CENCTRL_PORT", std::to_string(FreePort(SOCK_STREAM)).c_str(), 1);
        setenv("TOUCHHUB_ANNOUNCE_ADDR", "127.0.0.1:9", 1);  // the discard port
        const std::string userIni = run.root + "/data/VXODriver/serverconfig.dat";
        // a first start makes the user settings, which the family may need changed
        if (!pFamily->vKeys.empty() || !pFamily->vTextKeys.empty()) {
            run.hub = Spawn({hub});
            if (!WaitUntil([&] { return Exists(userIni); }, 30)) {
                state.SkipWithError("touchhub wrote no settings");
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            Stop(run.hub);
            CIniFile ini(QString::fromStdString(userIni));
            for (const auto& k : pFamily->vKeys) ini.SetValue(QString::fromLatin1(k.first), k.second);
            for (const auto& k : pFamily->vTextKeys)
                ini.SetValue(QString::fromLatin1(k.first), QString::fromLatin1(k.second));
            if (!ini.Sync()) {
                state.SkipWithError("cannot change the settings");
                break;
            }
        }
        const int want = pFamily->nBoards;
        std::vector<std::string> args = {sim, "--family", family};
        args.insert(args.end(), pFamily->vArgs.begin(), pFamily->vArgs.end());
        if (pFamily->serve == Serve::Dir) {
            args.insert(args.end(), {"--dir", run.root + "/sim"});
            run.board = Spawn(args);
        } else if (pFamily->serve == Serve::Lan) {
            run.board = Spawn(args);
        } else if (pFamily->serve == Serve::Link) {
            const std::string link = run.root + "/board";
            args.insert(args.end(), {"--link", link});
            run.board = Spawn(args);
            if (!WaitUntil([&] { return Exists(link); }, 10)) {
                state.SkipWithError("boardsim did not start");
                break;
            }
            setenv("TOUCHHUB_EXTRA_SERIAL", link.c_str(), 1);
        }
        const double t0 = NowS();
        run.hub = Spawn({hub});
        if (want > 0 && !WaitUntil([&] { return ConnectedBoards(wmsend) >= want; }, 60)) {
            state.SkipWithError("the board was not connected within 60 s");
            break;
        }
        if (want == 0 && !WaitUntil([&] { return ConnectedBoards(wmsend) >= 0; }, 30)) {
            state.SkipWithError("touchhub did not answer on its bus");
            break;
        }
        if (family == "imcc" && !WaitUntil([&] { return Accepts(atoi(getenv("TOUCHHUB_CMD_CENCTRL_PORT"))); }, 60)) {
            state.SkipWithError("the unit's command server never listened");
            break;
        }
        connectS = NowS() - t0;
        std::this_thread::sleep_for(std::chrono::seconds(2));  // the start-up work is over
        const double c0 = ProcessCpuNs(run.hub), w0 = NowS();
        std::this_thread::sleep_for(std::chrono::duration<double>(window));
        const double c1 = ProcessCpuNs(run.hub), w1 = NowS();
        if (c0 < 0 || c1 < 0) {
            state.SkipWithError("cannot read touchhub's CPU time");
            break;
        }
        if (want > 0 && ConnectedBoards(wmsend) < want) {
            state.SkipWithError("the board went away during the window");
            break;
        }
        cpuPct = (c1 - c0) / 1e9 / (w1 - w0) * 100.0;
        state.SetIterationTime(w1 - w0);
    }
    state.counters["cpu_pct"] = cpuPct;
    state.counters["connect_s"] = connectS;
}

// touchhub alone, then one idle board of each family, in the order of the table.
// The raw-data frames (irbulk, irbulk-flash) stream untouched frames every 10 ms
// while idle: the engine runs on each.
const int g_nRegistered = [] {
    for (const char* f : {"none", "em", "em-old", "ir", "ir16", "hl", "dorv", "dongle", "lan", "irhid", "stdmod-fu",
                          "stdmod-fw", "irmult", "irmult-0730", "oem-irmt", "oem-irmt1", "oem-touch", "emhid",
                          "emhid64", "emhid-ar", "emirhid", "emir-pair", "lxccd", "lxccd14", "cap", "smartpen", "imcc",
                          "irusb", "irbulk", "irbulk-flash"}) {
        std::string name = std::string("BM_IdleBoard/") + f;
        for (char& c : name)
            if (c == '-') c = '_';
        benchmark::RegisterBenchmark(name.c_str(), BM_IdleBoard, f)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
    return 0;
}();

}  // namespace
