// commpcb.dat: the common PCB tables of the IR frames.
#include "fuzz/FuzzSupport.h"
#include "irengine/PcbDesignDat.h"
#include "fuzz/FuzzTarget.h"
#include "store/DataFiles.h"

TOUCHHUB_FUZZ_TARGET(commpcb_dat) {
    Fuzz_WriteCfgFile(kszCommPcbDat, data, size);
    DataFiles_ResetTables();
    ReadCommPcbDat();
    return 0;
}
