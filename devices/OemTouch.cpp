/*
 * Runs the read threads of OEM touch frames and decodes their reports into points, keys and pen
 * releases. A thread function enters RunThread, which calls OEMTHREAD_Begin once, OEMTHREAD_Round
 * until it returns nonzero or the board's status drops below running, and then OEMTHREAD_End. Each
 * round serves pending requests, releases pens that have been quiet too long, and reads one report
 * for the decoder that fits the thread's kind. Decoded events leave through replaceable sink
 * functions. Contact ids and frame counters live in a decoder entry per pool slot, so they carry
 * over from one report to the next.
 */
#include "devices/OemTouch.h"

#include "store/Log.h"
#include "devices/DeviceRequests.h"
#include "store/ServerConfig.h"
#include "devices/BoardThreads.h"
#include "devices/HidCommands.h"
#include "devices/HidQuietTail.h"
#include "devices/HidScan.h"
#include "devices/OemFlash.h"
#include "devices/flash/FlashWriteBacks.h"
#include "devices/OemHid.h"
#include "pipeline/OrderedOutput.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubData.h"
#include "pipeline/PubUtil.h"

#include <atomic>
#include <algorithm>
#include <cstring>
#include <map>

namespace {
// One frame's decoder state.
struct OEMDECODER {
    int total = 0;     // contacts of the current frame
    int packNum = 0;   // reports in the current frame
    int packSeq = -1;  // report counter within the frame
    std::map<int, int> origId;  // board contact id + 1 -> contact id of a contact that is down
    std::map<int, int> usedId;  // every contact id given out -> 1 in use, 0 free
    // Survives OEMIRM_ResetDecoder, unlike the other fields; Hotkey uses it to choose the layout
    // of a key report.
    int kind = OEM_KIND_SOFTKEY;
};
// Indexed by pool slot. The extra last entry takes reports whose com number the pool does not
// know, so SlotOf always gives a valid index. Nothing here locks an entry, so one slot must be
// decoded by one thread at a time.
OEMDECODER g_astDecoder[MAX_BOARD_NUM + 1];

int SlotOf(int comNo) {
    const int seq = g_cPool.GetSeqByComNo(comNo);
    return (seq >= 0 && seq < MAX_BOARD_NUM) ? seq : MAX_BOARD_NUM;
}

void DefaultPenLeft(int comNo, int penID) { Pub_PenLeftBoard(comNo, penID, 0, 0, 0, 0); }
// The sinks are atomic so that they can be exchanged while read threads run. They are loaded anew
// for each event and are never null, because the setters put the default in place of a null
// pointer.
std::atomic<OEMPOINTFN> g_pfnPoint{Pub_ProcessCursorData};
std::atomic<OEMPENLEFTFN> g_pfnPenLeft{DefaultPenLeft};
// A key, soft key or pen-tray event is the board's turn: its state and what
// it sends (keys to the desktop, messages to the partner application) keep
// their order with the board's points.
void DefaultKey(const OEMKEYEVENT& e) {
    if (e.what == OEMKEY_TRAY) {
        Pub_ProcessPentrayData(e.comNo, e.a, e.b);  // takes the turn itself
        return;
    }
    CPipelineTurn turn(e.comNo, PENTYPE_DOWN);
    if (e.what == OEMKEY_HOTKEY)
        Pub_ProcessKeyPress(e.comNo, 1, 1, e.keyNo, e.flag, e.a, e.b, e.c, e.d);
    else
        Pub_ProcessSoftkeyPress(e.comNo, 1, 1, e.keyNo, e.flag, e.a, e.b, e.c, e.d);
}
std::atomic<OEMKEYFN> g_pfnKey{DefaultKey};

// Low byte first: the bytes 34 12 give 0x1234.
int Get16(const uint8_t* p) { return p[0] | (p[1] << 8); }

// The id a contact that is down keeps, or the smallest free one.
int TakeId(OEMDECODER& d, int boardId) {
    // A contact that is already down keeps its id, so repeated down records move the same pen.
    auto it = d.origId.find(boardId + 1);
    if (it != d.origId.end()) return it->second;
    int id = static_cast<int>(d.usedId.size()) + 1;
    // The map runs in rising key order, so the first free entry is the smallest id. Lifted ids
    // stay in the map with 0, which keeps size() + 1 unused: with 1, 2 and 3 given out and 2
    // lifted the next contact gets 2, and with all three down it gets 4.
    for (const auto& kv : d.usedId)
        if (kv.second == 0) {
            id = kv.first;
            break;
        }
    d.origId[boardId + 1] = id;
    d.usedId[id] = 1;
    return id;
}

// Decodes a report of up to six 10-byte contact records. r must have 64 readable bytes, since the
// contact total sits in the last one.
int StdTouch(int comNo, const uint8_t* r) {
    const char* fn = "OEMIRM_NewStdTouchProc";
    const int slot = SlotOf(comNo);
    OEMDECODER& d = g_astDecoder[slot];
    // Only a nonzero total starts a new count; a report with 0 here goes on with the total already
    // known. The division rounds up: 8 contacts need (8 + 5) / 6 = 2 reports.
    if (r[63] != 0) {
        d.total = r[63];
        d.packNum = (d.total + 5) / 6;
    }
    ++d.packSeq;
    int records = 6;
    // With 8 contacts on a fresh decoder, the first report has packSeq 0 and gives six records;
    // the second has packSeq 1, gives the remaining two and puts the counter back to -1.
    if (d.packSeq == d.packNum - 1 && d.total % 6 != 0) {
        records = d.total % 6;
        d.packSeq = -1;
    }
    // An unknown board gets 0, and as ids start at 1, all its contacts are dropped below.
    const int maxPoints = slot < MAX_BOARD_NUM ? g_cPool.ConInfo[slot].nMaxPoints : 0;
    int net = 0, penKind = 0;
    for (int i = 0; i < records; ++i) {
        // Record layout: state, board contact id, then x, y, width and height as 16-bit values.
        // Six records end at byte 60, ahead of the timestamp in bytes 61 and 62.
        const uint8_t* p = r + 1 + 10 * i;
        const int state = p[0], boardId = p[1];
        if (boardId == 255) {
            DebugLog(LOG_COM, fn, 3, "   Original penID:%d, too large, max allowed:%d", 255, 255);
            continue;
        }
        int penType = 0, id = 0;
        // The low digit tells down (7) from up (4), and the high digit carries the pen kind: 0x17
        // is a down with kind 1, 0x24 an up with kind 2.
        if (state == 0x07 || state == 0x17 || state == 0x27) {
            ++net;
            penType = PENTYPE_DOWN;
            id = TakeId(d, boardId);
        } else if (state == 0x04 || state == 0x14 || state == 0x24) {
            --net;
            penType = PENTYPE_UP;
            auto it = d.origId.find(boardId + 1);
            // A lift of a contact that is not down yields no event, though it has already been
            // counted in net.
            if (it == d.origId.end()) continue;
            id = it->second;
            d.origId.erase(it);
            d.usedId[id] = 0;
        } else {
            continue;
        }
        if (state & 0x10) penKind = 1;
        else if (state & 0x20) penKind = 2;
        // Tested after the id was taken, so a contact over the limit holds its id until it lifts,
        // and both its down and its up are dropped.
        if (id > maxPoints) {
            DebugLog(LOG_COM, fn, 3, "   givenPenID:%d, too large, max points num burn:%d", id, maxPoints);
            continue;
        }
        CURSORDATA c;
        memset(&c, 0, sizeof(c));
        c.penID = id;
        c.penType = penType;
        c.x = Get16(p + 2);
        c.y = Get16(p + 4);
        c.penWidth = Get16(p + 6);
        c.penHeight = Get16(p + 8);
        c.penKind = penKind;
        g_pfnPoint.load()(comNo, c);
        DebugLog(LOG_COM, fn, 7, "[%d]penid[%d] pentype[%d] x[%d] y[%d], penwidth[%d], penheight[%d], timestamp[%d]",
                 comNo, id, penType, c.x, c.y, c.penWidth, c.penHeight, Get16(r + 61));
    }
    // Up is reported only when lifts outnumber downs; a report with one of each, or with no usable
    // record, counts as down.
    return net < 0 ? OEMTOUCH_RES_UP : OEMTOUCH_RES_DOWN;
}

// Pen and colour of the pen-tray flag bits.
void TrayPen(int bits, int* pPen, int* pColour) {
    static const int kPen[4] = {4, 3, 2, 1}, kColour[4] = {13, 12, 11, 10};
    *pPen = 0;
    *pColour = 0;
    // The lowest set bit wins: for 0x06 that is bit 1, giving pen 3 and colour 12. With none of
    // the four bits set both results stay 0.
    for (int b = 0; b < 4; ++b)
        if (bits & (1 << b)) {
            *pPen = kPen[b];
            *pColour = kColour[b];
            return;
        }
}

// Action 7 is a key press and action 4 lifts pen 1; any other action is ignored. The slot's kind
// decides whether bytes 5 to 12 are read as offsets and a point or as a position and a size.
void Hotkey(int comNo, const uint8_t* r) {
    const char* fn = "OEMIRM_NewStdTouchProc";
    const int flag = r[2], keyNo = r[3], action = r[4];
    if (action == 4) {
        g_pfnPenLeft.load()(comNo, 1);
        return;
    }
    if (action != 7) return;
    const int slot = SlotOf(comNo);
    const int kind = g_astDecoder[slot].kind;
    if (slot < MAX_BOARD_NUM) {
        // The turn covers just the two flag writes and ends with this block, before the key sink
        // is called; DefaultKey takes a turn of its own.
        CPipelineTurn turn(comNo, PUB_TURN_TABLES);
        g_nPenUpFlag[PENKEY(slot, 1)] = 0;
        g_nPenDownFlag[PENKEY(slot, 1)] = 1;
    }
    if (kind == OEM_KIND_IRHOTKEY) {
        // The point is sent in half units here, so a raw 1000 becomes 2000; the offsets are passed
        // on as they are.
        const int offX = Get16(r + 5), offY = Get16(r + 7), absX = Get16(r + 9) * 2, absY = Get16(r + 11) * 2;
        DebugLog(LOG_COM, fn, 6,
                 "  hotkey, keyNo:%d, keyFlag:%d, offsetX:%d, offsetY:%d, pointX:%d, pointY:%d, absX:%d, absY:%d",
                 keyNo, flag, offX, offY, Get16(r + 9), Get16(r + 11), absX, absY);
        DebugLog(LOG_COM, fn, 6, "g_nOEMDeviceType=%d", kind);
        DebugLog(LOG_COM, fn, 6,
                 "Enter Pub_ProcessKeyPress(nComNo, 1, nPenType, nKeyNo, nKeyFlag, nOffsetX, nOffsetY, nAbsX, nAbsY) ");
        g_pfnKey.load()(OEMKEYEVENT{OEMKEY_HOTKEY, comNo, keyNo, flag, offX, offY, absX, absY});
    } else {
        // For soft keys the same bytes hold the position and the key's width and height, and
        // nothing is doubled.
        const int absX = Get16(r + 5), absY = Get16(r + 7), w = Get16(r + 9), h = Get16(r + 11);
        DebugLog(LOG_COM, fn, 6,
                 "  hotkey, keyNo:%d, keyFlag:%d, offsetX:%d, offsetY:%d, pointX:%d, pointY:%d, absX:%d, absY:%d",
                 keyNo, flag, -1, -1, absX, absY, absX, absY);
        DebugLog(LOG_COM, fn, 6, "g_nOEMDeviceType=%d", kind);
        DebugLog(LOG_COM, fn, 6,
                 "Enter Pub_ProcessSoftkeyPress(nComNo, 1, nPenType, nKeyNo, nKeyFlag, nAbsX, nAbsY, nSoftkeyWidth, "
                 "nSoftkeyHeight)");
        g_pfnKey.load()(OEMKEYEVENT{OEMKEY_SOFTKEY, comNo, keyNo, flag, absX, absY, w, h});
    }
}

void LogReport(const char* fn, int comNo, const uint8_t* r, int n) {
    // Returns early so that the hex text is not built for each report when it would not be logged.
    if (g_nDebugLevel < 7) return;
    char hex[OEMTOUCH_REPORT_LEN * 3 + 4];
    HID_HexText(r, n, hex, sizeof(hex));
    DebugLog(LOG_COM, fn, 7, "[%d]get data[%d]:(%s)", comNo, n, hex);
}

const char* NameOf(int kind) {
    return kind == OEMTHREAD_IRM ? "OEMIRM_ThreadFn" : kind == OEMTHREAD_TOUCH ? "OEMTouch_ThreadFn"
                                                                               : "OEMIRMNewTouch_ThreadFn";
}

// Passes pen id 0, where a hotkey lift passes 1. Setting released keeps OEMTHREAD_Round from
// repeating the release until a further report clears it.
void ReleasePens(OEMTHREAD& t) {
    g_pfnPenLeft.load()(t.comNo, 0);
    t.lastPenDownTime = Pub_GetTickMs();
    t.released = 1;
}
}  // namespace

