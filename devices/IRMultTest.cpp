// The multi-IR test threads: receiver values into the diagnostic tables,
// line-test reports to the draw-line window.
#include "devices/IRMultTest.h"

#include "store/Log.h"
#include "devices/flash/HidFlashInfo.h"
#include "devices/BoardThreads.h"
#include "devices/DeviceRequests.h"
#include "devices/HidCommands.h"
#include "devices/HidFlash.h"
#include "devices/HidScan.h"
#include "devices/IRMultBulk.h"
#include "devices/IRMultHid.h"
#include "irengine/IrEngine.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubUtil.h"
#include "pipeline/ThreadTable.h"

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <cstring>
#include <mutex>

namespace {
const char* kStart = "IRMULTDeviceTest_Start";
const char* kThread = "IRMULTDeviceTst_ThreadFn";
const char* kLineStart = "IRMULTDevLineTest_Start";
const char* kLineThread = "IRMULTDevLineTst_ThreadFn";

// Set to 1 by the device test's start and back to 0 when its thread ends or its start fails; the
// line test does not touch it.
std::atomic<int> s_nConnect{0};
std::atomic<int> s_nBulkComNo{-1};      // a raw-data frame under test (its threads live in the pool)
std::atomic<int> s_nConnProtocol{0};    // touch protocol of the frame under test (light increments)
std::mutex s_mtxPath;
// Written when a start finds its frame and emptied when a test thread ends. The threads take the
// path from here, not from an argument.
std::string s_szPath;                      // the frame under test
std::vector<std::string> s_vLastPaths;     // the paths the last start found
std::atomic<uint32_t> s_nTestThreadId{0};
std::atomic<uint32_t> s_nLineThreadId{0};

// Guards the four sink fields below, which are read together as one set.
std::mutex s_mtxSink;
IRMULTLINEFN s_pfnLine = nullptr;
void* s_pLineCtx = nullptr;
// QPointer turns null when the receiver is destroyed, so a closed window simply stops getting
// reports.
QPointer<QObject> s_pLineReceiver;
std::string s_szLineSlot;

void SetPath(const std::string& p) {
    std::lock_guard<std::mutex> g(s_mtxPath);
    s_szPath = p;
}

void HexLog(const char* fn, const char* fmt, const uint8_t* p, int n) {
    // Returns before the hex text is built, which spares that work on each report at low log
    // levels. The format must hold exactly one %s.
    if (g_nDebugLevel < 6) return;
    char hex[HID_REPORT_MAX * 3 + 4];
    HID_HexText(p, n, hex, sizeof(hex));
    DebugLog(LOG_COM, fn, 6, fmt, hex);
}

// Finds the frame: 0 and its path, 1 none or not a multi-IR frame.
int FindFrame(const char* fn, std::string* pPath) {
    const std::vector<std::string> v = HID_FindAllDevice();
    {
        std::lock_guard<std::mutex> g(s_mtxPath);
        // Stored before the checks below, so the list of paths is there even when the start is
        // refused.
        s_vLastPaths = v;
    }
    if (v.empty()) {
        DebugLog(LOG_COM, fn, 3, "find no hid dev");
        return 1;
    }
    // Several devices are logged, but the first one is used. A multi-IR frame further down the
    // list is not looked for.
    if (v.size() > 1) DebugLog(LOG_COM, fn, 3, "too much(%d) hid device", static_cast<int>(v.size()));
    if (!IRMULTTest_IsMultiIRPath(v[0])) {
        DebugLog(LOG_COM, fn, 3, "no ir-mult device found");
        return 1;
    }
    *pPath = v[0];
    SetPath(v[0]);
    return 0;
}

int U16(const uint8_t* p) { return p[0] | (p[1] << 8); }

// Hands one line-test report to the callback and to the Qt receiver, whichever are set. Both may
// be set at once.
void DeliverLine(const uint8_t* p, int n) {
    std::vector<uint8_t> copy(p, p + n);
    IRMULTLINEFN fn;
    void* ctx;
    QPointer<QObject> rcv;
    std::string slot;
    {
        // The sinks are copied out and called without the lock, so a callback may install another
        // sink without deadlock. A call already under way still uses the old context, which must
        // therefore outlive its removal by that long.
        std::lock_guard<std::mutex> g(s_mtxSink);
        fn = s_pfnLine;
        ctx = s_pLineCtx;
        rcv = s_pLineReceiver;
        slot = s_szLineSlot;
    }
    if (fn) fn(ctx, copy);
    if (rcv && !slot.empty())
        QMetaObject::invokeMethod(rcv.data(), slot.c_str(), Qt::QueuedConnection,
                                  Q_ARG(QByteArray, QByteArray(reinterpret_cast<const char*>(copy.data()),
                                                               static_cast<int>(copy.size()))));
}
}  // namespace

