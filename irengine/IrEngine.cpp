// The engine's object arrays, its outputs and the processing thread's step.
#include "irengine/IrEngine.h"

#include "store/Log.h"
#include "pipeline/DevCtrl.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/CursorData.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubCom.h"

#include <atomic>

CBaseInfo g_cBaseInfo[IRENG_MAX_BOARDS];
CBulkBuffer g_cBulkBuffer[IRENG_MAX_BOARDS];
CLinesInfo g_cLinesInfo[IRENG_MAX_BOARDS];
CCrossInfo g_cCrossInfo[IRENG_MAX_BOARDS];
CPrePoints g_cPrePoints[IRENG_MAX_BOARDS];

std::map<int, int> g_mapMultiIRCurValue[MULTIIR_TABLE_RCV];
std::map<int, int> g_mapMultiIRBasicValue[MULTIIR_TABLE_RCV];
std::mutex g_mtxMultiIRValue;

namespace {
// control-block entry of the multi-IR device test: 0 while it runs
constexpr int kDevCtrlTestStop = 12;

void DefaultRedraw() { g_cPubCom.PostRefreshIRGui(); }

// The three sinks are separate atomics, so a thread may emit while another calls
// IREngine_SetSinks. They are swapped one after the other, not as a set: for a moment a new point
// sink can work beside the old redraw sink.
std::atomic<IRENGPOINTFN> s_pfnPoint{Pub_ProcessCursorData};
std::atomic<IRENGPENLEFTFN> s_pfnPenLeft{Pub_PenLeftBoard};
std::atomic<IRENGREDRAWFN> s_pfnRedraw{DefaultRedraw};
}  // namespace

void IREngine_SetSinks(const IRENGINESINKS& sinks) {
    s_pfnPoint = sinks.point ? sinks.point : Pub_ProcessCursorData;
    s_pfnPenLeft = sinks.penLeft ? sinks.penLeft : Pub_PenLeftBoard;
    s_pfnRedraw = sinks.redraw ? sinks.redraw : DefaultRedraw;
}

void IREngine_EmitPoint(int comNo, const CURSORDATA& data) { s_pfnPoint.load()(comNo, data); }
void IREngine_EmitPenLeft(int comNo) { s_pfnPenLeft.load()(comNo, 0, 0, 0, 0, 20); }
void IREngine_EmitRedraw() { s_pfnRedraw.load()(); }

// The bound is MAX_BOARD_NUM, not IRENG_MAX_BOARDS, because the slot indexes the connection pool
// and not the engine's arrays.
int IREngine_ComNo(int slot) {
    if (slot < 0 || slot >= MAX_BOARD_NUM) return -1;
    return g_cPool.ConInfo[slot].comNo;
}

// The status is sampled once, before the entry is taken, and then decides which kinds count. An
// entry whose kind belongs to another status is still consumed and returns 1, so leftovers drain
// without the caller going to sleep.
int IREngine_ProcessOneEntry(int slot) {
    if (slot < 0 || slot >= IRENG_MAX_BOARDS) return 0;
    CBulkBuffer& buf = g_cBulkBuffer[slot];
    CBaseInfo& base = g_cBaseInfo[slot];
    const int rc = buf.GetStatus();
    BULKENTRY e;
    if (!buf.GetOneData(&e)) return 0;
    const int mode = rc;
    switch (rc) {
    case 0:
    case 1:
        if (e.kind == (rc == 0 ? BULK_FULL_FIRST : BULK_BASE_FIRST)) {
            base.ProcessAll();
            // The index restarts here so that data packets arriving as entries of their own number
            // their bytes across packets: the first covers values 0 to 63, the second starts at
            // 64.
            base.m_nValueIndex = 0;
        } else if (e.kind == (rc == 0 ? BULK_FULL_DATA : BULK_BASE_DATA)) {
            // a frame whose rest had not arrived when its first packet was taken
            const int packs = base.GetPackNumPerFrame();
            for (int b = 0; b < IRENG_PACKET; ++b) {
                DebugLog(LOG_PUB, "IREngine_ProcessOneEntry", 7, rc == 0 ? "pkg[%d], sum[%d], now[%d]"
                                                                          : "pkg[%d], sum[%d], baser[%d]",
                         base.m_nValueIndex, packs, e.data[b]);
                base.DecodeValue(mode, base.m_nValueIndex, e.data[b]);
                ++base.m_nValueIndex;
            }
        } else if (e.kind == BULK_FULL_LAST && rc == 0) {
            base.EndOneRound();
        } else if (e.kind == BULK_BASE_LAST && rc == 1) {
            base.EndBaseSignal();
        }
        break;
    case 2:
        if (e.kind == BULK_INCR_FIRST)
            base.ProcessAll();
        else if (e.kind == BULK_INCR_DATA)
            DebugLog(LOG_PUB, "IREngine_ProcessOneEntry", 7, "found increment data");
        else if (e.kind == BULK_INCR_LAST)
            base.EndOneRound();
        break;
    default:
        break;  // a switch is pending: the entry is dropped
    }
    return 1;
}

void IREngine_ResetAll() {
    for (int i = 0; i < IRENG_MAX_BOARDS; ++i) {
        g_cBaseInfo[i].Reset();
        g_cBulkBuffer[i].Reset();
        g_cLinesInfo[i].Reset();
        g_cCrossInfo[i].Reset();
        g_cPrePoints[i].Reset();
    }
    IREngine_SetSinks(IRENGINESINKS());
    std::lock_guard<std::mutex> g(g_mtxMultiIRValue);
    for (int r = 0; r < MULTIIR_TABLE_RCV; ++r) {
        g_mapMultiIRCurValue[r].clear();
        g_mapMultiIRBasicValue[r].clear();
    }
}

// The lock is held for the whole frame, so a reader cannot get a value from a half-written table.
// Keys are overwritten and none are removed, so senders of an earlier, different window stay until
// the tables are cleared.
void IREngine_PublishTestTables(int slot) {
    if (slot < 0 || slot >= IRENG_MAX_BOARDS || g_anDevCtrl[kDevCtrlTestStop].load() != 0) return;
    const CBaseInfo& base = g_cBaseInfo[slot];
    std::lock_guard<std::mutex> g(g_mtxMultiIRValue);
    for (int r = 0; r < base.m_nRcvNum && r < MULTIIR_TABLE_RCV; ++r) {
        const RCVINFO& rc = base.m_astRcv[r];
        for (int k = 0; k < rc.sndCount && k < IRENG_MAX_WINDOW; ++k) {
            // The key is the global sender number, not the window index: with firstSnd 40, k = 3
            // is stored under 43. A base of 200 with a diff of 50 gives a latest value of 150.
            g_mapMultiIRBasicValue[r][rc.firstSnd + k] = rc.base[k];
            // the latest value: a darkened path reads lower than its reference
            g_mapMultiIRCurValue[r][rc.firstSnd + k] = rc.base[k] - rc.diff[k];
        }
    }
}

// The lock covers one value, so the reference and the latest value fetched by two calls may stem
// from different frames. A result of 0 can be a stored zero as well as an absent path.
int IREngine_ReadTestValue(int nCur, int rcv, int snd) {
    if (rcv < 0 || rcv >= MULTIIR_TABLE_RCV) return 0;
    std::lock_guard<std::mutex> g(g_mtxMultiIRValue);
    const std::map<int, int>& m = nCur ? g_mapMultiIRCurValue[rcv] : g_mapMultiIRBasicValue[rcv];
    const auto it = m.find(snd);
    return it == m.end() ? 0 : it->second;
}
