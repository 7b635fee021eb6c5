#pragma once
// Helpers of the update tests: signing keys, packages made with 7z, and a
// byte-exact picture of folders to prove that a refused update changed nothing.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

struct UpdateKeys {
    QByteArray publicText;  // one line of base64, as in Config/update.pub
    QByteArray secret;      // raw 64-byte secret key
};
UpdateKeys Upd_MakeKeys();
// One line of base64: the detached signature of bytes.
QByteArray Upd_Sign(const QByteArray& bytes, const UpdateKeys& keys);
// A manifest with one section osVersion.
QByteArray Upd_Manifest(const QString& osVersion, const QString& version, const QString& md5,
                        const QString& sha256, const QString& name, const QString& url,
                        const QString& lastUpdateTime = QStringLiteral("2026-12-17"));
// Runs a program to its end; its exit code (-1 when it did not run).
int Upd_Run(const QString& program, const QStringList& args, const QString& workDir = QString(),
            QByteArray* pOut = nullptr);
// Makes a zip archive at archive from the files of folder (relative names).
bool Upd_Zip(const QString& archive, const QString& folder, const QStringList& names,
             const QStringList& extra = QStringList());
// A package folder with a touchhub script that prints version, UnifiedDevice.xml
// and lang.dat; markerPath, when given, is written by the script when it runs
// without arguments.
void Upd_MakePackageFolder(const QString& folder, const QString& version, const QString& markerPath = QString());
// path -> mode and bytes of every entry under the folders (links as their target).
QMap<QString, QByteArray> Upd_Snapshot(const QStringList& folders);
QString Upd_Md5(const QString& path);
QString Upd_Sha256(const QString& path);
