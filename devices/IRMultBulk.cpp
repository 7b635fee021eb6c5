/*
 * Runs a raw-data IR frame with three cooperating threads per board. The control thread sets up
 * the slot's engine from a named design or the board's flash, puts the board into bulk mode over
 * HID, starts the other two and then serves requests and data-kind switches until silence or a
 * stop. The receive thread moves bulk reads into g_cBulkBuffer, and the processing thread feeds
 * them to the engine. They share the slot's g_stIrBulk entry and nStatus, so stop is cleared and
 * nStatus raised before the threads start, and both are joined before the board is unregistered.
 */
#include "devices/IRMultBulk.h"

#include "store/Log.h"
#include "platform/VirtualClock.h"
#include "store/ServerConfig.h"
#include "devices/flash/FlashWriteBacks.h"
#include "devices/flash/IRTubeConfig.h"
#include "devices/DeviceRequests.h"
#include "devices/HidCommands.h"
#include "devices/HidQuietTail.h"
#include "devices/HidScan.h"
#include "devices/IRMultHid.h"
#include "devices/NewTouchHid.h"
#include "irengine/IrEngine.h"
#include "irengine/PcbDesign.h"
#include "pipeline/BoardWake.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubUtil.h"
#include "platform/Priority.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

// Read anew at each switch to difference data, where only the low 8 bits are sent: 30 goes out as
// 30, 300 as 44.
std::atomic<int> g_nIrBulkDiffThreshold{30};
IRBULKSTATE g_stIrBulk[MAX_BOARD_NUM];

namespace {
const char* kCtrlHid = "IRMULTCtrlHID_ThreadFn";
const char* kCtrlStd = "IRMCtrlBulk_ThreadFn";
const char* kRcv = "IRMULTLIBUSBRcv_ThreadFn";
const char* kProc = "IRMULTLIBUSBProc_ThreadFn";

// The design source until the PCB design geometry is there.
// The design source: the named PCB design's tube geometry into the slot's engine.
int DesignFromPcbDesign(int seq, const char* szDesign, int* pWorkMode) {
    return IRTube_LayoutFromDesign(szDesign, seq, pWorkMode) == 0 ? 0 : -1;
}
// The flash source: the frame's tube blocks 0x60..0x62 into the slot's engine.
int FlashFromBoard(int, HIDDevice* pDev, int comNo, int* pWorkMode) {
    return HID_GetFlashIRTubConfigInfo(pDev, comNo, pWorkMode);
}
// Loaded at the moment of use, so a source replaced through IRMBULK_SetTubeSources takes effect at
// the next set-up or flash try, not on a layout already made.
std::atomic<IRBULKDESIGNFN> g_pfnDesign{DesignFromPcbDesign};
std::atomic<IRBULKFLASHFN> g_pfnFlash{FlashFromBoard};

// Vendor and product must match as a pair; the vendor of one pair with the product of the other is
// not accepted.
bool BulkIds(uint16_t vid, uint16_t pid) {
    return (vid == IRBULK_VID_A && pid == IRBULK_PID_A) || (vid == IRBULK_VID_B && pid == IRBULK_PID_B);
}

int SeqOk(int seq) { return seq >= 0 && seq < MAX_BOARD_NUM; }

// The acquire load pairs with the release stores of THREAD_ENDED, so a thread that sees the end
// also sees what was written before it.
int Status(const CONNECTINFO* c) { return __atomic_load_n(&c->nStatus, __ATOMIC_ACQUIRE); }

// Restarts the silence count of a slot. Both the control and the receive thread call it, so either
// HID reports or bulk data keep the board alive.
void Touch(int seq) {
    if (SeqOk(seq)) g_stIrBulk[seq].lastMs.store(Pub_GetTickMs());
}
}  // namespace

// ---------------------------------------------------------------- the bulk interface

