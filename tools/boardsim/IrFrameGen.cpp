// Raw-data IR frames for contacts placed exactly.
#include "tools/boardsim/IrFrameGen.h"

#include <algorithm>
#include <cmath>

namespace boardsim {

namespace {
constexpr int kPacket = 64;
const uint8_t kFirst[6] = {0x01, 0x06, 0x01, 0x03, 0x00, 0x00};
const uint8_t kLast[6] = {0x01, 0x06, 0x01, 0x04, 0x00, 0x00};

// The clamp holds the nearest point between the two ends, so a point beyond a tube is measured to
// that tube and not to the line's extension. A segment of zero length takes t = 0, which gives the
// distance to its start.
double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double cx = ax + t * dx - px, cy = ay + t * dy - py;
    return std::sqrt(cx * cx + cy * cy);
}
}  // namespace

CIrFrameGen::CIrFrameGen(const IRFRAMELAYOUT& layout, unsigned seed) : m_stLayout(layout), m_cRand(seed) {
    FillBase();
}

CIrFrameGen::CIrFrameGen(const IRTUBETABLE& table, unsigned seed)
    : m_stLayout(table.layout), m_bTable(true), m_stTable(table), m_cRand(seed) {
    const size_t nr = static_cast<size_t>(std::max(0, RcvNum())), ns = static_cast<size_t>(std::max(0, SndNum()));
    // The position and window lookups index these vectors unchecked, so their sizes must match the
    // layout's counts before the loop below reads a window.
    bool ok = table.sndX.size() == ns && table.sndY.size() == ns && table.rcvX.size() == nr &&
              table.rcvY.size() == nr && table.rcvSide.size() == nr && table.rcvFirst.size() == nr &&
              table.rcvLast.size() == nr && table.pitch > 0;
    for (size_t r = 0; ok && r < nr; ++r)
        ok = table.rcvFirst[r] >= 0 && table.rcvFirst[r] <= table.rcvLast[r] &&
             table.rcvLast[r] < static_cast<int>(ns);
    if (!ok) {
        m_bUsable = false;
        // Zero tubes make RcvNum and SndNum 0, so Frame yields just its two marker packets: (0 +
        // 128 + 63) / 64 = 2. A width and height of 1 keep TouchX and TouchY from dividing by
        // zero.
        m_stLayout = IRFRAMELAYOUT{0, 0, 0, 0, 1, 1};
        m_stTable = IRTUBETABLE();
        m_stTable.layout = m_stLayout;
        m_stTable.pitch = 1;
    }
    FillBase();
}

// Must run after the layout or table is settled, because RcvWindow reads it. It draws from m_cRand
// before any noise does, so the same seed and layout give the same untouched values. Windows can
// differ in length, near the corners for instance, hence the start offsets in m_vBaseAt.
void CIrFrameGen::FillBase() {
    std::uniform_int_distribution<int> spread(150, 220);
    for (int r = 0; r < RcvNum(); ++r) {
        int first, last;
        RcvWindow(r, &first, &last);
        m_vBaseAt.push_back(static_cast<int>(m_vBase.size()));
        for (int s = first; s <= last; ++s) m_vBase.push_back(static_cast<uint8_t>(spread(m_cRand)));
    }
}

int CIrFrameGen::RcvSide(int r) const {
    if (m_bTable) return m_stTable.rcvSide[r];
    const int tb = m_stLayout.tbRcv, rl = m_stLayout.rlRcv;
    if (r < tb) return 1;
    if (r < tb + rl) return 2;
    if (r < 2 * tb + rl) return 3;
    return 0;
}

// Goes by the layout's counts in table mode too, so the lanes are right only if a table keeps the
// same block order.
int CIrFrameGen::RcvPosOnSide(int r) const {
    const int tb = m_stLayout.tbRcv, rl = m_stLayout.rlRcv;
    if (r < tb) return r;
    if (r < tb + rl) return r - tb;
    if (r < 2 * tb + rl) return r - tb - rl;
    return r - 2 * tb - rl;
}

