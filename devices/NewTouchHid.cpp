/*
 * Reads a touch board over HID and turns its reports into pen points, TUIO frames, hotkeys and
 * pen-tray events. NEWTOUCHHID_ThreadFn runs ThreadBegin once, ThreadRound until a stop or long
 * silence, then ThreadEnd; each round first serves requests left in shared variables by other
 * threads, then reads one report. IRStdModuleHID_PressXYPos picks the decoder by the report's
 * first byte, and its result drives the thread's clocks. Frame counters and contact ids live in
 * g_stStdTouchDecoder from report to report, so they must be cleared whenever contacts are
 * dropped. Points, lifts and TUIO frames leave through replaceable sinks.
 */
#include "devices/NewTouchHid.h"

#include "devices/flash/FlashWriteBacks.h"

#include "store/Log.h"
#include "store/ServerConfig.h"
#include "devices/flash/BurnProtocol.h"
#include "devices/flash/StdModFlash.h"
#include "devices/CapHidRequest.h"
#include "devices/DeviceRequests.h"
#include "devices/HidCommands.h"
#include "devices/HidQuietTail.h"
#include "devices/HidScan.h"
#include "devices/IRMultHid.h"
#include "store/BoardInfo.h"
#include "pipeline/OrderedOutput.h"
#include "pipeline/BoardConfig.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubData.h"
#include "pipeline/PubUtil.h"
#include "pipeline/HotkeyStrip.h"

#include <algorithm>
#include <cstring>
#include <mutex>


// One slot for each pool index, plus a last one shared by boards whose index is not valid (see
// SlotOf).
STDTOUCHDECODER g_stStdTouchDecoder[MAX_BOARD_NUM + 1];
std::atomic<int> g_nStdTouchLastKeyFlag{0};
// The thread reads the three values after it has seen this flag as 1 with acquire order, so a
// requester must fill them before raising the flag.
std::atomic<int> g_nSleepIntervalReq{0};
std::atomic<int> g_anSleepIntervalValue[3];
// Same rule as the sleep request: the twelve edges and the four parameters (kx, ky, xoff, yoff in
// that order) must be in place before this becomes 1.
std::atomic<int> g_nAutoCaliSaveReq{0};
std::atomic<int> g_anAutoCaliEdge[12];
std::atomic<int> g_anAutoCaliParm[4];

