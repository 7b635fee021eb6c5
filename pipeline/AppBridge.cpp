/*
 * Connects the driver with the partner application: it answers the application's window messages
 * from the connection pool and the settings, and reports pen, button and status events to it. The
 * application registers with code 100 or 1585, which stores its window in g_hAppWnd and sets
 * g_nAppRunning; many outgoing paths depend on these two. Outgoing events pass through PostToApp
 * and so keep their place in the board's output; the NFC text is sent directly instead. Where the
 * configuration asks for it, the application's program is started as a detached process, with the
 * event expressed as command-line arguments.
 */
#include "pipeline/AppBridge.h"

#include "store/ConfigAccess.h"
#include "store/Folders.h"
#include "store/Log.h"
#include "pipeline/GuiState.h"
#include "store/ServerConfig.h"
#include "store/Version.h"
#include "pipeline/DevCtrl.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/PartnerApp.h"
#include "pipeline/Injection.h"
#include "pipeline/OrderedOutput.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubData.h"
#include "pipeline/PubCom.h"
#include "pipeline/PubUtil.h"
#include "pipeline/ShareMemory.h"
#include "platform/WmBus.h"

#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstring>

// Window of the registered application, 0 for none. Like the values below it is atomic, because
// message handling writes it while pipeline code reads it.
std::atomic<uint32_t> g_hAppWnd{0};
// Becomes 1 when the application registers. Starting its program does not set it, so there is a
// span in which the program runs but still counts as absent.
std::atomic<int> g_nAppRunning{0};
std::atomic<int> g_nAppMouseCtrl3{1};
std::atomic<int> g_nAppRoverMode{0};
std::atomic<int> g_nAppMainPenMsg{0};
// With 1, WinAPP_SendPenSignal reports screen pixels for every pen; with other values it reports
// raw coordinates, and only for pens whose g_nMTPenID is at most 2.
std::atomic<int> g_nAppPixelsForAll{0};
std::atomic<int> g_nAppEMIRPenKind{2};
// Last value accepted by request 234, 1 or 2; 0 until the first one.
std::atomic<int> g_nAppPenMode{0};

namespace {
// The 1605 notice of WM_BOARD_COMM goes out once per run.
std::atomic<int> g_nBoardNoticeSent{0};
// The last status-10 parameter of the window path (duplicates are not sent again).
std::atomic<int> g_nLastStatus10Parm{0};
// The Dunmar pen-down flags: pen 1, other pens (under the pipeline mutex).
int g_anDunmarDown[2] = {0, 0};

// Slot of the first connected board, or -1 without one. Requests that ask about "the" board are
// answered for this slot.
int FirstUsedSlot() { return g_cPool.m_nTotalNum > 0 ? g_cPool.GetSeqByIndex(0) : -1; }

// The reply of a sent command: answered now, so that what the command does
// afterwards (a language re-read, a menu refresh) never holds the sender.
int64_t Reply(int64_t r) {
    Wm_ReplyMessage(r);
    return r;
}

// Posted, never sent: the pipeline calls it inside a board's turn, which never
// waits. Inside a turn the post takes its place in the board's output order
// (a status before the press it announces, behind the board's queued events).
void PostToApp(uint32_t msg, int64_t w, int64_t l) {
    // Both windows are read now and captured by value. A queued post therefore goes to the window
    // that was registered when the event happened, even if another one registers before it is
    // carried out.
    const uint32_t from = Gui_GetMainWndId(), to = g_hAppWnd.load();
    Pub_OutputCall([from, to, msg, w, l] { Wm_PostMessage(from, to, msg, w, l); });
}

// The partner application's program and the options of a suffix text,
// one argument per blank-separated word; never a shell.
bool AppProgram(QString* pProgram) {
    // Without a configured path the result is false and *pProgram stays untouched, so callers must
    // test it before starting anything.
    if (g_szAppPath[0] == 0) return false;
    const QString app = QString::fromLocal8Bit(g_szAppPath);
    // In a portable installation the configured path is relative to the program folder.
    if (g_stCfgCommon.portable == 1)
        *pProgram = QString::fromLocal8Bit(g_szProgramDir) + "/" + app;
    else
        *pProgram = app;
    return true;
}

void StartDetached(const char* fn, const QString& program, const QStringList& args, const char* szLogFormat) {
    // This joined text is for the log alone. The process receives program and arguments
    // separately, so a blank inside an argument does not split it.
    const QString line = program + (args.isEmpty() ? QString() : " " + args.join(' '));
    DebugLog(LOG_PUB, fn, 6, szLogFormat, line.toLocal8Bit().constData());
    if (!QProcess::startDetached(program, args))
        DebugLog(LOG_PUB, fn, 3, "cannot start [%s]", program.toLocal8Bit().constData());
}
}  // namespace

int IsAppRuning() { return g_nAppRunning.load(); }

// Puts the shared state back to the values it has at program start, so a changed initial value
// above must be changed here too. Afterwards the application has to register again.
void WinAPP_ResetState() {
    g_hAppWnd.store(0);
    g_nAppRunning.store(0);
    g_nAppMouseCtrl3.store(1);
    g_nAppRoverMode.store(0);
    g_nAppMainPenMsg.store(0);
    g_nAppPixelsForAll.store(0);
    g_nAppEMIRPenKind.store(2);
    g_nAppPenMode.store(0);
    g_nBoardNoticeSent.store(0);
    g_nLastStatus10Parm = 0;
    g_anDunmarDown[0] = g_anDunmarDown[1] = 0;
    AppFrames_Reset();
}

// Packs two 16-bit halves the way a 32-bit window parameter carries them. Negative values keep
// their low 16 bits: high 1 and low -2 give 0x0001FFFE, or 131070. The unsigned step keeps a high
// half of 0x8000 or more from turning the 64-bit result negative.
int64_t APP_PackHalves(int high, int low) {
    return static_cast<int64_t>((static_cast<uint32_t>(high & 0xFFFF) << 16) | static_cast<uint32_t>(low & 0xFFFF));
}

