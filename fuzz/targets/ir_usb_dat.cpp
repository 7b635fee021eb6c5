// ir_usb.dat: the hotkey layout of every IR board type.
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTarget.h"
#include "store/DataFiles.h"

TOUCHHUB_FUZZ_TARGET(ir_usb_dat) {
    Fuzz_WriteCfgFile(kszIrUsbDat, data, size);
    DataFiles_ResetTables();
    ReadIRUSBDat();
    return 0;
}