namespace {
const char* const kThread = "NEWTOUCHHID_ThreadFn";
const char* const kDecoder = "IRStdModuleHID_PressXYPos";

void DefaultPoint(int route, int comNo, int seq, CURSORDATA d) {
    switch (route) {
    case STDTOUCH_ROUTE_SPECIAL: Pub_ProcessSpecialModeStylusAndEraserData(comNo, seq, d); break;
    case STDTOUCH_ROUTE_CAPSOCKET: Pub_ProcessCapSocketData(comNo, seq, 0, d); break;
    default: Pub_ProcessCursorData(comNo, d); break;
    }
}
void DefaultPenLeft(int comNo) { Pub_PenLeftBoard(comNo, 0, 0, 0, 0, 0); }
void DefaultTuio(const TUIOPOINT* p, int n) { g_cTuioServer.UpdateCursors(p, n); }
// The sinks are atomic and loaded anew for each call, so NEWTOUCHHID_SetSinks can swap them while
// a read thread is running.
std::atomic<STDTOUCHPOINTFN> g_pfnPoint{DefaultPoint};
std::atomic<STDTOUCHPENLEFTFN> g_pfnPenLeft{DefaultPenLeft};
std::atomic<STDTOUCHTUIOFN> g_pfnTuio{DefaultTuio};

// Low byte first: 0x34 0x12 gives 0x1234 = 4660. The result lies in 0..65535 and is never
// negative.
int Le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
int SlotOf(int seq) { return (seq >= 0 && seq < MAX_BOARD_NUM) ? seq : MAX_BOARD_NUM; }
// The low digit tells down (7) from lift (4); the high digit, 0, 1 or 2, is the pen kind that
// DecodeTouch takes from bits 0x10 and 0x20. A state such as 0x37 matches neither test and is
// skipped.
bool IsDownState(int s) { return s == 0x07 || s == 0x17 || s == 0x27; }
bool IsLiftState(int s) { return s == 0x04 || s == 0x14 || s == 0x24; }

// The lowest contact id not in use.
int NewContactId(STDTOUCHDECODER& d) {
    if (d.mapUsedId.empty()) return 1;
    for (const auto& e : d.mapUsedId)
        if (e.second == 0) return e.first;
    return static_cast<int>(d.mapUsedId.size()) + 1;
}

bool TuioOn(int seq) {
    // The range tests stand before the ConInfo access, because seq may be -1 for a board without a
    // pool record.
    return g_stCfgTUIO.enabletuio == 1 && seq >= 0 && seq < MAX_BOARD_NUM &&
           g_cPool.ConInfo[seq].comStatus == COMSTATUS_NORMAL;
}

// How many records this report of the current frame holds.
int RecordsOfReport(STDTOUCHDECODER& d, int b63) {
    if (b63 != 0) {
        d.nTotal = b63;
        d.nPackNum = (b63 + STDTOUCH_RECORDS - 1) / STDTOUCH_RECORDS;
        d.nPackSeq = -1;  // a new frame begins, whatever the last one left
        d.nTuio = 0;
    }
    if (d.nPackNum == 0) return STDTOUCH_RECORDS;  // no frame announced yet
    ++d.nPackSeq;
    if (d.nPackSeq >= d.nPackNum - 1) {
        d.nPackSeq = -1;  // the frame's last report
        const int rest = d.nTotal % STDTOUCH_RECORDS;
        return rest != 0 ? rest : STDTOUCH_RECORDS;
    }
    return STDTOUCH_RECORDS;
}

// Gives each record a contact id of our own, then sends it either to the TUIO frame or to the
// point sink. The return value weighs the whole report: one lift alone gives net -1 and
// STDTOUCH_RES_UP, while one down and one lift give 0 and STDTOUCH_RES_DOWN.
int DecodeTouch(int comNo, int seq, const uint8_t* r) {
    STDTOUCHDECODER& d = g_stStdTouchDecoder[SlotOf(seq)];
    const bool inPool = seq >= 0 && seq < MAX_BOARD_NUM;
    const int records = RecordsOfReport(d, r[63]);
    // RecordsOfReport must have run before this test. nPackSeq is also -1 while no frame has been
    // announced, so each such report counts as a complete frame.
    const bool frameEnds = d.nPackSeq == -1;
    const bool tuio = TuioOn(seq);
    int net = 0, penKind = 0;
    for (int i = 0; i < records; ++i) {
        const uint8_t* p = r + 1 + 10 * i;
        const int state = p[0], orig = p[1];
        if (state & 0x10) penKind = 1;
        if (state & 0x20) penKind = 2;
        if (orig == 255) {
            DebugLog(LOG_COM, kDecoder, 3, "   Original penID:%d, too large, max allowed:%d", 255, 255);
            continue;
        }
        int id = 0, penType = 0;
        if (IsDownState(state)) {
            ++net;
            penType = PENTYPE_DOWN;
            // Keys are the board's id plus 1, so they run from 1 to 255. A contact that is already
            // known keeps its id for as long as it stays down.
            auto it = d.mapOrigId.find(orig + 1);
            if (it != d.mapOrigId.end()) {
                id = it->second;
            } else {
                id = NewContactId(d);
                // Both maps change together; an id missing from mapUsedId could be handed to a
                // second contact.
                d.mapOrigId[orig + 1] = id;
                d.mapUsedId[id] = 1;
            }
        } else if (IsLiftState(state)) {
            --net;
            penType = PENTYPE_UP;
            auto it = d.mapOrigId.find(orig + 1);
            // A lift for a contact that is not in the map, for instance after the maps were
            // cleared, sends no point, though it has already lowered net.
            if (it == d.mapOrigId.end()) continue;
            id = it->second;
            d.mapOrigId.erase(it);
            // The id stays in the map with 0, which lets NewContactId hand it out again.
            d.mapUsedId[id] = 0;
        } else {
            continue;
        }
        const int x = Le16(p + 2), y = Le16(p + 4);
        if (tuio) {
            // Leaving here skips only the output: the maps were updated above, so a contact
            // outside 1..10 keeps its id until it lifts.
            if (id < 1 || id > 10) continue;
            if (penType != PENTYPE_DOWN || d.nTuio >= TUIO_MAX_CURSORS) continue;  // a lift leaves the frame
            ABSPOINT a{0, 0};
            Pub_MapRawToAbsolute(comNo, x, y, &a);
            TUIOPOINT& t = d.tuio[d.nTuio++];
            t.nPointId = id;
            t.nPointKind = penType;
            t.nReserved1 = t.nReserved2 = 0;
            // Scales the absolute position so that 0 becomes 0.0 and 65535 becomes 1.0.
            t.x = static_cast<float>(a.x / 65535.0);
            t.y = static_cast<float>(a.y / 65535.0);
            // With TUIO on, a contact goes only into the frame and never reaches the point sink.
            continue;
        }
        // A board in the pool has its own limit; one outside it gets 10. A contact above the limit
        // still holds its id, so its later points are dropped as well.
        const int maxPoints = inPool ? g_cPool.ConInfo[seq].nMaxPoints : 10;
        if (id > maxPoints) {
            DebugLog(LOG_COM, kDecoder, 3, "   givenPenID:%d, too large, max points num burn:%d", id, maxPoints);
            continue;
        }
        CURSORDATA c;
        memset(&c, 0, sizeof(c));
        c.penID = id;
        c.penType = penType;
        c.penWidth = Le16(p + 6);
        c.penHeight = Le16(p + 8);
        c.penKind = penKind;
        c.x = x;
        c.y = y;
        // The special route is tested first and needs support mode 2, the special work mode and
        // the application socket together. The capacitive route needs the socket and a board in
        // the pool; everything else goes to the cursor.
        int route = STDTOUCH_ROUTE_CURSOR;
        if (g_stWbHskInfo.supportMode.load() == 2 && g_nHidCurWorkMode.load() == HID_WMODE_SPECIAL &&
            g_nUseSocketWithAPP != 0)
            route = STDTOUCH_ROUTE_SPECIAL;
        else if (inPool && g_cPool.ConInfo[seq].boardType == BOARDTYPE_CAP && g_nUseSocketWithAPP != 0)
            route = STDTOUCH_ROUTE_CAPSOCKET;
        g_pfnPoint.load()(route, comNo, seq, c);
    }
    // one TUIO update per frame, with the frame's contacts that are down
    if (tuio && frameEnds) {
        // Sent even when nTuio is 0: a frame that held only lifts goes out empty, and this is how
        // the last cursor disappears.
        g_pfnTuio.load()(d.tuio, d.nTuio);
        d.nTuio = 0;
    }
    return net < 0 ? STDTOUCH_RES_UP : STDTOUCH_RES_DOWN;
}

// Action 7 is a key press and action 4 a release; other actions do nothing. The result is
// STDTOUCH_RES_NONE in each case, so a hotkey never moves the thread's lastPenDownTime.
int DecodeHotkey(int comNo, int seq, const uint8_t* r) {
    const int keyFlag = r[1], keyNo = r[2], action = r[3];
    const int offX = Le16(r + 4), offY = Le16(r + 6), ptX = Le16(r + 8), ptY = Le16(r + 10);
    if (action == 4) {
        Pub_PenLeftBoard(comNo, 1, 0, 0, 0, 0);
    } else if (action == 7) {
        // The key's state and whatever it sends (keys to the desktop, a
        // button to the partner application) are the board's turn, in
        // order with its points.
        CPipelineTurn turn(comNo, PENTYPE_DOWN);
        // PENKEY indexes the flag tables by pool index, so a board outside the pool skips them but
        // still has its key processed.
        if (seq >= 0 && seq < MAX_BOARD_NUM) {
            g_nPenUpFlag[PENKEY(seq, 1)] = 0;
            g_nPenDownFlag[PENKEY(seq, 1)] = 1;
        }
        const int absX = ptX * 2, absY = ptY * 2;
        DebugLog(LOG_COM, kDecoder, 6,
                 "  hotkey, keyNo:%d, keyFlag:%d, offsetX:%d, offsetY:%d, pointX:%d, pointY:%d, absX:%d, absY:%d",
                 keyNo, keyFlag, offX, offY, ptX, ptY, absX, absY);
        Pub_ProcessKeyPress(comNo, 1, 1, keyNo, keyFlag, offX, offY, absX, absY);
        g_nStdTouchLastKeyFlag = keyFlag;
    }
    return STDTOUCH_RES_NONE;
}
}  // namespace

