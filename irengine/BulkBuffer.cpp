// The packet ring of a raw-data IR board.
#include "irengine/BulkBuffer.h"

#include "store/Log.h"
#include "irengine/IrEngine.h"
#include "pipeline/BoardWake.h"
#include "pipeline/PubUtil.h"

#include <cstring>

namespace {
const uint8_t kFullFirst[6] = {0x01, 0x06, 0x01, 0x03, 0x00, 0x00};
const uint8_t kFullLast[6] = {0x01, 0x06, 0x01, 0x04, 0x00, 0x00};
const uint8_t kBaseFirst[6] = {0x05, 0x06, 0x01, 0x00, 0x01, 0x03};
const uint8_t kBaseLast[6] = {0x05, 0x06, 0x01, 0x00, 0x01, 0x04};
constexpr int kMaxFrames = 2000;

int NextIdx(int i) { return (i + 1) % BULK_RING_SIZE; }
bool IsFirstKind(int k) { return k == BULK_FULL_FIRST || k == BULK_BASE_FIRST || k == BULK_INCR_FIRST; }
bool IsDataKind(int k) { return k == BULK_FULL_DATA || k == BULK_BASE_DATA || k == BULK_INCR_DATA; }
bool IsLastKind(int k) { return k == BULK_FULL_LAST || k == BULK_BASE_LAST || k == BULK_INCR_LAST; }

// What the processing thread of each slot sleeps on between two bulk reads.
// Never destroyed: the threads may end while the program's statics go.
CBoardWaitPoint& DataWake(int slot) {
    static CBoardWaitPoint* const s_ap = new CBoardWaitPoint[IRENG_MAX_BOARDS];
    return s_ap[slot >= 0 && slot < IRENG_MAX_BOARDS ? slot : 0];
}
}  // namespace

CBulkBuffer::CBulkBuffer() { Reset(); }

void CBulkBuffer::Reset() {
    m_nReadIdx = 0;
    m_nWriteIdx = 0;
    m_nFrameNum = 0;
    m_nStatus = BULKSTATUS_FULL;
    m_nBaseStartMs = 0;
    m_nSwitchFlag = 1;
    memset(m_astRing, 0, sizeof(m_astRing));
    m_nPushedPkts = 0;
    m_nTakenPkts = 0;
    m_nSlot = 0;
    memset(&m_stHeader, 0, sizeof(m_stHeader));
    m_nDroppedPkts = 0;
    m_nBadFrames = 0;
    m_nResetTo = -1;
}

bool CBulkBuffer::WaitForData(int slot, int ms) { return DataWake(slot).Wait(ms); }

void CBulkBuffer::PutOneBulkData(int slot, int length, const uint8_t* pData) {
    PutFrame(slot, length, pData);
    DataWake(slot).Signal();  // the processing thread looks at once, whatever became of the read
}

void CBulkBuffer::PutFrame(int slot, int length, const uint8_t* pData) {
    const int status = m_nStatus.load();
    if (status == BULKSTATUS_INCR || slot < 0 || slot >= IRENG_MAX_BOARDS || !pData) return;
    CBaseInfo& base = g_cBaseInfo[slot];
    if (!base.m_nConfigured) return;
    const int n = base.GetPackNumPerFrame();
    if (length != n * IRENG_PACKET) {
        DebugLog(LOG_PUB, "PutOneBulkData", 6, "Wrong Bulk Len(%d, %d), Abandon!!!!!!!!!\n", length, n * IRENG_PACKET);
        ++m_nBadFrames;
        return;
    }
    const uint8_t* first = (status == BULKSTATUS_FULL) ? kFullFirst : kBaseFirst;
    const uint8_t* last = (status == BULKSTATUS_FULL) ? kFullLast : kBaseLast;
    if (memcmp(pData, first, 6) != 0) {
        DebugLog(LOG_PUB, "PutOneBulkData", 6,
                 "Wrong Bulk StartPack(%02x %02x %02x %02x %02x %02x), Abandon!!!!!!!!!\n", pData[0], pData[1],
                 pData[2], pData[3], pData[4], pData[5]);
        ++m_nBadFrames;
        return;
    }
    if (memcmp(pData + (n - 1) * IRENG_PACKET, last, 6) != 0) {
        DebugLog(LOG_PUB, "PutOneBulkData", 6, "Wrong Bulk EndPack, Abandon!!!!!!!!!\n");
        ++m_nBadFrames;
        return;
    }
    // A frame goes in whole or not at all: no room for it drops it, counted.
    const int used = (m_nWriteIdx.load() - m_nReadIdx.load() + BULK_RING_SIZE) % BULK_RING_SIZE;
    if (BULK_RING_SIZE - 1 - used < n) {
        m_nDroppedPkts += n;
        return;
    }
    const int kindBase = (status == BULKSTATUS_FULL) ? BULK_FULL_FIRST : BULK_BASE_FIRST;
    for (int p = 0; p < n; ++p) {
        const int kind = p == 0 ? kindBase : (p == n - 1 ? kindBase + 2 : kindBase + 1);
        PushEntry(kind, pData + p * IRENG_PACKET);
    }
}