// Maps a Windows language id to the driver's language number; an id without an entry, such as
// 0x0409, gives 2. Arabic is recognised by its low ten bits instead of a list: 0x0C01 & 0x3FF is
// 0x001, which gives 16.
int WinAPP_LanguageOfLangId(int id) {
    struct ROW {
        int lang;
        std::initializer_list<int> ids;
    };
    static const ROW rows[] = {
        {1, {0x0804}}, {3, {0x0415}}, {4, {0x040E}}, {5, {0x041E}}, {6, {0x0410}}, {7, {0x0412}},
        {8, {0x0419, 0x0819}}, {9, {0x0413, 0x0813}}, {10, {0x0407, 0x0807}}, {11, {0x0404}},
        {12, {0x040A, 0x080A, 0x0C0A, 0x100A}}, {13, {0x040C, 0x080C, 0x0C0C, 0x100C}}, {14, {0x0421}},
        {15, {0x0429}}, {17, {0x0406}}, {18, {0x0425}}, {19, {0x040B}}, {20, {0x040D}}, {21, {0x0418, 0x0818}},
        {22, {0x041B}}, {23, {0x041D, 0x081D}}, {24, {0x0405}},
    };
    // Arabic: the neutral 0x0001 and its sixteen regional ids 0x0401 .. 0x4001.
    if (id == 0x0001 || (id >= 0x0401 && id <= 0x4001 && (id & 0x3FF) == 0x001)) return 16;
    for (const ROW& r : rows)
        for (int v : r.ids)
            if (v == id) return r.lang;
    return 2;
}

// Handles one request code per case. Most cases answer through Reply; 234 with a value other than
// 1 or 2, 241 to 243 without multi-touch output, and 400 return 0 without one. A new case has to
// choose deliberately between the two.
int64_t WinAPP_ProcessWinMsg(int64_t wParam, int64_t lParam) {
    const char* fn = "WinAPP_ProcessWinMsg";
    DebugLog(LOG_PUB, fn, 6, "WinAPP_ProcessWinMsg(%lld, %lld) g_nUseSocketWithAPP=%d\n",
             static_cast<long long>(wParam), static_cast<long long>(lParam), g_nUseSocketWithAPP);
    const int v = static_cast<int>(lParam);
    // May be -1, so each case that indexes the pool with it tests it first.
    const int seq = FirstUsedSlot();
    switch (wParam) {
    case 100:
        // The bus has checked that lParam is the sender's own window.
        g_hAppWnd.store(static_cast<uint32_t>(lParam));
        g_nAppRunning.store(1);
        // A new registration starts with rover mode off; an application that wants it must send
        // 248 after 100, not before.
        g_nAppRoverMode.store(0);
        return Reply(g_cPool.m_nTotalNum > 0 ? 1 : 0);
    case 105:
        return Reply(g_cPool.m_nTotalNum > 0 ? g_cPool.m_nTotalNum : 0);
    case 220:
        g_stCfgCommon.doubleclick = v;
        return Reply(1);
    case 221:
        g_stCfgCommon.rightclick = v;
        return Reply(1);
    case 222:
        g_nAppMouseCtrl3.store(v);
        return Reply(1);
    // Sets the three values of 220, 221 and 222 together from one parameter.
    case 223:
        g_stCfgCommon.doubleclick = v;
        g_stCfgCommon.rightclick = v;
        g_nAppMouseCtrl3.store(v);
        return Reply(1);
    case 224:
        return Reply(seq >= 0 ? g_cPool.ConInfo[seq].boardType : 0);
    case 225:
        return Reply(g_cPool.m_nTotalNum > 0 ? 1 : 0);
    case 226:
        return Reply(seq >= 0 ? g_cPool.HotInfo[seq].expressKey : 0);
    case 228:
        Reply(1);
        // An unknown id falls back to language 2, and the sender has already been told 1 by then,
        // so it cannot learn from the reply whether its language was found.
        g_nLanguage = WinAPP_LanguageOfLangId(v);
        DebugLog(LOG_PUB, fn, 6, "  language id %04X -> language %d", v, g_nLanguage);
        GetLangInfo();
        g_cPubCom.PostRefreshMenu();
        return 1;
    case 229: {
        if (seq < 0) return Reply(-1);
        // Folds the board types into the kinds the application is told: 11 becomes 7, 10 and 12
        // become 1, and other types pass unchanged. Types 8 and 13 depend on the contact count:
        // type 13 with nMaxPoints 2 gives 0, with 10 it gives 8.
        const CONNECTINFO& c = g_cPool.ConInfo[seq];
        int kind = c.boardType;
        if (kind == 11) kind = 7;
        else if (kind == 8 || kind == 13) kind = c.nMaxPoints == 2 ? 0 : 8;
        else if (kind == 10 || kind == 12) kind = 1;
        return Reply(kind);
    }
    case 234:
        if (v != 1 && v != 2) return 0;  // no effect, no reply
        if (v == 1) App_ClearPenStatusFlag();
        else App_SetPenStatusFlag();
        // The pen status flag is changed before the reply, so it is already in force when the
        // sender goes on; the stored mode and the menu follow afterwards.
        Reply(1);
        g_nAppPenMode.store(v);
        g_cPubCom.PostRefreshMenu();
        return 1;
    // Acknowledged without any effect.
    case 240:
        return Reply(1);
    case 241:
    case 242:
    case 243:
        // The contact size of the touch device's contacts: only while
        // multi-touch output runs; otherwise nothing and no reply.
        if (g_nMTSupport.load() == 0 || g_nEnableMT == 0) {
            DebugLog(LOG_PUB, fn, 6, "  no multi-touch output (support %d, enableMT %d): %lld ignored",
                     g_nMTSupport.load(), g_nEnableMT, static_cast<long long>(wParam));
            return 0;
        }
        if (wParam == 241) g_stCfgMT.mtpenpressure = v;
        else if (wParam == 242) g_stCfgMT.mtpenwidth = v;
        else g_stCfgMT.mtpenheight = v;
        return Reply(1);
    case 244:
        g_nAppMainPenMsg.store(v);
        return Reply(1);
    case 245:
        g_nAppPixelsForAll.store(v);
        return Reply(1);
    case 246:
        g_nAppEMIRPenKind.store(v);
        return Reply(1);
    case 247:
        g_stCfgCommon.rover = v;
        return Reply(1);
    case 248:
        g_nAppRoverMode.store(v);
        return Reply(1);
    case 250:
        Pub_SetEnableTouch(v);
        return Reply(1);
    case 400:
        if (seq >= 0) g_cPubCom.PostDoCalibrate(g_cPool.ConInfo[seq].comNo);
        return 0;  // no reply
    case 460:
        return Reply(g_nDriverVersion);
    // Unknown codes are answered with 0 rather than left open, so the sender is released.
    default:
        return Reply(0);
    }
}

