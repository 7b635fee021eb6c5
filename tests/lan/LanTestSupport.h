#pragma once
// Helpers of the LAN board tests: free loopback ports for the module search,
// a scripted UDP peer that answers the search and the port query with byte
// fixtures from addresses of its choice, and a scripted TCP peer.
#include "support/HexBytes.h"
#include "tests/serial/SerialTestSupport.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// A port no socket of this machine holds right now (UDP or TCP).
inline int FreePort(int type = SOCK_DGRAM) {
    const int s = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t l = sizeof(a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &l);
    close(s);
    return ntohs(a.sin_port);
}

// Points the host's search at loopback on four free ports of its own.
struct LANPORTS {
    int searchLocal, searchRemote, queryLocal, queryRemote;
    LANPORTS() : searchLocal(FreePort()), searchRemote(FreePort()), queryLocal(FreePort()), queryRemote(FreePort()) {
        setenv("TOUCHHUB_LAN_BROADCAST", "127.0.0.1", 1);
        const std::string v = std::to_string(searchLocal) + "," + std::to_string(searchRemote) + "," +
                              std::to_string(queryLocal) + "," + std::to_string(queryRemote);
        setenv("TOUCHHUB_LAN_PORTS", v.c_str(), 1);
    }
    ~LANPORTS() { unsetenv("TOUCHHUB_LAN_PORTS"); }
    std::string Text() const {
        return std::to_string(searchLocal) + "," + std::to_string(searchRemote) + "," + std::to_string(queryLocal) +
               "," + std::to_string(queryRemote);
    }
};

inline sockaddr_in Loopback(const std::string& ip, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    return a;
}

// A datagram and the address it is sent from.
struct DGRAMFIX {
    std::string from;
    BYTES bytes;
};

// Answers every search request on one port and every port query on another
// with its fixture lists, each datagram sent from its own loopback address.
class CUdpPeer {
public:
    CUdpPeer(int searchPort, int queryPort, std::vector<DGRAMFIX> search, std::vector<DGRAMFIX> query)
        : m_vSearch(std::move(search)), m_vQuery(std::move(query)) {
        m_nSearch = Open(searchPort);
        m_nQuery = Open(queryPort);
        m_bRun = true;
        m_cThread = std::thread([this] { Loop(); });
    }
    ~CUdpPeer() {
        m_bRun = false;
        m_cThread.join();
        close(m_nSearch);
        close(m_nQuery);
    }
    int Searches() const { return m_nSearches.load(); }
    int Queries() const { return m_nQueries.load(); }
    BYTES LastQuery() { std::lock_guard<std::mutex> g(m_cLock); return m_vLastQuery; }

private:
    static int Open(int port) {
        const int s = socket(AF_INET, SOCK_DGRAM, 0);
        const int one = 1;
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in a = Loopback("0.0.0.0", port);
        bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        return s;
    }
    static void Answer(const std::vector<DGRAMFIX>& list, const sockaddr_in& to) {
        for (const DGRAMFIX& d : list) {
            const int s = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a = Loopback(d.from, 0);
            bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
            sendto(s, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
            close(s);
        }
    }
    void Loop() {
        unsigned char buf[512];
        while (m_bRun) {
            pollfd p[2] = {{m_nSearch, POLLIN, 0}, {m_nQuery, POLLIN, 0}};
            if (poll(p, 2, 5) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                if (!(p[i].revents & POLLIN)) continue;
                sockaddr_in from{};
                socklen_t fl = sizeof(from);
                const ssize_t n = recvfrom(p[i].fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &fl);
                if (n <= 0) continue;
                if (i == 0) {
                    ++m_nSearches;
                    Answer(m_vSearch, from);
                } else {
                    ++m_nQueries;
                    {
                        std::lock_guard<std::mutex> g(m_cLock);
                        m_vLastQuery.assign(buf, buf + n);
                    }
                    Answer(m_vQuery, from);
                }
            }
        }
    }
    std::vector<DGRAMFIX> m_vSearch, m_vQuery;
    int m_nSearch = -1, m_nQuery = -1;
    std::atomic<bool> m_bRun{false};
    std::atomic<int> m_nSearches{0}, m_nQueries{0};
    std::mutex m_cLock;
    BYTES m_vLastQuery;
    std::thread m_cThread;
};

// A search answer: FE 5E, the IP at 5..8, the MAC at 83..88, the sum of 0..92 at 93.
inline BYTES SearchAnswer(const std::string& ip, const BYTES& mac, int sumDelta = 0) {
    BYTES a(94, 0);
    a[0] = 0xFE;
    a[1] = 0x5E;
    sockaddr_in s = Loopback(ip, 0);
    memcpy(&a[5], &s.sin_addr, 4);
    for (size_t i = 0; i < 6; ++i) a[83 + i] = mac[i];
    unsigned sum = 0;
    for (int i = 0; i <= 92; ++i) sum += a[static_cast<size_t>(i)];
    a[93] = static_cast<unsigned char>(sum + static_cast<unsigned>(sumDelta));
    return a;
}

// A port answer of 255 bytes: 61 FF, the MAC at 2..7, the port at 126..127 low byte first.
inline BYTES PortAnswer(const BYTES& mac, int port) {
    BYTES a(255, 0);
    a[0] = 0x61;
    a[1] = 0xFF;
    for (size_t i = 0; i < 6; ++i) a[2 + i] = mac[i];
    a[126] = static_cast<unsigned char>(port & 0xFF);
    a[127] = static_cast<unsigned char>(port >> 8);
    return a;
}

// A TCP peer on loopback for one connection: the test writes and reads its side.
class CTcpPeer {
public:
    CTcpPeer() {
        m_nListen = socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        setsockopt(m_nListen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in a = Loopback("127.0.0.1", 0);
        bind(m_nListen, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        listen(m_nListen, 2);
        socklen_t l = sizeof(a);
        getsockname(m_nListen, reinterpret_cast<sockaddr*>(&a), &l);
        m_nPort = ntohs(a.sin_port);
    }
    ~CTcpPeer() {
        Hangup();
        close(m_nListen);
    }
    int Port() const { return m_nPort; }
    // Takes the host's connection (at most ms).
    bool Accept(int ms = 2000) {
        pollfd p = {m_nListen, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return false;
        m_nConn = accept(m_nListen, nullptr, nullptr);
        return m_nConn >= 0;
    }
    void Send(const BYTES& b) {
        if (m_nConn >= 0) send(m_nConn, b.data(), b.size(), MSG_NOSIGNAL);
    }
    // What the host wrote within ms (at least n bytes, or what came).
    BYTES Receive(size_t n, int ms = 2000) {
        BYTES out;
        unsigned char buf[256];
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (out.size() < n && std::chrono::steady_clock::now() < end) {
            pollfd p = {m_nConn, POLLIN, 0};
            if (poll(&p, 1, 5) <= 0) continue;
            const ssize_t r = recv(m_nConn, buf, sizeof(buf), 0);
            if (r <= 0) break;
            out.insert(out.end(), buf, buf + r);
        }
        return out;
    }
    void Hangup() {
        if (m_nConn >= 0) close(m_nConn);
        m_nConn = -1;
    }

private:
    int m_nListen = -1, m_nConn = -1, m_nPort = 0;
};
