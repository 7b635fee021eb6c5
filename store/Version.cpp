/*
 * Derives the driver version from the build date and uses it to decide whether the user's
 * configuration folder still fits the program. WriteDefaultServerConfig stamps the factory
 * settings with that version. At start-up ReadCfgValue compares the stamp of the factory folder
 * and then that of the user folder with g_szDriverVersion, replaces an outdated user folder after
 * a backup, and loads the settings sections into the globals. ReadCfgValue does not fill
 * g_szDriverVersion itself, so GetDriverVersion has to have run before it.
 */
#include "store/Version.h"

#include "BuildDate.h"
#include "store/ConfigAccess.h"
#include "store/DataFiles.h"
#include "store/Folders.h"
#include "store/IniFile.h"
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "store/XmlFiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// An empty string means the version has not been worked out yet; WriteDefaultServerConfig tests
// the first byte for this.
char g_szDriverVersion[50] = {0};
int g_nDriverVersion = 0;

// A variable that is set but empty counts as not set. The returned text belongs to the environment
// or is a constant, so callers must not free or change it.
const char* GetBuildDateText() {
    const char* env = std::getenv("TOUCHHUB_BUILD_DATE");
    if (env && *env) return env;
    return TOUCHHUB_BUILD_DATE;
}

// Takes the month from the first three characters, the year from the last four and the day from
// what lies between. For "Apr 10 2019" the length is 11, the year 2019 - 2000 = 19, and the middle
// 11 - 4 - 3 = 4 characters " 10 " give 10. The outputs are written only on success, so a caller's
// initial values survive a -1.
int ParseBuildDate(const char* szDate, int* pYear, int* pMonth, int* pDay) {
    static const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (!szDate) return -1;
    const size_t n = strlen(szDate);
    // At least eight characters leave one or more for the day and keep the unsigned subtraction
    // below from wrapping round.
    if (n < 8) return -1;
    int month = 0;
    for (int i = 0; i < 12; ++i)
        if (strncmp(szDate, kMonths[i], 3) == 0) month = i + 1;
    const int year = atoi(szDate + n - 4) - 2000;
    char day[16] = {0};
    const size_t len = n - 4 - 3;
    // A middle part of 16 or more characters is refused, so the zeroed buffer always keeps a
    // terminator for atoi. A month of 0 means no name matched; the match is case-sensitive.
    if (len >= sizeof(day) || month == 0) return -1;
    memcpy(day, szDate + 3, len);
    *pYear = year;
    *pMonth = month;
    *pDay = atoi(day);  // blanks on both sides are skipped by atoi and ignored after
    return 0;
}

// szOut needs room for nine bytes, eight characters and the terminator; with null only the number
// is set. A date that cannot be parsed leaves the zeros and gives "00.00.00".
void GetDriverVersion(char* szOut) {
    int y = 0, m = 0, d = 0;
    ParseBuildDate(GetBuildDateText(), &y, &m, &d);
    // One byte each for month and day below the year, so later dates compare as larger numbers: 10
    // April 2019 is 19 * 65536 + 4 * 256 + 10 = 1246218.
    g_nDriverVersion = y * 65536 + m * 256 + d;
    if (szOut) snprintf(szOut, 9, "%02d.%02d.%02d", y, m, d);
}