// Understands two codes: 1585 registers the application's window and reports the boards, 1588 asks
// whether a board is present. Other codes return 0 without a reply.
int64_t WinAPP_ProcessWinMsg_Boardcom(int64_t wParam, int64_t lParam) {
    const char* fn = "WinAPP_ProcessWinMsg_Boardcom";
    DebugLog(LOG_PUB, fn, 6, "Get WM_BOARD_COMM(%llX, %llX)", static_cast<unsigned long long>(wParam),
             static_cast<unsigned long long>(lParam));
    if (wParam == 1585) {
        g_hAppWnd.store(static_cast<uint32_t>(lParam));
        if (!Wm_IsWindow(static_cast<uint32_t>(lParam))) return Reply(0);
        g_nAppRunning.store(1);
        for (int n = 0; n < g_cPool.m_nTotalNum && n < MAX_BOARD_NUM; ++n) {
            const int seq = g_cPool.GetSeqByIndex(n);
            if (seq < 0) continue;
            const int type = g_cPool.ConInfo[seq].boardType;
            // Such a board ends the walk. If it is the first one, the sender gets no explicit
            // reply; if it comes later, the 2 for an earlier board has already gone out.
            if (type == 8 || type >= 13) return 0;  // stop without a further reply
            // exchange hands back the old value, so only the first pass posts the notice, even
            // with several boards or repeated registrations. WinAPP_ResetState arms it again.
            if (g_nBoardNoticeSent.exchange(1) == 0) PostToApp(APP_MSG_BOARD_STATE, 2, 0);
            Wm_ReplyMessage(2);  // the first board's reply counts
        }
        return g_cPool.m_nTotalNum > 0 ? 2 : 0;
    }
    if (wParam == 1588) return Reply(g_cPool.m_nTotalNum > 0 ? 0xA1 : 0xA0);
    return 0;
}

// Answers with posted board-state messages instead of a reply: 0 when no board is connected,
// otherwise 2 for each board until one of type 8 or from 13 upwards ends the walk. With types 1,
// 1, 13 the application gets two messages. Unlike the notice of code 1585, these are repeated on
// every request.
int64_t WinAPP_ProcessWinMsg_DualPenCheck(int64_t wParam, int64_t lParam) {
    const char* fn = "WinAPP_ProcessWinMsg_DualPenCheck";
    DebugLog(LOG_PUB, fn, 6, "Get WM_BOARD_DUALPENCHK(%llX, %llX)", static_cast<unsigned long long>(wParam),
             static_cast<unsigned long long>(lParam));
    if (g_cPool.m_nTotalNum <= 0) {
        PostToApp(APP_MSG_BOARD_STATE, 0, 0);
        return 0;
    }
    for (int n = 0; n < g_cPool.m_nTotalNum && n < MAX_BOARD_NUM; ++n) {
        const int seq = g_cPool.GetSeqByIndex(n);
        if (seq < 0) continue;
        const int type = g_cPool.ConInfo[seq].boardType;
        if (type == 8 || type >= 13) {
            DebugLog(LOG_PUB, fn, 6, "return nothing");
            return 0;
        }
        PostToApp(APP_MSG_BOARD_STATE, 2, 0);
    }
    return 0;
}

// Reports a board's arrival or removal. In start mode 3 an arrival launches the application if it
// is not registered yet; nothing is posted then, since there is no window to post to.
void WinApp_ConnectedChanged(int connected) {
    const char* fn = "WinApp_ConnectedChanged";
    if (g_nHowToStartApp == 3 && g_nAppRunning.load() == 0) {
        if (connected == 1) APP_Start(0, 0, 0);
        return;
    }
    if (g_nAppRunning.load() == 0) return;
    DebugLog(LOG_PUB, fn, 6, "WinApp_ConnectedChanged(%d)", connected);
    // The two kinds of application get different messages: the standard one receives command 10
    // with the connected value itself, the OEM one a board state of 2 for connected and 1
    // otherwise.
    if (g_nSupportOEMSoftware == 0) {
        PostToApp(UM_WBCOMMANDMSG, 10, connected);
    } else if (g_nSupportOEMSoftware == 1 && Wm_IsWindow(g_hAppWnd.load())) {
        PostToApp(APP_MSG_BOARD_STATE, connected == 1 ? 2 : 1, 0);
    }
}

// Expects pixel coordinates; WinAPP_SwitchToPen is the counterpart for absolute ones.
void WinAPP_SwitchToPen_MT(int seqNo, int mtPenID, int x, int y) {
    (void)seqNo;
    if (g_nManufacture == 10 && g_nSupportOEMSoftware == 1) return;
    if (g_nAppRunning.load() == 0) return;
    DebugLog(LOG_PUB, "WinAPP_SwitchToPen_MT", 6, "WinAPP_SwitchToPen_MT(MTPenID=%d, rel_x=%d, rel_y=%d)", mtPenID, x, y);
    // The pen number sits above the low 16 bits and the command 12 in them: pen 3 gives 3 * 65536
    // + 12 = 196620.
    const int64_t w = static_cast<int64_t>(mtPenID) * 65536 + 12;
    for (int i = 0; i < 4; ++i) PostToApp(UM_WBCOMMANDMSG, w, APP_PackHalves(x, y));
}

