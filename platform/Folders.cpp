#include "platform/Folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

QString Plat_CommonAppDataDir() {
    const char* x = std::getenv("XDG_DATA_HOME");
    if (x && *x == '/') return QDir::cleanPath(QString::fromLocal8Bit(x));
    return QDir::cleanPath(QDir::homePath() + "/.local/share");
}

QString Plat_RuntimeDir() {
    const char* x = std::getenv("XDG_RUNTIME_DIR");
    if (x && *x == '/') return QDir::cleanPath(QString::fromLocal8Bit(x));
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath() + QStringLiteral("/runtime-%1").arg(getuid());
    Plat_MakeDir(dir, 0700);
    return QDir::cleanPath(dir);
}

QString Plat_ProgramDir() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return QDir::currentPath();
    buf[n] = 0;
    return QFileInfo(QString::fromLocal8Bit(buf)).absolutePath();
}

int Plat_MakeDir(const QString& path, unsigned mode) {
    const QByteArray p = QFile::encodeName(path);
    if (mkdir(p.constData(), mode) == 0) return 0;
    struct stat st;
    return (errno == EEXIST && stat(p.constData(), &st) == 0 && S_ISDIR(st.st_mode)) ? 0 : -1;
}