bool IRMULTTest_IsMultiIRPath(const std::string& p) {
    // The search is case-sensitive and expects lower case, and it wants interface mi_01: another
    // interface of the same device does not match.
    return p.find("#vid_4623&pid_011a&mi_01") != std::string::npos ||
           p.find("#vid_2757&pid_0100&mi_01") != std::string::npos;
}

std::string IRMULTTest_DevicePath() {
    std::lock_guard<std::mutex> g(s_mtxPath);
    return s_szPath;
}

void IRMULTTest_SetDevicePath(const std::string& szPath) { SetPath(szPath); }

std::vector<std::string> IRMULTTest_LastPaths() {
    std::lock_guard<std::mutex> g(s_mtxPath);
    return s_vLastPaths;
}

// Puts flags, path and sinks back to idle; the list of last paths stays. It does not end a running
// thread, since the threads stop on flag value 1 and this writes -1.
void IRMULTTest_Reset() {
    s_nConnect = 0;
    s_nBulkComNo = -1;
    SetPath("");
    g_anDevCtrl[DEVCTRL_IRTEST_STOP] = -1;
    g_anDevCtrl[DEVCTRL_IRTEST_REDRAW] = -1;
    g_anDevCtrl[DEVCTRL_IRLINE_STOP] = -1;
    IRMULTTest_SetLineReportSink(nullptr, nullptr);
    IRMULTTest_PostLineReportsTo(nullptr, nullptr);
}

// Taken by the next report that IRMULTTest_HandleReport sees, which then starts the averages anew.
void IRMULTTest_SetRedrawFlag() { g_anDevCtrl[DEVCTRL_IRTEST_REDRAW] = 1; }
void IRMULTTest_GetConnectStatus(int* pStatus) {
    // a raw-data frame's test ends with its control thread, which leaves the pool
    const int bulk = s_nBulkComNo.load();
    // Nothing else here clears the state of a finished raw-data test: it happens when the status
    // is asked for, even with a null pointer.
    if (bulk >= 0 && g_cPool.GetSeqByComNo(bulk) < 0) {
        s_nBulkComNo = -1;
        s_nConnect = 0;
    }
    if (pStatus) *pStatus = s_nConnect.load();
}

int IRMULTDeviceTest_Stop() {
    // The thread is asked to stop, not joined. It sees the flag at the start of its next round,
    // and the pause gives it time to do so.
    g_anDevCtrl[DEVCTRL_IRTEST_STOP] = 1;
    Pub_Sleep(250);
    DebugLog(LOG_COM, "IRMULTDeviceTest_Stop", 6, "get command to stop");
    return 0;
}

int IRMULTDevLineTest_Stop() {
    // Returns at once; the thread checks the flag between reads and closes the device by itself.
    g_anDevCtrl[DEVCTRL_IRLINE_STOP] = 1;
    DebugLog(LOG_COM, "IRMULTDevLineTest_Stop", 6, "called to stop...");
    return 0;
}

void IRMULTTest_SnapshotValues(IRMULTTESTVALUES* pOut) {
    if (!pOut) return;
    // Both tables are copied under the lock that IRMULTTest_HandleReport holds while writing, so
    // the copies show the same moment and no half-stored report.
    std::lock_guard<std::mutex> g(g_mtxMultiIRValue);
    pOut->basic.assign(g_mapMultiIRBasicValue, g_mapMultiIRBasicValue + MULTIIR_TABLE_RCV);
    pOut->cur.assign(g_mapMultiIRCurValue, g_mapMultiIRCurValue + MULTIIR_TABLE_RCV);
}

