/*
 * Keeps an INI file as a list of its lines, so that a change touches only the lines concerned and
 * the rest is written back in order. The constructor sorts each line into header, key or other and
 * notes the section it stands in; lookups and edits then search that list. Value text stays in its
 * escaped file form in the list and passes through UnescapeValue when read and EscapeValue when
 * set. Edits only mark the document as changed, and nothing reaches the disk until Sync is called.
 */
#include "store/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <sys/stat.h>

namespace {
bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Section names "General" and "%General" both address the keys without group.
QString NormSection(const QString& s) { return s.isEmpty() ? QStringLiteral("General") : s; }
}  // namespace

// Only the first "/" divides: "a/b/c" is key "b/c" in section "a". Both "x" and "/x" mean key "x"
// in General.
void CIniFile::SplitKey(const QString& full, QString* section, QString* key) {
    const int slash = full.indexOf('/');
    if (slash < 0) {
        *section = QStringLiteral("General");
        *key = full;
    } else {
        *section = NormSection(full.left(slash));
        *key = full.mid(slash + 1);
    }
}

CIniFile::CIniFile(const QString& path) : m_strPath(path) {
    QFile f(path);
    // A file that cannot be opened is treated like a missing one: the document is empty and
    // m_bExists stays false.
    if (!f.open(QIODevice::ReadOnly)) return;
    m_bExists = true;
    QByteArray data = f.readAll();
    if (data.startsWith("\xEF\xBB\xBF")) data.remove(0, 3);
    // One CR LF pair anywhere decides the line end that Sync writes for the whole file.
    m_bCrLf = data.contains("\r\n");
    const QString text = QString::fromUtf8(data);
    QStringList rows = text.split('\n');
    // Text that ends in a line end splits into one empty row too many; kept, it would add a blank
    // line at each save.
    if (!rows.isEmpty() && rows.last().isEmpty()) rows.removeLast();
    QString section = QStringLiteral("General");
    m_vLines.reserve(rows.size());
    for (QString row : rows) {
        if (row.endsWith('\r')) row.chop(1);
        Line ln{row, 0, section, QString()};
        const QString t = row.trimmed();
        if (t.startsWith('[')) {
            const int close = t.indexOf(']');
            // Without a closing bracket the rest of the line is the name: "[Imcc" and "[Imcc]"
            // both give "Imcc".
            section = NormSection(t.mid(1, (close < 0 ? t.size() : close) - 1).trimmed());
            ln.kind = 1;
            ln.section = section;
        } else if (!t.isEmpty() && !t.startsWith(';') && !t.startsWith('#')) {
            const int eq = t.indexOf('=');
            // A line with no "=" or with nothing before it is kept as kind 0, so it is written
            // back but never found as a key.
            if (eq > 0) {
                ln.kind = 2;
                ln.key = t.left(eq).trimmed();
            }
        }
        m_vLines.push_back(ln);
    }
}

int CIniFile::FindKey(const QString& section, const QString& key) const {
    // The last occurrence wins, as when the file is read top to bottom.
    for (int i = static_cast<int>(m_vLines.size()) - 1; i >= 0; --i) {
        const Line& l = m_vLines[i];
        if (l.kind == 2 && SameName(l.key, key) && SameName(l.section, section)) return i;
    }
    return -1;
}

bool CIniFile::Contains(const QString& key) const {
    QString s, k;
    SplitKey(key, &s, &k);
    return FindKey(s, k) >= 0;
}

QString CIniFile::Value(const QString& key, const QString& defaultValue, bool* pFound) const {
    QString s, k;
    SplitKey(key, &s, &k);
    const int i = FindKey(s, k);
    if (pFound) *pFound = i >= 0;
    if (i < 0) return defaultValue;
    const QString& t = m_vLines[i].text;
    // Cuts at the first "=", as the constructor does, so further "=" signs belong to the value.
    return UnescapeValue(t.mid(t.indexOf('=') + 1));
}