// Forgets contacts and frame counters but keeps the kind. MAX_BOARD_NUM is accepted too, as it is
// the entry for unknown boards.
void OEMIRM_ResetDecoder(int seq) {
    if (seq < 0 || seq > MAX_BOARD_NUM) return;
    const int kind = g_astDecoder[seq].kind;
    g_astDecoder[seq] = OEMDECODER();
    g_astDecoder[seq].kind = kind;
}

// Any value other than OEM_KIND_IRHOTKEY is stored as soft keys, so the decoder only meets these
// two kinds.
void OEMIRM_SetSlotKind(int seq, int kind) {
    if (seq >= 0 && seq <= MAX_BOARD_NUM)
        g_astDecoder[seq].kind = kind == OEM_KIND_IRHOTKEY ? OEM_KIND_IRHOTKEY : OEM_KIND_SOFTKEY;
}

void OEMIRM_SetKeySink(OEMKEYFN fn) { g_pfnKey = fn ? fn : DefaultKey; }

// Returns 0 for a slot out of range, which neither kind uses.
int OEMIRM_SlotKind(int seq) { return (seq >= 0 && seq <= MAX_BOARD_NUM) ? g_astDecoder[seq].kind : 0; }

void OEMIRM_SetSinks(OEMPOINTFN pointFn, OEMPENLEFTFN penLeftFn) {
    g_pfnPoint = pointFn ? pointFn : Pub_ProcessCursorData;
    g_pfnPenLeft = penLeftFn ? penLeftFn : DefaultPenLeft;
}

