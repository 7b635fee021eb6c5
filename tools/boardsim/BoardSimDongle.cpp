/*
 * Plays a radio dongle with its paired boards on a pty, so that a host can probe it, list and bind
 * nodes, and receive touch from them. One thread does the serial work: it cuts the host's bytes
 * into 7E..CE frames, answers each known command from the node table, then sends whatever touch,
 * heart beat, signal report or test package is due. A board's start command or handshake picks the
 * one node that streams. The node table, stroke, faults and due times are shared with the caller
 * under one mutex, which is not recursive. Faults and strokes set before the start apply from the
 * first frame.
 */
#include "tools/boardsim/BoardSimDongle.h"

#include "tools/boardsim/BoardSimHid.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace boardsim {

namespace {
const uint8_t kEMLetters[5] = {'T', 'H', 'E', 'M', 'N'};  // the new EM handshake's letters
const int kBaud = 115200;
// Goes out in both the version answer and the handshake answer; the pen frequencies in SendTouch
// are chosen for this number, so the two change together.
const uint8_t kEMFirmware = 35;
const uint8_t kEMKind = 1, kEMCode = 3;
const uint8_t kEMVersion[3] = {0x21, 0x05, 0x06};

// Steady clock, so a change of the wall clock neither stalls nor bunches the reports; all due
// times in this engine are compared with it.
int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Splits a value into two bytes that both stay below 0x80, good for 0 to 16383. 16003 gives high
// 125 and low 3, as 125 * 128 + 3 = 16003.
uint8_t Lo7(int v) { return static_cast<uint8_t>(v & 0x7F); }
uint8_t Hi7(int v) { return static_cast<uint8_t>((v >> 7) & 0x7F); }

bool IsIR(DongleNodeKind k) { return k == DongleNodeKind::IR || k == DongleNodeKind::IR16; }

// A level pair (L1, L2) that puts an 8-byte packet's sub-unit position at
// xr + f: the light-level formula of the frame, solved for one level at 0.
void LevelsFor(double f, uint8_t* pL1, uint8_t* pL2) {
    // With f = 0.75 the pair is (128, 0), and SubUnit turns it back into r + 192/256 = r + 0.75.
    // The ends do not fit a byte: f = 0 asks for 256 and is cut to 255, which decodes to r + 1/512
    // instead of r.
    if (f >= 0.5) {
        *pL1 = static_cast<uint8_t>(std::min(255.0, std::round(512 * f - 256)));
        *pL2 = 0;
    } else {
        *pL1 = 0;
        *pL2 = static_cast<uint8_t>(std::min(255.0, std::round(256 - 512 * f)));
    }
}

// The sub-unit position the host computes from a level pair (the same formula).
double SubUnit(int r, uint8_t l1, uint8_t l2) {
    // v is half of what the two levels leave of 256, so the weights l1 + v and l2 + v add up to
    // 256 and the result stays between r and r + 1.
    const double v = (256.0 - l1 - l2) / 2;
    return (l1 + v) * (r + 1) / 256 + (l2 + v) * r / 256;
}

// A script point outside the screen sticks to its edge: -5 becomes 0 and 70000 becomes 65535. The
// conversions below rely on this range to stay within their units.
double Clamp(int v) { return std::min(std::max(v, 0), 65535); }
}  // namespace

// Takes "ir", "ir16" or "em", bound unless ":unbound" follows. Returns -1 for any other text or
// when 12 nodes exist already, and d is then unchanged because the node is appended last.
int AddDongleNode(DONGLEDESC& d, const std::string& spec) {
    std::string kind = spec;
    bool bound = true;
    const size_t colon = spec.find(':');
    if (colon != std::string::npos) {
        if (spec.substr(colon + 1) != "unbound") return -1;
        kind = spec.substr(0, colon);
        bound = false;
    }
    DONGLENODE n;
    if (kind == "ir") n.kind = DongleNodeKind::IR;
    else if (kind == "ir16") n.kind = DongleNodeKind::IR16;
    else if (kind == "em") n.kind = DongleNodeKind::EM;
    else return -1;
    if (d.nodes.size() >= 12) return -1;
    const uint8_t idx = static_cast<uint8_t>(d.nodes.size());
    // The last byte carries the node's index, so nodes added here differ in address; bind and
    // unbind find a node by these 8 bytes.
    const uint8_t a[8] = {0x00, 0x12, 0x4B, 0x00, 0x0A, 0x0B, 0x0C, static_cast<uint8_t>(0x40 + idx)};
    memcpy(n.addr, a, 8);
    n.type = n.kind == DongleNodeKind::EM ? 0x02 : 0x01;
    n.desc = "Board " + std::to_string(idx + 1);
    n.bound = bound;
    if (bound) {
        // One above the highest id in use, in whatever order the nodes stand: ids 1 and 3 give 4,
        // and the gap at 2 is not filled. The bind command in OnFrame numbers nodes the same way.
        uint8_t id = 1;
        for (const DONGLENODE& o : d.nodes)
            if (o.bound && o.innerId >= id) id = static_cast<uint8_t>(o.innerId + 1);
        n.innerId = id;
    }
    d.nodes.push_back(n);
    return 0;
}

// The pointer refers to a static description that lives as long as the program and holds no nodes;
// a caller copies it before adding any. Null for an unknown name.
const DONGLEDESC* FindDongleFamily(const std::string& name) {
    static const DONGLEDESC kNew = [] {
        DONGLEDESC d;
        d.family = "dongle";
        return d;
    }();
    static const DONGLEDESC kOld = [] {
        DONGLEDESC d;
        d.family = "dongle-old";
        d.oldModule = true;
        return d;
    }();
    if (name == "dongle") return &kNew;
    if (name == "dongle-old") return &kOld;
    return nullptr;
}

