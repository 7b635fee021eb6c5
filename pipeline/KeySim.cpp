// Key simulation: the common function-key table and the edition-specific
// key tables. A stroke presses its keys in order and releases them in the
// same order.
#include "store/Log.h"
#include "pipeline/GuiState.h"
#include "pipeline/OrderedOutput.h"
#include "pipeline/PartnerApp.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubCom.h"
#include "platform/Input.h"

#include <QProcess>
#include <QStringList>
#include <initializer_list>

#include <QApplication>
#include <QWidget>

namespace {
// touchhub's own main window has the focus.
int Plat_ActiveWindowIsOwnMain() {
    // Without a QApplication there are no windows to ask about. The check of w below keeps "no
    // active window" from matching a main widget that is null.
    if (!qApp) return 0;
    QWidget* w = QApplication::activeWindow();
    return w && w == Gui_MainWidget();
}

// For Ctrl+Z the events are Ctrl down, Z down, Ctrl up, Z up. List modifiers first so that they
// are held when the last key goes down. The extra flags go with both the presses and the releases.
void Stroke(std::initializer_list<int> keys, unsigned extra = 0) {
    IPlatInput& in = Pub_Output();
    for (int vk : keys) in.KeybdEvent(vk, in.MapVirtualKey(vk), extra);
    for (int vk : keys) in.KeybdEvent(vk, in.MapVirtualKey(vk), extra | PLAT_KEY_UP);
}
// Windows virtual key codes. Digits and capital letters have their ASCII value as code, which is
// why the strokes below can use characters such as '8' or 'D'.
const int VK_CTRL = 0x11, VK_SHIFT = 0x10, VK_ALT = 0x12, VK_LWIN = 0x5B;
// Digits of the last strokes for keys 3 and 4 of OskariSimulateKeyPress, kept between calls. Each
// starts one step outside its range, so the first step lands on the first digit.
int g_nFallDigit = '4';
int g_nRiseDigit = '3';
}  // namespace

void KeySim_Reset() {
    g_nFallDigit = '4';
    g_nRiseDigit = '3';
}

// Codes without a case are logged and ignored. Most codes are plain strokes; 11 and 13 start an
// action of the program instead.
void SimulateFunctionKey(int comNo, int code) {
    DebugLog(LOG_PUB, "SimulateFunctionKey", 6, "SimulateFunctionKey(comNo=%d, code=%d)", comNo, code);
    switch (code) {
    case 0: Stroke({VK_CTRL, 'Z'}); break;
    case 1: Stroke({0x22}); break;
    case 2: Stroke({0x21}); break;
    case 3: Stroke({VK_CTRL, 'C'}); break;
    case 4: Stroke({VK_CTRL, 'X'}); break;
    case 5: Stroke({VK_CTRL, 'V'}); break;
    case 6: Stroke({0x0D}); break;
    case 7: Stroke({0x09}); break;
    case 8: Stroke({0x1B}); break;
    case 9: Stroke({0x08}); break;
    case 10:
        // Alt+F4 closes the active window. It is held back when that is touchhub's own main window
        // and no page is open, so the key does not close touchhub itself.
        if (g_gui_bPageOpen == 0 && Plat_ActiveWindowIsOwnMain()) break;
        Stroke({VK_ALT, 0x73});
        break;
    case 11: g_cPubCom.PostDoCalibrate(comNo); break;
    case 12: Stroke({VK_CTRL, 'Y'}); break;
    case 13:
        if (!IsAppRuning()) APP_Start(0, 0, 0);
        break;
    // The extended flag applies to every key of the stroke, so D carries it as well as the Windows
    // key.
    case 18: Stroke({VK_LWIN, 'D'}, PLAT_KEY_EXTENDED); break;
    case 31: Stroke({0xAF}, PLAT_KEY_EXTENDED); break;
    case 32: Stroke({0xAE}, PLAT_KEY_EXTENDED); break;
    case 40: Stroke({VK_CTRL, 'P'}); break;
    case 41: Stroke({VK_CTRL, 'A'}); break;
    default: break;
    }
}

