// Blocked light lines of a touch frame.
#include "irengine/LinesInfo.h"

#include "store/Log.h"
#include "irengine/IrEngine.h"

#include <cstdlib>
#include <cstring>

namespace {
// In percentage points of change: a smaller dip or rise does not separate two peaks.
constexpr int kPeakHysteresis = 15;
// In touch-scale units, about 2.4 % of the 0..32767 range, tested on each axis separately.
constexpr int kMergeRange = 800;
bool PointsMode(int mode) { return IRWork_GivesPoints(mode); }
}  // namespace

CLinesInfo::CLinesInfo() { Reset(); }

// Slot -1 makes RefreshAll return at once until a real slot is assigned.
void CLinesInfo::Reset() {
    memset(m_anHistogram, 0, sizeof(m_anHistogram));
    memset(m_anGroupLines, 0, sizeof(m_anGroupLines));
    m_nSlot = -1;
    memset(&m_stHeader, 0, sizeof(m_stHeader));
    m_nPeakNum = 0;
    memset(m_anPeaks, 0, sizeof(m_anPeaks));
    m_nThreshold = 30;
    m_nTolerance = 20;
    m_nLineNum = m_nActLineNum = 0;
    memset(m_astLines, 0, sizeof(m_astLines));
    for (int& u : m_anUseLimit) u = 1;
}

// Walks the window in two states, climbing to a maximum and falling to a minimum, and changes
// state only after a move of more than kPeakHysteresis. With 0, 40, 70, 50, 20, 60 the fall from
// 70 to 50 records index 2, the rise from 20 to 60 starts a new climb, and the end of the window
// records index 5.
void CLinesInfo::FindChangedRuns(const RCVINFO& rcv) {
    m_nPeakNum = 0;
    int extreme = 0, position = 0;
    bool rising = true;
    const int n = rcv.sndCount;
    for (int k = 0; k < n; ++k) {
        const int v = rcv.pct[k];
        if (rising) {
            // The >= moves the position along a plateau, so its last sender becomes the peak.
            if (v >= extreme) {
                extreme = v;
                position = k;
            } else if (extreme > m_nThreshold && extreme - v > kPeakHysteresis) {
                if (m_nPeakNum < LINES_MAX_PEAKS) m_anPeaks[m_nPeakNum++] = position;
                rising = false;
                extreme = v;
            }
        } else {
            if (v < extreme) {
                extreme = v;
            } else if (v > extreme + kPeakHysteresis) {
                rising = true;
                extreme = v;
                position = k;
            }
        }
    }
    // A shadow reaching the window's end may never fall far enough to be recorded in the loop, so
    // a climb still open is closed here.
    if (rising && extreme > m_nThreshold && m_nPeakNum < LINES_MAX_PEAKS) m_anPeaks[m_nPeakNum++] = position;
}

// Two-sided frames drop exact duplicates, since the extra shoulder lines and neighbouring peaks of
// one receiver can yield the same run twice.
void CLinesInfo::AddLine(int useCount, int group, int kind, int rx, int ry, int fx, int fy) {
    if (m_stHeader.workMode == IRWORK_TWOSIDED) {
        if (m_nLineNum >= 45) return;
        for (int i = 0; i < m_nLineNum; ++i) {
            const LINEINFO& l = m_astLines[i];
            if (l.group == group && l.rcvX == rx && l.rcvY == ry && l.farX == fx && l.farY == fy) return;
        }
    } else if (m_nLineNum >= LINES_MAX) {
        return;
    }
    m_astLines[m_nLineNum++] = LINEINFO{useCount, group, kind, rx, ry, fx, fy};
}

