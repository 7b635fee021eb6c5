// The window-message bus between two processes: this test program is one
// side, the wmsend program (or a forked child writing raw frames) the other.
#include "platform/WmBus.h"
#include "platform/VirtualClock.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const QString kWmsend = QStringLiteral(TOUCHHUB_BIN_DIR "/wmsend");

std::mutex g_mtxLog;
std::vector<std::string> g_logLines;
void CaptureLog(int, const char* fn, const char* text) {
    std::lock_guard<std::mutex> lk(g_mtxLog);
    g_logLines.push_back(std::string(fn) + ": " + text);
}
bool LogContains(const std::string& s) {
    std::lock_guard<std::mutex> lk(g_mtxLog);
    for (auto& l : g_logLines)
        if (l.find(s) != std::string::npos) return true;
    return false;
}

// A window of this process that records what it gets.
struct CRecorder {
    std::mutex mtx;
    std::vector<WMMSG> got;
    CWmEndpoint ep;
    int Register(const char* cls, const char* title) {
        return ep.Register(cls, title, [this](const WMMSG& m) -> int64_t {
            std::lock_guard<std::mutex> lk(mtx);
            got.push_back(m);
            if (m.nMsg == WMB_MSG_COPYDATA) return static_cast<int64_t>(m.payload.size());
            return m.wParam * 10 + m.lParam;
        });
    }
    size_t Count() {
        std::lock_guard<std::mutex> lk(mtx);
        return got.size();
    }
    WMMSG Last() {
        std::lock_guard<std::mutex> lk(mtx);
        return got.back();
    }
};

// A wmsend child; its first line is "id N".
struct CChild {
    QProcess p;
    uint32_t id = 0;
    QStringList lines;
    bool Start(const QStringList& args) {
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(kWmsend, args);
        if (!p.waitForStarted(5000)) return false;
        if (!WaitLines(1, 5000)) return false;
        if (!lines[0].startsWith("id ")) return false;
        id = lines[0].mid(3).toUInt();
        return id != 0;
    }
    void Pump() {
        p.waitForReadyRead(20);
        while (p.canReadLine()) lines << QString::fromUtf8(p.readLine()).trimmed();
    }
    bool WaitLines(int n, int ms) {
        QElapsedTimer t;
        t.start();
        while (lines.size() < n && t.elapsed() < ms) Pump();
        return lines.size() >= n;
    }
    int Finish(int ms = 10000) {
        if (!p.waitForFinished(ms)) {
            p.kill();
            p.waitForFinished(2000);
            return -1;
        }
        while (p.canReadLine()) lines << QString::fromUtf8(p.readLine()).trimmed();
        const QByteArray rest = p.readAllStandardOutput();
        for (const QByteArray& l : rest.split('\n'))
            if (!l.trimmed().isEmpty()) lines << QString::fromUtf8(l).trimmed();
        return p.exitCode();
    }
    ~CChild() {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(2000);
        }
    }
};

// A bus frame written by hand (the wire layout: magic, type, seq, from, msg,
// status as 32-bit words, wParam and lParam as 64-bit, payload length, reserved).
std::vector<uint8_t> RawFrame(uint32_t type, uint32_t from, uint32_t msg, int64_t w, int64_t l) {
    std::vector<uint8_t> f(48, 0);
    const uint32_t words[6] = {0x31424D57u, type, 1, from, msg, 0};
    memcpy(f.data(), words, sizeof(words));
    memcpy(f.data() + 24, &w, 8);
    memcpy(f.data() + 32, &l, 8);
    return f;
}

// In a forked child (system calls only): connects to a window, writes one
// frame and reads the answer. Exit 10 + reply status, 5 when the connection
// closed without an answer, 6 when it could not connect.
[[noreturn]] void RawSendAndExit(const std::string& sock, const std::vector<uint8_t>& frame) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) _exit(6);
    // The window may have closed the connection already (a refused peer).
    if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) _exit(5);
    uint8_t r[48];
    size_t got = 0;
    while (got < sizeof(r)) {
        const ssize_t n = read(fd, r + got, sizeof(r) - got);
        if (n <= 0) _exit(5);
        got += static_cast<size_t>(n);
    }
    uint32_t status;
    memcpy(&status, r + 20, 4);
    _exit(10 + static_cast<int>(status));
}