void CIrFrameGen::RcvPos(int r, double* pX, double* pY) const {
    if (m_bTable) {
        *pX = m_stTable.rcvX[r], *pY = m_stTable.rcvY[r];
        return;
    }
    const double w = m_stLayout.width, h = m_stLayout.height;
    const int tb = m_stLayout.tbRcv, rl = m_stLayout.rlRcv;
    const int p = RcvPosOnSide(r);
    switch (RcvSide(r)) {
    case 1: *pX = (p + 0.5) * w / tb, *pY = 0; break;
    case 2: *pX = w, *pY = (p + 0.5) * h / rl; break;
    // Numbering runs right to left here, so position 0 is nearest the right corner: with tb = 60
    // and w = 600 it sits at x = 595.
    case 3: *pX = (tb - p - 0.5) * w / tb, *pY = h; break;
    default: *pX = 0, *pY = (rl - p - 0.5) * h / rl; break;
    }
}

// Turns an index along a side into the clockwise sender number, which runs backwards on the bottom
// and left. With ts = 100 and rs = 60, bottom index 0 is sender 100 + 60 + 99 = 259.
int CIrFrameGen::SndGlobal(int side, int q) const {
    const int ts = m_stLayout.tbSnd, rs = m_stLayout.rlSnd;
    switch (side) {
    case 1: return q;                          // q: index from the left
    case 2: return ts + q;                     // q: index from the top
    case 3: return ts + rs + (ts - 1 - q);     // q: index from the left
    default: return 2 * ts + rs + (rs - 1 - q);  // q: index from the top
    }
}

// Undoes the reversal of SndGlobal on the bottom and left: with the same counts, sender 259 comes
// out half a sender pitch from the left corner.
void CIrFrameGen::SndPos(int s, double* pX, double* pY) const {
    if (m_bTable) {
        *pX = m_stTable.sndX[s], *pY = m_stTable.sndY[s];
        return;
    }
    const double w = m_stLayout.width, h = m_stLayout.height;
    const int ts = m_stLayout.tbSnd, rs = m_stLayout.rlSnd;
    if (s < ts) {
        *pX = (s + 0.5) * w / ts, *pY = 0;
    } else if (s < ts + rs) {
        *pX = w, *pY = (s - ts + 0.5) * h / rs;
    } else if (s < 2 * ts + rs) {
        *pX = (2 * ts + rs - 1 - s + 0.5) * w / ts, *pY = h;
    } else {
        *pX = 0, *pY = (2 * ts + 2 * rs - 1 - s + 0.5) * h / rs;
    }
}

void CIrFrameGen::RcvWindow(int r, int* pFirst, int* pLast) const {
    if (m_bTable) {
        *pFirst = m_stTable.rcvFirst[r], *pLast = m_stTable.rcvLast[r];
        return;
    }
    // Along the opposite side, the receiver's index i counted the same way as
    // the senders there (from the left or from the top); the window covers
    // receiver pitches i-2 .. i+2, so receivers four apart (same lane) never share a sender.
    const int side = RcvSide(r);
    const bool tbSide = side == 1 || side == 3;
    const int nRcv = tbSide ? m_stLayout.tbRcv : m_stLayout.rlRcv;
    const int nSnd = tbSide ? m_stLayout.tbSnd : m_stLayout.rlSnd;
    const int p = RcvPosOnSide(r);
    const int i = (side == 1 || side == 2) ? p : nRcv - 1 - p;
    // Both window ends come from this one rounding, so the windows of receivers i and i + 4 meet
    // without overlap. With 60 receivers and 120 senders, i = 0 gives 0 to 3, cut at the corner,
    // and i = 4 gives 4 to 11.
    auto bound = [&](int j) { return std::clamp(static_cast<int>(std::lround(double(j) * nSnd / nRcv)), 0, nSnd); };
    const int lo = bound(i - 2), hi = bound(i + 2) - 1;
    const int oppSide = (side + 2) % 4;
    const int a = SndGlobal(oppSide, lo), b = SndGlobal(oppSide, hi);
    *pFirst = std::min(a, b);
    *pLast = std::max(a, b);
}

