#pragma once
// A frame generator whose tubes sit where a computed design puts them, and
// the engine set up from the same design through the geometry path.
#include "boardservices/IRTubeConfig.h"
#include "irengine/IrEngine.h"
#include "tools/boardsim/IrFrameGen.h"

#include <vector>

// The design's tubes, sides and windows as a generator table (frame units).
inline boardsim::IRTUBETABLE DesignTubeTable(const PCBDESIGNINFO& d) {
    boardsim::IRTUBETABLE t;
    t.layout = boardsim::IRFRAMELAYOUT{d.tbrcvnum, d.rlrcvnum, d.tbsndnum, d.rlsndnum, d.maxx, d.maxy};
    for (int s = 0; s < d.sndNum; ++s) {
        t.sndX.push_back(d.sndX[s]);
        t.sndY.push_back(d.sndY[s]);
    }
    for (int r = 0; r < d.rcvNum; ++r) {
        t.rcvX.push_back(d.rcvInfo[r].x);
        t.rcvY.push_back(d.rcvInfo[r].y);
        t.rcvSide.push_back(d.rcvInfo[r].side);
        t.rcvFirst.push_back(d.rcvInfo[r].minSnd);
        t.rcvLast.push_back(d.rcvInfo[r].maxSnd);
    }
    t.pitch = d.pcbNum > 0 ? d.pcbInfo[0].interval : 0;
    return t;
}

// The design into the engine of the slot, then the control thread's
// acknowledgement of the data kind. 1 when the engine accepted it.
inline int DesignEngineSetup(const char* name, int slot) {
    const int rc = IRTube_SetupFromDesign(name, slot);
    g_cBulkBuffer[slot].ClearSwitchFlag();
    return rc;
}

// One bulk read into the ring, then the processing thread's steps until nothing waits.
inline void DesignEngineFeed(int slot, const std::vector<uint8_t>& frame) {
    g_cBulkBuffer[slot].PutOneBulkData(slot, static_cast<int>(frame.size()), frame.data());
    while (IREngine_ProcessOneEntry(slot)) {
    }
}
