// lang.dat as found in the configuration folder: the texts the windows and
// boxes ask for by id.
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTarget.h"
#include "store/ConfigAccess.h"

TOUCHHUB_FUZZ_TARGET(lang_dat) {
    Fuzz_WriteCfgFile("lang.dat", data, size);
    for (int id : {0, 1, 476, 651, 671, 999999})
        (void)GetLangStr(id);
    (void)ReadLangTextQuiet(671);
    return 0;
}
