/*
 * Reads and writes single INI keys, opening the file anew for each access, and looks up display
 * texts in the chosen language. SetLanguage derives g_nLanguage from the system's country,
 * GetLangInfo turns that number into g_strLangCode, and GetLangStr builds its lang.dat key from
 * the code, so GetLangInfo has to run after the number changes. A CLangTextBatch keeps lang.dat
 * open for the GetLangStr calls of its thread. The writers place their changes between
 * SetCfgDirAttr calls with 0 and 1.
 */
#include "store/ConfigAccess.h"

#include "store/Folders.h"
#include "store/IniFile.h"
#include "store/LangBatch.h"
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "store/Tick.h"

#include <QFile>
#include <QLocale>
#include <cstdio>
#include <cstring>

CALPOINT g_pCalibratePoints[6][17];
int g_nLanguage = 1;
QString g_strLangCode = QStringLiteral("ENG");
QString g_strLocalStr;

namespace {
const char* kNullArgs = "config == NULL or szConfigFilePath == NULL";

QString Path(const char* szFile) { return QString::fromLocal8Bit(szFile); }

// The whole trimmed text must be a decimal int: "12abc", an empty text and an overflowing number
// all give 0, the same as a real 0.
int ToInt(const QString& s) {
    bool ok = false;
    const int v = s.trimmed().toInt(&ok);
    return ok ? v : 0;
}

QString ConfigFile(const char* name) {
    return QString::fromLocal8Bit(g_szConfigPath) + "/" + QString::fromLatin1(name);
}
}  // namespace

int GetConfigValue(const char* szKey, const char* szFile) {
    if (!szKey || !szFile) {
        DebugLog(LOG_GUI, "GetConfigValue", 0, "%s", kNullArgs);
        return -1;
    }
    bool found = false;
    const QString v = CIniFile(Path(szFile)).Value(QString::fromUtf8(szKey), QString(), &found);
    // The found flag keeps a missing key (-100) apart from a value that is not a number (0).
    return found ? ToInt(v) : -100;
}

QString GetConfigString(const char* szKey, const char* szFile) {
    if (!szKey || !szFile) {
        DebugLog(LOG_GUI, "GetConfigString", 0, "%s", kNullArgs);
        return QString();
    }
    return CIniFile(Path(szFile)).Value(QString::fromUtf8(szKey));
}

int GetNoteCfgValue(const char* szKey, const char* szFile) {
    if (!szKey || !szFile) {
        DebugLog(LOG_GUI, "GetNoteCfgValue", 0, "%s", kNullArgs);
        return -1;
    }
    // The default passes through the same parsing as a real value, which is how a missing key
    // comes out as -100.
    QString v = CIniFile(Path(szFile)).Value(QString::fromUtf8(szKey), QStringLiteral("-100")).trimmed();
    // Tested before the cut: a value of only "/note" is not empty here, is cut to nothing and
    // gives 0, while "12 / note" gives 12.
    if (v.isEmpty()) return -99;
    const int slash = v.indexOf('/');
    if (slash >= 0) v.truncate(slash);
    return ToInt(v);
}

QString GetNoteCfgString(const char* szKey, const char* szFile) {
    if (!szKey || !szFile) {
        DebugLog(LOG_GUI, "GetNoteCfgString", 0, "%s", kNullArgs);
        return QString();
    }
    QString v = CIniFile(Path(szFile)).Value(QString::fromUtf8(szKey));
    const int slash = v.indexOf('/');
    if (slash >= 0) v.truncate(slash);
    // Trimmed after the cut, because the blanks before the "/" only become trailing ones then.
    return v.trimmed();
}

double GetNoteCfgDoubleValue(const char* szKey, const char* szFile) {
    if (!szKey || !szFile) {
        DebugLog(LOG_GUI, "GetNoteCfgDoubleValue", 0, "%s", kNullArgs);
        return -1.0;
    }
    QString v = CIniFile(Path(szFile)).Value(QString::fromUtf8(szKey), QStringLiteral("0")).trimmed();
    if (v.isEmpty()) return -99.0;
    const int slash = v.indexOf('/');
    if (slash >= 0) v.truncate(slash);
    bool ok = false;
    const double d = v.trimmed().toDouble(&ok);
    return ok ? d : 0.0;
}

