/*
 * Plays the board end of a serial line on a pseudo-terminal, for several families of touch boards
 * and readers. A worker thread reads the host's bytes, records them, gathers them in a pending
 * buffer and passes that to the family's parser, which cuts out commands and answers them. In the
 * touch families a handshake or start command turns streaming on, and the same thread then sends
 * stroke points and heart beats by timer. m_lock guards the stroke, the fault list and the
 * recorded bytes shared with the caller's thread, and frames are sent after it is released. Stop()
 * ends the thread before it closes the line.
 */
#include "tools/boardsim/BoardSimSerial.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace boardsim {

namespace {

// The identity letters the boards' firmware and the host share (the host
// keeps the same values on its side).
const uint8_t kEMNew[5] = {'T', 'H', 'E', 'M', 'N'};
// Compared with bytes 6..9 of a type 0x51 request after these are XORed with its byte 5, the
// challenge. With challenge 0x20 the host's 'T' (0x54) arrives as 0x74.
const uint8_t kEMOld[4] = {'T', 'H', 'E', 'O'};
const uint8_t kDorv[4] = {'D', 'O', 'R', 'V'};
const uint8_t kHLAnswer[5] = {'H', 'L', 'E', 'M', 0x01};
const uint8_t kHLHeartBeat[5] = {0x57, 0x61, 0x26, 0x6C, 0x24};
const char kHLHandshake[7] = {'A', 'T', 'R', 'F', 'H', '\r', '\n'};

// IR frames of these sub-types send 16-byte point packets.
const uint16_t kIR16[] = {
    0x1202, 0x1206, 0x2202, 0x4165, 0x4201, 0x4202, 0x4205, 0x4206, 0x4207, 0x4210, 0x4211, 0x4216,
    0x4226, 0x4247, 0x4290, 0x4301, 0x4302, 0x4305, 0x4310, 0x4311, 0x4312, 0x4316, 0x4320, 0x4321,
    0x4322, 0x4401, 0x4416, 0x4501, 0x4502, 0x4516, 0x4567, 0x4575, 0x4603, 0x4901, 0x4902, 0x4916,
    0x5101, 0x5142, 0x5155, 0x5201, 0x5202, 0x5205, 0x5206, 0x5207, 0x5208, 0x5209, 0x5210, 0x5211,
    0x5216, 0x5220, 0x5301, 0x5311, 0x5313, 0x5314, 0x5320, 0x5321, 0x5322, 0x5501, 0x5601, 0x5610,
};

// The steady clock does not jump when the system time is set, so the touch, heart-beat and pause
// intervals stay right.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Variants are copies of a base entry with a few fields changed, so a change to em, ir, nfc or
// panel also reaches the entries copied from it afterwards.
std::vector<SERIALDESC> MakeFamilies() {
    std::vector<SERIALDESC> v;
    SERIALDESC em;
    em.family = "em";
    v.push_back(em);
    SERIALDESC old = em;
    old.family = "em-old";
    // Below the limit of 32 in ParseEM, so this board ignores the type 0x10 handshake and can only
    // be opened with type 0x51. It also selects the 11590 / 12700 pair in EMFrequency.
    old.emFirmware = 17;
    v.push_back(old);
    SERIALDESC ir;
    ir.family = "ir";
    ir.kind = SerialFamily::IR;
    ir.baud = 57600;
    ir.heartBeatMs = 300;
    v.push_back(ir);
    SERIALDESC ir16 = ir;
    ir16.family = "ir16";
    // Listed in kIR16 as 0x4210, which switches this family to 16-byte packets and the 1..16000
    // coordinate range.
    ir16.irVersion = "4210";
    v.push_back(ir16);
    SERIALDESC hl;
    hl.family = "hl";
    hl.kind = SerialFamily::HL;
    hl.baud = 57600;
    v.push_back(hl);
    SERIALDESC dorv;
    dorv.family = "dorv";
    dorv.kind = SerialFamily::Dorv;
    dorv.baud = 19200;
    dorv.touchIntervalMs = 12;  // 5 bytes take 2.6 ms at 19200 baud
    v.push_back(dorv);
    // Starts from em because ParseNFC passes the handshake frames to ParseEM, which answers from
    // the em fields.
    SERIALDESC nfc = em;
    nfc.family = "nfc";
    nfc.kind = SerialFamily::NFC;
    nfc.emKind = '0';
    v.push_back(nfc);
    SERIALDESC pjt = nfc;
    pjt.family = "nfc-pjt";
    pjt.emKind = '1';
    v.push_back(pjt);
    SERIALDESC panel;
    panel.family = "panel";
    panel.kind = SerialFamily::Panel;
    v.push_back(panel);
    SERIALDESC slow = panel;
    slow.family = "panel-19200";
    slow.baud = 19200;
    v.push_back(slow);
    return v;
}

// Built once on first use and kept until the program ends, so the pointers FindSerialFamily
// returns stay valid.
const std::vector<SERIALDESC>& Families() {
    static const std::vector<SERIALDESC> v = MakeFamilies();
    return v;
}

// The middle of the PENDOWN or PENUP window of a firmware byte.
int EMFrequency(uint8_t fw, bool bDown) {
    // The frequency is how an EM touch frame tells pen down from pen up; the frame has no separate
    // state byte. SendTouch writes the value low byte first, so 22078 (0x563E) goes out as 3E 56.
    if (fw == 3 || fw == 4) return bDown ? 6814 : 7467;
    if (fw == 17) return bDown ? 11590 : 12700;
    return bDown ? 22078 : 24190;
}

// Lo7 and Hi7 split a value of up to 14 bits into two bytes whose top bit stays clear. 1000 gives
// Lo7 104 and Hi7 7, and 7 * 128 + 104 is 1000 again; bits above the 14th are lost.
uint8_t Lo7(int v) { return static_cast<uint8_t>(v & 0x7F); }
uint8_t Hi7(int v) { return static_cast<uint8_t>((v >> 7) & 0x7F); }

}  // namespace