void WinAPP_SwitchToPen(int seqNo, int mtPenID, int absX, int absY) {
    if (g_nManufacture == 10 && g_nSupportOEMSoftware == 1) return;
    if (seqNo < 0 || seqNo >= MAX_BOARD_NUM) return;
    const CONNECTINFO& c = g_cPool.ConInfo[seqNo];
    // Scales 0..65535 to the board's active screen area and adds that area's origin. With a width
    // of 1920 starting at 1920, absX 32768 gives 960 + 1920 = 2880.
    const int x = static_cast<int>(c.ActScreenX * (absX / 65535.0) + c.ActScreenStartX);
    const int y = static_cast<int>(c.ActScreenY * (absY / 65535.0) + c.ActScreenStartY);
    DebugLog(LOG_PUB, "WinAPP_SwitchToPen", 6, "WinAPP_SwitchToPen(MTPenID=%d, rel_x=%d, rel_y=%d)", mtPenID, x, y);
    const int64_t w = static_cast<int64_t>(mtPenID) * 65536 + 12;
    for (int i = 0; i < 4; ++i) PostToApp(UM_WBCOMMANDMSG, w, APP_PackHalves(x, y));
}

// Reports a pen other than the main one. Without a pen map or a live application window the
// message is dropped. y goes into the high half and x into the low half.
void Dunmar_PostMsgToApp(int nPen, uint32_t msg, int64_t wParam, int x, int y) {
    PARTNERPENMAP* map = g_pPartnerPenMap.load();
    if (!map || !Wm_IsWindow(g_hAppWnd.load())) return;
    DebugLog(LOG_PUB, "Dunmar_PostMsgToApp", 6, "非主控笔，Dunmar_PostMessage(nPen=%d, MainID=%d) (%02llX, %d, %d)", nPen,
             map->nMainPen.load(), static_cast<unsigned long long>(wParam), x, y);
    PostToApp(msg, wParam, APP_PackHalves(y, x));
}

// Posted, not sent: the pipeline calls it inside a board's turn. The pause
// that gives the application time to act on it goes into the board's output.
void Dunmar_SendMsgToApp(uint32_t msg, int64_t wParam, int low, int high) {
    const char* fn = "Dunmar_SendMsgToApp";
    PARTNERPENMAP* map = g_pPartnerPenMap.load();
    const uint32_t wnd = g_hAppWnd.load();
    if (!map || !Wm_IsWindow(wnd)) return;
    // The switch message carries its two values unpacked and is not followed by a pause; high is
    // not used for it.
    if (msg == APP_MSG_DUNMAR_SWITCH) {
        DebugLog(LOG_PUB, fn, 6, "    通知高层主控笔切换(%lld -> %d)", static_cast<long long>(wParam), low);
        PostToApp(msg, wParam, low);
        return;
    }
    // Only the log line depends on the value: the low half is the pen, and the high half is 1 for
    // leaving and 2 for touching down. Other values are posted just the same, without a line of
    // their own.
    switch (wParam) {
    case 0x10001: DebugLog(LOG_PUB, fn, 6, "    通知高层，笔1离开(%d, %d)", low, high); break;
    case 0x20001: DebugLog(LOG_PUB, fn, 6, "    通知高层，笔1落下(%d, %d)", low, high); break;
    case 0x10002: DebugLog(LOG_PUB, fn, 6, "    通知高层，笔2离开(%d, %d)", low, high); break;
    case 0x20002: DebugLog(LOG_PUB, fn, 6, "    通知高层，笔2落下(%d, %d)", low, high); break;
    default: break;
    }
    PostToApp(msg, wParam, APP_PackHalves(high, low));
    Pub_OutputPause(10);
}

// Drops control characters and keeps bytes from 0x80 upwards, so UTF-8 text passes: "A", tab, "B",
// newline becomes "AB". The limit of 256 counts the bytes kept, not those read, and a null pointer
// gives an empty text.
std::string APP_CleanArgument(const char* szText) {
    std::string out;
    if (!szText) return out;
    for (const char* p = szText; *p && out.size() < 256; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) continue;
        out += static_cast<char>(c);
    }
    return out;
}

// Launches the application with the triggering button on its command line: flag 1, solution 18 and
// key 3 give -redpen -solutionid=18 -keyno=3. A flag outside 0..5 adds no pen switch. Nothing
// starts in mode 0, for OEM software or without a configured path.
void APP_Start(int flag, int solutionID, int keyNo) {
    const char* fn = "APP_Start";
    QString program;
    if (g_nHowToStartApp == 0 || g_nSupportOEMSoftware == 1 || !AppProgram(&program)) return;
    static const char* const kFlags[] = {"-maxwhitepage", "-redpen", "-blackpen", "-bluepen", "-rubber",
                                         "-transparent"};
    QStringList args;
    if (flag >= 0 && flag <= 5) args << kFlags[flag];
    args << QStringLiteral("-solutionid=%1").arg(solutionID) << QStringLiteral("-keyno=%1").arg(keyNo);
    StartDetached(fn, program, args, "fullpath[%s]");
    DebugLog(LOG_PUB, fn, 6, "APP_Start(), parms:flag:%d, solutionID:%d, keyNo:%d！！！", flag, solutionID, keyNo);
}