void NEWTOUCHHID_ResetDecoder(int seq) {
    // MAX_BOARD_NUM itself is accepted, because it is the shared spare slot.
    if (seq < 0 || seq > MAX_BOARD_NUM) return;
    STDTOUCHDECODER& d = g_stStdTouchDecoder[seq];
    d.nTotal = 0;
    d.nPackNum = 0;
    d.nPackSeq = -1;
    d.mapOrigId.clear();
    d.mapUsedId.clear();
    d.nTuio = 0;
}

// Unlike NEWTOUCHHID_ResetDecoder this keeps nTotal and nPackNum, so the last announced frame size
// still applies; nPackSeq = -1 makes the next report count as the first of a frame.
void NEWTOUCHHID_ForgetContacts(int seq) {
    if (seq < 0 || seq > MAX_BOARD_NUM) return;
    STDTOUCHDECODER& d = g_stStdTouchDecoder[seq];
    d.mapOrigId.clear();
    d.mapUsedId.clear();
    d.nPackSeq = -1;
    d.nTuio = 0;
}

// A null argument puts the default sink back. The three pointers are stored one after another, so
// a running thread can briefly see a mix of old and new ones.
void NEWTOUCHHID_SetSinks(STDTOUCHPOINTFN pointFn, STDTOUCHPENLEFTFN penLeftFn, STDTOUCHTUIOFN tuioFn) {
    g_pfnPoint = pointFn ? pointFn : DefaultPoint;
    g_pfnPenLeft = penLeftFn ? penLeftFn : DefaultPenLeft;
    g_pfnTuio = tuioFn ? tuioFn : DefaultTuio;
}

