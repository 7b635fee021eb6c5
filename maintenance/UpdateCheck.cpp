/*
 * Decides whether an update offer may be used, through independent checks that report result
 * codes. The signature check reads key, signature and manifest and hands out the manifest bytes
 * only when libsodium accepts them; those same bytes are meant for the offer parser, which picks
 * the entry of one system and tests each field. Further functions compare versions, compare file
 * hashes with expected values, and judge an archive's listing by its entry paths and types.
 * Nothing here downloads, unpacks or installs, so the order of the checks is up to the caller.
 */
#include "maintenance/UpdateCheck.h"

#include "store/Folders.h"
#include "store/Log.h"
#include "store/XmlFiles.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>
#include <sodium.h>
#include <cstring>

namespace {
// Splits a version text into at most 100 numbers; false when it is too long.
bool VersionNumbers(const QString& text, std::vector<long long>* out) {
    if (text.size() >= 400) return false;
    const QStringList parts = text.split('.', Qt::SkipEmptyParts);
    if (parts.size() > 100) return false;
    for (const QString& p : parts) {
        long long v = 0;
        for (QChar c : p) {
            // Reading a part stops at its first character that is not an ASCII digit: "12b3" gives
            // 12 and "beta" gives 0. The second test shuts out the other Unicode digits that
            // isDigit() accepts.
            if (!c.isDigit() || c.unicode() > '9') break;
            // Once the value reaches 100000000000 further digits are dropped, so it stays below
            // 10^12 and long digit strings cannot overflow.
            if (v < 100000000000LL) v = v * 10 + (c.unicode() - '0');
        }
        out->push_back(v);
    }
    return true;
}

QByteArray HashFile(const QString& path, QCryptographicHash::Algorithm algo) {
    QCryptographicHash h(algo);
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) h.addData(&f);  // read in chunks by Qt
    return h.result().toHex();
}

// Returns 0 for equal and 1 for different, as FileMd5 and FileSha256 pass on. Case is ignored
// because toHex() writes lower case while the expected text may be upper case.
int CompareHex(const QByteArray& hex, const QString& expected) {
    return QString::fromLatin1(hex).compare(expected.trimmed(), Qt::CaseInsensitive) == 0 ? 0 : 1;
}

// One line of base64 into exactly n bytes; false otherwise.
bool DecodeLine(const QByteArray& text, int n, QByteArray* out) {
    const QByteArray t = text.trimmed();
    // White space around the text is dropped, but a line feed inside it means more than one line
    // and is refused.
    if (t.isEmpty() || t.contains('\n')) return false;
    auto r = QByteArray::fromBase64Encoding(t, QByteArray::AbortOnBase64DecodingErrors);
    // The exact length matters because libsodium reads a fixed number of bytes from the buffer: 32
    // for the key (44 base64 characters) and 64 for the signature (88).
    if (!r || r.decoded.size() != n) return false;
    *out = r.decoded;
    return true;
}

bool IsHex(const QString& s, int n) {
    if (s.size() != n) return false;
    for (QChar c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}
}  // namespace

int Update_CompareVersions(const QString& server, const QString& client) {
    std::vector<long long> s, c;
    // Unusable text gives the same -1 as an older server version, so it is never taken for a newer
    // one.
    if (!VersionNumbers(server, &s) || !VersionNumbers(client, &c)) {
        DebugLog(LOG_GUI, "CompareVersion_New", 3, "version text too long or with too many parts");
        return -1;
    }
    // The number of parts decides before any value does: server "1.0.0" against client "2.0" gives
    // 1. Values are compared only when both sides have equally many parts.
    if (s.size() != c.size()) return s.size() > c.size() ? 1 : -1;
    if (s.empty()) return -1;
    for (size_t i = 0; i < s.size(); ++i) {
        // Parts compare as numbers, so "1.10" is newer than "1.9", which a text comparison would
        // reverse.
        if (s[i] > c[i]) return 1;
        if (s[i] < c[i]) return -1;
    }
    return 0;
}

int FileMd5(const QString& path, const QString& expected) {
    return CompareHex(HashFile(path, QCryptographicHash::Md5), expected);
}