int WaitChild(pid_t pid) {
    int st = 0;
    pid_t r;
    do {
        r = waitpid(pid, &st, 0);
    } while (r < 0 && errno == EINTR);
    if (r != pid) return -1000 - errno;
    return WIFEXITED(st) ? WEXITSTATUS(st) : (WIFSIGNALED(st) ? -WTERMSIG(st) : -1);
}

class WmBus : public ::testing::Test {
protected:
    void SetUp() override {
        Wm_SetLogSink(CaptureLog);
        std::lock_guard<std::mutex> lk(g_mtxLog);
        g_logLines.clear();
    }
    void TearDown() override {
        Wm_ShutdownPosts();
        // The shutdown counts the posts still queued as lost, until the next
        // flush reads the counts: they are this test's, not the next one's.
        Wm_FlushPosts(0, nullptr, nullptr);
        Wm_SetLogSink(nullptr);
    }
    CTestEnv m_env;
};

}  // namespace

TEST_F(WmBus, FindsAWindowByClassAndTitleWhileItLives) {
    CChild c;
    ASSERT_TRUE(c.Start({"--serve", "--name", "PartnerApp", "Board One", "--count", "1"}));
    EXPECT_EQ(Wm_FindWindow("PartnerApp", "Board One"), c.id);
    EXPECT_EQ(Wm_FindWindow("PartnerApp", nullptr), c.id);
    EXPECT_EQ(Wm_FindWindow(nullptr, "Board One"), c.id);
    EXPECT_EQ(Wm_FindWindow("PartnerApp", "Board Two"), 0u);
    EXPECT_EQ(Wm_FindWindow("Other", "Board One"), 0u);
    EXPECT_EQ(Wm_IsWindow(c.id), 1);
    EXPECT_EQ(Wm_IsWindow(c.id + 1000), 0);
    EXPECT_EQ(Wm_PostMessage(0, c.id, 1, 0, 0), 0);
    EXPECT_EQ(c.Finish(), 0);
    EXPECT_EQ(Wm_IsWindow(c.id), 0);
    EXPECT_EQ(Wm_FindWindow("PartnerApp", "Board One"), 0u);
    // The bus folder is private to the user.
    struct stat st;
    ASSERT_EQ(stat(Wm_BusDir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(WmBus, SendsFromAnotherProcessAreAnsweredOrRefused) {
    CRecorder rec;
    ASSERT_EQ(rec.Register("RiduDodizOvor", "VXO-Tablo"), 0);
    struct Case {
        QStringList args;
        const char* reply;  // the line after "id N"; "%1" stands for wmsend's own id
        int exitCode;
        bool bReachesWindow;
    } cases[] = {
        {{"1425", "225", "0"}, "reply 2250", 0, true},
        {{"--title", "VXO-Tablo", "1425", "460", "3"}, "reply 4603", 0, true},
        {{"1425", "100", "self"}, "reply 1000+%1", 0, true},
        {{"1425", "100", "12345"}, "refused", 3, false},
        {{"1584", "1585", "self"}, "reply 15850+%1", 0, true},
        {{"1584", "1585", "0"}, "refused", 3, false},
        {{"--copydata", "-nfcstr 0123ABCD", "74", "0", "0"}, "reply 17", 0, true},
        {{"--class", "NoSuchClass", "1425", "225", "0"}, "notfound", 2, false},
    };
    for (const Case& k : cases) {
        const size_t before = rec.Count();
        CChild c;
        ASSERT_TRUE(c.Start(k.args)) << k.args.join(' ').toStdString();
        EXPECT_EQ(c.Finish(), k.exitCode) << k.args.join(' ').toStdString();
        ASSERT_GE(c.lines.size(), 2) << k.args.join(' ').toStdString();
        QString want = QString::fromUtf8(k.reply);
        if (want.contains("+%1")) {
            const QStringList parts = want.mid(6).split("+%1");
            want = QStringLiteral("reply %1").arg(parts[0].toLongLong() + c.id);
        }
        EXPECT_EQ(c.lines[1], want) << k.args.join(' ').toStdString();
        EXPECT_EQ(rec.Count(), before + (k.bReachesWindow ? 1 : 0)) << k.args.join(' ').toStdString();
        if (k.bReachesWindow) {
            const WMMSG m = rec.Last();
            EXPECT_TRUE(m.bSent);
            EXPECT_EQ(m.nFrom, c.id);
            if (k.args.contains("self")) {
                EXPECT_EQ(m.lParam, static_cast<int64_t>(c.id));
            }
            if (m.nMsg == WMB_MSG_COPYDATA) {
                EXPECT_EQ(m.wParam, static_cast<int64_t>(c.id));
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.payload.data())), "-nfcstr 0123ABCD");
            }
        }
    }
    EXPECT_TRUE(LogContains("not its sender"));
}