const SERIALDESC* FindSerialFamily(const std::string& name) {
    for (const SERIALDESC& d : Families())
        if (d.family == name) return &d;
    return nullptr;
}

std::vector<std::string> SerialFamilyNames() {
    std::vector<std::string> v;
    for (const SERIALDESC& d : Families()) v.push_back(d.family);
    return v;
}

// Reads kind[:after[:count]]. "badsum:2:1" lets two frames pass, spoils the third and leaves the
// rest alone. Returns -1 for an unknown kind, a bad number or more than three parts, and out is
// then untouched because the result is built in f first. Parts left out keep the defaults of
// SERIALFAULT.
int ParseSerialFault(const std::string& text, SERIALFAULT& out) {
    std::vector<std::string> parts;
    size_t pos = 0;
    for (;;) {
        const size_t c = text.find(':', pos);
        parts.push_back(text.substr(pos, c == std::string::npos ? std::string::npos : c - pos));
        if (c == std::string::npos) break;
        pos = c + 1;
    }
    if (parts.empty() || parts.size() > 3) return -1;
    SERIALFAULT f;
    const std::string& k = parts[0];
    if (k == "noanswer") f.kind = SerialFault::NoAnswer;
    else if (k == "badsum") f.kind = SerialFault::BadChecksum;
    else if (k == "short") f.kind = SerialFault::ShortFrame;
    else if (k == "garbage") f.kind = SerialFault::Garbage;
    else if (k == "disconnect") f.kind = SerialFault::Disconnect;
    else if (k == "mute") f.kind = SerialFault::Mute;
    else return -1;
    // Accepts at most six characters, so the value cannot overflow an int. An empty part, as in
    // "mute:", a lone "-" and any other non-digit are refused, and *p changes only on success.
    auto number = [](const std::string& s, int lo, int* p) {
        if (s.empty() || s.size() > 6) return false;
        int v = 0;
        size_t i = s[0] == '-' ? 1 : 0;
        if (i >= s.size()) return false;
        for (; i < s.size(); ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            v = v * 10 + (s[i] - '0');
        }
        if (s[0] == '-') v = -v;
        if (v < lo) return false;
        *p = v;
        return true;
    };
    if (parts.size() >= 2 && !number(parts[1], 0, &f.after)) return -1;
    // The lower limit is -1 because TakeFault reads a negative count as "without end".
    if (parts.size() == 3 && !number(parts[2], -1, &f.count)) return -1;
    out = f;
    return 0;
}

// Reads the four decimal digits as hex nibbles to match the table: "4210" becomes 0x4210, not
// 4210. Any other length or a non-digit gives 0, which means the 8-byte packets.
int SerialIRIs16(const std::string& version) {
    if (version.size() != 4) return 0;
    unsigned v = 0;
    for (char ch : version) {
        if (ch < '0' || ch > '9') return 0;
        v = v * 16 + static_cast<unsigned>(ch - '0');
    }
    return std::find(std::begin(kIR16), std::end(kIR16), v) != std::end(kIR16) ? 1 : 0;
}

// Clamps the stroke point to 0..65535 and scales it to the family's range, rounding down. With the
// 511 range, 32768 gives 255 and 65535 gives 511. Either output pointer may be null.
void SerialPointUnits(const SERIALDESC& d, const STROKEPOINT& pt, int* pX, int* pY) {
    const int px = std::min(std::max(pt.x, 0), 65535), py = std::min(std::max(pt.y, 0), 65535);
    int mx = 16383, my = 16383, base = 0;
    if (d.kind == SerialFamily::EM) {
        mx = d.emMaxX;
        my = d.emMaxY;
    } else if (d.kind == SerialFamily::IR) {
        if (SerialIRIs16(d.irVersion)) {
            mx = my = 15999;
            // The 16-byte range starts at 1, so IRPacket can send x - 1 without going below zero.
            // The top is 1 + 15999 = 16000, and x + 3 = 16003 still fits in 14 bits.
            base = 1;
        } else {
            mx = my = 511;
        }
    }
    // The product is formed in 64 bits so that a large emMaxX cannot overflow it.
    if (pX) *pX = base + static_cast<int>(static_cast<int64_t>(px) * mx / 65535);
    if (pY) *pY = base + static_cast<int>(static_cast<int64_t>(py) * my / 65535);
}

