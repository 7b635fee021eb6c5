// Hotkey strip geometry: the measured end points of each strip and the
// nominal key size of the board-information record give the key size, the
// bounds of each strip's first key and the rectangle of every used key slot.
#include "pipeline/HotkeyStrip.h"

#include "store/Log.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

// g_stKeyInfo, g_stRealHotkeyInfo and g_pHotkeyCalibratePoints are the working set of the
// HotkeyStrip_ functions; the other entry points work on structures the caller passes in.
KEYINFO g_stKeyInfo;
REALHOTKEYINFO g_stRealHotkeyInfo;
Point g_pHotkeyCalibratePoints[HK_POINT_NUM];
KEYINFO g_stHotkeyLayoutTemplate[HOTKEY_TEMPLATE_NUM];

namespace {
// Board units come from flash and measurements: every sum is formed in 64
// bits and saturated, so a wild value never wraps into a plausible one.
int32_t Sat(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}
// NaN is the value that differs from itself and becomes 0. The range is tested before the cast
// because converting an out-of-range double to an integer is undefined in C++.
int32_t TruncSat(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}
// Taking 64 bits lets differences of 32-bit coordinates be negated without overflow.
int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

// The names the log uses for the two forms.
struct NAMES {
    const char* fnSave;
    const char* fnBound;
    const char* points;  // "g_pHotkeyCalibratePoints" / "pHotkeyCalibratePoints"
    const char* real;    // "g_stRealHotkeyInfo" / "stHotkeyInfo"
    const char* keys;    // "g_stKeyInfo" / "stKeyInfo"
};
const NAMES kBound = {"HotkeyCalibrate::SaveHotkeyCalibrateParm", "HotkeyCalibrate::SetHotkeyBoundInfo",
                      "g_pHotkeyCalibratePoints", "g_stRealHotkeyInfo", "g_stKeyInfo"};
const NAMES kFree = {"SaveHotkeyCalibrateParm", "SetHotkeyBoundInfo", "pHotkeyCalibratePoints", "stHotkeyInfo",
                     "stKeyInfo"};

// The names must follow the field order of REALHOTKEYINFO, since SaveParm logs the record as a
// plain array of 21 integers.
const char* const kRealNames[21] = {"nHeight",  "nWidth", "nInterval", "nHeightR", "nWidthR", "nIntervalR",
                                    "nHeightB", "nWidthB", "nIntervalB", "nX0L",     "nY0L",    "nX1L",
                                    "nY1L",     "nX0R",   "nY0R",      "nX1R",     "nY1R",    "nX0B",
                                    "nY0B",     "nX1B",   "nY1B"};

// The first key's bounds around its centre c with half sizes hw, hh. A strip
// running toward larger values has the smaller bound first; otherwise the
// larger one. A lower bound below 0 is mirrored, not clamped.
void FirstKeyBounds(Point c, int32_t hw, int32_t hh, bool ascending, int32_t* x0, int32_t* y0, int32_t* x1,
                    int32_t* y1) {
    // Example of the mirroring: centre 100 with half size 150 gives -50, stored as 50, and an
    // upper bound of 250.
    const int32_t lowX = Sat(Abs64(int64_t(c.x) - hw)), highX = Sat(int64_t(c.x) + hw);
    const int32_t lowY = Sat(Abs64(int64_t(c.y) - hh)), highY = Sat(int64_t(c.y) + hh);
    // The direction swaps both axes together, so a strip running toward smaller values has X0
    // above X1 as well as Y0 above Y1.
    if (ascending) {
        *x0 = lowX, *x1 = highX, *y0 = lowY, *y1 = highY;
    } else {
        *x0 = highX, *x1 = lowX, *y0 = highY, *y1 = lowY;
    }
}

// One side strip (left or right): scaled key sizes and the first key's bounds.
void SideStrip(const char* fn, const char* side, int keys, Point first, Point last, const BOARDINFO& b,
               int32_t* height, int32_t* width, int32_t* interval, int32_t* x0, int32_t* y0, int32_t* x1,
               int32_t* y1) {
    // A strip without keys, or whose first point has no positive x, is taken as not measured and
    // its output fields keep their values.
    if (keys <= 0 || first.x <= 0) return;
    const int64_t pitch = int64_t(b.nHotkeyHeight) + b.nHotkeyInterval;
    // A single key gives no distance between keys and a zero pitch gives no divisor; either would
    // lead to a division by zero in the scale.
    if (keys == 1 || pitch == 0) {
        DebugLog(LOG_GUI, fn, 6, "%s strip: %d key(s), nominal pitch %lld: no scale, fields kept", side, keys,
                 static_cast<long long>(pitch));
        return;
    }
    // The scale is the measured distance between neighbouring keys over the nominal one. Five keys
    // from y 1000 to 7000 with nominal height 800 and interval 200 give 6000 / 4 / 1000 = 1.5, so
    // height 1200 and interval 300. The width takes the same factor, although it is measured along
    // y.
    const double s = static_cast<double>(Abs64(int64_t(first.y) - last.y)) / (keys - 1) / static_cast<double>(pitch);
    *height = TruncSat(b.nHotkeyHeight * s);
    *width = TruncSat(b.nHotkeyWidth * s);
    *interval = TruncSat(b.nHotkeyInterval * s);
    FirstKeyBounds(first, *width / 2, *height / 2, first.y < last.y, x0, y0, x1, y1);
}

// The input is copied to p before pointsOut is written, so both pointers may name the same array.
// Points not supplied stay 0, which makes the strips that need them count as not measured.
void SaveParm(const NAMES& n, int pointsNum, const Point* points, REALHOTKEYINFO* out, const BOARDINFO& b,
              Point* pointsOut) {
    DebugLog(LOG_GUI, n.fnSave, 6, "HotkeyCalibrate::SaveHotkeyCalibrateParm   pointsNum[%d]", pointsNum);
    if (!out) return;
    Point p[HK_POINT_NUM] = {};
    const int num = pointsNum < 0 ? 0 : (pointsNum > HK_POINT_NUM ? HK_POINT_NUM : pointsNum);
    if (points) memcpy(p, points, sizeof(Point) * num);
    for (int i = 0; i < num; ++i) {
        if (pointsOut) pointsOut[i] = p[i];
        DebugLog(LOG_GUI, n.fnSave, 6, "%s[%d] x:%d, y:%d", n.points, i, p[i].x, p[i].y);
    }
    REALHOTKEYINFO& r = *out;
    SideStrip(n.fnSave, "left", b.nLeftHotkeyNum, p[HK_LEFT_FIRST], p[HK_LEFT_LAST], b, &r.nHeight, &r.nWidth,
              &r.nInterval, &r.nX0L, &r.nY0L, &r.nX1L, &r.nY1L);
    SideStrip(n.fnSave, "right", b.nRightHotkeyNum, p[HK_RIGHT_FIRST], p[HK_RIGHT_LAST], b, &r.nHeightR, &r.nWidthR,
              &r.nIntervalR, &r.nX0R, &r.nY0R, &r.nX1R, &r.nY1R);
    // The bottom strip keeps the nominal key size; only its first key's centre is measured.
    if (b.nBottomHotkeyNum > 0 && p[HK_BOTTOM_FIRST].x > 0) {
        r.nHeightB = b.nHotkeyHeight;
        r.nWidthB = b.nHotkeyWidth;
        r.nIntervalB = b.nHotkeyInterval;
        // The bottom strip runs along x, so its direction comes from the x values of its end
        // points.
        FirstKeyBounds(p[HK_BOTTOM_FIRST], b.nHotkeyWidth / 2, b.nHotkeyHeight / 2,
                       p[HK_BOTTOM_FIRST].x < p[HK_BOTTOM_LAST].x, &r.nX0B, &r.nY0B, &r.nX1B, &r.nY1B);
    }
    // The copy relies on the record beginning with 21 32-bit integers in the order of kRealNames.
    int32_t v[21];
    memcpy(v, &r, sizeof(v));
    for (int i = 0; i < 21; ++i) DebugLog(LOG_GUI, n.fnSave, 6, "%s.%s == %d", n.real, kRealNames[i], v[i]);
}

// Places every used key by shifting its strip's first-key rectangle by whole key pitches. Slots
// 0..49 are the left strip, 50..99 the right and those from 100 on the bottom.
int BoundInfo(const NAMES& n, KEYINFO* k, const REALHOTKEYINFO& r, const Point* points) {
    DebugLog(LOG_GUI, n.fnBound, 6, "SetHotkeyBoundInfo()");
    if (!k) return 0;
    Point p[HK_POINT_NUM] = {};
    // A non-null points must hold HK_POINT_NUM entries, because the whole array is copied.
    if (points) memcpy(p, points, sizeof(p));
    // These are the same comparisons SaveParm uses to order the first key's bounds, so both steps
    // need the same points to agree on the direction.
    const bool downL = p[HK_LEFT_FIRST].y < p[HK_LEFT_LAST].y;
    const bool downR = p[HK_RIGHT_FIRST].y < p[HK_RIGHT_LAST].y;
    const bool rightB = p[HK_BOTTOM_FIRST].x < p[HK_BOTTOM_LAST].x;
    for (int j = 0; j < KEYINFO_SLOTS; ++j) {
        // Sequence number 0 marks an unused slot, whose old rectangle is left alone.
        if (k->nSeqNo[j] == 0) continue;
        if (j < 50) {
            // With height 1200 and interval 300 the pitch is 1500. On a downward strip whose first
            // key spans 400..1600, slot 2 moves by 3000 to 3400..4600; on an upward strip the
            // shift is -3000.
            const int64_t d = (downL ? 1 : -1) * int64_t(j) * (int64_t(r.nHeight) + r.nInterval);
            k->X0[j] = r.nX0L, k->X1[j] = r.nX1L;
            k->Y0[j] = Sat(r.nY0L + d), k->Y1[j] = Sat(r.nY1L + d);
        } else if (j < 100) {
            // Slots count from 50 here, so slot 52 lies two pitches from the first key.
            const int64_t d = (downR ? 1 : -1) * int64_t(j - 50) * (int64_t(r.nHeightR) + r.nIntervalR);
            k->X0[j] = r.nX0R, k->X1[j] = r.nX1R;
            k->Y0[j] = Sat(r.nY0R + d), k->Y1[j] = Sat(r.nY1R + d);
        } else {
            // Along the bottom the keys move in x by width plus interval and share the first key's
            // Y bounds.
            const int64_t d = (rightB ? 1 : -1) * int64_t(j - 100) * (int64_t(r.nWidthB) + r.nIntervalB);
            k->X0[j] = Sat(r.nX0B + d), k->X1[j] = Sat(r.nX1B + d);
            k->Y0[j] = r.nY0B, k->Y1[j] = r.nY1B;
        }
        DebugLog(LOG_GUI, n.fnBound, 6, "%s.nSeqNo[%d] == %d", n.keys, j, k->nSeqNo[j]);
        DebugLog(LOG_GUI, n.fnBound, 6, "  %s.X0[%d] == %d", n.keys, j, k->X0[j]);
        DebugLog(LOG_GUI, n.fnBound, 6, "  %s.X1[%d] == %d", n.keys, j, k->X1[j]);
        DebugLog(LOG_GUI, n.fnBound, 6, "  %s.Y0[%d] == %d", n.keys, j, k->Y0[j]);
        DebugLog(LOG_GUI, n.fnBound, 6, "  %s.Y1[%d] == %d", n.keys, j, k->Y1[j]);
        DebugLog(LOG_GUI, n.fnBound, 6, "  %s.K0[%d] == %X", n.keys, j, k->K0[j]);
        DebugLog(LOG_GUI, n.fnBound, 6, "  %s.K1[%d] == %X", n.keys, j, k->K1[j]);
        DebugLog(LOG_GUI, n.fnBound, 6, "  %s.K3[%d] == %X", n.keys, j, k->K3[j]);
    }
    // Layout 16: three fixed keys along the bottom edge.
    if (k->nType == 16) {
        // Each row is X0, X1, Y0, Y1. The rows are written after the loop and replace what it
        // computed for slots 100 to 102, whatever their sequence numbers are.
        static const int32_t kFixed[3][4] = {
            {588, 14297, 31757, 32298}, {18417, 32158, 31990, 32474}, {15452, 17426, 31941, 32442}};
        for (int i = 0; i < 3; ++i) {
            k->X0[100 + i] = kFixed[i][0];
            k->X1[100 + i] = kFixed[i][1];
            k->Y0[100 + i] = kFixed[i][2];
            k->Y1[100 + i] = kFixed[i][3];
        }
    }
    return 0;
}
}  // namespace

