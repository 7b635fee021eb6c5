// Small helpers of the pipeline: text trim, the stored-calibration slot of a
// board, point-line distance and matrix inversion of the calibration, the
// data-jump and pen-hover filters, and the system facts gathered at start.
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "pipeline/Injection.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubData.h"

#include <QSysInfo>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

char g_strOSVersion[128] = {0};

namespace {
// One hover latch for all boards and pens, not a per-slot table: 0 is off, and Pub_CheckPenHover
// sets 2, which stays until Pub_ResetPenHover.
int g_nHoverState = 0;
int g_nLowPressCnt = 0;
}  // namespace

// Trims in place at both ends. The unsigned compare also strips control characters but leaves
// UTF-8 bytes from 0x80 up alone; a text of blanks only becomes empty.
void TrimBlanks(char* sz) {
    if (!sz) return;
    const size_t len = strlen(sz);
    size_t b = 0, e = len;
    while (b < e && static_cast<unsigned char>(sz[b]) <= 0x20) ++b;
    while (e > b && static_cast<unsigned char>(sz[e - 1]) <= 0x20) --e;
    memmove(sz, sz + b, e - b);
    sz[e - b] = 0;
}

// Board types that share a case share one calibration slot. Type 1 leaves slot 1 for 4 or 5 only
// in dual mode 1 or 2, chosen by mapType; null or an unlisted type gives -1, which callers must
// not use as an index.
int GetCalibrateSeq(const CONNECTINFO* p) {
    if (!p) return -1;
    switch (p->boardType) {
    case 0: case 7: case 8: case 11: case 12: case 13: case 15: return 0;
    case 1:
        if ((g_nDualMode == 1 || g_nDualMode == 2) && p->mapType == 1) return 4;
        if ((g_nDualMode == 1 || g_nDualMode == 2) && p->mapType == 2) return 5;
        return 1;
    case 2: return 2;
    case 3: case 9: case 14: return 3;
    default: return -1;
    }
}

double Pub_PointLineDistance(int x1, int y1, int x2, int y2, int x3, int y3) {
    const double ax = x1 / 3.0, ay = y1 / 3.0, bx = x2 / 3.0, by = y2 / 3.0, cx = x3 / 3.0, cy = y3 / 3.0;
    const double a = std::hypot(bx - ax, by - ay);
    const double b = std::hypot(cx - ax, cy - ay);
    const double c = std::hypot(bx - cx, by - cy);
    if (a == 0.0) return b;  // the two line points coincide: the distance to that point
    const double s = (a + b + c) / 2;
    const double q = (s - a) * s * (s - b) * (s - c);
    // For points nearly on one line rounding can push q just below zero, and sqrt would then
    // return NaN.
    return 2 * std::sqrt(q > 0 ? q : 0) / a;
}

// Gauss-Jordan inversion of the leading n x n part with full pivoting. It works on a copy, so m
// changes only on success; there is no return code for a bad n or a singular matrix.
void InvertMatrix4x4(double m[4][4], int n) {
    if (n > 4 || n < 1) return;
    double a[4][4];
    memcpy(a, m, sizeof(a));
    int indxc[4], indxr[4], ipiv[4] = {0, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
        double big = 0.0;
        int irow = 0, icol = 0;
        for (int j = 0; j < n; ++j) {
            if (ipiv[j] == 1) continue;
            for (int k = 0; k < n; ++k) {
                if (ipiv[k] == 0 && std::fabs(a[j][k]) >= big) {
                    big = std::fabs(a[j][k]);
                    irow = j;
                    icol = k;
                }
            }
        }
        ++ipiv[icol];
        if (irow != icol)
            for (int l = 0; l < n; ++l) std::swap(a[irow][l], a[icol][l]);
        indxr[i] = irow;
        indxc[i] = icol;
        const double p = a[icol][icol];
        // The test is absolute, not scaled to the matrix: a pivot of 1e-17 already counts as zero.
        if (p + 1.0 == 1.0) return;  // singular: the matrix stays as it was
        const double pivinv = 1.0 / p;
        // The inverse grows in the same storage: with the pivot replaced by 1, scaling leaves 1/p
        // there. For n = 1 and the value 4 the result is 0.25.
        a[icol][icol] = 1.0;
        for (int l = 0; l < n; ++l) a[icol][l] *= pivinv;
        for (int ll = 0; ll < n; ++ll) {
            if (ll == icol) continue;
            const double dum = a[ll][icol];
            a[ll][icol] = 0.0;
            for (int l = 0; l < n; ++l) a[ll][l] -= a[icol][l] * dum;
        }
    }
    // Row swaps made while pivoting are undone as column swaps of the inverse, and only the
    // reverse order restores it.
    for (int l = n - 1; l >= 0; --l)
        if (indxr[l] != indxc[l])
            for (int k = 0; k < n; ++k) std::swap(a[k][indxr[l]], a[k][indxc[l]]);
    memcpy(m, a, sizeof(a));
}

