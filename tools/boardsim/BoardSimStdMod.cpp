/*
 * Plays the firmware side of two touch board protocols, called FU and FW here, so a host can read
 * and burn configuration and applications against memory instead of a device. StdModFamily builds
 * a board description whose factory creates the protocol object; its constructor fills the stored
 * images from the board type. Reports then pass through OnReport, which collects a burn in a
 * session and copies it to the store on the closing command, while PatchHandshake and OnPoll
 * expose the bootloader state and the idle heart beat. The free functions at the end find the
 * protocol object behind a simulator and inspect or alter it under the same m_lock the methods
 * take.
 */
#include "tools/boardsim/BoardSimStdMod.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <set>

namespace boardsim {

// Declared ahead of the families because StdModFamily stores it as the touch encoder.
std::vector<uint8_t> StdModEncode(const BOARDDESC&, const STROKEPOINT& p);

namespace {
void Le16(uint8_t* p, int v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
// Lowest byte first: 7796 is 0x1E74 and becomes 74 1E 00 00.
void Le32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}
uint32_t GetLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
// Copies no terminating zero, so the field must already be zero filled or be ended by the caller,
// and it must have room for the whole text.
void Text(uint8_t* p, const char* s) { memcpy(p, s, strlen(s)); }
std::string HexOf(const uint8_t* p, size_t n) {
    static const char* k = "0123456789abcdef";
    std::string s;
    s.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        s += k[p[i] >> 4];
        s += k[p[i] & 15];
    }
    return s;
}
// Hex text into bytes; false for an odd length, a stray character or more than nMax bytes.
bool BytesOf(const std::string& h, size_t nMax, std::vector<uint8_t>& out) {
    // nMax counts bytes, not digits. Empty text passes and gives an empty vector, which is how an
    // application that was never burned comes back from the flash file.
    if (h.size() % 2 != 0 || h.size() / 2 > nMax) return false;
    out.clear();
    for (size_t i = 0; i < h.size(); i += 2) {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = h[i + static_cast<size_t>(k)];
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return false;
            v = v * 16 + d;
        }
        out.push_back(static_cast<uint8_t>(v));
    }
    return true;
}
// Writes text to path through a temporary file.
void SaveText(const std::string& path, const std::string& text) {
    if (path.empty()) return;
    // The rename puts the new text in place in one step, so a failed write leaves the previous
    // file as it was.
    const std::string tmp = path + ".tmp";
    FILE* f = fopen(tmp.c_str(), "w");
    if (!f) return;
    const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first in the condition so that the file is closed even after a short write, and
    // its result counts because buffered data may fail only then. A failure removes the temporary
    // file and is not reported.
    if (fclose(f) != 0 || !ok || rename(tmp.c_str(), path.c_str()) != 0) remove(tmp.c_str());
}

// Private image bytes shared by both protocols' layouts (see the header).
std::vector<uint8_t> PrivateImage(int nBoardType, size_t nLen) {
    // Callers must ask for at least 50 bytes, since the fixed offsets below reach 49. FU passes
    // its whole area of 7808 bytes, FW a single package of 50.
    std::vector<uint8_t> v(nLen, 0);
    if (nBoardType == 13) {
        Text(v.data() + 23, "IRMSIM-FW-0001");  // 20-byte name area, zero filled
        v[44] = 3; v[45] = 4; v[46] = 5; v[47] = 6;  // side increments L T R B
        v[48] = 20;  // bad-tube base value
        v[49] = 5;   // minimum tube value
    } else if (nBoardType == 15) {
        v[1] = 60;     // LMD
        v[6] = 1;      // stylus and eraser on
        v[7] = 0;      // black-board cover
        v[8] = 0xFB;   // real-time threshold -5
        v[9] = 3;      // edge sensitivity
    } else {
        v[23] = 0xFF;  // no firmware name
        v[24] = 0xFF;
    }
    return v;
}

// The heart beat an idle board sends by itself (02 03 01, no answer wanted),
// in a driver work mode and only while it sends no touch reports; 0 ms: none.
struct IDLEBEAT {
    int nMs = 0;
    int nWorkMode = 2;  // a board starts in no-driver mode
    // The report count at the last poll; -1 matches no real count, so the first poll starts a
    // fresh period.
    int nTouchSeen = -1;
    int64_t nLastMs = 0;
};

// The host's work mode, seen on its way to the shared commands (02 04 mode).
void IdleBeatSee(IDLEBEAT& b, const uint8_t* q) {
    // Must see each report before a protocol filters it, because the work mode command belongs to
    // neither burn protocol and would otherwise go unnoticed.
    if (q[0] == 0x02 && q[1] == 0x04) b.nWorkMode = q[2];
}

