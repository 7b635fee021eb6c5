/*
 * Two loops on their own threads keep the pen receiver in use: the rescan loop calls
 * HID_SmartPen_Scan and pauses, while the read loop opens the device, sets its work mode and
 * passes reports to SmartPen_HandleReport. They share the scan state and two thread ids, all
 * atomic because starts and stops come from other threads. The read loop goes on only while the
 * state is RUNNING, so one stop request ends both. The rescan thread alone turns STOPPING back
 * into STOPPED, and until then a new start is refused.
 */
#include "boardservices/SmartPenScan.h"

#include "store/Log.h"
#include "boardservices/SmartPen.h"
#include "devices/HidQuietTail.h"
#include "devices/HidScan.h"
#include "pipeline/BoardWake.h"
#include "pipeline/PubUtil.h"
#include "pipeline/ThreadTable.h"

#include <cstring>
#include <string>

std::atomic<int> g_nSmartPenScanStatus{SMARTPEN_SCAN_STOPPED};
std::atomic<uint32_t> g_nSmartPenThreadId{0};
std::atomic<uint32_t> g_nSmartPenScanThreadId{0};

namespace {
// Atomic because the read thread loads it for each key press while another thread may be replacing
// it.
std::atomic<SMARTPENKEYFN> g_pfnKey{HID_ProcessSmartPenKeypress};
}  // namespace

void SmartPen_SetKeyHandler(SMARTPENKEYFN fn) { g_pfnKey = fn ? fn : HID_ProcessSmartPenKeypress; }

// Ends no thread, so call it only when none runs: the rescan loop leaves on STOPPING and would run
// on with the state at STOPPED.
void SmartPen_Reset() {
    g_nSmartPenScanStatus = SMARTPEN_SCAN_STOPPED;
    g_nSmartPenThreadId = 0;
    g_nSmartPenScanThreadId = 0;
    g_pfnKey = HID_ProcessSmartPenKeypress;
}

// ---------------------------------------------------------------- rescan

int SmartPenDeviceScan_Start() {
    const char* fn = "SmartPenDeviceScan_Start";
    DebugLog(LOG_COM, fn, 6, "Begin.");
    int expected = SMARTPEN_SCAN_STOPPED;
    // The exchange lets only one of several simultaneous starts through. It also refuses a start
    // during STOPPING, when the old thread has not finished yet.
    if (!g_nSmartPenScanStatus.compare_exchange_strong(expected, SMARTPEN_SCAN_RUNNING)) return 0;
    if (VOS_CreateThread(&g_nSmartPenScanThreadId, SmartPenDeviceScan, nullptr) != 0) {
        // back to stopped, so that a later start tries again
        g_nSmartPenScanStatus = SMARTPEN_SCAN_STOPPED;
        DebugLog(LOG_COM, fn, 3, "Create SmartPenDeviceScan Thread Error");
        return 0;
    }
    DebugLog(LOG_COM, fn, 6, "Create SmartPenDeviceScan Thread OK");
    return 1;
}

int SmartPenDeviceScan_Stop(int bWait) {
    const char* fn = "SmartPenDeviceScan_Stop";
    DebugLog(LOG_COM, fn, 3, "SmartPenDeviceScan_Stoping .....");
    // only a running scan is asked to stop: no thread would ever set a
    // stopped scan's state back to 0
    int expected = SMARTPEN_SCAN_RUNNING;
    g_nSmartPenScanStatus.compare_exchange_strong(expected, SMARTPEN_SCAN_STOPPING);
    BoardWake_All();  // the rescan pause and the read thread's wait end at once
    if (bWait) {
        const int start = Pub_GetTickMs();
        // The state tells when the rescan thread is done, the id when the read thread is. Running
        // out of time gives the same result as a finished stop.
        while ((g_nSmartPenScanStatus.load() != SMARTPEN_SCAN_STOPPED || g_nSmartPenThreadId.load() != 0) &&
               Pub_TickDiff(Pub_GetTickMs(), start) < SMARTPEN_STOP_WAIT_MS)
            Pub_Sleep(50);
    }
    DebugLog(LOG_COM, fn, 3, "SmartPenDeviceScan_Stoped!!!");
    return 0;
}

int SmartPenDeviceScan_Round() {
    const char* fn = "SmartPenDeviceScan";
    HID_SmartPen_Scan();
    if (g_nSmartPenScanStatus.load() == SMARTPEN_SCAN_STOPPING) return 1;
    // the pause between two scans, cut short by a stop
    if (BoardWake_Wait(SMARTPEN_RESCAN_MS, [] { return g_nSmartPenScanStatus.load() == SMARTPEN_SCAN_STOPPING; }))
        return 1;
    DebugLog(LOG_COM, fn, 3, "SmartPenDeviceScan Again");
    return 0;
}

unsigned SmartPenDeviceScan(void*) {
    const char* fn = "SmartPenDeviceScan";
    DebugLog(LOG_COM, fn, 6, "SmartPenDeviceScan Thread Begin");
    while (g_nSmartPenScanStatus.load() != SMARTPEN_SCAN_STOPPING)
        if (SmartPenDeviceScan_Round() != 0) break;
    DebugLog(LOG_COM, fn, 6, "SmartPenDeviceScan Exit");
    VOS_ReleaseThread(&g_nSmartPenScanThreadId);
    // stopped last: a waiting stop (at quit) returns only once this thread
    // touches nothing more, and a new start cannot lose its id to this release
    g_nSmartPenScanStatus = SMARTPEN_SCAN_STOPPED;
    return 0;
}

