#include "pipeline/AppBridge.h"

#include "app/ConfigAccess.h"
#include "app/Folders.h"
#include "app/Log.h"
#include "app/MainWindow.h"
#include "app/ServerConfig.h"
#include "app/Version.h"
#include "devices/DeviceRequests.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/PubCom.h"
#include "pipeline/PubUtil.h"
#include "pipeline/ShareMemory.h"
#include "platform/WmBus.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstring>

std::atomic<uint32_t> g_hAppWnd{0};
std::atomic<int> g_nAppRunning{0};
std::atomic<int> g_nAppMouseCtrl3{1};
std::atomic<int> g_nAppRoverMode{0};
std::atomic<int> g_nAppMainPenMsg{0};
std::atomic<int> g_nAppPixelsForAll{0};
std::atomic<int> g_nAppEMIRPenKind{2};
std::atomic<int> g_nAppPenMode{0};

namespace {
// The 1605 notice of WM_BOARD_COMM goes out once per run.
std::atomic<int> g_nBoardNoticeSent{0};

int FirstUsedSlot() { return g_cPool.m_nTotalNum > 0 ? g_cPool.GetSeqByIndex(0) : -1; }

// The reply of a sent command: answered now, so that what the command does
// afterwards (a language re-read, a menu refresh) never holds the sender.
int64_t Reply(int64_t r) {
    Wm_ReplyMessage(r);
    return r;
}

void PostToApp(uint32_t msg, int64_t w, int64_t l) { Wm_PostMessage(Gui_GetMainWndId(), g_hAppWnd.load(), msg, w, l); }

// The partner application's program and the options of a suffix text,
// one argument per blank-separated word; never a shell.
bool AppProgram(QString* pProgram) {
    if (g_szAppPath[0] == 0) return false;
    const QString app = QString::fromLocal8Bit(g_szAppPath);
    if (g_stCfgCommon.portable == 1)
        *pProgram = QString::fromLocal8Bit(g_szProgramDir) + "/" + app;
    else
        *pProgram = app;
    return true;
}

void StartDetached(const char* fn, const QString& program, const QStringList& args, const char* szLogFormat) {
    const QString line = program + (args.isEmpty() ? QString() : " " + args.join(' '));
    DebugLog(LOG_PUB, fn, 6, szLogFormat, line.toLocal8Bit().constData());
    if (!QProcess::startDetached(program, args))
        DebugLog(LOG_PUB, fn, 3, "cannot start [%s]", program.toLocal8Bit().constData());
}
}  // namespace

int IsAppRuning() { return g_nAppRunning.load(); }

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
}

int64_t APP_PackHalves(int high, int low) {
    return static_cast<int64_t>((static_cast<uint32_t>(high & 0xFFFF) << 16) | static_cast<uint32_t>(low & 0xFFFF));
}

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

int64_t WinAPP_ProcessWinMsg(int64_t wParam, int64_t lParam) {
    const char* fn = "WinAPP_ProcessWinMsg";
    DebugLog(LOG_PUB, fn, 6, "WinAPP_ProcessWinMsg(%lld, %lld) g_nUseSocketWithAPP=%d\n",
             static_cast<long long>(wParam), static_cast<long long>(lParam), g_nUseSocketWithAPP);
    const int v = static_cast<int>(lParam);
    const int seq = FirstUsedSlot();
    switch (wParam) {
    case 100:
        // The bus has checked that lParam is the sender's own window.
        g_hAppWnd.store(static_cast<uint32_t>(lParam));
        g_nAppRunning.store(1);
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
        g_nLanguage = WinAPP_LanguageOfLangId(v);
        DebugLog(LOG_PUB, fn, 6, "  language id %04X -> language %d", v, g_nLanguage);
        GetLangInfo();
        g_cPubCom.PostRefreshMenu();
        return 1;
    case 229: {
        if (seq < 0) return Reply(-1);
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
        Reply(1);
        g_nAppPenMode.store(v);
        g_cPubCom.PostRefreshMenu();
        return 1;
    case 240:
        return Reply(1);
    case 241:
    case 242:
    case 243:
        // The contact size of multi-touch output: only with multi-touch
        // injection, which comes with the input backend; until then the
        // "no multi-touch" path: nothing and no reply.
        DebugLog(LOG_PUB, fn, 3, "contact size %lld: multi-touch output not built yet", static_cast<long long>(wParam));
        return 0;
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
        g_nEnableTouch = v;
        return Reply(1);
    case 400:
        if (seq >= 0) g_cPubCom.PostDoCalibrate(g_cPool.ConInfo[seq].comNo);
        return 0;  // no reply
    case 460:
        return Reply(g_nDriverVersion);
    default:
        return Reply(0);
    }
}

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
            if (type == 8 || type >= 13) return 0;  // stop without a further reply
            if (g_nBoardNoticeSent.exchange(1) == 0) PostToApp(APP_MSG_BOARD_STATE, 2, 0);
            Wm_ReplyMessage(2);  // the first board's reply counts
        }
        return g_cPool.m_nTotalNum > 0 ? 2 : 0;
    }
    if (wParam == 1588) return Reply(g_cPool.m_nTotalNum > 0 ? 0xA1 : 0xA0);
    return 0;
}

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

