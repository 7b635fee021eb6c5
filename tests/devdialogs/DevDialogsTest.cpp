// The device settings pages offscreen: the frame rules over every page (Esc,
// the close button and the window's close clear the page-open flag; Return
// in an edit presses nothing; poll and time-out), then each page's own paths
// and errors against fakes: the IR rates, the LAN board's address, the
// wireless binding on a fake dongle, the integrated machine's gain and the
// capacitive sensitivity commands. Every page state goes to tests/artifacts/.
#include "store/CfgText.h"
#include "boardservices/ScanControl.h"
#include "store/ConfigAccess.h"
#include "store/Folders.h"
#include "gui/GuiHelpers.h"
#include "app/GuiInit.h"
#include "store/IniFile.h"
#include "gui/PageFactory.h"
#include "app/RiduDodizOvor.h"
#include "store/ServerConfig.h"
#include "app/Startup.h"
#include "store/Version.h"
#include "boardservices/CentralCtrl.h"
#include "devices/flash/HidFlashInfo.h"
#include "devices/flash/StdModFlash.h"
#include "devicedialogs/DeviceDialogPages.h"
#include "devicedialogs/DialogConfigFile.h"
#include "devices/IRCom.h"
#include "devices/CapHidRequest.h"
#include "devices/DeviceRequests.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/PipelineSetup.h"
#include "platform/Prompt.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {
// Runs the event loop until the condition holds or the time is up. The condition is asked once
// more at the end, so one that came true in the last round still counts.
bool PumpUntil(const std::function<bool()>& cond, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
    return cond();
}
// Runs the event loop for a fixed time, for the tests that show that something does not happen.
void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Stores a picture of the page under the given file name. The directory is created first, as
// saving does not create it.
void Save(QWidget& w, const char* name) {
    QDir().mkpath(TOUCHHUB_BIN_DIR "/tests/artifacts");
    EXPECT_TRUE(w.grab().save(QString(TOUCHHUB_BIN_DIR "/tests/artifacts/") + name));
}

// Ok and Err build the text the way the pages format it, so a status shown with the right words
// but in the wrong style fails too.
QString Ok(int id) { return FormatOkText(GetLangStr(id)); }
QString Err(int id) { return FormatErrorText(GetLangStr(id)); }

// The address ends in the given byte, which keeps the nodes apart: Node(1, "desk") is shown as "00
// 12 4B 00 01 02 03 01 , desk". The zeroed structure and snprintf keep the description terminated.
WLNODE Node(int last, const char* desc) {
    WLNODE n;
    memset(&n, 0, sizeof(n));
    const unsigned char addr[8] = {0x00, 0x12, 0x4B, 0x00, 0x01, 0x02, 0x03, static_cast<unsigned char>(last)};
    memcpy(n.acAddr, addr, 8);
    snprintf(n.szDesc, sizeof(n.szDesc), "%s", desc);
    return n;
}

// The dongle as a list of nodes; every call is recorded.
class CFakeNodes : public IWirelessNodes {
public:
    int Protocol() override { return nProtocol; }
    // An override of 0 or more replaces the real count, so a test can report 6 bound nodes without
    // building them; -1 gives the size of the list.
    int ActCount() override { return nActOverride >= 0 ? nActOverride : static_cast<int>(act.size()); }
    int UnactCount() override { return static_cast<int>(unact.size()); }
    // Answers 1 and fills *p, or 0 for an index outside the list, in which case *p is left as it
    // was.
    int GetActNode(int i, WLNODE* p) override {
        if (i < 0 || i >= static_cast<int>(act.size())) return 0;
        *p = act[i];
        return 1;
    }
    int GetUnactNode(int i, WLNODE* p) override {
        if (i < 0 || i >= static_cast<int>(unact.size())) return 0;
        *p = unact[i];
        return 1;
    }
    // Only records the call. The lists do not change by themselves, so a test puts a newly found
    // node into them by hand.
    void RefreshAllNodes(int nMode) override { calls.push_back("refresh " + std::to_string(nMode)); }
    // Records the call even when the answer is a refusal, so the tests see what was tried. In the
    // tests list 0 holds the bound nodes and list 1 the unbound ones, and the index counts within
    // that list.
    int BindNode(int nList, int nIndex, const char* szDesc) override {
        calls.push_back("bind " + std::to_string(nList) + " " + std::to_string(nIndex) + " " + szDesc);
        return nBindResult;
    }
    int UnbindNode(int nIndex) override {
        calls.push_back("unbind " + std::to_string(nIndex));
        return nUnbindResult;
    }
    void QuitSet() override { calls.push_back("quit"); }
    int DongleSignalDetech_Start() override {
        calls.push_back("signal");
        return nSignalResult;
    }
    // The bind table below uses 1 for a new module and 0 for an old one.
    int nProtocol = 1;
    int nActOverride = -1;
    // 1 accepts and 0 refuses, for binding here and for unbinding below.
    int nBindResult = 1;
    int nUnbindResult = 1;
    int nSignalResult = 1;
    std::vector<WLNODE> act, unact;
    // One list for all kinds of call, so a test can check their order as well as their number.
    std::vector<std::string> calls;
};

// Loads fresh settings and puts fakes behind the prompt and the wireless nodes. The pages are
// built by the tests themselves, because they read globals while they are constructed and those
// have to be set first.
class DevDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        env.UseInProcess();
        CreateServerConfigIfMissing();
        ASSERT_EQ(SetConfigDirPath(), 0);
        GetDriverVersion(g_szDriverVersion);
        GuiInit();
        ASSERT_EQ(Startup_LoadSettings(), 0);
        settings = QFile::encodeName(env.UserConfigDir() + "/serverconfig.dat");
        // With 0, closing the wireless page does not start scanning; the test of that rule sets
        // the value itself.
        g_stCfgCommon.needconnect = 0;
        g_gui_bPageOpen = 0;
        g_gui_nIsScanning = 0;
        Plat_SetPrompt(&prompt);
        Wireless_SetNodes(&nodes);
        memset(g_com_acImccCfgInfo, 0, sizeof(g_com_acImccCfgInfo));
        // -1 is neither pending nor a result, so a page that polls it shows nothing.
        g_com_nSaveImccCfgStatus = -1;
        g_com_nCapSetLMDStatus = 0;
    }
    void TearDown() override {
        // A quit asked for in one test would otherwise still hold for the windows of the next.
        UndoApplicationQuit();  // the tests of the main window's quit
        CIniFile::SetWriteFault({});
        // The nodes and the prompt are members of this fixture, so the global pointers are cleared
        // before the members go.
        Wireless_SetNodes(nullptr);
        Plat_SetPrompt(nullptr);
        Gui_SetPageFactory(nullptr);
        Pub_StopScan();
        g_gui_nIsScanning = 0;
        g_gui_bPageOpen = 0;
        g_com_nCapSetLMDStatus = 0;
        // Several tests write this sub-type directly into slot 0 without adding a board to the
        // pool.
        g_cPool.ConInfo[0].subType = 0;
        Pool_ResetForTest();
        g_gui_warningBox.reset();
        g_gui_updateMsgBox.reset();
        g_gui_aboutMsgBox.reset();
        g_gui_versionMsgBox.reset();
    }
    // Reads from the file and not from memory, so a test can tell a stored value from one that was
    // only set.
    QString FileValue(const char* key) { return GetConfigString(key, settings); }
    static void FailWrites() {
        // Limited to the settings file, so other files can still be written. TearDown removes the
        // fault.
        CIniFile::SetWriteFault([](const QString& p) { return p.endsWith("serverconfig.dat"); });
    }
    CTestEnv env;
    QByteArray settings;
    CRecordingPrompt prompt;
    CFakeNodes nodes;
};

