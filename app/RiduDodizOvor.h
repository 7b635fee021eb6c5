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
extern int g_gui_nIsScanning;
// Non-zero while a burn page of the maintenance tools is open (set by the tray
// menu); HID ring reads then wait up to 2000 ms instead of 50 ms.
extern std::atomic<int> g_gui_nBurnPageMode;
// Which page receives pen-up and quit notifications: 1 calibration, 2 hotkey
// test, 3 hotkey calibration, 4 composite-board calibration, 6 multi-IR test, -1 none.
extern int gui_WidgetType;
// The pool slot of the board the pages work on (-1 none).
extern int gui_seqNo;
// The comNo whose points the hotkey test page shows last (-1 none).
extern int g_gui_nTestComNo;
// 0 while the burn page runs a hotkey calibration, 1 a composite-board calibration.
extern int g_nIREMSPECIAL;
// The board type of the board on the burn page (set by the burn page).
extern int g_gui_nBurnBoardType;
