// about.dat read back (the About text in Qt's data-stream form).
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTarget.h"
#include "store/DataFiles.h"
#include "store/AboutData.h"

TOUCHHUB_FUZZ_TARGET(about_dat) {
    Fuzz_WriteCfgFile(kszAboutDat, data, size);
    (void)GetAboutData();
    QString text;
    (void)AboutData_Decode(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)), &text);
    return 0;
}
