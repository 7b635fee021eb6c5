/*
 * Receives UDP datagrams on loopback and decodes them as TUIO cursor frames. A datagram taken by
 * CUdpReceiver goes to DecodeFrame, which has ParseBundle cut it into elements and ParseMessage
 * turn each into an address and typed arguments, then checks the order and shape of the messages.
 * The parsers carry a read position and compare it with the length before reading, so a truncated
 * packet yields false. Result lists are appended to, not cleared, so each decode needs a fresh
 * object.
 */
#pragma once
// An independent TUIO reader for the tests: a small OSC 1.0 decoder written
// from the OSC 1.0 format (big-endian 32-bit words, strings padded with zeros
// to a multiple of 4, "#bundle" + 8-byte timetag + sized elements) and a
// loopback UDP receiver.
#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace osc {

// Only the field matching the type tag is filled; the others keep zero or empty.
struct OSCARG {
    char type;
    int32_t i = 0;
    float f = 0;
    std::string s;
};
struct OSCMSG {
    std::string address;
    std::vector<OSCARG> args;
};

inline uint32_t Be32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

// A zero-terminated string padded to 4 bytes; false when it runs past the end.
inline bool ReadString(const uint8_t* p, size_t n, size_t* pos, std::string* out) {
    size_t e = *pos;
    while (e < n && p[e] != 0) ++e;
    if (e >= n) return false;
    // The terminator counts towards the padding: text ending at offset 3 moves the position to 4,
    // text ending at 4 moves it to 8.
    out->assign(reinterpret_cast<const char*>(p + *pos), e - *pos);
    *pos = (e + 4) & ~size_t(3);
    // The terminator may lie inside the buffer while the padding runs past it; that fails too.
    return *pos <= n;
}

inline bool ParseMessage(const uint8_t* p, size_t n, OSCMSG* m) {
    size_t pos = 0;
    std::string tags;
    if (!ReadString(p, n, &pos, &m->address) || !ReadString(p, n, &pos, &tags) || tags.empty() || tags[0] != ',')
        return false;
    // Starts at 1 to skip the comma that opens the tag string.
    for (size_t k = 1; k < tags.size(); ++k) {
        OSCARG a;
        a.type = tags[k];
        if (a.type == 'i' || a.type == 'f') {
            if (pos + 4 > n) return false;
            const uint32_t v = Be32(p + pos);
            pos += 4;
            if (a.type == 'i') a.i = static_cast<int32_t>(v);
            else memcpy(&a.f, &v, 4);
        } else if (a.type == 's') {
            if (!ReadString(p, n, &pos, &a.s)) return false;
        } else {
            return false;
        }
        m->args.push_back(a);
    }
    // Bytes left over mean that the tags and the data disagree.
    return pos == n;
}

inline bool ParseBundle(const uint8_t* p, size_t n, std::vector<OSCMSG>* out) {
    // 16 is the eight-byte identifier, its zero included, plus the timetag. A bundle of just these
    // bytes succeeds with no messages.
    if (n < 16 || memcmp(p, "#bundle\0", 8) != 0) return false;
    size_t pos = 16;  // after the timetag
    while (pos < n) {
        if (pos + 4 > n) return false;
        const size_t size = Be32(p + pos);
        pos += 4;
        if (size % 4 != 0 || pos + size > n) return false;
        OSCMSG m;
        if (!ParseMessage(p + pos, size, &m)) return false;
        out->push_back(m);
        pos += size;
    }
    return true;
}

struct FRAME {
    std::string source;
    std::vector<int32_t> alive;
    struct SET {
        int32_t s;
        float x, y;
    };
    std::vector<SET> sets;
    // Stays -1 unless the message carries exactly one value after its command.
    int32_t fseq = -1;
};

// Decodes one /tuio/2Dcur bundle and checks the order source, alive, set..., fseq.
inline ::testing::AssertionResult DecodeFrame(const std::vector<uint8_t>& d, FRAME* f) {
    std::vector<OSCMSG> msgs;
    if (!ParseBundle(d.data(), d.size(), &msgs)) return ::testing::AssertionFailure() << "not an OSC bundle";
    if (msgs.size() < 3) return ::testing::AssertionFailure() << msgs.size() << " messages";
    for (size_t k = 0; k < msgs.size(); ++k) {
        const OSCMSG& m = msgs[k];
        if (m.address != "/tuio/2Dcur" || m.args.empty() || m.args[0].type != 's')
            return ::testing::AssertionFailure() << "message " << k << " is " << m.address;
        const std::string& cmd = m.args[0].s;
        // Four messages must read source, alive, set, fseq; three leave no set, a frame without
        // cursors.
        const std::string want = k == 0 ? "source" : k == 1 ? "alive" : k + 1 == msgs.size() ? "fseq" : "set";
        if (cmd != want) return ::testing::AssertionFailure() << "message " << k << " is " << cmd << ", not " << want;
        if (cmd == "source") f->source = m.args.size() == 2 ? m.args[1].s : "";
        if (cmd == "alive")
            for (size_t a = 1; a < m.args.size(); ++a) f->alive.push_back(m.args[a].i);
        if (cmd == "set") {
            // Seven counts the command itself, the id and five floats, of which the first two are
            // kept as x and y.
            if (m.args.size() != 7 || m.args[1].type != 'i')
                return ::testing::AssertionFailure() << "set with " << m.args.size() << " arguments";
            for (size_t a = 2; a < 7; ++a)
                if (m.args[a].type != 'f') return ::testing::AssertionFailure() << "set argument " << a;
            f->sets.push_back({m.args[1].i, m.args[2].f, m.args[3].f});
        }
        if (cmd == "fseq") f->fseq = m.args.size() == 2 ? m.args[1].i : -1;
    }
    return ::testing::AssertionSuccess();
}

class CUdpReceiver {
public:
    CUdpReceiver() {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still zero here, so the kernel picks a free one and getsockname reads it
        // back.
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        socklen_t len = sizeof(a);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_nPort = ntohs(a.sin_port);
    }
    ~CUdpReceiver() { close(m_fd); }
    int Port() const { return m_nPort; }
    // One datagram within ms, else empty.
    std::vector<uint8_t> Receive(int ms = 1000) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, ms) != 1) return {};
        // Larger than any UDP payload over IPv4, so no datagram is cut short.
        std::vector<uint8_t> d(65536);
        const ssize_t n = recv(m_fd, d.data(), d.size(), 0);
        d.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return d;
    }
private:
    int m_fd = -1;
    int m_nPort = 0;
};

}  // namespace osc
