#pragma once
// The IR recognition engine of raw-data frames: one object of each class per
// connection-pool slot, the outputs and the per-entry step of a board's
// processing thread.
//
// Set-up per board (control thread, before data flows): SetTubeSummary,
// SetRcvInfo per receiver, the sender coordinates and sections
// (m_anSndXY, m_anSndSec), SetWorkMode, SetGain, FinishSet. Then the receive
// thread calls CBulkBuffer::PutOneBulkData for every bulk read, and the
// processing thread calls IREngine_ProcessOneEntry until it returns 0 (then
// sleeps 1 ms). The control thread polls CBulkBuffer::GetStatus: 3 plain full
// data, 4 full data with the board's baseline, 5 difference data; after
// telling the board it calls ClearSwitchFlag.
#include "irengine/BaseInfo.h"
#include "irengine/BulkBuffer.h"
#include "irengine/CrossInfo.h"
#include "irengine/LinesInfo.h"
#include "irengine/PrePoints.h"

#include <map>
#include <mutex>

struct CURSORDATA;

extern CBaseInfo g_cBaseInfo[IRENG_MAX_BOARDS];
extern CBulkBuffer g_cBulkBuffer[IRENG_MAX_BOARDS];
extern CLinesInfo g_cLinesInfo[IRENG_MAX_BOARDS];
extern CCrossInfo g_cCrossInfo[IRENG_MAX_BOARDS];
extern CPrePoints g_cPrePoints[IRENG_MAX_BOARDS];

// Where the engine's points go; null members restore the defaults
// (Pub_ProcessCursorData, Pub_PenLeftBoard, the IR test page's redraw).
typedef void (*IRENGPOINTFN)(int comNo, CURSORDATA data);
typedef void (*IRENGPENLEFTFN)(int comNo, int penID, int penWidth, int penHeight, int leftType, int position);
typedef void (*IRENGREDRAWFN)();
struct IRENGINESINKS {
    IRENGPOINTFN point = nullptr;
    IRENGPENLEFTFN penLeft = nullptr;
    IRENGREDRAWFN redraw = nullptr;
};
void IREngine_SetSinks(const IRENGINESINKS& sinks);
void IREngine_EmitPoint(int comNo, const CURSORDATA& data);
void IREngine_EmitPenLeft(int comNo);
void IREngine_EmitRedraw();
// comNo of the board in the pool slot (-1 for a bad slot).
int IREngine_ComNo(int slot);

// One step of a board's processing thread: takes one queued packet and
// handles it by the data status. 0 when nothing was waiting, else 1.
int IREngine_ProcessOneEntry(int slot);

// Every object back to its start state (tests).
void IREngine_ResetAll();

// The multi-IR test windows' value tables, per receiver number 0..59 a map
// from sender number to value: the reference (baseline) and the latest value
// (baseline - difference). Written by the processing thread once per
// finished frame while a device test runs (control-block entry 12 is 0),
// both under g_mtxMultiIRValue; readers take the lock and never insert.
#define MULTIIR_TABLE_RCV 60
extern std::map<int, int> g_mapMultiIRCurValue[MULTIIR_TABLE_RCV];
extern std::map<int, int> g_mapMultiIRBasicValue[MULTIIR_TABLE_RCV];
extern std::mutex g_mtxMultiIRValue;
// Publishes the slot's receivers into both tables (when the test runs).
void IREngine_PublishTestTables(int slot);
// A table's value (absent: 0); nCur 1 the latest, 0 the reference.
int IREngine_ReadTestValue(int nCur, int rcv, int snd);
