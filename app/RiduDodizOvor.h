#pragma once
// The one main window object: the main window plus the receivers of the
// device side's notifications and the hand-over to a companion driver.
#include "app/MainWindow.h"
#include "pipeline/CursorData.h"

#include <QPointer>
#include <QString>
#include <atomic>
#include <cstdint>

class MessageWidget;
class TipsWidget;
class QTimer;

// The companion driver: its window on the bus and its program in PATH/DunmarDriverPath.
#define COMPANION_WND_CLASS "RiduDodizOvor"
#define COMPANION_WND_TITLE "无标题 - Quorvo"
#define COMPANION_PROGRAM "Quorvo.exe"
// The bounded wait for each of the companion's replies.
#define COMPANION_SEND_TIMEOUT_MS 1000

class RiduDodizOvor : public MainWindow {
    Q_OBJECT
public:
    explicit RiduDodizOvor(QWidget* parent = nullptr);
    ~RiduDodizOvor() override;
    // The start-up hand-over rule of COMMON/checkboard.
    void CheckBoard();

    QTimer* checkBoardTimer = nullptr;
    QPointer<MessageWidget> m_pMessageWidget;
    QPointer<TipsWidget> m_pTipsWidget;

public slots:
    void SlotBoardnotconnectwarning();
    void BoardConnected(int comNo);
    void BoardDisconnectd(int comNo);
    void GetCalibratePoint(int boardType, int x, int y);
    void GetTestPoint(int comNo, int boardType, TESTPOINTINFO pointInfo);
    void GetTestButton(int comNo, TESTBUTTONINFO buttonInfo);
    void PenLeftBoard(int comNo);
    void DoCalibrate(int comNo);
    void QuitCalibrate(int comNo);
    void RefreshMenu();
    void RefreshIRGui();
    void RefreshCapGui();
    void SlotMessageWidget(QString title, QString text, int showTime, int side);
    void SlotHideMessageWidget();
    void SlotTipsWidget(QString message, int showtime = 3, QWidget* parent = nullptr);
    void SlotDriverVersionIncorret();
    void SlotEnterCalibratePageDirectely(int pageMode);
    void GetOriginData(int nBoardType, int x, int y);
    void DealWithCheckBrdTimeout();

private:
    // The second half of the companion check, 200 ms after the announcement.
    void AskCompanion(uint32_t hWnd);
    void TestBackgroundFor(int comNo);
};

extern RiduDodizOvor* g_pMainWindow;
// Connects the notification object's signals (pipeline/PubCom.h) to the main
// window's slots and the settings request to the first settings action;
// once, at start. A null window connects nothing.
void Gui_ConnectPubCom(RiduDodizOvor* w);
// Installs the main window (g_pMainWindow, whichever it is at the time of a
// call) as the pages' host (gui/PageHost.h); once, at start.
void Gui_InstallPageHost();
