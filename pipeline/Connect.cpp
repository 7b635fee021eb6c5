// Board connect and disconnect: the only way into the connection pool and
// the only way out. Both run on the device thread that handles the board.
#include "store/ConfigAccess.h"
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "pipeline/Injection.h"
#include "pipeline/OrderedOutput.h"
#include "pipeline/PartnerApp.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubCom.h"
#include "pipeline/PubData.h"
#include "pipeline/Screens.h"
#include "pipeline/DisconnectHook.h"

#include <atomic>
#include <optional>
#include <cstring>

// Rewrites the board's hotkey record in two passes, and the second can override the first. With
// g_nManufacture 10, OEM support on and g_nHotKeyFlag 0, expressKey becomes 9 and then 0, while
// CheckKey keeps the 1 from the first pass. Flag 3 skips the first pass and takes the keys from
// the configuration. Other flag values leave the record as the first pass left it. Board types 8
// and 13 change no key there but switch on the global g_nEnableMT.
void Pub_AdjustHotkeyInfo(HOTKEYINFO* h, int boardType) {
    if (!h) return;
    if (g_nManufacture == 10 && g_nSupportOEMSoftware == 1 && g_nHotKeyFlag != 3) {
        if (boardType == 8 || boardType == 13) {
            g_nEnableMT = 1;
        } else {
            h->expressKey = 9;
            h->CheckKey = 1;
            h->nKeyType = 0;
            h->nHasLeftKey = 0;
            h->nHasRightKey = 0;
            h->nHasLevelKey = 13;
        }
    }
    if (g_nHotKeyFlag == 0) {
        h->expressKey = 0;
        h->nHasLeftKey = h->nHasRightKey = h->nHasLevelKey = 0;
        h->nHeight = h->nWidth = h->nInterval = 0;
    } else if (g_nHotKeyFlag == 3) {
        const CFGHOTKEYSET& s = g_stCfgHotkeySet;
        h->CheckKey = 1;
        h->nKeyType = 0;
        h->expressKey = s.expresskey;
        h->nHasLeftKey = s.leftkey;
        h->nHasRightKey = s.rightkey;
        h->nHasLevelKey = s.levelkey;
        h->nHeight = s.height;
        h->nWidth = s.width;
        h->nInterval = s.interval;
    }
}

