// A settings or data file as a user, an installer or a half-finished copy
// may have left it: read, every key looked up, one key changed and written
// back, then read again.
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzTarget.h"
#include "store/IniFile.h"

TOUCHHUB_FUZZ_TARGET(ini_file) {
    const QString path = Fuzz_WriteCfgFile("fuzz.ini", data, size);
    CIniFile ini(path);
    int keys = 0;
    for (const QString& group : ini.ChildGroups()) {
        for (const QString& key : ini.ChildKeys(group)) {
            const QString value = ini.Value(group + "/" + key);
            (void)CIniFile::EscapeValue(value);
            if (++keys > 2000) break;
        }
    }
    (void)ini.Value(QStringLiteral("COMMON/debuglevel"));
    ini.SetValue(QStringLiteral("COMMON/fuzz"), QStringLiteral("a \"b\";c\\d"));
    ini.Remove(QStringLiteral("General/x"));
    if (ini.Sync()) {
        CIniFile again(path);
        (void)again.Value(QStringLiteral("COMMON/fuzz"));
    }
    (void)CIniFile::UnescapeValue(QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    return 0;
}