int CIrFrameGen::TouchX(double x) const { return static_cast<int>(std::lround(x * 32767.0 / m_stLayout.width)); }
int CIrFrameGen::TouchY(double y) const { return static_cast<int>(std::lround(y * 32767.0 / m_stLayout.height)); }

double CIrFrameGen::SenderPitch() const {
    if (m_bTable) return m_stTable.pitch;
    return std::max(m_stLayout.width / m_stLayout.tbSnd, m_stLayout.height / m_stLayout.rlSnd);
}

// Rounds the data up to whole packets and adds the two marker packets: 100 senders make 400 bytes,
// so 7 data packets and 9 in all.
int CIrFrameGen::PacketsPerFrame() const { return (4 * SndNum() + 2 * kPacket + kPacket - 1) / kPacket; }

int CIrFrameGen::Untouched(int r, int s) const {
    int first, last;
    RcvWindow(r, &first, &last);
    // m_vBase holds no entry for a sender outside the window, so the index below would land in
    // another receiver's values.
    if (s < first || s > last) return 0;
    return m_vBase[m_vBaseAt[r] + (s - first)];
}

double CIrFrameGen::PathValue(int r, int s, const std::vector<IRDISC>& contacts) const {
    if (std::find(m_vDead.begin(), m_vDead.end(), s) != m_vDead.end()) return 0;
    double v = Untouched(r, s);
    for (const auto& w : m_vWeak)
        if (w.first == r) v *= w.second;
    double rx, ry, sx, sy;
    RcvPos(r, &rx, &ry);
    SndPos(s, &sx, &sy);
    // Without a table this is the narrower of the two side pitches, whereas SenderPitch returns
    // the wider.
    const double beam = m_bTable ? m_stTable.pitch
                                 : std::min(m_stLayout.width / m_stLayout.tbSnd, m_stLayout.height / m_stLayout.rlSnd);
    for (const IRDISC& c : contacts) {
        // With a beam of 6 and a diameter of 12, a distance of 3 or less blocks the path, 6 gives
        // (6 + 3 - 6) / 6 = half, and 9 or more leaves it clear.
        const double d = SegmentDistance(c.x, c.y, sx, sy, rx, ry);
        // the share of the beam (one sender pitch wide) the disc covers
        const double share = std::clamp((c.diameter / 2 + beam / 2 - d) / beam, 0.0, 1.0);
        // Shares multiply, so two contacts that each cover half leave a quarter of the light.
        v *= 1.0 - share;
    }
    return v;
}

std::vector<uint8_t> CIrFrameGen::Frame(const std::vector<IRDISC>& contacts) {
    const int n = PacketsPerFrame();
    std::vector<uint8_t> out(static_cast<size_t>(n) * kPacket, 0);
    std::copy(kFirst, kFirst + 6, out.begin());
    std::copy(kLast, kLast + 6, out.begin() + (n - 1) * kPacket);
    uint8_t* values = out.data() + kPacket;
    std::uniform_real_distribution<double> noise(-m_dNoise / 100.0, m_dNoise / 100.0);
    for (int r = 0; r < RcvNum(); ++r) {
        int first, last;
        RcvWindow(r, &first, &last);
        const int lane = RcvPosOnSide(r) % 4;
        for (int s = first; s <= last; ++s) {
            // Each path takes one noise draw, dark or not, so contacts and dead senders do not
            // shift the random sequence of later paths. Noise scales the value, so a dead path
            // stays 0.
            const double v = PathValue(r, s, contacts) * (1.0 + noise(m_cRand));
            // Clamped before the cast, since a large noise setting can pass 255 and would wrap to
            // a dark value.
            values[4 * s + lane] = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
        }
    }
    return out;
}

}  // namespace boardsim
