// Candidate points, tracking and output of a touch frame.
#include "irengine/PrePoints.h"

#include "store/Log.h"
#include "irengine/IrEngine.h"
#include "pipeline/CursorData.h"
#include "pipeline/Pipeline.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
// Turns the line crossings of one board's touch frame into tracked touch points and sends them on.
// RefreshAll drives the frame: it refreshes the board's crossings, then has GetOneMostCloseGrp2
// pick one group per round and AddToPreList collect it as a candidate. PostProcess2 then pairs the
// candidates with the track slots kept from earlier frames and emits the records. The search hands
// its result over in m_astGrp[0], not in its return value. Lines and crossings come from global
// tables indexed by m_nSlot, so the slot and m_stHeader must be set after Reset and before a frame
// runs.
constexpr int kGrowRange = 200;      // a crossing joins a group within this distance
constexpr int kMaxAvgDist = 900;     // a chosen group's crossings lie closer than this on average
constexpr int kMatchRange = 800;     // a candidate continues a tracked point within this distance
constexpr int kBorderRange = 1500;   // near-border points snap to the receiver row within this
}  // namespace

// The factor 0.01 under the root and the 10 outside cancel out, so the result is in coordinate
// units: offsets 300 and 400 give sqrt(900 + 1600) * 10 = 500.
double IREngine_Distance(int x1, int y1, int x2, int y2) {
    const double dx = x1 - x2, dy = y1 - y2;
    return std::sqrt(dx * dx * 0.01 + dy * dy * 0.01) * 10;
}

CPrePoints::CPrePoints() { Reset(); }

void CPrePoints::Reset() {
    // With -1 RefreshAll returns at once, so a reset object does nothing until it is given a slot.
    m_nSlot = -1;
    memset(&m_stHeader, 0, sizeof(m_stHeader));
    m_nActNum = 0;
    m_nPrePointNum = 0;
    memset(m_astPre, 0, sizeof(m_astPre));
    m_nGrpNum = 0;
    memset(m_astGrp, 0, sizeof(m_astGrp));
    m_nActiveNum = 0;
    // Each slot's index is also its id. Slot 0 stays free for good, because matching and new
    // tracks start at slot 1.
    for (int i = 0; i < PRE_SLOTS; ++i) m_astTrack[i] = TRACKSLOT{i, 0, TRACK_FREE, 0, 0, 0, 0};
    m_nOutNum = m_nLastOutNum = 0;
    memset(m_astOut, 0, sizeof(m_astOut));
    for (auto& p : m_anPrevXY) p[0] = p[1] = -1;
}

void CPrePoints::RefreshAll() {
    if (m_nSlot < 0 || m_nSlot >= IRENG_MAX_BOARDS) return;
    const int changed = g_cBaseInfo[m_nSlot].m_nChangedNum;
    // Too many changed signals drop the whole frame. PostProcess2 is not reached, so the tracks
    // neither age nor send anything.
    if (changed > m_stHeader.adaptiveLimit) {
        DebugLog(LOG_PUB, "RefreshAll", 6, "   信号变化总数量：%d, 启动自适应处理 ！！！！", changed);
        g_cBulkBuffer[m_nSlot].SetStatus(BULKSTATUS_BASE);
        return;
    }
    CCrossInfo& cross = g_cCrossInfo[m_nSlot];
    CLinesInfo& lines = g_cLinesInfo[m_nSlot];
    cross.RefreshAll();
    const int mode = m_stHeader.workMode;
    // Two-sided, two-range and section layouts carry lines but report no points.
    if (!IRWork_GivesPoints(mode)) {
        m_nActNum = 0;
        m_nPrePointNum = 0;
        if (g_nMultiIRTestFlag.load() == 1) IREngine_EmitRedraw();
        return;
    }
    const int act = lines.GetActPointNum();
    m_nActNum = act;
    m_nActiveNum = 0;
    for (int i = 0; i < PRE_SLOTS; ++i)
        if (m_astTrack[i].state != TRACK_FREE) ++m_nActiveNum;
    m_nPrePointNum = 0;
    // Each round yields at most one candidate, so a frame has no more than act of them. The first
    // search that finds nothing ends the rounds.
    for (int n = 0; n < act; ++n) {
        if (GetOneMostCloseGrp2(act) == 0) break;
        AddToPreList(PREPOINT{1, 0, m_astGrp[0].x, m_astGrp[0].y});
        for (int c = 0; c < cross.m_nCrossNum; ++c) cross.m_astCross[c].used = 0;
        for (int k = 0; k < 4; ++k)
            if (m_astGrp[0].cross[k] != -1) cross.MarkCrossUsed(m_astGrp[0].cross[k]);
    }
    PostProcess2();
}