std::vector<std::string> DongleFamilyNames() { return {"dongle", "dongle-old"}; }

// Reads KIND[:AFTER[:COUNT]]: "level8:3:2" lets three chances pass, then strikes twice. Without
// COUNT the value is -1, no limit, and a COUNT of 0 never strikes. Returns -1 for an unknown kind,
// more than three parts or a negative AFTER.
int ParseDongleFault(const std::string& text, DONGLEFAULT& out) {
    static const std::pair<const char*, DongleFault> kinds[] = {
        {"noprobe", DongleFault::NoProbe},   {"traffic", DongleFault::Traffic},   {"longlist", DongleFault::LongList},
        {"dupnode", DongleFault::DupNode},   {"sixbound", DongleFault::SixBound}, {"bindzero", DongleFault::BindZero},
        {"level8", DongleFault::Level8},     {"hangup", DongleFault::HangUp}};
    std::vector<std::string> parts;
    size_t pos = 0;
    // The test is <= so that text ending in a colon still yields its empty last part, which atoi
    // reads as 0. Empty text gives one empty part, and that matches no kind.
    while (pos <= text.size()) {
        const size_t c = text.find(':', pos);
        parts.push_back(text.substr(pos, c == std::string::npos ? std::string::npos : c - pos));
        if (c == std::string::npos) break;
        pos = c + 1;
    }
    if (parts.empty() || parts.size() > 3) return -1;
    bool found = false;
    for (const auto& k : kinds)
        if (parts[0] == k.first) {
            out.kind = k.second;
            found = true;
        }
    if (!found) return -1;
    out.after = parts.size() > 1 ? atoi(parts[1].c_str()) : 0;
    out.count = parts.size() > 2 ? atoi(parts[2].c_str()) : -1;
    return out.after < 0 ? -1 : 0;
}

// Gives the position that the frames of SendTouch carry for a stroke point, in the node's own
// units: 0 to 32767 for EM, 1 to 16000 for IR16, 0 to about 511 with a fraction for IR. Either
// output pointer may be null.
void DongleNodeUnits(DongleNodeKind kind, const STROKEPOINT& pt, double* pX, double* pY) {
    const double px = Clamp(pt.x), py = Clamp(pt.y);
    double x = 0, y = 0;
    if (kind == DongleNodeKind::EM) {
        x = static_cast<int>(px * 32767 / 65535);
        y = static_cast<int>(py * 32767 / 65535);
    } else if (kind == DongleNodeKind::IR16) {
        // Starts at 1, so the x - 1 and y - 1 that IRPacket sends cannot go below zero. 32768
        // gives 1 + 7999 = 8000.
        x = 1 + static_cast<int>(px * 15999 / 65535);
        y = 1 + static_cast<int>(py * 15999 / 65535);
    } else {
        // The fraction passes through the rounded light levels and back, so the result is what the
        // packet can express and not the exact input. 32768 gives 255.5039, unit 255 with levels
        // (2, 0), which decode to 255 + 129/256.
        const double tx = px * 511 / 65535, ty = py * 511 / 65535;
        const int rx = static_cast<int>(tx), ry = static_cast<int>(ty);
        uint8_t a = 0, b = 0;
        LevelsFor(tx - rx, &a, &b);
        x = SubUnit(rx, a, b);
        LevelsFor(ty - ry, &a, &b);
        y = SubUnit(ry, a, b);
    }
    if (pX) *pX = x;
    if (pY) *pY = y;
}

// ---------------------------------------------------------------- engine

CDongleSim::CDongleSim(const DONGLEDESC& desc) : m_stDesc(desc) {}

// The thread uses this object's members, so it has to be joined before they are destroyed.
CDongleSim::~CDongleSim() { Stop(); }

int CDongleSim::Start() {
    // A second call while running changes nothing. The run flag is set before the thread exists
    // because Loop tests it first and would otherwise end at once.
    if (m_bRun) return 0;
    if (Plat_OpenPty(&m_stPty) != 0) return -1;
    m_bRun = true;
    m_cThread = std::thread([this] { Loop(); });
    return 0;
}

// The order matters: clear the flag, wait for the thread, then close the pty the thread was using.
// It joins the thread, so it cannot be called from the thread itself; a hang-up clears the flag
// instead.
void CDongleSim::Stop() {
    m_bRun = false;
    if (m_cThread.joinable()) m_cThread.join();
    Plat_ClosePty(&m_stPty);
}

// Starts again from the first point, even in the middle of a stroke. An empty stroke ends the
// touches, and Loop then lets the heart beats through.
void CDongleSim::SetStroke(const std::vector<STROKEPOINT>& points, bool bLoop) {
    std::lock_guard<std::mutex> g(m_lock);
    m_vStroke = points;
    m_nStrokePos = 0;
    m_bLoop = bLoop;
    m_bStrokeDone = false;
}

void CDongleSim::AddFault(const DONGLEFAULT& f) {
    std::lock_guard<std::mutex> g(m_lock);
    // The two vectors run in parallel: entry i of m_vFaultSeen counts the chances fault i has let
    // pass.
    m_vFaults.push_back(f);
    m_vFaultSeen.push_back(0);
}

void CDongleSim::SetSignalLevels(const std::vector<int>& levels) {
    std::lock_guard<std::mutex> g(m_lock);
    m_stDesc.signalLevels = levels;
    m_nSignalPos = 0;
}

// Returns a copy, since bind and unbind change the nodes on the engine's thread.
DONGLEDESC CDongleSim::Desc() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_stDesc;
}

// Holds the raw bytes as read since the last clear, including those at a wrong line speed and
// those that formed no frame.
std::vector<uint8_t> CDongleSim::HostBytes() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_vHost;
}

void CDongleSim::ClearHostBytes() {
    std::lock_guard<std::mutex> g(m_lock);
    m_vHost.clear();
}

