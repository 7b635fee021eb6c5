// The tube geometry of PCB designs: one input is written as both commpcb.dat
// and pcbdesign.dat (a group may hold a kind's and a design's keys at once),
// then every stored design is computed and handed to the engine.
#include "fuzz/FuzzSupport.h"
#include "irengine/PcbDesignDat.h"
#include "fuzz/FuzzTarget.h"
#include "store/DataFiles.h"
#include "devices/flash/IRTubeConfig.h"
#include "irengine/IrEngine.h"

#include <cstring>

TOUCHHUB_FUZZ_TARGET(pcb_geometry) {
    Fuzz_WriteCfgFile(kszCommPcbDat, data, size);
    Fuzz_WriteCfgFile(kszPcbDesignDat, data, size);
    DataFiles_ResetTables();
    PcbDesign_ResetTables();
    ReadCommPcbDat();
    ReadPcbDesignDat();
    char name[PCB_NAME_SIZE + 1];
    for (int32_t i = 0; i < g_cPcbDesign.Count(); ++i) {
        memcpy(name, g_cPcbDesign.m_aszNames[i], PCB_NAME_SIZE);
        name[PCB_NAME_SIZE] = 0;
        IREngine_ResetAll();
        IRTube_SetupFromDesign(name, 0);
    }
    return 0;
}