int LIBUSBDevice::Open(const char* szPort) {
    const char* fn = "LIBUSBDevice::Open";
    // An open handle is given up first, so a failed Open leaves the object closed rather than on
    // the former device.
    Close();
    std::vector<PLATUSBDEVICE> v;
    IPlatUsb& usb = Plat_Usb();
    const PLATUSBDEVICE* pFound = nullptr;
    if (usb.Enumerate(v) == 0) {
        for (const PLATUSBDEVICE& d : v) {
            if (!BulkIds(d.vid, d.pid)) continue;
            // An empty port counts as no port and takes the first matching frame. This is what a
            // HID path without '#' leads to, since IRMBULK_PortOfPath then returns an empty
            // string.
            if (szPort && *szPort && d.port != szPort) continue;
            pFound = &d;
            break;
        }
    }
    // A failed enumeration ends here as well, so -6 covers both that and a list without a matching
    // frame.
    if (!pFound) {
        DebugLog(LOG_COM, fn, 3, "get usb busses failed");
        return -6;
    }
    PLATUSBDEVICE d = *pFound;
    // the frame's bulk interface is interface 2 with endpoint 0x83
    if (d.bulkIface < 0) d.bulkIface = IRBULK_IFACE;
    // Bit 7 of an endpoint address marks the IN direction: a reported 0x81 is kept, while 0 or
    // 0x03 is replaced by 0x83.
    if (!(d.epBulkIn & 0x80)) d.epBulkIn = IRBULK_EP_IN;
    int step = USB_STEP_OPEN, err = 0;
    std::unique_ptr<IPlatUsbHandle> h = usb.OpenBulk(d, &step, &err);
    if (!h) {
        // With err still 0 strerror would give the text for success, so ENODEV stands in for it.
        const char* text = strerror(err ? err : ENODEV);
        if (step == USB_STEP_CONFIG) {
            DebugLog(LOG_COM, fn, 3, "set usb config failed(%s)", text);
            return -4;
        }
        if (step == USB_STEP_CLAIM) {
            DebugLog(LOG_COM, fn, 3, "claim usb interface failed(%s)", text);
            return -5;
        }
        DebugLog(LOG_COM, fn, 3, "open usb failed(%s)", text);
        return -3;
    }
    m_pHandle = std::move(h);
    m_nInterface = d.bulkIface;
    DebugLog(LOG_COM, fn, 6, "open usb success");
    return 1;
}

int LIBUSBDevice::BulkRead(uint8_t* pBuf, int nLen) {
    if (!m_pHandle || !pBuf || nLen <= 0) return -1;
    return m_pHandle->BulkRead(pBuf, nLen, IRBULK_READ_WAIT_MS);
}

int LIBUSBDevice::Close() {
    // the handle releases the interface and closes the device
    m_pHandle.reset();
    m_nInterface = -1;
    return 0;
}

// For "hid#vid_x#1-2" the result is "1-2". A null path, a path without '#' and one that ends in
// '#' all give an empty string.
std::string IRMBULK_PortOfPath(const char* szHidPath) {
    if (!szHidPath) return std::string();
    const char* p = strrchr(szHidPath, '#');
    return p ? std::string(p + 1) : std::string();
}

// The negative codes of Open all become -1 here; the reason is found only in the log. The
// interface is released again before returning, so that a later Open can claim it.
int LIBUSBDevice_Probe(const char* szHidPath) {
    LIBUSBDevice d;
    const std::string port = IRMBULK_PortOfPath(szHidPath);
    if (d.Open(port.c_str()) <= 0) return -1;
    d.Close();
    return 0;
}

// ---------------------------------------------------------------- commands

int IRMULTHID_SwitchAnswer(const uint8_t* a, int n, int nKind) {
    // Needs 8 bytes because the caller reads the size from bytes 6 and 7. Returning -1 rather than
    // 0 lets a waiting reader pass over unrelated reports, such as a 05 08 notice.
    if (!a || n < 8 || a[0] != 0x05 || a[1] != 0x06) return -1;
    // For kind 1, 05 06 01 00 01 00 is accepted (1), while 05 06 01 00 02 00 is a switch answer
    // for another kind and counts as refused (0).
    return a[2] == 1 && a[3] == 0 && a[4] == (nKind & 0xFF) && a[5] == 0 ? 1 : 0;
}

int IRMBULK_ReportKind(const uint8_t* r, int n) {
    static const uint8_t kNotice[6] = {0x05, 0x08, 0x01, 0x08, 0x08, 0x08};
    if (!r || n < 1) return IRBULK_REPORT_NONE;
    // All six bytes must match: 05 08 01 08 08 00, or a notice cut to five bytes, falls through to
    // IRBULK_REPORT_OTHER.
    if (n >= 6 && memcmp(r, kNotice, 6) == 0) return IRBULK_REPORT_NOTICE;
    if (n >= 2 && r[0] == 0x01 && (r[1] == 7 || r[1] == 4)) return IRBULK_REPORT_TOUCH;
    return IRBULK_REPORT_OTHER;
}

