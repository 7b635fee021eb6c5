// The multi-IR test window driven through its slots: idle controls, the
// start paths and their texts, the show delay, the connection poll, the
// sliders (with the byte-data clamp), saving, the light-time dialog and the
// close paths. Every state that shows something is rendered to tests/artifacts/.
#include "MirFixture.h"
#include "boardservices/ScanControl.h"
#include "irengine/PcbDesignDat.h"

#include "gui/GuiHelpers.h"
#include "gui/PageFactory.h"
#include "diagnostics/RecvImgWidget.h"
#include "diagnostics/SetLightOpenCloseTime.h"
#include "irengine/PcbDesign.h"

#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

namespace {
class MirWindow : public CMirBase {
protected:
    void SetUp() override {
        CMirBase::SetUp();
        SetTable({MirGridRecord("MT65", 4, 16), MirRecord("MT65B", QStringList() << "MT65" << "MT65A",
                                                          {0, 10, 20}, {10, 10, 10}, 30, 2)});
        dev.info.boardType = 8;
        strcpy(dev.info.szSubType, "MT65");
        strcpy(dev.info.szSerial, "SN123456789012345678901234567X");   // 30 characters
        dev.nStatus = 0;
    }
    QString Status(MultiIRTest& w) { return w.m_labStatus->text(); }
    QString Err(int id) { return FormatErrorText(GetLangStr(id)); }
    // Start through the button and the 1 ms timer; the slot's result.
    int Start(MultiIRTest& w) { return w.StartTest(); }
    // Start with the first record picked, show, and one poll with the frame connected.
    void Run(MultiIRTest& w) {
        w.m_cbSubType->setCurrentIndex(1);
        ASSERT_EQ(Start(w), 0);
        w.ShowImage();
        dev.nStatus = 1;
        w.SetConnectStatus();
    }
    bool Enabled(QPushButton* b) { return b->isEnabled(); }
};
}  // namespace

TEST_F(MirWindow, OpensIdleWithItsControls) {
    g_stCfgCommon.multiirdiff = 17;
    g_stCfgCommon.multiircompare = 40;
    g_stCfgCommon.multiirbasic = 600;
    MultiIRTest w;
    w.show();
    EXPECT_EQ(w.windowTitle(), GetLangStr(545));
    const QRect scr = QApplication::primaryScreen()->geometry();
    EXPECT_EQ(w.size(), QSize(scr.width(), scr.height() - 50));
    ASSERT_EQ(w.m_cbSubType->count(), 3);
    EXPECT_EQ(w.m_cbSubType->itemText(0), GetLangStr(693));
    EXPECT_EQ(w.m_cbSubType->itemText(2), "MT65B");
    EXPECT_TRUE(Enabled(w.m_btnStart));
    for (QPushButton* b : {w.m_btnStop, w.m_btnDetail, w.m_btnSndInfo, w.m_btnSave}) EXPECT_FALSE(Enabled(b));
    EXPECT_TRUE(Enabled(w.m_btnDrawLine));
    EXPECT_TRUE(w.m_btnLightTime->isHidden());
    EXPECT_EQ(w.m_leInterval->text(), "50");
    EXPECT_EQ(w.m_leDiff->text(), "17%");
    EXPECT_EQ(w.m_leCompare->text(), "40%");
    EXPECT_EQ(w.m_leBasic->text(), "600");
    EXPECT_EQ(w.m_slBasic->minimum(), 100);
    EXPECT_EQ(w.m_slBasic->maximum(), 800);
    EXPECT_EQ(w.Graph()->DiffPercent(), 17);
    EXPECT_EQ(w.Graph()->BasicValue(), 600);
    EXPECT_EQ(w.m_leHighRecv->text(), "0");
    // The first poll with the frame not connected: the idle row.
    w.StartCheckConnectTimer(1);
    EXPECT_TRUE(w.checkConnectTimer->isActive());
    w.SetConnectStatus();
    EXPECT_TRUE(Enabled(w.m_btnStart));
    EXPECT_TRUE(Enabled(w.m_btnDrawLine));
    MirGrab(w, "multiir_window_idle.png");
}

