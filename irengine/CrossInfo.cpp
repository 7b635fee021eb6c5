// Crossings of the lines of a touch frame.
#include "irengine/CrossInfo.h"

#include "store/Log.h"
#include "irengine/IrEngine.h"
#include "pipeline/PubUtil.h"

#include <cstdint>
#include <cstring>

// Finds where the lines of one board's touch frame cross and counts the crossings per line group.
// RefreshAll has the slot's line object renew its lines first, then BuildCrossings pairs unmerged
// lines of groups 0 to 3 with those four groups higher. Crossings keep indexes into that line
// table, not copies, so they fit only the table they were built from; MarkCrossUsed follows them
// back to raise use counts.
int IREngine_Intersect(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int* pX, int* pY) {
    // Parallel lines (and lines whose two points coincide) have no crossing;
    // the shared helper would answer (0, 0) for them.
    const int64_t det = int64_t(y2 - y1) * (x3 - x4) - int64_t(y4 - y3) * (x1 - x2);
    // (0,0)-(10,0) against (0,5)-(10,5) gives 0 * -10 - 0 * -10 = 0; the outputs stay unwritten,
    // so callers must test the result first.
    if (det == 0) return 0;
    POINTINT pt{0, 0};
    LineIntersection(x1, y1, x2, y2, x3, y3, x4, y4, &pt);
    if (pX) *pX = pt.x;
    if (pY) *pY = pt.y;
    return 1;
}

CCrossInfo::CCrossInfo() { Reset(); }

void CCrossInfo::Reset() {
    // Until a real slot is set, the other methods return early.
    m_nSlot = -1;
    memset(&m_stHeader, 0, sizeof(m_stHeader));
    m_nCrossNum = 0;
    memset(m_astCross, 0, sizeof(m_astCross));
    memset(m_anColourNum, 0, sizeof(m_anColourNum));
    m_nMaxColour = -1;
}

void CCrossInfo::RefreshAll() {
    m_nCrossNum = 0;
    if (m_nSlot < 0 || m_nSlot >= IRENG_MAX_BOARDS) return;
    g_cLinesInfo[m_nSlot].RefreshAll();
    BuildCrossings();
}

void CCrossInfo::BuildCrossings() {
    m_nCrossNum = 0;
    if (m_nSlot < 0 || m_nSlot >= IRENG_MAX_BOARDS || !IRWork_GivesPoints(m_stHeader.workMode)) return;
    const CLinesInfo& lines = g_cLinesInfo[m_nSlot];
    memset(m_anColourNum, 0, sizeof(m_anColourNum));
    m_nMaxColour = -1;
    int best = 0;
    for (int a = 0; a < lines.m_nLineNum && m_nCrossNum < CROSS_MAX; ++a) {
        const LINEINFO& la = lines.m_astLines[a];
        if (la.kind == LINE_KIND_MERGED || la.group < 0 || la.group >= 4) continue;
        for (int b = 0; b < lines.m_nLineNum && m_nCrossNum < CROSS_MAX; ++b) {
            const LINEINFO& lb = lines.m_astLines[b];
            // A line of group 2 meets only group 6, so a pair is stored once, with lineA from the
            // lower half.
            if (lb.kind == LINE_KIND_MERGED || lb.group < 4 || lb.group != la.group + 4) continue;
            int x, y;
            if (!IREngine_Intersect(la.rcvX, la.rcvY, la.farX, la.farY, lb.rcvX, lb.rcvY, lb.farX, lb.farY, &x, &y))
                continue;
            m_astCross[m_nCrossNum++] = CROSSINFO{a, b, la.group, x, y, 0};
            // On a tie the group that reached the count first stays; without crossings
            // m_nMaxColour remains -1.
            if (++m_anColourNum[la.group] > best) {
                best = m_anColourNum[la.group];
                m_nMaxColour = la.group;
            }
        }
    }
    if (m_nCrossNum > 0)
        DebugLog(LOG_PUB, "RefreshAll", 6, " CrossNum:%d(%d, %d, %d, %d), maxColor:%d", m_nCrossNum, m_anColourNum[0],
                 m_anColourNum[1], m_anColourNum[2], m_anColourNum[3], m_nMaxColour);
}

int CCrossInfo::MarkCrossUsed(int i) {
    if (m_nSlot < 0 || m_nSlot >= IRENG_MAX_BOARDS || i < 0 || i >= m_nCrossNum) return 0;
    CROSSINFO& c = m_astCross[i];
    c.used = 1;
    CLinesInfo& lines = g_cLinesInfo[m_nSlot];
    // Checked against the present line count, which may have shrunk since the crossings were
    // built.
    if (c.lineA >= 0 && c.lineA < lines.m_nLineNum) ++lines.m_astLines[c.lineA].useCount;
    if (c.lineB >= 0 && c.lineB < lines.m_nLineNum) ++lines.m_astLines[c.lineB].useCount;
    return 1;
}