// ---------------------------------------------------------------- engine

CSerialBoardSim::CSerialBoardSim(const SERIALDESC& desc) : m_stDesc(desc) {}

// A std::thread that is still joinable when destroyed ends the program, so the thread is joined
// here even if the caller never stopped the board.
CSerialBoardSim::~CSerialBoardSim() { Stop(); }

// Does nothing if the board already runs. After a Disconnect fault m_bRun is false but the ended
// thread is still joinable, so Stop() must come before the next Start(): assigning to a joinable
// std::thread terminates the program.
int CSerialBoardSim::Start() {
    if (m_bRun) return 0;
    if (Plat_OpenPty(&m_stPty) != 0) return -1;
    m_bRun = true;
    m_bGone = false;
    m_cThread = std::thread([this] { Loop(); });
    return 0;
}

void CSerialBoardSim::Stop() {
    m_bRun = false;
    // Tests joinable() rather than m_bRun, because a Disconnect fault clears m_bRun from inside
    // the thread and the join is still due. Joining comes before closing so that Loop() no longer
    // uses the line when it goes away.
    if (m_cThread.joinable()) m_cThread.join();
    Plat_ClosePty(&m_stPty);
}

// Replaces the stroke and starts again from its first point. An empty stroke counts as done at
// once; a looped one is never marked done, since Loop() rewinds it instead.
void CSerialBoardSim::SetStroke(const std::vector<STROKEPOINT>& points, bool bLoop) {
    std::lock_guard<std::mutex> g(m_lock);
    m_vStroke = points;
    m_nStrokePos = 0;
    m_bLoop = bLoop;
    m_bStrokeDone = points.empty();
}

void CSerialBoardSim::AddFault(const SERIALFAULT& f) {
    std::lock_guard<std::mutex> g(m_lock);
    m_vFaults.push_back(f);
    // m_vFaultSeen runs parallel to m_vFaults, with the same index for a fault and its counter, so
    // both must grow and be cleared together.
    m_vFaultSeen.push_back(0);
}

void CSerialBoardSim::ClearFaults() {
    std::lock_guard<std::mutex> g(m_lock);
    m_vFaults.clear();
    m_vFaultSeen.clear();
}

// Returns a copy made under the lock, since the worker thread may append at any moment. It
// includes bytes received at the wrong line speed, which the parsers never get.
std::vector<uint8_t> CSerialBoardSim::HostBytes() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_vHost;
}

void CSerialBoardSim::ClearHostBytes() {
    std::lock_guard<std::mutex> g(m_lock);
    m_vHost.clear();
}

int CSerialBoardSim::LineSpeed() const { return Plat_PtyLineSpeed(m_stPty); }

int CSerialBoardSim::PendingToHost() const { return Plat_PtyPendingToSlave(m_stPty); }