// Decodes one report of a frame in standard touch mode. The result is meant for OEMTHREAD_Round:
// it says whether a heart beat needs a reply and whether the pen timer restarts. No length is
// passed, so r must hold a full report.
int OEMIRM_NewStdTouchProc(int comNo, const uint8_t* r) {
    const char* fn = "OEMIRM_NewStdTouchProc";
    if (!r || comNo < 0) return OEMTOUCH_RES_BAD;
    if (r[0] == 0x01) return StdTouch(comNo, r);
    if (r[0] != 0xFE) return OEMTOUCH_RES_BAD;
    switch (r[1]) {
    // Byte 2 equal to 1 marks a heart beat that wants no reply.
    case OEMCMD_HEARTBEAT_IN: return r[2] == 1 ? OEMTOUCH_RES_HEARTBEAT_NOREPLY : OEMTOUCH_RES_HEARTBEAT;
    case OEMCMD_PENTRAY: {
        int pen = 0, colour = 0;
        TrayPen(r[2], &pen, &colour);
        g_pfnKey.load()(OEMKEYEVENT{OEMKEY_TRAY, comNo, 0, 0, pen, colour, 0, 0});
        DebugLog(LOG_COM, fn, 6, "select pen[%d], color[%d]", pen, colour);
        return OEMTOUCH_RES_NONE;
    }
    case OEMCMD_REMOTE:
        DebugLog(LOG_COM, fn, 6, "  receive remote control command");
        ScreenRemoteControlProcess(r, comNo);
        return OEMTOUCH_RES_NONE;
    case OEMCMD_HOTKEY: Hotkey(comNo, r); return OEMTOUCH_RES_NONE;
    default: return OEMTOUCH_RES_NONE;
    }
}

