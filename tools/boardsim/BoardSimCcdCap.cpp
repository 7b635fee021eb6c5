/*
 * Builds the descriptions of three multi-touch boards and one pen receiver, and gives each a
 * protocol object that adds what the shared engine does not do by itself. The touch boards let the
 * engine answer the host's commands; their object decides when touches and heart beats go out. The
 * pen receiver takes over the whole conversation and sends a scripted list of keys. In both,
 * OnReport notes what the host did and OnPoll turns that into timed reports. The text setters
 * change a description, so they must run before a simulator is built from it.
 */
#include "tools/boardsim/BoardSimCcdCap.h"

#include <memory>
#include <mutex>

namespace boardsim {

namespace {
// Handshake ids below this value make a board behave as old firmware; an id equal to it already
// counts as new.
const uint32_t kWorkModeDate = 0x20120816;

void Put16(std::vector<uint8_t>& r, size_t at, int v) {
    r[at] = static_cast<uint8_t>(v & 0xFF);
    r[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// A record takes 6 bytes after the report id, so five end at byte 30 of a 32-byte report, and ten
// end at byte 60 of a 64-byte one.
int RecordsOf(const BOARDDESC& d) {
    if (d.typeCode == 10) return 2;   // board type 9
    if (d.typeCode == 15) return 5;   // board type 14: what 32 bytes hold
    return 10;
}

std::vector<uint8_t> Encode(const BOARDDESC& d, const STROKEPOINT& p) {
    std::vector<STROKECONTACT> c = p.contacts;
    if (c.empty()) c.push_back({0, p.x, p.y, p.down});
    return CcdCapTouchReport(c, d.reportLen, RecordsOf(d));
}

// The board's own side: heart beats while it reports, and when old firmware reports.
class CCcdCapSim : public CBoardProtocol {
public:
    explicit CCcdCapSim(const BOARDDESC& d) : m_bOldFw(d.handshakeId < kWorkModeDate), m_nLen(d.reportLen) {}
    bool OnReport(const uint8_t* q, int, std::vector<std::vector<uint8_t>>&, bool&) override {
        // This call carries no time, so the talk is only flagged here and OnPoll stamps it. Host
        // heart beats do not count as talk; otherwise they would keep restarting the quiet time
        // old firmware waits for.
        if (!(q[0] == 0x02 && q[1] == 0x03)) m_bHostTalked = true;
        if (q[0] == 0x02 && q[1] == 0x01) m_bHandshaken = true;
        return false;  // the shared commands answer
    }
    void OnPoll(int64_t nowMs, int, std::vector<std::vector<uint8_t>>& vOut) override {
        m_nNow = nowMs;
        // Must come before the Reporting() call below, which measures the quiet time from these
        // two clocks.
        if (m_bHostTalked.exchange(false)) m_nLastHostMs = nowMs;
        const int beat = m_nBeatMs.load();
        if (!Reporting() || beat <= 0) {
            // Forgetting the due time makes a board that resumes reporting wait a full period
            // before its first beat.
            m_nNextBeatMs = -1;
            return;
        }
        if (m_nNextBeatMs < 0) {
            m_nNextBeatMs = nowMs + beat;
        } else if (nowMs >= m_nNextBeatMs) {
            std::vector<uint8_t> r(static_cast<size_t>(m_nLen), 0);
            r[0] = 0x02;
            r[1] = 0x03;
            vOut.push_back(r);
            // Counted from this poll, not from the missed due time, so a late poll causes no
            // burst: with a period of 1000, a beat due at 1200 but polled at 1230 puts the next at
            // 2230.
            m_nNextBeatMs = nowMs + beat;
        }
    }
    bool SendsTouch(int nMode) override {
        // Kept for OnPoll, which is not told the work mode; heart beats therefore follow the mode
        // last passed here.
        m_nMode = nMode;
        return Reporting();
    }
    // 0 or less stops the beats. A beat already scheduled keeps its time; the new period counts
    // from the one after.
    void SetBeatMs(int ms) { m_nBeatMs = ms; }

private:
    bool Reporting() const {
        // Old firmware ignores the work mode: it reports once it has had a handshake and the host
        // has been quiet for 500 ms. Talk stamped at 1000 holds it silent until a poll at 1500.
        if (m_bOldFw) return m_bHandshaken && m_nNow - m_nLastHostMs >= 500;
        return IsDriverWorkMode(m_nMode);
    }
    const bool m_bOldFw;
    const int m_nLen;
    std::atomic<bool> m_bHostTalked{false};
    bool m_bHandshaken = false;
    int64_t m_nNow = 0;
    int64_t m_nLastHostMs = 0;
    int m_nMode = 2;
    std::atomic<int> m_nBeatMs{1000};
    int64_t m_nNextBeatMs = -1;
};

// Collection 1: the vendor reports (1 the board's contacts, 2..5 commands);
// collection 2: the touch screen the desktop's driver reads (report 6).
std::vector<uint8_t> CapDescriptor() {
    std::vector<uint8_t> d = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08};
    const uint8_t in1[] = {0x85, 0x01, 0x95, 63, 0x09, 0x01, 0x81, 0x02};
    d.insert(d.end(), in1, in1 + sizeof(in1));
    for (uint8_t id : {0x02, 0x03, 0x04, 0x05}) {
        const uint8_t r[] = {0x85, id, 0x95, 63, 0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02};
        d.insert(d.end(), r, r + sizeof(r));
    }
    d.push_back(0xC0);
    const uint8_t head[] = {0x05, 0x0D, 0x09, 0x04, 0xA1, 0x01, 0x85, 0x06};
    d.insert(d.end(), head, head + sizeof(head));
    // One finger is 6 bytes: tip bit and padding, id, x, y. Ten fingers, the contact count and the
    // report id make 62 bytes. The maximum 65535 needs the four-byte item, as HID reads a two-byte
    // FF FF as -1. Logical limits carry over between items, so each field group sets its own
    // again.
    const uint8_t finger[] = {
        0x05, 0x0D, 0x09, 0x22, 0xA1, 0x02,                                      // finger
        0x09, 0x42, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x01, 0x81, 0x02,  // tip switch
        0x95, 0x07, 0x81, 0x03,                                                  // padding
        0x09, 0x51, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02,        // contact identifier
        0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x27, 0xFF, 0xFF, 0x00, 0x00, 0x75, 0x10, 0x95, 0x02, 0x81, 0x02,
        0xC0,
    };
    for (int i = 0; i < 10; ++i) d.insert(d.end(), finger, finger + sizeof(finger));
    const uint8_t tail[] = {0x05, 0x0D, 0x09, 0x54, 0x25, 0x0A, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02, 0xC0};
    d.insert(d.end(), tail, tail + sizeof(tail));
    return d;
}

BOARDDESC CcdCapBoard(const char* family, uint8_t typeCode, uint16_t pid, int reportLen) {
    BOARDDESC b;
    b.family = family;
    b.vid = pid == 0x0104 ? 0x2757 : 0x1477;
    b.pid = pid;
    b.iface = 1;
    b.nInterfaces = 2;
    b.reportLen = reportLen;
    b.typeCode = typeCode;
    b.hwBytes[0] = 0x01; b.hwBytes[1] = 0x00; b.hwBytes[2] = 0x00; b.hwBytes[3] = typeCode;
    b.handshakeId = kWorkModeDate;
    b.protocolByte = 0x01;
    b.xCount = 160; b.yCount = 90;
    b.wantedDriver[0] = 0x18; b.wantedDriver[1] = 0x07; b.wantedDriver[2] = 0x25;
    b.touchEncoder = Encode;
    b.touchIntervalMs = 5;
    b.protocol = [](const BOARDDESC& d) { return std::make_shared<CCcdCapSim>(d); };
    return b;
}
}  // namespace

// Contacts beyond nRecords or the report's end are dropped, and unused records stay zero. The
// 8-byte minimum leaves room for one whole record.
std::vector<uint8_t> CcdCapTouchReport(const std::vector<STROKECONTACT>& contacts, int nLen, int nRecords) {
    std::vector<uint8_t> r(static_cast<size_t>(nLen > 8 ? nLen : 8), 0);
    r[0] = 0x01;
    int n = 0;
    for (const STROKECONTACT& c : contacts) {
        const size_t at = 1 + 6 * static_cast<size_t>(n);
        if (n >= nRecords || at + 6 > r.size()) break;
        r[at] = c.down ? 7 : 4;
        r[at + 1] = static_cast<uint8_t>(c.id);
        // The same raw mapping the IR family's calibration blocks describe, so a board carrying
        // those blocks maps its strokes back correctly.
        Put16(r, at + 2, IrHidRawOf(c.x));
        Put16(r, at + 4, IrHidRawOf(c.y));
        ++n;
    }
    return r;
}

bool IsCcdCapFamily(const std::string& f) { return f == "lxccd" || f == "lxccd14" || f == "cap"; }

bool CcdCapSetId(BOARDDESC& desc, const std::string& text) {
    if (desc.family != "lxccd" && desc.family != "lxccd14") return false;
    // Eight hex digits are the most that fit 32 bits. For example "20120815" gives an id one below
    // the threshold, hence old firmware.
    if (text.empty() || text.size() > 8) return false;
    uint32_t v = 0;
    for (char ch : text) {
        const int dgt = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                      : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
        if (dgt < 0) return false;
        v = v * 16 + static_cast<uint32_t>(dgt);
    }
    desc.handshakeId = v;
    return true;
}

void CcdCapSetHeartBeatMs(CBoardSim& sim, int ms) {
    // On a board with another protocol object, or none, the cast gives null and nothing changes.
    if (auto* p = dynamic_cast<CCcdCapSim*>(sim.Protocol())) p->SetBeatMs(ms);
}

void AddCcdCapFamilies(std::vector<BOARDDESC>& v) {
    {
        BOARDDESC b = CcdCapBoard("lxccd", 10, 0x1223, 32);  // board type 9
        b.descriptor = MakeReportIdsDescriptor(32, {0x01, 0x02, 0x03, 0x04});
        b.flashBlocks = false;
        v.push_back(b);
    }
    {
        BOARDDESC b = CcdCapBoard("lxccd14", 15, 0x1124, 32);  // board type 14
        b.descriptor = MakeReportIdsDescriptor(32, {0x01, 0x02, 0x03, 0x04});
        b.flashImage = IrHidFlashBlocks("SIMCCD0001", 3);
        // Matches the five records RecordsOf allows. The block has to be in the image already:
        // indexing an absent one would yield an empty vector.
        b.flashImage[0x24][0] = 5;  // five contacts
        v.push_back(b);
    }
    {
        BOARDDESC b = CcdCapBoard("cap", 16, 0x0104, 64);  // board type 15
        b.descriptor = CapDescriptor();
        b.flashImage = IrHidFlashBlocks("SIMCAP0001", 3);
        b.flashImage[0x24][0] = 10;  // ten contacts
        v.push_back(b);
    }
}

// ---------------------------------------------------------------- smart pen

namespace {
std::vector<uint8_t> PenReport(uint8_t a, uint8_t b, uint8_t c) {
    std::vector<uint8_t> r(64, 0);
    r[0] = 0x07;
    r[1] = 0xAA;
    r[2] = a;
    r[3] = b;
    r[4] = c;
    return r;
}
// One lock shared by all pen simulators; it guards their queued reports, not the counters or key
// state.
std::mutex g_mtxQueued;
}  // namespace

bool CSmartPenSim::OnReport(const uint8_t* q, int, std::vector<std::vector<uint8_t>>& vAnswers, bool&) {
    // Returning true even for foreign reports keeps the shared commands from answering them.
    if (q[0] != 0x08 || q[1] != 0xAA) return true;  // not the receiver's: ignored
    if (q[2] == 0xC1 && q[3] == 0x11) {
        ++m_nHandshakes;
        m_bWork = false;  // a new connection: the receiver waits for its work mode again
        vAnswers.push_back(PenReport(0xC1, 0x01, 0x00));
    } else if (q[2] == 0xC5 && q[3] == 0x22) {
        ++m_nWorkModes;
        m_bWork = true;
        // Zero means no key is scheduled; the next poll then sets the first one 300 ms ahead. The
        // key position is left alone, so a reconnecting host gets the remaining keys.
        m_nNextKeyMs = 0;
    } else if (q[2] == 0xFF && q[3] == 0xD1) {
        ++m_nReplies;
    }
    return true;
}

void CSmartPenSim::OnPoll(int64_t nowMs, int, std::vector<std::vector<uint8_t>>& vOut) {
    {
        std::lock_guard<std::mutex> g(g_mtxQueued);
        for (auto& r : m_vQueued) vOut.push_back(r);
        m_vQueued.clear();
    }
    // heart beats every 1000, 1500 and 2000 ms in turn
    if (m_nNextBeatMs < 0) m_nNextBeatMs = nowMs + 1000;
    if (nowMs >= m_nNextBeatMs) {
        if (m_bBeating) {
            vOut.push_back(PenReport(0xFF, 0xD2, 0x00));
            if (m_bWork) ++m_nBeats;  // counted while a host holds the receiver in its work mode
        }
        // Advances even while beats are switched off, so the rhythm goes on. Turn 4, for instance,
        // gives 1000 + 500 * 1 = 1500 ms.
        m_nNextBeatMs = nowMs + 1000 + 500 * (m_nBeatTurn++ % 3);
    }
    if (m_bWork && m_nKeyPos < m_vKeys.size()) {
        if (m_nNextKeyMs == 0) m_nNextKeyMs = nowMs + 300;
        if (nowMs >= m_nNextKeyMs) {
            // At most one key goes out per poll, however late it comes.
            vOut.push_back(PenReport(0x55, static_cast<uint8_t>(m_vKeys[m_nKeyPos++]), 0x00));
            ++m_nKeysSent;
            m_nNextKeyMs = nowMs + 300;
        }
    }
}

void CSmartPenSim::Queue(const std::vector<uint8_t>& r) {
    std::lock_guard<std::mutex> g(g_mtxQueued);
    m_vQueued.push_back(r);
}

CSmartPenSim* SmartPenOf(CBoardSim& sim) { return dynamic_cast<CSmartPenSim*>(sim.Protocol()); }

namespace {
BOARDDESC SmartPenBoard(std::vector<int> keys) {
    BOARDDESC b;
    b.family = "smartpen";
    b.vid = 0x26e3;
    b.pid = 0xaf02;
    b.iface = 1;
    b.nInterfaces = 2;
    b.reportLen = 64;
    b.descriptor = MakeReportIdsDescriptor(64, {0x07, 0x08});
    b.flashBlocks = false;
    b.protocol = [keys](const BOARDDESC&) { return std::make_shared<CSmartPenSim>(keys); };
    return b;
}
}  // namespace

// Takes decimal keys such as "12,7", each 0..255 because a key travels in one byte. An empty entry
// between commas is refused, but one trailing comma passes. On failure desc is untouched.
bool SmartPenSetKeys(BOARDDESC& desc, const std::string& text) {
    if (desc.family != "smartpen") return false;
    std::vector<int> keys;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t c = text.find(',', pos);
        if (c == std::string::npos) c = text.size();
        const std::string s = text.substr(pos, c - pos);
        // The three-digit limit also keeps std::stoi from overflowing.
        if (s.empty() || s.size() > 3 || s.find_first_not_of("0123456789") != std::string::npos) return false;
        const int k = std::stoi(s);
        if (k > 255) return false;
        keys.push_back(k);
        pos = c + 1;
    }
    if (keys.empty() || keys.size() > 1000) return false;
    // The keys live inside the protocol factory, so the whole description is rebuilt and earlier
    // changes to it are lost.
    desc = SmartPenBoard(keys);
    return true;
}

void AddSmartPenFamily(std::vector<BOARDDESC>& v) { v.push_back(SmartPenBoard({})); }

}  // namespace boardsim
