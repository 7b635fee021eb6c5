#include "settings/IpLine.h"

#include <QLabel>
#include <QLineEdit>

ipLine::ipLine(QWidget* parent) : QFrame(parent) {}

void ipLine::Init(int width, int height, int type) {
    m_nType = type;
    const int n = type == 0 ? 4 : 6;
    const int m = width / n;
    setFixedSize(width, height);
    for (int k = 0; k < n; ++k) {
        auto* f = new QLineEdit(type == 0 ? QStringLiteral("0") : QStringLiteral("FF"), this);
        f->setAlignment(Qt::AlignCenter);
        f->setFrame(false);
        f->setMaxLength(type == 0 ? 3 : 2);
        f->setGeometry(k * m + 2, 1, m - 2, height - 1);
        m_lFields.append(f);
        if (k > 0) {
            auto* sep = new QLabel(type == 0 ? QStringLiteral(".") : QStringLiteral("-"), this);
            sep->setGeometry(k * m, 1, type == 0 ? 2 : 3, height - 1);
        }
    }
}

void ipLine::setEnabled(bool enabled) {
    for (QLineEdit* f : m_lFields) f->setEnabled(enabled);
}

void ipLine::setReadOnly(bool readOnly) {
    for (QLineEdit* f : m_lFields) f->setReadOnly(readOnly);
}

QString ipLine::text() {
    QStringList parts;
    bool allEmpty = true;
    for (QLineEdit* f : m_lFields) {
        parts << f->text();
        if (!f->text().isEmpty()) allEmpty = false;
    }
    if (m_nType == 0) {
        if (allEmpty) return QStringLiteral("Empty");
        if (parts.value(0) == QLatin1String("0")) return QStringLiteral("Zero");
        return parts.join('.');
    }
    if (m_nType == 1) return parts.join('-');
    return QString();
}

void ipLine::setText(const QString& text) {
    if (text.isEmpty()) return;
    const QStringList parts = text.split(m_nType == 0 ? '.' : '-');
    if (parts.size() != m_lFields.size()) return;
    for (int k = 0; k < parts.size(); ++k) m_lFields[k]->setText(parts[k]);
}
