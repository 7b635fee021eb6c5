#pragma once
// The notification object: device and pipeline threads tell the GUI about
// events through its signals, delivered queued on the GUI thread.
#include <QObject>

class PUBComClass : public QObject {
    Q_OBJECT
public:
    // Connects every signal to the main window's slots (once, at start).
    void ConnectPubComSignals();
    // One-line emitters used by the device threads.
    void PostRefreshMenu();
    void PostSignalMessageWidget(const QString& title, const QString& text, int showTime, int side);
    void PostSignalHideMessageWidget();
    void PostDoCalibrate(int comNo);
};
extern PUBComClass g_cPubCom;
