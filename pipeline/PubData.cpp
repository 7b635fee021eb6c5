/*
 * Holds the state shared by the steps of the point pipeline and puts it into its starting
 * condition. A static object runs PubData_Reset at program start, because several values must not
 * begin at 0. The reset also covers the stylus and ordered-output state through their own reset
 * functions. The small functions at the end turn 0..65535 positions into screen pixels and reach
 * the partner application's pen map.
 */
#include "pipeline/PubData.h"

#include "store/ServerConfig.h"
#include "pipeline/OrderedOutput.h"
#include "pipeline/PartnerApp.h"
#include "pipeline/PenLeftStylus.h"

#include <cstring>

// The functions below do not lock it themselves, so a reset while touch threads are running needs
// the caller to hold it.
std::mutex g_mtxPipeline;

int g_nPenUpFlag[PEN_TABLE_SIZE];
int g_nPenLastTime[PEN_TABLE_SIZE];
POINTINT g_pPenPos[PEN_TABLE_SIZE];
int g_nPenDownFlag[PEN_TABLE_SIZE];
POINTINT g_stPenFirstRaw[PEN_TABLE_SIZE];
int g_nPenFirstTime[PEN_TABLE_SIZE];
int g_nPenLastMapTime[PEN_TABLE_SIZE];
POINTINT g_stPenFirstMapPos[PEN_TABLE_SIZE];
int g_nPenFirstMapTime[PEN_TABLE_SIZE];
POINTINT g_stPenPrevUpPos[PEN_TABLE_SIZE];
int g_nPenPrevUpTime[PEN_TABLE_SIZE];
// Indexed by PENKEY(seq, penID), so pens with equal numbers on two boards stay apart. 3 means no
// button is down, 1 means pressed.
int g_nPenState[PEN_TABLE_SIZE];
int g_nMTPenID[PEN_TABLE_SIZE];
POINTINT g_stRoverBuf[PEN_TABLE_SIZE][4];
int g_nRoverBufNum[PEN_TABLE_SIZE];
int g_nHoverCount[PEN_TABLE_SIZE];
POINTINT g_stPenLastRaw[PEN_TABLE_SIZE];

int g_nWorkPenID = 0;
int g_nEMIRFlag = -1;
int g_nEMIRPenFlag = -1;
int g_nIRDataNum[IRQUEUE_PENS];
int g_nIRDataSeq = 0;
POINTINT g_stIRData[IRQUEUE_PENS][IRQUEUE_DEPTH];
// Sized for the queues of all pens together, so a full set of queues still fits.
IRQUEUEORDER g_stIRDataOrder[IRQUEUE_PENS * IRQUEUE_DEPTH];
POINTINT g_stEMLastPos[3];
int g_nEMLastTime[3];
int g_nEMStartFlag = 0;
int g_nIRStartFlag[MAX_PEN_NUM];
int g_nCurrentSeqNo = -1;
int g_nAppState = 3;
int g_nPreButtonNo = -1;
int g_nIsClick0 = 0, g_nIsClick1 = 0;
int l_preAbsX = 0, l_preAbsY = 0;
int g_nRoverPassCnt = 0;
int g_nRoverOffCnt = 0;
int g_nTouchToggle = 0;
int g_nTouchHoldTime = 0;
int g_nFilterRateCnt = 1;
int g_nCalQuitCnt = 0;
int g_nCalPointCnt = 0;
int g_nCalParm1Sum = 0;
int g_nPointsIn2s[MAX_BOARD_NUM];
int g_nPointsStatTime = 0;
int g_nCalEndTime[MAX_BOARD_NUM];
int g_nAppStartFlag = 0;
int g_nBoardSpecialMode[MAX_BOARD_NUM];

int g_nNeedCheckRightKey[MAX_BOARD_NUM];
int g_nHoldForRightKey[MAX_BOARD_NUM];
int g_nRightKeyMode[MAX_BOARD_NUM];
int g_nNeedARightKey[MAX_BOARD_NUM];
int g_nRoverNum[MAX_BOARD_NUM];
POINTINT g_stRoverStart[MAX_BOARD_NUM];
POINTINT g_stRoverLast[MAX_BOARD_NUM];
// One hold buffer serves all boards, while the right-click flags above are kept per board.
POINTINT g_stHoldBuf[HOLD_BUF_SIZE];
int g_nHoldNum = 0;
POINTINT g_stHoldStart;
int g_nHoldStartTime = 0;
int g_nEMEventCnt = 0;
int g_nEMHoverFlag = 0;
int g_nEMSideCnt = 0;
int g_nRoverMiddleDown = 0;
int g_nLastRoverTime = 0;
int g_nRoverMouseMode = 1;
int g_nEMUpCnt[MAX_PEN_NUM];
// A ring per pen: the point with running number n is kept in slot n % SMOOTH_RING and overwrites
// the oldest one.
POINTINT g_stSmoothRing[MAX_PEN_NUM][SMOOTH_RING];
int g_nSmoothNum[MAX_PEN_NUM];

int g_nPreButtonTime = 0;
int g_nPreButtonSide = 3;
POINTINT g_stPreButtonPix;

namespace {
// Without this run the pen states would start at 0 instead of 3, and a first touch would not be
// recognised as having no button down.
struct CInitTables {
    CInitTables() { PubData_Reset(); }
} s_cInitTables;
}  // namespace

// Reads the settings on each call, so the answer can be relied on once they are loaded.
int Pub_IsPartnerEdition() { return g_stCfgCommon.manufacture == 10 && g_stCfgCommon.oemsoftware == 1; }