void ChangeConfigInfo(const char* szKey, const QString& value, const char* szFile) {
    if (!szKey || !szFile) {
        DebugLog(LOG_GUI, "ChangeConfigInfo", 0, "%s", kNullArgs);
        return;
    }
    if (!QFile::exists(Path(szFile))) {
        DebugLog(LOG_GUI, "ChangeConfigInfo", 3, "%s not exits", szFile);
        return;
    }
    SetCfgDirAttr(g_szConfigPath, 0);
    CIniFile ini(Path(szFile));
    ini.SetValue(QString::fromUtf8(szKey), value);
    if (!ini.Sync()) DebugLog(LOG_GUI, "ChangeConfigInfo", 3, "write %s failed", szFile);
    // Reached after a failed Sync as well, so the two attribute calls stay paired.
    SetCfgDirAttr(g_szConfigPath, 1);
}

void ChangeConfigInfo(const char* szKey, int value, const char* szFile) {
    ChangeConfigInfo(szKey, QString::number(value), szFile);
}

// Unlike ChangeConfigInfo, this does not test whether the file exists. All 204 numbers are set
// first and then written by one Sync.
void ChangeCalibrateInfo(const char* szFile) {
    if (!szFile) {
        DebugLog(LOG_GUI, "ChangeCalibrateInfo", 0, "szConfigFilePath == NULL");
        return;
    }
    DebugLog(LOG_GUI, "ChangeCalibrateInfo", 6, "server.dat file full path == %s", szFile);
    SetCfgDirAttr(g_szConfigPath, 0);
    for (int s = 0; s < 6; ++s)
        for (int i = 0; i < 17; ++i)
            DebugLog(LOG_GUI, "ChangeCalibrateInfo", 7,
                     "(g_pCalibratePoints[%d][%d].x=%6d,    g_pCalibratePoints[%d][%d].y=%6d)!!!!", s, i,
                     g_pCalibratePoints[s][i].x, s, i, g_pCalibratePoints[s][i].y);
    CIniFile ini(Path(szFile));
    for (int s = 0; s < 6; ++s) {
        for (int i = 0; i < 17; ++i) {
            // Both indexes count from 0, so the keys run from PointInfo0/px0 to PointInfo5/py16.
            ini.SetValue(QStringLiteral("PointInfo%1/px%2").arg(s).arg(i), g_pCalibratePoints[s][i].x);
            ini.SetValue(QStringLiteral("PointInfo%1/py%2").arg(s).arg(i), g_pCalibratePoints[s][i].y);
        }
    }
    if (!ini.Sync()) DebugLog(LOG_GUI, "ChangeCalibrateInfo", 3, "write %s failed", szFile);
    SetCfgDirAttr(g_szConfigPath, 1);
}

// Looks up the key LANGUAGE/<g_nLanguage>. A missing key and a stored "0" both lead to ENG;
// g_nLanguage itself keeps its number, and the result is 0 in either case.
int GetLangInfo() {
    QString code = CIniFile(ConfigFile("serverconfig.dat"))
                       .Value(QStringLiteral("LANGUAGE/%1").arg(g_nLanguage), QStringLiteral("0"));
    if (code.compare(QLatin1String("0"), Qt::CaseInsensitive) == 0) {
        DebugLog(LOG_GUI, "GetLangInfo", 6, "  g_nLanguage:%d is not support now, will set it to ENG", g_nLanguage);
        code = QStringLiteral("ENG");
    }
    g_strLangCode = code;
    DebugLog(LOG_GUI, "GetLangInfo", 6, "current language:[%s]", code.toUtf8().constData());
    return 0;
}

