// Multi-contact strokes and the touch reports of standard-module boards,
// written from the report's byte table.
#include "tools/boardsim/BoardSimStdMod.h"

#include <cmath>

namespace boardsim {

namespace {
// Low byte first; bits above 16 are dropped, so 65536 is stored as 0 and -1 as FF FF.
void Put16(std::vector<uint8_t>& r, size_t at, int v) {
    r[at] = static_cast<uint8_t>(v & 0xFF);
    r[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
std::vector<uint8_t> Report(uint8_t id) {
    std::vector<uint8_t> r(64, 0);
    r[0] = id;
    return r;
}
// One step of nContacts parallel contacts (ids 0..n-1) at 200 Hz.
void Step(std::vector<STROKEPOINT>& v, const std::vector<STROKECONTACT>& c, int delayMs = 5) {
    // Contact 0 also fills the step's own x, y and down, so c must hold at least one contact.
    STROKEPOINT p{c[0].x, c[0].y, c[0].down, delayMs};
    p.contacts = c;
    v.push_back(p);
}
// Repeats the last step's contacts in place with down cleared and a delay of 500 ms instead of 5.
// v must already hold a step, since back() on an empty vector is undefined.
void Lift(std::vector<STROKEPOINT>& v) {
    std::vector<STROKECONTACT> c = v.back().contacts;
    for (auto& k : c) k.down = 0;
    Step(v, c, 500);
}
}  // namespace

// The output is emptied first, so an unknown name returns false with no points in it. A known name
// gives 121 moving steps and one lift step.
bool MultiTouchScript(const std::string& name, std::vector<STROKEPOINT>& vOut) {
    vOut.clear();
    const int steps = 120;
    if (name == "twofinger") {
        // two strokes side by side, left to right, 0.25 .. 0.75 of the width
        for (int i = 0; i <= steps; ++i) {
            // x runs from 16384 at i = 0 through 32768 at i = 60 to 49152 at i = 120.
            const int x = 16384 + i * 32768 / steps;
            Step(vOut, {{0, x, 24000, 1}, {1, x, 40000, 1}});
        }
    } else if (name == "pinch") {
        // two contacts on a diagonal closing in on the middle
        for (int i = 0; i <= steps; ++i) {
            // The half distance d shrinks from 20000 to 4000, so the contacts stop 8000 units
            // apart on each axis and never cross.
            const int d = 20000 - i * 16000 / steps;
            Step(vOut, {{0, 32768 - d, 32768 - d, 1}, {1, 32768 + d, 32768 + d, 1}});
        }
    } else if (name == "tenfinger") {
        // ten contacts on a circle turning a quarter
        for (int i = 0; i <= steps; ++i) {
            std::vector<STROKECONTACT> c;
            for (int k = 0; k < 10; ++k) {
                // Contacts sit 36 degrees apart and the ring turns 0.75 degrees a step: contact 1
                // goes from 36 to 126 degrees.
                const double a = (k * 36.0 + i * 90.0 / steps) * M_PI / 180.0;
                c.push_back({k, 32768 + static_cast<int>(16000 * std::cos(a)),
                             32768 + static_cast<int>(16000 * std::sin(a)), 1});
            }
            Step(vOut, c);
        }
    } else {
        return false;
    }
    Lift(vOut);
    return true;
}

std::vector<std::vector<uint8_t>> StdModTouchFrame(const std::vector<STDCONTACT>& contacts) {
    std::vector<std::vector<uint8_t>> out;
    const size_t n = contacts.size();
    // An empty contact list still enters the loop once and yields one report with a count of 0;
    // the break below ends it. Thirteen contacts take three reports, with 6, 6 and 1.
    for (size_t first = 0; first < n || (n == 0 && out.empty()); first += 6) {
        std::vector<uint8_t> r = Report(0x01);
        for (size_t k = 0; k < 6 && first + k < n; ++k) {
            const STDCONTACT& c = contacts[first + k];
            const size_t at = 1 + 10 * k;
            r[at] = static_cast<uint8_t>((c.down ? 0x07 : 0x04) | (c.kind == 1 ? 0x10 : c.kind == 2 ? 0x20 : 0));
            r[at + 1] = static_cast<uint8_t>(c.id);
            Put16(r, at + 2, c.x);
            Put16(r, at + 4, c.y);
            Put16(r, at + 6, c.w);
            Put16(r, at + 8, c.h);
        }
        // Only the first report carries the total; later ones keep 0 here. Ten contacts give 10,
        // then 0.
        if (first == 0) r[63] = static_cast<uint8_t>(n);
        out.push_back(r);
        if (n == 0) break;
    }
    return out;
}

std::vector<uint8_t> StdModHeartBeat(bool bWantsReply) {
    std::vector<uint8_t> r = Report(0x02);
    r[1] = 0x03;
    // The flag is inverted: 0 asks for a reply, 1 does not.
    r[2] = bWantsReply ? 0x00 : 0x01;
    return r;
}
std::vector<uint8_t> StdModHotkeyReport(int keyFlag, int keyNo, int action, int offX, int offY, int ptX, int ptY) {
    std::vector<uint8_t> r = Report(0x05);
    r[1] = static_cast<uint8_t>(keyFlag);
    r[2] = static_cast<uint8_t>(keyNo);
    r[3] = static_cast<uint8_t>(action);
    Put16(r, 4, offX);
    Put16(r, 6, offY);
    Put16(r, 8, ptX);
    Put16(r, 10, ptY);
    return r;
}
std::vector<uint8_t> StdModPenTrayReport(uint8_t bits) {
    std::vector<uint8_t> r = Report(0x03);
    r[1] = 0x0E;
    r[2] = bits;
    return r;
}
std::vector<uint8_t> StdModRemoteReport(uint8_t key) {
    std::vector<uint8_t> r = Report(0x03);
    r[1] = 0x0A;
    r[2] = 0x30;
    r[6] = key;
    return r;
}
std::vector<uint8_t> StdModRoverReport(bool bBegin) {
    std::vector<uint8_t> r = Report(0x03);
    r[1] = 0x09;
    r[2] = bBegin ? 1 : 2;
    return r;
}

// The stdmod families' touch encoder: a stroke step as one frame; stroke
// units 0..65535 land on the raw scale of the flash calibration.
std::vector<uint8_t> StdModEncode(const BOARDDESC&, const STROKEPOINT& p) {
    std::vector<STDCONTACT> c;
    if (p.contacts.empty())
        c.push_back({0, IrHidRawOf(p.x), IrHidRawOf(p.y), p.down});
    else
        for (const STROKECONTACT& k : p.contacts) c.push_back({k.id, IrHidRawOf(k.x), IrHidRawOf(k.y), k.down});
    // Reports are joined back to back, so the length is a multiple of 64: ten contacts give 128
    // bytes.
    std::vector<uint8_t> all;
    for (const auto& r : StdModTouchFrame(c)) all.insert(all.end(), r.begin(), r.end());
    return all;
}

}  // namespace boardsim
