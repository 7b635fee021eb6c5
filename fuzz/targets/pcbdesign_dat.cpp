// pcbdesign.dat: the PCB designs of the IR frames.
#include "fuzz/FuzzSupport.h"
#include "irengine/PcbDesignDat.h"
#include "fuzz/FuzzTarget.h"
#include "store/DataFiles.h"

TOUCHHUB_FUZZ_TARGET(pcbdesign_dat) {
    Fuzz_WriteCfgFile(kszPcbDesignDat, data, size);
    DataFiles_ResetTables();
    ReadPcbDesignDat();
    return 0;
}
