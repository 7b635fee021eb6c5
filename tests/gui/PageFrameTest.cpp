// The tool page frame on Qt's offscreen platform: the three ways out of a page
// clear the page-open flag, Return in an edit presses no button, the request
// poll with its time-out, the restart of scanning, the stop of the scan
// threads left at the end and the status texts.
#include "store/ConfigAccess.h"
#include "boardservices/ScanControl.h"
#include "store/Folders.h"
#include "app/GuiInit.h"
#include "store/Log.h"
#include "gui/PageFrame.h"
#include "app/RiduDodizOvor.h"
#include "store/ServerConfig.h"
#include "app/Startup.h"
#include "store/Version.h"
#include "boardservices/CentralCtrl.h"
#include "devices/DeviceScan.h"
#include "boardservices/SmartPenScan.h"
#include "pipeline/PipelineSetup.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

extern int g_gui_bPageOpen;

namespace {
bool PumpUntil(const std::function<bool()>& cond, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
    return cond();
}

// An edit, a default button that counts its presses, the close button and a
// status label: the shape of a settings page.
template <class Base>
void BuildPageBody(Base* page, QLineEdit*& edit, QPushButton*& ok, QLabel*& status, int& presses) {
    auto* lay = new QVBoxLayout(page);
    edit = new QLineEdit(page);
    ok = new QPushButton("Apply", page);
    ok->setDefault(true);
    status = new QLabel(page);
    lay->addWidget(edit);
    lay->addWidget(ok);
    lay->addWidget(status);
    QObject::connect(ok, &QPushButton::clicked, page, [&presses] { ++presses; });
}

// A dialog page with the default handlers (Esc clears the flag and closes).
class CDialogPage : public CToolPage<QDialog> {
public:
    CDialogPage() {
        BuildPageBody(this, edit, ok, status, presses);
        closeButton = AddCloseButton(this);
        layout()->addWidget(closeButton);
    }
    QLineEdit* edit;
    QPushButton* ok;
    QPushButton* closeButton;
    QLabel* status;
    int presses = 0;
};

// A widget page with its own close handler: Esc only closes, the close handler
// stops the poll, clears the flag and restarts scanning.
class CScanPage : public CToolPage<QWidget> {
public:
    CScanPage() : poll(new CPagePoll(this)) {
        BuildPageBody(this, edit, ok, status, presses);
        closeButton = AddCloseButton(this);
        layout()->addWidget(closeButton);
    }
    QLineEdit* edit;
    QPushButton* ok;
    QPushButton* closeButton;
    QLabel* status;
    CPagePoll* poll;
    int presses = 0;
    int closes = 0;

protected:
    void keyPressEvent(QKeyEvent* e) override { EscCloseKeyPressEvent(e); }
    void closeEvent(QCloseEvent* e) override {
        ++closes;
        poll->Stop();
        PageCloseEvent(e);
        PageRestartScan();
    }
};

void SendKey(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

class PageFrame : public ::testing::Test {
protected:
    void SetUp() override {
        env.UseInProcess();
        CreateServerConfigIfMissing();
        ASSERT_EQ(SetConfigDirPath(), 0);
        GetDriverVersion(g_szDriverVersion);
        GuiInit();
        ASSERT_EQ(Startup_LoadSettings(), 0);
        g_gui_bPageOpen = 0;
        g_gui_nIsScanning = 0;
    }
    void TearDown() override {
        Pub_StopScanThreadsLeft();  // a page closed with needconnect 1 restarted scanning
        g_gui_bPageOpen = 0;
        g_gui_nIsScanning = 0;
        g_gui_warningBox.reset();
        g_gui_updateMsgBox.reset();
        g_gui_aboutMsgBox.reset();
        g_gui_versionMsgBox.reset();
    }
    // Shows a page as its launcher does.
    void Open(QWidget* page) {
        g_gui_bPageOpen = 1;
        page->show();
        ASSERT_TRUE(PumpUntil([page] { return page->windowHandle() && page->windowHandle()->isExposed(); }));
    }
    CTestEnv env;
};
}  // namespace

// Every way out of both kinds of page hides it, keeps it alive and clears the flag.
TEST_F(PageFrame, EscCloseButtonAndWindowCloseClearTheFlag) {
    struct { const char* name; std::function<void(QWidget*, QLineEdit*, QPushButton*)> leave; } ways[] = {
        {"Esc in the edit", [](QWidget*, QLineEdit* e, QPushButton*) { SendKey(e, Qt::Key_Escape); }},
        {"Esc on the page", [](QWidget* p, QLineEdit*, QPushButton*) { SendKey(p, Qt::Key_Escape); }},
        {"close button", [](QWidget*, QLineEdit*, QPushButton* b) { b->click(); }},
        {"window close", [](QWidget* p, QLineEdit*, QPushButton*) { p->windowHandle()->close(); }},
    };
    for (const auto& w : ways) {
        {
            CDialogPage page;
            Open(&page);
            page.edit->setFocus();
            w.leave(&page, page.edit, page.closeButton);
            EXPECT_EQ(g_gui_bPageOpen, 0) << "dialog, " << w.name;
            EXPECT_FALSE(page.isVisible()) << "dialog, " << w.name;
            EXPECT_EQ(page.result(), QDialog::Rejected) << w.name;
            EXPECT_EQ(page.presses, 0) << w.name;
        }
        {
            CScanPage page;
            Open(&page);
            g_stCfgCommon.needconnect = 0;  // no scan restart here
            w.leave(&page, page.edit, page.closeButton);
            EXPECT_EQ(g_gui_bPageOpen, 0) << "widget, " << w.name;
            EXPECT_FALSE(page.isVisible()) << "widget, " << w.name;
            EXPECT_EQ(page.closes, 1) << "widget, " << w.name;  // one close path
            EXPECT_EQ(g_gui_nIsScanning, 0) << w.name;
            g_stCfgCommon.needconnect = 1;
        }
    }
    // The close button carries text 10 and is nobody's default.
    CDialogPage page;
    EXPECT_EQ(page.closeButton->text(), GetLangStr(10));
    EXPECT_FALSE(page.closeButton->autoDefault());
}

// A plain dialog presses its default button on Return in an edit and hides on
// Esc with the flag still set; a frame page does neither.
TEST_F(PageFrame, ReturnInAnEditPressesNothing) {
    class CPlainDialog : public QDialog {
    public:
        CPlainDialog() { BuildPageBody(this, edit, ok, status, presses); }
        QLineEdit* edit;
        QPushButton* ok;
        QLabel* status;
        int presses = 0;
    };
    {
        CPlainDialog plain;
        Open(&plain);
        plain.edit->setFocus();
        SendKey(plain.edit, Qt::Key_Return);
        EXPECT_EQ(plain.presses, 1);  // the harm the frame prevents
        SendKey(plain.edit, Qt::Key_Escape);
        EXPECT_FALSE(plain.isVisible());
        EXPECT_EQ(g_gui_bPageOpen, 1);
    }
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        CDialogPage d;
        Open(&d);
        d.edit->setFocus();
        d.edit->setText("12");
        SendKey(d.edit, key);
        EXPECT_EQ(d.presses, 0) << key;
        EXPECT_TRUE(d.isVisible()) << key;
        EXPECT_EQ(g_gui_bPageOpen, 1);
        QKeyEvent typed(QEvent::KeyPress, Qt::Key_3, Qt::NoModifier, "3");
        QApplication::sendEvent(d.edit, &typed);  // typing still reaches the edit
        EXPECT_EQ(d.edit->text(), "123");
        CScanPage w;
        w.edit->setFocus();
        SendKey(w.edit, key);
        EXPECT_EQ(w.presses, 0) << key;
        d.close();
        w.close();
    }
}