// Every start path: its result, the red text, the device calls and the record made current.
TEST_F(MirWindow, StartPathsTable) {
    ASSERT_EQ(ReadCommPcbDat(), 0);
    ASSERT_EQ(ReadPcbDesignDat(), 0);
    struct CASE {
        const char* name;
        int result;            // IRMULTDeviceTest_Start
        int boardType;
        const char* subType;
        const char* fwName;
        int comboIndex;        // 0 automatic
        int expect;            // StartTest
        int textId;            // red status text, 0 none
        int stops;             // IRMULTDeviceTest_Stop calls
        const char* current;   // sub-type of the current record after the start ("" untouched)
        const char* png;
    } cases[] = {
        {"device refused", 1, 8, "MT65", "", 0, -1, 547, 0, "", "multiir_window_text547.png"},
        {"sub-type unreadable", -1, 8, "MT65", "", 0, -1, 694, 0, "", "multiir_window_text694.png"},
        {"listed by two records: the later wins", 0, 8, "MT65", "", 0, 0, 0, 0, "MT65B", nullptr},
        {"case differs: no match", 0, 8, "mt65", "", 0, -1, 696, 1, "", "multiir_window_text696.png"},
        {"operator's pick, not matched", 0, 8, "XX", "", 1, 0, 0, 0, "MT65", nullptr},
        {"type 13, no design of that name", 0, 13, "", "NOPE", 0, -1, 695, 1, "", "multiir_window_text695.png"},
        {"type 13, shipped design", 0, 13, "", "P65W", 0, 0, 0, 0, "", nullptr},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        g_gui_stCurMultiIRInfo = MULTIIRTYPEINFO();
        dev = MIRFAKEDEVICE();
        dev.Install();
        dev.nStartResult = c.result;
        dev.info.boardType = c.boardType;
        strcpy(dev.info.szSubType, c.subType);
        strcpy(dev.info.szFwName, c.fwName);
        Pub_ClearTestFlag();
        MultiIRTest w;
        w.show();
        w.m_cbSubType->setCurrentIndex(c.comboIndex);
        g_listErrRecvID << 1;
        g_listErrSendID << 1;
        g_listErrValue << 1;
        // The button arms the 1 ms timer; its slot runs here (no event loop, so no paint
        // of the running graph refills the list before it is read).
        w.m_btnStart->click();
        EXPECT_FALSE(Enabled(w.m_btnStart));
        ASSERT_TRUE(w.startTimer->isActive());
        EXPECT_EQ(w.startTimer->interval(), 1);
        w.startTimer->stop();
        EXPECT_EQ(w.StartTest(), c.expect);
        EXPECT_EQ(dev.nStarts, 1);
        EXPECT_EQ(dev.nLastInterval, 50);
        EXPECT_EQ(w.m_bTestRunning, false);
        EXPECT_EQ(dev.nStops, c.stops);
        EXPECT_EQ(Status(w), c.textId ? Err(c.textId) : QString());
        if (c.result != 0) EXPECT_TRUE(Enabled(w.m_btnStart));
        if (c.expect == 0) {
            EXPECT_TRUE(w.showImageTimer->isActive());
            EXPECT_EQ(w.Graph()->TestRunning(), 1);
            EXPECT_TRUE(g_listErrRecvID.isEmpty());
        } else {
            EXPECT_FALSE(w.showImageTimer->isActive());
            EXPECT_EQ(w.Graph()->TestRunning(), 0);
        }
        if (*c.current) {
            EXPECT_STREQ(g_gui_stCurMultiIRInfo.subtype, c.current);
            EXPECT_EQ(w.m_cbSubType->currentText(), c.current);
        }
        if (c.png) MirGrab(w, c.png);
        // A failed type-13 start leaves the test flag set until the window closes.
        if (c.boardType == 13) {
            EXPECT_EQ(g_nMultiIRTestFlag.load(), 1);
            w.close();
            EXPECT_EQ(g_nMultiIRTestFlag.load(), 0);
        }
    }
}