void WinApp_ConnectedChanged(int connected) {
    const char* fn = "WinApp_ConnectedChanged";
    if (g_nHowToStartApp == 3 && g_nAppRunning.load() == 0) {
        if (connected == 1) APP_Start(0, 0, 0);
        return;
    }
    if (g_nAppRunning.load() == 0) return;
    DebugLog(LOG_PUB, fn, 6, "WinApp_ConnectedChanged(%d)", connected);
    if (g_nSupportOEMSoftware == 0) {
        PostToApp(UM_WBCOMMANDMSG, 10, connected);
    } else if (g_nSupportOEMSoftware == 1 && Wm_IsWindow(g_hAppWnd.load())) {
        PostToApp(APP_MSG_BOARD_STATE, connected == 1 ? 2 : 1, 0);
    }
}

void WinAPP_SwitchToPen_MT(int seqNo, int mtPenID, int x, int y) {
    (void)seqNo;
    if (g_nManufacture == 10 && g_nSupportOEMSoftware == 1) return;
    if (g_nAppRunning.load() == 0) return;
    DebugLog(LOG_PUB, "WinAPP_SwitchToPen_MT", 6, "WinAPP_SwitchToPen_MT(MTPenID=%d, rel_x=%d, rel_y=%d)", mtPenID, x, y);
    const int64_t w = static_cast<int64_t>(mtPenID) * 65536 + 12;
    for (int i = 0; i < 4; ++i) PostToApp(UM_WBCOMMANDMSG, w, APP_PackHalves(x, y));
}

void WinAPP_SwitchToPen(int seqNo, int mtPenID, int absX, int absY) {
    if (g_nManufacture == 10 && g_nSupportOEMSoftware == 1) return;
    if (seqNo < 0 || seqNo >= MAX_BOARD_NUM) return;
    const CONNECTINFO& c = g_cPool.ConInfo[seqNo];
    const int x = static_cast<int>(c.ActScreenX * (absX / 65535.0) + c.ActScreenStartX);
    const int y = static_cast<int>(c.ActScreenY * (absY / 65535.0) + c.ActScreenStartY);
    DebugLog(LOG_PUB, "WinAPP_SwitchToPen", 6, "WinAPP_SwitchToPen(MTPenID=%d, rel_x=%d, rel_y=%d)", mtPenID, x, y);
    const int64_t w = static_cast<int64_t>(mtPenID) * 65536 + 12;
    for (int i = 0; i < 4; ++i) PostToApp(UM_WBCOMMANDMSG, w, APP_PackHalves(x, y));
}

void Dunmar_PostMsgToApp(int nPen, uint32_t msg, int64_t wParam, int x, int y) {
    PARTNERPENMAP* map = g_pPartnerPenMap.load();
    if (!map || !Wm_IsWindow(g_hAppWnd.load())) return;
    DebugLog(LOG_PUB, "Dunmar_PostMsgToApp", 6, "非主控笔，Dunmar_PostMessage(nPen=%d, MainID=%d) (%02llX, %d, %d)", nPen,
             map->nMainPen.load(), static_cast<unsigned long long>(wParam), x, y);
    PostToApp(msg, wParam, APP_PackHalves(y, x));
}

void Dunmar_SendMsgToApp(uint32_t msg, int64_t wParam, int low, int high) {
    const char* fn = "Dunmar_SendMsgToApp";
    PARTNERPENMAP* map = g_pPartnerPenMap.load();
    const uint32_t wnd = g_hAppWnd.load();
    if (!map || !Wm_IsWindow(wnd)) return;
    int64_t result = 0;
    if (msg == APP_MSG_DUNMAR_SWITCH) {
        DebugLog(LOG_PUB, fn, 6, "    通知高层主控笔切换(%lld -> %d)", static_cast<long long>(wParam), low);
        Wm_SendMessageTimeout(Gui_GetMainWndId(), wnd, msg, wParam, low, APP_SEND_TIMEOUT_MS, &result);
        return;
    }
    switch (wParam) {
    case 0x10001: DebugLog(LOG_PUB, fn, 6, "    通知高层，笔1离开(%d, %d)", low, high); break;
    case 0x20001: DebugLog(LOG_PUB, fn, 6, "    通知高层，笔1落下(%d, %d)", low, high); break;
    case 0x10002: DebugLog(LOG_PUB, fn, 6, "    通知高层，笔2离开(%d, %d)", low, high); break;
    case 0x20002: DebugLog(LOG_PUB, fn, 6, "    通知高层，笔2落下(%d, %d)", low, high); break;
    default: break;
    }
    Wm_SendMessageTimeout(Gui_GetMainWndId(), wnd, msg, wParam, APP_PackHalves(high, low), APP_SEND_TIMEOUT_MS,
                          &result);
    Pub_Sleep(10);
}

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

void NFCStartApp(const char* szData) {
    const char* fn = "NFCStartApp";
    if (g_nHowToStartApp == 0) return;
    DebugLog(LOG_PUB, fn, 6, "  IsAppRuning():%d", IsAppRuning());
    const std::string text = APP_CleanArgument(szData);
    if (IsAppRuning()) {
        const QByteArray latin1 = QString::fromUtf8(text.c_str()).prepend("-nfcstr ").toLatin1();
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