// Returns the index at which a new key is to be inserted, or -1 when the section has neither a
// header nor a key.
int CIniFile::SectionEnd(const QString& section) const {
    // After the last key of the last block of this section (blank lines and
    // comments that close the block stay after the new key).
    int end = -1;
    for (int i = 0; i < static_cast<int>(m_vLines.size()); ++i) {
        const Line& l = m_vLines[i];
        if (l.kind != 0 && SameName(l.section, section)) end = i + 1;
    }
    return end;
}

// With duplicate keys the last one is changed, which is the one Value reads. A new key goes behind
// its section's last key or header, or into a new section at the end of the file.
void CIniFile::SetValue(const QString& key, const QString& value) {
    QString s, k;
    SplitKey(key, &s, &k);
    const int i = FindKey(s, k);
    if (i >= 0) {
        Line& l = m_vLines[i];
        // The same value keeps the line as it was written.
        if (UnescapeValue(l.text.mid(l.text.indexOf('=') + 1)) == value) return;
        // The line is rebuilt with the key's spelling from the file; a comment behind the old
        // value is dropped.
        l.text = l.key + "=" + EscapeValue(value);
        m_bDirty = true;
        return;
    }
    Line ln{k + "=" + EscapeValue(value), 2, s, k};
    int at = SectionEnd(s);
    if (at < 0) {
        // Sets the new section off with a blank line, unless the file is empty or already ends
        // with one.
        if (!m_vLines.empty() && !m_vLines.back().text.trimmed().isEmpty())
            m_vLines.push_back(Line{QString(), 0, m_vLines.back().section, QString()});
        m_vLines.push_back(Line{"[" + s + "]", 1, s, QString()});
        at = static_cast<int>(m_vLines.size());
    }
    m_vLines.insert(m_vLines.begin() + at, ln);
    m_bDirty = true;
}

void CIniFile::Remove(const QString& key) {
    QString s, k;
    SplitKey(key, &s, &k);
    // Loops because of duplicates: with level=1 and a later level=2, removing just the last would
    // bring the 1 back into force.
    for (int i; (i = FindKey(s, k)) >= 0;) {
        m_vLines.erase(m_vLines.begin() + i);
        m_bDirty = true;
    }
}

void CIniFile::RemoveGroup(const QString& section) {
    const QString norm = NormSection(section);
    for (size_t i = 0; i < m_vLines.size();) {
        const Line& l = m_vLines[i];
        // Comments and blank lines of the section stay in the file.
        if ((l.kind == 1 || l.kind == 2) && SameName(l.section, norm)) {
            m_vLines.erase(m_vLines.begin() + static_cast<long>(i));
            m_bDirty = true;
        } else {
            // Advances only when nothing was erased, since erasing moves the next line to index i.
            ++i;
        }
    }
}

QStringList CIniFile::ChildGroups() const {
    QStringList out;
    for (const Line& l : m_vLines) {
        // Only headers count, so keys at the top of a file without a header do not make "General"
        // appear here.
        if (l.kind == 1) {
            bool seen = false;
            for (const QString& g : out) seen = seen || SameName(g, l.section);
            if (!seen) out << l.section;
        }
    }
    return out;
}

QStringList CIniFile::ChildKeys(const QString& section) const {
    QStringList out;
    for (const Line& l : m_vLines) {
        if (l.kind == 2 && SameName(l.section, NormSection(section))) {
            bool seen = false;
            for (const QString& g : out) seen = seen || SameName(g, l.key);
            if (!seen) out << l.key;
        }
    }
    return out;
}

namespace {
// One hook shared by all CIniFile objects. Being a local static, it is built at first use,
// whatever the start order of other globals.
std::function<bool(const QString&)>& WriteFault() {
    static std::function<bool(const QString&)> fault;
    return fault;
}
}  // namespace

void CIniFile::SetWriteFault(std::function<bool(const QString& path)> fails) { WriteFault() = std::move(fails); }

