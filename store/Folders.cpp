/*
 * Finds the program folder, picks the configuration folder, fills it from the factory files on
 * first use and takes the lock of the running instance. SetConfigDirPath drives the preparation:
 * it loads the portable flag from the factory settings, has ChooseUserDataPath pick a folder,
 * copies "Config" there when serverconfig.dat is absent, and publishes the result in
 * g_szConfigPath and UserDataType. The flag must be loaded before the choice, because
 * ChooseUserDataPath reads it from g_stCfgCommon. Paths are kept as 8-bit text in fixed buffers,
 * and a folder path that does not fit is refused, not cut.
 */
#include "store/Folders.h"

#include "store/ConfigAccess.h"
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "store/Version.h"
#include "platform/Folders.h"
#include "platform/InstanceLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

char g_szProgramDir[PATH_TEXT_MAX] = {0};
char g_szConfigPath[PATH_TEXT_MAX] = {0};
// Stays 0, which is no folder type, until SetConfigDirPath has made its choice.
int UserDataType = 0;

namespace {
// At file scope because the lock must outlive Folders_TakeRunLock; ReleaseAppRunLock releases this
// same object.
CInstanceLock g_cAppRunLock;

// Copies the encoded name with its closing zero, or returns false and leaves dst as it was. The
// length is counted in bytes, not characters: a buffer of 300 takes at most 299 bytes.
bool CopyText(char* dst, int size, const QString& s) {
    const QByteArray b = QFile::encodeName(s);
    if (b.size() >= size) return false;
    memcpy(dst, b.constData(), b.size() + 1);
    return true;
}

// The first usable line of configpos.dat: at least 3 characters after the
// blanks are cut; "//" and "#" lines are comments; a line starting with a
// single "/" is an absolute path; any other line whose first two characters
// are not "/" is taken relative to the program folder.
bool ReadConfigPos(QString* pOut) {
    QFile f(QString::fromLocal8Bit(Pub_GetProgramDir()) + "/Config/configpos.dat");
    if (!f.open(QIODevice::ReadOnly)) return false;
    while (!f.atEnd()) {
        QByteArray raw = f.readLine(4096);
        // No line end although the file goes on means that the 4096 byte limit cut the line.
        if (!raw.endsWith('\n') && !f.atEnd()) {
            // An over-long line is skipped whole, never read in pieces.
            while (!f.atEnd() && !f.readLine(4096).endsWith('\n')) {}
            continue;
        }
        // cut every byte up to 0x20 from both ends
        int b = 0, e = raw.size();
        while (b < e && static_cast<unsigned char>(raw[b]) <= 0x20) ++b;
        while (e > b && static_cast<unsigned char>(raw[e - 1]) <= 0x20) --e;
        const QByteArray line = raw.mid(b, e - b);
        if (line.size() < 3 || line.startsWith("//") || line.startsWith('#')) continue;
        QString path = QFile::decodeName(line);
        if (!path.startsWith('/')) {
            if (path.at(1) == '/') continue;
            path = QString::fromLocal8Bit(Pub_GetProgramDir()) + "/" + path;
        }
        // Cleaned before the length test, so that ".." parts do not count: with the program in
        // /opt/x, the line "../cfg" becomes /opt/x/../cfg and then /opt/cfg.
        path = QDir::cleanPath(path);
        if (QFile::encodeName(path).size() >= PATH_TEXT_MAX) continue;  // does not fit
        *pOut = path;
        return true;
    }
    return false;
}

// Tries configpos.dat, then the portable flag, then the application-data folder, and falls back to
// the factory folder. With bCreate false nothing is made on disk and type 2 is returned even when
// its folder does not exist. If the factory path does not fit either, szPath is left empty with
// type 3, so callers must test the text and not just the type.
int ChooseUserDataPath(char* szPath, int nSize, bool bCreate) {
    if (!szPath || nSize <= 0) return 3;
    szPath[0] = 0;
    QString path;
    // A configpos.dat entry wins over the portable flag. A path too long for the caller's buffer
    // falls through to the next choice.
    if (ReadConfigPos(&path) && CopyText(szPath, nSize, path)) return 1;
    const QString factory = QString::fromLocal8Bit(Pub_GetProgramDir()) + "/Config";
    if (g_stCfgCommon.portable == 1) {
        CopyText(szPath, nSize, factory);
        return 3;
    }
    const QString data = Plat_CommonAppDataDir();
    const QString dir = data + "/VXODriver";
    bool ok = QFileInfo(dir).isDir();
    if (!ok && bCreate) {
        // The data folder may itself be missing on a new account.
        QDir().mkpath(data);
        ok = Plat_MakeDir(dir, 0700) == 0;
    }
    // With bCreate set, a folder that could not be made leads to the factory folder below.
    if ((ok || !bCreate) && CopyText(szPath, nSize, dir)) return 2;
    CopyText(szPath, nSize, factory);
    return 3;
}
}  // namespace

