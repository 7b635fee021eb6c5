#pragma once
// The partner whiteboard application: its commands to touchhub's main window
// and the messages touchhub sends back to the window it registered, on the
// window-message bus (a window handle is a bus id).
//
// Messages from the application (and from aligner):
//   1425 UM_WBCOMMANDMSG      commands by wParam, value in lParam, result as the reply
//   1584 WM_BOARD_COMM        1585 register (lParam = the sender's own id), 1588 board present?
//   1590 WM_BOARD_DUALPENCHK  dual-pen check
// Messages to the application: 1425 events (wParam 10 connected state, 12
// main-pen switch), 1595 and 1604 (Dunmar pens), 1605 board present (2),
// gone (1), none (0), and copy-data "-nfcstr <card text>".
// x and y travel as unsigned 16-bit halves of one word: high x, low y
// (or as the message says), so a negative coordinate never spills into
// the other half.
#include <atomic>
#include <cstdint>
#include <string>

#define UM_WBCOMMANDMSG 1425
#define WM_BOARD_COMM 1584
#define WM_BOARD_DUALPENCHK 1590
#define APP_MSG_DUNMAR_SWITCH 1595
#define APP_MSG_DUNMAR_PEN 1604
#define APP_MSG_BOARD_STATE 1605
#define APP_SEND_TIMEOUT_MS 200  // every message touchhub sends: a hung partner never blocks a board thread

// The partner application's window (bus id), 0 until it registers.
extern std::atomic<uint32_t> g_hAppWnd;
// 1 while the partner application is registered (window command 100 or 1585)
// or connected to the app socket server; the socket thread clears it when
// its client leaves.
extern std::atomic<int> g_nAppRunning;
// The third mouse-control value (window commands 222, 223, socket command 7);
// stored, read by nothing else. Initially 1.
extern std::atomic<int> g_nAppMouseCtrl3;
// The rover mode (window command 248, socket command 9; 0 after command 100).
extern std::atomic<int> g_nAppRoverMode;
// Flags the application sets: main-pen messages wanted (244), other-pen
// messages in pixels for all pens (245), the pen kind combined EM+IR boards
// let through, 2 = all (246).
extern std::atomic<int> g_nAppMainPenMsg;
extern std::atomic<int> g_nAppPixelsForAll;
extern std::atomic<int> g_nAppEMIRPenKind;
// The pen mode the application chose with command 234 (1 single, 2 double;
// 0 never set), shown by the tray menu.
extern std::atomic<int> g_nAppPenMode;

// g_nAppRunning.
int IsAppRuning();
// Back to the state before any registration (tests; a new start).
void WinAPP_ResetState();

// The handlers of the three incoming messages (GUI thread). Each answers a
// sent message itself (early, with Wm_ReplyMessage) where the command has a
// reply, and returns the same value; commands without a reply return 0.
int64_t WinAPP_ProcessWinMsg(int64_t wParam, int64_t lParam);
int64_t WinAPP_ProcessWinMsg_Boardcom(int64_t wParam, int64_t lParam);
int64_t WinAPP_ProcessWinMsg_DualPenCheck(int64_t wParam, int64_t lParam);
// The language number of a Windows language identifier (command 228).
int WinAPP_LanguageOfLangId(int langId);

// A board was added to the pool (1) or the last one left (0).
void WinApp_ConnectedChanged(int connected);
// The main pen changed: four 1425 posts (wParam mtPenID × 65536 + 12,
// lParam x × 65536 + y in pixels). The _MT form takes pixels and does nothing
// while the application is not registered; the other maps the 0..65535
// position through the board's screen first.
void WinAPP_SwitchToPen(int seqNo, int mtPenID, int absX, int absY);
void WinAPP_SwitchToPen_MT(int seqNo, int mtPenID, int x, int y);
// The Dunmar application's pen messages (post, and send with the 200 ms time-out).
void Dunmar_PostMsgToApp(int nPen, uint32_t msg, int64_t wParam, int x, int y);
void Dunmar_SendMsgToApp(uint32_t msg, int64_t wParam, int low, int high);

// Starts the partner application (PATH/appPath) with its options; nothing
// when no path is set, COMMON/howtostartapp is 0 or COMMON/oemsoftware is 1.
void APP_Start(int flag, int solutionID, int keyNo);
// An NFC card's text for the application: copy-data "-nfcstr <text>" when it
// is registered, else it is started with "-nfcstr" "<text>".
void NFCStartApp(const char* szData);
// The card text as one command-line argument: control characters removed,
// at most 256 characters.
std::string APP_CleanArgument(const char* szText);
// Packs two values as unsigned 16-bit halves: (high << 16) | low.
int64_t APP_PackHalves(int high, int low);