// Returns the number of groups built, 0 when there is no candidate; the chosen group is then in
// m_astGrp[0]. One touch with lines in only one half of the groups takes the border path.
// Otherwise each crossing of the main colour seeds a group, the other three colours join it, and
// the tightest group wins.
int CPrePoints::GetOneMostCloseGrp2(int act) {
    CLinesInfo& lines = g_cLinesInfo[m_nSlot];
    CCrossInfo& cross = g_cCrossInfo[m_nSlot];
    m_nGrpNum = 0;
    // Crossing index 0 is valid, so -1 stands for a colour without a crossing.
    for (auto& g : m_astGrp) g = POINTGRP{0, {-1, -1, -1, -1}, 0, 0, 0};

    int tb = 0, rl = 0;
    for (int g = 0; g < 4; ++g) tb += lines.m_anGroupLines[g];
    for (int g = 4; g < 8; ++g) rl += lines.m_anGroupLines[g];
    if (act == 1 && (tb == 0 || rl == 0) && lines.m_nLineNum > 0) {
        const int border = (tb == 0) ? 1 : 2;
        DebugLog(LOG_PUB, "GetOneMostCloseGrp2", 6, "     Near the border:%d", border);
        const LINEINFO& ref = lines.m_astLines[0];
        bool seen[8] = {false};
        // The reference line's own group is skipped. Each other group adds only its first line
        // that appears in the list, so the mean rests on at most seven intersections.
        if (ref.group >= 0 && ref.group < 8) seen[ref.group] = true;
        long long sx = 0, sy = 0;
        int num = 0;
        for (int j = 1; j < lines.m_nLineNum; ++j) {
            const LINEINFO& l = lines.m_astLines[j];
            if (l.group < 0 || l.group >= 8 || seen[l.group]) continue;
            seen[l.group] = true;
            int x, y;
            if (!IREngine_Intersect(ref.rcvX, ref.rcvY, ref.farX, ref.farY, l.rcvX, l.rcvY, l.farX, l.farY, &x, &y))
                continue;
            sx += x;
            sy += y;
            ++num;
        }
        // Without an intersection there is no mean, and the division below would be by zero.
        if (num == 0) return 0;
        const int mx = static_cast<int>(sx / num), my = static_cast<int>(sy / num);
        DebugLog(LOG_PUB, "GetOneMostCloseGrp2", 6, "     totalCross:%d, (%5d, %5d)", num, mx, my);
        int px = 0, py = 0;
        bool found = false;
        // Only one coordinate snaps; the other keeps the mean. With rcvMinX at 0, a mean of (900,
        // 4000) becomes (0, 4000), since 900 is below 1500.
        if (border == 1) {
            if (std::abs(mx - m_stHeader.rcvMinX) < kBorderRange) {
                px = m_stHeader.rcvMinX, py = my, found = true;
            } else if (std::abs(mx - m_stHeader.rcvMaxX) < kBorderRange) {
                px = m_stHeader.rcvMaxX, py = my, found = true;
            }
        } else {
            if (std::abs(my - m_stHeader.rcvMaxY) < kBorderRange) {
                px = mx, py = m_stHeader.rcvMaxY, found = true;
            } else if (std::abs(my - m_stHeader.rcvMinY) < kBorderRange) {
                px = mx, py = m_stHeader.rcvMinY, found = true;
            }
        }
        if (!found) return 0;
        m_nGrpNum = 1;
        m_astGrp[0].num = 1;
        m_astGrp[0].x = px;
        m_astGrp[0].y = py;
        return 1;
    }

    const int main = lines.GetMainGroup();
    DebugLog(LOG_PUB, "GetOneMostCloseGrp2", 6, "  actNum=%d, totalCross=%d, rightColor=%d", act, cross.m_nCrossNum,
             main);
    // Whether each crossing may join a group: fixed for the whole search.
    static thread_local bool s_abEligible[CROSS_ROOM];
    for (int c = 0; c < cross.m_nCrossNum; ++c) {
        const CROSSINFO& x = cross.m_astCross[c];
        s_abEligible[c] = x.used == 0 && lines.IsLineUsable(x.lineA) && lines.IsLineUsable(x.lineB);
    }
    // Crossings of the main colour beyond the first 40 eligible ones start no group.
    for (int c = 0; c < cross.m_nCrossNum && m_nGrpNum < PRE_GROUPS; ++c) {
        const CROSSINFO& x = cross.m_astCross[c];
        if (x.colour != main || !s_abEligible[c]) continue;
        POINTGRP& g = m_astGrp[m_nGrpNum++];
        g.num = 1;
        g.cross[main] = c;
        g.x = x.x;
        g.y = x.y;
    }
    if (m_nGrpNum == 0) return 0;
    int maxNum = 1;
    // The engine's distance is the plain Euclidean one, so comparing squared
    // integer distances picks the same crossing without a square root.
    const int64_t range2 = int64_t(kGrowRange) * kGrowRange;
    // The colours follow the main one and wrap round: main 2 is joined by 3, 0 and 1. The order
    // matters, because each crossing that joins moves the centre the next colour is measured from.
    for (int step = 1; step < 4; ++step) {
        const int colour = (main + step) % 4;
        for (int gi = 0; gi < m_nGrpNum; ++gi) {
            POINTGRP& g = m_astGrp[gi];
            int bestC = -1;
            int64_t bestD = 0;
            for (int c = 0; c < cross.m_nCrossNum; ++c) {
                const CROSSINFO& x = cross.m_astCross[c];
                // Joining does not use a crossing up, so several groups may share it during one
                // search.
                if (x.colour != colour || !s_abEligible[c]) continue;
                const int64_t dx = g.x - x.x, dy = g.y - x.y;
                const int64_t d = dx * dx + dy * dy;
                if (d > range2) continue;
                if (bestC < 0 || d < bestD) {
                    bestC = c;
                    bestD = d;
                }
            }
            if (bestC < 0) continue;
            const CROSSINFO& x = cross.m_astCross[bestC];
            g.cross[colour] = bestC;
            // Running mean in whole numbers, weighted by the crossings already in the group: a
            // centre of 1000 from one crossing joined by 1101 gives 2101 / 2 = 1050. num must be
            // raised only after both coordinates are done.
            g.x = (g.x * g.num + x.x) / (g.num + 1);
            g.y = (g.y * g.num + x.y) / (g.num + 1);
            ++g.num;
            if (g.num > maxNum) maxNum = g.num;
        }
    }
    int chosen = -1;
    for (int gi = 0; gi < m_nGrpNum; ++gi) {
        POINTGRP& g = m_astGrp[gi];
        double sum = 0;
        int n = 0;
        for (int k = 0; k < 4; ++k) {
            if (g.cross[k] < 0) continue;
            const CROSSINFO& x = cross.m_astCross[g.cross[k]];
            // Measured to the final centre, so a crossing may now lie further away than when it
            // joined.
            sum += IREngine_Distance(g.x, g.y, x.x, x.y);
            ++n;
        }
        g.avgDist = n ? static_cast<int>(sum / n) : 0;
        // Once some group has three colours, groups more than one short of the largest are out:
        // with a maximum of 4, only sizes 3 and 4 compete. Below 3, size excludes nothing.
        if (maxNum >= 3 && g.num < maxNum - 1) continue;
        if (g.avgDist >= kMaxAvgDist) continue;
        if (chosen < 0 || g.avgDist < m_astGrp[chosen].avgDist) chosen = gi;
    }
    // no group qualifies: no candidate this time
    if (chosen < 0) return 0;
    // The caller reads the position and the crossings to mark from entry 0.
    m_astGrp[0] = m_astGrp[chosen];
    DebugLog(LOG_PUB, "GetOneMostCloseGrp2", 6, "   GrpNum=%d，PointGrp(%5d, %5d), totalNum=%d, avgDist=%d, maxNum=%d",
             m_nGrpNum, m_astGrp[0].x, m_astGrp[0].y, m_astGrp[0].num, m_astGrp[0].avgDist, maxNum);
    return m_nGrpNum;
}

