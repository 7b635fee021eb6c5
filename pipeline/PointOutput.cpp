// The output step of the point pipeline: what the desktop and the partner
// application see of a mapped point. The main pen drives the mouse (down,
// move, up, a right click by holding still, rover gestures for scrolling);
// every other pen goes to the partner application or to multi-touch. Runs
// under the pipeline mutex of its caller.
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "pipeline/Injection.h"
#include "pipeline/OrderedOutput.h"
#include "pipeline/PartnerApp.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubData.h"

#include <cstdlib>
#include <cstring>

namespace {
// Releases the held points of the main pen: the first as a mouse down (when
// no button is down yet), the rest as moves.
void ReleaseHeld(int comNo, int key, const char* how) {
    for (int i = 0; i < g_nHoldNum && i < HOLD_BUF_SIZE; ++i) {
        const POINTINT p = g_stHoldBuf[i];
        // The state is looked at for the first point alone: when the button is already down, that
        // point too is sent as a move, which avoids a second press.
        if (i == 0 && g_nPenState[key] == 3) {
            DebugLog(LOG_PUB, "ProcessIRData", 6, "%s (%d, %d)(%d, %d)(%d, %d)", how, p.x, p.y, g_stHoldStart.x,
                     g_stHoldStart.y, g_nHoldNum, 0);
            SimulateMouseDown(1, comNo, p.x, p.y);
        } else {
            SimulateMouseMove(comNo, p.x, p.y);
        }
    }
    // Emptied so that the next down point does not replay the same stretch.
    g_nHoldNum = 0;
}

// Tolerance of a hold in 0..65535 units; a screen size of 0 counts as 1 pixel.
int Tolerance(int size, int pixels) { return (65536 / (size > 0 ? size : 1)) * pixels; }
}  // namespace