// The request poll on a fake status: what ends it, when, and that nothing
// acts after its end.
TEST_F(PageFrame, PollEndsOnceOnStatusRefusalOrTimeout) {
    struct CASE {
        const char* name;
        int start;                 // result of the request
        std::vector<int> statuses; // status at each tick
        bool timeoutAfterTicks;    // the time-out fires after the ticks
        int outcome, value, ticksRead, pendingShown;
    } cases[] = {
        {"success at the third tick", 0, {-1, -1, 0, 0}, false, CPagePoll::kPollEnded, 0, 3, 2},
        {"failure", 0, {-1, 3}, false, CPagePoll::kPollEnded, 3, 2, 1},
        {"refused at once", 7, {0}, false, CPagePoll::kPollRefused, 7, 0, 0},
        {"time-out, late success", 0, {-1, -1}, true, CPagePoll::kPollTimedOut, -1, 2, 2},
        {"ended before the time-out", 0, {0}, true, CPagePoll::kPollEnded, 0, 1, 0},
    };
    for (const auto& c : cases) {
        CPagePoll poll;
        int status = -1, reads = 0, pending = 0, ends = 0, outcome = -9, value = -9, started = 0;
        CPagePoll::REQUEST r;
        r.fnStart = [&] { ++started; return c.start; };
        r.fnStatus = [&] { ++reads; return status; };
        r.nPollMs = 500;
        r.nTimeoutMs = 10000;
        r.fnPending = [&](int) { ++pending; };
        r.fnEnd = [&](int o, int v) { ++ends; outcome = o; value = v; };
        poll.Start(r);
        EXPECT_EQ(started, 1) << c.name;
        if (c.start == 0) {
            EXPECT_TRUE(poll.PollTimer()->isActive()) << c.name;
            EXPECT_EQ(poll.PollTimer()->interval(), 500);
            EXPECT_TRUE(poll.TimeoutTimer()->isActive()) << c.name;
            EXPECT_TRUE(poll.TimeoutTimer()->isSingleShot());
            EXPECT_EQ(poll.TimeoutTimer()->interval(), 10000);
        }
        for (int s : c.statuses) {
            status = s;
            poll.SlotPoll();
        }
        if (c.timeoutAfterTicks) poll.SlotTimeout();
        // Whatever comes later (a late success, more ticks, the time-out) changes nothing.
        status = 0;
        poll.SlotPoll();
        poll.SlotTimeout();
        EXPECT_EQ(ends, 1) << c.name;
        EXPECT_EQ(outcome, c.outcome) << c.name;
        EXPECT_EQ(value, c.value) << c.name;
        EXPECT_EQ(reads, c.ticksRead) << c.name;
        EXPECT_EQ(pending, c.pendingShown) << c.name;
        EXPECT_FALSE(poll.IsRunning()) << c.name;
        EXPECT_FALSE(poll.TimeoutTimer()->isActive()) << c.name;
    }
}

