// The settings window's sleep-time write against a simulated multi-touch IR
// frame found by the real scan thread: the window shows the times the frame
// holds, Write queues new ones, the frame's read thread writes block 0x25 and
// the window's poll reports the result; a frame that never confirms the write
// is reported failed (text 546) when the cut-off comes.
#include "tests/devices/BoardFixture.h"

#include "store/Folders.h"
#include "gui/GuiHelpers.h"
#include "gui/PageFrame.h"
#include "devices/flash/FlashWriteBacks.h"
#include "devices/NewTouchHid.h"
#include "platform/Prompt.h"
#include "settings/SetConfigDetail.h"
#include "support/HexBytes.h"
#include "ui_SetConfig.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {
class CSleepTimes : public CBoardTest {
protected:
    void SetUp() override {
        CBoardTest::SetUp();
        memcpy(m_szOldConfigPath, g_szConfigPath, sizeof(m_szOldConfigPath));
        snprintf(g_szConfigPath, sizeof(g_szConfigPath), "%s", QFile::encodeName(m_cfgDir.path()).constData());
        QFile f(m_cfgDir.path() + "/serverconfig.dat");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[COMMON]\nenabletouch=1\n");
        f.close();
        ASSERT_TRUE(QFile::copy(TOUCHHUB_SOURCE_DIR "/data/Config/lang.dat", m_cfgDir.path() + "/lang.dat"));
        Plat_SetPrompt(&m_prompt);
        g_nSleepIntervalReq = 0;
        for (auto& v : g_anSleepIntervalValue) v = 0;
    }
    void TearDown() override {
        SetConfig_SetSleepWriteTimes(1000, 120000);
        Plat_SetPrompt(nullptr);
        memcpy(g_szConfigPath, m_szOldConfigPath, sizeof(m_szOldConfigPath));
        g_gui_bPageOpen = 0;
        CBoardTest::TearDown();
        g_nSleepIntervalReq = 0;
    }
    // Connects one "irmult" frame through the scan thread.
    boardsim::CSimHidBoard& Connect() {
        g_nDeviceScanPeriodMs = 100;
        auto& b = Plug("irmult", "sleep");
        EXPECT_EQ(DeviceScan_Start(), 1);
        EXPECT_TRUE(WaitFor([] { return g_cPool.m_nTotalNum == 1; }, 15000));
        // its read thread runs and has put the frame in the driver mode
        EXPECT_TRUE(WaitFor([&b] {
            return __atomic_load_n(&g_cPool.ConInfo[0].nStatus, __ATOMIC_ACQUIRE) == THREAD_RUNNING &&
                   b.Engine().WorkMode() == HID_WMODE_DRIVER;
        }, 5000));
        return b;
    }
    // Runs the window's timers (real time) until the poll has ended; the
    // board's thread meanwhile runs on the clock, kept level with the real
    // time that has passed (never ahead of the window's timers).
    bool PollEnds(SetConfigDetail& w, int ms) {
        QElapsedTimer t;
        t.start();
        const int64_t start = NowMs();
        while (w.PollTimer()->isActive() && t.elapsed() < ms) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            const int64_t behind = start + t.elapsed() - NowMs();
            if (behind > 0) RunFor(static_cast<int>(behind));
        }
        return !w.PollTimer()->isActive();
    }
    static void Type(Ui::SetConfig* ui, const char* a, const char* b, const char* c) {
        ui->noOpDoTimeEdit->setText(a);
        ui->doScanEdit->setText(b);
        ui->stDeSanTimeEdit->setText(c);
    }
    static std::vector<uint8_t> SleepBlock(boardsim::CSimHidBoard& b) {
        const std::vector<uint8_t> blk = b.Engine().Block(0x25);
        return std::vector<uint8_t>(blk.begin(), blk.begin() + std::min<size_t>(6, blk.size()));
    }
    CRecordingPrompt m_prompt;
    QTemporaryDir m_cfgDir;
    char m_szOldConfigPath[sizeof(g_szConfigPath)];
};
}  // namespace