int CBulkBuffer::PushEntry(int kind, const uint8_t* pPacket) {
    const int status = m_nStatus.load();
    const int firstKind = 1 + 3 * status;
    if (kind < firstKind || kind > firstKind + 2 || !pPacket) return 0;
    const int w = m_nWriteIdx.load(std::memory_order_relaxed);
    // the entry after the write index is unread: this push would overwrite it
    if (NextIdx(w) == m_nReadIdx.load(std::memory_order_acquire)) {
        ++m_nDroppedPkts;
        return 0;
    }
    m_astRing[w].kind = kind;
    memcpy(m_astRing[w].data, pPacket, IRENG_PACKET);
    m_nWriteIdx.store(NextIdx(w), std::memory_order_release);
    if (IsLastKind(kind) && m_nFrameNum.load() < kMaxFrames) ++m_nFrameNum;
    if (IsFirstKind(kind))
        m_nPushedPkts = 0;
    else if (IsDataKind(kind))
        ++m_nPushedPkts;
    return 1;
}

void CBulkBuffer::ApplyResetRequest() {
    const int to = m_nResetTo.exchange(-1);
    if (to >= 0) m_nReadIdx.store(to, std::memory_order_release);
}

int CBulkBuffer::Waiting() {
    ApplyResetRequest();
    const int n = m_nWriteIdx.load(std::memory_order_acquire) - m_nReadIdx.load(std::memory_order_relaxed);
    return n < 0 ? n + BULK_RING_SIZE : n;
}

void CBulkBuffer::DropWaiting() {
    m_nResetTo = -1;
    m_nReadIdx.store(m_nWriteIdx.load(std::memory_order_acquire), std::memory_order_release);
    m_nFrameNum = 0;
}

int CBulkBuffer::GetOneData(BULKENTRY* pOut) {
    ApplyResetRequest();
    const int r = m_nReadIdx.load(std::memory_order_relaxed);
    if (r == m_nWriteIdx.load(std::memory_order_acquire) || !pOut) return 0;
    *pOut = m_astRing[r];
    m_nReadIdx.store(NextIdx(r), std::memory_order_release);
    if (IsFirstKind(pOut->kind))
        m_nTakenPkts = 0;
    else if (IsDataKind(pOut->kind))
        ++m_nTakenPkts;
    return 1;
}

int CBulkBuffer::GetStatus() {
    if (m_nStatus.load() == BULKSTATUS_BASE && Pub_TickDiff(Pub_GetTickMs(), m_nBaseStartMs.load()) > IRBULK_BASE_RETRY_MS)
        SetStatus(BULKSTATUS_BASE);
    return m_nSwitchFlag.load() * 3 + m_nStatus.load();
}

int CBulkBuffer::SetStatus(int status) {
    m_nStatus = status;
    if (status == BULKSTATUS_BASE) m_nBaseStartMs = Pub_GetTickMs();
    // What is queued belongs to the old status: the reader drops it at its
    // next step (up to the write index of this moment).
    m_nResetTo = m_nWriteIdx.load(std::memory_order_acquire);
    m_nFrameNum = 0;
    m_nSwitchFlag = 1;
    const int slot = m_nSlot.load();
    int fromHardware = 0, baseOK = 0;
    if (slot >= 0 && slot < IRENG_MAX_BOARDS) {
        // the control thread may get here while the processing thread copies headers
        std::lock_guard<std::mutex> g(g_cBaseInfo[slot].HeaderMutex());
        fromHardware = m_stHeader.baseFromHardware;
        baseOK = m_stHeader.getBaseOK;
    }
    static const char* const kszTexts[3] = {
        "进入全数据模式，清除缓冲区！！！baseFromHardware=%d, getBaseOK=%d",
        "进入基准值模式，清除缓冲区！！！baseFromHardware=%d, getBaseOK=%d",
        "进入增量模式，清除缓冲区！！！baseFromHardware=%d, getBaseOK=%d"};
    if (status >= 0 && status <= 2)
        DebugLog(LOG_PUB, "SetStatus", 6, kszTexts[status], fromHardware, baseOK);
    if (status == BULKSTATUS_BASE && fromHardware == 0) {
        // the board server takes the baseline itself from full-data frames
        if (baseOK == 1) m_nSwitchFlag = 0;
        m_nStatus = BULKSTATUS_FULL;
        if (slot >= 0 && slot < IRENG_MAX_BOARDS) g_cBaseInfo[slot].RefreshBase();
    }
    BoardWake_All();  // the control thread tells the board the new data kind
    return 1;
}
