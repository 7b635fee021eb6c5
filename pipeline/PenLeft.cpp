// Pen release: the end of a touch becomes a mouse up, a click, a double
// click, a right click, a pending hotkey or the end of a rover gesture; and
// the stylus and eraser path of boards in the special work mode.
//
// Locking: Pub_PenLeftBoard is for callers outside the pipeline and always
// takes a pipeline turn (it waits for the mutex; a click's pauses are
// taken after it); the pipeline's own steps, which hold it already, call
// Pub_PenLeftBoardLocked. Whether the lock is held is never guessed from
// the reason code. Touch off is a turn too: every board's releases go
// behind that board's queued output.
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "pipeline/Injection.h"
#include "pipeline/OrderedOutput.h"
#include "pipeline/PartnerApp.h"
#include "pipeline/PenLeftStylus.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubCom.h"
#include "pipeline/PubData.h"

#include <cstdlib>
#include <cstring>

// Releases pens and packs stylus and eraser points into byte records for
// ProcessStylusPenAndEraser. A release comes in through Pub_PenLeftBoard, which takes the turn, or
// through the Locked calls from inside one. Pen 0 goes to ReleaseAllPens, which runs ReleaseOnePen
// for each pen from 1 up and then ends the rover gesture; another pen goes straight to
// ReleaseOnePen. The state lies in pipeline-wide tables indexed by pool slot or by PENKEY(slot,
// pen). The stylus code keeps its own marks per key from a pen's down to its up and shares
// g_nPenState with the release code.
int g_nStylusID = -1;