// The caller must pass a buffer of at least 64 bytes, since DecodeTouch reads r[63] and no length
// is given.
int IRStdModuleHID_PressXYPos(int comNo, int seq, const uint8_t* r) {
    if (!r || comNo < 0) return STDTOUCH_RES_BAD;
    switch (r[0]) {
    case 1: return DecodeTouch(comNo, seq, r);
    case 2:
        // Byte 2 equal to 1 is a heart beat that the round only logs; with any other value the
        // round writes a reply.
        if (r[1] == 3) return r[2] == 1 ? STDTOUCH_RES_HEARTBEAT : STDTOUCH_RES_HEARTBEAT_REPLY;
        return STDTOUCH_RES_NONE;
    case 3:
        if (r[1] == 0x0E) {
            int pen = 0, colour = 0;
            Pentray_GetSelectedPen(r, &pen, &colour);
            DebugLog(LOG_COM, kDecoder, 6, "select pen[%d], color[%d]", pen, colour);
            Pub_ProcessPentrayData(comNo, pen, colour);
        } else if (r[1] == 0x0A) {
            DebugLog(LOG_COM, kDecoder, 6, "  receive remote control command");
            ScreenRemoteControlProcess(r, comNo);
        }
        return STDTOUCH_RES_NONE;
    case 5: return DecodeHotkey(comNo, seq, r);
    default: return STDTOUCH_RES_BAD;
    }
}

// Examples as (support, merge): (2, 1) and (1, 2) give merge mode, (2, 2) gives special mode, and
// (0, 1), (0, 2) and (1, 0) fall through to driver mode.
int NEWTOUCHHID_ChooseWorkMode(int nSupportMode, int nUseMergeMode) {
    if ((nSupportMode > 0 && nUseMergeMode == 1) || (nSupportMode == 1 && nUseMergeMode == 2)) return HID_WMODE_MERGE;
    if (nSupportMode == 2 && nUseMergeMode == 2) return HID_WMODE_SPECIAL;
    return HID_WMODE_DRIVER;
}

// ---------------------------------------------------------------- the read thread

