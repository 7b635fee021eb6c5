#pragma once
// touchhub's main window: never shown; it owns the quit path. The tray icon,
// its menu and the page launchers hang off it.
#include <QMainWindow>

class QWidget;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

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
};

// Stops the device side for a tray page when a board is connected.
void DisconnectAllBrd();
// Stops the device side when scanning runs.
void StopScan();
// Writes the fixed set of keys the quit path keeps into the settings file.
void WriteQuitKeys(const char* szSettingsPath);
