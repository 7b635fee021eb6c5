#pragma once
// The touch pipeline: board connect and disconnect, the point entry, the
// calibration mapping, the output step, pen release, keys and hotkeys.
#include "pipeline/ConnectPool.h"
#include "pipeline/CursorData.h"
#include "pipeline/PubUtil.h"

// --- board connect and disconnect ---
int Pub_BoardConnected(CONNECTINFO conInfo, HOTKEYINFO hotInfo, FREQINFO freqInfo);
void Pub_BoardDisconnected(int comNo);
void Pub_AdjustHotkeyInfo(HOTKEYINFO* pHotInfo, int boardType);

// --- point pipeline ---
// Processes one contact of a board; when the pipeline is busy it waits its
// turn, in its board's order (pipeline/OrderedOutput.h).
void Pub_ProcessCursorData(int comNo, CURSORDATA data);
int Pub_GetPenNum(int seq);
int Pub_CheckMultiPenClose(int seq, int penID, int x, int y);

// --- calibration mapping ---
struct ABSPOINT {
    int x;
    int y;
};
void Pub_MapRawToAbsolute(int comNo, int x, int y, ABSPOINT* pOut);
int Pub_MapWBToAbsulate(int comNo, int penID, int penType, int x, int y, ABSPOINT* pOut);
void Pub_MapRawToScreen(int comNo, int x, int y, ABSPOINT* pOut);
void Pub_CheckHotkeyZone(int comNo, int x, int y, int* pKeyNo, int* pSide, int* pOffX, int* pOffY, int* pMapX,
                         int* pMapY);
int Pub_StartCalibrate(int comNo);
void Pub_EndCalibrate(int comNo);
void Pub_SaveCalibrateParm(int comNo, int nPointNum, const CALPOINT* pPoints, int position);
// 1 for a HID board whose flash takes no more calibration saves (counter 80)
// while calibrations are kept in the boards (CalibrateParm/savePos 0).
int Pub_FlashSavesSpent(const CONNECTINFO& ci);
// Such a board's newest calibration, kept by serial number in the settings
// file because its flash refused it: 1 and the points, else 0.
int Pub_FindSpentFlashCalInfo(const CONNECTINFO& ci, int seq, CALPOINT* pPoints17);
void BuildCalibrationMatrix(const double src[4][2], const double dst[4][2], double out[8]);

// --- output step ---
void ProcessIRData(int comNo, CURSORDATA data);
void ProcessEMData(int comNo, int penID, int penType, int x, int y, int parm1, int parm2, int reserved1,
                   int reserved2);
void Pub_SmoothPoints(int boardType, int mtPenID, POINTINT* pPoint);

// --- pen release and stylus path ---
// A pen left the board (penID 0: all pens). Takes a pipeline turn: for
// callers outside the pipeline (device threads, GUI, the recognition engine).
void Pub_PenLeftBoard(int comNo, int penID, int penWidth, int penHeight, int leftType, int position);
// The same for callers that already hold the pipeline mutex.
void Pub_PenLeftBoardLocked(int comNo, int penID, int penWidth, int penHeight, int leftType, int position);
// Touch output on (non-zero) or off (0): the one switch behind the tray
// entry, the settings window and the partner application's command 250.
// Switching off lets go at once of every button and contact held on every
// board, without the click, right click or hotkey a lift could make: the
// boards go on reporting (an EM pen hovering never falls quiet), but while
// touch is off none of their reports reaches a release. Takes a pipeline
// turn; each board's releases go behind that board's queued output, so a
// press still queued plays before its release and nothing stays down.
void Pub_SetEnableTouch(int value);
// Inside a turn: board seq (pool slot) lets go of every pen the same way,
// behind its queued output (calibration start).
void Pub_LetGoOfBoardLocked(int seq, int position);
int Pub_ProcessStylusData(int seq, int comNo, int endFlag, int penKind, CURSORDATA data);
void Pub_ProcessSpecialModeStylusAndEraserData(int comNo, int unused, CURSORDATA data);
extern int g_nStylusID;

// --- capacitive pen kinds ---
void Pub_ProcessCapSocketData(int comNo, int seq, int unused, CURSORDATA data);
int Pub_GetCapPenKind(int seq, int penID);
void CapPens_Reset();

