// The tray icon and its menu: the icon tells the board state, the menu holds
// the entries the settings and the connected boards allow, and a click opens
// the menu next to the icon.
#include "store/ConfigAccess.h"
#include "store/Folders.h"
#include "app/GuiInit.h"
#include "store/Log.h"
#include "app/MainWindow.h"
#include "app/RiduDodizOvor.h"
#include "store/ServerConfig.h"
#include "app/Startup.h"
#include "store/Version.h"
#include "boardservices/CentralCtrl.h"
#include "devices/DeviceRequests.h"
#include "devices/DeviceScan.h"
#include "devices/EMCom.h"
#include "devices/HidCommands.h"
#include "devices/VXOWireless.h"
#include "store/AboutData.h"
#include "pipeline/AppBridge.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/Pipeline.h"
#include "pipeline/Screens.h"
#include "platform/Prompt.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QSysInfo>


namespace {
const char* kFnActions = "MainWindow::CreateActions";

// Both the setting and otherboardtype must be 1. The answer steers the tray picture, the choice
// between full and reduced menu, and the board lines of the About text, so these stay consistent
// with one another.
bool OtherBoardMode() { return g_stCfgCommon.supportotherbrd == 1 && otherboardtype == 1; }
}  // namespace

// Puts the menu right of and below the point, or left of and above it when it would not fit; each
// axis is decided alone. With a screen width of 1920 and a menu 200 wide the limit is 1700: x =
// 1700 gives 1720, which just fits, while x = 1800 flips to 1590.
void Gui_TrayMenuPos(int x, int y, int w, int h, int* pX, int* pY) {
    *pX = x > g_nMainScreenX - w - 20 ? x - w - 10 : x + 20;
    *pY = y > g_nMainScreenY - h - 20 ? y - h - 10 : y + 20;
}

// Rebuilds the icon and the whole menu from the current board count, so it has to run again after
// the count changes for the tray to follow. Before the main window exists it only logs.
void Gui_UpdateMenu() {
    DebugLog(LOG_GUI, "Gui_UpdateMenu", 6, "  m_nTotalNum:%d, supportotherbrd:%d, otherboardtype:%d", g_cPool.m_nTotalNum,
             g_stCfgCommon.supportotherbrd, otherboardtype);
    if (!g_pMainWindow) return;
    if (g_cPool.m_nTotalNum > 0) g_pMainWindow->SetQicon();
    else g_pMainWindow->SetDisconnectQicon();
}

// The window is the parent of the action, so clearing the menu does not delete it; CreateActions
// has to release old ones itself. The object name is independent of the translated text.
QAction* MainWindow::NewAction(const char* szName, const QString& text, void (MainWindow::*slot)()) {
    QAction* a = new QAction(text, this);
    a->setObjectName(QString::fromLatin1(szName));
    connect(a, &QAction::triggered, this, slot);
    return a;
}

