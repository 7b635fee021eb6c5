#pragma once
// A frame generator whose tubes sit where a computed design puts them, and
// the engine set up from the same design through the geometry path.
#include "devices/flash/IRTubeConfig.h"
#include "irengine/IrEngine.h"
#include "tools/boardsim/IrFrameGen.h"
#include "tools/boardsim/design/IrDesignTable.h"

#include <vector>

using boardsim::DesignTubeTable;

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
