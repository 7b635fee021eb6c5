// Tube geometry of a PCB design: PCBs cut along the four sides, every sender
// and receiver placed, each receiver's window of senders on the opposite
// side, the sections between neighbouring receivers and the scan-order maps.
//
// Frame coordinates: x to the right, y downwards. Side 0 lies along x = 0,
// side 1 along y = 0, side 2 along x = maxx, side 3 along y = maxy.
// scandir 0 lays the PCBs out counter-clockwise (side 3 left to right, side 2
// upwards, side 1 right to left, side 0 downwards); scandir 1 clockwise
// (side 3 right to left, side 0 upwards, side 1 left to right, side 2
// downwards). Tubes are numbered in that list order.
#include "irengine/PcbDesign.h"

#include "store/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Turns the raw design in m_stWork into complete tube geometry, in steps that must keep their
// order. SetUp checks the input and fills a GEOCTX, BuildList cuts the sides into PCBs through
// CutSide and AppendPcb, and PlaceTubes numbers and positions senders and receivers. Finish then
// derives opposite receivers, sections and sender windows from those numbers and calls Remap for
// the scan order. The steps share the one work record, and its running totals serve as the next
// free indices. Any refusal ends the calculation with m_nValid 0 and result 0.
const char* const kFn = "CPCBDesign::CalculateParm";
const char* const kFn1 = "CPCBDesign::CalculateParm1";

// Values of the common PCB kind and the design that the calculation shares.
struct GEOCTX {
    COMMPCBINFO kind;   // the kind with its layout computed
    // Filled by SetUp: P is the kind's interval, E its edge, K its length, h is P / 2, G is 2E - P
    // but at least 0, f is failedlen and X extendSize. With P = 8 and E = 5, h is 4 and G is 2.
    double P, E, K, h, G, f, X;
    // The kind's sender to receiver ratio, its receiver and sender counts, and the value of
    // g_nPcbMode. The formulas below tell M == 1 from everything else, but PlaceTubes also uses M
    // as the sender slot at which a receiver is inserted.
    int32_t k, Rk, Sk, M;
    int32_t shortSnd, shortRcv;   // the short PCB: a senders, b receivers
    double shortLen;              // λ
    int32_t groups;               // converter groups (4 or 2)
    bool mirrored;                // scandir 1
    const char* fn;
};

// One side of the list: its start point and the unit step along it.
struct SIDEWALK {
    int32_t side;
    double sx, sy, dx, dy;
    int32_t remType;   // 1 remainder ending side 3/1, 2 side 2/0
};

// Tells which coordinate runs along a side: x on sides 1 and 3, y on sides 0 and 2.
bool TopBottom(int32_t side) { return side == 1 || side == 3; }

// Senders of a remainder: the count truncated toward zero, held to a range
// that no design reaches (more than the record holds is refused later).
int32_t SenderCount(double v) {
    // The negated comparisons also catch NaN, which gives 0 here. The upper limit keeps the cast
    // within int32_t and returns PCB_MAX_SND + 1, a count that CutSide refuses; 12.9 gives 12.
    if (!(v > -1.0)) return 0;
    if (!(v < PCB_MAX_SND + 1.0)) return PCB_MAX_SND + 1;
    return static_cast<int32_t>(std::trunc(v));
}

// Lengths of a design: finite and below a kilometre of frame.
bool Sane(double v) { return std::isfinite(v) && std::fabs(v) < 1e6; }

// Appends one placed PCB; false when the list is full.
bool AppendPcb(PCBDESIGNINFO& w, const GEOCTX& g, const SIDEWALK& sw, double* pX, double* pY, int32_t type,
               int32_t rcv, int32_t snd, double len, int32_t ratio, bool remainder) {
    if (w.pcbNum >= PCB_MAX_PCBS) {
        DebugLog(LOG_PUB, g.fn, 3, "%s needs more than %d PCBs, refused", w.name, PCB_MAX_PCBS);
        return false;
    }
    COMMPCBINFO& p = w.pcbInfo[w.pcbNum];
    // The copy brings along the layout values of the kind; the lines below then replace what
    // differs for this PCB, so the copy has to come first.
    p = g.kind;
    p.side = sw.side;
    p.dir = g.mirrored ? 1 : 0;
    p.type = type;
    p.rcvnum = rcv;
    p.sndnum = snd;
    p.length = len;
    p.ratio = ratio;
    p.startX = *pX;
    p.startY = *pY;
    *pX += sw.dx * len;
    *pY += sw.dy * len;
    p.endX = *pX;
    p.endY = *pY;
    // The totals before this PCB are its first numbers. With 48 senders so far and 24 on this PCB
    // the range is 48 to 71. A PCB without senders gets lastSnd = firstSnd - 1, an empty range.
    p.firstSnd = w.sndNum;
    p.lastSnd = w.sndNum + snd - 1;
    p.firstRcv = w.rcvNum;
    // On whole and short PCBs lastRcv keeps the value copied from the kind; a remainder differs in
    // its receiver count and needs its own.
    if (remainder) p.lastRcv = w.rcvNum + rcv - 1;
    w.rcvNum += rcv;
    w.sndNum += snd;
    ++w.pcbNum;
    return true;
}

