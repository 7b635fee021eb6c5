#pragma once
// The point pipeline's shared tables. All of them are used under the pipeline
// mutex (g_mtxPipeline), except where a comment says otherwise. Per-pen tables
// are indexed by slot * 255 + pen number (pens 0..254).
#include "pipeline/ConnectPool.h"
#include "pipeline/CursorData.h"
#include "pipeline/PubUtil.h"

#include <atomic>
#include <mutex>

#define MAX_PEN_NUM 255
#define PEN_TABLE_SIZE (MAX_BOARD_NUM * MAX_PEN_NUM)
#define PENKEY(seq, pen) ((seq) * MAX_PEN_NUM + (pen))

// The one pipeline mutex: the processing of one point, every pen-up and every
// change of the tables. The program takes it only as a pipeline turn
// (CPipelineTurn, pipeline/OrderedOutput.h), so that whatever a board sends
// keeps its order with what the board has queued.
extern std::mutex g_mtxPipeline;

// --- per pen (slot x 255) ---
extern int g_nPenUpFlag[PEN_TABLE_SIZE];      // 1 up or never seen, 0 down
extern int g_nPenLastTime[PEN_TABLE_SIZE];    // time of the pen's last point
extern POINTINT g_pPenPos[PEN_TABLE_SIZE];    // last mapped position (0..65535)
extern int g_nPenDownFlag[PEN_TABLE_SIZE];    // 1 after the first point of a touch
extern POINTINT g_stPenFirstRaw[PEN_TABLE_SIZE];
extern int g_nPenFirstTime[PEN_TABLE_SIZE];
extern int g_nPenLastMapTime[PEN_TABLE_SIZE];
extern POINTINT g_stPenFirstMapPos[PEN_TABLE_SIZE];  // first mapped position of a main-pen touch
extern int g_nPenFirstMapTime[PEN_TABLE_SIZE];
extern POINTINT g_stPenPrevUpPos[PEN_TABLE_SIZE];    // previous up (double click)
extern int g_nPenPrevUpTime[PEN_TABLE_SIZE];
extern int g_nPenState[PEN_TABLE_SIZE];       // 1 a button/contact is down, 3 up
extern int g_nMTPenID[PEN_TABLE_SIZE];        // MT pen id given to the pen, 0 none
extern POINTINT g_stRoverBuf[PEN_TABLE_SIZE][4];
extern int g_nRoverBufNum[PEN_TABLE_SIZE];
extern int g_nHoverCount[PEN_TABLE_SIZE];
extern POINTINT g_stPenLastRaw[PEN_TABLE_SIZE];     // last raw position of a down

// --- main pen and combined boards ---
extern int g_nWorkPenID;     // MT pen id of the main pen, 0 none
extern int g_nEMIRFlag;      // -1 undecided, 0 infrared, 1 electromagnetic
extern int g_nEMIRPenFlag;
#define IRQUEUE_PENS 10
#define IRQUEUE_DEPTH 20
extern int g_nIRDataNum[IRQUEUE_PENS];
extern int g_nIRDataSeq;
extern POINTINT g_stIRData[IRQUEUE_PENS][IRQUEUE_DEPTH];
struct IRQUEUEORDER {
    int pen;
    int idx;
};
extern IRQUEUEORDER g_stIRDataOrder[IRQUEUE_PENS * IRQUEUE_DEPTH];
extern POINTINT g_stEMLastPos[3];
extern int g_nEMLastTime[3];
extern int g_nEMStartFlag;
extern int g_nIRStartFlag[MAX_PEN_NUM];
extern int g_nCurrentSeqNo;      // slot being calibrated, -1 none
extern int g_nAppState;          // partner application state of the pen output (3 normal)
extern int g_nPreButtonNo;       // hotkey touched by the main pen, -1 none
extern int g_nIsClick0, g_nIsClick1;
extern int l_preAbsX, l_preAbsY;
extern int g_nRoverPassCnt;
extern int g_nRoverOffCnt;       // rover switch-off counter
extern int g_nTouchToggle;       // toggle touch output at the next all-pens up
extern int g_nTouchHoldTime;     // start of a hotkey hold while touch is off (0 none)
extern int g_nFilterRateCnt;
extern int g_nCalQuitCnt;
extern int g_nCalPointCnt;
extern int g_nCalParm1Sum;
extern int g_nPointsIn2s[MAX_BOARD_NUM];
extern int g_nPointsStatTime;
extern int g_nCalEndTime[MAX_BOARD_NUM];  // end of the board's last calibration, 0 never
extern int g_nAppStartFlag;
// 1 while a board runs the special work mode of its stylus path (set by the device layer).
extern int g_nBoardSpecialMode[MAX_BOARD_NUM];

// --- output step (EM and IR point processing) ---
extern int g_nNeedCheckRightKey[MAX_BOARD_NUM];
extern int g_nHoldForRightKey[MAX_BOARD_NUM];
extern int g_nRightKeyMode[MAX_BOARD_NUM];
extern int g_nNeedARightKey[MAX_BOARD_NUM];
extern int g_nRoverNum[MAX_BOARD_NUM];
extern POINTINT g_stRoverStart[MAX_BOARD_NUM];
extern POINTINT g_stRoverLast[MAX_BOARD_NUM];
#define HOLD_BUF_SIZE 199
extern POINTINT g_stHoldBuf[HOLD_BUF_SIZE];
extern int g_nHoldNum;
extern POINTINT g_stHoldStart;
extern int g_nHoldStartTime;
extern int g_nEMEventCnt;
extern int g_nEMHoverFlag;
extern int g_nEMSideCnt;
extern int g_nRoverMiddleDown;
extern int g_nLastRoverTime;
extern int g_nRoverMouseMode;    // rover points drive the mouse (1) or go to the application (0)
extern int g_nEMUpCnt[MAX_PEN_NUM];
#define SMOOTH_RING 60
extern POINTINT g_stSmoothRing[MAX_PEN_NUM][SMOOTH_RING];
extern int g_nSmoothNum[MAX_PEN_NUM];

// --- keys ---
extern int g_nPreButtonTime;
extern int g_nPreButtonSide;
extern POINTINT g_stPreButtonPix;

// --- partner edition and the pen map ---
// 1 in the partner edition (manufacturer 10 with the partner software on).
int Pub_IsPartnerEdition();

// Raw board coordinates beyond +-2^24 are garbage from a device or a file;
// they are clamped so that no arithmetic on them can overflow.
#define RAW_COORD_LIMIT (1 << 24)
inline int Pub_ClampRaw(int v) { return v > RAW_COORD_LIMIT ? RAW_COORD_LIMIT : (v < -RAW_COORD_LIMIT ? -RAW_COORD_LIMIT : v); }

// Back to the start state: every table as PubInit and a fresh process leave it (tests).
void PubData_Reset();

// Screen pixel of a 0..65535 position on a board's target screen, clamped to
// the screen's last pixel (65535 never lands on the neighbour screen).
int Pub_AbsToPixelX(const CONNECTINFO& ci, int abs);
int Pub_AbsToPixelY(const CONNECTINFO& ci, int abs);
