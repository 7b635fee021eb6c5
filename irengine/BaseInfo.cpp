// Tube layout, index table, baseline acquisition and differences of a
// raw-data IR board.
#include "irengine/BaseInfo.h"

#include "store/Log.h"
#include "irengine/IrEngine.h"
#include "pipeline/PubUtil.h"

#include <cstdlib>
#include <cstring>

namespace {
// The count restarts when a frame has more than kBaseMaxChanged changes. The first frame supplies
// the provisional baseline, the other 30 differences from it.
constexpr int kBaseFrames = 31;        // quiet frames of a PC-side baseline
constexpr int kBaseMaxChanged = 20;    // changed paths a baseline frame may have
constexpr int kMaxBadTubes = 4;        // this many bad tubes restart acquisition

// Bytes of a frame: the values (one byte each) plus the first and last packet.
int FrameBytes(int indexLen) { return indexLen + 2 * IRENG_PACKET; }
}  // namespace

CBaseInfo::CBaseInfo() { Reset(); }

void CBaseInfo::Reset() {
    m_nSlot = 0;
    memset(&m_stHeader, 0, sizeof(m_stHeader));
    m_nConfigured = 0;
    m_nTbRcvNum = m_nRlRcvNum = m_nTbSndNum = m_nRlSndNum = 0;
    m_fMaxX = m_fMaxY = m_fOffsetX = m_fOffsetY = 0;
    memset(m_afOffsetFirst, 0, sizeof(m_afOffsetFirst));
    m_nSndNum = 0;
    memset(m_anSndXY, 0, sizeof(m_anSndXY));
    memset(m_anSndSec, 0, sizeof(m_anSndSec));
    m_nRcvNum = 0;
    memset(m_astRcv, 0, sizeof(m_astRcv));
    m_nChangedNum = 0;
    m_nBadTubeNum = 0;
    memset(m_anBadTube, 0, sizeof(m_anBadTube));
    m_nIndexLen = 0;
    // An unused slot is -1, not 0, since (0, 0) is a real pair: receiver 0 and the first sender of
    // its window.
    for (auto& e : m_astIndex) e = IRINDEX{-1, -1};
    m_nBaseFrameNum = 0;
    memset(m_astSnapshot, 0, sizeof(m_astSnapshot));
    m_nValueIndex = 0;
}

// The counts are for one side of each pair, so the totals double: 100 and 60 senders make 320.
// Must run before SetRcvInfo, which drops receiver numbers from m_nRcvNum up.
int CBaseInfo::SetTubeSummary(int tbrcvnum, int rlrcvnum, int tbsndnum, int rlsndnum, float maxX, float maxY,
                              float offsetX, float offsetY, float first0, float first1, float first2, float first3) {
    m_nTbRcvNum = tbrcvnum;
    m_nRlRcvNum = rlrcvnum;
    m_nTbSndNum = tbsndnum;
    m_nRlSndNum = rlsndnum;
    m_fMaxX = maxX;
    m_fMaxY = maxY;
    m_fOffsetX = offsetX;
    m_fOffsetY = offsetY;
    m_afOffsetFirst[0] = first0;
    m_afOffsetFirst[1] = first1;
    m_afOffsetFirst[2] = first2;
    m_afOffsetFirst[3] = first3;
    // kept as given; FinishSet refuses totals the arrays cannot hold
    m_nSndNum = 2 * (tbsndnum + rlsndnum);
    m_nRcvNum = 2 * (tbrcvnum + rlrcvnum);
    return 1;
}

// The window includes both ends: 10..41 gives sndCount 32, whatever count the caller passed. A
// receiver left unset after Reset keeps sndCount 0, which FinishSet refuses.
void CBaseInfo::SetRcvInfo(RCVINFO info) {
    if (info.rcvNo < 0 || info.rcvNo >= m_nRcvNum || info.rcvNo >= IRENG_MAX_RCV) return;
    info.sndCount = info.lastSnd - info.firstSnd + 1;
    m_astRcv[info.rcvNo] = info;
}

// The four objects of the slot each hold their own header, so a change to m_stHeader needs this
// call to reach them. It takes m_mtxHeader, which is not recursive: never call it with that lock
// held.
void CBaseInfo::CopyHeader() {
    std::lock_guard<std::mutex> g(m_mtxHeader);
    const int s = m_nSlot;
    if (s < 0 || s >= IRENG_MAX_BOARDS) return;
    g_cBulkBuffer[s].m_stHeader = m_stHeader;
    g_cLinesInfo[s].m_stHeader = m_stHeader;
    g_cCrossInfo[s].m_stHeader = m_stHeader;
    g_cPrePoints[s].m_stHeader = m_stHeader;
}