// Cuts one side into whole PCBs (the last one short where needed) and a
// remainder PCB, and appends them. *pPcbs: PCBs of the side, *pRemain: the
// remainder's tube-free length.
bool CutSide(PCBDESIGNINFO& w, const GEOCTX& g, const SIDEWALK& sw, int32_t* pPcbs, double* pRemain) {
    const bool tb = TopBottom(sw.side);
    const double D = tb ? w.maxx - 2 * w.offsetx : w.maxy - 2 * w.offsety;
    if (!(D > 0)) {
        DebugLog(LOG_PUB, g.fn, 3, "%s: side %d has no room for PCBs (%7.2f), refused", w.name, sw.side, D);
        return false;
    }
    const double K = g.K, P = g.P, E = g.E, f = g.f, G = g.G;
    // Tested before the cast below, so that a tiny K cannot give a quotient outside the range of
    // int32_t. SetUp has already ensured that K is above 0.
    if (!(D / K <= PCB_MAX_PCBS)) {
        DebugLog(LOG_PUB, g.fn, 3, "%s needs more than %d PCBs on side %d, refused", w.name, PCB_MAX_PCBS, sw.side);
        return false;
    }
    int32_t n = static_cast<int32_t>(std::trunc(D / K));
    double r = D - n * K;
    int32_t shortFlag = 0;
    // A rest below pcblenMin is too short to stand alone. With the limits 190 and 470, D = 1000
    // and K = 320, n = 3 leaves 40; since 40 + 320 fits within 470, one whole PCB is given up and
    // the remainder becomes 360 with n = 2.
    if (r < w.pcblenMin && n >= 1) {
        // a side without a whole PCB keeps its length as the remainder
        if (w.pcblenlimit >= r + K) {
            --n;
            r = D - n * K;
        } else {
            // Here the joined length would exceed pcblenlimit, so the last whole PCB is replaced
            // by a short one and n stays the same. With D = 1000, K = 480 and a short length of
            // 240, the side becomes 480 + 240 + 280.
            shortFlag = 1;
            r = r + K - g.shortLen;
        }
    }
    if (shortFlag) {
        // Ensures that shortSnd / shortRcv, used as the ratio when the short PCB is appended,
        // neither divides by zero nor comes out as 0.
        if (g.shortRcv <= 0 || g.shortSnd < g.shortRcv) {
            DebugLog(LOG_PUB, g.fn, 3, "%s: short PCB of %d senders and %d receivers (specialsndrate %d), refused",
                     w.name, g.shortSnd, g.shortRcv, w.specialsndrate);
            return false;
        }
        if (tb)
            w.shortPcbTB = 1;
        else
            w.shortPcbRL = 1;
    }
    // the remainder's senders c and receivers q
    int32_t c = 0, q = 0;
    const bool fewPitch = P < 9;
    const bool adjust = fewPitch && (g.M == 1 || (g.mirrored && (sw.side == 0 || sw.side == 1)));
    if (g.M == 1) {
        // With r = 280, E = 5, P = 10 and f = G = 0 this gives 285 / 10, so 28 senders.
        c = SenderCount((r + E - 2 * f - 2 * G) / P);
        if (w.algmethod != 0) {
            if (w.specialsndrate == 0) {
                DebugLog(LOG_PUB, g.fn, 3, "%s: specialsndrate 0 with algmethod %d, refused", w.name, w.algmethod);
                return false;
            }
            // c / specialsndrate + 1 receivers, but at least 2, because the closing receiver and
            // at least one other are needed to form a ratio below. The zero rate is refused first,
            // as it is the divisor.
            q = std::max(2, c / w.specialsndrate + 1);
        } else {
            // One receiver per k senders after the first two, plus one, and another when more than
            // 3 senders are left over. With c = 28 and k = 8, 26 / 8 = 3 leaves 2, so q = 4.
            q = (c - 2) / g.k + 1 + ((c - 2) % g.k > 3 ? 1 : 0);
        }
    } else {
        c = SenderCount((r - g.h - 2 * f - 2 * G) / P);
        q = c / g.k + 1 + (c % g.k > 3 ? 1 : 0);
    }
    // Below a pitch of 9 the room taken by the receivers counts, so q is estimated from the first
    // c and c is then recomputed with q gaps of G. For M = 1, r = 200, P = 8, E = 5, k = 8 and f =
    // 0, c starts as 25, q becomes 4, and c ends as 195 / 8, so 24.
    if (adjust) {
        q = c / g.k + 1 + (c % g.k > 0.7 * g.k ? 1 : 0);
        c = SenderCount((r + P - E - 2 * f - q * G) / P);
    }
    if (c > PCB_MAX_SND) {
        DebugLog(LOG_PUB, g.fn, 3, "%s: remainder of side %d holds too many senders, refused", w.name, sw.side);
        return false;
    }
    if (c <= 0) c = q = 0;   // a remainder too short for a sender carries no receiver either
    // PlaceTubes spreads the receivers of this remainder with the ratio (c - 2) / (q - 1), which
    // must be at least 1. With 24 senders and 4 receivers it is 22 / 3 = 7.
    if (c > 0 && g.M == 1 && (q - 1 <= 0 || (c - 2) / (q - 1) <= 0)) {
        DebugLog(LOG_PUB, g.fn, 3, "%s: remainder of side %d with %d senders and %d receivers, refused", w.name,
                 sw.side, c, q);
        return false;
    }
    // The length left free of tubes, which BuildList stores for sides 3 and 2 and compares with K
    // for maxLen. With M = 1, P = 12, E = 5, f = 0, r = 280 and c = 23, h exceeds E and the rest
    // is 280 - 276 + 5 = 9.
    double remain;
    if (g.M == 1)
        remain = g.h > E ? r - c * P + E - f : r - (q + c) * E - (c - q - 1) * (P - E) - f;
    else
        remain = r - c * P - g.h - 2 * f;

    double x = sw.sx, y = sw.sy;
    for (int32_t i = 0; i < n; ++i) {
        // The short PCB takes the last place among the n, directly before the remainder.
        const bool isShort = shortFlag && i == n - 1;
        const bool ok = isShort ? AppendPcb(w, g, sw, &x, &y, 0, g.shortRcv, g.shortSnd, g.shortLen,
                                            g.shortSnd / g.shortRcv, false)
                                : AppendPcb(w, g, sw, &x, &y, 0, g.Rk, g.Sk, K, g.k, false);
        if (!ok) return false;
    }
    // The remainder is appended even when it holds no tubes, so a side has n + 1 PCBs and its
    // lengths add up to D.
    if (!AppendPcb(w, g, sw, &x, &y, sw.remType, q, c, r, g.k, true)) return false;
    *pPcbs = n + 1;
    *pRemain = remain;
    return true;
}