namespace {
void ResetTimes(STDTOUCHTHREAD& t) { t.lastReportTime = t.lastPenDownTime = Pub_GetTickMs(); }
// After a served flash request: no contact survives it.
void ResetAll(STDTOUCHTHREAD& t) {
    NEWTOUCHHID_ForgetContacts(SlotOf(t.seq));
    ResetTimes(t);
}

// Lifts every pen of the board: the pipeline, the id maps and TUIO (an empty
// frame, so no cursor outlives the contacts).
void ReleaseAll(STDTOUCHTHREAD& t) {
    g_pfnPenLeft.load()(t.comNo);
    NEWTOUCHHID_ForgetContacts(SlotOf(t.seq));
    if (TuioOn(t.seq)) g_pfnTuio.load()(nullptr, 0);
    t.lastPenDownTime = Pub_GetTickMs();
    t.released = 1;
}

// The board's configuration record with its calibration, for a protocol-2 write-back.
void FillCalibration(COMMBOARDINFO& info, const CALIBRATEINFO& cal) {
    for (int i = 0; i < 17; ++i) {
        info.point[i][0] = cal.CalPoints[i].x;
        info.point[i][1] = cal.CalPoints[i].y;
    }
    info.RLFlag = static_cast<uint8_t>(cal.nRLFlag & 0xFF);
    info.UDFlag = static_cast<uint8_t>(cal.nUDFlag & 0xFF);
    for (int i = 0; i < 9; ++i) {
        // Stored twice: here cut to 16 bits, where 40000 would turn into -25536, and again below
        // in anAdjCalibrate without the cast.
        info.AdjCalibrate[i][0] = static_cast<int16_t>(cal.StdPoints[i].x);
        info.AdjCalibrate[i][1] = static_cast<int16_t>(cal.StdPoints[i].y);
    }
    info.fRate[0] = static_cast<float>(cal.R1);
    info.fRate[1] = static_cast<float>(cal.R2);
    info.fRate[2] = static_cast<float>(cal.R3);
    info.fRate[3] = static_cast<float>(cal.R4);
    for (int i = 0; i < 9; ++i) {
        info.anAdjCalibrate[i][0] = cal.StdPoints[i].x;
        info.anAdjCalibrate[i][1] = cal.StdPoints[i].y;
        DebugLog(LOG_COM, kThread, 6, "RealPoints[%d], x[%5d], y[%5d]", i, cal.StdPoints[i].x, cal.StdPoints[i].y);
    }
    // Stays all zero unless the monitor mode is 1, so sizes from an earlier write do not linger in
    // the record.
    memset(info.resolution, 0, sizeof(info.resolution));
    // two monitors on one display output: the firmware is told both sizes
    if (GetDisplayMonitorMode() == 1) {
        int maxW = 0, maxH = 0;
        Pub_GetMaxResolution(&maxW, &maxH);
        info.resolution[0] = static_cast<uint16_t>(maxW);
        info.resolution[1] = static_cast<uint16_t>(maxH);
        info.resolution[2] = static_cast<uint16_t>(g_cPool.ConInfo[0].ActScreenX);
        info.resolution[3] = static_cast<uint16_t>(g_cPool.ConInfo[0].ActScreenY);
        DebugLog(LOG_COM, kThread, 6, "  send resolution info to firmware, osVersion:%d", 8);
    }
}

// Up to three tries of the general-configuration write. true written.
bool WriteGeneralConfig(STDTOUCHTHREAD& t, const COMMBOARDINFO& info, const char* what) {
    for (int i = 1; i <= 3; ++i) {
        if (FU_WriteGeneralConfigToDevice(&t.dev, info, 0) == 0) return true;
        DebugLog(LOG_COM, kThread, 3, "   FU_WriteGeneralConfigToDevice error, %s, retrytimes:%d", what, i);
    }
    return false;
}

void ServeCalibrationWriteBack(STDTOUCHTHREAD& t) {
    CONNECTINFO* ci = t.pInfo;
    const int seq = t.seq;
    if (seq < 0 || seq >= MAX_BOARD_NUM) {
        // Any value but 1 stops NEWTOUCHHID_ThreadRound from calling this again; -1 marks the
        // request as failed.
        __atomic_store_n(&ci->needWriteFlash, -1, __ATOMIC_RELEASE);
        return;
    }
    // Taken before the calibration is copied: a save asked for after this point has a newer
    // number, so finishing this one does not swallow it.
    const unsigned no = FlashReq_Take(g_astCalWriteReq[seq]);
    CALIBRATEINFO cal;
    {
        // The copy is made inside a pipeline turn so that the table does not change halfway, and
        // the block ends before the flash write so that the turn is not held during it.
        CPipelineTurn turn(ci->comNo, PUB_TURN_TABLES);
        cal = g_cPool.CalInfo[seq];
    }
    int result = 0;
    if (ci->touchprotocol == 1) {
        result = -1;
        for (int i = 1; i <= 3 && result != 0; ++i) {
            if (FW_SetFlashCalibrateInfo(&t.dev, cal.CalPoints) == 0)
                result = 0;
            else
                DebugLog(LOG_COM, kThread, 3, "   FW_SetFlashCalibrateInfo error, Calibrate info, retrytimes:%d", i);
        }
    } else if (ci->touchprotocol == 2) {
        // A reference into the shared table, so the calibration filled in here stays there for
        // later configuration writes, even if this write fails.
        COMMBOARDINFO& info = g_stCommBoardInfo[seq];
        FillCalibration(info, cal);
        result = WriteGeneralConfig(t, info, "Calibrate info") ? 0 : -1;
    }
    // a save asked for again meanwhile stays pending and is written next
    FlashReq_Finish(g_astCalWriteReq[seq], ci->needWriteFlash, no, result);
}

void ServeAutoCalibration(STDTOUCHTHREAD& t) {
    if (t.pInfo->touchprotocol != 2 || t.seq < 0 || t.seq >= MAX_BOARD_NUM) return;  // stays pending
    const unsigned no = FlashReq_Take(g_stAutoCaliReq);
    COMMBOARDINFO& info = g_stCommBoardInfo[t.seq];
    int edges[12];
    for (int i = 0; i < 12; ++i) edges[i] = g_anAutoCaliEdge[i].load();
    // Fills twelve int fields in one go, so they must stay adjacent and in this order, starting
    // with LX0.
    memcpy(&info.LX0, edges, sizeof(edges));
    info.kx = g_anAutoCaliParm[0];
    info.ky = g_anAutoCaliParm[1];
    info.xoff = g_anAutoCaliParm[2];
    info.yoff = g_anAutoCaliParm[3];
    // board type and hotkey layout fields (bytes 72..99 lie at the same place in both records)
    BOARDINFO in;
    memset(&in, 0, sizeof(in));
    in.nBoardType = info.BoardType;
    memcpy(&in.nExpressKey, &info.ExpressKey, 28);
    KEYINFO keys;
    memset(&keys, 0, sizeof(keys));
    // The hotkey layout is worked out from the same edges and merged into the record before the
    // write, so both reach the board together.
    Pub_CalNoDriverHotkeyInfo(&keys, in, edges);
    Pub_FillCommBrdInfoMixHotkeyInfo(&info, keys);
    if (WriteGeneralConfig(t, info, "AutoCali")) {
        // The request is finished before the firmware reset, and the reset happens only after a
        // successful write.
        FlashReq_Finish(g_stAutoCaliReq, g_nAutoCaliSaveReq, no, 0);
        HID_ResetFirmware(&t.dev);
    } else {
        FlashReq_Finish(g_stAutoCaliReq, g_nAutoCaliSaveReq, no, -1);
    }
}

// Protocol 2 writes through the FU call and then resets the firmware, whatever the result. Other
// protocols use the FW call followed by command 0xE1; a failure of that command is only logged and
// leaves the result of the write as it is.
void ServeCapacitive(STDTOUCHTHREAD& t) {
    const unsigned no = FlashReq_Take(g_stCapCmdReq);
    const int cmd = g_com_nCapSetLMDStatus.load(std::memory_order_acquire);
    const int lmd = g_com_nCapSetLMDValue.load();
    DebugLog(LOG_COM, kThread, 6, " g_com_nCapSetLMDStatus:%d, g_com_nCapSetLMDValue:%d", cmd, lmd);
    int result = -1;
    if (t.pInfo->touchprotocol == 2) {
        result = FU_WriteFlashCapLMD(&t.dev, t.seq, cmd, lmd, g_com_nCapSetBlackBrdCover.load(),
                                     g_com_nCapSetRealtimeThreshold.load(), g_com_nCapSetEdgeSensitivity.load(),
                                     g_com_nCapSetStylusAndEraserOn.load());
        HID_ResetFirmware(&t.dev);
    } else {
        result = FW_WriteFlashCapLMD(&t.dev, t.seq, cmd, lmd);
        uint8_t payload[64];
        memset(payload, 0, sizeof(payload));
        payload[0] = 1;
        if (FW_HID_DataWrite(&t.dev, 0xE1, payload, 64) != 0)
            DebugLog(LOG_COM, kThread, 3, " Bootloader disconnect failed");
    }
    // kept beside the request: the dialog can tell a failed write; a command
    // queued while this one ran stays pending
    std::lock_guard<std::mutex> g(g_stCapCmdReq.mtx);
    if (g_stCapCmdReq.nRaised == no) {
        // The result is stored before the status is cleared, so whoever sees status 0 with acquire
        // order finds the matching result.
        g_com_nCapSetLMDResult = result;
        g_com_nCapSetLMDStatus.store(0, std::memory_order_release);
    }
}
}  // namespace

