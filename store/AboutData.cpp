/*
 * Loads the About text from about.dat in the configuration folder and converts between a text and
 * its stream form. Both readers go through one helper that checks that the file exists, limits its
 * size and decodes it, so a bad file gives an empty text and a log line. Decoding works on the raw
 * bytes instead of a QDataStream, so the stored byte count is checked against the data before a
 * string of that length is made.
 */
#include "store/AboutData.h"

#include "store/Folders.h"
#include "store/Log.h"

#include <QDataStream>
#include <QFile>
#include <QIODevice>

namespace {
// About texts are a few hundred characters; a larger file is not an About text.
const qint64 kMaxAboutFile = 1 << 20;

QString AboutPath() { return QString::fromLocal8Bit(g_szConfigPath) + "/about.dat"; }

// Reads about.dat; false (logged) when missing or unreadable.
bool ReadAbout(const char* fn, QString* pText) {
    const QString path = AboutPath();
    if (!QFile::exists(path)) {
        DebugLog(LOG_GUI, fn, 6, "file:%s not exists", path.toLocal8Bit().constData());
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        DebugLog(LOG_GUI, fn, 3, "aboutInfoFile open error !");
        return false;
    }
    // no 1 MB buffer for a text of a few hundred bytes
    const QByteArray data = f.read(qMin(f.size(), kMaxAboutFile) + 1);
    // The read asks for one byte beyond the limit, so an oversized file shows up here as 1048577
    // bytes without being loaded whole.
    if (data.size() > kMaxAboutFile || !AboutData_Decode(data, pText)) {
        DebugLog(LOG_GUI, fn, 3, "%s is not an About text (%d bytes)", path.toLocal8Bit().constData(),
                 static_cast<int>(data.size()));
        pText->clear();
        return false;
    }
    return true;
}
}  // namespace

QByteArray AboutData_Encode(const QString& text) {
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    s.setVersion(15);
    // A null QString would be streamed as the count 0xFFFFFFFF; the empty one writes the count 0
    // instead.
    s << (text.isNull() ? QString(QLatin1String("")) : text);
    return out;
}

bool AboutData_Decode(const QByteArray& data, QString* pText) {
    if (!pText) return false;
    pText->clear();
    if (data.size() < 4) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    const quint32 count = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
    if (count == 0xFFFFFFFFu) return true;  // a null text
    // The count is in bytes, two per character: "Hi" is 00 00 00 04 00 48 00 69. Bytes after the
    // counted text are ignored.
    if ((count & 1u) != 0 || count > static_cast<quint32>(data.size() - 4)) return false;
    QString text(static_cast<int>(count / 2), Qt::Uninitialized);
    for (quint32 i = 0; i < count / 2; ++i)
        text[static_cast<int>(i)] = QChar(static_cast<ushort>((p[4 + 2 * i] << 8) | p[5 + 2 * i]));
    *pText = text;
    return true;
}

void AboutDatToLog() {
    QString text;
    if (!ReadAbout("AboutDatToLog", &text)) return;
    DebugLog(LOG_GUI, "AboutDatToLog", 6, "  about.dat:%s", text.toUtf8().constData());
    DebugLog(LOG_GUI, "AboutDatToLog", 6, "    ");
}

QString GetAboutData() {
    QString text;
    ReadAbout("GetAboutData", &text);
    return text;
}