// Scans the table for the country; a row may serve several countries with one number. A country
// not listed gives 2, English. pszLine may be null, and the text it receives is a literal that the
// caller must not free.
int LanguageForCountry(int country, const char** pszLine) {
    struct ROW { int n; const char* line; std::initializer_list<QLocale::Country> c; };
    static const ROW rows[] = {
        {15, "  LocalCountry:Iran or Afghanistan", {QLocale::Afghanistan, QLocale::Iran}},
        {1, "  LocalCountry:China", {QLocale::China}},
        {24, "  LocalCountry:CzechRepublic", {QLocale::CzechRepublic}},
        {17, "  LocalCountry:Denmark", {QLocale::Denmark}},
        {18, "  LocalCountry:Estonia", {QLocale::Estonia}},
        {19, "  LocalCountry:Finland", {QLocale::Finland}},
        {13, "  LocalCountry:France", {QLocale::France}},
        {10, "  LocalCountry:Germany", {QLocale::Germany}},
        {11, "  LocalCountry:Taiwan or HongKong", {QLocale::HongKong, QLocale::Taiwan}},
        {4, "  LocalCountry:Hungary", {QLocale::Hungary}},
        {14, "  LocalCountry:Indonesia", {QLocale::Indonesia}},
        {20, "  LocalCountry:Israel", {QLocale::Israel}},
        {6, "  LocalCountry:Italy", {QLocale::Italy}},
        {7, "  LocalCountry:DemocraticRepublicOfKorea or RepublicOfKorea",
         {QLocale::DemocraticRepublicOfKorea, QLocale::RepublicOfKorea}},
        {16, "  LocalCountry:SaudiArabia or UnitedArabEmirates or LibyanArabJamahiriya or SyrianArabRepublic",
         {QLocale::Libya, QLocale::SaudiArabia, QLocale::Syria, QLocale::UnitedArabEmirates}},
        {9, "  LocalCountry:Netherlands", {QLocale::Netherlands}},
        {3, "  LocalCountry:Poland", {QLocale::Poland}},
        {21, "  LocalCountry:Romania", {QLocale::Romania}},
        {8, "  LocalCountry:RussianFederation", {QLocale::RussianFederation}},
        {22, "  LocalCountry:Slovakia", {QLocale::Slovakia}},
        {12, "  LocalCountry:Spain", {QLocale::Spain}},
        {23, "  LocalCountry:Sweden", {QLocale::Sweden}},
        {5, "  LocalCountry:Thailand", {QLocale::Thailand}},
    };
    for (const ROW& r : rows) {
        for (QLocale::Country c : r.c) {
            if (c == country) {
                if (pszLine) *pszLine = r.line;
                return r.n;
            }
        }
    }
    if (pszLine) *pszLine = "  LocalCountry:Unkown Country will set language to English";
    return 2;
}

// Sets only the number; g_strLangCode stays as it was until GetLangInfo runs.
void SetLanguage() {
    const int country = QLocale::system().country();
    DebugLog(LOG_GUI, "SetLanguage", 6, "  localCountry:%d", country);
    const char* line = nullptr;
    g_nLanguage = LanguageForCountry(country, &line);
    DebugLog(LOG_GUI, "SetLanguage", 6, "%s", line);
}

namespace {
// One pointer per thread: a batch speeds up its own thread, while GetLangStr on other threads
// still opens the file itself.
thread_local const CIniFile* t_pLangBatch = nullptr;
}  // namespace

// Batches may nest: each one remembers the batch it replaces, so they must end in reverse order
// and on the thread that created them. Without lang.dat the pointer is left unchanged.
CLangTextBatch::CLangTextBatch() : m_pOuter(t_pLangBatch) {
    const QString file = ConfigFile("lang.dat");
    if (!QFile::exists(file)) return;   // GetLangStr reports it at each text
    m_pFile.reset(new CIniFile(file));
    t_pLangBatch = m_pFile.get();
}

// The body runs before m_pFile is destroyed, so the thread's pointer has already left the file
// when it is freed.
CLangTextBatch::~CLangTextBatch() { t_pLangBatch = m_pOuter; }