void CBaseInfo::SetWorkMode(int mode) {
    m_stHeader.workMode = mode;
    CopyHeader();
}

void CBaseInfo::SetGain(int g0, int g1, int g2, int g3) {
    // Only the gain fields are written: the processing thread may be reading
    // the rest of the headers while the control thread sets gains.
    std::lock_guard<std::mutex> g(m_mtxHeader);
    const int gains[4] = {g0, g1, g2, g3};
    const int s = (m_nSlot >= 0 && m_nSlot < IRENG_MAX_BOARDS) ? m_nSlot : 0;
    IRPARAMHEADER* heads[5] = {&m_stHeader, &g_cBulkBuffer[s].m_stHeader, &g_cLinesInfo[s].m_stHeader,
                               &g_cCrossInfo[s].m_stHeader, &g_cPrePoints[s].m_stHeader};
    for (IRPARAMHEADER* h : heads) memcpy(h->gain, gains, sizeof(gains));
}

// Receivers are numbered side after side. With 10 and 6 per side the sides are 0-9, 10-15, 16-25
// and 26-31, so receivers 18 and 28 both have position 2.
int CBaseInfo::PositionOnSide(int r) const {
    if (r < m_nTbRcvNum) return r;
    if (r < m_nTbRcvNum + m_nRlRcvNum) return r - m_nTbRcvNum;
    if (r < 2 * m_nTbRcvNum + m_nRlRcvNum) return r - m_nTbRcvNum - m_nRlRcvNum;
    return r - 2 * m_nTbRcvNum - m_nRlRcvNum;
}

// The first two sides are counted from their start, the last two from their end. With 10 and 6 per
// side, receiver 0 gets group 1 and receiver 25 group 3; receiver 10 gets 5 and receiver 31 gets
// 7.
void CBaseInfo::AssignReceiverGroups() {
    for (int i = 0; i < m_nTbRcvNum; ++i) {
        m_astRcv[i].group = (i + 1) % 4;
        m_astRcv[2 * m_nTbRcvNum + m_nRlRcvNum - i - 1].group = (i + 3) % 4;
    }
    for (int i = 0; i < m_nRlRcvNum; ++i) {
        m_astRcv[m_nTbRcvNum + i].group = ((i + 1) % 4) + 4;
        m_astRcv[2 * (m_nTbRcvNum + m_nRlRcvNum) - i - 1].group = ((i + 3) % 4) + 4;
    }
}

// Value bytes per frame. 64-bit arithmetic lets FinishSet compare an oversized length before
// narrowing it. With 100 senders, the last in section 3, IRWORK_SECTIONS2 gives 4 * 103 + 4 = 416.
// An unknown mode gives 0.
long long CBaseInfo::IndexLength(int mode) const {
    const long long snd = m_nSndNum;
    // GetPackNumPerFrame can ask before FinishSet has checked the sender total, so the array is
    // read only when the total fits it.
    const long long lastSec = (m_nSndNum > 0 && m_nSndNum <= IRENG_MAX_SND) ? m_anSndSec[m_nSndNum - 1] : 0;
    switch (mode) {
    case IRWORK_FOURSIDED: return 4 * snd;
    case IRWORK_TWOSIDED:
    case IRWORK_TWORANGES: return 8 * snd;
    case IRWORK_SECTIONS2: return 4 * (snd + lastSec) + 4;
    case IRWORK_SECTIONS4: return 8 * (snd + lastSec) + 8;
    default: return 0;
    }
}

int CBaseInfo::GetPackNumPerFrame() {
    // A configured board's frames follow its index table (stored by
    // FinishSet); the receive thread asks too, so nothing is written here.
    long long len = m_nConfigured ? m_nIndexLen : IndexLength(m_stHeader.workMode);
    // A table longer than the arrays (or a negative one) gets no values;
    // FinishSet refuses such a layout.
    if (len < 0 || len > IRENG_MAX_INDEX) len = 0;
    // Rounds up to whole packets: a table of two and a half packets needs three data packets,
    // which with the first and last makes 5.
    return static_cast<int>((FrameBytes(static_cast<int>(len)) + IRENG_PACKET - 1) / IRENG_PACKET);
}