// An empty result means the file could not be opened; an empty file still yields 64 hex digits.
QByteArray Update_FileSha256Hex(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

int FileSha256(const QString& path, const QString& expected) {
    return CompareHex(HashFile(path, QCryptographicHash::Sha256), expected);
}

int Update_VerifySignature(const QByteArray& manifest, const QByteArray& sigText, const QByteArray& keyText) {
    if (keyText.trimmed().isEmpty()) return kUpdSigNoKey;
    if (manifest.size() > kUpdateManifestMax) return kUpdSigTooLarge;
    QByteArray key, sig;
    if (!DecodeLine(keyText, crypto_sign_PUBLICKEYBYTES, &key)) return kUpdSigBadKey;
    if (sigText.trimmed().isEmpty()) return kUpdSigNoSignature;
    if (!DecodeLine(sigText, crypto_sign_BYTES, &sig)) return kUpdSigBadSignature;
    // sodium_init() returns 1 when the library is already set up, so repeated calls are fine and
    // only a negative value is a failure, which is treated as not verified.
    if (sodium_init() < 0) return kUpdSigMismatch;
    const int r = crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.constData()),
                                              reinterpret_cast<const unsigned char*>(manifest.constData()),
                                              static_cast<unsigned long long>(manifest.size()),
                                              reinterpret_cast<const unsigned char*>(key.constData()));
    return r == 0 ? kUpdSigOk : kUpdSigMismatch;
}

int Update_VerifyManifestFiles(const QString& manifestPath, const QString& sigPath, const QString& keyPath,
                               QByteArray* pManifest) {
    QFile k(keyPath);
    if (!k.open(QIODevice::ReadOnly)) return kUpdSigNoKey;
    const QByteArray key = k.read(4096);
    QFile s(sigPath);
    if (!s.open(QIODevice::ReadOnly)) return kUpdSigNoSignature;
    const QByteArray sig = s.read(4096);
    QFile m(manifestPath);
    if (!m.open(QIODevice::ReadOnly)) return kUpdSigMismatch;
    if (m.size() > kUpdateManifestMax) return kUpdSigTooLarge;
    // One byte more than the limit is requested, so a file that grew after the size test is
    // refused as too large instead of being checked in part.
    const QByteArray bytes = m.read(kUpdateManifestMax + 1);
    const int r = Update_VerifySignature(bytes, sig, key);
    // The caller gets exactly the bytes that were verified and need not read the file again, when
    // it might have changed. On any other result *pManifest is left alone.
    if (r == kUpdSigOk && pManifest) *pManifest = bytes;
    return r;
}

QString Update_KeyPath() { return QString::fromLocal8Bit(Pub_GetProgramDir()) + "/Config/update.pub"; }

bool Update_IsPlainFileName(const QString& name) {
    // The first character may be neither a dot nor a dash, which rules out ".." and names that
    // look like options; slashes are not in the set at all.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]{0,127}$"));
    return re.match(name).hasMatch();
}

