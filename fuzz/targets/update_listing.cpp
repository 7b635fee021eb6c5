// The listing of a downloaded update package ("7z l -slt" output): the entry
// names and kinds come from the package.
#include "fuzz/FuzzTarget.h"
#include "maintenance/UpdateCheck.h"

TOUCHHUB_FUZZ_TARGET(update_listing) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QString why;
    (void)Update_CheckArchiveListing(bytes, &why);
    return 0;
}
