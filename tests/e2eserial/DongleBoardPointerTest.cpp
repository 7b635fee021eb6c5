// The whole program against a simulated RF dongle with one IR board behind
// it: SCANSET/wireless 1 and a known calibration are stored in the user
// settings first, then touchhub runs on a private Xvfb display with
// TOUCHHUB_EXTRA_SERIAL pointing at the pty that
// `boardsim --family dongle --node ir --script circle` plays. The scan finds
// the dongle, connects its node, and the X pointer must follow the circle
// with the button down, and let go after the lift.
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
#include "support/PtyHold.h"
#include "support/XvfbRun.h"

namespace {
// What the IR node's 8-byte packets make of a stroke point: 0..511 units with
// sub-unit fractions, handed on times 100.
int IrUnits(int v) { return static_cast<int>(static_cast<long long>(v) * 51100 / 65535); }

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
    ini.SetValue(QStringLiteral("SCANSET/wireless"), 1);
    ASSERT_TRUE(ini.Sync());
}

class CDongleBoardPointer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveXvfb()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(m_xvfb.Start());
        ASSERT_TRUE(m_linkDir.isValid());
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
        m_link = m_linkDir.path() + "/dongle";
        QStringList env;
        for (const QString& e : m_env.Environment())
            if (!e.startsWith("QT_QPA_PLATFORM=") && !e.startsWith("DISPLAY=")) env << e;
        env << "QT_QPA_PLATFORM=xcb" << "DISPLAY=" + m_xvfb.Name() << "TOUCHHUB_UINPUT=0"
            << "TOUCHHUB_EXTRA_SERIAL=" + m_link;
        m_childEnv = env;
    }
    void StartBoth() {
        m_board.reset(new CProc(QStringLiteral(TOUCHHUB_BIN_DIR) + "/boardsim",
                                {"--family", "dongle", "--node", "ir", "--script", "circle", "--link", m_link}, m_childEnv));
        ASSERT_TRUE(XvfbWaitFor([this] { return QFile::exists(m_link); }, 20000));
        ASSERT_TRUE(HoldPtyNumber(m_link.toStdString()));
        m_hub.reset(new CProc(m_env.ProgramDir() + "/touchhub", {}, m_childEnv));
    }
    POINTERSAMPLE Pointer() { return QueryPointer(m_xvfb.Dpy()); }

    CTestEnv m_env;
    CXvfb m_xvfb;
    QTemporaryDir m_linkDir;
    QString m_link;
    QStringList m_childEnv;
    std::unique_ptr<CProc> m_board, m_hub;
};
}  // namespace

TEST_F(CDongleBoardPointer, PointerFollowsTheCircleWithinTwoPixels) {
    StartBoth();
    // the first scan finds the dongle, its bound node, and connects it
    ASSERT_TRUE(XvfbWaitFor([this] { return Pointer().down; }, 90000)) << "the button never went down";
    const double worst = ExpectPointerOnCircle([this] { return Pointer(); }, 2.0);
    RecordProperty("worst_px", QString::number(worst, 'f', 2).toStdString());
    // the circle ends with a lift and half a second of silence: the button goes up
    EXPECT_TRUE(XvfbWaitFor([this] { return !Pointer().down; }, 20000)) << "the button never went up";
}