// Counts every button click of a page.
struct CClickCounter {
    // The connections keep a pointer to this counter and last as long as the buttons, so no button
    // may be clicked after the counter is gone.
    explicit CClickCounter(QWidget& page) {
        for (QPushButton* b : page.findChildren<QPushButton*>())
            QObject::connect(b, &QPushButton::clicked, [this] { ++n; });
    }
    int n = 0;
};

void SendKey(QWidget* w, int key) {
    // Sent straight to the widget, so the result does not depend on which window is active.
    // sendEvent returns after the event is handled, so the event can live on the stack.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}
}  // namespace

// ---------------------------------------------------------------- frame

TEST_F(DevDialogs, EveryWayOutClearsThePageOpenFlag) {
    // Gives the wireless page a node to work with, so it is not closed in its empty state only.
    nodes.act = {Node(1, "desk")};
    const struct {
        const char* name;
        // A factory and not a page, because each way out needs a page that has not been closed
        // yet.
        std::function<QWidget*()> make;
        bool closeButton;  // the capacitive page has none: Ok closes it in modes 1 and 2
    } pages[] = {
        {"ir", [] { return new SetIRParam; }, true},
        {"lan", [] { return new SetLanParam; }, true},
        {"wireless", [] { return new SetWirelessDlg; }, true},
        {"imcc", [] { return new SetImcc; }, true},
        {"cap", [] { return new SetCapSensitivity; }, false},
    };
    enum { kEsc, kCloseButton, kWindowClose };
    for (const auto& p : pages) {
        for (int way : {kEsc, kCloseButton, kWindowClose}) {
            // The test owns the page and still asks for its visibility after the close, so a page
            // must not delete itself when it closes.
            std::unique_ptr<QWidget> w(p.make());
            g_gui_bPageOpen = 1;
            w->show();
            if (way == kEsc) SendKey(w.get(), Qt::Key_Escape);
            // The capacitive page has no such button, so its place is taken by Ok on a second
            // page. The sub-type is set before that page is built, since the mode is read then; w
            // itself is closed afterwards for the common checks below.
            if (way == kCloseButton && !p.closeButton) {
                EXPECT_EQ(w->findChild<QPushButton*>("closeButton"), nullptr);
                g_cPool.ConInfo[0].subType = 1;
                std::unique_ptr<SetCapSensitivity> cap(new SetCapSensitivity);
                cap->show();
                cap->okButton->click();
                EXPECT_FALSE(cap->isVisible());
                EXPECT_EQ(g_gui_bPageOpen, 0);
                // Back to mode 0, so the next capacitive page of the loop is built without a board
                // mode.
                g_cPool.ConInfo[0].subType = 0;
                w->close();
            } else if (way == kCloseButton) {
                auto* b = w->findChild<QPushButton*>("closeButton");
                ASSERT_NE(b, nullptr) << p.name;
                EXPECT_EQ(b->text(), GetLangStr(kTextClose));
                b->click();
            }
            if (way == kWindowClose) w->close();
            EXPECT_EQ(g_gui_bPageOpen, 0) << p.name << " way " << way;
            EXPECT_FALSE(w->isVisible()) << p.name << " way " << way;
        }
    }
    // The wireless page left the dongle's set-up mode each time.
    EXPECT_EQ(std::count(nodes.calls.begin(), nodes.calls.end(), "quit"), 3);
}

// In a dialog, Return in an edit can press a default button and so send or save a half-typed
// value. The edits of all five pages are tried with both Return keys.
TEST_F(DevDialogs, ReturnInAnEditPressesNothing) {
    nodes.act = {Node(1, "desk")};
    nodes.unact = {Node(2, "wall")};
    // Selects the address by IP, so the IP edit is the one in use; the sub-type below does the
    // same for the edge edit of the capacitive page.
    g_stCfgLan.enableLan = 1;
    g_cPool.ConInfo[0].subType = 1;
    SetIRParam ir;
    SetLanParam lan;
    SetWirelessDlg wl;
    // The wireless page has no rows, and so no edit to test, until the node lists have been read.
    wl.ShowInitialNodeInfo();
    SetImcc imcc;
    SetCapSensitivity cap;
    const struct {
        QWidget* page;
        QWidget* edit;
    } cases[] = {
        {&ir, ir.m_pResponseEdit},
        {&lan, lan.m_leIp},
        {&wl, wl.Rows().at(0).pEdit},
        {&imcc, imcc.m_spinGain},
        {&cap, cap.capSenLineEdit},
        {&cap, cap.capEdgeSenEdit},
    };
    for (const auto& c : cases) {
        CClickCounter clicks(*c.page);
        g_gui_bPageOpen = 1;
        c.page->show();
        // The gain's edit is off until its box is ticked, and a disabled widget does not take the
        // key.
        c.edit->setEnabled(true);
        c.edit->setFocus();
        for (int key : {Qt::Key_Return, Qt::Key_Enter}) SendKey(c.edit, key);
        EXPECT_EQ(clicks.n, 0) << c.page->metaObject()->className();
        EXPECT_TRUE(c.page->isVisible()) << c.page->metaObject()->className();
        EXPECT_EQ(g_gui_bPageOpen, 1);
        c.page->hide();
    }
    // Looks behind the buttons as well: no command was queued and no save requested by another
    // path than a click.
    EXPECT_EQ(g_com_nCapSetLMDStatus.load(), 0);
    EXPECT_EQ(g_com_nSaveImccCfgStatus.load(), -1);
}

// The page stops short of starting a scan on its own: needconnect decides, 0 leaves scanning off
// and 1 turns it on.
TEST_F(DevDialogs, ClosingTheWirelessPageRestartsScanningWhenAsked) {
    for (int need : {0, 1}) {
        g_stCfgCommon.needconnect = need;
        g_gui_nIsScanning = 0;
        SetWirelessDlg w;
        g_gui_bPageOpen = 1;
        w.show();
        w.close();
        EXPECT_EQ(g_gui_nIsScanning, need) << need;
        EXPECT_EQ(g_gui_bPageOpen, 0);
        // Ends the scan of this round, so the next one and the next test start without it.
        Pub_StopScan();
    }
}

// The main window keeps its pages in pointers that can be asked for null, so each launcher is
// checked by what it left there. Opening the capacitive page also sets capSensitivity, which
// decides whether the quit stores a value.
TEST_F(DevDialogs, TheLaunchersOpenThePagesAndTheQuitStoresTheSensitivity) {
    RiduDodizOvor w;
    w.SetIRParamDialog();
    ASSERT_FALSE(w.setIrParam.isNull());
    EXPECT_TRUE(w.setIrParam->isVisible());
    w.setIrParam->close();
    w.SetLanParamDialog();
    ASSERT_FALSE(w.setLanParam.isNull());
    w.setLanParam->close();
    w.DealWithSetImcc();
    ASSERT_FALSE(w.setImcc.isNull());
    w.setImcc->close();
    EXPECT_EQ(w.capSensitivity, 0);
    w.DealWithCapSen();
    ASSERT_FALSE(w.setCapSen.isNull());
    EXPECT_EQ(w.capSensitivity, 1);
    w.setCapSen->close();
    EXPECT_EQ(g_gui_bPageOpen, 0);
    // Stands in for the value a board would report; quitting has to bring just this number into
    // the file.
    __atomic_store_n(&g_nCapLMDValue, 77, __ATOMIC_RELEASE);
    w.DealWithQuit();
    EXPECT_EQ(GetConfigValue("CAPPARAM/sensivityvalue", settings), 77);
    // TearDown does not reset this value, so the test does it for those that follow.
    __atomic_store_n(&g_nCapLMDValue, 0, __ATOMIC_RELEASE);
}