TEST_F(WmBus, ASendTimesOutUnlessTheWindowRepliesEarly) {
    CChild slow, early;
    ASSERT_TRUE(slow.Start({"--serve", "--name", "Slow", "s", "--delay", "1500", "--reply", "9", "--count", "1"}));
    ASSERT_TRUE(early.Start({"--serve", "--name", "Early", "e", "--delay", "1500", "--reply", "5", "--early",
                             "--count", "1"}));
    int64_t result = -1;
    {
        // The sender's wait on the virtual clock: its time-out is exact, and
        // the window's answer (1500 ms of real time) comes long after.
        CVirtualClock clock;
        Plat_SetClock(&clock);
        const int64_t t0 = clock.MonotonicMs();
        EXPECT_EQ(Wm_SendMessageTimeout(0, slow.id, 1425, 20, 0, 200, &result), WMB_TIMEOUT);
        const int64_t ms = clock.MonotonicMs() - t0;
        Plat_SetClock(nullptr);
        EXPECT_LT(ms, 1000);  // the time-out, not the window's 1500 ms
        EXPECT_EQ(ms, 200) << "exactly the time-out";
    }
    EXPECT_EQ(result, -1);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(Wm_SendMessageTimeout(0, early.id, 1425, 21, 0, 1000, &result), WMB_OK);
    EXPECT_EQ(result, 5);
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_EQ(slow.Finish(), 0);
    EXPECT_EQ(early.Finish(), 0);
    // A window that is gone fails at once.
    EXPECT_EQ(Wm_SendMessageTimeout(0, slow.id, 1425, 20, 0, 200, &result), WMB_FAIL);
}

TEST_F(WmBus, PostsArriveInOrderWithoutWaiting) {
    CChild c;
    ASSERT_TRUE(c.Start({"--serve", "--name", "Partner", "p", "--delay", "20", "--count", "30"}));
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 30; ++i) ASSERT_EQ(Wm_PostMessage(0, c.id, 1427, i, 1000 + i), 0);
    EXPECT_LT(t.elapsed(), 300);  // the window needs 600 ms for them
    EXPECT_EQ(c.Finish(), 0);
    ASSERT_EQ(c.lines.size(), 31);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(c.lines[i + 1], QStringLiteral("msg 1427 %1 %2 from 0").arg(i).arg(1000 + i));
}

TEST_F(WmBus, AFullPostQueueDropsAndLogs) {
    CChild c;
    ASSERT_TRUE(c.Start({"--serve", "--name", "Hung", "h"}));
    ASSERT_EQ(kill(static_cast<pid_t>(c.p.processId()), SIGSTOP), 0);
    int accepted = 0, dropped = 0;
    for (int i = 0; i < 20000 && dropped == 0; ++i) {
        if (Wm_PostMessage(0, c.id, 1427, i, 0) == 0) ++accepted;
        else ++dropped;
        if (i % 200 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GT(dropped, 0);
    EXPECT_GE(accepted, WMB_POST_QUEUE);
    EXPECT_TRUE(LogContains("full"));
    // Once the window reads again, every accepted post arrives, in order.
    ASSERT_EQ(kill(static_cast<pid_t>(c.p.processId()), SIGCONT), 0);
    EXPECT_EQ(Wm_FlushPosts(10000), 0);
    EXPECT_TRUE(c.WaitLines(accepted + 1, 10000));
    ASSERT_EQ(c.lines.size(), accepted + 1);
    EXPECT_EQ(c.lines[accepted], QStringLiteral("msg 1427 %1 0 from 0").arg(accepted - 1));
}

TEST_F(WmBus, APeerOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    CRecorder rec;
    ASSERT_EQ(rec.Register("RiduDodizOvor", "VXO-Tablo"), 0);
    const std::string dir = Wm_BusDir();
    const std::string sock = dir + "/" + std::to_string(rec.ep.Id()) + ".sock";
    // Let the other user reach the socket at all, so that the peer check decides.
    ASSERT_EQ(chmod(QFile::encodeName(m_env.Root()).constData(), 0711), 0);
    ASSERT_EQ(chmod(QFile::encodeName(m_env.RuntimeDir()).constData(), 0711), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0711), 0);
    ASSERT_EQ(chmod(sock.c_str(), 0666), 0);
    const std::vector<uint8_t> frame = RawFrame(1, 0, 1425, 225, 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(7);
        RawSendAndExit(sock, frame);
    }
    EXPECT_EQ(WaitChild(pid), 5);  // connection closed, no answer
    chmod(sock.c_str(), 0600);
    EXPECT_EQ(Wm_BusDir(), dir);  // the folder is made private again
    EXPECT_EQ(rec.Count(), 0u);
    EXPECT_TRUE(LogContains("peer uid 65534"));
}

TEST_F(WmBus, AClaimedSenderIdOfAnotherProcessIsRefused) {
    CRecorder target, other;
    ASSERT_EQ(target.Register("RiduDodizOvor", "VXO-Tablo"), 0);
    ASSERT_EQ(other.Register("PartnerApp", "p"), 0);
    const std::string sock = Wm_BusDir() + "/" + std::to_string(target.ep.Id()) + ".sock";
    struct Case {
        uint32_t from;
        int64_t lParam;
        int exitCode;  // 10 answered, 12 refused
    } cases[] = {
        {other.ep.Id(), other.ep.Id(), 12},  // this process's window, claimed by the child
        {0, 0, 12},                          // registration without a sender id
        {0, 0, 10},                          // (same frame as an ordinary command: answered)
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& k = cases[i];
        const int64_t w = i == 2 ? 225 : 100;
        const std::vector<uint8_t> frame = RawFrame(1, k.from, 1425, w, k.lParam);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) RawSendAndExit(sock, frame);
        EXPECT_EQ(WaitChild(pid), k.exitCode) << "case " << i;
    }
    EXPECT_EQ(target.Count(), 1u);
    EXPECT_TRUE(LogContains("not its own"));
}

