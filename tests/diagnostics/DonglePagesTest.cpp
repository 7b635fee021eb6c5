// The RF dongle's two test windows offscreen: the packet-loss page (packet
// counts, rate texts, timers, quit and close during a test) and the signal
// graph (bar colours and heights, the current channel's triangle, Esc and
// close bring the binding dialog back). Every state goes to tests/artifacts/.
#include "store/ConfigAccess.h"
#include "boardservices/ScanControl.h"
#include "app/Startup.h"
#include "store/Folders.h"
#include "gui/GuiHelpers.h"
#include "app/GuiInit.h"
#include "app/RiduDodizOvor.h"
#include "store/ServerConfig.h"
#include "store/Version.h"
#include "devices/DonglePktTest.h"
#include "devices/VXOWireless.h"
#include "diagnostics/DongleSignalTest.h"
#include "diagnostics/PktLossTestDlg.h"
#include "pipeline/PipelineSetup.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>

namespace {
// Lets the event loop run in slices of up to 10 ms until cond holds or ms has passed. Qt timers
// and queued signals are delivered on this thread, so a plain sleep would keep the dialogs from
// moving on.
bool PumpUntil(const std::function<bool()>& cond, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more after the loop: a condition that came true in the last slice counts, and a
    // timeout returns false.
    return cond();
}

// A failed write is a test failure but does not stop the test, so the remaining checks still run.
void Save(const QImage& img, const char* name) {
    QDir().mkpath(TOUCHHUB_BIN_DIR "/tests/artifacts");
    EXPECT_TRUE(img.save(QString(TOUCHHUB_BIN_DIR "/tests/artifacts/") + name));
}

class DonglePages : public ::testing::Test {
protected:
    // An ASSERT that fails here skips the test body, while TearDown still runs. The globals are
    // set after the settings are loaded, so these values are the last ones written.
    void SetUp() override {
        env.UseInProcess();
        CreateServerConfigIfMissing();
        ASSERT_EQ(SetConfigDirPath(), 0);
        GuiInit();
        ASSERT_EQ(Startup_LoadSettings(), 0);
        // The quit case sets this to 1 just before it expects scanning to restart; TearDown puts 1
        // back.
        g_stCfgCommon.needconnect = 0;
        g_gui_bPageOpen = 0;
        g_gui_nIsScanning = 0;
        // The packet counts are globals shared by all tests in the process, so a value from an
        // earlier test would otherwise show up here.
        g_nDonglePkgReal = 0;
        g_nDonglePkgExpect = 0;
    }
    // Stops the packet test and waits for it to end before the shared state is reset. Scanning is
    // stopped too, because the quit case leaves it on.
    void TearDown() override {
        DongleDataPkgTest_Stop();
        PumpUntil([] { return DongleDataPkgTest_Running() == 0; });
        Pub_StopScan();
        g_gui_nIsScanning = 0;
        g_gui_bPageOpen = 0;
        g_stCfgCommon.needconnect = 1;
        SetSignal({});
    }
    // Byte 0 is the current channel and byte 1 + i the level of channel index i. Bytes not given
    // become 0, so an empty list clears the table, and extra ones are dropped.
    static void SetSignal(std::vector<int> bytes) {
        // Held over both clearing and filling, so a reader that takes the same mutex cannot see a
        // half-filled table.
        std::lock_guard<std::mutex> g(g_mtxDongleSignal);
        memset(g_acDongleSignalValue, 0, WL_SIGNAL_SIZE);
        for (size_t i = 0; i < bytes.size() && i < WL_SIGNAL_SIZE; ++i)
            g_acDongleSignalValue[i] = static_cast<unsigned char>(bytes[i]);
    }
    CTestEnv env;
};
}  // namespace