void WriteDefaultServerConfig(const char* szPath) {
    if (!szPath) return;
    // The stamp written next must equal the driver version, or ReadCfgValue ends with -1 when it
    // checks the factory folder, so an empty version is worked out first.
    if (g_szDriverVersion[0] == 0) GetDriverVersion(g_szDriverVersion);
    CIniFile ini(QString::fromLocal8Bit(szPath));
    auto set = [&ini](const char* key, const QString& v) { ini.SetValue(QString::fromLatin1(key), v); };
    auto seti = [&ini](const char* key, int v) { ini.SetValue(QString::fromLatin1(key), v); };
    set("COMMON/version", QString::fromLatin1(g_szDriverVersion));
    const struct { const char* key; int v; } common[] = {
        {"app_pid", -1}, {"manufacture", 1}, {"debuglevel", 0}, {"hotkeytestpage", 0}, {"writeflash", 0},
        {"readflash", 0}, {"frequencetimes", 1}, {"totalconnect", 1}, {"howtostartapp", 1}, {"oemboard", 0},
        {"oemsoftware", 0}, {"threshold", 0}, {"IEEE1", 0}, {"IEEE2", 0}, {"DUAL", 0}, {"simulatehotkey", 0},
        {"checkboard", 0}, {"PHD", 4}, {"usesocket", 0}, {"filterrate", 0},
        {"savelangtype", 1}, {"multiirtest", 0}, {"supportdorv", 0}, {"lineartest", 0},
    };
    for (const auto& e : common) ini.SetValue(QStringLiteral("COMMON/") + e.key, e.v);
    // The multi-touch switches stand where the settings are read from (MT/),
    // so that a user who edits the factory file sees the change; the COMMON
    // copies older files hold are read by nothing and left alone there.
    seti("MT/showMTMenu", 0);
    seti("MT/enableMT", 0);
    set("PATH/appPath", QString());
    set("PATH/DunmarDriverPath", QString());
    seti("HOTKEYSET/hotkeyflag", 1);
    for (const char* k : {"expresskey", "leftkey", "rightkey", "levelkey", "height", "width", "interval"})
        ini.SetValue(QStringLiteral("HOTKEYSET/") + k, 0);
    seti("SCANSET/scantype", 7);
    seti("SCANSET/com12", 0);
    seti("SCANSET/specialcom", 0);
    for (const char* k : {"boardType", "conntype", "port", "baud"}) ini.SetValue(QStringLiteral("CONNECTION/") + k, -1);
    seti("LANGUAGE/Total", 13);
    // 0 selects the language of the system's country. Leaving the key out would not do the same,
    // since a missing line reads as 1.
    seti("LANGUAGE/Langtype", 0);
    const char* codes[13] = {"CHS", "ENG", "BOL", "HUN", "TAI", "ITA", "KOR",
                             "RUS", "DUT", "GER", "CHT", "SPA", "FRE"};
    // The keys count from 1: "CHS" is LANGUAGE/1 and "FRE" LANGUAGE/13. The array size, this bound
    // and LANGUAGE/Total have to change together.
    for (int i = 0; i < 13; ++i) ini.SetValue(QStringLiteral("LANGUAGE/%1").arg(i + 1), QString::fromLatin1(codes[i]));
    seti("IRPARAM/showsetmenu", 0);
    seti("IRPARAM/LMD", 0);
    seti("IRPARAM/WDD", 0);
    seti("LAN/enableLan", 1);
    seti("LAN/port", 0);
    set("LAN/IP", QStringLiteral("0.0.0.0"));
    set("LAN/mac", QStringLiteral("00-00-00-00-00-00"));
    // Both bounds are inclusive: six sections of 17 points with two coordinates each, 204 keys in
    // all.
    for (int s = 0; s <= 5; ++s) {
        for (int i = 0; i <= 16; ++i) {
            ini.SetValue(QStringLiteral("PointInfo%1/px%2").arg(s).arg(i), 0);
            ini.SetValue(QStringLiteral("PointInfo%1/py%2").arg(s).arg(i), 0);
        }
    }
    for (const char* sec : {"Class", "Auto"}) {
        for (int n = 1; n <= 8; ++n) {
            const QString g = QStringLiteral("%1%2/").arg(QLatin1String(sec)).arg(n);
            ini.SetValue(g + "name", QString());
            for (int i = 0; i <= 16; ++i) {
                ini.SetValue(g + QStringLiteral("px%1").arg(i), 0);
                ini.SetValue(g + QStringLiteral("py%1").arg(i), 0);
            }
        }
    }
    // The factory file is part of the program folder: readable by every user.
    if (!ini.Sync(0644)) fprintf(stderr, "touchhub: cannot write %s\n", szPath);
}

namespace {
// COMMON/version of a folder: its serverconfig.dat, else its version.dat.
QString FolderVersion(const QString& dir, bool* pFromSettings) {
    // The version in serverconfig.dat wins, and version.dat is asked only when that one is empty.
    // If both are empty the result is empty and the flag is false, so false alone does not prove
    // that version.dat held a version.
    const QByteArray sc = QFile::encodeName(dir + "/serverconfig.dat");
    QString v = GetConfigString("COMMON/version", sc.constData());
    *pFromSettings = !v.isEmpty();
    if (v.isEmpty()) v = GetConfigString("COMMON/version", QFile::encodeName(dir + "/version.dat").constData());
    return v;
}

// Keeps the user folder as it was before the factory copy replaces its files:
// its calibrations would otherwise be lost.
void BackupUserFolder(const QString& cfg, const QString& oldVersion) {
    // A slash in the version would make the backup name point into another directory, so it
    // becomes an underscore.
    const QString tag = oldVersion.isEmpty() ? QStringLiteral("none") : QString(oldVersion).replace('/', '_');
    QString backup = cfg + ".backup-" + tag;
    // An existing backup is never reused: for version 19.04.10 the names tried end in
    // .backup-19.04.10, then .backup-19.04.10-2, then -3.
    for (int i = 2; QFileInfo::exists(backup); ++i) backup = cfg + ".backup-" + tag + "-" + QString::number(i);
    const QByteArray src = QFile::encodeName(cfg), dst = QFile::encodeName(backup);
    if (CopyDirectory(src.constData(), dst.constData(), false))
        DebugLog(LOG_GUI, "ReadCfgValue", 6, "  the old configuration folder is kept as %s", dst.constData());
    else
        DebugLog(LOG_GUI, "ReadCfgValue", 3, "  backup of the old configuration folder to %s failed", dst.constData());
}
}  // namespace

