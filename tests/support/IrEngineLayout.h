#pragma once
// Sets up a raw-data IR board in the recognition engine from a generator
// layout, through the same calls the tube-layout code makes, and feeds it
// frames the way the receive and processing threads do.
#include "irengine/IrEngine.h"
#include "tools/boardsim/IrFrameGen.h"

#include <cstring>
#include <vector>

// The four-sided layout sized like a large frame: 80 receivers, 366 senders, 25 packets.
inline boardsim::IRFRAMELAYOUT LargeIrLayout() { return boardsim::IRFRAMELAYOUT{25, 15, 115, 68, 1450.0, 850.0}; }

// Tube summary, receivers, sender positions, FinishSet (work mode from the
// layout), then the control thread's acknowledgement of the data kind.
inline int IrEngineSetup(int slot, const boardsim::CIrFrameGen& gen) {
    const boardsim::IRFRAMELAYOUT& l = gen.Layout();
    CBaseInfo& b = g_cBaseInfo[slot];
    b.SetTubeSummary(l.tbRcv, l.rlRcv, l.tbSnd, l.rlSnd, static_cast<float>(l.width), static_cast<float>(l.height),
                     0, 0, 0, 0, 0, 0);
    for (int r = 0; r < gen.RcvNum(); ++r) {
        RCVINFO rc;
        memset(&rc, 0, sizeof(rc));
        rc.rcvNo = r;
        gen.RcvWindow(r, &rc.firstSnd, &rc.lastSnd);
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
    b.SetWorkMode(2);
    const int rc = b.FinishSet(slot, 2);
    g_cBulkBuffer[slot].ClearSwitchFlag();
    return rc;
}

// One bulk read into the ring, then the processing thread's steps until nothing waits.
inline void IrEngineFeed(int slot, const std::vector<uint8_t>& frame) {
    g_cBulkBuffer[slot].PutOneBulkData(slot, static_cast<int>(frame.size()), frame.data());
    while (IREngine_ProcessOneEntry(slot)) {
    }
}
