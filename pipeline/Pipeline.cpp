// The point pipeline: the one entry through which every decoded contact of
// every board reaches the system. One non-recursive mutex guards the
// processing of a point; a point that finds it busy waits its turn behind the
// points that came before it (OrderedOutput.h), and the pauses of its output
// are taken after the turn, in the board's output order.
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "pipeline/Injection.h"
#include "pipeline/OrderedOutput.h"
#include "pipeline/PartnerApp.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubCom.h"
#include "pipeline/PubData.h"
#include "pipeline/Screens.h"

#include <cstdlib>
#include <cstring>

namespace {
const char* kFn = "Pub_ProcessCursorData";

bool IsEMKind(int kind) { return kind == 1 || kind == 10; }

void EmptyIRQueue() {
    memset(g_nIRDataNum, 0, sizeof(g_nIRDataNum));
    g_nIRDataSeq = 0;
}

// Queues an infrared down of a combined board while its mode is undecided.
void QueueIRPoint(int pen, int x, int y) {
    if (pen < 0 || pen >= IRQUEUE_PENS || g_nIRDataNum[pen] >= IRQUEUE_DEPTH ||
        g_nIRDataSeq >= IRQUEUE_PENS * IRQUEUE_DEPTH)
        return;
    g_stIRData[pen][g_nIRDataNum[pen]] = POINTINT{x, y};
    g_stIRDataOrder[g_nIRDataSeq++] = IRQUEUEORDER{pen, g_nIRDataNum[pen]};
    ++g_nIRDataNum[pen];
    DebugLog(LOG_PUB, kFn, 7, "Put into queue, g_nIRDataSeq=%d(%d, %d)!!!", g_nIRDataSeq, x, y);
}

int QueuedPens() {
    int n = 0;
    for (int i = 0; i < IRQUEUE_PENS; ++i)
        if (g_nIRDataNum[i] > 0) ++n;
    return n;
}

void ProcessLocked(int comNo, CURSORDATA d);

// Replays queued infrared points in arrival order (all pens, or one pen),
// inside the held pipeline lock, then empties what it replayed.
void ReplayIRQueue(int comNo, const CURSORDATA& cur, int onlyPen, bool markStarted) {
    IRQUEUEORDER order[IRQUEUE_PENS * IRQUEUE_DEPTH];
    POINTINT data[IRQUEUE_PENS][IRQUEUE_DEPTH];
    const int n = g_nIRDataSeq;
    memcpy(order, g_stIRDataOrder, sizeof(order));
    memcpy(data, g_stIRData, sizeof(data));
    if (onlyPen < 0) {
        EmptyIRQueue();
    } else if (onlyPen < IRQUEUE_PENS) {
        g_nIRDataNum[onlyPen] = 0;
        int k = 0;
        for (int i = 0; i < g_nIRDataSeq; ++i)
            if (g_stIRDataOrder[i].pen != onlyPen) g_stIRDataOrder[k++] = g_stIRDataOrder[i];
        g_nIRDataSeq = k;
    }
    for (int i = 0; i < n; ++i) {
        if (onlyPen >= 0 && order[i].pen != onlyPen) continue;
        if (markStarted && order[i].pen < MAX_PEN_NUM) g_nIRStartFlag[order[i].pen] = 1;
        CURSORDATA r;
        memset(&r, 0, sizeof(r));
        r.penID = order[i].pen;
        r.penType = PENTYPE_DOWN;
        r.x = data[order[i].pen][order[i].idx].x;
        r.y = data[order[i].pen][order[i].idx].y;
        r.parm1 = cur.parm1;
        r.parm2 = 0;
        r.reserved1 = cur.reserved1;
        r.reserved2 = cur.reserved2;
        ProcessLocked(comNo, r);
    }
}

bool EMPenClose(int x, int y, int withinMs) {
    const int now = Pub_GetTickMs();
    for (int p = 1; p <= 2; ++p) {
        if (g_nEMLastTime[p] == 0 || Pub_TickDiff(now, g_nEMLastTime[p]) >= withinMs) continue;
        if (abs(g_stEMLastPos[p].x - x) < 1000 && abs(g_stEMLastPos[p].y - y) < 1000) return true;
    }
    return false;
}

void RecordEM(int pen, int x, int y) {
    if (pen < 1 || pen > 2) return;
    g_stEMLastPos[pen] = POINTINT{x, y};
    const int now = Pub_GetTickMs();
    g_nEMLastTime[pen] = now ? now : 1;
}

// The combined EM+IR board rules. Returns false when the point is consumed or dropped.
bool CombinedBoard(int seq, int comNo, CURSORDATA& d, int kind) {
    const int isEM = kind == 1;
    if (g_stCfgEMIRParam.emirtogether == 0) {
        if (!isEM && g_nEMIRPenFlag == 1 && EMPenClose(d.x, d.y, 500)) {
            DebugLog(LOG_PUB, kFn, 7, "Return 3");
            return false;
        }
        if (g_nEMIRFlag == -1) {
            if (isEM) {
                EmptyIRQueue();
                g_nEMIRFlag = g_nEMIRPenFlag = 1;
                APP_EnterSpecialStatus(seq, 17, 0);
                Pub_OutputPause(1);
            } else if (d.penType == PENTYPE_DOWN && d.penID < IRQUEUE_PENS) {
                QueueIRPoint(d.penID, d.x, d.y);
                if (g_nIRDataNum[d.penID] >= 5 || QueuedPens() > 2) {
                    g_nEMIRFlag = g_nEMIRPenFlag = 0;
                    APP_EnterSpecialStatus(seq, 16, 0);
                    Pub_OutputPause(1);
                    ReplayIRQueue(comNo, d, -1, false);
                }
                return false;
            } else if (d.penType == PENTYPE_UP) {
                g_nEMIRFlag = g_nEMIRPenFlag = 0;
                ReplayIRQueue(comNo, d, d.penID, false);
                Pub_PenLeftBoardLocked(comNo, 0, 0, 0, 0, 19);
                return false;
            } else {
                g_nEMIRFlag = g_nEMIRPenFlag = 0;
                if (d.penID < IRQUEUE_PENS) {
                    g_nIRDataNum[d.penID] = 0;
                }
            }
        } else if (isEM != g_nEMIRFlag && g_cPool.ConInfo[seq].comStatus != COMSTATUS_CALIBRATE) {
            if (!isEM) {
                DebugLog(LOG_PUB, kFn, 7, "Return 4");
                return false;
            }
            DebugLog(LOG_PUB, kFn, 6, "FORCE Switch !!!!!!!!!, IR -->>> EM");
            Pub_PenLeftBoardLocked(comNo, 0, 0, 0, 0, 9);
            g_nEMIRFlag = g_nEMIRPenFlag = 1;
            APP_EnterSpecialStatus(seq, 17, 0);
            Pub_OutputPause(10);
        }
        if (isEM) RecordEM(d.penID, d.x, d.y);
        else d.penID += 2;
        return true;
    }
    // Together mode: EM and IR pens of the one board at the same time.
    if (isEM) {
        const int k3 = PENKEY(seq, 3);
        if (g_nIRStartFlag[3] && g_nWorkPenID == 3 && abs(g_stPenLastRaw[k3].x - d.x) < 1000 &&
            abs(g_stPenLastRaw[k3].y - d.y) < 1000) {
            DebugLog(LOG_PUB, kFn, 6, "FORCE Switch2 !!!!!!!!!, IR -->>> EM");
            Pub_PenLeftBoardLocked(comNo, 0, 0, 0, 0, 9);
        }
        g_nRoverOffCnt = 20;
        g_nEMStartFlag = 1;
        RecordEM(d.penID, d.x, d.y);
        return true;
    }
    if (EMPenClose(d.x, d.y, 200)) {
        DebugLog(LOG_PUB, kFn, 7, "复合白板，红外干扰数据！！！");
        return false;
    }
    const bool started = d.penID < MAX_PEN_NUM && g_nIRStartFlag[d.penID];
    if (!g_nEMStartFlag && !started && g_nAppState != 8 && d.penID < IRQUEUE_PENS) {
        if (d.penType == PENTYPE_DOWN) {
            QueueIRPoint(d.penID, d.x, d.y);
            if (g_nIRDataNum[d.penID] >= 10 || QueuedPens() > 2) ReplayIRQueue(comNo, d, -1, true);
            return false;
        }
        if (d.penType == PENTYPE_UP) {
            if (g_nIRDataNum[d.penID] > 0) {
                ReplayIRQueue(comNo, d, d.penID, true);
                Pub_PenLeftBoardLocked(comNo, 0, 0, 0, 0, 19);
            }
            return false;
        }
    }
    if (d.penID < MAX_PEN_NUM) g_nIRStartFlag[d.penID] = 1;
    d.penID += 2;
    return true;
}

int PenTimeout(int kind, const CONNECTINFO& ci) {
    if (kind == 3) return 60;
    if (ci.boardType == 7 || ci.boardType == 11 || kind == 8 || ci.connectType == CONN_WCOM) return 100;
    return 120;
}

// The steps of one point, in order. A step that returns false ends the
// point's processing there (it was refused, or taken by a mode of its own).

// Clamps the raw position and finds the board; refuses a point of a board not
// in the pool or with no contact number. Dual mode moves an EM board on a
// second screen to pens 3 and 4.
bool AdmitPoint(int comNo, CURSORDATA& d, int* pSeq) {
    d.x = Pub_ClampRaw(d.x);
    d.y = Pub_ClampRaw(d.y);
    const int seq = g_cPool.GetSeqByComNo(comNo);
    if (seq < 0) {
        DebugLog(LOG_PUB, kFn, 7, "Return 1");
        return false;
    }
    if (d.penID < 1) {
        DebugLog(LOG_PUB, kFn, 7, "Return 2");
        return false;
    }
    CONNECTINFO& ci = g_cPool.ConInfo[seq];
    if (g_nDualMode == 1 && IsEMKind(ci.boardType) && (ci.ActScreenStartX != 0 || ci.ActScreenStartY != 0))
        d.penID += 2;
    if (g_nDebugLevel >= 7)
        DebugLog(LOG_PUB, kFn, 7,
                 "Pub_ProcessCursorData(seq=%d, comNo=%d, penID=%d, penType=%d, Xpos=%d, Ypos=%d, parm1=%d, "
                 "parm2=%d) status=%d, CalibrateOK=%d, g_nWorkPenID=%d, g_nEMIRPenFlag=%d, g_nEMIRFlag=%d, "
                 "g_nEnableTouch=%d, g_nIRDataNum=%d",
                 seq, comNo, d.penID, d.penType, d.x, d.y, d.parm1, d.parm2, ci.comStatus,
                 g_cPool.CalInfo[seq].IsCalibrateOK, g_nWorkPenID, g_nEMIRPenFlag, g_nEMIRFlag, g_nEnableTouch,
                 g_nIRDataSeq);
    *pSeq = seq;
    return true;
}

// Touch switched off: no point goes on; a contact held on a hotkey strip for
// more than 3 s asks for touch to be switched on again.
void HoldToSwitchTouchOn(int comNo, const CURSORDATA& d, int now) {
    int key = 0, side = 3, ox = 0, oy = 0, mx = 0, my = 0;
    Pub_CheckHotkeyZone(comNo, d.x, d.y, &key, &side, &ox, &oy, &mx, &my);
    if (side == 3) {
        g_nTouchHoldTime = 0;
        g_nTouchToggle = 0;
    } else if (g_nTouchHoldTime == 0) {
        g_nTouchHoldTime = now ? now : 1;
    } else if (Pub_TickDiff(now, g_nTouchHoldTime) > 3000) {
        g_nTouchToggle = 1;
    }
}

// The points-per-board count, logged every 2 s.
void CountPoint(int seq, int now) {
    ++g_nPointsIn2s[seq];
    if (g_nPointsStatTime == 0) g_nPointsStatTime = now ? now : 1;
    if (Pub_TickDiff(now, g_nPointsStatTime) >= 2000) {
        DebugLog(LOG_PUB, kFn, 4, "  Points in 2 seconds = (%d, %d, %d, %d, %d)", g_nPointsIn2s[0], g_nPointsIn2s[1],
                 g_nPointsIn2s[2], g_nPointsIn2s[3], g_nPointsIn2s[4]);
        memset(g_nPointsIn2s, 0, sizeof(g_nPointsIn2s));
        g_nPointsStatTime = now ? now : 1;
    }
}

// The contact number and the board kind the point goes on with: hover, rover
// and tray records are pen 1; a combined board's point becomes its EM or IR
// half (or is held or dropped by the switch between them); numbers past the
// tables, data jumps and a repeated lift are refused; OEM EM boards swap
// pens 1 and 2.
bool NormalisePoint(int seq, int comNo, CONNECTINFO& ci, CURSORDATA& d, int* pKind) {
    if (d.penID != 1 && (d.penType == PENTYPE_HOVER6 || d.penType == PENTYPE_ROVER || d.penType == PENTYPE_TRAY))
        d.penID = 1;
    int kind = ci.boardType;
    if (kind == 7 || kind == 11) {
        const int passes = g_nAppEMIRPenKind.load();  // set by the partner application
        if (passes != 2 && d.parm2 != passes) return false;
        kind = d.parm2 != 0 ? 1 : 0;
        if (!CombinedBoard(seq, comNo, d, kind)) return false;
    }
    // Contact numbers index 255-entry tables: a number above 254 (also after
    // the renumbering above) is refused.
    if (d.penID >= MAX_PEN_NUM) {
        DebugLog(LOG_PUB, kFn, 7, "Return 2 (penID=%d too large)", d.penID);
        return false;
    }
    if (kind != 0 && kind != 8 && kind != 13 && Pub_CheckDataJump(seq, d.penID, d.penType, d.x, d.y)) {
        DebugLog(LOG_PUB, kFn, 6, "  DATA JUMP!!!!!!!!!   ABANDON！！！！！");
        return false;
    }
    if (kind == 0 && d.penType == PENTYPE_UP && g_nPenUpFlag[PENKEY(seq, d.penID)] == 1) return false;
    if (g_nManufacture == 10 && g_nSupportOEMSoftware == 1 && ci.boardType == 1 &&
        (ci.baudrate == 115200 || ci.baudrate == 0)) {
        if (d.penID == 1) d.penID = 2;
        else if (d.penID == 2) d.penID = 1;
    }
    *pKind = kind;
    return true;
}

// A board in calibration hands its down points to the calibration page (five
// right clicks leave it); a board in the linearity test hands every point to
// the test. True when the point was taken so.
bool TakenByCalibration(int seq, int comNo, const CONNECTINFO& ci, const CURSORDATA& d, int kind) {
    if (ci.comStatus == COMSTATUS_CALIBRATE) {
        if (d.penType == PENTYPE_RIGHT) {
            if (++g_nCalQuitCnt >= 5) g_cPubCom.PostQuitCalibrate(comNo);
            DebugLog(LOG_PUB, kFn, 6, "  RightDown!!! Quit Calibrate!!!!");
            return true;
        }
        g_nCalQuitCnt = 0;
        if (d.penType != PENTYPE_DOWN) {
            DebugLog(LOG_PUB, kFn, 7, "Return 5");
            return true;
        }
        if (g_nCurrentSeqNo == -1) g_nCurrentSeqNo = seq;
        if (g_nCurrentSeqNo != seq) {
            DebugLog(LOG_PUB, kFn, 7, "Return 6");
            return true;
        }
        g_cPubCom.PostGetCalibratePoint(kind, d.x, d.y);
        if (kind == 2) g_nCalParm1Sum += d.parm1;
        ++g_nCalPointCnt;
        DebugLog(LOG_PUB, kFn, 6,
                 "Pub_ProcessCursorData(comNo=%d, penID=%d) Normal End!! Calibrate Mode!! boardType=%d, "
                 "g_nCurrentSeqNo=%d\n",
                 comNo, d.penID, kind, g_nCurrentSeqNo);
        return true;
    }
    if (ci.comStatus == COMSTATUS_LINEARTEST) {
        g_cPubCom.PostGetOriginData(kind, d.x, d.y);
        return true;
    }
    return false;
}

// A down point is smoothed (not for EM pens and combined boards), thinned when
// the rate filter is on, and recorded as the contact's last (and first) raw
// position. False when it goes no further.
bool FilterDownPoint(int kind, int mtid, int key, int now, CURSORDATA& d) {
    if (kind != 1 && kind != 2 && kind != 7 && kind != 10 && kind != 11) {
        POINTINT p{d.x, d.y};
        Pub_SmoothPoints(kind, mtid, &p);
        d.x = p.x;
        d.y = p.y;
        DebugLog(LOG_PUB, kFn, 7, "  After Smooth(MTID=%d, g_nPHDLevel=(%d, %d)(%d, %d) )", mtid, g_nPHDLevel,
                 (mtid >= 0 && mtid < MAX_PEN_NUM) ? g_nSmoothNum[mtid] : 0, d.x, d.y);
        if (d.x <= 0 && d.y <= 0) return false;
    }
    if (g_stCfgCommon.filterrate == 1) {
        if (g_nFilterRateCnt >= 3) {
            g_nFilterRateCnt = 1;
            return false;
        }
        ++g_nFilterRateCnt;
    }
    g_nPenLastTime[key] = now;
    g_stPenLastRaw[key] = POINTINT{d.x, d.y};
    if (g_nPenDownFlag[key] == 0) {
        g_stPenFirstRaw[key] = POINTINT{d.x, d.y};
        g_nPenFirstTime[key] = now;
    }
    g_nPenDownFlag[key] = 1;
    return true;
}

// A board in test mode sends each point, mapped and with its hover state, to
// the test program instead of the desktop.
void SendToTestProgram(int seq, int comNo, int kind, int mtid, int key, const CURSORDATA& d) {
    ABSPOINT m{0, 0};
    TESTPOINTINFO t;
    memset(&t, 0, sizeof(t));
    const int r = Pub_MapWBToAbsulate(comNo, d.penID, d.penType, d.x, d.y, &m);
    if (r != 0 && r != 2) m = ABSPOINT{0, 0};
    if (r == 3) t.inHotkey = 1;
    int penType = d.penType;
    const int hover = Pub_CheckPenHover(seq, &penType, d.parm1, m.x, m.y);
    if (hover == 3) {
        ++g_nHoverCount[key];
        if (g_nPenUpFlag[key] == 0 && g_nPenDownFlag[key]) Pub_PenLeftBoardLocked(comNo, d.penID, 0, 0, 0, 10);
    } else {
        g_nHoverCount[key] = 0;
    }
    t.penID = d.penID;
    t.MTPenID = mtid;
    t.OrgX = d.x;
    t.OrgY = d.y;
    t.pixX = static_cast<int>(g_nMainScreenX / 65535.0 * m.x);
    t.pixY = static_cast<int>(g_nMainScreenY / 65535.0 * m.y);
    t.penType = penType;
    t.penWidth = d.penWidth;
    t.penHeight = d.penHeight;
    t.parm1 = d.parm1;
    t.parm2 = d.parm2;
    t.reserved1 = d.reserved1;
    t.reserved2 = d.reserved2;
    DebugLog(LOG_PUB, kFn, 7,
             "  Send to Test program(comNo=%d, boardType=%d, penID=%d, (OrgX=%d ,OrgY=%d) (pixX=%d, pixY=%d), "
             "penType=%d, parm1=%d)",
             comNo, kind, d.penID, d.x, d.y, t.pixX, t.pixY, penType, d.parm1);
    g_cPubCom.PostGetTestPoint(comNo, kind, t);
}

// The first contact that comes down while no pen leads becomes the main pen
// (the partner application is told, and switched to the pen tool).
void ClaimMainPen(int seq, int kind, int mtid, const CURSORDATA& d) {
    if (g_nWorkPenID != 0 || d.penType == PENTYPE_UP || mtid <= 0) return;
    g_nWorkPenID = mtid;
    DebugLog(LOG_PUB, kFn, 6, "  Set as MainID:%d", mtid);
    if (Pub_PenMapPresent() && g_nAppRunning && kind != 8 && kind != 13) {
        Pub_PenMapSetMainPen(mtid);
        if (mtid == 1) WinAPP_SendWinMessage1595(2, 1);
        else WinAPP_SendWinMessage1595(1, 2);
    }
    APP_SwitchToPen(seq, d.x, d.y);
}

// The board's other contacts that sent nothing for longer than the board's
// pen time-out are released (not while the partner application draws).
void ReleaseQuietContacts(int seq, int comNo, int kind, const CONNECTINFO& ci, int penID, int now) {
    if (g_nAppState == 8) return;
    const int timeout = PenTimeout(kind, ci);
    for (int p = 1; p < MAX_PEN_NUM; ++p) {
        if (p == penID) continue;
        const int k = PENKEY(seq, p);
        if (g_nPenUpFlag[k] != 0) continue;
        if (Pub_TickDiff(now, g_nPenLastTime[k]) > timeout) Pub_PenLeftBoardLocked(comNo, p, 0, 0, 0, 11);
    }
}

// The partner edition hands the mapped point to the partner application; a
// board set to start the application with its first touch starts it. True
// when the point was taken so.
bool TakenByPartnerApp(int comNo, int kind, CURSORDATA& d, const ABSPOINT& m) {
    if (g_nAppRunning && Pub_IsPartnerEdition() && kind != 8 && kind != 13) {
        Dunmar_SetPenNoSignal(comNo, d.penID, d.penType == PENTYPE_UP ? 1 : 0, d.penType, m.x, m.y);
        return true;
    }
    if (g_nHowToStartApp == 2 && !g_nAppRunning) {
        if (d.penType == PENTYPE_UP) {
            DebugLog(LOG_PUB, kFn, 7, "Return 13");
            return true;
        }
        if (!g_nAppStartFlag) {
            g_nAppStartFlag = 1;
            APP_Start(0, 0, 0);
        } else {
            DebugLog(LOG_PUB, kFn, 7, "Return 12");
        }
        return true;
    }
    return false;
}

// Contacts of an IR-like board that come down very close together are one
// rover pen (every fourth such point goes on, at their middle); when they part
// again the points each contact buffered meanwhile are played. False when
// the point goes no further.
bool RoverCheck(int seq, int comNo, int kind, CURSORDATA& d) {
    if (d.penType != PENTYPE_DOWN || !(kind == 0 || kind == 7 || kind == 8 || kind == 11 || kind == 13)) return true;
    const int rc = Pub_CheckMultiPenClose(seq, d.penID, d.x, d.y);
    if (rc == 1) {
        DebugLog(LOG_PUB, kFn, 6, "    MultiPen very close, set to ROVER!!!, penID=%d, l_preAbsX=%d, l_preAbsY=%d",
                 d.penID, l_preAbsX, l_preAbsY);
        d.penType = PENTYPE_ROVER;
        d.penID = 1;
        if (l_preAbsX != 0 || l_preAbsY != 0) {
            d.x = (d.x + l_preAbsX) / 2;
            d.y = (d.y + l_preAbsY) / 2;
        }
        l_preAbsX = d.x;
        l_preAbsY = d.y;
        return ++g_nRoverPassCnt % 4 == 0;
    }
    if (rc == 2) return false;
    for (int p = 1; p <= 3; ++p) {
        const int k = PENKEY(seq, p);
        const int n = g_nRoverBufNum[k];
        g_nRoverBufNum[k] = 0;
        for (int i = 0; i < n && i < 4; ++i) {
            CURSORDATA r2 = d;
            r2.penID = p;
            r2.penType = PENTYPE_DOWN;
            r2.x = g_stRoverBuf[k][i].x;
            r2.y = g_stRoverBuf[k][i].y;
            ProcessIRData(comNo, r2);
        }
    }
    return true;
}

// The mapped point to the IR (fingers) or EM (pen) output by board kind.
void Dispatch(int comNo, int kind, const CURSORDATA& d) {
    switch (kind) {
    case 0: case 2: case 3: case 6: case 8: case 9: case 13: case 14: case 15:
    case 17:  // OEM touch frames report fingers like the IR frames
        ProcessIRData(comNo, d);
        break;
    case 1: case 4: case 5: case 10:
        ProcessEMData(comNo, d.penID, d.penType, d.x, d.y, d.parm1, d.parm2, d.reserved1, d.reserved2);
        break;
    default:
        break;
    }
}

void ProcessLocked(int comNo, CURSORDATA d) {
    int seq = -1;
    if (!AdmitPoint(comNo, d, &seq)) return;
    CONNECTINFO& ci = g_cPool.ConInfo[seq];
    const int now = Pub_GetTickMs();
    if (g_nEnableTouch == 0) {
        HoldToSwitchTouchOn(comNo, d, now);
        return;
    }
    CountPoint(seq, now);
    int kind = 0;
    if (!NormalisePoint(seq, comNo, ci, d, &kind)) return;
    const int key = PENKEY(seq, d.penID);
    g_nPenUpFlag[key] = 0;
    const int mtid = GiveMTPenID(seq, comNo, d.penID);
    if (TakenByCalibration(seq, comNo, ci, d, kind)) return;
    if (g_nBoardSpecialMode[seq] == 1 || (ci.boardType == 15 && g_nUseSocketWithAPP == 1)) {
        const int penKind = ci.boardType == 15 ? Pub_GetCapPenKind(seq, d.penID) : d.penKind;
        if (Pub_ProcessStylusData(seq, comNo, d.endFlag, penKind, d) != 3) return;
    }
    if (d.penType == PENTYPE_DOWN && !FilterDownPoint(kind, mtid, key, now, d)) return;
    if (ci.comStatus == COMSTATUS_TEST) {
        SendToTestProgram(seq, comNo, kind, mtid, key, d);
        return;
    }
    if (g_cPool.CalInfo[seq].IsCalibrateOK != 1) return;

    g_nPenLastMapTime[key] = now;
    ClaimMainPen(seq, kind, mtid, d);
    ABSPOINT m{0, 0};
    const int r = Pub_MapWBToAbsulate(comNo, d.penID, d.penType, d.x, d.y, &m);
    DebugLog(LOG_PUB, kFn, 7, "  Pub_MapWBToAbsulate ret=%d(%d, %d), boardType=%d", r, m.x, m.y, kind);
    if (r != 0) {
        DebugLog(LOG_PUB, kFn, 7, "Return 11");
        return;
    }
    ReleaseQuietContacts(seq, comNo, kind, ci, d.penID, now);
    if (g_stCfgEMIRParam.emirtogether == 1 && (ci.boardType == 7 || ci.boardType == 11)) {
        bool recent = false;
        for (int p = 1; p <= 2; ++p)
            if (g_nEMLastTime[p] != 0 && Pub_TickDiff(now, g_nEMLastTime[p]) < 60) recent = true;
        g_nEMStartFlag = recent ? 1 : 0;
    }
    if (d.penType != PENTYPE_UP) g_pPenPos[key] = POINTINT{m.x, m.y};
    if (d.penType == PENTYPE_DOWN && mtid == g_nWorkPenID && g_nPenState[key] == 3) {
        g_stPenFirstMapPos[key] = POINTINT{m.x, m.y};
        g_nPenFirstMapTime[key] = now;
    }
    if (TakenByPartnerApp(comNo, kind, d, m)) return;
    d.x = m.x;
    d.y = m.y;
    if (!RoverCheck(seq, comNo, kind, d)) return;
    Dispatch(comNo, kind, d);
    DebugLog(LOG_PUB, kFn, 7, "Pub_ProcessCursorData(comNo=%d, penID=%d) Normal End!!\n", comNo, d.penID);
}
}  // namespace