void CLinesInfo::AddLineFromRun(int r, int p, int a, int b, int first, int last, const RCVINFO& rcv) {
    (void)r;
    (void)p;
    // These caps are reached before LINES_MAX; two-sided frames stop earlier still, at the 45
    // lines of AddLine.
    const int cap = (m_stHeader.workMode == IRWORK_TWORANGES) ? 25 : 64;
    if (m_nLineNum >= cap) return;
    if (a < 0 || b >= rcv.sndCount || a > b) return;
    const CBaseInfo& base = g_cBaseInfo[m_nSlot];
    double weight = 0;
    for (int k = a; k <= b; ++k) weight += rcv.pct[k];
    // a run without weight has no far end
    if (weight <= 0) return;
    // The far end is the mean sender position weighted by change: 30 % at x 1000 and 60 % at x
    // 1300 give 1200, nearer to the darker sender.
    double fx = 0, fy = 0;
    for (int k = a; k <= b; ++k) {
        const int s = rcv.firstSnd + k;
        if (s < 0 || s >= IRENG_MAX_SND) continue;
        fx += base.m_anSndXY[s][0] * rcv.pct[k] / weight;
        fy += base.m_anSndXY[s][1] * rcv.pct[k] / weight;
    }
    int kind;
    // Width is tested first, so a run of nine or more entries is kind 3 even at a window end, and
    // therefore never merged. A narrower run that touches both ends becomes kind 1.
    if (b - a >= 8)
        kind = 3;
    else if (first == 0)
        kind = 1;
    else if (last != rcv.sndCount - 1)
        kind = 4;
    else
        kind = 2;
    const int group = (m_stHeader.workMode == IRWORK_TWOSIDED) ? 0 : rcv.group;
    AddLine(0, group, kind, rcv.x, rcv.y, static_cast<int>(fx), static_cast<int>(fy));
}

// Works from the receivers' current changed flags and percentages, so the frame's values have to
// be decoded before the call. Lines come first, then merging, group counts and use limits, each
// built on the step before.
void CLinesInfo::RefreshAll() {
    if (m_nSlot < 0 || m_nSlot >= IRENG_MAX_BOARDS) return;
    const int mode = m_stHeader.workMode;
    m_nThreshold = 30;
    m_nTolerance = (mode == IRWORK_TWOSIDED) ? 15 : 20;
    m_nLineNum = 0;
    m_nActLineNum = 0;
    memset(m_anGroupLines, 0, sizeof(m_anGroupLines));
    const CBaseInfo& base = g_cBaseInfo[m_nSlot];
    const int thr = m_nThreshold, tol = m_nTolerance;
    for (int r = 0; r < base.m_nRcvNum; ++r) {
        const RCVINFO& rcv = base.m_astRcv[r];
        if (!rcv.changed) continue;
        const int n = rcv.sndCount;
        const int* pct = rcv.pct;
        FindChangedRuns(rcv);
        for (int pi = 0; pi < m_nPeakNum; ++pi) {
            const int p = m_anPeaks[pi];
            int prev = pct[p];
            int s = p;
            // The walk stops at a sender below the threshold or more than the tolerance lower than
            // its neighbour, and s is left on that sender. For 10, 35, 50, 60, 55, 20 with the
            // peak at 3, s ends at 0 and e at 5, while first..last becomes 1..4.
            while (s > 0 && pct[s] >= thr && prev - pct[s] <= tol) {
                prev = pct[s];
                --s;
            }
            prev = pct[p];
            int e = p;
            while (pct[e] >= thr && prev - pct[e] <= tol) {
                prev = pct[e];
                if (e == n - 1) break;
                ++e;
            }
            // An end still above the threshold was reached by a steep step or the window's edge.
            // The blocked stretch beyond a steep step is followed on the threshold alone and gets
            // a line of its own.
            if (mode == IRWORK_TWOSIDED && e - s > 5) {
                if (pct[s] > thr) {
                    int s2 = s;
                    while (s2 > 0 && pct[s2] >= thr) --s2;
                    if (s2 + 1 != s) AddLineFromRun(r, p, s2, s, s2 + 1, s, rcv);
                }
                if (pct[e] > thr) {
                    int e2 = e;
                    while (e2 < n - 1 && pct[e2] >= thr) ++e2;
                    if (e != e2 - 1) AddLineFromRun(r, p, e, e2, e, e2 - 1, rcv);
                }
            }
            // The end sender belongs to the run only when it is the window's outermost one and is
            // itself blocked; otherwise it is just the border.
            const int first = (s == 0 && pct[0] >= thr) ? 0 : s + 1;
            const int last = (e == n - 1 && pct[e] >= thr) ? e : e - 1;
            AddLineFromRun(r, p, s, e, first, last, rcv);
        }
    }
    // Other work modes leave with zero group counts and m_nActLineNum 0, though m_nLineNum holds
    // their lines.
    if (!PointsMode(mode)) return;

    m_nActLineNum = m_nLineNum;
    for (int i = 0; i < m_nLineNum; ++i) {
        LINEINFO& li = m_astLines[i];
        if (li.kind != 1 && li.kind != 2) continue;
        for (int j = i + 1; j < m_nLineNum; ++j) {
            LINEINFO& lj = m_astLines[j];
            if ((lj.kind != 1 && lj.kind != 2) || lj.group != li.group) continue;
            // the same light bundle seen from its other end
            if (std::abs(li.rcvX - lj.farX) < kMergeRange && std::abs(li.rcvY - lj.farY) < kMergeRange &&
                std::abs(lj.rcvX - li.farX) < kMergeRange && std::abs(lj.rcvY - li.farY) < kMergeRange) {
                const int rx = (li.rcvX + lj.farX) / 2, ry = (li.rcvY + lj.farY) / 2;
                const int fx = (lj.rcvX + li.farX) / 2, fy = (lj.rcvY + li.farY) / 2;
                // The averaged ends are stored at once, so later candidates are compared with the
                // merged line: 1000 and 1400 become 1200. The partner keeps its array place and is
                // marked instead of removed, so line indexes stay valid.
                li.rcvX = rx;
                li.rcvY = ry;
                li.farX = fx;
                li.farY = fy;
                lj.kind = LINE_KIND_MERGED;
                --m_nActLineNum;
            }
        }
    }
    for (int i = 0; i < m_nLineNum; ++i) {
        const LINEINFO& l = m_astLines[i];
        if (l.kind != LINE_KIND_MERGED && l.group >= 0 && l.group < 8) ++m_anGroupLines[l.group];
    }
    const int act = GetActPointNum();
    for (int g = 0; g < 8; ++g) {
        // A group showing fewer lines than there are touches must have touches sharing a line.
        // With 3 touches and 2 lines a line may be used 3 + 1 - 2 = 2 times; with 3 lines, once.
        const int lim = act + 1 - m_anGroupLines[g];
        m_anUseLimit[g] = lim > 1 ? lim : 1;
    }
    if (m_nLineNum > 0)
        DebugLog(LOG_PUB, "RefreshAll", 6, " Get line num:%d(%d, %d, %d, %d, %d, %d, %d, %d), GetActPointNum=%d",
                 m_nLineNum, m_anGroupLines[0], m_anGroupLines[1], m_anGroupLines[2], m_anGroupLines[3],
                 m_anGroupLines[4], m_anGroupLines[5], m_anGroupLines[6], m_anGroupLines[7], act);
}

