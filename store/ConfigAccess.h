#pragma once
// Single-value access to the INI files, the stored calibrations, the display
// language and the user-visible texts of lang.dat ("STRID_<id>/LANG_<code>").
#include <QString>

// The value as an int: -100 when missing, 0 when not a number, -1 for null arguments.
int GetConfigValue(const char* szKey, const char* szFile);
// The value as text; empty when missing or for null arguments.
QString GetConfigString(const char* szKey, const char* szFile);
// Annotated data files: a value may carry a comment after "/", which is cut.
// Int: missing -100, empty -99. Double: missing 0.0, empty -99.0. Text: cut, trimmed.
int GetNoteCfgValue(const char* szKey, const char* szFile);
QString GetNoteCfgString(const char* szKey, const char* szFile);
double GetNoteCfgDoubleValue(const char* szKey, const char* szFile);
// Writes one key into an existing file (a missing file is not created).
void ChangeConfigInfo(const char* szKey, const QString& value, const char* szFile);
void ChangeConfigInfo(const char* szKey, int value, const char* szFile);
// Writes the 6 x 17 stored calibration points into the file.
void ChangeCalibrateInfo(const char* szFile);

struct CALPOINT {
    int x;
    int y;
};
// The stored calibrations: 6 slots of 17 points in board units.
extern CALPOINT g_pCalibratePoints[6][17];

// The language number (LANGUAGE/Langtype; 0 = from the system's country)
// and its lang.dat code ("ENG", "CHS", ...).
extern int g_nLanguage;
extern QString g_strLangCode;
// The shared text GetLocalStr fills; GUI thread only.
extern QString g_strLocalStr;

int GetLangInfo();
void SetLanguage();
// The language number for a country (QLocale::Country), with its log text.
int LanguageForCountry(int country, const char** pszLine);
void GetLocalStr(int id);
QString GetLangStr(int id);
// A text looked up without writing or creating anything (a refused second
// start): language from the configuration's settings, lang.dat from the
// configuration folder or else the factory folder; English when unknown.
QString ReadLangTextQuiet(int id);

// Passwords are stored reversed with a random filler after every character.
void ScrambleCfgPassword(const char* szText, char* szOut, int nOutSize = 300);
void DescrambleCfgPassword(const char* szStored, char* szOut, int nOutSize = 300);
