/*
 * Finds the smart pen's receiver, proves it answers, and turns the pen's key presses into actions.
 * A scan looks up the device path, lists it, opens it briefly for a handshake, closes it and
 * starts the thread that reads it from then on. Key presses are dispatched by number and, for key
 * 7, by the stored settings, to keyboard input, the application, the control panel or the
 * integrated machine. The scan and the key actions share the global settings, device table and
 * thread id with other modules.
 */
#include "boardservices/SmartPen.h"

#include "store/Log.h"
#include "store/ServerConfig.h"
#include "boardservices/CentralCtrl.h"
#include "boardservices/ControlPanel.h"
#include "boardservices/NfcReader.h"
#include "devices/HidScan.h"
#include "boardservices/SmartPenScan.h"
#include "pipeline/PubUtil.h"
#include "pipeline/AppBridge.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/PartnerApp.h"
#include "pipeline/ThreadTable.h"
#include "platform/Input.h"
#include "platform/Process.h"
#include "platform/WindowClass.h"

#include <QFileInfo>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Matched as a case-sensitive part of the device path, so the path must carry these ids in lower
// case.
const char* const kReceiverPath = "#vid_26e3&pid_af02&mi_01";

// A 64-byte receiver command 08 AA a b, rest zero.
int SendCommand(HIDDevice* pDev, uint8_t a, uint8_t b, int nLen) {
    // The length is checked against the local buffer because WriteHID reads nLen bytes from it.
    // The result is 0 for sent and 1 for failed, unlike WriteHID's own positive count.
    if (!pDev || nLen < 1 || nLen > HID_REPORT_MAX) return 1;
    uint8_t q[HID_REPORT_MAX];
    memset(q, 0, sizeof(q));
    q[0] = 0x08;
    q[1] = 0xAA;
    q[2] = a;
    q[3] = b;
    return pDev->WriteHID(q, nLen) > 0 ? 0 : 1;
}
}  // namespace

// Sends the greeting, then reads up to five reports, looking for one that begins 07 AA C1. Other
// reports are skipped, since the receiver may have something else queued, but a failed or empty
// read ends the attempt at once. The result is 0 when answered, else 1.
int HID_SmartPenHandShake(HIDDevice* pDev, int nLen) {
    const char* fn = "HID_SmartPenHandShake";
    if (!pDev || nLen <= 0) return 1;
    if (SendCommand(pDev, 0xC1, 0x11, nLen) != 0) {
        DebugLog(LOG_COM, fn, 3, "write failed.");
        return 1;
    }
    for (int i = 0; i < 5; ++i) {
        // Gives the receiver time to answer; five rounds add at least 300 ms to the caller's wait.
        Pub_Sleep(60);
        uint8_t a[HID_REPORT_MAX];
        memset(a, 0, sizeof(a));
        const int n = pDev->ReadHIDWait(a, nLen < HID_REPORT_MAX ? nLen : HID_REPORT_MAX);
        if (n <= 0) {
            DebugLog(LOG_COM, fn, 3, "[HID_SmartPenHandShake]read failed.");
            return 1;
        }
        char hex[HID_REPORT_MAX * 3 + 4];
        // Only the first 16 bytes are logged.
        HID_HexText(a, n < 16 ? n : 16, hex, sizeof(hex));
        DebugLog(LOG_COM, fn, 6, "return (%d)-(%s).", n, hex);
        if (n >= 3 && a[0] == 0x07 && a[1] == 0xAA && a[2] == 0xC1) {
            DebugLog(LOG_COM, fn, 3, "OK");
            return 0;
        }
        DebugLog(LOG_COM, fn, 3, "read data wrong.");
    }
    return 1;
}

int HID_SmartPen_SendCmd(HIDDevice* pDev) { return SendCommand(pDev, 0xFF, 0xD1, SMARTPEN_REPORT_LEN); }

int HID_SmartPen_SwitchWorkMode(HIDDevice* pDev) {
    const char* fn = "HID_SmartPen_SwitchWorkMode";
    if (!pDev) return 1;
    if (SendCommand(pDev, 0xC5, 0x22, SMARTPEN_REPORT_LEN) != 0) {
        DebugLog(LOG_COM, fn, 3, "write failed.");
        return 1;
    }
    DebugLog(LOG_COM, fn, 3, "OK");
    return 0;
}