// Makes a complete new set, so that texts and slots follow the current settings and language. The
// callers clear the tray menu first and fill it afterwards; an action made here is visible only
// once one of the menu builders adds it.
void MainWindow::CreateActions() {
    // The previous set is in no menu any more. It is released, except the
    // constructor's settings action, which the settings notification triggers.
    QAction* const old[] = {calibrateAction, hotkeyTestAction, aboutAction, quitAction, checkUpdateAction,
                            burnBoardInfoAction, simulateHotkeyAction, doubleSinglePenAction, irParamAction,
                            wirelessAction, pktLossTestAction, remoteDiagnoseAction, touchSupportAction,
                            settingsAction, leftCalibrateAction, rightCalibrateAction, apAction, imccAction,
                            projectorAction, capSenAction, noDriverCalibrateAction, multiIRTestAction,
                            linearTestAction, lightTestAction, autoRunAction, mtOptionsAction, lanParamAction,
                            firmwareUpgradeAction};
    // deleteLater is needed because this can run inside the triggered signal of one of these
    // actions: DealWithTouchSupport calls SetQicon, which comes back here. Deleting at once would
    // destroy the sender while it is still emitting. On the first call the pointers are expected
    // to be null and are skipped.
    for (QAction* a : old)
        if (a && a != m_pFirstSettingsAction) a->deleteLater();

    const int m = g_stCfgCommon.manufacture;
    // Editions 22 and 23 have their own calibration slot; the others open the screen dialog. The
    // choice is fixed when the action is made, so a changed manufacture value takes effect at the
    // next rebuild.
    calibrateAction = NewAction("calibrate", GetLangStr(130),
                                (m == 22 || m == 23) ? &MainWindow::SlotCorvelaCalibrate : &MainWindow::SetScreenDialog);
    hotkeyTestAction = NewAction("hotkeyTest", GetLangStr(134), &MainWindow::HotKeytest);
    aboutAction = NewAction("about", GetLangStr(136), &MainWindow::About);
    quitAction = NewAction("quit", GetLangStr(10), &MainWindow::DealWithQuit);
    checkUpdateAction = NewAction("checkUpdate", GetLangStr(299), &MainWindow::CheckUpdate);
    burnBoardInfoAction = NewAction("burnBoardInfo", GetLangStr(450), &MainWindow::BurnBoardInfoDialog);
    simulateHotkeyAction = NewAction("simulateHotkey", GetLangStr(487), &MainWindow::SimulateHotkeyDialog);
    // The text must follow the same rule as DealWithDoubleSinglePen, 212 in mode 2 and 211
    // otherwise, or a rebuild would change the label without a change of mode.
    doubleSinglePenAction = NewAction("doubleSinglePen", GetLangStr(g_nAppPenMode.load() == 2 ? 212 : 211),
                                      &MainWindow::DealWithDoubleSinglePen);
    irParamAction = NewAction("irParam", GetLangStr(505), &MainWindow::SetIRParamDialog);
    wirelessAction = NewAction("wireless", GetLangStr(515), &MainWindow::SetWirelessDialog);
    pktLossTestAction = NewAction("pktLossTest", GetLangStr(540), &MainWindow::PktLossTestDialog);
    remoteDiagnoseAction = NewAction("remoteDiagnose", GetLangStr(593), &MainWindow::RemoteDiagnoseDialog);
    touchSupportAction =
        NewAction("touchSupport", GetLangStr(g_nEnableTouch == 1 ? 604 : 603), &MainWindow::DealWithTouchSupport);
    // Only the first settings action gets the name "settingsAction"; later ones are called
    // "settings". The name is chosen before the next statement stores the first pointer, so the
    // two statements must keep this order.
    settingsAction = NewAction(m_pFirstSettingsAction ? "settings" : "settingsAction", GetLangStr(650),
                               &MainWindow::SetConfigDialog);
    if (!m_pFirstSettingsAction) m_pFirstSettingsAction = settingsAction;
    leftCalibrateAction = NewAction("leftCalibrate", GetLangStr(664), &MainWindow::DealWithLeftCalibrate);
    rightCalibrateAction = NewAction("rightCalibrate", GetLangStr(665), &MainWindow::DealWithRightCalibrate);
    apAction = NewAction("ap", GetLangStr(710), &MainWindow::DealWithSetAP);
    imccAction = NewAction("imcc", GetLangStr(846), &MainWindow::DealWithSetImcc);
    projectorAction = NewAction("projector", GetLangStr(757), &MainWindow::DealWithSetProjector);
    capSenAction = NewAction("capSen", GetLangStr(724), &MainWindow::DealWithCapSen);
    noDriverCalibrateAction =
        NewAction("noDriverCalibrate", GetLangStr(756), &MainWindow::DealWithNoDriverCalibrate);
    multiIRTestAction = NewAction("multiIRTest", GetLangStr(545), &MainWindow::MultiIRTestDialog);
    linearTestAction = NewAction("linearTest", GetLangStr(570), &MainWindow::LinearTestDialog);
    lightTestAction = NewAction("lightTest", GetLangStr(609), &MainWindow::LightTestDialog);
    autoRunAction = NewAction("autoRun", GetLangStr(m_nAutoRun == 1 ? 606 : 605), &MainWindow::DealWithAutoRunCfg);
    mtOptionsAction =
        NewAction("mtOptions", GetLangStr(g_stCfgMT.enableMT == 1 ? 501 : 500), &MainWindow::DealWithMTOptions);
    lanParamAction = NewAction("lanParam", GetLangStr(507), &MainWindow::SetLanParamDialog);
    firmwareUpgradeAction =
        NewAction("firmwareUpgrade", QString::fromUtf8("固件升级"), &MainWindow::FirmwareUpgradeDialog);
    DebugLog(LOG_GUI, kFnActions, 7, "actions created");
}