// Called on every poll with the running count of touch reports; a beat goes out only after a full
// quiet period.
void IdleBeatPoll(IDLEBEAT& b, int64_t nowMs, int nTouchReports, std::vector<std::vector<uint8_t>>& vOut) {
    // Each of these conditions restarts the period instead of pausing it. With 1000 ms, a touch
    // report noticed at 5000 moves the next beat to 6000 at the earliest, and switching to a
    // driver mode also waits a whole period first.
    if (b.nMs <= 0 || !IsDriverWorkMode(b.nWorkMode) || nTouchReports != b.nTouchSeen || b.nLastMs == 0) {
        b.nTouchSeen = nTouchReports;
        b.nLastMs = nowMs;
        return;
    }
    if (nowMs - b.nLastMs < b.nMs) return;
    vOut.push_back(StdModHeartBeat(false));
    b.nLastMs = nowMs;
}

// ------------------------------------------------------------------ FU

class CStdModFu : public CBoardProtocol {
public:
    // Fills the three flash areas. The type code is one above the board type that selects the
    // image contents, so code 14 gives type 13. The application area starts with filler, and
    // m_nAppLen stays 0 until an image is burned or loaded.
    explicit CStdModFu(const BOARDDESC& d) {
        const int type = d.typeCode - 1;
        m_mapArea[STDMOD_AREA_APP] = std::vector<uint8_t>(STDMOD_APP_AREA_LEN, 0xA5);
        m_mapArea[STDMOD_AREA_GENERAL] = d.family == "stdmod-fu-blank" ? std::vector<uint8_t>(800, 0)
                                                                        : StdModGeneralImage(type);
        // 244 packages of 32 bytes, 7808 in all. The first 7796 bytes are content, followed by
        // their length and then their byte sum; neither of these two words is part of the sum.
        std::vector<uint8_t> priv = PrivateImage(type, 244 * 32);
        uint32_t sum = 0;
        for (size_t i = 0; i < 7796; ++i) sum += priv[i];
        Le32(priv.data() + 7796, 7796);
        Le32(priv.data() + 7800, sum);
        m_mapArea[STDMOD_AREA_PRIVATE] = priv;
    }
    // Returns true when the report was answered here and false when it is left unclaimed. One
    // session is open at a time: EE opens it for an area, E0 fills it in 32-byte packages, EF
    // stores it, and A0 reads a stored package back.
    bool OnReport(const uint8_t* q, int, std::vector<std::vector<uint8_t>>& out, bool& bRestart) override {
        std::lock_guard<std::mutex> g(m_lock);
        IdleBeatSee(m_stBeat, q);
        // Leaves the bootloader but still returns false, so the reset itself is not claimed by
        // this protocol.
        if (q[0] == 0x04 && q[1] == 0xFF) {  // reset: the application runs again
            m_bBoot = false;
            return false;
        }
        if (q[0] != 0x80 || q[1] != 0xFF) return false;
        std::vector<uint8_t> a(64, 0);
        // The answer repeats the request header, 13 bytes or 9 for a data package, and the status
        // follows directly behind it. That is why the status sits at a[13] or a[9].
        if (q[2] == 0xEE || q[2] == 0xEF || q[2] == 0xA0) {
            memcpy(a.data(), q, 13);
        } else if (q[2] == 0xE0) {
            memcpy(a.data(), q, 9);
        } else {
            return false;
        }
        if (q[2] == 0xEE) {
            const uint32_t area = GetLe32(q + 5), size = GetLe32(q + 9);
            auto it = m_mapArea.find(area);
            if (it == m_mapArea.end() || size == 0 || size > it->second.size()) {
                a[13] = 2;
            } else if (!m_bBoot && (area == STDMOD_AREA_APP || m_nRestartOnStart > 0)) {
                // An application burn leaves application mode without using up the count; only the
                // other areas consume it.
                if (area != STDMOD_AREA_APP) --m_nRestartOnStart;
                // No session is opened here. The host has to send the start again after the
                // restart, and with m_bBoot set the same start then succeeds.
                a[13] = 1;
                m_bBoot = true;
                bRestart = true;
            } else {
                m_nSessionArea = area;
                // Rounded up to whole packages, because E0 always copies 32 bytes. A size of 100
                // gives 128 bytes, so indexes 0 to 3 are accepted and 4 is refused; m_nSessionSize
                // keeps the real 100 for the burn.
                m_vSession.assign((size + 31) / 32 * 32, 0);
                m_nSessionSize = size;
                a[13] = 0;
            }
        } else if (q[2] == 0xE0) {
            const uint32_t idx = GetLe32(q + 3);
            // The index is widened before the multiplication, since a large 32-bit index times 32
            // could wrap round to a small offset and pass the check.
            if (m_vSession.empty() || static_cast<uint64_t>(idx) * 32 >= m_vSession.size()) {
                a[9] = 3;
            } else {
                memcpy(m_vSession.data() + static_cast<size_t>(idx) * 32, q + 32, 32);
                a[9] = 0;
            }
        } else if (q[2] == 0xEF) {
            const uint32_t area = GetLe32(q + 5);
            const bool bFlip = m_mapFlip.count(area) != 0;
            // An end without a session, or for another area than the one opened, is refused and
            // leaves the session as it is. Success clears the session, so repeating the end gets
            // this status too.
            if (m_vSession.empty() || area != m_nSessionArea) {
                a[13] = 4;
            } else if (bFlip && area == STDMOD_AREA_APP) {
                // the bootloader's check of the image fails: nothing is kept
                m_mapFlip.erase(area);
                m_vSession.clear();
                a[13] = 5;
            } else {
                if (bFlip) {
                    // Damages the stored copy while the host is still told that the burn
                    // succeeded, so only reading back reveals it. Package 3 changes byte 96, where
                    // A5 would become A4. The request is used up even when the package lies past
                    // the session.
                    const size_t at = static_cast<size_t>(m_mapFlip[area]) * 32;
                    if (at < m_vSession.size()) m_vSession[at] ^= 0x01;
                    m_mapFlip.erase(area);
                }
                std::vector<uint8_t>& store = m_mapArea[area];
                // Only the announced size is replaced; bytes behind it in the area keep their old
                // content. Padding from the rounded session is never stored.
                memcpy(store.data(), m_vSession.data(), std::min<size_t>(m_nSessionSize, store.size()));
                if (area == STDMOD_AREA_APP) m_nAppLen = m_nSessionSize;
                m_vSession.clear();
                ++m_nBurns;
                a[13] = 0;
                Save();
            }
        } else {
            const uint32_t area = GetLe32(q + 3), idx = GetLe32(q + 7);
            auto it = m_mapArea.find(area);
            // The whole package must lie inside the area: in one of 800 bytes, index 24 ends
            // exactly at 800 and is the last that can be read.
            if (it == m_mapArea.end() || static_cast<uint64_t>(idx) * 32 + 32 > it->second.size()) {
                a[13] = 1;
            } else {
                memcpy(a.data() + 32, it->second.data() + static_cast<size_t>(idx) * 32, 32);
                a[13] = 0;
            }
        }
        out.push_back(std::move(a));
        return true;
    }
    // Changes the handshake record so that the host can see which program runs and which image was
    // burned.
    void PatchHandshake(std::vector<uint8_t>& rec) override {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_bBoot) rec[2] = 0xFF;  // mode byte: the bootloader runs
        const std::vector<uint8_t>& app = m_mapArea[STDMOD_AREA_APP];
        // Before a burn or load m_nAppLen is 0, so the record keeps the version from the board
        // description.
        if (m_nAppLen >= 8) std::copy(app.begin(), app.begin() + 8, rec.begin() + 3);  // the image's version
    }
    void OnPoll(int64_t nowMs, int nTouchReports, std::vector<std::vector<uint8_t>>& vOut) override {
        std::lock_guard<std::mutex> g(m_lock);
        IdleBeatPoll(m_stBeat, nowMs, nTouchReports, vOut);
    }
    // Guards all state below. Save and Load do not lock it themselves: their callers already hold
    // it, and the mutex is not recursive.
    std::mutex m_lock;
    IDLEBEAT m_stBeat;
    std::map<uint32_t, std::vector<uint8_t>> m_mapArea;
    // flash file: "fu AREA HEX" per area (the application area up to its burned length)
    void Save() {
        if (m_szFile.empty()) return;
        std::string t;
        char head[32];
        for (const auto& kv : m_mapArea) {
            snprintf(head, sizeof(head), "fu %08x ", kv.first);
            const size_t n = kv.first == STDMOD_AREA_APP ? m_nAppLen : kv.second.size();
            t += head + HexOf(kv.second.data(), n) + "\n";
        }
        SaveText(m_szFile, t);
    }
    // Expects one known area per line and returns -1 at the first line that does not fit. A line
    // shorter than its area replaces only the front, so the rest keeps the constructor's bytes.
    int Load(const std::string& text) {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream ls(line);
            std::string kind, hex;
            unsigned area = 0;
            ls >> kind >> std::hex >> area >> hex;
            auto it = m_mapArea.find(area);
            std::vector<uint8_t> v;
            if (kind != "fu" || it == m_mapArea.end() || !BytesOf(hex, it->second.size(), v)) return -1;
            std::copy(v.begin(), v.end(), it->second.begin());
            if (area == STDMOD_AREA_APP) m_nAppLen = static_cast<uint32_t>(v.size());
        }
        return 0;
    }
    std::string m_szFile;
    std::map<uint32_t, uint32_t> m_mapFlip;  // area -> package whose byte 0 the next burn end flips
    uint32_t m_nAppLen = 0;
    bool m_bBoot = false;
    // Starts of areas other than the application that still answer with a restart into the
    // bootloader.
    int m_nRestartOnStart = 0;
    uint32_t m_nSessionArea = 0;
    uint32_t m_nSessionSize = 0;
    std::vector<uint8_t> m_vSession;
    int m_nBurns = 0;
};

