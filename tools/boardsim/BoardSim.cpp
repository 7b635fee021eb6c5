/*
 * Simulates whiteboard and touch-frame boards at the level of their HID reports, for host code to
 * talk to. A static table of board families gives each CBoardSim its descriptor, identity bytes
 * and initial flash. Host reports enter through OnHostReport, which lets the family's protocol
 * object answer first and otherwise runs the built-in commands; answers leave through Answer,
 * where fault rules can delay, damage or drop them. Poll must be called repeatedly with the
 * current time, as it delivers late answers and plays the touch stroke. The public methods share
 * one mutex, and the callbacks run while it is held.
 */
#include "tools/boardsim/BoardSim.h"

#include <cstdio>
#include "tools/boardsim/BoardSimEm.h"
#include "tools/boardsim/BoardSimCcdCap.h"
#include "tools/boardsim/BoardSimImcc.h"
#include "tools/boardsim/BoardSimIrMult.h"
#include "tools/boardsim/BoardSimIrBulk.h"
#include "tools/boardsim/BoardSimIrTube.h"
#include "tools/boardsim/BoardSimOem.h"
#include "tools/boardsim/BoardSimStdMod.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace boardsim {

// Usage is a local item that each input or output item uses up, so it is repeated before both,
// while the logical range and report size are global items and stay in force from the head. With
// reportLen 64, each of the ids 2, 3 and 4 declares 63 data bytes in both directions, the id
// itself being the 64th.
std::vector<uint8_t> MakeCommandDescriptor(int reportLen, bool bTouchCollection) {
    const uint8_t count = static_cast<uint8_t>(reportLen - 1);  // data bytes after the report id
    static const uint8_t kHead[] = {
        0x06, 0x00, 0xFF,        // usage page: vendor 0xFF00
        0x09, 0x01,              // usage 1
        0xA1, 0x01,              // collection: application
        0x15, 0x00, 0x26, 0xFF, 0x00,  // logical 0..255
        0x75, 0x08,              // report size: 8 bits
    };
    std::vector<uint8_t> d;
    d.reserve(160);
    d.insert(d.end(), kHead, kHead + sizeof(kHead));
    for (uint8_t id : {0x02, 0x03, 0x04}) {
        const uint8_t r[] = {0x85, id, 0x95, count, 0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02};
        d.insert(d.end(), r, r + sizeof(r));
    }
    d.push_back(0xC0);  // end collection
    if (bTouchCollection) {
        // The tip switch takes one bit and the constant field fills the other seven, so x starts
        // on a byte boundary. Logical maximum and report size are set anew for x and y because the
        // values of the tip switch would otherwise carry over.
        const uint8_t t[] = {
            0x05, 0x0D,        // usage page: digitizer
            0x09, 0x04,        // usage: touch screen
            0xA1, 0x01,        // collection: application
            0x85, 0x01,        // report 1
            0x09, 0x22, 0xA1, 0x02,  // finger, logical collection
            0x09, 0x42, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x01, 0x81, 0x02,  // tip switch
            0x95, 0x07, 0x81, 0x03,  // padding
            0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x26, 0xFF, 0x7F, 0x75, 0x10, 0x95, 0x02, 0x81, 0x02,  // x, y
            0xC0, 0xC0,
        };
        d.insert(d.end(), t, t + sizeof(t));
    }
    return d;
}

std::vector<uint8_t> MakeReportIdsDescriptor(int reportLen, const std::vector<uint8_t>& ids) {
    const uint8_t count = static_cast<uint8_t>(reportLen - 1);
    static const uint8_t kHead[] = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08};
    std::vector<uint8_t> d(kHead, kHead + sizeof(kHead));
    for (uint8_t id : ids) {
        const uint8_t in[] = {0x85, id, 0x95, count, 0x09, 0x01, 0x81, 0x02};
        d.insert(d.end(), in, in + sizeof(in));
        // Report 1 carries touch from the board to the host, so it gets an input item but no
        // output item.
        if (id != 0x01) {
            const uint8_t out[] = {0x09, 0x01, 0x91, 0x02};
            d.insert(d.end(), out, out + sizeof(out));
        }
    }
    d.push_back(0xC0);
    return d;
}

// Scales a screen position of 0..65535 into the raw range that starts at IRHID_RAW_ORIGIN; 32768
// lands at the origin plus half the span. The product is formed in 64 bits because 65535 times a
// large span does not fit in an int.
int IrHidRawOf(int value) {
    if (value < 0) value = 0;
    if (value > 65535) value = 65535;
    return IRHID_RAW_ORIGIN + static_cast<int>(static_cast<int64_t>(value) * IRHID_RAW_SPAN / 65536);
}

// Packs two six-byte records at offsets 1 and 7: status, pen, then x and y with the low byte
// first. Bytes 13..31 stay 0. Coordinates are cut to 16 bits here, so callers must clamp them
// beforehand.
std::vector<uint8_t> IrHidTouchReport(const IRPENREC& a, const IRPENREC& b) {
    std::vector<uint8_t> r(32, 0);
    r[0] = 0x01;
    const IRPENREC* recs[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        uint8_t* p = r.data() + 1 + 6 * i;
        p[0] = recs[i]->status;
        p[1] = recs[i]->pen;
        p[2] = static_cast<uint8_t>(recs[i]->x & 0xFF);
        p[3] = static_cast<uint8_t>((recs[i]->x >> 8) & 0xFF);
        p[4] = static_cast<uint8_t>(recs[i]->y & 0xFF);
        p[5] = static_cast<uint8_t>((recs[i]->y >> 8) & 0xFF);
    }
    return r;
}

