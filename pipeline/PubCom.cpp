#include "pipeline/PubCom.h"

#include "app/Log.h"
#include "app/RiduDodizOvor.h"

#include <QAction>
#include <QMetaMethod>

PUBComClass g_cPubCom;

PUBComClass::PUBComClass() {
    qRegisterMetaType<TESTPOINTINFO>("TESTPOINTINFO");
    qRegisterMetaType<TESTBUTTONINFO>("TESTBUTTONINFO");
}

void PUBComClass::PostTriggeredToSetconfigAction() {
    DebugLog(LOG_GUI, "PUBComClass::PostTriggeredToSetconfigAction", 3, "in the PostTriggeredToSetconfigAction.");
    emit SignalTriggered();
}

namespace {
// Connects signal to the main window's slot of the same signature when the
// main window has it; a slot that is not built yet is logged and skipped.
void ConnectIfPresent(QObject* receiver, const char* signal, const char* slot) {
    const QMetaObject* mo = receiver->metaObject();
    const QByteArray slotSig = QMetaObject::normalizedSignature(slot);
    const int idx = mo->indexOfMethod(slotSig.constData());
    if (idx < 0) {
        DebugLog(LOG_GUI, "PUBComClass::ConnectPubComSignals", 3, "slot %s not built yet", slotSig.constData());
        return;
    }
    const QMetaObject* so = g_cPubCom.metaObject();
    const QByteArray sigSig = QMetaObject::normalizedSignature(signal);
    const int sidx = so->indexOfSignal(sigSig.constData());
    if (sidx < 0) return;
    QObject::connect(&g_cPubCom, so->method(sidx), receiver, mo->method(idx), Qt::AutoConnection);
}
}  // namespace

void PUBComClass::ConnectPubComSignals() {
    QObject* w = g_pMainWindow;
    if (!w) return;
    static const char* const pairs[][2] = {
        {"Boardnotconnectwarning()", "SlotBoardnotconnectwarning()"},
        {"BoardConnected(int)", "BoardConnected(int)"},
        {"BoardDisconnectd(int)", "BoardDisconnectd(int)"},
        {"GetCalibratePoint(int,int,int)", "GetCalibratePoint(int,int,int)"},
        {"GetOriginData(int,int,int)", "GetOriginData(int,int,int)"},
        {"GetTestPoint(int,int,TESTPOINTINFO)", "GetTestPoint(int,int,TESTPOINTINFO)"},
        {"GetTestButton(int,TESTBUTTONINFO)", "GetTestButton(int,TESTBUTTONINFO)"},
        {"PenLeftBoard(int)", "PenLeftBoard(int)"},
        {"DoCalibrate(int)", "DoCalibrate(int)"},
        {"QuitCalibrate(int)", "QuitCalibrate(int)"},
        {"RefreshMenu()", "RefreshMenu()"},
        {"RefreshIRGui()", "RefreshIRGui()"},
        {"RefreshCapGui()", "RefreshCapGui()"},
        {"SignalMessageWidget(QString,QString,int,int)", "SlotMessageWidget(QString,QString,int,int)"},
        {"SignalHideMessageWidget()", "SlotHideMessageWidget()"},
        {"SignalTipsWidget(QString,int,QWidget*)", "SlotTipsWidget(QString,int,QWidget*)"},
        {"SignalDriverVersionIncorrect()", "SlotDriverVersionIncorret()"},
        {"EnterCalibratePageDirectely(int)", "SlotEnterCalibratePageDirectely(int)"},
    };
    for (const auto& p : pairs) ConnectIfPresent(w, p[0], p[1]);
    // The settings action as it exists now opens the settings window.
    QAction* settings = w->findChild<QAction*>(QStringLiteral("settingsAction"));
    if (settings) connect(this, &PUBComClass::SignalTriggered, settings, &QAction::trigger);
    else DebugLog(LOG_GUI, "PUBComClass::ConnectPubComSignals", 3, "settings action not built yet");
}