// The design's layout becomes the current record; the engine's work mode picks the data width.
TEST_F(MirWindow, Type13RecordFromDesignAndByteDataClamp) {
    ASSERT_EQ(ReadCommPcbDat(), 0);
    ASSERT_EQ(ReadPcbDesignDat(), 0);
    PCBDESIGNINFO* d = new PCBDESIGNINFO();
    ASSERT_EQ(g_cPcbDesign.GetParam("P65W", d), 1);
    dev.info.boardType = 13;
    strcpy(dev.info.szFwName, "P65W");
    struct CASE { int workMode; int byteData; int fullScale; int lo, hi, basic; } cases[] = {
        {2, 1, 350, 0, 255, 255},   // the slider's 500 clamps to 255
        {0, 0, 5000, 100, 800, 255},   // the value stays inside the wider range
    };
    MultiIRTest w;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.workMode);
        g_cBaseInfo[0].m_stHeader.workMode = c.workMode;
        ASSERT_EQ(w.StartTest(), 0);
        EXPECT_EQ(dev.nSleptMs % 1000, 0);
        EXPECT_EQ(g_gui_bMultiIRByteData, c.byteData);
        EXPECT_EQ(g_gui_nMultiIRFullScale, c.fullScale);
        EXPECT_EQ(w.m_slBasic->minimum(), c.lo);
        EXPECT_EQ(w.m_slBasic->maximum(), c.hi);
        EXPECT_EQ(w.m_slBasic->value(), c.basic);
        EXPECT_EQ(w.Graph()->BasicValue(), c.basic);
        EXPECT_EQ(g_gui_nMultiIRBasic, c.basic);
        EXPECT_TRUE(w.m_btnLightTime->isHidden());
    }
    const MULTIIRTYPEINFO& r = g_gui_stCurMultiIRInfo;
    EXPECT_EQ(r.totalRecvNum, d->rcvNum);
    EXPECT_EQ(r.totalSendNum, d->sndNum);
    int half = 0;
    for (int i = 0; i < r.totalRecvNum; ++i) {
        EXPECT_EQ(r.rangeStart[i], d->rcvInfo[i].minSnd);
        EXPECT_EQ(r.rangeSize[i], d->rcvInfo[i].maxSnd - d->rcvInfo[i].minSnd + 1);
        if (i < r.totalRecvNum / 2) half += r.rangeSize[i];
    }
    EXPECT_EQ(r.totalSendNum2, half);
    EXPECT_EQ(r.rightStart, d->tbsndnum);
    EXPECT_EQ(r.leftEnd, d->sndNum - 1);
    EXPECT_EQ(r.bottomRecvNum, d->tbrcvnum);
    EXPECT_EQ(r.leftRecvNum, d->rlrcvnum);
    delete d;
    // A type-8 frame afterwards goes back to word values.
    dev.info.boardType = 8;
    strcpy(dev.info.szSubType, "MT65");
    w.m_cbSubType->setCurrentIndex(0);
    ASSERT_EQ(w.StartTest(), 0);
    EXPECT_EQ(g_gui_bMultiIRByteData, 0);
    EXPECT_EQ(g_gui_nMultiIRFullScale, 5000);
    EXPECT_EQ(w.m_slBasic->minimum(), 100);
    EXPECT_FALSE(w.m_btnLightTime->isHidden());
    w.close();
}

// A design whose work mode only builds lines was refused by the frame's set-up
// (the engine keeps the mode): the window says so instead of waiting for data.
TEST_F(MirWindow, Type13DesignWithoutPointsIsRefusedWithItsText) {
    ASSERT_EQ(ReadCommPcbDat(), 0);
    ASSERT_EQ(ReadPcbDesignDat(), 0);
    dev.info.boardType = 13;
    strcpy(dev.info.szFwName, "P65W");
    MultiIRTest w;
    w.show();
    const struct { int workMode; int expect; } cases[] = {{1, -1}, {3, -1}, {7, -1}, {8, -1}, {2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.workMode);
        g_cBaseInfo[0].m_stHeader.workMode = c.workMode;
        const int stops = dev.nStops;
        w.m_btnStart->click();
        w.startTimer->stop();
        EXPECT_EQ(w.StartTest(), c.expect);
        EXPECT_FALSE(w.m_bTestRunning);
        if (c.expect == 0) {
            EXPECT_EQ(Status(w), QString());
            EXPECT_EQ(dev.nStops, stops);
            EXPECT_TRUE(w.showImageTimer->isActive());
            continue;
        }
        EXPECT_EQ(Status(w), Err(kMirTextNoPoints));
        EXPECT_EQ(dev.nStops, stops) << "the refused frame's threads are gone: no stop request left for later ones";
        EXPECT_TRUE(Enabled(w.m_btnStart));
        EXPECT_FALSE(w.showImageTimer->isActive());
        EXPECT_EQ(w.Graph()->TestRunning(), 0);
        if (c.workMode == 1) MirGrab(w, "multiir_window_text698.png");
    }
    EXPECT_EQ(kMirTextNoPoints, 698);
    EXPECT_FALSE(GetLangStr(698).isEmpty());
    w.close();
}

