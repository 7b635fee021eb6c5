#pragma once
// The notification object: device and pipeline threads tell the GUI about
// events through its signals, delivered queued on the GUI thread.
#include <QObject>

class PUBComClass : public QObject {
    Q_OBJECT
public:
    // Connects every signal to the main window's slots (once, at start).
    void ConnectPubComSignals();
    // Asks the GUI to rebuild the tray menu (signal RefreshMenu).
    void PostRefreshMenu();
};
extern PUBComClass g_cPubCom;
