// multi_ir.dat: receiver and sender layout of every multi-touch IR sub-type.
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTarget.h"
#include "store/DataFiles.h"

TOUCHHUB_FUZZ_TARGET(multi_ir_dat) {
    Fuzz_WriteCfgFile(kszMultiIrDat, data, size);
    DataFiles_ResetTables();
    ReadMultiIRDat();
    return 0;
}