// Keeps writes inside the used part of the table; when a slot is claimed twice, the later pair
// wins.
void CBaseInfo::PutIndex(int slot, int r, int k) {
    if (slot < 0 || slot >= m_nIndexLen) {
        DebugLog(LOG_PUB, "BuildIndexTable", 6, "slot %d of (%d, %d) outside the table (%d), skipped", slot, r, k,
                 m_nIndexLen);
        return;
    }
    if (m_astIndex[slot].rcv != -1)
        DebugLog(LOG_PUB, "BuildIndexTable", 6, "DUP %d(%d, %d)", slot, m_astIndex[slot].rcv, m_astIndex[slot].snd);
    m_astIndex[slot] = IRINDEX{r, k};
}

// Maps each byte position of a frame to a receiver and a sender counted from the start of its
// window, so the value setters can place a byte without knowing the mode. Needs the index length,
// work mode, windows and section numbers set first.
void CBaseInfo::BuildIndexTable() {
    const int mode = m_stHeader.workMode;
    if (mode != IRWORK_TWOSIDED && mode != IRWORK_FOURSIDED && mode != IRWORK_TWORANGES &&
        mode != IRWORK_SECTIONS2 && mode != IRWORK_SECTIONS4)
        return;
    // FinishSet has already copied the header by now, so these two values reach the other objects
    // with the next CopyHeader.
    m_stHeader.adaptiveLimit = 300;
    m_stHeader.badTubeMin = (mode == IRWORK_FOURSIDED) ? 2 : 0;
    for (auto& e : m_astIndex) e = IRINDEX{-1, -1};
    const int half = m_nIndexLen / 2;
    for (int r = 0; r < m_nRcvNum; ++r) {
        const RCVINFO& rc = m_astRcv[r];
        const int pos = PositionOnSide(r);
        const int lane = pos % 4;
        if (mode == IRWORK_FOURSIDED) {
            // Position 6 has lane 2, so its path from sender 10 is in slot 4 * 10 + 2 = 42.
            // Receivers of the same lane, on whatever side, must see different senders or PutIndex
            // logs a duplicate.
            for (int s = rc.firstSnd; s <= rc.lastSnd; ++s) PutIndex(4 * s + lane, r, s - rc.firstSnd);
            continue;
        }
        const int ranges[2][2] = {{rc.range1First, rc.range1Last}, {rc.range2First, rc.range2Last}};
        for (int g = 0; g < 2; ++g) {
            // A negative first sender means the range is absent. The second range fills the upper
            // half of the table, so a sender and lane may occur in both.
            if (ranges[g][0] < 0) continue;
            const int base = g ? half : 0;
            for (int s = ranges[g][0]; s <= ranges[g][1]; ++s) {
                // a range reaching past the frame's senders has no values there
                if (s >= m_nSndNum) break;
                int slot;
                // Each section shifts the slots by one more group: sender 5 in section 1, seen
                // from position 3, gets 2 * (5 + 1 + 1) + 1 = 15. With 100 senders ending in
                // section 3 the highest is 207, the last of the 208 slots in a half.
                if (mode == IRWORK_SECTIONS2)
                    slot = 2 * (s + m_anSndSec[s] + 1) + (pos % 2);
                else if (mode == IRWORK_SECTIONS4)
                    slot = 4 * (s + m_anSndSec[s] + 1) + (pos % 4);
                else
                    slot = 4 * s + lane;
                // A range may reach outside firstSnd..lastSnd, so this index can be negative or
                // too large; the value setters check it against sndCount.
                PutIndex(base + slot, r, s - rc.firstSnd);
            }
        }
    }
}

