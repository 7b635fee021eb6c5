/*
 * Loads an XML document from a file or from memory, looks up values by section and key, and writes
 * one changed value back. Both constructors go through Parse, which empties the document on an
 * error, so later lookups find no root and return an empty string. GetValue picks the section and
 * leaves the search for the key to FindElement.
 */
#include "store/XmlFiles.h"

#include "store/Log.h"

#include <QDomNode>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

XmlFiles::XmlFiles(const QString& fileName) : m_strFileName(fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) return;
    Parse(f.readAll());
}

XmlFiles::XmlFiles(const QByteArray& content, const QString& fileName) : m_strFileName(fileName) { Parse(content); }

void XmlFiles::Parse(const QByteArray& content) {
    QString msg;
    int line = 0, column = 0;
    if (!setContent(content, true, &msg, &line, &column)) {
        DebugLog(LOG_GUI, "XmlFiles::XmlFiles", 6, "filefile: %s  line:%d  column: %d", msg.toUtf8().constData(),
                 line, column);
        clear();
    }
}

QString XmlFiles::FindElement(const QDomElement& element, const QString& section, const QString& key) const {
    Q_UNUSED(section);
    for (QDomNode n = element.firstChild(); !n.isNull(); n = n.nextSibling()) {
        const QDomElement e = n.toElement();
        if (e.isNull() || e.tagName() != key) continue;
        for (QDomNode c = e.firstChild(); !c.isNull(); c = c.nextSibling())
            if (c.isText()) return c.toText().data();
        // A key element without a text node is passed over.
    }
    return QString();
}

QString XmlFiles::GetValue(const QString& section, const QString& key) const {
    const QDomElement root = documentElement();
    if (root.tagName() != QLatin1String("AutoUpdater")) return QString();
    QString value;
    for (QDomNode n = root.firstChild(); !n.isNull(); n = n.nextSibling()) {
        const QDomElement e = n.toElement();
        // The loop goes on after a match, so a later section of the same name replaces the result,
        // even with an empty string if it lacks the key.
        if (!e.isNull() && e.tagName() == section) value = FindElement(e, section, key);
    }
    return value;
}

bool XmlFiles::SetValue(const QString& tagName, const QString& value, const QString& file) {
    QDomElement e = elementsByTagName(tagName).item(0).toElement();
    if (e.isNull()) return true;
    // The value replaces the element's text; an empty element gets a text node.
    QDomNode first = e.firstChild();
    if (first.isNull())
        e.appendChild(createTextNode(value));
    else
        first.setNodeValue(value);
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
    // save leaves the old file whole. The stream has to be flushed before that, or buffered text
    // would be missing.
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QTextStream out(&f);
    save(out, 4);
    out.flush();
    return f.commit();
}