namespace {
// The release position logged when touch is switched off.
constexpr int kPenLeftTouchOff = 30;
// What the stroke in progress began as, per PENKEY: -1 none, 1 stylus, 2 eraser, 3 another pen. A
// 3 keeps later points of that stroke out of the stylus branch.
int g_anStylusKindMark[PEN_TABLE_SIZE];
// 1 from an eraser point until the pen's up, so the stroke stays an eraser stroke even if later
// points report another kind.
int g_anEraserActive[PEN_TABLE_SIZE];
// Runs the reset at program start, because the mark table would otherwise begin as zeros and not
// as -1.
struct CInitStylus {
    CInitStylus() { PenLeft_ResetStylus(); }
} s_cInitStylus;

// Ends one pen's touch. The main pen's click, hotkey or right click is made first, then the mouse
// up and the double click test. Each way out after the up flag is set clears g_nPenDownFlag and
// gives back the multi-touch ID, and a new early return must do the same.
void ReleaseOnePen(int comNo, int seq, int penID, int leftType, int position) {
    const int key = PENKEY(seq, penID);
    // A pen already up yields no second click or mouse up, so ReleaseAllPens can run through every
    // ID without knowing which ones are down.
    if (g_nPenUpFlag[key] == 1) return;
    CONNECTINFO& ci = g_cPool.ConInfo[seq];
    const int mtid = g_nMTPenID[key];
    g_nPenUpFlag[key] = 1;
    if (penID < IRQUEUE_PENS) g_nIRDataNum[penID] = 0;
    g_nIRDataSeq = 0;
    if (ci.boardType == 7 || ci.boardType == 11) g_nIRStartFlag[penID] = 0;
    if (mtid > 0 && mtid < MAX_PEN_NUM) g_nSmoothNum[mtid] = 0;
    // The test for mtid > 0 matters because g_nWorkPenID is 0 when there is no main pen; a pen
    // without an ID would otherwise match it.
    const bool isMain = mtid > 0 && mtid == g_nWorkPenID;
    // The main pen lifted while its points were still held in the rover buffer. The cursor goes to
    // the first of them, and the flag set here makes the branch below click there.
    if (isMain && g_nRoverBufNum[key] > 0) {
        g_nHoldForRightKey[seq] = 1;
        SimulateMouseMove(comNo, g_stRoverBuf[key][0].x, g_stRoverBuf[key][0].y);
    }
    g_nRoverBufNum[key] = 0;
    DebugLog(LOG_PUB, "Pub_PenLeftBoard", 6,
             "Pub_PenLeftBoard(leftType=%d, comNo=%d, penID=%d, g_nWorkPenID=%d, MTPenID=%d, position=%d) "
             "g_pPenPos(%d, %d) g_nPenState=%d, g_nHoldForRightKey=%d, g_nAppState=%d, g_nNeedARightKey=%d, "
             "g_nPreButtonNo=%d, g_nPenDownFlag = %d",
             leftType, comNo, penID, g_nWorkPenID, mtid, position, g_pPenPos[key].x, g_pPenPos[key].y,
             g_nPenState[key], g_nHoldForRightKey[seq], g_nAppState, g_nNeedARightKey[seq], g_nPreButtonNo,
             g_nPenDownFlag[key]);
    // Size of one screen pixel in 0..65535 coordinates, rounded down: a width of 1920 gives 34. A
    // screen size of 0 is taken as 1 to avoid dividing by zero.
    const int pixX = 65535 / (ci.ActScreenX > 0 ? ci.ActScreenX : 1);
    const int pixY = 65535 / (ci.ActScreenY > 0 ? ci.ActScreenY : 1);
    const int now = Pub_GetTickMs();
    if (isMain) {
        if (g_nHoldForRightKey[seq]) {
            const int n = g_stCfgCommon.portable != 0 ? 1 : 3;
            // The press is sent once in portable mode and three times otherwise. Each is followed
            // by a 1 ms pause that is queued and played after the turn, so the pipeline is not
            // held up.
            for (int i = 0; i < n; ++i) {
                SimulateMouseDown(0, comNo, 0, 0);
                Pub_OutputPause(1);
            }
            SimulateMouseUp(0, comNo, 0, 0);
            g_nHoldForRightKey[seq] = 0;
            // The last two releases are kept as click or no click, the newer in g_nIsClick1. The
            // double click test below needs both to be 1.
            g_nIsClick0 = g_nIsClick1;
            g_nIsClick1 = 1;
        } else if (g_nPenDownFlag[key]) {
            // -1 means no hotkey was touched first. Any other value is a pending hotkey, which is
            // pressed only now, at the release, and does not count as a click.
            if (g_nPreButtonNo == -1) {
                const int offX = abs(g_pPenPos[key].x - g_stPenFirstMapPos[key].x);
                const int offY = abs(g_pPenPos[key].y - g_stPenFirstMapPos[key].y);
                // A click is a touch that ends within 10 pixels of its start on both axes and in
                // under 2000 ms. With a width of 1920 that allows 10 * 34 = 340 units across.
                const int flag = offX <= 10 * pixX && offY <= 10 * pixY &&
                                 Pub_TickDiff(now, g_nPenFirstMapTime[key]) < 2000;
                g_nIsClick0 = g_nIsClick1;
                g_nIsClick1 = flag ? 1 : 0;
                DebugLog(LOG_PUB, "Pub_PenLeftBoard", 7, "   FirstD(%d, %d, %d), LastU(%d, %d), Flag=%d, off(%d, %d)",
                         g_stPenFirstMapPos[key].x, g_stPenFirstMapPos[key].y, g_nPenFirstMapTime[key],
                         g_pPenPos[key].x, g_pPenPos[key].y, flag, offX, offY);
            } else {
                DoKeyPress(comNo, g_nPreButtonNo);
                g_nIsClick0 = g_nIsClick1;
                g_nIsClick1 = 0;
            }
        }
        if (g_nNeedARightKey[seq]) {
            SimulateMouseRight(0, comNo, 0, 0);
            g_nNeedARightKey[seq] = 0;
        }
        g_nPreButtonNo = -1;
        g_nNeedCheckRightKey[seq] = Pub_MTPathActive(ci.ActScreenStartX, ci.ActScreenStartY) ? 0 : 1;
        g_nRightKeyMode[seq] = 0;
    }
    g_nHoldNum = 0;
    if (g_nAppRunning && Pub_IsPartnerEdition() && leftType == 0 && ci.boardType != 8 && ci.boardType != 13) {
        Dunmar_SetPenNoSignal(comNo, penID, 1, PENTYPE_UP, g_pPenPos[key].x, g_pPenPos[key].y);
        g_nPenDownFlag[key] = 0;
        ReleaseMTPenID(seq, penID);
        return;
    }
    if (ci.comStatus == COMSTATUS_NORMAL) {
        // While another pen is the main one, this pen must not touch the mouse, so it leaves
        // before the mouse up and the double click test.
        if (!isMain && g_nWorkPenID != 0) {
            CURSORDATA o;
            memset(&o, 0, sizeof(o));
            o.penID = penID;
            o.penType = PENTYPE_UP;
            o.x = g_pPenPos[key].x;
            o.y = g_pPenPos[key].y;
            DebugLog(LOG_PUB, "Pub_PenLeftBoard", 6, "APP_SendPenSignal, penID=%d, MTPenID=%d, LEFTUP, (%d, %d)",
                     penID, mtid, o.x, o.y);
            APP_SendPenSignal(comNo, o);
            g_nPenDownFlag[key] = 0;
            ReleaseMTPenID(seq, penID);
            return;
        }
        if (g_nAppState == 6) {
            SimulateMouseUp(0, comNo, 0, 0);
            APP_EnterSpecialStatus(seq, 7, 0);
        } else if (g_nAppState == 8 && !g_nRoverMouseMode) {
            SimulateMouseUp(0, comNo, 0, 0);
            APP_EnterSpecialStatus(seq, 9, 0);
        } else if (g_nAppState == 11) {
            CURSORDATA o;
            memset(&o, 0, sizeof(o));
            o.penID = penID;
            o.penType = PENTYPE_APPUP;
            o.x = g_pPenPos[key].x;
            o.y = g_pPenPos[key].y;
            APP_SendPenSignal(comNo, o);
        }
        if (g_nPenState[key] == 1) SimulateMouseUp(1, comNo, g_pPenPos[key].x, g_pPenPos[key].y);
        if (isMain && g_nPenDownFlag[key]) {
            const int t0 = g_nPenPrevUpTime[key];
            const POINTINT p0 = g_stPenPrevUpPos[key], p1 = g_pPenPos[key];
            DebugLog(LOG_PUB, "Pub_PenLeftBoard", 7,
                     "  DClick, t0=%d, t1=%d, x0=%d, x1=%d, y0=%d, y1=%d, g_nIsClick0=%d, g_nIsClick1=%d, "
                     "g_nPenDownFlag=%d",
                     t0, now, p0.x, p1.x, p0.y, p1.y, g_nIsClick0, g_nIsClick1, g_nPenDownFlag[key]);
            if (g_stCfgCommon.doubleclick == 1 && g_nIsClick0 && g_nIsClick1) {
                // Longest time between the two releases of a double click: 800 ms for board types
                // above 7 except 12, and 2000 ms for the others.
                const int limit = (ci.boardType > 7 && ci.boardType != 12) ? 800 : 2000;
                const int level = g_stCfgCommon.doubleclicklevel;
                // A t0 of 0 means there is no earlier release to pair with. The distance allowed
                // grows with the configured level: level 5 at a width of 1920 gives 5 * 34 = 170
                // units.
                if (t0 != 0 && Pub_TickDiff(now, t0) < limit && abs(p1.x - p0.x) <= level * pixX &&
                    abs(p1.y - p0.y) <= level * pixY) {
                    SimulateMouseDClick(1, comNo, p1.x, p1.y);
                    // Forgetting both clicks and the time keeps a third quick tap from pairing
                    // with the second into another double click.
                    g_nIsClick0 = g_nIsClick1 = 0;
                    g_nPenPrevUpTime[key] = 0;
                    g_nPenDownFlag[key] = 0;
                    ReleaseMTPenID(seq, penID);
                    return;
                }
                DebugLog(LOG_PUB, "Pub_PenLeftBoard", 7, "    Too Far or Too close, don't SimulateMouseDClick!");
            } else {
                DebugLog(LOG_PUB, "Pub_PenLeftBoard", 7, "    Not click, don't SimulateMouseDClick!");
            }
            g_stPenPrevUpPos[key] = p1;
            // 0 is reserved for "no earlier release", so a tick count of exactly 0 is stored as 1.
            g_nPenPrevUpTime[key] = now ? now : 1;
        }
    } else {
        g_cPubCom.PostPenLeftBoard(comNo);
    }
    g_nPenDownFlag[key] = 0;
    ReleaseMTPenID(seq, penID);
}

// Declared ahead because the calls form a circle: ReleaseAllPens may switch touch off, and
// switching it off releases every board through ReleaseAllPens.
void SetEnableTouchLocked(int value);

// Releases every pen of one board, resets the point filters, and ends a rover gesture with a
// middle button up or a page key. The pens go first, since the search for a pen still down reads
// the flags they set.
void ReleaseAllPens(int comNo, int seq, int penWidth, int penHeight, int position) {
    const char* fn = "Pub_PenLeftBoard";
    DebugLog(LOG_PUB, fn, 6,
             "User stop operation,Pub_PenLeftBoard(penID=0, comNo=%d) IsCalibrateOK=%d, g_nWorkPenID=%d, "
             "position=%d, penWidth:%d, penHeight:%d",
             comNo, g_cPool.CalInfo[seq].IsCalibrateOK, g_nWorkPenID, position, penWidth, penHeight);
    if (g_nTouchToggle) {
        // Cleared before touch is switched, because switching it off comes back into this
        // function, and a flag still set would toggle touch again.
        g_nTouchToggle = 0;
        g_nTouchHoldTime = 0;
        g_nPreButtonNo = -1;
        SetEnableTouchLocked(g_nEnableTouch ? 0 : 1);
        g_cPubCom.PostRefreshMenu();
    }
    g_nRoverOffCnt = 0;
    if (g_nAppState == 8) g_nLastRoverTime = Pub_GetTickMs();
    for (int p = 1; p < MAX_PEN_NUM; ++p) ReleaseOnePen(comNo, seq, p, 0, 1);
    g_nEMIRFlag = g_nEMIRPenFlag = -1;
    memset(g_nIRStartFlag, 0, sizeof(g_nIRStartFlag));
    g_nEMStartFlag = 0;
    g_nFilterRateCnt = 1;
    l_preAbsX = l_preAbsY = 0;
    g_nRoverPassCnt = 0;
    Pub_ResetPenHover();
    // The main pen is shared by all boards, so it is given up only when no connected board has a
    // pen down.
    int downSeq = -1, downPen = -1;
    for (int s = 0; s < MAX_BOARD_NUM && downSeq < 0; ++s) {
        if (g_cPool.Slot[s] != 1) continue;
        for (int p = 0; p < MAX_PEN_NUM; ++p) {
            if (g_nPenUpFlag[PENKEY(s, p)] == 0) {
                downSeq = s;
                downPen = p;
                break;
            }
        }
    }
    if (downSeq < 0) {
        DebugLog(LOG_PUB, fn, 6, "   g_nWorkPenID(%d) Released!!!!", g_nWorkPenID);
        g_nWorkPenID = 0;
    } else {
        DebugLog(LOG_PUB, fn, 6, "   (seqNo=%d, PenId=%d) is Working!!!!", downSeq, downPen);
    }
    // Fewer than three points give no direction. For example, (1000, 2000) to (3000, 2500) has dx
    // 2000 and dy 500, so dir is 0 and diff is 2000; that is over 1000 and y grew, so function key
    // 1 is sent.
    if (g_nRoverNum[seq] >= 3) {
        const POINTINT a = g_stRoverStart[seq], b = g_stRoverLast[seq];
        const int dx = b.x - a.x, dy = b.y - a.y;
        const int dir = abs(dx) >= abs(dy) ? 0 : 1;
        const int diff = dir == 0 ? dx : dy;
        DebugLog(LOG_PUB, fn, 6, "End Rover, (%d)(%d, %d) ->> (%d, %d), dir=%d, diff=%d", g_nRoverNum[seq], a.x, a.y,
                 b.x, b.y, dir, diff);
        if (g_stCfgCommon.rover == 2) {
            if (g_nRoverMiddleDown) {
                SimulateMiddleUp(0);
                g_nRoverMiddleDown = 0;
                DebugLog(LOG_PUB, fn, 6, "mouse middle click is up");
            }
        } else if (dir == 0 && abs(diff) > 1000) {
            // Mostly along the first coordinate: the end below the start pages down.
            SimulateFunctionKey(comNo, b.y > a.y ? 1 : 2);
        }
    }
    // Also runs for a gesture too short to act on, so its count and queued points do not leak into
    // the next touch.
    if (g_nRoverNum[seq] > 0 || g_nAppState == 8) {
        g_nRoverNum[seq] = 0;
        g_nAppState = 3;
        memset(g_nIRDataNum, 0, sizeof(g_nIRDataNum));
        g_nIRDataSeq = 0;
    }
}

// A board lets go of what it holds with no click: a release by itself may
// click (a touch held still for the right click, a short tap after another),
// press a hotkey touched first, right-click for the EM side button or page at
// the end of a rover gesture; none of that is wanted when touch is switched
// off or a calibration starts, so those pending states are dropped first and
// only the ups remain. Its events go behind the board's queued ones.
void LetGoOfBoard(int seq, int position) {
    // Opened before anything is sent, so that the output below joins this board's queue and not
    // that of the board whose turn it is.
    CBoardOutputScope out(seq);
    g_nPreButtonNo = -1;
    // The release moves this 0 into g_nIsClick0 or leaves it in g_nIsClick1, so it cannot complete
    // a double click with an earlier tap.
    g_nIsClick1 = 0;
    g_nHoldNum = 0;
    g_nHoldForRightKey[seq] = 0;
    g_nNeedARightKey[seq] = 0;
    // With no rover points counted, ReleaseAllPens skips the page key at the end of the gesture.
    g_nRoverNum[seq] = 0;
    Pub_PenLeftBoardLocked(g_cPool.ConInfo[seq].comNo, 0, 0, 0, 0, position);
}

// Touch switched off: every board lets go of what it holds, each behind its
// own queued output, so a press still queued when touch goes off plays
// before its release and nothing stays down.
void LetGoForTouchOff() {
    g_nPreButtonNo = -1;
    g_nIsClick1 = 0;
    g_nHoldNum = 0;
    // The middle button is lifted here because LetGoOfBoard zeroes the rover count, and
    // ReleaseAllPens then skips its own middle up.
    if (g_nRoverMiddleDown) {
        SimulateMiddleUp(0);
        g_nRoverMiddleDown = 0;
    }
    for (int s = 0; s < MAX_BOARD_NUM; ++s) {
        if (g_cPool.Slot[s] != 1) continue;
        LetGoOfBoard(s, kPenLeftTouchOff);
    }
}

void SetEnableTouchLocked(int value) {
    const int was = g_nEnableTouch;
    g_nEnableTouch = value;
    DebugLog(LOG_PUB, "Pub_SetEnableTouch", 6, "touch %d -> %d, boards %d", was, value, g_cPool.m_nTotalNum);
    // Only a change from on to off releases the boards; setting 0 again sends nothing.
    if (value == 0 && was != 0) LetGoForTouchOff();
}
}  // namespace

