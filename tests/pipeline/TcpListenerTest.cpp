// The servers' shared listener: an idle server sleeps (no timed polling), a
// stop or a packet queued from another thread wakes it at once, and one
// client is served at a time with its bytes read before queued packets go.
#include "pipeline/TcpListener.h"
#include "pipeline/ThreadTable.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

bool WaitFor(const std::function<bool()>& cond, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return cond();
}

int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t l = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
    close(fd);
    return ntohs(a.sin_port);
}

int Connect(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < 200; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) return fd;
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

// An echo-like server: what the client sends is recorded, packets queued by
// the test go out.
class CRecordingHooks : public CTcpServeHooks {
public:
    bool Accepted(const char*, int, int) override { return ++accepted > 0; }
    void Received(const uint8_t* p, int n) override {
        std::lock_guard<std::mutex> g(m);
        received.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
    }
    bool Queued() override {
        std::lock_guard<std::mutex> g(m);
        return !queue.empty();
    }
    int Peek(uint8_t* out, int cap) override {
        std::lock_guard<std::mutex> g(m);
        if (queue.empty() || static_cast<int>(queue.front().size()) > cap) return 0;
        memcpy(out, queue.front().data(), queue.front().size());
        return static_cast<int>(queue.front().size());
    }
    void Sent(int) override {
        std::lock_guard<std::mutex> g(m);
        queue.pop_front();
    }
    void Closed() override { ++closed; }
    void Push(const std::string& s) {
        std::lock_guard<std::mutex> g(m);
        queue.push_back(s);
    }
    std::string Received() {
        std::lock_guard<std::mutex> g(m);
        return received;
    }
    std::atomic<int> accepted{0}, closed{0};

private:
    std::mutex m;
    std::deque<std::string> queue;
    std::string received;
};

struct SERVER {
    CTcpListener listener;
    CRecordingHooks hooks;
    std::atomic<uint32_t> id{0};
    int port = 0;
    std::atomic<int> result{99};
};

unsigned ServeThread(void* p) {
    SERVER* s = static_cast<SERVER*>(p);
    s->result = s->listener.Serve("ServeThread", 1, "127.0.0.1", s->port, s->id.load(), s->hooks);
    VOS_ReleaseThread(&s->id);
    return 0;
}
}  // namespace

TEST(TcpListener, IdleServerSleepsAndWakesForStopAndPackets) {
    SERVER s;
    s.port = FreePort();
    ASSERT_EQ(VOS_CreateThread(&s.id, ServeThread, &s), 0);
    const int fd = Connect(s.port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WaitFor([&] { return s.hooks.accepted.load() == 1; }, 2000));

    // idle with a client for 300 ms: a 1 ms poll would come back about 300 times
    const long before = s.listener.Wakeups();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(s.listener.Wakeups() - before, 2);

    // a packet queued by another thread goes out at once, not after the safety wait
    const auto t0 = Clock::now();
    s.hooks.Push("hello");
    s.listener.Wake();
    char b[16] = {0};
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    ASSERT_EQ(recv(fd, b, sizeof(b), 0), 5);
    EXPECT_STREQ(b, "hello");
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), 200);

    // bytes from the client are handed over
    ASSERT_EQ(send(fd, "abc", 3, MSG_NOSIGNAL), 3);
    EXPECT_TRUE(WaitFor([&] { return s.hooks.Received() == "abc"; }, 2000));

    // a stop with its wake-up ends the server at once
    const auto t1 = Clock::now();
    VOS_DestroyThread(s.id.load());
    s.listener.Wake();
    ASSERT_TRUE(WaitFor([&] { return s.id.load() == 0; }, 2000));
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t1).count(), 200);
    EXPECT_EQ(s.result.load(), 0);
    EXPECT_EQ(s.hooks.closed.load(), 1);
    close(fd);
}

TEST(TcpListener, ClientsOneAfterAnotherAndStopWithoutWakeUp) {
    SERVER s;
    s.port = FreePort();
    ASSERT_EQ(VOS_CreateThread(&s.id, ServeThread, &s), 0);
    for (int i = 1; i <= 2; ++i) {
        const int fd = Connect(s.port);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(WaitFor([&] { return s.hooks.accepted.load() == i; }, 2000));
        close(fd);  // the server notices the hang-up and takes the next client
        ASSERT_TRUE(WaitFor([&] { return s.hooks.closed.load() == i; }, 2000));
    }
    // a packet queued while no client is there waits for the next one
    s.hooks.Push("late");
    const int fd = Connect(s.port);
    char b[8] = {0};
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    EXPECT_EQ(recv(fd, b, sizeof(b), 0), 4);
    close(fd);
    // a stop flag set by someone who does not wake the thread is still seen
    VOS_DestroyThread(s.id.load());
    EXPECT_TRUE(WaitFor([&] { return s.id.load() == 0; }, TCPLISTEN_SAFETY_MS * 3));
}

TEST(TcpListener, PortInUseFailsTheSetUp) {
    SERVER a, b;
    a.port = b.port = FreePort();
    ASSERT_EQ(VOS_CreateThread(&a.id, ServeThread, &a), 0);
    const int fd = Connect(a.port);  // a listens
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(VOS_CreateThread(&b.id, ServeThread, &b), 0);
    ASSERT_TRUE(WaitFor([&] { return b.id.load() == 0; }, 2000));
    EXPECT_EQ(b.result.load(), -1);
    VOS_DestroyThread(a.id.load());
    a.listener.Wake();
    ASSERT_TRUE(WaitFor([&] { return a.id.load() == 0; }, 2000));
}
