#pragma once
// Engine objects in their start state, a fake clock, the outputs recorded,
// and small hand-made layouts.
#include "support/IrEngineLayout.h"
#include "store/Log.h"
#include "devices/DeviceRequests.h"
#include "pipeline/CursorData.h"
#include "pipeline/Pipeline.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>
#include <cstring>
#include <vector>

struct ENGOUT {
    int id, state, x, y;
};
inline std::vector<ENGOUT>& EngOut() {
    static std::vector<ENGOUT> v;
    return v;
}
inline int& EngPenLeft() {
    static int n = 0;
    return n;
}
inline int& EngRedraw() {
    static int n = 0;
    return n;
}

class CEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_nDebugLevel = 0;
        IREngine_ResetAll();
        IRENGINESINKS k;
        k.point = [](int, CURSORDATA d) { EngOut().push_back({d.penID, d.penType, d.x, d.y}); };
        k.penLeft = [](int, int, int, int, int, int) { ++EngPenLeft(); };
        k.redraw = [] { ++EngRedraw(); };
        IREngine_SetSinks(k);
        EngOut().clear();
        EngPenLeft() = 0;
        EngRedraw() = 0;
        m_clock.Set(1000000);
        Plat_SetClock(&m_clock);
        g_nMultiIRTestFlag = 0;
        g_anDevCtrl[12] = -1;
    }
    void TearDown() override {
        IREngine_ResetAll();
        Plat_SetClock(nullptr);
        g_nMultiIRTestFlag = 0;
        g_anDevCtrl[12] = -1;
    }
    // A receiver record: window first..last, both scan ranges the window.
    static RCVINFO Rcv(int no, int first, int last, int x = 0, int y = 0) {
        RCVINFO r;
        memset(&r, 0, sizeof(r));
        r.rcvNo = no;
        r.firstSnd = first;
        r.lastSnd = last;
        r.range1First = r.range2First = first;
        r.range1Last = r.range2Last = last;
        r.x = x;
        r.y = y;
        return r;
    }
    // Tube summary plus every receiver seeing senders 0..window-1.
    static CBaseInfo& Summary(int tb, int rl, int tbs, int rls, int window = 1) {
        CBaseInfo& b = g_cBaseInfo[0];
        b.SetTubeSummary(tb, rl, tbs, rls, 1000, 800, 0, 0, 0, 0, 0, 0);
        for (int r = 0; r < 2 * (tb + rl); ++r) b.SetRcvInfo(Rcv(r, 0, window - 1));
        return b;
    }
    // A small four-sided frame from the generator (16 receivers, 40 senders), set up and acknowledged.
    boardsim::CIrFrameGen& Small(unsigned seed = 1) {
        m_gen.reset(new boardsim::CIrFrameGen(boardsim::IRFRAMELAYOUT{4, 4, 10, 10, 400, 400}, seed));
        m_gen->SetNoise(0);
        EXPECT_EQ(1, IrEngineSetup(0, *m_gen));
        return *m_gen;
    }
    CFakeClock m_clock;
    std::unique_ptr<boardsim::CIrFrameGen> m_gen;
};