// The ids as the host addressed them, with 0xFF for all boards; a stop is listed even if no bound
// node matched it.
std::vector<int> CDongleSim::IRStopIds() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_vStopIds;
}

int CDongleSim::PendingToHost() const { return Plat_PtyPendingToSlave(m_stPty); }

int CDongleSim::SendRaw(const std::vector<uint8_t>& b) {
    // SendNodeList comes here with nothing when no node passes its filter; nothing is written
    // then.
    if (b.empty()) return 0;
    return Plat_PtyWrite(m_stPty, b.data(), static_cast<int>(b.size()));
}

// Called with m_lock held.
bool CDongleSim::TakeFault(DongleFault kind) {
    // Each call is one chance for the fault to strike. With after = 2 the first two calls count up
    // and return false and the third strikes. A used-up entry is passed over, so a later one of
    // the same kind can take its turn.
    for (size_t i = 0; i < m_vFaults.size(); ++i) {
        DONGLEFAULT& f = m_vFaults[i];
        if (f.kind != kind || f.count == 0) continue;
        if (m_vFaultSeen[i]++ < f.after) continue;
        if (f.count > 0) --f.count;
        return true;
    }
    return false;
}

std::vector<uint8_t> CDongleSim::WrapIR(uint8_t id, const std::vector<uint8_t>& pkt) {
    // The length byte counts everything behind itself: id, FB, packet and CE. A 16-byte packet
    // gives 0x13 = 19, and the frame has 21 bytes.
    std::vector<uint8_t> f = {0x7E, static_cast<uint8_t>(pkt.size() + 3), id, 0xFB};
    f.insert(f.end(), pkt.begin(), pkt.end());
    f.push_back(0xCE);
    return f;
}

// Builds a board's own packet, still to be wrapped by WrapIR. bKeys comes first and needs no
// point; otherwise a null point or one that is not down gives the pen-up packet, which carries no
// position.
std::vector<uint8_t> CDongleSim::IRPacket(DongleNodeKind kind, const STROKEPOINT* pPt, bool bKeys) {
    std::vector<uint8_t> p;
    if (kind == DongleNodeKind::IR16) {
        p.assign(16, 0);
        p[0] = 0xFF;
        const uint8_t k = bKeys ? 0x9F : (pPt && pPt->down) ? 0x7F : 0x80;
        p[1] = k;
        if (k == 0x7F) {
            double dx = 0, dy = 0;
            DongleNodeUnits(kind, *pPt, &dx, &dy);
            const int x = static_cast<int>(dx), y = static_cast<int>(dy);
            // weights 3 on B, 1 on A: (3 (x - 1) + (x + 3)) / 4 = x
            p[2] = 3;
            // Traced for x = 8000: 8003 is sent as 62, 67 with weight 3 in the byte before it and
            // 7999 as 62, 63 with weight 1; each weight applies to the other value, so (3 * 7999 +
            // 8003) / 4 = 8000. The largest value, 16003, still fits 14 bits.
            p[3] = Hi7(x + 3);
            p[4] = Lo7(x + 3);
            p[5] = 1;
            p[6] = Hi7(x - 1);
            p[7] = Lo7(x - 1);
            p[8] = 3;
            p[9] = Hi7(y + 3);
            p[10] = Lo7(y + 3);
            p[11] = 1;
            p[12] = Hi7(y - 1);
            p[13] = Lo7(y - 1);
        }
        // The low byte of the sum over the first 14 bytes, so it has to be formed after the
        // position is filled in. Byte 15 stays 0.
        unsigned sum = 0;
        for (int i = 0; i < 14; ++i) sum += p[static_cast<size_t>(i)];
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
        // Lo7 keeps the position bytes of a touch below 0x80, so this mark cannot be taken for a
        // coordinate.
        p[2] = p[5] = 0x80;
        return p;
    }
    // mode 5: both axes from the light levels, to a 256th of a unit
    const double tx = Clamp(pPt->x) * 511 / 65535, ty = Clamp(pPt->y) * 511 / 65535;
    const int rx = static_cast<int>(tx), ry = static_cast<int>(ty);
    // Each axis has 9 bits: the low 7 go in their own byte, the top 2 here, x in bits 2 and 3, y
    // in bits 0 and 1. Units 300 and 130 give 0x50 | 2 << 2 | 1 = 0x59 with low bytes 44 and 2.
    p[1] = static_cast<uint8_t>(0x50 | ((rx >> 7) & 3) << 2 | ((ry >> 7) & 3));
    p[2] = Lo7(rx);
    LevelsFor(tx - rx, &p[3], &p[4]);
    p[5] = Lo7(ry);
    LevelsFor(ty - ry, &p[6], &p[7]);
    return p;
}