void CBaseInfo::LogLayout() {
    const int packs = (FrameBytes(m_nIndexLen) + IRENG_PACKET - 1) / IRENG_PACKET;
    DebugLog(LOG_PUB, "FinishSet", 6,
             "接收管总数量：%d, 发射管总数量：%d, 坏管总数量：%d, 全数据包字节数：%d, XY(%7.1f, %7.1f)", m_nRcvNum,
             m_nSndNum, m_nBadTubeNum, packs * IRENG_PACKET, m_fMaxX, m_fMaxY);
    if (g_nDebugLevel.load() < 6) return;
    DebugLog(LOG_PUB, "FinishSet", 6, "全部接收管坐标以及下辖发射管数量信息：");
    for (int r = 0; r < m_nRcvNum; ++r) {
        const RCVINFO& rc = m_astRcv[r];
        DebugLog(LOG_PUB, "FinishSet", 6, "  seq:%2d, x:%5d, y:%5d, side:%d, Grp:%d, sndNum:(%3d - %3d)%d", r, rc.x,
                 rc.y, rc.side, rc.group, rc.firstSnd, rc.lastSnd, rc.sndCount);
    }
    DebugLog(LOG_PUB, "FinishSet", 6, "前64个发射管的坐标信息");
    for (int s = 0; s < 64 && s < m_nSndNum; ++s)
        DebugLog(LOG_PUB, "FinishSet", 6, "  seq:%2d, x:%5d, y:%5d", s, m_anSndXY[s][0], m_anSndXY[s][1]);
    DebugLog(LOG_PUB, "FinishSet", 6, "前250个全数据序号对应表：");
    for (int i = 0; i < 250 && i < m_nIndexLen; ++i)
        DebugLog(LOG_PUB, "FinishSet", 6, "  seq:%2d, (%3d, %3d)", i, m_astIndex[i].rcv, m_astIndex[i].snd);
    // Second ranges begin at the middle in the modes that split the table.
    const int mid = m_nIndexLen / 2;
    DebugLog(LOG_PUB, "FinishSet", 6, "中间 %5d 开始的250个全数据序号对应表：", mid);
    for (int i = mid; i < mid + 250 && i < m_nIndexLen; ++i)
        DebugLog(LOG_PUB, "FinishSet", 6, "  seq:%2d, (%3d, %3d)", i, m_astIndex[i].rcv, m_astIndex[i].snd);
}

