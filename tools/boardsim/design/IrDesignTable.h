#pragma once
// The tube table of a named PCB design for the frame generator, computed by
// the host's own geometry code (CPCBDesign::GetParam over commpcb.dat and
// pcbdesign.dat), so that a simulated raw-data frame places its tubes exactly
// where touchhub's engine expects them.
//
// This sits apart from the simulator library: it needs touchhub_core, which
// the simulator itself never links.
#include "irengine/PcbDesign.h"
#include "tools/boardsim/IrFrameGen.h"

#include <string>

namespace boardsim {

// The finished design as a generator table (frame units): counts per side,
// every sender and receiver position, each receiver's side and window, the
// first PCB's tube interval as the beam width.
IRTUBETABLE DesignTubeTable(const PCBDESIGNINFO& d);

// commpcb.dat and pcbdesign.dat of the folder into the PCB tables (quietly:
// the simulator keeps no log), then the design's table. 0 done; -1 the files
// are missing, the design is unknown or its geometry refused.
int DesignTubeTableFromFolder(const std::string& folder, const char* szDesign, IRTUBETABLE* pOut);

}  // namespace boardsim
