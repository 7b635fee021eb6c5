#include "store/Log.h"

#include "store/Folders.h"
#include "store/Tick.h"
#include "platform/Folders.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <unistd.h>

std::atomic<int> g_nDebugLevel{0};

namespace {
struct CHANNELDEF {
    const char* szFile;
    bool bAppend;
};
const CHANNELDEF g_astChannels[5] = {
    {"debug_gui.txt", false}, {"debug_pub.txt", false}, {"debug_com.txt", false},
    {"debug_key.txt", true},  {"debug_cap.txt", true},
};
std::mutex g_cLogLock;
FILE* g_apLogFile[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
// The files of channels 0-2 this run has started (emptied): a later open of
// one, after CloseLogFiles(), appends, so lines logged after the close at
// quit do not wipe what the session wrote. Guarded by g_cLogLock; never
// destroyed, as a thread may still log while the program's statics go.
std::set<std::string>& StartedLogs() {
    static auto* pSet = new std::set<std::string>;
    return *pSet;
}

void CloseLogFilesLocked() {
    for (FILE*& f : g_apLogFile) {
        if (f) fclose(f);
        f = nullptr;
    }
}

FILE* OpenChannel(int channel) {
    char folder[400];
    if (Log_GetFolder(folder, sizeof(folder)) != 0) return nullptr;
    char path[512];
    if (snprintf(path, sizeof(path), "%s/%s", folder, g_astChannels[channel].szFile) >= static_cast<int>(sizeof(path)))
        return nullptr;
    // Channels 0-2 start empty once per run and folder; 3 and 4 always append.
    const bool append = g_astChannels[channel].bAppend || StartedLogs().count(path) != 0;
    // Log files live in the private configuration folder: owner-only when created.
    const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
    if (fd < 0) return nullptr;
    if (!g_astChannels[channel].bAppend) StartedLogs().insert(path);
    FILE* f = fdopen(fd, append ? "a" : "w");
    if (!f) close(fd);
    return f;
}
}  // namespace

int Log_GetFolder(char* szOut, int nSize) {
    char cfg[400];
    const int type = Pub_GetUserDataPath(cfg, sizeof(cfg));
    int n;
    if (type == 3)
        n = snprintf(szOut, nSize, "%s/log", Pub_GetProgramDir());
    else
        n = snprintf(szOut, nSize, "%s", cfg);
    if (n <= 0 || n >= nSize) return -1;
    return Plat_MakeDir(QString::fromUtf8(szOut), 0700);
}

void DebugLog(int channel, const char* functionName, int level, const char* format, ...) {
    // The level test comes first: a dropped line costs one comparison.
    if (channel >= 0 && channel <= 2) {
        const int d = g_nDebugLevel.load(std::memory_order_relaxed);
        if (d <= 0 || level > d) return;
    }
    if (functionName == nullptr || format == nullptr) return;
    if (channel < 0 || channel > 4) return;

    std::lock_guard<std::mutex> guard(g_cLogLock);
    FILE*& f = g_apLogFile[channel];
    if (!f) f = OpenChannel(channel);
    if (!f) return;

    const time_t now = time(nullptr);
    struct tm lt;
    localtime_r(&now, &lt);
    fprintf(f, "[%02d-%02d-%02d %02d:%02d:%02d %7d][%s()]", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday,
            lt.tm_hour, lt.tm_min, lt.tm_sec, Pub_GetTickMs(), functionName);
    va_list ap;
    va_start(ap, format);
    vfprintf(f, format, ap);
    va_end(ap);
    fputc('\n', f);
    fflush(f);
}

void CloseLogFiles() {
    std::lock_guard<std::mutex> guard(g_cLogLock);
    CloseLogFilesLocked();
}

void Log_StartNewRun() {
    std::lock_guard<std::mutex> guard(g_cLogLock);
    CloseLogFilesLocked();
    StartedLogs().clear();
}
