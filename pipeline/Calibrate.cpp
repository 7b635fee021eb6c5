// Calibration mapping: from 17 raw calibration points to a board's
// CALIBRATEINFO, and from a raw point to the desktop scale 0..65535 (or to a
// hotkey of the board's key strips).
//
// Point order: P0 centre; P1..P8 the outer targets round the screen (odd
// corners, even edge middles; P2/P6 on the vertical axis, P4/P8 on the
// horizontal one); P9/P10, P11/P12, P13/P14 the ends of the left, right and
// level key strips; P15/P16 two extra points of camera boards. The standard
// points SP1..SP8 extrapolate the targets (placed 1/32 inside the screen) by
// 1/15 onto the screen edges, and the mapping interpolates between a
// quadrant's centre lines and its outer edges.
#include "store/DataFiles.h"
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "pipeline/BoardConfig.h"
#include "pipeline/OrderedOutput.h"
#include "pipeline/PartnerApp.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubCom.h"
#include "pipeline/PubData.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

// Indexed by pool slot. The mapping code here reads just the two pixel ratios, in SetHotkeyZones.
COMMBOARDINFO g_stCommBoardInfo[8];

namespace {
// The release position logged when a calibration starts.
constexpr int kPenLeftCalibrateStart = 31;
// Truncation toward zero that never overflows (inf/NaN from a degenerate
// calibration become the nearest int limit, NaN 0).
int TruncInt(double v) {
    // NaN fails both comparisons below and would reach the cast, where the conversion is
    // undefined.
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

// Line a*x + b*y + c = 0 through both points, scaled so that a*a + b*b = 1; Dist can then evaluate
// it without another division. For (0,0) and (30,40) this gives a = 0.8, b = -0.6, c = 0, and the
// point (50,0) lies 40 away. The factor 1/3 cancels out. Two equal points give n = 0 and NaN
// coefficients, which RoundMapped later turns into 65535.
CALLINE MakeLine(CALPOINT p1, CALPOINT p2) {
    const double dy = (p2.y - p1.y) / 3.0, dx = (p1.x - p2.x) / 3.0;
    const double n = std::sqrt(dy * dy + dx * dx);
    CALLINE l;
    l.a = dy / n;
    l.b = dx / n;
    l.c = ((static_cast<double>(p2.x) * p1.y - static_cast<double>(p1.x) * p2.y) / 3.0) / n;
    return l;
}

double Dist(const CALLINE& l, int x, int y) { return std::fabs(l.a * x + l.b * y + l.c); }

// a + b, saturated to the int range.
int SatAdd(int a, int b) {
    const long long r = static_cast<long long>(a) + b;
    return r > INT_MAX ? INT_MAX : (r < INT_MIN ? INT_MIN : static_cast<int>(r));
}

double Ratio(int num, int den) { return static_cast<double>(num) / static_cast<double>(den); }

// The rounding of a mapped value: truncate, +1 from a fraction of 0.6, and
// anything out of range or undefined becomes 65535.
int RoundMapped(double v) {
    // The NaN test also catches the 0/0 of degenerate lines. Examples: 100.5 gives 100, 100.7
    // gives 101, and -0.1 gives 65535, not 0.
    if (std::isnan(v) || v < 0.0 || v > 65535.0) return 65535;
    int t = static_cast<int>(v);
    if (v - t >= 0.6 && t < 65535) ++t;
    return t;
}

// Share of the way from the near line to the far one, scaled to half the desktop range. With dNear
// = 100 and dFar = 300 the result is 65535 / 400 * 100 * 0.5 = 8191.875. Callers add 32767.5 for
// the right or lower half.
double Interp(double dNear, double dFar) { return 65535.0 / (dNear + dFar) * dNear * 0.5; }

enum { QA = 0, QB = 1, QC = 2, QD = 3 };

// Quadrants as the output sees them: QA upper right, QB upper left, QC lower right, QD lower left.
// Each of the four centre rays has its own slope, so the centre cross may be bent or tilted: cT
// and cB are the x of the upper and lower ray at this y, yA and yB the y of the left and right ray
// at this x. The four branches are the same test with the comparisons turned round to fit the
// direction of the raw axes.
int FindQuadrant(const CALIBRATEINFO& ci, int x, int y) {
    const CALPOINT sp0 = ci.StdPoints[0];
    const int cT = TruncInt(ci.R1 * (y - sp0.y) + sp0.x);
    const int cB = TruncInt(ci.R3 * (y - sp0.y) + sp0.x);
    const int yA = TruncInt(ci.R2 * (x - sp0.x) + sp0.y);
    const double yB = ci.R4 * (x - sp0.x) + sp0.y;
    const int ud = ci.nUDFlag, rl = ci.nRLFlag;
    // Example with the centre at (1000,1000) and all ratios 0: (1200,900) is right of cT and above
    // yB, so QA; (1200,1300) fails the upper tests and, being right of cB, ends as QC.
    if (ud == 1 && rl == 1) {
        if (x > cT) {
            if (y <= yB) return QA;
        } else {
            if (y <= yA) return QB;
            // A point exactly on the upper ray is offered to QB first. It still belongs to QA when
            // it lies below the left ray but not below the right one, which happens if the two
            // rays differ in height.
            if (x == cT && y <= yB) return QA;
        }
        return (x <= cB && y >= yA) ? QD : QC;
    }
    if (ud == 1 && rl == 0) {
        if (x < cT) {
            if (y <= yB) return QA;
        } else {
            if (y <= yA) return QB;
            if (x == cT && y <= yB) return QA;
        }
        return (x >= cB && y >= yA) ? QD : QC;
    }
    if (ud == 0 && rl == 1) {
        if (x > cT) {
            if (y >= yB) return QA;
        } else {
            if (y >= yA) return QB;
            if (x == cT && y >= yB) return QA;
        }
        return (x > cB || y > yA) ? QC : QD;
    }
    if (x < cT) {
        if (y >= yB) return QA;
    } else {
        if (y >= yA) return QB;
        if (x == cT && y >= yB) return QA;
    }
    if (x < cB) return QC;
    if (y > yA) return QC;
    return QD;
}

// Pulls a coordinate that lies beyond cx / cy (away from the centre, as the
// orientation flags run for quadrant q) back onto it.
void ClampBeyond(const CALIBRATEINFO& ci, int q, bool doX, int cx, bool doY, int cy, int* px, int* py) {
    // QA and QC lie on the P4 side of x, QB and QD on the P8 side; QA and QB on the P2 side of y.
    const bool p4Side = (q == QA || q == QC);
    const bool p2Side = (q == QA || q == QB);
    // With nRLFlag 1 raw x rises from the P8 side to the P4 side, so outward means larger x in QA
    // and QC and smaller x in QB and QD; flag 0 swaps this. The next line does the same for y,
    // where nUDFlag 1 means that raw y rises away from P2.
    const bool xGrowsOut = (ci.nRLFlag == 1) == p4Side;
    const bool yGrowsOut = (ci.nUDFlag == 1) != p2Side;
    if (doX && (xGrowsOut ? (*px > cx) : (*px < cx))) *px = cx;
    if (doY && (yGrowsOut ? (*py > cy) : (*py < cy))) *py = cy;
}

// A coordinate beyond the quadrant's outer edge is pulled back onto it.
void ClampToQuadrant(const CALIBRATEINFO& ci, int q, int* px, int* py) {
    const CALPOINT* sp = ci.StdPoints;
    // The limits are the averages of the two standard points that end each outer edge, so a
    // slanted edge is treated as one upright or level limit: corners at x 1020 and 1000 give 1010.
    // The clamp is needed because Dist returns an absolute value: a point 50 units outside an edge
    // would otherwise measure like one 50 units inside and be mapped back into the screen.
    int cx = 0, cy = 0;
    switch (q) {
    case QA: cx = (sp[3].x + sp[4].x) / 2; cy = (sp[2].y + sp[3].y) / 2; break;
    case QB: cx = (sp[1].x + sp[8].x) / 2; cy = (sp[1].y + sp[2].y) / 2; break;
    case QC: cx = (sp[4].x + sp[5].x) / 2; cy = (sp[5].y + sp[6].y) / 2; break;
    default: cx = (sp[7].x + sp[8].x) / 2; cy = (sp[7].y + sp[6].y) / 2; break;
    }
    ClampBeyond(ci, q, true, cx, true, cy, px, py);
}

double PLD(CALPOINT a, CALPOINT b, int x, int y) { return Pub_PointLineDistance(a.x, a.y, b.x, b.y, x, y); }

// Which side of the line a-b the point lies on (sign of the cross product).
int SideOf(CALPOINT a, CALPOINT b, int x, int y) {
    const double c = static_cast<double>(b.x - a.x) * (y - a.y) - static_cast<double>(b.y - a.y) * (x - a.x);
    return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

// Camera boards: the upper quadrants are split at the lines through their
// extra points into four columns of 16383.75 each.
void MapCameraColumn(const CALIBRATEINFO& c, int q, int x, int y, double* ox, double* oy) {
    const CALPOINT* S = c.StdPoints;
    double start;
    CALPOINT s1, s2, o1, o2, t1, t2, m1, m2;  // start-side line, other line, top line, centre line
    if (q == QB) {
        // The column is outer when the point lies on the same side of the line S9-S10 as the left
        // edge point S8. A point exactly on the line has side 0 and goes to the inner column,
        // where its distance to the start line is 0, so the output continues at 16383.75 without a
        // jump.
        const bool outer = SideOf(S[9], S[10], x, y) == SideOf(S[9], S[10], S[8].x, S[8].y);
        if (outer) {
            ClampBeyond(c, q, true, (S[1].x + S[8].x) / 2, true, (S[9].y + S[1].y) / 2, &x, &y);
            start = 0;
            s1 = S[1]; s2 = S[8]; o1 = S[9]; o2 = S[10]; t1 = S[1]; t2 = S[9]; m1 = S[8]; m2 = S[10];
        } else {
            // An inner column borders on other columns, not on the screen's side edge, so x is
            // left alone and just the top limit applies.
            ClampBeyond(c, q, false, 0, true, (S[2].y + S[9].y) / 2, &x, &y);
            start = 16383.75;
            s1 = S[9]; s2 = S[10]; o1 = S[2]; o2 = S[0]; t1 = S[9]; t2 = S[2]; m1 = S[10]; m2 = S[0];
        }
    } else {
        // Mirror image of the QB case: S11-S12 divides the right half, and S4 marks the outer
        // side.
        const bool outer = SideOf(S[11], S[12], x, y) == SideOf(S[11], S[12], S[4].x, S[4].y);
        if (outer) {
            ClampBeyond(c, q, true, (S[3].x + S[4].x) / 2, true, (S[11].y + S[3].y) / 2, &x, &y);
            start = 49151.25;
            s1 = S[11]; s2 = S[12]; o1 = S[3]; o2 = S[4]; t1 = S[3]; t2 = S[11]; m1 = S[4]; m2 = S[12];
        } else {
            ClampBeyond(c, q, false, 0, true, (S[2].y + S[11].y) / 2, &x, &y);
            start = 32767.5;
            s1 = S[0]; s2 = S[2]; o1 = S[11]; o2 = S[12]; t1 = S[2]; t2 = S[11]; m1 = S[0]; m2 = S[12];
        }
    }
    // The same interpolation as Interp, with a quarter of the width as the span. In the column
    // starting at 16383.75, distances of 30 to the start line and 90 to the other give 16383.75 +
    // 16383.75 * 30 / 120 = 20479.6875. Vertically the span is the upper half, from the top line
    // down to the centre line.
    const double ds = PLD(s1, s2, x, y), dO = PLD(o1, o2, x, y);
    const double dt = PLD(t1, t2, x, y), dm = PLD(m1, m2, x, y);
    *ox = start + 16383.75 * ds / (ds + dO);
    *oy = 32767.5 * dt / (dt + dm);
}

void LogCalInfo(int seq, const CALIBRATEINFO& c) {
    const char* fn = "SetCalInfo";
    DebugLog(LOG_PUB, fn, 6, "   After SetCalInfo, standard point info:");
    DebugLog(LOG_PUB, fn, 6, "   nRLFlag=%d, nUDFlag=%d", c.nRLFlag, c.nUDFlag);
    for (int i = 0; i < 13; ++i)
        DebugLog(LOG_PUB, fn, 7, "    Standard Point%d(%5d, %5d)", i, c.StdPoints[i].x, c.StdPoints[i].y);
    DebugLog(LOG_PUB, fn, 6, "    R1=%7.5f, R2=%7.5f, R3=%7.5f, R4=%7.5f, R5=%7.5f, R6=%7.5f", c.R1, c.R2, c.R3, c.R4,
             c.R5, c.R6);
    (void)seq;
}

// The first key of a strip centred on point p, with the orientation flags.
void KeyRect(CALPOINT p, int w, int h, int rl, int ud, int* L, int* T, int* R, int* B) {
    // T and L are the edges towards the top and left of the screen, not the smaller numbers. With
    // p.y = 500, h = 40 and ud = 0, T is 520 and B is 480, so users must order the pairs before
    // comparing, as Pub_CheckHotkeyZone does.
    if (ud == 1) { *T = p.y - h / 2; *B = p.y + h / 2; } else { *T = p.y + h / 2; *B = p.y - h / 2; }
    if (rl == 1) { *L = p.x - w / 2; *R = p.x + w / 2; } else { *L = p.x + w / 2; *R = p.x - w / 2; }
}

// Derives the hotkey rectangles in raw coordinates from the measured strip ends. It needs
// CalPoints and both orientation flags of the slot, so SetCalInfo calls it after they are set. The
// first key is stored as a rectangle and the others follow from size, interval and a drift per
// key.
void SetHotkeyZones(int seq) {
    CALIBRATEINFO& c = g_cPool.CalInfo[seq];
    HOTKEYINFO& hk = g_cPool.HotInfo[seq];
    const CALPOINT* P = c.CalPoints;
    const int xr = g_stCommBoardInfo[seq].xPixelRatio, yr = g_stCommBoardInfo[seq].yPixelRatio;
    // Without both pixel ratios the two axes are taken as equally scaled, which also keeps the
    // divisions by xr and yr from dividing by zero.
    const bool ratios = xr != 0 && yr != 0;
    const char* fn = "SetCalInfo";
    // A strip of one key has no spacing: its divisor is taken as 1.
    auto steps = [](int n) { return n > 1 ? n - 1 : 1; };
    auto sideStrip = [&](int n, CALPOINT a, CALPOINT b, int* L, int* T, int* R, int* B, int* off, int* hh,
                         int* ww, int* gg, const char* name) {
        // A strip without keys or without a measured first end keeps its previous zone values.
        if (n < 1 || a.x < 1) return;
        const long long unit = static_cast<long long>(hk.nHeight) + hk.nInterval;
        // Raw units per layout unit: the distance between the centres of the first and last key,
        // divided by the steps between them and by the layout pitch. Five keys from y 1000 to 3000
        // with height 80 and interval 20 give 2000 / 4 / 100 = 5, so a key is 400 high with a gap
        // of 100. A pitch of 0 or less gives rate 0 instead of a division by zero.
        const double fRate = unit > 0 ? std::abs(a.y - b.y) / static_cast<double>(steps(n)) / unit : 0.0;
        *hh = Pub_ClampRaw(TruncInt(hk.nHeight * fRate));
        *ww = Pub_ClampRaw(ratios ? TruncInt(hk.nWidth * fRate * yr / xr) : TruncInt(hk.nWidth * fRate));
        *gg = Pub_ClampRaw(TruncInt(hk.nInterval * fRate));
        // Centred on the strip's first point. The offset computed next is the sideways drift from
        // key to key, which lets a strip stand slightly tilted.
        KeyRect(a, *ww, *hh, c.nRLFlag, c.nUDFlag, L, T, R, B);
        *off = (b.x - a.x) / steps(n);
        DebugLog(LOG_PUB, fn, 6, "       %s(L:%d, T:%d, R:%d, B:%d, Off:%d) fRate=%8.2f", name, *L, *T, *R, *B, *off,
                 fRate);
    };
    sideStrip(hk.nHasLeftKey, P[9], P[10], &hk.nLeftL, &hk.nLeftT, &hk.nLeftR, &hk.nLeftB, &hk.nLeftOff, &hk.nLeftKeyHeight,
              &hk.nLeftKeyWidth, &hk.nLeftKeyInterval, "Left");
    sideStrip(hk.nHasRightKey, P[11], P[12], &hk.nRightL, &hk.nRightT, &hk.nRightR, &hk.nRightB, &hk.nRightOff,
              &hk.nRightKeyHeight, &hk.nRightKeyWidth, &hk.nRightKeyInterval, "Right");
    // The level strip repeats the side strip's calculation with the axes exchanged: the pitch is
    // width plus interval along x, the pixel ratio is applied inversely to the height, and the
    // drift per key is in y.
    const int n = hk.nHasLevelKey;
    if (n >= 1 && P[13].x >= 1) {
        const long long unit = static_cast<long long>(hk.nInterval) + hk.nWidth;
        const double fRate2 = unit > 0 ? std::abs(P[13].x - P[14].x) / static_cast<double>(steps(n)) / unit : 0.0;
        hk.nLevelKeyHeight = Pub_ClampRaw(ratios ? TruncInt(hk.nHeight * fRate2 * xr / yr) : TruncInt(hk.nHeight * fRate2));
        hk.nLevelKeyWidth = Pub_ClampRaw(TruncInt(hk.nWidth * fRate2));
        hk.nLevelKeyInterval = Pub_ClampRaw(TruncInt(hk.nInterval * fRate2));
        KeyRect(P[13], hk.nLevelKeyWidth, hk.nLevelKeyHeight, c.nRLFlag, c.nUDFlag, &hk.nLevelL, &hk.nLevelT, &hk.nLevelR,
                &hk.nLevelB);
        hk.nLevelOff = (P[14].y - P[13].y) / steps(n);
        DebugLog(LOG_PUB, fn, 6, "       Level(L:%d, T:%d, R:%d, B:%d, Off:%d) fRate=%8.2f", hk.nLevelL, hk.nLevelT,
                 hk.nLevelR, hk.nLevelB, hk.nLevelOff, fRate2);
    }
    DebugLog(LOG_PUB, fn, 6, "IsCalibrateOK=%d", c.IsCalibrateOK);
    // The extra points measure how far the middle of each side strip departs from the midpoint of
    // its ends. With P11.y = 1000, P12.y = 3000 and P16.y = 2030, MidOffR is 30;
    // Pub_CheckHotkeyZone spreads this over the keys.
    if (g_cPool.ConInfo[seq].boardType == 2 && hk.expressKey == 3) {
        c.MidOffR = P[16].y - (P[11].y + P[12].y) / 2;
        c.MidOffL = P[15].y - (P[9].y + P[10].y) / 2;
        DebugLog(LOG_PUB, fn, 6, "MidOffR=%d", c.MidOffR);
        DebugLog(LOG_PUB, fn, 6, "MidOffL=%d", c.MidOffL);
    }
}
}  // namespace

int CConnectPool::SetCalInfo(int seq, int nPointNum, const CALPOINT* pPoints) {
    const char* fn = "SetCalInfo";
    // Invalid arguments return -1 and change nothing. Points that cannot be used return 0 like a
    // success, so callers learn the outcome from IsCalibrateOK.
    if (seq < 0 || seq >= MAX_BOARD_NUM || Slot[seq] != 1 || nPointNum != 17 || !pPoints) return -1;
    CALIBRATEINFO& c = CalInfo[seq];
    const int comNo = ConInfo[seq].comNo;
    // A centre point of all zeros or all 65535 counts as a board without calibration. Just the
    // flag is cleared; the older points and lines stay in the record.
    if ((pPoints[0].x == 0 && pPoints[0].y == 0) || (pPoints[0].x == 65535 && pPoints[0].y == 65535)) {
        c.IsCalibrateOK = 0;
        DebugLog(LOG_PUB, fn, 6, "SetCalInfo(seqNo=%d, comNo=%d) Not Calibrated!!!!!!!", seq, comNo);
        return 0;
    }
    // Rejects coordinates that Pub_ClampRaw would change, before the record is cleared and before
    // differences are formed from them.
    for (int i = 0; i < 17; ++i) {
        if (pPoints[i].x != Pub_ClampRaw(pPoints[i].x) || pPoints[i].y != Pub_ClampRaw(pPoints[i].y)) {
            c.IsCalibrateOK = 0;
            DebugLog(LOG_PUB, fn, 3, "SetCalInfo(seqNo=%d, comNo=%d) Point%d(%d, %d) out of range, Not Calibrated!!!!!!!",
                     seq, comNo, i, pPoints[i].x, pPoints[i].y);
            return 0;
        }
    }
    // Clears IsCalibrateOK and the hotkey mid offsets along with the geometry. pPoints must not
    // point into this record, since it would be wiped before the copy.
    memset(&c, 0, sizeof(c));
    memcpy(c.CalPoints, pPoints, sizeof(c.CalPoints));
    const CALPOINT* P = c.CalPoints;
    DebugLog(LOG_PUB, fn, 6, "SetCalInfo(seqNo=%d, comNo=%d) IsCalibrateOK=%d, mapType=%d", seq, comNo, 1,
             ConInfo[seq].mapType);
    for (int i = 0; i < 17; ++i) DebugLog(LOG_PUB, fn, 7, "    Point%d(%5d, %5d)", i, P[i].x, P[i].y);
    // A flag of 1 means that the raw axis runs the same way as the output: y down from P2, x
    // rising from P8 towards the centre.
    c.nUDFlag = P[2].y < P[0].y ? 1 : 0;
    c.nRLFlag = P[8].x < P[0].x ? 1 : 0;
    // R1 and R3 are x per unit of y for the upper and lower ray, R2 and R4 are y per unit of x for
    // the left and right ray. A zero divisor gives inf or NaN rather than a trap, which TruncInt
    // converts below.
    c.R1 = Ratio(P[2].x - P[0].x, P[2].y - P[0].y);
    c.R2 = Ratio(P[8].y - P[0].y, P[8].x - P[0].x);
    c.R3 = Ratio(P[6].x - P[0].x, P[6].y - P[0].y);
    c.R4 = Ratio(P[4].y - P[0].y, P[4].x - P[0].x);
    CALPOINT* S = c.StdPoints;
    S[0] = P[0];
    // A target 1/32 inside the edge is 15/32 from the centre, so a fifteenth of that distance
    // reaches the edge. With a raw width of 3200, a target at 100 and the centre at 1600, the
    // result is 100 + (100 - 1600) / 15 = 0.
    S[1] = {P[1].x + (P[1].x - P[2].x) / 15, P[1].y + (P[1].y - P[8].y) / 15};
    // For an edge middle the outward coordinate comes first, because the other one is then read
    // off the ray through the centre at that place. P0 = (1600,1600) and P2 = (1615,100) give R1 =
    // -0.01, S2.y = 0 and S2.x = 1600 + 16 = 1616.
    S[2].y = P[2].y + (P[2].y - P[0].y) / 15;
    S[2].x = SatAdd(P[0].x, TruncInt(c.R1 * (S[2].y - P[0].y)));
    S[3] = {P[3].x + (P[3].x - P[2].x) / 15, P[3].y + (P[3].y - P[4].y) / 15};
    S[4].x = P[4].x + (P[4].x - P[0].x) / 15;
    S[4].y = SatAdd(P[0].y, TruncInt(c.R4 * (S[4].x - P[0].x)));
    S[5] = {P[5].x + (P[5].x - P[6].x) / 15, P[5].y + (P[5].y - P[4].y) / 15};
    S[6].y = P[6].y + (P[6].y - P[0].y) / 15;
    S[6].x = SatAdd(P[0].x, TruncInt(c.R3 * (S[6].y - P[0].y)));
    S[7] = {P[7].x + (P[7].x - P[6].x) / 15, P[7].y + (P[7].y - P[8].y) / 15};
    S[8].x = P[8].x + (P[8].x - P[0].x) / 15;
    S[8].y = SatAdd(P[0].y, TruncInt(c.R2 * (S[8].x - P[0].x)));
    // Four lines per quadrant, in the order QC, QD, QA, QB. Within a group come the near and far
    // line for x, then the near and far line for y, where near is the left or upper one.
    // Pub_MapRawToAbsolute uses these positions as fixed indices, so both places must change
    // together.
    static const int pairs[16][2] = {{0, 6}, {4, 5}, {0, 4}, {6, 5}, {8, 7}, {0, 6}, {8, 0}, {7, 6},
                                     {0, 2}, {4, 3}, {2, 3}, {0, 4}, {8, 1}, {0, 2}, {1, 2}, {8, 0}};
    for (int i = 0; i < 16; ++i) c.Lines[i] = MakeLine(S[pairs[i][0]], S[pairs[i][1]]);
    // S10 and S12 halve the left and right centre lines. S9 and S11 lie on the top edge, found by
    // extending the lines from there through P15 and P16. MapCameraColumn uses them as column
    // borders; for other board types they stay zero.
    if (ConInfo[seq].boardType == 3) {
        S[10] = {(S[0].x + S[8].x) / 2, (S[0].y + S[8].y) / 2};
        S[12] = {(S[0].x + S[4].x) / 2, (S[0].y + S[4].y) / 2};
        c.R5 = Ratio(P[15].x - S[10].x, P[15].y - S[10].y);
        c.R6 = Ratio(P[16].x - S[12].x, P[16].y - S[12].y);
        S[9].y = P[15].y + (P[15].y - S[10].y) / 15;
        S[9].x = SatAdd(P[15].x, TruncInt(c.R5 * (S[9].y - P[15].y)));
        S[11].y = P[16].y + (P[16].y - S[12].y) / 15;
        S[11].x = SatAdd(P[16].x, TruncInt(c.R6 * (S[11].y - P[16].y)));
    }
    // The values are widened before abs because SatAdd can return INT_MIN, whose absolute value
    // does not fit an int. Unused points are zero and pass.
    for (int i = 0; i < 13; ++i) {
        // A ratio of a near-degenerate calibration can throw a standard point
        // far away; such a calibration cannot map anything.
        if (std::abs(static_cast<long long>(S[i].x)) > 4LL * RAW_COORD_LIMIT ||
            std::abs(static_cast<long long>(S[i].y)) > 4LL * RAW_COORD_LIMIT) {
            c.IsCalibrateOK = 0;
            DebugLog(LOG_PUB, fn, 3, "SetCalInfo(seqNo=%d, comNo=%d) Standard Point%d(%d, %d) out of range, Not Calibrated!!!!!!!",
                     seq, comNo, i, S[i].x, S[i].y);
            return 0;
        }
    }
    // Set after the last check, since the mapping functions go by this flag alone when they decide
    // whether the geometry can be used.
    c.IsCalibrateOK = 1;
    LogCalInfo(seq, c);
    const HOTKEYINFO& hk = HotInfo[seq];
    // Comes last because the zones depend on the flags and points stored above.
    if (g_nHotKeyFlag != 0 && hk.expressKey != 0 && hk.CheckKey != 0 && hk.nKeyType == 0) SetHotkeyZones(seq);
    return 0;
}

// Leaves pOut untouched for an unknown or uncalibrated board, so callers that need a defined
// result must preset it.
void Pub_MapRawToAbsolute(int comNo, int x, int y, ABSPOINT* pOut) {
    const int seq = g_cPool.GetSeqByComNo(comNo);
    if (seq < 0 || !pOut) return;
    const CALIBRATEINFO& c = g_cPool.CalInfo[seq];
    if (c.IsCalibrateOK != 1) return;
    x = Pub_ClampRaw(x);
    y = Pub_ClampRaw(y);
    const int q = FindQuadrant(c, x, y);
    const CALLINE* L = c.Lines;
    double ox = 0, oy = 0;
    const bool camera = g_cPool.ConInfo[seq].boardType == 3 && (q == QA || q == QB);
    // MapCameraColumn clamps its own copies of x and y against column limits, so the quadrant
    // clamp is applied to the other cases alone. Camera boards still use the ordinary lines in the
    // lower quadrants.
    if (camera) MapCameraColumn(c, q, x, y, &ox, &oy);
    else ClampToQuadrant(c, q, &x, &y);
    if (!camera) switch (q) {
    case QA:
        // Example: 300 from the centre line and 100 from the right edge give 65535 / 400 * 300 *
        // 0.5 + 32767.5 = 57343.125, rounded to 57343.
        ox = Interp(Dist(L[8], x, y), Dist(L[9], x, y)) + 32767.5;
        oy = Interp(Dist(L[10], x, y), Dist(L[11], x, y));
        break;
    case QB:
        ox = Interp(Dist(L[12], x, y), Dist(L[13], x, y));
        oy = Interp(Dist(L[14], x, y), Dist(L[15], x, y));
        break;
    case QC:
        ox = Interp(Dist(L[0], x, y), Dist(L[1], x, y)) + 32767.5;
        oy = Interp(Dist(L[2], x, y), Dist(L[3], x, y)) + 32767.5;
        break;
    default:
        ox = Interp(Dist(L[4], x, y), Dist(L[5], x, y));
        oy = Interp(Dist(L[6], x, y), Dist(L[7], x, y)) + 32767.5;
        break;
    }
    int rx = RoundMapped(ox), ry = RoundMapped(oy);
    // Places the board on a part of the desktop: 1 and 2 are the left and right half, 3 upper
    // left, 4 lower left, 5 upper right, 6 lower right, and other values the whole. With type 2,
    // rx = 65535 becomes 32767 + 32767 = 65534.
    switch (g_cPool.ConInfo[seq].mapType) {
    case 1: rx = rx / 2; break;
    case 2: rx = rx / 2 + 32767; break;
    case 3: rx = rx / 2; ry = ry / 2; break;
    case 4: rx = rx / 2; ry = ry / 2 + 32767; break;
    case 5: rx = rx / 2 + 32767; ry = ry / 2; break;
    case 6: rx = rx / 2 + 32767; ry = ry / 2 + 32767; break;
    default: break;
    }
    pOut->x = rx;
    pOut->y = ry;
}

void Pub_MapRawToScreen(int comNo, int x, int y, ABSPOINT* pOut) {
    const int seq = g_cPool.GetSeqByComNo(comNo);
    if (seq < 0 || !pOut) return;
    // Preset to zero, so an uncalibrated board yields the start corner of its screen.
    ABSPOINT a{0, 0};
    Pub_MapRawToAbsolute(comNo, x, y, &a);
    const CONNECTINFO& ci = g_cPool.ConInfo[seq];
    // Dividing by 65536 instead of 65535 keeps the largest value on the last pixel: for 1920
    // pixels, 65535 gives 1919.97 and so 1919.
    pOut->x = static_cast<int>(ci.ActScreenX * (a.x / 65536.0)) + ci.ActScreenStartX;
    pOut->y = static_cast<int>(ci.ActScreenY * (a.y / 65536.0)) + ci.ActScreenStartY;
}

void Pub_CheckHotkeyZone(int comNo, int x, int y, int* pKeyNo, int* pSide, int* pOffX, int* pOffY, int* pMapX,
                         int* pMapY) {
    *pSide = 3;
    const int seq = g_cPool.GetSeqByComNo(comNo);
    if (seq < 0) return;
    const HOTKEYINFO& hk = g_cPool.HotInfo[seq];
    const CALIBRATEINFO& c = g_cPool.CalInfo[seq];
    // Up to here just pSide has been written, with 3 for no key. Callers must check it before they
    // use the other outputs; pKeyNo is set on a hit alone.
    if (g_nHotKeyFlag == 0 || hk.expressKey == 0 || hk.nKeyType == 1 || c.IsCalibrateOK != 1) return;
    *pOffX = *pOffY = *pMapX = *pMapY = 0;
    x = Pub_ClampRaw(x);
    y = Pub_ClampRaw(y);
    const int rl = c.nRLFlag, ud = c.nUDFlag;
    const bool bowed = g_cPool.ConInfo[seq].boardType == 2 && hk.expressKey == 3;
    struct Strip {
        int n, L, T, R, B, off, len, gap, side, midOff;
    } strips[3] = {
        {hk.nHasLeftKey, hk.nLeftL, hk.nLeftT, hk.nLeftR, hk.nLeftB, hk.nLeftOff, hk.nLeftKeyHeight, hk.nLeftKeyInterval, 0,
         c.MidOffL},
        {hk.nHasRightKey, hk.nRightL, hk.nRightT, hk.nRightR, hk.nRightB, hk.nRightOff, hk.nRightKeyHeight, hk.nRightKeyInterval,
         1, c.MidOffR},
        {hk.nHasLevelKey, hk.nLevelL, hk.nLevelT, hk.nLevelR, hk.nLevelB, hk.nLevelOff, hk.nLevelKeyWidth, hk.nLevelKeyInterval, 2,
         0},
    };
    // Strips are tried in the order left, right, level, and the first hit wins. Each is a copy, so
    // limiting n does not alter the pool's data.
    for (Strip s : strips) {
        if (s.n < 1) continue;
        if (s.n > 50) s.n = 50;  // a strip holds at most 50 keys
        int x0 = s.L < s.R ? s.L : s.R, x1 = s.L < s.R ? s.R : s.L;
        int y0 = s.T < s.B ? s.T : s.B, y1 = s.T < s.B ? s.B : s.T;
        const bool level = s.side == 2;
        // Beyond the inner edge (towards the screen) by 20 units or more.
        auto outsideInner = [&](int kx0, int kx1, int ky0, int ky1) {
            if (s.side == 0) return rl == 1 ? x >= kx1 + 20 : x <= kx0 - 20;
            if (s.side == 1) return rl == 1 ? x <= kx0 - 20 : x >= kx1 + 20;
            return ud == 1 ? y <= ky0 - 20 : y >= ky1 + 20;
        };
        // Beyond the outer end of a key along the strip (first = before the first key).
        auto beyondEnd = [&](bool first, int kx0, int kx1, int ky0, int ky1) {
            // With the flag at 1 the keys follow each other towards larger coordinates, so the
            // space before the first key has the smaller ones; with 0 it is the reverse.
            const bool grows = level ? rl == 1 : ud == 1;  // keys follow in the growing direction
            const bool before = first ? grows : !grows;
            if (level) return before ? x <= kx0 - 20 : x >= kx1 + 20;
            return before ? y <= ky0 - 20 : y >= ky1 + 20;
        };
        // In mode 2 a point that is past the inner edge and also before the first key reports the
        // number 48; the matching test after the loop reports 49 past the last key.
        if (g_nHotKeyFlag == 2 && outsideInner(x0, x1, y0, y1) && beyondEnd(true, x0, x1, y0, y1)) {
            *pKeyNo = 48;
            *pSide = s.side;
            return;
        }
        for (int i = 0; i < s.n; ++i) {
            int shift = 0;
            // The shift along the strip rises evenly to the full mid offset at key 12 and falls
            // again after it. With midOff = 30, key 6 moves by 15, key 12 by 30 and key 18 by 15.
            // It is applied to copies, so it does not add up from key to key.
            if (bowed && !level) shift = i <= 11 ? s.midOff * i / 12 : (i == 12 ? s.midOff : s.midOff * (24 - i) / 12);
            const int ky0 = y0 + shift, ky1 = y1 + shift;
            // Borders are included, so where two keys touch without a gap the lower key number
            // takes the shared line.
            if (x >= x0 && x <= x1 && y >= ky0 && y <= ky1) {
                *pKeyNo = i;
                *pSide = s.side;
                *pOffX = rl == 1 ? x - x0 : x1 - x;
                *pOffY = ud == 1 ? y - ky0 : ky1 - y;
                ABSPOINT m{0, 0};
                // The mapped position belongs to the key, not to the touch: the middle of its edge
                // with the smaller raw y for a level key, or with the smaller raw x for a side
                // key.
                if (level) Pub_MapRawToAbsolute(comNo, (x0 + x1) / 2, ky0, &m);
                else Pub_MapRawToAbsolute(comNo, x0, (ky0 + ky1) / 2, &m);
                *pMapX = m.x;
                *pMapY = m.y;
                return;
            }
            // Stops before stepping on, because the test after the loop needs the rectangle of the
            // last key.
            if (i == s.n - 1) break;
            // One step is key length plus gap, with the drift added across the strip. A first key
            // from 800 to 1200 with a gap of 100 is followed by one from 1300 to 1700.
            const int along = s.len + s.gap;
            if (level) {
                x0 += rl == 1 ? along : -along;
                x1 += rl == 1 ? along : -along;
                y0 += s.off;
                y1 += s.off;
            } else {
                y0 += ud == 1 ? along : -along;
                y1 += ud == 1 ? along : -along;
                x0 += s.off;
                x1 += s.off;
            }
        }
        if (g_nHotKeyFlag == 2 && outsideInner(x0, x1, y0, y1) && beyondEnd(false, x0, x1, y0, y1)) {
            *pKeyNo = 49;
            *pSide = s.side;
            return;
        }
    }
}

// Maps a point and hands it on when it hits a hotkey. Returns 0 for a normal point, 3 for a key
// press already processed, 2 for an uncalibrated board, -1 for an unknown one and -2 shortly after
// a calibration; the two negative results leave pOut unwritten.
int Pub_MapWBToAbsulate(int comNo, int penID, int penType, int x, int y, ABSPOINT* pOut) {
    const int seq = g_cPool.GetSeqByComNo(comNo);
    if (seq < 0) return -1;
    // A stamp of 0 means "no calibration ended yet" (never blocks a fresh board).
    if (g_nCalEndTime[seq] != 0 && Pub_TickDiff(Pub_GetTickMs(), g_nCalEndTime[seq]) < 2000) return -2;
    pOut->x = pOut->y = 0;
    if (g_cPool.CalInfo[seq].IsCalibrateOK != 1) {
        DebugLog(LOG_PUB, "Pub_MapWBToAbsulate", 7, "   Not yet calibrated!");
        return 2;
    }
    Pub_MapRawToAbsolute(comNo, x, y, pOut);
    int key = 0, side = 3, offX = 0, offY = 0, mx = 0, my = 0;
    Pub_CheckHotkeyZone(comNo, x, y, &key, &side, &offX, &offY, &mx, &my);
    // Leaving the strips resets g_nPreButtonNo to -1.
    if (side == 3) {
        g_nPreButtonNo = -1;
        return 0;
    }
    DebugLog(LOG_PUB, "Pub_MapWBToAbsulate", 6, "   Express Button(side:%d, KeyNo:%d, (%d, %d))", side, key, x, y);
    Pub_ProcessKeyPress(comNo, penID, penType, key, side, offX, offY, mx, my);
    return 3;
}

// Calibration start and end are turns: a board in normal work lets go of what
// it holds behind its queued output (no click), then its points go to the
// calibration page.
int Pub_StartCalibrate(int comNo) {
    CPipelineTurn turn(comNo, -1);
    g_nCurrentSeqNo = -1;
    if (g_nDualMode == 3) {
        for (int seq = 0; seq < MAX_BOARD_NUM; ++seq) {
            if (g_cPool.Slot[seq] != 1) continue;
            // A board already in calibration skips the release, so a repeated start does not send
            // it twice. The release comes before the status change because it belongs to normal
            // work.
            if (g_cPool.ConInfo[seq].comStatus == COMSTATUS_NORMAL) Pub_LetGoOfBoardLocked(seq, kPenLeftCalibrateStart);
            g_cPool.ConInfo[seq].comStatus = COMSTATUS_CALIBRATE;
            DebugLog(LOG_PUB, "Pub_StartCalibrate", 6, "Pub_StartCalibrate(seq=%d, comNo=%d, DualMode!!)!!!!", seq,
                     g_cPool.ConInfo[seq].comNo);
        }
    } else {
        const int seq = g_cPool.GetSeqByComNo(comNo);
        if (seq < 0) return 1;
        if (g_cPool.ConInfo[seq].comStatus == COMSTATUS_NORMAL) Pub_LetGoOfBoardLocked(seq, kPenLeftCalibrateStart);
        g_cPool.ConInfo[seq].comStatus = COMSTATUS_CALIBRATE;
        DebugLog(LOG_PUB, "Pub_StartCalibrate", 6, "Pub_StartCalibrate(seq=%d, comNo=%d)!!!!", seq, comNo);
    }
    // Pub_EndCalibrate forms an average from these two, so both must start from zero together.
    g_nCalPointCnt = 0;
    g_nCalParm1Sum = 0;
    return 0;
}

void Pub_EndCalibrate(int comNo) {
    // Read before waiting for the turn, so the time spent waiting counts towards the pause after
    // calibration.
    const int now = Pub_GetTickMs();
    CPipelineTurn turn(comNo, -1);
    if (g_nDualMode == 3) {
        for (int seq = 0; seq < MAX_BOARD_NUM; ++seq) {
            if (g_cPool.Slot[seq] != 1) continue;
            g_cPool.ConInfo[seq].comStatus = COMSTATUS_NORMAL;
            // A tick of exactly 0 is stored as 1, since 0 stands for no calibration ended yet.
            g_nCalEndTime[seq] = now ? now : 1;
        }
        return;
    }
    const int seq = g_cPool.GetSeqByComNo(comNo);
    if (seq < 0) return;
    Pub_PenLeftBoardLocked(comNo, 0, 0, 0, 0, 2);
    DebugLog(LOG_PUB, "Pub_EndCalibrate", 6, "Pub_EndCalibrate(seq=%d, comNo=%d)!!!! totalCalPoints=%d", seq, comNo,
             g_nCalPointCnt);
    g_cPool.ConInfo[seq].comStatus = COMSTATUS_NORMAL;
    g_nCalEndTime[seq] = now ? now : 1;
    // The average is taken from more than 100 points, which also rules out a zero divisor. A sum
    // of 45000 over 150 points sets the threshold to 300.
    if (g_cPool.ConInfo[seq].boardType == 2 && g_nCalPointCnt > 100) {
        g_stCfgCommon.threshold = g_nCalParm1Sum / g_nCalPointCnt;
        g_nCalParm1Sum = 0;
        g_nCalPointCnt = 0;
    }
}

int Pub_FlashSavesSpent(const CONNECTINFO& ci) {
    return ci.connectType == CONN_HID && ci.FlashUsedTimes >= 80 && g_stCfgCalibrateParm.savePos == 0 ? 1 : 0;
}

int Pub_FindSpentFlashCalInfo(const CONNECTINFO& ci, int seq, CALPOINT* pPoints17) {
    // An empty serial number is refused, as it could match an entry of some other board that was
    // saved without one.
    if (!Pub_FlashSavesSpent(ci) || !pPoints17 || ci.SN[0] == 0) return 0;
    char sn[32];
    // Cut to 31 characters just as Pub_SaveCalibrateParm stores it, so longer serial numbers still
    // compare equal.
    snprintf(sn, sizeof(sn), "%.31s", ci.SN);
    for (int i = 0; i < 8; ++i) {
        BOARDCALINFO& e = g_stAutoCalInfo[i];
        if (e.hasCalInfo == 1 && strncmp(e.SN, sn, sizeof(e.SN)) == 0) {
            e.seq = seq;  // later saves of this board update the same entry
            memcpy(pPoints17, e.points, sizeof(e.points));
            DebugLog(LOG_PUB, "Pub_FindSpentFlashCalInfo", 6, "   flash saves spent, Cal Info from PC (seq=%d, SN=%s)",
                     seq, sn);
            return 1;
        }
    }
    return 0;
}

void Pub_SaveCalibrateParm(int comNo, int nPointNum, const CALPOINT* pPoints, int position) {
    const char* fn = "Pub_SaveCalibrateParm";
    if (!pPoints || nPointNum < 0) return;
    DebugLog(LOG_PUB, fn, 6, "Pub_SaveCalibrateParm(comNo=%d, pointsNum=%d, pos=%d)!!!!", comNo, nPointNum, position);
    for (int i = 0; i < nPointNum; ++i) DebugLog(LOG_PUB, fn, 7, "    Point%d(%d, %d)", i, pPoints[i].x, pPoints[i].y);
    // In dual mode 3 the slot comes from g_nCurrentSeqNo, which Pub_StartCalibrate resets to -1;
    // while it is still -1, nothing is saved.
    const int seq = g_nDualMode == 3 ? g_nCurrentSeqNo : g_cPool.GetSeqByComNo(comNo);
    if (seq < 0 || seq >= MAX_BOARD_NUM) return;
    CONNECTINFO& ci = g_cPool.ConInfo[seq];
    const int calSeq = GetCalibrateSeq(&ci);
    if (calSeq >= 0 && nPointNum >= 17) {
        DebugLog(LOG_PUB, fn, 6, "   GetCalibrateSeq() = %d", calSeq);
        for (int i = 0; i < 17; ++i) g_pCalibratePoints[calSeq][i] = CALPOINT{pPoints[i].x, pPoints[i].y};
    }
    ci.calChanged = 1;
    if (g_nDualMode == 3) ci.mapType = position;
    // SetCalInfo accepts exactly 17 points, so any other count leaves the mapping as it was.
    g_cPool.SetCalInfo(seq, nPointNum, pPoints);
    // A HID board whose flash saves are spent (counter 80) keeps its newest
    // calibration here as well: the connect prefers it to the flash copy.
    const bool pcKept = ci.FlashUsedTimes == -1 && ci.needSaveAndSet == 0;
    if (!(pcKept || Pub_FlashSavesSpent(ci)) || nPointNum < 17) return;
    int entry = -1;
    const char* how = "   Found, Save Cal Info(seq=%d, SN=%s)";
    // The entry is chosen in three steps: one already held by this slot, then a free one, then a
    // random one to overwrite. The first step compares the slot and not the serial number, which
    // is why Pub_FindSpentFlashCalInfo writes the current slot into the entry it finds.
    for (int i = 0; i < 8 && entry < 0; ++i)
        if (g_stAutoCalInfo[i].seq == seq) entry = i;
    if (entry < 0) {
        how = "   Not Found, Save Cal Info(seq=%d, SN=%s)";
        for (int i = 0; i < 8 && entry < 0; ++i)
            if (g_stAutoCalInfo[i].hasCalInfo == 0) entry = i;
    }
    if (entry < 0) {
        how = "   Full, Save Cal Info(seq=%d, SN=%s)";
        // The unsigned cast keeps a negative random number from giving a negative index.
        entry = static_cast<int>(static_cast<unsigned>(Pub_GetRandom()) % 8u);
    }
    BOARDCALINFO& e = g_stAutoCalInfo[entry];
    e.hasCalInfo = 1;
    e.seq = seq;
    snprintf(e.SN, sizeof(e.SN), "%.31s", ci.SN);
    memcpy(e.points, pPoints, sizeof(e.points));
    DebugLog(LOG_PUB, fn, 6, how, seq, e.SN);
    SaveAutoCalInfo();
}

// Solves for the coefficients of X = k0*x + k1*y + k2*x*y + k3 from four point pairs; out[0..3]
// hold those for X and out[4..7] those for Y. If the target is twice the source on both axes, out
// is 2,0,0,0,0,2,0,0. The source points must be independent in these four terms: two equal ones
// give a matrix without an inverse.
void BuildCalibrationMatrix(const double src[4][2], const double dst[4][2], double out[8]) {
    double m[4][4];
    for (int i = 0; i < 4; ++i) {
        // Source coordinates lose their fraction here, so 10.9 counts as 10, while the targets
        // keep theirs.
        const double x = static_cast<double>(TruncInt(src[i][0])), y = static_cast<double>(TruncInt(src[i][1]));
        m[i][0] = x;
        m[i][1] = y;
        m[i][2] = x * y;
        m[i][3] = 1.0;
    }
    // The inverse replaces m, and the loops below multiply it by the target columns.
    InvertMatrix4x4(m, 4);
    for (int r = 0; r < 4; ++r) {
        out[r] = out[r + 4] = 0.0;
        for (int k = 0; k < 4; ++k) {
            out[r] += m[r][k] * dst[k][0];
            out[r + 4] += m[r][k] * dst[k][1];
        }
    }
}