// Turns the data from SetTubeSummary and SetRcvInfo into a working layout and asks for a baseline.
// m_nConfigured is cleared before the checks, so after a refusal (0) the board decodes nothing,
// even if an earlier layout was accepted.
int CBaseInfo::FinishSet(int slot, int designWorkMode) {
    m_nIndexLen = 0;
    m_nBadTubeNum = 0;
    m_nConfigured = 0;
    // Layouts the fixed arrays cannot hold are refused before anything changes.
    if (slot < 0 || slot >= IRENG_MAX_BOARDS) {
        DebugLog(LOG_PUB, "FinishSet", 3, "bad slot %d, refused", slot);
        return 0;
    }
    if (m_nTbRcvNum < 0 || m_nRlRcvNum < 0 || m_nTbSndNum < 0 || m_nRlSndNum < 0 || m_nRcvNum <= 0 ||
        m_nRcvNum > IRENG_MAX_RCV || m_nSndNum <= 0 || m_nSndNum > IRENG_MAX_SND) {
        DebugLog(LOG_PUB, "FinishSet", 3, "receivers %d, senders %d: outside 1..%d and 1..%d, refused", m_nRcvNum,
                 m_nSndNum, IRENG_MAX_RCV, IRENG_MAX_SND);
        return 0;
    }
    for (int r = 0; r < m_nRcvNum; ++r) {
        const RCVINFO& rc = m_astRcv[r];
        // A window whose last sender precedes its first has a count below 1. Later loops rely on
        // sndCount as the used length of base, diff and pct.
        if (rc.sndCount < 1 || rc.sndCount > IRENG_MAX_WINDOW_USED) {
            DebugLog(LOG_PUB, "FinishSet", 3, "receiver %d has %d senders, refused", r, rc.sndCount);
            return 0;
        }
        if (rc.firstSnd < 0 || rc.lastSnd > m_nSndNum - 1) {
            DebugLog(LOG_PUB, "FinishSet", 3, "receiver %d window %d..%d outside 0..%d, refused", r, rc.firstSnd,
                     rc.lastSnd, m_nSndNum - 1);
            return 0;
        }
    }
    // The work mode this layout gets, and its index length, checked before anything changes.
    int mode;
    // A design mode above 6 is taken as given. Otherwise, on a board with receivers on all four
    // sides, receiver 0 alone decides between two ranges and one.
    if (designWorkMode > 6)
        mode = designWorkMode;
    else if (m_nRlRcvNum != 0)
        mode = (m_astRcv[0].range1First != m_astRcv[0].range2First) ? IRWORK_TWORANGES : IRWORK_FOURSIDED;
    else
        mode = IRWORK_TWOSIDED;
    const long long len = IndexLength(mode);
    if (len < 0 || len > IRENG_MAX_INDEX) {
        DebugLog(LOG_PUB, "FinishSet", 3, "index length %lld outside 0..%d, refused", len, IRENG_MAX_INDEX);
        return 0;
    }

    m_nSlot = slot;
    m_nConfigured = 1;
    // Gains, light times and the edge count survive the wipe. The rest starts over, including
    // getBaseOK, so the board is without a baseline again.
    const int gains[4] = {m_stHeader.gain[0], m_stHeader.gain[1], m_stHeader.gain[2], m_stHeader.gain[3]};
    const int edge = m_stHeader.edgeSenders;
    const int light[4] = {m_stHeader.lightTime[0], m_stHeader.lightTime[1], m_stHeader.lightTime[2],
                          m_stHeader.lightTime[3]};
    memset(&m_stHeader, 0, sizeof(m_stHeader));
    memcpy(m_stHeader.gain, gains, sizeof(gains));
    memcpy(m_stHeader.lightTime, light, sizeof(light));
    m_stHeader.edgeSenders = edge;
    m_stHeader.adaptiveLimit = 200;
    m_stHeader.reserved300 = 300;
    m_stHeader.changeThreshold = 30;
    m_stHeader.upFrames = 2;
    m_stHeader.downFrames = 2;
    m_stHeader.trackRangeX = 600;
    m_stHeader.trackRangeY = 600;
    m_stHeader.badTubeMin = 150;
    m_stHeader.groupDistance = 320;
    m_stHeader.maxPoints = 4;
    if (m_nTbRcvNum > 0) {
        // The bounds are read from the ends of the first two sides without a search, so x must
        // rise along the first and y along the second.
        m_stHeader.rcvMinX = m_astRcv[0].x;
        m_stHeader.rcvMaxX = m_astRcv[m_nTbRcvNum - 1].x;
    }
    if (m_nRlRcvNum > 0) {
        m_stHeader.rcvMaxY = m_astRcv[m_nTbRcvNum + m_nRlRcvNum - 1].y;
        m_stHeader.rcvMinY = m_astRcv[m_nTbRcvNum].y;
    }
    m_stHeader.workMode = mode;
    m_stHeader.dataSeq = 3;
    if (mode == IRWORK_TWOSIDED) {
        m_stHeader.maxPoints = 2;
        m_stHeader.changeThreshold = 35;
        m_stHeader.dataSeq = 2;
        m_stHeader.edgeSenders = 10;
    }
    if (m_stHeader.workMode == IRWORK_FOURSIDED) AssignReceiverGroups();

    // The other objects start afresh for this board.
    g_cBulkBuffer[slot].m_nSlot = slot;
    g_cLinesInfo[slot].Reset();
    g_cLinesInfo[slot].m_nSlot = slot;
    g_cCrossInfo[slot].Reset();
    g_cCrossInfo[slot].m_nSlot = slot;
    g_cPrePoints[slot].Reset();
    g_cPrePoints[slot].m_nSlot = slot;
    // Follows the Resets so that whatever they leave in the headers is overwritten, and needs
    // m_nSlot, set above, to find the objects.
    CopyHeader();
    DebugLog(LOG_PUB, "FinishSet", 6, "灯管分布信息获取完毕，参数初始化(seqNo=%d)！！！！, workMode=%d, dataSeq=%d", slot,
             m_stHeader.workMode, m_stHeader.dataSeq);

    m_nIndexLen = static_cast<int>(len);
    BuildIndexTable();
    m_nBaseFrameNum = 0;
    m_nChangedNum = 0;
    LogLayout();
    DebugLog(LOG_PUB, "FinishSet", 6, "准备开始获取基准值！！！！！！！！！！！！！！！");
    // Comes last, when the index table can already place the values of the frames that follow.
    g_cBulkBuffer[slot].SetStatus(BULKSTATUS_BASE);
    return 1;
}

int CBaseInfo::GetRcvInfo(int i, RCVINFO* pOut) const {
    if (!pOut || i < 0 || i >= m_nRcvNum || i >= IRENG_MAX_RCV) return 0;
    *pOut = m_astRcv[i];
    return 1;
}

// --- values ---

