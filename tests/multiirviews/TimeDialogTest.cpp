// The tube open/close time dialog offscreen: idle, sent (the request served
// by the device layer on a simulated multi-IR frame, whose command report is
// checked byte by byte), failed, timed out, the side gains per board type,
// and what the run keeps between two dialogs.
#include "devices/IRMultHid.h"
#include "devices/VXOHid.h"
#include "diagnostics/SetLightOpenCloseTime.h"
#include "platform/HidSim.h"
#include "tests/multiirviews/ViewsFixture.h"
#include "tools/boardsim/BoardSim.h"
#include "tools/boardsim/BoardSimHid.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <memory>

namespace {
class TimeDialog : public CViewsTest {
protected:
    void SetUp() override {
        CViewsTest::SetUp();
        for (int& v : g_gui_nLightOpenCloseTime) v = 0;
        g_gui_bLightTimeOpen = 0;
        Plat_SetHid(&sim);
        HID_ResetDevTables();
    }
    void TearDown() override {
        if (dev.IsOpen()) dev.CloseHID();
        if (board) board->Unplug();
        Plat_SetHid(nullptr);
        HID_ResetDevTables();
        g_gui_bLightTimeOpen = 0;
        CViewsTest::TearDown();
    }
    // A multi-IR frame whose command interface the test holds open, as a device thread does.
    void PlugFrame() {
        board = std::make_unique<boardsim::CSimHidBoard>(*boardsim::FindFamily("irmult"), "irm");
        ASSERT_EQ(board->Plug(sim), 0);
        ASSERT_GT(dev.OpenHID(board->Path().c_str(), HIDKIND_BOARD), 0);
    }
    std::vector<std::vector<uint8_t>> IncrReports() {
        std::vector<std::vector<uint8_t>> v;
        for (const auto& r : board->Engine().HostReports())
            if (r.size() >= 2 && r[0] == 0x05 && r[1] == 0x07) v.push_back(r);
        return v;
    }
    static void SetSliders(setLightOpenCloseTime& d, int a, int b, int c, int e) {
        d.sliderOpenBig->setValue(a);
        d.sliderOpenSmall->setValue(b);
        d.sliderCloseBig->setValue(c);
        d.sliderCloseSmall->setValue(e);
    }
    static QString Edits(setLightOpenCloseTime& d) {
        return d.lineEditOpenBig->text() + "," + d.lineEditOpenSmall->text() + "," + d.lineEditCloseBig->text() + "," +
               d.lineEditCloseSmall->text();
    }
    static std::vector<int> Times() { return std::vector<int>(g_gui_nLightOpenCloseTime, g_gui_nLightOpenCloseTime + 4); }
    CHidSimBackend sim;
    std::unique_ptr<boardsim::CSimHidBoard> board;
    HIDDevice dev;
};
}  // namespace

TEST_F(TimeDialog, IdleShowsTheRunsTimesAndSlidersOnlyMoveTheirEdits) {
    g_gui_nLightOpenCloseTime[0] = 3;
    g_gui_nLightOpenCloseTime[1] = 250;
    g_gui_nLightOpenCloseTime[2] = 7;
    g_gui_nLightOpenCloseTime[3] = 900;
    QPointer<setLightOpenCloseTime> d = new setLightOpenCloseTime(nullptr);
    g_gui_bLightTimeOpen = 1;
    d->show();
    EXPECT_EQ(d->size(), QSize(400, 300));
    EXPECT_EQ(d->pos(), QPoint((1024 - 400) / 2, (768 - 300) / 2));
    EXPECT_EQ(d->windowTitle(), GetLangStr(749));
    EXPECT_EQ(d->setBtn->text(), GetLangStr(503));
    EXPECT_EQ(d->quitBtn->text(), GetLangStr(10));
    EXPECT_EQ(d->labelOpenBig->text(), GetLangStr(752));
    EXPECT_EQ(d->labelCloseSmall->text(), GetLangStr(753));
    EXPECT_EQ(Edits(*d), "3,250,7,900");
    EXPECT_EQ(d->sliderOpenBig->maximum(), 15);
    EXPECT_EQ(d->sliderOpenBig->pageStep(), 5);
    EXPECT_EQ(d->sliderOpenSmall->maximum(), 1000);
    EXPECT_TRUE(d->lineEditOpenBig->isReadOnly());
    EXPECT_TRUE(d->labelStatus->text().isEmpty());
    EXPECT_TRUE(d->setBtn->isEnabled());
    SaveArtifact(d->grab().toImage(), "multiir-timedialog-idle.png");

    // moving a slider writes its edit only; closing without set keeps the run's times
    d->sliderCloseSmall->setValue(12);
    EXPECT_EQ(d->lineEditCloseSmall->text(), "12");
    EXPECT_EQ(Times(), std::vector<int>({3, 250, 7, 900}));
    d->quitBtn->click();
    EXPECT_EQ(g_gui_bLightTimeOpen, 0);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(d.isNull());   // the dialog deletes itself
    setLightOpenCloseTime next(nullptr);
    EXPECT_EQ(Edits(next), "3,250,7,900");
}