TEST_F(MirWindow, ShowDelayFollowsTheInterval) {
    MultiIRTest w;
    for (int ms : {20, 50}) {
        w.m_slInterval->setValue(ms);
        EXPECT_EQ(w.m_leInterval->text(), QString::number(ms));
        ASSERT_EQ(w.StartTest(), 0);
        EXPECT_EQ(dev.nLastInterval, ms);
        EXPECT_EQ(w.showImageTimer->interval(), ms * 20 + 1000);
    }
}

// The poll's table, from a running test through a lost frame.
TEST_F(MirWindow, ConnectionPollAndRunningState) {
    g_gui_stCurMultiIRInfo = MultiIRTypeInfo[0];
    MultiIRTest w;
    w.show();
    Run(w);
    EXPECT_TRUE(w.m_bTestRunning);
    EXPECT_TRUE(w.Graph()->RefreshTimer()->isActive());
    EXPECT_EQ(w.Graph()->RefreshTimer()->interval(), 100);
    EXPECT_EQ(w.RecvView()->IsActive(), 1);
    struct ROW { int status; bool running; bool start, window, drawLine; } rows[] = {
        {1, true, false, true, false},
        {7, true, false, true, false},    // any other status changes nothing
        {0, false, true, false, true},
        {1, false, true, false, false},
    };
    for (const ROW& r : rows) {
        SCOPED_TRACE(r.status);
        dev.nStatus = r.status;
        w.SetConnectStatus();
        EXPECT_EQ(w.m_bTestRunning, r.running);
        EXPECT_EQ(Enabled(w.m_btnStart), r.start);
        for (QPushButton* b : {w.m_btnStop, w.m_btnSave, w.m_btnDetail, w.m_btnSndInfo, w.m_btnLightTime})
            EXPECT_EQ(Enabled(b), r.window);
        EXPECT_EQ(Enabled(w.m_btnDrawLine), r.drawLine);
    }
    // The lost frame put the graph back to the overview, not running.
    EXPECT_EQ(w.Graph()->Overview(), 1);
    EXPECT_EQ(w.Graph()->TestRunning(), 0);
    EXPECT_EQ(w.RecvView()->IsActive(), 0);
}

TEST_F(MirWindow, RunningWindowAndStop) {
    g_gui_stCurMultiIRInfo = MultiIRTypeInfo[0];
    MirFillValues(g_gui_stCurMultiIRInfo, [](int, int s) { return s == 5 ? 0 : 2500; }, [](int, int) { return 2500; });
    MultiIRTest w;
    w.show();
    Run(w);
    w.grab();   // the first paint fixes the graph's size
    MirGrab(w, "multiir_window_running.png");
    EXPECT_EQ(w.m_leHighRecv->text(), "0");
    ASSERT_EQ(g_listErrSendID.size(), 1);
    EXPECT_EQ(g_listErrSendID[0], 5);
    w.SetResultText1("x");
    w.SetResultText2("y");
    EXPECT_EQ(w.DealWithStop(), 0);
    EXPECT_EQ(dev.nStops, 1);
    EXPECT_TRUE(w.m_labResult1->text().isEmpty());
    EXPECT_TRUE(w.m_labResult2->text().isEmpty());
    EXPECT_FALSE(w.Graph()->RefreshTimer()->isActive());
    EXPECT_EQ(w.Graph()->TestRunning(), 0);
    // Not running any more: a second stop asks the device nothing.
    dev.nStatus = 0;
    w.SetConnectStatus();
    w.DealWithStop();
    EXPECT_EQ(dev.nStops, 1);
}