// QMenu does not take ownership of an action added this way, so the same action object outlives a
// clear of the menu.
void MainWindow::AddEntry(QAction* a) { m_pTrayMenu->addAction(a); }
// The separator belongs to the menu and goes with its clear(). Entries can ask for one without
// looking at what precedes them, since QMenu by default collapses neighbouring separators and
// hides those at either end.
void MainWindow::AddSeparator() { m_pTrayMenu->addSeparator(); }

// Both menus offer the Wi-Fi access point and the capacitive sensitivity of
// the board in slot 0 under the same conditions.
void MainWindow::AddApAndCapEntries() {
    if (g_stCfgAP.showmenu == 1 || g_stCfgAP.showmenu == 2) {
        AddSeparator();
        AddEntry(apAction);
    }
    // The slot flag is tested first, so the board type is used only while slot 0 is occupied. A
    // board of type 15 in another slot does not bring up this entry.
    if (g_cPool.Slot[0] == 1 && g_cPool.ConInfo[0].boardType == 15 && g_stCfgCapParam.sensivity == 1) {
        AddSeparator();
        AddEntry(capSenAction);
    }
}

// Has to be the last step of both menu builders, as it closes the menu with About and Quit. The
// tray icon only refers to the menu and does not own it, so the menu object must stay alive as
// long as the icon uses it.
void MainWindow::FinishMenu() {
    AddSeparator();
    AddEntry(aboutAction);
    AddEntry(quitAction);
    if (m_pTrayIcon) m_pTrayIcon->setContextMenu(m_pTrayMenu.get());
}

// Fills the full menu for connected boards; the icon itself must exist already. The order of the
// blocks is the order of the entries on screen.
void MainWindow::CreateTrayIcon() {
    const char* fn = "MainWindow::CreateTrayIcon";
    const CFGCOMMON& c = g_stCfgCommon;
    if (c.writeflash == 1) {
        AddEntry(burnBoardInfoAction);
        AddSeparator();
    }
    // With DUAL at 3 each side is calibrated on its own, so the left and right entries replace the
    // single one. Otherwise the single entry appears unless the OEM device type is 1.
    if (c.DUAL == 3) {
        AddEntry(leftCalibrateAction);
        AddSeparator();
        AddEntry(rightCalibrateAction);
    } else {
        DebugLog(LOG_COM, fn, 6, "g_nOEMDeviceType=%d", g_nOEMDeviceType.load());
        if (g_nOEMDeviceType != 1) AddEntry(calibrateAction);
    }
    if (g_stCfgNoDriverCalibrate.showmenu == 1) AddEntry(noDriverCalibrateAction);
    if (c.hotkeytestpage == 1) {
        AddSeparator();
        AddEntry(hotkeyTestAction);
    }
    if (g_stCfgUpdate.enableupdate == 1) {
        AddSeparator();
        AddEntry(checkUpdateAction);
    }
    if (c.simulatehotkey == 1) {
        AddSeparator();
        AddEntry(simulateHotkeyAction);
    }
    bool multiIR = false, emir = false;
    // Walks the connected boards by index and notes which kinds are present. MAX_BOARD_NUM bounds
    // the loop even if the count is larger.
    for (int n = 0; n < g_cPool.m_nTotalNum && n < MAX_BOARD_NUM; ++n) {
        const int seq = g_cPool.GetSeqByIndex(n);
        if (seq < 0) {
            // A counted board without a used slot: skipped, so the menu still
            // ends with About and Quit.
            DebugLog(LOG_GUI, fn, 3, "GetValidSeq failed, return -1");
            continue;
        }
        // The index n is not a slot number; seq is, and it must be non-negative before it is used
        // on ConInfo.
        const int t = g_cPool.ConInfo[seq].boardType;
        if (t == 8 || t == 13) multiIR = true;
        if (t == 7 || t == 11) emir = true;
        if (OtherBoardMode()) break;
    }
    if (g_cWireless.GetDongleInfo() == 1) {
        AddSeparator();
        AddEntry(wirelessAction);
        if (c.hotkeytestpage == 1) {
            AddSeparator();
            AddEntry(pktLossTestAction);
        }
    }
    // One matching board is enough. Boards of types 3 and 11 with multiirtest at 1 set emir and so
    // add the entry, while a lone type 3 board does not.
    if ((multiIR || emir) && c.multiirtest == 1) {
        AddSeparator();
        AddEntry(multiIRTestAction);
    }
    if (c.lineartest == 1) {
        AddSeparator();
        AddEntry(linearTestAction);
    }
    if (g_stCfgLightTest.lighttest == 1) {
        AddSeparator();
        AddEntry(lightTestAction);
    }
    // Edition 17 gets neither remote diagnosis nor settings, whatever the two switches say. The
    // reduced menu applies the same rule at each of its entries.
    if (c.manufacture != 17) {
        if (c.remotediagnose == 1) {
            AddSeparator();
            AddEntry(remoteDiagnoseAction);
        }
        if (c.config == 1) {
            AddSeparator();
            AddEntry(settingsAction);
        }
    }
    AddApAndCapEntries();
    // The projector entry needs either NFC device type 2 or an IM device, the imcc entry needs the
    // IM device itself. With NFC type 2 and no IM device, only the projector entry can appear.
    if (g_nNFCDeviceType == 2 || IsImDevExists() == 1) {
        if (g_stCfgProjector.showmenu == 1) {
            AddSeparator();
            AddEntry(projectorAction);
        }
        if (IsImDevExists() == 1 && g_stCfgImcc.showmenu == 1) {
            AddSeparator();
            AddEntry(imccAction);
        }
    }
    FinishMenu();
}