// Places the senders and receivers of every PCB in list order.
bool PlaceTubes(PCBDESIGNINFO& w, const GEOCTX& g) {
    const double E = g.E, P = g.P, h = g.h, G = g.G, f = g.f;
    const int32_t M = g.M;
    // n is the sender just before the current position, or -1 when there is none on this side; l
    // and m are the next free sender and receiver numbers. u is the pos value waiting for the next
    // receiver, and cnt counts the receivers of the side for AD.
    int32_t n = -1, u = g.mirrored ? 2 : 1, cnt = 0, prevSide = -1;
    int32_t l = 0, m = 0;
    for (int32_t pi = 0; pi < w.pcbNum; ++pi) {
        const COMMPCBINFO& p = w.pcbInfo[pi];
        // Restarting the count makes AD begin at 0 on every side.
        if (p.side != prevSide) cnt = 0;
        prevSide = p.side;
        // An empty remainder places nothing and leaves n and u as they are.
        if (p.sndnum < 1) continue;
        const bool tb = TopBottom(p.side);
        const bool remainder = p.type != 0;
        // c is the coordinate that moves along the side as tubes are placed; e is the other one
        // and stays fixed for the PCB.
        double c = tb ? p.startX : p.startY;
        const double e = tb ? p.startY : p.startX;
        // The sign of the movement in frame coordinates: +1 where x or y grows in list order. It
        // must agree with the unit steps that BuildList gives to the sides.
        const int32_t sigma =
            g.mirrored ? ((p.side == 3 || p.side == 0) ? -1 : 1) : ((p.side == 3 || p.side == 0) ? 1 : -1);
        int32_t ratio = p.ratio;
        // Spreads the receivers of a mode 1 remainder evenly instead of using the ratio of the
        // kind. With 24 senders and 4 receivers the ratio is 7, which puts receivers before
        // senders 1, 8 and 15 and leaves the fourth to the closing branch.
        if (remainder && M == 1) ratio = p.rcvnum > 1 ? (p.sndnum - 2) / (p.rcvnum - 1) : 0;
        if (ratio <= 0) {
            DebugLog(LOG_PUB, g.fn, 3, "%s: PCB %d has sender ratio %d, refused", w.name, pi, ratio);
            return false;
        }
        auto setPos = [&](double along, double* px, double* py) {
            *px = tb ? along : e;
            *py = tb ? e : along;
        };
        int32_t placed = 0;
        for (int32_t s = 0; s < p.sndnum; ++s) {
            if (l >= PCB_MAX_SND) return false;
            bool closing = false;
            // A receiver is inserted before sender slot M of each group of ratio senders: slots 1,
            // 9, 17 for ratio 8 and M = 1. On a remainder the last receiver is held back for the
            // final sender, hence the limit rcvnum - 1.
            if (s % ratio == M && (!remainder || placed < p.rcvnum - 1)) {
                if (m >= PCB_MAX_RCV) return false;
                PCBRCVINFO& r = w.rcvInfo[m];
                double along;
                if (M == 1) {
                    along = h > E ? c + sigma * (G - h + E / 2 + f) : c + sigma * (G - E / 2 + f);
                    c += sigma * G;
                } else {
                    along = c + sigma * (E / 2 + f);
                }
                setPos(along, &r.x, &r.y);
                r.side = p.side;
                r.pos = u;
                u = 0;
                r.AD = cnt % g.groups;
                ++cnt;
                // L is the neighbour towards the smaller coordinate and R the one towards the
                // larger. Where the side runs backwards, the sender still to be placed (l) is
                // therefore on the left.
                r.L = sigma > 0 ? n : l;
                r.R = sigma > 0 ? l : n;
                // n is -1 for a receiver with no sender before it on the side, so nearerSnd is
                // then -1 as well.
                r.nearerSnd = std::min(n, l);
                ++m;
                ++placed;
            }
            // The last sender of a remainder also brings the receiver that closes the side. In
            // mode 1 it sits between the last two senders; in the other mode it gets just one
            // neighbour and -1 for the missing one.
            if (remainder && s == p.sndnum - 1) {
                if (m >= PCB_MAX_RCV) return false;
                PCBRCVINFO& r = w.rcvInfo[m];
                double along;
                if (M == 1) {
                    // The position is measured from the sender placed last, by h or E, whichever
                    // is larger; the lower bound 0 keeps the index valid.
                    const int32_t prev = std::max(0, l - 1);
                    along = (tb ? w.sndX[prev] : w.sndY[prev]) + sigma * (h > E ? h : E);
                    r.L = sigma > 0 ? l - 1 : l;
                    r.R = sigma > 0 ? l : l - 1;
                } else {
                    along = c + sigma * (1.5 * E + f) + sigma * E;
                    r.L = sigma > 0 ? l : -1;
                    r.R = sigma > 0 ? -1 : l;
                    if (g.mirrored && p.side == 3) {
                        r.L = l;
                        r.R = -1;
                    }
                }
                setPos(along, &r.x, &r.y);
                r.side = p.side;
                r.pos = sigma > 0 ? 2 : 1;
                r.AD = cnt % g.groups;
                ++cnt;
                r.nearerSnd = std::min(r.L, r.R);
                c += sigma * G;
                ++m;
                ++placed;
                closing = true;
                // Prepares pos for the first receiver of the next side. In a four-sided layout 1
                // marks the end of a side with the small coordinate and 2 the end with the large
                // one, while -1 follows the last side, after which no receiver is placed.
                if (g.mirrored)
                    u = p.side == 3 ? 2 : p.side == 2 ? -1 : 1;
                else
                    u = (p.side == 3 || p.side == 2) ? 2 : p.side == 1 ? 1 : -1;
            }
            // Outside mode 1 the sender lies a further E along, because the receiver of the slot
            // occupies the place at E / 2. This must follow the receiver branches, which may have
            // moved c by G.
            const double along = M == 1 ? c + sigma * (E / 2 + f) : c + sigma * (1.5 * E + f);
            setPos(along, &w.sndX[l], &w.sndY[l]);
            c += sigma * P;
            // After a closing receiver the next side starts without a preceding sender.
            n = closing ? -1 : l;
            ++l;
        }
    }
    if (m != w.rcvNum || l != w.sndNum) {
        // a PCB whose ratio never meets its receiver slots (ratio 1 in mode 1) leaves receivers unplaced
        DebugLog(LOG_PUB, g.fn, 3, "%s: placed %d of %d receivers and %d of %d senders, refused", w.name, m, w.rcvNum,
                 l, w.sndNum);
        return false;
    }
    return true;
}

// First receiver number of each side and its count, in list order.
struct SIDERANGE {
    int32_t first[4];
    int32_t num[4];
};

// Only the counts of the first two sides are stored, and they stand for the opposite sides too.
// With T = 10 and L = 6 in a counter-clockwise layout, side 3 holds receivers 0 to 9, side 2 10 to
// 15, side 1 16 to 25 and side 0 26 to 31.
SIDERANGE ReceiverRanges(const PCBDESIGNINFO& w, bool mirrored) {
    SIDERANGE sr;
    const int32_t T = w.tbrcvnum, L = w.rlrcvnum;
    for (int i = 0; i < 4; ++i) sr.first[i] = sr.num[i] = 0;
    if (w.pcbflag == 1) {
        sr.first[3] = 0, sr.num[3] = T;
        sr.first[1] = T, sr.num[1] = T;
        return sr;
    }
    const int32_t order[4] = {3, mirrored ? 0 : 2, 1, mirrored ? 2 : 0};
    const int32_t cnt[4] = {T, L, T, L};
    int32_t at = 0;
    for (int i = 0; i < 4; ++i) {
        sr.first[order[i]] = at;
        sr.num[order[i]] = cnt[i];
        at += cnt[i];
    }
    return sr;
}

const int32_t kListOrder0[4] = {3, 2, 1, 0};
const int32_t kListOrder1[4] = {3, 0, 1, 2};