// On a page: the label shows the outcome; a late success after the red
// time-out text leaves the label as it is. Pending 1 with text 758; no time-out.
TEST_F(PageFrame, PageStatusFollowsThePoll) {
    CScanPage page;
    int status = 1;
    auto request = [&](int timeoutMs) {
        CPagePoll::REQUEST r;
        r.fnStatus = [&] { return status; };
        r.nPending = 1;
        r.nPollMs = 1000;
        r.nTimeoutMs = timeoutMs;
        r.fnPending = [&](int) { PageStatusOk(page.status, kTextPending); };
        r.fnEnd = [&](int o, int v) {
            page.ok->setEnabled(true);
            if (o == CPagePoll::kPollEnded && v == 0) PageStatusOk(page.status, kTextApplied);
            else PageStatusError(page.status, kTextApplyFailed);
        };
        PageStatusClear(page.status);
        page.ok->setEnabled(false);
        page.poll->Start(r);
    };
    request(10000);
    EXPECT_TRUE(page.status->text().isEmpty());
    page.poll->SlotPoll();
    EXPECT_EQ(page.status->text(), "<h2><font color='green'>" + GetLangStr(758) + "</font></h2>");
    page.poll->SlotTimeout();
    const QString red = "<h2><font color='red'>" + GetLangStr(506) + "</font></h2>";
    EXPECT_EQ(page.status->text(), red);
    EXPECT_TRUE(page.ok->isEnabled());
    status = 0;
    page.poll->SlotPoll();
    EXPECT_EQ(page.status->text(), red);

    // No time-out: it polls until the status ends it.
    status = 1;
    request(0);
    EXPECT_FALSE(page.poll->TimeoutTimer()->isActive());
    page.poll->SlotTimeout();  // a stray time-out ends nothing
    EXPECT_TRUE(page.poll->IsRunning());
    status = 0;
    page.poll->SlotPoll();
    EXPECT_EQ(page.status->text(), FormatOkText(GetLangStr(498)));
    EXPECT_FALSE(page.poll->IsRunning());
    // The shared texts exist in every language file we ship.
    for (int id : {10, 498, 506, 546, 591, 758}) EXPECT_FALSE(GetLangStr(id).isEmpty()) << id;
}

// The timers really run the poll: a status set by another thread ends it, and
// a time-out of a stuck request ends it in red; closing the page stops it.
TEST_F(PageFrame, PollRunsOnTheEventLoop) {
    std::atomic<int> status{-1};
    int ends = 0, outcome = -9;
    CPagePoll poll;
    CPagePoll::REQUEST r;
    r.fnStatus = [&] { return status.load(); };
    r.nPollMs = 5;
    r.nTimeoutMs = 5000;
    r.fnEnd = [&](int o, int) { ++ends; outcome = o; };
    poll.Start(r);
    std::thread t([&] { status = 0; });
    t.join();
    EXPECT_TRUE(PumpUntil([&] { return ends == 1; }));
    EXPECT_EQ(outcome, CPagePoll::kPollEnded);
    status = -1;
    r.nTimeoutMs = 30;
    poll.Start(r);
    EXPECT_TRUE(PumpUntil([&] { return ends == 2; }));
    EXPECT_EQ(outcome, CPagePoll::kPollTimedOut);

    CScanPage page;
    Open(&page);
    g_stCfgCommon.needconnect = 0;
    r.nTimeoutMs = 0;
    page.poll->Start(r);
    SendKey(&page, Qt::Key_Escape);
    EXPECT_FALSE(page.poll->IsRunning());
    EXPECT_EQ(ends, 2);
    g_stCfgCommon.needconnect = 1;
}