// Returns 0 when running, 1 when the open failed and 2 when the work mode was refused. Both
// failures close the device and unregister the board here, so NEWTOUCHHID_ThreadEnd must not
// follow them.
int NEWTOUCHHID_ThreadBegin(STDTOUCHTHREAD& t, CONNECTINFO* pInfo, bool bRing) {
    t.pInfo = pInfo;
    t.comNo = pInfo->comNo;
    t.seq = g_cPool.GetSeqByComNo(t.comNo);
    NEWTOUCHHID_ResetDecoder(SlotOf(t.seq));
    DebugLog(LOG_COM, kThread, 6, "Begin");
    Pub_Sleep(250);
    if (t.dev.OpenHID(pInfo->sDeviceName, HIDKIND_BOARD) <= 0) {
        DebugLog(LOG_COM, kThread, 3, "[%d]Open hid(%s) failed.", t.comNo, pInfo->sDeviceName);
        t.dev.CloseHID();
        // Written while the record is still ours; Pub_BoardDisconnected below gives it up.
        __atomic_store_n(&pInfo->nStatus, THREAD_ENDED, __ATOMIC_RELEASE);
        HID_ReleaseBoardThread(t.seq);
        Pub_BoardDisconnected(t.comNo);
        return 1;
    }
    if (bRing) t.dev.CreateReadThread();
    DebugLog(LOG_COM, kThread, 6, "[%d]Open hid (type:%04x)OK.", t.comNo, pInfo->subType);
    t.workMode = NEWTOUCHHID_ChooseWorkMode(g_stWbHskInfo.supportMode.load(), g_stCfgCommon.usemergemode);
    if (HID_WB_SetWorkMode(&t.dev, pInfo->sDeviceName, t.workMode) != 0) {
        t.dev.CloseHID();
        __atomic_store_n(&pInfo->nStatus, THREAD_ENDED, __ATOMIC_RELEASE);
        HID_ReleaseBoardThread(t.seq);
        Pub_BoardDisconnected(t.comNo);
        DebugLog(LOG_COM, kThread, 3, "[%d]HID_SetWorkMode T0=%d failed.", t.comNo, t.workMode);
        return 2;
    }
    // running, unless a stop was asked for while the thread started (then the loop ends at once)
    int expected = THREAD_ENDED;
    __atomic_compare_exchange_n(&pInfo->nStatus, &expected, THREAD_RUNNING, false, __ATOMIC_ACQ_REL,
                                __ATOMIC_ACQUIRE);
    ResetTimes(t);
    t.released = 1;
    NEWTOUCHHID_ForgetContacts(SlotOf(t.seq));
    return 0;
}

