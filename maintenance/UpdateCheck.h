#pragma once
// The checks of the online update: nothing downloaded is used before it
// passed them.
//
// The manifest "UpdateConfig.xml" (at most 1 MiB) is signed by the publisher:
// "UpdateConfig.xml.sig" beside it on the server holds one line, the base64
// text of the 64-byte Ed25519 signature over the manifest's exact bytes. The
// public key is the program folder's "Config/update.pub": one line, the
// base64 text of the 32-byte key. The manifest is parsed only after the
// signature verified.
//
// Each manifest section (one per OS edition, named like ClientUpdate.xml's
// OsVersion) carries Version, LastUpdateTime, md5, sha256, name and url.
// The package's MD5 and streamed SHA-256 must both match; name is a plain file
// name, url an http or https address.
#include <QByteArray>
#include <QString>
#include <QStringList>

constexpr qint64 kUpdateManifestMax = 1024 * 1024;

// Versions: decimal numbers separated by "."; 1 when server is newer than
// client, 0 equal, -1 otherwise. Components compare as numbers when both have
// as many; otherwise the one with more components counts as newer. A text of
// 400 characters or more, or with more than 100 components, is never newer.
int Update_CompareVersions(const QString& server, const QString& client);

// MD5 of the file as upper-case hex, compared with expected (trimmed, any
// case): 0 equal, 1 different. A file that cannot be opened reads as empty.
// The file is read in chunks.
int FileMd5(const QString& path, const QString& expected);
// The same with SHA-256 (64 hex digits).
int FileSha256(const QString& path, const QString& expected);
// Lower-case hex SHA-256 of the file, empty when it cannot be read.
QByteArray Update_FileSha256Hex(const QString& path);

// Signature results.
enum {
    kUpdSigOk = 0,
    kUpdSigNoKey = -1,       // no key file: the update is not set up
    kUpdSigBadKey = -2,      // key file is not base64 of 32 bytes
    kUpdSigNoSignature = -3, // signature text missing
    kUpdSigBadSignature = -4,// signature is not base64 of 64 bytes
    kUpdSigMismatch = -5,    // the signature does not belong to these bytes and key
    kUpdSigTooLarge = -6,    // manifest over kUpdateManifestMax
};
// Verifies manifest against the one-line base64 texts of the signature and key.
int Update_VerifySignature(const QByteArray& manifest, const QByteArray& sigText, const QByteArray& keyText);
// Reads the three files and verifies; the manifest's bytes go to *pManifest
// only when they verified.
int Update_VerifyManifestFiles(const QString& manifestPath, const QString& sigPath, const QString& keyPath,
                               QByteArray* pManifest);
// The key file of the program folder ("Config/update.pub").
QString Update_KeyPath();

// The section of one OS edition as the install needs it.
struct UpdateOffer {
    QString version, lastUpdateTime, md5, sha256, name, url;
};
// Manifest results (after the signature verified).
enum {
    kUpdOfferOk = 0,
    kUpdOfferNoVersion = -1,
    kUpdOfferBadVersion = -2,
    kUpdOfferNoTime = -3,
    kUpdOfferBadTime = -4,
    kUpdOfferBadMd5 = -5,
    kUpdOfferBadSha256 = -6,
    kUpdOfferBadName = -7,
    kUpdOfferBadUrl = -8,
    kUpdOfferTooLarge = -9,
    kUpdOfferTooDeep = -10,
};
// Reads the section osVersion of a verified manifest and checks every value
// the install uses: Version dotted decimal, LastUpdateTime short printable
// text, md5 32 and sha256 64 hex digits, name a plain file name, url http(s).
// *pOffer is filled as far as the values were read (for the messages).
int Update_ParseOffer(const QByteArray& manifest, const QString& osVersion, UpdateOffer* pOffer);
// The name of the first value that failed (for the log).
const char* Update_OfferErrorText(int result);

// [A-Za-z0-9._-] only, not empty, no leading "." or "-", at most 128 bytes.
bool Update_IsPlainFileName(const QString& name);
// An absolute http or https address with a host.
bool Update_IsHttpUrl(const QString& url);
// Digits separated by single dots, no leading or trailing dot, < 400 chars.
bool Update_IsVersionText(const QString& version);

// Checks the output of "7z l -slt": every entry's path must be relative with
// no ".." component and no backslash, and no entry may be a link, device,
// pipe or socket. 0 when all entries pass (at least one entry), else -1 with
// the offending path in *pWhy.
int Update_CheckArchiveListing(const QByteArray& listing, QString* pWhy);