// A page that stopped scanning restarts it on close when COMMON/needconnect
// is 1, also when it already runs again; with 0 it leaves scanning stopped.
TEST_F(PageFrame, CloseRestartsScanningWhenNeedconnectIsOne) {
    const int oldSocket = g_nUseSocketWithAPP;
    g_nUseSocketWithAPP = 0;  // no app socket server in this test
    g_nDeviceScanPeriodMs = 60000;
    {
        CScanPage page;
        Open(&page);
        g_stCfgCommon.needconnect = 0;
        page.close();
        EXPECT_EQ(g_gui_nIsScanning, 0);
        EXPECT_EQ(g_com_nDeviceScanStatus.load(), 0);
    }
    for (int alreadyRunning : {0, 1}) {
        if (alreadyRunning) {
            Pub_StartScan();
            ASSERT_EQ(g_com_nDeviceScanStatus.load(), 1);
        }
        CScanPage page;
        Open(&page);
        g_stCfgCommon.needconnect = 1;
        page.closeButton->click();
        EXPECT_EQ(g_gui_bPageOpen, 0);
        EXPECT_EQ(g_gui_nIsScanning, 1) << alreadyRunning;
        EXPECT_EQ(g_com_nDeviceScanStatus.load(), 1) << alreadyRunning;
        Pub_StopScan();
        EXPECT_EQ(g_com_nDeviceScanStatus.load(), 0);
        g_gui_nIsScanning = 0;
    }
    g_nDeviceScanPeriodMs = 8000;
    g_nUseSocketWithAPP = oldSocket;
}

// What the program's end stops: every scan thread still running, waited for
// (each has released its thread entry); afterwards nothing runs and a second
// call stops and logs nothing.
TEST_F(PageFrame, ScanThreadsLeftAreStoppedBeforeTheEnd) {
    const int oldSocket = g_nUseSocketWithAPP, oldPen = g_stCfgSmartPen.scan;
    g_nUseSocketWithAPP = 0;
    g_stCfgSmartPen.scan = 1;
    g_nDeviceScanPeriodMs = 60000;
    g_nDebugLevel = 6;
    Pub_StartScan();
    EXPECT_EQ(g_com_nDeviceScanStatus.load(), 1);
    EXPECT_EQ(g_nSmartPenScanStatus.load(), SMARTPEN_SCAN_RUNNING);
    EXPECT_EQ(g_nIMCentralCtrlDeviceScanStatus.load(), 1);
    Pub_StopScanThreadsLeft();
    EXPECT_EQ(g_com_nDeviceScanStatus.load(), 0);
    EXPECT_EQ(g_nSmartPenScanStatus.load(), SMARTPEN_SCAN_STOPPED);
    EXPECT_EQ(g_nSmartPenScanThreadId.load(), 0u);
    EXPECT_EQ(g_nIMCentralCtrlDeviceScanStatus.load(), 0);
    const QString com = env.UserConfigDir() + "/debug_com.txt";
    CloseLogFiles();
    const QString before = ReadTextFile(com);
    // each thread's last line came before the stop returned
    for (const char* last : {"[DeviceScan()]DeviceScan Exit", "[SmartPenDeviceScan()]SmartPenDeviceScan Exit",
                             "IntegratedMachineCentralCtrlDeviceScan Exit"})
        EXPECT_EQ(before.count(last), 1) << last;
    Pub_StopScanThreadsLeft();
    CloseLogFiles();
    EXPECT_EQ(ReadTextFile(com), before);
    g_nDeviceScanPeriodMs = 8000;
    g_stCfgSmartPen.scan = oldPen;
    g_nUseSocketWithAPP = oldSocket;
}

TEST_F(PageFrame, StatusTextsAreColouredHeadings) {
    QLabel label;
    PageStatusOk(&label, 591);
    EXPECT_EQ(label.text(), "<h2><font color='green'>" + GetLangStr(591) + "</font></h2>");
    PageStatusError(&label, 546);
    EXPECT_EQ(label.text(), "<h2><font color='red'>" + GetLangStr(546) + "</font></h2>");
    EXPECT_EQ(FormatErrorText("x"), "<h2><font color='red'>x</font></h2>");
    EXPECT_EQ(FormatOkText("x"), "<h2><font color='green'>x</font></h2>");
    PageStatusClear(&label);
    EXPECT_TRUE(label.text().isEmpty());
    PageStatusOk(nullptr, 591);  // a missing label is skipped
}
