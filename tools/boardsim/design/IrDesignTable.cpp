/*
 * Turns a named PCB design into the tube table CIrFrameGen takes. The folder's two data files fill
 * the PCB tables, GetParam computes the design from them, and the result is copied tube by tube.
 */
#include "tools/boardsim/design/IrDesignTable.h"
#include "irengine/PcbDesignDat.h"

#include "store/DataFiles.h"
#include "store/Folders.h"
#include "store/Log.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace boardsim {

IRTUBETABLE DesignTubeTable(const PCBDESIGNINFO& d) {
    IRTUBETABLE t;
    t.layout = IRFRAMELAYOUT{d.tbrcvnum, d.rlrcvnum, d.tbsndnum, d.rlsndnum, d.maxx, d.maxy};
    // If the cap cuts tubes off, the vectors no longer match the layout's counts and the generator
    // refuses the table.
    for (int s = 0; s < d.sndNum && s < PCB_MAX_SND; ++s) {
        t.sndX.push_back(d.sndX[s]);
        t.sndY.push_back(d.sndY[s]);
    }
    for (int r = 0; r < d.rcvNum && r < PCB_MAX_RCV; ++r) {
        t.rcvX.push_back(d.rcvInfo[r].x);
        t.rcvY.push_back(d.rcvInfo[r].y);
        t.rcvSide.push_back(d.rcvInfo[r].side);
        t.rcvFirst.push_back(d.rcvInfo[r].minSnd);
        t.rcvLast.push_back(d.rcvInfo[r].maxSnd);
    }
    // A design without a PCB gets pitch 0, which the generator also refuses.
    t.pitch = d.pcbNum > 0 ? d.pcbInfo[0].interval : 0;
    return t;
}

int DesignTubeTableFromFolder(const std::string& folder, const char* szDesign, IRTUBETABLE* pOut) {
    if (!szDesign || !pOut || folder.empty() || folder.size() >= sizeof(g_szConfigPath)) return -1;
    g_nDebugLevel = 0;
    snprintf(g_szConfigPath, sizeof(g_szConfigPath), "%s", folder.c_str());
    PcbDesign_ResetTables();
    if (ReadCommPcbDat() != 0 || ReadPcbDesignDat() != 0) return -1;
    // the record is about 100 kB: on the heap
    std::unique_ptr<PCBDESIGNINFO> p(new PCBDESIGNINFO);
    memset(p.get(), 0, sizeof(PCBDESIGNINFO));
    // pOut is written only after this succeeds, so a failure leaves the caller's table as it was.
    if (!g_cPcbDesign.GetParam(szDesign, p.get())) return -1;
    *pOut = DesignTubeTable(*p);
    return 0;
}

}  // namespace boardsim