// The counterpart of the test above: without the capacitive page capSensitivity stays 0, and the
// quit leaves the key out of the file, which reads as -100.
TEST_F(DevDialogs, NoCapacitivePageNoSensitivityAtQuit) {
    RiduDodizOvor w;
    w.DealWithQuit();
    EXPECT_EQ(GetConfigValue("CAPPARAM/sensivityvalue", settings), -100);
}

// ---------------------------------------------------------------- IR

TEST_F(DevDialogs, IrSetStoresAndSavesTheRates) {
    // Set before the page is built, because its controls take their start values from these
    // globals.
    g_stCfgIRParam.LMD = 100;
    g_stCfgIRParam.WDD = 0;
    g_stCfgCommon.PHD = 3;
    SetIRParam w;
    EXPECT_EQ(w.m_pResponseSlider->value(), 100);
    EXPECT_EQ(w.m_pResponseEdit->text(), "100");
    EXPECT_EQ(w.m_pSmoothEdit->text(), "3");
    EXPECT_EQ(w.windowTitle(), GetLangStr(505));
    w.show();
    Save(w, "devdialogs_ir.png");
    // The sliders lead here and the edits follow; the texts are checked before Set, so a stale
    // edit is not hidden by the save.
    w.m_pResponseSlider->setValue(254);
    w.m_pEquableSlider->setValue(100);
    w.m_pSmoothSlider->setValue(5);
    EXPECT_EQ(w.m_pResponseEdit->text(), "254");
    EXPECT_EQ(w.m_pEquableEdit->text(), "100");
    EXPECT_EQ(w.DealWithSet(), 0);
    EXPECT_EQ(w.m_labStatus->text(), Ok(513));
    Save(w, "devdialogs_ir_set.png");
    // The rates have to arrive in three places: in memory, in the file, and as a request for the
    // board in slot 0.
    EXPECT_EQ(g_stCfgIRParam.LMD, 254);
    EXPECT_EQ(g_stCfgIRParam.WDD, 100);
    EXPECT_EQ(g_stCfgCommon.PHD, 5);
    EXPECT_EQ(GetConfigValue("IRPARAM/LMD", settings), 254);
    EXPECT_EQ(GetConfigValue("IRPARAM/WDD", settings), 100);
    EXPECT_EQ(GetConfigValue("COMMON/PHD", settings), 5);
    EXPECT_EQ(g_anIRResponseRateReq[0].load(), 254);
    // A new page starts from what was set.
    SetIRParam again;
    EXPECT_EQ(again.m_pResponseSlider->value(), 254);
    EXPECT_EQ(again.m_pEquableEdit->text(), "100");
    EXPECT_EQ(again.m_pSmoothSlider->value(), 5);
}

// The page handles the rates and the smoothing separately. A refused rate makes the result -1, but
// the smoothing is still set and saved.
TEST_F(DevDialogs, IrRefusedRatesStillStoreTheSmoothing) {
    g_stCfgIRParam.LMD = 100;
    // Taken from the file and not assumed to be 100, since only the value in memory was set above.
    const int stored = GetConfigValue("IRPARAM/LMD", settings);
    SetIRParam w;
    // Only a widened slider reaches the refusal: the request's own range guard.
    w.m_pResponseSlider->setMaximum(300);
    w.m_pResponseSlider->setValue(300);
    w.m_pSmoothSlider->setValue(5);
    // 300 gets past the widened slider but not past the request, so neither memory nor the file
    // may take it over.
    EXPECT_EQ(w.DealWithSet(), -1);
    EXPECT_EQ(w.m_labStatus->text(), Err(514));
    EXPECT_EQ(g_stCfgIRParam.LMD, 100);
    EXPECT_EQ(GetConfigValue("IRPARAM/LMD", settings), stored);
    EXPECT_EQ(g_stCfgCommon.PHD, 5);
    EXPECT_EQ(GetConfigValue("COMMON/PHD", settings), 5);
}

// Default moves the controls only. Without Set, closing the page leaves the rates in memory and
// the whole text of the file as they were.
TEST_F(DevDialogs, IrDefaultThenCloseChangesNothing) {
    const QString before = ReadTextFile(QString::fromLocal8Bit(settings));
    // A copy of the structure, not a reference, so it keeps the old values if the page should
    // change the global.
    const CFGIRPARAM ir = g_stCfgIRParam;
    const int phd = g_stCfgCommon.PHD;
    SetIRParam w;
    g_gui_bPageOpen = 1;
    w.show();
    // The defaults are 0, 0 and 4, for the two rates and the smoothing.
    EXPECT_EQ(w.DealWithDefault(), 0);
    EXPECT_EQ(w.m_pResponseEdit->text(), "0");
    EXPECT_EQ(w.m_pEquableEdit->text(), "0");
    EXPECT_EQ(w.m_pSmoothEdit->text(), "4");
    w.m_btnClose->click();
    EXPECT_EQ(ReadTextFile(QString::fromLocal8Bit(settings)), before);
    EXPECT_EQ(g_stCfgIRParam.LMD, ir.LMD);
    EXPECT_EQ(g_stCfgIRParam.WDD, ir.WDD);
    EXPECT_EQ(g_stCfgCommon.PHD, phd);
}

// The rate 50 is within the range, so the result -1 can only come from the failed write, which
// also has a text of its own and not that of a refused rate.
TEST_F(DevDialogs, IrAFailedWriteIsNoSuccess) {
    SetIRParam w;
    w.m_pResponseSlider->setValue(50);
    FailWrites();
    EXPECT_EQ(w.DealWithSet(), -1);
    EXPECT_EQ(w.m_labStatus->text(), Err(kTextFailed));
    EXPECT_NE(GetConfigValue("IRPARAM/LMD", settings), 50);
}

// ---------------------------------------------------------------- LAN

TEST_F(DevDialogs, LanSetByIpTable) {
    // The refused addresses fail in different ways: 256 is more than a part can hold, 1.2.3 has
    // three parts and not four, and an empty edit gets its own message, 509.
    const struct {
        const char* ip;
        int result;
        QString status;
        const char* stored;  // in memory and in the file afterwards
    } cases[] = {
        {"10.0.0.5", 0, Ok(kTextApplied), "10.0.0.5"},
        {"256.1.1.1", -1, Err(511), "192.168.100.200"},
        {"1.2.3", -1, Err(511), "192.168.100.200"},
        {"", -1, Err(509), "192.168.100.200"},
    };
    for (const auto& c : cases) {
        // Starts from "not used", so that choosing the address by IP is a change of mode that the
        // last two checks can see.
        g_stCfgLan.enableLan = 0;
        snprintf(g_stCfgLan.IP, sizeof(g_stCfgLan.IP), "%s", "192.168.100.200");
        // Memory and file begin with the same address, so a refusal can be checked in both with
        // the one value from the table.
        ChangeConfigInfo("LAN/IP", "192.168.100.200", settings.constData());
        SetLanParam w;
        w.m_rbByIp->setChecked(true);
        EXPECT_TRUE(w.m_btnCheck->isEnabled());
        w.m_leIp->setText(c.ip);
        EXPECT_EQ(w.DealWithSet(), c.result) << c.ip;
        EXPECT_EQ(w.m_labStatus->text(), c.status) << c.ip;
        EXPECT_STREQ(g_stCfgLan.IP, c.stored) << c.ip;
        EXPECT_EQ(FileValue("LAN/IP"), c.stored) << c.ip;
        // The mode stands even when the address is refused.
        EXPECT_EQ(g_stCfgLan.enableLan, 1) << c.ip;
        EXPECT_EQ(GetConfigValue("LAN/enableLan", settings), 1) << c.ip;
    }
}