// The higher- and lower-numbered neighbour senders of receiver x (list order 0).
int32_t Hi(const PCBDESIGNINFO& w, int32_t x) {
    const PCBRCVINFO& r = w.rcvInfo[x];
    return (r.side == 3 || r.side == 0) ? r.R : r.L;
}
int32_t Lo(const PCBDESIGNINFO& w, int32_t x) {
    const PCBRCVINFO& r = w.rcvInfo[x];
    return (r.side == 3 || r.side == 0) ? r.L : r.R;
}

// Receiver bounds, scan ranges and sections of a counter-clockwise layout.
void WindowsAndSections0(PCBDESIGNINFO& w, const GEOCTX& g) {
    const SIDERANGE sr = ReceiverRanges(w, false);
    const int32_t LJ = w.leftjump, RJ = w.rightjump;
    const bool two = w.pcbflag == 1;
    w.secNum = 0;
    for (int32_t side : kListOrder0) {
        const int32_t N = sr.num[side];
        if (N <= 0) continue;
        const int32_t opp = (side + 2) % 4;
        const int32_t f1 = sr.first[opp], l1 = sr.first[opp] + sr.num[opp] - 1;
        for (int32_t k = 0; k < N; ++k) {
            const int32_t x = sr.first[side] + k;
            PCBRCVINFO& r = w.rcvInfo[x];
            // Opposite sides are numbered in opposite directions, so receiver k from the start
            // faces receiver k from the end. If side 1 holds 16 to 25, receiver 0 of side 3 faces
            // 25 and receiver 9 faces 16.
            const int32_t o = l1 - k;
            r.oppositeRcv = o;
            int32_t H, Lw;
            if (side == 0 || (two && side == 1)) {
                H = o + RJ;
                Lw = o - LJ;
            } else {
                H = o + LJ;
                Lw = o - RJ;
            }
            // Keeps the bounds on the opposite side: with o = 25 as its last receiver and a jump
            // of 2 both ways, 27 becomes 25 and the lower bound is 23.
            H = std::clamp(H, f1, l1);
            Lw = std::clamp(Lw, f1, l1);
            // Puts the bound with the smaller coordinate into LRcv and the other into RRcv;
            // SenderWindows depends on this when it picks the outer senders.
            const bool hiFirst = side == 3 || (!two && side == 0);
            r.LRcv = hiFirst ? H : Lw;
            r.RRcv = hiFirst ? Lw : H;
            // range1 reaches from o up to H and range2 from Lw up to o. At an end receiver of the
            // opposite side the outer neighbour is taken, elsewhere the inner one. The first
            // receiver has no range1 and the last no range2; these keep the -1 set by SetUp.
            if (k > 0) {
                r.range1First = o == f1 ? Lo(w, o) : Hi(w, o);
                r.range1Last = H == l1 ? Hi(w, H) : Lo(w, H);
            }
            if (k < N - 1) {
                r.range2First = Lw == f1 ? Lo(w, Lw) : Hi(w, Lw);
                r.range2Last = o == l1 ? Hi(w, o) : Lo(w, o);
            }
        }
        // In these layouts the first and last sections also take in the senders beyond the end
        // receivers, through Lo of the first and Hi of the last.
        const bool exc = two || g.M == 1;
        const int32_t JA = (two && side == 1) ? RJ : LJ, JB = (two && side == 1) ? LJ : RJ;
        for (int32_t k = 0; k + 1 < N && w.secNum < PCB_MAX_RCV; ++k) {
            const int32_t i = sr.first[side] + k;
            const int32_t o = w.rcvInfo[i].oppositeRcv;
            PCBSECINFO& s = w.secInfo[w.secNum++];
            s.dir = 0;
            s.side = side;
            s.firstSnd = (exc && k == 0) ? Lo(w, i) : Hi(w, i);
            s.lastSnd = (exc && k == N - 2) ? Hi(w, i + 1) : Lo(w, i + 1);
            // Neighbouring receivers face o and o - 1, and on side 3 the two bounds are what their
            // windows have in common. With o = 20 and jumps of 2 the windows are 18 to 22 and 17
            // to 21, so farRcvA is 21 and farRcvB 18.
            s.farRcvA = std::min(o - 1 + JA, l1);
            s.farRcvB = std::max(o - JB, f1);
            s.oppositeRcv = o;
            // 1 marks the first section of a side and 2 the last; a side with a single section
            // gets 1.
            s.interFlag = k == 0 ? 1 : k == N - 2 ? 2 : 0;
        }
    }
}