// ---------------------------------------------------------------- read thread

int SmartPenHID_ThreadBegin(SMARTPENTHREAD& t, bool bRing) {
    const char* fn = "SmartPenHID_ThreadFn";
    DebugLog(LOG_COM, fn, 6, "Begin");
    Pub_Sleep(250);
    char path[256];
    const std::string p = HID_SmartPenPath();
    memset(path, 0, sizeof(path));
    // Copies at most 255 bytes into the zeroed buffer, so a longer path is cut but still ends in a
    // zero.
    memcpy(path, p.c_str(), p.size() < sizeof(path) - 1 ? p.size() : sizeof(path) - 1);
    if (t.dev.OpenHID(path, HIDKIND_RECEIVER) <= 0) {
        DebugLog(LOG_COM, fn, 3, "   Open hid(%s) failed.", path);
        return 1;
    }
    if (bRing) t.dev.CreateReadThread();
    DebugLog(LOG_COM, fn, 6, "  Open hid(%s) OK.", path);
    if (HID_SmartPen_SwitchWorkMode(&t.dev) != 0) {
        t.dev.CloseHID();
        DebugLog(LOG_COM, fn, 3, " HID_SmartPen_SwitchWorkMode failed.");
        return 2;
    }
    // Silence is counted from here. Left at 0, the first read without data could already look like
    // 6000 ms of silence and end the thread.
    t.lastDataTime = Pub_GetTickMs();
    return 0;
}

int SmartPenHID_ThreadRound(SMARTPENTHREAD& t) {
    const char* fn = "SmartPenHID_ThreadFn";
    uint8_t r[HID_REPORT_MAX];
    memset(r, 0, sizeof(r));
    const int n = t.dev.ReadHIDIdle(r, SMARTPEN_REPORT_LEN, HID_WaitBefore(t.lastDataTime, SMARTPEN_SILENCE_MS, HID_IDLE_WAIT_MS));
    if (n <= 0) {
        // A failed read is treated like an empty one, and only the elapsed time ends the thread.
        // With the last data at tick 1000, a read without data at 6900 goes on and one at 7000
        // ends it.
        if (Pub_TickDiff(Pub_GetTickMs(), t.lastDataTime) >= SMARTPEN_SILENCE_MS) {
            DebugLog(LOG_COM, fn, 3, "End, long time no data!!");
            return 1;
        }
        return 0;
    }
    if (g_nDebugLevel >= 7) {
        char hex[HID_REPORT_MAX * 3 + 4];
        HID_HexText(r, n, hex, sizeof(hex));
        DebugLog(LOG_COM, fn, 7, "get data[%d]:(%s)", n, hex);
    }
    // An empty report does not renew the silence clock, and the short sleep keeps a run of them
    // from spinning the loop.
    if (SmartPen_HandleReport(&t.dev, r, n) == 0) {
        Pub_Sleep(1);
        return 0;
    }
    t.lastDataTime = Pub_GetTickMs();
    DebugLog(LOG_COM, fn, 7, "end one process data circle.");
    return 0;
}

int SmartPen_HandleReport(HIDDevice* pDev, const uint8_t* pReport, int nLen) {
    if (!pReport || nLen < 1) return 0;
    // a short report's missing bytes read as 0
    uint8_t r[SMARTPEN_REPORT_LEN];
    memset(r, 0, sizeof(r));
    memcpy(r, pReport, static_cast<size_t>(nLen < SMARTPEN_REPORT_LEN ? nLen : SMARTPEN_REPORT_LEN));
    if (r[0] == 0 && r[1] == 0) return 0;
    if (r[0] == 0x07 && r[1] == 0xAA) {
        // 07 AA FF D2 is answered here. A failed answer is only logged, and the report still
        // counts as data.
        if (r[2] == 0xFF && r[3] == 0xD2) {
            if (HID_SmartPen_SendCmd(pDev) != 0)
                DebugLog(LOG_COM, "SmartPenHID_ThreadFn", 3, "   smart pen send reply heartbeat failed");
        } else if (r[2] == 0x55) {
            // 07 AA 55 03 calls the handler with 3. It runs on the calling thread, so a slow
            // handler delays the next read and the next heart-beat answer.
            g_pfnKey.load()(r[3]);
        }
    }
    return 1;
}

void SmartPenHID_ThreadEnd(SMARTPENTHREAD& t) {
    Pub_Sleep(250);
    t.dev.CloseHID();
    DebugLog(LOG_COM, "SmartPenHID_ThreadFn", 6, "End");
}

unsigned SmartPenHID_ThreadFn(void*) {
    SMARTPENTHREAD t;
    const int begin = SmartPenHID_ThreadBegin(t, true);
    if (begin != 0) {
        VOS_ReleaseThread(&g_nSmartPenThreadId);
        return begin == 1 ? 1 : 0;
    }
    // runs only while scanning runs: a stop whose rescan thread has already
    // ended (state 0) ends it as well
    while (g_nSmartPenScanStatus.load() == SMARTPEN_SCAN_RUNNING)
        if (SmartPenHID_ThreadRound(t) != 0) break;
    SmartPenHID_ThreadEnd(t);
    // The id is released after the device is closed, so a stop waiting for id 0 does not return
    // while the receiver is still open.
    VOS_ReleaseThread(&g_nSmartPenThreadId);
    return 0;
}