int IRMULTHID_BulkSwitchMode(HIDDevice* pDev, uint16_t nKind, uint16_t nParam) {
    const char* fn = "IRMULTHID_BulkSwitchMode";
    // Checked before anything is written, so a bad kind leaves the board in its present data mode.
    if (!pDev || nKind > IRBULK_KIND_DIFF) {
        DebugLog(LOG_COM, fn, 3, "invalid input parameter.");
        return 1;
    }
    uint8_t q[IRMULT_REPORT_LEN] = {0x05, 0x06, 0x01, 0x00};
    // Both 16-bit fields go out low byte first: kind 1 with parameter 30 gives 01 00 1E 00 in
    // bytes 4 to 7. The rest of the report stays zero from the initializer.
    q[4] = static_cast<uint8_t>(nKind & 0xFF);
    q[5] = static_cast<uint8_t>(nKind >> 8);
    q[6] = static_cast<uint8_t>(nParam & 0xFF);
    q[7] = static_cast<uint8_t>(nParam >> 8);
    if (pDev->WriteHID(q, IRMULT_REPORT_LEN) <= 0) {
        DebugLog(LOG_COM, fn, 3, "write failed");
        return 1;
    }
    // touch reports and frame notices that come before the answer stay for the read thread
    uint8_t a[HID_REPORT_MAX] = {0};
    // The filter takes refused answers too (0 as well as 1). A refusal therefore ends the wait at
    // once and is told apart below, instead of looking like a missing answer after the full wait.
    const int n = pDev->ReadHIDAnswer(
        a, IRMULT_REPORT_LEN, [nKind](const uint8_t* p, int m) { return IRMULTHID_SwitchAnswer(p, m, nKind) >= 0; },
        pDev->ReadWaitMs());
    if (n <= 0) {
        DebugLog(LOG_COM, fn, 3, "read failed");
        return 1;
    }
    if (IRMULTHID_SwitchAnswer(a, n, nKind) == 0) {
        DebugLog(LOG_COM, fn, 3, "response data is invalid");
        return 1;
    }
    // The size is also low byte first: 0x40 and 0x1F give 0x1F40, which is 8000. It is only
    // logged; the length of the bulk reads comes from the engine's layout.
    if (nKind == IRBULK_KIND_FULL) DebugLog(LOG_COM, fn, 6, "bulk transport size [%d]", a[6] | (a[7] << 8));
    return 0;
}

void IRMBULK_SetTubeSources(IRBULKDESIGNFN fnDesign, IRBULKFLASHFN fnFlash) {
    g_pfnDesign.store(fnDesign ? fnDesign : DesignFromPcbDesign);
    g_pfnFlash.store(fnFlash ? fnFlash : FlashFromBoard);
}

// ---------------------------------------------------------------- the control thread

