#pragma once
// touchhub's main window: never shown. It owns the tray icon and its menu,
// the page launchers, the quit path and the window's messages on the bus.
#include "calibration/CalibrationPages.h"
#include "devicedialogs/DeviceDialogPages.h"
#include "diagnostics/DiagnosticsPages.h"
#include "maintenance/MaintenancePages.h"
#include "gui/PageFrame.h"
#include "pipeline/GuiState.h"
#include "platform/DeviceMonitor.h"
#include "platform/WmBus.h"
#include "settings/SettingsPages.h"

#include <functional>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <cstdint>
#include <memory>

class QAction;
class QMenu;
class QTimer;
class QWidget;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Registers the window on the window-message bus (class "RiduDodizOvor",
    // the window title as title); its messages reach WmEvent on the GUI thread.
    void RegisterOnBus();
    // Leaves the bus (before another program replaces this process).
    void UnregisterFromBus();
    // Every message that reaches the main window on the bus; the result is the
    // reply of a sent message.
    int64_t WmEvent(const WMMSG& msg);
    // The display change: screens re-read, main and second screen swapped in
    // the screen records when the primary screen changed, every board
    // re-targeted. Called (debounced) from Qt's screen signals.
    void DealWithDisplayChange();
    // One device arrival or removal from the device monitor.
    void DealWithDeviceChange(const PLATDEVEVENT& ev);
    // Arrivals of devices that are not USB disks minus their removals (never below 0).
    int DeviceArrivalCount() const { return m_nDeviceArrivals; }

    // Tray state: connected (ok or disabled icon, full or reduced menu) and
    // disconnected (error icon, reduced menu).
    void SetQicon();
    void SetDisconnectQicon();
    void CreateActions();
    void CreateTrayIcon();
    void CreateReducedMenu();
    // The About text as the box shows it.
    QString BuildAboutText();

    QSystemTrayIcon* TrayIcon() const { return m_pTrayIcon; }
    QMenu* TrayMenu() const { return m_pTrayMenu.get(); }
    // The icon resource the tray shows now.
    QString IconName() const { return m_strIconName; }

    // Page pointers (null until a page of the kind is created; a page that is
    // deleted clears its pointer).
    QPointer<Calibrate> calibrate;
    QPointer<SetScreen> setScreen;
    QPointer<HotKeyTest> hotkeyTest;
    QPointer<BurnBoardInfo> guiBurnsBoardInfo;
    QPointer<HotkeyCalibrate> hotkeyCalibrate;
    QPointer<ComplexBrdCalibrate> complexBrdCalibrate;
    QPointer<SimulateHotkey> simulateHotkey;
    QPointer<SetIRParam> setIrParam;
    QPointer<SetLanParam> setLanParam;
    QPointer<PktLossTestDlg> pktLossTest;
    QPointer<RemoteDiagnose> remoteDiagnose;
    QPointer<SetConfigDetail> setConfig;
    QPointer<SetProjector> setProjector;
    QPointer<SetImcc> setImcc;
    QPointer<SetCapSensitivity> setCapSen;
    QPointer<FirmUpgrade> firmUpgrade;
    QPointer<FirmUpgrade> firmBurn;
    QPointer<SetWirelessDlg> setWireless;
    QPointer<SetAP> setAP;
    QPointer<MultiIRTest> multiIRTest;
    QPointer<LinearTest> linearTest;
    QPointer<CalResultWin> calResultWin;
    QPointer<InfraredLightTest> lightTest;
    QPointer<VxoUpdate> updateDialog;
    // The page pointer of that name (as the launchers name them), null when
    // none; SetPageByName stores a page of the pointer's kind (another kind
    // stores null). False for an unknown name.
    QWidget* PageByName(const char* szPointer);
    bool SetPageByName(const char* szPointer, QWidget* pPage);
    // 1 once a capacitive sensitivity page was created: the quit path then
    // stores the board's sensitivity in serverconfig.dat.
    int capSensitivity = 0;
    QWidget* boardInfoBurn = nullptr;

    // Actions of the menu entries (the newest set; see CreateActions).
    QAction* calibrateAction = nullptr;
    QAction* hotkeyTestAction = nullptr;
    QAction* aboutAction = nullptr;
    QAction* quitAction = nullptr;
    QAction* checkUpdateAction = nullptr;
    QAction* burnBoardInfoAction = nullptr;
    QAction* simulateHotkeyAction = nullptr;
    QAction* doubleSinglePenAction = nullptr;
    QAction* irParamAction = nullptr;
    QAction* wirelessAction = nullptr;
    QAction* pktLossTestAction = nullptr;
    QAction* remoteDiagnoseAction = nullptr;
    QAction* touchSupportAction = nullptr;
    QAction* settingsAction = nullptr;
    QAction* leftCalibrateAction = nullptr;
    QAction* rightCalibrateAction = nullptr;
    QAction* apAction = nullptr;
    QAction* imccAction = nullptr;
    QAction* projectorAction = nullptr;
    QAction* capSenAction = nullptr;
    QAction* noDriverCalibrateAction = nullptr;
    QAction* multiIRTestAction = nullptr;
    QAction* linearTestAction = nullptr;
    QAction* lightTestAction = nullptr;
    QAction* autoRunAction = nullptr;
    QAction* mtOptionsAction = nullptr;
    QAction* lanParamAction = nullptr;
    QAction* firmwareUpgradeAction = nullptr;

    QTimer* showNodeTimer = nullptr;
    QTimer* disconnectTimer = nullptr;
    QTimer* multiIRDisconnectTimer = nullptr;
    // The start-with-the-desktop flag (0 at every start).
    int m_nAutoRun = 0;

public slots:
    void About();
    void IconActivated(QSystemTrayIcon::ActivationReason reason);
    void SetScreenDialog();
    // The one quit path: stops the device side, writes the quit keys,
    // frees the shared boxes, closes the logs and ends the event loop.
    void DealWithQuit();
    void HotKeytest();
    void CheckUpdate();
    void BurnBoardInfoDialog();
    void SimulateHotkeyDialog();
    void DealWithDoubleSinglePen();
    void StartShowNode();
    void SetIRParamDialog();
    void DealWithMTOptions();
    void SetLanParamDialog();
    void SetWirelessDialog();
    void PktLossTestDialog();
    void RemoteDiagnoseDialog();
    void DealWithTouchSupport();
    void SetConfigDialog();
    void DealWithLeftCalibrate();
    void DealWithRightCalibrate();
    void DealWithSetAP();
    void DealWithSetImcc();
    void DealWithSetProjector();
    void DealWithCapSen();
    void DealWithNoDriverCalibrate();
    void SlotCorvelaCalibrate();
    void SlotEnterCalibratePageDirectely(int pageMode);
    void MultiIRTestDialog();
    void DealWithMultiIRDisconnect();
    void LinearTestDialog();
    void LightTestDialog();
    void DealWithAutoRunCfg();
    void FirmwareUpgradeDialog();
    void DealWithDisconnect();
    // Disconnects every board once no scan cycle is under way (a cycle begun
    // before the pool was closed may still open a board's port), then then().
    void DisconnectAllWhenScanIdle(const std::function<void()>& then);

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    // Calibration started on every connected board; false (logged) when a
    // board refuses. The last board's slot becomes gui_seqNo.
    bool StartCalibrateOnAllBoards();
    // Creates, places and initialises the calibration page; the caller shows it.
    Calibrate* OpenCalibratePage(int pageMode, int x, int y, int w, int h);
    QAction* NewAction(const char* szName, const QString& text, void (MainWindow::*slot)());
    void AddEntry(QAction* a);
    void AddSeparator();
    void AddApAndCapEntries();
    void FinishMenu();
    void ConnectTrayOnce();
    void WatchScreens();

    bool m_bQuitting = false;
    bool m_bTrayConnected = false;
    int m_nDeviceArrivals = 0;
    QString m_strIconName;
    QSystemTrayIcon* m_pTrayIcon = nullptr;
    std::unique_ptr<QMenu> m_pTrayMenu;
    QTimer* m_pDisplayChangeTimer = nullptr;
    // The settings action made by the constructor: the settings notification
    // triggers it for the whole run, so a menu rebuild keeps it.
    QAction* m_pFirstSettingsAction = nullptr;
    std::unique_ptr<CWmEndpoint> m_pWmEndpoint;
};

// Refreshes the tray: connected state when boards are in the pool, else disconnected.
void Gui_UpdateMenu();
// Where the tray menu of size w x h opens for an icon at (x, y) on the main
// screen: 20 pixels right and below, or left and above near the screen's edge.
void Gui_TrayMenuPos(int x, int y, int w, int h, int* pX, int* pY);


// Writes the fixed set of keys the quit path keeps into the settings file.
void WriteQuitKeys(const char* szSettingsPath);