// ------------------------------------------------------------------ FW

class CStdModFw : public CBoardProtocol {
public:
    // Fills the packages a new board holds, each 50 bytes and addressed by type and index. The
    // application is kept apart in m_vApp and starts empty.
    explicit CStdModFw(const BOARDDESC& d) {
        const int type = d.typeCode - 1;
        // Each call puts a fresh zeroed package under its key, so a package must be fetched once
        // and filled through that reference. The references stay valid during later calls because
        // a std::map does not move its elements.
        auto pkg = [this](int t, int i) -> std::vector<uint8_t>& { return m_mapPkg[Key(t, i)] = std::vector<uint8_t>(50, 0); };
        Text(pkg(2, 3).data(), "VXOHID");
        Text(pkg(2, 4).data(), "12950 FWSIM");
        Text(pkg(2, 5).data(), "BOM-SIM-FW-0001");
        std::vector<uint8_t>& sn = pkg(2, 6);
        std::fill(sn.begin(), sn.end(), 0xFF);
        Text(sn.data(), "SIMFW000000001");
        // Text adds no end mark and this package is filled with FF, so the zero after the 14
        // characters has to be set by hand.
        sn[14] = 0;
        const uint8_t def[9] = {2, 0, 0, 0, 0, 30, 50, 10, 10};
        memcpy(pkg(2, 7).data(), def, sizeof(def));
        std::vector<uint8_t>& disp = pkg(2, 8);
        // Both low edges come first, then both high ones. The span includes its first value, hence
        // the -1 for the last.
        Le16(disp.data(), IRHID_RAW_ORIGIN);
        Le16(disp.data() + 2, IRHID_RAW_ORIGIN);
        Le16(disp.data() + 4, IRHID_RAW_ORIGIN + IRHID_RAW_SPAN - 1);
        Le16(disp.data() + 6, IRHID_RAW_ORIGIN + IRHID_RAW_SPAN - 1);
        int P[17][2];
        IrHidCalibrationPoints(P);
        std::vector<uint8_t>& c1 = pkg(2, 10);
        // A point takes 4 bytes, so 12 points fill 48 of the 50 bytes and the other 5 go into the
        // next package.
        for (int i = 0; i < 12; ++i) {
            Le16(c1.data() + 4 * i, P[i][0]);
            Le16(c1.data() + 4 * i + 2, P[i][1]);
        }
        std::vector<uint8_t>& c2 = pkg(2, 11);
        for (int i = 12; i < 17; ++i) {
            Le16(c2.data() + 4 * (i - 12), P[i][0]);
            Le16(c2.data() + 4 * (i - 12) + 2, P[i][1]);
        }
        std::vector<uint8_t>& ges = pkg(2, 12);
        ges[0] = 1;
        Le16(ges.data() + 1, 100);
        Le16(ges.data() + 3, 200);
        std::vector<uint8_t>& gains = pkg(2, 13);
        gains[0] = 6; gains[1] = 5; gains[2] = 4; gains[3] = 3;  // 7 - increments 1, 2, 3, 4
        std::vector<uint8_t> special = PrivateImage(type, 50);
        if (type == 13) special[44] = 9;  // the IR gain of an FW board
        m_mapPkg[Key(3, 0)] = special;
    }
    // Joins type and index into one number that / and % by 65536 take apart again: (2, 3) is
    // 131075. Sorting by it keeps the packages of one type together, also in the flash file.
    static int Key(int t, int i) { return t * 65536 + i; }
    void PatchHandshake(std::vector<uint8_t>& rec) override {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_bBoot) rec[2] = 0xFF;  // mode byte: the bootloader runs
        if (m_vApp.size() >= 8) std::copy(m_vApp.begin(), m_vApp.begin() + 8, rec.begin() + 3);
    }
    // Every command taken here is answered with its own code and a status in a[4], 0 for success.
    // E0 and E1 enter and leave the bootloader, E2 announces a series, E4 carries one package, EE
    // stores the pending ones, and E3 reads one back.
    bool OnReport(const uint8_t* q, int, std::vector<std::vector<uint8_t>>& out, bool& bRestart) override {
        std::lock_guard<std::mutex> g(m_lock);
        IdleBeatSee(m_stBeat, q);
        // Other reports are left unclaimed, and so are codes within this range that the switch has
        // no case for.
        if (q[0] != 0x02 || q[1] < 0xE0 || q[1] > 0xEE) return false;
        std::vector<uint8_t> a(64, 0);
        a[0] = 0x02;
        a[1] = q[1];
        a[2] = 0x08;
        a[3] = q[3];
        a[4] = 0x00;
        const int type = q[4], idx = q[5] | q[6] << 8;
        switch (q[1]) {
        case 0xE3: {
            a[5] = static_cast<uint8_t>(type);
            auto it = m_mapPkg.find(Key(type, idx));
            if (it == m_mapPkg.end()) {
                // A package that does not exist is told by index FFFF, not by the status, which
                // stays 0.
                a[6] = 0xFF;
                a[7] = 0xFF;
            } else {
                a[6] = q[5];
                a[7] = q[6];
                memcpy(a.data() + 8, it->second.data(), 50);
            }
            break;
        }
        case 0xE2:
            if (type == 1) {
                // an application image only in the bootloader
                if (!m_bBoot) { a[4] = 1; break; }
                // For an application the index field holds the number of packages to come. Each
                // carries 57 bytes, all that a 64-byte report has left after its 7 header bytes.
                m_nAppPkgs = idx;
                m_vAppSession.assign(static_cast<size_t>(idx) * 57, 0);
                m_setAppGot.clear();
            } else {
                // a new series of one type replaces what that type held
                for (auto it = m_mapPending.begin(); it != m_mapPending.end();)
                    it = it->first / 65536 == type ? m_mapPending.erase(it) : std::next(it);
            }
            break;
        case 0xE4:
            if (type == 1) {
                if (!m_bBoot || idx >= m_nAppPkgs) { a[4] = 1; break; }
                memcpy(m_vAppSession.data() + static_cast<size_t>(idx) * 57, q + 7, 57);
                // A set counts a repeated package once: with 3 announced, receiving 0, 1 and 1
                // gives 2 and the image is refused at E1.
                m_setAppGot.insert(idx);
            } else {
                // Kept aside until EE, so E3 goes on returning the old content until then.
                m_mapPending[Key(type, idx)] = std::vector<uint8_t>(q + 7, q + 57);
            }
            break;
        case 0xEE:
            // Stores the configuration packages only; an application image takes effect at E1
            // instead. A requested flip damages the stored byte 0 once and the answer still
            // reports success.
            for (auto& kv : m_mapPending) {
                m_mapPkg[kv.first] = kv.second;
                auto f = m_setFlip.find(kv.first);
                if (f != m_setFlip.end()) {
                    m_mapPkg[kv.first][0] ^= 0x01;
                    m_setFlip.erase(f);
                }
            }
            m_mapPending.clear();
            Save();
            break;
        case 0xE0:
            if (!m_bBoot) {
                m_bBoot = true;
                bRestart = true;
            }
            break;
        case 0xE1:
            if (m_bBoot) {
                // Without an announced image, E1 simply starts the previous application again.
                if (m_nAppPkgs > 0) {
                    // the bootloader starts only a whole, unaltered application
                    if (static_cast<int>(m_setAppGot.size()) != m_nAppPkgs || m_setFlip.count(Key(1, 0))) {
                        // The board stays in the bootloader with the received packages kept. As
                        // the flip is used up, a further E1 can succeed if the image is complete.
                        m_setFlip.erase(Key(1, 0));
                        a[4] = 1;
                        break;
                    }
                    m_vApp = m_vAppSession;
                    // Marks the burn as finished, so a later visit to the bootloader can leave
                    // without a new image.
                    m_nAppPkgs = 0;
                    Save();
                }
                m_bBoot = false;
                bRestart = true;
            }
            break;
        // Acknowledged with status 0 and without any other effect.
        case 0xE5: break;
        default: return false;
        }
        out.push_back(std::move(a));
        return true;
    }
    void OnPoll(int64_t nowMs, int nTouchReports, std::vector<std::vector<uint8_t>>& vOut) override {
        std::lock_guard<std::mutex> g(m_lock);
        IdleBeatPoll(m_stBeat, nowMs, nTouchReports, vOut);
    }
    std::mutex m_lock;
    IDLEBEAT m_stBeat;
    // Every entry must hold exactly 50 bytes, because E3 copies that many without looking at the
    // size.
    std::map<int, std::vector<uint8_t>> m_mapPkg;
    std::map<int, std::vector<uint8_t>> m_mapPending;
    bool m_bBoot = false;
    int m_nAppPkgs = 0;  // packages the running application burn announced
    std::vector<uint8_t> m_vAppSession;
    std::set<int> m_setAppGot;
    std::vector<uint8_t> m_vApp;  // the application image burned last
    std::set<int> m_setFlip;      // packages stored with byte 0 flipped (type 1: the image is refused)
    // flash file: "fwapp HEX" and "fw TYPE INDEX HEX" per package
    void Save() {
        if (m_szFile.empty()) return;
        std::string t = "fwapp " + HexOf(m_vApp.data(), m_vApp.size()) + "\n";
        char head[32];
        for (const auto& kv : m_mapPkg) {
            snprintf(head, sizeof(head), "fw %d %d ", kv.first / 65536, kv.first % 65536);
            t += head + HexOf(kv.second.data(), kv.second.size()) + "\n";
        }
        SaveText(m_szFile, t);
    }
    // Collects everything first and takes it over only once the whole text is accepted, so a
    // refused file leaves the board unchanged. The packages replace the whole map, and those
    // absent from the file are absent afterwards, the constructor's defaults included.
    int Load(const std::string& text) {
        std::istringstream in(text);
        std::string line;
        std::map<int, std::vector<uint8_t>> pkgs;
        std::vector<uint8_t> app;
        while (std::getline(in, line)) {
            std::istringstream ls(line);
            std::string kind, hex;
            ls >> kind;
            std::vector<uint8_t> v;
            if (kind == "fwapp") {
                ls >> hex;
                if (!BytesOf(hex, 65535u * 57, v)) return -1;
                app = v;
                continue;
            }
            int type = -1, idx = -1;
            ls >> type >> idx >> hex;
            if (kind != "fw" || type < 2 || type > 3 || idx < 0 || idx > 65534 || !BytesOf(hex, 50, v) || v.size() != 50)
                return -1;
            pkgs[Key(type, idx)] = v;
        }
        m_mapPkg = pkgs;
        m_vApp = app;
        return 0;
    }
    std::string m_szFile;
};

