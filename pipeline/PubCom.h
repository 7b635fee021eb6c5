/*
 * Passes events to the GUI as Qt signals: a thread calls a Post method on the one shared object,
 * and that method emits its signal with the same arguments. The argument structs must be declared
 * as metatypes here and registered by the constructor before a queued emit can carry them. An emit
 * with no slot connected is lost, so the slots have to be connected before the first event that
 * matters.
 */
#pragma once
// The notification object: device and pipeline threads tell the GUI about
// events through its signals. The receivers live on the GUI thread, so a
// signal emitted on a worker thread is queued with copies of its arguments;
// the emitter never waits.
#include "pipeline/CursorData.h"

#include <QMetaType>
#include <QObject>
#include <QString>

// A forward declaration is enough, as the class just passes the pointer on.
class QWidget;

Q_DECLARE_METATYPE(TESTPOINTINFO)
Q_DECLARE_METATYPE(TESTBUTTONINFO)

class PUBComClass : public QObject {
    Q_OBJECT
public:
    // Runs during static initialisation for the global object, so it must not rely on a running
    // application or event loop.
    PUBComClass();
    // The main window connects its slots at start (Gui_ConnectPubCom).

    void PostBoardConnected(int comNo) { emit BoardConnected(comNo); }
    void PostBoardDisconnectd(int comNo) { emit BoardDisconnectd(comNo); }
    void PostGetCalibratePoint(int boardType, int x, int y) { emit GetCalibratePoint(boardType, x, y); }
    void PostGetOriginData(int boardType, int x, int y) { emit GetOriginData(boardType, x, y); }
    void PostGetTestPoint(int comNo, int boardType, TESTPOINTINFO info) { emit GetTestPoint(comNo, boardType, info); }
    void PostGetTestButton(int comNo, TESTBUTTONINFO info) { emit GetTestButton(comNo, info); }
    void PostPenLeftBoard(int comNo) { emit PenLeftBoard(comNo); }
    void PostDoCalibrate(int comNo) { emit DoCalibrate(comNo); }
    void PostQuitCalibrate(int comNo) { emit QuitCalibrate(comNo); }
    void PostRefreshMenu() { emit RefreshMenu(); }
    void PostRefreshIRGui() { emit RefreshIRGui(); }
    void PostSignalMessageWidget(const QString& title, const QString& text, int ms, int side) {
        emit SignalMessageWidget(title, text, ms, side);
    }
    void PostSignalHideMessageWidget() { emit SignalHideMessageWidget(); }
    // A queued call copies the pointer and not the widget, so parent has to stay alive until the
    // slot has run.
    void PostSignalTipsWidget(const QString& text, int seconds, QWidget* parent) {
        emit SignalTipsWidget(text, seconds, parent);
    }
    void PostSignalFwStartWritePkg(int nTotalPkgNum) { emit SignalFwStartWritePkg(nTotalPkgNum); }
    void PostTriggeredToSetconfigAction();
    void PostSignalRefreshProjectorList(int nCurrentIndex) { emit SignalRefreshProjectorList(nCurrentIndex); }
    void PostSignalDriverVersionIncorrect() { emit SignalDriverVersionIncorrect(); }
    void PostBoardnotconnectwarning() { emit Boardnotconnectwarning(); }
    void PostEnterCalibratePageDirectely(int comNo) { emit EnterCalibratePageDirectely(comNo); }

signals:
    void BoardConnected(int comNo);
    void BoardDisconnectd(int comNo);
    void GetCalibratePoint(int boardType, int x, int y);
    void GetOriginData(int boardType, int x, int y);
    void GetTestPoint(int comNo, int boardType, TESTPOINTINFO pointInfo);
    void GetTestButton(int comNo, TESTBUTTONINFO buttonInfo);
    void PenLeftBoard(int comNo);
    void DoCalibrate(int comNo);
    void QuitCalibrate(int comNo);
    void RefreshMenu();
    void RefreshIRGui();
    void RefreshCapGui();
    void SignalMessageWidget(QString title, QString text, int ms, int side);
    void SignalHideMessageWidget();
    void SignalTipsWidget(QString text, int seconds, QWidget* parent);
    void SignalFwStartWritePkg(int nTotalPkgNum);
    void SignalTriggered();
    void SignalRefreshProjectorList(int nCurrentIndex);
    void SignalDriverVersionIncorrect();
    void Boardnotconnectwarning();
    void EnterCalibratePageDirectely(int comNo);
};
extern PUBComClass g_cPubCom;