namespace {
void LogRecords(const CONNECTINFO& c, const HOTKEYINFO& h, const FREQINFO& f) {
    const char* fn = "Pub_BoardConnected";
    DebugLog(LOG_PUB, fn, 6, "  CONNECTINFO:");
    DebugLog(LOG_PUB, fn, 6, "      comNo:%d", c.comNo);
    DebugLog(LOG_PUB, fn, 6, "      baudrate:%d", c.baudrate);
    DebugLog(LOG_PUB, fn, 6, "      boardType:%d", c.boardType);
    DebugLog(LOG_PUB, fn, 6, "      connectType:%d", c.connectType);
    DebugLog(LOG_PUB, fn, 6, "      subType:%d", c.subType);
    DebugLog(LOG_PUB, fn, 6, "      calibrateFlag:%d", c.calibrateFlag);
    DebugLog(LOG_PUB, fn, 6, "      comStatus:%d", c.comStatus);
    DebugLog(LOG_PUB, fn, 6, "      firmwareType:%d.%d.%d.%d", c.firmwareType[0], c.firmwareType[1],
             c.firmwareType[2], c.firmwareType[3]);
    const unsigned char* v = c.firmwareVersion;
    DebugLog(LOG_PUB, fn, 6, "      firmwareVersion:%02X.%02X.%02X.%02X.%02X.%02X.%02X.%02X", v[0], v[1], v[2], v[3],
             v[4], v[5], v[6], v[7]);
    // The precision limits the read to the field's size, so the text needs no terminating zero.
    DebugLog(LOG_PUB, fn, 6, "      SN:[%.*s]", static_cast<int>(sizeof(c.SN)), c.SN);
    DebugLog(LOG_PUB, fn, 6, "      CalibratePoints:%d", c.CalibratePoints);
    DebugLog(LOG_PUB, fn, 6, "      CalibrateOffset:%d", c.CalibrateOffset);
    DebugLog(LOG_PUB, fn, 6, "      CalibrateJump:%d", c.CalibrateJump);
    DebugLog(LOG_PUB, fn, 6, "      ActScreenX:%d, ActScreenY:%d", c.ActScreenX, c.ActScreenY);
    DebugLog(LOG_PUB, fn, 6, "      ActScreenStartX:%d, ActScreenStartY:%d", c.ActScreenStartX, c.ActScreenStartY);
    DebugLog(LOG_PUB, fn, 6, "      hThread:%ld, hDevice:%d, nStatus:%d", static_cast<long>(c.hThread), c.hDevice,
             c.nStatus);
    DebugLog(LOG_PUB, fn, 6, "      sDeviceName:%.*s", static_cast<int>(sizeof(c.sDeviceName)), c.sDeviceName);
    DebugLog(LOG_PUB, fn, 6, "      nPara1:%d, nPara2:%d, nPara3:%d, nPara4:%d", c.nPara1, c.nPara2, c.nPara3, c.nPara4);
    DebugLog(LOG_PUB, fn, 6, "      FlashUsedTimes:%d", c.FlashUsedTimes);
    DebugLog(LOG_PUB, fn, 6, "      touchprotocol:%d", c.touchprotocol);
    DebugLog(LOG_PUB, fn, 6, "  HOTKEYINFO:");
    // The loop walks the record as ten consecutive ints from expressKey, so the names must keep
    // the order of the fields in HOTKEYINFO.
    const int* hv = &h.expressKey;
    static const char* const hn[10] = {"expressKey", "CheckKey", "nKeyType", "nKeyNum", "nHasLeftKey",
                                       "nHasRightKey", "nHasLevelKey", "nHeight", "nWidth", "nInterval"};
    for (int i = 0; i < 10; ++i) DebugLog(LOG_PUB, fn, 6, "      %s:%d", hn[i], hv[i]);
    DebugLog(LOG_PUB, fn, 6, "  FREQINFO:");
    static const char* const fnames[24] = {
        "nFREQ_PENUP_MIN", "nFREQ_PENUP_MAX", "nFREQ_PENDOWN_MIN", "nFREQ_PENDOWN_MAX", "nFREQ_PENRIGHT_MIN",
        "nFREQ_PENRIGHT_MAX", "nFREQ_RESERVED_MIN", "nFREQ_RESERVED_MAX", "nFREQ_ERASER_MIN", "nFREQ_ERASER_MAX",
        "nFREQ_PAIBIL_MIN", "nFREQ_PAIBIL_MAX", "nFREQ_PAIBIH_MIN", "nFREQ_PAIBIH_MAX", "nFREQ_PAIBIUP_MIN",
        "nFREQ_PAIBIUP_MAX", "nFREQ_PENUP_MIN2", "nFREQ_PENUP_MAX2", "nFREQ_PENDOWN_MIN2", "nFREQ_PENDOWN_MAX2",
        "nFREQ_PENRIGHT_MIN2", "nFREQ_PENRIGHT_MAX2", "nFREQ_RESERVED_MIN2", "nFREQ_RESERVED_MAX2"};
    // The same walk over 24 ints from nFREQ_PENUP_MIN; a field added or moved in FREQINFO must be
    // matched in fnames.
    const int* fv = &f.nFREQ_PENUP_MIN;
    for (int i = 0; i < 24; ++i) DebugLog(LOG_PUB, fn, 7, "      %s:%d", fnames[i], fv[i]);
}

// The board's SN begins with text (of at least 6 characters when required).
bool SNBeginsWith(const char* sn, const char* text, bool needSix) {
    const size_t n = strnlen(text, 32);
    if (needSix && n < 6) return false;
    return strncmp(sn, text, n) == 0;
}
}  // namespace