// Requests come first, in a fixed order, and those that write flash end with ResetAll, so the time
// spent on them is not taken for silence. After them come the timed pen release, one read and the
// silence check. Returns 1 only when the board has been silent too long.
int NEWTOUCHHID_ThreadRound(STDTOUCHTHREAD& t) {
    CONNECTINFO* ci = t.pInfo;
    if (__atomic_load_n(&ci->needWriteFlash, __ATOMIC_ACQUIRE) == 1) {
        ServeCalibrationWriteBack(t);
        ResetAll(t);
    }
    if (g_nAutoCaliSaveReq.load(std::memory_order_acquire) == 1) {
        ServeAutoCalibration(t);
        ResetAll(t);
    }
    if (g_nSwitchWorkModeReq.load(std::memory_order_acquire) == 1) {
        const int mode = g_nSwitchWorkModeValue.load();
        if (HID_WB_SetWorkMode(&t.dev, ci->sDeviceName, mode) == 0) {
            t.workMode = mode;
            DebugLog(LOG_COM, kThread, 6, "  Set workmode to %d success", mode);
        } else {
            DebugLog(LOG_COM, kThread, 3, "   Set workmode to %d failed", mode);
        }
        // Cleared after a failure too, so a refused switch is not repeated. t.workMode then keeps
        // the old mode, on which the timed release below depends.
        g_nSwitchWorkModeReq = 0;
    }
    if (g_nSwitchTouchModeReq.load(std::memory_order_acquire) == 1) {
        const int rc = HID_SwitchTouchMode(&t.dev);
        DebugLog(LOG_COM, kThread, rc == 0 ? 6 : 3, rc == 0 ? "   HID_SwitchTouchMode OK" : "   HID_SwitchTouchMode failed");
        g_nSwitchTouchModeResult = rc;
        g_nSwitchTouchModeReq.store(0, std::memory_order_release);
    }
    if (g_nSleepIntervalReq.load(std::memory_order_acquire) == 1) {
        const unsigned no = FlashReq_Take(g_stSleepIntervalReq);
        const int rc = HID_WriteFlashSleepInterval(&t.dev, t.seq, g_anSleepIntervalValue[0].load(),
                                                   g_anSleepIntervalValue[1].load(), g_anSleepIntervalValue[2].load());
        FlashReq_Finish(g_stSleepIntervalReq, g_nSleepIntervalReq, no, rc == 0 ? 0 : -1);
        ResetAll(t);
    }
    IRMULTHID_ServeIncrRequest(&t.dev, ci->connProtocol);  // gains by this board's touch protocol
    if (g_com_nCapSetLMDStatus.load(std::memory_order_acquire) != 0) {
        ServeCapacitive(t);
        ResetAll(t);
    }
    // Only driver mode lifts a pen by the age of its last touch while other reports keep coming.
    // In the other modes the check after the read does it, once no report at all has come for the
    // same time.
    if (t.released == 0 && Pub_TickDiff(Pub_GetTickMs(), t.lastPenDownTime) >= STDTOUCH_QUIET_PEN_MS &&
        t.workMode == HID_WMODE_DRIVER) {
        DebugLog(LOG_COM, kThread, 6, "Pub_PenLeftBoard, lastpendownTime:%d", t.lastPenDownTime);
        ReleaseAll(t);
    }
    uint8_t r[STDTOUCH_REPORT_LEN];
    memset(r, 0, sizeof(r));
    // the wait ends when a contact is due for release or at the silence limit
    int waitMs = HID_WaitBefore(t.lastReportTime, STDTOUCH_SILENCE_MS, HID_IDLE_WAIT_MS);
    // The earliest deadline wins: silence limit, quiet release counted from the last report and,
    // in driver mode, release counted from the last touch. A longer wait would delay the lift.
    if (t.released == 0) {
        waitMs = std::min(waitMs, HID_WaitBefore(t.lastReportTime, STDTOUCH_QUIET_PEN_MS, waitMs));
        if (t.workMode == HID_WMODE_DRIVER)
            waitMs = std::min(waitMs, HID_WaitBefore(t.lastPenDownTime, STDTOUCH_QUIET_PEN_MS, waitMs));
    }
    const int n = t.dev.ReadHIDIdle(r, STDTOUCH_REPORT_LEN, waitMs);
    if (n > 0) {
        if (g_nDebugLevel >= 7) {
            char hex[STDTOUCH_REPORT_LEN * 3 + 4];
            HID_HexText(r, n, hex, sizeof(hex));
            DebugLog(LOG_COM, kThread, 7, "[%d]get data[%d]:(%s)", t.comNo, n, hex);
        }
        // The decoder is not told n. As r was zeroed, the missing bytes of a short report read as
        // 0, including the count in byte 63.
        const int res = IRStdModuleHID_PressXYPos(t.comNo, t.seq, r);
        // Every report renews this, heart beats and rejected ones included, so an idle board that
        // sends heart beats stays connected.
        t.lastReportTime = Pub_GetTickMs();
        if (res == STDTOUCH_RES_HEARTBEAT_REPLY) {
            uint8_t reply[STDTOUCH_REPORT_LEN];
            memset(reply, 0, sizeof(reply));
            reply[0] = 0x02;
            reply[1] = 0x03;
            if (t.dev.WriteHID(reply, STDTOUCH_REPORT_LEN) < 1)
                DebugLog(LOG_COM, kThread, 3, "send reply heartbeat failed");
        } else if (res == STDTOUCH_RES_HEARTBEAT) {
            DebugLog(LOG_COM, kThread, 7, "update heartbeat timeclick");
        } else {
            // Any other result, a lift included, arms the timed release; only a down report moves
            // lastPenDownTime. ReleaseAll sets released back to 1.
            t.released = 0;
            if (res == STDTOUCH_RES_DOWN) t.lastPenDownTime = Pub_GetTickMs();
        }
        return 0;
    }
    if (t.released == 0 && Pub_TickDiff(Pub_GetTickMs(), t.lastReportTime) >= STDTOUCH_QUIET_PEN_MS) {
        DebugLog(LOG_COM, kThread, 6, "Pub_PenLeftBoard, preTime:%d", t.lastReportTime);
        ReleaseAll(t);
    }
    if (Pub_TickDiff(Pub_GetTickMs(), t.lastReportTime) >= STDTOUCH_SILENCE_MS) {
        // A pending calibration write keeps the thread alive, so that the next round can serve it
        // instead of the silence ending the loop.
        if (ci->needWriteFlash == 1) {
            t.lastReportTime = Pub_GetTickMs();
        } else {
            DebugLog(LOG_COM, kThread, 3, "[%d] End(%04x), long time no data!!", t.comNo, ci->subType);
            return 1;
        }
    }
    return 0;
}

