#pragma once
// The packet-loss test page: asks the RF dongle for N test packages (1..255,
// devices/DonglePktTest.h), shows received / expected once a second and ends
// the test after N * 8 + 5000 ms. The launcher disconnects every board first
// (the dongle's port must be free) and enables the start button; the page
// gives the connection count back when it closes.
#include "gui/PageFrame.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

class PktLossTestDlg : public CToolPage<QDialog> {
    Q_OBJECT
public:
    PktLossTestDlg();
    // The connection count as it was before the launcher set it to 0.
    void SetSavedTotalConnect(int total) { m_nSavedTotalConnect = total; }
    void EnableStartButton(bool enabled);
    int Running() const { return m_nRunning; }
    // How long a test of n packages runs.
    static int TestTimeMs(int n) { return n * 8 + 5000; }

    int m_nTotalPktNum = 0;
    QLineEdit* lePktNum;
    QLabel* m_labResult;
    QPushButton* m_btnStart;
    QPushButton* m_btnQuit;
    QTimer* refreshTimer;
    QTimer* testTimer;
    QTimer* startTestTimer;

public slots:
    void DealWithStart();
    void DealWithQuit();
    void UpdatePktLossRate();
    void StartTest();
    void EndTest();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    int m_nRunning = 0;
    int m_nSavedTotalConnect = 0;
};