// Each pass reads what the host sent, handles the complete frames, then sends at most one each of
// touch, heart beat, signal report and test package. Answers thus go out before timed reports of
// the same pass.
void CDongleSim::Loop() {
    std::vector<uint8_t> in;
    uint8_t buf[512];
    while (m_bRun) {
        const int r = Plat_PtyRead(m_stPty, buf, sizeof(buf), 2);
        const int64_t now = NowMs();
        // Asked anew in each pass, as the host may change the speed while the port is open.
        const bool bSpeed = Plat_PtyLineSpeed(m_stPty) == kBaud;
        if (r > 0) {
            {
                std::lock_guard<std::mutex> g(m_lock);
                m_vHost.insert(m_vHost.end(), buf, buf + r);
            }
            if (bSpeed) in.insert(in.end(), buf, buf + r);
            else in.clear();  // at another speed the dongle hears only noise
            for (;;) {
                auto lead = std::find(in.begin(), in.end(), 0x7E);
                in.erase(in.begin(), lead);
                if (in.size() < 2) break;
                // The length byte counts the bytes behind itself: 7E 03 00 01 CE has 3 + 2 = 5.
                const size_t n = static_cast<size_t>(in[1]) + 2;
                // Below 5 there is no room for id, command and tail. OnFrame reads f[3] and f[4]
                // without a check of its own and depends on this limit.
                if (n < 5) {
                    in.erase(in.begin());
                    continue;
                }
                // The rest of the frame is still on its way; the bytes stay in the buffer for the
                // next pass.
                if (in.size() < n) break;
                // Only the lead byte is dropped, not n bytes, because a true frame may begin
                // inside the false one.
                if (in[n - 1] != 0xCE) {
                    in.erase(in.begin());
                    continue;
                }
                const std::vector<uint8_t> f(in.begin(), in.begin() + static_cast<long>(n));
                in.erase(in.begin(), in.begin() + static_cast<long>(n));
                {
                    // Starts the quiet span before the frame is handled, for unknown commands too.
                    std::lock_guard<std::mutex> g(m_lock);
                    m_nLastCmdMs = now;
                }
                OnFrame(f);
                if (!m_bRun) break;
            }
        }
        if (!m_bRun || !bSpeed) continue;
        // Read once, so touch and heart beat of this pass belong to the same node. The index stays
        // valid because nodes are never removed while the engine runs; unbinding only clears their
        // flag.
        const int node = m_nStreaming.load();
        bool bTouch = false, bHB = false, bSignal = false;
        STROKEPOINT pt{};
        {
            std::lock_guard<std::mutex> g(m_lock);
            // Holds back touches and heart beats only; signal reports and test packages are
            // themselves what the host asked for.
            const bool quiet = now - m_nLastCmdMs > 300;  // nothing comes between a question and its answer
            if (node >= 0) {
                const bool bStroke = m_nStrokePos < m_vStroke.size();
                if (bStroke && quiet && now >= m_nNextTouchMs) {
                    pt = m_vStroke[m_nStrokePos];
                    const int delay = pt.delayMs > 0 ? pt.delayMs : m_stDesc.touchIntervalMs;
                    // A looping stroke wraps here and never runs out, so no heart beat is sent
                    // while it plays. One that does not loop sets the done flag when its last
                    // point is taken.
                    if (++m_nStrokePos >= m_vStroke.size()) {
                        if (m_bLoop) m_nStrokePos = 0;
                        else m_bStrokeDone = true;
                    }
                    m_nNextTouchMs = now + delay;
                    bTouch = true;
                }
                // bStroke was read before the position moved on, so the pass that takes the last
                // point sends no heart beat.
                if (quiet && now >= m_nNextHBMs && !bStroke) {
                    m_nNextHBMs = now + m_stDesc.heartBeatMs;
                    bHB = true;
                }
            }
            if (m_bSignal && now >= m_nNextSignalMs) {
                m_nNextSignalMs = now + m_stDesc.signalIntervalMs;
                bSignal = true;
            }
        }
        // Sent after the lock is released, since these methods take m_lock themselves and would
        // deadlock under it. The run flag is tested again behind SendTouch because a hang-up may
        // have cleared it.
        if (bTouch) SendTouch(static_cast<size_t>(node), pt);
        if (bHB && m_bRun) SendHeartBeat(static_cast<size_t>(node));
        if (bSignal && m_bRun) SendSignal();
        if (m_bRun) SendPkt(now);
    }
    // After a hang-up the thread closes the pty itself, so the host loses the line without waiting
    // for Stop.
    if (m_bGone) Plat_ClosePty(&m_stPty);
}