void OskariSimulateKeyPress(int key) {
    const char* fn = "OskariSimulateKeyPress";
    DebugLog(LOG_PUB, fn, 6, "in");
    if (key < 0 || key > 14) {
        DebugLog(LOG_PUB, fn, 6, "nFunctionID(%d) invalid", key);
        return;
    }
    switch (key) {
    case 0: Stroke({0x77}); break;
    case 1: Stroke({VK_CTRL, '1'}); break;
    case 2: Stroke({VK_CTRL, '3'}); break;
    case 3:
        // Steps before sending and wraps below '1'. From the start value '4' successive calls send
        // 3, 2, 1, 3.
        if (--g_nFallDigit < '1') g_nFallDigit = '3';
        Stroke({VK_CTRL, VK_ALT, g_nFallDigit});
        break;
    case 4:
        // The opposite direction, wrapping above '6': from the start value '3' successive calls
        // send 4, 5, 6, 4.
        if (++g_nRiseDigit > '6') g_nRiseDigit = '4';
        Stroke({VK_CTRL, VK_ALT, g_nRiseDigit});
        break;
    case 5: Stroke({VK_CTRL, VK_ALT, VK_SHIFT, '8'}); break;
    case 6: Stroke({VK_CTRL, VK_ALT, VK_SHIFT, '1'}); break;
    case 7: Stroke({VK_CTRL, VK_ALT, VK_SHIFT, '6'}); break;
    case 8: Stroke({VK_CTRL, VK_ALT, VK_SHIFT, '0'}); break;
    case 9: Stroke({VK_CTRL, VK_ALT, 'D'}); break;
    case 10: Stroke({0x22}); break;
    case 11: Stroke({0x21}); break;
    case 12: Stroke({VK_CTRL, 'X'}); break;
    case 13: Stroke({VK_CTRL, 'D'}); break;
    case 14: Stroke({VK_CTRL, VK_ALT, 'R'}); break;
    default: break;
    }
}

void CorvelaSimulateKeyPress(int key) {
    if (key < 0 || key > 9) {
        DebugLog(LOG_PUB, "CorvelaSimulateKeyPress", 6, "nFunctionID(%d) invalid", key);
        return;
    }
    if (key == 0) Stroke({0x7A});
    else Stroke({VK_CTRL, VK_ALT, VK_SHIFT, '0' + key});
}

void PravelSimulateKeyPress(int key) {
    const char* fn = "PravelSimulateKeyPress";
    DebugLog(LOG_PUB, fn, 6, "in");
    if (key < 0 || key > 14) {
        DebugLog(LOG_PUB, fn, 6, "nFunctionID(%d) invalid", key);
        return;
    }
    switch (key) {
    case 0: Stroke({0x1B}); break;
    // 0x70 is F1 and the codes are consecutive, so key 1 gives F1 and key 4 gives 0x73, F4.
    case 1: case 2: case 3: case 4: Stroke({VK_CTRL, VK_ALT, VK_SHIFT, 0x70 + key - 1}); break;
    case 5: Stroke({VK_CTRL, 'Z'}); break;
    case 6: Stroke({VK_CTRL, 'Y'}); break;
    case 7: Stroke({VK_LWIN}); break;
    case 8: Stroke({VK_CTRL, 'P'}); break;
    case 9: Stroke({0x21}); break;
    case 10: Stroke({0x22}); break;
    case 11:
        // The system's web browser, started without a shell.
        QProcess::startDetached(QStringLiteral("xdg-open"), QStringList() << QStringLiteral("about:blank"));
        break;
    case 12: Stroke({VK_ALT, 0x09}); break;
    case 13: Stroke({VK_CTRL, VK_ALT, VK_SHIFT, 0x79}); break;
    // Posted as an action of the program; no key reaches the system.
    case 14: g_cPubCom.PostTriggeredToSetconfigAction(); break;
    default: break;
    }
}

void OverseaSimulateKeyPress(int key) {
    const char* fn = "OverseaSimulateKeyPress";
    // Accepts only 15..19, unlike the other tables, which start at 0. Because of this check the
    // default case below can only be key 19.
    if (key < 15 || key > 19) {
        DebugLog(LOG_PUB, fn, 6, "nFunctionID(%d) invalid", key);
        return;
    }
    DebugLog(LOG_PUB, fn, 6, "in");
    switch (key) {
    case 15: Stroke({VK_CTRL, 'C'}); break;
    case 16: Stroke({VK_CTRL, 'X'}); break;
    case 17: Stroke({VK_CTRL, 'V'}); break;
    case 18: Stroke({0x0D}); break;
    default: Stroke({0x09}); break;
    }
}

void NewHotKeyProcess2017(int functionID) {
    const char* fn = "NewHotKeyProcess2017";
    if (functionID != 3 && functionID != 15 && functionID != 16) {
        DebugLog(LOG_PUB, fn, 6, "nFunctionID(%d) invalid", functionID);
        return;
    }
    DebugLog(LOG_PUB, fn, 6, "FunctionID:%d", functionID);
    // Alt+F4 goes to whichever window is active; the own-window check of SimulateFunctionKey is
    // not made here.
    if (functionID == 15) Stroke({VK_ALT, 0x73});
    else if (functionID == 16) Pub_SwitchTouchMode();
}