// The sliders write the in-memory settings at once; serverconfig.dat stays as it was.
TEST_F(MirWindow, SlidersChangeSettingsInMemoryOnly) {
    const QString cfg = QString::fromUtf8(g_szConfigPath) + "/serverconfig.dat";
    const QByteArray before = ReadTextFile(cfg).toUtf8();
    ASSERT_FALSE(before.isEmpty());
    MultiIRTest w;
    w.m_slDiff->setValue(22);
    w.m_slCompare->setValue(70);
    w.m_slBasic->setValue(300);
    EXPECT_EQ(g_gui_nMultiIRDiff, 22);
    EXPECT_EQ(g_gui_nMultiIRCompare, 70);
    EXPECT_EQ(g_gui_nMultiIRBasic, 300);
    EXPECT_EQ(w.m_leDiff->text(), "22%");
    EXPECT_EQ(w.m_leCompare->text(), "70%");
    EXPECT_EQ(w.m_leBasic->text(), "300");
    EXPECT_EQ(w.Graph()->DiffPercent(), 22);
    EXPECT_EQ(w.Graph()->ComparePercent(), 70);
    EXPECT_EQ(w.Graph()->BasicValue(), 300);
    EXPECT_EQ(w.RecvView()->BasicValue(), 300);
    w.close();
    EXPECT_EQ(ReadTextFile(cfg).toUtf8(), before);
}

TEST_F(MirWindow, PickingASubTypeMakesItCurrent) {
    MultiIRTest w;
    w.SetStartButtonEnabled(false);
    w.m_cbSubType->setCurrentIndex(2);
    EXPECT_STREQ(g_gui_stCurMultiIRInfo.subtype, "MT65B");
    EXPECT_EQ(g_gui_nMultiIRMirror, 2);
    EXPECT_TRUE(Enabled(w.m_btnStart));
    // The automatic entry matches no record: the current one stays.
    w.m_cbSubType->setCurrentIndex(0);
    EXPECT_STREQ(g_gui_stCurMultiIRInfo.subtype, "MT65B");
    w.SetSubTypeListEnabled(false);
    EXPECT_FALSE(w.m_cbSubType->isEnabled());
}

TEST_F(MirWindow, SaveTexts) {
    QTemporaryDir dir;
    QString answer;
    MultiIRImgWidget_SetSaveDialog([&](const QString&, const QString&, const QString& filter) {
        EXPECT_EQ(filter, "PNG (*.png);;BMP (*.bmp)");
        return answer;
    });
    g_gui_stCurMultiIRInfo = MultiIRTypeInfo[0];
    MirFillValues(g_gui_stCurMultiIRInfo, [](int, int) { return 2500; }, [](int, int) { return 2500; });
    MultiIRTest w;
    w.show();
    // Not running: failed, without a dialog.
    EXPECT_EQ(w.DealWithSave(), 0);
    EXPECT_EQ(Status(w), Err(546));
    Run(w);
    w.grab();
    answer.clear();   // cancelled: no text
    w.DealWithSave();
    EXPECT_TRUE(Status(w).isEmpty());
    answer = dir.path() + "/graph.png";
    w.DealWithSave();
    EXPECT_EQ(Status(w), FormatOkText(GetLangStr(591)));
    EXPECT_TRUE(QFile::exists(answer));
    EXPECT_STREQ(g_gui_szMultiIRImgPath, dir.path().toUtf8().constData());
    answer = dir.path() + "/no/such/folder/graph.png";
    w.DealWithSave();
    EXPECT_EQ(Status(w), Err(546));
}

// A folder that does not fit the 300-byte field is not remembered.
TEST_F(MirWindow, SaveFolderTooLongIsNotRemembered) {
    QTemporaryDir dir;
    QString deep = dir.path();
    while (deep.toUtf8().size() < 320) deep += "/" + QString(40, 'd');
    ASSERT_TRUE(QDir().mkpath(deep));
    MultiIRImgWidget_SetSaveDialog([&](const QString&, const QString&, const QString&) { return deep + "/g.png"; });
    strcpy(g_gui_szMultiIRImgPath, "/before");
    g_gui_stCurMultiIRInfo = MultiIRTypeInfo[0];
    MultiIRImgWidget g;
    g.SetTestRunning(1);
    g.grab();
    EXPECT_EQ(g.SaveImgToFile(), 0);
    EXPECT_TRUE(QFile::exists(deep + "/g.png"));
    EXPECT_STREQ(g_gui_szMultiIRImgPath, "/before");
}

