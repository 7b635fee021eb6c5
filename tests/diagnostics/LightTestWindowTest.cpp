// The IR tube light test window offscreen against the in-process "irtube"
// simulator: set, start, the judged curve with the automatic turntable reset
// and its progress, the parameter checks, the step moves, the requirement
// sliders per tube type, saving the picture through the dialog seam, and
// closing during a test. Every state is rendered to tests/artifacts/.
#include "store/ConfigAccess.h"
#include "boardservices/ScanControl.h"
#include "app/Startup.h"
#include "store/Folders.h"
#include "gui/GuiHelpers.h"
#include "app/GuiInit.h"
#include "app/RiduDodizOvor.h"
#include "store/ServerConfig.h"
#include "store/Version.h"
#include "devices/HidScan.h"
#include "devices/IRTube.h"
#include "diagnostics/InfraredLightTest.h"
#include "diagnostics/LightImgWidget.h"
#include "pipeline/PipelineSetup.h"
#include "platform/HidSim.h"
#include "support/TestEnv.h"
#include "tools/boardsim/BoardSimHid.h"
#include "tools/boardsim/BoardSimIrTube.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTextEdit>
#include <QTimer>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using boardsim::CSimHidBoard;
using boardsim::IRTUBESIM;

namespace {
// Processes events while waiting, so the window's timers keep working through the curve and the
// reset. False means the condition still failed after ms.
bool PumpUntil(const std::function<bool()>& cond, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return cond();
}

// QWidget::grab also renders a widget that was never shown, which the picture without a fixture
// relies on.
void Grab(QWidget& w, const char* name) {
    QDir().mkpath(TOUCHHUB_BIN_DIR "/tests/artifacts");
    EXPECT_TRUE(w.grab().save(QString(TOUCHHUB_BIN_DIR "/tests/artifacts/") + name));
}

// The motor moves the fixture got, as "steps/direction".
std::vector<std::string> Moves(CSimHidBoard& b) {
    std::vector<std::string> v;
    // The step count is little-endian in bytes 2 and 3, the direction in byte 4. 1320 is 0x0528,
    // so 28 05 followed by 0 becomes "1320/0". The size check keeps shorter reports from being
    // read past their end.
    for (const auto& r : b.Engine().HostReports())
        if (r.size() > 4 && r[0] == 0x06 && r[1] == 0x03)
            v.push_back(std::to_string(r[2] | (r[3] << 8)) + "/" + std::to_string(r[4]));
    return v;
}
// Counts the host reports with this command byte since the board was created; the tests use 0x01
// for start and 0x02 for stop.
int Sent(CSimHidBoard& b, uint8_t sub) {
    int n = 0;
    for (const auto& r : b.Engine().HostReports())
        if (r.size() > 1 && r[0] == 0x06 && r[1] == sub) ++n;
    return n;
}

class LightWindow : public ::testing::Test {
protected:
    void SetUp() override {
        env.UseInProcess();
        CreateServerConfigIfMissing();
        ASSERT_EQ(SetConfigDirPath(), 0);
        GuiInit();
        ASSERT_EQ(Startup_LoadSettings(), 0);
        g_stCfgCommon.needconnect = 0;
        g_gui_bPageOpen = 0;
        g_gui_nIsScanning = 0;
        // Default requirements for each test, since the slider test changes this global.
        g_stCfgLightTest = CFGLIGHTTEST();
        // The simulated backend goes in before the device tables are reset, so nothing found
        // through another backend stays in them.
        Plat_SetHid(&hid);
        HID_ResetDevTables();
        IRTube_Reset();
        InfraredLightTest_SetSaveDialog(nullptr);
    }
    // The order matters: the reader is reset while the board is still there, then the board is
    // unplugged, and the backend is taken out last, before the fixture member behind it is
    // destroyed.
    void TearDown() override {
        IRTube_Reset();
        // Null in the tests that never plug a board.
        if (tube) tube->Unplug();
        Plat_SetHid(nullptr);
        HID_ResetDevTables();
        Pub_StopScan();
        g_gui_nIsScanning = 0;
        g_gui_bPageOpen = 0;
        g_stCfgCommon.needconnect = 1;
        InfraredLightTest_SetSaveDialog(nullptr);
    }
    // The family description is copied, so the simulator's settings stay with this board. A failed
    // ASSERT leaves only this helper, not the calling test.
    void Plug(const IRTUBESIM& sim = IRTUBESIM()) {
        boardsim::BOARDDESC d = *boardsim::FindFamily("irtube");
        boardsim::IrTubeInstall(d, sim);
        tube = std::make_unique<CSimHidBoard>(d, "tube");
        ASSERT_EQ(tube->Plug(hid), 0);
    }
    QString Status(InfraredLightTest& w) { return w.m_labStatus->text(); }
    // Set, then Start; true when the curve was judged (the result holds a verdict).
    bool RunTest(InfraredLightTest& w, int lightType, const char* steps) {
        w.m_cbLightType->setCurrentIndex(lightType);
        w.leRotate->setText(steps);
        w.m_btnSet->click();
        // Start stays disabled when setting the mode failed, and click() would then do nothing.
        if (!w.m_btnStart->isEnabled()) return false;
        w.m_btnStart->click();
        // After an earlier test ResetDone is still 1. Without first seeing it drop to 0, the next
        // wait would end at once on the old verdict.
        if (!PumpUntil([&] { return w.View()->ResetDone() == 0; })) return false;  // the new test runs
        return PumpUntil([&] { return w.View()->ResetDone() == 1; });
    }
    CTestEnv env;
    // Declared before tube and therefore destroyed after it, so the backend outlives the board
    // plugged into it.
    CHidSimBackend hid;
    std::unique_ptr<CSimHidBoard> tube;
};
}  // namespace