// The caller must hold a turn: without one the output scope has no effect and the releases are not
// put in the board's order. A slot that is out of range or not connected is ignored.
void Pub_LetGoOfBoardLocked(int seq, int position) {
    if (seq < 0 || seq >= MAX_BOARD_NUM || g_cPool.Slot[seq] != 1) return;
    LetGoOfBoard(seq, position);
}

// A turn of no board: each board's releases go into that board's order.
void Pub_SetEnableTouch(int value) {
    // Taking a turn inside a turn aborts the program, so code that already holds one, such as
    // ReleaseAllPens, calls SetEnableTouchLocked.
    CPipelineTurn turn(0, -1);
    SetEnableTouchLocked(value);
}

// Needs the turn held. An unknown board or a pen ID out of range is dropped silently. leftType
// counts only for a single pen, as releasing all of them passes 0 for each.
void Pub_PenLeftBoardLocked(int comNo, int penID, int penWidth, int penHeight, int leftType, int position) {
    const int seq = g_cPool.GetSeqByComNo(comNo);
    if (seq < 0 || penID < 0 || penID >= MAX_PEN_NUM) return;
    if (penID == 0) ReleaseAllPens(comNo, seq, penWidth, penHeight, position);
    else ReleaseOnePen(comNo, seq, penID, leftType, position);
}