void IRMULTTest_SetLineReportSink(IRMULTLINEFN fn, void* pCtx) {
    std::lock_guard<std::mutex> g(s_mtxSink);
    s_pfnLine = fn;
    s_pLineCtx = pCtx;
}

void IRMULTTest_PostLineReportsTo(QObject* pReceiver, const char* szSlot) {
    std::lock_guard<std::mutex> g(s_mtxSink);
    s_pLineReceiver = pReceiver;
    // A missing receiver or a missing slot name leaves the name empty, which turns the delivery
    // off.
    s_szLineSlot = (pReceiver && szSlot) ? szSlot : "";
}

// ---------------------------------------------------------------- test reports

int IRMULTTest_ReportKind(const uint8_t* r, int n) {
    // Classifies by the header bytes without touching the tables. The checks on n come before the
    // bytes they cover are read.
    if (!r || n < 4 || r[0] != 0x05 || r[2] != 0x01) return IRTEST_REP_INVALID;
    if (r[3] == 0x01) {
        if (n < 9) return IRTEST_REP_DROPPED;
        const int f = U16(r + 5), l = U16(r + 7);
        // Byte 4 later indexes the receiver tables, so a number beyond them is dropped here. A
        // last sender below the first is dropped too, which keeps the count of values positive.
        return (l < f || r[4] >= MULTIIR_TABLE_RCV) ? IRTEST_REP_DROPPED : IRTEST_REP_BLOCK;
    }
    // Start and end need 04 in byte 1, while a value block is taken with any byte 1. A report 05
    // 04 01 03 04 counts as a start, because that test comes first.
    if (r[1] == 0x04 && r[3] == 0x03) return IRTEST_REP_START;
    if (r[1] == 0x04 && n >= 5 && r[4] == 0x04) return IRTEST_REP_END;
    return IRTEST_REP_INVALID;
}

int IRMULTTest_HandleReport(const uint8_t* r, int n, IRMULTTESTAVG& avg) {
    // Handled before the report is classified, so a report of any kind uses up the redraw request.
    // With the count back at 0, new values overwrite the old averages.
    if (g_anDevCtrl[DEVCTRL_IRTEST_REDRAW].load() == 1) {
        avg.count = 0;
        avg.lastRcv = -1;
        g_anDevCtrl[DEVCTRL_IRTEST_REDRAW] = -1;
    }
    const int kind = IRMULTTest_ReportKind(r, n);
    if (kind != IRTEST_REP_BLOCK) return kind;
    const int rcv = r[4], f = U16(r + 5), l = U16(r + 7);
    int count = l - f + 1;
    // The header takes 9 bytes and a value 2, so a 64-byte report holds (64 - 9) / 2 = 27 values.
    // A block that announces senders 0 to 99 is thus cut from 100 to 27, or lower by the fixed
    // limit below.
    const int fit = (n - 9) / 2;
    if (count > fit) count = fit;
    if (count > IRTEST_MAX_VALUES) count = IRTEST_MAX_VALUES;
    // Counts changes of receiver, not reports: receivers 0, 0, 1, 2 in a row leave the count at 2.
    // Several reports of one receiver therefore belong to the same step.
    if (avg.lastRcv >= 0 && rcv != avg.lastRcv) ++avg.count;
    avg.lastRcv = rcv;
    std::lock_guard<std::mutex> g(g_mtxMultiIRValue);
    std::map<int, int>& cur = g_mapMultiIRCurValue[rcv];
    std::map<int, int>& basic = g_mapMultiIRBasicValue[rcv];
    for (int k = 0; k < count; ++k) {
        const int snd = f + k, v = U16(r + 9 + 2 * k);
        cur[snd] = v;
        // After enough receiver changes the basic values freeze and just the current values keep
        // moving, until a redraw resets the count.
        if (avg.count < IRTEST_AVERAGE_BLOCKS) {
            // a sender seen for the first time starts from its own value
            const auto it = basic.find(snd);
            // While the count is 0 the value is simply stored. Later it is averaged with the
            // stored one, so the newest reading has half the weight: 100 followed by 140 gives
            // 120, and then 60 gives 90. The integer division drops halves.
            basic[snd] = (avg.count == 0 || it == basic.end()) ? v : (it->second + v) / 2;
        }
        DebugLog(LOG_COM, kThread, 7, "rcvid[%d], sndid[%d-%d], sndid-value[%d-%d]", rcv, f, l, snd, v);
    }
    return kind;
}

