/*
 * Implements an address line made of small linked edit fields. ipLine::Init creates the fields and
 * chains each one to its neighbours. A key press or text change in a field then decides whether
 * the focus moves along that chain, while textIpvCheck tidies the field's content. ipLine::text
 * joins the fields into one string and setText splits one back into them, so Init has to run
 * before either is of use.
 */
#include "settings/IpLine.h"

#include "store/Log.h"

#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

IPInputEdit::IPInputEdit(QWidget* parent, int nType) : QLineEdit(parent), m_nType(nType) {
    setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    setFrame(false);
    setFixedHeight(19);
    if (nType == 0) {
        setMaxLength(3);
        setValidator(new QIntValidator(0, 255, this));
        setText(tr("0"));
    } else {
        setMaxLength(2);
        setValidator(new QRegularExpressionValidator(QRegularExpression("^[0-9A-Fa-f]+$"), this));
        setText(tr("FF"));
    }
    // Connected after the starting text is set, so the constructor's own setText does not run the
    // check.
    connect(this, &QLineEdit::textChanged, this, &IPInputEdit::textIpvCheck);
}

void IPInputEdit::FocusNextSelected() {
    if (!m_pNext) return;
    m_pNext->setFocus(Qt::OtherFocusReason);
    m_pNext->selectAll();
}

void IPInputEdit::keyPressEvent(QKeyEvent* e) {
    const int nKey = e->key();
    if (nKey == Qt::Key_Period && m_pNext) {
        // A field reached by automatic advance has its whole text selected. A full stop typed out
        // of habit after "192" therefore does not skip that field, because a selection blocks the
        // move.
        if (!text().isEmpty() && !hasSelectedText()) FocusNextSelected();
    } else if (nKey == Qt::Key_Backspace && m_pPrev && cursorPosition() == 0) {
        // This press deletes nothing in the left field: the key still goes to the present field's
        // own handler at the end.
        m_pPrev->setFocus(Qt::OtherFocusReason);
        m_pPrev->setCursorPosition(2);
    } else if (nKey == Qt::Key_Left && cursorPosition() == 0) {
        if (m_pPrev) m_pPrev->setFocus(Qt::OtherFocusReason);
    } else if (nKey == Qt::Key_Right && cursorPosition() == text().size()) {
        if (m_pNext) m_pNext->setFocus(Qt::OtherFocusReason);
    }
    m_szLastTyped = e->text();
    if (!m_szLastTyped.isEmpty()) emit sendMsg(m_szLastTyped);
    QLineEdit::keyPressEvent(e);
}

void IPInputEdit::textIpvCheck(QString szText) {
    // The setText calls below emit textChanged and enter this slot again. Without the flag the
    // nested run could advance the focus, and the outer run would then do so a second time.
    if (m_bInCheck) return;
    m_bInCheck = true;
    const int nLen = szText.size();
    if (m_nType == 0) {
        if (nLen >= 2) {
            // written back in decimal: a leading zero is dropped ("07" -> "7")
            bool bOk = false;
            const int nValue = szText.toInt(&bOk, 10);
            if (bOk) {
                const QString szDecimal = QString::number(nValue);
                if (szDecimal != szText) setText(szDecimal);
            }
            // after three digits, or two above 25, no further digit keeps the octet within 255
            if (nLen >= 3 || (bOk && nValue > 25)) FocusNextSelected();
        }
    } else if (m_nType == 1) {
        static const QRegularExpression s_rxLetters("^[A-Za-z]+$");
        if (s_rxLetters.match(szText).hasMatch()) {
            const QString szUpper = szText.toUpper();
            if (szUpper != szText) setText(szUpper);
        }
        if (nLen == 2) FocusNextSelected();
    }
    m_bInCheck = false;
}

ipLine::ipLine(QWidget* parent) : QFrame(parent) {}

