// wmsend: talks to windows on the window-message bus from a shell or a test.
//
//   wmsend [--class C] [--title T] [--to ID] [--post] [--timeout MS]
//          [--copydata TEXT] [--wait MS] [--name CLASS TITLE] MSG [WPARAM [LPARAM]]
//          (or several MSG WPARAM LPARAM triples, sent in turn)
//   wmsend --serve [--name CLASS TITLE] [--reply N] [--delay MS] [--early] [--count N]
//
// wmsend registers a window of its own first (class and title "wmsend"
// unless --name says otherwise) and prints "id N": that id is what a
// registration command carries in lParam (write "self" for it). A send prints
// "reply R", "timeout", "refused" or "notfound"; every message that reaches
// wmsend's own window is printed as "msg M W L [sent] from F [data TEXT]".
// With --post each message is posted and wmsend waits (--timeout, 1000 ms
// unless given) until it is in the window's connection behind wmsend's
// accepted id: "posted", else "timeout" (not written in time: the window
// does not read), "notfound" (window gone, or it closed the connection) or
// "refused" (the window refused the sender id, or a registration command
// names another window). A post that was not delivered stops the run.
// Exit status: 0 answered or posted, 1 time-out, 2 window not found or
// failure, 3 refused, 4 usage.
#include "platform/WmBus.h"

#include <QCoreApplication>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
std::mutex g_mtx;
std::condition_variable g_cv;
int g_nSeen = 0;

void PrintLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void PrintLine(const char* fmt, ...) {
    std::lock_guard<std::mutex> lk(g_mtx);
    va_list ap;
    va_start(ap, fmt);
    vfprintf(stdout, fmt, ap);
    va_end(ap);
    fputc('\n', stdout);
    fflush(stdout);
}

void LogToStderr(int level, const char* fn, const char* text) {
    if (level <= 3) fprintf(stderr, "wmsend: %s: %s\n", fn, text);
}

bool ParseInt(const char* s, long long* v) {
    char* end = nullptr;
    errno = 0;
    *v = strtoll(s, &end, 0);
    return s && *s && end && *end == 0 && errno == 0;
}

const char* const kUsage =
    "usage: wmsend [--class C] [--title T] [--to ID] [--post] [--timeout MS] [--copydata TEXT]\n"
    "              [--wait MS] [--name CLASS TITLE] MSG [WPARAM [LPARAM|self]]\n"
    "       wmsend --serve [--name CLASS TITLE] [--reply N] [--delay MS] [--early] [--count N]\n";

int Usage() {
    fputs(kUsage, stderr);
    return 4;
}