// Fills the menu for other-board mode and for the state without boards. It leaves out the
// calibration, hotkey and linear test entries, and otherwise keeps to the settings and attached
// devices. An entry meant for both states has to be added here and in CreateTrayIcon.
void MainWindow::CreateReducedMenu() {
    const CFGCOMMON& c = g_stCfgCommon;
    if (c.writeflash == 1) {
        AddEntry(burnBoardInfoAction);
        AddSeparator();
    }
    if (g_stCfgUpdate.enableupdate == 1) {
        AddSeparator();
        AddEntry(checkUpdateAction);
    }
    if (g_cWireless.GetDongleInfo() == 1) {
        AddSeparator();
        AddEntry(wirelessAction);
        if (c.hotkeytestpage == 1) {
            AddSeparator();
            AddEntry(pktLossTestAction);
        }
    }
    if (c.manufacture != 17 && c.remotediagnose == 1) {
        AddSeparator();
        AddEntry(remoteDiagnoseAction);
    }
    // Here the setting alone decides; the board types that the full menu asks for are not looked
    // at.
    if (c.multiirtest == 1) {
        AddSeparator();
        AddEntry(multiIRTestAction);
    }
    if (g_stCfgLightTest.lighttest == 1) {
        AddSeparator();
        AddEntry(lightTestAction);
    }
    if (c.manufacture != 17 && c.config == 1) {
        AddSeparator();
        AddEntry(settingsAction);
    }
    AddApAndCapEntries();
    // Unlike in the full menu, NFC device type 2 does not open this group: without an IM device
    // both entries stay away.
    if (IsImDevExists() == 1) {
        if (g_stCfgProjector.showmenu == 1) {
            AddSeparator();
            AddEntry(projectorAction);
        }
        if (g_stCfgImcc.showmenu == 1) {
            AddSeparator();
            AddEntry(imccAction);
        }
    }
    FinishMenu();
}

// Runs at the end of every rebuild, but connects the click signal just once. A second connection
// would call IconActivated twice for one click.
void MainWindow::ConnectTrayOnce() {
    if (!m_pTrayIcon) return;
    m_pTrayIcon->setVisible(true);
    if (m_bTrayConnected) return;
    connect(m_pTrayIcon, &QSystemTrayIcon::activated, this, &MainWindow::IconActivated);
    m_bTrayConnected = true;
}