// Decodes the driver-mode layout: ten 6-byte records of state, contact number, x and y. The
// contact number gives the pen id directly, so no decoder entry is used. Each heart beat is
// reported as one to answer.
int OEMIRM_PressXYPos(int comNo, const uint8_t* r) {
    if (!r || comNo < 0) return OEMTOUCH_RES_BAD;
    if (r[0] == 0xFE) return r[1] == OEMCMD_HEARTBEAT_IN ? OEMTOUCH_RES_HEARTBEAT : OEMTOUCH_RES_NONE;
    if (r[0] != 0x01) return OEMTOUCH_RES_BAD;
    int net = 0;
    for (int i = 0; i < 10; ++i) {
        const uint8_t* p = r + 1 + 6 * i;
        const int c = p[1];
        // Contact numbers 0 to 9 become pens 1 to 10; anything higher is skipped.
        if (c >= 10) continue;
        const int penID = c + 1;
        // Drops a record that stands later than its pen id: contact 1 is pen 2, which is taken
        // from record 2 but not from record 3.
        if (i > penID) continue;
        int penType = 0;
        if (p[0] == 7) {
            penType = PENTYPE_DOWN;
            ++net;
        } else if (p[0] == 4) {
            penType = PENTYPE_UP;
            --net;
        } else {
            continue;
        }
        CURSORDATA d;
        memset(&d, 0, sizeof(d));
        d.penID = penID;
        d.penType = penType;
        d.x = Get16(p + 2);
        d.y = Get16(p + 4);
        g_pfnPoint.load()(comNo, d);
    }
    return net < 0 ? OEMTOUCH_RES_UP : OEMTOUCH_RES_DOWN;
}

