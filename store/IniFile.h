#pragma once
// touchhub's INI files (serverconfig.dat, lang.dat, the board and PCB tables).
//
// The syntax is the one the data files use and Qt's INI format writes:
//   [Section]            a group; "General" holds keys given without a group
//   key=value            value trimmed; "..." quotes, \" \\ \n \t \r \xHH escapes
//   ; or # at a line start, and ; outside quotes in a value, begin a comment
// Sections and keys are matched without regard to case ("Imcc/showMenu" and
// "imcc/showmenu" are one entry). Unlike Qt's backend on Linux, which is
// case-sensitive and rewrites the file sorted, a write changes only the line
// of its key (or appends to its section) and keeps order, comments and blank
// lines. A value with a comma stays one text; Qt would turn it into a list.
// Files are written whole to a temporary file and renamed into place, so a
// crash mid-write never leaves half a settings file.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class CIniFile {
public:
    // Loads the file when it exists; a missing file is an empty document.
    explicit CIniFile(const QString& path);

    const QString& Path() const { return m_strPath; }
    bool Exists() const { return m_bExists; }

    // "Section/key" (a key without "/" is in [General]).
    bool Contains(const QString& key) const;
    QString Value(const QString& key, const QString& defaultValue = QString(), bool* pFound = nullptr) const;
    void SetValue(const QString& key, const QString& value);
    void SetValue(const QString& key, int value) { SetValue(key, QString::number(value)); }
    void Remove(const QString& key);
    // Removes a section: its header lines and every key of it.
    void RemoveGroup(const QString& section);

    // Section names in file order (case as first written), keys of one section.
    QStringList ChildGroups() const;
    QStringList ChildKeys(const QString& section) const;

    // Writes the document when it changed; true when the file is up to date.
    // A new file gets createMode (the configuration folder's files are 0600).
    bool Sync(unsigned createMode = 0600);

    // Test seam of the file write: while a hook is installed, Sync asks it
    // first, and a true answer makes the write fail as a full disk or a
    // read-only file would (nothing is written). An empty hook removes it.
    static void SetWriteFault(std::function<bool(const QString& path)> fails);

    // Parsing of one value text as it stands after "=" (exposed for tests).
    static QString UnescapeValue(const QString& raw);
    static QString EscapeValue(const QString& value);

private:
    struct Line {
        QString text;     // the line as read or written, without its line end
        int kind;         // 0 other (blank, comment), 1 section header, 2 key
        QString section;  // header name, or the section a key belongs to
        QString key;      // key name for kind 2 (inside the section)
    };
    int FindKey(const QString& section, const QString& key) const;
    int SectionEnd(const QString& section) const;
    static void SplitKey(const QString& full, QString* section, QString* key);

    QString m_strPath;
    bool m_bExists = false;
    bool m_bDirty = false;
    bool m_bCrLf = false;
    std::vector<Line> m_vLines;
};