void InitAppDirPath() {
    // "System" text is UTF-8 on Linux.
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("UTF-8"));
    // The locale codec has to be set first, since the other functions turn these 8-bit paths back
    // into text with fromLocal8Bit.
    CopyText(g_szProgramDir, sizeof(g_szProgramDir), Plat_ProgramDir());
}

const char* Pub_GetProgramDir() {
    // Looks the folder up on first use, so callers need not run InitAppDirPath before.
    if (g_szProgramDir[0] == 0) InitAppDirPath();
    return g_szProgramDir;
}

void CreateServerConfigIfMissing() {
    // The build makes the file and an installation ships it: this only fills
    // in a program folder of our own (a test's, or one the file was deleted
    // from). A read-only program folder is never written.
    char path[PATH_TEXT_MAX + 40];
    // The 40 extra bytes hold the fixed tail: 299 bytes of folder, 24 of
    // "/Config/serverconfig.dat" and the closing zero make 324 of 340.
    snprintf(path, sizeof(path), "%s/Config/serverconfig.dat", Pub_GetProgramDir());
    if (QFile::exists(QString::fromLocal8Bit(path))) return;
    char dir[PATH_TEXT_MAX + 10];
    snprintf(dir, sizeof(dir), "%s/Config", Pub_GetProgramDir());
    // When "Config" does not exist yet it must be created, so the right to write is then needed on
    // the program folder itself.
    const char* writable = QFileInfo(QString::fromLocal8Bit(dir)).isDir() ? dir : Pub_GetProgramDir();
    if (access(writable, W_OK) != 0) {
        fprintf(stderr, "touchhub: %s is missing and the program folder is read-only\n", path);
        return;
    }
    QDir().mkpath(QString::fromLocal8Bit(dir));
    WriteDefaultServerConfig(path);
}

int Pub_GetUserDataPath(char* szPath, int nSize) { return ChooseUserDataPath(szPath, nSize, true); }
int Pub_PeekUserDataPath(char* szPath, int nSize) { return ChooseUserDataPath(szPath, nSize, false); }

int SetConfigDirPath() {
    // Emptied first, so that every return of -1 leaves no configuration path behind.
    g_szConfigPath[0] = 0;
    char factoryFile[PATH_TEXT_MAX + 40];
    snprintf(factoryFile, sizeof(factoryFile), "%s/%s", Pub_GetProgramDir(), "Config/serverconfig.dat");
    // Read from the factory copy because the configuration folder is not known yet; this flag
    // helps to choose it. A result of -100 is stored as 0, and only the value 1 selects the
    // portable edition.
    const int portable = GetConfigValue("COMMON/portable", factoryFile);
    g_stCfgCommon.portable = (portable == -100) ? 0 : portable;

    char cfg[PATH_TEXT_MAX];
    const int type = Pub_GetUserDataPath(cfg, sizeof(cfg));
    DebugLog(LOG_GUI, "SetConfigDirPath", 6, "Pub_GetUserDataPath : nRet == %d", type);
    UserDataType = type;
    if (strlen(cfg) == 0) {
        DebugLog(LOG_GUI, "SetConfigDirPath", 3, "strlen(szCfgPath) == 0)");
        return -1;
    }
    const QString cfgDir = QString::fromLocal8Bit(cfg);
    // serverconfig.dat marks a folder that is already prepared. When it exists nothing is copied,
    // so the user's settings survive the next start.
    if (!QFile::exists(cfgDir + "/serverconfig.dat")) {
        char factoryDir[PATH_TEXT_MAX + 10];
        snprintf(factoryDir, sizeof(factoryDir), "%s/Config", Pub_GetProgramDir());
        CopyDirectory(factoryDir, cfg, true);
        // Only the application-data folder has its rights set here; a folder named in
        // configpos.dat keeps the mode it has.
        if (type == 2) {
            // Linux form of the folder permission step: the folder and its files
            // belong to the user alone (never writable by others).
            if (chmod(cfg, 0700) != 0) {
                DebugLog(LOG_GUI, "SetConfigDirPath", 3, "set WriteOther permission to Dir:%s error", cfg);
                return -1;
            }
            DebugLog(LOG_GUI, "SetConfigDirPath", 6, "set WriteOther permission to Dir:%s ok!!", cfg);
            SetFilesPermission(cfg);
        }
    }
    // Published only after the steps that can return -1.
    snprintf(g_szConfigPath, sizeof(g_szConfigPath), "%s", cfg);
    DebugLog(LOG_GUI, "SetConfigDirPath", 6, "g_szConfigPath == %s", g_szConfigPath);
    SetCfgDirAttr(g_szConfigPath, 1);
    return 0;
}