void Pub_ProcessCursorData(int comNo, CURSORDATA data) {
    CPipelineTurn turn(comNo, data.penType);
    ProcessLocked(comNo, data);
}

int Pub_GetPenNum(int seq) {
    if (seq < 0 || seq >= MAX_BOARD_NUM) return 0;
    int n = 0;
    for (int p = 0; p < MAX_PEN_NUM; ++p)
        if (g_nPenUpFlag[PENKEY(seq, p)] == 0) ++n;
    return n;
}

int Pub_CheckMultiPenClose(int seq, int penID, int x, int y) {
    if (g_nEMStartFlag == 1 || g_stCfgCommon.rover == 0) return 0;
    if (g_nAppState == 8) return 1;
    if (g_nRoverOffCnt > 10) return 0;
    if (seq < 0 || seq >= MAX_BOARD_NUM || penID < 0 || penID >= MAX_PEN_NUM) return 0;
    const int k = PENKEY(seq, penID);
    if (g_nRoverBufNum[k] >= 4) {
        g_nRoverOffCnt = 20;
        return 0;
    }
    g_stRoverBuf[k][g_nRoverBufNum[k]++] = POINTINT{x, y};
    if (Pub_GetPenNum(seq) < 3) return 2;
    for (int a = 1; a < MAX_PEN_NUM; ++a) {
        const int ka = PENKEY(seq, a);
        if (g_nPenUpFlag[ka] != 0) continue;
        for (int b = a + 1; b < MAX_PEN_NUM; ++b) {
            const int kb = PENKEY(seq, b);
            if (g_nPenUpFlag[kb] != 0) continue;
            if (abs(g_pPenPos[ka].x - g_pPenPos[kb].x) > 7000 || abs(g_pPenPos[ka].y - g_pPenPos[kb].y) > 7000)
                return 0;
        }
    }
    for (int p = 0; p < MAX_PEN_NUM; ++p) g_nRoverBufNum[PENKEY(seq, p)] = 0;
    return 1;
}