// --- keys, buttons and pen tray ---
// Pub_ProcessKeyPress and Pub_ProcessSoftkeyPress run inside the board's turn
// (the caller holds it); Pub_ProcessButtonData and Pub_ProcessPentrayData
// take the board's turn themselves.
int Pub_ProcessKeyPress(int comNo, int penID, int penType, int buttonNo, int posFlag, int offX, int offY, int x,
                        int y);
void Pub_ProcessButtonData(int comNo, int buttonNo);
int Pub_ProcessSoftkeyPress(int comNo, int penID, int penType, int buttonNo, int posFlag, int x, int y, int width,
                            int height);
void Pub_ProcessPentrayData(int comNo, int penSelected, int parm1);
void Pub_SimulateKeyPress(int solutionID, int buttonID);
void Pub_SimulateKeyToSystem(int nVKNum, const int* pVK);
int KeyTypeToVK(int keyType);

// --- hotkey actions ---
// The hotkey solution table: the slot of a solution (-1 none) with its button
// count, and a button's type and server function.
int HotkeySolution_Find(int solutionID, int* pButtonNum);
int HotkeySolution_KeyType(int slot, int buttonID);
int HotkeySolution_Function(int slot, int buttonID);
void DoKeyPress(int comNo, int keyNo);
void HotkeyActions_Reset();

// --- key simulation variants ---
void SimulateFunctionKey(int comNo, int code);
void OskariSimulateKeyPress(int key);
void CorvelaSimulateKeyPress(int key);
void PravelSimulateKeyPress(int key);
void OverseaSimulateKeyPress(int key);
void NewHotKeyProcess2017(int functionID);
void KeySim_Reset();

// --- pipeline utilities ---
int GetCalibrateSeq(const CONNECTINFO* pInfo);
void TrimBlanks(char* szText);
double Pub_PointLineDistance(int x1, int y1, int x2, int y2, int x3, int y3);
void InvertMatrix4x4(double m[4][4], int n);
int GetOSVersion();
int GetDisplayMonitorMode();
int Pub_CheckDataJump(int seq, int penIndex, int state, int x, int y);
int Pub_CheckPenHover(int seq, int* pPenType, int pressure, int x, int y);
void Pub_ResetPenHover();
extern int g_nScreenCount;
extern int g_gui_nPriScreenIndex;
extern char g_strOSVersion[128];

// --- screens ---
void Pub_SetScreenParm(int comNo, int width, int height, int startX, int startY);
void Pub_GetMaxResolution(int* pWidth, int* pHeight);
// Switches the primary output to a mode of that size: a DISP_CHANGE_ value
// (platform/DisplayModes.h; BADMODE when the output offers no such size).
int ChangeDesktopResolution(int width, int height);
// The name of a DISP_CHANGE_ value ("Unkown error,DISP_CHANGE" for others).
const char* DispChangeText(int r);

// --- set-up, modes, scanning control ---
void Pub_StartTestMode();
void Pub_EndTestMode();
int Pub_StartLinearTest(int comNo);
void Pub_EndLinearTest(int comNo);
int Pub_SwitchWorkMode(int mode);
int Pub_SwitchOEMWorkMode(int mode);
void Pub_SwitchTouchMode();
void Pub_SetTestFlag(int value);
void Pub_ClearTestFlag();
int Pub_ConfigAppAutoStart(int enable);
bool GetSystemVolume(int* pVolume);
int Pub_CalcPenDownSpeed(int pen, int penType, int compute);
// pOffsets: a table of 12 {x, y}.
int Pub_CalcTestPointOffset(const TESTPOINTINFO* pPoint, CALPOINT* pOffsets);
void PipelineSetup_Reset();
// Work-mode requests served by the touch threads between two reports (1 pending).
#include <atomic>
extern std::atomic<int> g_nSwitchWorkModeReq, g_nSwitchWorkModeValue;
extern std::atomic<int> g_nSwitchOEMWorkModeReq, g_nSwitchOEMWorkModeValue;
extern std::atomic<int> g_nSwitchTouchModeReq;
// The last touch-mode switch's result (stored before the request flag falls).
extern std::atomic<int> g_nSwitchTouchModeResult;
extern std::atomic<int> g_nMultiIRTestFlag;
void CapPens_EndStroke(int seq, int penID);
