#pragma once
// A fake Wi-Fi access-point module on loopback: answers get frames with its
// values and acknowledges set frames (unless told not to), optionally after a
// delay; every frame it received is kept.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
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
    std::vector<BYTES> Frames() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_vFrames;
    }

private:
    void Loop() {
        int conn = -1;
        BYTES in;
        while (m_bRun) {
            pollfd p[2] = {{m_nListen, POLLIN, 0}, {conn, POLLIN, 0}};
            if (poll(p, conn >= 0 ? 2 : 1, 20) <= 0) continue;
            if (p[0].revents & POLLIN) {
                if (conn >= 0) close(conn);
                conn = accept(m_nListen, nullptr, nullptr);
                in.clear();
                ++m_nConnections;
            }
            if (conn < 0 || !(p[1].revents & (POLLIN | POLLHUP))) continue;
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
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_vFrames.push_back(f);
            value = m_mValues[f[3]];
        }
        if (m_nDelayMs.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(m_nDelayMs.load()));
        BYTES a(41, 0);
        a[0] = 0x7E;
        a[1] = 0x27;
        a[3] = f[3];
        a[40] = 0x6F;
        if (f[2] == 0x02) {
            a[2] = 0x20;
            memcpy(a.data() + 4, value.data(), std::min<size_t>(value.size(), 36));
        } else {
            if (!m_bAck) return;
            a[2] = 0x30;
        }
        // in two parts: a frame split across receives
        send(conn, a.data(), 17, MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        send(conn, a.data() + 17, 24, MSG_NOSIGNAL);
    }
    int m_nListen = -1;
    int m_nPort = 0;
    std::atomic<bool> m_bRun{true};
    std::thread m_cThread;
    std::mutex m_lock;
    std::map<int, std::string> m_mValues;
    std::vector<BYTES> m_vFrames;
};

