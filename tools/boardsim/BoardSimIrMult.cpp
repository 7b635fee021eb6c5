/*
 * Turns a script name into a list of steps, builds the 64-byte reports those steps send, and
 * describes the boards that play them. A step holds either contacts, encoded when it is sent, or a
 * ready-made raw report. IrMultInstall puts the list behind the description's touch encoder and
 * hands out stroke points whose x is a step index, so the single-contact stroke player can carry
 * many contacts. Points and encoder must therefore come from the same call.
 */
#include "tools/boardsim/BoardSimIrMult.h"
#include "tools/boardsim/BoardSimHid.h"
#include "tools/boardsim/BoardSimIrMultTest.h"

#include <atomic>
#include <cstring>
#include <memory>

namespace boardsim {

namespace {
// Low byte first. Bits above 16 are cut off, and r must already reach at + 1.
void Put16(std::vector<uint8_t>& r, size_t at, int v) {
    r[at] = static_cast<uint8_t>(v & 0xFF);
    r[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// A stroke of n steps from a to b for every contact, then the lift and a
// pause of 500 ms that starts with a heart beat.
struct LINE {
    int id, x0, y0, x1, y1;
};
// Both ends are sent, so n steps give n + 1 reports, and nSteps must be at least 1 because it
// divides. Multiplying before dividing keeps the integer path exact at its ends: 16000 to 40000 in
// 60 steps is at 28000 for k = 30.
void Stroke(std::vector<IRMSTEP>& v, const std::vector<LINE>& lines, int nSteps, int intervalMs, bool bLift) {
    for (int k = 0; k <= nSteps; ++k) {
        IRMSTEP s;
        for (const LINE& l : lines)
            s.contacts.push_back({l.id, 1, l.x0 + (l.x1 - l.x0) * k / nSteps, l.y0 + (l.y1 - l.y0) * k / nSteps});
        s.delayMs = intervalMs;
        v.push_back(s);
    }
    // Without the lift the heart beat and its pause still follow, so the contacts simply stop
    // being reported while they are down.
    if (bLift) {
        IRMSTEP s;
        for (const LINE& l : lines) s.contacts.push_back({l.id, 0, l.x1, l.y1});
        s.delayMs = intervalMs;
        v.push_back(s);
    }
    IRMSTEP hb;
    hb.raw = IrMultHeartBeat();
    hb.delayMs = 500;
    v.push_back(hb);
}

// Byte 5 stays 0; the key goes into byte 6, behind the gap.
std::vector<uint8_t> Event(uint8_t a, uint8_t b, uint8_t c, uint8_t d = 0, uint8_t key = 0) {
    std::vector<uint8_t> r(64, 0);
    r[0] = 0x03;
    r[1] = a;
    r[2] = b;
    r[3] = c;
    r[4] = d;
    r[6] = key;
    return r;
}
}  // namespace

// Contacts past the tenth are dropped, and byte 63 counts only those written. The tenth record
// starts at 1 + 6 * 9 = 55 and ends at byte 60, right before the scan time.
std::vector<uint8_t> IrMultTouchReport(const std::vector<IRMCONTACT>& contacts) {
    std::vector<uint8_t> r(64, 0);
    r[0] = 0x01;
    int n = 0;
    for (const IRMCONTACT& c : contacts) {
        if (n >= 10) break;
        const size_t at = 1 + 6 * static_cast<size_t>(n++);
        r[at] = c.down ? 7 : 4;
        r[at + 1] = static_cast<uint8_t>(c.id);
        Put16(r, at + 2, IrHidRawOf(c.x));
        Put16(r, at + 4, IrHidRawOf(c.y));
    }
    // One counter serves all boards of the process, hence the atomic. It advances per report
    // built, not by the clock, and wraps at 16 bits: report 655 carries 65500, the next one 64.
    static std::atomic<int> s_nScanTime{0};
    Put16(r, 61, (s_nScanTime += 100) & 0xFFFF);  // 10 ms in 0.1 ms units
    r[63] = static_cast<uint8_t>(n);
    return r;
}

std::vector<uint8_t> IrMultHeartBeat() {
    std::vector<uint8_t> r(64, 0);
    r[0] = 0x02;
    r[1] = 0x03;
    return r;
}

// At most one fault suffix is cut off, so "pinch-drop" plays "pinch" with "-drop". A suffix works
// only on the built-in strokes and "idle"; "events" or a stroke file with a suffix gives -1. The
// step list is cleared first, so a failed load leaves no old script behind.
int LoadIrMultScript(const std::string& name, std::vector<IRMSTEP>& v, int* pVanishAfter) {
    v.clear();
    if (pVanishAfter) *pVanishAfter = -1;
    std::string base = name, fault;
    for (const char* suffix : {"-drop", "-nolift", "-vanish"}) {
        const std::string s(suffix);
        if (base.size() > s.size() && base.compare(base.size() - s.size(), s.size(), s) == 0) {
            fault = s;
            base.resize(base.size() - s.size());
            break;
        }
    }
    const bool lift = fault != "-nolift";
    if (base == "idle") {
        IRMSTEP hb;
        hb.raw = IrMultHeartBeat();
        hb.delayMs = 1000;
        v.push_back(hb);
    } else if (base == "twofinger") {
        Stroke(v, {{0, 16000, 24000, 40000, 24000}, {1, 16000, 40000, 40000, 40000}}, 60, 10, lift);
    } else if (base == "pinch") {
        Stroke(v, {{0, 12000, 32768, 30000, 32768}, {1, 53000, 32768, 35000, 32768}}, 60, 10, lift);
    } else if (base == "tenfinger") {
        std::vector<LINE> lines;
        for (int i = 0; i < 10; ++i) lines.push_back({i, 6000 + 5800 * i, 20000, 6000 + 5800 * i, 45000});
        Stroke(v, lines, 200, 5, lift);
    } else if (base == "events" && fault.empty()) {
        auto raw = [&v](std::vector<uint8_t> r, int ms) {
            IRMSTEP s;
            s.raw = std::move(r);
            s.delayMs = ms;
            v.push_back(s);
        };
        raw(Event(0x09, 0x01, 0x00), 10);  // rover begins
        Stroke(v, {{0, 20000, 20000, 30000, 20000}}, 10, 10, true);
        raw(Event(0x09, 0x02, 0x00), 10);  // rover ends
        raw(Event(0x0E, 0x02, 0x00), 10);  // pen tray: slot 2
        raw(Event(0x0A, 0x30, 0x00, 0x00, 0x01), 500);  // remote control: key 1
    } else if (fault.empty()) {
        std::vector<STROKEPOINT> pts;
        if (LoadScript(name, pts) != 0) return -1;
        for (const STROKEPOINT& p : pts) {
            IRMSTEP s;
            s.contacts.push_back({0, p.down, p.x, p.y});
            s.delayMs = p.delayMs;
            v.push_back(s);
        }
    } else {
        return -1;
    }
    // "twofinger" has 61 stroke steps, a lift and a heart beat, 63 in all: step 21 is lost, which
    // is well inside the stroke, and the board vanishes after 31. The size test leaves the
    // one-step "idle" without a loss.
    if (fault == "-drop" && v.size() > 4) v[v.size() / 3].drop = true;
    if (fault == "-vanish" && pVanishAfter) *pVanishAfter = static_cast<int>(v.size() / 2);
    return v.empty() ? -1 : 0;
}

void IrMultInstall(BOARDDESC& desc, const std::vector<IRMSTEP>& vSteps, std::vector<STROKEPOINT>& vStroke) {
    // The encoder holds the steps through a shared pointer, so copies of the description share one
    // unchanging list that outlives vSteps.
    auto steps = std::make_shared<const std::vector<IRMSTEP>>(vSteps);
    vStroke.clear();
    for (size_t k = 0; k < vSteps.size(); ++k)
        vStroke.push_back({static_cast<int>(k), 1, 0, vSteps[k].delayMs});
    // An empty result stands for no report, used for an index outside the list and for a lost
    // step. The lost step keeps its stroke point, so its delay still passes.
    desc.touchEncoder = [steps](const BOARDDESC&, const STROKEPOINT& p) -> std::vector<uint8_t> {
        if (p.x < 0 || static_cast<size_t>(p.x) >= steps->size()) return {};
        const IRMSTEP& s = (*steps)[static_cast<size_t>(p.x)];
        if (s.drop) return {};
        return s.raw.empty() ? IrMultTouchReport(s.contacts) : s.raw;
    };
}

std::vector<uint8_t> IrMultDescriptor() {
    std::vector<uint8_t> d = {
        0x06, 0x00, 0xFF,  // usage page: vendor 0xFF00
        0x09, 0x01,        // usage 1
        0xA1, 0x01,        // collection: application
        0x85, 0x01,        // report 1: the frame's contacts
        0x05, 0x0D,        // usage page: digitizer
    };
    // One contact is 6 bytes: 3 bits and 5 of padding, the identifier, then two 16-bit positions.
    // The usage page is a global item, so each copy returns to the digitizer page at its end;
    // otherwise the next copy's finger usage would be read on the desktop page.
    static const uint8_t kFinger[] = {
        0x09, 0x22, 0xA1, 0x02,                    // finger, logical collection
        0x09, 0x42, 0x09, 0x32, 0x09, 0x47,        // tip switch, in range, confidence
        0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x03, 0x81, 0x02,
        0x95, 0x05, 0x81, 0x03,                    // padding
        0x09, 0x51, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02,  // contact identifier
        // x, y; width and height are named but not sent (the count covers two)
        0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x0B, 0x48, 0x00, 0x0D, 0x00, 0x0B, 0x49, 0x00, 0x0D, 0x00,
        0x15, 0x00, 0x27, 0xFF, 0xFF, 0x00, 0x00, 0x75, 0x10, 0x95, 0x02, 0x81, 0x02,
        0x05, 0x0D, 0xC0,
    };
    for (int i = 0; i < 10; ++i) d.insert(d.end(), kFinger, kFinger + sizeof(kFinger));
    // Ten contacts, scan time and count make 60 + 2 + 1 = 63 bytes, 64 with the report id. The
    // last row sets page, range and item size for the vendor reports added next.
    static const uint8_t kTail[] = {
        0x09, 0x56, 0x27, 0xFF, 0xFF, 0x00, 0x00, 0x75, 0x10, 0x95, 0x01, 0x81, 0x02,  // scan time
        0x09, 0x54, 0x25, 0x0A, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02,                    // contact count
        0x06, 0x00, 0xFF, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
    };
    d.insert(d.end(), kTail, kTail + sizeof(kTail));
    // Each id gets 63 bytes in and 63 out, again 64 with the id.
    for (uint8_t id : {0x02, 0x03, 0x04, 0x05, 0x80}) {
        const uint8_t r[] = {0x85, id, 0x95, 63, 0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02};
        d.insert(d.end(), r, r + sizeof(r));
    }
    d.push_back(0xC0);
    static const uint8_t kScreen[] = {
        0x05, 0x0D, 0x09, 0x04, 0xA1, 0x01, 0x85, 0x06,  // touch screen, report 6
        0x09, 0x22, 0xA1, 0x02, 0x09, 0x42, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x01, 0x81, 0x02,
        0x95, 0x07, 0x81, 0x03, 0x09, 0x51, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02,
        0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x27, 0xFF, 0xFF, 0x00, 0x00, 0x75, 0x10, 0x95, 0x02, 0x81, 0x02,
        0xC0, 0xC0,
    };
    d.insert(d.end(), kScreen, kScreen + sizeof(kScreen));
    return d;
}

bool IsIrMultFamily(const std::string& family) { return family == "irmult" || family == "irmult-0730"; }

void AddIrMultFamilies(std::vector<BOARDDESC>& v) {
    // The two boards differ only in family name and handshake id.
    for (uint32_t id : {0x20120731u, 0x20120730u}) {
        BOARDDESC b;
        b.family = id == 0x20120731u ? "irmult" : "irmult-0730";
        b.vid = 0x4623; b.pid = 0x011a; b.iface = 1; b.nInterfaces = 2; b.reportLen = 64;
        b.descriptor = IrMultDescriptor();
        b.typeCode = 9;  // board type 8 + 1
        b.hwBytes[0] = 0x01; b.hwBytes[1] = 0x00; b.hwBytes[2] = 0x00; b.hwBytes[3] = 0x08;
        b.handshakeId = id;
        b.protocolByte = 0x01;
        b.xCount = 160; b.yCount = 90;
        b.wantedDriver[0] = 0x18; b.wantedDriver[1] = 0x07; b.wantedDriver[2] = 0x25;
        b.touchIntervalMs = 10;
        b.flashImage = IrHidFlashBlocks("SIMIRM0001", 3);
        // Block 0x24 must already be filled by IrHidFlashBlocks: the writes below reach index 26
        // and do not grow it.
        std::vector<uint8_t>& priv = b.flashImage[0x24];
        priv[0] = 10;  // ten contacts
        priv[26] = 3;
        std::vector<uint8_t> sleep(60, 0);  // three sleep times, 16 bits each
        Put16(sleep, 0, 300); Put16(sleep, 2, 600); Put16(sleep, 4, 1800);
        b.flashImage[0x25] = sleep;
        // sub-type block: an 8-character text and the 32-bit value behind it
        std::vector<uint8_t> sub(60, 0);
        memcpy(sub.data(), "MT65", 4);
        sub[8] = 1;
        b.flashImage[0x21] = sub;
        // the default stroke: the two-finger script
        std::vector<IRMSTEP> steps;
        // Only the encoder is kept here; the stroke points are thrown away.
        std::vector<STROKEPOINT> unused;
        LoadIrMultScript("twofinger", steps, nullptr);
        IrMultInstall(b, steps, unused);
        // test modes: the MT65 record's receivers, and the two-finger script in line test
        IrMultTestInstall(b, IrMultTestDefaultLayout(), steps);
        v.push_back(b);
    }
}

}  // namespace boardsim
