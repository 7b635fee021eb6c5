#pragma once
// A fake Wi-Fi access-point module on loopback: answers get frames with its
// values and acknowledges set frames (unless told not to), optionally after a
// delay; every frame it received is kept. It works on its own thread, so a
// test waits for what it checks (WaitFrames, WaitAnswers) rather than taking
// the end of the program's call for the end of the exchange.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

typedef std::vector<uint8_t> BYTES;

class CFakeAPModule {
public:
    CFakeAPModule() {
        m_nListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_nListen, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        socklen_t len = sizeof(a);
        getsockname(m_nListen, reinterpret_cast<sockaddr*>(&a), &len);
        m_nPort = ntohs(a.sin_port);
        listen(m_nListen, 4);
        m_cThread = std::thread([this] { Loop(); });
    }
    ~CFakeAPModule() {
        m_bRun = false;
        m_cThread.join();
        close(m_nListen);
    }
    int Port() const { return m_nPort; }
    void SetValue(int index, const char* text) {
        std::lock_guard<std::mutex> g(m_lock);
        m_mValues[index] = text;
    }
    std::atomic<bool> m_bAck{true};
    std::atomic<int> m_nDelayMs{0};
    std::atomic<int> m_nConnections{0};
    // Frames of this index are answered after ms instead of m_nDelayMs.
    void SetDelay(int index, int ms) {
        std::lock_guard<std::mutex> g(m_lock);
        m_mDelayMs[index] = ms;
    }
    // Set frames of this index are never acknowledged.
    void SetNoAck(int index) {
        std::lock_guard<std::mutex> g(m_lock);
        m_sNoAck.insert(index);
    }
    std::vector<BYTES> Frames() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_vFrames;
    }
    // Waits (at most ms) until the frames received so far satisfy cond.
    bool WaitFrames(const std::function<bool(const std::vector<BYTES>&)>& cond, int ms) {
        std::unique_lock<std::mutex> g(m_lock);
        return m_cChanged.wait_for(g, std::chrono::milliseconds(ms), [&] { return cond(m_vFrames); });
    }
    bool WaitFrameCount(size_t n, int ms) {
        return WaitFrames([n](const std::vector<BYTES>& v) { return v.size() >= n; }, ms);
    }
    // Answers and acknowledgements sent whole so far.
    int Answers() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_nAnswers;
    }
    bool WaitAnswers(int n, int ms) {
        std::unique_lock<std::mutex> g(m_lock);
        return m_cChanged.wait_for(g, std::chrono::milliseconds(ms), [&] { return m_nAnswers >= n; });
    }

private:
    void Loop() {
        int conn = -1;
        BYTES in;
        while (m_bRun) {
            pollfd p[2] = {{m_nListen, POLLIN, 0}, {conn, POLLIN, 0}};
            if (poll(p, conn >= 0 ? 2 : 1, 20) <= 0) continue;
            // what the open connection brought is read to its end before the
            // next connection is taken: no frame of a closed one is lost
            if (conn < 0 || !(p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                if (p[0].revents & POLLIN) {
                    if (conn >= 0) close(conn);
                    conn = accept(m_nListen, nullptr, nullptr);
                    in.clear();
                    ++m_nConnections;
                }
                continue;
            }
            unsigned char b[256];
            const ssize_t r = recv(conn, b, sizeof(b), 0);
            if (r <= 0) {
                close(conn);
                conn = -1;
                continue;
            }
            in.insert(in.end(), b, b + r);
            for (;;) {
                if (in.size() >= 5 && in[2] == 0x02) {
                    Answer(conn, BYTES(in.begin(), in.begin() + 5));
                    in.erase(in.begin(), in.begin() + 5);
                } else if (in.size() >= 41 && in[2] == 0x03) {
                    Answer(conn, BYTES(in.begin(), in.begin() + 41));
                    in.erase(in.begin(), in.begin() + 41);
                } else {
                    break;
                }
            }
        }
        if (conn >= 0) close(conn);
    }
    void Answer(int conn, const BYTES& f) {
        std::string value;
        int delay = m_nDelayMs.load();
        bool ack = true;
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_vFrames.push_back(f);
            value = m_mValues[f[3]];
            const auto d = m_mDelayMs.find(f[3]);
            if (d != m_mDelayMs.end()) delay = d->second;
            ack = m_sNoAck.count(f[3]) == 0;
        }
        m_cChanged.notify_all();
        if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        BYTES a(41, 0);
        a[0] = 0x7E;
        a[1] = 0x27;
        a[3] = f[3];
        a[40] = 0x6F;
        if (f[2] == 0x02) {
            a[2] = 0x20;
            memcpy(a.data() + 4, value.data(), std::min<size_t>(value.size(), 36));
        } else {
            if (!m_bAck || !ack) return;
            a[2] = 0x30;
        }
        // in two parts: a frame split across receives
        send(conn, a.data(), 17, MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        send(conn, a.data() + 17, 24, MSG_NOSIGNAL);
        {
            std::lock_guard<std::mutex> g(m_lock);
            ++m_nAnswers;
        }
        m_cChanged.notify_all();
    }
    int m_nListen = -1;
    int m_nPort = 0;
    std::atomic<bool> m_bRun{true};
    std::thread m_cThread;
    std::mutex m_lock;
    std::condition_variable m_cChanged;
    std::map<int, std::string> m_mValues;
    std::map<int, int> m_mDelayMs;
    std::set<int> m_sNoAck;
    std::vector<BYTES> m_vFrames;
    int m_nAnswers = 0;
};