// Shows the connected state. The order matters: the menu is emptied before CreateActions releases
// the old actions, and it is filled only after the new ones exist.
void MainWindow::SetQicon() {
    const char* fn = "MainWindow::SetQicon";
    m_pTrayMenu->clear();
    const int m = g_stCfgCommon.manufacture;
    // Touch must be enabled and the touch mode must be 1 for a working picture. The tests below go
    // by priority: edition 17 keeps its own picture even in other-board mode, while edition 22 in
    // that mode shows otherbrd.png.
    if (g_nEnableTouch == 1 && g_nTouchMode.load() == 1) {
        DebugLog(LOG_GUI, fn, 6, "  supportotherbrd:%d, boardtype:%d", g_stCfgCommon.supportotherbrd, otherboardtype);
        if (m == 17) m_strIconName = QStringLiteral(":/images/VNK_OK.png");
        else if (OtherBoardMode()) m_strIconName = QStringLiteral(":/images/otherbrd.png");
        else if (m == 22) m_strIconName = QStringLiteral(":/images/Corvela.png");
        else if (m == 23) m_strIconName = QStringLiteral(":/images/Corvela_RMCnt.png");
        else m_strIconName = QStringLiteral(":/images/iconok.png");
    } else {
        // Only edition 17 has a disabled picture of its own; editions 22 and 23 share disable.png
        // with the rest.
        m_strIconName = m == 17 ? QStringLiteral(":/images/VNK_Disable.png") : QStringLiteral(":/images/disable.png");
    }
    m_pTrayIcon->setIcon(QIcon(m_strIconName));
    m_pTrayIcon->setToolTip(GetLangStr(139));
    CreateActions();
    if (OtherBoardMode()) CreateReducedMenu();
    else CreateTrayIcon();
    ConnectTrayOnce();
}

// The counterpart of SetQicon for an empty pool, with the same order of steps. The picture depends
// on the edition alone, so a disabled touch setting is not visible in this state.
void MainWindow::SetDisconnectQicon() {
    m_pTrayMenu->clear();
    const int m = g_stCfgCommon.manufacture;
    if (m == 17) m_strIconName = QStringLiteral(":/images/VNK_Error.png");
    else if (m == 22) m_strIconName = QStringLiteral(":/images/CorvelaDisconnect.png");
    else if (m == 23) m_strIconName = QStringLiteral(":/images/Corvela_RMDisCnt.png");
    else m_strIconName = QStringLiteral(":/images/iconerror.png");
    m_pTrayIcon->setIcon(QIcon(m_strIconName));
    m_pTrayIcon->setToolTip(GetLangStr(171));
    CreateActions();
    CreateReducedMenu();
    ConnectTrayOnce();
}

void MainWindow::IconActivated(QSystemTrayIcon::ActivationReason reason) {
    // Other reasons, such as the context click, are left to the menu that FinishMenu attached to
    // the icon.
    if (reason != QSystemTrayIcon::DoubleClick && reason != QSystemTrayIcon::Trigger &&
        reason != QSystemTrayIcon::MiddleClick)
        return;
    // The menu is shown before it is measured, because its size is settled only when it has been
    // laid out with its current entries. The position is then worked out from that size and the
    // menu is moved.
    m_pTrayMenu->show();
    const int w = m_pTrayMenu->width(), h = m_pTrayMenu->height();
    // Where the tray gives no icon geometry the menu opens at the cursor.
    const QRect g = m_pTrayIcon ? m_pTrayIcon->geometry() : QRect();
    const QPoint at = g.isValid() && !g.isEmpty() ? g.topLeft() : QCursor::pos();
    int x = 0, y = 0;
    Gui_TrayMenuPos(at.x(), at.y(), w, h, &x, &y);
    m_pTrayMenu->move(x, y);
    m_pTrayMenu->resize(w, h);
}

void MainWindow::DealWithDoubleSinglePen() {
    // Any mode other than 2 counts as the first state and switches to 2. The mode and the pen
    // status flag change together, so that they do not disagree.
    if (g_nAppPenMode.load() == 2) {
        g_nAppPenMode = 1;
        App_ClearPenStatusFlag();
        if (doubleSinglePenAction) doubleSinglePenAction->setText(GetLangStr(211));
    } else {
        g_nAppPenMode = 2;
        App_SetPenStatusFlag();
        if (doubleSinglePenAction) doubleSinglePenAction->setText(GetLangStr(212));
    }
}