// Records the receiver in the table of other HID devices, unless its path is there already. When
// no entry is free or closed, the path is dropped without a log line of its own.
void HID_ScanSmartPenToList() {
    const char* fn = "HID_ScanSmartPenToList";
    int present = 0;
    const std::string path = HID_SmartPenPath(&present);
    if (present != 1 || path.empty()) return;
    char name[256];
    memset(name, 0, sizeof(name));
    // Copies at most 255 bytes into the cleared buffer, so the name stays terminated however long
    // the path is.
    memcpy(name, path.c_str(), path.size() < sizeof(name) - 1 ? path.size() : sizeof(name) - 1);
    for (int i = 0; i < HID_DEVTABLE_SIZE; ++i)
        if (strncmp(g_com_stHidOtherDevInfo[i].path, name, sizeof(name)) == 0) {
            DebugLog(LOG_COM, fn, 7, "smart pen already exist");
            return;
        }
    for (int i = 0; i < HID_DEVTABLE_SIZE; ++i) {
        HIDDEVINFO& e = g_com_stHidOtherDevInfo[i];
        const int flag = e.flag.load();
        DebugLog(LOG_COM, fn, 7, "list[%d] flag[%d]", i, flag);
        if (flag == HIDDEV_FREE || flag == HIDDEV_CLOSED) {
            // The path goes in before the flag, so whoever sees HIDDEV_LISTED finds the path
            // already complete.
            memcpy(e.path, name, sizeof(e.path));
            e.flag = HIDDEV_LISTED;
            DebugLog(LOG_COM, fn, 6, "save to list[%d], name(%s)", i, name);
            return;
        }
    }
}

// Returns 0 when the reading thread runs or has just been started, -1 when the path is not the
// receiver's, and 1 when opening, handshake or thread creation failed.
int HID_SmartPen_Scan() {
    const char* fn = "HID_SmartPen_Scan";
    DebugLog(LOG_COM, fn, 6, "Smart pen scan");
    HID_FindAllDevice();  // the receiver's path and present flag; the board list is not needed
    HID_ScanSmartPenToList();
    const std::string path = HID_SmartPenPath();
    if (path.find(kReceiverPath) == std::string::npos) {
        DebugLog(LOG_COM, fn, 3, "Smart pen dev name(%s) invalid", path.c_str());
        return -1;
    }
    // A non-zero id means the reading thread already has the receiver, so it is not opened a
    // second time for a handshake.
    if (g_nSmartPenThreadId.load() != 0) return 0;
    HIDDevice dev;
    const int len = dev.OpenHID(path.c_str(), HIDKIND_RECEIVER);
    if (len <= 0) {
        DebugLog(LOG_COM, fn, 3, "Open (%s) failed.", path.c_str());
        return 1;
    }
    dev.CreateReadThread();
    DebugLog(LOG_COM, fn, 6, "OpenHID(%s) return [%d] OK.", path.c_str(), len);
    const int hs = HID_SmartPenHandShake(&dev, len);
    // the read thread opens the receiver itself
    dev.CloseHID();
    if (hs != 0) {
        DebugLog(LOG_COM, fn, 3, "   hid smartpen handshake failed.");
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "  hid smartnpen handshake ok");
    if (VOS_CreateThread(&g_nSmartPenThreadId, SmartPenHID_ThreadFn, nullptr) != 0) {
        DebugLog(LOG_COM, fn, 3, "   create SmartPenHID_Thread failed");
        return 1;
    }
    DebugLog(LOG_COM, fn, 6, "  create SmartPenHID_Thread success");
    return 0;
}

// ---------------------------------------------------------------------------
// Key actions.

std::atomic<int> g_com_nCurWritingMode{6};
std::atomic<int> g_nCurPenID{0};