// Takes one complete frame: f[2] is the node id, f[3] the command, and n includes the lead and the
// tail. Branches with a single answer fill it and leave through the SendRaw at the end; the others
// return, having sent their own or having nothing to say. Commands are matched by length too, and
// an unknown one gets no answer.
void CDongleSim::OnFrame(const std::vector<uint8_t>& f) {
    const size_t n = f.size();
    const uint8_t cmd = f[3];
    std::vector<uint8_t> answer;
    if (n == 5 && cmd == 0x01) {  // probe, new module
        std::lock_guard<std::mutex> g(m_lock);
        // For the wrong module type the fault is not asked, so such a probe does not use up one of
        // its chances.
        if (m_stDesc.oldModule || TakeFault(DongleFault::NoProbe)) return;
        ++m_nProbes;
        answer = {0x7E, 0x0B, 0x00, 0x02};
        answer.insert(answer.end(), m_stDesc.addr, m_stDesc.addr + 8);
        answer.push_back(0xCE);
    } else if (n == 6 && cmd == 0x00 && f[2] == 0x00 && f[4] == 0x00) {  // probe, old module
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_stDesc.oldModule || TakeFault(DongleFault::NoProbe)) return;
        ++m_nProbes;
        // The old module's probe answer has the length and command byte of its node records, 0x2A
        // + 2 = 44 bytes, here with the dongle's own address at byte 4.
        answer.assign(44, 0);
        answer[0] = 0x7E;
        answer[1] = 0x2A;
        answer[3] = 0x06;
        memcpy(&answer[4], m_stDesc.addr, 8);
        answer[43] = 0xCE;
    } else if (n == 6 && cmd == 0x00 && f[4] == 0x01) {  // list, old module
        if (!m_stDesc.oldModule) return;
        SendNodeList(0);
        return;
    } else if (n == 6 && cmd == 0x03) {  // list, new module
        if (m_stDesc.oldModule) return;
        SendNodeList(f[4]);
        return;
    } else if (n == 30 && cmd == 0x05) {  // bind
        // The frame holds the address in bytes 4 to 11, the name in 12 to 27 and the type in 28.
        // An unknown address changes nothing and is answered with status 0.
        std::lock_guard<std::mutex> g(m_lock);
        ++m_nBinds;
        uint8_t status = 0;
        for (DONGLENODE& node : m_stDesc.nodes) {
            if (memcmp(node.addr, &f[4], 8) != 0) continue;
            // A node that is bound already keeps its id; just its name and type are replaced.
            if (!node.bound) {
                uint8_t id = 1;
                for (const DONGLENODE& o : m_stDesc.nodes)
                    if (o.bound && o.innerId >= id) id = static_cast<uint8_t>(o.innerId + 1);
                node.innerId = id;
            }
            node.bound = true;
            // A name of the full 16 bytes has no terminating zero, hence the bounded length.
            node.desc.assign(reinterpret_cast<const char*>(&f[12]), strnlen(reinterpret_cast<const char*>(&f[12]), 16));
            node.type = f[28];
            status = 1;
        }
        // Asked after the table was changed: the node is bound, yet the host is told 0.
        if (TakeFault(DongleFault::BindZero)) status = 0;
        answer = {0x7E, 0x0C, 0x00, 0x08};
        answer.insert(answer.end(), f.begin() + 4, f.begin() + 12);
        answer.push_back(status);
        answer.push_back(0xCE);
    } else if (n == 14 && cmd == 0x07) {  // unbind
        std::lock_guard<std::mutex> g(m_lock);
        ++m_nUnbinds;
        uint8_t status = 0;
        for (DONGLENODE& node : m_stDesc.nodes) {
            // Address and current id must both match; otherwise the node stays bound and the
            // status is 0.
            if (memcmp(node.addr, &f[4], 8) != 0 || !node.bound || node.innerId != f[12]) continue;
            node.bound = false;
            node.innerId = 0;
            status = 1;
        }
        answer = {0x7E, 0x0C, 0x00, 0x0A};
        answer.insert(answer.end(), f.begin() + 4, f.begin() + 12);
        answer.push_back(status);
        answer.push_back(0xCE);
    } else if (n == 5 && cmd == 0x23) {  // signal detection on
        std::lock_guard<std::mutex> g(m_lock);
        m_bSignal = true;
        // Makes the first report due in the same pass of Loop.
        m_nNextSignalMs = 0;
        return;
    } else if (n == 5 && cmd == 0x24) {  // signal detection off
        m_bSignal = false;
        ++m_nSignalStops;
        answer = {0x7E, 0x03, 0x00, 0xF4, 0xCE};
    } else if (n == 6 && cmd == 0x21) {  // packet test: n numbered packages
        std::lock_guard<std::mutex> g(m_lock);
        // The count the host asked for goes into each package, even when the prepared sequence has
        // another length. Without a sequence, a request for 3 sends numbers 0, 1 and 2. A new
        // request replaces packages still waiting.
        m_nPktCount = f[4];
        m_nPktCountAsked = f[4];
        ++m_nPktRequests;
        m_vPktPending = m_stDesc.pktSeq;
        if (m_vPktPending.empty())
            for (int i = 0; i < f[4]; ++i) m_vPktPending.push_back(i);
        m_nPktPos = 0;
        m_nNextPktMs = 0;
        return;
    } else if (cmd == 0x7B && n >= 6) {  // a wrapped IR command
        // The board's command without the dongle's wrapping of four bytes in front and CE behind;
        // n >= 6 means at least one byte is left.
        const std::vector<uint8_t> c(f.begin() + 4, f.end() - 1);
        std::vector<size_t> targets;
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (c.size() == 1 && c[0] == 0x15) m_vStopIds.push_back(f[2]);
            // Targets are collected under the lock and served after it, because OnIRCommand locks
            // again. Id 0xFF reaches all bound IR boards.
            for (size_t i = 0; i < m_stDesc.nodes.size(); ++i) {
                const DONGLENODE& node = m_stDesc.nodes[i];
                if (node.bound && IsIR(node.kind) && (f[2] == 0xFF || f[2] == node.innerId)) targets.push_back(i);
            }
        }
        for (size_t i : targets) OnIRCommand(i, c);
        return;
    } else if (cmd == 0x7A) {  // an EM command: the bound EM nodes hear it
        std::vector<size_t> targets;
        {
            std::lock_guard<std::mutex> g(m_lock);
            for (size_t i = 0; i < m_stDesc.nodes.size(); ++i) {
                const DONGLENODE& node = m_stDesc.nodes[i];
                // For EM commands the id that reaches all nodes is 0, not 0xFF as for the IR
                // boards.
                if (node.bound && node.kind == DongleNodeKind::EM && (f[2] == 0 || f[2] == node.innerId))
                    targets.push_back(i);
            }
        }
        for (size_t i : targets) OnEMCommand(i, f);
        return;
    } else {
        return;
    }
    SendRaw(answer);
}

// Works on a copy of the node, so the lock is not held while the answer is written. Commands it
// does not know stay unanswered.
void CDongleSim::OnIRCommand(size_t node, const std::vector<uint8_t>& c) {
    DONGLENODE d;
    {
        std::lock_guard<std::mutex> g(m_lock);
        d = m_stDesc.nodes[node];
    }
    std::vector<uint8_t> a;
    if (c.size() == 1 && c[0] == 0x15) {  // Stop
        a = {0xFF, 0x15, 0x20};
        // Ends the stream only if this very node is streaming; a stop for another board leaves it
        // running.
        int expected = static_cast<int>(node);
        m_nStreaming.compare_exchange_strong(expected, -1);
    } else if (c.size() == 4 && c[0] == 0xFF && c[1] == 0x17) {  // GetVer
        const char* v = d.kind == DongleNodeKind::IR16 ? "4210" : "3001";
        a = {0xFF, 0x17, static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2]),
             static_cast<uint8_t>(v[3])};
    } else if (c.size() == 1 && c[0] == 0x10) {  // Detect
        a = {0xFF, 0x10, 0x20, 0x00, 120, 0x00, 80};
    } else if (c.size() == 4 && c[0] == 0xFF && c[1] == 0x16) {  // Start
        a = {0xFF, 0x16, 0x20};
        // One node streams at a time, so this takes over from any other. After a start sent to all
        // boards, the last bound IR node in the table streams.
        m_nStreaming = static_cast<int>(node);
    } else {
        return;
    }
    a.resize(16, 0);  // answers at 115200 are 16 bytes
    SendRaw(WrapIR(d.innerId, a));
}