// The order of the points is part of the stored format, since IrHidFlashBlocks writes them by
// index: the centre, eight edge points starting at low x and low y, four strip points, and four
// unused zero pairs. The strip points lie half an origin's width outside the screen on either
// side.
void IrHidCalibrationPoints(int P[17][2]) {
    // targets 1/32 inside the screen edges, the centre, and the two side key strips
    const int lo = IrHidRawOf(2048), hi = IrHidRawOf(65536 - 2048), mid = IrHidRawOf(32768);
    const int pts[17][2] = {
        {mid, mid}, {lo, lo}, {mid, lo}, {hi, lo}, {hi, mid}, {hi, hi}, {mid, hi}, {lo, hi}, {lo, mid},
        {IRHID_RAW_ORIGIN / 2, IRHID_RAW_ORIGIN + 512}, {IRHID_RAW_ORIGIN / 2, IRHID_RAW_ORIGIN + IRHID_RAW_SPAN - 512},
        {IRHID_RAW_ORIGIN * 3 / 2 + IRHID_RAW_SPAN, IRHID_RAW_ORIGIN + 512},
        {IRHID_RAW_ORIGIN * 3 / 2 + IRHID_RAW_SPAN, IRHID_RAW_ORIGIN + IRHID_RAW_SPAN - 512},
        {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    // P is a plain pointer here, so the size has to come from the local array; the caller must
    // supply room for all 17 pairs.
    memcpy(P, pts, sizeof(pts));
}

// Gives raw positions that are mirrored in x, off centre and scaled differently in each half, so
// the undistorted calibration points do not fit them. The input may lie up to an eighth of the
// screen outside its edges. For example x = 0 gives 32000 + 26000 = 58000, x = 32768 gives 32000,
// and x = 65535 gives 2001.
void IrHidDistortedRaw(int x, int y, int* pRawX, int* pRawY) {
    if (x < -8192) x = -8192;
    if (x > 73727) x = 73727;
    if (y < -8192) y = -8192;
    if (y > 73727) y = 73727;
    // The widened type matters: 40960 * 60000 is already more than a 32-bit int can hold.
    const int64_t dx = x - 32768, dy = y - 32768;
    const int rx = 32000 - static_cast<int>(dx * (dx < 0 ? 52000 : 60000) / 65536);
    const int ry = 31000 + static_cast<int>(dy * (dy < 0 ? 56000 : 48000) / 65536);
    // the report carries 16 bits: the frame's edge is as far as it sees
    *pRawX = rx < 0 ? 0 : (rx > 65535 ? 65535 : rx);
    *pRawY = ry < 0 ? 0 : (ry > 65535 ? 65535 : ry);
}

std::map<uint8_t, std::vector<uint8_t>> IrHidFlashBlocks(const char* szSN, uint8_t saveCounter) {
    std::map<uint8_t, std::vector<uint8_t>> m;
    // Each call replaces block n with 60 zero bytes. Inserting into a std::map leaves references
    // to other elements valid, so sub, sn and the rest stay usable while later blocks are added.
    auto blk = [&m](uint8_t n) -> std::vector<uint8_t>& { return m[n] = std::vector<uint8_t>(60, 0); };
    auto put16 = [](std::vector<uint8_t>& b, int at, int v) {
        b[static_cast<size_t>(at)] = static_cast<uint8_t>(v & 0xFF);
        b[static_cast<size_t>(at) + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
    };
    memcpy(blk(0x20).data(), "VXOHID", 6);
    std::vector<uint8_t>& sub = blk(0x21);
    memcpy(sub.data(), "12950 IRSIM", 11);      // bytes 0..11 sub-type text
    memcpy(sub.data() + 12, "BOM-SIM-IR-0001", 15);  // bytes 12..26 BOM number
    std::vector<uint8_t>& sn = blk(0x22);
    std::fill(sn.begin(), sn.begin() + 30, 0xFF);   // erased bytes after the text and its end mark
    // The limit of 28 keeps the end mark within the 30 bytes just filled with 0xFF. "SIMIR0001"
    // takes bytes 0..8, the end mark byte 9, and bytes 10..29 stay 0xFF. A null serial number
    // leaves just the end mark at byte 0.
    const size_t nSN = szSN ? strnlen(szSN, 28) : 0;
    memcpy(sn.data(), szSN ? szSN : "", nSN);
    sn[nSN] = 0;
    std::vector<uint8_t>& def = blk(0x23);
    const uint8_t defaults[9] = {2, 12, 12, 0, 0, 30, 50, 10, 0};  // express key, L, R, B, hard keys, W, H, gap, key type
    memcpy(def.data(), defaults, sizeof(defaults));
    std::vector<uint8_t>& priv = blk(0x24);
    priv[0] = 2;   // at most two touch points
    priv[1] = 0;
    priv[2] = 1;
    priv[26] = 3;  // three private bytes
    std::vector<uint8_t>& disp = blk(0x31);
    // The first and last raw positions of the screen are stored low byte first, unlike the
    // calibration points below, so put16 and putPoint can't be swapped.
    put16(disp, 0, IRHID_RAW_ORIGIN);
    put16(disp, 2, IRHID_RAW_ORIGIN);
    put16(disp, 4, IRHID_RAW_ORIGIN + IRHID_RAW_SPAN - 1);
    put16(disp, 6, IRHID_RAW_ORIGIN + IRHID_RAW_SPAN - 1);
    blk(0x32)[0] = 1;
    int P[17][2];
    IrHidCalibrationPoints(P);
    auto putPoint = [](std::vector<uint8_t>& b, int at, const int* xy) {
        b[static_cast<size_t>(at)] = static_cast<uint8_t>(xy[0] >> 8);  // big endian
        b[static_cast<size_t>(at) + 1] = static_cast<uint8_t>(xy[0] & 0xFF);
        b[static_cast<size_t>(at) + 2] = static_cast<uint8_t>(xy[1] >> 8);
        b[static_cast<size_t>(at) + 3] = static_cast<uint8_t>(xy[1] & 0xFF);
    };
    std::vector<uint8_t>& c1 = blk(0x40);
    c1[0] = saveCounter;
    // Byte 0 holds the save counter, which shifts the points of this block by one: point 4 starts
    // at byte 17. The next two blocks have no such byte and hold six points each from offset 0.
    for (int i = 0; i <= 4; ++i) putPoint(c1, 1 + 4 * i, P[i]);
    std::vector<uint8_t>& c2 = blk(0x41);
    for (int i = 5; i <= 10; ++i) putPoint(c2, 4 * (i - 5), P[i]);
    std::vector<uint8_t>& c3 = blk(0x42);
    for (int i = 11; i <= 16; ++i) putPoint(c3, 4 * (i - 11), P[i]);
    return m;
}

namespace {
// Status 7 means the pen is down and 2 that it is up. The second record is zero, as a stroke has a
// single contact.
std::vector<uint8_t> IrHidEncode(const BOARDDESC&, const STROKEPOINT& p) {
    return IrHidTouchReport({static_cast<uint8_t>(p.down ? 7 : 2), 0, IrHidRawOf(p.x), IrHidRawOf(p.y)},
                            {0, 0, 0, 0});
}

std::vector<uint8_t> IrHidDistortedEncode(const BOARDDESC&, const STROKEPOINT& p) {
    int rx = 0, ry = 0;
    IrHidDistortedRaw(p.x, p.y, &rx, &ry);
    return IrHidTouchReport({static_cast<uint8_t>(p.down ? 7 : 2), 0, rx, ry}, {0, 0, 0, 0});
}

// The irhid variants share everything set here. An uninitialised board keeps an empty flash image,
// so its blocks read as 0xFF, whereas a block that is present but unused reads as 0.
BOARDDESC IrHidFamily(const char* name, bool bInitialised) {
    BOARDDESC b;
    b.family = name;
    b.vid = 0x1cbe; b.pid = 0x0114; b.iface = 1; b.nInterfaces = 2; b.reportLen = 32;
    b.descriptor = MakeReportIdsDescriptor(32, {0x01, 0x02, 0x03, 0x04});
    b.typeCode = 1;  // IR
    b.hwBytes[0] = 0x06; b.hwBytes[1] = 0x09; b.hwBytes[2] = 0x02; b.hwBytes[3] = 0x03;  // sub-type 0x3296 = 12950
    b.handshakeId = 0x00C0FFEE;
    b.protocolByte = 0x01;
    b.xCount = 160; b.yCount = 90;
    b.wantedDriver[0] = 0x18; b.wantedDriver[1] = 0x07; b.wantedDriver[2] = 0x25;
    b.touchEncoder = IrHidEncode;
    b.touchIntervalMs = 10;
    if (bInitialised) b.flashImage = IrHidFlashBlocks("SIMIR0001", 3);
    return b;
}

// The order of insertion is the order FamilyNames reports, and FindFamily returns the first match,
// so a second family with the same name could not be reached through it.
std::vector<BOARDDESC> BuildFamilies() {
    std::vector<BOARDDESC> v;
    {   // IR frame, 32-byte reports, one interface
        BOARDDESC b;
        b.family = "wb-ir";
        b.vid = 0x2757; b.pid = 0x0001; b.reportLen = 32;
        b.descriptor = MakeCommandDescriptor(32, false);
        b.typeCode = 1;  // IR
        b.hwBytes[0] = 0xA5; b.hwBytes[1] = 0x57; b.hwBytes[2] = 0xF1; b.hwBytes[3] = 0x33;  // low nibbles 5 7 1 3
        b.handshakeId = 0x12345678;
        b.protocolByte = 0x01;
        b.xCount = 120; b.yCount = 90;
        b.wantedDriver[0] = 0x18; b.wantedDriver[1] = 0x07; b.wantedDriver[2] = 0x25;
        v.push_back(b);
    }
    {   // EM board with 64-byte reports on interface 1 of 2
        BOARDDESC b;
        b.family = "wb-em64";
        b.vid = 0x4623; b.pid = 0x0117; b.iface = 1; b.nInterfaces = 2; b.reportLen = 64;
        b.descriptor = MakeCommandDescriptor(64, false);
        b.typeCode = 11;  // EM, 64-byte
        b.hwBytes[0] = 0x02; b.hwBytes[1] = 0x10; b.hwBytes[2] = 0x00; b.hwBytes[3] = 0x01;
        b.handshakeId = 0xA1B2C3D4;
        b.fwTypeByte = 0x33; b.emSubType = 0x05;
        b.deviceType = 2; b.supportMode = 1; b.supportArea = 1;
        b.wantedDriver[0] = 0x18; b.wantedDriver[1] = 0x07; b.wantedDriver[2] = 0x25;
        v.push_back(b);
    }
    {   // multi-touch IR frame: command collection and touch collection on interface 1 of 2
        BOARDDESC b;
        b.family = "wb-mt";
        b.vid = 0x2757; b.pid = 0x0101; b.iface = 1; b.nInterfaces = 2; b.reportLen = 64;
        b.descriptor = MakeCommandDescriptor(64, true);
        b.typeCode = 9;  // IR multi-touch
        b.handshakeId = 0x00000102;
        b.bulkFlag = 0xAA; b.touchProtocol = 1; b.connFlag = 1;
        b.versionWords[0] = 0x01020304; b.versionWords[1] = 0; b.versionWords[2] = 0x0A0B0C0D;
        // A value of 1 makes the constructor start this board with touch reported as off; the
        // first F0 90 command then toggles it on.
        b.touchOffByte = 1;
        b.wantedDriver[0] = 0x18; b.wantedDriver[1] = 0x07; b.wantedDriver[2] = 0x25;
        v.push_back(b);
    }
    v.push_back(IrHidFamily("irhid", true));
    v.push_back(IrHidFamily("irhid-blank", false));  // a new board: nothing in its flash
    {
        // The flash still holds the undistorted calibration points; just the encoder differs, so
        // the stored calibration does not match the positions this board sends.
        BOARDDESC b = IrHidFamily("irhid-distorted", true);
        b.touchEncoder = IrHidDistortedEncode;
        v.push_back(b);
    }
    AddStdModFamilies(v);
    AddIrMultFamilies(v);
    AddOemFamilies(v);
    AddEmFamilies(v);
    AddCcdCapFamilies(v);
    AddSmartPenFamily(v);
    AddIrTubeFamilies(v);
    AddImccFamily(v);
    AddIrBulkFamilies(v);
    return v;
}
const std::vector<BOARDDESC>& Families() {
    // Built on the first call and not changed afterwards, which is why FindFamily can hand out
    // pointers into the vector.
    static const std::vector<BOARDDESC> s_v = BuildFamilies();
    return s_v;
}
}  // namespace

const BOARDDESC* FindFamily(const std::string& name) {
    for (const BOARDDESC& b : Families())
        if (b.family == name) return &b;
    return nullptr;
}

std::vector<std::string> FamilyNames() {
    std::vector<std::string> v;
    for (const BOARDDESC& b : Families()) v.push_back(b.family);
    return v;
}

// The plain form is REPORT:CMD[/ARG]:KIND[:PARAM[:COUNT]]. For example "02:F0/24:late:500:1"
// delays one answer to a write of block 0x24 by 500 ms. Returns 0, or -1 for text that does not
// parse, and out is written on success alone.
int ParseFaultRule(const std::string& text, FAULTRULE& out) {
    std::vector<std::string> parts;
    size_t pos = 0;
    // The comparison includes the end of the text so that a trailing colon yields an empty last
    // part, which the checks below then reject instead of silently ignoring it.
    while (pos <= text.size()) {
        const size_t c = text.find(':', pos);
        parts.push_back(text.substr(pos, c == std::string::npos ? std::string::npos : c - pos));
        if (c == std::string::npos) break;
        pos = c + 1;
    }
    if (parts.size() < 3 || parts.size() > 6) return -1;
    // Six parts are possible in the fw and fu forms alone, because their INDEX is removed further
    // down and leaves at most five.
    if (parts.size() == 6 && parts[0] != "fw" && parts[0] != "fu") return -1;
    auto hexByte = [](const std::string& s, uint8_t* p) {
        if (s.empty() || s.size() > 2) return false;
        unsigned v = 0;
        for (char ch : s) {
            const int d = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                        : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
            if (d < 0) return false;
            v = v * 16 + static_cast<unsigned>(d);
        }
        *p = static_cast<uint8_t>(v);
        return true;
    };
    // Seven characters at most means a value of no more than 9999999, so v can't overflow before
    // the range check. A lone minus sign is rejected.
    auto number = [](const std::string& s, int lo, int hi, int* p) {
        if (s.empty() || s.size() > 7) return false;
        int v = 0;
        size_t i = 0;
        const bool neg = s[0] == '-';
        if (neg) i = 1;
        if (i >= s.size()) return false;
        for (; i < s.size(); ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            v = v * 10 + (s[i] - '0');
        }
        if (neg) v = -v;
        if (v < lo || v > hi) return false;
        *p = v;
        return true;
    };
    FAULTRULE r;
    std::string cmd = parts[1];
    const bool named = parts[0] == "fw" || parts[0] == "fu";
    if (named) {
        // fw:CMD[.TYPE]:INDEX:KIND[:PARAM[:COUNT]] / fu:FRAME[.AREA]:INDEX:...
        if (parts.size() < 4) return -1;
        const bool fw = parts[0] == "fw";
        const size_t dot = cmd.find('.');
        uint8_t code = 0;
        if (!hexByte(cmd.substr(0, dot), &code)) return -1;
        if (dot != std::string::npos) {
            const std::string v = cmd.substr(dot + 1);
            // Eight hex digits fill the 32-bit value exactly and two digits fill the single type
            // byte, so the shifts below lose nothing.
            if (v.empty() || v.size() > (fw ? 2u : 8u)) return -1;
            uint32_t value = 0;
            for (char ch : v) {
                uint8_t d = 0;
                if (!hexByte(std::string(1, ch), &d)) return -1;
                value = value * 16 + d;
            }
            if (fw) {
                r.matchOffset = 4;
                r.matchLen = 1;
            } else {
                // the area id: after "01 20" in burn start and end, first in a read
                if (code == 0xEE || code == 0xEF) r.matchOffset = 5;
                else if (code == 0xA0) r.matchOffset = 3;
                else return -1;
                r.matchLen = 4;
            }
            // The value is compared low byte first. With "fu:A0.00010203", request bytes 3..6 must
            // be 03 02 01 00.
            r.matchValue = value;
        }
        if (fw) {
            r.reportId = 0x02;
            r.command = code;
        } else {
            // For fu rules the frame code is byte 2 of the request, behind the fixed bytes 80 FF,
            // so it goes into arg instead of command.
            r.reportId = 0x80;
            r.command = 0xFF;
            r.arg = code;
        }
        // INDEX is the number of matching requests let through before the rule fires: 0 hits the
        // first match, 2 the third.
        if (!number(parts[2], 0, 1000000, &r.after)) return -1;
        // Removing CMD moves INDEX to parts[1] and KIND to parts[2], the place it has in the plain
        // form, so the code below serves both. It must come after INDEX has been read.
        parts.erase(parts.begin() + 1);  // the rest as in the plain form
        // Named rules fire once unless COUNT says otherwise.
        r.count = 1;
    }
    const size_t slash = named ? std::string::npos : cmd.find('/');
    if (slash != std::string::npos) {
        uint8_t arg = 0;
        if (!hexByte(cmd.substr(slash + 1), &arg)) return -1;
        r.arg = arg;
        cmd = cmd.substr(0, slash);
    }
    if (!named && (!hexByte(parts[0], &r.reportId) || !hexByte(cmd, &r.command))) return -1;
    const std::string& k = parts[2];
    bool needParam = false;
    if (k == "noanswer") r.kind = Fault::NoAnswer;
    else if (k == "late") { r.kind = Fault::LateAnswer; needParam = true; }
    else if (k == "wrongbyte") { r.kind = Fault::WrongByte; needParam = true; }
    else if (k == "short") { r.kind = Fault::ShortReport; needParam = true; }
    else if (k == "disconnect") r.kind = Fault::Disconnect;
    else if (k == "stall") r.kind = Fault::StallWrite;
    else return -1;
    if (parts.size() >= 4 && !number(parts[3], 0, 600000, &r.param)) return -1;
    if (needParam && parts.size() < 4) return -1;
    // A count of -1 never runs out, since the counters are lowered only while positive and a rule
    // is spent only at exactly 0.
    if (parts.size() == 5 && !number(parts[4], -1, 1000000, &r.count)) return -1;
    out = r;
    return 0;
}

// Limits the report length to 8..64 before anything uses it. The fixed answers index up to byte 6,
// and the request and handshake buffers hold 64 bytes. The protocol object is created last, from
// the corrected description.
CBoardSim::CBoardSim(const BOARDDESC& desc) : m_stDesc(desc) {
    if (m_stDesc.reportLen < 8) m_stDesc.reportLen = 8;
    if (m_stDesc.reportLen > 64) m_stDesc.reportLen = 64;
    m_bTouchOn = m_stDesc.touchOffByte != 1;
    for (const auto& kv : m_stDesc.flashImage) {
        std::vector<uint8_t> b(60, 0);
        // Flash blocks are always kept at 60 bytes, which the F2 read relies on when it indexes
        // them: shorter images are padded with 0 and longer ones cut.
        memcpy(b.data(), kv.second.data(), kv.second.size() < 60 ? kv.second.size() : 60);
        m_mapBlocks[kv.first] = b;
    }
    if (m_stDesc.protocol) m_pProtocol = m_stDesc.protocol(m_stDesc);
}

void CBoardSim::SetRestarter(std::function<void()> fn) {
    std::lock_guard<std::mutex> g(m_lock);
    m_fnRestart = std::move(fn);
}
int CBoardSim::Restarts() { std::lock_guard<std::mutex> g(m_lock); return m_nRestarts; }

// Empties m_mapBlocks, after which the blocks read as 0xFF. Flash held by a protocol object and
// the flash file are left as they are.
void CBoardSim::EraseFlash() {
    std::lock_guard<std::mutex> g(m_lock);
    m_mapBlocks.clear();
}

// The emitter is called with m_lock held, and a std::mutex can't be taken twice by one thread. It
// must therefore not call back into a method that locks; the same holds for the restarter and the
// disconnector.
void CBoardSim::SetEmitter(Emitter fn) {
    std::lock_guard<std::mutex> g(m_lock);
    m_fnEmit = std::move(fn);
}
void CBoardSim::SetDisconnector(std::function<void()> fn) {
    std::lock_guard<std::mutex> g(m_lock);
    m_fnDisconnect = std::move(fn);
}
void CBoardSim::AddFault(const FAULTRULE& rule) {
    std::lock_guard<std::mutex> g(m_lock);
    m_vFaults.push_back(rule);
}
void CBoardSim::ClearFaults() {
    std::lock_guard<std::mutex> g(m_lock);
    m_vFaults.clear();
    m_vInterjections.clear();
}
// The rule's report, command, value match, after and count are used as for a fault, but its kind
// is not looked at: the reports are emitted in order ahead of the answer.
void CBoardSim::AddInterjection(const FAULTRULE& rule, const std::vector<std::vector<uint8_t>>& vReports) {
    std::lock_guard<std::mutex> g(m_lock);
    m_vInterjections.emplace_back(rule, vReports);
}
int CBoardSim::WorkMode() { std::lock_guard<std::mutex> g(m_lock); return m_nWorkMode; }
bool CBoardSim::TouchOn() { std::lock_guard<std::mutex> g(m_lock); return m_bTouchOn; }
void CBoardSim::SetAnswerHeartBeats(bool b) {
    std::lock_guard<std::mutex> g(m_lock);
    m_bAnswerHeartBeats = b;
}

int CBoardSim::HeartBeats() { std::lock_guard<std::mutex> g(m_lock); return m_nHeartBeats; }
int CBoardSim::Resets() { std::lock_guard<std::mutex> g(m_lock); return m_nResets; }
bool CBoardSim::Gone() { std::lock_guard<std::mutex> g(m_lock); return m_bGone; }
int CBoardSim::LateAnswers() { std::lock_guard<std::mutex> g(m_lock); return static_cast<int>(m_mapLate.size()); }
void CBoardSim::Revive() {
    // plugged in again: flash as it was, answers held back for late delivery dropped
    std::lock_guard<std::mutex> g(m_lock);
    // Work mode, counters, fault rules and stroke position also carry on, so a disconnect rule
    // with count left can fire again.
    m_bGone = false;
    m_mapLate.clear();
}

std::vector<uint8_t> CBoardSim::Block(uint8_t n) {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_mapBlocks.find(n);
    return it == m_mapBlocks.end() ? std::vector<uint8_t>(60, 0xFF) : it->second;
}
// Replaces the whole block and pads it with 0. The flash file is not rewritten here, but picks the
// block up at the next save.
void CBoardSim::SetBlock(uint8_t n, const std::vector<uint8_t>& data) {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<uint8_t> b(60, 0);
    memcpy(b.data(), data.data(), data.size() < 60 ? data.size() : 60);
    m_mapBlocks[n] = b;
}
std::vector<std::vector<uint8_t>> CBoardSim::HostReports() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_vHostReports;
}

std::vector<uint8_t> CBoardSim::NewReport(uint8_t id, uint8_t cmd) const {
    std::vector<uint8_t> r(static_cast<size_t>(m_stDesc.reportLen), 0);
    r[0] = id;
    r[1] = cmd;
    return r;
}

std::vector<uint8_t> CBoardSim::HandshakeRecord() const {
    // laid out to 64 bytes, then cut to the report length
    std::vector<uint8_t> r(64, 0);
    r[0] = 0x02;
    r[1] = 0x01;
    r[2] = m_stDesc.typeCode;
    for (int i = 0; i < 4; ++i) r[3 + i] = m_stDesc.hwBytes[i];
    // The id goes out high byte first and the version words low byte first: 0x12345678 becomes 12
    // 34 56 78, while the word 0x01020304 becomes 04 03 02 01.
    r[7] = static_cast<uint8_t>(m_stDesc.handshakeId >> 24);
    r[8] = static_cast<uint8_t>(m_stDesc.handshakeId >> 16);
    r[9] = static_cast<uint8_t>(m_stDesc.handshakeId >> 8);
    r[10] = static_cast<uint8_t>(m_stDesc.handshakeId);
    r[11] = m_stDesc.fwTypeByte;
    r[12] = 0x00;
    r[14] = m_stDesc.emSubType;
    r[15] = m_stDesc.bulkFlag;
    r[16] = m_stDesc.touchProtocol;
    r[17] = m_stDesc.connFlag;
    for (int w = 0; w < 3; ++w)
        for (int k = 0; k < 4; ++k) r[18 + 4 * w + k] = static_cast<uint8_t>(m_stDesc.versionWords[w] >> (8 * k));
    r[32] = m_stDesc.deviceType;
    r[33] = m_stDesc.supportMode;
    r[34] = m_stDesc.supportArea;
    r[35] = m_bTouchOn ? 0 : 1;
    // The protocol patches the full 64 bytes before the cut, so it can write at offsets beyond a
    // short report. On a 32-byte board bytes 32..35, the touch state among them, are not sent.
    if (m_pProtocol) m_pProtocol->PatchHandshake(r);
    r.resize(static_cast<size_t>(m_stDesc.reportLen));
    return r;
}

// Returns 1 when a stall rule makes the write itself fail and 0 otherwise, also for ignored
// commands and a board that is gone. The report is recorded before the faults are tried, so
// HostReports includes stalled writes.
int CBoardSim::OnHostReport(const uint8_t* p, int n, int64_t nowMs) {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_bGone || !p || n < 2) return 0;
    m_vHostReports.emplace_back(p, p + n);
    // the request as the board sees it: missing bytes are 0
    uint8_t q[64] = {0};
    memcpy(q, p, static_cast<size_t>(n < 64 ? n : 64));
    // Stall rules are counted here and skipped in Answer, so one request does not use them up
    // twice. The board state is still untouched when a write stalls.
    for (FAULTRULE& f : m_vFaults)
        if (f.kind == Fault::StallWrite && FaultRuleMatches(f, q) && f.count != 0) {
            if (f.after > 0) { --f.after; continue; }
            if (f.count > 0) --f.count;
            return 1;
        }
    if (m_pProtocol) {
        std::vector<std::vector<uint8_t>> vAnswers;
        bool bRestart = false;
        // a write of the family's own flash stands only when its answer arrives
        std::map<uint8_t, std::vector<uint8_t>> before;
        const bool flashWrite = m_pProtocol->FlashWriteBlock(q, n) >= 0 && m_pProtocol->GetFlash(before);
        // A false result means the protocol does not handle this request, and the built-in
        // commands below get their turn.
        if (m_pProtocol->OnReport(q, n, vAnswers, bRestart)) {
            // With no answer at all this starts out false, so a flash write that the protocol
            // leaves unanswered is undone too.
            bool delivered = !vAnswers.empty();
            for (auto& ans : vAnswers) delivered = Answer(q, std::move(ans), nowMs);  // the last one answers the write
            if (flashWrite) {
                if (!delivered) m_pProtocol->SetFlash(before);
                else SaveFlashFile();
            }
            if (bRestart && !m_bGone) {
                ++m_nRestarts;
                // Answers still waiting belong to the time before the restart and must not turn up
                // after it.
                m_mapLate.clear();
                if (m_fnRestart) m_fnRestart();
            }
            return 0;
        }
    }
    const int dataLen = m_stDesc.reportLen - 4;  // data bytes a flash write carries
    std::vector<uint8_t> a;
    if (q[0] == 0x04 && q[1] == 0x01) {
        a = NewReport(0x04, 0x01);
        a[4] = m_stDesc.protocolByte;
        a[5] = 0x00;
    } else if (q[0] == 0x02 && q[1] == 0x01) {
        a = HandshakeRecord();
    } else if (q[0] == 0x02 && q[1] == 0x03) {
        // Counted before the check, so HeartBeats shows that the host keeps sending even while
        // answers are turned off.
        ++m_nHeartBeats;
        if (!m_bAnswerHeartBeats) return 0;
        a = NewReport(0x02, 0x03);
        a[2] = 0x00;
    } else if (q[0] == 0x02 && q[1] == 0x04) {
        m_nWorkMode = q[2];
        a = NewReport(0x02, 0x04);
        a[2] = q[2];
    } else if (q[0] == 0x02 && q[1] == 0x05) {
        a = NewReport(0x02, 0x05);
        a[4] = m_stDesc.wantedDriver[0];
        a[5] = m_stDesc.wantedDriver[1];
        a[6] = m_stDesc.wantedDriver[2];
    } else if (q[0] == 0x03 && q[1] == 0x07) {
        a = NewReport(0x03, 0x07);
        a[2] = static_cast<uint8_t>(m_stDesc.xCount & 0xFF);
        a[3] = static_cast<uint8_t>(m_stDesc.xCount >> 8);
        a[4] = static_cast<uint8_t>(m_stDesc.yCount & 0xFF);
        a[5] = static_cast<uint8_t>(m_stDesc.yCount >> 8);
    } else if (q[0] == 0x03 && q[1] == 0x0D) {
        a = NewReport(0x03, 0x0D);
        a[2] = q[2];
    } else if (q[0] == 0x04 && q[1] == 0xFF) {
        ++m_nResets;
        // Mode 2 is not a driver work mode, so a board without a protocol object stops sending
        // touch until the host sets a mode again.
        m_nWorkMode = 2;
        a = NewReport(0x04, 0xFF);
    } else if (q[0] == 0x02 && q[1] == 0xF0 && q[2] == 0x90) {
        // This is a toggle, whatever the payload says, and it must be tested before the general F0
        // branch or 0x90 would be taken for a block number. Unlike a flash write, the change
        // stands even if the answer is lost.
        m_bTouchOn = !m_bTouchOn;
        m_bTouchSwitchedOff = !m_bTouchOn;
        a = NewReport(0x02, 0xF1);
        a[2] = 0x90;
        a[4] = 0x00;
        a[5] = m_stDesc.reportsTouchState ? (m_bTouchOn ? 2 : 1) : 0;
    } else if (q[0] == 0x02 && q[1] == 0xF0) {
        if (!m_stDesc.flashBlocks) {
            a = NewReport(0x02, 0xFF);
        } else {
            std::vector<uint8_t> blk(60, 0);
            // A 64-byte report fills the whole block. A 32-byte report carries 28 bytes, and the
            // remaining 32 are stored as 0.
            memcpy(blk.data(), q + 4, static_cast<size_t>(dataLen < 60 ? dataLen : 60));
            a = NewReport(0x02, 0xF1);
            a[2] = q[2];
            a[4] = 0x00;
            // The block is stored after the answer has gone out intact or been queued. If a fault
            // drops or damages the answer, the old content stays, so what the host was told agrees
            // with the flash.
            if (Answer(q, std::move(a), nowMs)) {
                m_mapBlocks[q[2]] = blk;
                SaveFlashFile();
            }
            return 0;
        }
    } else if (q[0] == 0x02 && q[1] == 0xF2) {
        if (!m_stDesc.flashBlocks) {
            a = NewReport(0x02, 0xFF);
        } else {
            auto it = m_mapBlocks.find(q[2]);
            a = NewReport(0x02, 0xF3);
            a[2] = q[2];
            // Read data starts at byte 5, one later than in a write, so a 64-byte report returns
            // 59 bytes of the block and a 32-byte one 27. A block that was never written reads as
            // 0xFF.
            for (int k = 0; 5 + k < m_stDesc.reportLen && k < 59; ++k)
                a[5 + k] = it == m_mapBlocks.end() ? 0xFF : it->second[k];
        }
    } else {
        return 0;  // not a command of this board: ignored, as the firmware does
    }
    Answer(q, std::move(a), nowMs);
    return 0;
}

// A negative arg matches any third byte, and a matchLen of 0 or less skips the value test. req
// must hold 64 bytes, the limit the offset check allows for.
bool FaultRuleMatches(const FAULTRULE& f, const uint8_t* req) {
    if (f.reportId != req[0] || f.command != req[1] || (f.arg >= 0 && f.arg != req[2])) return false;
    if (f.matchLen <= 0) return true;
    if (f.matchOffset < 0 || f.matchOffset + f.matchLen > 64 || f.matchLen > 4) return false;
    uint32_t v = 0;
    // Goes from the last byte to the first, so the byte at matchOffset ends up lowest.
    for (int i = f.matchLen - 1; i >= 0; --i) v = (v << 8) | req[f.matchOffset + i];
    return v == f.matchValue;
}

// Returns true if the answer was sent or queued undamaged, which OnHostReport uses to decide
// whether a flash write stands. The caller must hold m_lock.
bool CBoardSim::Answer(const uint8_t* req, std::vector<uint8_t> ans, int64_t nowMs) {
    // what a busy board sends between the request and its answer
    for (auto& ij : m_vInterjections) {
        FAULTRULE& f = ij.first;
        if (f.count == 0 || !FaultRuleMatches(f, req)) continue;
        if (f.after > 0) { --f.after; continue; }
        if (f.count > 0) --f.count;
        for (const auto& r : ij.second)
            if (m_fnEmit && !m_bGone && !r.empty()) m_fnEmit(r.data(), static_cast<int>(r.size()));
    }
    int64_t due = nowMs;
    bool intact = true;
    // Several rules can act on one answer, for example a delay together with a wrong byte. A
    // dropped answer or a disconnect ends the loop, so rules after it do not count this request.
    for (FAULTRULE& f : m_vFaults) {
        if (f.kind == Fault::StallWrite || f.count == 0) continue;
        if (!FaultRuleMatches(f, req)) continue;
        if (f.after > 0) { --f.after; continue; }
        if (f.count > 0) --f.count;
        switch (f.kind) {
        case Fault::NoAnswer: return false;
        // With nowMs 1000 and param 500 the answer becomes due at 1500 and leaves with the first
        // Poll at or after that time. A param of 0 sends it at once.
        case Fault::LateAnswer: due = nowMs + f.param; break;
        case Fault::WrongByte:
            // The XOR with a non-zero constant guarantees a changed byte, whatever its value was.
            if (f.param >= 0 && f.param < static_cast<int>(ans.size())) ans[static_cast<size_t>(f.param)] ^= 0x5A;
            intact = false;
            break;
        case Fault::ShortReport:
            if (f.param >= 0 && f.param < static_cast<int>(ans.size())) ans.resize(static_cast<size_t>(f.param));
            intact = false;
            break;
        case Fault::Disconnect:
            m_bGone = true;
            m_mapLate.clear();
            if (m_fnDisconnect) m_fnDisconnect();
            return false;
        case Fault::StallWrite: break;
        }
    }
    if (due > nowMs) {
        m_mapLate.emplace(due, std::move(ans));
        return intact;
    }
    if (m_fnEmit) m_fnEmit(ans.data(), static_cast<int>(ans.size()));
    return intact;
}

// Reads lines such as "22: 53 49 4d", skipping blank lines and those starting with #. One bad line
// fails the whole text with -1 and leaves out unchanged.
int ParseFlashText(const std::string& text, std::map<uint8_t, std::vector<uint8_t>>& out) {
    std::map<uint8_t, std::vector<uint8_t>> m;
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line.size() < 3 || line[2] != ':' || hex(line[0]) < 0 || hex(line[1]) < 0) return -1;
        const uint8_t blk = static_cast<uint8_t>(hex(line[0]) * 16 + hex(line[1]));
        std::vector<uint8_t> data;
        size_t i = 3;
        while (i < line.size()) {
            if (line[i] == ' ') { ++i; continue; }
            if (i + 1 >= line.size() || hex(line[i]) < 0 || hex(line[i + 1]) < 0) return -1;
            // Byte pairs must be separated by a space, so "5349" is refused instead of being read
            // as two bytes.
            if (i + 2 < line.size() && line[i + 2] != ' ') return -1;
            if (data.size() >= 64) return -1;
            data.push_back(static_cast<uint8_t>(hex(line[i]) * 16 + hex(line[i + 1])));
            i += 2;
        }
        // An empty block or a repeated block number counts as an error, so no line can silently
        // override an earlier one.
        if (data.empty() || m.count(blk)) return -1;
        m[blk] = data;
    }
    out = std::move(m);
    return 0;
}

