#pragma once
// A pipeline in a known state: settings at their defaults, every table reset,
// a fake clock, the recording input backend and a fixed 1920x1080 screen.
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "pipeline/BoardConfig.h"
#include "devices/HidCommands.h"
#include "pipeline/Injection.h"
#include "pipeline/PartnerApp.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PipelineSetup.h"
#include "pipeline/PubCom.h"
#include "pipeline/PubData.h"
#include "pipeline/Screens.h"
#include "platform/Clock.h"
#include "platform/Input.h"
#include "platform/Screens.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

// Calibration points of a board whose raw scale equals the desktop scale
// (targets 1/32 inside the screen, so the standard points land on 0 and 65536).
inline void IdentityCalPoints(CALPOINT* p) {
    const int lo = 2048, mid = 32768, hi = 63488;
    const CALPOINT pts[9] = {{mid, mid}, {lo, lo}, {mid, lo}, {hi, lo}, {hi, mid},
                             {hi, hi},   {mid, hi}, {lo, hi},  {lo, mid}};
    memset(p, 0, sizeof(CALPOINT) * 17);
    for (int i = 0; i < 9; ++i) p[i] = pts[i];
}

// The same board seen at 1/16 scale with a 1000-unit margin round the screen
// (room for key strips outside it): the screen spans raw 1000..5096.
inline void MarginCalPoints(CALPOINT* p) {
    IdentityCalPoints(p);
    for (int i = 0; i < 9; ++i) p[i] = CALPOINT{1000 + p[i].x / 16, 1000 + p[i].y / 16};
}

// Five left keys along the whole height of the margin board's screen, at raw
// x 500 (outside the screen): keys 900 units high from y 800 to 5300.
inline void FullLeftStrip(CALPOINT* p) {
    p[9] = CALPOINT{500, 1250};
    p[10] = CALPOINT{500, 4850};
}
inline HOTKEYINFO FiveLeftKeys() {
    HOTKEYINFO h;
    memset(&h, 0, sizeof(h));
    h.expressKey = 5;
    h.CheckKey = 1;
    h.nHasLeftKey = 5;
    h.nHeight = 10;
    h.nWidth = 10;
    return h;
}

class CPipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetServerConfig();
        Pool_ResetForTest();
        PubData_Reset();
        Injection_Reset();
        CapPens_Reset();
        HotkeyActions_Reset();
        KeySim_Reset();
        PipelineSetup_Reset();
        WinAPP_ResetState();
        g_nDebugLevel = 0;
        m_clock.Set(Plat_Clock().MonotonicMs() + 100000);
        Plat_SetClock(&m_clock);
        Plat_SetInput(&m_input);
        Plat_SetScreens(&m_screens);
        Pub_FreshScreenInfo();
        g_stCfgCommon.rover = 0;
    }
    void TearDown() override {
        Pool_ResetForTest();
        Plat_SetInput(nullptr);
        Plat_SetScreens(nullptr);
        Plat_SetClock(nullptr);
        ResetServerConfig();
    }
    // Registers a board and gives it the calibration points.
    int Connect(int comNo, int boardType, const CALPOINT* pts, int connectType = CONN_HID,
                const HOTKEYINFO* hk = nullptr) {
        CONNECTINFO c;
        memset(&c, 0, sizeof(c));
        c.comNo = comNo;
        c.boardType = boardType;
        c.connectType = connectType;
        c.FlashUsedTimes = -1;
        snprintf(c.SN, sizeof(c.SN), "BOARD-%d", comNo);
        HOTKEYINFO h;
        memset(&h, 0, sizeof(h));
        if (hk) h = *hk;
        FREQINFO f;
        memset(&f, 0, sizeof(f));
        if (Pub_BoardConnected(c, h, f) != 0) return -1;
        const int seq = g_cPool.GetSeqByComNo(comNo);
        if (pts) {
            std::lock_guard<std::mutex> g(g_mtxPipeline);
            g_cPool.SetCalInfo(seq, 17, pts);
        }
        m_input.Clear();
        return seq;
    }
    int ConnectIdentity(int comNo, int boardType, int connectType = CONN_HID) {
        CALPOINT p[17];
        IdentityCalPoints(p);
        return Connect(comNo, boardType, p, connectType);
    }
    static CURSORDATA Pt(int penID, int penType, int x, int y) {
        CURSORDATA d;
        memset(&d, 0, sizeof(d));
        d.penID = penID;
        d.penType = penType;
        d.x = x;
        d.y = y;
        return d;
    }
    void Feed(int comNo, int penID, int penType, int x, int y, int advanceMs = 5) {
        Pub_ProcessCursorData(comNo, Pt(penID, penType, x, y));
        m_clock.Advance(advanceMs);
    }
    // Pixel of a 0..65535 value on the 1920x1080 screen.
    static int PixX(int abs) { return static_cast<int>(1920 * (abs / 65535.0)); }
    static int PixY(int abs) { return static_cast<int>(1080 * (abs / 65535.0)); }
    static ABSPOINT Map(int comNo, int x, int y) {
        ABSPOINT a{-1, -1};
        Pub_MapRawToAbsolute(comNo, x, y, &a);
        return a;
    }
    static std::string Cursor(int comNo, int x, int y) {
        const ABSPOINT a = Map(comNo, x, y);
        return "SetCursorPos(" + std::to_string(PixX(a.x)) + "," + std::to_string(PixY(a.y)) + ")";
    }
    std::vector<std::string> Events() const { return m_input.Events(); }

    CFakeClock m_clock;
    CRecordingInput m_input;
    CFixedScreens m_screens{{PLATSCREEN{0, 0, 1920, 1080}}};
};