// The same for a clockwise layout.
void WindowsAndSections1(PCBDESIGNINFO& w, const GEOCTX& g) {
    const SIDERANGE sr = ReceiverRanges(w, true);
    const int32_t LJ = w.leftjump, RJ = w.rightjump, T = w.tbrcvnum;
    const bool two = w.pcbflag == 1;
    auto Lof = [&](int32_t x) { return w.rcvInfo[x].L; };
    auto Rof = [&](int32_t x) { return w.rcvInfo[x].R; };
    w.secNum = 0;
    for (int32_t side : kListOrder1) {
        const int32_t N = sr.num[side];
        if (N <= 0) continue;
        const int32_t opp = (side + 2) % 4;
        const int32_t f1 = sr.first[opp], l1 = sr.first[opp] + sr.num[opp] - 1;
        for (int32_t k = 0; k < N; ++k) {
            const int32_t x = sr.first[side] + k;
            PCBRCVINFO& r = w.rcvInfo[x];
            const int32_t o = l1 - k;
            r.oppositeRcv = o;
            int32_t a, b;
            if (side == 3 || side == 0) {
                a = o - RJ, b = o + LJ;
            } else if (two) {
                a = o + LJ, b = o - RJ;   // side 1 of a two-sided frame
            } else {
                a = o + RJ, b = o - LJ;
            }
            r.LRcv = std::clamp(a, f1, l1);
            r.RRcv = std::clamp(b, f1, l1);
            // The scan ranges of a four-sided clockwise layout are not worked out here. They stay
            // at -1 unless the jumps add up to the number of groups, when SenderWindows sets them.
            if (!two) continue;
            if (side == 3) {
                if (k < T - 1) {
                    // On a two-sided frame side 3 holds receivers 0 to T - 1 and side 1 holds T to
                    // 2T - 1, which is why the ends are compared with T and 2T - 1. An end
                    // receiver gives its outer sender.
                    r.range1First = r.LRcv == T ? Lof(r.LRcv) : Rof(r.LRcv);
                    r.range1Last = o == 2 * T - 1 ? Rof(o) : Lof(o);
                }
                if (k > 0) {
                    r.range2First = o == T ? Lof(o) : Rof(o);
                    r.range2Last = r.RRcv == 2 * T - 1 ? Rof(r.RRcv) : Lof(r.RRcv);
                }
            } else {
                if (k < T - 1) {
                    r.range1First = r.RRcv == 0 ? Rof(r.LRcv) : Lof(r.RRcv);
                    r.range1Last = o == T - 1 ? Lof(o) : Rof(o);
                }
                if (k > 0) {
                    r.range2First = o == 0 ? Rof(0) : Lof(o);
                    r.range2Last = r.LRcv == T - 1 ? Lof(r.RRcv) : Rof(r.LRcv);
                }
            }
        }
        for (int32_t k = 0; k + 1 < N && w.secNum < PCB_MAX_RCV; ++k) {
            const int32_t i = sr.first[side] + k;
            const int32_t o = w.rcvInfo[i].oppositeRcv;
            const bool first = k == 0, last = k == N - 2;
            PCBSECINFO& s = w.secInfo[w.secNum++];
            const bool lowSides = side == 3 || side == 0;   // R of i opens the section in mode 1
            if (two) {
                s.firstSnd = first ? Lof(i) : Rof(i);
                s.lastSnd = last ? Rof(i + 1) : Lof(i + 1);
            } else if (g.M == 1) {
                s.firstSnd = lowSides ? (first ? Rof(i) : Lof(i)) : (first ? Lof(i) : Rof(i));
                s.lastSnd = lowSides ? (last ? Lof(i + 1) : Rof(i + 1)) : (last ? Rof(i + 1) : Lof(i + 1));
            } else if (side == 3 || side == 1) {
                s.firstSnd = Rof(i);
                s.lastSnd = Lof(i + 1);
            } else {
                s.firstSnd = Lof(i);
                s.lastSnd = Rof(i + 1);
            }
            const bool rjFirst = two || lowSides;
            // Here farRcvA is the lower bound and farRcvB the upper, the reverse of the
            // counter-clockwise layout, because the numbers run the other way round.
            s.farRcvA = std::max(o - (rjFirst ? RJ : LJ), f1);
            s.farRcvB = std::min(o - 1 + (rjFirst ? LJ : RJ), l1);
            s.oppositeRcv = o;
            s.dir = two ? 0 : 1;
            s.side = side;
            s.interFlag = first ? 1 : last ? 2 : 0;
        }
    }
}

// Every receiver's sender window, the scan ranges where the jumps match the
// groups, and the largest scan angle.
void SenderWindows(PCBDESIGNINFO& w, const GEOCTX& g) {
    w.maxAngle = 0;
    for (int32_t i = 0; i < w.rcvNum; ++i) {
        PCBRCVINFO& r = w.rcvInfo[i];
        const PCBRCVINFO& a = w.rcvInfo[r.LRcv];
        const PCBRCVINFO& b = w.rcvInfo[r.RRcv];
        if (g.M == 1) {
            // In mode 1 a bounding receiver at the end of its side (pos 1 or 2) contributes its
            // outer sender, so the window reaches the end of the tubes. Other receivers contribute
            // the sender on the inner side.
            r.minSnd = a.pos == 1 ? a.L : a.R;
            r.maxSnd = b.pos == 2 ? b.R : b.L;
        } else {
            r.minSnd = a.R;
            r.maxSnd = b.L;
        }
        // L and R follow the coordinate, while sender numbers fall with it on some sides. The swap
        // makes minSnd the smaller number, so that sndCount is positive: 95 and 40 become 40 to
        // 95, which is 56 senders.
        if (r.minSnd > r.maxSnd) std::swap(r.minSnd, r.maxSnd);
        r.sndCount = r.maxSnd - r.minSnd + 1;
        // When the jumps together equal the number of groups, both scan ranges are the whole
        // window, replacing whatever was computed before.
        if (w.leftjump + w.rightjump == g.groups) {
            r.range1First = r.range2First = r.minSnd;
            r.range1Last = r.range2Last = r.maxSnd;
        }
        // The two ends of the window are tested for the angle between the beam and the
        // perpendicular to the side. A receiver 300 along the side and 400 across from the sender
        // has distance 500, asin(0.6) and so about 36.9 degrees.
        for (int32_t s : {r.maxSnd, r.minSnd}) {
            // Neighbour numbers may be -1, which must not be used as an index.
            if (s < 0 || s >= w.sndNum) continue;
            const double dx = r.x - w.sndX[s], dy = r.y - w.sndY[s];
            const double dist = std::sqrt(dx * dx + dy * dy);
            if (!(dist > 0)) continue;
            const double d = TopBottom(r.side) ? std::fabs(dx) : std::fabs(dy);
            const double ang = std::asin(std::min(1.0, d / dist)) * 180 / 3.1415926;
            if (ang > w.maxAngle) {
                w.maxAngle = ang;
                w.sndSeq = s;
                w.rcvSeq = i;
            }
        }
    }
    DebugLog(LOG_PUB, g.fn, 6, " max angle=%7.2f(rcvSeq=%d, sndSeq=%d)", w.maxAngle, w.rcvSeq, w.sndSeq);
    for (int32_t i = 0; i < w.rcvNum; ++i) {
        const PCBRCVINFO& r = w.rcvInfo[i];
        DebugLog(LOG_PUB, g.fn, 6,
                 " rcvInfo, seq=%4d, minSnd=%4d, maxSnd=%4d, LRcv=%2d, RRcv=%2d (%5d - %5d) (%5d - %5d)", i, r.minSnd,
                 r.maxSnd, r.LRcv, r.RRcv, r.range1First, r.range1Last, r.range2First, r.range2Last);
    }
}