void SaveHotkeyCalibrateParm(int pointsNum, const Point* points, REALHOTKEYINFO* out, BOARDINFO boardInfo,
                             Point* pointsOut) {
    SaveParm(kFree, pointsNum, points, out, boardInfo, pointsOut);
}

int SetHotkeyBoundInfo(KEYINFO* keyInfo, REALHOTKEYINFO real, const Point* points) {
    return BoundInfo(kFree, keyInfo, real, points);
}

// Clears the sequence numbers of a strip the board lacks, so that SetHotkeyBoundInfo passes over
// its 50 slots; it has to run before that call. The total adds up the layout's own key numbers,
// not the board's: a layout of 10, 10 and 5 on a board without a right strip gives 15.
void ApplyHotkeyStripFlags(KEYINFO* k, BOARDINFO b) {
    if (!k) return;
    int64_t total = 0;
    const int counts[3] = {b.nLeftHotkeyNum, b.nRightHotkeyNum, b.nBottomHotkeyNum};
    const int nums[3] = {k->nLeftNum, k->nRightNum, k->nBottomNum};
    for (int s = 0; s < 3; ++s) {
        if (counts[s] != 0) total += nums[s];
        else memset(&k->nSeqNo[s * 50], 0, sizeof(int32_t) * 50);
    }
    k->nTotalNum = Sat(total);
}