// ---------------------------------------------------------------- device test

int IRMULTDeviceTest_Start(int nInterval, IRMULTTESTINFO* pInfo) {
    // Reads the frame's identity in driver mode, puts it back to no-driver mode and closes it, and
    // then starts the threads that open it again. Returns 0 when started, -1 when the subtype
    // could not be read or is empty, and 1 for the other failures.
    const char* fn = kStart;
    if (nInterval < 1 || !pInfo) {
        DebugLog(LOG_COM, fn, 3, "input invalid parameter");
        return 1;
    }
    std::string path;
    if (FindFrame(fn, &path) != 0) return 1;
    CONNECTINFO ci;
    memset(&ci, 0, sizeof(ci));
    if (HID_GetBasicConnInfo(path.c_str(), &ci) != 0) {
        DebugLog(LOG_COM, fn, 3, "get device basic info failed");
        return 1;
    }
    pInfo->boardType = ci.boardType;
    // The test thread takes the protocol from here when it serves light increment requests.
    s_nConnProtocol = ci.connProtocol;
    HIDDevice dev;
    // The positive result of the open is kept, as the flash calls below take it as a parameter.
    const int len = dev.OpenHID(path.c_str(), HIDKIND_BOARD);
    if (len <= 0) {
        DebugLog(LOG_COM, fn, 3, "open (%s) failed", path.c_str());
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "open (%s) OK", path.c_str());
    if (HID_WB_SetWorkMode(&dev, path.c_str(), HID_WMODE_DRIVER) != 0) {
        dev.CloseHID();
        DebugLog(LOG_COM, fn, 3, "set work mode T0=%d failed.", HID_WMODE_DRIVER);
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "set ir-mult driver work mode OK");
    int flash = HID_GetFlashState(&dev, ci.boardType, len);
    // Without state 5 the serial number and subtype are not read, but the test still starts. The
    // caller's fields for them then stay as they were.
    if (flash != 5) {
        DebugLog(LOG_COM, fn, 3, "get flash state flag failed.");
        flash = 4;
    }
    if (ci.boardType == BOARDTYPE_IRMULT_BULK) {
        char name[16] = {0};
        // Raw-data boards alone are asked for their firmware name, and for them a failure ends the
        // start.
        if (HID_GetFlashFirmwareNameInfo(&dev, name) != 0) {
            dev.CloseHID();
            DebugLog(LOG_COM, fn, 3, "get firmware name failed");
            return 1;
        }
        snprintf(pInfo->szFwName, sizeof(pInfo->szFwName), "%.15s", name);
    }
    if (flash == 5) {
        uint8_t d[HID_FLASH_READ_LEN] = {0};
        if (HID_FlashRead(&dev, HIDFLASH_SN, d, len) != 0) {
            DebugLog(LOG_COM, fn, 3, "read sn failed.");
            // the answer may still come: look for 02 F3 22 among the next reports
            bool found = false;
            for (int i = 0; i < IRTEST_SN_RETRIES && !found; ++i) {
                uint8_t a[HID_REPORT_MAX] = {0};
                const int n = dev.ReadHID(a, HID_REPORT_MAX);
                // Only a report with the right header and field number is taken; others that
                // arrive meanwhile are discarded.
                if (n >= 5 && a[0] == 0x02 && a[1] == 0xF3 && a[2] == HIDFLASH_SN) {
                    memset(d, 0, sizeof(d));
                    // The data begins at byte 5, so a 64-byte report carries 59 bytes, which are
                    // cut to the size of the buffer if that is smaller.
                    memcpy(d, a + 5, static_cast<size_t>(n - 5 > HID_FLASH_READ_LEN ? HID_FLASH_READ_LEN : n - 5));
                    found = true;
                    break;
                }
                DebugLog(LOG_COM, fn, 7, "read failed again.");
                Pub_Sleep(1);
            }
            if (!found) {
                dev.CloseHID();
                DebugLog(LOG_COM, fn, 3, "read sn failed too many times[%d]", IRTEST_SN_RETRIES);
                return 1;
            }
        }
        // The serial number ends at the first FF or after 30 bytes: with FF at index 12, twelve
        // characters are copied. szSerial needs room for 30 characters and a closing zero.
        int n = 30;
        for (int i = 0; i < 30; ++i)
            if (d[i] == 0xFF) {
                n = i;
                break;
            }
        memset(pInfo->szSerial, 0, sizeof(pInfo->szSerial));
        memcpy(pInfo->szSerial, d, static_cast<size_t>(n));
        DebugLog(LOG_COM, fn, 6, "read sn(%s) OK.", pInfo->szSerial);
        // The field is input as well as output. It is terminated first so that strlen stays inside
        // it, and a caller's text of three or more characters is kept and spares the flash read.
        pInfo->szSubType[sizeof(pInfo->szSubType) - 1] = 0;
        if (strlen(pInfo->szSubType) < 3) {
            uint8_t s[HID_FLASH_READ_LEN] = {0};
            if (HID_FlashRead(&dev, HIDFLASH_SUBTYPE, s, len) != 0) {
                DebugLog(LOG_COM, fn, 3, "read subtype failed, try to read one more time");
                Pub_Sleep(50);
                uint8_t a[HID_REPORT_MAX] = {0};
                // Unlike the serial number, the subtype gets a single further read for a late
                // answer. A negative result is passed to the log as length 0.
                const int m = dev.ReadHIDWait(a, HID_REPORT_MAX);
                HexLog(fn, "read [64](%s)", a, m > 0 ? m : 0);
                if (m < 5 || a[0] != 0x02 || a[1] != 0xF3 || a[2] != HIDFLASH_SUBTYPE) {
                    dev.CloseHID();
                    DebugLog(LOG_COM, fn, 3, "read subtype failed again");
                    return -1;
                }
                memcpy(s, a + 5, static_cast<size_t>(m - 5 > HID_FLASH_READ_LEN ? HID_FLASH_READ_LEN : m - 5));
            }
            // Two leading FF bytes are treated as no subtype, and the start is refused.
            if (s[0] == 0xFF && s[1] == 0xFF) {
                dev.CloseHID();
                DebugLog(LOG_COM, fn, 3, "subtype error data");
                return -1;
            }
            memset(pInfo->szSubType, 0, sizeof(pInfo->szSubType));
            // Eight bytes of text are followed by a 32-bit number, low byte first: 01 02 00 00
            // gives 0x0201, which is 513.
            memcpy(pInfo->szSubType, s, 8);
            pInfo->nSubTypeValue = static_cast<int>(static_cast<uint32_t>(s[8]) | (static_cast<uint32_t>(s[9]) << 8) |
                                                    (static_cast<uint32_t>(s[10]) << 16) |
                                                    (static_cast<uint32_t>(s[11]) << 24));
            DebugLog(LOG_COM, fn, 6, "read subtype(%s) OK.", pInfo->szSubType);
        }
    }
    if (HID_WB_SetWorkMode(&dev, path.c_str(), HID_WMODE_NODRIVER) != 0) {
        dev.CloseHID();
        DebugLog(LOG_COM, fn, 3, "set work mode T0=%d failed.", HID_WMODE_NODRIVER);
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "set ir-mult no-driver work mode OK");
    // This handle has to be closed before the test threads open the frame for themselves.
    dev.CloseHID();
    // Both values are set before a thread exists. The test thread reads the stop flag in its first
    // round and clears the connect state at its end; setting them after the creation could undo
    // that.
    g_anDevCtrl[DEVCTRL_IRTEST_STOP] = 0;
    s_nConnect = 1;
    DebugLog(LOG_COM, fn, 6, "start test");
    // The raw-data path does not use nInterval; the interval goes to the thread of the other
    // boards.
    if (ci.boardType == BOARDTYPE_IRMULT_BULK) {
        // the raw-data threads feed the tables; without them the test would never deliver data
        HOTKEYINFO h;
        FREQINFO f;
        memset(&h, 0, sizeof(h));
        memset(&f, 0, sizeof(f));
        if (Pub_BoardConnected(ci, h, f) != 0) {
            DebugLog(LOG_COM, fn, 3, "register of the frame refused");
            // A refused frame is not in the pool, so there is nothing to disconnect. From here on,
            // a failure also has to take the frame out again.
            g_anDevCtrl[DEVCTRL_IRTEST_STOP] = -1;
            s_nConnect = 0;
            return 1;
        }
        const int seq = g_cPool.GetSeqByComNo(ci.comNo);
        if (seq < 0 || seq >= MAX_BOARD_NUM) {
            DebugLog(LOG_COM, fn, 3, "getseq from pool is [%d]", seq);
            Pub_BoardDisconnected(ci.comNo);
            g_anDevCtrl[DEVCTRL_IRTEST_STOP] = -1;
            s_nConnect = 0;
            return 1;
        }
        CONNECTINFO* pc = &g_cPool.ConInfo[seq];
        // The pool's record is checked, not the local one, because that record is what the control
        // thread will work on.
        if (pc->comNo <= 600 || pc->bulkFlag != 0xAA) {
            DebugLog(LOG_COM, fn, 3, pc->comNo <= 600 ? "connect info is invalid" : "no raw data transport (%02X)",
                     pc->bulkFlag);
            Pub_BoardDisconnected(ci.comNo);
            g_anDevCtrl[DEVCTRL_IRTEST_STOP] = -1;
            s_nConnect = 0;
            return 1;
        }
        // The thread gets the pool's record, as the local ci is gone when this function returns.
        if (VOS_CreateThread(&g_anBoardThreadId[seq], IRMULTCtrlHID_ThreadFn, pc) != 0) {
            DebugLog(LOG_COM, fn, 3, "ir-mult device test thread create failed.");
            Pub_BoardDisconnected(ci.comNo);
            g_anDevCtrl[DEVCTRL_IRTEST_STOP] = -1;
            s_nConnect = 0;
            return 1;
        }
        // Lets IRMULTTest_GetConnectStatus notice the end of the test by the frame leaving the
        // pool.
        s_nBulkComNo = ci.comNo;
    } else if (VOS_CreateThread(&s_nTestThreadId, IRMULTDeviceTst_ThreadFn,
                                reinterpret_cast<void*>(static_cast<intptr_t>(nInterval))) != 0) {
        DebugLog(LOG_COM, fn, 3, "ir-mult device test thread create failed.");
        g_anDevCtrl[DEVCTRL_IRTEST_STOP] = -1;
        s_nConnect = 0;
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "ir-mult device test thread create OK.");
    Pub_Sleep(250);
    DebugLog(LOG_COM, fn, 6, "start success");
    return 0;
}