// Describes one board of either protocol. The factory hands the description to the protocol's
// constructor, so the board type and family name must be final before the simulator creates the
// protocol.
BOARDDESC StdModFamily(const char* name, bool bFu) {
    BOARDDESC b;
    b.family = name;
    b.vid = 0x2757; b.pid = bFu ? 0x0102 : 0x0103; b.iface = 1; b.nInterfaces = 2; b.reportLen = 64;
    b.descriptor = StdModDescriptor();
    b.typeCode = 9;  // IR multi-touch
    b.handshakeId = bFu ? 0x20160301 : 0x20140601;
    b.hwBytes[0] = 0x01; b.hwBytes[1] = 0x02; b.hwBytes[2] = 0x03; b.hwBytes[3] = 0x04;
    b.touchProtocol = bFu ? 2 : 1;
    b.connFlag = 1;
    if (bFu) {
        // Only FU addresses its memory by area number, so only its record carries the three
        // numbers.
        b.versionWords[0] = STDMOD_AREA_APP;
        b.versionWords[1] = STDMOD_AREA_GENERAL;
        b.versionWords[2] = STDMOD_AREA_PRIVATE;
    }
    b.supportMode = 1; b.supportArea = 1;
    b.protocolByte = 0x01;
    b.wantedDriver[0] = 0x18; b.wantedDriver[1] = 0x07; b.wantedDriver[2] = 0x25;
    b.flashBlocks = false;  // configuration lives behind the burn protocols
    b.touchEncoder = StdModEncode;
    b.touchIntervalMs = 5;
    if (bFu)
        b.protocol = [](const BOARDDESC& d) { return std::make_shared<CStdModFu>(d); };
    else
        b.protocol = [](const BOARDDESC& d) { return std::make_shared<CStdModFw>(d); };
    return b;
}