namespace {
// The record is written first, and the two calls after it use just the copies of seq and comNo.
// Callers must not touch t.pInfo once this has returned.
void Unregister(IRBULKCTRL& t) {
    __atomic_store_n(&t.pInfo->nStatus, THREAD_ENDED, __ATOMIC_RELEASE);
    HID_ReleaseBoardThread(t.seq);
    Pub_BoardDisconnected(t.comNo);
}

// The side gains of the increment record.
void SetGains(IRBULKCTRL& t, const char* fn) {
    int32_t b[8];
    IRMULTHID_GetIncrBlock(b);
    // Of the eight values fetched, the first four are the gains.
    g_cBaseInfo[t.seq].SetGain(b[0], b[1], b[2], b[3]);
    DebugLog(LOG_COM, fn, 6, "set gain[%d %d %d %d]", b[0], b[1], b[2], b[3]);
}

// The design path: the named design's layout, FinishSet with its work mode.
// 0 set up; 1 the design is unknown or the engine refused the layout.
int DesignSetup(IRBULKCTRL& t, const char* szName, const char* fn) {
    int mode = 0;
    if (!szName || !*szName || g_pfnDesign.load()(t.seq, szName, &mode) != 0) {
        DebugLog(LOG_COM, fn, 3, "[%d]pcb design (%s) not found", t.comNo, szName ? szName : "");
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "sndernum[%d], rcvernum[%d], name(%s)", g_cBaseInfo[t.seq].m_nSndNum,
             g_cBaseInfo[t.seq].m_nRcvNum, szName);
    // Standard-module boards keep the gains they have after the reset and the layout call.
    if (!t.bStdMod) SetGains(t, fn);
    g_cBaseInfo[t.seq].SetWorkMode(mode);
    // FinishSet reports failure with 0, the reverse of the 0-for-success used by the functions
    // around it.
    const int rc = g_cBaseInfo[t.seq].FinishSet(t.seq, mode);
    DebugLog(LOG_COM, fn, 6, "finishset return[%d]", rc);
    t.bDesign = true;
    // Boards set up from a design may stay silent for 30000 ms before the control thread ends
    // them; the standard-module ones get 2000 ms.
    t.silenceMs = t.bStdMod ? IRBULK_SILENCE_MS : IRBULK_SILENCE_DESIGN_MS;
    // a refused layout would stream into nothing: the set-up failed
    if (rc == 0) return 1;
    // So would a layout the engine only draws lines for (the header keeps the
    // work mode, so the multi-IR test window can say why).
    const int engineMode = g_cBaseInfo[t.seq].m_stHeader.workMode;
    if (!IRWork_GivesPoints(engineMode)) {
        DebugLog(LOG_COM, fn, 3,
                 "[%d]pcb design (%s) sets the engine to work mode %d, which builds lines but no touch points "
                 "(only work mode %d gives points): refused",
                 t.comNo, szName, engineMode, IRWORK_FOURSIDED);
        return 1;
    }
    return 0;
}

// The flash path: up to 10 tries, 60 ms apart. 0 set up (*pMode the flash's work mode), 1 failed.
int FlashSetup(IRBULKCTRL& t, int* pMode, const char* fn) {
    for (int i = 0; i < IRBULK_SETUP_TRIES; ++i) {
        if (i) Pub_Sleep(60);
        int mode = 0;
        if (g_pfnFlash.load()(t.seq, &t.dev, t.comNo, &mode) != 0) continue;
        g_cBaseInfo[t.seq].SetWorkMode(mode);
        // FinishSet gets 1 here whatever mode the flash gave; the mode itself reaches the engine
        // through SetWorkMode just before. As on the design path, 0 means refused.
        if (g_cBaseInfo[t.seq].FinishSet(t.seq, 1) == 0) continue;
        *pMode = mode;
        SetGains(t, fn);
        t.silenceMs = IRBULK_SILENCE_MS;
        return 0;
    }
    DebugLog(LOG_COM, fn, 3, "[%d]fetch irtube config failed too much", t.comNo);
    return 1;
}

// A failed start: closed, unregistered.
int FailStart(IRBULKCTRL& t) {
    if (t.dev.IsOpen()) t.dev.CloseHID();
    Unregister(t);
    return 1;
}

// One 64-byte probing read of the bulk stream (logged only).
void ProbeRead(IRBULKCTRL& t, const char* fn) {
    LIBUSBDevice d;
    if (d.Open(IRMBULK_PortOfPath(t.pInfo->sDeviceName).c_str()) <= 0) return;
    DebugLog(LOG_COM, fn, 6, "open libusb OK");
    uint8_t buf[64] = {0};
    const int n = d.BulkRead(buf, sizeof(buf));
    if (n > 0) {
        char hex[64 * 3 + 4];
        HID_HexText(buf, n, hex, sizeof(hex));
        DebugLog(LOG_COM, fn, 6, "libusb read[%d](%s)", n, hex);
    } else {
        DebugLog(LOG_COM, fn, 3, "libusb read failed");
    }
    d.Close();
}
}  // namespace