// The address is accepted in either case but only with six parts and dashes. Empty text and a
// malformed address have different messages.
TEST_F(DevDialogs, LanSetByMacTable) {
    const struct {
        const char* mac;
        int result;
        QString status;
        unsigned char stored[6];
    } cases[] = {
        {"0a-1b-2c-3d-4e-5f", 0, Ok(kTextApplied), {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}},
        {"", -1, Err(538), {1, 2, 3, 4, 5, 6}},
        {"0A-1B-2C-3D-4E", -1, Err(539), {1, 2, 3, 4, 5, 6}},
        {"0A:1B:2C:3D:4E:5F", -1, Err(539), {1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        // Also the expected content after a refusal, so that a partly parsed address that
        // overwrote the first bytes would show.
        const unsigned char before[6] = {1, 2, 3, 4, 5, 6};
        memcpy(g_stCfgLan.mac, before, 6);
        g_stCfgLan.enableLan = 2;
        SetLanParam w;
        // The page prints the six bytes as two hex digits each, with dashes and leading zeros: 1
        // becomes 01.
        EXPECT_EQ(w.m_leMac->text(), "01-02-03-04-05-06");
        w.m_leMac->setText(c.mac);
        EXPECT_EQ(w.DealWithSet(), c.result) << c.mac;
        EXPECT_EQ(w.m_labStatus->text(), c.status) << c.mac;
        EXPECT_EQ(memcmp(g_stCfgLan.mac, c.stored, 6), 0) << c.mac;
    }
    // The file keeps the address as it was typed, in lower case, while memory holds bytes. Only
    // the first row was accepted, so its text is still there after the three refusals.
    EXPECT_EQ(FileValue("LAN/mac"), "0a-1b-2c-3d-4e-5f");
    // The next page shows the stored address in upper case.
    memcpy(g_stCfgLan.mac, "\x0A\x1B\x2C\x3D\x4E\x5F", 6);
    SetLanParam next;
    EXPECT_EQ(next.m_leMac->text(), "0A-1B-2C-3D-4E-5F");
}

// The choice decides which address row is visible and whether Check can be pressed; each change
// fills the row again from the settings.
TEST_F(DevDialogs, LanModesRowsAndChecks) {
    g_stCfgLan.enableLan = 1;
    snprintf(g_stCfgLan.IP, sizeof(g_stCfgLan.IP), "%s", "192.168.1.20");
    // Copied with an explicit length because the address begins with a zero byte, where a string
    // copy would stop.
    memcpy(g_stCfgLan.mac, "\x00\x11\x22\x33\x44\x55", 6);
    SetLanParam w;
    w.show();
    EXPECT_TRUE(w.m_leIp->isVisible());
    EXPECT_FALSE(w.m_leMac->isVisible());
    Save(w, "devdialogs_lan_ip.png");
    // Typed text is dropped when the choice changes: the row comes from memory.
    w.m_leIp->setText("10.1.1.1");
    w.m_rbByMac->setChecked(true);
    EXPECT_TRUE(w.m_leMac->isVisible());
    EXPECT_FALSE(w.m_leIp->isVisible());
    EXPECT_EQ(w.m_leMac->text(), "00-11-22-33-44-55");
    Save(w, "devdialogs_lan_mac.png");
    w.m_rbByIp->setChecked(true);
    EXPECT_EQ(w.m_leIp->text(), "192.168.1.20");
    // Not used: no address row, Check off, Set saves the mode.
    w.m_rbNotUse->setChecked(true);
    EXPECT_FALSE(w.m_btnCheck->isEnabled());
    EXPECT_FALSE(w.m_leIp->isVisible());
    EXPECT_FALSE(w.m_leMac->isVisible());
    // With no address to check, Set has only the mode to store, and so it succeeds.
    EXPECT_EQ(w.DealWithSet(), 0);
    EXPECT_EQ(w.m_labStatus->text(), Ok(kTextApplied));
    EXPECT_EQ(GetConfigValue("LAN/enableLan", settings), 0);
    Save(w, "devdialogs_lan_notused.png");
}

// A malformed address is refused at once with -1. A well-formed one starts the search for the
// module, whose result arrives later through a signal.
TEST_F(DevDialogs, LanCheckRefusesBadAddressesAndReportsAMissingModule) {
    g_stCfgLan.enableLan = 1;
    SetLanParam w;
    w.m_leIp->setText("1.2.3");
    EXPECT_EQ(w.DealWithCheck(), -1);
    EXPECT_EQ(w.m_labStatus->text(), Err(511));
    // Nothing answers on loopback: not found, and nothing is written.
    const QString before = ReadTextFile(QString::fromLocal8Bit(settings));
    w.m_leIp->setText("127.0.0.1");
    // The check runs off the GUI thread; its outcome comes as CheckFinished.
    auto checkAndWait = [&w]() {
        // Created before the check starts, so a very quick answer is not missed.
        QSignalSpy done(&w, &SetLanParam::CheckFinished);
        const int r = w.DealWithCheck();
        // Any other result than 0 means that no check is running, and waiting for its signal would
        // only use up the 30 seconds.
        if (r != 0) return r;
        return done.wait(30000) ? done.at(0).at(0).toInt() : -100;
    };
    // 1 is the outcome for a module that was not found; -100 from the helper would mean that no
    // signal came in time.
    EXPECT_EQ(checkAndWait(), 1);
    EXPECT_EQ(w.m_labStatus->text(), Err(574));
    // The check takes the address over into memory, though it leaves the file alone.
    EXPECT_STREQ(g_stCfgLan.IP, "127.0.0.1");
    EXPECT_EQ(ReadTextFile(QString::fromLocal8Bit(settings)), before);
    w.m_rbByMac->setChecked(true);
    w.m_leMac->setText("00-11-22-33-44-55");
    EXPECT_EQ(checkAndWait(), 1);
    EXPECT_EQ(w.m_labStatus->text(), Err(575));
    // Checking by MAC also sets the mode in memory, to 2, even though the module was not found.
    EXPECT_EQ(g_stCfgLan.enableLan, 2);
}

// The address is valid, so the write alone can fail here, and the page must not show it as
// applied.
TEST_F(DevDialogs, LanAFailedWriteIsNoSuccess) {
    g_stCfgLan.enableLan = 1;
    SetLanParam w;
    w.m_leIp->setText("10.0.0.9");
    FailWrites();
    EXPECT_EQ(w.DealWithSet(), -1);
    EXPECT_EQ(w.m_labStatus->text(), Err(kTextFailed));
}

// ---------------------------------------------------------------- wireless

TEST_F(DevDialogs, WirelessRowsFromTheLists) {
    // Bound nodes come first in the rows and unbound ones after them; the tests below count on
    // that order for their row numbers.
    nodes.act = {Node(1, "desk"), Node(2, "wall")};
    nodes.unact = {Node(3, "new")};
    SetWirelessDlg w;
    // Until the lists have been read there is nothing to bind, and a search would run into the
    // first reading.
    EXPECT_FALSE(w.m_btnBind->isEnabled());
    EXPECT_FALSE(w.m_btnSearch->isEnabled());
    w.ShowInitialNodeInfo();
    ASSERT_EQ(w.Rows().size(), 3u);
    EXPECT_EQ(w.Rows()[0].pRadio->text(), "00 12 4B 00 01 02 03 01 , desk");
    // Rows 0 and 1 are the bound nodes, checked and open for a new name; row 2 is unbound, so it
    // is unchecked and its edit is off.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(w.Rows()[i].pRadio->isChecked(), i < 2) << i;
        EXPECT_EQ(w.Rows()[i].pEdit->isEnabled(), i < 2) << i;
        EXPECT_EQ(w.Rows()[i].pEdit->maxLength(), 20);
    }
    EXPECT_TRUE(w.m_btnBind->isEnabled());
    EXPECT_TRUE(w.m_btnSearch->isEnabled());
    EXPECT_TRUE(w.m_btnSignal->isEnabled());
    w.show();
    Save(w, "devdialogs_wireless.png");
    // Too many bound nodes: no rows, buttons as they were.
    nodes.nActOverride = 6;
    SetWirelessDlg bad;
    bad.ShowInitialNodeInfo();
    EXPECT_TRUE(bad.Rows().empty());
    EXPECT_FALSE(bad.m_btnSearch->isEnabled());
    // No dongle: no rows, Bind stays off, the others on.
    nodes.nActOverride = -1;
    nodes.act.clear();
    nodes.unact.clear();
    // Empty lists are not an error as the excessive count is: Search stays usable, so that a node
    // can still be found.
    SetWirelessDlg none;
    none.ShowInitialNodeInfo();
    EXPECT_FALSE(none.m_btnBind->isEnabled());
    EXPECT_TRUE(none.m_btnSearch->isEnabled());
}

// Bind compares the rows with what the dongle reported and derives the calls from the difference.
// The exact list of calls is compared, because unbinding has to come before binding and an
// unchanged row must cause no call.
TEST_F(DevDialogs, WirelessBindDecisions) {
    const struct {
        const char* name;
        int protocol;
        int bound, unbound;
        // Changes the rows as the user would. Row numbers count the bound nodes first: with 2
        // bound and 2 unbound nodes, row 3 is the second unbound one, index 1 of list 1, and its
        // name is n3, hence "bind 1 1 n3".
        std::function<void(SetWirelessDlg&)> act;
        int result;
        std::vector<std::string> calls;
        QString box;
    } cases[] = {
        {"unchanged, new module: nothing but the refresh", 1, 2, 1, [](SetWirelessDlg&) {}, 0, {}, QString()},
        {"unchanged, old module: 533", 0, 2, 1, [](SetWirelessDlg&) {}, 1, {}, GetLangStr(533)},
        {"nothing bound, nothing checked: 534", 1, 0, 2, [](SetWirelessDlg&) {}, 1, {}, GetLangStr(534)},
        {"one renamed", 1, 2, 0, [](SetWirelessDlg& w) { w.Rows()[1].pEdit->setText("board"); }, 0,
         {"bind 0 1 board"}, QString()},
        {"an unbound one checked by hand: every bound one unbound", 1, 2, 2,
         [](SetWirelessDlg& w) { w.Rows()[3].pRadio->click(); }, 0, {"unbind 0", "unbind 1", "bind 1 1 n3"}, QString()},
        {"every bound one unchecked: unbind all", 1, 2, 0,
         [](SetWirelessDlg& w) {
             // setChecked and not click, because a click by hand on a row changes the other rows
             // too.
             w.Rows()[0].pRadio->setChecked(false);
             w.Rows()[1].pRadio->setChecked(false);
         },
         0, {"unbind 0", "unbind 1"}, QString()},
    };
    for (const auto& c : cases) {
        // A recorder for this case alone, so the number of boxes starts from 0 each time.
        CRecordingPrompt boxes;
        Plat_SetPrompt(&boxes);
        nodes.calls.clear();
        nodes.nProtocol = c.protocol;
        nodes.act.clear();
        nodes.unact.clear();
        for (int i = 0; i < c.bound; ++i) nodes.act.push_back(Node(i, ("b" + std::to_string(i)).c_str()));
        // Unbound names go on counting after the bound ones, so the number in a name is the number
        // of its row.
        for (int i = 0; i < c.unbound; ++i) nodes.unact.push_back(Node(10 + i, ("n" + std::to_string(i + c.bound)).c_str()));
        SetWirelessDlg w;
        w.ShowInitialNodeInfo();
        c.act(w);
        EXPECT_EQ(w.DealWithBind(), c.result) << c.name;
        EXPECT_EQ(nodes.calls, c.calls) << c.name;
        const auto shown = boxes.Entries();
        // At most one box for a case, and none where the table has no text for it.
        ASSERT_EQ(shown.size(), c.box.isEmpty() ? 0u : 1u) << c.name;
        if (!c.box.isEmpty()) {
            EXPECT_EQ(shown[0].text, c.box) << c.name;
            EXPECT_EQ(shown[0].title, GetLangStr(671));
        }
        // A bind that went through starts the timer that later clears the rows and reads the lists
        // again; a decision that ends in a box does not promise that.
        if (c.result == 0) {
            EXPECT_EQ(w.m_labStatus->text(), Ok(123)) << c.name;
            EXPECT_TRUE(w.m_pRemoveTimer->isActive());
            EXPECT_EQ(w.m_pRemoveTimer->interval(), 1000);
        }
        EXPECT_TRUE(w.m_btnSearch->isEnabled()) << c.name;
        // The recorder of this case ends with the loop body, so the fixture's own prompt is put
        // back before that.
        Plat_SetPrompt(&prompt);
    }
}

// The dongle can refuse a new name for a bound node or the binding of a new one. Both end with -1
// and text 124, and the row that failed loses its description.
TEST_F(DevDialogs, WirelessRefusedBindOrRenameIs124) {
    const struct {
        const char* name;
        bool rename;  // else a bind of the unbound row
        int failRow;
    } cases[] = {{"rename", true, 0}, {"bind", false, 1}};
    for (const auto& c : cases) {
        nodes.calls.clear();
        nodes.act = {Node(1, "desk")};
        nodes.unact = {Node(2, "wall")};
        nodes.nBindResult = 0;
        SetWirelessDlg w;
        w.ShowInitialNodeInfo();
        if (c.rename) w.Rows()[0].pEdit->setText("other");
        else w.Rows()[1].pRadio->click();
        // Unbinding succeeds, so in the second case the refusal comes from the bind call and not
        // from the unbinding before it.
        nodes.nUnbindResult = 1;
        EXPECT_EQ(w.DealWithBind(), -1) << c.name;
        EXPECT_EQ(w.m_labStatus->text(), Err(124)) << c.name;
        if (c.rename) {
            w.show();
            Save(w, "devdialogs_wireless_refused.png");
        }
        EXPECT_TRUE(w.Rows()[c.failRow].pEdit->text().isEmpty()) << c.name;
        // No refresh is due after a refusal; the rows stay, so the user can correct them and press
        // Bind again.
        EXPECT_FALSE(w.m_pRemoveTimer->isActive()) << c.name;
        EXPECT_TRUE(w.m_btnBind->isEnabled());
    }
    nodes.nBindResult = 1;
}

// The edit limits characters, the description sent to the dongle is limited to 16 bytes. A cut in
// the middle of a UTF-8 character would send broken text, so the whole character is dropped.
TEST_F(DevDialogs, WirelessDescriptionsAreCutAtACharacterBoundary) {
    nodes.act = {Node(1, "desk")};
    SetWirelessDlg w;
    w.ShowInitialNodeInfo();
    // In the second row five characters take 15 bytes and a sixth would make 18. In the third, 14
    // letters and one 3-byte character make 17, so only the 14 letters are left.
    const struct {
        QString typed;
        QByteArray sent;
    } cases[] = {
        {"abcdefghijklmnopqrst", "abcdefghijklmnop"},                    // 20 characters, 16 bytes kept
        {QString::fromUtf8("会议室白板一号机"), QByteArray("会议室白板")},  // 3-byte characters: 15 bytes
        {QString::fromUtf8("abcdefghijklmn会"), QByteArray("abcdefghijklmn")},
    };
    for (const auto& c : cases) {
        nodes.calls.clear();
        w.Rows()[0].pEdit->setText(c.typed);
        EXPECT_EQ(w.DealWithBind(), 0);
        ASSERT_EQ(nodes.calls.size(), 1u);
        EXPECT_EQ(nodes.calls[0], "bind 0 0 " + c.sent.toStdString());
        // The same cut asked for directly, so a wrong result can be traced to the helper or to the
        // page.
        EXPECT_EQ(CutUtf8(c.typed.toUtf8(), 16), c.sent);
    }
}

// Follows both ways to a fresh list: the search button's timer, and the pair of timers that runs
// after a successful bind.
TEST_F(DevDialogs, WirelessSearchAgainAndTheRefreshAfterABind) {
    nodes.act = {Node(1, "desk")};
    SetWirelessDlg w;
    w.ShowInitialNodeInfo();
    w.StartSearchAgainTimer();
    EXPECT_EQ(w.m_labStatus->text(), Ok(525));
    // Search and Bind are off while the search runs, since the rows are about to be replaced.
    EXPECT_FALSE(w.m_btnSearch->isEnabled());
    EXPECT_FALSE(w.m_btnBind->isEnabled());
    EXPECT_EQ(w.m_pSearchTimer->interval(), 100);
    // The fake adds nothing at a refresh, so the node that the search is to find is put into the
    // list here, before the timer fires.
    nodes.unact = {Node(2, "wall")};
    ASSERT_TRUE(PumpUntil([&] { return w.Rows().size() == 2; }));
    EXPECT_EQ(nodes.calls, std::vector<std::string>{"refresh 0"});
    EXPECT_TRUE(w.m_btnSearch->isEnabled());
    // After a bind the list is refreshed through the remove-board and node-list timers.
    nodes.calls.clear();
    w.Rows()[0].pEdit->setText("board");
    EXPECT_EQ(w.DealWithBind(), 0);
    // Called directly instead of waiting for its one-second timer. It empties the rows and leaves
    // it to the node-list timer to fill them.
    w.DealWithRemoveBrd();
    EXPECT_TRUE(w.Rows().empty());
    ASSERT_TRUE(PumpUntil([&] { return w.Rows().size() == 2; }));
    // The rename reaches the dongle before the refresh; the other way round the new list could
    // still show the old name.
    EXPECT_EQ(nodes.calls, (std::vector<std::string>{"bind 0 0 board", "refresh 0"}));
}

// The test window takes the page's place for a while: the page is hidden, not closed, so it must
// not count as left.
TEST_F(DevDialogs, WirelessSignalButtonOpensTheTestWindow) {
    nodes.act = {Node(1, "desk")};
    SetWirelessDlg w;
    g_gui_bPageOpen = 1;
    w.show();
    w.ShowInitialNodeInfo();
    w.m_btnSignal->click();
    ASSERT_FALSE(w.m_pSignalTest.isNull());
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(w.m_pSignalTest->isVisible());
    EXPECT_EQ(nodes.calls.back(), "signal");
    // With the fake's answer of 1 the test window shows the failed text.
    EXPECT_EQ(w.m_pSignalTest->m_labStatus->text(), Err(kTextFailed));
    // The test window brings the page back when it closes; the page stays open.
    w.m_pSignalTest->close();
    EXPECT_TRUE(w.isVisible());
    // Hiding and showing the page again must not clear the flag, unlike the ways out tested above.
    EXPECT_EQ(g_gui_bPageOpen, 1);
}

// ---------------------------------------------------------------- IMCC

TEST_F(DevDialogs, ImccSectionMarkerAndGain) {
    // The gain section is the marker AA BB CC followed by the gain byte. It lives in a global
    // buffer that the page reads when it is built and writes when it saves, so s sees both.
    uint8_t* s = g_com_acImccCfgInfo + IMCC_GAIN_OFFSET;
    s[0] = 0xAA, s[1] = 0xBB, s[2] = 0xCC, s[3] = 64;
    SetImcc w;
    EXPECT_EQ(w.SectionPresent(), 1);
    EXPECT_EQ(w.m_spinGain->value(), 64);
    EXPECT_EQ(w.m_sliderGain->value(), 64);
    EXPECT_TRUE(w.m_labStatus->text().isEmpty());
    // Having the section is not enough: the gain's controls stay off until the box is ticked.
    EXPECT_FALSE(w.m_spinGain->isEnabled());
    w.m_chkGain->setChecked(true);
    EXPECT_TRUE(w.m_spinGain->isEnabled());
    EXPECT_TRUE(w.m_sliderGain->isEnabled());
    w.m_sliderGain->setValue(100);
    EXPECT_EQ(w.m_spinGain->value(), 100);
    // 133 is the highest gain, so 134 is cut to it, and the slider follows the edit.
    w.m_spinGain->setValue(134);
    EXPECT_EQ(w.m_spinGain->value(), 133);
    EXPECT_EQ(w.m_sliderGain->value(), 133);
    w.show();
    Save(w, "devdialogs_imcc.png");
    // Unchecked: the controls are off, Save still sends the value; no box.
    w.m_chkGain->setChecked(false);
    EXPECT_FALSE(w.m_sliderGain->isEnabled());
    // Save puts the gain into the buffer and sets the status to 1, the request that a board thread
    // would take up; then the two timers begin.
    w.m_btnSave->click();
    EXPECT_TRUE(prompt.Entries().empty());
    EXPECT_EQ(s[3], 133);
    EXPECT_EQ(g_com_nSaveImccCfgStatus.load(), 1);
    EXPECT_TRUE(w.m_pPollTimer->isActive());
    EXPECT_EQ(w.m_pPollTimer->interval(), 500);
    EXPECT_EQ(w.m_pTimeoutTimer->interval(), 10000);
}

// SetUp has zeroed the buffer, so there is no marker and the page starts with gain 0 and message
// 848. Saving still works, after a warning.
TEST_F(DevDialogs, ImccWithoutSectionWarnsOncePerSave) {
    SetImcc w;
    EXPECT_EQ(w.SectionPresent(), 0);
    EXPECT_EQ(w.m_spinGain->value(), 0);
    EXPECT_EQ(w.m_labStatus->text(), Err(848));
    w.show();
    Save(w, "devdialogs_imcc_nosection.png");
    w.m_spinGain->setValue(20);
    // The second save warns again: having saved once does not silence the warning for this page.
    for (int save = 1; save <= 2; ++save) {
        w.m_btnSave->click();
        ASSERT_EQ(prompt.Entries().size(), static_cast<size_t>(save));
        EXPECT_EQ(prompt.Entries().back().text, GetLangStr(847));
        EXPECT_EQ(prompt.Entries().back().title, GetLangStr(671));
    }
    // Save writes the marker as well as the gain, so a page built afterwards would find the
    // section.
    const uint8_t* s = g_com_acImccCfgInfo + IMCC_GAIN_OFFSET;
    EXPECT_EQ(s[0], 0xAA);
    EXPECT_EQ(s[1], 0xBB);
    EXPECT_EQ(s[2], 0xCC);
    EXPECT_EQ(s[3], 20);
}

// Status 1 keeps the page waiting, 0 and 2 end the wait as success and failure, and other values
// change nothing. The end of a wait must stop both timers, or the time-out would later replace the
// result.
TEST_F(DevDialogs, ImccPollTable) {
    const struct {
        int status;
        QString shown;
        bool stillPolling;
    } cases[] = {
        {1, Ok(kTextPending), true},
        {0, Ok(kTextApplied), false},
        {2, Err(kTextApplyFailed), false},
        {-1, QString(), true},  // any other value: nothing
    };
    for (const auto& c : cases) {
        SetImcc w;
        // Starts the timers and sets the status to 1. The row's status is put in afterwards, in
        // place of a board's answer.
        w.m_btnSave->click();
        g_com_nSaveImccCfgStatus = c.status;
        // Called directly, so the test does not depend on the 500 ms interval of the poll timer.
        w.slotCheckStatus();
        EXPECT_EQ(w.m_labStatus->text(), c.shown) << c.status;
        EXPECT_EQ(w.m_pPollTimer->isActive(), c.stillPolling) << c.status;
        EXPECT_EQ(w.m_pTimeoutTimer->isActive(), c.stillPolling) << c.status;
    }
}

TEST_F(DevDialogs, ImccNobodyTakesTheRequest) {
    uint8_t* s = g_com_acImccCfgInfo + IMCC_GAIN_OFFSET;
    s[0] = 0xAA, s[1] = 0xBB, s[2] = 0xCC, s[3] = 9;
    SetImcc w;
    // Both times are set before Save, which starts the timers with them.
    w.m_nPollMs = 5;
    w.m_nTimeoutMs = 150;
    w.m_btnSave->click();
    // The pending text has to appear first; it shows that the poll ran before the time-out ended
    // it.
    ASSERT_TRUE(PumpUntil([&] { return w.m_labStatus->text() == Ok(kTextPending); }, 1000));
    ASSERT_TRUE(PumpUntil([&] { return w.m_labStatus->text() == Err(kTextApplyFailed); }, 2000));
    EXPECT_FALSE(w.m_pPollTimer->isActive());
    // A late success changes nothing: the poll has stopped.
    g_com_nSaveImccCfgStatus = 0;
    // Time enough for about ten polls of 5 ms, had the timer still been running.
    Pump(50);
    EXPECT_EQ(w.m_labStatus->text(), Err(kTextApplyFailed));
}

// ---------------------------------------------------------------- capacitive

namespace {
// Sets the values a connected board would have reported, in the order sensitivity, cover,
// real-time threshold, edge sensitivity, stylus and eraser.
void SetBoardCapParam(int lmd, int cover, int thr, int edge, int stylus) {
    __atomic_store_n(&g_nCapLMDValue, lmd, __ATOMIC_RELEASE);
    g_com_nCapBlackBrdCover = cover;
    g_com_nCapRealtimeValueThreshold = thr;
    g_com_nCapEdgeSensitivity = edge;
    g_com_nCapStylusAndEraserOn = stylus;
}
}  // namespace

// In mode 0 the sensitivity comes from the file unless the key is missing or 0, and the other
// controls stay empty. In modes 1 and 2 the board's own values count and the file's 120 is
// ignored.
TEST_F(DevDialogs, CapStartValuesByMode) {
    SetBoardCapParam(90, 1, -20, 40, 1);
    const struct {
        int mode;
        const char* fileValue;  // null: no key
        int sen;
        int realTime, edge;
        bool boxes;
        const char* realTimeText;
    } cases[] = {
        {0, nullptr, 90, 0, 0, false, ""},
        {0, "0", 90, 0, 0, false, ""},
        {0, "120", 120, 0, 0, false, ""},
        {1, "120", 90, -20, 40, true, "-20"},
        {2, "120", 90, -20, 40, true, "-20"},
    };
    for (const auto& c : cases) {
        // Writes or removes the key in the settings file before the page is built, since the page
        // reads it only then. Finish has to succeed, or the page would see the previous row's
        // value.
        CDialogConfigFile f;
        if (c.fileValue) f.Ini().SetValue("CAPPARAM/sensivityvalue", c.fileValue);
        else f.Ini().Remove("CAPPARAM/sensivityvalue");
        ASSERT_TRUE(f.Finish("test"));
        // The mode, too, is read when the page is built.
        g_cPool.ConInfo[0].subType = c.mode;
        SetCapSensitivity w;
        EXPECT_EQ(w.PageMode(), c.mode);
        EXPECT_EQ(w.capSenSlider->value(), c.sen) << c.mode << " " << (c.fileValue ? c.fileValue : "-");
        EXPECT_EQ(w.capSenLineEdit->text(), QString::number(c.sen));
        EXPECT_EQ(w.capRealTimeSlider->value(), c.realTime) << c.mode;
        EXPECT_EQ(w.capEdgeSenSlider->value(), c.edge) << c.mode;
        EXPECT_EQ(w.capBlackBrdCover->isChecked(), c.boxes) << c.mode;
        EXPECT_EQ(w.capStylusAndEraser->isChecked(), c.boxes) << c.mode;
        // In mode 0 the edit is empty although its slider stands at 0, which keeps "not known"
        // apart from a real 0.
        EXPECT_EQ(w.capRealTimeDlyEdit->text(), c.realTimeText) << c.mode;
        if (c.mode < 2 && c.fileValue && QByteArray(c.fileValue) == "120") {
            w.show();
            Save(w, c.mode == 0 ? "devdialogs_cap_mode0.png" : "devdialogs_cap_mode1.png");
        }
    }
}

// Presses each button in the modes that matter and follows the command to its end. The test itself
// plays the board thread by setting the status back to 0.
TEST_F(DevDialogs, CapCommands) {
    SetBoardCapParam(90, 0, 8, 6, 0);
    // Keeps the values set above as those the board had when it connected; Default goes back to
    // them later, whatever the controls show by then.
    CapParam_KeepAtConnect();
    const struct {
        int mode;
        const char* button;
        int cmd;  // 0: none sent
        QString status;
        std::vector<const char*> disabled;
        bool closes;
    } cases[] = {
        {0, "okButton", 1, Ok(728), {"defaultButton", "saveButton"}, false},
        {1, "okButton", 0, QString(), {}, true},
        {2, "okButton", 0, QString(), {}, true},
        {0, "saveButton", 2, Ok(728), {"defaultButton", "okButton"}, false},
        {1, "defaultButton", 3, Ok(729), {"okButton", "saveButton"}, false},
        {0, "defaultButton", 3, Ok(729), {"okButton", "saveButton"}, false},
    };
    for (const auto& c : cases) {
        g_com_nCapSetLMDStatus = 0;
        g_cPool.ConInfo[0].subType = c.mode;
        SetCapSensitivity w;
        g_gui_bPageOpen = 1;
        w.show();
        // All the values differ from those kept at connect, so it shows whether a button sent the
        // controls or the kept values.
        w.capSenSlider->setValue(150);
        w.capRealTimeSlider->setValue(-5);
        w.capEdgeSenSlider->setValue(30);
        w.capBlackBrdCover->setChecked(true);
        w.findChild<QPushButton*>(c.button)->click();
        const std::string name = std::string(c.button) + " mode " + std::to_string(c.mode);
        EXPECT_EQ(g_com_nCapSetLMDStatus.load(), c.cmd) << name;
        EXPECT_EQ(w.statusLabel->text(), c.status) << name;
        EXPECT_EQ(w.isVisible(), !c.closes) << name;
        // Ok in modes 1 and 2 only closes the page. No command was queued, so there is no timer
        // and no result to follow.
        if (c.closes) {
            EXPECT_EQ(g_gui_bPageOpen, 0);
            continue;
        }
        // Only the two other buttons go off; the one that was pressed stays on while its command
        // waits.
        for (const char* b : c.disabled) EXPECT_FALSE(w.findChild<QPushButton*>(b)->isEnabled()) << name << " " << b;
        EXPECT_TRUE(w.findChild<QPushButton*>(c.button)->isEnabled()) << name;
        EXPECT_TRUE(w.m_apQueryTimer[c.cmd - 1]->isActive()) << name;
        // Storing in the board, command 2, is polled once a second, the other commands twice.
        EXPECT_EQ(w.m_apQueryTimer[c.cmd - 1]->interval(), c.cmd == 2 ? 1000 : 500) << name;
        if (c.cmd == 3 && c.mode == 1) {
            // The values the board had when it connected.
            EXPECT_EQ(w.capSenSlider->value(), 90);
            EXPECT_EQ(w.capRealTimeDlyEdit->text(), "8");
            EXPECT_EQ(w.capEdgeSenEdit->text(), "6");
            EXPECT_FALSE(w.capBlackBrdCover->isChecked());
            // The request has to carry the kept values as well, not only the controls: 90 and 8,
            // and not the 150 and -5 set before the click.
            EXPECT_EQ(g_com_nCapSetLMDValue.load(), 90);
            EXPECT_EQ(g_com_nCapSetRealtimeThreshold.load(), 8);
        } else if (c.cmd == 3) {
            // 90 is the value kept at connect; the 150 that the first row saved to the file does
            // not count here. The edge slider stays at 30 because mode 0 has no such value to
            // restore.
            EXPECT_EQ(w.capSenSlider->value(), 90);  // mode 0: only the sensitivity
            EXPECT_EQ(w.capEdgeSenSlider->value(), 30);
        } else {
            EXPECT_EQ(g_com_nCapSetLMDValue.load(), 150);
            EXPECT_EQ(g_com_nCapSetBlackBrdCover.load(), 1);
            EXPECT_EQ(g_com_nCapSetRealtimeThreshold.load(), -5);
            EXPECT_EQ(g_com_nCapSetEdgeSensitivity.load(), 30);
        }
        if (c.cmd == 1) {
            // Ok in mode 0 also saves the sensitivity, so the next page in this mode can start
            // from it.
            EXPECT_EQ(GetConfigValue("CAPPARAM/sensivityvalue", settings), 150);
        }
        // The board thread takes the command up.
        g_com_nCapSetLMDStatus = 0;
        if (c.cmd == 1) w.SloTQueryTimerOut1();
        if (c.cmd == 2) w.SloTQueryTimerOut2();
        if (c.cmd == 3) w.SloTQueryTimerOut3();
        // The slot sees status 0 and takes it as done: it shows success, stops its own timer and
        // turns the other buttons on again.
        EXPECT_EQ(w.statusLabel->text(), Ok(kTextSucceeded)) << name;
        EXPECT_FALSE(w.m_apQueryTimer[c.cmd - 1]->isActive());
        for (const char* b : c.disabled) EXPECT_TRUE(w.findChild<QPushButton*>(b)->isEnabled()) << name << " " << b;
        // Its time-out comes later and finds nothing to end.
        if (c.cmd == 1) w.SlotCloseQueryTimer1();
        // A time-out that fires after the success must not turn the text into a failure.
        EXPECT_EQ(w.statusLabel->text(), Ok(kTextSucceeded)) << name;
    }
}

// No thread takes the command, so the poll finds it pending until the time-out reports failure and
// frees the buttons.
TEST_F(DevDialogs, CapNoBoardTimesOutAndALateTakeChangesNothing) {
    g_cPool.ConInfo[0].subType = 0;
    SetCapSensitivity w;
    // Index 1 is command 2, the one that saveButton sends.
    w.m_anPollMs[1] = 5;
    w.m_anTimeoutMs[1] = 100;
    w.saveButton->click();
    EXPECT_EQ(w.statusLabel->text(), Ok(728));
    ASSERT_TRUE(PumpUntil([&] { return w.statusLabel->text() == Err(kTextFailed); }, 2000));
    EXPECT_TRUE(w.defaultButton->isEnabled());
    EXPECT_TRUE(w.okButton->isEnabled());
    g_com_nCapSetLMDStatus = 0;
    // Long enough for several polls of 5 ms. The status is 0 by now, so a poll still running would
    // show success in place of the failure.
    Pump(40);
    EXPECT_EQ(w.statusLabel->text(), Err(kTextFailed));
}

// A number outside the slider's range goes to the nearer end: 300 becomes 255 and -200 becomes
// -127. Text that is no number counts as 0.
TEST_F(DevDialogs, CapEditsSetTheirSliders) {
    g_cPool.ConInfo[0].subType = 1;
    SetCapSensitivity w;
    const struct {
        QLineEdit* edit;
        QSlider* slider;
        const char* text;
        int value;
    } cases[] = {
        {w.capEdgeSenEdit, w.capEdgeSenSlider, "300", 255},
        {w.capEdgeSenEdit, w.capEdgeSenSlider, "abc", 0},
        {w.capRealTimeDlyEdit, w.capRealTimeSlider, "-200", -127},
        {w.capRealTimeDlyEdit, w.capRealTimeSlider, "12", 12},
        {w.capSenLineEdit, w.capSenSlider, "77", 77},
    };
    for (const auto& c : cases) {
        c.edit->setText(c.text);
        // setText does not report the end of editing, so the signal is sent by hand.
        emit c.edit->editingFinished();
        EXPECT_EQ(c.slider->value(), c.value) << c.text;
    }
    // The sensitivity edit takes no number above 255: Return leaves the slider.
    w.capSenLineEdit->setText("300");
    // The edit's validator refuses 300, and QLineEdit does not signal Return for text that is not
    // acceptable, so the slider keeps the 77 from the last row of the table.
    EXPECT_FALSE(w.capSenLineEdit->hasAcceptableInput());
    SendKey(w.capSenLineEdit, Qt::Key_Return);
    EXPECT_EQ(w.capSenSlider->value(), 77);
    w.capSenLineEdit->setText("200");
    // The same key with an acceptable number does move the slider, so the 77 above was kept
    // because of the number and not because Return was ignored.
    SendKey(w.capSenLineEdit, Qt::Key_Return);
    EXPECT_EQ(w.capSenSlider->value(), 200);
}