// Pens are lifted while the board is still registered, the no-driver mode is sent while the device
// is open, and the record is given up last.
void NEWTOUCHHID_ThreadEnd(STDTOUCHTHREAD& t, bool bStatusChanged) {
    CONNECTINFO* ci = t.pInfo;
    if (bStatusChanged) DebugLog(LOG_COM, kThread, 3, "[%d] Status changed, thread exit( %04x )", t.comNo, ci->subType);
    // the board's contacts end with it (pipeline, id maps, TUIO cursors)
    if (t.released == 0) ReleaseAll(t);
    Pub_Sleep(60);
    if (HID_WB_SetWorkMode(&t.dev, ci->sDeviceName, HID_WMODE_NODRIVER) != 0)
        DebugLog(LOG_COM, kThread, 3, "[%d]HID_SetWorkMode T0=%d failed.", t.comNo, HID_WMODE_NODRIVER);
    t.dev.CloseHID();
    // Copied for the last log line, which is written after the record is gone.
    const int subType = ci->subType;
    __atomic_store_n(&ci->nStatus, THREAD_ENDED, __ATOMIC_RELEASE);
    HID_ReleaseBoardThread(t.seq);
    Pub_BoardDisconnected(t.comNo);  // frees the pool record: ci is not used after this
    DebugLog(LOG_COM, kThread, 3, "[%d] End(%04x)", t.comNo, subType);
}

unsigned NEWTOUCHHID_ThreadFn(void* pArg) {
    if (!pArg) {
        DebugLog(LOG_COM, kThread, 3, "invalid input parameter.");
        return 1;
    }
    STDTOUCHTHREAD t;
    const int begin = NEWTOUCHHID_ThreadBegin(t, static_cast<CONNECTINFO*>(pArg), true);
    // ThreadBegin has cleaned up already. The exit code is 1 for a failed open and 0 for a refused
    // work mode.
    if (begin != 0) return begin == 1 ? 1 : 0;
    bool ended = false;
    // nStatus is looked at only between rounds, so a stop takes effect once the current read has
    // returned or timed out.
    while (__atomic_load_n(&t.pInfo->nStatus, __ATOMIC_ACQUIRE) >= THREAD_RUNNING) {
        if (NEWTOUCHHID_ThreadRound(t) != 0) {
            ended = true;
            break;
        }
    }
    // ended is true only after silence, so the status-changed message is logged just for stops
    // from outside.
    NEWTOUCHHID_ThreadEnd(t, !ended);
    return 0;
}