int IRMBULK_CtrlBegin(IRBULKCTRL& t, CONNECTINFO* pInfo, bool bStdMod, bool bThreads) {
    const char* fn = bStdMod ? kCtrlStd : kCtrlHid;
    t.pInfo = pInfo;
    t.comNo = pInfo->comNo;
    t.subType = pInfo->subType;
    t.bStdMod = bStdMod;
    t.seq = g_cPool.GetSeqByComNo(t.comNo);
    DebugLog(LOG_COM, fn, 6, "Begin");
    if (!SeqOk(t.seq)) {
        DebugLog(LOG_COM, fn, 0, "GetSeq return [%d] error.", t.seq);
        Unregister(t);
        return 1;
    }
    IRBULKSTATE& st = g_stIrBulk[t.seq];
    // Stays 1 through the whole set-up and is cleared just before the switch to bulk mode, so a
    // failed start leaves the slot marked as stopped.
    st.stop = 1;
    st.pause = 0;
    // A pool slot is reused by later boards, so layout and queued frames of the former one are
    // dropped before the new set-up.
    g_cBaseInfo[t.seq].Reset();
    g_cBulkBuffer[t.seq].Reset();
    int flashMode = 0;
    if (bStdMod) {
        // the design named in the settings, else the one the firmware names
        char name[PCB_NAME_SIZE] = {0};
        // A configured name is cut to the buffer by snprintf. The firmware's name is copied from
        // offset 46 of SN until a zero, the end of SN or the last place in name; the zeroed array
        // supplies the terminator.
        if (g_stCfgLED.usepcbcfg)
            snprintf(name, sizeof(name), "%s", g_stCfgLED.pcbcfgname);
        else
            for (size_t i = 0; i + 1 < sizeof(name) && 46 + i < sizeof(pInfo->SN) && pInfo->SN[46 + i]; ++i)
                name[i] = pInfo->SN[46 + i];
        // Done before the HID is opened: an unknown design ends the start without touching the
        // board.
        if (DesignSetup(t, name, fn) != 0) return FailStart(t);
    }
    Pub_Sleep(250);
    if (t.dev.OpenHID(pInfo->sDeviceName, HIDKIND_BOARD) <= 0) {
        DebugLog(LOG_COM, fn, 3, "[%d]Open hid(%s) failed.", t.comNo, pInfo->sDeviceName);
        return FailStart(t);
    }
    if (bThreads) t.dev.CreateReadThread();
    DebugLog(LOG_COM, fn, 6, "[%d]Open hid (type:%04x)OK.", t.comNo, pInfo->subType);
    // Flash set-up reads through t.dev, so for these boards the tube set-up has to follow OpenHID.
    // A design enabled in the settings takes the place of the flash.
    if (!bStdMod) {
        if (g_stCfgLED.usepcbcfg) {
            if (DesignSetup(t, g_stCfgLED.pcbcfgname, fn) != 0) return FailStart(t);
        } else if (FlashSetup(t, &flashMode, fn) != 0) {
            return FailStart(t);
        }
        if (t.bDesign || flashMode < 2) ProbeRead(t, fn);
    }
    // Must be 0 before the receive thread runs, because its first round ends the thread when it
    // finds 1. It is put back to 1 if the mode switch fails.
    st.stop = 0;
    if (HID_WB_SetWorkMode(&t.dev, pInfo->sDeviceName, HID_WMODE_BULK) != 0) {
        DebugLog(LOG_COM, fn, 3, "[%d]set to bulk transport mode(T0=%d) failed", t.comNo, HID_WMODE_BULK);
        st.stop = 1;
        return FailStart(t);
    }
    // running, unless a stop was asked for while the thread started (then the loop ends at once)
    int expected = THREAD_ENDED;
    // Has to come before the threads are created: the processing thread's loop leaves at once when
    // the status is below THREAD_RUNNING. A plain store would wipe out a stop request that arrived
    // meanwhile; the exchange changes nothing unless the value is still THREAD_ENDED.
    __atomic_compare_exchange_n(&pInfo->nStatus, &expected, THREAD_RUNNING, false, __ATOMIC_ACQ_REL,
                                __ATOMIC_ACQUIRE);
    // Starts the silence count now. Otherwise a time left from an earlier board, or a long set-up,
    // could end the board in its first quiet round.
    Touch(t.seq);
    if (bThreads) {
        // Plat_ClockThread runs here, on the creating thread, and its token is moved into the new
        // one; the move is why the lambda is mutable. The raw pInfo stays valid because
        // IRMBULK_CtrlEnd joins both threads before it unregisters the board.
        t.rcv = std::thread([pInfo, tok = Plat_ClockThread()]() mutable {
            CPlatClockThreadScope clockScope(std::move(tok));
            IRMULTLIBUSBRcv_ThreadFn(pInfo);
        });
        DebugLog(LOG_COM, fn, 6, "create receiver thread OK");
        t.proc = std::thread([pInfo, tok = Plat_ClockThread()]() mutable {
            CPlatClockThreadScope clockScope(std::move(tok));
            IRMULTLIBUSBProc_ThreadFn(pInfo);
        });
        DebugLog(LOG_COM, fn, 6, "create process thread OK");
    }
    return 0;
}