// Gives null when the simulator plays another protocol, which the functions below rely on to
// choose between FW, FU and doing nothing.
template <class T>
T* As(CBoardSim& sim) { return dynamic_cast<T*>(sim.Protocol()); }
}  // namespace

std::vector<uint8_t> StdModDescriptor() {
    std::vector<uint8_t> d = {0x05, 0x0D, 0x09, 0x04, 0xA1, 0x01,  // digitizer touch screen, application
                              0x85, 0x01};                         // report 1: six fingers
    // One finger takes 10 bytes: 1 for the flags with padding, 1 for the identifier, and 2 each
    // for x, y, width and height. The 16-bit field size set before x stays in force up to the
    // height.
    static const uint8_t kFinger[] = {
        0x09, 0x22, 0xA1, 0x02,                                      // finger, logical
        0x05, 0x0D, 0x09, 0x42, 0x09, 0x32, 0x09, 0x47,              // tip switch, in range, confidence
        0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x03, 0x81, 0x02,
        0x95, 0x05, 0x81, 0x03,                                      // padding
        0x09, 0x51, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02,  // contact identifier
        0x05, 0x01, 0x26, 0xFF, 0x7F, 0x75, 0x10, 0x95, 0x01,
        0x09, 0x30, 0x81, 0x02, 0x09, 0x31, 0x81, 0x02,              // x, y
        0x05, 0x0D, 0x09, 0x48, 0x81, 0x02, 0x09, 0x49, 0x81, 0x02,  // width, height
        0xC0,
    };
    for (int f = 0; f < 6; ++f) d.insert(d.end(), kFinger, kFinger + sizeof(kFinger));
    // Six fingers of 10 bytes, 2 of scan time and 1 of contact count make 63, or 64 with the
    // report number, which matches reportLen. The last line sets 63 fields of 8 bits for the
    // vendor reports; its maximum of 255 needs the two-byte form, as a single FF would mean -1.
    static const uint8_t kTail[] = {
        0x05, 0x0D, 0x09, 0x56, 0x27, 0xFF, 0xFF, 0x00, 0x00, 0x75, 0x10, 0x95, 0x01, 0x81, 0x02,  // scan time
        0x09, 0x54, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02,                                // contact count
        0x06, 0x00, 0xFF, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x3F,                    // vendor bytes
    };
    d.insert(d.end(), kTail, kTail + sizeof(kTail));
    for (uint8_t id : {0x02, 0x03, 0x04, 0x05, 0x80}) {
        // Each number gets an input and an output report. Size and count are not repeated because
        // they carry over from the tail above, so these reports must follow it directly.
        const uint8_t r[] = {0x85, id, 0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02};
        d.insert(d.end(), r, r + sizeof(r));
    }
    d.push_back(0xC0);
    // a second touch screen (the system's own touch input); no board thread reads it
    static const uint8_t kSecond[] = {
        0x05, 0x0D, 0x09, 0x04, 0xA1, 0x01, 0x85, 0x0B, 0x09, 0x22, 0xA1, 0x02,
        0x09, 0x42, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x01, 0x81, 0x02, 0x95, 0x07, 0x81, 0x03,
        0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x26, 0xFF, 0x7F, 0x75, 0x10, 0x95, 0x02, 0x81, 0x02,
        0xC0, 0xC0,
    };
    d.insert(d.end(), kSecond, kSecond + sizeof(kSecond));
    return d;
}