// ---------------------------------------------------------------- the read threads

int OEMTHREAD_Begin(OEMTHREAD& t, int kind, CONNECTINFO* pInfo, bool bRing) {
    const char* fn = NameOf(kind);
    // Returns 0 when the thread may run, 1 when the device did not open and 2 when the work mode
    // was not confirmed. On 1 and 2 the status, thread slot and pool record are already given up,
    // so OEMTHREAD_End must not follow.
    t.kind = kind;
    t.pInfo = pInfo;
    t.comNo = pInfo->comNo;
    t.seq = g_cPool.GetSeqByComNo(t.comNo);
    DebugLog(LOG_COM, fn, 6, "Begin");
    if (kind != OEMTHREAD_TOUCH) g_stCfgCommon.slowsmoothLMD = 0;
    if (t.dev.OpenHID(pInfo->sDeviceName, HIDKIND_BOARD) <= 0) {
        DebugLog(LOG_COM, fn, 3, "[%d]Open hid(%s) failed.", t.comNo, pInfo->sDeviceName);
        __atomic_store_n(&pInfo->nStatus, THREAD_ENDED, __ATOMIC_RELEASE);
        HID_ReleaseBoardThread(t.seq);
        Pub_BoardDisconnected(t.comNo);
        return 1;
    }
    if (bRing) t.dev.CreateReadThread();
    DebugLog(LOG_COM, fn, 6, "[%d]Open hid (type:%04x)OK.", t.comNo, pInfo->subType);
    // The mode has to match the decoder: OEMIRM_PressXYPos reads the driver-mode layout,
    // OEMIRM_NewStdTouchProc the standard touch one.
    const int mode = kind == OEMTHREAD_IRM ? OEM_WMODE_DRIVER : OEM_WMODE_STDTOUCH;
    if (OEM_SetWorkMode(&t.dev, mode) != 0) {
        t.dev.CloseHID();
        __atomic_store_n(&pInfo->nStatus, THREAD_ENDED, __ATOMIC_RELEASE);
        HID_ReleaseBoardThread(t.seq);
        Pub_BoardDisconnected(t.comNo);
        DebugLog(LOG_COM, fn, 3, "[%d]HID_SetWorkMode T0=%d failed.", t.comNo, mode);
        return 2;
    }
    if (kind != OEMTHREAD_IRM) {
        DebugLog(LOG_COM, fn, 3, "[%d]HID_SetWorkMode T0=%d success.", t.comNo, mode);
        g_nHidCurWorkMode = mode;
    }
    // running, unless a stop was asked for while the thread started (then the loop ends at once)
    int expected = THREAD_ENDED;
    // A plain store would overwrite a stop request. The exchange succeeds only from THREAD_ENDED,
    // the value OEM_Scan left; any other value stays for the loop test in RunThread.
    __atomic_compare_exchange_n(&pInfo->nStatus, &expected, THREAD_RUNNING, false, __ATOMIC_ACQ_REL,
                                __ATOMIC_ACQUIRE);
    t.lastReportTime = t.lastPenDownTime = Pub_GetTickMs();
    t.released = 1;
    return 0;
}