// Opened, set, mid-curve, judged as a receiver (pass), turned back with the
// reset's progress, then judged as an emitter on a narrow beam (fail).
TEST_F(LightWindow, StatesFromOpenedToJudged) {
    Plug();
    InfraredLightTest w;
    w.show();
    EXPECT_EQ(w.size(), QSize(750, 750));
    EXPECT_FALSE(w.m_btnStart->isEnabled());
    EXPECT_FALSE(w.m_btnSave->isEnabled());
    EXPECT_EQ(w.leRotate->text(), "1320");
    Grab(w, "light_opened.png");

    w.m_btnSet->click();
    EXPECT_EQ(Status(w), FormatOkText(QStringLiteral("设置模式成功")));
    EXPECT_TRUE(w.m_btnStart->isEnabled());
    EXPECT_EQ(g_nIrTubeTestMode.load(), 0);
    Grab(w, "light_set.png");

    w.m_btnStart->click();
    ASSERT_TRUE(PumpUntil([&] { return w.View()->TestRunning() == 1; }));
    EXPECT_TRUE(w.m_btnSave->isEnabled());
    EXPECT_EQ(w.m_leRcvGain->text(), "1");
    EXPECT_EQ(w.View()->TotalStepNum(), 1320);
    ASSERT_TRUE(PumpUntil([] { return IRTube_CurveSize() > 200; }));
    // One slice of the event loop may bring in the rest of the curve, so the picture is taken only
    // if it is still incomplete.
    if (IRTube_CurveSize() < 1320) Grab(w, "light_midcurve.png");
    // ResetDone turns 1 once the curve is judged; the turntable may still be on its way back,
    // which is why the progress bar is waited for separately below.
    ASSERT_TRUE(PumpUntil([&] { return w.View()->ResetDone() == 1; }));
    const QStringList lines = w.m_teResult->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 8) << w.m_teResult->toPlainText().toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("测试结果"));
    EXPECT_EQ(lines[7], QStringLiteral("测试通过")) << w.m_teResult->toPlainText().toStdString();
    EXPECT_EQ(w.m_leTestSndElec->text(), QString::number(LightCurve_CurrentMa(15000), 'g', 6));
    EXPECT_EQ(w.ResetStepCount(), -1320);
    // Either the reset is still showing its progress or it has already finished with text 591;
    // both are valid at this moment.
    EXPECT_TRUE(w.m_progressBar->isVisible() || Status(w).contains(GetLangStr(591)));
    Grab(w, "light_pass_receiver.png");
    ASSERT_TRUE(PumpUntil([&] { return !w.m_progressBar->isVisible(); }));
    EXPECT_EQ(Status(w), FormatOkText(GetLangStr(610) + GetLangStr(591)));
    // One single move: as many steps as the test, in direction 0, which is backward for a positive
    // step count.
    EXPECT_EQ(Moves(*tube), std::vector<std::string>({"1320/0"})) << "turned back against the test";

    // a narrow beam judged as an emitter tube, run the other way round
    IRTube_Reset();
    // The new board starts with an empty report log, so Moves below holds only the second test's
    // moves.
    tube->Unplug();
    IRTUBESIM narrow;
    narrow.nWidth = 60;
    Plug(narrow);
    ASSERT_TRUE(RunTest(w, 1, "-1320"));
    EXPECT_EQ(g_nIrTubeTestMode.load(), 1);
    // The step total is the magnitude; the minus sign only sets the direction.
    EXPECT_EQ(w.View()->TotalStepNum(), 1320);
    const QStringList fail = w.m_teResult->toPlainText().split('\n');
    ASSERT_EQ(fail.size(), 8);
    EXPECT_EQ(fail[7], QStringLiteral("测试不通过"));
    // The verdict can be there before the motor command, so the log is polled until the move
    // appears.
    ASSERT_TRUE(PumpUntil([&] { return !Moves(*tube).empty(); }));
    EXPECT_EQ(Moves(*tube)[0], "1320/1") << "a test of -1320 steps is turned back by +1320";
    Grab(w, "light_fail_emitter.png");
    w.close();
}

