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

// EM family sub-type from WB handshake byte 14 (EM and EM+IR HID boards).
int EMHID_GetHardwareInfo(const uint8_t*, CONNECTINFO*) { NOT_BUILT_YET(LOG_COM, "EMHID_GetHardwareInfo"); return -1; }

// Transports and board families whose scans join later.
int PANELCOMDEV_Scan() { NOT_BUILT_YET(LOG_COM, "PANELCOMDEV_Scan"); return -1; }
int NFC_ReaderFound() { return 0; }
int LIBUSBDevice_Probe(const char*) { NOT_BUILT_YET(LOG_COM, "LIBUSBDevice_Probe"); return -1; }
void EMHID_SetFREQInfo(CONNECTINFO*, FREQINFO*) { NOT_BUILT_YET(LOG_COM, "EMHID_SetFREQInfo"); }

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
unsigned EMIRHID_ThreadFn(void* p) { return NotBuiltBoardThread(p, "EMIRHID_ThreadFn"); }
unsigned IRMULTCtrlHID_ThreadFn(void* p) { return NotBuiltBoardThread(p, "IRMULTCtrlHID_ThreadFn"); }
unsigned NEWEMIRHID_ThreadFn(void* p) { return NotBuiltBoardThread(p, "NEWEMIRHID_ThreadFn"); }
unsigned EMHID_ThreadFn(void* p) { return NotBuiltBoardThread(p, "EMHID_ThreadFn"); }
unsigned IRMCtrlBulk_ThreadFn(void* p) { return NotBuiltBoardThread(p, "IRMCtrlBulk_ThreadFn"); }
// Flash writes of the standard-module and multi-touch threads whose sequences come later.
int HID_WriteFlashSleepInterval(HIDDevice*, int, int, int, int) {
    NOT_BUILT_YET(LOG_COM, "HID_WriteFlashSleepInterval");
    return -1;
}
void Pub_CalNoDriverHotkeyInfo(KEYINFO*, BOARDINFO, int*) {
    NOT_BUILT_YET(LOG_COM, "Pub_CalNoDriverHotkeyInfo");
}