// Handles one mapped point: an up ends the contact, a down becomes a right-click hold, a left
// stroke or a signal to the partner application, and a rover point scrolls or draws. The hold is
// tracked by per-board flags together with one shared point buffer, and the branches must keep
// both in step. Points of unknown boards or pens out of range are dropped.
void ProcessIRData(int comNo, CURSORDATA d) {
    const int seq = g_cPool.GetSeqByComNo(comNo);
    if (seq < 0 || d.penID < 0 || d.penID >= MAX_PEN_NUM) return;
    const CONNECTINFO& ci = g_cPool.ConInfo[seq];
    const int key = PENKEY(seq, d.penID);
    const int mtid = g_nMTPenID[key];
    if (g_nDebugLevel >= 7)
        DebugLog(LOG_PUB, "ProcessIRData", 7,
                 "    ProcessIRData(penID=%d, penType=%d, AbsX=%d, AbsY=%d, parm1=%d, parm2=%d), g_nWorkPenID:%d, "
                 "g_nRightKeyMode=%d, g_nHoldForRightKey=%d, g_nNeedCheckRightKey=%d, g_nHoldNum=%d, g_nAppState=%d, "
                 "Pub_GetPenNum=%d, g_nLastRoverTime=%d, penWidth=%d, penHeight=%d",
                 d.penID, d.penType, d.x, d.y, d.parm1, d.parm2, g_nWorkPenID, g_nRightKeyMode[seq],
                 g_nHoldForRightKey[seq], g_nNeedCheckRightKey[seq], g_nHoldNum, g_nAppState, Pub_GetPenNum(seq),
                 g_nLastRoverTime, d.penWidth, d.penHeight);
    if (d.penType == PENTYPE_UP) {
        // In app state 8, which the rover branch sets, the release is not sent from here.
        if (g_nAppState != 8) Pub_PenLeftBoardLocked(comNo, d.penID, d.penWidth, d.penHeight, 0, 5);
        if ((ci.boardType == 7 || ci.boardType == 11) && d.penID > 2) g_nIRStartFlag[d.penID] = 0;
        return;
    }
    // A second pen means the touch is no right click. The points held so far stay in the buffer;
    // as g_nNeedCheckRightKey is now 0, the main pen's next down falls through to ReleaseHeld and
    // replays them.
    if (g_nHoldForRightKey[seq] && Pub_GetPenNum(seq) > 1 && d.penType != PENTYPE_ROVER) {
        DebugLog(LOG_PUB, "ProcessIRData", 6, "    Begin double pen, don't simulate rightMouse!");
        g_nNeedCheckRightKey[seq] = g_nHoldForRightKey[seq] = g_nRightKeyMode[seq] = 0;
    }
    const int pixels = ci.boardType == 9 ? 6 : 3;
    // On a screen 1920 wide, 65536 / 1920 gives 34 units per pixel, so three pixels are 102 units;
    // board type 9 gets 204.
    const int tx = Tolerance(ci.ActScreenX, pixels), ty = Tolerance(ci.ActScreenY, pixels);
    const int now = Pub_GetTickMs();
    if (d.penType == PENTYPE_DOWN) {
        g_nRoverNum[seq] = 0;
        if (mtid != g_nWorkPenID) {
            // Another pen has come down while the main pen is still being held back. The main
            // pen's points go out first, so its stroke starts before the other pen is reported.
            if (g_nNeedCheckRightKey[seq]) {
                g_nNeedCheckRightKey[seq] = 0;
                g_nHoldForRightKey[seq] = 0;
                // g_nWorkPenID is compared with g_nMTPenID values above, so it is converted to a
                // pen index before PENKEY can use it.
                const int mainPen = FindMTPenID(g_nWorkPenID);
                ReleaseHeld(comNo, PENKEY(seq, mainPen), "    RightClick out 2!!!");
            }
            CURSORDATA o = d;
            o.penType = PENTYPE_DOWN;
            o.parm2 = 0;
            APP_SendPenSignal(comNo, o);
            return;
        }
        // After the right click, further down points of this touch are swallowed; otherwise a left
        // press would follow the click.
        if (g_nRightKeyMode[seq] == 1) return;
        // The first point of a touch fixes the time and place from which the hold is measured.
        if (g_nNeedCheckRightKey[seq] && g_nHoldNum == 0 && g_nHoldForRightKey[seq] == 0) {
            g_nHoldStartTime = now;
            g_stHoldStart = POINTINT{d.x, d.y};
        }
        // The distance is taken from the start of the hold and not from the previous point, so a
        // slow drift also leaves the tolerance in the end.
        if (g_stCfgCommon.rightclick == 1 && g_nNeedCheckRightKey[seq] && abs(d.x - g_stHoldStart.x) <= tx &&
            abs(d.y - g_stHoldStart.y) <= ty) {
            // Held for more than 600 ms: the right click goes out and the stored points are thrown
            // away, so they are not replayed as a left stroke. At exactly 600 ms the pen is still
            // held back.
            if (Pub_TickDiff(now, g_nHoldStartTime) > 600) {
                SimulateMouseRight(1, comNo, d.x, d.y);
                g_nRightKeyMode[seq] = 1;
                g_nHoldForRightKey[seq] = 0;
                g_nNeedCheckRightKey[seq] = 0;
                g_nHoldNum = 0;
                return;
            }
            g_nHoldForRightKey[seq] = 1;
            // Once the buffer is full, later points are not stored, but the cursor still follows
            // them.
            if (g_nHoldNum < HOLD_BUF_SIZE) g_stHoldBuf[g_nHoldNum++] = POINTINT{d.x, d.y};
            SimulateMouseMove(comNo, d.x, d.y);
            return;
        }
        // The pen left the tolerance or right clicks are switched off, so this is an ordinary
        // stroke. Replaying the held points first keeps its beginning, and clearing the flags
        // stops the hold test for the points that follow.
        if (g_nHoldNum > 0) ReleaseHeld(comNo, key, "    RightClick out!!!");
        g_nNeedCheckRightKey[seq] = 0;
        g_nHoldForRightKey[seq] = 0;
        // Tested after the replay, which may already have pressed the button.
        if (g_nPenState[key] == 3) {
            SimulateMouseDown(1, comNo, d.x, d.y);
            return;
        }
        SimulateMouseMove(comNo, d.x, d.y);
        return;
    }
    if (d.penType == PENTYPE_ROVER) {
        g_nHoldNum = 0;
        if (g_nRoverMouseMode) {
            g_nAppState = 8;
            const int px = Pub_AbsToPixelX(ci, d.x), py = Pub_AbsToPixelY(ci, d.y);
            // In this mode the first rover point places the cursor and sends the middle click;
            // g_nRoverMiddleDown keeps it from being sent again, and later points move the mouse.
            if (g_stCfgCommon.rover == 2) {
                if (g_nRoverNum[seq] == 0 && !g_nRoverMiddleDown) {
                    Pub_SetCursorPos(px, py);
                    SimulateMiddleClick(0);
                    g_nRoverMiddleDown = 1;
                } else {
                    SimulateMouseMove(comNo, d.x, d.y);
                }
            } else if (g_nRoverNum[seq] > 0 && abs(d.x - g_stRoverStart[seq].x) < 1000 &&
                       abs(d.y - g_stRoverStart[seq].y) > 2500) {
                // A scroll step needs more than 2500 units of vertical travel and less than 1000
                // sideways from the start point. From y 30000 to 27000 the wheel gets -1, to 33000
                // it gets 1.
                DebugLog(LOG_PUB, "ProcessIRData", 6, "One-Scroll, (%d, %d) ->> (%d, %d)", g_stRoverStart[seq].x,
                         g_stRoverStart[seq].y, d.x, d.y);
                Pub_SetCursorPos(px, py);
                SimulateMouseWheel(d.y < g_stRoverStart[seq].y ? -1 : 1);
                // A zero count makes the block below take this point as the new start, so a long
                // gesture gives a row of single steps.
                g_nRoverNum[seq] = 0;
            }
            if (g_nRoverNum[seq] == 0) {
                g_stRoverStart[seq] = POINTINT{d.x, d.y};
                DebugLog(LOG_PUB, "ProcessIRData", 6, "Begin Rover, (%d, %d)", d.x, d.y);
            } else {
                g_stRoverLast[seq] = POINTINT{d.x, d.y};
            }
            ++g_nRoverNum[seq];
            return;
        }
        // Without the rover mouse mode the rover point acts as a press in special status 8. The
        // status is entered before the button goes down, so that the press already falls under it.
        if (g_nPenState[key] == 3) {
            APP_EnterSpecialStatus(seq, 8, 0);
            Pub_OutputPause(1);
            SimulateMouseDown(1, comNo, d.x, d.y);
        } else if (g_nAppState != 8) {
            // A stroke of another kind is under way: it is ended first, then the press starts
            // afresh under status 8 with g_nWorkPenID set to 1.
            Pub_PenLeftBoardLocked(comNo, 0, 0, 0, 0, 6);
            APP_EnterSpecialStatus(seq, 8, 0);
            Pub_OutputPause(1);
            g_nWorkPenID = 1;
            SimulateMouseDown(1, comNo, d.x, d.y);
        } else {
            SimulateMouseMove(comNo, d.x, d.y);
        }
    }
}

