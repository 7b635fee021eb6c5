/*
 * Parses an XML file into a document in memory and can replace one element's text and write the
 * whole document back.
 */
#include "maintenance/XmlFiles.h"

#include "app/Log.h"

#include <QFile>
#include <QSaveFile>
#include <QTextStream>

XmlFiles::XmlFiles(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return;
    QString msg;
    int line = 0, column = 0;
    if (!m_doc.setContent(&f, &msg, &line, &column)) {
        DebugLog(LOG_GUI, "XmlFiles::XmlFiles", 6, "filefile: %s  line:%d  column: %d",
                 msg.toUtf8().constData(), line, column);
        m_doc = QDomDocument();
    }
}

bool XmlFiles::SetValue(const QString& tagName, const QString& value, const QString& file) {
    QDomElement e = m_doc.elementsByTagName(tagName).item(0).toElement();
    if (e.isNull()) return true;
    while (e.hasChildNodes()) e.removeChild(e.firstChild());
    e.appendChild(m_doc.createTextNode(value));
    // QSaveFile writes to a temporary file and commit() renames it over the target, so a save that
    // fails leaves the previous file intact.
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QTextStream out(&f);
    m_doc.save(out, 4);
    out.flush();
    return f.commit();
}