// A refused start shows the name of the empty field, leaves Start usable and sends nothing to the
// fixture. "12a" is refused as well, but without a message.
TEST_F(LightWindow, StartChecksItsParameters) {
    Plug();
    struct {
        const char* name;
        // Pointer to the window's line edit member, so each row can pick its field in a window
        // that does not exist yet.
        QLineEdit* InfraredLightTest::*edit;
        const char* text;
        int labelId;  // 0: nothing shown
    } cases[] = {
        {"scan circle empty", &InfraredLightTest::leScanCircle, "", 607},
        {"steps empty", &InfraredLightTest::leRotate, "", 608},
        {"sample circle empty", &InfraredLightTest::leSampleCircle, "", 614},
        {"steps not a number", &InfraredLightTest::leRotate, "12a", 0},
    };
    for (const auto& c : cases) {
        // A new window per row keeps the other fields at their defaults, so just one parameter is
        // wrong.
        InfraredLightTest w;
        (w.*c.edit)->setText(c.text);
        // Set was not pressed here, so the button is enabled by hand; the check below then shows
        // that the refusal leaves it enabled.
        w.m_btnStart->setEnabled(true);
        w.DealWithStart();
        w.StartTest();
        EXPECT_EQ(Status(w), c.labelId ? FormatErrorText(GetLangStr(c.labelId) + GetLangStr(599)) : QString()) << c.name;
        EXPECT_TRUE(w.m_btnStart->isEnabled()) << c.name;
        EXPECT_FALSE(w.m_btnSave->isEnabled()) << c.name;
        EXPECT_EQ(w.View()->TestRunning(), 0) << c.name;
    }
    // Counted over all four rows, as they share one board.
    EXPECT_EQ(Sent(*tube, 0x01), 0) << "no test was started";
    // no fixture: text 547
    IRTube_Reset();
    tube->Unplug();
    InfraredLightTest w;
    // The parameters are the defaults here, so the missing fixture is what stops the start.
    w.StartTest();
    EXPECT_EQ(Status(w), FormatErrorText(GetLangStr(547)));
    w.m_btnSet->click();
    EXPECT_EQ(Status(w), FormatErrorText(QStringLiteral("设置模式失败")));
    w.DealWithReset();
    EXPECT_EQ(Status(w), FormatErrorText(GetLangStr(610) + GetLangStr(611)));
    Grab(w, "light_no_fixture.png");
}