TEST_F(WmBus, GoneWindowsAreForgottenAndNeverBlockPostsToLiveOnes) {
    // More gone targets than the post office keeps senders for.
    for (uint32_t i = 0; i < WMB_MAX_POST_TARGETS + 8; ++i) {
        EXPECT_EQ(Wm_PostMessage(0, 900000 + i, 1427, 0, 0), 0);
        EXPECT_EQ(Wm_FlushPosts(5000), 0);
    }
    EXPECT_EQ(Wm_PostMessage(0, 900000 + WMB_MAX_POST_TARGETS + 7, 1427, 0, 0), -1);  // known gone
    EXPECT_TRUE(LogContains("gone"));
    CChild c;
    ASSERT_TRUE(c.Start({"--serve", "--name", "Live", "l", "--count", "1"}));
    EXPECT_EQ(Wm_PostMessage(0, c.id, 1427, 5, 6), 0);
    EXPECT_EQ(c.Finish(), 0);
    EXPECT_EQ(c.lines.value(1), "msg 1427 5 6 from 0");

    // A window that died without unregistering is cleaned away when searched.
    CChild k;
    ASSERT_TRUE(k.Start({"--serve", "--name", "Crashing", "x"}));
    k.p.kill();
    k.p.waitForFinished(5000);
    const std::string info = Wm_BusDir() + "/" + std::to_string(k.id) + ".info";
    EXPECT_EQ(access(info.c_str(), F_OK), 0);
    EXPECT_EQ(Wm_FindWindow("Crashing", "x"), 0u);
    EXPECT_NE(access(info.c_str(), F_OK), 0);
}

TEST_F(WmBus, AWindowThatNeverAcceptsCostsASenderOnlyItsTimeOut) {
    // A window whose program hangs: it listens, never accepts, and its backlog is full.
    const uint32_t id = 777777;
    const std::string sock = Wm_BusDir() + "/" + std::to_string(id) + ".sock";
    const int lfd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
    ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(listen(lfd, 0), 0);
    std::vector<int> fill;
    for (int i = 0; i < 16; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
            close(fd);
            break;
        }
        fill.push_back(fd);
    }
    ASSERT_FALSE(fill.empty());
    int64_t result = 0;
    {
        // on the virtual clock: the sender's retries of the full backlog end
        // at its exact time-out (its own default without one is 2 s)
        CVirtualClock clock;
        Plat_SetClock(&clock);
        const int64_t t0 = clock.MonotonicMs();
        EXPECT_EQ(Wm_SendMessageTimeout(0, id, 1595, 1, 2, 200, &result), WMB_TIMEOUT);
        const int64_t ms = clock.MonotonicMs() - t0;
        Plat_SetClock(nullptr);
        EXPECT_LT(ms, 1000);
        EXPECT_GE(ms, 200);
        EXPECT_LE(ms, 202) << "the time-out and at most one 2 ms retry step";
    }
    EXPECT_EQ(Wm_IsWindow(id), 1);
    // Posts to it are lost one by one, but the window is not given up.
    EXPECT_EQ(Wm_PostMessage(0, id, 1427, 0, 0), 0);
    EXPECT_EQ(Wm_FlushPosts(5000), 0);
    EXPECT_EQ(Wm_PostMessage(0, id, 1427, 0, 0), 0);
    for (int fd : fill) close(fd);
    close(lfd);
    unlink(sock.c_str());
}