TEST_F(CSleepTimes, WrittenThroughTheFramesReadThreadAndReportedByThePoll) {
    auto& b = Connect();
    ASSERT_EQ(g_cPool.ConInfo[0].boardType, 8);
    SetConfigDetail w;
    w.show();
    g_gui_bPageOpen = 1;
    Ui::SetConfig* ui = w.Form();
    EXPECT_TRUE(ui->advanceParamGroupBox->isVisible());
    // the times the frame holds (its flash: 300, 600, 1800)
    EXPECT_EQ(ui->noOpDoTimeEdit->text(), "300");
    EXPECT_EQ(ui->doScanEdit->text(), "600");
    EXPECT_EQ(ui->stDeSanTimeEdit->text(), "1800");

    ASSERT_NE(GetLangStr(591), GetLangStr(546));
    SetConfig_SetSleepWriteTimes(20, 20000);
    Type(ui, "10", "20", "30");
    const size_t before = b.Engine().HostReports().size();
    ui->burnnerButton->click();
    EXPECT_FALSE(ui->burnnerButton->isEnabled());
    EXPECT_EQ(ui->statusLabel->text(), FormatOkText(GetLangStr(736)));
    ASSERT_TRUE(PollEnds(w, 20000));
    EXPECT_EQ(ui->statusLabel->text(), FormatOkText(GetLangStr(469) + GetLangStr(591)));
    EXPECT_TRUE(ui->burnnerButton->isEnabled());
    EXPECT_EQ(GetSleepIntervalChanged(), 0);
    EXPECT_EQ(SleepBlock(b), HexBytes("0A 00 14 00 1E 00"));
    // one write frame: config mode, start, block 0x25, end, back to the driver mode
    std::vector<std::string> seen;
    const auto host = b.Engine().HostReports();
    for (size_t i = before; i < host.size(); ++i) {
        const auto& r = host[i];
        if (r.size() >= 3 && r[0] == 0x02 && r[1] == 0x04) seen.push_back("mode " + std::to_string(r[2]));
        if (r.size() >= 3 && r[0] == 0x02 && r[1] == 0xF0) {
            char s[16];
            snprintf(s, sizeof(s), "block %02X", r[2]);
            seen.push_back(s);
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"mode 1", "block 51", "block 25", "block 50", "mode 3"}));
    EXPECT_EQ(b.Engine().WorkMode(), 3);
    w.close();
}

TEST_F(CSleepTimes, AFrameThatNeverConfirmsIsReportedFailedAtTheCutOff) {
    auto& b = Connect();
    boardsim::FAULTRULE f;
    ASSERT_EQ(boardsim::ParseFaultRule("02:f0/25:noanswer:0:1", f), 0);  // the block write is never answered
    b.Engine().AddFault(f);
    SetConfigDetail w;
    w.show();
    g_gui_bPageOpen = 1;
    Ui::SetConfig* ui = w.Form();
    SetConfig_SetSleepWriteTimes(20, 400);
    Type(ui, "10", "20", "30");
    QElapsedTimer t;
    t.start();
    ui->burnnerButton->click();
    ASSERT_TRUE(PollEnds(w, 5000));
    EXPECT_GE(t.elapsed(), 350);  // a coarse timer may fire 5 % early
    EXPECT_EQ(ui->statusLabel->text(), FormatErrorText(GetLangStr(469) + GetLangStr(546)));
    EXPECT_TRUE(ui->burnnerButton->isEnabled());
    EXPECT_EQ(GetSleepIntervalChanged(), 1);  // the thread still waits for the frame
    // the thread gives up later; the window stays as the cut-off left it and
    // the frame keeps its old times
    EXPECT_TRUE(WaitFor([] { return GetSleepIntervalChanged() == -1; }, 15000));
    QApplication::processEvents();
    EXPECT_EQ(ui->statusLabel->text(), FormatErrorText(GetLangStr(469) + GetLangStr(546)));
    EXPECT_EQ(SleepBlock(b), HexBytes("2C 01 58 02 08 07"));
    EXPECT_EQ(b.Engine().WorkMode(), 3);
    w.close();
}