// Each click moves 10 steps. Only the sign of the rotate field matters: "1320" forward gives 10/1,
// "-5" forward 10/0, and backward is the reverse of each. Without a number there is no direction,
// so the move is refused.
TEST_F(LightWindow, StepMovesFollowTheTestDirection) {
    Plug();
    struct {
        const char* rotate;
        bool forward;
        const char* move;  // "" : refused
    } cases[] = {
        {"1320", true, "10/1"}, {"1320", false, "10/0"}, {"-5", true, "10/0"}, {"-5", false, "10/1"},
        {"", true, ""},         {"x", false, ""},
    };
    InfraredLightTest w;
    for (const auto& c : cases) {
        // Moves lists everything since the board was plugged in, so each row compares with the
        // count before its click.
        const size_t before = Moves(*tube).size();
        w.leRotate->setText(c.rotate);
        // Cleared, so an error left by the previous row cannot pass for this one's.
        PageStatusClear(w.m_labStatus);
        (c.forward ? w.m_btnStepForward : w.m_btnStepBackward)->click();
        // Read without pumping events: the command must have been sent by the time click()
        // returns.
        const auto moves = Moves(*tube);
        if (*c.move) {
            ASSERT_EQ(moves.size(), before + 1) << c.rotate;
            EXPECT_EQ(moves.back(), c.move) << c.rotate << (c.forward ? " forward" : " backward");
        } else {
            EXPECT_EQ(moves.size(), before) << c.rotate;
            EXPECT_EQ(Status(w), FormatErrorText(GetLangStr(c.forward ? 612 : 613) + GetLangStr(611)));
        }
    }
    // Lets the reader that the moves started run out before the window and the board go away.
    ASSERT_TRUE(PumpUntil([] { return IRTube_ReaderRunning() == 0; }));
}

TEST_F(LightWindow, RequirementSlidersPerTubeType) {
    // Four different values, so a mix-up between receiver and emitter, or angle and amplitude,
    // would show.
    g_stCfgLightTest.recvminangle = 14;
    g_stCfgLightTest.sendminangle = 20;
    g_stCfgLightTest.recvminvalue = 1200;
    g_stCfgLightTest.sendminvalue = 900;
    InfraredLightTest w;
    // Light type 0 is selected, so only the receiver's angle may change.
    w.m_slMinAngleNeed->setValue(30);
    EXPECT_EQ(g_stCfgLightTest.recvminangle, 30);
    EXPECT_EQ(g_stCfgLightTest.sendminangle, 20);
    EXPECT_EQ(w.m_leMinAngleNeed->text(), "30");
    // Switching loads the emitter's stored values into the sliders and must not write the
    // receiver's values over them.
    w.m_cbLightType->setCurrentIndex(1);
    EXPECT_EQ(w.m_leMinAngleNeed->text(), "20");
    EXPECT_EQ(w.m_slMinAngleNeed->value(), 20);
    EXPECT_EQ(w.m_leMinValueNeed->text(), "900");
    EXPECT_EQ(w.View()->LightType(), 1);
    w.m_slMinValueNeed->setValue(1000);
    EXPECT_EQ(g_stCfgLightTest.sendminvalue, 1000);
    EXPECT_EQ(g_stCfgLightTest.recvminvalue, 1200);
    // typed values go through the sliders, which clamp them
    struct {
        QLineEdit* edit;
        // The slots are called directly because setText does not emit editingFinished.
        void (InfraredLightTest::*slot)();
        const char* text;
        int* stored;
        int expect;
    } typed[] = {
        {w.m_leMinValuePercent, &InfraredLightTest::SlotMinValuePercentEditingFinished, "500",
         &g_stCfgLightTest.minvaluepercent, 100},
        {w.m_leMinAngleNeed, &InfraredLightTest::SlotMinAngelNeedEditingFinished, "45", &g_stCfgLightTest.sendminangle, 45},
        {w.m_leMinValueNeed, &InfraredLightTest::SlotMinValueNeedEditingFinished, "9999", &g_stCfgLightTest.sendminvalue,
         4096},
        {w.m_leMinValuePercent, &InfraredLightTest::SlotMinValuePercentEditingFinished, "abc",
         &g_stCfgLightTest.minvaluepercent, 0},
    };
    // Light type 1 is still selected, so angle and amplitude go to the emitter's fields. 500 %
    // becomes 100, 9999 becomes 4096, and "abc" reads as 0.
    for (const auto& t : typed) {
        t.edit->setText(t.text);
        (w.*t.slot)();
        EXPECT_EQ(*t.stored, t.expect) << t.text;
        // The field must show the stored number again, not what was typed.
        EXPECT_EQ(t.edit->text(), QString::number(t.expect)) << t.text;
    }
    // 30 is the value set by the slider at the start, so the work on the emitter has left it
    // alone.
    w.m_cbLightType->setCurrentIndex(0);
    EXPECT_EQ(w.m_leMinAngleNeed->text(), "30");
    w.show();
    Grab(w, "light_emitter_sliders.png");
}