// Handles one pen event by type. Hover, side-button and application events return early; down and
// up events reach the counters at the end, where a lift is confirmed. LMD scales how many events
// are needed before some of them count.
void ProcessEMData(int comNo, int penID, int penType, int x, int y, int parm1, int parm2, int reserved1,
                   int reserved2) {
    const int seq = g_cPool.GetSeqByComNo(comNo);
    if (seq < 0 || penID < 0 || penID >= MAX_PEN_NUM) return;
    // Raised to at least 1 so that the lmd * 5 thresholds below cannot drop to 0; LMD 3 gives 15
    // events.
    const int lmd = g_stCfgEMParam.LMD < 1 ? 1 : g_stCfgEMParam.LMD;
    const int key = PENKEY(seq, penID);
    DebugLog(LOG_PUB, "ProcessEMData", 7,
             "    ProcessEMData(penID=%d, penType=%d, AbsX=%d, AbsY=%d, parm1=%d, parm2=%d), g_nWorkPenID:%d, "
             "g_nRightKeyMode=%d, g_nHoldForRightKey=%d, g_nNeedCheckRightKey=%d",
             penID, penType, x, y, parm1, parm2, g_nWorkPenID, g_nRightKeyMode[seq], g_nHoldForRightKey[seq],
             g_nNeedCheckRightKey[seq]);
    // On entry to the application state the current contact is released first, then this pen gets
    // its id and becomes the main pen. While g_nAppState is 11, repeated events skip this.
    if (penType == PENTYPE_APPDOWN && g_nAppState != 11) {
        Pub_PenLeftBoardLocked(comNo, 0, 0, 0, 0, 20);
        Pub_OutputPause(20);
        GiveMTPenID(seq, comNo, penID);
        g_nWorkPenID = penID;
        g_nPenDownFlag[key] = 1;
    }
    // Either match will do, because g_nWorkPenID can hold the plain pen number, as set just above,
    // or a g_nMTPenID value.
    const bool isMain = g_nMTPenID[key] == g_nWorkPenID || penID == g_nWorkPenID;
    if (!isMain && penType != PENTYPE_DOWN && penType != PENTYPE_UP) return;
    if (penType == PENTYPE_HOVER6 || penType == PENTYPE_ROVER) {
        // Until the state has this type, one event in six passes, which filters out stray ones.
        // From a counter of 0, five events are dropped and the sixth goes on; once the state
        // matches, none are dropped.
        if (g_nAppState != penType && (++g_nEMEventCnt % 6) != 0) return;
        if (g_nPenState[key] == 3) {
            APP_EnterSpecialStatus(seq, penType, 0);
            Pub_OutputPause(5);
            SimulateMouseDown(1, comNo, x, y);
        } else {
            SimulateMouseMove(comNo, x, y);
        }
        return;
    }
    if (penType == PENTYPE_RIGHT) {
        // Enough side events just set a flag. The right click itself is sent by a later up event,
        // and a down event in between cancels it.
        if (!g_nNeedARightKey[seq] && ++g_nEMSideCnt >= lmd * 5) {
            g_nNeedARightKey[seq] = 1;
            g_nEMUpCnt[penID] = 0;
            g_nEMSideCnt = 0;
        }
        return;
    }
    if (penType == PENTYPE_APPDOWN || penType == PENTYPE_APPUP) {
        if (g_nAppRunning) {
            CURSORDATA o;
            memset(&o, 0, sizeof(o));
            // The partner application receives pen number 1 whichever pen sent the event.
            o.penID = 1;
            o.penType = penType;
            o.x = x;
            o.y = y;
            o.parm1 = parm1;
            o.parm2 = parm2;
            o.reserved1 = reserved1;
            o.reserved2 = reserved2;
            APP_SendPenSignal(comNo, o);
            return;
        }
        // Without the partner application the event is handled as an ordinary down or up below.
        penType = penType == PENTYPE_APPDOWN ? PENTYPE_DOWN : PENTYPE_UP;
    }
    if (penType == PENTYPE_EMHOVER5) {
        // Clearing the flag makes status 5 a one-time step; the next down or up event arms it
        // again.
        if (g_nEMHoverFlag && ++g_nEMEventCnt >= lmd * 5) {
            g_nEMHoverFlag = 0;
            if (g_nAppRunning) APP_EnterSpecialStatus(seq, 5, 0);
        }
        return;
    }
    const CONNECTINFO& ci = g_cPool.ConInfo[seq];
    // Sent ahead of the press and while g_nPenDownFlag is still 0, so points later in the stroke
    // do not repeat it.
    if (penType == PENTYPE_DOWN && g_stCfgEMIRParam.emirtogether == 1 && ci.isEMIRBoard && ci.comStatus == 0 &&
        g_nAppRunning && g_nPenDownFlag[key] == 0) {
        CURSORDATA o;
        memset(&o, 0, sizeof(o));
        o.penID = penID;
        o.penType = PENTYPE_EMIR;
        o.x = x;
        o.y = y;
        APP_SendPenSignal(comNo, o);
    }
    g_nEMEventCnt = 0;
    g_nEMHoverFlag = 1;
    if (isMain) {
        if (penType == PENTYPE_DOWN) {
            if (g_nPenState[key] == 1) SimulateMouseMove(comNo, x, y);
            else SimulateMouseDown(1, comNo, x, y);
            g_nNeedARightKey[seq] = 0;
            g_nEMUpCnt[penID] = 0;
        } else if (penType == PENTYPE_UP) {
            if (g_nNeedARightKey[seq]) {
                SimulateMouseRight(1, comNo, x, y);
                g_nNeedARightKey[seq] = 0;
                return;
            }
            // With no button down, an up event just moves the cursor along.
            if (g_nPenState[key] == 3) SimulateMouseMove(comNo, x, y);
            if (g_nEMUpCnt[penID] < 10) ++g_nEMUpCnt[penID];
        }
    } else {
        if (penType == PENTYPE_DOWN) {
            CURSORDATA o;
            memset(&o, 0, sizeof(o));
            o.penID = penID;
            o.penType = penType;
            o.x = x;
            o.y = y;
            o.parm1 = parm1;
            o.parm2 = parm2;
            APP_SendPenSignal(comNo, o);
            g_nEMUpCnt[penID] = 0;
        } else if (penType == PENTYPE_UP && g_nEMUpCnt[penID] < 10) {
            ++g_nEMUpCnt[penID];
        }
    }
    // One up event may be a stray, so the release waits for the second: the count goes 1, 2 and
    // then the pen is let go. A down event sets it back to 0.
    if (g_nEMUpCnt[penID] > 1 && g_nPenDownFlag[key]) {
        Pub_PenLeftBoardLocked(comNo, penID, 0, 0, 1, isMain ? 8 : 7);
        g_nEMUpCnt[penID] = 0;
    }
}