// Takes the three records by value, so the corrections below stay local until AddToPool receives
// them. Returns 0 when the board is connected, or -1 when the pool refuses it or gives no index
// for its comNo. On -1 no pen state is reset and no connected message is posted from here.
int Pub_BoardConnected(CONNECTINFO c, HOTKEYINFO h, FREQINFO f) {
    const char* fn = "Pub_BoardConnected";
    InitMT();
    DebugLog(LOG_PUB, fn, 6, "Pub_BoardConnected!!!! g_nEnableMT=%d, g_nHotKeyFlag=%d, g_nShowTouchMenu=%d, g_nEnableTouch=%d",
             g_nEnableMT, g_nHotKeyFlag, g_nShowTouchMenu, g_nEnableTouch);
    // Done before LogRecords, so the log shows the adjusted keys and not those the device
    // reported.
    Pub_AdjustHotkeyInfo(&h, c.boardType);
    c.calChanged = 0;
    // Both texts are closed by force before string functions such as strlen run on them.
    c.SN[sizeof(c.SN) - 1] = 0;
    c.sDeviceName[sizeof(c.sDeviceName) - 1] = 0;
    TrimBlanks(c.SN);
    LogRecords(c, h, f);
    c.isEMIRBoard = (c.boardType == 7 || c.boardType == 11) ? 1 : 0;
    // Tested after the adjustment, so a 16 taken from the configuration gets the same treatment as
    // one from the board.
    if (h.expressKey == 16) {
        h.CheckKey = 0;
        h.nKeyType = 1;
    }
    {
        CPipelineTurn turn(c.comNo, PUB_TURN_TABLES);
        g_nEMIRPenFlag = -1;
    }
    // The pool has its own lock; the partner application may hear "connected"
    // from here, so the pipeline lock is not held across it.
    if (g_cPool.AddToPool(c, h, f) != 0) return -1;
    const int seq = g_cPool.GetSeqByComNo(c.comNo);
    if (seq < 0) return -1;
    // An optional lets the turn end halfway through the function by reset(), while seq, ci and
    // points stay in scope for the later steps.
    std::optional<CPipelineTurn> turn;
    turn.emplace(c.comNo, PUB_TURN_TABLES);
    // From here on ci is the pool's own record; writing to c would no longer change the connected
    // board.
    CONNECTINFO& ci = g_cPool.ConInfo[seq];
    CALPOINT points[17];
    // Zeros are what SetCalInfo receives when no source below supplies points.
    memset(points, 0, sizeof(points));
    g_nPointsIn2s[seq] = 0;
    int needSaveAndSet = 1;
    // For these boards the PC's stored points are left alone, except for type 12, which still goes
    // through GetCalibrateSeq below.
    if (c.comNo >= 600 && c.FlashUsedTimes >= 0 && g_stCfgCalibrateParm.savePos == 0) {
        needSaveAndSet = c.boardType == 12 ? 1 : 0;
    } else {
        DebugLog(LOG_PUB, fn, 6, "  Get calibrate parms from PC config file");
        const size_t len = strlen(ci.SN);
        // An SN of 15 or more characters is enough to look the board up. One of exactly 14 is used
        // only while g_nTotalConnectNum is 2, and a shorter one skips the table and keeps
        // needSaveAndSet at 1.
        if (len > 14 || (g_nTotalConnectNum == 2 && len == 14 && strcmp(ci.SN, "00000000000000") != 0)) {
            needSaveAndSet = 0;
            for (int i = 0; i < 8; ++i) {
                if (strncmp(g_stAutoCalInfo[i].SN, ci.SN, sizeof(g_stAutoCalInfo[i].SN)) == 0 &&
                    g_stAutoCalInfo[i].SN[0]) {
                    // Ties the entry to this pool index until Pub_BoardDisconnected sets it back
                    // to -1.
                    g_stAutoCalInfo[i].seq = seq;
                    memcpy(points, g_stAutoCalInfo[i].points, sizeof(points));
                    DebugLog(LOG_PUB, fn, 6, "   Found Cal Info(seq=%d, SN=%s)", seq, ci.SN);
                    break;
                }
            }
        }
        // Overrides the result of the lookup, so with savePos 1 the points found above may be
        // replaced by those from GetCalibrateSeq.
        if (g_stCfgCalibrateParm.savePos == 1) needSaveAndSet = 1;
    }
    ci.needSaveAndSet = needSaveAndSet;
    if (needSaveAndSet == 1) {
        // A negative result leaves points as they are, either from the table or zero.
        const int calSeq = GetCalibrateSeq(&ci);
        if (calSeq >= 0)
            for (int i = 0; i < 17; ++i) points[i] = CALPOINT{g_pCalibratePoints[calSeq][i].x, g_pCalibratePoints[calSeq][i].y};
    }
    const bool mtActive = g_nIsMTOK == 1 && g_nMTSupport == 1 && g_stCfgMT.enableMT == 1;
    // Puts every pen of this index back to the up state with empty times and positions, so nothing
    // from a board that used the index before carries into the first stroke.
    for (int p = 0; p < MAX_PEN_NUM; ++p) {
        const int k = PENKEY(seq, p);
        g_nPenUpFlag[k] = 1;
        g_nPenState[k] = 3;
        g_nPenDownFlag[k] = 0;
        // An ID still held from earlier is given back before the pen is used again.
        if (g_nMTPenID[k] > 0) ReleaseMTPenID(seq, p);
        g_nRoverBufNum[k] = 0;
        g_nPenLastTime[k] = g_nPenFirstTime[k] = g_nPenLastMapTime[k] = g_nPenFirstMapTime[k] = 0;
        g_nPenPrevUpTime[k] = 0;
        g_pPenPos[k] = g_stPenFirstRaw[k] = g_stPenFirstMapPos[k] = g_stPenPrevUpPos[k] = g_stPenLastRaw[k] =
            POINTINT{0, 0};
    }
    // These values are not selected by seq and the arrays are cleared whole, so connecting one
    // board also resets them for boards already connected.
    g_nWorkPenID = 0;
    g_nEMStartFlag = 0;
    memset(g_nIRStartFlag, 0, sizeof(g_nIRStartFlag));
    memset(g_nIRDataNum, 0, sizeof(g_nIRDataNum));
    g_nIRDataSeq = 0;
    memset(g_stEMLastPos, 0, sizeof(g_stEMLastPos));
    memset(g_nEMLastTime, 0, sizeof(g_nEMLastTime));
    g_nHoldNum = 0;
    g_nRoverNum[seq] = 0;
    // The right key check is off only when multi-touch is active and g_nUseSocketWithAPP is not 1.
    g_nNeedCheckRightKey[seq] = (mtActive && g_nUseSocketWithAPP != 1) ? 0 : 1;
    g_nHoldForRightKey[seq] = g_nRightKeyMode[seq] = g_nNeedARightKey[seq] = 0;
    g_nCalEndTime[seq] = 0;
    // Ends the turn before the screen calls; a new one is taken for SetCalInfo.
    turn.reset();

    Pub_FreshScreenInfo();
    // The main screen is the default; the second branch below may replace it with the sub screen.
    Pub_SetScreenParm(c.comNo, g_nMainScreenX, g_nMainScreenY, 0, 0);
    if (g_nDualMode == 3) {
        for (int i = 0; i < 2; ++i) {
            if (SNBeginsWith(ci.SN, g_stBoardPos[i].SN, true)) {
                // The first matching entry wins and gives mapType 1 or 2; without a match the
                // pool's value stays.
                ci.mapType = i + 1;
                break;
            }
        }
    } else if (g_nSubScreenX > 0 && g_nSubScreenY > 0) {
        for (int i = 0; i < 2; ++i) {
            if (SNBeginsWith(ci.SN, g_stBoardScr[i].SN, true)) {
                // Position 1 keeps the board on the main screen; any other value moves it to the
                // sub screen, offset by its start point.
                if (g_stBoardScr[i].position != 1)
                    Pub_SetScreenParm(c.comNo, g_nSubScreenX, g_nSubScreenY, g_nSubStartX, g_nSubStartY);
                break;
            }
        }
    }
    {
        CPipelineTurn turn(c.comNo, PUB_TURN_TABLES);
        // All 17 points are handed over even if they are zero.
        g_cPool.SetCalInfo(seq, 17, points);
    }
    // Posted only after the pen state, screen and calibration are set, so a receiver does not find
    // a half-prepared board.
    g_cPubCom.PostBoardConnected(c.comNo);
    int ids[10];
    for (int i = 0; i < 10; ++i) ids[i] = g_nMTPenID[PENKEY(seq, i)];
    DebugLog(LOG_PUB, fn, 6,
             "At the end, IsCalibrateOK:%d, needSaveAndSet=%d, g_nMTPenID=(%d, %d, %d, %d, %d, %d, %d, %d, %d, %d)",
             g_cPool.CalInfo[seq].IsCalibrateOK, needSaveAndSet, ids[0], ids[1], ids[2], ids[3], ids[4], ids[5],
             ids[6], ids[7], ids[8], ids[9]);
    return 0;
}