// Hands a scanned text to the application, as a message if it is registered and otherwise as an
// argument of a newly started program. In both forms "-nfcstr" comes before the text.
void NFCStartApp(const char* szData) {
    const char* fn = "NFCStartApp";
    if (g_nHowToStartApp == 0) return;
    DebugLog(LOG_PUB, fn, 6, "  IsAppRuning():%d", IsAppRuning());
    const std::string text = APP_CleanArgument(szData);
    if (IsAppRuning()) {
        const QByteArray latin1 = QString::fromUtf8(text.c_str()).prepend("-nfcstr ").toLatin1();
        // Filled by the call but not used. This text is sent, not posted, so the caller may wait
        // here, for at most the time-out passed along.
        int64_t result = 0;
        // The text with its terminating zero.
        Wm_SendCopyData(Gui_GetMainWndId(), g_hAppWnd.load(), 0, latin1.constData(),
                        static_cast<size_t>(latin1.size()) + 1, APP_SEND_TIMEOUT_MS, &result);
        DebugLog(LOG_PUB, fn, 6, "  Send message to app, data:%s", text.c_str());
        return;
    }
    QString program;
    if (!AppProgram(&program)) return;
    StartDetached(fn, program, QStringList() << "-nfcstr" << QString::fromUtf8(text.c_str()), "  fullpath:[%s]");
}

// ---------------------------------------------------------------------------
// Outgoing messages of the pen output. Called by the pipeline inside a
// board's turn (and for buttons and statuses also on the GUI thread): all are
// posts, which never block.

namespace {
// The partner application's program with the words of a suffix as its arguments.
void RunAppWithSuffix(const char* fn, const char* szSuffix, const char* szLogFormat) {
    QString program;
    if (!AppProgram(&program)) return;
    // Splits at blanks and skips empty parts, so the leading blank of the suffixes does no harm: "
    // drawing pen red" becomes three arguments. An empty suffix starts the program without
    // arguments.
    const QStringList args = QString::fromLatin1(szSuffix).split(' ', Qt::SkipEmptyParts);
    StartDetached(fn, program, args, szLogFormat);
}

// A 1425 status message. Posted: the pipeline sends it inside a board's
// turn, which never waits for a peer; it keeps its place before the press
// that follows it (PostToApp).
void SendStatus(const char* fn, int64_t w, int64_t l) {
    DebugLog(LOG_PUB, fn, 6, "WinAPP_EnterSpecialStatus(PostMsg %lld)", static_cast<long long>(w));
    PostToApp(UM_WBCOMMANDMSG, w, l);
}

// Queues the message exactly as SendStatus does, whatever the two names suggest; they differ only
// in the log text, so the order of output is the same with either.
void PostStatus(const char* fn, int64_t w, int64_t l) {
    DebugLog(LOG_PUB, fn, 6, "WinAPP_EnterSpecialStatus(SendMsg %lld)", static_cast<long long>(w));
    PostToApp(UM_WBCOMMANDMSG, w, l);
}

int SeqOfComNo(int comNo) { return g_cPool.GetSeqByComNo(comNo); }
}  // namespace

void WinAPP_PostMainPenMsg(int mtPenID, int event, int x, int y) {
    const char* fn = "WinAPP_PostMainPenMsg";
    if (event == 1) DebugLog(LOG_PUB, fn, 6, "主控笔首次落下(ID=%d, x=%d, y=%d)", mtPenID, x, y);
    else if (event == 2) DebugLog(LOG_PUB, fn, 7, "主控笔落下移动(ID=%d, x=%d, y=%d)", mtPenID, x, y);
    else DebugLog(LOG_PUB, fn, 6, "主控笔抬笔(ID=%d, x=%d, y=%d)", mtPenID, x, y);
    // Pen and event share the high half as 3 * pen + event, with 0 for up, 1 for first contact and
    // 2 for movement. Pen 2 touching down at x 100 gives code 7 and the value 7 * 65536 + 100 =
    // 458852. An event above 2 would run into the codes of the next pen.
    PostToApp(APP_MSG_PEN, APP_PackHalves(3 * mtPenID + event, x), y);
}

void WinAPP_SendWinMessage1595(int wParam, int lParam) { Dunmar_SendMsgToApp(APP_MSG_DUNMAR_SWITCH, wParam, lParam, 0); }

