// Device-side entry points that start-up and quit call before the device scan is built.
#include "app/NotBuilt.h"
#include "devices/DeviceRequests.h"
#include "devices/DeviceScan.h"
#include "devices/HidCommands.h"
#include "boardservices/FlashWriteBacks.h"
#include "devices/IRCom.h"
#include "devices/IRMultHid.h"
#include "maintenance/BoardInfo.h"
#include "pipeline/BoardConfig.h"

#include "devices/HidScan.h"
#include "pipeline/Pipeline.h"


// Transports and board families whose scans join later.
int LIBUSBDevice_Probe(const char*) { NOT_BUILT_YET(LOG_COM, "LIBUSBDevice_Probe"); return -1; }

// Read threads of the HID board families not built yet: the board is
// unregistered again at once, so the pool never holds a board nobody reads.
namespace {
unsigned NotBuiltBoardThread(void* pArg, const char* name) {
    NOT_BUILT_YET(LOG_COM, name);
    auto* c = static_cast<CONNECTINFO*>(pArg);
    if (!c) return 1;
    const int comNo = c->comNo;
    __atomic_store_n(&c->nStatus, THREAD_ENDED, __ATOMIC_RELEASE);
    HID_ReleaseBoardThread(g_cPool.GetSeqByComNo(comNo));
    Pub_BoardDisconnected(comNo);
    return 1;
}
}  // namespace
unsigned IRMULTCtrlHID_ThreadFn(void* p) { return NotBuiltBoardThread(p, "IRMULTCtrlHID_ThreadFn"); }
unsigned IRMCtrlBulk_ThreadFn(void* p) { return NotBuiltBoardThread(p, "IRMCtrlBulk_ThreadFn"); }

