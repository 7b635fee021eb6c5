/*
 * Turns scripted pen and finger steps into the byte reports of an EM board. A script is loaded
 * into a list of steps, which EmInstall keeps behind the description's touch encoder; the stroke
 * made beside it carries step numbers instead of positions, and the encoder looks the step up and
 * has EmStepReport build the report. Heart beats take another path: the protocol object made from
 * the description watches the work mode the host sets, sends beats from its poll and counts the
 * host's answers. The family table at the end ties both paths into complete descriptions.
 */
#include "tools/boardsim/BoardSimEm.h"
#include "tools/boardsim/BoardSimIrMult.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace boardsim {

namespace {
// Coil frequencies the boards of each pen kind measure, from the middle of
// the kind's windows.
struct PENFREQ {
    // Frequencies go into the frames as they stand; a 0 means the kind has no value for that pen.
    int hover, down, side, eraser;
    int pen2Hover, pen2Down;
    int brushA, brushB, brushUp;
};
const PENFREQ kKind3 = {7460, 6800, 8240, 5900, 0, 0, 0, 0, 0};
const PENFREQ kKind17 = {12700, 11600, 14000, 10030, 6990, 6480, 11650, 6230, 12600};
const PENFREQ kKind41 = {24190, 22080, 26700, 19100, 13310, 12350, 22200, 11870, 24010};

// Firmware byte 37, which both boards of the pair carry, shares the table of kind 41. Any byte not
// named here falls back to kind 3, where second-pen and brush steps go out with frequency 0.
const PENFREQ& FreqOf(const BOARDDESC& d) {
    if (d.fwTypeByte == 17) return kKind17;
    if (d.fwTypeByte == 41 || d.fwTypeByte == 37) return kKind41;
    return kKind3;
}

// Low byte first: 12700 is 0x319C and is stored as 9C 31. Bits above the sixteenth are dropped,
// and both at and at + 1 must lie inside r.
void Put16(std::vector<uint8_t>& r, size_t at, int v) {
    r[at] = static_cast<uint8_t>(v & 0xFF);
    r[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// Closes a frame of n bytes: length byte, sum and the CE end mark.
void Close(std::vector<uint8_t>& r, size_t n) {
    // The length leaves out the report id and itself, so a 13-byte frame carries 0B. It has to be
    // set before the loop, because the sum starts at byte 1 and includes it.
    r[1] = static_cast<uint8_t>(n - 2);
    int sum = 0;
    // The loop stops before the last two bytes: for n = 13 it adds bytes 1 to 10, the sum goes to
    // byte 11 and the end mark to byte 12.
    for (size_t i = 1; i + 2 < n; ++i) sum += r[i];
    r[n - 2] = static_cast<uint8_t>(sum & 0xFF);
    r[n - 1] = 0xCE;
}

// The report has its full length from the start, so the bytes behind the end mark stay zero.
// reportLen must cover the longest frame closed in it, the 19 bytes of the brush; the families
// here use 32 or 64.
std::vector<uint8_t> Frame(const BOARDDESC& d, uint8_t type) {
    std::vector<uint8_t> r(static_cast<size_t>(d.reportLen), 0);
    r[0] = 0x80;
    r[3] = 0xFA;
    r[4] = type;
    return r;
}

std::vector<uint8_t> PenFrame(const BOARDDESC& d, uint8_t type, int x, int y, int f) {
    std::vector<uint8_t> r = Frame(d, type);
    Put16(r, 5, EmRawOf(d, x, false));
    Put16(r, 7, EmRawOf(d, y, true));
    Put16(r, 9, f);
    Close(r, 13);
    return r;
}

// Matches whole words, case included. An unknown word leaves *p as it was.
bool ParsePen(const std::string& w, EmPen* p) {
    static const struct {
        const char* name;
        EmPen pen;
    } kNames[] = {{"out", EmPen::Out},       {"hover", EmPen::Hover},         {"down", EmPen::Down},
                  {"side", EmPen::Side},     {"eraser", EmPen::Eraser},       {"pen2", EmPen::Pen2Hover},
                  {"pen2down", EmPen::Pen2Down}, {"brush", EmPen::Brush},     {"brushup", EmPen::BrushUp}};
    for (const auto& n : kNames)
        if (w == n.name) {
            *p = n.pen;
            return true;
        }
    return false;
}

// Both ends are included, so n steps give n + 1 points: 20000 to 40000 with n = 40 is 41 points,
// 500 apart. Equal ends hold the pen still for the same number of reports. n is a divisor and must
// not be 0.
void Line(std::vector<EMSTEP>& v, EmPen pen, int x0, int y0, int x1, int y1, int n, int pressure = 0) {
    for (int k = 0; k <= n; ++k) {
        EMSTEP s;
        s.pen = pen;
        s.x = x0 + (x1 - x0) * k / n;
        s.y = y0 + (y1 - y0) * k / n;
        s.pressure = pressure;
        s.delayMs = 10;
        v.push_back(s);
    }
}

// The step keeps its default pen, Out, for which EmStepReport returns nothing, so just the time
// passes.
void Pause(std::vector<EMSTEP>& v, int ms) {
    EMSTEP s;
    s.delayMs = ms;
    v.push_back(s);
}

// The board-side state of one simulated EM board: heart beats every second
// in a driver work mode, and the host's answers counted.
class CEmProtocol : public CBoardProtocol {
public:
    // Type codes are one above the board type, so 12 is type 11, the IR half of the pair.
    explicit CEmProtocol(const BOARDDESC& d) : m_nLen(d.reportLen), m_bIrBeat(d.typeCode == 12) {}
    bool OnReport(const uint8_t* q, int n, std::vector<std::vector<uint8_t>>&, bool&) override {
        // Byte 2 is not compared, so an answer counts whatever it holds there. Returning true
        // keeps the answer from the shared commands.
        if (n >= 6 && q[0] == 0x80 && q[1] == 0x04 && q[3] == 0x7A && q[4] == 0x52 && q[5] == 0xCE) {
            ++m_nReplies;
            return true;
        }
        // The mode is just noted here for OnPoll; the command itself is still passed on.
        if (n >= 3 && q[0] == 0x02 && q[1] == 0x04) m_nMode = q[2];
        return false;  // the shared commands answer the rest
    }
    // A next-beat time of 0 means no beat is planned. Leaving the driver mode or going silent
    // resets it, so the first beat afterwards comes a full second after the poll that finds the
    // board active again, not at once.
    void OnPoll(int64_t nowMs, int, std::vector<std::vector<uint8_t>>& vOut) override {
        if (!IsDriverWorkMode(m_nMode.load()) || m_bSilent.load()) {
            m_nNextBeat = 0;
            return;
        }
        if (m_nNextBeat == 0) m_nNextBeat = nowMs + 1000;
        if (nowMs < m_nNextBeat) return;
        // Counted from now and not from the planned time: after a late poll one beat goes out, and
        // the missed ones are not made up in a burst.
        m_nNextBeat = nowMs + 1000;
        vOut.push_back(m_bIrBeat ? IrMultHeartBeat() : EmHeartBeat(m_nLen));
        ++m_nBeats;
    }
    // Atomic because the Em functions below read the counters and set the silent flag while the
    // board may be polled on a server thread.
    std::atomic<int> m_nReplies{0};
    std::atomic<int> m_nBeats{0};
    std::atomic<bool> m_bSilent{false};

private:
    int m_nLen;
    bool m_bIrBeat;  // the pair's IR board beats as an IR frame: 02 03 00
    std::atomic<int> m_nMode{2};
    int64_t m_nNextBeat = 0;
};

// penKind lands in two places: among the hardware bytes, and in fwTypeByte, from which FreqOf
// picks the frequencies. type is the plain board type; code that looks at typeCode must compare
// with type + 1.
BOARDDESC EmBoard(const char* name, uint16_t vid, uint16_t pid, int type, int len, uint8_t penKind) {
    BOARDDESC b;
    b.family = name;
    b.vid = vid; b.pid = pid; b.iface = 1; b.nInterfaces = 2; b.reportLen = len;
    b.typeCode = static_cast<uint8_t>(type + 1);
    b.hwBytes[0] = 0x05; b.hwBytes[1] = penKind; b.hwBytes[2] = 0x00; b.hwBytes[3] = 0x01;
    b.handshakeId = 0x20130418;
    b.fwTypeByte = penKind;
    b.emSubType = 0x05;  // hardware code 5
    b.protocolByte = 0x01;
    b.wantedDriver[0] = 0x18; b.wantedDriver[1] = 0x07; b.wantedDriver[2] = 0x25;
    b.touchIntervalMs = 10;
    b.descriptor = EmDescriptor(len, type == 7 || type == 11);
    // Each call makes a new object, so boards built from copies of one description do not share
    // counters or beat times.
    b.protocol = [](const BOARDDESC& d) { return std::make_shared<CEmProtocol>(d); };
    return b;
}
}  // namespace

// At least six bytes, so that the copy fits even when a shorter report length is given. The beat
// has no sum byte and therefore does not go through Close.
std::vector<uint8_t> EmHeartBeat(int reportLen) {
    std::vector<uint8_t> r(static_cast<size_t>(reportLen > 6 ? reportLen : 6), 0);
    const uint8_t b[] = {0x80, 0x04, 0x00, 0xFA, 0x52, 0xCE};
    memcpy(r.data(), b, sizeof(b));
    return r;
}

int EmRawOf(const BOARDDESC&, int value, bool) { return IrHidRawOf(value); }

// The order of the tests decides which field of a step wins: raw bytes, then hostBound, then
// systemPen, then IR contacts, and the pen state last. The first three come before the pair's
// filter, so both boards of a pair send such steps. An empty result means that no report goes out.
std::vector<uint8_t> EmStepReport(const BOARDDESC& d, const EMSTEP& s) {
    if (!s.raw.empty()) return s.raw;
    if (s.hostBound) {
        std::vector<uint8_t> r = PenFrame(d, 0x11, s.x, s.y, FreqOf(d).down);
        r[3] = 0x7A;
        return r;
    }
    if (s.systemPen) {
        // report 07 of the system's pen collection: buttons, x, y, pressure
        std::vector<uint8_t> r(8, 0);
        r[0] = 0x07;
        r[1] = 0x21;  // tip switch, in range
        // Halving brings 0..65535 into the 0..32767 that the pen collection declares: 1000 is sent
        // as 500. The pressure of 512 lies within its declared 0..1023.
        Put16(r, 2, s.x / 2);
        Put16(r, 4, s.y / 2);
        Put16(r, 6, 512);
        return r;
    }
    // one script drives both boards of a pair: fingers to the IR board, pens to the EM board
    if (d.typeCode == 12 && s.irContacts.empty()) return {};
    if (d.typeCode == 13 && !s.irContacts.empty()) return {};
    if (!s.irContacts.empty()) {
        std::vector<IRMCONTACT> c;
        // Two numbers make one contact and the index of the pair is its id, so entries 2 and 3
        // become contact 1. An odd number at the end is ignored.
        for (size_t i = 0; i + 1 < s.irContacts.size(); i += 2)
            c.push_back({static_cast<int>(i / 2), s.irLift ? 0 : 1, s.irContacts[i], s.irContacts[i + 1]});
        return IrMultTouchReport(c);
    }
    const PENFREQ& f = FreqOf(d);
    switch (s.pen) {
    case EmPen::Out: return {};
    case EmPen::Hover: return PenFrame(d, 0x11, s.x, s.y, f.hover);
    case EmPen::Down:
        if (d.typeCode == 3) {  // board type 2: a point with its pressure
            std::vector<uint8_t> r = Frame(d, 0x13);
            Put16(r, 5, EmRawOf(d, s.x, false));
            Put16(r, 7, EmRawOf(d, s.y, true));
            r[9] = 0;
            r[10] = static_cast<uint8_t>(s.pressure);
            Close(r, 13);
            return r;
        }
        return PenFrame(d, 0x11, s.x, s.y, f.down);
    case EmPen::Side: return PenFrame(d, 0x11, s.x, s.y, f.side);
    case EmPen::Eraser: return PenFrame(d, 0x11, s.x, s.y, f.eraser);
    case EmPen::Pen2Hover: return PenFrame(d, 0x91, s.x, s.y, f.pen2Hover);
    case EmPen::Pen2Down: return PenFrame(d, 0x91, s.x, s.y, f.pen2Down);
    case EmPen::Brush:
    case EmPen::BrushUp: {
        // two coils 40 raw units apart
        std::vector<uint8_t> r = Frame(d, 0x33);
        const int xa = EmRawOf(d, s.x, false), ya = EmRawOf(d, s.y, true);
        Put16(r, 5, xa);
        Put16(r, 7, ya);
        // Brush and BrushUp differ just in the first coil's frequency; the second coil reports
        // brushB in both.
        Put16(r, 9, s.pen == EmPen::Brush ? f.brushA : f.brushUp);
        Put16(r, 11, xa + 40);
        Put16(r, 13, ya);
        Put16(r, 15, f.brushB);
        // The last value fills bytes 15 and 16, which puts the sum in byte 17 and the end mark in
        // byte 18.
        Close(r, 19);
        return r;
    }
    }
    return {};
}

// Built-in names are tried first; any other name is opened as a file. After a failure v can still
// hold the steps read before the bad line, so callers have to go by the return value.
int LoadEmScript(const std::string& name, std::vector<EMSTEP>& v) {
    v.clear();
    if (name == "idle") {
        // One silent step is needed, since an empty list counts as a failure at the end.
        Pause(v, 1000);
    } else if (name == "stroke") {
        Line(v, EmPen::Down, 20000, 30000, 40000, 30000, 40);
        Line(v, EmPen::Hover, 40000, 20000, 20000, 20000, 20);
        Line(v, EmPen::Side, 45000, 40000, 45000, 40000, 60);
        Line(v, EmPen::Hover, 45000, 40000, 45000, 40000, 10);
        Pause(v, 500);
    } else if (name == "pens") {
        const EmPen kinds[] = {EmPen::Hover, EmPen::Down,     EmPen::Side,  EmPen::Eraser,
                               EmPen::Pen2Hover, EmPen::Pen2Down, EmPen::Brush, EmPen::BrushUp};
        int x = 10000;
        // Each kind draws three points 1000 apart and starts 5000 after the one before: hover
        // covers 10000 to 12000, down 15000 to 17000, up to brushup at 45000 to 47000.
        for (EmPen p : kinds) {
            Line(v, p, x, 20000, x + 2000, 20000, 2);
            x += 5000;
            Pause(v, 150);
        }
        Pause(v, 1100);  // the brush hold ends
    } else if (name == "pressure") {
        Line(v, EmPen::Down, 20000, 30000, 26000, 30000, 6, 20);   // seven light points
        Line(v, EmPen::Down, 26000, 30000, 40000, 30000, 14, 200);  // then a firm stroke
        Pause(v, 500);
    } else if (name == "emir") {
        Line(v, EmPen::Down, 20000, 15000, 30000, 15000, 20);
        Pause(v, 200);
        for (int k = 0; k <= 20; ++k) {
            EMSTEP s;
            s.irContacts = {20000 + 500 * k, 40000};
            s.delayMs = 10;
            v.push_back(s);
        }
        // The lift repeats the last position, 20000 + 500 * 20 = 30000, so the contact ends where
        // it was last seen.
        EMSTEP lift;
        lift.irContacts = {30000, 40000};
        lift.irLift = true;
        lift.delayMs = 10;
        v.push_back(lift);
        EMSTEP sys;
        sys.systemPen = true;
        sys.x = 1000;
        sys.y = 1000;
        v.push_back(sys);
        Pause(v, 500);
    } else if (name == "faults") {
        Line(v, EmPen::Down, 20000, 30000, 20000, 30000, 1);
        // Placed far from its neighbours at 20000 and 21000, so a host that took this frame for a
        // pen point would show a clear jump.
        EMSTEP bad;
        bad.pen = EmPen::Down;
        bad.hostBound = true;
        bad.x = 60000;
        bad.y = 60000;
        bad.delayMs = 10;
        v.push_back(bad);
        Line(v, EmPen::Down, 21000, 30000, 21000, 30000, 1);
        Pause(v, 500);
    } else {
        std::ifstream in(name);
        if (!in) return -1;
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream ls(line);
            EMSTEP s;
            std::string state;
            if (!(ls >> s.x >> s.y >> state) || !ParsePen(state, &s.pen)) return -1;
            int a = 0, b = 0;
            // A single number after the state is the delay; with two, the first is the pressure.
            // "20000 30000 down 50 10" has pressure 50 and 10 ms, while "20000 30000 down 50"
            // waits 50 ms.
            if (ls >> a) {
                if (ls >> b) {
                    s.pressure = a;
                    s.delayMs = b;
                } else {
                    s.delayMs = a;
                }
            }
            // Pressure is limited to what its single byte in the frame can hold.
            if (s.x < 0 || s.x > 65535 || s.y < 0 || s.y > 65535 || s.delayMs < 0 || s.delayMs > 60000 ||
                s.pressure < 0 || s.pressure > 255)
                return -1;
            v.push_back(s);
            if (v.size() > 100000) return -1;
        }
    }
    // A file with nothing but comments or empty lines fails here.
    return v.empty() ? -1 : 0;
}

// Point k has x = k, so the stroke makes sense only together with this encoder. The steps are
// copied into shared storage: the encoder outlives vSteps, and copies of the description use the
// same list.
void EmInstall(BOARDDESC& desc, const std::vector<EMSTEP>& vSteps, std::vector<STROKEPOINT>& vStroke) {
    auto steps = std::make_shared<std::vector<EMSTEP>>(vSteps);
    vStroke.clear();
    for (size_t k = 0; k < vSteps.size(); ++k) vStroke.push_back({static_cast<int>(k), 1, 0, vSteps[k].delayMs});
    desc.touchEncoder = [steps](const BOARDDESC& d, const STROKEPOINT& p) -> std::vector<uint8_t> {
        // An x that is no step number, as in a stroke of real positions, sends nothing.
        if (p.x < 0 || static_cast<size_t>(p.x) >= steps->size()) return {};
        const EMSTEP& s = (*steps)[static_cast<size_t>(p.x)];
        return EmStepReport(d, s);
    };
}

// The cast fails for a board with another protocol, which gives the -1.
int EmReplies(CBoardSim& board) {
    auto* p = dynamic_cast<CEmProtocol*>(board.Protocol());
    return p ? p->m_nReplies.load() : -1;
}

int EmBeatsSent(CBoardSim& board) {
    auto* p = dynamic_cast<CEmProtocol*>(board.Protocol());
    return p ? p->m_nBeats.load() : -1;
}

void EmSetSilent(CBoardSim& board, bool bSilent) {
    if (auto* p = dynamic_cast<CEmProtocol*>(board.Protocol())) p->m_bSilent = bSilent;
}

// The report id takes one byte of the report, so 32-byte reports declare 31 data bytes and 64-byte
// reports 63.
std::vector<uint8_t> EmDescriptor(int reportLen, bool bWithIr) {
    const uint8_t count = static_cast<uint8_t>(reportLen - 1);
    static const uint8_t kHead[] = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08};
    std::vector<uint8_t> d(kHead, kHead + sizeof(kHead));
    if (bWithIr) {
        const uint8_t in[] = {0x85, 0x01, 0x95, count, 0x09, 0x01, 0x81, 0x02};
        d.insert(d.end(), in, in + sizeof(in));
    }
    // These ids get an input and an output item each, while report 01 above is input only.
    for (uint8_t id : {0x02, 0x03, 0x04, 0x80}) {
        const uint8_t r[] = {0x85, id, 0x95, count, 0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02};
        d.insert(d.end(), r, r + sizeof(r));
    }
    // Ends the vendor collection, so the pen becomes a second top-level collection beside it.
    d.push_back(0xC0);
    // the pen the system's own driver reads
    static const uint8_t kPen[] = {
        0x05, 0x0D, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x07,  // digitizer: pen, report 7
        0x09, 0x20, 0xA1, 0x00,                          // stylus, physical collection
        0x09, 0x42, 0x09, 0x44, 0x09, 0x45, 0x09, 0x32,  // tip switch, barrel switch, eraser, in range
        0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x04, 0x81, 0x02,
        0x95, 0x04, 0x81, 0x03,                          // padding
        0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x00, 0x26, 0xFF, 0x7F, 0x75, 0x10, 0x95, 0x02, 0x81, 0x02,
        0x05, 0x0D, 0x09, 0x30, 0x26, 0xFF, 0x03, 0x75, 0x10, 0x95, 0x01, 0x81, 0x02,  // tip pressure
        0xC0, 0xC0,
    };
    d.insert(d.end(), kPen, kPen + sizeof(kPen));
    return d;
}