std::string FlashText(const std::map<uint8_t, std::vector<uint8_t>>& blocks) {
    std::string s = "# boardsim flash: block: bytes (hex)\n";
    // Holds the longest piece exactly: a space, two hex digits and the terminating zero.
    char buf[4];
    for (const auto& kv : blocks) {
        snprintf(buf, sizeof(buf), "%02x", kv.first);
        s += buf;
        s += ':';
        // Stops at the 64 bytes per block that ParseFlashText accepts, so the text can be read
        // back.
        for (size_t k = 0; k < kv.second.size() && k < 64; ++k) {
            snprintf(buf, sizeof(buf), " %02x", kv.second[k]);
            s += buf;
        }
        s += '\n';
    }
    return s;
}

// A file that can't be opened is not an error: the path is kept and a later save creates it. When
// an existing file is too large or malformed, the result is -1 and both the flash and the earlier
// path stay as they were.
int CBoardSim::SetFlashFile(const std::string& path) {
    std::lock_guard<std::mutex> g(m_lock);
    if (path.empty()) return -1;
    FILE* f = fopen(path.c_str(), "rb");
    if (f) {
        std::string text;
        char buf[4096];
        size_t n = 0;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0 && text.size() < (1u << 20)) text.append(buf, n);
        fclose(f);
        std::map<uint8_t, std::vector<uint8_t>> blocks;
        if (text.size() >= (1u << 20) || ParseFlashText(text, blocks) != 0) return -1;
        std::map<uint8_t, std::vector<uint8_t>> own;
        // The call serves to ask whether the protocol keeps its own flash; the content it returns
        // is not used.
        if (m_pProtocol && m_pProtocol->GetFlash(own)) {
            m_pProtocol->SetFlash(blocks);
        } else {
            m_mapBlocks.clear();
            for (auto& kv : blocks) {
                kv.second.resize(60, 0);
                m_mapBlocks[kv.first] = kv.second;
            }
        }
    }
    m_szFlashFile = path;
    return 0;
}

