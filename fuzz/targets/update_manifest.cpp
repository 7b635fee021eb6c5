// The update manifest (UpdateConfig.xml) as it is read once its signature
// verified: the section of one OS edition and every value the install uses.
// The signature check is skipped here so that the parser behind it is reached.
#include "fuzz/FuzzTarget.h"
#include "maintenance/UpdateCheck.h"

TOUCHHUB_FUZZ_TARGET(update_manifest) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    UpdateOffer offer;
    (void)Update_ParseOffer(bytes, QStringLiteral("Debian12"), &offer);
    return 0;
}