namespace {
// A window whose program hangs after accepting: "<id>.sock" in the bus
// folder, every connection accepted and held, nothing read, nothing answered.
struct CSilentWindow {
    uint32_t id;
    std::string sock;
    int lfd = -1;
    int wake[2] = {-1, -1};
    std::vector<int> held;
    std::thread th;
    explicit CSilentWindow(uint32_t nId) : id(nId), sock(Wm_BusDir() + "/" + std::to_string(nId) + ".sock") {}
    bool Start() {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
        lfd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (lfd < 0 || bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(lfd, 8) != 0 ||
            pipe(wake) != 0)
            return false;
        th = std::thread([this]() {
            while (true) {
                pollfd p[2] = {{wake[0], POLLIN, 0}, {lfd, POLLIN, 0}};
                if (poll(p, 2, -1) < 0 && errno != EINTR) return;
                if (p[0].revents) return;
                if (p[1].revents & POLLIN) {
                    const int fd = accept(lfd, nullptr, nullptr);
                    if (fd >= 0) held.push_back(fd);
                }
            }
        });
        return true;
    }
    ~CSilentWindow() {
        if (th.joinable()) {
            if (write(wake[1], "x", 1) != 1) {}
            th.join();
        }
        for (int fd : held) close(fd);
        for (int fd : {lfd, wake[0], wake[1]})
            if (fd >= 0) close(fd);
        unlink(sock.c_str());
    }
};
}  // namespace

TEST_F(WmBus, AWindowThatNeverAnswersTheHelloHoldsNeitherItsSenderNorOtherWindows) {
    CSilentWindow silent(777778);
    ASSERT_TRUE(silent.Start());
    CRecorder sender, healthy;
    ASSERT_EQ(sender.Register("Sender", "s"), 0);
    ASSERT_EQ(healthy.Register("Healthy", "h"), 0);
    QElapsedTimer t;
    t.start();
    // The post to the silent window first: its hello is never answered.
    EXPECT_EQ(Wm_PostMessage(sender.ep.Id(), silent.id, 1427, 99, 0), 0);
    const int kPosts = 5;
    for (int i = 0; i < kPosts; ++i) EXPECT_EQ(Wm_PostMessage(sender.ep.Id(), healthy.ep.Id(), 1427, i, 0), 0);
    while (healthy.Count() < static_cast<size_t>(kPosts) && t.elapsed() < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(healthy.Count(), static_cast<size_t>(kPosts));
    EXPECT_LT(t.elapsed(), WMB_POST_TIMEOUT_MS);  // they never waited for the silent window
    EXPECT_EQ(healthy.Last().wParam, kPosts - 1);
    // The sender ends: it waits for its own posts no longer than their time-out,
    // and the post to the silent window is then given up and counted as lost.
    sender.ep.Unregister();
    int lost = -1, refused = -1;
    EXPECT_EQ(Wm_FlushPosts(10 * WMB_POST_TIMEOUT_MS, &lost, &refused), 0);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(refused, 0);
    EXPECT_LT(t.elapsed(), 10 * WMB_POST_TIMEOUT_MS);
    EXPECT_TRUE(LogContains("did not answer sender id"));
    // Hung is not gone: a later post to it is queued and tried again.
    EXPECT_EQ(Wm_PostMessage(healthy.ep.Id(), silent.id, 1427, 100, 0), 0);
}

namespace {
// A sender that ends at once: a forked child (system calls only) that
// listens on "<id>.sock" as window `id`, claims that id on a connection to
// `target` with a hello frame, reports the answer's status on `report`,
// waits for one byte on `go`, writes post frames 1427/1..n and ends without
// closing anything. Exit 0, or 6 when it could not set up.
[[noreturn]] void RawPosterAndExit(const std::string& dir, uint32_t id, uint32_t target, int n, int report, int go) {
    auto addrOf = [&](uint32_t w, sockaddr_un* a) {
        const std::string p = dir + "/" + std::to_string(w) + ".sock";
        memset(a, 0, sizeof(*a));
        a->sun_family = AF_UNIX;
        memcpy(a->sun_path, p.c_str(), p.size() + 1);
    };
    sockaddr_un own, win;
    addrOf(id, &own);
    addrOf(target, &win);
    const int lfd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (lfd < 0 || bind(lfd, reinterpret_cast<sockaddr*>(&own), sizeof(own)) != 0 || listen(lfd, 8) != 0) _exit(6);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&win), sizeof(win)) != 0) _exit(6);
    const std::vector<uint8_t> hello = RawFrame(WMB_FRAME_HELLO, id, 0, 0, 0);
    if (write(fd, hello.data(), hello.size()) != static_cast<ssize_t>(hello.size())) _exit(6);
    uint8_t r[48];
    size_t got = 0;
    while (got < sizeof(r)) {
        const ssize_t k = read(fd, r + got, sizeof(r) - got);
        if (k <= 0) _exit(6);
        got += static_cast<size_t>(k);
    }
    uint8_t status = r[20];
    if (write(report, &status, 1) != 1) _exit(6);
    char b;
    if (read(go, &b, 1) != 1) _exit(6);
    for (int i = 1; i <= n; ++i) {
        const std::vector<uint8_t> f = RawFrame(WMB_FRAME_POST, id, 1427, i, 0);
        if (write(fd, f.data(), f.size()) != static_cast<ssize_t>(f.size())) _exit(6);
    }
    _exit(0);
}
}  // namespace