// Writes until all bytes are out and returns how many went. Returns -1 if the line is closed or a
// write fails, and a count smaller than b.size() if the host has not made room within 200 ms. No
// faults are applied here.
int CSerialBoardSim::SendRaw(const std::vector<uint8_t>& b) {
    if (m_bGone || m_stPty.master < 0) return -1;
    size_t done = 0;
    const int64_t t0 = NowMs();
    while (done < b.size()) {
        const int r = Plat_PtyWrite(m_stPty, b.data() + done, static_cast<int>(b.size() - done));
        if (r < 0) return -1;
        done += static_cast<size_t>(r);
        if (done < b.size()) {
            // the host does not read: a real line would lose the bytes
            if (NowMs() - t0 > 200) return static_cast<int>(done);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return static_cast<int>(done);
}

// m_lock held.
bool CSerialBoardSim::TakeFault(SerialFault kind) {
    bool bHit = false;
    // The scan goes on after a hit so that every fault of this kind counts the event. With after 2
    // and count 1, events 1 and 2 pass, the third hits (3 - 2 <= 1) and the fourth passes again.
    // Asking therefore changes state: call it once per event.
    for (size_t i = 0; i < m_vFaults.size(); ++i) {
        const SERIALFAULT& f = m_vFaults[i];
        if (f.kind != kind) continue;
        const int seen = ++m_vFaultSeen[i];
        if (seen > f.after && (f.count < 0 || seen - f.after <= f.count)) bHit = true;
    }
    return bHit;
}

// Called by the parsers once a command is recognised; false means a NoAnswer fault swallows it,
// and the caller then skips the answer. The time stored here holds back touches and heart beats
// for 300 ms. It takes m_lock, which is not recursive, so the caller must not hold it.
bool CSerialBoardSim::Command() {
    ++m_nCommands;
    std::lock_guard<std::mutex> g(m_lock);
    m_nLastCmdMs = NowMs();
    return !TakeFault(SerialFault::NoAnswer);
}

// Answers go straight to SendRaw, past the frame faults in SendFrame; only NoAnswer, tested
// earlier in Command(), keeps them back.
void CSerialBoardSim::Answer(const std::vector<uint8_t>& b) {
    ++m_nAnswers;
    SendRaw(b);
}

// A frame the board sends on its own (touch, heart beat) or a checked answer.
// nCheckIndex: the byte a wrong check changes (-1: the frame has none).
void CSerialBoardSim::SendFrame(std::vector<uint8_t> f, bool bFaults, int nCheckIndex) {
    bool bGarbage = false, bShort = false, bDisconnect = false, bBad = false;
    if (bFaults) {
        std::lock_guard<std::mutex> g(m_lock);
        // A muted frame returns before the other kinds are asked, so their counters do not advance
        // for it.
        if (TakeFault(SerialFault::Mute)) return;  // the board says nothing, the port stays open
        bGarbage = TakeFault(SerialFault::Garbage);
        bShort = TakeFault(SerialFault::ShortFrame);
        bDisconnect = TakeFault(SerialFault::Disconnect);
        bBad = TakeFault(SerialFault::BadChecksum);
    }
    if (bGarbage) {
        // line noise that no family takes as the start of a frame
        std::vector<uint8_t> noise = {0x00, 0x11, 0x22};
        if (m_stDesc.kind == SerialFamily::Dorv)
            for (uint8_t& b : noise) b ^= m_nChallenge.load();
        // For Dorv the noise was XORed with the challenge like a real frame, so that after the
        // host's decoding it is again 00 11 22.
        SendRaw(noise);
    }
    // Dorv bytes carry 7-bit values at index 1 and up, so flipping 0x80 leaves a top bit there
    // that a good frame never has, even after decoding. In the other families flipping the lowest
    // bit is enough to break a marker, a sum or an echoed byte.
    if (bBad && nCheckIndex >= 0 && static_cast<size_t>(nCheckIndex) < f.size())
        f[static_cast<size_t>(nCheckIndex)] ^= (m_stDesc.kind == SerialFamily::Dorv ? 0x80 : 0x01);
    if (bDisconnect) {
        // the cable goes in the middle of the frame
        f.resize(f.size() / 2);
        SendRaw(f);
        // Gives the host time to read the half frame before the line is closed.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Only flags are set here, as this runs inside the worker thread, which cannot join
        // itself. Loop() sees them, leaves its loop and closes the line.
        m_bGone = true;
        m_bRun = false;
        return;
    }
    // Drops the last two bytes but keeps at least one, so something is still sent.
    if (bShort) f.resize(f.size() > 2 ? f.size() - 2 : 1);
    SendRaw(f);
}

// Builds a point packet, or a key packet without a point if bKeys is set, which SendHeartBeat
// uses. The version decides between 16 and 8 bytes. pPt may be null and then counts as pen up.
std::vector<uint8_t> CSerialBoardSim::IRPacket(const STROKEPOINT* pPt, bool bKeys) {
    std::vector<uint8_t> p;
    int x = 0, y = 0;
    if (pPt) SerialPointUnits(m_stDesc, *pPt, &x, &y);
    if (SerialIRIs16(m_stDesc.irVersion)) {
        p.assign(16, 0);
        p[0] = 0xFF;
        // Only 0x7F, pen down, carries a position; for pen up and keys the position bytes are
        // zero.
        uint8_t kind = bKeys ? 0x9F : (pPt && pPt->down) ? 0x7F : 0x80;
        p[1] = kind;
        // a weighted pair per axis: 3 parts of B, 1 part of A
        const int xB = kind == 0x7F ? x - 1 : 0, xA = kind == 0x7F ? x + 3 : 0;
        // The weights cancel the offsets: (3 * (y - 1) + (y + 3)) / 4 = y. For y = 100 that is (3
        // * 99 + 103) / 4 = 100.
        const int yB = kind == 0x7F ? y - 1 : 0, yA = kind == 0x7F ? y + 3 : 0;
        p[2] = 3;            // weight of x position B
        p[3] = Hi7(xA);
        p[4] = Lo7(xA);
        p[5] = 1;            // weight of x position A
        p[6] = Hi7(xB);
        p[7] = Lo7(xB);
        p[8] = 3;            // weight of y position B
        p[9] = Hi7(yA);
        p[10] = Lo7(yA);
        p[11] = 1;           // weight of y position A
        p[12] = Hi7(yB);
        p[13] = Lo7(yB);
        if (bKeys) p[12] = p[13] = 0;
        unsigned sum = 0;
        for (int i = 0; i < 14; ++i) sum += p[static_cast<size_t>(i)];
        // The low byte of the sum over bytes 0..13. SendTouch names index 14 as the check byte, so
        // the two must move together; byte 15 stays 0.
        p[14] = static_cast<uint8_t>(sum);
        return p;
    }
    p.assign(8, 0);
    p[0] = 0xFF;
    if (bKeys) {
        p[1] = 0xF0;
        return p;
    }
    if (!pPt || !pPt->down) {
        p[2] = p[5] = 0x80;
        return p;
    }
    // Coordinates have 9 bits here: the upper two go into this byte, x in bits 2-3 and y in bits
    // 0-1, the lower seven into bytes 2 and 5. For x = 300, y = 100 this byte is 0x08, byte 2 is
    // 44 and byte 5 is 100.
    p[1] = static_cast<uint8_t>(((x >> 7) & 3) << 2 | ((y >> 7) & 3));  // mode 0: plain point
    p[2] = Lo7(x);
    p[5] = Lo7(y);
    return p;
}

// Turns one stroke point into the family's frame and sends it through SendFrame, where the faults
// apply. The frame is counted before that, so a muted one counts too. m_lock must be free, because
// SendFrame takes it.
void CSerialBoardSim::SendTouch(const STROKEPOINT& pt) {
    int x = 0, y = 0;
    SerialPointUnits(m_stDesc, pt, &x, &y);
    ++m_nTouchFrames;
    switch (m_stDesc.kind) {
    case SerialFamily::EM: {
        const int f = EMFrequency(m_stDesc.emFirmware, pt.down != 0);
        std::vector<uint8_t> fr = {0x7E, 0x0A, 0x00, 0xFA, 0x11,
                                   static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8),
                                   static_cast<uint8_t>(y), static_cast<uint8_t>(y >> 8),
                                   static_cast<uint8_t>(f), static_cast<uint8_t>(f >> 8), 0xCE};
        SendFrame(fr, true, 11);
        break;
    }
    case SerialFamily::IR: {
        const bool b16 = SerialIRIs16(m_stDesc.irVersion) != 0;
        // The 8-byte packet has no sum, so a BadChecksum fault spoils its leading 0xFF instead.
        SendFrame(IRPacket(&pt, false), true, b16 ? 14 : 0);
        break;
    }
    case SerialFamily::HL: {
        std::vector<uint8_t> r = {0xF1, static_cast<uint8_t>(pt.down ? 0x83 : 0x81), Lo7(x), Hi7(x), Lo7(y), Hi7(y)};
        SendFrame(r, true, 0);
        break;
    }
    case SerialFamily::Dorv: {
        std::vector<uint8_t> r = {static_cast<uint8_t>(pt.down ? 0x83 : 0x81), Lo7(x), Hi7(x), Lo7(y), Hi7(y)};
        const uint8_t c = m_nChallenge.load();
        // Every byte is XORed with the challenge from the last answered handshake, so the host can
        // decode touches only with that same byte.
        for (uint8_t& b : r) b ^= c;
        SendFrame(r, true, 3);
        break;
    }
    case SerialFamily::NFC:
    case SerialFamily::Panel:
        break;  // no touches
    }
}

// Of the faults only Mute applies here, so heart beats do not use up the counts of the other
// kinds, while they do count as events for Mute.
void CSerialBoardSim::SendHeartBeat() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (TakeFault(SerialFault::Mute)) return;
    }
    ++m_nHBSent;
    switch (m_stDesc.kind) {
    case SerialFamily::EM:
        SendRaw({0x7E, 0x04, 0x00, 0xFA, 0x52, 0xCE});
        break;
    case SerialFamily::IR:
        // An idle IR board reports itself with a key packet that names no key.
        SendRaw(IRPacket(nullptr, true));
        break;
    case SerialFamily::HL:
        SendRaw(std::vector<uint8_t>(kHLHeartBeat, kHLHeartBeat + 5));
        break;
    case SerialFamily::Dorv: {
        std::vector<uint8_t> r = {'I', 'D', 'L', 'E', ' '};
        const uint8_t c = m_nChallenge.load();
        for (uint8_t& b : r) b ^= c;
        SendRaw(r);
        break;
    }
    case SerialFamily::NFC:
    case SerialFamily::Panel:
        break;  // no heart beats
    }
}