// Answers version queries and the handshake, and counts the heart-beat replies. The handshake is
// also what makes an EM node stream.
void CDongleSim::OnEMCommand(size_t node, const std::vector<uint8_t>& f) {
    uint8_t id;
    {
        std::lock_guard<std::mutex> g(m_lock);
        id = m_stDesc.nodes[node].innerId;
    }
    const size_t n = f.size();
    const uint8_t type = f[4];
    ++m_nEMCommands;
    if (type == 0x52 && n == 6) {
        ++m_nHBReplies;
    } else if (type == 0xFF && n == 9 && f[5] == 0x03 && f[7] == 0x0A && (f[6] == 0x03 || f[6] == 0x02)) {
        if (f[6] == 0x03) SendRaw({0x7E, 0x09, id, 0xFA, 0xFF, 0x03, 0x03, kEMVersion[0], kEMFirmware, 0x0C, 0xCE});
        else SendRaw({0x7E, 0x09, id, 0xFA, 0xFF, 0x03, 0x02, kEMVersion[1], kEMVersion[2], 0x0C, 0xCE});
    } else if (type == 0x10 && n == 12) {
        const uint8_t c = f[5];
        // The letters arrive XORed with f[5]: with 0x10 there, T (0x54) comes as 0x44. One wrong
        // letter and there is neither an answer nor a stream.
        for (int i = 0; i < 5; ++i)
            if (static_cast<uint8_t>(f[6 + static_cast<size_t>(i)] ^ c) != kEMLetters[i]) return;
        std::vector<uint8_t> a = {0x7E, 0x0B, id, 0xFA, 0x10};
        const uint8_t vals[6] = {kEMKind, kEMFirmware, kEMCode, kEMVersion[1], kEMVersion[2], 0x00};
        unsigned sum = 0;
        // The answer is masked with the host's byte, and the sum is taken over the masked values.
        // With c = 0 they add up to 1 + 35 + 3 + 5 + 6 + 0 = 50, sent as 0x32.
        for (uint8_t v : vals) {
            a.push_back(static_cast<uint8_t>(v ^ c));
            sum += a.back();
        }
        a.push_back(static_cast<uint8_t>(sum));
        a.push_back(0xCE);
        SendRaw(a);
        m_nStreaming = static_cast<int>(node);
    }
}

// Collects all records into one write. mode applies to the new module only: 1 lists bound nodes, 2
// unbound ones, any other value all.
void CDongleSim::SendNodeList(int mode) {
    std::vector<uint8_t> out;
    {
        std::lock_guard<std::mutex> g(m_lock);
        ++m_nLists;
        // The faults add their nodes to this copy, so the dongle's real table stays as it is and
        // the next list is normal again once the fault is spent.
        std::vector<DONGLENODE> nodes = m_stDesc.nodes;
        if (TakeFault(DongleFault::SixBound)) {
            // more bound nodes than a dongle serves
            while (std::count_if(nodes.begin(), nodes.end(), [](const DONGLENODE& x) { return x.bound; }) < 6) {
                DONGLENODE x;
                x.bound = true;
                x.innerId = static_cast<uint8_t>(20 + nodes.size());
                const uint8_t a[8] = {0x00, 0x12, 0x4B, 0x00, 0x0E, 0x0E, 0x0E, static_cast<uint8_t>(nodes.size())};
                memcpy(x.addr, a, 8);
                x.desc = "Extra " + std::to_string(nodes.size());
                nodes.push_back(x);
            }
        }
        if (TakeFault(DongleFault::LongList)) {
            // 70 unbound nodes with k in the address, so each is different; at 32 or 44 bytes each
            // they make a list of over 2000 bytes.
            for (int k = 0; k < 70; ++k) {
                DONGLENODE x;
                x.bound = false;
                const uint8_t a[8] = {0x00, 0x12, 0x4B, 0x00, 0x0F, 0x0F, static_cast<uint8_t>(k), 0x99};
                memcpy(x.addr, a, 8);
                x.desc = "Far " + std::to_string(k);
                nodes.push_back(x);
            }
        }
        const bool dup = TakeFault(DongleFault::DupNode);
        const bool traffic = TakeFault(DongleFault::Traffic);
        // The copy goes to the end, so the host meets the same address again after the other
        // nodes.
        if (dup && !nodes.empty()) nodes.push_back(nodes.front());
        bool first = true;
        for (const DONGLENODE& node : nodes) {
            if (!m_stDesc.oldModule && ((mode == 1 && !node.bound) || (mode == 2 && node.bound))) continue;
            std::vector<uint8_t> r;
            if (m_stDesc.oldModule) {
                // Old record: id in byte 2, node address from 4, the dongle's address from 12 and
                // the flag in 21 only for a bound node. The name is cut to 16 bytes and ends
                // before the tail at 43.
                r.assign(44, 0);
                r[0] = 0x7E;
                r[1] = 0x2A;
                r[2] = node.bound ? node.innerId : 0;
                r[3] = 0x06;
                memcpy(&r[4], node.addr, 8);
                if (node.bound) memcpy(&r[12], m_stDesc.addr, 8);
                r[20] = node.type;
                r[21] = node.bound ? 1 : 0;
                memcpy(&r[24], node.desc.data(), std::min<size_t>(16, node.desc.size()));
                r[43] = 0xCE;
            } else {
                // New record of 0x1E + 2 = 32 bytes: address from byte 5, id in 13, name in 14 to
                // 29, type in 30. There is no bound flag; an unbound node shows as id 0.
                r.assign(32, 0);
                r[0] = 0x7E;
                r[1] = 0x1E;
                r[3] = 0x06;
                memcpy(&r[5], node.addr, 8);
                r[13] = node.bound ? node.innerId : 0;
                memcpy(&r[14], node.desc.data(), std::min<size_t>(16, node.desc.size()));
                r[30] = node.type;
                r[31] = 0xCE;
            }
            out.insert(out.end(), r.begin(), r.end());
            if (traffic && first) {
                // a board's wrapped point packet and an acknowledgement between two reports
                std::vector<uint8_t> pkt(16, 0);
                pkt[0] = 0xFF;
                pkt[1] = 0x80;
                const std::vector<uint8_t> w = WrapIR(1, pkt);
                out.insert(out.end(), w.begin(), w.end());
                const uint8_t ack[6] = {0x7E, 0x04, 0x01, 0xFA, 0x52, 0xCE};
                out.insert(out.end(), ack, ack + 6);
            }
            first = false;
        }
    }
    SendRaw(out);
}