// Turns pen samples into application messages, using g_nPenState (3 up, 1 down) to tell a first
// contact from movement. The caller holds the pipeline mutex, since pen states and g_nAppState are
// read and changed here. An unknown port or a pen number out of range gives -1, everything else 0.
int WinAPP_SendPenSignal(int comNo, int penID, int penType, int penWidth, int penHeight, int x, int y, int parm1,
                         int parm2) {
    const char* fn = "WinAPP_SendPenSignal";
    (void)parm2;
    const int seq = SeqOfComNo(comNo);
    if (seq < 0 || penID < 0 || penID >= MAX_PEN_NUM) return -1;
    const CONNECTINFO& ci = g_cPool.ConInfo[seq];
    const int key = PENKEY(seq, penID);
    const int px = Pub_AbsToPixelX(ci, x), py = Pub_AbsToPixelY(ci, y);
    const int m = g_nMTPenID[key];
    DebugLog(LOG_PUB, fn, 6,
             "WinAPP_SendPenSignal(comNo=%d, penID=%d, MTPenID=%d, penType=%d, penWidth=%d, penHeight=%d, x=%d, y=%d, "
             "parm1=%d)g_nManufacture=%d, g_nSupportOEMSoftware=%d",
             comNo, penID, m, penType, penWidth, penHeight, x, y, parm1, g_nManufacture, g_nSupportOEMSoftware);
    const bool pixels = g_nAppPixelsForAll.load() == 1;
    // Leaves before the pen state is touched, so pens that are not reported keep their old state.
    if (!pixels && m > 2) return 0;
    const int vx = pixels ? px : x, vy = pixels ? py : y;
    // A reference: the assignments below change the shared array.
    int& state = g_nPenState[key];
    switch (penType) {
    case PENTYPE_DOWN: {
        int event = 2;
        // Only a pen known to be up starts with event 1; in any other state the sample counts as
        // movement.
        if (state == 3) {
            event = 1;
            DebugLog(LOG_PUB, fn, 6, "   非主控笔(%d)初次落下(%d, %d)", m, vx, vy);
        } else {
            DebugLog(LOG_PUB, fn, 7, "   非主控笔(%d)落下移动(%d, %d)", m, vx, vy);
        }
        state = 1;
        PostToApp(APP_MSG_PEN, APP_PackHalves(3 * m + event, vx), vy);
        break;
    }
    case PENTYPE_UP:
        // An up is reported only after a reported down, so repeated ups produce one message. The
        // state becomes 3 in either case, which prepares the next first contact.
        if (state == 1) {
            DebugLog(LOG_PUB, fn, 6, "   非主控笔(%d)抬笔(%d, %d)", m, vx, vy);
            PostToApp(APP_MSG_PEN, APP_PackHalves(3 * m + 0, vx), vy);
        }
        state = 3;
        break;
    case PENTYPE_APPDOWN:
        // State 11 means the brush is already down, so this sample is a movement. Brush messages
        // use pixels whatever g_nAppPixelsForAll says, and carry parm1 in the high half above y.
        if (g_nAppState == 11) {
            DebugLog(LOG_PUB, fn, 7, "   排笔落下移动(%d: %d, %d)", parm1, px, py);
            PostToApp(APP_MSG_PEN, APP_PackHalves(3 * APP_BRUSH_PEN + 2, px), APP_PackHalves(parm1, py));
            break;
        }
        {
            bool anyDown = false;
            for (int p = 1; p < MAX_PEN_NUM; ++p)
                if (g_nPenState[PENKEY(seq, p)] == 1) anyDown = true;
            // Pens that are still down are lifted before the brush begins, and the pause separates
            // the two in the output. Pen 0 is not looked at.
            if (anyDown) {
                // The caller holds the pipeline mutex.
                Pub_PenLeftBoardLocked(comNo, 0, penWidth, penHeight, 0, 22);
                Pub_OutputPause(10);
            }
        }
        // The order matters: the application is told to switch to the brush pen before its first
        // contact arrives. State 11 is set last, so that the next sample takes the movement branch
        // above.
        WinAPP_SwitchToPen_MT(0, APP_BRUSH_PEN, px, py);
        DebugLog(LOG_PUB, fn, 6, "   排笔初次落下(%d: %d, %d)", parm1, px, py);
        PostToApp(APP_MSG_PEN, APP_PackHalves(3 * APP_BRUSH_PEN + 1, px), APP_PackHalves(parm1, py));
        g_nAppState = 11;
        break;
    case PENTYPE_APPUP:
        DebugLog(LOG_PUB, fn, 6, "   排笔抬起(%d: %d, %d)", parm1, px, py);
        PostToApp(APP_MSG_PEN, APP_PackHalves(3 * APP_BRUSH_PEN + 0, px), APP_PackHalves(parm1, py));
        g_nAppState = 3;
        break;
    case PENTYPE_EMIR:
        DebugLog(LOG_PUB, fn, 6, "   复合白板，电磁笔落笔位置PenID=%d(%d, %d)", penID, px, py);
        PostToApp(UM_WBCOMMANDMSG, 72, APP_PackHalves(px, py));
        break;
    default:
        break;
    }
    return 0;
}

// Converts the pen's last stored position to pixels. The outputs are zeroed first, so after -1 the
// caller holds 0, 0; either pointer may be null.
int WinAPP_ProcessDualModePoint(int seqNo, int status, int penID, int* pX, int* pY) {
    (void)status;
    if (pX) *pX = 0;
    if (pY) *pY = 0;
    if (seqNo < 0 || seqNo >= MAX_BOARD_NUM || penID < 0 || penID >= MAX_PEN_NUM) return -1;
    const CONNECTINFO& ci = g_cPool.ConInfo[seqNo];
    const POINTINT p = g_pPenPos[PENKEY(seqNo, penID)];
    const int x = Pub_AbsToPixelX(ci, p.x), y = Pub_AbsToPixelY(ci, p.y);
    DebugLog(LOG_PUB, "WinAPP_ProcessDualModePoint", 6, "dual mode=%d, rel_x=%d, rel_y=%d", g_nDualMode, x, y);
    if (pX) *pX = x;
    if (pY) *pY = y;
    return 0;
}

// Translates a status into a message for the registered application or into a program start. It
// returns 1 when status 10 takes the start path or when an express key of 13 or 14 has a
// configured program, otherwise 0.
int WinAPP_EnterSpecialStatus(int seqNo, int status, int parm) {
    const char* fn = "WinAPP_EnterSpecialStatus";
    const int penID = FindMTPenID(g_nWorkPenID);
    DebugLog(LOG_PUB, fn, 6, "WinAPP_EnterSpecialStatus(seqNo=%d, %d, %d) preParm=%d, penID=%d, APP=%d", seqNo, status,
             parm, g_nLastStatus10Parm.load(), penID, g_nAppRunning.load());
    const bool board = seqNo >= 0 && seqNo < MAX_BOARD_NUM;
    const int express = board ? g_cPool.HotInfo[seqNo].expressKey : 0;
    // Boards with these express keys control the application by command line, whatever the status
    // is. The upper part of parm picks the pen: 131072 / 65536 = 2 gives " drawing pen black",
    // while values outside 1..4 start the program without arguments.
    if (express == 13 || express == 14) {
        static const char* const kPens[] = {"", " drawing pen red", " drawing pen black", " drawing pen blue",
                                            " drawing eraser"};
        const int pen = parm / 65536;
        RunAppWithSuffix(fn, (pen >= 1 && pen <= 4) ? kPens[pen] : "", "execute: %s");
        return g_szAppPath[0] != 0 ? 1 : 0;
    }
    int x = 0, y = 0;
    // The other statuses do not use this position and keep 0, 0.
    if (status >= 5 && status <= 9) WinAPP_ProcessDualModePoint(seqNo, status, penID, &x, &y);
    const int64_t P = APP_PackHalves(x, y);
    const bool registered = g_nAppRunning.load() == 1;
    switch (status) {
    case 5:
        if (registered) PostStatus(fn, 22, P);
        break;
    case 6:
        // For statuses 6 to 9 the state changes even if no application is registered; only the
        // message depends on that.
        g_nAppState = 6;
        if (registered) SendStatus(fn, 20, P);
        break;
    case 7:
        g_nAppState = 3;
        if (registered) SendStatus(fn, 21, P);
        break;
    case 8:
        g_nAppState = 8;
        if (registered) SendStatus(fn, 40, P);
        break;
    case 9:
        g_nAppState = 3;
        if (registered) SendStatus(fn, 41, P);
        break;
    case 10: {
        // exchange stores the new value and yields the old one in a single step, so a repeated
        // parm stops here. The stored value starts at 0, so a parm of 0 right after a reset counts
        // as a repeat.
        if (g_nLastStatus10Parm.exchange(parm) == parm) break;
        if (g_nHowToStartApp == 1 && !registered) {
            APP_Start(parm / 65536, 0, 0);
            return 1;
        }
        int v = parm / 65536;
        // A board on a screen that does not begin at the origin is marked by adding 5: parm 131072
        // is sent as 2 from the screen at 0, 0 and as 7 from another one.
        if (board && (g_cPool.ConInfo[seqNo].ActScreenStartX != 0 || g_cPool.ConInfo[seqNo].ActScreenStartY != 0))
            v += 5;
        PostStatus(fn, 30, v);
        break;
    }
    case 14:
    case 15: {
        if (!registered) break;
        // The stored position is sent as it is, not converted to pixels as for statuses 5 to 9; an
        // invalid slot gives 0, 0.
        const POINTINT p = board ? g_pPenPos[PENKEY(seqNo, penID)] : POINTINT{0, 0};
        PostStatus(fn, status == 14 ? 23 : 24, APP_PackHalves(p.x, p.y));
        break;
    }
    case 16:
        if (registered) PostStatus(fn, 71, 2);
        break;
    case 17:
        if (registered) PostStatus(fn, 71, 1);
        break;
    default:
        break;
    }
    return 0;
}