void MainWindow::DealWithMTOptions() {
    DebugLog(LOG_GUI, "MainWindow::DealWithMTOptions", 6, "Enter DealWithMTOptions, g_nEnableMT == %d", g_nEnableMT);
    // Any value other than 1 turns into 1. This handler changes the variable and the label and
    // does not itself write a settings file.
    g_nEnableMT = g_nEnableMT == 1 ? 0 : 1;
    if (mtOptionsAction) mtOptionsAction->setText(GetLangStr(g_nEnableMT == 1 ? 501 : 500));
}

void MainWindow::DealWithTouchSupport() {
    Pub_SetEnableTouch(g_nEnableTouch == 1 ? 0 : 1);
    // The label is taken from g_nEnableTouch after the call, not from the requested value.
    // SetQicon then replaces this action with a new one labelled by the same rule, and refreshes
    // the picture.
    if (touchSupportAction) touchSupportAction->setText(GetLangStr(g_nEnableTouch == 1 ? 604 : 603));
    SetQicon();
}

void MainWindow::DealWithAutoRunCfg() {
    // The member changes first, since both the auto-start call and the label use the new value.
    m_nAutoRun = m_nAutoRun == 1 ? 0 : 1;
    Pub_ConfigAppAutoStart(m_nAutoRun);
    if (autoRunAction) autoRunAction->setText(GetLangStr(m_nAutoRun == 1 ? 606 : 605));
}

namespace {
QString Str(int id) { return GetLangStr(id); }

void AppendImLine(QString& s) {
    // Adds nothing without an IM device, so callers can append the line unconditionally.
    if (IsImDevExists() != 1) return;
    const char* fw = IM_GetFirmwareVersion();
    DebugLog(LOG_COM, "MainWindow::About", 6, " im firmversion:%s", fw);
    s += "<p>" + QString(Str(842)) + "-HID" + " " + QString::fromUtf8(fw) + "</p>";
}

void AppendClosing(QString& s, int m) {
    s += "<p>";
    if (m == 17) s += Str(654) + "<p>" + Str(655) + "<p>" + Str(656);
    else s += Str(90);
}

// The logo of an edition in the About box; empty for no picture, "-" to keep the icon.
QString AboutIcon(int m) {
    // The box object is reused, so "-" leaves whatever picture it had, whereas the empty string
    // for edition 17 removes it.
    if (m < 1 || m > 24) return QStringLiteral("-");
    if (m == 17) return QString();
    switch (m) {
    case 6: case 9: case 10: case 11: case 12: case 13: case 15: case 22: case 23:
        // The edition number becomes part of the resource name: 9 gives ":/images/logo9.png". An
        // edition added to this list needs a picture of that name among the resources.
        return QStringLiteral(":/images/logo%1.png").arg(m);
    default:
        return QStringLiteral(":/images/iconok.png");
    }
}
}  // namespace

