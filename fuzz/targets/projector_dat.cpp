// projector.dat: the projector models and their control codes.
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTarget.h"
#include "store/DataFiles.h"
#include "store/ProjectorDat.h"

#include <vector>

TOUCHHUB_FUZZ_TARGET(projector_dat) {
    Fuzz_WriteCfgFile(kszProjectorDat, data, size);
    std::vector<PROJECTORINFO> v(32);
    int count = 0;
    ReadProjectorDat(v.data(), &count);
    // The same input, taken as UTF-8 text, also goes straight to the control code conversion,
    // which is thus reached whatever the file reader made of it.
    PROJECTORCODE code;
    (void)ProjectorCodeBytes(QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size)), &code);
    return 0;
}