// Returns 0 to go on and nonzero to end the thread. Requests are served here because this thread
// owns the open device; their answers are read through the same handle as the touches.
int OEMTHREAD_Round(OEMTHREAD& t) {
    const char* fn = NameOf(t.kind);
    CONNECTINFO* ci = t.pInfo;
    const bool touchFrame = t.kind == OEMTHREAD_TOUCH;
    if (!touchFrame && __atomic_load_n(&ci->needWriteFlash, __ATOMIC_ACQUIRE) == 1) {
        CALPOINT pts[OEM_CAL_POINTS];
        const bool inPool = t.seq >= 0 && t.seq < MAX_BOARD_NUM;
        if (inPool) {
            // The request number is taken before the points are copied and handed back with the
            // result, so the outcome is tied to the request it belongs to.
            const unsigned no = FlashReq_Take(g_astCalWriteReq[t.seq]);
            {
                CPipelineTurn turn(t.comNo, PUB_TURN_TABLES);
                // Copied under a turn, then saved from the copy, so the turn is not held while the
                // frame is being written.
                memcpy(pts, g_cPool.CalInfo[t.seq].CalPoints, sizeof(pts));
            }
            const int r = OEM_SaveCalibrateInfo(&t.dev, t.seq, pts);
            FlashReq_Finish(g_astCalWriteReq[t.seq], ci->needWriteFlash, no, r == 0 ? 0 : -1);
        } else {
            // Without a pool slot there are no points to save; -1 is the same failure value that a
            // failed save reports.
            __atomic_store_n(&ci->needWriteFlash, -1, __ATOMIC_RELEASE);
        }
        // No touches are decoded during a save, so both timers restart; otherwise its duration
        // would count as silence or as a quiet pen.
        t.lastReportTime = t.lastPenDownTime = Pub_GetTickMs();
    }
    if (t.kind == OEMTHREAD_NEWTOUCH) {
        if (g_nSwitchOEMWorkModeReq.load(std::memory_order_acquire) == 1) {
            // Read after the acquire load of the request flag, so a value stored before the flag
            // was raised is seen here.
            const int mode = g_nSwitchOEMWorkModeValue.load();
            if (OEM_SetWorkMode(&t.dev, mode) == 0)
                DebugLog(LOG_COM, fn, 6, "  OEM Set workmode to %d success", mode);
            else
                DebugLog(LOG_COM, fn, 3, "   OEM Set workmode to %d failed", mode);
            g_nSwitchOEMWorkModeReq.store(0, std::memory_order_release);
        }
        if (g_nSwitchTouchModeReq.load(std::memory_order_acquire) == 1) {
            const int r = OEM_SwitchTouchMode(&t.dev);
            DebugLog(LOG_COM, fn, 3, r == 0 ? "   OEM_SwitchTouchMode OK" : "   OEM_SwitchTouchMode failed");
            // Stored before the flag is cleared, so whoever sees the flag back at 0 can read the
            // result that belongs to it.
            g_nSwitchTouchModeResult.store(r);
            g_nSwitchTouchModeReq.store(0, std::memory_order_release);
        }
    }
    // Checked ahead of the read, so reports that bring no pen down, such as heart beats, do not
    // put off the release.
    if (!touchFrame && t.released == 0 &&
        Pub_TickDiff(Pub_GetTickMs(), t.lastPenDownTime) >= OEMTOUCH_QUIET_PEN_MS) {
        DebugLog(LOG_COM, fn, 6, "Pub_PenLeftBoard, lastpendownTime:%d", t.lastPenDownTime);
        ReleasePens(t);
    }
    uint8_t r[OEMTOUCH_REPORT_LEN];
    // The decoders get no length and read fixed offsets, so the bytes behind a short report need a
    // defined value.
    memset(r, 0, sizeof(r));
    HIDQUIETTAIL q;
    q.fn = fn;
    q.comNo = t.comNo;
    q.subType = ci->subType;
    q.releaseMs = OEMTOUCH_QUIET_PEN_MS;
    q.silenceMs = OEMTOUCH_SILENCE_MS;
    // the wait ends when a pen is due for release or at the silence limit
    const bool penDown = !touchFrame && t.released == 0;
    int waitMs = HID_QuietWaitMs(q, penDown, t.lastReportTime, HID_IDLE_WAIT_MS);
    // Shortens the wait to the moment the pen is due, which counts from the last down and not from
    // the last report.
    if (penDown) waitMs = std::min(waitMs, HID_WaitBefore(t.lastPenDownTime, OEMTOUCH_QUIET_PEN_MS, waitMs));
    const int n = t.dev.ReadHIDIdle(r, OEMTOUCH_REPORT_LEN, waitMs);
    if (n > 0) {
        LogReport(fn, t.comNo, r, n);
        const int res = t.kind == OEMTHREAD_IRM ? OEMIRM_PressXYPos(t.comNo, r) : OEMIRM_NewStdTouchProc(t.comNo, r);
        if (!touchFrame) {
            DebugLog(LOG_COM, fn, 7, "[%d]PressXYPos return(%d)", t.comNo, res);
            DebugLog(LOG_COM, fn, 7, "[%d]end one process data circle.", t.comNo);
        }
        t.lastReportTime = Pub_GetTickMs();
        if (res == OEMTOUCH_RES_HEARTBEAT) {
            if (OEM_SendHeartBeat(&t.dev) != 0) DebugLog(LOG_COM, fn, 3, "send reply heartbeat failed");
        } else if (!touchFrame) {
            // Any result except a heart beat to answer makes a release due again, but only a down
            // restarts its timer; after a lift the time runs on from the last down.
            t.released = 0;
            if (res == OEMTOUCH_RES_DOWN) t.lastPenDownTime = Pub_GetTickMs();
        }
        return 0;
    }
    // A save request may have come in during the wait; the next round would serve it, so the quiet
    // tail is told about it.
    q.bKeepAlive = !touchFrame && __atomic_load_n(&ci->needWriteFlash, __ATOMIC_ACQUIRE) == 1;
    return HID_QuietTail(q, !touchFrame && t.released == 0, t.lastReportTime, [&t] { ReleasePens(t); });
}