int IRMBULK_CtrlRound(IRBULKCTRL& t) {
    const char* fn = t.bStdMod ? kCtrlStd : kCtrlHid;
    CONNECTINFO* ci = t.pInfo;
    IRBULKSTATE& st = g_stIrBulk[t.seq];
    if (__atomic_load_n(&ci->needWriteFlash, __ATOMIC_ACQUIRE) == 1) {
        HID_ServeCalWriteBack(&t.dev, ci, t.seq);
        // Serving a request can take a while, and that time must not count as silence of the
        // board.
        Touch(t.seq);
    }
    if (g_nSleepIntervalReq.load(std::memory_order_acquire) == 1) {
        // The request is taken before its values are read, and its number goes back with the
        // result, so the answer belongs to the request that was served.
        const unsigned no = FlashReq_Take(g_stSleepIntervalReq);
        const int rc = HID_WriteFlashSleepInterval(&t.dev, t.seq, g_anSleepIntervalValue[0].load(),
                                                   g_anSleepIntervalValue[1].load(), g_anSleepIntervalValue[2].load());
        FlashReq_Finish(g_stSleepIntervalReq, g_nSleepIntervalReq, no, rc == 0 ? 0 : -1);
        Touch(t.seq);
    }
    if (IRMULTHID_GetSetIncrInfoStatus() == 1) {
        // Holds back new bulk reads while the increment data is exchanged. During the pause the
        // receive thread keeps refreshing lastMs, so a long exchange does not run into the silence
        // limit.
        st.pause = 1;
        Pub_Sleep(20);
        IRMULTHID_ServeIncrRequest(&t.dev, ci->connProtocol);
        st.pause = 0;
    }
    // the data kind the engine asks for
    CBulkBuffer& bb = g_cBulkBuffer[t.seq];
    const int status = bb.GetStatus();
    DebugLog(LOG_COM, fn, 7, "get status [%d]", status);
    // Stays -1 when the status asks for no switch, so the flag is then left alone below.
    int rc = -1;
    if (status == 3) {
        rc = IRMULTHID_BulkSwitchMode(&t.dev, IRBULK_KIND_FULL, 0);
        DebugLog(LOG_COM, fn, 6, "switch to simple full data mode return(%d)", rc);
    } else if (status == 4 || status == -1) {
        // Status 4 and status -1 are handled alike: both ask for baseline data, with the fixed
        // parameter 30.
        rc = IRMULTHID_BulkSwitchMode(&t.dev, IRBULK_KIND_BASE, 30);
        DebugLog(LOG_COM, fn, 6, "switch to benchmark full data mode return(%d)", rc);
    } else if (status == 5) {
        rc = IRMULTHID_BulkSwitchMode(&t.dev, IRBULK_KIND_DIFF,
                                      static_cast<uint16_t>(g_nIrBulkDiffThreshold.load() & 0xFF));
        DebugLog(LOG_COM, fn, 6, "switch to diff data mode return(%d)", rc);
    }
    // a refused switch keeps the status: it is tried again next round
    if (rc == 0) bb.ClearSwitchFlag();

    uint8_t r[HID_REPORT_MAX];
    // IRMULTHID_PressXYPos is given 8 bytes whatever the length read, so bytes past a short report
    // must be zero.
    memset(r, 0, sizeof(r));
    // the wait ends at the silence limit (the receive thread's bulk reads count
    // too), when a baseline is due to be asked again, or with a request or a
    // new data status (BoardWake_All)
    int waitMs = HID_WaitBefore(st.lastMs.load(), t.silenceMs, HID_IDLE_WAIT_MS);
    if (bb.m_nStatus.load() == BULKSTATUS_BASE) waitMs = std::min(waitMs, HID_WaitBefore(bb.m_nBaseStartMs.load(), IRBULK_BASE_RETRY_MS + 1, waitMs));
    const int n = t.dev.ReadHIDIdle(r, IRMULT_REPORT_LEN, waitMs);
    if (n > 0) {
        // Reports of any kind count as a sign of life, including the notices and touch reports
        // dropped below.
        Touch(t.seq);
        if (g_nDebugLevel >= 7) {
            char hex[HID_REPORT_MAX * 3 + 4];
            HID_HexText(r, n, hex, sizeof(hex));
            DebugLog(LOG_COM, fn, 7, "[%d]get data[%d]:(%s)", t.comNo, n, hex);
        }
        // frame notices are consumed; the frame's own touch reports are
        // dropped (the engine makes the touches)
        if (IRMBULK_ReportKind(r, n) != IRBULK_REPORT_OTHER) return 0;
        const int res = IRMULTHID_PressXYPos(t.comNo, t.seq, r, 8);
        DebugLog(LOG_COM, fn, 7, "[%d]IRMULTHID_PressXYPos return(%d)", t.comNo, res);
        return 0;
    }
    // lastMs is loaded again after the wait because the receive thread may have moved it. With a
    // limit of 2000 and the last data at 10000, tick 11999 still goes on and tick 12000 ends the
    // board.
    if (Pub_TickDiff(Pub_GetTickMs(), st.lastMs.load()) < t.silenceMs) return 0;
    // A write request that came in during the wait gets another round, so it is served at the top
    // instead of being lost with the board.
    if (__atomic_load_n(&ci->needWriteFlash, __ATOMIC_ACQUIRE) == 1) {
        Touch(t.seq);
        return 0;
    }
    DebugLog(LOG_COM, fn, 3, "[%d] End(%04x), long time no data!!", t.comNo, t.subType);
    // The value 1 means a test stopped the board on purpose; the silence is then expected and the
    // firmware is left running.
    if (g_anDevCtrl[12].load() != 1) {
        HID_ResetFirmware(&t.dev);
        DebugLog(LOG_COM, fn, 3, "[%d]End(%04x)reset firmware", t.comNo, t.subType);
        Pub_Sleep(500);
    }
    return 1;
}

