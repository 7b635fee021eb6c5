// The LAN board page's Check against the simulated serial-to-Ethernet module
// on loopback: found by IP and by MAC (the module's port lands in memory), not
// found at another address, and a search answer with a bad sum or no answer
// at all counts as not found.
#include "tests/lan/LanTestSupport.h"
#include "store/ConfigAccess.h"
#include "gui/GuiHelpers.h"
#include "store/Folders.h"
#include "store/ServerConfig.h"
#include "devicedialogs/SetLanParam.h"
#include "support/TestEnv.h"
#include "tools/boardsim/BoardSimLan.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

using boardsim::CLanBoardSim;
using boardsim::LANDESC;
using boardsim::LANFAULT;
using boardsim::LanFault;

namespace {
// Check and its outcome: -1 refused at once, else the CheckFinished result.
int CheckAndWait(SetLanParam& w) {
    QSignalSpy done(&w, &SetLanParam::CheckFinished);
    const int r = w.DealWithCheck();
    if (r != 0) return r;
    if (!done.wait(30000)) return -100;
    return done.at(0).at(0).toInt();
}
}  // namespace

TEST(LanModulePage, CheckFindsTheModuleByIpOrMac) {
    const struct {
        const char* name;
        int mode;
        const char* address;
        std::vector<LANFAULT> faults;
        int result;
        int textId;
    } cases[] = {
        {"by IP", 1, "127.0.0.1", {}, 0, 572},
        {"by MAC", 2, "00-1c-4d-53-2e-21", {}, 0, 573},
        {"another IP", 1, "127.0.0.9", {}, 1, 574},
        {"another MAC", 2, "00-1C-4D-53-2E-22", {}, 1, 575},
        {"bad sum", 1, "127.0.0.1", {LANFAULT{LanFault::BadSum, 0, -1}}, 1, 574},
        {"silence", 2, "00-1C-4D-53-2E-21", {LANFAULT{LanFault::Silence, 0, -1}}, 1, 575},
    };
    // A configuration folder with lang.dat, so every status text differs.
    CTestEnv env;
    env.UseInProcess();
    CreateServerConfigIfMissing();
    ASSERT_EQ(SetConfigDirPath(), 0);
    ASSERT_NE(GetLangStr(574), GetLangStr(575));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetServerConfig();
        LANPORTS ports;
        LANDESC d;
        d.searchPort = ports.searchRemote;
        d.queryPort = ports.queryRemote;
        auto sim = std::make_unique<CLanBoardSim>(d);
        for (const LANFAULT& f : c.faults) sim->AddFault(f);
        ASSERT_EQ(sim->Start(), 0);
        g_stCfgLan.enableLan = c.mode;
        g_stCfgLan.port = 0;
        SetLanParam w;
        if (c.mode == 1) w.m_leIp->setText(c.address);
        else w.m_leMac->setText(c.address);
        EXPECT_EQ(CheckAndWait(w), c.result);
        EXPECT_EQ(w.m_labStatus->text(),
                  c.result == 0 ? FormatOkText(GetLangStr(c.textId)) : FormatErrorText(GetLangStr(c.textId)));
        EXPECT_EQ(g_stCfgLan.port, c.result == 0 ? sim->TcpPort() : 0);
        EXPECT_EQ(g_stCfgLan.enableLan, c.mode);
        sim->Stop();
    }
}

TEST(LanModulePage, TheGuiThreadAnswersWhileACheckRuns) {
    CTestEnv env;
    env.UseInProcess();
    CreateServerConfigIfMissing();
    ASSERT_EQ(SetConfigDirPath(), 0);
    ResetServerConfig();
    const struct {
        const char* name;
        std::vector<LANFAULT> faults;
        int result;
        int textId;
    } cases[] = {
        {"found", {}, 0, 572},
        {"no answer", {LANFAULT{LanFault::Silence, 0, -1}}, 1, 574},  // the search waits longest
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LANPORTS ports;
        LANDESC d;
        d.searchPort = ports.searchRemote;
        d.queryPort = ports.queryRemote;
        auto sim = std::make_unique<CLanBoardSim>(d);
        for (const LANFAULT& f : c.faults) sim->AddFault(f);
        ASSERT_EQ(sim->Start(), 0);
        g_stCfgLan.enableLan = 1;
        g_stCfgLan.port = 0;
        SetLanParam w;
        w.m_leIp->setText("127.0.0.1");
        // A 10 ms timer on the GUI thread: the longest gap between its ticks
        // while the check runs shows how long the thread was held.
        QElapsedTimer since;
        qint64 longest = 0;
        int ticks = 0;
        QTimer tick;
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [&]() {
            longest = std::max(longest, since.restart());
            ++ticks;
        });
        QSignalSpy done(&w, &SetLanParam::CheckFinished);
        tick.start();
        since.start();
        EXPECT_EQ(w.DealWithCheck(), 0);
        const qint64 held = since.elapsed();  // DealWithCheck itself
        EXPECT_FALSE(w.m_btnCheck->isEnabled());  // no second check while one runs
        EXPECT_EQ(w.DealWithCheck(), 1);
        ASSERT_TRUE(done.wait(30000));
        tick.stop();
        longest = std::max(longest, held);
        EXPECT_LT(longest, 500) << "the GUI thread was held";  // the search takes 1 to 2 s
        EXPECT_GT(ticks, 0);
        EXPECT_EQ(done.at(0).at(0).toInt(), c.result);
        EXPECT_EQ(w.m_labStatus->text(),
                  c.result == 0 ? FormatOkText(GetLangStr(c.textId)) : FormatErrorText(GetLangStr(c.textId)));
        EXPECT_EQ(g_stCfgLan.port, c.result == 0 ? sim->TcpPort() : 0);
        EXPECT_TRUE(w.m_btnCheck->isEnabled());
        sim->Stop();
    }
}
