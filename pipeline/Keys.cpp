// Keys, buttons and pen tray: hotkey zones, hardware buttons, soft keys and
// pen trays become key actions, partner-application buttons, test-page
// reports or special statuses.
#include "store/DataFiles.h"
#include "pipeline/ConnectPool.h"
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "pipeline/Injection.h"
#include "pipeline/OrderedOutput.h"
#include "pipeline/PartnerApp.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubCom.h"
#include "pipeline/PubData.h"
#include "platform/Input.h"

#include <cstring>


// Maps a key type to a Windows virtual key code by table position: 0 gives 162, 24 gives 13. Types
// outside the table give 0. The bound in the return line must change together with the table size.
int KeyTypeToVK(int keyType) {
    static const int table[25] = {162, 163, 17, 160, 161, 16, 164, 165, 18, 91, 91, 92, 9,
                                  27,  33,  34, 112, 113, 114, 115, 116, 119, 121, 122, 13};
    return (keyType >= 0 && keyType < 25) ? table[keyType] : 0;
}

namespace {
// The right board of a pair numbers its keys from 150.
bool IsRightBoard(int seq) {
    const CONNECTINFO& ci = g_cPool.ConInfo[seq];
    if (g_nDualMode == 1) {
        // In dual mode 1 the screen position decides. A board starting at x = 0 is the right one
        // only if there are two boards and the other starts left of it: with starts of -1920 and
        // 0, the second board is the right one.
        if (ci.ActScreenStartX > 0) return true;
        if (ci.ActScreenStartX == 0 && g_cPool.m_nTotalNum == 2) {
            if (seq == 0 && g_cPool.Slot[1] == 1 && g_cPool.ConInfo[1].ActScreenStartX < 0) return true;
            if (seq == 1 && g_cPool.Slot[0] == 1 && g_cPool.ConInfo[0].ActScreenStartX < 0) return true;
        }
        return false;
    }
    return g_nDualMode == 3 && ci.mapType == 2;
}
}  // namespace