// Sends one stroke point as a frame of the node's kind. The hang-up fault counts these calls, so
// its AFTER is the number of whole touch frames sent before the line breaks.
void CDongleSim::SendTouch(size_t node, const STROKEPOINT& pt) {
    DONGLENODE d;
    bool hang = false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        d = m_stDesc.nodes[node];
        hang = TakeFault(DongleFault::HangUp);
    }
    std::vector<uint8_t> f;
    if (d.kind == DongleNodeKind::EM) {
        double dx = 0, dy = 0;
        DongleNodeUnits(d.kind, pt, &dx, &dy);
        const int x = static_cast<int>(dx), y = static_cast<int>(dy);
        const int freq = pt.down ? 22078 : 24190;  // inside the PENDOWN / PENUP windows of firmware 35
        // Position and frequency go low byte first. The 0x0A behind the lead counts id, FA, type,
        // three 16-bit values and CE.
        f = {0x7E, 0x0A, d.innerId, 0xFA, 0x11, static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8),
             static_cast<uint8_t>(y), static_cast<uint8_t>(y >> 8), static_cast<uint8_t>(freq),
             static_cast<uint8_t>(freq >> 8), 0xCE};
    } else {
        f = WrapIR(d.innerId, IRPacket(d.kind, &pt, false));
    }
    if (hang) {
        // Cuts the frame in the middle, a 12-byte EM frame after 6, and waits a little before the
        // line goes. m_bGone is set before m_bRun is cleared, as Loop reads it on leaving to
        // decide whether to close the pty. The torn frame is not counted.
        f.resize(f.size() / 2);
        SendRaw(f);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_bGone = true;
        m_bRun = false;
        return;
    }
    SendRaw(f);
    m_nLastTouchMs = NowMs();
    ++m_nTouchFrames;
}

void CDongleSim::SendHeartBeat(size_t node) {
    DONGLENODE d;
    {
        std::lock_guard<std::mutex> g(m_lock);
        d = m_stDesc.nodes[node];
    }
    // The host answers the EM beat with a 0x52 command, which OnEMCommand counts; an IR board
    // sends its keys packet instead.
    if (d.kind == DongleNodeKind::EM) SendRaw({0x7E, 0x04, d.innerId, 0xFA, 0x52, 0xCE});
    else SendRaw(WrapIR(d.innerId, IRPacket(d.kind, nullptr, true)));
}

void CDongleSim::SendSignal() {
    std::vector<uint8_t> r = {0x7E, 0x14, 0x00, 0xFC};
    {
        std::lock_guard<std::mutex> g(m_lock);
        const std::vector<int>& lv = m_stDesc.signalLevels;
        // Walks round the list: levels 10, 20 give 10, 20, 10 and so on, and an empty list gives
        // 26. The position moves on even when the fault then replaces the level.
        int level = lv.empty() ? 26 : lv[m_nSignalPos++ % lv.size()];
        if (TakeFault(DongleFault::Level8)) level = 8;
        r.push_back(static_cast<uint8_t>(level));
    }
    for (int k = 0; k < 16; ++k) r.push_back(static_cast<uint8_t>(40 + 10 * k));  // channel k: 255 - value
    r.push_back(0xCE);
    SendRaw(r);
    ++m_nSignals;
}

// The next test package when it is due, with stray bytes before it on request.
void CDongleSim::SendPkt(int64_t now) {
    std::vector<uint8_t> out;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // At most one package goes out per pass of Loop; once the last is sent, this returns until
        // the next request.
        if (m_nPktPos >= m_vPktPending.size() || now < m_nNextPktMs) return;
        if (m_stDesc.pktNoise && m_nPktPos > 0) {
            // a lone byte, then a false lead: 7E 0D whose fourth byte is no FA
            static const uint8_t noise[][4] = {{0x5A}, {0x7E, 0x0D, 0x00, 0x13}};
            // Package 1 gets the false lead, package 2 the lone byte, and so on in turn; the first
            // package, position 0, has nothing before it.
            const size_t k = m_nPktPos % 2;
            out.insert(out.end(), noise[k], noise[k] + (k == 0 ? 1 : 4));
        }
        // Fifteen bytes in all: eight zeros, then the package's number, the count asked for and
        // CE. 0x0D counts the 13 bytes behind it.
        out.insert(out.end(), {0x7E, 0x0D, 0x00, 0xFA, 0, 0, 0, 0, 0, 0, 0, 0});
        out.push_back(static_cast<uint8_t>(m_vPktPending[m_nPktPos++]));
        out.push_back(m_nPktCount);
        out.push_back(0xCE);
        m_nNextPktMs = now + m_stDesc.pktIntervalMs;
    }
    SendRaw(out);
    ++m_nPktsSent;
}