// One pass reads what the host sent, lets the parser answer, then sends at most one touch and one
// heart beat if they are due. pending lives across passes, so a command split over several reads
// is put together; the parsers erase what they have used.
void CSerialBoardSim::Loop() {
    std::vector<uint8_t> pending;
    uint8_t buf[512];
    while (m_bRun) {
        const int r = Plat_PtyRead(m_stPty, buf, sizeof(buf), 2);
        const int64_t now = NowMs();
        // Checked on each pass, since the host may change its speed while the line is open. At a
        // wrong speed nothing is parsed or streamed, and a half-received command is dropped.
        const bool bSpeed = LineSpeed() == m_stDesc.baud;
        if (r > 0) {
            {
                std::lock_guard<std::mutex> g(m_lock);
                m_vHost.insert(m_vHost.end(), buf, buf + r);
            }
            // at another speed the board hears only noise
            if (bSpeed) {
                pending.insert(pending.end(), buf, buf + r);
                OnBytes(pending, now);
            } else {
                pending.clear();
            }
        }
        if (!m_bRun || !bSpeed || !m_bStreaming) continue;
        bool bTouch = false, bHB = false;
        STROKEPOINT pt{};
        {
            std::lock_guard<std::mutex> g(m_lock);
            // Read before the position moves on, so the IR heart beat is also held back in the
            // pass that sends the last point.
            const bool bStroke = m_nStrokePos < m_vStroke.size();
            // touch pauses while the host is talking to the board
            if (bStroke && now >= m_nNextTouchMs && now - m_nLastCmdMs > 300) {
                pt = m_vStroke[m_nStrokePos++];
                if (m_nStrokePos >= m_vStroke.size()) {
                    if (m_bLoop) m_nStrokePos = 0;
                    else m_bStrokeDone = true;
                }
                // Counted from now and not from the previous due time, so a late pass is not
                // followed by a burst of touches.
                m_nNextTouchMs = now + m_stDesc.touchIntervalMs;
                bTouch = true;
            }
            // nor does a heart beat come between a question and its answer
            if (now >= m_nNextHBMs && now - m_nLastCmdMs > 300 && (m_stDesc.kind != SerialFamily::IR || !bStroke)) {
                m_nNextHBMs = now + m_stDesc.heartBeatMs;
                bHB = true;
            }
        }
        // Sent outside the block above because the send functions take m_lock themselves. A
        // Disconnect fault during the touch clears m_bRun, and the heart beat is then skipped.
        if (bTouch) SendTouch(pt);
        if (bHB && m_bRun) SendHeartBeat();
    }
    if (m_bGone) Plat_ClosePty(&m_stPty);  // a hang-up: the host's port fails
}

