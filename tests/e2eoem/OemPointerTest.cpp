// The whole program against a simulated OEM multi-touch IR frame: touchhub
// on a private Xvfb display and `boardsim --family oem-irmt --script circle`
// in one simulator folder. The frame's flash carries its calibration, so
// the X pointer follows the circle as soon as the frame is connected.
#include "support/TestEnv.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>
#include "support/CircleStroke.h"
#include "support/XvfbRun.h"

namespace {
class COemPointer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(m_xvfb.Start());
        ASSERT_TRUE(m_simDir.isValid());
        QStringList env;
        for (const QString& e : m_env.Environment())
            if (!e.startsWith("QT_QPA_PLATFORM=") && !e.startsWith("DISPLAY=") && !e.startsWith("TOUCHHUB_SIM_DIR="))
                env << e;
        env << "QT_QPA_PLATFORM=xcb" << "DISPLAY=" + m_xvfb.Name() << "TOUCHHUB_UINPUT=0"
            << "TOUCHHUB_SIM_DIR=" + m_simDir.path();
        m_childEnv = env;
    }
    void StartBoth() {
        m_board.reset(new CProc(QStringLiteral(TOUCHHUB_BIN_DIR) + "/boardsim",
                                {"--family", "oem-irmt", "--script", "circle", "--dir", m_simDir.path()},
                                m_childEnv));
        ASSERT_TRUE(XvfbWaitFor([this] { return QFile::exists(m_simDir.path() + "/oem-irmt.sock"); }, 20000));
        m_hub.reset(new CProc(m_env.InstallExecutable(), {}, m_childEnv));
    }
    POINTERSAMPLE Pointer() { return QueryPointer(m_xvfb.Dpy()); }

    CTestEnv m_env;
    CXvfb m_xvfb;
    QTemporaryDir m_simDir;
    QStringList m_childEnv;
    std::unique_ptr<CProc> m_board, m_hub;
};
}  // namespace

TEST_F(COemPointer, PointerFollowsTheCircleAndTheButtonComesUpAfterTheLift) {
    StartBoth();
    // the first scan cycle finds the frame, then it draws
    ASSERT_TRUE(XvfbWaitFor([this] { return Pointer().down; }, 90000)) << "the button never went down";
    const double worst = ExpectPointerOnCircle([this] { return Pointer(); }, 2.0);
    RecordProperty("worst_px", QString::number(worst, 'f', 2).toStdString());
    // the script lifts after each circle and stays quiet for 500 ms
    bool sawUp = false;
    XvfbWaitFor([&] {
        if (!Pointer().down) sawUp = true;
        return sawUp;
    }, 6000);
    EXPECT_TRUE(sawUp) << "the button stayed down after the lift";
}

TEST_F(COemPointer, FrameGoneMidStrokeEndsWithTheButtonUp) {
    StartBoth();
    ASSERT_TRUE(XvfbWaitFor([this] { return Pointer().down; }, 90000)) << "the button never went down";
    // mid-stroke: a stroke began and the pointer moves with the button down
    ASSERT_TRUE(WaitStrokeUnderWay([this] { return Pointer(); }, 30000)) << "no stroke under way";
    ASSERT_TRUE(Pointer().down);
    m_board->Stop();  // the frame goes: its connections close
    EXPECT_TRUE(XvfbWaitFor([this] { return !Pointer().down; }, 20000)) << "the button stayed down";
    EXPECT_TRUE(PointerStaysUp([this] { return Pointer(); }, 500)) << "the button went down again";
}
