/*
 * Simulates a control unit that answers 64-byte command reports, lets the host read and rewrite
 * three memory areas in 32-byte blocks, and sends requests of its own. A write passes through a
 * session buffer: EE opens it, E0 fills it and EF copies it into the area, while A0 reads an area
 * directly. Scripted requests wait until the host has read block 0 of the private area, so the
 * read path in OnReport releases the script in OnPoll. One mutex guards the buffers and logs, and
 * the accessors return copies of them.
 */
#include "tools/boardsim/BoardSimImcc.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace boardsim {
namespace {
uint32_t Le32Of(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
}  // namespace

CImccSim::CImccSim()
    : m_vApp(64 * 1024, 0xA5), m_vGeneral(800, 0), m_vPrivate(IMCC_PRIVATE_LEN, 0) {
    // Bytes 480..511 get the values 0..31, so each one tells its own offset; byte 483 would hold 3
    // and is then replaced by 0x37.
    for (int i = 480; i < IMCC_PRIVATE_LEN; ++i) m_vPrivate[static_cast<size_t>(i)] = static_cast<uint8_t>(i - 480);
    m_vPrivate[IMCC_GAIN_BYTE] = 0x37;
    m_aState[4] = 1;  // locked
}

bool CImccSim::OnReport(const uint8_t* q, int, std::vector<std::vector<uint8_t>>& out, bool&) {
    std::lock_guard<std::mutex> g(m_lock);
    if (q[0] == 0x02 && (q[1] == 0xC1 || q[1] == 0xC2)) {
        // Has to come before the command path: groups 5 and up are answers to the unit, and
        // further down they would be logged as commands and answered.
        if (q[2] == 0x01 && q[4] >= 5) {  // the PC's answer to a request of the unit
            m_vAnswers.emplace_back(q, q + 64);
            return true;
        }
        if (q[2] != 0x01) return true;
        m_vCommands.emplace_back(q, q + 64);
        std::vector<uint8_t> a(64, 0);
        a[0] = 0x02; a[1] = q[1]; a[2] = 0x08; a[4] = q[4];
        if (q[1] == 0xC1) {
            if (q[4] < 8) m_aState[q[4]] = q[6];
            // The lock state is kept as 1 or 0, because a C2 query returns it unchanged. Op 2 is
            // first stored as 2, then becomes 0, and the query reports open.
            if (q[4] == 4 && (q[6] == 1 || q[6] == 2)) m_aState[4] = q[6] == 1 ? 1 : 0;
            a[5] = 0;  // done
            a[6] = q[6];
        } else {
            a[5] = 1;
            a[6] = q[4] < 8 ? m_aState[q[4]] : 0;
        }
        out.push_back(std::move(a));
        return true;
    }
    if (q[0] != 0x80 || q[1] != 0xFF) return false;
    std::vector<uint8_t> a(64, 0);
    // The echoed header ends where the status byte follows: byte 9 for E0, byte 13 for the others.
    // The zero fill makes the status 0 unless a branch sets an error.
    memcpy(a.data(), q, q[2] == 0xE0 ? 9 : 13);
    auto area = [this](uint32_t id) -> std::vector<uint8_t>* {
        if (id == IMCC_AREA_APP) return &m_vApp;
        if (id == IMCC_AREA_GENERAL) return &m_vGeneral;
        if (id == IMCC_AREA_PRIVATE) return &m_vPrivate;
        return nullptr;
    };
    if (q[2] == 0xEE) {
        const uint32_t id = Le32Of(q + 5), size = Le32Of(q + 9);
        std::vector<uint8_t>* st = area(id);
        if (!st || size == 0 || size > st->size()) {
            a[13] = 2;
        } else {
            m_nSessionArea = id;
            m_nSessionSize = size;
            // Rounds up to whole blocks: size 500 gives 512 bytes, block indexes 0..15. An
            // unfinished earlier session is dropped.
            m_vSession.assign((size + 31) / 32 * 32, 0);
        }
    } else if (q[2] == 0xE0) {
        const uint32_t idx = Le32Of(q + 3);
        // The product is taken in 64 bits, since index 0x08000000 times 32 would wrap to 0 in 32
        // bits and pass the check.
        if (m_vSession.empty() || static_cast<uint64_t>(idx) * 32 >= m_vSession.size()) {
            a[9] = 3;
        } else {
            memcpy(m_vSession.data() + static_cast<size_t>(idx) * 32, q + 32, 32);
        }
    } else if (q[2] == 0xEF) {
        std::vector<uint8_t>* st = area(Le32Of(q + 5));
        if (m_vSession.empty() || Le32Of(q + 5) != m_nSessionArea || !st) {
            a[13] = 4;
        } else {
            // Copies the announced size without the padding: after a session of 500 bytes, bytes
            // 500..511 of the area keep their old values.
            memcpy(st->data(), m_vSession.data(), std::min<size_t>(m_nSessionSize, st->size()));
            if (m_nSessionArea == IMCC_AREA_PRIVATE) m_vPrivateWrites.push_back(*st);
            m_vSession.clear();
        }
    } else if (q[2] == 0xA0) {
        const uint32_t id = Le32Of(q + 3), idx = Le32Of(q + 7);
        std::vector<uint8_t>* st = area(id);
        if (!st || static_cast<uint64_t>(idx) * 32 + 32 > st->size()) {
            a[13] = 1;
        } else {
            memcpy(a.data() + 32, st->data() + static_cast<size_t>(idx) * 32, 32);
            // Counting block 0 alone makes a full read of the private area one read instead of
            // sixteen.
            if (id == IMCC_AREA_PRIVATE && idx == 0) ++m_nPrivateReads;
        }
    } else {
        return false;
    }
    out.push_back(std::move(a));
    return true;
}

void CImccSim::OnPoll(int64_t nowMs, int, std::vector<std::vector<uint8_t>>& vOut) {
    std::lock_guard<std::mutex> g(m_lock);
    for (auto& r : m_vQueued) vOut.push_back(std::move(r));
    m_vQueued.clear();
    if (m_nPrivateReads.load() == 0 || m_nScriptPos >= m_vScript.size()) return;
    // Time zero is the first poll that finds both a read and a pending script. It is set once, so
    // a script given later still counts from it.
    if (m_nConnectedMs < 0) m_nConnectedMs = nowMs;
    // Stops at the first entry not yet due, so entries belong in time order: after one at 6000,
    // one at 3000 also waits until 6000.
    while (m_nScriptPos < m_vScript.size() && nowMs - m_nConnectedMs >= m_vScript[m_nScriptPos].atMs)
        vOut.push_back(m_vScript[m_nScriptPos++].report);
}

void CImccSim::Queue(const std::vector<uint8_t>& r) {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<uint8_t> v(r);
    v.resize(64, 0);
    m_vQueued.push_back(std::move(v));
}

void CImccSim::SetRequests(const std::vector<IMCCREQUEST>& v) {
    std::lock_guard<std::mutex> g(m_lock);
    m_vScript = v;
    m_nScriptPos = 0;
}

std::vector<std::vector<uint8_t>> CImccSim::Answers() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_vAnswers;
}
std::vector<std::vector<uint8_t>> CImccSim::Commands() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_vCommands;
}
std::vector<uint8_t> CImccSim::Private() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_vPrivate;
}
std::vector<std::vector<uint8_t>> CImccSim::PrivateWrites() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_vPrivateWrites;
}