// Merges the point into the first candidate closer than groupDistance, or inserts it in key order.
// The capacity test comes first, so a full list takes no merges either.
void CPrePoints::AddToPreList(PREPOINT pt) {
    if (m_stHeader.workMode != IRWORK_FOURSIDED || m_nPrePointNum >= PRE_MAX) return;
    for (int i = 0; i < m_nPrePointNum; ++i) {
        PREPOINT& p = m_astPre[i];
        if (IREngine_Distance(p.x, p.y, pt.x, pt.y) < m_stHeader.groupDistance) {
            // A plain midpoint without weights: 100 merged with 200 gives 150, and a further 250
            // gives 200.
            p.x = (p.x + pt.x) / 2;
            p.y = (p.y + pt.y) / 2;
            DebugLog(LOG_PUB, "AddToPreList", 6, "  Merge PrePonit (%d)！！！！", i);
            return;
        }
    }
    int at = m_nPrePointNum;
    for (int i = 0; i < m_nPrePointNum; ++i)
        if (m_astPre[i].key > pt.key) {
            at = i;
            break;
        }
    // Shifts from the end down, so that no entry is overwritten before it is copied.
    for (int i = m_nPrePointNum; i > at; --i) m_astPre[i] = m_astPre[i - 1];
    m_astPre[at] = pt;
    ++m_nPrePointNum;
}