// ---------------------------------------------------------------- program

int RunDongleProgram(const DONGLEDESC& base, int argc, char** argv, const std::atomic<int>* pStop) {
    // Runs one dongle until pStop is set or the line hangs up. Returns 0 after a run, 1 if the pty
    // or the link cannot be made, 2 for bad arguments or an unreadable script. pStop may be null.
    DONGLEDESC desc = base;
    std::string script, link;
    std::vector<DONGLEFAULT> vFaults;
    auto usage = [] {
        fprintf(stderr, "usage: boardsim --family dongle|dongle-old --node ir|ir16|em[:unbound]... [--link PATH]\n"
                        "                [--script tap|line|circle|FILE] [--levels L,L,..] [--pkt S,S,..] [--noise]\n"
                        "                [--fault noprobe|traffic|longlist|dupnode|sixbound|bindzero|level8|hangup"
                        "[:AFTER[:COUNT]]]\n");
        return 2;
    };
    std::vector<char*> args;  // --noise takes no value: the rest come in pairs
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::string(argv[i]) == "--noise") desc.pktNoise = true;
        else args.push_back(argv[i]);
    }
    argc = static_cast<int>(args.size());
    argv = args.data();
    // The program name plus pairs makes an odd count; an even one means an option lacks its value.
    if (argc % 2 == 0) return usage();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        // base already stands for the chosen family.
        if (a == "--family") continue;
        if (a == "--script") script = v;
        else if (a == "--link") link = v;
        else if (a == "--node") {
            if (AddDongleNode(desc, v) != 0) return usage();
        } else if (a == "--levels") {
            desc.signalLevels.clear();
            // atoi stops at the comma, so each number is read in place and p then jumps behind the
            // next comma.
            for (size_t p = 0; p < v.size();) {
                desc.signalLevels.push_back(atoi(v.c_str() + p));
                const size_t c = v.find(',', p);
                p = c == std::string::npos ? v.size() : c + 1;
            }
        } else if (a == "--pkt") {
            desc.pktSeq.clear();
            for (size_t p = 0; p < v.size();) {
                desc.pktSeq.push_back(atoi(v.c_str() + p) & 0xFF);
                const size_t c = v.find(',', p);
                p = c == std::string::npos ? v.size() : c + 1;
            }
        } else if (a == "--fault") {
            DONGLEFAULT f;
            if (ParseDongleFault(v, f) != 0) return usage();
            vFaults.push_back(f);
        } else {
            return usage();
        }
    }
    std::vector<STROKEPOINT> vStroke;
    if (!script.empty() && LoadScript(script, vStroke) != 0) {
        fprintf(stderr, "boardsim: cannot read script %s\n", script.c_str());
        return 2;
    }
    CDongleSim sim(desc);
    // Faults and stroke are set before the start, so the first probe and the first touch already
    // meet them. The stroke loops, so a streaming node with a script sends touches and no heart
    // beats.
    for (const auto& f : vFaults) sim.AddFault(f);
    if (!vStroke.empty()) sim.SetStroke(vStroke, true);
    if (sim.Start() != 0) {
        fprintf(stderr, "boardsim: cannot open a pty pair\n");
        return 1;
    }
    if (!link.empty()) {
        // symlink fails if the name exists, for example from an earlier run that was killed, so
        // the old entry is removed first.
        unlink(link.c_str());
        if (symlink(sim.Path().c_str(), link.c_str()) != 0) {
            fprintf(stderr, "boardsim: cannot link %s\n", link.c_str());
            return 1;
        }
    }
    fprintf(stdout, "boardsim: %s with %zu nodes ready on %s at 115200 baud (TOUCHHUB_EXTRA_SERIAL=%s)\n",
            desc.family.c_str(), desc.nodes.size(), sim.Path().c_str(),
            link.empty() ? sim.Path().c_str() : link.c_str());
    fflush(stdout);
    int nPktRequests = 0;  // each package-test request is reported on stdout
    // So is what the host asked of the dongle (probes, node lists, binds,
    // unbinds) and which node streams touch, as counts when they change: a
    // run shows the boards going offline for set-up and coming back after it.
    int nProbes = 0, nLists = 0, nBinds = 0, nUnbinds = 0, nStreaming = -1;
    // Prints a count only when it differs from the last one seen. Polled every 20 ms, several
    // events between two looks show as one jump.
    auto report = [](const char* what, int now, int* pSeen) {
        if (now == *pSeen) return;
        *pSeen = now;
        fprintf(stdout, "boardsim: %s %d\n", what, now);
        fflush(stdout);
    };
    while (!(pStop && pStop->load()) && !sim.Gone()) {
        usleep(20000);
        if (sim.PktRequests() != nPktRequests) {
            nPktRequests = sim.PktRequests();
            fprintf(stdout, "boardsim: package test request %d: 7E 04 00 21 %02X CE\n", nPktRequests, sim.PktCount());
            fflush(stdout);
        }
        report("probes", sim.Probes(), &nProbes);
        report("node lists", sim.Lists(), &nLists);
        report("binds", sim.Binds(), &nBinds);
        report("unbinds", sim.Unbinds(), &nUnbinds);
        const int streaming = sim.StreamingNode();
        if (streaming != nStreaming) {
            nStreaming = streaming;
            if (streaming >= 0) fprintf(stdout, "boardsim: node %d streams\n", streaming);
            else fprintf(stdout, "boardsim: no node streams\n");
            fflush(stdout);
        }
    }
    // Also needed after a hang-up, when the thread has ended by itself but still has to be joined.
    sim.Stop();
    if (!link.empty()) unlink(link.c_str());
    return 0;
}

}  // namespace boardsim
