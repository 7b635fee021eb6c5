#pragma once
// The key helpers of the settings store, shared by the section readers
// (ServerConfigRead.cpp), writers (ServerConfigSave.cpp) and the settings log.
// Internal to store/: other layers use store/ServerConfig.h.
#include <QString>
#include <cstddef>

class CIniFile;

namespace cfgkey {
// The function name the readers log under.
extern const char* const kRead;

// A value text as the readers take it: a decimal integer, anything else 0.
int IntOfText(const QString& v);
// An integer key; def when the key is missing.
int ReadInt(CIniFile& s, const char* key, int def);
// A text that replaces its field whatever the file holds (missing = empty).
void ReadTextAlways(CIniFile& s, const char* key, char* field, size_t size);
// A text that keeps its field when the key is missing or empty.
void ReadTextIfSet(CIniFile& s, const char* key, char* field, size_t size);
// A stored (scrambled) password, descrambled into its field; missing = empty.
void ReadPassword(CIniFile& s, const char* key, char* field, size_t size);
// "00-1A-2B-3C-4D-5E" into six bytes; see ParseCfgMac.
void ReadMac(CIniFile& s, const char* key, unsigned char* mac);

// Six bytes as "00-1A-2B-3C-4D-5E".
QString MacText(const unsigned char* mac);
QString Text(const char* field);
// The writers' store rule: a line stays as it stands whenever reading it back
// gives the value in memory (see ServerConfigKeys.cpp).
void StoreInt(CIniFile& s, const char* key, int v, int def);
void StoreText(CIniFile& s, const char* key, const char* field, size_t size, const char* szKept = nullptr);
// The password lines of the settings log never show the password.
const char* Masked(const char* field);
// <folder>/serverconfig.dat
QString ServerConfigPath(const char* folder);
}  // namespace cfgkey