// Set-up steps shared by both layouts; false when the design is refused.
bool SetUp(CPCBDesign& d, GEOCTX& g) {
    PCBDESIGNINFO& w = d.m_stWork;
    d.m_nValid = 0;
    g.fn = kFn;
    // Written as negated comparisons, so that NaN fails them too. The last two conditions cover a
    // negative extendSize, which could otherwise shrink the frame to nothing.
    if (!(w.maxx > 0) || !(w.maxy > 0) || !(w.offsetx >= 0) || !(w.offsety >= 0) || (w.pcbflag != 0 && w.pcbflag != 1) ||
        (w.scandir != 0 && w.scandir != 1) || !Sane(w.maxx) || !Sane(w.maxy) || !Sane(w.offsetx) ||
        !Sane(w.offsety) || !Sane(w.failedlen) || !Sane(w.extendSize) || !Sane(w.pcblenlimit) ||
        !Sane(w.pcblenMin) || !(w.maxx + 2 * w.extendSize > 0) || !(w.maxy + 2 * w.extendSize > 0)) {
        DebugLog(LOG_PUB, kFn, 3, "%s: frame %7.2f x %7.2f, offsets %7.2f %7.2f, pcbflag %d, scandir %d refused",
                 w.name, w.maxx, w.maxy, w.offsetx, w.offsety, w.pcbflag, w.scandir);
        return false;
    }
    COMMPCBINFO kind;
    if (!g_cCommPcb.GetCommPcbByName(w.commonpcb, &kind)) {
        DebugLog(LOG_PUB, kFn, 3, "%s: PCB kind %.19s unknown", w.name, w.commonpcb);
        return false;
    }
    // The layout is calculated from the local copy and the result is then fetched as the current
    // kind, so the two calls belong together in this order. A length that is not positive is
    // refused, since CutSide divides by it.
    g_cCommPcb.CalcCommPcbLayoutCopy(kind);
    if (!g_cCommPcb.GetCurCommPcb(&g.kind) || !(g.kind.length > 0)) {
        DebugLog(LOG_PUB, kFn, 3, "%s: PCB kind %.19s unusable", w.name, w.commonpcb);
        return false;
    }
    // Set before the geometry exists, because Remap returns at once unless it finds 1; a later
    // failure sets it back through Refuse.
    d.m_nValid = 1;
    g.P = g.kind.interval;
    g.E = g.kind.edge;
    g.K = g.kind.length;
    g.k = g.kind.ratio;
    g.Rk = g.kind.rcvnum;
    g.Sk = g.kind.sndnum;
    g.h = g.P / 2;
    g.G = std::max(0.0, 2 * g.E - g.P);
    g.f = w.failedlen;
    g.X = w.extendSize;
    g.M = g_nPcbMode;
    g.groups = (w.algmethod == 1 && w.workMode != 7) ? 4 : 2;
    g.mirrored = w.scandir == 1;
    // Marks all scan ranges as unset, since the window functions fill them just where a range
    // exists.
    for (int32_t i = 0; i < PCB_MAX_RCV; ++i) {
        PCBRCVINFO& r = w.rcvInfo[i];
        r.range1First = r.range1Last = r.range2First = r.range2Last = -1;
    }
    // The totals must start at 0, because AppendPcb adds to them and uses them as indices.
    w.maxLen = w.remainLenTB = w.remainLenRL = 0;
    w.pcbNum = 0;
    w.rcvNum = w.sndNum = w.tbrcvnum = w.rlrcvnum = w.tbsndnum = w.rlsndnum = 0;
    w.tbPcbNum = w.rlPcbNum = w.tbSecNum = w.rlSecNum = 0;
    w.secNum = 0;
    w.shortPcbTB = w.shortPcbRL = 0;
    // Below a pitch of 9 the short PCB is half of a whole one. With 24 senders, 3 receivers, P = 8
    // and E = 5 it has 12 senders and 1 receiver, and its length is 13 * 5 + 11 * 3 = 98.
    if (g.P < 9) {
        g.shortSnd = g.Sk / 2;
        g.shortRcv = g.Rk / 2;
        g.shortLen = (g.shortSnd + g.shortRcv) * g.E + (g.shortSnd - g.shortRcv) * (g.P - g.E);
    } else {
        g.shortSnd = g.K < 400 ? 16 : 24;
        g.shortLen = g.K < 400 ? 160.0 : 240.0;
        // Widened to 64 bits so that adding 1 cannot overflow. A specialsndrate of 7 gives 24 / 8
        // = 3 receivers; -1 would make the divisor 0 and gives 0 receivers, which CutSide refuses
        // if a short PCB is needed.
        const int64_t rate = static_cast<int64_t>(w.specialsndrate) + 1;
        g.shortRcv = rate != 0 ? static_cast<int32_t>(g.shortSnd / rate) : 0;
    }
    return true;
}

// The PCB list for the side order of the layout, with the counts per side.
bool BuildList(PCBDESIGNINFO& w, const GEOCTX& g) {
    SIDEWALK walks[4];
    int nWalk = 0;
    // An entry holds the side, its start point, the unit step and the remainder type. The order of
    // the entries fixes the numbering of all tubes, and ReceiverRanges and Remap rely on the same
    // order.
    if (!g.mirrored) {
        walks[nWalk++] = {3, w.offsetx, w.maxy, 1, 0, 1};
        if (w.pcbflag == 0) walks[nWalk++] = {2, w.maxx, w.maxy - w.offsety, 0, -1, 2};
        walks[nWalk++] = {1, w.maxx - w.offsetx, 0, -1, 0, 1};
        if (w.pcbflag == 0) walks[nWalk++] = {0, 0, w.offsety, 0, 1, 2};
    } else {
        walks[nWalk++] = {3, w.maxx - w.offsetx, w.maxy, -1, 0, 1};
        if (w.pcbflag == 0) walks[nWalk++] = {0, 0, w.maxy - w.offsety, 0, -1, 2};
        walks[nWalk++] = {1, w.offsetx, 0, 1, 0, 1};
        if (w.pcbflag == 0) walks[nWalk++] = {2, w.maxx, w.offsety, 0, 1, 2};
    }
    for (int i = 0; i < nWalk; ++i) {
        const SIDEWALK& sw = walks[i];
        int32_t pcbs = 0;
        double remain = 0;
        if (!CutSide(w, g, sw, &pcbs, &remain)) return false;
        // The counters run over the whole list, so the second side is the difference from the
        // first. Sides 2 and 0 are left out when pcbflag is 1, and the rl counts then stay 0.
        if (i == 0) {
            w.tbrcvnum = w.rcvNum;
            w.tbsndnum = w.sndNum;
            w.tbPcbNum = pcbs;
        } else if (i == 1 && w.pcbflag == 0) {
            w.rlrcvnum = w.rcvNum - w.tbrcvnum;
            w.rlsndnum = w.sndNum - w.tbsndnum;
            w.rlPcbNum = pcbs;
        }
        if (sw.side == 3) w.remainLenTB = remain;
        if (sw.side == 2) w.remainLenRL = remain;
    }
    w.maxLen = std::max({g.K, w.remainLenTB, w.remainLenRL});
    if (g.mirrored)
        DebugLog(LOG_PUB, g.fn, 6, " rcvNum=%d, sndNum=%d, %4d, %4d, %4d, %4d, pcbNum=%d, maxLen=%7.2f, failLen=%7.2f",
                 w.rcvNum, w.sndNum, w.tbrcvnum, w.rlrcvnum, w.tbsndnum, w.rlsndnum, w.pcbNum, w.maxLen, w.failedlen);
    else
        DebugLog(LOG_PUB, g.fn, 6, " rcvNum=%d, sndNum=%d, %4d, %4d, %4d, %4d, pcbNum=%d, maxLen=%7.2f", w.rcvNum,
                 w.sndNum, w.tbrcvnum, w.rlrcvnum, w.tbsndnum, w.rlsndnum, w.pcbNum, w.maxLen);
    for (int32_t i = 0; i < w.pcbNum; ++i) {
        const COMMPCBINFO& p = w.pcbInfo[i];
        DebugLog(LOG_PUB, g.fn, 6,
                 " pcbInfo, seq=%2d, len=%7.2f, (%7.2f, %7.2f) - (%7.2f, %7.2f), side=%d, sub=%d, dir=%d, type=%d, "
                 "rcvNum=%d, sndNum=%d, (%d, %d)",
                 i, p.length, p.startX, p.startY, p.endX, p.endY, p.side, p.ratio, p.dir, p.type, p.rcvnum, p.sndnum,
                 p.firstSnd, p.firstRcv);
    }
    // Stops before any tube is placed. The limit itself is refused too, so the arrays keep at
    // least one unused entry.
    if (w.rcvNum >= PCB_MAX_RCV || w.sndNum >= PCB_MAX_SND) {
        DebugLog(LOG_PUB, g.fn, 3, "%s: %d receivers and %d senders are too many, refused", w.name, w.rcvNum, w.sndNum);
        return false;
    }
    return true;
}