TEST_F(MirWindow, LightTimeDialogOpensOnce) {
    MultiIRTest w;
    w.DealWithLightTime();
    QPointer<setLightOpenCloseTime> first = w.m_SetLightTimeWidget;
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(g_gui_bLightTimeOpen, 1);
    w.DealWithLightTime();
    ASSERT_FALSE(w.m_SetLightTimeWidget.isNull());
    EXPECT_NE(w.m_SetLightTimeWidget.data(), first.data());
    EXPECT_FALSE(w.m_SetLightTimeWidget->isVisible());
    first->close();
}

TEST_F(MirWindow, DrawLineStartFailureShowsText547) {
    MultiIRTest w;
    w.show();
    dev.nLineResult = 1;
    EXPECT_EQ(w.DealWithDrawLine(), -1);
    EXPECT_EQ(dev.nLineStarts, 1);
    EXPECT_EQ(Status(w), Err(547));
}

// Every way out: quit button, Esc, the window's close; a running test is stopped once and scanning restarts.
TEST_F(MirWindow, ClosePathsClearTheFlagAndRestartScanning) {
    enum { kQuit, kEsc, kClose };
    for (int path : {kQuit, kEsc, kClose}) {
        SCOPED_TRACE(path);
        dev = MIRFAKEDEVICE();
        dev.info.boardType = path == kEsc ? 13 : 8;
        strcpy(dev.info.szSubType, "MT65");
        dev.Install();
        g_stCfgCommon.needconnect = 1;
        g_gui_nIsScanning = 0;
        g_gui_bPageOpen = 1;
        gui_WidgetType = 6;
        MultiIRTest w;
        w.show();
        w.StartCheckConnectTimer(1000);
        if (path == kEsc) {
            // a type-13 frame's test: the test flag clears on close
            w.m_cbSubType->setCurrentIndex(1);
            g_gui_stCurMultiIRInfo = MultiIRTypeInfo[0];
        }
        ASSERT_EQ(w.StartTest(), 0);
        w.ShowImage();
        if (path == kEsc) Pub_SetTestFlag(1);
        if (path == kQuit) {
            w.m_btnQuit->click();
        } else if (path == kEsc) {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(&w, &esc);
        } else {
            w.close();
        }
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(g_gui_bPageOpen, 0);
        EXPECT_EQ(gui_WidgetType, -1);
        EXPECT_EQ(dev.nStops, 1);
        EXPECT_FALSE(w.m_bTestRunning);
        EXPECT_FALSE(w.checkConnectTimer->isActive());
        EXPECT_FALSE(w.Graph()->RefreshTimer()->isActive());
        EXPECT_EQ(w.Graph()->TestRunning(), 0);
        EXPECT_EQ(g_gui_nIsScanning, 1);
        EXPECT_EQ(g_nMultiIRTestFlag.load(), 0);
        Pub_StopScan();
    }
}

// The tray launcher creates the real window and the main window's disconnect step enables it.
TEST_F(MirWindow, LauncherOpensTheWindow) {
    RiduDodizOvor mw;
    mw.MultiIRTestDialog();
    ASSERT_FALSE(mw.multiIRTest.isNull());
    EXPECT_EQ(MultiIRTest_Window(), mw.multiIRTest.data());
    EXPECT_EQ(g_gui_bPageOpen, 1);
    EXPECT_EQ(gui_WidgetType, 6);
    EXPECT_TRUE(mw.multiIRTest->isVisible());
    EXPECT_TRUE(MirPumpUntil([&] { return !mw.multiIRDisconnectTimer->isActive(); }));
    EXPECT_TRUE(mw.multiIRTest->m_btnStart->isEnabled());
    EXPECT_TRUE(mw.multiIRTest->m_cbSubType->isEnabled());
    mw.multiIRTest->close();
    EXPECT_EQ(g_gui_bPageOpen, 0);
}
