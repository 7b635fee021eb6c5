// A calibration written into a board's flash outlives touchhub: the test
// process connects the simulated board (boardsim as a child, its flash in a
// file), saves a calibration the way the calibration page does and lets the
// board's real read thread write it; then a fresh touchhub on a private Xvfb
// display connects the same board and the pointer follows the written
// calibration, about 60 px above the factory one.
#include "tests/devices/BoardFixture.h"

#include "store/ServerConfig.h"
#include "devices/flash/FlashWriteBacks.h"
#include "devices/OemHid.h"
#include "pipeline/Pipeline.h"
#include "support/TestEnv.h"
// X11 last: its macros clash with the test headers
#include "support/CircleStroke.h"
#include "support/XvfbRun.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

namespace {
// Raw units the calibration moves up: 3500 of the 60000 the stroke spans on 1024 px.
const int kShiftRaw = 3500;
const double kShiftPx = 1024.0 * kShiftRaw / 60000;

class CRestartCal : public CBoardTest {
protected:
    void SetUp() override {
        CBoardTest::SetUp();
        UseRealClock();  // the board is a boardsim child in real time
        ASSERT_TRUE(m_simDir.isValid());
        setenv("TOUCHHUB_SIM_DIR", m_simDir.path().toLocal8Bit().constData(), 1);
        Plat_SetHid(nullptr);  // the real backend finds the boardsim program's board in the folder
    }
    void TearDown() override {
        CBoardTest::TearDown();
        m_hub.reset();
        m_board.reset();
        unsetenv("TOUCHHUB_SIM_DIR");
    }
    QStringList ChildEnv() {
        QStringList env;
        for (const QString& e : m_env.Environment())
            if (!e.startsWith("QT_QPA_PLATFORM=") && !e.startsWith("DISPLAY=") && !e.startsWith("TOUCHHUB_SIM_DIR="))
                env << e;
        env << "QT_QPA_PLATFORM=xcb" << "DISPLAY=" + m_xvfb.Name() << "TOUCHHUB_UINPUT=0"
            << "TOUCHHUB_SIM_DIR=" + m_simDir.path();
        return env;
    }
    // Writes the moved calibration through this process's scan and read thread.
    void WriteMovedCalibration(const char* family) {
        m_board.reset(new CProc(QStringLiteral(TOUCHHUB_BIN_DIR) + "/boardsim",
                                {"--family", family, "--script", "circle", "--dir", m_simDir.path(), "--flash",
                                 m_simDir.path() + "/board.flash"},
                                ChildEnv()));
        const QString sock = m_simDir.path() + "/" + family + ".sock";
        ASSERT_TRUE(XvfbWaitFor([&sock] { return QFile::exists(sock); }, 20000));
        g_stCfgCalibrateParm.savePos = 0;
        g_nDeviceScanPeriodMs = 100;
        ASSERT_EQ(DeviceScan_Start(), 1);
        ASSERT_TRUE(WaitFor([] { return g_cPool.m_nTotalNum == 1 && g_cPool.ConInfo[0].nStatus == THREAD_RUNNING; },
                            10000));
        DeviceScan_Stop();
        int seq = 0;  // the only board
        CALPOINT pts[17];
        memcpy(pts, g_cPool.CalInfo[seq].CalPoints, sizeof(pts));
        // the board's raw y runs further down the screen: a raw value now maps higher up
        for (int i = 0; i < 13; ++i) pts[i].y += kShiftRaw;
        Pub_SaveCalibrateParm(g_cPool.ConInfo[seq].comNo, 17, pts, 0);
        ASSERT_EQ(SaveHIDCalibrateInfoToFlash_Start(seq), 0);
        ASSERT_EQ(SaveHIDCalibrateInfoToFlash_Status(seq), 1);
        ASSERT_TRUE(WaitFor([seq] { return SaveHIDCalibrateInfoToFlash_Status(seq) != 1; }, 10000));
        EXPECT_EQ(SaveHIDCalibrateInfoToFlash_Status(seq), 0);
        StopBoards();
    }
    // A fresh touchhub beside the same board: every button-down sample lies on the moved circle.
    void ExpectPointerOnMovedCircle() {
        ASSERT_TRUE(m_xvfb.Start());
        m_hub.reset(new CProc(m_env.InstallExecutable(), {}, ChildEnv()));
        auto pointer = [this] {
            POINTERSAMPLE s = QueryPointer(m_xvfb.Dpy());
            s.y += static_cast<int>(kShiftPx + 0.5);  // back onto the script's circle
            return s;
        };
        ASSERT_TRUE(XvfbWaitFor([&pointer] { return pointer().down; }, 20000)) << "the button never went down";
        const double worst = ExpectPointerOnCircle(pointer, 2.0);
        RecordProperty("worst_px", QString::number(worst, 'f', 2).toStdString());
    }
    CTestEnv m_env;
    CXvfb m_xvfb;
    QTemporaryDir m_simDir;
    std::unique_ptr<CProc> m_board, m_hub;
};
}  // namespace

TEST_F(CRestartCal, IrHidBoardKeepsTheWrittenCalibration) {
    if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
    WriteMovedCalibration("irhid");
    ExpectPointerOnMovedCircle();
}

TEST_F(CRestartCal, OemFrameKeepsTheWrittenCalibration) {
    if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
    WriteMovedCalibration("oem-irmt");
    ExpectPointerOnMovedCircle();
}