void Pub_PenLeftBoard(int comNo, int penID, int penWidth, int penHeight, int leftType, int position) {
    CPipelineTurn turn(comNo, -1);
    Pub_PenLeftBoardLocked(comNo, penID, penWidth, penHeight, leftType, position);
}

void PenLeft_ResetStylus() {
    for (int& k : g_anStylusKindMark) k = -1;
    memset(g_anEraserActive, 0, sizeof(g_anEraserActive));
    g_nStylusID = -1;
}

// Follows one pen's stroke and sends a record for each stylus or eraser step. Returns 1 for a
// point taken as stylus, 2 for eraser and 3 for any other pen or a bad slot; a bad pen ID gives
// back penKind unchanged.
int Pub_ProcessStylusData(int seq, int comNo, int endFlag, int penKind, CURSORDATA d) {
    const char* fn = "Pub_ProcessStylusData";
    if (seq < 0 || seq >= MAX_BOARD_NUM) return 3;
    if (d.penID < 0 || d.penID >= MAX_PEN_NUM) {
        DebugLog(LOG_PUB, fn, 6, "   penID:%d, more than %d, penKind:%d", d.penID, 255, penKind);
        return penKind;
    }
    const CONNECTINFO& ci = g_cPool.ConInfo[seq];
    const int key = PENKEY(seq, d.penID);
    int px, py;
    if (g_nBoardSpecialMode[seq] == 1) {
        // In special mode the raw range 0..32767 is stretched straight over the screen: x = 16384
        // at a width of 1920 gives pixel 960, plus the screen's start.
        px = static_cast<int>(ci.ActScreenX * (d.x / 32767.0)) + ci.ActScreenStartX;
        py = static_cast<int>(ci.ActScreenY * (d.y / 32767.0)) + ci.ActScreenStartY;
    } else {
        ABSPOINT m{0, 0};
        Pub_MapRawToAbsolute(comNo, d.x, d.y, &m);
        px = Pub_AbsToPixelX(ci, m.x);
        py = Pub_AbsToPixelY(ci, m.y);
    }
    if (d.penType == PENTYPE_UP && endFlag == 0) {
        DebugLog(LOG_PUB, fn, 6, "  Pen left up, penID:%d", d.penID);
        CapPens_EndStroke(seq, d.penID);
    }
    g_nPenLastTime[key] = Pub_GetTickMs();
    // Builds the record: 6, the state, then x, y, width and height as two bytes each with the low
    // byte first, the pen ID, and which kind was lifted (1 stylus, 2 eraser, 0 while down). A px
    // of 960 is stored as 0xC0, 0x03.
    auto send = [&](int state, int offKind, const char* text) {
        unsigned char rec[64];
        memset(rec, 0, sizeof(rec));
        rec[0] = 6;
        rec[1] = static_cast<unsigned char>(state);
        const int vals[4] = {px, py, d.penWidth, d.penHeight};
        for (int i = 0; i < 4; ++i) {
            rec[2 + 2 * i] = static_cast<unsigned char>(vals[i] & 0xFF);
            rec[3 + 2 * i] = static_cast<unsigned char>((vals[i] / 256) & 0xFF);
        }
        rec[10] = static_cast<unsigned char>(d.penID);
        rec[11] = static_cast<unsigned char>(offKind);
        DebugLog(LOG_PUB, fn, 6, "%s", text);
        ProcessStylusPenAndEraser(rec);
        DebugLog(LOG_PUB, fn, 7,
                 "Pub_ProcessCursorData(comNo=%d, penID=%d, penType=%d, realX=%d, realY=%d) Normal End!!Stylus pen "
                 "data\n",
                 comNo, d.penID, d.penType, px, py);
    };
    // Tested before penKind, because the up of an eraser stroke may report another kind. The
    // stylus branch would then send a stylus up and leave the eraser marked active.
    if (d.penType == PENTYPE_UP && g_anEraserActive[key]) {
        send(0, 2, "  Pentype:ERASER_TOUCH_OFF");
        g_nPenState[key] = 3;
        g_anStylusKindMark[key] = -1;
        g_anEraserActive[key] = 0;
        return 2;
    }
    if (penKind == 1 && g_anStylusKindMark[key] != 3) {
        if (d.penType == PENTYPE_DOWN) {
            // The first down of a stroke sends touch-on (0x21) and later ones 0x20. If the stroke
            // has already turned into an eraser stroke, it goes on as one with 0x24.
            if (g_nPenState[key] != 1) {
                send(0x21, 0, "  Pentype:STYLUS_PEN_TOUCH_ON");
                g_nPenState[key] = 1;
                g_anStylusKindMark[key] = 1;
            } else if (g_anEraserActive[key]) {
                send(0x24, 0, "  Pentype:ERASER_TOUCH_HOVER");
            } else {
                send(0x20, 0, "  Pentype:STYLUS_PEN_TOUCH_HOVER");
            }
        } else if (d.penType == PENTYPE_UP && g_nPenState[key] == 1) {
            send(0, 1, "  Pentype:STYLUS_PEN_TOUCH_OFF");
            g_nPenState[key] = 3;
            g_anStylusKindMark[key] = -1;
            // Frees the single stylus place, so the next stylus to touch can claim it.
            if (g_nStylusID == d.penID) g_nStylusID = -1;
        }
        return 1;
    }
    if (penKind == 2 || g_anEraserActive[key]) {
        if (d.penType == PENTYPE_DOWN) {
            // A stroke that began as stylus and now reports eraser goes on with 0x24, without a
            // new touch-on. From here on it counts as an eraser stroke, and so does its up.
            if (g_nPenState[key] == 1) {
                send(0x24, 0, "  Pentype:ERASER_TOUCH_HOVER");
            } else {
                send(0x28, 0, "  Pentype:ERASER_TOUCH_ON");
                g_nPenState[key] = 1;
                g_anStylusKindMark[key] = 2;
            }
            g_anEraserActive[key] = 1;
            return 2;
        }
        if (d.penType == PENTYPE_UP) {
            // Reached only when the eraser was not marked active, for example when a stylus stroke
            // reports eraser for the first time on its up.
            if (g_nPenState[key] == 1) {
                send(0, 2, "  Pentype:ERASER_TOUCH_OFF");
                g_nPenState[key] = 3;
                g_anStylusKindMark[key] = -1;
                g_anEraserActive[key] = 0;
            }
            return 2;
        }
        return penKind;
    }
    if (d.penType == PENTYPE_DOWN) {
        // Nothing is sent for other pens; the mark only holds the stroke to this kind until its
        // up, even if a later point reports stylus.
        g_anStylusKindMark[key] = 3;
        DebugLog(LOG_PUB, fn, 7, "  Pentype:bold pen down, penID=%d", d.penID);
    } else if (d.penType == PENTYPE_UP) {
        g_anStylusKindMark[key] = -1;
        DebugLog(LOG_PUB, fn, 7, "  Pentype:bold pen up, penID=%d", d.penID);
    }
    return 3;
}

// Lets one stylus through at a time unless several are allowed. If pen 3 touches first, it claims
// g_nStylusID and the downs and ups of pen 5 are dropped until Pub_ProcessStylusData clears the
// claim at pen 3's up. Other pen kinds pass straight on.
void Pub_ProcessSpecialModeStylusAndEraserData(int comNo, int, CURSORDATA d) {
    const char* fn = "Pub_ProcessSpecialModeStylusAndEraserData";
    if (d.penKind == 1 && g_stCfgCommon.supportMultiStylusPen == 0) {
        if (d.penType == PENTYPE_DOWN) {
            if (g_nStylusID == -1) g_nStylusID = d.penID;
            if (g_nStylusID != d.penID) {
                DebugLog(LOG_PUB, fn, 6, "  Only one styluspen(%d) allowed, ID:%d abandon", g_nStylusID, d.penID);
                return;
            }
        } else if (d.penType == PENTYPE_UP && g_nStylusID != -1 && g_nStylusID != d.penID) {
            DebugLog(LOG_PUB, fn, 6, "  Only one styluspen(%d) allowed, ID:%d abandon, Pen up", g_nStylusID, d.penID);
            return;
        }
    }
    Pub_ProcessCursorData(comNo, d);
}