// Works depth first by calling itself for each subfolder. A failure stops the whole copy and
// leaves what was already copied in place.
bool CopyDirectory(const char* szSrc, const char* szDst, bool bOverwrite) {
    if (!szSrc || !szDst) return false;
    const QString src = QString::fromLocal8Bit(szSrc);
    const QString dst = QString::fromLocal8Bit(szDst);
    if (!QFileInfo(dst).isDir()) {
        if (!QDir().mkpath(dst)) return false;
        // mkpath creates the folder with the process's default rights, so they are narrowed before
        // a file is put in.
        QFile::setPermissions(dst, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QFileInfoList entries = QDir(src).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot,
                                                          QDir::NoSort);
    for (const QFileInfo& e : entries) {
        const QString target = dst + "/" + e.fileName();
        if (e.isDir()) {
            if (!CopyDirectory(QFile::encodeName(e.filePath()).constData(),
                               QFile::encodeName(target).constData(), bOverwrite))
                return false;
            continue;
        }
        if (QFile::exists(target)) {
            // Without bOverwrite an existing file is a failure that ends the copy, not a file to
            // skip.
            if (!bOverwrite) return false;
            // QFile::copy refuses to replace a file, so the old one has to go first.
            QFile::remove(target);
        }
        if (!QFile::copy(e.filePath(), target)) return false;
        // QFile::copy carries the source's rights over; a read-only factory file would otherwise
        // give settings the user cannot save.
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    }
    return true;
}

// Handles the direct entries of the folder, hidden ones included, and does not descend into
// subfolders. The first chmod that fails ends the loop, with the earlier entries already changed.
int SetFilesPermission(const char* szDir) {
    const QString dir = QString::fromLocal8Bit(szDir ? szDir : "");
    if (!szDir || !QFileInfo(dir).isDir()) {
        DebugLog(LOG_GUI, "SetFilesPermission", 3, "dir not exits");
        return -1;
    }
    const QFileInfoList entries =
        QDir(dir).entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& e : entries) {
        const QByteArray p = QFile::encodeName(e.filePath());
        DebugLog(LOG_GUI, "SetFilesPermission", 6, "szFile == %s", p.constData());
        if (chmod(p.constData(), e.isDir() ? 0700 : 0600) != 0) {
            DebugLog(LOG_GUI, "SetFilesPermission", 3, "set WriteOther permission to %s error", p.constData());
            return -1;
        }
        DebugLog(LOG_GUI, "SetFilesPermission", 6, "set WriteOther permission to %s OK", p.constData());
    }
    return 0;
}

int Folders_TakeRunLock() {
    const int rc = g_cAppRunLock.TryLock(QStringLiteral("touchhub"));
    if (rc == CInstanceLock::LOCK_OK) return 0;
    if (rc == CInstanceLock::LOCK_ERROR) {
        // Nothing else runs; the log is still off at this point of the start.
        DebugLog(LOG_GUI, "check_app_run", 3, "CreateMutex failed with handle(%0xX)", 0);
        fprintf(stderr, "touchhub: cannot create the instance lock %s\n",
                QFile::encodeName(g_cAppRunLock.Path()).constData());
        return 1;
    }
    return 2;
}

void ReleaseAppRunLock() { g_cAppRunLock.Release(); }