TEST_F(WmBus, PostsOfASenderThatEndedBeforeTheWindowReadsArrive) {
    CChild win;
    ASSERT_TRUE(win.Start({"--serve", "--name", "Late", "l", "--count", "3"}));
    const pid_t winPid = static_cast<pid_t>(win.p.processId());
    int report[2], go[2];
    ASSERT_EQ(pipe(report), 0);
    ASSERT_EQ(pipe(go), 0);
    const uint32_t id = 880001;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) RawPosterAndExit(Wm_BusDir(), id, win.id, 3, report[1], go[0]);
    uint8_t status = 0xFF;
    ASSERT_EQ(read(report[0], &status, 1), 1);
    EXPECT_EQ(status, WMB_OK);  // the claim was checked while the sender waited
    // The window stops reading; the sender writes its posts and ends; then the window reads.
    ASSERT_EQ(kill(winPid, SIGSTOP), 0);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    EXPECT_EQ(WaitChild(pid), 0);
    ASSERT_EQ(kill(winPid, SIGCONT), 0);
    EXPECT_EQ(win.Finish(), 0);
    EXPECT_EQ(win.lines.mid(1), QStringList({"msg 1427 1 0 from 880001", "msg 1427 2 0 from 880001",
                                             "msg 1427 3 0 from 880001"}));
    for (int fd : {report[0], report[1], go[0], go[1]}) close(fd);
    unlink((Wm_BusDir() + "/880001.sock").c_str());
}