namespace {
enum : int {
    VK_CONTROL = 0x11, VK_MENU = 0x12, VK_ESCAPE = 0x1B, VK_PRIOR = 0x21, VK_NEXT = 0x22,
    VK_F4 = 0x73, VK_F5 = 0x74, VK_VOLUME_MUTE = 0xAD,
};
// Writing modes key 5 toggles between.
enum { WRITING_MODE_A = 6, WRITING_MODE_B = 8 };
// Key 7's functions.
enum { PEN_SYSTEM = 0, PEN_SLIDESHOW = 1, PEN_WRITESOFT = 2, PEN_DEVCTRL = 3 };
// Targets of key 7's device control, as stored in DevCtrlChoose.
enum { DEVCTRL_PANEL = 0, DEVCTRL_MACHINE = 1 };
// Projector power on the application's group A1.
const unsigned char kGroupProjector = 0xA1;
enum { PROJECTOR_POWER_ON = 4, PROJECTOR_POWER_OFF = 5 };
// Indexed by the Pad setting, 0 to 4; for example Pad 2 sends 0x57.
const unsigned char kPanelCommands[5] = {0x16, 0x15, 0x57, 0x07, 0x02};

// All keys down in order, then all up in the same order.
void PressKeys(const std::vector<int>& keys) {
    // A combination works because no key is released until all are down: Alt+F4 goes out as Alt
    // down, F4 down, Alt up, F4 up.
    IPlatInput& in = Plat_Input();
    for (int vk : keys) in.KeybdEvent(vk, in.MapVirtualKey(vk), 0);
    for (int vk : keys) in.KeybdEvent(vk, in.MapVirtualKey(vk), PLAT_KEY_UP);
}

// Also guards the use of the pool's first entry in StartOrSteerApp, so callers test it first.
bool BoardConnected() { return g_cPool.m_nTotalNum > 0; }

// Starts the application with writing mode m, or hands it the button.
void StartOrSteerApp(int m, bool bKey5) {
    const char* fn = "HID_ProcessSmartPenKeypress";
    DebugLog(LOG_COM, fn, 6, bKey5 ? " Pen:3, short click, howToStartApp:%d, IsAppRunning:%d"
                                   : " Pen:4, short click, howToStartApp:%d, IsAppRunning:%d",
             g_nHowToStartApp, IsAppRuning());
    // The application is started only when that setting is 1 and it is not running. Otherwise the
    // button is sent to it, even if it is not running.
    if (g_nHowToStartApp == 1 && !IsAppRuning()) {
        APP_Start(0, 6, m);
        return;
    }
    DebugLog(LOG_COM, fn, 6, bKey5 ? "  Send Button to App, CurWritingMode:%d" : "  Send Button to App, %d", m);
    // The button is sent in the name of the first pool entry, whichever board the pen is used on.
    APP_SendButtonToApp(g_cPool.ConInfo[0].comNo, g_nCurPenID.load(), 1, 6, m, 1, 0, 0);
}

// Key 7 with the system function 0: the drawing program, unless it is open.
void StartDrawProgram() {
    const char* fn = "HID_ProcessSmartPenKeypress";
    const QString program = QString::fromUtf8(g_stCfgSmartPen.DrawProgram);
    if (program.isEmpty()) {
        DebugLog(LOG_COM, fn, 6, "  no drawing program set (SMARTPEN/DrawProgram)");
        return;
    }
    // The program's file name serves as its window class: a path ending in /Board looks for a
    // window of class Board. A program whose class differs from its file name is started again on
    // each press.
    const QString cls = QFileInfo(program).fileName();
    if (Plat_TopLevelWindowOfClass(cls.toUtf8().constData()) == 1) {
        DebugLog(LOG_COM, fn, 6, "  %s is open already", cls.toUtf8().constData());
        return;
    }
    const int r = Plat_Process().StartDetached(program, QStringList(), QString());
    DebugLog(LOG_COM, fn, r == 0 ? 6 : 3, "  start %s: %d", program.toUtf8().constData(), r);
}

// Pad settings outside the table are ignored without a log line.
void PanelCommand(int pad) {
    const char* fn = "HID_ProcessSmartPenKeypress";
    if (pad < 0 || pad > 4) return;
    unsigned char f[PANEL_FRAME_LEN];
    unsigned char a[PANEL_ANSWER_LEN + 4] = {0};
    PANEL_BuildFrame(kPanelCommands[pad], f);
    const int r = SendCtrlCmdToPanel_Start(f, a);
    if (r == 0)
        DebugLog(LOG_COM, fn, 6, "   SendCtrlCmdToPanel_Start (%s) success, CurDevCtrlPadCheck:%d",
                 ByteArrayToHexStr(f, PANEL_FRAME_LEN), pad);
    else
        DebugLog(LOG_COM, fn, 3, "  SendCtrlCmdToPanel_Start (%s) failed, CurDevCtrlPadCheck:%d",
                 ByteArrayToHexStr(f, PANEL_FRAME_LEN), pad);
}

// Runs the integrated machine's function chosen by the AIO setting: 0 projector off, 1 projector
// on, 2 start the application, 3 mute. Other values only leave the log line.
void MachineCommand(int aio) {
    const char* fn = "HID_ProcessSmartPenKeypress";
    DebugLog(LOG_COM, fn, 6, "  Dev control AID check:%d", aio);
    if (aio == 2) {
        APP_Start(0, 0, 0);
        return;
    }
    if (aio == 3) {
        PressKeys({VK_VOLUME_MUTE});
        return;
    }
    if (aio != 0 && aio != 1) return;
    const unsigned char value = aio == 0 ? PROJECTOR_POWER_OFF : PROJECTOR_POWER_ON;
    // the application frame; the reader's 7-byte frame is its bytes 3..9
    const unsigned char app[11] = {0x7F, 0x08, 0xAA, 0x7E, 0x05, 0x00, 0x7A, kGroupProjector, value, 0xCE, 0xCF};
    const char* hex = ByteArrayToHexStr(app, 11);
    // The central-control unit takes precedence, and a failure there does not fall back to the
    // reader.
    if (NFC_UnitPresent() == 1) {
        unsigned char reply[11] = {0};
        const int r = SendCtrlCmdToIntegratedMachine_Start(kGroupProjector, value, reply);
        if (r == 0)
            DebugLog(LOG_COM, fn, 6, "   SendCtrlCmdToIntegratedMachine_Start (%s) success, CurDevCtrlAIOCheck:%d", hex, aio);
        else
            DebugLog(LOG_COM, fn, 3, "  SendCtrlCmdToIntegratedMachine_Start (%s) failed, CurDevCtrlAIOCheck:%d", hex, aio);
        return;
    }
    unsigned char answer[NFC_ANSWER_LEN] = {0};
    // Skipping three bytes leaves the reader's own frame; for aio 0 that is 7E 05 00 7A A1 05 CE.
    const int r = SendCtrlCmdToNFC_Start(app + 3, answer);
    if (r == 0)
        DebugLog(LOG_COM, fn, 6, "   SendCtrlCmdToNFC_Start (%s) success, CurDevCtrlAIOCheck:%d", hex, aio);
    else
        DebugLog(LOG_COM, fn, 3, "  SendCtrlCmdToNFC_Start (%s) failed, CurDevCtrlAIOCheck:%d", hex, aio);
}
}  // namespace