// The rest after the tubes are placed: windows, sections, maps, merging and
// the frame back to its size.
int32_t Finish(CPCBDesign& d, GEOCTX& g) {
    PCBDESIGNINFO& w = d.m_stWork;
    for (int32_t i = 0; i < w.sndNum; ++i)
        DebugLog(LOG_PUB, g.fn, 7, " sndInfo, seq=%4d, (%7.2f, %7.2f)", i, w.sndX[i], w.sndY[i]);
    for (int32_t i = 0; i < w.rcvNum; ++i) {
        const PCBRCVINFO& r = w.rcvInfo[i];
        DebugLog(LOG_PUB, g.fn, 7, " rcvInfo, seq=%4d, (%7.2f, %7.2f), side=%d, pos=%d, L=%4d, R=%4d, AD=%d", i, r.x,
                 r.y, r.side, r.pos, r.L, r.R, r.AD);
    }
    // A side with N receivers has N - 1 sections; without side PCBs the count has to stay 0 rather
    // than become -1.
    w.tbSecNum = w.tbrcvnum - 1;
    w.rlSecNum = w.rlrcvnum < 2 ? 0 : w.rlrcvnum - 1;
    if (g.mirrored)
        WindowsAndSections1(w, g);
    else
        WindowsAndSections0(w, g);
    SenderWindows(w, g);
    d.Remap();
    // Joins the first two PCBs of side 3 into one entry with doubled counts and length, ending at
    // the last sender of the second, and moves the rest down. Remap has run before, so pcbMap
    // still numbers the list as it was before the join.
    if (w.pcbcombine == 1 && w.pcbNum >= 2) {
        COMMPCBINFO& a = w.pcbInfo[0];
        const COMMPCBINFO& b = w.pcbInfo[1];
        a.rcvnum *= 2;
        a.sndnum *= 2;
        a.endX += g.mirrored ? -a.length : a.length;
        a.lastSnd = b.lastSnd;
        a.length *= 2;
        for (int32_t i = 1; i + 1 < w.pcbNum; ++i) w.pcbInfo[i] = w.pcbInfo[i + 1];
        --w.pcbNum;
    }
    // Takes back the enlargement made before the list was built. Tube and PCB positions are not
    // moved, so they stay in the coordinates of the enlarged frame.
    w.maxx -= 2 * g.X;
    w.maxy -= 2 * g.X;
    w.offsetx -= g.X;
    w.offsety -= g.X;
    return 1;
}

int32_t Refuse(CPCBDesign& d) {
    d.m_nValid = 0;
    return 0;
}

}  // namespace

// The mutex is recursive because the lock is held while CalculateParm1 or Remap takes it again on
// the same thread.
int32_t CPCBDesign::CalculateParm() {
    std::lock_guard<std::recursive_mutex> lock(PcbDesign_Lock());
    GEOCTX g;
    if (!SetUp(*this, g)) return Refuse(*this);
    // Handed over before the frame is enlarged, since CalculateParm1 runs SetUp and the
    // enlargement itself.
    if (m_stWork.scandir == 1) return CalculateParm1();
    PCBDESIGNINFO& w = m_stWork;
    DebugLog(LOG_PUB, kFn, 6,
             " %s, maxX=%7.2f, maxY=%7.2f, offX=%7.2f, offY=%7.2f, pcbFlag=%d, scandir=%d, ComPCB(%d, %d, len=%7.2f), "
             "comLen3=%6.1f, extendSize=%6.1f",
             w.name, w.maxx, w.maxy, w.offsetx, w.offsety, w.pcbflag, w.scandir, g.Rk, g.Sk, g.K,
             std::max(g.K / g.Rk, 180.0) * 1.5, g.X);
    // The frame grows by X on every edge and the offsets by X, so the usable length stays the
    // same: 1000 - 2 * 5 and, with X = 10, 1020 - 2 * 15 are both 990.
    w.maxx += 2 * g.X;
    w.maxy += 2 * g.X;
    w.offsetx += g.X;
    w.offsety += g.X;
    if (!BuildList(w, g) || !PlaceTubes(w, g)) return Refuse(*this);
    // Compares the first 8 characters, so longer names with this beginning match as well; the
    // count ensures that receiver 22 exists. It has to happen before Finish, whose windows and
    // sections use the changed neighbours.
    if (strncmp(w.name, "K392_61F", 8) == 0 && w.rcvNum > 22) {
        DebugLog(LOG_PUB, kFn, 6, "Found K392_61F !");
        w.rcvInfo[7].x -= g.P;
        w.rcvInfo[22].x += g.P;
        for (int32_t i : {7, 22}) {
            --w.rcvInfo[i].L;
            --w.rcvInfo[i].R;
        }
    }
    return Finish(*this, g);
}