int IRMULTTest_ThreadBegin(IRMULTTESTTHREAD& t, int nInterval) {
    const char* fn = kThread;
    // On failure the device is left closed, but the caller still has to run IRMULTTest_ThreadEnd
    // to reset the connect state and the path.
    if (nInterval <= 0) {
        DebugLog(LOG_COM, fn, 3, "input invalid interval(%d)", nInterval);
        return 1;
    }
    t.interval = nInterval;
    t.connProtocol = s_nConnProtocol.load();
    DebugLog(LOG_COM, fn, 6, "thread begin");
    const std::string path = IRMULTTest_DevicePath();
    if (t.dev.OpenHID(path.c_str(), HIDKIND_BOARD) <= 0) {
        DebugLog(LOG_COM, fn, 3, "open (%s) failed", path.c_str());
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "open (%s) OK", path.c_str());
    if (HID_WB_SetWorkMode(&t.dev, path.c_str(), HID_WMODE_BULK) != 0) {
        DebugLog(LOG_COM, fn, 3, "set work mode T0=%d failed.", HID_WMODE_BULK);
        t.dev.CloseHID();
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "set ir-mult test work mode OK");
    // The interval goes out low byte first: 300 becomes 2C 01. Bits above the low 16 are dropped.
    uint8_t cmd[HID_REPORT_MAX] = {0x05, 0x04, 0x01, static_cast<uint8_t>(nInterval & 0xFF),
                                   static_cast<uint8_t>((nInterval >> 8) & 0xFF)};
    if (t.dev.WriteHID(cmd, HID_REPORT_MAX) <= 0) {
        DebugLog(LOG_COM, fn, 3, "set time interval [%02x][%02x] failed", cmd[3], cmd[4]);
        t.dev.CloseHID();
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "set time interval [%02x][%02x] OK", cmd[3], cmd[4]);
    t.lastMs = Pub_GetTickMs();
    return 0;
}

