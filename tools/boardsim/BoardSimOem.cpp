/*
 * Plays boards that talk in 64-byte reports opened by 0xFE, an operation byte and a parameter, in
 * four families that differ in identity bytes, touch mode and first flash content. A protocol
 * object holds the flash, work mode and counters: OnReport turns host requests into answers, and
 * OnPoll adds heart beats while no touch is sent. The touch encoders keep no state; SendsTouch
 * tells whether mode and switch allow a stroke. The helpers that take a CBoardSim reach the same
 * object under its lock, so state can be read or changed while the board runs.
 */
#include "tools/boardsim/BoardSimOem.h"

#include <cstring>
#include <map>
#include <mutex>

namespace boardsim {

namespace {
const int kLen = 64;

void Le16(uint8_t* p, int v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

std::vector<uint8_t> Report(uint8_t op, uint8_t param) {
    std::vector<uint8_t> r(kLen, 0);
    r[0] = 0xFE;
    r[1] = op;
    r[2] = param;
    return r;
}

struct OEMFAMILY {
    uint8_t kind;
    uint8_t support;
    int touchMode;  // the work mode in which the stroke is played
    // When false the flash starts empty, and every block reads as 0xFF until it is written.
    bool initialised;
};

// Any name not listed, "oem-irmt" among them, gets the last entry.
OEMFAMILY FamilyOf(const std::string& name) {
    if (name == "oem-irmt1") return {2, 0, 1, true};
    if (name == "oem-touch") return {1, 1, 2, true};
    if (name == "oem-blank") return {2, 1, 2, false};
    return {2, 1, 2, true};
}

class COemFrame : public CBoardProtocol {
public:
    explicit COemFrame(const BOARDDESC& d) : m_stFamily(FamilyOf(d.family)) {
        if (m_stFamily.initialised) m_mapFlash = OemSimFlashImage();
    }
    // The length argument is not looked at: q must hold 64 bytes, because a block write copies up
    // to q + 64.
    bool OnReport(const uint8_t* q, int, std::vector<std::vector<uint8_t>>& out, bool&) override {
        std::lock_guard<std::mutex> g(m_lock);
        if (q[0] != 0xFE) return true;  // not a report of this frame: ignored
        std::vector<uint8_t> a;
        switch (q[1]) {
        case 0xA0:
            a = Report(0xA1, 0);
            // The text starts at byte 2, over the parameter, and fills bytes 2..9; the support and
            // kind bytes follow it.
            memcpy(a.data() + 2, "OEMSIM01", 8);
            a[10] = m_stFamily.support;
            a[11] = m_stFamily.kind;
            break;
        case 0xA2:
            m_nMode = q[2];
            a = Report(0xA3, q[2]);
            break;
        // Returns before the queue below, so a heart-beat reply gets no answer and uses up no
        // queued heart beats.
        case 0xA4: ++m_nHeartBeatReplies; return true;
        case 0xA6:
            // The request carries no on or off value; each one flips the state, so two in a row
            // restore it.
            m_bTouchOn = !m_bTouchOn;
            ++m_nTouchSwitches;
            a = Report(0xA7, 0);
            break;
        case 0xB0:
            // Recorded before the session check, so the list also holds the open and close marks
            // and blocks that were refused.
            m_vWritten.push_back(q[2]);
            a = Report(0xB1, q[2]);
            // 0xF0 opens a write session and 0xF1 closes it. Neither is stored, so flash blocks
            // with these numbers cannot be written by report.
            if (q[2] == 0xF0) {
                m_bSession = true;
            } else if (q[2] == 0xF1) {
                m_bSession = false;
            } else if (m_bSession) {
                m_mapFlash[q[2]] = std::vector<uint8_t>(q + 3, q + 64);
            } else {
                a[3] = 1;  // outside a write session: not stored
            }
            break;
        case 0xB2: {
            a = Report(0xB3, q[2]);
            auto it = m_mapFlash.find(q[2]);
            // A block that was never written reads as erased. A stored block is indexed up to 60,
            // so whoever fills the map must keep blocks at 61 bytes.
            for (int k = 0; k < 61; ++k) a[3 + k] = it == m_mapFlash.end() ? 0xFF : it->second[k];
            break;
        }
        default: return true;
        }
        // Queued heart beats go out ahead of the answer and the counter ends at 0, so only one
        // answer is delayed: with 2 queued the host reads two heart beats, then its answer.
        for (; m_nQueueBefore > 0; --m_nQueueBefore) out.push_back(OemSimHeartBeat(1));
        out.push_back(std::move(a));
        return true;
    }
    void OnPoll(int64_t nowMs, int nTouchReports, std::vector<std::vector<uint8_t>>& vOut) override {
        std::lock_guard<std::mutex> g(m_lock);
        // The idle clock restarts on new touch reports, on the first poll and in any mode but 1
        // and 2. With a 1000 ms period, touch last noticed at 5000 allows a heart beat from 6000
        // on.
        if (nTouchReports != m_nTouchSeen || m_nLastSendMs == 0 || (m_nMode != 1 && m_nMode != 2)) {
            m_nTouchSeen = nTouchReports;
            m_nLastSendMs = nowMs;
            return;
        }
        if (m_nHeartBeatMs > 0 && nowMs - m_nLastSendMs >= m_nHeartBeatMs) {
            vOut.push_back(OemSimHeartBeat(0));
            m_nLastSendMs = nowMs;
        }
    }
    int FlashWriteBlock(const uint8_t* q, int n) override { return n >= 3 && q[0] == 0xFE && q[1] == 0xB0 ? q[2] : -1; }
    bool GetFlash(std::map<uint8_t, std::vector<uint8_t>>& out) override {
        std::lock_guard<std::mutex> g(m_lock);
        out = m_mapFlash;
        return true;
    }
    void SetFlash(const std::map<uint8_t, std::vector<uint8_t>>& blocks) override {
        std::lock_guard<std::mutex> g(m_lock);
        m_mapFlash.clear();
        for (const auto& kv : blocks) {
            std::vector<uint8_t> b = kv.second;
            // Cut or zero-padded to 61 bytes, the size the read request relies on.
            b.resize(61, 0);
            m_mapFlash[kv.first] = b;
        }
    }
    // The mode starts at 0, which matches no family, so no stroke plays until the host sets the
    // family's mode.
    bool SendsTouch(int) override {
        std::lock_guard<std::mutex> g(m_lock);
        return m_bTouchOn && m_nMode == m_stFamily.touchMode;
    }

    // Not recursive: code that already holds it must not call another method or helper that takes
    // it.
    std::mutex m_lock;
    OEMFAMILY m_stFamily;
    std::map<uint8_t, std::vector<uint8_t>> m_mapFlash;
    std::vector<uint8_t> m_vWritten;
    bool m_bSession = false;
    bool m_bTouchOn = true;
    int m_nMode = 0;
    int m_nHeartBeatMs = 1000;
    int m_nHeartBeatReplies = 0;
    int m_nTouchSwitches = 0;
    int m_nQueueBefore = 0;
    int m_nTouchSeen = 0;
    int64_t m_nLastSendMs = 0;
};

// Null if the simulator runs another protocol; each caller checks for that and returns a neutral
// value or does nothing.
COemFrame* FrameOf(CBoardSim& sim) { return dynamic_cast<COemFrame*>(sim.Protocol()); }

std::vector<uint8_t> StdTouchEncode(const BOARDDESC&, const STROKEPOINT& p) {
    std::vector<uint8_t> r(kLen, 0);
    r[0] = 0x01;
    r[1] = p.down ? 0x07 : 0x04;
    r[2] = 0;  // board contact id
    Le16(&r[3], IrHidRawOf(p.x));
    Le16(&r[5], IrHidRawOf(p.y));
    Le16(&r[7], 40);
    Le16(&r[9], 40);
    r[63] = 1;
    return r;
}

// Flag, id, x and y make six bytes. Unlike StdTouchEncode, the bytes after them stay 0, the count
// at 63 included.
std::vector<uint8_t> SixByteEncode(const BOARDDESC&, const STROKEPOINT& p) {
    std::vector<uint8_t> r(kLen, 0);
    r[0] = 0x01;
    r[1] = p.down ? 7 : 4;
    r[2] = 0;  // contact id
    Le16(&r[3], IrHidRawOf(p.x));
    Le16(&r[5], IrHidRawOf(p.y));
    return r;
}

BOARDDESC OemFamily(const char* name) {
    BOARDDESC b;
    b.family = name;
    b.vid = 0x222a; b.pid = 0x0001; b.iface = 0; b.nInterfaces = 2; b.reportLen = 64;
    b.descriptor = OemSimDescriptor();
    // Mode 1 goes with the six-byte layout, so of the four families only oem-irmt1 uses it.
    b.touchEncoder = FamilyOf(name).touchMode == 1 ? SixByteEncode : StdTouchEncode;
    b.touchIntervalMs = 10;
    b.protocol = [](const BOARDDESC& d) { return std::make_shared<COemFrame>(d); };
    return b;
}
}  // namespace

void AddOemFamilies(std::vector<BOARDDESC>& v) {
    for (const char* n : {"oem-irmt", "oem-irmt1", "oem-touch", "oem-blank"}) v.push_back(OemFamily(n));
}

std::vector<uint8_t> OemSimDescriptor() {
    static const uint8_t kTouch[] = {
        0x05, 0x0D, 0x09, 0x04, 0xA1, 0x01, 0x85, 0x02,  // digitizer, touch screen, report 2
        0x09, 0x22, 0xA1, 0x02,                           // finger
        0x09, 0x42, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x01, 0x81, 0x02,  // tip switch
        0x95, 0x07, 0x81, 0x03,                           // padding
        0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x26, 0xFF, 0x7F, 0x75, 0x10, 0x95, 0x02, 0x81, 0x02,  // x, y
        0xC0, 0xC0,
    };
    std::vector<uint8_t> d(kTouch, kTouch + sizeof(kTouch));
    const std::vector<uint8_t> cmd = MakeReportIdsDescriptor(64, {0x01, 0xFE});
    d.insert(d.end(), cmd.begin(), cmd.end());
    return d;
}

std::map<uint8_t, std::vector<uint8_t>> OemSimFlashImage() {
    std::map<uint8_t, std::vector<uint8_t>> m;
    // Creates a zeroed block, or clears an existing one. The returned reference stays valid while
    // more blocks are added, because std::map does not move its elements.
    auto blk = [&m](uint8_t n) -> std::vector<uint8_t>& { return m[n] = std::vector<uint8_t>(61, 0); };
    memcpy(blk(0x10).data(), "VXOHID", 6);
    std::vector<uint8_t>& sub = blk(0x20);
    memcpy(sub.data(), OEMSIM_SUBTYPE, 12);
    memcpy(sub.data() + 12, "BOM-SIM-OEM-001", 15);
    std::vector<uint8_t>& sn = blk(0x21);
    // An 8-character serial would leave text in 0..7, a 0 at 8, 0xFF in 9..29 and zeros from 30
    // on.
    std::fill(sn.begin(), sn.begin() + 30, 0xFF);
    memcpy(sn.data(), OEMSIM_SN, strlen(OEMSIM_SN));
    sn[strlen(OEMSIM_SN)] = 0;  // the text's end, then the erased end mark
    const uint8_t defaults[9] = {2, 0, 0, 0, 0, 30, 50, 10, 0};
    memcpy(blk(0x22).data(), defaults, sizeof(defaults));
    blk(0x23)[0] = 10;  // at most ten touch points
    blk(0x24);          // one empty hotkey record
    int P[17][2];
    IrHidCalibrationPoints(P);
    std::vector<uint8_t>& cal = blk(0x25);
    // Byte 0 stays 0 and 15 points of 4 bytes fill 1..60 exactly, so the last two of the 17 points
    // have no room here.
    for (int i = 0; i < 15; ++i) {
        uint8_t* q = cal.data() + 1 + 4 * i;
        // High byte first, unlike Le16: 0x1234 is stored as 12 34.
        q[0] = static_cast<uint8_t>(P[i][0] >> 8);
        q[1] = static_cast<uint8_t>(P[i][0] & 0xFF);
        q[2] = static_cast<uint8_t>(P[i][1] >> 8);
        q[3] = static_cast<uint8_t>(P[i][1] & 0xFF);
    }
    std::vector<uint8_t>& ac = blk(0x26);
    Le16(ac.data(), 1024);      // kx
    Le16(ac.data() + 2, 12);    // xoffset
    Le16(ac.data() + 4, 1000);  // ky
    Le16(ac.data() + 6, 300);   // yoffset
    return m;
}

std::vector<uint8_t> OemSimHotkeyReport(uint8_t flag, uint8_t keyNo, uint8_t action, int v0, int v1, int v2, int v3) {
    std::vector<uint8_t> r = Report(0xC2, flag);
    r[3] = keyNo;
    r[4] = action;
    Le16(&r[5], v0);
    Le16(&r[7], v1);
    Le16(&r[9], v2);
    Le16(&r[11], v3);
    return r;
}
std::vector<uint8_t> OemSimTrayReport(uint8_t bits) { return Report(0xC0, bits); }
std::vector<uint8_t> OemSimRemoteReport(uint8_t code) { return Report(0xC1, code); }
std::vector<uint8_t> OemSimHeartBeat(uint8_t noReply) { return Report(0xA5, noReply); }

// An unwritten block comes back as 61 bytes of 0xFF, as the host would read it; an empty vector
// means the board has another protocol.
std::vector<uint8_t> OemSimBlock(CBoardSim& sim, uint8_t block) {
    COemFrame* f = FrameOf(sim);
    if (!f) return {};
    std::lock_guard<std::mutex> g(f->m_lock);
    auto it = f->m_mapFlash.find(block);
    return it == f->m_mapFlash.end() ? std::vector<uint8_t>(61, 0xFF) : it->second;
}
// Writes straight to flash: no session is needed and OemSimWrittenBlocks does not show it. Short
// data is padded with zeros, long data cut at 61.
void OemSimSetBlock(CBoardSim& sim, uint8_t block, const std::vector<uint8_t>& data) {
    COemFrame* f = FrameOf(sim);
    if (!f) return;
    std::lock_guard<std::mutex> g(f->m_lock);
    std::vector<uint8_t> b(61, 0);
    memcpy(b.data(), data.data(), data.size() < 61 ? data.size() : 61);
    f->m_mapFlash[block] = b;
}
std::vector<uint8_t> OemSimWrittenBlocks(CBoardSim& sim) {
    COemFrame* f = FrameOf(sim);
    if (!f) return {};
    std::lock_guard<std::mutex> g(f->m_lock);
    return f->m_vWritten;
}
// 0 or less turns heart beats off. The idle clock keeps running, so a shorter period can fire at
// the next poll.
void OemSimSetHeartBeatMs(CBoardSim& sim, int ms) {
    if (COemFrame* f = FrameOf(sim)) {
        std::lock_guard<std::mutex> g(f->m_lock);
        f->m_nHeartBeatMs = ms < 0 ? 0 : ms;
    }
}
int OemSimHeartBeatReplies(CBoardSim& sim) {
    COemFrame* f = FrameOf(sim);
    if (!f) return 0;
    std::lock_guard<std::mutex> g(f->m_lock);
    return f->m_nHeartBeatReplies;
}
int OemSimWorkMode(CBoardSim& sim) {
    COemFrame* f = FrameOf(sim);
    if (!f) return -1;
    std::lock_guard<std::mutex> g(f->m_lock);
    return f->m_nMode;
}
int OemSimTouchSwitches(CBoardSim& sim) {
    COemFrame* f = FrameOf(sim);
    if (!f) return 0;
    std::lock_guard<std::mutex> g(f->m_lock);
    return f->m_nTouchSwitches;
}
// Replaces the number still queued rather than adding to it.
void OemSimQueueBeforeAnswer(CBoardSim& sim, int n) {
    if (COemFrame* f = FrameOf(sim)) {
        std::lock_guard<std::mutex> g(f->m_lock);
        f->m_nQueueBefore = n < 0 ? 0 : n;
    }
}

}  // namespace boardsim