void CSerialBoardSim::OnBytes(std::vector<uint8_t>& in, int64_t now) {
    (void)now;
    switch (m_stDesc.kind) {
    case SerialFamily::EM: ParseEM(in); break;
    case SerialFamily::IR: ParseIR(in); break;
    case SerialFamily::HL: ParseHL(in); break;
    case SerialFamily::Dorv: ParseDorv(in); break;
    case SerialFamily::NFC: ParseNFC(in); break;
    case SerialFamily::Panel: ParsePanel(in); break;
    }
}

std::vector<std::vector<uint8_t>> CSerialBoardSim::Frames() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_vFrames;
}

// Sends two frames as one write: the reader type, then the card text in a fixed field of 32 bytes.
// Shorter text is filled with zeros and longer text is cut. The length byte 0x24 is 36, the bytes
// after it: 3 + 32 + 1. The returned count includes the noise bytes.
int CSerialBoardSim::SendCard(const std::string& text, int nReaderType, bool bGarbage) {
    std::vector<uint8_t> m;
    if (bGarbage) m = {0x00, 0x11, 0x22};
    const uint8_t type[7] = {0x7E, 0x05, 0x00, 0xFA, 0x60, static_cast<uint8_t>(nReaderType), 0xCE};
    m.insert(m.end(), type, type + 7);
    const uint8_t head[5] = {0x7E, 0x24, 0x00, 0xFA, 0x61};
    m.insert(m.end(), head, head + 5);
    for (size_t i = 0; i < 32; ++i) m.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    m.push_back(0xCE);
    return SendRaw(m);
}

// Cuts out frames that start with 7E, have 7A at index 3 and end with CE, and records each in
// m_vFrames unless it is a handshake. An incomplete frame stays in the buffer for the next read.
void CSerialBoardSim::ParseNFC(std::vector<uint8_t>& in) {
    for (;;) {
        auto lead = std::find(in.begin(), in.end(), 0x7E);
        in.erase(in.begin(), lead);
        if (in.size() < 2) return;
        // The length byte counts what follows it, so a frame has two bytes more. At least 4 is
        // needed for the type at index 4 and the end mark after it.
        const size_t n = static_cast<size_t>(in[1]) + 2;
        if (in[1] < 4) {
            in.erase(in.begin());
            continue;
        }
        if (in.size() < n) return;
        if (in[n - 1] != 0xCE || in[3] != 0x7A) {
            // Drops just the start byte, not the whole supposed frame, as a real frame may begin
            // inside it.
            in.erase(in.begin());
            continue;
        }
        std::vector<uint8_t> f(in.begin(), in.begin() + static_cast<long>(n));
        in.erase(in.begin(), in.begin() + static_cast<long>(n));
        if ((f[4] == 0xFF && n == 9) || (f[4] == 0x10 && n == 12)) {
            // the EM handshake that tells the scan what it found
            ParseEM(f);
            m_bStreaming = false;  // a reader sends no heart beats
            continue;
        }
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_vFrames.push_back(f);
        }
        if (!Command()) continue;
        uint8_t status = 0;
        // Tested after Command(), so a commit that gets no answer does not use up one of the
        // planned rejections.
        if (f[4] == 0x6F && m_nRejectCommits.load() > 0) {
            --m_nRejectCommits;
            status = 1;
        }
        Answer({0x7E, 0x05, 0x00, 0xFA, f[4], status, 0xCE});
    }
}

