/*
 * Lets tests run the bulk transport against a simulated frame and records what comes out. SetUp
 * resets the pool, configuration and engine, points TOUCHHUB_SIM_DIR at a temporary folder and
 * installs the tube sources and engine sinks. Either source fills g_cBaseInfo from the generator's
 * layout and notes that it was asked, while the point sink appends to BulkOut. These records are
 * shared by the whole process, so SetUp clears them, and TearDown removes the hooks again.
 */
#pragma once
// A simulated raw-data frame ("irbulk") in front of the bulk transport: its
// HID in the in-process HID simulator, its bulk interface served in a
// temporary simulator folder (the USB backend touchhub uses), the engine's
// tube set-up taken from the generator layout the simulator streams.
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "devices/DeviceRequests.h"
#include "devices/HidCommands.h"
#include "devices/HidScan.h"
#include "devices/IRMultBulk.h"
#include "devices/IRMultHid.h"
#include "irengine/IrEngine.h"
#include "pipeline/CursorData.h"
#include "pipeline/Pipeline.h"
#include "platform/Clock.h"
#include "platform/HidSim.h"
#include "platform/Priority.h"
#include "tools/boardsim/BoardSimHid.h"
#include "tools/boardsim/BoardSimIrBulk.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// One point from the engine's sink: id is its penID and state its penType.
struct BULKOUT {
    int id, state, x, y;
};
// A static inside an inline function is one object for every source file that includes this
// header. The reference lets a test read it and clear it.
inline std::vector<BULKOUT>& BulkOut() {
    static std::vector<BULKOUT> v;
    return v;
}
inline std::vector<std::string>& DesignsAsked() {
    static std::vector<std::string> v;
    return v;
}
inline int& FlashAsked() {
    static int n = 0;
    return n;
}

// The engine layout calls for the generator layout (no FinishSet).
inline void IrBulkLayoutSetup(int seq) {
    boardsim::CIrFrameGen gen(boardsim::IrBulkLayout(), 1);
    const boardsim::IRFRAMELAYOUT& l = gen.Layout();
    CBaseInfo& b = g_cBaseInfo[seq];
    b.SetTubeSummary(l.tbRcv, l.rlRcv, l.tbSnd, l.rlSnd, static_cast<float>(l.width), static_cast<float>(l.height), 0,
                     0, 0, 0, 0, 0);
    for (int r = 0; r < gen.RcvNum(); ++r) {
        RCVINFO rc;
        memset(&rc, 0, sizeof(rc));
        rc.rcvNo = r;
        gen.RcvWindow(r, &rc.firstSnd, &rc.lastSnd);
        // Both ranges get the receiver's whole window, so neither narrows it.
        rc.range1First = rc.range2First = rc.firstSnd;
        rc.range1Last = rc.range2Last = rc.lastSnd;
        rc.side = gen.RcvSide(r);
        double x, y;
        gen.RcvPos(r, &x, &y);
        rc.x = gen.TouchX(x);
        rc.y = gen.TouchY(y);
        b.SetRcvInfo(rc);
    }
    for (int s = 0; s < gen.SndNum(); ++s) {
        double x, y;
        gen.SndPos(s, &x, &y);
        b.m_anSndXY[s][0] = gen.TouchX(x);
        b.m_anSndXY[s][1] = gen.TouchY(y);
        b.m_anSndSec[s] = 0;
    }
}

// The design "P65W" is the simulator's layout; any other name is unknown.
inline int TestDesignSource(int seq, const char* szName, int* pWorkMode) {
    // Noted before the name is judged, so refused names are listed too; null is stored as "".
    DesignsAsked().push_back(szName ? szName : "");
    // Refused before the set-up, which leaves the tube data and *pWorkMode untouched.
    if (!szName || strcmp(szName, IRBULK_SIM_DESIGN) != 0) return -1;
    IrBulkLayoutSetup(seq);
    *pWorkMode = 2;
    return 0;
}
inline int TestFlashSource(int seq, HIDDevice*, int, int* pWorkMode) {
    // There is no name to judge here, so this source accepts every call and gives the same layout
    // as the design.
    ++FlashAsked();
    IrBulkLayoutSetup(seq);
    *pWorkMode = 2;
    return 0;
}

class CIrBulkBase : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        g_nDebugLevel = 0;
        Pool_ResetForTest();
        ResetServerConfig();
        IREngine_ResetAll();
        IRENGINESINKS k;
        k.point = [](int, CURSORDATA d) { BulkOut().push_back({d.penID, d.penType, d.x, d.y}); };
        k.penLeft = [](int, int, int, int, int, int) {};
        IREngine_SetSinks(k);
        BulkOut().clear();
        DesignsAsked().clear();
        FlashAsked() = 0;
        IRMBULK_SetTubeSources(TestDesignSource, TestFlashSource);
        // An unset variable is kept as "", which makes TearDown unset it again.
        m_szOldSim = getenv("TOUCHHUB_SIM_DIR") ? getenv("TOUCHHUB_SIM_DIR") : "";
        setenv("TOUCHHUB_SIM_DIR", m_dir.path().toUtf8().constData(), 1);
        Plat_SetUsb(nullptr);
        g_anDevCtrl[12] = -1;
        g_stCfgLED.usebulk = 1;
        // 1 takes the tube set-up by the design name below, 0 takes it from the flash source.
        g_stCfgLED.usepcbcfg = 1;
        snprintf(g_stCfgLED.pcbcfgname, sizeof(g_stCfgLED.pcbcfgname), "%s", IRBULK_SIM_DESIGN);
    }
    void TearDown() override {
        IRMBULK_SetTubeSources(nullptr, nullptr);
        IREngine_SetSinks(IRENGINESINKS());
        IREngine_ResetAll();
        if (m_szOldSim.empty()) unsetenv("TOUCHHUB_SIM_DIR");
        else setenv("TOUCHHUB_SIM_DIR", m_szOldSim.c_str(), 1);
        g_anDevCtrl[12] = -1;
        Pool_ResetForTest();
        ResetServerConfig();
    }
    std::string Dir() const { return m_dir.path().toStdString(); }
    // Deleted with the fixture object, after TearDown has put the variable back.
    QTemporaryDir m_dir;
    std::string m_szOldSim;
};
