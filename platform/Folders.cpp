/*
 * Resolves folder paths from environment variables, with fallbacks under the temp or home folder,
 * and from the process's own executable link. Nothing is cached, so a changed environment shows at
 * the next call. Only the runtime look-up creates folders, through the one-level mkdir helper at
 * the end.
 */
#include "platform/Folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <pwd.h>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

QString Plat_CommonAppDataDir() {
    const char* x = std::getenv("XDG_DATA_HOME");
    // Only an absolute value counts; an empty or relative one falls through to the default.
    if (x && *x == '/') return QDir::cleanPath(QString::fromLocal8Bit(x));
    return QDir::cleanPath(QDir::homePath() + "/.local/share");
}

QString Plat_RuntimeDir() {
    const char* x = std::getenv("XDG_RUNTIME_DIR");
    if (x && *x == '/') return QDir::cleanPath(QString::fromLocal8Bit(x));
    // The same fallback Qt uses, without its warning on every look-up.
    const QString dir = QDir::tempPath() + QStringLiteral("/runtime-%1").arg(QString::fromLocal8Bit(getpwuid(getuid()) ? getpwuid(getuid())->pw_name : "user"));
    // The result needs no check: if the folder is still missing, the stat below fails and the home
    // fallback takes over.
    Plat_MakeDir(dir, 0700);
    struct stat st;
    if (stat(QFile::encodeName(dir).constData(), &st) == 0 && st.st_uid == getuid()) {
        // mkdir's mode applies only to a new folder, so an existing one with, say, 0755 is
        // narrowed here.
        if ((st.st_mode & 077) != 0) chmod(QFile::encodeName(dir).constData(), 0700);
        return QDir::cleanPath(dir);
    }
    // A folder of that name owned by someone else is never used for our lock.
    const QString own = QDir::homePath() + "/.cache/touchhub-runtime";
    QDir().mkpath(QDir::homePath() + "/.cache");
    Plat_MakeDir(own, 0700);
    return QDir::cleanPath(own);
}

QString Plat_ProgramDir() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return QDir::currentPath();
    // readlink adds no terminator, hence the byte held back above.
    buf[n] = 0;
    return QFileInfo(QString::fromLocal8Bit(buf)).absolutePath();
}

int Plat_MakeDir(const QString& path, unsigned mode) {
    const QByteArray p = QFile::encodeName(path);
    if (mkdir(p.constData(), mode) == 0) return 0;
    struct stat st;
    // errno is tested before stat can overwrite it. An existing plain file gives -1.
    return (errno == EEXIST && stat(p.constData(), &st) == 0 && S_ISDIR(st.st_mode)) ? 0 : -1;
}