int IRMULTTest_ThreadRound(IRMULTTESTTHREAD& t) {
    const char* fn = kThread;
    // Returns 0 to go on and 1 to end, either on a stop request or after a long silence.
    if (g_anDevCtrl[DEVCTRL_IRTEST_STOP].load() == 1) {
        DebugLog(LOG_COM, fn, 6, "stopped");
        return 1;
    }
    // Light increments set during a test are served here, since this thread holds the open device.
    IRMULTHID_ServeIncrRequest(&t.dev, t.connProtocol);
    uint8_t r[HID_REPORT_MAX] = {0};
    const int n = t.dev.ReadHIDWait(r, HID_REPORT_MAX);
    if (n > 0) {
        // Any report restarts the silence clock, even one that turns out to be invalid.
        t.lastMs = Pub_GetTickMs();
        HexLog(fn, "get (%s)", r, n);
        const int kind = IRMULTTest_HandleReport(r, n, t.avg);
        if (kind == IRTEST_REP_START) {
            DebugLog(LOG_COM, fn, 6, "get test data start...");
        } else if (kind == IRTEST_REP_END) {
            DebugLog(LOG_COM, fn, 6, "get test data end...");
            // The pause follows the end of a data run, so the thread does not delay reports in the
            // middle of one.
            Pub_Sleep(t.interval);
        } else if (kind == IRTEST_REP_INVALID) {
            DebugLog(LOG_COM, fn, 7, "invalid data");
        }
        return 0;
    }
    // Reached after a read without data, so the limit measures the time since the last report or
    // since the start.
    if (Pub_TickDiff(Pub_GetTickMs(), t.lastMs) >= IRTEST_SILENCE_MS) {
        DebugLog(LOG_COM, fn, 3, "connected? long time no data!");
        return 1;
    }
    return 0;
}