// Builds the text from the connected boards if there are some, else from about.dat, else from a
// placeholder. The later sources are reached only with an empty pool.
QString MainWindow::BuildAboutText() {
    const char* fn = "MainWindow::About";
    const int m = g_stCfgCommon.manufacture;
    const QString version = QString::fromUtf8(g_szDriverVersion);
    QString s;
    if (g_cPool.m_nTotalNum > 0) {
        // Edition texts are found by offset: edition 22 uses string 52 here and string 82 before
        // the version. A new edition therefore needs both strings in the language data.
        s = "<p>" + Str(m + 30) + "<p>";
        if (g_stCfgCommon.release == 0) s += "<h3><font color='red'>" + Str(692) + "</font></h3><p>";
        s += Str(93) + Str(m + 60) + version;
        for (int n = 0; n < g_cPool.m_nTotalNum && n < MAX_BOARD_NUM; ++n) {
            // In other-board mode a single general line stands in for all boards, and no type,
            // firmware or serial number is read.
            if (OtherBoardMode()) {
                s += "<p>" + Str(713) + "<p></p>";
                break;
            }
            const int seq = g_cPool.GetSeqByIndex(n);
            char fw[64] = {0}, type[64] = {0}, sn[64] = {0};
            // The sign test comes first, so a negative slot number is not passed on. A failed
            // description is handled the same way: that board is left out and the next one is
            // tried.
            if (seq < 0 || g_cPool.GetBoardDescription(seq, fw, sizeof(fw), type, sizeof(type), sn, sizeof(sn)) != 0) {
                DebugLog(LOG_GUI, fn, 3, "GetValidSeq failed, return -1");
                continue;
            }
            DebugLog(LOG_GUI, fn, 6, "dversion(gui_seqNo=%d, dversion=%s, hardVersion=%s,boardType=%s,SN=%s)!!!!", seq,
                     version.toUtf8().constData(), fw, type, sn);
            s += "<p>" + QString::fromUtf8(type) + QString::fromUtf8(fw) + "<p>";
            if (m == 17) s += "Model: Varnick  VNK-3162";
            else s += " SN: " + QString::fromUtf8(sn);
            s += "</p>";
        }
        AppendImLine(s);
        AppendClosing(s, m);
        DebugLog(LOG_GUI, fn, 6, "drstr == %s", s.toUtf8().constData());
        return s;
    }
    const QString file = QString::fromLocal8Bit(g_szConfigPath) + "/about.dat";
    if (!QFile::exists(file)) {
        DebugLog(LOG_GUI, fn, 3, "file:%s not exists", file.toUtf8().constData());
    } else {
        QFile f(file);
        // A failed decode may have left part of a text behind; clearing it makes sure the
        // placeholder below is used. A missing or unopenable file leads there too, because s is
        // still empty.
        if (!f.open(QIODevice::ReadOnly)) DebugLog(LOG_GUI, fn, 3, "aboutInfoFile open error !");
        else if (!AboutData_Decode(f.readAll(), &s)) s.clear();
    }
    if (s.isEmpty()) {
        s = "<p>" + Str(m + 30) + "<p>" + Str(93) + Str(m + 60) + version;
        s += "<p>------------------";
        s += m == 17 ? QStringLiteral("Model: Varnick") : QStringLiteral(" SN: ");
        s += "------------------";
        AppendClosing(s, m);
    }
    // The red heading marks the text as not coming from a connected board. The IM line is appended
    // after it and so stays outside the red, as that device is present now.
    s = "<h3><font color='red'>" + s + "</font></h3>";
    AppendImLine(s);
    DebugLog(LOG_GUI, fn, 6, "drstr from file read: %s", s.toUtf8().constData());
    return s;
}

void MainWindow::About() {
    const char* fn = "MainWindow::About";
    // The flag keeps a second page from opening while the box is up, since tray clicks can still
    // arrive then. Every path past this point must reach the reset at the end, or later About
    // requests would be ignored.
    if (g_gui_bPageOpen) return;
    g_gui_bPageOpen = 1;
    if (gui_seqNo == -1) gui_seqNo = 0;
    DebugLog(LOG_GUI, fn, 6, "File:about.dat full path: %s/about.dat", g_szConfigPath);
    const QString text = BuildAboutText();
    // Made on first use and kept for later calls. The guard in touchhub_main releases it before
    // the application object goes.
    if (!g_gui_aboutMsgBox) g_gui_aboutMsgBox = std::make_unique<QMessageBox>();
    QMessageBox& box = *g_gui_aboutMsgBox;
    const int m = g_stCfgCommon.manufacture;
    box.setWindowTitle(m == 17 ? GetLangStr(657) : QStringLiteral("About"));
    box.setText(text);
    const QString icon = AboutIcon(m);
    if (icon.isEmpty()) box.setIconPixmap(QPixmap());
    else if (icon != "-") box.setIconPixmap(QPixmap(icon));
    // Centres the box on the main screen: with a width of 1920 and a box 400 wide, x becomes 760.
    box.move((g_nMainScreenX - box.width()) / 2, (g_nMainScreenY - box.height()) / 2);
    // The box is shown in the unscaled system font. The font is application-wide, so the scaled
    // one has to be put back after the box closes.
    QApplication::setFont(g_gui_fontSystem);
    if (!box.isVisible()) Plat_ExecBox(box);
    DebugLog(LOG_GUI, fn, 6, "  OS information:%s", QSysInfo::prettyProductName().toUtf8().constData());
    QApplication::setFont(g_gui_fontApp);
    g_gui_bPageOpen = 0;
}