// Builds the FU general area: 780 bytes of content, then the length 780 and the byte sum. The sum
// has to be taken after every field is set, or the image would not agree with it.
std::vector<uint8_t> StdModGeneralImage(int nBoardType) {
    std::vector<uint8_t> v(800, 0);
    uint8_t* p = v.data();
    Le32(p + 0, static_cast<uint32_t>(nBoardType));
    Text(p + 4, "12950 STDSIM");
    Text(p + 24, STDMOD_SN);
    Text(p + 56, "BOM-SIM-STD-001");
    Le32(p + 72, 2);    // express key
    Le32(p + 88, 30);   // key width
    Le32(p + 92, 50);   // key height
    Le32(p + 96, 10);   // gap
    // Low and high edges alternate here, unlike the FW package, which holds both low ones first.
    Le16(p + 112, IRHID_RAW_ORIGIN);                      // screen edges
    Le16(p + 114, IRHID_RAW_ORIGIN + IRHID_RAW_SPAN - 1);
    Le16(p + 116, IRHID_RAW_ORIGIN);
    Le16(p + 118, IRHID_RAW_ORIGIN + IRHID_RAW_SPAN - 1);
    int P[17][2];
    IrHidCalibrationPoints(P);
    for (int i = 0; i < 17; ++i) {
        // 17 points of 8 bytes run from 176 up to 312, exactly where the next field starts.
        Le32(p + 176 + 8 * i, static_cast<uint32_t>(P[i][0]));
        Le32(p + 180 + 8 * i, static_cast<uint32_t>(P[i][1]));
    }
    Le32(p + 312, 10);  // MaxPoints
    Le32(p + 528, 0x5A5A0001);  // MagicNum
    Le32(p + 780, 780);
    uint32_t sum = 0;
    for (int i = 0; i < 780; ++i) sum += p[i];
    Le32(p + 784, sum);
    return v;
}