bool ImccParseRequests(const std::string& text, std::vector<IMCCREQUEST>& out) {
    std::vector<IMCCREQUEST> v;
    std::istringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const size_t at = item.find('@');
        if (at == std::string::npos) return false;
        const std::string what = item.substr(0, at);
        char* end = nullptr;
        const long ms = strtol(item.c_str() + at + 1, &end, 10);
        if (!end || *end || ms < 0) return false;
        std::vector<uint8_t> r(64, 0);
        r[0] = 0x02; r[1] = 0xC1; r[2] = 0x08; r[5] = 0x01;
        if (what == "touchoff") { r[4] = 5; r[6] = 1; }
        else if (what == "touchon") { r[4] = 5; r[6] = 2; }
        else if (what == "cal") { r[4] = 6; r[6] = 1; }
        else return false;
        v.push_back({static_cast<int>(ms), r});
    }
    if (v.empty()) return false;
    out = v;
    return true;
}

CImccSim* ImccOf(CBoardSim& sim) { return dynamic_cast<CImccSim*>(sim.Protocol()); }

void AddImccFamily(std::vector<BOARDDESC>& v) {
    BOARDDESC b;
    b.family = "imcc";
    b.vid = 0x2757; b.pid = 0x01c0; b.iface = 1; b.nInterfaces = 2; b.reportLen = 64;
    b.descriptor = MakeReportIdsDescriptor(64, {0x02, 0x04, 0x80});
    b.typeCode = 1;
    b.handshakeId = 0x20190601;
    b.hwBytes[0] = 0x11; b.hwBytes[1] = 0x22; b.hwBytes[2] = 0x33; b.hwBytes[3] = 0x44;
    b.connFlag = 1;  // the FU protocol
    // These ids must be the ones the area lookup in OnReport knows, or the unit answers frames for
    // them with an error status.
    b.versionWords[0] = IMCC_AREA_APP;
    b.versionWords[1] = IMCC_AREA_GENERAL;
    b.versionWords[2] = IMCC_AREA_PRIVATE;
    b.deviceType = 3;
    b.protocolByte = 0x01;
    b.flashBlocks = false;
    b.protocol = [](const BOARDDESC&) { return std::make_shared<CImccSim>(); };
    v.push_back(b);
}

}  // namespace boardsim