int ReadCfgValue() {
    const char* fn = "ReadCfgValue";
    char acServerConfigPath[400], acXmlFileFullPath[400], acVersionPath[400];
    snprintf(acServerConfigPath, sizeof(acServerConfigPath), "%s/serverconfig.dat", g_szConfigPath);
    snprintf(acXmlFileFullPath, sizeof(acXmlFileFullPath), "%s/UnifiedDevice.xml", g_szConfigPath);
    snprintf(acVersionPath, sizeof(acVersionPath), "%s/version.dat", g_szConfigPath);
    GetXMLInfo(acXmlFileFullPath);
    DebugLog(LOG_GUI, fn, 6, "acServerConfigPath == %s", acServerConfigPath);
    DebugLog(LOG_GUI, fn, 6, "acXmlFileFullPath == %s", acXmlFileFullPath);
    DebugLog(LOG_GUI, fn, 6, "acVersionPath == %s", acVersionPath);
    DebugLog(LOG_GUI, fn, 6, "g_szConfigPath == %s", g_szConfigPath);

    const QString factoryDir = QString::fromLocal8Bit(Pub_GetProgramDir()) + "/Config";
    bool fromSettings = false;
    const QString factoryVersion = FolderVersion(factoryDir, &fromSettings);
    DebugLog(LOG_GUI, fn, 6,
             fromSettings ? "  VersionNum save in serverconfig.dat, default Config Version:%s"
                          : "  VersionNum save in version.dat, default Config Version:%s",
             factoryVersion.toUtf8().constData());
    DebugLog(LOG_GUI, fn, 6, "  DriverVersion:%s", g_szDriverVersion);
    // This check comes before anything is copied, so a factory folder of another version never
    // replaces the user's files.
    if (factoryVersion != QString::fromLatin1(g_szDriverVersion)) {
        DebugLog(LOG_GUI, fn, 6, "  Fatal Error, default Config Version is different from DriverVersion");
        return -1;
    }

    const QString cfgDir = QString::fromLocal8Bit(g_szConfigPath);
    const QString userVersion = FolderVersion(cfgDir, &fromSettings);
    DebugLog(LOG_GUI, fn, 6, fromSettings ? "  VersionNum save in serverconfig.dat" : "  VersionNum save in version.dat");
    // A user folder without any version has an empty string here, which differs from a filled
    // driver version, so it is supplied from the factory folder in the same way.
    if (userVersion != QString::fromLatin1(g_szDriverVersion)) {
        DebugLog(LOG_GUI, fn, 6, "  Disk C Config Version:%s", userVersion.toUtf8().constData());
        DebugLog(LOG_GUI, fn, 6,
                 "  Config Verision in Disk C is different from DriverVersion, will Copy the Default Config to Disk C");
        // When the program runs directly on the factory folder, source and target are the same and
        // there is nothing to back up or copy.
        if (cfgDir != factoryDir) {
            BackupUserFolder(cfgDir, userVersion);
            CopyDirectory(QFile::encodeName(factoryDir).constData(), g_szConfigPath, true);
        }
        // Read after the copy, so the level is that of the file now in place; -100 is treated as
        // no level and becomes 0.
        const int level = GetConfigValue("COMMON/debuglevel", acServerConfigPath);
        g_nDebugLevel = (level == -100) ? 0 : level;
    }

    // This call and the one with 1 below bracket the reading of the settings. A return added
    // between them would skip the second.
    SetCfgDirAttr(g_szConfigPath, 0);
    // Opened only after the possible copy, so the sections come from the replaced file and not
    // from the outdated one.
    CIniFile settings(QString::fromLocal8Bit(acServerConfigPath));
    // The sections are read in this order, not by ascending id. Each id listed occurs once; 5 and
    // 17 are not among them.
    static const int kOrder[] = {0, 1, 12, 2, 6, 7, 8, 9, 10, 11, 3, 4, 18, 19, 13, 14, 15, 16,
                                 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    for (int id : kOrder) ReadCfgField(settings, id);
    SetCfgDirAttr(g_szConfigPath, 1);
    PutConfigInfoToLog();
    return 0;
}

// A file that exists but does not parse gives an empty document, in which SetValue finds no
// Version element, so that file is left as it is.
void SetDriverVerisonInClientXml() {
    const QString path = QString::fromLocal8Bit(g_szConfigPath) + "/ClientUpdate.xml";
    XmlFiles xml(path);
    if (!QFile::exists(path)) return;  // nothing to enter the version into
    xml.SetValue(QStringLiteral("Version"), QString::fromLatin1(g_szDriverVersion), path);
}