TEST_F(LightWindow, SaveThroughTheDialogSeam) {
    InfraredLightTest w;
    w.show();
    const QString dir = env.Root() + "/pictures";
    QDir().mkpath(dir);
    snprintf(g_gui_szLightImgPath, CFG_PATH_SIZE, "%s", "/start/folder");
    QString askedDir, answer;
    // The callback holds references to locals of this test; TearDown removes it before another
    // test could reach it.
    InfraredLightTest_SetSaveDialog([&](QWidget*, const QString& d, const QString& filter) {
        askedDir = d;
        EXPECT_EQ(filter, "PNG (*.png);;BMP (*.bmp)");
        return answer;
    });
    // The rows build on each other: the folder one row leaves is where the next dialog must open.
    // The cancelled and the unwritable row keep the previous folder.
    struct {
        const char* name;
        QString file;
        bool saved;
        QString folderAfter;
    } cases[] = {
        {"cancelled", QString(), false, "/start/folder"},
        {"png", dir + "/a.png", true, dir},
        {"bmp into another folder", env.Root() + "/b.bmp", true, env.Root()},
        {"unwritable", env.Root() + "/missing/c.png", false, env.Root()},
    };
    for (const auto& c : cases) {
        // Copied before the click, which may overwrite the global path buffer.
        const QString before = QString::fromUtf8(g_gui_szLightImgPath);
        answer = c.file;
        // No test has run, so the save button would still be disabled.
        w.m_btnSave->setEnabled(true);
        w.m_btnSave->click();
        EXPECT_EQ(askedDir, before) << c.name;
        EXPECT_EQ(QString::fromUtf8(g_gui_szLightImgPath), c.folderAfter) << c.name;
        if (c.file.isEmpty()) {
            EXPECT_EQ(Status(w), QString()) << c.name;
            continue;
        }
        // The chosen name is stored even when writing fails, as the unwritable row shows.
        EXPECT_EQ(QString::fromUtf8(g_gui_szMultiImgName), c.file) << c.name;
        EXPECT_EQ(QFileInfo::exists(c.file), c.saved) << c.name;
        EXPECT_EQ(Status(w), c.saved ? FormatOkText(GetLangStr(590) + c.file + GetLangStr(591))
                                     : FormatErrorText(GetLangStr(590) + c.file + GetLangStr(546)))
            << c.name;
        if (c.saved) {
            // The picture is the whole window, 750 by 750.
            EXPECT_EQ(QImage(c.file).size(), QSize(750, 750)) << c.name;
        }
    }
    // a folder too long for the stored path keeps the old one
    const QString longDir = env.Root() + "/" + QString(150, 'd') + "/" + QString(150, 'e');
    ASSERT_TRUE(QDir().mkpath(longDir));
    answer = longDir + "/d.png";
    w.m_btnSave->click();
    // The picture itself is written; only remembering its folder is refused.
    EXPECT_TRUE(QFileInfo::exists(answer));
    EXPECT_EQ(QString::fromUtf8(g_gui_szLightImgPath), env.Root());
    answer = dir + "/saved.png";
    w.m_btnSave->click();
    Grab(w, "light_saved.png");
}

TEST_F(LightWindow, CloseDuringATestStopsTheFixtureAndRestartsScanning) {
    IRTUBESIM slow;
    // A slow fixture stretches the curve, so the window is closed in the middle of it.
    slow.nIntervalMs = 100;
    Plug(slow);
    // Set after SetUp's 0, because the restart of scanning is checked at the end.
    g_stCfgCommon.needconnect = 1;
    g_gui_bPageOpen = 1;
    InfraredLightTest w;
    w.show();
    w.m_btnSet->click();
    w.m_btnStart->click();
    // At least one point must have arrived, otherwise the empty curve after closing would prove
    // nothing.
    ASSERT_TRUE(PumpUntil([] { return IRTube_CurveSize() > 0; }));
    // Nothing is pumped after this, so the stop command, the end of the reader and the cleared
    // curve must all be done when close() returns.
    w.close();
    EXPECT_EQ(g_gui_bPageOpen, 0);
    EXPECT_EQ(Sent(*tube, 0x02), 1) << "the fixture got the stop command";
    EXPECT_EQ(IRTube_ReaderRunning(), 0);
    EXPECT_EQ(IRTube_CurveSize(), 0);
    EXPECT_EQ(g_gui_nIsScanning, 1) << "scanning restarted";
    EXPECT_FALSE(w.isVisible());
}