bool Update_IsHttpUrl(const QString& url) {
    const QUrl u(url, QUrl::StrictMode);
    if (!u.isValid() || u.isRelative() || u.host().isEmpty()) return false;
    const QString scheme = u.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool Update_IsVersionText(const QString& version) {
    // At most 100 parts and fewer than 400 characters are the limits of VersionNumbers too, so an
    // accepted version can be compared.
    static const QRegularExpression re(QStringLiteral("^[0-9]{1,18}(\\.[0-9]{1,18}){0,99}$"));
    return version.size() < 400 && re.match(version).hasMatch();
}

int Update_ParseOffer(const QByteArray& manifest, const QString& osVersion, UpdateOffer* pOffer) {
    if (manifest.size() > kUpdateManifestMax) return kUpdOfferTooLarge;
    // The document tree is built and freed recursively: a manifest nested
    // deeper than its three levels need is refused before it is built.
    QXmlStreamReader scan(manifest);
    int depth = 0;
    // The loop also ends at malformed XML, so this pass judges nesting only: 16 open elements
    // pass, the 17th is refused.
    while (!scan.atEnd()) {
        const QXmlStreamReader::TokenType tok = scan.readNext();
        if (tok == QXmlStreamReader::StartElement && ++depth > 16) return kUpdOfferTooDeep;
        if (tok == QXmlStreamReader::EndElement) --depth;
    }
    const XmlFiles xml(manifest, QStringLiteral("UpdateConfig.xml"));
    UpdateOffer o;
    o.version = xml.GetValue(osVersion, QStringLiteral("Version")).trimmed();
    o.lastUpdateTime = xml.GetValue(osVersion, QStringLiteral("LastUpdateTime")).trimmed();
    o.md5 = xml.GetValue(osVersion, QStringLiteral("md5")).trimmed();
    o.sha256 = xml.GetValue(osVersion, QStringLiteral("sha256")).trimmed();
    o.name = xml.GetValue(osVersion, QStringLiteral("name")).trimmed();
    o.url = xml.GetValue(osVersion, QStringLiteral("url")).trimmed();
    // Filled before the field checks so that a refused offer can still be shown or logged; its
    // values count only when the result is kUpdOfferOk. For a manifest too large or too deep it
    // stays untouched.
    if (pOffer) *pOffer = o;
    if (o.version.isEmpty()) return kUpdOfferNoVersion;
    if (!Update_IsVersionText(o.version)) return kUpdOfferBadVersion;
    if (o.lastUpdateTime.isEmpty()) return kUpdOfferNoTime;
    if (o.lastUpdateTime.size() > 64) return kUpdOfferBadTime;
    for (QChar c : o.lastUpdateTime)
        if (!c.isPrint()) return kUpdOfferBadTime;
    if (!IsHex(o.md5, 32)) return kUpdOfferBadMd5;
    if (!IsHex(o.sha256, 64)) return kUpdOfferBadSha256;
    if (!Update_IsPlainFileName(o.name)) return kUpdOfferBadName;
    if (!Update_IsHttpUrl(o.url)) return kUpdOfferBadUrl;
    return kUpdOfferOk;
}

const char* Update_OfferErrorText(int result) {
    switch (result) {
    case kUpdOfferOk: return "none";
    case kUpdOfferNoVersion: return "Version missing";
    case kUpdOfferBadVersion: return "Version not a dotted number";
    case kUpdOfferNoTime: return "LastUpdateTime missing";
    case kUpdOfferBadTime: return "LastUpdateTime not a short text";
    case kUpdOfferBadMd5: return "md5 not 32 hex digits";
    case kUpdOfferBadSha256: return "sha256 not 64 hex digits";
    case kUpdOfferBadName: return "name not a plain file name";
    case kUpdOfferBadUrl: return "url not http or https";
    case kUpdOfferTooLarge: return "manifest too large";
    case kUpdOfferTooDeep: return "manifest nested too deep";
    default: return "unknown";
    }
}

int Update_CheckArchiveListing(const QByteArray& listing, QString* pWhy) {
    // Entries follow the line of ten dashes; each is a block of "Key = value"
    // lines that starts with "Path = ".
    const int start = listing.indexOf("\n----------\n");
    if (start < 0) {
        if (pWhy) *pWhy = QStringLiteral("no entry list");
        return -1;
    }
    int entries = 0;
    // The 12 skipped bytes are the ten dashes and their two line feeds. What stands above them
    // describes the archive itself, and its own path must not count as an entry.
    const QList<QByteArray> lines = listing.mid(start + 12).split('\n');
    static const QRegularExpression mode(QStringLiteral("(^|\\s)([-dlcbps])[-rwxsStT]{9}$"));
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw).remove(QLatin1Char('\r'));
        // Only the first " = " separates key from value, so a file name containing the same
        // characters stays whole.
        const int eq = line.indexOf(QLatin1String(" = "));
        if (eq < 0) continue;
        const QString key = line.left(eq), value = line.mid(eq + 3);
        auto refuse = [&](const QString& why) {
            if (pWhy) *pWhy = why;
            return -1;
        };
        if (key == QLatin1String("Path")) {
            ++entries;
            if (value.isEmpty()) return refuse(QStringLiteral("empty path"));
            if (value.startsWith('/') || value.contains('\\')) return refuse(value);
            // Whole path parts are compared: "a/../b" is refused while "a..b" passes.
            for (const QString& part : value.split('/'))
                if (part == QLatin1String("..")) return refuse(value);
        } else if (key == QLatin1String("Symbolic Link") || key == QLatin1String("Hard Link")) {
            // The key alone is no reason to refuse, as it may be listed with an empty value for an
            // ordinary file.
            if (!value.trimmed().isEmpty()) return refuse(QStringLiteral("link ") + value);
        } else if (key == QLatin1String("Attributes") || key == QLatin1String("Mode")) {
            const auto m = mode.match(value.trimmed());
            // The first mode character gives the type: "-rwxr-xr-x" and "drwxr-xr-x" pass,
            // "lrwxrwxrwx" is refused, as are devices, pipes and sockets.
            if (m.hasMatch() && m.captured(2) != QLatin1String("-") && m.captured(2) != QLatin1String("d"))
                return refuse(QStringLiteral("not a plain file: ") + value.trimmed());
        }
    }
    if (entries == 0) {
        if (pWhy) *pWhy = QStringLiteral("no entries");
        return -1;
    }
    return 0;
}