void CBaseInfo::SetRawValue(int i, int value) {
    if (!m_nConfigured || i < 0 || i >= m_nIndexLen) return;
    const IRINDEX e = m_astIndex[i];
    if (e.rcv < 0 || e.rcv >= m_nRcvNum) return;
    RCVINFO& rc = m_astRcv[e.rcv];
    if (e.snd < 0 || e.snd >= rc.sndCount) return;
    // The byte becomes the baseline itself, so the path has no difference and adds nothing to
    // m_nChangedNum.
    rc.base[e.snd] = value;
    rc.diff[e.snd] = 0;
    rc.pct[e.snd] = 0;
}

void CBaseInfo::SetDiffValue(int i, int value) {
    if (!m_nConfigured || i < 0 || i >= m_nIndexLen) return;
    const IRINDEX e = m_astIndex[i];
    if (e.rcv < 0 || e.rcv >= m_nRcvNum) return;
    const RCVINFO& rc = m_astRcv[e.rcv];
    if (e.snd < 0 || e.snd >= rc.sndCount) return;
    // Baseline minus value: a signal falling from 200 to 140 gives 60, a rising one a negative
    // difference.
    SetDiff(e.rcv, e.snd, rc.base[e.snd] - value);
}

bool CBaseInfo::InBadTubeList(int snd) const {
    const int n = m_nBadTubeNum < IRENG_MAX_BADTUBES ? m_nBadTubeNum : IRENG_MAX_BADTUBES;
    for (int i = 0; i < n; ++i)
        if (m_anBadTube[i] == snd) return true;
    return false;
}

// Counts the path as changed when its percentage reaches changeThreshold. With baseline 200, a
// difference of 60 gives 30 and meets a threshold of 30; 59 gives 29.5, cut to 29, and does not.
// The sign is dropped, so a rise counts like a fall.
void CBaseInfo::SetDiff(int r, int k, int difference) {
    if (r < 0 || r >= m_nRcvNum) return;
    RCVINFO& rc = m_astRcv[r];
    if (k < 0 || k >= rc.sndCount) return;
    // Averaging needs a neighbour on both sides, so a bad tube at a window's end keeps its own
    // difference. The list holds sender numbers, hence firstSnd + k.
    if (m_stHeader.getBaseOK == 1 && k > 0 && k < rc.sndCount - 1 && m_nBadTubeNum > 0 &&
        InBadTubeList(rc.firstSnd + k)) {
        // a bad tube takes its neighbours' mean
        rc.diff[k] = (rc.diff[k + 1] + rc.diff[k - 1]) / 2;
        rc.pct[k] = (rc.pct[k + 1] + rc.pct[k - 1]) / 2;
    } else {
        rc.diff[k] = difference;
        // a baseline of 0 gives no percentage: such a path never counts as changed
        rc.pct[k] = rc.base[k] > 0 ? static_cast<int>(std::abs(difference) * 100.0 / rc.base[k]) : 0;
    }
    if (rc.pct[k] >= m_stHeader.changeThreshold) {
        rc.changed = 1;
        ++m_nChangedNum;
    }
}

// Outside mode 0 a byte is a baseline value. In mode 0, while the PC side acquires, the first
// frame becomes the baseline and later ones are compared with it: 100, then 97, gives a difference
// of 3.
void CBaseInfo::DecodeValue(int mode, int i, int value) {
    if (mode != 0) {
        SetRawValue(i, value);
    } else if (m_stHeader.baseFromHardware == 0 && m_stHeader.getBaseOK == 0) {
        if (m_nBaseFrameNum == 0)
            SetRawValue(i, value);
        else
            SetDiffValue(i, value);
    } else {
        SetDiffValue(i, value);
    }
}

// --- frames ---

void CBaseInfo::ProcessAll() {
    // The counters and differences are cleared before each try, even if no complete frame is
    // waiting; the baselines stay. SetDiff only adds to m_nChangedNum, so a count left over would
    // spoil the next frame's.
    while (m_nConfigured) {
        m_nChangedNum = 0;
        for (int r = 0; r < m_nRcvNum; ++r) {
            RCVINFO& rc = m_astRcv[r];
            rc.changed = 0;
            memset(rc.diff, 0, sizeof(int32_t) * rc.sndCount);
            memset(rc.pct, 0, sizeof(int32_t) * rc.sndCount);
        }
        m_nValueIndex = 0;
        if (StartFlushProcess() != 1) break;
    }
}