void ipLine::Init(int nWidth, int nHeight, int nType) {
    DebugLog(LOG_GUI, "ipLine::Init", 7, "width %d height %d type %d", nWidth, nHeight, nType);
    // The fields point at each other through m_pNext and m_pPrev, so the whole chain is deleted
    // together before a new one is built.
    qDeleteAll(m_lstIpv4);
    qDeleteAll(m_lstMac);
    qDeleteAll(m_lstSeparators);
    m_lstIpv4.clear();
    m_lstMac.clear();
    m_lstSeparators.clear();
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    m_nType = nType;
    setFixedSize(nWidth, nHeight);
    if (nType != 0 && nType != 1) return;

    const int nFields = nType == 0 ? 4 : 6;
    // Whole-number division: a width of 201 gives four fields a pitch of 50, so they start at x 2,
    // 52, 102 and 152. The pixels left over stay at the right end.
    const int m = nWidth / nFields;
    QList<IPInputEdit*>& lst = nType == 0 ? m_lstIpv4 : m_lstMac;
    for (int k = 0; k < nFields; ++k) {
        auto* pField = new IPInputEdit(this, nType);
        // x from k*m+2 to (k+1)*m+1, y from 1 down to the line's bottom
        pField->setGeometry(k * m + 2, 1, m, nHeight - 1);
        pField->show();  // a line built again while on screen shows its new fields
        if (k > 0) {
            // The new field is linked before it is appended, while back() is still its left
            // neighbour.
            pField->m_pPrev = lst.back();
            lst.back()->m_pNext = pField;
        }
        lst.append(pField);
    }
    // separators after the fields, so they are drawn over the fields' edges
    const int nSepWidth = nType == 0 ? 3 : 4;
    for (int k = 1; k < nFields; ++k) {
        auto* pSep = new QLabel(nType == 0 ? tr(".") : tr("-"), this);
        pSep->setAlignment(Qt::AlignCenter);
        pSep->setGeometry(k * m, 0, nSepWidth, nHeight);
        pSep->show();
        m_lstSeparators.append(pSep);
    }
    if (nType == 0) lst.front()->setFocus(Qt::OtherFocusReason);
}

void ipLine::setEnabled(bool bEnabled) {
    for (IPInputEdit* p : Fields()) p->setEnabled(bEnabled);
}

void ipLine::setReadOnly(bool bReadOnly) {
    for (IPInputEdit* p : Fields()) p->setReadOnly(bReadOnly);
}

QString ipLine::text() const {
    if (m_nType == 0) {
        if (m_lstIpv4.size() != 4) return QString();
        bool bAllEmpty = true;
        for (const IPInputEdit* p : m_lstIpv4) bAllEmpty = bAllEmpty && p->text().isEmpty();
        if (bAllEmpty) return QStringLiteral("Empty");
        if (m_lstIpv4.front()->text() == QLatin1String("0")) return QStringLiteral("Zero");
        QStringList lst;
        for (const IPInputEdit* p : m_lstIpv4) lst << p->text();
        return lst.join('.');
    }
    if (m_nType == 1) {
        QStringList lst;
        for (const IPInputEdit* p : m_lstMac) lst << p->text();
        return lst.join('-');
    }
    return QString();
}

void ipLine::setText(const QByteArray& szText) {
    if (szText.isEmpty()) return;
    const int nParts = m_nType == 0 ? 4 : m_nType == 1 ? 6 : 0;
    const QList<QByteArray> lstParts = szText.split(m_nType == 0 ? '.' : '-');
    // A line that has not been through Init has type -1 and so no expected parts. It ends here,
    // before the loop can index a field.
    if (nParts == 0 || lstParts.size() != nParts || Fields().size() != nParts) {
        DebugLog(LOG_GUI, "ipLine::setText", 7, "type %d: %d parts, unchanged", m_nType, static_cast<int>(lstParts.size()));
        return;
    }
    // setText bypasses the validators but still emits textChanged. Each part is thus normalised as
    // if typed, and a full one such as "192" also moves the focus on.
    for (int k = 0; k < nParts; ++k) Fields()[k]->setText(QString::fromUtf8(lstParts[k]));
}
