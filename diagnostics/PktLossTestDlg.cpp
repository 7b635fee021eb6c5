/*
 * Runs a package-loss test on the RF dongle from a small dialog, driven by three timers. A click
 * on start checks the number, then arms a 1 ms timer that begins the test, a one-second timer that
 * polls the received and needed counts, and a single-shot timer that ends the run. m_nRunning is 1
 * from an accepted click until the test ends, fails to start or is broken off by leaving. Closing
 * stops what still runs before the board scan is started again.
 */
#include "diagnostics/PktLossTestDlg.h"

#include "store/ConfigAccess.h"
#include "gui/GuiHelpers.h"
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "devices/DonglePktTest.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegExpValidator>
#include <QTimer>
#include <QVBoxLayout>

PktLossTestDlg::PktLossTestDlg() {
    setWindowTitle(GetLangStr(540));
    setWindowFlags(Qt::WindowCloseButtonHint);
    setFixedSize(300, 215);
    auto* column = new QVBoxLayout(this);
    auto* r1 = new QHBoxLayout;
    lePktNum = new QLineEdit(QStringLiteral("255"), this);
    lePktNum->setFixedWidth(50);
    // Takes digits with at least one non-zero among them, so 007 passes and a letter is refused
    // while typing. An empty field is still possible as an unfinished entry, hence the check in
    // DealWithStart.
    lePktNum->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("^[0-9]*[1-9][0-9]*$")), lePktNum));
    r1->addWidget(new QLabel(GetLangStr(541), this));
    r1->addWidget(lePktNum);
    r1->addStretch();
    column->addLayout(r1);
    auto* r2 = new QHBoxLayout;
    m_labResult = new QLabel(this);
    m_labResult->setWordWrap(true);
    r2->addWidget(new QLabel(GetLangStr(543), this));
    r2->addWidget(m_labResult, 1);
    column->addLayout(r2);
    auto* r3 = new QHBoxLayout;
    m_btnStart = new QPushButton(GetLangStr(542), this);
    m_btnStart->setFixedSize(100, 30);
    m_btnStart->setEnabled(false);
    m_btnQuit = new QPushButton(GetLangStr(10), this);
    m_btnQuit->setFixedSize(100, 30);
    r3->addWidget(m_btnStart);
    r3->addStretch();
    r3->addWidget(m_btnQuit);
    column->addLayout(r3);

    refreshTimer = new QTimer(this);
    testTimer = new QTimer(this);
    testTimer->setSingleShot(true);
    startTestTimer = new QTimer(this);
    startTestTimer->setSingleShot(true);
    connect(m_btnStart, &QPushButton::clicked, this, &PktLossTestDlg::DealWithStart);
    connect(m_btnQuit, &QPushButton::clicked, this, &PktLossTestDlg::DealWithQuit);
    connect(refreshTimer, &QTimer::timeout, this, &PktLossTestDlg::UpdatePktLossRate);
    connect(testTimer, &QTimer::timeout, this, &PktLossTestDlg::EndTest);
    connect(startTestTimer, &QTimer::timeout, this, &PktLossTestDlg::StartTest);
}

void PktLossTestDlg::EnableStartButton(bool enabled) { m_btnStart->setEnabled(enabled); }

void PktLossTestDlg::DealWithStart() {
    const char* fn = "PktLossTestDlg::DealWithStart";
    const QString text = lePktNum->text();
    m_labResult->clear();
    if (text.isEmpty()) {
        DebugLog(LOG_GUI, fn, 3, "Error!!PktNum Empty!!");
        m_labResult->setText(QStringLiteral("Error!Packet Num is Empty!!"));
        return;
    }
    // A number too large for an int, such as 99999999999, fails here; the result label, cleared
    // above, then stays empty.
    bool ok = false;
    const int n = text.toInt(&ok, 10);
    if (!ok) {
        DebugLog(LOG_GUI, fn, 3, "lePktNum->text() to Int error!!");
        return;
    }
    m_nTotalPktNum = n;
    if (n > 255) {
        m_labResult->setText(FormatErrorText(GetLangStr(544)));
        return;
    }
    // Disabled during the run so that a second click cannot arm the timers again; EndTest enables
    // it.
    m_btnStart->setEnabled(false);
    m_nRunning = 1;
    refreshTimer->start(1000);
    // 255 packages give 255 * 8 + 5000 = 7040 ms, so about seven refreshes come before EndTest.
    testTimer->start(TestTimeMs(n));
    startTestTimer->start(1);
}

void PktLossTestDlg::StartTest() {
    if (startTestTimer->isActive()) startTestTimer->stop();
    if (DongleDataPkgTest_Start(m_nTotalPktNum) != 0) {
        DebugLog(LOG_GUI, "PktLossTestDlg::StartTest", 3, "  PkgTest_Start error!!");
        // Back to 0 so that DealWithQuit does not stop a test that never began.
        m_nRunning = 0;
        m_labResult->setText(QStringLiteral("Test start error!!"));
    }
}

void PktLossTestDlg::UpdatePktLossRate() {
    int real = 0, need = 0;
    DongleDataPkgTest_Status(&real, &need);
    // Tested first because need is the divisor below.
    if (need == 0) {
        DebugLog(LOG_GUI, "PktLossTestDlg::UpdatePktLossRate", 3, "nNeedNum==0, will return!!");
        m_labResult->setText(QStringLiteral("Error!The packet num need is 0"));
    } else if (real > need) {
        m_labResult->setText(QString::asprintf("%d/%d = 100%%", real, need));
    } else {
        // The share received, not lost: 100 of 200 shows as 100/200 = 50.000000%.
        const float rate = static_cast<float>(real) / static_cast<float>(need) * 100.0f;
        m_labResult->setText(QString::asprintf("%d/%d = %f%%", real, need, static_cast<double>(rate)));
    }
    DebugLog(LOG_GUI, "PktLossTestDlg::UpdatePktLossRate", 6, "  shown: %s", m_labResult->text().toUtf8().constData());
}

void PktLossTestDlg::EndTest() {
    testTimer->stop();
    if (refreshTimer->isActive()) refreshTimer->stop();
    DongleDataPkgTest_Stop();
    m_nRunning = 0;
    m_btnStart->setEnabled(true);
}

void PktLossTestDlg::DealWithQuit() {
    if (m_nRunning == 1) {
        DongleDataPkgTest_Stop();
        m_nRunning = 0;
    }
    if (refreshTimer->isActive()) refreshTimer->stop();
    if (testTimer->isActive()) testTimer->stop();
    close();
}

void PktLossTestDlg::closeEvent(QCloseEvent* e) {
    // the scan restarted below needs the dongle's port: a running test ends first
    if (m_nRunning == 1 || DongleDataPkgTest_Running()) {
        DongleDataPkgTest_Stop();
        m_nRunning = 0;
    }
    refreshTimer->stop();
    testTimer->stop();
    // Matters when the window closes within the 1 ms after a click: the test would otherwise begin
    // while the scan is being restarted.
    startTestTimer->stop();
    PageCloseEvent(e);
    // SetSavedTotalConnect must have been called before this point, or the default 0 is written
    // back.
    g_nTotalConnectNum = m_nSavedTotalConnect;
    PageRestartScan();
}