// Settings are read at the moment of the press, so a changed setting applies to the next key. The
// result is 0 for every key, including unknown numbers and actions that failed.
int HID_ProcessSmartPenKeypress(int nKey) {
    const char* fn = "HID_ProcessSmartPenKeypress";
    const CFGSMARTPEN& s = g_stCfgSmartPen;
    DebugLog(LOG_COM, fn, 6,
             "keyNo:%d, curPenFunction:%d, curSystemFunctionCheck:%d, curPPTFunctionCheck:%d, "
             "curWriteSoftFunctionCheck:%d",
             nKey, s.PenFuction, s.SystemFuction, s.PPTFuction, s.WriteSoft);
    switch (nKey) {
    case 1: PressKeys({VK_PRIOR}); break;
    case 2: PressKeys({VK_F5}); break;
    case 3: PressKeys({VK_NEXT}); break;
    case 4: PressKeys({VK_MENU, VK_F4}); break;
    case 5: {
        if (!BoardConnected()) {
            DebugLog(LOG_COM, fn, 6, "  No board connected now");
            break;
        }
        // Mode 6 becomes 8, and anything else becomes 6, so an unexpected value returns to the
        // pair. The new mode is stored before the application is told and stays even if that
        // fails.
        const int m = g_com_nCurWritingMode.load() == WRITING_MODE_A ? WRITING_MODE_B : WRITING_MODE_A;
        g_com_nCurWritingMode = m;
        StartOrSteerApp(m, true);
        break;
    }
    case 7:
        switch (s.PenFuction) {
        case PEN_SYSTEM: {
            // Entry 0 is empty because function 0 starts a program instead; it keeps the index
            // equal to the setting, so 1 is Alt+F4, 2 is F5 and 3 is Escape.
            static const std::vector<int> keys[4] = {{}, {VK_MENU, VK_F4}, {VK_F5}, {VK_ESCAPE}};
            if (s.SystemFuction == 0) StartDrawProgram();
            else if (s.SystemFuction >= 1 && s.SystemFuction <= 3) PressKeys(keys[s.SystemFuction]);
            break;
        }
        case PEN_SLIDESHOW: {
            // Letter keys have their upper-case ASCII code as virtual-key code, so 'W' needs no
            // constant. The range check below keeps a bad stored setting from indexing past the
            // table.
            static const std::vector<int> keys[4] = {{VK_F5}, {'W'}, {'B'}, {VK_CONTROL, 'P'}};
            if (s.PPTFuction >= 0 && s.PPTFuction <= 3) PressKeys(keys[s.PPTFuction]);
            break;
        }
        case PEN_WRITESOFT:
            if (!BoardConnected()) {
                DebugLog(LOG_COM, fn, 6, "  No board connected now");
                break;
            }
            // Unlike key 5, this passes the stored mode and leaves g_com_nCurWritingMode alone, so
            // key 5's next toggle is unaffected.
            StartOrSteerApp(s.WriteSoft, false);
            break;
        case PEN_DEVCTRL:
            if (s.DevCtrlChoose == DEVCTRL_PANEL) PanelCommand(s.Pad);
            else if (s.DevCtrlChoose == DEVCTRL_MACHINE) MachineCommand(s.AIO);
            break;
        default: break;
        }
        break;
    default: break;
    }
    return 0;
}