int Help() {
    fputs(kUsage, stdout);
    fputs("\n"
          "Sends messages to a window on the window-message bus of this user's session (touchhub's\n"
          "main window unless --class, --title or --to names another) and prints what comes back.\n"
          "wmsend registers a window of its own first and prints \"id N\"; write \"self\" as LPARAM\n"
          "for that id. Several MSG WPARAM LPARAM triples are sent in turn.\n"
          "\n"
          "Options:\n"
          "  --class C, --title T   the target window's class (default RiduDodizOvor) and title\n"
          "  --to ID                the target window's bus id\n"
          "  --post                 post instead of send; waits until the post is written\n"
          "  --timeout MS           how long a send (2000) or a post (1000) may take\n"
          "  --copydata TEXT        send TEXT as a data message\n"
          "  --wait MS              stay that long afterwards, printing what reaches wmsend\n"
          "  --name CLASS TITLE     wmsend's own window class and title (default wmsend)\n"
          "  --serve                play a window: print every message and answer it with\n"
          "                         --reply N (0) after --delay MS (0); --early answers before\n"
          "                         the delay; --count N ends after N messages (else Ctrl+C)\n"
          "  -h, --help             print this help and exit\n"
          "\n"
          "Output: \"reply R\", \"posted\", \"timeout\", \"notfound\" or \"refused\"; every message to\n"
          "wmsend's own window as \"msg M W L [sent] from F [data TEXT]\".\n"
          "Environment: XDG_RUNTIME_DIR holds the bus (touchhub-wm/).\n"
          "Exit codes: 0 answered or posted, 1 time-out, 2 window not found or failure,\n"
          "3 refused, 4 usage.\n",
          stdout);
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) return Help();
    QCoreApplication app(argc, argv);
    Wm_SetLogSink(LogToStderr);
    std::string szClass = "RiduDodizOvor", szTitle, szOwnClass = "wmsend", szOwnTitle = "wmsend", szData;
    long long to = 0, timeoutMs = 2000, waitMs = 0, reply = 0, delayMs = 0, count = -1;
    bool bPost = false, bServe = false, bEarly = false, bCopy = false, bClassGiven = false, bTimeoutGiven = false;
    std::vector<std::string> pos;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto num = [&](long long* v) { return i + 1 < argc && ParseInt(argv[++i], v); };
        if (a == "--class" && i + 1 < argc) { szClass = argv[++i]; bClassGiven = true; }
        else if (a == "--title" && i + 1 < argc) { szTitle = argv[++i]; if (!bClassGiven) szClass.clear(); }
        else if (a == "--name" && i + 2 < argc) { szOwnClass = argv[++i]; szOwnTitle = argv[++i]; }
        else if (a == "--copydata" && i + 1 < argc) { szData = argv[++i]; bCopy = true; }
        else if (a == "--to") { if (!num(&to)) return Usage(); }
        else if (a == "--timeout") { if (!num(&timeoutMs)) return Usage(); bTimeoutGiven = true; }
        else if (a == "--wait") { if (!num(&waitMs)) return Usage(); }
        else if (a == "--reply") { if (!num(&reply)) return Usage(); }
        else if (a == "--delay") { if (!num(&delayMs)) return Usage(); }
        else if (a == "--count") { if (!num(&count)) return Usage(); }
        else if (a == "--post") bPost = true;
        else if (a == "--serve") bServe = true;
        else if (a == "--early") bEarly = true;
        else if (a.size() > 1 && a[0] == '-' && a[1] == '-') return Usage();
        else pos.push_back(a);
    }

    CWmEndpoint self;
    WMHANDLER handler = [&](const WMMSG& m) -> int64_t {
        std::string data;
        if (!m.payload.empty()) {
            data = " data ";
            for (uint8_t c : m.payload) data += (c >= 32 && c < 127) ? static_cast<char>(c) : (c ? '.' : '\0');
            data = data.c_str();  // up to the terminating zero
        }
        PrintLine("msg %u %lld %lld%s from %u%s", m.nMsg, static_cast<long long>(m.wParam),
                  static_cast<long long>(m.lParam), m.bSent ? " sent" : "", m.nFrom, data.c_str());
        if (bServe && bEarly && m.bSent) Wm_ReplyMessage(reply);
        if (bServe && delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        {
            std::lock_guard<std::mutex> lk(g_mtx);
            ++g_nSeen;
        }
        g_cv.notify_all();
        return reply;
    };
    if (self.Register(szOwnClass, szOwnTitle, handler) != 0) {
        PrintLine("notfound");
        return 2;
    }
    PrintLine("id %u", self.Id());

    if (bServe) {
        std::unique_lock<std::mutex> lk(g_mtx);
        g_cv.wait(lk, [&]() { return count >= 0 && g_nSeen >= count; });
        lk.unlock();
        self.Unregister();
        return 0;
    }

    // MSG [WPARAM [LPARAM]], or several full MSG WPARAM LPARAM triples sent in turn.
    if (pos.empty() || (pos.size() > 3 && pos.size() % 3 != 0)) return Usage();
    uint32_t target = static_cast<uint32_t>(to);
    if (target == 0) target = Wm_FindWindow(szClass.c_str(), szTitle.c_str());
    if (target == 0) {
        PrintLine("notfound");
        return 2;
    }
    int rc = WMB_OK;
    for (size_t i = 0; i < pos.size() && (rc == WMB_OK || (rc == WMB_REFUSED && !bPost)); i += 3) {
        long long msg = 0, w = 0, l = 0;
        if (!ParseInt(pos[i].c_str(), &msg)) return Usage();
        if (i + 1 < pos.size() && !ParseInt(pos[i + 1].c_str(), &w)) return Usage();
        if (i + 2 < pos.size()) {
            if (pos[i + 2] == "self") l = self.Id();
            else if (!ParseInt(pos[i + 2].c_str(), &l)) return Usage();
        }
        int64_t result = 0;
        if (bPost) {
            rc = Wm_PostMessage(self.Id(), target, static_cast<uint32_t>(msg), w, l);
            int lost = 0, refused = 0;
            if (rc == 0) {
                const int flush = Wm_FlushPosts(static_cast<int>(bTimeoutGiven ? timeoutMs : 1000), &lost, &refused);
                rc = refused > 0 ? WMB_REFUSED : lost > 0 ? WMB_FAIL : flush != 0 ? WMB_TIMEOUT : WMB_OK;
            } else if (rc != WMB_REFUSED) {
                rc = WMB_FAIL;
            }
            PrintLine("%s", rc == WMB_OK ? "posted" : rc == WMB_TIMEOUT ? "timeout"
                                         : rc == WMB_REFUSED ? "refused" : "notfound");
            continue;
        }
        if (bCopy)
            rc = Wm_SendCopyData(self.Id(), target, l, szData.c_str(), szData.size() + 1,
                                 static_cast<int>(timeoutMs), &result);
        else
            rc = Wm_SendMessageTimeout(self.Id(), target, static_cast<uint32_t>(msg), w, l,
                                       static_cast<int>(timeoutMs), &result);
        if (rc == WMB_OK) PrintLine("reply %lld", static_cast<long long>(result));
        else if (rc == WMB_TIMEOUT) PrintLine("timeout");
        else if (rc == WMB_REFUSED) PrintLine("refused");
        else PrintLine("notfound");
    }
    if (waitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    self.Unregister();
    Wm_ShutdownPosts();
    switch (rc) {
    case WMB_OK: return 0;
    case WMB_TIMEOUT: return 1;
    case WMB_REFUSED: return 3;
    default: return 2;
    }
}
