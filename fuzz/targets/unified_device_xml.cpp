// UnifiedDevice.xml: what each hotkey button of a solution does.
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTarget.h"
#include "store/DataFiles.h"

TOUCHHUB_FUZZ_TARGET(unified_device_xml) {
    const QString path = Fuzz_WriteCfgFile(kszUnifiedDeviceXml, data, size);
    DataFiles_ResetTables();
    GetXMLInfo(QFile::encodeName(path).constData());
    return 0;
}