// Runs each text through a new dialog. 255 is accepted and 256 refused, "010" counts as decimal
// 10, and "0" passes the click but fails in StartTest.
TEST_F(DonglePages, PacketCountChecks) {
    struct {
        const char* text;
        bool starts;
        int count;
        QString shown;  // result label right after the click
    } cases[] = {
        {"", false, 0, "Error!Packet Num is Empty!!"},
        {"256", false, 256, QString()},  // text 544 in red, filled below
        {"010", true, 10, QString()},
        {"0", true, 0, QString()},
        {"255", true, 255, QString()},
    };
    for (auto& c : cases) {
        PktLossTestDlg w;
        // Enabled by hand, because click() on a disabled button does nothing.
        w.EnableStartButton(true);
        w.lePktNum->setText(c.text);
        w.m_btnStart->click();
        // The rows that start expect a null QString, which compares equal to an empty label text.
        const QString want = QString(c.text) == "256" ? FormatErrorText(GetLangStr(544)) : c.shown;
        EXPECT_EQ(w.m_labResult->text(), want) << c.text;
        EXPECT_EQ(w.Running(), c.starts ? 1 : 0) << c.text;
        EXPECT_EQ(w.m_btnStart->isEnabled(), !c.starts) << c.text;
        EXPECT_EQ(w.testTimer->isActive(), c.starts) << c.text;
        if (c.starts) {
            EXPECT_EQ(w.m_nTotalPktNum, c.count);
            // 8 ms per packet plus 5 seconds: 10 packets give 5080 ms, 0 packets give 5000 ms.
            EXPECT_EQ(w.testTimer->interval(), c.count * 8 + 5000) << c.text;
            EXPECT_EQ(w.refreshTimer->interval(), 1000);
            // Called directly, so the case does not have to pump events until the delayed start
            // happens.
            w.StartTest();
            if (c.count == 0) {
                EXPECT_EQ(w.m_labResult->text(), "Test start error!!");
                EXPECT_EQ(w.Running(), 0);
                EXPECT_TRUE(w.testTimer->isActive()) << "the test time still ends the attempt";
            }
            w.EndTest();
            EXPECT_TRUE(w.m_btnStart->isEnabled());
            EXPECT_FALSE(w.refreshTimer->isActive());
            EXPECT_EQ(w.Running(), 0);
        }
        // The device side has its own running state, so it must be down before the next case
        // starts a test.
        DongleDataPkgTest_Stop();
        PumpUntil([] { return DongleDataPkgTest_Running() == 0; });
    }
    EXPECT_EQ(PktLossTestDlg::TestTimeMs(1), 5008);
    EXPECT_EQ(PktLossTestDlg::TestTimeMs(255), 7040);
}

// More packets than needed show a plain "100%" without decimals, and a need of 0 gives an error
// text instead of a division.
TEST_F(DonglePages, RateTexts) {
    // 250 / 255 is 98.0392157 %, which would round to 98.039216. The expected 98.039215 therefore
    // pins the arithmetic as well as the format.
    struct {
        int real, need;
        const char* shown;
    } cases[] = {
        {3, 3, "3/3 = 100.000000%"},
        {4, 3, "4/3 = 100%"},
        {250, 255, "250/255 = 98.039215%"},
        {4, 10, "4/10 = 40.000000%"},
        {0, 0, "Error!The packet num need is 0"},
    };
    PktLossTestDlg w;
    for (const auto& c : cases) {
        g_nDonglePkgReal = c.real;
        g_nDonglePkgExpect = c.need;
        w.UpdatePktLossRate();
        EXPECT_EQ(w.m_labResult->text(), c.shown);
    }
}

TEST_F(DonglePages, PacketLossStatesAndClosing) {
    // Starts at 0, so the 2 found after closing can only come from SetSavedTotalConnect.
    g_nTotalConnectNum = 0;
    {
        PktLossTestDlg w;
        w.show();
        Save(w.grab().toImage(), "pktloss_disconnecting.png");
        w.SetSavedTotalConnect(2);
        w.EnableStartButton(true);
        Save(w.grab().toImage(), "pktloss_ready.png");
        w.lePktNum->setText("10");
        w.m_btnStart->click();
        // The click only arms startTestTimer; once it is inactive, the start has been attempted.
        ASSERT_TRUE(PumpUntil([&] { return !w.startTestTimer->isActive(); }));
        Save(w.grab().toImage(), "pktloss_running.png");
        // Counts written by hand, so the rate does not depend on packets received.
        g_nDonglePkgReal = 4;
        g_nDonglePkgExpect = 10;
        w.UpdatePktLossRate();
        Save(w.grab().toImage(), "pktloss_rate.png");
        // the title bar's close during a test: the count comes back at once, the test ends first
        g_gui_bPageOpen = 1;
        w.close();
        EXPECT_EQ(g_gui_bPageOpen, 0);
        EXPECT_EQ(g_nTotalConnectNum, 2);
        EXPECT_EQ(w.Running(), 0);
        EXPECT_FALSE(w.testTimer->isActive());
        // The dialog reports the end at once, but the device test may take longer, hence the wait.
        EXPECT_TRUE(PumpUntil([] { return DongleDataPkgTest_Running() == 0; }));
    }
    {
        PktLossTestDlg w;
        w.show();
        w.EnableStartButton(true);
        w.lePktNum->setText("256");
        w.m_btnStart->click();
        Save(w.grab().toImage(), "pktloss_error.png");
        // quit: stops a running test and closes
        w.lePktNum->setText("5");
        w.m_btnStart->click();
        // Set just before quitting, since SetUp had put it to 0.
        g_stCfgCommon.needconnect = 1;
        w.m_btnQuit->click();
        EXPECT_FALSE(w.isVisible());
        EXPECT_FALSE(w.refreshTimer->isActive());
        EXPECT_EQ(g_gui_nIsScanning, 1) << "scanning restarted";
    }
}