// Command text for a key of the three solutions driven by command line. The tables differ, so the
// same key means different things: key 1 is " document addpage" for 13 and " document next" for
// 14. The result is a string literal, empty for an unknown solution or key. "calibrate" is no
// application command; WinAPP_SendButtonToApp handles it itself.
const char* WinAPP_KeySuffix(int solutionID, int keyNo) {
    static const char* const k13[] = {" application new", " document addpage", " document next", " document previous",
                                      " drawing tool select", " drawing pen black", " drawing eraser", " document undo",
                                      " drawing tool text", " drawing tool handwritingrecognition",
                                      " drawing tool shaperecognition", " application showkeyboard",
                                      " application importtomediabank", " application saveas", "calibrate"};
    static const char* const k14[] = {" document addpage", " document next", " document previous",
                                      " drawing tool select", " drawing pen black", " drawing eraser", " document undo",
                                      " drawing tool handwritingrecognition", " drawing tool shaperecognition",
                                      " application showkeyboard", " application saveas", "calibrate"};
    static const char* const k18[] = {" application minimise", " document addpage", " application saveas",
                                      " document undo", " document redo", " drawing tool select", " drawing pen black",
                                      " drawing pen red", " drawing pen blue", " drawing eraser"};
    // The counts passed below must equal the table lengths, because they are the only bound on the
    // index.
    auto pick = [keyNo](const char* const* t, int n) -> const char* { return keyNo >= 0 && keyNo < n ? t[keyNo] : ""; };
    if (solutionID == 13) return pick(k13, 15);
    if (solutionID == 14) return pick(k14, 12);
    if (solutionID == 18) return pick(k18, 10);
    return "";
}