// Must be extended together with the definitions above: a variable left out here would keep its
// value from the earlier session.
void PubData_Reset() {
    for (int& f : g_nPenUpFlag) f = 1;
    for (int& s : g_nPenState) s = 3;
    memset(g_nPenLastTime, 0, sizeof(g_nPenLastTime));
    memset(g_pPenPos, 0, sizeof(g_pPenPos));
    memset(g_nPenDownFlag, 0, sizeof(g_nPenDownFlag));
    memset(g_stPenFirstRaw, 0, sizeof(g_stPenFirstRaw));
    memset(g_nPenFirstTime, 0, sizeof(g_nPenFirstTime));
    memset(g_nPenLastMapTime, 0, sizeof(g_nPenLastMapTime));
    memset(g_stPenFirstMapPos, 0, sizeof(g_stPenFirstMapPos));
    memset(g_nPenFirstMapTime, 0, sizeof(g_nPenFirstMapTime));
    memset(g_stPenPrevUpPos, 0, sizeof(g_stPenPrevUpPos));
    memset(g_nPenPrevUpTime, 0, sizeof(g_nPenPrevUpTime));
    memset(g_nMTPenID, 0, sizeof(g_nMTPenID));
    memset(g_stRoverBuf, 0, sizeof(g_stRoverBuf));
    memset(g_nRoverBufNum, 0, sizeof(g_nRoverBufNum));
    memset(g_nHoverCount, 0, sizeof(g_nHoverCount));
    memset(g_stPenLastRaw, 0, sizeof(g_stPenLastRaw));
    g_nAppStartFlag = 0;
    memset(g_nBoardSpecialMode, 0, sizeof(g_nBoardSpecialMode));
    PenLeft_ResetStylus();
    OrderedOutput_Reset();
    g_nWorkPenID = 0;
    g_nEMIRFlag = g_nEMIRPenFlag = -1;
    memset(g_nIRDataNum, 0, sizeof(g_nIRDataNum));
    g_nIRDataSeq = 0;
    memset(g_stIRData, 0, sizeof(g_stIRData));
    memset(g_stIRDataOrder, 0, sizeof(g_stIRDataOrder));
    memset(g_stEMLastPos, 0, sizeof(g_stEMLastPos));
    memset(g_nEMLastTime, 0, sizeof(g_nEMLastTime));
    g_nEMStartFlag = 0;
    memset(g_nIRStartFlag, 0, sizeof(g_nIRStartFlag));
    g_nCurrentSeqNo = -1;
    g_nAppState = 3;
    g_nPreButtonNo = -1;
    g_nIsClick0 = g_nIsClick1 = 0;
    l_preAbsX = l_preAbsY = 0;
    g_nRoverPassCnt = g_nRoverOffCnt = 0;
    g_nTouchToggle = 0;
    g_nTouchHoldTime = 0;
    g_nFilterRateCnt = 1;
    g_nCalQuitCnt = g_nCalPointCnt = g_nCalParm1Sum = 0;
    memset(g_nPointsIn2s, 0, sizeof(g_nPointsIn2s));
    g_nPointsStatTime = 0;
    memset(g_nCalEndTime, 0, sizeof(g_nCalEndTime));
    for (int i = 0; i < MAX_BOARD_NUM; ++i) {
        // Starts at 1 so that the first touch on a board is tested for a right-click hold.
        g_nNeedCheckRightKey[i] = 1;
        g_nHoldForRightKey[i] = g_nRightKeyMode[i] = g_nNeedARightKey[i] = 0;
        g_nRoverNum[i] = 0;
        g_stRoverStart[i] = g_stRoverLast[i] = POINTINT{0, 0};
    }
    memset(g_stHoldBuf, 0, sizeof(g_stHoldBuf));
    g_nHoldNum = 0;
    g_stHoldStart = POINTINT{0, 0};
    g_nHoldStartTime = 0;
    g_nEMEventCnt = g_nEMHoverFlag = g_nEMSideCnt = 0;
    g_nRoverMiddleDown = 0;
    g_nLastRoverTime = 0;
    g_nRoverMouseMode = 1;
    memset(g_nEMUpCnt, 0, sizeof(g_nEMUpCnt));
    memset(g_stSmoothRing, 0, sizeof(g_stSmoothRing));
    memset(g_nSmoothNum, 0, sizeof(g_nSmoothNum));
    g_nPreButtonTime = 0;
    g_nPreButtonSide = 3;
    g_stPreButtonPix = POINTINT{0, 0};
}

// Scales to the screen size, clamps to the last pixel and adds the screen's origin. With size 1920
// and start 1920, 32768 gives 960 + 1920 = 2880; 65535 would give 1920 and is cut to 1919 before
// the start is added. A size of 0 or less returns the start.
static int AbsToPixel(int size, int start, int abs) {
    if (size <= 0) return start;
    int p = static_cast<int>(size * (abs / 65535.0));
    if (p > size - 1) p = size - 1;
    if (p < 0) p = 0;
    return p + start;
}

int Pub_AbsToPixelX(const CONNECTINFO& ci, int abs) { return AbsToPixel(ci.ActScreenX, ci.ActScreenStartX, abs); }
int Pub_AbsToPixelY(const CONNECTINFO& ci, int abs) { return AbsToPixel(ci.ActScreenY, ci.ActScreenStartY, abs); }

int Pub_PenMapPresent() { return g_pPartnerPenMap.load() != nullptr ? 1 : 0; }

void Pub_PenMapSetMainPen(int pen) {
    // The pointer is loaded once into a local, so the test and the write use the same value even
    // if another thread changes it in between. Without a map the call does nothing.
    PARTNERPENMAP* map = g_pPartnerPenMap.load();
    if (map) map->nMainPen = static_cast<uint16_t>(pen);
}