// Level 150 is red, or green on the current channel; 151 is already yellow. The current channel
// counts from 1, the bars from 0, so channel 2 is bar 1.
TEST_F(DonglePages, SignalBars) {
    // widget x of bar j's middle, and a row near the bottom of the image
    auto barX = [](int j) { return 20 + 30 * j + 10; };
    const int low = 297;
    struct {
        const char* name;
        int current;
        std::vector<std::pair<int, int>> levels;  // channel index, level
        std::vector<std::pair<int, QRgb>> colours;  // channel index, colour at the bottom
    } cases[] = {
        {"no current channel", 0, {{0, 0}, {1, 150}, {2, 151}, {3, 255}},
         {{0, qRgb(128, 128, 128)}, {1, qRgb(255, 0, 0)}, {2, qRgb(255, 255, 0)}, {3, qRgb(255, 255, 0)}}},
        {"channel 2 current", 2, {{0, 0}, {1, 150}, {2, 151}, {3, 255}},
         {{0, qRgb(128, 128, 128)}, {1, qRgb(0, 255, 0)}, {2, qRgb(255, 255, 0)}, {3, qRgb(255, 255, 0)}}},
        {"channel 16 current", 16, {{15, 100}}, {{15, qRgb(0, 255, 0)}}},
    };
    int k = 0;
    for (const auto& c : cases) {
        std::vector<int> bytes(WL_SIGNAL_SIZE, 0);
        bytes[0] = c.current;
        for (const auto& l : c.levels) bytes[static_cast<size_t>(1 + l.first)] = l.second;
        SetSignal(bytes);
        WirelessImgWidget g;
        const QImage img = g.grab().toImage();
        EXPECT_EQ(g_gui_nDongleCurIndex.load(), c.current) << c.name;
        // The mask drops the alpha byte, leaving only the colour to compare.
        for (const auto& col : c.colours)
            EXPECT_EQ(img.pixel(barX(col.first), low) & 0xFFFFFF, col.second & 0xFFFFFF) << c.name << " bar " << col.first;
        // 255 fills the bar to the top; 151 ends 300 - 177 = 123 from the top
        if (c.levels.size() > 3) {
            EXPECT_NE(img.pixel(barX(3), 1) & 0xFFFFFF, 0x808080u) << c.name;
            EXPECT_EQ(img.pixel(barX(2), 110) & 0xFFFFFF, 0x808080u) << c.name;
            EXPECT_NE(img.pixel(barX(2), 130) & 0xFFFFFF, 0x808080u) << c.name;
        }
        // the triangle under the current channel
        const QRgb tri = img.pixel(30 * (c.current > 0 ? c.current - 1 : 0) + 30, 318);
        EXPECT_EQ((tri & 0xFFFFFF) == 0x00FF00u, c.current != 0) << c.name;
        Save(img, (std::string("signal_") + std::to_string(k++) + ".png").c_str());
    }
}

TEST_F(DonglePages, SignalWindowEscAndRefresh) {
    // Hidden at first, so its being visible at the end can only come from Esc.
    QWidget binding;
    binding.hide();
    DongleSignalTest w;
    w.SetBindingDialog(&binding);
    w.show();
    EXPECT_EQ(w.size(), QSize(550, 500));
    // no dongle: the detection cannot start
    w.m_btnRefresh->click();
    EXPECT_FALSE(w.m_btnRefresh->isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return w.m_btnRefresh->isEnabled(); }));
    EXPECT_EQ(w.m_labStatus->text(), FormatErrorText(GetLangStr(546)));
    // Channel 5 is current; its level is byte 5, which is 200.
    SetSignal({5, 40, 90, 150, 151, 200, 255, 0, 30, 60, 120, 180, 220, 240, 10, 170, 201});
    Save(w.grab().toImage(), "signal_window.png");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers before it returns, so the event can live on the stack and the check needs
    // no pumping.
    QApplication::sendEvent(&w, &enter);
    EXPECT_TRUE(w.isVisible()) << "Return presses nothing";
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&w, &esc);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(binding.isVisible()) << "the binding dialog is back";
}
