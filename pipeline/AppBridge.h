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
#define APP_MSG_BUTTON 1426
#define APP_MSG_PEN 1427
#define APP_MSG_BUTTON_A 1524
#define APP_MSG_BUTTON_B 1525
#define APP_BRUSH_PEN 100  // the brush's MT pen id in 1427 (300, 301, 302)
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
// A pen of a board in the partner edition: its no-signal flag in the pen map;
// a pen other than the map's main pen goes to the Dunmar application (1604
// F1 first down, F2 move, F3 up), the main pen drives the mouse.
void Dunmar_SetPenNoSignal(int comNo, int penID, int noSignal, int penType, int absX, int absY);
// The main-pen switch message of the Dunmar application (1595, sent with the time-out).
void WinAPP_SendWinMessage1595(int wParam, int lParam);

// --- outgoing window messages of the pen output (under the pipeline mutex) ---
// 1427: wParam = unsigned halves (3 x MT pen id + event, x), lParam = y;
// event 0 up, 1 first down, 2 move. The main pen's message (pixels).
void WinAPP_PostMainPenMsg(int mtPenID, int event, int x, int y);
// A pen other than the main pen, the brush (types 11 and 13, MT pen id 100)
// or a combined board's EM pen (type 17, 1425 wParam 72); x, y on the
// 0..65535 scale. -1 when the board is not in the pool.
int WinAPP_SendPenSignal(int comNo, int penID, int penType, int penWidth, int penHeight, int x, int y, int parm1,
                         int parm2);
// A special status of the main pen or the board (1425 wParam 20..24, 30, 40,
// 41, 71; statuses 6 to 9 sent with the 200 ms abort-if-hung time-out).
// 1 when it started the partner application (status 10, or the command line
// of a board with solution 13 or 14), else 0.
int WinAPP_EnterSpecialStatus(int seqNo, int status, int parm);
// The screen pixel of a pen's last position (statuses 5 to 9). 0, -1 no board.
int WinAPP_ProcessDualModePoint(int seqNo, int status, int penID, int* pX, int* pY);
// A hotkey button: 1426, the command pair 1524/1525 of solutions 9 and 17,
// the application's command line of solutions 13, 14 and 18, or a key
// simulation variant.
void WinAPP_SendButtonToApp(int comNo, int penID, int penType, int solutionID, int keyNo, int posFlag, int pixX,
                            int pixY);
// The suffix words of the partner application's command line for a key of
// solution 13, 14 or 18 (manufacturer 23); "" none, "calibrate" the
// calibration key.
const char* WinAPP_KeySuffix(int solutionID, int keyNo);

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