void IRMULTTest_ThreadEnd(IRMULTTESTTHREAD& t) {
    const char* fn = kThread;
    // Cleared before the pause and the work mode change, so a caller asking for the status sees
    // the end without waiting for them.
    s_nConnect = 0;
    Pub_Sleep(125);
    // The begin step may have failed with the device closed; then there is no mode to restore.
    if (t.dev.IsOpen()) {
        if (HID_WB_SetWorkMode(&t.dev, t.dev.Path(), HID_WMODE_NODRIVER) != 0)
            DebugLog(LOG_COM, fn, 3, "set work mode to no-driver(T0=%d) failed", HID_WMODE_NODRIVER);
        t.dev.CloseHID();
    }
    SetPath("");
    DebugLog(LOG_COM, fn, 6, "thread end");
}

unsigned IRMULTDeviceTst_ThreadFn(void* pArg) {
    // The interval travels inside the pointer value itself, so there is no memory to free and
    // nothing that must outlive the start call.
    const int interval = static_cast<int>(reinterpret_cast<intptr_t>(pArg));
    IRMULTTESTTHREAD t;
    if (IRMULTTest_ThreadBegin(t, interval) == 0) {
        while (IRMULTTest_ThreadRound(t) == 0) {
        }
    }
    // Runs after a failed begin too, because the start has already set the connect state to 1.
    IRMULTTest_ThreadEnd(t);
    VOS_ReleaseThread(&s_nTestThreadId);
    return 0;
}