// Takes no lock itself, so the caller must hold m_lock. Failures are not reported, and the
// simulation goes on with the flash in memory.
void CBoardSim::SaveFlashFile() {
    if (m_szFlashFile.empty()) return;
    std::map<uint8_t, std::vector<uint8_t>> blocks;
    if (!m_pProtocol || !m_pProtocol->GetFlash(blocks)) blocks = m_mapBlocks;
    const std::string text = FlashText(blocks);
    // Writing to a second file and renaming it means a failed write leaves the previous flash file
    // in place.
    const std::string tmp = m_szFlashFile + ".tmp";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) return;
    const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first in the condition so that the file is closed in every case, and because
    // buffered data may fail to reach the disk only then.
    if (fclose(f) != 0 || !ok || rename(tmp.c_str(), m_szFlashFile.c_str()) != 0) remove(tmp.c_str());
}

bool IsDriverWorkMode(int mode) { return mode == 0 || mode == 3 || mode == 5 || mode == 6 || mode == 7; }

void CBoardSim::SetStroke(const std::vector<STROKEPOINT>& points, bool bLoop) {
    std::lock_guard<std::mutex> g(m_lock);
    m_vStroke = points;
    m_nStrokePos = 0;
    m_bStrokeLoop = bLoop;
    // Zero means no waiting time is set, so the first point can go out at the next Poll.
    m_nNextTouchMs = 0;
}