int32_t CPCBDesign::CalculateParm1() {
    std::lock_guard<std::recursive_mutex> lock(PcbDesign_Lock());
    GEOCTX g;
    if (!SetUp(*this, g)) return Refuse(*this);
    g.fn = kFn1;
    // Forces the clockwise layout whatever scandir says, and the log name is replaced because
    // SetUp has entered that of CalculateParm.
    g.mirrored = true;
    PCBDESIGNINFO& w = m_stWork;
    DebugLog(LOG_PUB, kFn1, 6,
             " maxX=%7.2f, maxY=%7.2f, offX=%7.2f, offY=%7.2f, pcbFlag=%d, scandir=%d, ComPCB(%d, %d, len=%7.2f), "
             "extendSize=%6.1f",
             w.maxx, w.maxy, w.offsetx, w.offsety, w.pcbflag, w.scandir, g.Rk, g.Sk, g.K, g.X);
    w.maxx += 2 * g.X;
    w.maxy += 2 * g.X;
    w.offsetx += g.X;
    w.offsety += g.X;
    if (!BuildList(w, g) || !PlaceTubes(w, g)) return Refuse(*this);
    return Finish(*this, g);
}

void CPCBDesign::Remap() {
    std::lock_guard<std::recursive_mutex> lock(PcbDesign_Lock());
    if (m_nValid != 1) return;
    PCBDESIGNINFO& w = m_stWork;
    const char* fn = "CPCBDesign::Remap";
    // A clockwise layout is scanned in list order, so each map is the identity over its full
    // capacity and the configured scan sequence is not used.
    if (w.scandir == 1) {
        for (int32_t i = 0; i < PCB_MAX_PCBS; ++i) w.pcbMap[i] = i;
        for (int32_t i = 0; i < PCB_MAX_SND; ++i) w.sndMap[i] = i;
        for (int32_t i = 0; i < PCB_MAX_RCV; ++i) w.secMap[i] = w.rcvMap[i] = i;
        for (int32_t i = 0; i < w.pcbNum; ++i)
            DebugLog(LOG_PUB, fn, 6, "PCB Map(%2d) snd(%3d  -> %3d)", i, w.pcbInfo[i].firstSnd, w.pcbInfo[i].lastSnd);
        for (int32_t i = 0; i < w.secNum; ++i) {
            const PCBSECINFO& s = w.secInfo[i];
            DebugLog(LOG_PUB, fn, 6, "Sec Map(%2d)(snd: %3d, %3d, rcv: %2d, %2d, %2d, interFlag=%d)", i, s.firstSnd,
                     s.lastSnd, s.farRcvA, s.oppositeRcv, s.farRcvB, s.interFlag);
        }
        return;
    }
    // groups in list order: 0 side 3, 1 side 2, 2 side 1, 3 side 0
    const bool four = w.pcbflag == 0;
    int32_t pcbFirst[4], pcbCnt[4], sndFirst[4], sndCnt[4], secFirst[4], secCnt[4], rcvFirst[4], rcvCnt[4];
    // The second pair of sides reuses the counts of the first. A two-sided frame gives groups 1
    // and 3 a count of 0, so they take up no numbers.
    const int32_t pc[4] = {w.tbPcbNum, four ? w.rlPcbNum : 0, w.tbPcbNum, four ? w.rlPcbNum : 0};
    const int32_t sc[4] = {w.tbsndnum, four ? w.rlsndnum : 0, w.tbsndnum, four ? w.rlsndnum : 0};
    const int32_t ec[4] = {w.tbSecNum, four ? w.rlSecNum : 0, w.tbSecNum, four ? w.rlSecNum : 0};
    const int32_t rc[4] = {w.tbrcvnum, four ? w.rlrcvnum : 0, w.tbrcvnum, four ? w.rlrcvnum : 0};
    int32_t ap = 0, as = 0, ae = 0, ar = 0;
    for (int i = 0; i < 4; ++i) {
        pcbFirst[i] = ap, pcbCnt[i] = pc[i], ap += pc[i];
        sndFirst[i] = as, sndCnt[i] = sc[i], as += sc[i];
        secFirst[i] = ae, secCnt[i] = ec[i], ae += ec[i];
        rcvFirst[i] = ar, rcvCnt[i] = rc[i], ar += rc[i];
    }
    // Gives the cnt entries from first on the next scan numbers, backwards if rev is set. With
    // first = 10, cnt = 4, rev and *next = 0, entry 13 gets 0 and entry 10 gets 3. An index
    // outside the map is not written but still uses up a number.
    auto assign = [](int32_t* map, int32_t cap, int32_t first, int32_t cnt, bool rev, int32_t* next) {
        for (int32_t j = 0; j < cnt; ++j) {
            const int32_t old = rev ? first + cnt - 1 - j : first + j;
            if (old >= 0 && old < cap) map[old] = *next;
            ++*next;
        }
    };
    // The counters carry on from one scanned side to the next, so the numbers continue without
    // restarting per side.
    int32_t np = 0, ns = 0, ne = 0, nr = 0;
    for (int i = 0; i < 4; ++i) {
        // The configured value is used as a group in list order, so 0 selects side 3 and 3 selects
        // side 0. PCBs, senders and sections follow the sender sequence together, while receivers
        // have a sequence of their own.
        const int32_t grp = w.sndScanSide[i];
        if (grp >= 0 && grp < 4 && (four || grp == 0 || grp == 2)) {
            const bool rev = w.sndScandir[i] != 0;
            assign(w.pcbMap, PCB_MAX_PCBS, pcbFirst[grp], pcbCnt[grp], rev, &np);
            assign(w.sndMap, PCB_MAX_SND, sndFirst[grp], sndCnt[grp], rev, &ns);
            assign(w.secMap, PCB_MAX_RCV, secFirst[grp], secCnt[grp], rev, &ne);
        }
        const int32_t rg = w.rcvScanSide[i];
        if (rg >= 0 && rg < 4 && (four || rg == 0 || rg == 2))
            assign(w.rcvMap, PCB_MAX_RCV, rcvFirst[rg], rcvCnt[rg], w.rcvScandir[i] != 0, &nr);
    }
    for (int32_t i = 0; i < w.pcbNum; ++i)
        DebugLog(LOG_PUB, fn, 6, "PCB Map(%2d ->> %2d) snd(%3d  -> %3d)", i, w.pcbMap[i], w.pcbInfo[i].firstSnd,
                 w.pcbInfo[i].lastSnd);
    for (int32_t i = 0; i < w.rcvNum; ++i)
        DebugLog(LOG_PUB, fn, 6, "Rcv Map(%2d ->> %2d) l=%3d, r=%3d", i, w.rcvMap[i], w.rcvInfo[i].L, w.rcvInfo[i].R);
    for (int32_t i = 0; i < w.secNum; ++i) {
        const PCBSECINFO& s = w.secInfo[i];
        DebugLog(LOG_PUB, fn, 6, "Sec Map(%2d ->> %2d)(snd: %3d, %3d, rcv: %2d, %2d, %2d, interFlag:%d)", i,
                 w.secMap[i], s.firstSnd, s.lastSnd, s.farRcvA, s.oppositeRcv, s.farRcvB, s.interFlag);
    }
}