// Decodes one frame whose first packet is expected to be off the queue already. Returns 1 only
// when a whole further frame waits and its first packet has been read, so ProcessAll can go on
// with the data packets.
int CBaseInfo::StartFlushProcess() {
    if (m_nSlot < 0 || m_nSlot >= IRENG_MAX_BOARDS) return 0;
    CBulkBuffer& buf = g_cBulkBuffer[m_nSlot];
    const int n = GetPackNumPerFrame();
    if (buf.m_nStatus.load() == BULKSTATUS_BASE && Pub_TickDiff(Pub_GetTickMs(), buf.m_nBaseStartMs.load()) > 6000)
        buf.SetStatus(BULKSTATUS_BASE);
    // Read once, so a status change at the end of this frame does not alter the packet kinds it
    // expects. With switch flag 1 and status 0 the mode is 3: kinds go unchecked and bytes are
    // stored as raw values.
    const int mode = buf.m_nSwitchFlag.load() * 3 + buf.m_nStatus.load();
    int waiting = buf.Waiting();
    // n includes the first packet, so n - 1 entries are the data packets and the last one.
    if (waiting < n - 1) return 0;
    if (waiting > BULK_MAX_WAITING) {
        buf.DropWaiting();
        return 0;
    }
    // Static per thread to stay off the stack; the extra packet is room for rounding up the last
    // data packet.
    static thread_local uint8_t s_abFrame[IRENG_MAX_INDEX + IRENG_PACKET];
    const int dataPkts = n - 2;
    BULKENTRY e;
    // The data packets are collected before a byte is decoded, so a missing or unexpected one
    // leaves the baselines as they were.
    for (int p = 0; p < dataPkts; ++p) {
        if (!buf.GetOneData(&e)) return 0;
        if ((mode == 0 && e.kind != BULK_FULL_DATA) || (mode == 1 && e.kind != BULK_BASE_DATA)) {
            DebugLog(LOG_PUB, "StartFlushProcess", 6, "Something must be Wrong 1(%d)!!!!!", e.kind);
            return 0;
        }
        memcpy(s_abFrame + p * IRENG_PACKET, e.data, IRENG_PACKET);
    }
    for (int i = 0; i < m_nIndexLen; ++i) DecodeValue(mode, i, s_abFrame[i]);
    if (!buf.GetOneData(&e)) return 0;
    if (mode == 0) {
        if (e.kind != BULK_FULL_LAST) {
            DebugLog(LOG_PUB, "StartFlushProcess", 6, "Something must be Wrong 2(%d)!!!!!", e.kind);
            return 0;
        }
        EndOneRound();
    } else {
        if (mode == 1 && e.kind != BULK_BASE_LAST) {
            DebugLog(LOG_PUB, "StartFlushProcess", 6, "Something must be Wrong 2(%d)!!!!!", e.kind);
            return 0;
        }
        EndBaseSignal();
    }
    // Counted again because ending the round may have dropped packets or changed the status.
    waiting = buf.Waiting();
    if (mode == 0 && g_cLinesInfo[m_nSlot].m_nLineNum > 0)
        DebugLog(LOG_PUB, "StartFlushProcess", 6,
                 "End One Flush, Line:%d, Cross:%d, act:%d, Pre:%d, real:%d, remainNum=%d\n",
                 g_cLinesInfo[m_nSlot].m_nLineNum, g_cCrossInfo[m_nSlot].m_nCrossNum, g_cPrePoints[m_nSlot].m_nActNum,
                 g_cPrePoints[m_nSlot].m_nPrePointNum, g_cPrePoints[m_nSlot].m_nOutNum, waiting);
    // Here the next first packet is still queued, so a whole frame is n entries: with n = 5, four
    // end the call and five go on.
    if (waiting <= n - 1) return 0;
    if (!buf.GetOneData(&e)) return 0;
    if ((mode == 0 && e.kind != BULK_FULL_FIRST) || (mode == 1 && e.kind != BULK_BASE_FIRST)) {
        DebugLog(LOG_PUB, "StartFlushProcess", 6, "Something must be Wrong 3(%d)!!!!!", e.kind);
        return 0;
    }
    return 1;
}

// With the frame count at 0 the next full frame becomes the provisional baseline. With
// baseFromHardware 1, full frames do nothing until EndBaseSignal accepts a base frame.
void CBaseInfo::RefreshBase() {
    DebugLog(LOG_PUB, "RefreshBase", 6, "  进入驱动程序内部的获取基准值模式！！！！ ");
    m_stHeader.getBaseOK = 0;
    m_nBaseFrameNum = 0;
    m_nBadTubeNum = 0;
    CopyHeader();
}