int CBoardSim::TouchReports() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_nTouchReports;
}

void CBoardSim::AppendStroke(const STROKEPOINT& point) {
    std::lock_guard<std::mutex> g(m_lock);
    // Dropping played points keeps a long live stroke from growing without end. A looping stroke
    // keeps them, as they will be needed again. The next touch time is left alone, so the pace
    // continues.
    if (m_nStrokePos >= m_vStroke.size() && !m_bStrokeLoop) {
        m_vStroke.clear();  // what was played is gone; the new point is next
        m_nStrokePos = 0;
    }
    m_vStroke.push_back(point);
}

// Sends at most one stroke point per call, after the late answers that are due and the protocol's
// own reports. Calling it less often than the touch interval therefore slows the stroke down.
void CBoardSim::Poll(int64_t nowMs) {
    std::lock_guard<std::mutex> g(m_lock);
    while (!m_mapLate.empty() && m_mapLate.begin()->first <= nowMs) {
        std::vector<uint8_t> a = std::move(m_mapLate.begin()->second);
        // The answer is moved out and its entry removed before it is emitted, so the queue no
        // longer holds it during the callback.
        m_mapLate.erase(m_mapLate.begin());
        if (m_fnEmit && !m_bGone) m_fnEmit(a.data(), static_cast<int>(a.size()));
    }
    if (m_pProtocol && m_fnEmit && !m_bGone) {
        std::vector<std::vector<uint8_t>> v;
        m_pProtocol->OnPoll(nowMs, m_nTouchReports, v);
        for (const auto& r : v) m_fnEmit(r.data(), static_cast<int>(r.size()));
    }
    // touch: silent until the host sets a driver work mode
    const bool touchMode = m_pProtocol ? m_pProtocol->SendsTouch(m_nWorkMode) : IsDriverWorkMode(m_nWorkMode);
    // a board whose touch the host switched off draws nothing until it is switched on
    if (m_bGone || !m_fnEmit || !m_stDesc.touchEncoder || m_vStroke.empty() || !touchMode || m_bTouchSwitchedOff) return;
    if (m_nStrokePos >= m_vStroke.size()) {
        if (!m_bStrokeLoop) return;
        m_nStrokePos = 0;
    }
    if (m_nNextTouchMs != 0 && nowMs < m_nNextTouchMs) return;
    const STROKEPOINT& pt = m_vStroke[m_nStrokePos++];
    const std::vector<uint8_t> r = m_stDesc.touchEncoder(m_stDesc, pt);
    // A point's own delay takes precedence over the family's interval. It is the wait after this
    // point, not before it.
    const int interval = pt.delayMs > 0 ? pt.delayMs : m_stDesc.touchIntervalMs;
    // Counted from the actual time of this call, so a late Poll does not cause a burst of points
    // to catch up. The minimum of 1 ms also holds when neither delay is set.
    m_nNextTouchMs = nowMs + (interval > 0 ? interval : 1);
    // an encoder may give a frame of several reports, one after the other
    const size_t len = m_stDesc.reportLen > 0 && r.size() % static_cast<size_t>(m_stDesc.reportLen) == 0
                           ? static_cast<size_t>(m_stDesc.reportLen)
                           : r.size();
    // With 64-byte reports a frame of 128 bytes goes out as two reports, while one of 100 bytes is
    // not a multiple and goes out whole. An empty frame sends nothing.
    for (size_t off = 0; off < r.size(); off += len) {
        m_fnEmit(r.data() + off, static_cast<int>(len));
        ++m_nTouchReports;
    }
}

}  // namespace boardsim