// Has to name the same families as AddEmFamilies.
bool IsEmFamily(const std::string& f) {
    return f == "emhid" || f == "emhid64" || f == "emhid-ar" || f == "emirhid" || f == "emir-pair-ir" ||
           f == "emir-pair-em";
}

void AddEmFamilies(std::vector<BOARDDESC>& v) {
    std::vector<BOARDDESC> add;
    add.push_back(EmBoard("emhid", 0x1cbe, 0x0117, 1, 32, 3));
    add.push_back(EmBoard("emhid64", 0x4623, 0x0117, 10, 64, 17));
    add.push_back(EmBoard("emhid-ar", 0x1cbe, 0x0117, 2, 32, 3));
    add.push_back(EmBoard("emirhid", 0x2757, 0x0100, 7, 64, 41));
    add.push_back(EmBoard("emir-pair-ir", 0x4623, 0x011a, 11, 64, 37));
    add.push_back(EmBoard("emir-pair-em", 0x4623, 0x0117, 12, 64, 37));
    for (BOARDDESC& b : add) {
        if (b.family != "emir-pair-em") {
            b.flashImage = IrHidFlashBlocks(("SIM" + b.family).c_str(), 3);
            // the sub-type text: 278 = 0x116, the sub-type of hardware code 5
            std::vector<uint8_t>& sub = b.flashImage[0x21];
            // Twelve bytes are cleared and nine written without a terminator, so three zeros are
            // left to end the text.
            std::fill(sub.begin(), sub.begin() + 12, 0);
            memcpy(sub.data(), "278 EMSIM", 9);
        }
        std::vector<EMSTEP> steps;
        // The stroke is dropped and only the encoder stays in the description; whoever plays the
        // board must supply a stroke of step numbers.
        std::vector<STROKEPOINT> unused;
        LoadEmScript(b.family == "emirhid" ? "emir" : "stroke", steps);
        EmInstall(b, steps, unused);
        v.push_back(b);
    }
}

}  // namespace boardsim