namespace {
// Atomic because the hook may be set on one thread while a device thread disconnects a board.
std::atomic<PUBDISCONNECTFN> s_pfnDisconnectHook{nullptr};
}  // namespace

// Holds one hook at a time: a new one replaces the last, and null turns the call off.
void Pub_SetDisconnectHook(PUBDISCONNECTFN pfn) { s_pfnDisconnectHook = pfn; }

// Lifts the pens first, while the board is still in the pool, then detaches and removes it. For a
// comNo the pool doesn't know, it stops after the pen call: no message, no hook, and g_nIsMTOK is
// unchanged.
void Pub_BoardDisconnected(int comNo) {
    DebugLog(LOG_PUB, "Pub_BoardDisconnected", 6, "Pub_BoardDisconnected(%d)!!!!", comNo);
    Pub_PenLeftBoard(comNo, 0, 0, 0, 0, 4);
    const int seq = g_cPool.GetSeqByComNo(comNo);
    if (seq < 0) return;
    // Only the link to the pool index is cut; SN and points stay, so the board can be found again
    // when it reconnects. It needs seq, which is why the index is looked up before the removal.
    for (BOARDCALINFO& e : g_stAutoCalInfo)
        if (e.seq == seq) e.seq = -1;
    g_cPool.RemoveFromPool(comNo);
    g_cPubCom.PostBoardDisconnectd(comNo);
    // Cleared whichever board leaves; Pub_BoardConnected reads it again, after InitMT, to work out
    // mtActive.
    g_nIsMTOK = 0;
    DebugLog(LOG_PUB, "Pub_BoardDisconnected", 6, "set MTOK to %d", 0);
    // The pointer is loaded once into a local, so a change between the null test and the call has
    // no effect. The hook runs last, after the removal and the message.
    if (const PUBDISCONNECTFN hook = s_pfnDisconnectHook.load()) hook(comNo);
}
