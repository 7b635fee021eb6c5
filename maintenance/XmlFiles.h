#pragma once
// An XML file read whole into a document, with a setter that saves it back.
#include <QDomDocument>
#include <QString>

class XmlFiles {
public:
    // Reads and parses the file; a parse error is logged and leaves an empty document.
    explicit XmlFiles(const QString& path);
    // Replaces the text of the first element with that tag and saves the whole
    // document (indent 4). No such element: nothing written, true. Unwritable file: false.
    bool SetValue(const QString& tagName, const QString& value, const QString& file);
    const QDomDocument& Document() const { return m_doc; }
private:
    QDomDocument m_doc;
};
