#pragma once
// The notification object: device and pipeline threads tell the GUI about
// events through its signals, delivered queued on the GUI thread.
#include <QObject>

class PUBComClass : public QObject {
    Q_OBJECT
public:
    // Connects every signal to the main window's slots (once, at start).
    void ConnectPubComSignals();
    // Emitters of the notifications (signals RefreshMenu and DoCalibrate).
    void PostRefreshMenu();
    void PostDoCalibrate(int comNo);
};
extern PUBComClass g_cPubCom;