// Stores the points and measurements in the globals that HotkeyStrip_BoundInfoBound reads, so it
// has to come first.
void HotkeyStrip_SaveBound(int pointsNum, const Point* points, const BOARDINFO& b) {
    SaveParm(kBound, pointsNum, points, &g_stRealHotkeyInfo, b, g_pHotkeyCalibratePoints);
}
int HotkeyStrip_BoundInfoBound() {
    return BoundInfo(kBound, &g_stKeyInfo, g_stRealHotkeyInfo, g_pHotkeyCalibratePoints);
}

// Runs the whole calculation without touching the global key and calibration records. pPoints is
// read and written back as HK_POINT_NUM points, and null stands for all-zero points. Without a
// layout whose nType equals nExpressKey, *pOut stays unchanged.
void Pub_CalNoDriverHotkeyInfo(KEYINFO* pOut, BOARDINFO in, int* pPoints) {
    const char* fn = "Pub_CalNoDriverHotkeyInfo";
    if (!pOut) {
        DebugLog(LOG_GUI, fn, 3, "   invalid param");
        return;
    }
    const KEYINFO* layout = nullptr;
    for (const KEYINFO& t : g_stHotkeyLayoutTemplate) {
        if (t.nType == in.nExpressKey) {
            layout = &t;
            break;
        }
    }
    if (!layout) {
        DebugLog(LOG_GUI, fn, 6, "  no key layout of type %d", in.nExpressKey);
        return;
    }
    *pOut = *layout;
    Point pts[HK_POINT_NUM] = {};
    if (pPoints) memcpy(pts, pPoints, sizeof(pts));
    REALHOTKEYINFO real;
    // Strips that are not measured leave their fields unwritten, so the record must start from
    // zero for SetHotkeyBoundInfo to read defined values.
    memset(&real, 0, sizeof(real));
    SaveHotkeyCalibrateParm(HK_POINT_NUM, pts, &real, in, pts);
    if (pPoints) memcpy(pPoints, pts, sizeof(pts));
    ApplyHotkeyStripFlags(pOut, in);
    SetHotkeyBoundInfo(pOut, real, pts);
}