void CBaseInfo::EndOneRound() {
    if (!m_nConfigured) return;
    if (m_stHeader.getBaseOK == 1) {
        g_cPrePoints[m_nSlot].RefreshAll();
        IREngine_PublishTestTables(m_nSlot);
        return;
    }
    if (m_stHeader.baseFromHardware == 1) return;
    // The test windows see every frame, baseline or not: a frame with four or
    // more dead emitters restarts acquisition for ever, and such frames are
    // what the multi-IR test is for. Published before acquisition sums the
    // differences, so the latest value is this frame's.
    IREngine_PublishTestTables(m_nSlot);
    AcquireBaseFrame();
}

void CBaseInfo::AcquireBaseFrame() {
    // Twenty changed paths still pass; 21 discard the frames gathered so far, and the next frame
    // is taken raw.
    if (m_nChangedNum > kBaseMaxChanged) {
        DebugLog(LOG_PUB, "EndOneRound", 6, "  基准值模式下，变化值太多(%d)，已获取轮次(%d)。重新开始获取！！！！ ",
                 m_nChangedNum, m_nBaseFrameNum);
        m_nBaseFrameNum = 0;
        return;
    }
    DebugLog(LOG_PUB, "EndOneRound", 6, "  基准值模式下，已获取轮次(%d)，本轮变化个数(%d)", m_nBaseFrameNum,
             m_nChangedNum);
    memcpy(m_astSnapshot[m_nBaseFrameNum % IRENG_SNAPSHOTS], m_astRcv, sizeof(RCVINFO) * m_nRcvNum);
    ++m_nBaseFrameNum;
    if (m_nBaseFrameNum < kBaseFrames) return;
    DebugLog(LOG_PUB, "EndOneRound", 6, "  基准值模式下，获取成功！！！！ ");
    for (int r = 0; r < m_nRcvNum; ++r) {
        RCVINFO& rc = m_astRcv[r];
        // Shifts the provisional baseline by the recent differences; the newest frame enters
        // twice, from rc.diff and from its snapshot. A sum of 12 lowers a baseline of 100 to 98, a
        // sum of -12 raises it to 102.
        for (int k = 0; k < IRENG_MAX_WINDOW; ++k) {
            for (int s = 0; s < IRENG_SNAPSHOTS; ++s) rc.diff[k] += m_astSnapshot[s][r].diff[k];
            rc.base[k] = rc.base[k] - rc.diff[k] / 6;
        }
    }
    EndBaseSignal();
}

// Judges a finished baseline, whether summed here or received in base frames. One weak path marks
// its sender, and a sender seen by several receivers is listed once.
void CBaseInfo::EndBaseSignal() {
    m_nBadTubeNum = 0;
    if (!m_nConfigured) return;
    for (int r = 0; r < m_nRcvNum; ++r) {
        const RCVINFO& rc = m_astRcv[r];
        for (int k = 0; k < rc.sndCount; ++k) {
            // With badTubeMin 2, as IRWORK_FOURSIDED has it, a baseline of 1 marks the tube and 2
            // does not.
            if (rc.base[k] >= m_stHeader.badTubeMin) continue;
            const int snd = rc.firstSnd + k;
            if (InBadTubeList(snd)) continue;
            if (m_nBadTubeNum < IRENG_MAX_BADTUBES) m_anBadTube[m_nBadTubeNum++] = snd;
        }
    }
    // Returning before getBaseOK is set keeps the acquisition open: three bad tubes are accepted,
    // four start it over.
    if (m_nBadTubeNum >= kMaxBadTubes) {
        DebugLog(LOG_PUB, "EndBaseSignal", 6, "  基准值模式下，坏管太多(%d)，重新获取！！！！ ", m_nBadTubeNum);
        m_nBaseFrameNum = 0;
        return;
    }
    m_stHeader.getBaseOK = 1;
    CopyHeader();
    // A baseline from base frames needs the switch to full data. One made on the PC came from full
    // data already, so only the queued packets go.
    if (m_stHeader.baseFromHardware == 1)
        g_cBulkBuffer[m_nSlot].SetStatus(BULKSTATUS_FULL);
    else
        g_cBulkBuffer[m_nSlot].DropWaiting();
    DebugLog(LOG_PUB, "EndBaseSignal", 6, "基准值获取完毕，坏管总数量:%d", m_nBadTubeNum);
    IREngine_PublishTestTables(m_nSlot);
}
