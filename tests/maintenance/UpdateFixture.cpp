/*
 * Makes the raw material of an update test and records folders so that two states can be compared.
 * A package grows in a fixed order: folder, zip, hashes of the finished zip, manifest with those
 * hashes, signature over the manifest's exact bytes; changing an earlier piece makes the later
 * ones stale. Upd_Zip runs its tool through Upd_Run, so a tool that is missing or too slow comes
 * back as false.
 */
#include "maintenance/UpdateFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

UpdateKeys Upd_MakeKeys() {
    // A repeated call returns 1, which is no error, so only a negative result gives up, with both
    // keys empty.
    if (sodium_init() < 0) return {};
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    UpdateKeys k;
    k.publicText = QByteArray(reinterpret_cast<char*>(pk), sizeof(pk)).toBase64() + "\n";
    k.secret = QByteArray(reinterpret_cast<char*>(sk), sizeof(sk));
    return k;
}

QByteArray Upd_Sign(const QByteArray& bytes, const UpdateKeys& keys) {
    unsigned char sig[crypto_sign_BYTES];
    // The secret must hold its full 64 bytes, as the call takes no key length. The signature's
    // length is fixed, hence the nullptr: 64 bytes become 88 base64 characters and the newline.
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(bytes.constData()),
                         static_cast<unsigned long long>(bytes.size()),
                         reinterpret_cast<const unsigned char*>(keys.secret.constData()));
    return QByteArray(reinterpret_cast<char*>(sig), sizeof(sig)).toBase64() + "\n";
}

QByteArray Upd_Manifest(const QString& osVersion, const QString& version, const QString& md5,
                        const QString& sha256, const QString& name, const QString& url,
                        const QString& lastUpdateTime) {
    // All values go in with one arg call, so a %1 inside a value is not replaced again.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<AutoUpdater>\n  <%1>\n"
                          "    <Version>%2</Version>\n    <LastUpdateTime>%7</LastUpdateTime>\n"
                          "    <md5>%3</md5>\n    <sha256>%4</sha256>\n    <name>%5</name>\n"
                          "    <url>%6</url>\n  </%1>\n</AutoUpdater>\n")
        .arg(osVersion, version, md5, sha256, name, url, lastUpdateTime)
        .toUtf8();
}

int Upd_Run(const QString& program, const QStringList& args, const QString& workDir, QByteArray* pOut) {
    QProcess p;
    if (!workDir.isEmpty()) p.setWorkingDirectory(workDir);
    p.start(program, args);
    // -1 also stands for a program that needs more than 30 s; returning then destroys p, which
    // kills it.
    if (!p.waitForStarted(10000) || !p.waitForFinished(30000)) return -1;
    if (pOut) *pOut = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool Upd_Zip(const QString& archive, const QString& folder, const QStringList& names, const QStringList& extra) {
    QStringList args{QStringLiteral("a"), QStringLiteral("-tzip")};
    args << extra << archive << names;
    return Upd_Run(QStringLiteral("7z"), args, folder) == 0;
}

void Upd_MakePackageFolder(const QString& folder, const QString& version, const QString& markerPath) {
    QDir().mkpath(folder);
    // The version question exits before the marker line, so asking a package for its version
    // leaves no marker behind.
    QString script = QStringLiteral("#!/bin/sh\nif [ \"$1\" = --version ]; then echo %1; exit 0; fi\n").arg(version);
    if (!markerPath.isEmpty()) script += QStringLiteral("echo started > '%1'\n").arg(markerPath);
    script += QStringLiteral("exit 0\n");
    QFile f(folder + "/touchhub");
    f.open(QIODevice::WriteOnly);
    f.write(script.toUtf8());
    f.close();
    chmod(QFile::encodeName(folder + "/touchhub").constData(), 0755);
    QFile u(folder + "/UnifiedDevice.xml");
    u.open(QIODevice::WriteOnly);
    u.write("<UnifiedDevice version=\"" + version.toUtf8() + "\"/>\n");
    QFile l(folder + "/lang.dat");
    l.open(QIODevice::WriteOnly);
    l.write("[ENG]\n1=new " + version.toUtf8() + "\n");
}

QMap<QString, QByteArray> Upd_Snapshot(const QStringList& folders) {
    QMap<QString, QByteArray> m;
    for (const QString& dir : folders) {
        QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString p = it.next();
            struct stat st;
            // lstat describes a link itself, not what it points at. A plain file with mode 0755
            // gets "100755:" and then its bytes; a folder gets its mode alone. The folders passed
            // in are not entries themselves, so their own mode is not recorded.
            if (lstat(QFile::encodeName(p).constData(), &st) != 0) continue;
            QByteArray v = QByteArray::number(st.st_mode, 8) + ":";
            if (S_ISREG(st.st_mode)) {
                QFile f(p);
                if (f.open(QIODevice::ReadOnly)) v += f.readAll();
            }
            m.insert(p, v);
        }
    }
    return m;
}

static QString HashOf(const QString& path, QCryptographicHash::Algorithm a) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), a).toHex());
}
QString Upd_Md5(const QString& path) { return HashOf(path, QCryptographicHash::Md5); }
QString Upd_Sha256(const QString& path) { return HashOf(path, QCryptographicHash::Sha256); }