// Call it once, and only after OEMTHREAD_Begin returned 0. A work mode that cannot be ended is
// just logged, because the board has to be given up either way.
void OEMTHREAD_End(OEMTHREAD& t, bool bStatusChanged) {
    const char* fn = NameOf(t.kind);
    CONNECTINFO* ci = t.pInfo;
    // Copied now because the last log line needs it after the pool record is gone.
    const int subType = ci->subType;
    if (bStatusChanged) DebugLog(LOG_COM, fn, 3, "[%d] Status changed, thread exit( %04x )", t.comNo, subType);
    Pub_Sleep(60);
    if (OEM_SetWorkMode(&t.dev, OEM_WMODE_END) != 0)
        DebugLog(LOG_COM, fn, 3, "[%d]HID_SetWorkMode T0=%d failed.", t.comNo, OEM_WMODE_END);
    t.dev.CloseHID();
    __atomic_store_n(&ci->nStatus, THREAD_ENDED, __ATOMIC_RELEASE);
    HID_ReleaseBoardThread(t.seq);
    Pub_BoardDisconnected(t.comNo);  // frees the pool record: ci is not used after this
    DebugLog(LOG_COM, fn, 3, "[%d] End(%04x)", t.comNo, subType);
}

namespace {
unsigned RunThread(void* pArg, int kind) {
    const char* fn = NameOf(kind);
    if (!pArg) {
        DebugLog(LOG_COM, fn, 3, "invalid input parameter.");
        return 1;
    }
    auto* ci = static_cast<CONNECTINFO*>(pArg);
    const int seq = g_cPool.GetSeqByComNo(ci->comNo);
    if (seq < 0 || seq >= MAX_BOARD_NUM) {
        DebugLog(LOG_COM, fn, 0, "GetSeq return [%d] error.", seq);
        return 1;
    }
    OEMTHREAD t;
    const int begin = OEMTHREAD_Begin(t, kind, ci, true);
    // Begin has already cleaned up in both cases; only a device that did not open makes the thread
    // return 1.
    if (begin != 0) return begin == 1 ? 1 : 0;
    // Stays false when the loop stops on the status instead of a round's result, and OEMTHREAD_End
    // then logs that the status changed.
    bool ended = false;
    while (__atomic_load_n(&ci->nStatus, __ATOMIC_ACQUIRE) >= THREAD_RUNNING) {
        if (OEMTHREAD_Round(t) != 0) {
            ended = true;
            break;
        }
    }
    OEMTHREAD_End(t, !ended);
    return 0;
}
}  // namespace

// The three entry points differ only in the kind they pass, which sets work mode, decoder and the
// requests served. pArg must be the board's record in the pool, since its com number is looked up
// there.
unsigned OEMIRMNewTouch_ThreadFn(void* pArg) { return RunThread(pArg, OEMTHREAD_NEWTOUCH); }
unsigned OEMIRM_ThreadFn(void* pArg) { return RunThread(pArg, OEMTHREAD_IRM); }
unsigned OEMTouch_ThreadFn(void* pArg) { return RunThread(pArg, OEMTHREAD_TOUCH); }