// Set, the device layer sends the block to the frame, the poll shows 498 in green.
TEST_F(TimeDialog, SentThroughTheDeviceLayer) {
    PlugFrame();
    QPointer<setLightOpenCloseTime> d = new setLightOpenCloseTime(nullptr);
    d->SetBoardType(8);
    d->show();
    SetSliders(*d, 2, 0x123, 15, 1000);
    d->setBtn->click();
    EXPECT_EQ(Times(), std::vector<int>({2, 0x123, 15, 1000}));
    EXPECT_FALSE(d->setBtn->isEnabled());
    EXPECT_TRUE(d->StatusTimer()->isActive());
    EXPECT_EQ(d->StatusTimer()->interval(), 1000);
    EXPECT_EQ(IRMULTHID_GetSetIncrInfoStatus(), 1);
    d->CheckSetStatus();   // still pending: keeps polling
    EXPECT_TRUE(d->StatusTimer()->isActive());
    EXPECT_TRUE(d->labelStatus->text().isEmpty());

    // what a multi-IR device thread does between two reports (touch protocol 2: the gains go as they are)
    IRMULTHID_ServeIncrRequest(&dev, 2);
    const auto reports = IncrReports();
    ASSERT_EQ(reports.size(), 1u);
    // 05 07, side gains 0 0 0 0 (not a bulk-data frame), the four times low byte first
    std::vector<uint8_t> want = {0x05, 0x07, 0, 0, 0, 0, 0x02, 0x00, 0x23, 0x01, 0x0F, 0x00, 0xE8, 0x03};
    want.resize(reports[0].size(), 0);
    EXPECT_EQ(reports[0], want);
    d->CheckSetStatus();
    EXPECT_FALSE(d->StatusTimer()->isActive());
    EXPECT_EQ(d->labelStatus->text(), FormatOkText(GetLangStr(498)));
    EXPECT_TRUE(d->setBtn->isEnabled());
    // a time-out after the answer changes nothing
    d->DealWithTimeOut();
    EXPECT_EQ(d->labelStatus->text(), FormatOkText(GetLangStr(498)));
    SaveArtifact(d->grab().toImage(), "multiir-timedialog-sent.png");
    d->close();
    // the next dialog opens with the values just sent
    setLightOpenCloseTime next(nullptr);
    EXPECT_EQ(Edits(next), "2,291,15,1000");
}

TEST_F(TimeDialog, FailedWhenTheWriteFails) {
    PlugFrame();
    setLightOpenCloseTime d(nullptr);
    d.show();
    d.setBtn->click();
    board->Unplug();
    IRMULTHID_ServeIncrRequest(&dev, 0);
    EXPECT_EQ(IRMULTHID_GetSetIncrInfoStatus(), -1);
    d.CheckSetStatus();
    EXPECT_FALSE(d.StatusTimer()->isActive());
    EXPECT_EQ(d.labelStatus->text(), FormatErrorText(GetLangStr(506)));
    EXPECT_TRUE(d.setBtn->isEnabled());
    SaveArtifact(d.grab().toImage(), "multiir-timedialog-failed.png");
}

// Nobody serves the request (no multi-IR test runs): the 60 s time-out ends the poll.
TEST_F(TimeDialog, TimedOutWithoutADeviceThread) {
    setLightOpenCloseTime d(nullptr);
    d.show();
    d.DealWithTimeOut();   // no poll running: nothing happens
    EXPECT_TRUE(d.labelStatus->text().isEmpty());
    d.setBtn->click();
    for (int i = 0; i < 3; ++i) d.CheckSetStatus();
    EXPECT_TRUE(d.StatusTimer()->isActive());
    d.DealWithTimeOut();
    EXPECT_FALSE(d.StatusTimer()->isActive());
    EXPECT_EQ(d.labelStatus->text(), FormatErrorText(GetLangStr(754)));
    EXPECT_TRUE(d.setBtn->isEnabled());
    EXPECT_EQ(IRMULTHID_GetSetIncrInfoStatus(), 1);   // the request stays with the device layer
    SaveArtifact(d.grab().toImage(), "multiir-timedialog-timedout.png");
}

TEST_F(TimeDialog, SideGainsComeFromTheEngineForBulkDataFramesOnly) {
    g_cBaseInfo[0].m_stHeader.gain[0] = 1;
    g_cBaseInfo[0].m_stHeader.gain[1] = 2;
    g_cBaseInfo[0].m_stHeader.gain[2] = 3;
    g_cBaseInfo[0].m_stHeader.gain[3] = 4;
    struct CASE {
        int boardType;
        std::vector<int> gains;
    };
    const CASE cases[] = {{13, {1, 2, 3, 4}}, {8, {0, 0, 0, 0}}, {0, {0, 0, 0, 0}}};
    for (const CASE& c : cases) {
        setLightOpenCloseTime d(nullptr);
        d.SetBoardType(c.boardType);
        SetSliders(d, 1, 2, 3, 4);
        d.setBtn->click();
        int32_t block[8];
        IRMULTHID_GetIncrBlock(block);
        EXPECT_EQ(std::vector<int>(block, block + 4), c.gains) << c.boardType;
        EXPECT_EQ(std::vector<int>(block + 4, block + 8), std::vector<int>({1, 2, 3, 4})) << c.boardType;
    }
}

TEST_F(TimeDialog, EscClosesAndClearsTheOpenFlag) {
    QPointer<setLightOpenCloseTime> d = new setLightOpenCloseTime(nullptr);
    g_gui_bLightTimeOpen = 1;
    g_gui_bPageOpen = 1;
    d->show();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(d.data(), &esc);
    EXPECT_EQ(g_gui_bLightTimeOpen, 0);
    EXPECT_EQ(g_gui_bPageOpen, 1);   // the test window stays open
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(d.isNull());
    g_gui_bPageOpen = 0;
}