// Replaces the point by a mean in which it counts twice and up to six earlier points count once.
// With 120 new and 100 stored, x becomes (240 + 100) / 3 = 113. At a count of 0 the point comes
// back unchanged.
void Pub_SmoothPoints(int boardType, int mtPenID, POINTINT* pPoint) {
    if (!pPoint || mtPenID < 0 || mtPenID >= MAX_PEN_NUM) return;
    int base = 120;
    switch (boardType) {
    case 0: base = 130; break;
    case 1: base = 80; break;
    case 2: base = 40; break;
    case 3: base = 110; break;
    default: break;
    }
    // The division is done in whole numbers first: 25 gives 2 * base, and values from 0 to 9 give
    // a radius of 0.
    const int r = (g_stCfgCommon.slowsmoothLMD / 10) * base;
    const int n = g_nSmoothNum[mtPenID]++;
    POINTINT* ring = g_stSmoothRing[mtPenID];
    const POINTINT ref = n == 0 ? *pPoint : ring[(n - 1) % SMOOTH_RING];
    const int most = n < 6 ? n : 6;
    long sx = 2L * pPoint->x, sy = 2L * pPoint->y;
    int used = 0;
    for (int j = 0; j < most; ++j) {
        const POINTINT q = ring[((n - 1 - j) % SMOOTH_RING + SMOOTH_RING) % SMOOTH_RING];
        // Distances are measured from the last stored point, and the first one outside the radius
        // ends the search, so points from before a jump are left out.
        if (abs(q.x - ref.x) > r || abs(q.y - ref.y) > r) break;
        sx += q.x;
        sy += q.y;
        ++used;
    }
    pPoint->x = static_cast<int>(sx / (used + 2));
    pPoint->y = static_cast<int>(sy / (used + 2));
    DebugLog(LOG_PUB, "Pub_SmoothPoints", 7, "      j=%d, m=%d, usedPoints=%d", used, most, used);
    // The smoothed point is stored, not the raw one, so earlier smoothing carries over into later
    // points.
    ring[n % SMOOTH_RING] = *pPoint;
}