// First lets the solution decide: cases that return have dealt with the button completely, and
// those that break fall through to the general button message at the end.
void WinAPP_SendButtonToApp(int comNo, int penID, int penType, int solutionID, int keyNo, int posFlag, int pixX,
                            int pixY) {
    const char* fn = "WinAPP_SendButtonToApp";
    DebugLog(LOG_PUB, fn, 6,
             "WinAPP_SendButtonToApp(penID=%d, penType=%d, solutionID=%d, KeyNo=%d, posFlag=%d, pixX=%d, pixY=%d) "
             "g_nHowToStartApp=%d, g_nManufacture=%d, g_nSupportOEMSoftware=%d",
             penID, penType, solutionID, keyNo, posFlag, pixX, pixY, g_nHowToStartApp, g_nManufacture,
             g_nSupportOEMSoftware);
    if (g_nSupportOEMSoftware == 1 && penType == PENTYPE_UP) return;
    const bool down = penType == PENTYPE_DOWN;
    // Acts on the press alone. The path test comes first, so without a configured application the
    // calibrate key does nothing here either.
    auto runSuffix = [&](int solution) {
        if (!down || g_szAppPath[0] == 0) return;
        const char* suffix = WinAPP_KeySuffix(solution, keyNo);
        if (strcmp(suffix, "calibrate") == 0) g_cPubCom.PostDoCalibrate(comNo);
        else if (suffix[0] != 0) RunAppWithSuffix(fn, suffix, "execute: %s");
    };
    switch (solutionID) {
    case 9:
    case 17:
        if (!down) return;
        if (keyNo == 0) {
            g_cPubCom.PostDoCalibrate(comNo);
        } else if (keyNo == 12) {
            const char* path = g_stCfgPath.VazozAppPath;
            // Fewer than three characters count as not configured. strnlen keeps the read inside
            // the array even if it has no terminating zero.
            if (strnlen(path, sizeof(g_stCfgPath.VazozAppPath)) < 3) return;
            DebugLog(LOG_PUB, fn, 6, "open [%s]", path);
            // "open": a program is started, a document goes to its desktop handler.
            const QString file = QString::fromLocal8Bit(path);
            const QFileInfo info(file);
            if (info.isFile() && info.isExecutable()) StartDetached(fn, file, QStringList(), "open [%s]");
            else StartDetached(fn, QStringLiteral("xdg-open"), QStringList() << file, "open [%s]");
        } else if (keyNo >= 1 && keyNo <= 11 && g_nAppRunning.load() == 1) {
            // Indexed by the key number; entry 0 is a filler because key 0 was handled above. Key
            // 5 maps to 5, so 1531 goes out as the first message and 1532 as the second.
            static const int kCode[12] = {0, 0, 1, 2, 3, 5, 6, 8, 9, 10, 12, 14};
            const int c = kCode[keyNo];
            PostToApp(APP_MSG_BUTTON_A, 1526 + c, 0);
            PostToApp(APP_MSG_BUTTON_B, 1527 + c, 0);
        }
        return;
    case 13:
    case 14:
        runSuffix(solutionID);
        return;
    case 18:
        // The same solution is served in different ways depending on the manufacturer: 22 as
        // simulated key presses, 23 as command lines, and others through the general message.
        if (g_nManufacture == 22) {
            CorvelaSimulateKeyPress(keyNo);
            return;
        }
        if (g_nManufacture == 23) {
            runSuffix(18);
            return;
        }
        break;
    case 6:
        if (g_nManufacture == 25) {
            PravelSimulateKeyPress(keyNo);
            return;
        }
        if (g_nManufacture == 26) {
            OskariSimulateKeyPress(keyNo);
            return;
        }
        break;
    case 19:
        // Keys outside this range use the general message.
        if (keyNo >= 15 && keyNo <= 19) {
            OverseaSimulateKeyPress(keyNo);
            return;
        }
        break;
    default:
        break;
    }
    // A release matters only to a registered application; a press goes on, because it may start
    // the program.
    if (!down && g_nAppRunning.load() != 1) return;
    // The start replaces the message: solution and key travel as arguments, since there is no
    // window yet to receive them.
    if (g_nHowToStartApp == 1 && g_nAppRunning.load() == 0) {
        APP_Start(0, solutionID, keyNo);
        return;
    }
    const int k = posFlag == 1 ? keyNo + 50 : keyNo;
    // The low bit tells release from press and the rest is the solution; the second value packs y,
    // key and pen in decimal places. Solution 18, released, pen 2, key 3 with posFlag 1 and pixY
    // 500: the first is 37, the key becomes 53, and the second is (53 + 2000) * 10000 + 500 =
    // 20530500. The parts stay separable while pixY is below 10000 and the key below 1000.
    const int64_t w = static_cast<int64_t>(solutionID) * 2 + (down ? 0 : 1);
    const int64_t l = static_cast<int64_t>(pixY) + (static_cast<int64_t>(k) + static_cast<int64_t>(penID) * 1000) * 10000;
    DebugLog(LOG_PUB, fn, 6, "SendButtonMsg To APP(%8lld, %8lld)", static_cast<long long>(w), static_cast<long long>(l));
    PostToApp(APP_MSG_BUTTON, w, l);
}

// Records whether a pen has lost its signal, then routes its sample: the main pen drives the
// normal input path, and other pens are reported to the application as messages.
void Dunmar_SetPenNoSignal(int comNo, int penID, int noSignal, int penType, int absX, int absY) {
    const char* fn = "Dunmar_SetPenNoSignal";
    PARTNERPENMAP* map = g_pPartnerPenMap.load();
    const int mainPen = map ? map->nMainPen.load() : 0;
    DebugLog(LOG_PUB, fn, 6, "Dunmar_SetPenNoSignal(penID=%d, NoSignal=%d, penType=%d, AbsX=%d, AbsY=%d)nOldPendId=%d, g_nWorkPenID=%d",
             penID, noSignal, penType, absX, absY, mainPen, g_nWorkPenID);
    const int seq = SeqOfComNo(comNo);
    if (seq < 0 || penID < 0 || penID >= MAX_PEN_NUM) return;
    const CONNECTINFO& ci = g_cPool.ConInfo[seq];
    const int x = Pub_AbsToPixelX(ci, absX), y = Pub_AbsToPixelY(ci, absY);
    if (map) {
        // Pen 1 has a flag of its own; the remaining pens share the second one, so the last writer
        // among them decides it.
        if (penID == 1) map->byNoSignalPen1.store(static_cast<uint8_t>(noSignal));
        else map->byNoSignalOther.store(static_cast<uint8_t>(noSignal));
    }
    // Pixel position 0, 0 stands for no usable position: the signal flags above are updated, but
    // no event follows.
    if (x == 0 && y == 0) return;
    const int mtid = g_nMTPenID[PENKEY(seq, penID)];
    // The main pen is compared by its multi-touch number where one is assigned, otherwise by the
    // pen number: with main pen 2, pen 1 holding number 2 counts as the main pen.
    const bool isMain = mainPen == (mtid > 0 ? mtid : penID);
    if (!isMain) {
        // Remembers between calls whether the pen is down, to tell first contact (0xF1) from
        // movement (0xF2). An up sends 0xF3 after a down and 0 without one. Pens other than 1
        // share one flag.
        int& flag = g_anDunmarDown[penID == 1 ? 0 : 1];
        if (penType == PENTYPE_DOWN) {
            Dunmar_PostMsgToApp(penID, APP_MSG_DUNMAR_PEN, flag ? 0xF2 : 0xF1, x, y);
            flag = 1;
        } else if (penType == PENTYPE_UP) {
            Dunmar_PostMsgToApp(penID, APP_MSG_DUNMAR_PEN, flag ? 0xF3 : 0, x, y);
            flag = 0;
        }
        return;
    }
    // The main pen's samples go to the handler of the board's kind, with absolute coordinates
    // instead of the pixels computed above.
    if (ci.boardType == 1) {
        ProcessEMData(comNo, penID, penType, absX, absY, 0, 0, 0, 0);
    } else if (penType == PENTYPE_UP) {
        SimulateMouseUp(0, comNo, 0, 0);
    } else {
        CURSORDATA d;
        // Fields not set below must reach ProcessIRData as zero rather than as stack contents.
        memset(&d, 0, sizeof(d));
        d.penID = penID;
        d.penType = penType;
        d.x = absX;
        d.y = absY;
        ProcessIRData(comNo, d);
    }
}
