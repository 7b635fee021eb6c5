#pragma once
// The capacitive parameter command the sensitivity dialog queues for the
// board thread of a capacitive board: one pending command at a time, a new
// one replaces it. The command type is stored last, so a thread that sees it
// non-zero finds the other fields complete.
#include <atomic>

// Command type: 0 none, 1 apply the values, 2 apply and save them in flash,
// 3 apply the default values.
extern std::atomic<int> g_com_nCapSetLMDStatus;
// Sensitivity (LMD) value 0..255 (-1 at start).
extern std::atomic<int> g_com_nCapSetLMDValue;
extern std::atomic<int> g_com_nCapSetBlackBrdCover;
extern std::atomic<int> g_com_nCapSetRealtimeThreshold;  // 8 at start
extern std::atomic<int> g_com_nCapSetEdgeSensitivity;    // 6 at start
extern std::atomic<int> g_com_nCapSetStylusAndEraserOn;
// The flash write's result of the last command served (0 written, else
// failed; -1 before any).
extern std::atomic<int> g_com_nCapSetLMDResult;

// Queues a command: 0, or -1 for a command type outside 1..3 or an LMD value
// outside 0..255 (nothing queued).
int CAPHIDAdjustLMD_Start(int nCmdType, int nLMD, int nIsBlackBrdCover, int nRealtimeValueThreshold,
                          int nEdgeSensitivity, int nIsStylusAndEraserOn);
// The pending command type; 0 once a board thread has sent it.
int CAPHID_GetCmdType();
// The last served command's write result.
int CAPHID_GetCmdResult();

// The connected capacitive board's parameters: sensitivity (LMD 0..255),
// black-board cover switch, real-time value threshold (-127..127), edge
// sensitivity (0..255), stylus-and-eraser switch.
struct CAPPARAM {
    int nLMD = 0;
    int nIsBlackBrdCover = 0;
    int nRealtimeValueThreshold = 0;
    int nEdgeSensitivity = 0;
    int nIsStylusAndEraserOn = 0;
};
// The values as the device layer holds them now (read at connect, updated
// when the board stores new ones).
CAPPARAM CapParam_Current();
// The copy kept when the board connected.
CAPPARAM CapParam_AtConnect();
// Called by the connect paths once they have read the board's values.
void CapParam_KeepAtConnect();
