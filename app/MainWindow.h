#pragma once
// touchhub's main window: never shown; it owns the quit path. The tray icon,
// its menu and the page launchers hang off it.
#include "platform/WmBus.h"

#include <QMainWindow>
#include <cstdint>
#include <memory>

class QWidget;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Registers the window on the window-message bus (class "RiduDodizOvor",
    // the window title as title); its messages reach WmEvent on the GUI thread.
    void RegisterOnBus();
    // Every message that reaches the main window on the bus; the result is the
    // reply of a sent message.
    int64_t WmEvent(const WMMSG& msg);

    // Pages created by the launchers (null until first opened).
    QWidget* capSensitivity = nullptr;
    QWidget* boardInfoBurn = nullptr;
    QWidget* firmBurn = nullptr;

public slots:
    // The one quit path: stops the device side, writes the quit keys,
    // frees the shared boxes, closes the logs and ends the event loop.
    void DealWithQuit();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    bool m_bQuitting = false;
    std::unique_ptr<CWmEndpoint> m_pWmEndpoint;
};

// The bus id of the main window (0 while it is not registered): the sender id
// of touchhub's own messages.
uint32_t Gui_GetMainWndId();

// Stops the device side for a tray page when a board is connected.
void DisconnectAllBrd();
// Stops the device side when scanning runs.
void StopScan();
// Writes the fixed set of keys the quit path keeps into the settings file.
void WriteQuitKeys(const char* szSettingsPath);
