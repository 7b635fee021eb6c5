// The burn tool's file sets and checks (layouts in BurnFiles.h).
#include "maintenance/BurnFiles.h"

#include "gui/GuiHelpers.h"
#include "store/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>

// Turns the files of a model folder into what a burn needs and judges typed serial numbers. The
// folder listing feeds the classification by name, and the whole-file bytes feed the check code
// and the serial prefix. The private configuration text is parsed into a fixed binary image. No
// function keeps state between calls, and trouble is reported through the result: empty bytes or
// text, 0, or a negative code.
int BurnFiles_ParsePrivateConfig(const QByteArray& text, uint8_t aImage[BURN_PRIVATE_IMAGE_LEN]) {
    const char* fn = "FirmUpgrade::ReadPrivateConfig";
    memset(aImage, 0, BURN_PRIVATE_IMAGE_LEN);
    int n = 0;
    for (QByteArray line : text.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        const int eq = line.indexOf('=');
        if (eq < 0) continue;
        if (n >= BURN_PRIVATE_LINE_MAX) {
            // The 254th row would pass the end of the image: refuse the file.
            memset(aImage, 0, BURN_PRIVATE_IMAGE_LEN);
            DebugLog(LOG_GUI, fn, 3, "more than %d value lines, file refused", BURN_PRIVATE_LINE_MAX);
            return kPrivateTooManyLines;
        }
        const QList<QByteArray> parts = line.mid(eq + 1).trimmed().split(' ');
        // The last row allowed, n = 252, starts at 284 + 32 * 252 = 8348 and ends at 8380, inside
        // the 8400 bytes.
        uint8_t* row = aImage + 284 + BURN_PRIVATE_LINE_LEN * n;
        for (int i = 0; i < BURN_PRIVATE_LINE_LEN && i < parts.size(); ++i) {
            bool ok = false;
            const qulonglong v = parts[i].trimmed().toULongLong(&ok, 16);
            row[i] = ok ? static_cast<uint8_t>(v & 0xFF) : 0;
        }
        ++n;
    }
    // The count goes in as exactly four bytes, whatever the width of int, and memcpy makes no
    // demand on the alignment of the byte array.
    const int32_t n32 = n;
    memcpy(aImage + 280, &n32, sizeof(n32));
    return n;
}

int BurnFiles_ReadPrivateConfig(const QString& path, uint8_t aImage[BURN_PRIVATE_IMAGE_LEN]) {
    memset(aImage, 0, BURN_PRIVATE_IMAGE_LEN);
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly | QIODevice::Text)) return 0;
    // The whole file is read before parsing; a private file is a few kilobytes.
    return BurnFiles_ParsePrivateConfig(f.readAll(), aImage);
}

QByteArray BurnFiles_ReadWholeFile(const QString& path) {
    if (path.isEmpty()) return QByteArray();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray();
    return f.readAll();
}

bool BurnFiles_IsFileEmpty(const QString& path) { return QFileInfo(path).size() == 0; }

QStringList BurnFiles_ListModelFolder(const QString& dir) {
    return QDir(dir).entryList({"*.bin", "*.dat"}, QDir::Files, QDir::Name | QDir::IgnoreCase);
}

BURNFILESET BurnFiles_Classify(const QString& dir, const QStringList& names) {
    BURNFILESET s;
    s.nEntries = names.size();
    for (const QString& name : names) {
        const QString full = dir + "/" + name;
        if (name.contains("bin"))
            s.strApp = full;
        else if (name.startsWith("com"))
            s.strConfig = full;
        else if (name.startsWith("pri"))
            s.strPrivate = full;
    }
    return s;
}

QString BurnFiles_CheckCode(const QByteArray& app, const QByteArray& priv) { return GetMd5Hex(app + priv); }

bool BurnFiles_CheckCodeMatches(const QString& md5FileText, const QByteArray& app, const QByteArray& priv) {
    return md5FileText.trimmed() == BurnFiles_CheckCode(app, priv);
}

QString BurnFiles_SerialCheck(const QString& typed, const QString& expected, bool* pOk) {
    const QString kLength = QString::fromUtf8("(长度为14位)");
    // Cleared first, so each early return below leaves the caller with a refusal.
    if (pOk) *pOk = false;
    const int n = typed.size();
    // Up to 8 characters the typed part is compared with as much of the prefix: "AB" against
    // "ABCDEFGH" asks for more length, "AX" reports a different prefix.
    if (n <= BURN_SERIAL_PREFIX_LEN) return typed == expected.left(n) ? kLength : QString::fromUtf8("(前八位不同)");
    // From the ninth character on, the expected text must equal the first 8 typed, so an empty
    // prefix refuses the number.
    if (typed.left(BURN_SERIAL_PREFIX_LEN) != expected) return QString::fromUtf8("(前八位不同)");
    if (typed.contains(' ')) return QString::fromUtf8("(不能包含空格)");
    if (n != BURN_SERIAL_LEN) return kLength;
    if (pOk) *pOk = true;
    return QString::fromUtf8("(正确)");
}

QString BurnFiles_SerialPrefix(const QByteArray& text) {
    for (const QByteArray& raw : text.split('\n')) {
        if (!raw.contains("serialnum")) continue;
        QString line = QString::fromUtf8(raw);
        line.remove("serialnum=");
        // "serialnum=ABCDEFGH01" gives "ABCDEFGH"; a carriage return after a shorter value is
        // trimmed away.
        return line.left(BURN_SERIAL_PREFIX_LEN).trimmed();
    }
    // No line names the serial number: no prefix, so no number can pass.
    return QString();
}
