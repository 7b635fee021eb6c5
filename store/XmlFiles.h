#pragma once
// The XML files of the online update (ClientUpdate.xml, UpdateConfig.xml):
// a document read whole, whose root element is "AutoUpdater"; a section is a
// child element of the root, a key a child element of a section whose first
// text node holds the value.
#include <QDomDocument>
#include <QDomElement>
#include <QString>

class XmlFiles : public QDomDocument {
public:
    // Reads and parses the file (namespace processing on); a parse error is
    // logged with line and column and leaves an empty document.
    explicit XmlFiles(const QString& fileName);
    // Parses bytes already in memory (a downloaded file that was verified);
    // fileName only names it.
    XmlFiles(const QByteArray& content, const QString& fileName);
    ~XmlFiles() = default;

    // The value of key in the last section of that name; empty when the root
    // is not "AutoUpdater" or nothing matches.
    QString GetValue(const QString& section, const QString& key) const;
    // The first text of the first child of element named key that has a text node.
    QString FindElement(const QDomElement& element, const QString& section, const QString& key) const;
    // Sets the text of the first element with that tag anywhere in the
    // document and saves the whole document to file (indent 4). No such
    // element: nothing written, true. The file cannot be written: false.
    bool SetValue(const QString& tagName, const QString& value, const QString& file);

    const QString& FileName() const { return m_strFileName; }
    const QDomDocument& Document() const { return *this; }

private:
    void Parse(const QByteArray& content);
    QString m_strFileName;
};