// Handles a key according to the board status: test status reports it to the test page, other
// non-normal statuses return status minus 2. In normal status one group of board types acts when
// the pen lifts, while the rest measure how long the same button stays pressed.
int Pub_ProcessKeyPress(int comNo, int penID, int penType, int buttonNo, int posFlag, int offX, int offY, int x,
                        int y) {
    const int seq = g_cPool.GetSeqByComNo(comNo);
    if (seq < 0) return -1;
    CONNECTINFO& ci = g_cPool.ConInfo[seq];
    int solution = g_cPool.HotInfo[seq].expressKey;
    // Hardware buttons count from 1 and use solution 6 whatever the board's own solution is. This
    // comes before the status check, so the test page also sees button 1 as 0.
    if (posFlag == 3) {
        solution = 6;
        buttonNo -= 1;
    }
    const int mtid = (penID >= 0 && penID < MAX_PEN_NUM) ? g_nMTPenID[PENKEY(seq, penID)] : 0;
    DebugLog(LOG_PUB, "Pub_ProcessKeyPress", 6,
             "Pub_ProcessKeyPress(comNo=%d, ButtonNo=%d, status=%d, solutionID=%d, preButtonNo=%d, "
             "preButtomTime=%d, MTPenID=%d, g_nWorkPenID=%d, posFlag=%d)",
             comNo, buttonNo, ci.comStatus, solution, g_nPreButtonNo, g_nPreButtonTime, mtid, g_nWorkPenID, posFlag);
    // x and y are fractions of 65536 of the screen. On a 1920 pixel wide screen starting at 1920,
    // x = 32768 gives 960 + 1920 = 2880.
    const int pixX = static_cast<int>(ci.ActScreenX * (x / 65536.0)) + ci.ActScreenStartX;
    const int pixY = static_cast<int>(ci.ActScreenY * (y / 65536.0)) + ci.ActScreenStartY;
    if (ci.comStatus != COMSTATUS_NORMAL) {
        if (ci.comStatus == COMSTATUS_TEST) {
            if (penType == PENTYPE_DOWN) {
                TESTBUTTONINFO t{buttonNo, posFlag, offX, offY, 0, 0};
                g_cPubCom.PostGetTestButton(comNo, t);
            }
            return 0;
        }
        return ci.comStatus - 2;
    }
    if (solution == 0) return 0;
    // These two only replace the remembered button and trigger nothing. The test uses the number
    // before the offsets below are added.
    if (buttonNo == 48 || buttonNo == 49) {
        if (penType == PENTYPE_DOWN) g_nPreButtonNo = buttonNo;
        return 0;
    }
    // The offsets add up: button 5 at position 2 under solution 104 becomes 105, and 255 on the
    // right board.
    if ((solution == 104 || solution == 105) && posFlag == 2) buttonNo += 100;
    if (IsRightBoard(seq)) buttonNo += 150;
    const int kind = ci.boardType;
    const bool em = kind == 1 || kind == 7 || kind == 10 || kind == 12 || (kind == 11 && g_nCombinedBoardState[seq] != 0);
    // -1 marks a pen index out of range; the flag accesses below are skipped for it.
    const int key = (penID >= 0 && penID < MAX_PEN_NUM) ? PENKEY(seq, penID) : -1;
    if (em && (penType == PENTYPE_DOWN || penType == PENTYPE_UP)) {
        if (penType == PENTYPE_DOWN) {
            g_nPreButtonSide = posFlag;
            g_stPreButtonPix = POINTINT{pixX, pixY};
            g_nPreButtonNo = buttonNo;
            if (key >= 0) {
                g_nPenDownFlag[key] = 1;
                g_nPenUpFlag[key] = 0;
            }
            return 0;
        }
        // Acts only if this pen went down on a key before, and uses the button remembered at the
        // down, not the one under the lifted pen.
        if (key >= 0 && g_nPenDownFlag[key] && g_nPreButtonNo != -1) {
            DoKeyPress(comNo, g_nPreButtonNo);
            g_nPenDownFlag[key] = 0;
            if (mtid > 0 && mtid < MAX_PEN_NUM) g_nSmoothNum[mtid] = 0;
        }
        // The pen slid to another button before lifting. That button becomes the remembered one
        // and is sent to the partner application.
        if (buttonNo != g_nPreButtonNo) {
            g_nPreButtonNo = buttonNo;
            APP_SendButtonToApp(comNo, mtid, 3, solution, buttonNo, posFlag, pixX, pixY);
        }
        return 0;
    }
    if (penType != PENTYPE_DOWN) return posFlag;
    const int now = Pub_GetTickMs();
    // A change of button restarts the hold time. Tick 0 is stored as 1 because a time of 0 means
    // the hold was already reported.
    if (buttonNo != g_nPreButtonNo) {
        g_nPreButtonSide = posFlag;
        g_stPreButtonPix = POINTINT{pixX, pixY};
        g_nPreButtonTime = now ? now : 1;
        g_nPreButtonNo = buttonNo;
    }
    if (g_stCfgCommon.hotkeymode == 1) {
        if (g_nPreButtonTime != 0 && Pub_TickDiff(now, g_nPreButtonTime) > 3000) g_nTouchToggle = 1;
    } else if (g_nPreButtonTime != 0 && Pub_TickDiff(now, g_nPreButtonTime) > 800 && g_nAppRunning) {
        APP_SendButtonToApp(comNo, mtid, 3, solution, buttonNo, posFlag, pixX, pixY);
        g_nPreButtonTime = 0;
    }
    return 0;
}

void Pub_ProcessButtonData(int comNo, int buttonNo) {
    DebugLog(LOG_PUB, "Pub_ProcessButtonData", 6, "Pub_ProcessButtonData(comNo=%d, ButtonNo=%d)", comNo, buttonNo);
    CPipelineTurn turn(comNo, PENTYPE_DOWN);
    if (g_cPool.GetSeqByComNo(comNo) < 0) return;
    // Goes in as a down of pen 1 with position flag 3, so buttonNo is expected to count from 1.
    Pub_ProcessKeyPress(comNo, 1, PENTYPE_DOWN, buttonNo, 3, 0, 0, 0, 0);
}