// Id 671 with code ENG reads STRID_671/LANG_ENG. A missing text comes back as "0", a missing file
// as an empty string. The code is taken at each lookup, so a language change also takes effect
// inside a batch.
QString GetLangStr(int id) {
    if (t_pLangBatch)
        return t_pLangBatch->Value(QStringLiteral("STRID_%1/LANG_%2").arg(id).arg(g_strLangCode), QStringLiteral("0"));
    const QString file = ConfigFile("lang.dat");
    if (!QFile::exists(file)) {
        DebugLog(LOG_GUI, "GetLangStr", 0, "(%s) is not exist", QFile::encodeName(file).constData());
        return QString();
    }
    return CIniFile(file).Value(QStringLiteral("STRID_%1/LANG_%2").arg(id).arg(g_strLangCode), QStringLiteral("0"));
}

void GetLocalStr(int id) { g_strLocalStr = GetLangStr(id); }

// Works out the language in locals and leaves g_nLanguage and g_strLangCode alone, so it does not
// depend on SetLanguage or GetLangInfo having run.
QString ReadLangTextQuiet(int id) {
    char cfg[PATH_TEXT_MAX];
    Pub_PeekUserDataPath(cfg, sizeof(cfg));
    const QString cfgDir = QString::fromLocal8Bit(cfg);
    const QString factoryDir = QString::fromLocal8Bit(Pub_GetProgramDir()) + "/Config";
    QString settings = cfgDir + "/serverconfig.dat";
    if (!QFile::exists(settings)) settings = factoryDir + "/serverconfig.dat";
    const CIniFile sc(settings);
    bool ok = false;
    int lang = sc.Value(QStringLiteral("LANGUAGE/Langtype")).toInt(&ok);
    // A missing or non-numeric Langtype means language 1, whereas a stored 0 means the system's
    // country decides.
    if (!ok) lang = 1;
    if (lang == 0) lang = LanguageForCountry(QLocale::system().country(), nullptr);
    QString code = sc.Value(QStringLiteral("LANGUAGE/%1").arg(lang), QStringLiteral("0"));
    if (code == QLatin1String("0")) code = QStringLiteral("ENG");
    // The folder is chosen for each file separately, so settings from the configuration folder can
    // go with a factory lang.dat.
    QString langFile = cfgDir + "/lang.dat";
    if (!QFile::exists(langFile)) langFile = factoryDir + "/lang.dat";
    // No default is given here, so a missing text is empty rather than the "0" of GetLangStr.
    return CIniFile(langFile).Value(QStringLiteral("STRID_%1/LANG_%2").arg(id).arg(code));
}

void ScrambleCfgPassword(const char* szText, char* szOut, int nOutSize) {
    if (!szText || !szOut || nOutSize <= 0) return;
    const int n = static_cast<int>(strlen(szText));
    int o = 0;
    // "abc" becomes c, filler, b, filler, a, filler, with fillers from 'A' (65) to 'y' (121). The
    // bound leaves room for a whole pair and the final zero: 300 bytes hold 149 characters, and
    // beyond that the first characters of the text are dropped.
    for (int i = n - 1; i >= 0 && o + 2 < nOutSize; --i) {
        szOut[o++] = szText[i];
        szOut[o++] = static_cast<char>(65 + static_cast<unsigned>(Pub_GetRandom()) % 57);
    }
    szOut[o] = 0;
}

void DescrambleCfgPassword(const char* szStored, char* szOut, int nOutSize) {
    if (!szStored || !szOut || nOutSize <= 0) return;
    const int n = static_cast<int>(strlen(szStored));
    int o = 0;
    szOut[0] = 0;
    if (n == 0) return;
    // Characters sit at even positions and are read from the last one back. For length 6 the start
    // is 4, then 2 and 0, which restores the order; length 5, without the last filler, also starts
    // at 4.
    for (int i = ((n - 1) / 2) * 2; i >= 0 && o + 1 < nOutSize; i -= 2) szOut[o++] = szStored[i];
    szOut[o] = 0;
}