// Requests have a fixed 11 bytes, 7F 08 at the start and CF at the end. The 12-byte answer echoes
// bytes 3..7 and 9 and carries the panel id only if byte 9 is 0x31, otherwise 0.
void CSerialBoardSim::ParsePanel(std::vector<uint8_t>& in) {
    for (;;) {
        auto lead = std::find(in.begin(), in.end(), 0x7F);
        in.erase(in.begin(), lead);
        if (in.size() < 11) return;
        if (in[1] != 0x08 || in[10] != 0xCF) {
            in.erase(in.begin());
            continue;
        }
        const std::vector<uint8_t> f(in.begin(), in.begin() + 11);
        in.erase(in.begin(), in.begin() + 11);
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_vFrames.push_back(f);
        }
        if (!Command()) continue;
        std::vector<uint8_t> a = {0x7F, 0x09, 0x99, f[3], f[4], f[5], f[6], f[7], 0x01, f[9],
                                  static_cast<uint8_t>(f[9] == 0x31 ? m_stDesc.panelId : 0x00), 0xCF};
        // This answer goes through SendFrame, so all the frame faults can hit it, and it does not
        // add to m_nAnswers. A BadChecksum fault changes the echoed byte at index 9.
        SendFrame(a, true, 9);
    }
}

// Same framing as ParseNFC. Replies to heart beats and the threshold are only noted, without
// Command(), so they neither pause the touches nor use up a NoAnswer fault.
void CSerialBoardSim::ParseEM(std::vector<uint8_t>& in) {
    for (;;) {
        auto lead = std::find(in.begin(), in.end(), 0x7E);
        in.erase(in.begin(), lead);
        if (in.size() < 2) return;
        const size_t n = static_cast<size_t>(in[1]) + 2;
        // Without the upper limit a stray 7E followed by a large byte would keep the parser
        // waiting for up to 257 bytes, and real commands would be stuck behind it.
        if (in[1] < 4 || n > 19) {  // no frame of ours is that short or long
            in.erase(in.begin());
            continue;
        }
        if (in.size() < n) return;
        if (in[n - 1] != 0xCE || in[3] != 0x7A) {
            in.erase(in.begin());
            continue;
        }
        const std::vector<uint8_t> f(in.begin(), in.begin() + static_cast<long>(n));
        in.erase(in.begin(), in.begin() + static_cast<long>(n));
        const uint8_t type = f[4];
        const SERIALDESC& d = m_stDesc;
        if (type == 0x52 && n == 6) {
            ++m_nHBReplies;
        } else if (type == 0x53 && n == 14) {
            // Low byte first: 2C 01 is 0x012C = 300.
            m_nThreshold = f[5] | f[6] << 8;
        } else if (type == 0xFF && n == 9 && f[5] == 0x03 && f[7] == 0x0A && (f[6] == 0x03 || f[6] == 0x02)) {
            if (!Command()) continue;
            if (f[6] == 0x03)
                Answer({0x7E, 0x09, 0x00, 0xFA, 0xFF, 0x03, 0x03, d.emVersion[0], d.emFirmware, 0x0C, 0xCE});
            else
                Answer({0x7E, 0x09, 0x00, 0xFA, 0xFF, 0x03, 0x02, d.emVersion[1], d.emVersion[2], 0x0C, 0xCE});
        } else if (type == 0x10 && n == 12) {
            const uint8_t c = f[5];
            bool ok = true;
            for (int i = 0; i < 5; ++i) ok = ok && static_cast<uint8_t>(f[6 + static_cast<size_t>(i)] ^ c) == kEMNew[i];
            if (!ok || d.emFirmware <= 32) continue;  // not our letters, or firmware without it
            if (!Command()) continue;
            // Stored only for a handshake that is answered, so a swallowed one leaves the earlier
            // challenge and streaming state as they were.
            m_nChallenge = c;
            std::vector<uint8_t> a = {0x7E, 0x0B, 0x00, 0xFA, 0x10};
            const uint8_t vals[6] = {d.emKind, d.emFirmware, d.emCode, d.emVersion[1], d.emVersion[2], 0x00};
            unsigned sum = 0;
            for (uint8_t v : vals) {
                a.push_back(static_cast<uint8_t>(v ^ c));
                // The sum runs over the bytes after the XOR, as they appear on the line, and lands
                // at index 11, the byte a BadChecksum fault flips below.
                sum += a.back();
            }
            a.push_back(static_cast<uint8_t>(sum));
            a.push_back(0xCE);
            bool bBad = false;
            {
                std::lock_guard<std::mutex> g(m_lock);
                bBad = TakeFault(SerialFault::BadChecksum);
            }
            if (bBad) a[11] ^= 0x01;
            Answer(a);
            m_bStreaming = true;
        } else if (type == 0x51 && n == 11) {
            const uint8_t c = f[5];
            bool ok = true;
            for (int i = 0; i < 4; ++i) ok = ok && static_cast<uint8_t>(f[6 + static_cast<size_t>(i)] ^ c) == kEMOld[i];
            if (!ok) continue;
            if (!Command()) continue;
            m_nChallenge = c;
            std::vector<uint8_t> a = {0x7E, 0x09, 0x00, 0xFA, 0x51};
            for (size_t i = 0; i < 5; ++i)
                a.push_back(static_cast<uint8_t>((i < d.emModel.size() ? d.emModel[i] : ' ') ^ c));
            // The model name fills exactly five bytes: a shorter one is padded with blanks, a
            // longer one is cut.
            a.push_back(0xCE);
            Answer(a);
            m_bStreaming = true;
        }
    }
}