// Soft keys always use solution 20. Only the test status looks at penType; in normal status each
// call is passed on to the partner application.
int Pub_ProcessSoftkeyPress(int comNo, int penID, int penType, int buttonNo, int posFlag, int x, int y, int width,
                            int height) {
    const int seq = g_cPool.GetSeqByComNo(comNo);
    if (seq < 0) return -1;
    const CONNECTINFO& ci = g_cPool.ConInfo[seq];
    DebugLog(LOG_PUB, "Pub_ProcessSoftkeyPress", 6,
             "Pub_ProcessSoftkeyPress(comNo=%d, penID=%d, penType=%d, solutionID=%d, ButtonNo=%d, posFlag=%d)", comNo,
             penID, penType, 20, buttonNo, posFlag);
    if (ci.comStatus == COMSTATUS_TEST) {
        if (penType == PENTYPE_DOWN) {
            TESTBUTTONINFO t{buttonNo, posFlag, width, height, 0, 0};
            g_cPubCom.PostGetTestButton(comNo, t);
        }
        return 0;
    }
    if (ci.comStatus != COMSTATUS_NORMAL) return ci.comStatus - 2;
    APP_SendSoftButtonToApp(comNo, penID, 1, 20, buttonNo, posFlag, x, y, width, height);
    return 0;
}

void Pub_ProcessPentrayData(int comNo, int penSelected, int parm1) {
    CPipelineTurn turn(comNo, PENTYPE_DOWN);
    const int seq = g_cPool.GetSeqByComNo(comNo);
    if (seq < 0) return;
    const CONNECTINFO& ci = g_cPool.ConInfo[seq];
    DebugLog(LOG_PUB, "Pub_ProcessPentrayData", 6,
             "Pub_ProcessPentrayData(seq=%d, comNo=%d, penSelected=%d, parm1=%d) status=%d", seq, comNo, penSelected,
             parm1, ci.comStatus);
    // Tray events are dropped during calibration and the linearity test.
    if (ci.comStatus == COMSTATUS_CALIBRATE || ci.comStatus == COMSTATUS_LINEARTEST) return;
    if (ci.comStatus == COMSTATUS_TEST) {
        TESTPOINTINFO t;
        // Fields not set below reach the test page as 0.
        memset(&t, 0, sizeof(t));
        t.penID = 1;
        t.MTPenID = 1;
        t.penType = PENTYPE_TRAY;
        t.parm1 = penSelected;
        t.parm2 = parm1;
        g_cPubCom.PostGetTestPoint(comNo, 2, t);
        return;
    }
    // Packs both values into one number, the pen in the upper 16 bits: pen 2 with parm1 5 gives
    // 131077. parm1 must stay within 0..65535 to remain separable.
    APP_EnterSpecialStatus(seq, 10, parm1 + penSelected * 65536);
}

void Pub_SimulateKeyPress(int solutionID, int buttonID) {
    const char* fn = "Pub_SimulateKeyPress";
    if (!g_nAppRunning) return;
    int count = 0;
    const int slot = HotkeySolution_Find(solutionID, &count);
    if (slot < 0) {
        DebugLog(LOG_PUB, fn, 6, "Pub_SimulateKeyPress, Can't find solutionID(%d)", solutionID);
        return;
    }
    // Checked against the button count of the solution just found, before the slot is used to read
    // the key type.
    if (buttonID < 0 || buttonID >= count) {
        DebugLog(LOG_PUB, fn, 6, "Pub_SimulateKeyPress, wrong buttonID(%d)(max=%d)", buttonID, count);
        return;
    }
    const int type = HotkeySolution_KeyType(slot, buttonID);
    DebugLog(LOG_PUB, fn, 6, "Pub_SimulateKeyPress(solutionID=%d, buttonID=%d, keyType=%d", solutionID, buttonID, type);
    // Key type 1 and the partner edition end here; other keys go to the partner application as a
    // button of pen 1.
    if (type == 1 || Pub_IsPartnerEdition()) return;
    APP_SendButtonToApp(0, 1, 1, solutionID, buttonID, 0, 0, 0);
}

// Presses all keys before releasing the first, so the list acts as one key combination. A null
// list or a count of 0 or less sends nothing.
void Pub_SimulateKeyToSystem(int nVKNum, const int* pVK) {
    DebugLog(LOG_PUB, "Pub_SimulateKeyToSystem", 6, "  nVKNum:%d", nVKNum);
    if (!pVK || nVKNum <= 0) return;
    IPlatInput& in = Pub_Output();
    for (int i = 0; i < nVKNum; ++i) {
        DebugLog(LOG_PUB, "Pub_SimulateKeyToSystem", 6, "  nVK[%d]:%d", i, pVK[i]);
        in.KeybdEvent(pVK[i], in.MapVirtualKey(pVK[i]), 0);
    }
    for (int i = 0; i < nVKNum; ++i) in.KeybdEvent(pVK[i], in.MapVirtualKey(pVK[i]), PLAT_KEY_UP);
}