// The order of the steps matters: age all tracks, match, start new tracks, release stale ones,
// then send.
int CPrePoints::PostProcess2() {
    m_nActiveNum = 0;
    m_nActNum = g_cLinesInfo[m_nSlot].GetActPointNum();
    for (int s = 1; s < PRE_SLOTS; ++s) {
        TRACKSLOT& t = m_astTrack[s];
        if (t.state == TRACK_FREE) continue;
        ++m_nActiveNum;
        // Counted as missed in advance; a match clears it only for a track that is down or just
        // going down. A pending track therefore has to be confirmed before the count reaches
        // upFrames, even if it matches in each frame.
        ++t.missed;
        t.matched = 0;
    }
    m_nOutNum = 0;
    // Each round takes the closest remaining pair over all candidates and tracks, so a near pair
    // is not lost to an earlier index. A pair uses up both sides, which ends the loop.
    for (;;) {
        int bestP = -1, bestS = -1;
        double bestD = 0;
        for (int p = 0; p < m_nPrePointNum; ++p) {
            if (!m_astPre[p].available) continue;
            for (int s = 1; s < PRE_SLOTS; ++s) {
                const TRACKSLOT& t = m_astTrack[s];
                if (t.state == TRACK_FREE || t.matched) continue;
                const double d = IREngine_Distance(m_astPre[p].x, m_astPre[p].y, t.x, t.y);
                if (d > kMatchRange) continue;
                if (bestP < 0 || d < bestD) {
                    bestP = p;
                    bestS = s;
                    bestD = d;
                }
            }
        }
        if (bestP < 0) break;
        DebugLog(LOG_PUB, "PostProcess2", 6, "  Match one, preSeq=%d, penID=%d, dist=%6.2f", bestP, bestS, bestD);
        PREPOINT& p = m_astPre[bestP];
        TRACKSLOT& t = m_astTrack[bestS];
        p.available = 0;
        t.matched = 1;
        m_anPrevXY[bestS][0] = t.x;
        m_anPrevXY[bestS][1] = t.y;
        t.x = p.x;
        t.y = p.y;
        if (t.state == TRACK_DOWN) {
            t.missed = 0;
            m_astOut[m_nOutNum++] = IROUTPOINT{t.id, PENTYPE_DOWN, t.x, t.y};
        } else if (t.state == TRACK_PENDING) {
            // A new track starts with confirm 1. With downFrames 2, the first match makes it 2 and
            // the second 3, which sends the first down record.
            if (++t.confirm > m_stHeader.downFrames) {
                t.state = TRACK_DOWN;
                t.missed = 0;
                m_astOut[m_nOutNum++] = IROUTPOINT{t.id, PENTYPE_DOWN, t.x, t.y};
            }
        }
    }
    // Leftover candidates start pending tracks and send nothing yet. With no free slot the
    // candidate is dropped with this frame's list.
    for (int p = 0; p < m_nPrePointNum; ++p) {
        if (!m_astPre[p].available) continue;
        for (int s = 1; s < PRE_SLOTS; ++s) {
            TRACKSLOT& t = m_astTrack[s];
            if (t.state != TRACK_FREE) continue;
            t = TRACKSLOT{s, 0, TRACK_PENDING, 1, 0, m_astPre[p].x, m_astPre[p].y};
            m_astPre[p].available = 0;
            break;
        }
    }
    for (int s = 0; s < PRE_SLOTS; ++s) {
        TRACKSLOT& t = m_astTrack[s];
        if (t.state == TRACK_FREE || t.missed < m_stHeader.upFrames) continue;
        // Only a track that was reported down gets an up record, at its last position; a pending
        // one vanishes silently.
        if (t.state == TRACK_DOWN && m_nOutNum < PRE_SLOTS) m_astOut[m_nOutNum++] = IROUTPOINT{t.id, PENTYPE_UP, t.x, t.y};
        t.state = TRACK_FREE;
        m_anPrevXY[s][0] = m_anPrevXY[s][1] = -1;
    }
    const int comNo = IREngine_ComNo(m_nSlot);
    if (g_nMultiIRTestFlag.load() == 0) {
        for (int i = 0; i < m_nOutNum; ++i) {
            CURSORDATA d;
            memset(&d, 0, sizeof(d));
            d.penID = m_astOut[i].id;
            d.penType = m_astOut[i].state;
            d.x = m_astOut[i].x;
            d.y = m_astOut[i].y;
            IREngine_EmitPoint(comNo, d);
        }
        // Sent once when the output goes from some records to none. A frame in which missed tracks
        // are merely held also counts as empty.
        if (m_nOutNum == 0 && m_nLastOutNum > 0) IREngine_EmitPenLeft(comNo);
        m_nLastOutNum = m_nOutNum;
    } else {
        IREngine_EmitRedraw();
    }
    for (int i = 0; i < m_nOutNum; ++i) {
        const IROUTPOINT& o = m_astOut[i];
        const int id = (o.id >= 0 && o.id < PRE_SLOTS) ? o.id : 0;
        DebugLog(LOG_PUB, "PostProcess2", 6, "  Act Points：ID=%d, (%5d, %5d) type=%d, jump=(%d, %d)", o.id, o.x, o.y,
                 o.state, m_anPrevXY[id][0] - o.x, m_anPrevXY[id][1] - o.y);
    }
    return 1;
}