// Stop (15) and detect (10) are single bytes; the others have four and wait in the buffer until
// complete. A malformed one loses its first byte only, and the rest is scanned again. Answers are
// padded to 8 bytes.
void CSerialBoardSim::ParseIR(std::vector<uint8_t>& in) {
    const SERIALDESC& d = m_stDesc;
    auto pad = [](std::vector<uint8_t> a) {
        a.resize(8, 0);
        return a;
    };
    while (!in.empty()) {
        const uint8_t b = in[0];
        if (b == 0x15) {  // stop
            in.erase(in.begin());
            // Done before Command(), so the stream stops even when a NoAnswer fault withholds the
            // reply.
            m_bStreaming = false;
            if (Command()) Answer(pad({0xFF, 0x15, 0x20}));
        } else if (b == 0x10) {  // detect
            in.erase(in.begin());
            if (Command())
                Answer(pad({0xFF, 0x10, 0x20, static_cast<uint8_t>(d.irXCount >> 8), static_cast<uint8_t>(d.irXCount),
                            static_cast<uint8_t>(d.irYCount >> 8), static_cast<uint8_t>(d.irYCount)}));
        } else if (b == 0xFF) {
            if (in.size() < 4) return;
            const bool ok = in[2] == 0 && in[3] == 0 && (in[1] == 0x17 || in[1] == 0x16);
            if (!ok) {
                in.erase(in.begin());
                continue;
            }
            const uint8_t cmd = in[1];
            in.erase(in.begin(), in.begin() + 4);
            if (!Command()) continue;
            if (cmd == 0x17) {
                std::vector<uint8_t> a = {0xFF, 0x17};
                for (size_t i = 0; i < 4; ++i) a.push_back(static_cast<uint8_t>(i < d.irVersion.size() ? d.irVersion[i] : '0'));
                Answer(pad(a));
            } else {
                Answer(pad({0xFF, 0x16, 0x20}));
                m_bStreaming = true;
            }
        } else if (b == 0x18 || b == 0x19) {  // response / equable rate
            if (in.size() < 4) return;
            const uint8_t v = in[1];
            // The fourth byte is the sum of command and value: a rate of 5 comes as 18 05 00 1D.
            if (in[2] != 0 || in[3] != static_cast<uint8_t>(b + v)) {
                in.erase(in.begin());
                continue;
            }
            in.erase(in.begin(), in.begin() + 4);
            if (!Command()) continue;
            if (b == 0x18) m_nRespRate = v;
            else m_nEquRate = v;
            Answer(pad({0xFF, static_cast<uint8_t>(b == 0x18 ? 0xD8 : 0xD9), v}));
        } else {
            in.erase(in.begin());
        }
    }
}

// Only the handshake, which begins with 'A', has several bytes to wait for; the other commands are
// one letter. 'C' replies to a heart beat and is counted without an answer.
void CSerialBoardSim::ParseHL(std::vector<uint8_t>& in) {
    const SERIALDESC& d = m_stDesc;
    while (!in.empty()) {
        const uint8_t b = in[0];
        if (b == 'A') {
            if (in.size() < 7) return;
            if (memcmp(in.data(), kHLHandshake, 7) != 0) {
                in.erase(in.begin());
                continue;
            }
            in.erase(in.begin(), in.begin() + 7);
            if (!Command()) continue;
            Answer(std::vector<uint8_t>(kHLAnswer, kHLAnswer + 5));
            m_bStreaming = true;
        } else if (b == 'V') {
            in.erase(in.begin());
            if (Command()) Answer({d.hlVersion[0], d.hlVersion[1]});
        } else if (b == 'M') {
            in.erase(in.begin());
            if (Command()) Answer({d.hlPenType[0], d.hlPenType[1]});
        } else if (b == 'C') {
            in.erase(in.begin());
            ++m_nHBReplies;
        } else {
            in.erase(in.begin());  // the zeros that pad each command
        }
    }
}

// The handshake has 7 bytes: FF, the challenge, four letters XORed with it, and 00. The answer is
// five model letters under the same XOR, and the challenge is kept for later touches and heart
// beats.
void CSerialBoardSim::ParseDorv(std::vector<uint8_t>& in) {
    while (!in.empty()) {
        if (in[0] != 0xFF) {
            in.erase(in.begin());
            continue;
        }
        if (in.size() < 7) return;
        const uint8_t c = in[1];
        bool ok = in[6] == 0x00;
        for (int i = 0; i < 4; ++i) ok = ok && static_cast<uint8_t>(in[2 + static_cast<size_t>(i)] ^ c) == kDorv[i];
        if (!ok) {
            in.erase(in.begin());
            continue;
        }
        in.erase(in.begin(), in.begin() + 7);
        if (!Command()) continue;
        m_nChallenge = c;
        std::vector<uint8_t> a;
        for (size_t i = 0; i < 5; ++i)
            a.push_back(static_cast<uint8_t>((i < m_stDesc.dorvModel.size() ? m_stDesc.dorvModel[i] : ' ') ^ c));
        Answer(a);
        m_bStreaming = true;
    }
}

}  // namespace boardsim