// Takes the largest count, up to 9, that at least two groups reach, so a single group with surplus
// lines cannot raise it. Counts 3, 2, 2 give 2. It also refills m_anHistogram and needs current
// m_anGroupLines.
int CLinesInfo::GetActPointNum() {
    if (!PointsMode(m_stHeader.workMode)) return 0;
    int result = 0;
    for (int v = 1; v <= 9; ++v) {
        int n = 0;
        for (int g = 0; g < 8; ++g) {
            const int c = m_anGroupLines[g] > 9 ? 9 : m_anGroupLines[g];
            if (c >= v) ++n;
        }
        m_anHistogram[v] = n;
        if (n >= 2) result = v;
    }
    return result;
}

// Prefers a group whose paired group g + 4 shows the same number of lines as touches, then a match
// in groups 0-3 alone, then one in 4-7 mapped back to its partner. The result is thus always 0..3.
int CLinesInfo::GetMainGroup() {
    const int act = GetActPointNum();
    for (int g = 0; g < 4; ++g)
        if (m_anGroupLines[g] == act && m_anGroupLines[g + 4] == act) return g;
    for (int g = 0; g < 4; ++g)
        if (m_anGroupLines[g] == act) return g;
    for (int g = 4; g < 8; ++g)
        if (m_anGroupLines[g] == act) return g - 4;
    return 0;
}

bool CLinesInfo::IsLineUsable(int i) const {
    if (i < 0 || i >= m_nLineNum) return false;
    const LINEINFO& l = m_astLines[i];
    if (l.kind == LINE_KIND_MERGED || l.group < 0 || l.group >= 8) return false;
    return l.useCount < m_anUseLimit[l.group];
}