TEST_F(WmBus, APostOrHelloClaimingAnotherLiveProcessesIdIsRefused) {
    CRecorder target, other;
    ASSERT_EQ(target.Register("RiduDodizOvor", "VXO-Tablo"), 0);
    ASSERT_EQ(other.Register("PartnerApp", "p"), 0);
    const std::string sock = Wm_BusDir() + "/" + std::to_string(target.ep.Id()) + ".sock";
    // A hello claiming this process's window from a child is answered "refused".
    const pid_t hello = fork();
    ASSERT_GE(hello, 0);
    if (hello == 0) RawSendAndExit(sock, RawFrame(WMB_FRAME_HELLO, other.ep.Id(), 0, 0, 0));
    EXPECT_EQ(WaitChild(hello), 10 + WMB_REFUSED);
    // A post claiming it without a hello is checked when read, and refused.
    const std::vector<uint8_t> post = RawFrame(WMB_FRAME_POST, other.ep.Id(), 1427, 1, 2);
    const pid_t poster = fork();
    ASSERT_GE(poster, 0);
    if (poster == 0) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) _exit(6);
        _exit(send(fd, post.data(), post.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(post.size()) ? 0 : 5);
    }
    EXPECT_EQ(WaitChild(poster), 0);
    QElapsedTimer t;
    t.start();
    while (!LogContains("not its own, message 1427 refused") && t.elapsed() < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(LogContains("not its own, its posts refused"));
    EXPECT_TRUE(LogContains("not its own, message 1427 refused"));
    EXPECT_EQ(target.Count(), 0u);

    // This process claiming a wmsend window's id through the library: refused and counted.
    CChild c;
    ASSERT_TRUE(c.Start({"--serve", "--name", "Other", "o", "--count", "1"}));
    EXPECT_EQ(Wm_PostMessage(c.id, target.ep.Id(), 1427, 3, 4), 0);
    int lost = -1, refused = -1;
    EXPECT_EQ(Wm_FlushPosts(2000, &lost, &refused), 0);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(target.Count(), 0u);
    // Its own window's id is accepted.
    EXPECT_EQ(Wm_PostMessage(other.ep.Id(), target.ep.Id(), 1427, 5, 6), 0);
    EXPECT_EQ(Wm_FlushPosts(2000, &lost, &refused), 0);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(refused, 0);
    t.restart();
    while (target.Count() < 1 && t.elapsed() < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(target.Count(), 1u);
    EXPECT_EQ(target.Last().nFrom, other.ep.Id());
    // A post to a gone window is counted as lost.
    EXPECT_EQ(Wm_PostMessage(other.ep.Id(), 990001, 1427, 0, 0), 0);
    EXPECT_EQ(Wm_FlushPosts(2000, &lost, &refused), 0);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(refused, 0);
}

TEST_F(WmBus, TwoHundredShortLivedSendersAllArriveInOrder) {
    // The window handles slowly, so most posts are read after their sender has ended.
    std::mutex mtx;
    std::vector<WMMSG> got;
    CWmEndpoint ep;
    ASSERT_EQ(ep.Register("Collector", "c", [&](const WMMSG& m) -> int64_t {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard<std::mutex> lk(mtx);
        got.push_back(m);
        return 0;
    }), 0);
    const QString to = QString::number(ep.Id());
    const int kSenders = 200, kParallel = 8;
    std::vector<uint32_t> senderIds(kSenders, 0);
    for (int base = 0; base < kSenders; base += kParallel) {
        // A batch starts together; each sender prints "id N", then "posted" per message.
        std::vector<std::unique_ptr<QProcess>> batch;
        for (int n = base; n < base + kParallel && n < kSenders; ++n) {
            batch.push_back(std::make_unique<QProcess>());
            const QString num = QString::number(n);
            batch.back()->start(kWmsend, {"--post", "--to", to, "1427", num, "0", "1427", num, "1"});
        }
        for (size_t k = 0; k < batch.size(); ++k) {
            const int n = base + static_cast<int>(k);
            ASSERT_TRUE(batch[k]->waitForFinished(15000)) << n;
            EXPECT_EQ(batch[k]->exitCode(), 0) << n;
            const QStringList lines =
                QString::fromUtf8(batch[k]->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
            ASSERT_EQ(lines.size(), 3) << n;
            EXPECT_TRUE(lines[0].startsWith("id ")) << n;
            senderIds[n] = lines[0].mid(3).toUInt();
            EXPECT_EQ(lines.mid(1), QStringList({"posted", "posted"})) << n;
        }
    }
    QElapsedTimer t;
    t.start();
    auto count = [&]() {
        std::lock_guard<std::mutex> lk(mtx);
        return got.size();
    };
    while (count() < 2u * kSenders && t.elapsed() < 20000) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ep.Unregister();
    EXPECT_FALSE(LogContains("not its own"));
    ASSERT_EQ(got.size(), 2u * kSenders);
    std::vector<int> next(kSenders, 0);
    for (const WMMSG& m : got) {
        ASSERT_GE(m.wParam, 0);
        ASSERT_LT(m.wParam, kSenders);
        const int n = static_cast<int>(m.wParam);
        EXPECT_EQ(m.nFrom, senderIds[n]);
        EXPECT_EQ(m.lParam, next[n]) << "sender " << n;  // in order per sender
        ++next[n];
    }
    for (int n = 0; n < kSenders; ++n) EXPECT_EQ(next[n], 2) << n;
}

TEST_F(WmBus, WmsendPostTellsWhetherThePostWasDelivered) {
    CRecorder rec;
    ASSERT_EQ(rec.Register("RiduDodizOvor", "VXO-Tablo"), 0);
    CChild hung;
    ASSERT_TRUE(hung.Start({"--serve", "--name", "Hung", "h"}));
    ASSERT_EQ(kill(static_cast<pid_t>(hung.p.processId()), SIGSTOP), 0);
    struct Case {
        QStringList args;
        const char* line;
        int exitCode;
    } cases[] = {
        {{"--post", "1425", "225", "7"}, "posted", 0},
        {{"--post", "1425", "100", "self"}, "posted", 0},
        {{"--post", "1425", "100", "12345"}, "refused", 3},     // names another window
        {{"--post", "--to", "990002", "1427", "0", "0"}, "notfound", 2},
        {{"--post", "--to", QString::number(hung.id), "--timeout", "300", "1427", "0", "0"}, "timeout", 1},
    };
    for (const Case& k : cases) {
        CChild c;
        ASSERT_TRUE(c.Start(k.args)) << k.args.join(' ').toStdString();
        EXPECT_EQ(c.Finish(), k.exitCode) << k.args.join(' ').toStdString();
        EXPECT_EQ(c.lines.value(1), k.line) << k.args.join(' ').toStdString();
    }
    kill(static_cast<pid_t>(hung.p.processId()), SIGCONT);
    QElapsedTimer t;
    t.start();
    while (rec.Count() < 2 && t.elapsed() < 5000) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(rec.Count(), 2u);
}

TEST(WmBusFrame, DecodesWholeFramesAndRefusesGarbage) {
    auto withPayload = [](std::vector<uint8_t> f, uint32_t declared, size_t present) {
        memcpy(f.data() + 40, &declared, 4);
        for (size_t i = 0; i < present; ++i) f.push_back(static_cast<uint8_t>('a' + i));
        return f;
    };
    const std::vector<uint8_t> post = RawFrame(WMB_FRAME_POST, 7, 1427, -3, 0x123456789LL);
    std::vector<uint8_t> badMagic = post;
    badMagic[0] ^= 1;
    std::vector<uint8_t> two = withPayload(post, 2, 2);
    two.insert(two.end(), post.begin(), post.end());
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int result;
    } cases[] = {
        {"empty", {}, 0},
        {"header cut short", std::vector<uint8_t>(post.begin(), post.end() - 1), 0},
        {"whole post", post, 48},
        {"payload cut short", withPayload(post, 3, 2), 0},
        {"post with payload", withPayload(post, 3, 3), 51},
        {"two frames: the first", two, 50},
        {"wrong magic", badMagic, -1},
        {"type 0", RawFrame(0, 0, 1, 0, 0), -1},
        {"type 5", RawFrame(5, 0, 1, 0, 0), -1},
        {"hello", RawFrame(WMB_FRAME_HELLO, 9, 0, 0, 0), 48},
        {"reply", RawFrame(WMB_FRAME_REPLY, 0, 0, 0, 0), 48},
        {"largest payload, not there yet", withPayload(post, WMB_MAX_PAYLOAD, 0), 0},
        {"payload over the limit", withPayload(post, WMB_MAX_PAYLOAD + 1, 0), -1},
        {"payload length 0xFFFFFFFF", withPayload(post, 0xFFFFFFFFu, 4), -1},
    };
    for (const Case& k : cases) {
        WMFRAME f;
        EXPECT_EQ(Wm_DecodeFrame(k.bytes.data(), k.bytes.size(), &f), k.result) << k.name;
    }
    WMFRAME f;
    const std::vector<uint8_t> full = withPayload(post, 3, 3);
    ASSERT_EQ(Wm_DecodeFrame(full.data(), full.size(), &f), 51);
    EXPECT_EQ(f.nType, static_cast<uint32_t>(WMB_FRAME_POST));
    EXPECT_EQ(f.nSeq, 1u);
    EXPECT_EQ(f.nFrom, 7u);
    EXPECT_EQ(f.nMsg, 1427u);
    EXPECT_EQ(f.wParam, -3);
    EXPECT_EQ(f.lParam, 0x123456789LL);
    EXPECT_EQ(f.payload, std::vector<uint8_t>({'a', 'b', 'c'}));
    EXPECT_EQ(Wm_DecodeFrame(nullptr, 0, &f), 0);
    EXPECT_EQ(Wm_DecodeFrame(nullptr, 100, &f), -1);
    EXPECT_EQ(Wm_DecodeFrame(full.data(), full.size(), nullptr), -1);
}