// ---------------------------------------------------------------- line test

int IRMULTDevLineTest_Start() {
    const char* fn = kLineStart;
    std::string path;
    if (FindFrame(fn, &path) != 0) return 1;
    {
        // The device is opened just to prove that it can be, and closed again before the thread
        // opens it.
        HIDDevice dev;
        if (dev.OpenHID(path.c_str(), HIDKIND_BOARD) <= 0) {
            DebugLog(LOG_COM, fn, 3, "open (%s) failed", path.c_str());
            return 1;
        }
        DebugLog(LOG_COM, fn, 6, "open (%s) OK", path.c_str());
        dev.CloseHID();
    }
    Pub_Sleep(800);
    // Must come before the thread is created: a 1 left by an earlier stop would end the new
    // thread's loop at once.
    g_anDevCtrl[DEVCTRL_IRLINE_STOP] = 0;
    DebugLog(LOG_COM, fn, 6, "line test begin to start");
    if (VOS_CreateThread(&s_nLineThreadId, IRMULTDevLineTst_ThreadFn, nullptr) != 0) {
        DebugLog(LOG_COM, fn, 3, "ir-mult device line test thread create failed.");
        g_anDevCtrl[DEVCTRL_IRLINE_STOP] = -1;
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "ir-mult device line test thread create OK.");
    Pub_Sleep(250);
    DebugLog(LOG_COM, fn, 6, "start success");
    return 0;
}

unsigned IRMULTDevLineTst_ThreadFn(void*) {
    const char* fn = kLineThread;
    DebugLog(LOG_COM, fn, 6, "thread begin");
    const std::string path = IRMULTTest_DevicePath();
    HIDDevice dev;
    if (dev.OpenHID(path.c_str(), HIDKIND_BOARD) <= 0) {
        DebugLog(LOG_COM, fn, 3, "open (%s) failed", path.c_str());
        // This exit has to clear the path and release the thread id itself, as it skips the end of
        // the function.
        SetPath("");
        VOS_ReleaseThread(&s_nLineThreadId);
        return 0;
    }
    Pub_Sleep(250);
    // A failed mode change is logged and the loop runs anyway, passing on whatever the frame
    // sends.
    if (HID_WB_SetWorkMode(&dev, path.c_str(), IRTEST_WMODE_LINE) != 0)
        DebugLog(LOG_COM, fn, 3, "set work mode T0=%d failed.", IRTEST_WMODE_LINE);
    else
        DebugLog(LOG_COM, fn, 6, "set ir-mult line test work mode OK");
    // There is no silence limit here as in the device test: a frame that sends nothing keeps the
    // loop running until the stop flag is 1.
    while (g_anDevCtrl[DEVCTRL_IRLINE_STOP].load() != 1) {
        uint8_t r[HID_REPORT_MAX] = {0};
        const int n = dev.ReadHIDWait(r, HID_REPORT_MAX);
        if (n > 0) {
            HexLog(fn, "get (%s)", r, n);
            // Reports go out raw and unchecked; telling their kinds apart is left to the receiver.
            DeliverLine(r, n);
        } else {
            // Keeps the loop from spinning when a read fails immediately.
            Pub_Sleep(1);
        }
    }
    DebugLog(LOG_COM, fn, 6, "stopped");
    Pub_Sleep(250);
    // Restores normal work before closing. The thread id is released last, after the device and
    // the path are given up.
    if (HID_WB_SetWorkMode(&dev, path.c_str(), HID_WMODE_NODRIVER) != 0)
        DebugLog(LOG_COM, fn, 3, "set work mode to no-driver(T0=%d) failed", HID_WMODE_NODRIVER);
    dev.CloseHID();
    SetPath("");
    DebugLog(LOG_COM, fn, 6, "thread end");
    VOS_ReleaseThread(&s_nLineThreadId);
    return 0;
}
