// The key helpers the section readers, writers and the settings log share.
#include "store/ServerConfigKeys.h"

#include "store/CfgText.h"
#include "store/ConfigAccess.h"
#include "store/IniFile.h"
#include "store/Log.h"
#include "store/ServerConfig.h"

#include <cstdio>

namespace cfgkey {
const char* const kRead = "ReadCfgField";

// A value text as the readers take it: a decimal integer, anything else 0.
int IntOfText(const QString& v) {
    bool ok = false;
    const int n = v.trimmed().toInt(&ok);
    return ok ? n : 0;
}

int ReadInt(CIniFile& s, const char* key, int def) {
    bool found = false;
    const QString v = s.Value(QString::fromLatin1(key), QString(), &found);
    return found ? IntOfText(v) : def;
}

// A text that replaces its field whatever the file holds (missing = empty).
void ReadTextAlways(CIniFile& s, const char* key, char* field, size_t size) {
    CopyCfgText(field, size, s.Value(QString::fromLatin1(key)).toUtf8(), kRead, key);
}

// A text that keeps its field when the key is missing or empty.
void ReadTextIfSet(CIniFile& s, const char* key, char* field, size_t size) {
    const QByteArray v = s.Value(QString::fromLatin1(key)).toUtf8();
    if (v.isEmpty()) return;
    CopyCfgText(field, size, v, kRead, key);
}

// A stored (scrambled) password, descrambled into its field; missing = empty.
void ReadPassword(CIniFile& s, const char* key, char* field, size_t size) {
    const QByteArray stored = s.Value(QString::fromLatin1(key)).toUtf8();
    QByteArray clear(stored.size() + 1, '\0');
    DescrambleCfgPassword(stored.constData(), clear.data(), clear.size());
    CopyCfgText(field, size, QByteArray(clear.constData()), kRead, key);
}

// "00-1A-2B-3C-4D-5E" into six bytes; see ParseCfgMac.
void ReadMac(CIniFile& s, const char* key, unsigned char* mac) {
    ParseCfgMac(s.Value(QString::fromLatin1(key)), mac);
}

QString MacText(const unsigned char* mac) {
    char text[20];
    snprintf(text, sizeof(text), "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return QString::fromLatin1(text);
}

QString Text(const char* field) { return QString::fromUtf8(field); }

// The writers' store rule: a line stays as it stands whenever reading it back
// gives the value in memory, so a save writes only the keys whose value
// changed. Comments, unknown keys and sections, key case and order stay, and a
// line the reader interprets ("07", "0" for an automatic language, a rate in
// another spelling, a path longer than its field) is not re-spelled.

// An integer key; def is what the reader takes for a missing key.
void StoreInt(CIniFile& s, const char* key, int v, int def) {
    bool found = false;
    const QString text = s.Value(QString::fromLatin1(key), QString(), &found);
    const int back = found ? IntOfText(text) : def;
    if (back != v) s.SetValue(QString::fromLatin1(key), v);
}

// A text key read into a field of size bytes. A reader that keeps its field
// for a missing or empty key (ReadTextIfSet) reads back szKept, the field's
// value at start; otherwise szKept is nullptr and a missing key reads as "".
void StoreText(CIniFile& s, const char* key, const char* field, size_t size, const char* szKept) {
    QByteArray back = CutUtf8(s.Value(QString::fromLatin1(key)).toUtf8(), size - 1);
    const int nul = back.indexOf('\0');
    if (nul >= 0) back.truncate(nul);
    if (back.isEmpty() && szKept) back = szKept;
    if (back != QByteArray(field)) s.SetValue(QString::fromLatin1(key), Text(field));
}

// The password lines of the settings log never show the password.
const char* Masked(const char* field) { return (field && field[0]) ? "********" : ""; }

QString ServerConfigPath(const char* folder) { return QString::fromLocal8Bit(folder) + "/serverconfig.dat"; }
}  // namespace cfgkey
