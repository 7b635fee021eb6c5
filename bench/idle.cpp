// What an idle board costs: the built touchhub runs as a user would start it,
// with one simulated board of one family that sends nothing but heart beats
// (`boardsim --script idle`), and its CPU time is read from /proc over a
// window once the board is connected. One benchmark per family, plus touchhub
// with no board at all; the counter cpu_pct is touchhub's share of one core.
//
// touchhub, boardsim and wmsend are taken from the build folder above the
// bench program's folder. Every run has its own HOME, XDG folders and
// simulator folder, no display (Qt's offscreen platform) and no uinput.
// TOUCHHUB_IDLE_SECONDS sets the window (default 20 s).
#include "store/IniFile.h"

#include <benchmark/benchmark.h>

#include <QString>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <string>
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

// EM pen boards on HID and the EM+IR pair, served in the simulator folder.
bool IsEmHidFamily(const std::string& f) {
    return f == "emhid" || f == "emhid64" || f == "emhid-ar" || f == "emirhid" || f == "emir-pair";
}

// The settings a family needs before touchhub looks for it.
std::vector<std::pair<const char*, int>> FamilyKeys(const std::string& family) {
    if (family == "hl") return {{"COMMON/oemboard", 1}};
    if (family == "dorv") return {{"COMMON/supportdorv", 1}};
    if (family == "smartpen") return {{"SMARTPEN/scan", 1}};
    if (family == "irbulk") return {{"LED/usebulk", 1}, {"LED/usepcbcfg", 1}};
    return {};
}
// Text settings a family needs beside those.
std::vector<std::pair<const char*, const char*>> FamilyTextKeys(const std::string& family) {
    if (family == "irbulk") return {{"LED/pcbcfgname", "P65W"}};
    return {};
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
    const std::string build = BuildDir();
    const std::string hub = build + "/touchhub", sim = build + "/boardsim", wmsend = build + "/wmsend";
    if (!Exists(hub) || !Exists(sim) || !Exists(wmsend)) {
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
        const std::string userIni = run.root + "/data/VXODriver/serverconfig.dat";
        // a first start makes the user settings, which the family may need changed
        const auto keys = FamilyKeys(family);
        if (!keys.empty()) {
            run.hub = Spawn({hub});
            if (!WaitUntil([&] { return Exists(userIni); }, 30)) {
                state.SkipWithError("touchhub wrote no settings");
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            Stop(run.hub);
            CIniFile ini(QString::fromStdString(userIni));
            for (const auto& k : keys) ini.SetValue(QString::fromLatin1(k.first), k.second);
            for (const auto& k : FamilyTextKeys(family))
                ini.SetValue(QString::fromLatin1(k.first), QString::fromLatin1(k.second));
            if (!ini.Sync()) {
                state.SkipWithError("cannot change the settings");
                break;
            }
        }
        int want = 0;
        const bool hidSim = family == "irhid" || IsEmHidFamily(family) || family == "lxccd" || family == "lxccd14" || family == "cap" ||
                            family == "smartpen" || family == "irbulk";
        if (hidSim) {
            run.board = Spawn({sim, "--family", family, "--script", "idle", "--dir", run.root + "/sim"});
            want = family == "smartpen" ? 0 : 1;  // the receiver is no board
        } else if (family != "none") {
            const std::string link = run.root + "/board";
            run.board = Spawn({sim, "--family", family, "--script", "idle", "--link", link});
            if (!WaitUntil([&] { return Exists(link); }, 10)) {
                state.SkipWithError("boardsim did not start");
                break;
            }
            setenv("TOUCHHUB_EXTRA_SERIAL", link.c_str(), 1);
            want = 1;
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

// touchhub alone, then one idle board of each family built so far.
BENCHMARK_CAPTURE(BM_IdleBoard, none, "none")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleBoard, irhid, "irhid")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleBoard, em, "em")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleBoard, em_old, "em-old")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleBoard, ir, "ir")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleBoard, ir16, "ir16")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleBoard, hl, "hl")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleBoard, dorv, "dorv")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleBoard, emhid, "emhid")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleBoard, emhid64, "emhid64")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleBoard, emhid_ar, "emhid-ar")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleBoard, emirhid, "emirhid")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleBoard, emir_pair, "emir-pair")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleBoard, lxccd, "lxccd")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleBoard, lxccd14, "lxccd14")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleBoard, cap, "cap")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_IdleBoard, smartpen, "smartpen")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
// a raw-data frame streams untouched frames every 10 ms while idle: the engine runs on each
BENCHMARK_CAPTURE(BM_IdleBoard, irbulk, "irbulk")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
