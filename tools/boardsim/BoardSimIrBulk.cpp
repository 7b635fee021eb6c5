/*
 * Simulates an infrared touch frame that streams raw frames over a bulk USB endpoint, beside a HID
 * interface that sets the data kind and hands out the tube layout. Strokes become timed steps; the
 * serving thread turns the current step into a frame, marks it by the data kind, applies planned
 * faults and sends it to the connected hosts. Stream and HID protocol meet in the board engine,
 * which supplies the work mode and the kind. Steps, faults and generator sit under m_lock,
 * connections under m_connLock. The tube table has to be set before strokes are converted, because
 * contact positions are scaled to its size.
 */
#include "tools/boardsim/BoardSimIrBulk.h"
#include "tools/boardsim/BoardSimHid.h"
#include "tools/boardsim/BoardSimIrMult.h"
#include "tools/boardsim/BoardSimUsb.h"

#include "platform/HidSim.h"
#include "platform/HidRaw.h"
#include "platform/UsbBackend.h"
#include "platform/VirtualClock.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace boardsim {

namespace {
// SendFrame writes these marks over the start of the first and the last 64 bytes of a frame. The
// value 3 means first and 4 means last, in byte 3 of the full marks and in byte 5 of the base
// marks.
const uint8_t kFullFirst[6] = {0x01, 0x06, 0x01, 0x03, 0x00, 0x00};
const uint8_t kFullLast[6] = {0x01, 0x06, 0x01, 0x04, 0x00, 0x00};
const uint8_t kBaseFirst[6] = {0x05, 0x06, 0x01, 0x00, 0x01, 0x03};
const uint8_t kBaseLast[6] = {0x05, 0x06, 0x01, 0x00, 0x01, 0x04};

// The test's virtual clock when one runs the program's threads, else real time.
int64_t NowMs() {
    if (CVirtualClock* v = Plat_Clock().AsVirtual()) return v->MonotonicMs();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The HID side's own commands: the data-kind switch and the light increments.
class CIrBulkProtocol : public CBoardProtocol {
public:
    explicit CIrBulkProtocol(const IRFRAMELAYOUT& l) : m_vTubeStream(IrBulkTubeStream(l)) {}
    bool OnReport(const uint8_t* q, int n, std::vector<std::vector<uint8_t>>& vAnswers, bool&) override {
        if (n >= 4 && q[0] == 0x02 && q[1] == 0xF2 && q[2] == 0x62) {
            // the receiver stream: every report at once, the host reads them one by one
            std::lock_guard<std::mutex> g(m_lock);
            int k = 0;
            for (size_t i = 0; i < m_vTubeStream.size(); ++i) {
                // A stop value of 2 lets reports 0 and 1 out and ends the stream there; -1 sends
                // them all.
                if (m_nStreamStop >= 0 && static_cast<int>(i) >= m_nStreamStop) break;
                std::vector<uint8_t> r = m_vTubeStream[i];
                // k counts receivers across the reports, j the records within one. With m_nBigIdAt
                // 5 the hit is the second report, j = 1, byte 7 + 13 = 20, the receiver's number.
                // Only the copy r changes, so the stored stream stays intact.
                for (int j = 0; j < r[6] - r[5] + 1 && j < 4; ++j, ++k)
                    if (k == m_nBigIdAt) r[7 + 13 * static_cast<size_t>(j)] = 60;
                vAnswers.push_back(r);
            }
            return true;
        }
        if (n < 2 || q[0] != 0x05) return false;
        std::vector<uint8_t> a(64, 0);
        if (q[1] == 0x06 && n >= 8) {
            memcpy(a.data(), q, 8);
            bool refuse = false;
            {
                std::lock_guard<std::mutex> g(m_lock);
                // Switches are counted only while a refusal is set. With m_nRefuseAfter 2 the
                // first two pass and the third is refused; a positive count then runs down to 0,
                // while -1 refuses without end.
                if (m_nRefuse != 0 && m_nSwitches++ >= m_nRefuseAfter) {
                    refuse = true;
                    if (m_nRefuse > 0) --m_nRefuse;
                }
            }
            if (refuse) {
                // A refused switch leaves m_nKind alone, so the stream goes on with the marks it
                // had.
                a[5] = 1;  // not taken
            } else {
                // The kind is little endian in bytes 4 and 5. Kind 1 makes SendFrame use the base
                // marks, other values the full ones.
                m_nKind = q[4] | (q[5] << 8);
                if (m_nKind == 0) {
                    a[6] = 0x40;  // bulk transport size 64
                    a[7] = 0x00;
                }
            }
            vAnswers.push_back(a);
            return true;
        }
        if (q[1] == 0x07) {
            a[0] = 0x05;
            a[1] = 0x07;
            vAnswers.push_back(a);
            return true;
        }
        return false;
    }
    // the frame's touches go out on the bulk interface only
    bool SendsTouch(int) override { return false; }
    int Kind() const { return m_nKind.load(); }
    // A negative argument keeps the present setting, so the two faults can be set by separate
    // calls without undoing each other.
    void TubeStreamFaults(int bigIdAt, int stopAfter) {
        std::lock_guard<std::mutex> g(m_lock);
        if (bigIdAt >= 0) m_nBigIdAt = bigIdAt;
        if (stopAfter >= 0) m_nStreamStop = stopAfter;
    }
    // Restarts the switch count, so "after" is measured from this call and not from the start of
    // the program.
    void Refuse(int after, int count) {
        std::lock_guard<std::mutex> g(m_lock);
        m_nRefuseAfter = after;
        m_nRefuse = count;
        m_nSwitches = 0;
    }

private:
    // Atomic because the stream reads it through Kind() without taking this object's lock.
    std::atomic<int> m_nKind{0};
    std::mutex m_lock;
    int m_nRefuse = 0, m_nRefuseAfter = 0, m_nSwitches = 0;
    std::vector<std::vector<uint8_t>> m_vTubeStream;
    int m_nBigIdAt = -1, m_nStreamStop = -1;
};

// Shifting the bits out gives a little-endian float on a host of either byte order: 1.0 becomes 00
// 00 80 3F.
void PutF(std::vector<uint8_t>& b, size_t at, double v) {
    const float f = static_cast<float>(v);
    uint32_t u;
    memcpy(&u, &f, 4);
    for (size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>((u >> (8 * i)) & 0xFF);
}

void Put16(std::vector<uint8_t>& b, size_t at, int v) {
    b[at] = static_cast<uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// Calibration points on the 0..32767 scale the engine reports: the irhid
// targets (1/32 inside the edges, the centre) at half their stroke value.
void PutCalibration(std::map<uint8_t, std::vector<uint8_t>>& m) {
    const int lo = 1024, hi = 32767 - 1024, mid = 16384;
    const int P[17][2] = {{mid, mid}, {lo, lo}, {mid, lo}, {hi, lo}, {hi, mid}, {hi, hi}, {mid, hi}, {lo, hi},
                          {lo, mid}, {0, 280}, {0, 32487}, {32767, 280}, {32767, 32487}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    auto putPoint = [](std::vector<uint8_t>& b, size_t at, const int* xy) {
        b[at] = static_cast<uint8_t>(xy[0] >> 8);  // big endian
        b[at + 1] = static_cast<uint8_t>(xy[0] & 0xFF);
        b[at + 2] = static_cast<uint8_t>(xy[1] >> 8);
        b[at + 3] = static_cast<uint8_t>(xy[1] & 0xFF);
    };
    // The 17 points are split 5, 6 and 6 over three blocks. Block 0x40 keeps its byte 0 and starts
    // them at byte 1, so point 4 (hi, mid) lands in bytes 17..20 as 7B FF 40 00. The blocks must
    // already exist at full size, since putPoint writes in place.
    std::vector<uint8_t>& c1 = m[0x40];
    for (int i = 0; i <= 4; ++i) putPoint(c1, 1 + 4 * static_cast<size_t>(i), P[i]);
    std::vector<uint8_t>& c2 = m[0x41];
    for (int i = 5; i <= 10; ++i) putPoint(c2, 4 * static_cast<size_t>(i - 5), P[i]);
    std::vector<uint8_t>& c3 = m[0x42];
    for (int i = 11; i <= 16; ++i) putPoint(c3, 4 * static_cast<size_t>(i - 11), P[i]);
}
}  // namespace

IRFRAMELAYOUT IrBulkLayout() { return IRFRAMELAYOUT{25, 15, 115, 68, 1450.0, 850.0}; }

// An unknown name is not reported here; it gets the default layout.
IRFRAMELAYOUT IrBulkLayoutOf(const std::string& family) {
    if (family == "irbulk-flash") return IRFRAMELAYOUT{15, 10, 69, 41, 850.0, 500.0};
    return IrBulkLayout();
}

std::map<uint8_t, std::vector<uint8_t>> IrBulkTubeBlocks(const IRFRAMELAYOUT& l) {
    std::map<uint8_t, std::vector<uint8_t>> m;
    std::vector<uint8_t> sum(60, 0);
    Put16(sum, 0, l.tbSnd);
    Put16(sum, 2, l.rlSnd);
    Put16(sum, 4, l.tbRcv);
    Put16(sum, 6, l.rlRcv);
    sum[9] = 2;   // work mode
    sum[10] = 3;  // numbering from the top-left corner ...
    sum[11] = 1;  // ... clockwise
    m[0x60] = sum;
    std::vector<uint8_t> snd(60, 0);
    // Senders sit in the middle of equal cells: a width of 1000 with 20 senders gives a spacing of
    // 50, the first at 25 and the last at 975. Only the coordinate along each side is written
    // below; bytes 20, 24, 36 and 40 stay 0.
    const double px = l.width / l.tbSnd, py = l.height / l.rlSnd;
    PutF(snd, 0, l.width);
    PutF(snd, 4, l.height);
    PutF(snd, 8, px);
    PutF(snd, 12, py);
    PutF(snd, 16, (l.tbSnd - 0.5) * px);  // side 3 (bottom) starts at the right
    PutF(snd, 28, 0.5 * py);              // side 2 (right) at the top
    PutF(snd, 32, 0.5 * px);              // side 1 (top) at the left
    PutF(snd, 44, (l.rlSnd - 0.5) * py);  // side 0 (left) at the bottom
    m[0x61] = snd;
    return m;
}

// Packs the receivers four to a report, as 13-byte records: number, x and y as floats, first and
// last of the window as 16-bit values. Four records end at byte 59, so they fit the 64. Ten
// receivers would give the ranges 0..3, 4..7 and 8..9, and OnReport takes the record count from
// bytes 5 and 6.
std::vector<std::vector<uint8_t>> IrBulkTubeStream(const IRFRAMELAYOUT& l) {
    CIrFrameGen gen(l, 1);
    std::vector<std::vector<uint8_t>> v;
    const int n = gen.RcvNum();
    for (int s = 0; s < n; s += 4) {
        const int e = s + 3 < n ? s + 3 : n - 1;
        std::vector<uint8_t> r(64, 0);
        r[0] = 0x02;
        r[1] = 0xF3;
        r[2] = 0x62;
        r[5] = static_cast<uint8_t>(s);
        r[6] = static_cast<uint8_t>(e);
        for (int k = s; k <= e; ++k) {
            const size_t at = 7 + 13 * static_cast<size_t>(k - s);
            double x, y;
            gen.RcvPos(k, &x, &y);
            int f, last;
            gen.RcvWindow(k, &f, &last);
            r[at] = static_cast<uint8_t>(k);
            PutF(r, at + 1, x);
            PutF(r, at + 5, y);
            Put16(r, at + 9, f);
            Put16(r, at + 11, last);
        }
        v.push_back(r);
    }
    return v;
}

bool IsIrBulkFamily(const std::string& family) { return family == "irbulk" || family == "irbulk-flash"; }

void AddIrBulkFamilies(std::vector<BOARDDESC>& v) {
    for (const char* family : {"irbulk", "irbulk-flash"}) {
    BOARDDESC b;
    b.family = family;
    b.vid = 0x4623; b.pid = 0x011a; b.iface = 1; b.nInterfaces = 3; b.reportLen = 64;
    b.descriptor = IrMultDescriptor();
    b.typeCode = 0x0E;  // board type 13 + 1
    b.hwBytes[0] = 0x01; b.hwBytes[1] = 0x00; b.hwBytes[2] = 0x00; b.hwBytes[3] = 0x0D;
    b.handshakeId = 0x20150601;
    b.bulkFlag = 0xAA;
    b.protocolByte = 0x01;
    b.xCount = 366; b.yCount = 80;
    b.wantedDriver[0] = 0x18; b.wantedDriver[1] = 0x07; b.wantedDriver[2] = 0x25;
    // The image has to come first: the contact count and PutCalibration edit blocks inside it,
    // while the name, sleep and tube blocks replace theirs whole.
    b.flashImage = IrHidFlashBlocks("SIMIRB0001", 3);
    b.flashImage[0x24][0] = 10;  // ten contacts
    PutCalibration(b.flashImage);
    std::vector<uint8_t> name(60, 0);
    // The zero fill ends the text, so the design name must stay shorter than 60 bytes.
    memcpy(name.data(), IRBULK_SIM_DESIGN, strlen(IRBULK_SIM_DESIGN));
    b.flashImage[0x69] = name;
    std::vector<uint8_t> sleep(60, 0);
    Put16(sleep, 0, 300); Put16(sleep, 2, 600); Put16(sleep, 4, 1800);
    b.flashImage[0x25] = sleep;
    // Here the flash images of the two families part. The protocol below picks its layout by the
    // same family name, so flash blocks and receiver stream describe the same tubes.
    for (const auto& kv : IrBulkTubeBlocks(IrBulkLayoutOf(family))) b.flashImage[kv.first] = kv.second;
    b.protocol = [](const BOARDDESC& d) { return std::make_shared<CIrBulkProtocol>(IrBulkLayoutOf(d.family)); };
    v.push_back(b);
    }
}

// Scales stroke units to the frame's size: x 32768 on a width of 1000 becomes 500. A lifted point
// still makes a step, one without contacts, so the pause it stands for is played too. A delay of 0
// takes the interval.
std::vector<IRBULKSIMSTEP> IrBulkSteps(const IRFRAMELAYOUT& l, const std::vector<STROKEPOINT>& vStroke, int intervalMs) {
    std::vector<IRBULKSIMSTEP> v;
    for (const STROKEPOINT& p : vStroke) {
        IRBULKSIMSTEP s;
        s.delayMs = p.delayMs > 0 ? p.delayMs : intervalMs;
        if (p.down) s.contacts.push_back({p.x * l.width / 65536.0, p.y * l.height / 65536.0});
        v.push_back(s);
    }
    return v;
}

// Reads "kind", "kind:after" or "kind:after:count" and writes out only on success. "short:5:2"
// spares five frames and cuts the next two; with the count left out it is -1, which does not run
// out.
int ParseIrBulkFault(const std::string& text, IRBULKFAULT& out) {
    static const struct {
        const char* name;
        IrBulkFault kind;
    } kinds[] = {{"short", IrBulkFault::Short},     {"marker", IrBulkFault::Marker}, {"refuse", IrBulkFault::Refuse},
                 {"silence", IrBulkFault::Silence}, {"vanish", IrBulkFault::Vanish}, {"dead", IrBulkFault::Dead},
                 {"weak", IrBulkFault::Weak},       {"bigid", IrBulkFault::BigId},   {"streamstop", IrBulkFault::StreamStop}};
    const size_t c1 = text.find(':');
    const std::string kind = text.substr(0, c1);
    IRBULKFAULT f;
    bool found = false;
    for (const auto& k : kinds)
        if (kind == k.name) {
            f.kind = k.kind;
            found = true;
        }
    if (!found) return -1;
    if (c1 != std::string::npos) {
        char tail = 0;
        int after = 0, count = -1;
        const std::string rest = text.substr(c1 + 1);
        // The final %c catches text after the second number: "5:2x" gives three conversions and is
        // refused.
        const int n = sscanf(rest.c_str(), "%d:%d%c", &after, &count, &tail);
        if (n < 1 || n > 2 || after < 0 || after > 1000000 || count < -1 || count > 1000000) return -1;
        f.after = after;
        f.count = count;
    }
    out = f;
    return 0;
}

CIrBulkStream::CIrBulkStream(CBoardSim& board, const std::string& dir, const std::string& name, unsigned seed)
    : m_rBoard(board), m_szDir(dir), m_szName(name), m_nSeed(seed), m_cGen(IrBulkLayoutOf(board.Desc().family), seed) {}

CIrBulkStream::~CIrBulkStream() { Stop(); }

int CIrBulkStream::Start() {
    const std::string file = m_szName + "-bulk";
    if (m_bRun || !HidSimDir_ValidName(file.c_str())) return -1;
    PLATUSBDEVICE u;
    const BOARDDESC& d = m_rBoard.Desc();
    u.vid = d.vid;
    u.pid = d.pid;
    u.iface = 2;
    u.ifClass = 0xFF;
    u.bulkIface = 2;
    u.epBulkIn = 0x83;
    u.port = "sim-" + m_szName;  // the HID's USB device
    m_nListen = UsbSimListen(m_szDir, file, u, nullptr);
    if (m_nListen < 0) return -1;
    // Set before the thread exists, because Serve would otherwise find it false and return at
    // once.
    m_bRun = true;
    // The capture takes the clock token in the starting thread; the scope object inside then holds
    // it for as long as Serve runs.
    m_cThread = std::thread([this, tok = Plat_ClockThread()]() mutable {
        CPlatClockThreadScope clockScope(std::move(tok));
        Serve();
    });
    return 0;
}

// May run twice, from Serve after a vanish and again from Stop. The emptied list and the -1
// listener keep the second run from closing a descriptor number that has been reused.
void CIrBulkStream::CloseAll() {
    std::lock_guard<std::mutex> g(m_connLock);
    for (int fd : m_vConns) close(fd);
    m_vConns.clear();
    m_nConnCount = 0;
    if (m_nListen >= 0) close(m_nListen);
    m_nListen = -1;
    unlink((m_szDir + "/" + m_szName + "-bulk.usb").c_str());
    unlink((m_szDir + "/" + m_szName + "-bulk.sock").c_str());
}

// The thread is joined before anything is closed, because Serve uses the listener without a lock.
void CIrBulkStream::Stop() {
    m_bRun = false;
    Plat_JoinThread(m_cThread);
    CloseAll();
}

void CIrBulkStream::SetSteps(const std::vector<IRBULKSIMSTEP>& steps, bool bLoop) {
    std::lock_guard<std::mutex> g(m_lock);
    m_vSteps = steps;
    m_nStep = 0;
    // Zero means the step has not begun; the next frame sets its end time.
    m_nStepEndMs = 0;
    m_bLoop = bLoop;
    m_bDone = steps.empty();
}

// Keeps the play position. After a list that ran out without looping, m_nStep equals the old size,
// so the first appended step is the next one played.
void CIrBulkStream::AppendSteps(const std::vector<IRBULKSIMSTEP>& steps) {
    std::lock_guard<std::mutex> g(m_lock);
    m_vSteps.insert(m_vSteps.end(), steps.begin(), steps.end());
    if (!steps.empty()) m_bDone = false;
}

int CIrBulkStream::SetTubeTable(const IRTUBETABLE& table) {
    CIrFrameGen gen(table, m_nSeed);
    // Checked before the swap, so an unusable table leaves the running generator as it was.
    if (!gen.Usable()) return -1;
    std::lock_guard<std::mutex> g(m_lock);
    m_cGen = gen;
    // the faults already set name tubes of the new table
    for (const IRBULKFAULT& f : m_vFaults) {
        if (f.kind == IrBulkFault::Dead) m_cGen.SetDeadSender(f.after);
        if (f.kind == IrBulkFault::Weak) m_cGen.SetWeakReceiver(f.after, 0.3);
    }
    return 0;
}

void CIrBulkStream::AddFault(const IRBULKFAULT& f) {
    // Refusals and receiver-stream faults act on the HID side, so they go to the protocol object
    // and never enter m_vFaults.
    if (f.kind == IrBulkFault::Refuse) {
        if (auto* p = dynamic_cast<CIrBulkProtocol*>(m_rBoard.Protocol())) p->Refuse(f.after, f.count);
        return;
    }
    if (f.kind == IrBulkFault::BigId || f.kind == IrBulkFault::StreamStop) {
        if (auto* p = dynamic_cast<CIrBulkProtocol*>(m_rBoard.Protocol()))
            p->TubeStreamFaults(f.kind == IrBulkFault::BigId ? f.after : -1,
                                f.kind == IrBulkFault::StreamStop ? f.after : -1);
        return;
    }
    std::lock_guard<std::mutex> g(m_lock);
    // For these two kinds "after" is a tube number and the effect starts at once. They are still
    // stored, so that SetTubeTable can apply them to a new generator.
    if (f.kind == IrBulkFault::Dead) m_cGen.SetDeadSender(f.after);
    if (f.kind == IrBulkFault::Weak) m_cGen.SetWeakReceiver(f.after, 0.3);
    m_vFaults.push_back(f);
    // Runs parallel to m_vFaults, one counter per fault at the same index.
    m_vFaultSeen.push_back(0);
}

// Called with m_lock held.
bool CIrBulkStream::TakeFault(IrBulkFault kind) {
    // Each call counts as one event for the first live fault of the kind. With after 2 and count
    // 1, two calls return false, the third true, and then the used-up fault is skipped. A negative
    // count keeps firing.
    for (size_t i = 0; i < m_vFaults.size(); ++i) {
        IRBULKFAULT& f = m_vFaults[i];
        if (f.kind != kind || f.count == 0) continue;
        if (m_vFaultSeen[i]++ < f.after) continue;
        if (f.count > 0) --f.count;
        return true;
    }
    return false;
}

// Sends from the caller's thread and passes over the pause, work mode and rate checks of Serve.
void CIrBulkStream::SendFrameNow() { SendFrame(NowMs()); }

void CIrBulkStream::SendFrame(int64_t now) {
    std::vector<uint8_t> frame;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Tested ahead of silence, so that a board already silent can still vanish.
        if (TakeFault(IrBulkFault::Vanish)) {
            m_bVanished = true;
            return;
        }
        if (m_bSilent || TakeFault(IrBulkFault::Silence)) {
            m_bSilent = true;
            return;
        }
        std::vector<IRDISC> contacts;
        if (m_nStep < m_vSteps.size()) {
            contacts = m_vSteps[m_nStep].contacts;
            // The clock of a step starts with the first frame that shows it. A 10 ms step first
            // sent at 1000 ends at 1010; the frame at 1010 still carries its contacts and the
            // following one moves on.
            if (m_nStepEndMs == 0) m_nStepEndMs = now + std::max(1, m_vSteps[m_nStep].delayMs);
            if (now >= m_nStepEndMs) {
                m_nStepEndMs = 0;
                if (++m_nStep >= m_vSteps.size()) {
                    if (m_bLoop) m_nStep = 0;
                    else m_bDone = true;
                }
            }
        }
        // Once the steps have run out the contact list is empty, and untouched frames keep
        // flowing.
        frame = m_cGen.Frame(contacts);
        const auto* pKind = dynamic_cast<CIrBulkProtocol*>(m_rBoard.Protocol());
        if (pKind && pKind->Kind() == 1) {
            std::copy(kBaseFirst, kBaseFirst + 6, frame.begin());
            std::copy(kBaseLast, kBaseLast + 6, frame.end() - 64);
        } else {
            std::copy(kFullFirst, kFullFirst + 6, frame.begin());
            std::copy(kFullLast, kFullLast + 6, frame.end() - 64);
        }
        // Cutting 64 bytes also removes the last mark, as the marks are already in place. A marker
        // fault overwrites byte 3, which holds the 3 in a full frame's first mark.
        if (TakeFault(IrBulkFault::Short)) frame.resize(frame.size() - 64);
        if (TakeFault(IrBulkFault::Marker)) frame[3] = 0x07;
    }
    std::vector<uint8_t> msg(frame.size() + 1);
    // The message starts with the endpoint address that Start announced as epBulkIn; the frame
    // follows in the same message.
    msg[0] = 0x83;
    memcpy(msg.data() + 1, frame.data(), frame.size());
    std::lock_guard<std::mutex> g(m_connLock);
    // Without waiting, a host that reads too slowly misses this frame instead of holding up the
    // others, and a closed peer gives an error instead of SIGPIPE.
    for (int fd : m_vConns) send(fd, msg.data(), msg.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ++m_nFrames;
    Plat_ClockNotify();
}

void CIrBulkStream::Serve() {
    int64_t next = 0;
    while (m_bRun.load() && !m_bVanished.load()) {
        for (;;) {
            // Takes all waiting connections until accept fails. The listener itself must be
            // nonblocking, or the thread would stay here and send nothing; the flag in this call
            // covers only the new socket.
            const int fd = accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) break;
            std::lock_guard<std::mutex> g(m_connLock);
            m_vConns.push_back(fd);
            m_nConnCount = static_cast<int>(m_vConns.size());
        }
        {
            // connections the host closed go
            std::lock_guard<std::mutex> g(m_connLock);
            for (size_t i = 0; i < m_vConns.size();) {
                char b;
                // Peeking leaves the host's data unread. Zero means the host closed the
                // connection; data, or -1 with nothing to read, keeps it.
                const ssize_t r = recv(m_vConns[i], &b, 1, MSG_DONTWAIT | MSG_PEEK);
                if (r == 0) {
                    close(m_vConns[i]);
                    m_vConns.erase(m_vConns.begin() + static_cast<long>(i));
                } else {
                    ++i;
                }
            }
            m_nConnCount = static_cast<int>(m_vConns.size());
        }
        const int64_t now = NowMs();
        // the stream runs while the board is in bulk transport and not gone
        if (!m_bPaused.load() && !m_rBoard.Gone() && m_rBoard.WorkMode() == 0xAA && now >= next) {
            SendFrame(now);
            // Counted from now and not from the previous due time, so a late round is not followed
            // by a burst of frames.
            next = now + m_nRateMs.load();
        }
        if (Plat_Clock().AsVirtual()) Plat_Clock().SleepMs(1);
        else usleep(1000);
    }
    // The thread itself closes the sockets and removes the files, so the host sees the board go
    // without a call of Stop.
    if (m_bVanished.load()) CloseAll();
}

namespace {
// The Config folder beside the running program (the build folder's copy of data/Config).
std::string ConfigBesideProgram() {
    char buf[4096];
    // readlink adds no terminator, so the string is built from the returned length. A program at
    // /opt/sim/boardsim gives /opt/sim/Config.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return "Config";
    std::string exe(buf, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/Config";
}
}  // namespace

int RunIrBulkBoard(int argc, char** argv, const std::atomic<int>& stop, void (*fnInstallSignals)(), int (*fnUsage)(),
                   IRBULKTABLEFN fnTable) {
    const char* env = getenv("TOUCHHUB_SIM_DIR");
    std::string dir = env ? env : "", name, script, config, family = "irbulk";
    int rate = 10;
    std::vector<IRBULKFAULT> vFaults;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--family") family = v;
        else if (a == "--name") name = v;
        else if (a == "--dir") dir = v;
        else if (a == "--script") script = v;
        else if (a == "--config") config = v;
        else if (a == "--rate") {
            rate = atoi(v.c_str());
            if (rate < 1 || rate > 10000) return fnUsage();
        } else if (a == "--fault") {
            IRBULKFAULT f;
            if (ParseIrBulkFault(v, f) != 0) return fnUsage();
            vFaults.push_back(f);
        } else {
            return fnUsage();
        }
    }
    // The program name plus option pairs makes argc odd; an even count means an option without its
    // value, which the loop passed over.
    if (dir.empty() || argc % 2 == 0) return fnUsage();
    const BOARDDESC* pDesc = FindFamily(family);
    if (!pDesc || !IsIrBulkFamily(family)) return fnUsage();
    if (name.empty()) name = family;
    std::vector<STROKEPOINT> vStroke;
    const bool bLive = script == "-";
    if (!script.empty() && !bLive && LoadScript(script, vStroke) != 0) {
        fprintf(stderr, "boardsim: cannot read script %s\n", script.c_str());
        return 2;
    }
    // Declared before the stream, which keeps a reference to its engine and so has to be destroyed
    // first.
    CSimSocketServer hid(*pDesc, dir, name);
    CIrBulkStream bulk(hid.Engine(), dir, name);
    bulk.SetRateMs(rate);
    // the design's tubes belong to "irbulk"; "irbulk-flash" streams the
    // smaller frame its flash blocks describe
    if (fnTable && family == "irbulk") {
        if (config.empty()) config = ConfigBesideProgram();
        IRTUBETABLE table;
        if (fnTable(config, IRBULK_SIM_DESIGN, &table) != 0 || bulk.SetTubeTable(table) != 0) {
            fprintf(stderr, "boardsim: design %s cannot be computed from %s/pcbdesign.dat\n", IRBULK_SIM_DESIGN,
                    config.c_str());
            return 2;
        }
    }
    for (const IRBULKFAULT& f : vFaults) bulk.AddFault(f);
    IRFRAMELAYOUT l = IrBulkLayoutOf(family);
    // The size comes from the generator, which may have taken the design's table by now;
    // IrBulkSteps uses nothing else of the layout.
    l.width = bulk.Width();
    l.height = bulk.Height();
    if (!vStroke.empty()) {
        // each round opens with a quiet second: a host that starts streaming
        // mid-stroke still finds untouched frames for its baseline
        std::vector<IRBULKSIMSTEP> steps = IrBulkSteps(l, vStroke, rate);
        steps.insert(steps.begin(), IRBULKSIMSTEP{{}, 1000});
        bulk.SetSteps(steps, true);
    }
    // The bulk side starts first, so its files are already there when a host finds the HID board.
    if (bulk.Start() != 0 || hid.Start() != 0) {
        fprintf(stderr, "boardsim: cannot serve %s in %s\n", name.c_str(), dir.c_str());
        return 1;
    }
    if (fnInstallSignals) fnInstallSignals();
    fprintf(stdout, "boardsim: %s (%s) ready in %s\n", name.c_str(), family.c_str(), dir.c_str());
    fflush(stdout);
    std::thread live;
    if (bLive) {
        // points as they come: "x y down [ms]" a line
        live = std::thread([&bulk, &stop, l, rate] {
            std::string line;
            while (!stop.load() && std::getline(std::cin, line)) {
                STROKEPOINT p;
                // Blank, comment and malformed lines are dropped without a message; a good one
                // becomes a single step at the end of the list.
                if (ParseLiveStrokeLine(line, p) == 0) bulk.AppendSteps(IrBulkSteps(l, {p}, rate));
            }
        });
        live.detach();
    }
    while (!stop.load() && hid.Running() && !bulk.Vanished()) usleep(20000);
    bulk.Stop();
    hid.Stop();
    return 0;
}

}  // namespace boardsim