// The order is fixed: the work mode is changed while the HID is still open, then both threads are
// told to end and joined, and then the HID is closed. Only after that is the engine touched from
// here and the board unregistered.
void IRMBULK_CtrlEnd(IRBULKCTRL& t, bool bStatusChanged) {
    const char* fn = t.bStdMod ? kCtrlStd : kCtrlHid;
    CONNECTINFO* ci = t.pInfo;
    if (bStatusChanged) DebugLog(LOG_COM, fn, 3, "[%d] Status changed, thread exit( %04x )", t.comNo, t.subType);
    Pub_Sleep(250);
    if (HID_WB_SetWorkMode(&t.dev, ci->sDeviceName, HID_WMODE_NODRIVER) != 0)
        DebugLog(LOG_COM, fn, 3, "[%d]set to no driver mode(T0=%d) failed", t.comNo, HID_WMODE_NODRIVER);
    Pub_Sleep(250);
    g_stIrBulk[t.seq].stop = 1;
    // nStatus 0 also ends the processing thread; both end before the record is freed
    __atomic_store_n(&ci->nStatus, THREAD_ENDED, __ATOMIC_RELEASE);
    BoardWake_All();  // the processing thread waits for frames
    // The receive thread looks at stop between reads, so this join can take as long as one bulk
    // read waits, up to 1000 ms.
    Plat_JoinThread(t.rcv);
    Plat_JoinThread(t.proc);
    t.dev.CloseHID();
    // everything the engine still held for the board goes
    IREngine_EmitPenLeft(t.comNo);
    Unregister(t);
    DebugLog(LOG_COM, fn, 3, "[%d] End(%04x)", t.comNo, t.subType);
    // Cleared only after this board's threads have ended, since they test it for 1 to quit. The
    // entry is not per slot: threads of other boards read the same one, and the 500 ms leave them
    // time to see it.
    if (g_anDevCtrl[12].load() == 1) {
        Pub_Sleep(500);
        g_anDevCtrl[12] = -1;
    }
}

namespace {
unsigned RunCtrl(void* pArg, bool bStdMod) {
    if (!pArg) {
        DebugLog(LOG_COM, bStdMod ? kCtrlStd : kCtrlHid, 3, "invalid input parameter.");
        return 1;
    }
    // Holds the std::thread objects. After a successful begin, every way out must pass
    // IRMBULK_CtrlEnd, because destroying a thread that is still joinable terminates the program.
    IRBULKCTRL t;
    if (IRMBULK_CtrlBegin(t, static_cast<CONNECTINFO*>(pArg), bStdMod, true) != 0) return 1;
    bool ended = false;
    // Checked before each round, so a stop asked for during the start goes straight to the end.
    // The flag ended separates silence from a changed status, for the log.
    while (Status(t.pInfo) > THREAD_STOP) {
        if (IRMBULK_CtrlRound(t) != 0) {
            ended = true;
            break;
        }
    }
    IRMBULK_CtrlEnd(t, !ended);
    return 0;
}
}  // namespace

// The two entry points differ in the set-up: this one opens the HID first and takes the flash or
// the configured design, with gains; the other resolves a design before opening and sets no gains.
unsigned IRMULTCtrlHID_ThreadFn(void* pArg) { return RunCtrl(pArg, false); }
unsigned IRMCtrlBulk_ThreadFn(void* pArg) { return RunCtrl(pArg, true); }

// ---------------------------------------------------------------- receive and processing

int IRMBULK_RcvBegin(IRBULKRCV& r, CONNECTINFO* pInfo) {
    r.comNo = pInfo->comNo;
    r.subType = pInfo->subType;
    r.seq = g_cPool.GetSeqByComNo(r.comNo);
    if (!SeqOk(r.seq)) {
        DebugLog(LOG_COM, kRcv, 0, "GetSeq return [%d] error.", r.seq);
        return 1;
    }
    DebugLog(LOG_COM, kRcv, 6, "Begin");
    // A failed open ends this thread alone. The control thread goes on and ends the board by the
    // silence limit when no HID reports come either.
    if (r.usb.Open(IRMBULK_PortOfPath(pInfo->sDeviceName).c_str()) <= 0) {
        DebugLog(LOG_COM, kRcv, 3, "[%d]Open libusb failed.", r.comNo);
        r.usb.Close();
        return 1;
    }
    DebugLog(LOG_COM, kRcv, 6, "[%d]Open libusb OK.", r.comNo);
    r.buf.reset(new uint8_t[IRBULK_BUF_SIZE]);
    return 0;
}

