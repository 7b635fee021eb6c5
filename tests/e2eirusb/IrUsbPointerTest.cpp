// The whole program against a simulated IR frame on USB interrupt transfers:
// a known calibration is stored in the user settings first, then touchhub runs
// on a private Xvfb display with TOUCHHUB_SIM_DIR naming the folder where
// `boardsim --family irusb --script circle` serves the frame. The X pointer
// must follow the circle with the button down.
#include "support/TestEnv.h"

#include "store/IniFile.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/Pipeline.h"

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include "support/CircleStroke.h"
#include "support/XvfbRun.h"

namespace {
// What the pipeline gets from the frame: its light-beam number 0..511 times 100.
int IrUnits(int v) { return static_cast<int>(static_cast<long long>(v) * 511 / 65535) * 100; }

// The nine calibration targets (centre, then round the screen from the top
// left corner) placed 1/32 inside the screen, as the board reports them.
void StoreCalibration(const QString& file, int slot) {
    const int lo = 2048, mid = 32768, hi = 63488;
    const int pts[9][2] = {{mid, mid}, {lo, lo}, {mid, lo}, {hi, lo}, {hi, mid},
                           {hi, hi},   {mid, hi}, {lo, hi},  {lo, mid}};
    CIniFile ini(file);
    for (int i = 0; i < 17; ++i) {
        ini.SetValue(QStringLiteral("PointInfo%1/px%2").arg(slot).arg(i), i < 9 ? IrUnits(pts[i][0]) : 0);
        ini.SetValue(QStringLiteral("PointInfo%1/py%2").arg(slot).arg(i), i < 9 ? IrUnits(pts[i][1]) : 0);
    }
    ASSERT_TRUE(ini.Sync());
}

class CUsbBoardPointer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(m_xvfb.Start());
        ASSERT_TRUE(m_simDir.isValid());
        // a first run makes the user settings
        {
            CProc first(m_env.InstallExecutable(), {}, m_env.Environment());
            ASSERT_TRUE(XvfbWaitFor([this] { return QFile::exists(m_env.UserConfigDir() + "/serverconfig.dat"); },
                                    60000));
            // the quit waits for the event loop: the folder is whole when it ends
            ASSERT_TRUE(first.Quit());
        }
        // the slot the pipeline reads for an IR board (board type 0)
        CONNECTINFO ci;
        memset(&ci, 0, sizeof(ci));
        ci.boardType = 0;
        const int slot = GetCalibrateSeq(&ci);
        ASSERT_GE(slot, 0);
        StoreCalibration(m_env.UserConfigDir() + "/serverconfig.dat", slot);
        QStringList env;
        for (const QString& e : m_env.Environment())
            if (!e.startsWith("QT_QPA_PLATFORM=") && !e.startsWith("DISPLAY=")) env << e;
        env << "QT_QPA_PLATFORM=xcb" << "DISPLAY=" + m_xvfb.Name() << "TOUCHHUB_UINPUT=0"
            << "TOUCHHUB_SIM_DIR=" + m_simDir.path();
        m_childEnv = env;
    }
    void StartBoth() {
        m_board.reset(new CProc(QStringLiteral(TOUCHHUB_BIN_DIR) + "/boardsim",
                                {"--family", "irusb", "--script", "circle"}, m_childEnv));
        ASSERT_TRUE(XvfbWaitFor([this] { return QFile::exists(m_simDir.path() + "/irusb.usb"); }, 20000));
        m_hub.reset(new CProc(m_env.ProgramDir() + "/touchhub", {}, m_childEnv));
    }
    POINTERSAMPLE Pointer() { return QueryPointer(m_xvfb.Dpy()); }

    CTestEnv m_env;
    CXvfb m_xvfb;
    QTemporaryDir m_simDir;
    QStringList m_childEnv;
    std::unique_ptr<CProc> m_board, m_hub;
};
}  // namespace

// The frame counts 512 light beams across the screen: one beam is 2.5 pixels
// wide on the 1280-pixel display, so a sample may lie a beam's width off.
TEST_F(CUsbBoardPointer, PointerFollowsTheCircleWithinOneBeam) {
    StartBoth();
    // the first scan finds the frame in the simulator folder, then it draws
    ASSERT_TRUE(XvfbWaitFor([this] { return Pointer().down; }, 90000)) << "the button never went down";
    const double worst = ExpectPointerOnCircle([this] { return Pointer(); }, 3.5);
    RecordProperty("worst_px", QString::number(worst, 'f', 2).toStdString());
}

TEST_F(CUsbBoardPointer, FrameGoneMidStrokeEndsWithTheButtonUp) {
    StartBoth();
    ASSERT_TRUE(XvfbWaitFor([this] { return Pointer().down; }, 90000)) << "the button never went down";
    // mid-stroke: a stroke began and the pointer moves with the button down
    ASSERT_TRUE(WaitStrokeUnderWay([this] { return Pointer(); }, 30000)) << "no stroke under way";
    ASSERT_TRUE(Pointer().down);
    m_board->Stop();  // the frame goes: its connections close
    EXPECT_TRUE(XvfbWaitFor([this] { return !Pointer().down; }, 20000)) << "the button stayed down";
    EXPECT_TRUE(PointerStaysUp([this] { return Pointer(); }, 500)) << "the button went down again";
}