void AddStdModFamilies(std::vector<BOARDDESC>& v) {
    v.push_back(StdModFamily("stdmod-fu", true));
    // Differs from the plain FU board in its name alone; the CStdModFu constructor looks at that
    // name and leaves the general area zeroed, without length or sum.
    BOARDDESC blank = StdModFamily("stdmod-fu-blank", true);
    v.push_back(blank);
    v.push_back(StdModFamily("stdmod-fw", false));
}

bool StdModWithType(BOARDDESC& desc, int nType) {
    if (desc.family.compare(0, 6, "stdmod") != 0 || (nType != 13 && nType != 15)) return false;
    // Stored one higher because the constructors subtract 1 again. It affects only protocol
    // objects created afterwards; a refused type or family leaves the description unchanged.
    desc.typeCode = static_cast<uint8_t>(nType + 1);
    return true;
}

// Returns a copy taken under the lock, so a burn cannot change it while the caller reads it. Empty
// for another protocol or an unknown area.
std::vector<uint8_t> StdModFuArea(CBoardSim& sim, uint32_t nArea) {
    CStdModFu* p = As<CStdModFu>(sim);
    if (!p) return {};
    std::lock_guard<std::mutex> g(p->m_lock);
    auto it = p->m_mapArea.find(nArea);
    return it == p->m_mapArea.end() ? std::vector<uint8_t>() : it->second;
}
void StdModFuSetArea(CBoardSim& sim, uint32_t nArea, const std::vector<uint8_t>& data) {
    if (CStdModFu* p = As<CStdModFu>(sim)) {
        std::lock_guard<std::mutex> g(p->m_lock);
        // The new size becomes the area's limit for burns and reads: with 64 bytes, only packages
        // 0 and 1 can be read. The flash file follows at the next save.
        p->m_mapArea[nArea] = data;
    }
}
void StdModFuRestartOnStart(CBoardSim& sim, int nCount) {
    if (CStdModFu* p = As<CStdModFu>(sim)) {
        std::lock_guard<std::mutex> g(p->m_lock);
        p->m_nRestartOnStart = nCount;
    }
}
bool StdModFuInBootloader(CBoardSim& sim) {
    CStdModFu* p = As<CStdModFu>(sim);
    if (!p) return false;
    std::lock_guard<std::mutex> g(p->m_lock);
    return p->m_bBoot;
}
// Requests one failure for a later burn. For FW several packages can wait at once; for FU a second
// request for the same area replaces the first.
void StdModFlipStored(CBoardSim& sim, uint32_t nTypeOrArea, int nIndex) {
    if (CStdModFw* p = As<CStdModFw>(sim)) {
        std::lock_guard<std::mutex> g(p->m_lock);
        // An application is refused as a whole, so its index is dropped and key (1, 0) stands for
        // the image, the same key E1 looks up.
        p->m_setFlip.insert(CStdModFw::Key(static_cast<int>(nTypeOrArea), nTypeOrArea == 1 ? 0 : nIndex));
    } else if (CStdModFu* u = As<CStdModFu>(sim)) {
        std::lock_guard<std::mutex> g(u->m_lock);
        u->m_mapFlip[nTypeOrArea] = static_cast<uint32_t>(nIndex);
    }
}
// Makes the board's memory last between runs. A missing or empty file keeps the built-in content,
// and the save that follows writes it out.
int StdModSetFlashFile(CBoardSim& sim, const std::string& path) {
    std::ifstream f(path);
    std::string text;
    if (f) text.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    if (CStdModFw* p = As<CStdModFw>(sim)) {
        std::lock_guard<std::mutex> g(p->m_lock);
        if (!text.empty() && p->Load(text) != 0) return -1;
        // Set only after a successful load, so a file that was refused is never overwritten by a
        // later save.
        p->m_szFile = path;
        p->Save();
        return 0;
    }
    if (CStdModFu* u = As<CStdModFu>(sim)) {
        std::lock_guard<std::mutex> g(u->m_lock);
        if (!text.empty() && u->Load(text) != 0) return -1;
        u->m_szFile = path;
        u->Save();
        return 0;
    }
    return -1;
}
void StdModSetIdleHeartBeatMs(CBoardSim& sim, int ms) {
    if (CStdModFw* p = As<CStdModFw>(sim)) {
        std::lock_guard<std::mutex> g(p->m_lock);
        // While the period was 0 each poll kept moving the start time, so the first beat comes a
        // full period after the last such poll.
        p->m_stBeat.nMs = ms;
    } else if (CStdModFu* q = As<CStdModFu>(sim)) {
        std::lock_guard<std::mutex> g(q->m_lock);
        q->m_stBeat.nMs = ms;
    }
}
bool StdModInBootloader(CBoardSim& sim) {
    if (CStdModFw* p = As<CStdModFw>(sim)) {
        std::lock_guard<std::mutex> g(p->m_lock);
        return p->m_bBoot;
    }
    // Also covers boards of neither protocol, for which the answer is false.
    return StdModFuInBootloader(sim);
}
// An FW image is always a multiple of 57 bytes, 114 for two packages, with its padding included.
// An FU image is cut to the exact size announced at its start.
std::vector<uint8_t> StdModApplication(CBoardSim& sim) {
    if (CStdModFw* p = As<CStdModFw>(sim)) {
        std::lock_guard<std::mutex> g(p->m_lock);
        return p->m_vApp;
    }
    if (CStdModFu* u = As<CStdModFu>(sim)) {
        std::lock_guard<std::mutex> g(u->m_lock);
        const std::vector<uint8_t>& a = u->m_mapArea[STDMOD_AREA_APP];
        return std::vector<uint8_t>(a.begin(), a.begin() + std::min<size_t>(u->m_nAppLen, a.size()));
    }
    return {};
}
std::vector<uint8_t> StdModFwPackage(CBoardSim& sim, int nType, int nIndex) {
    CStdModFw* p = As<CStdModFw>(sim);
    if (!p) return {};
    std::lock_guard<std::mutex> g(p->m_lock);
    auto it = p->m_mapPkg.find(CStdModFw::Key(nType, nIndex));
    return it == p->m_mapPkg.end() ? std::vector<uint8_t>() : it->second;
}
void StdModFwSetPackage(CBoardSim& sim, int nType, int nIndex, const std::vector<uint8_t>& data) {
    if (CStdModFw* p = As<CStdModFw>(sim)) {
        std::lock_guard<std::mutex> g(p->m_lock);
        // Shorter data is padded with zeros and longer data cut, which keeps the fixed package
        // size that E3 depends on.
        std::vector<uint8_t> v(50, 0);
        memcpy(v.data(), data.data(), std::min<size_t>(50, data.size()));
        p->m_mapPkg[CStdModFw::Key(nType, nIndex)] = v;
    }
}
void StdModFwErasePackage(CBoardSim& sim, int nType, int nIndex) {
    if (CStdModFw* p = As<CStdModFw>(sim)) {
        std::lock_guard<std::mutex> g(p->m_lock);
        // Reading the package afterwards gives index FFFF until it is burned or set again.
        p->m_mapPkg.erase(CStdModFw::Key(nType, nIndex));
    }
}

}  // namespace boardsim