// One step of the receive thread. A failed or empty read is not an end: it returns 0 and tries
// again, and the decision to give up stays with the control thread.
int IRMBULK_RcvRound(IRBULKRCV& r) {
    IRBULKSTATE& st = g_stIrBulk[r.seq];
    if (st.stop.load() == 1) {
        DebugLog(LOG_COM, kRcv, 3, "[%d] Status changed, thread exit( %04x )", r.comNo, r.subType);
        return 1;
    }
    if (g_anDevCtrl[12].load() == 1) {
        DebugLog(LOG_COM, kRcv, 3, "[%d]irmult test is stopped", r.comNo);
        return 1;
    }
    if (st.pause.load() == 1) {
        Touch(r.seq);
        Pub_Sleep(1);
        return 0;
    }
    // Worked out anew each round from the engine's layout: 10 packets give 640 bytes, 1000 packets
    // fill the 64000-byte buffer exactly, and more are cut to it. A length of 0 skips the read.
    int len = g_cBaseInfo[r.seq].GetPackNumPerFrame() * 64;
    DebugLog(LOG_COM, kRcv, 7, "need read len[%d]", len);
    if (len > IRBULK_BUF_SIZE) len = IRBULK_BUF_SIZE;
    if (len > 0) memset(r.buf.get(), 0, static_cast<size_t>(len));  // the part this read fills, not all 64000 bytes
    const int n = len > 0 ? r.usb.BulkRead(r.buf.get(), len) : 0;
    if (n > 0) {
        Touch(r.seq);
        if (g_nDebugLevel >= 7) {
            char hex[64 * 3 + 4];
            HID_HexText(r.buf.get(), n < 64 ? n : 64, hex, sizeof(hex));
            DebugLog(LOG_COM, kRcv, 7, "[%d]get data[%d]:(%s)", r.comNo, n, hex);
        }
        // The real byte count goes along with the data, so a short read can be recognised by its
        // length.
        g_cBulkBuffer[r.seq].PutOneBulkData(r.seq, n, r.buf.get());
        return 0;
    }
    // Keeps the loop from spinning when the read returns at once, as it does with an error or a
    // length of 0.
    Pub_Sleep(1);
    return 0;
}

void IRMBULK_RcvEnd(IRBULKRCV& r) {
    r.usb.Close();
    DebugLog(LOG_COM, kRcv, 3, "[%d] End(%04x)", r.comNo, r.subType);
}

unsigned IRMULTLIBUSBRcv_ThreadFn(void* pArg) {
    if (!pArg) return 1;
    IRBULKRCV r;
    if (IRMBULK_RcvBegin(r, static_cast<CONNECTINFO*>(pArg)) != 0) return 1;
    while (IRMBULK_RcvRound(r) == 0) {
    }
    IRMBULK_RcvEnd(r);
    return 0;
}

unsigned IRMULTLIBUSBProc_ThreadFn(void* pArg) {
    if (!pArg) return 1;
    auto* ci = static_cast<CONNECTINFO*>(pArg);
    // Copied up front, so that the logging does not need the record.
    const int comNo = ci->comNo, subType = ci->subType;
    const int seq = g_cPool.GetSeqByComNo(comNo);
    if (!SeqOk(seq)) {
        DebugLog(LOG_COM, kProc, 0, "GetSeq return [%d] error.", seq);
        return 1;
    }
    DebugLog(LOG_COM, kProc, 6, "Begin");
    // Time of the last entry the engine took, kept apart from lastMs: HID reports refresh that one
    // but say nothing about the stream.
    int lastEntryMs = Pub_GetTickMs();
    bool lifted = true;  // nothing reported since the last lift
    while (Status(ci) >= THREAD_RUNNING) {
        if (g_anDevCtrl[12].load() == 1) {
            DebugLog(LOG_COM, kProc, 3, "[%d]irmult test is stopped, process quit", comNo);
            break;
        }
        // the engine decodes by its data status, and publishes the test tables per finished frame
        if (IREngine_ProcessOneEntry(seq) != 0) {
            lastEntryMs = Pub_GetTickMs();
            lifted = false;
            continue;
        }
        // the stream stopped: this thread owns the engine, so the lift comes from here
        if (!lifted && Pub_TickDiff(Pub_GetTickMs(), lastEntryMs) >= IRBULK_RELEASE_MS) {
            DebugLog(LOG_COM, kProc, 6, "[%d]no bulk data for %d ms, pens lifted", comNo, IRBULK_RELEASE_MS);
            IREngine_EmitPenLeft(comNo);
            lifted = true;
        }
        // asleep until the receive thread queues the next frame, a lift is due or a stop comes
        CBulkBuffer::WaitForData(seq, lifted ? HID_IDLE_WAIT_MS : HID_WaitBefore(lastEntryMs, IRBULK_RELEASE_MS, HID_IDLE_WAIT_MS));
    }
    DebugLog(LOG_COM, kProc, 3, "[%d] End(%04x)", comNo, subType);
    return 0;
}