int GetOSVersion() {
    // Linux has no edition switches: touch follows the uinput device, no pen-switch buffering.
    snprintf(g_strOSVersion, sizeof(g_strOSVersion), "%s", QSysInfo::prettyProductName().toUtf8().constData());
    g_nMTBufferMode = 0;
    DebugLog(LOG_PUB, "GetOSVersion", 6, "%s", g_strOSVersion);
    return 0;
}

int GetDisplayMonitorMode() {
    // The duplicate-display mode of one adapter driving two monitors is a
    // Windows display setting; X screens never report it.
    return 0;
}

int Pub_CheckDataJump(int seq, int pen, int state, int x, int y) {
    if (g_nAppState == 8 || state != 1) return 0;
    if (g_nManufacture == 10 && g_nSupportOEMSoftware == 1) return 0;
    if (seq < 0 || seq >= MAX_BOARD_NUM || pen < 0 || pen >= MAX_PEN_NUM) return 0;
    const int key = PENKEY(seq, pen);
    // Without an earlier point in this touch, g_stPenLastRaw still belongs to an older touch and
    // must not be compared.
    if (g_nPenDownFlag[key] == 0) return 0;
    if (g_cPool.CalInfo[seq].IsCalibrateOK != 1) return 0;
    const int comNo = g_cPool.ConInfo[seq].comNo;
    ABSPOINT a{0, 0}, b{0, 0};
    Pub_MapRawToAbsolute(comNo, x, y, &a);
    Pub_MapRawToAbsolute(comNo, g_stPenLastRaw[key].x, g_stPenLastRaw[key].y, &b);
    // The limit is in mapped units and holds for each axis alone: x going from 10000 to 12600 is a
    // jump on board type 2 but not on other types.
    const int limit = g_cPool.ConInfo[seq].boardType == 2 ? 2500 : 6000;
    return (abs(a.x - b.x) > limit || abs(a.y - b.y) > limit) ? 1 : 0;
}

void Pub_ResetPenHover() {
    g_nHoverState = 0;
    g_nLowPressCnt = 0;
}

// Returns 1 when the point is left as it is, 0 while low-pressure points are being counted, and 3
// when *pPenType was changed to rover or hover test.
int Pub_CheckPenHover(int seq, int* pPenType, int pressure, int x, int y) {
    if (seq < 0 || seq >= MAX_BOARD_NUM || !pPenType) return 1;
    if (g_cPool.ConInfo[seq].boardType != 2 || g_cPool.CalInfo[seq].IsCalibrateOK != 1 ||
        g_stCfgCommon.rover == 0 || x < 101 || x > 65435 || y < 101 || y > 65435)
        return 1;
    // Near a corner, where both coordinates are in the outer ranges, less pressure suffices: with
    // threshold 100 the bound is 60, but 40 at (1000, 1000).
    const int margin = ((x <= 16000 || x >= 50000) && (y <= 16000 || y >= 50000)) ? 20 : 0;
    if (g_nHoverState != 0) {
        *pPenType = PENTYPE_ROVER;
        return g_nHoverState + 1;
    }
    if (*pPenType != PENTYPE_DOWN) return 1;
    if (pressure >= g_stCfgCommon.threshold - margin - 40) {
        g_nLowPressCnt = 0;
        return 1;
    }
    // Four low points in a row return 0 and the fifth trips the hover; one firm point restarts the
    // count. In the test status the latch stays off, so each further low point is reported again
    // until a firm one comes.
    if (g_nLowPressCnt < 4) {
        ++g_nLowPressCnt;
        return 0;
    }
    if (g_cPool.ConInfo[seq].comStatus == COMSTATUS_TEST) {
        *pPenType = PENTYPE_HOVERTEST;
    } else {
        g_nNeedCheckRightKey[seq] = 0;
        g_nHoverState = 2;
        *pPenType = PENTYPE_ROVER;
    }
    return 3;
}