bool CIniFile::Sync(unsigned createMode) {
    // A missing file is written even without changes, so Sync on an empty document creates an
    // empty file.
    if (!m_bDirty && m_bExists) return true;
    if (WriteFault() && WriteFault()(m_strPath)) return false;
    const QByteArray path = QFile::encodeName(m_strPath);
    struct stat st;
    // Must be asked before commit, after which the file exists in either case.
    const bool existed = stat(path.constData(), &st) == 0;
    QSaveFile f(m_strPath);
    if (!f.open(QIODevice::WriteOnly)) return false;
    const QByteArray eol = m_bCrLf ? "\r\n" : "\n";
    for (const Line& l : m_vLines) {
        // Write results need no check here: QSaveFile remembers an error and commit then fails,
        // leaving the old file in place.
        f.write(l.text.toUtf8());
        f.write(eol);
    }
    // QSaveFile gives the new file the old one's permissions when it exists.
    if (!f.commit()) return false;
    if (!existed) chmod(path.constData(), createMode);
    // Cleared only after success, so a failed Sync is tried again by the next call.
    m_bDirty = false;
    m_bExists = true;
    return true;
}

// Scans once, switching quotes on and off, and ends at a ";" outside them. Blanks are added as
// they come and the unprotected ones at the end cut afterwards: for "a b" in quotes followed by a
// blank and ; note, out grows to 4 characters, keepUntil stays at 3 and the result is a b.
QString CIniFile::UnescapeValue(const QString& raw) {
    QString out;
    out.reserve(raw.size());
    bool inQuotes = false;
    bool anyQuoted = false;
    int keepUntil = 0;  // trailing blanks outside quotes are cut back to here
    int i = 0;
    const int n = raw.size();
    while (i < n && (raw[i] == ' ' || raw[i] == '\t')) ++i;
    for (; i < n; ++i) {
        const QChar c = raw[i];
        if (c == '"') {
            inQuotes = !inQuotes;
            anyQuoted = true;
            keepUntil = out.size();
            continue;
        }
        if (!inQuotes && c == ';') break;
        // Escapes work inside and outside quotes. A backslash as the very last character has
        // nothing to escape and is kept as it is.
        if (c == '\\' && i + 1 < n) {
            const QChar e = raw[++i];
            switch (e.unicode()) {
            case 'a': out += QChar(7); break;
            case 'b': out += QChar(8); break;
            case 'f': out += QChar(12); break;
            case 'n': out += QChar('\n'); break;
            case 'r': out += QChar('\r'); break;
            case 't': out += QChar('\t'); break;
            case 'v': out += QChar(11); break;
            case 'x': {
                int v = 0, d = 0;
                // Takes at most four hexadecimal digits: \x1b gives 1, then 1 * 16 + 11 = 27.
                while (i + 1 < n && d < 4 && QString("0123456789abcdefABCDEF").contains(raw[i + 1])) {
                    v = v * 16 + QString(raw[++i]).toInt(nullptr, 16);
                    ++d;
                }
                out += QChar(v);
                break;
            }
            default: out += e; break;
            }
            // A character from an escape counts as wanted text, so a \t at the end of a value is
            // not trimmed.
            keepUntil = out.size();
            continue;
        }
        out += c;
        if (inQuotes || (c != ' ' && c != '\t')) keepUntil = out.size();
    }
    out.truncate(keepUntil);
    Q_UNUSED(anyQuoted);
    // Undoes the doubling done by EscapeValue: "@@x" becomes "@x", while a single "@" stays.
    if (out.startsWith(QLatin1String("@@"))) out.remove(0, 1);
    return out;
}

QString CIniFile::EscapeValue(const QString& value) {
    // Blanks at either end need quotes, because UnescapeValue trims them otherwise.
    bool quote = !value.isEmpty() && (value.front().isSpace() || value.back().isSpace());
    QString body;
    body.reserve(value.size() + 2);
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '"': body += "\\\""; break;
        case '\\': body += "\\\\"; break;
        case '\n': body += "\\n"; break;
        case '\r': body += "\\r"; break;
        case '\t': body += "\\t"; break;
        // Outside quotes a ";" would start a comment and cut the value: a;b has to be written as
        // "a;b".
        case ';': case ',': quote = true; body += c; break;
        default:
            if (c.unicode() < 0x20) body += QStringLiteral("\\x%1").arg(c.unicode(), 0, 16);
            else body += c;
        }
    }
    if (body.startsWith('@')) body.prepend('@');
    return quote ? "\"" + body + "\"" : body;
}
