#pragma once
// Address editors: a compact line that looks like one edit field but holds one
// small field per octet (four for an IPv4 address, six for a MAC address) with
// fixed separators between them. Typing moves the cursor from field to field
// by itself. The settings window places `ipLine` by promotion (ipAddrInput,
// macAddrInput, tuioIpEdit); the access-point dialog builds two IPv4 lines.
#include <QByteArray>
#include <QFrame>
#include <QLineEdit>
#include <QList>
#include <QString>

class QLabel;

// One field of an address line. Type 0 holds an IPv4 octet (0..255 in
// decimal, at most 3 characters), type 1 a MAC byte (hexadecimal, at most 2).
class IPInputEdit : public QLineEdit {
    Q_OBJECT
public:
    IPInputEdit(QWidget* parent, int nType);

    int Type() const { return m_nType; }
    // The text of the last key press (empty for keys without text).
    const QString& LastTyped() const { return m_szLastTyped; }

    // Neighbours in the line, left and right; nullptr at the ends. Set by ipLine::Init.
    IPInputEdit* m_pNext = nullptr;
    IPInputEdit* m_pPrev = nullptr;

signals:
    // The text of every key press that produces text.
    void sendMsg(QString szText);

public slots:
    // Normalises the field after every change and moves on to the next field
    // once no further character could be typed into this one.
    void textIpvCheck(QString szText);

protected:
    // Focus moves (full stop, Backspace, Left, Right at the field's edges)
    // come before the line edit's own handling of the key.
    void keyPressEvent(QKeyEvent* e) override;

private:
    // Gives the next field the focus with its whole text selected.
    void FocusNextSelected();

    int m_nType;
    QString m_szLastTyped;
    bool m_bInCheck = false;  // textIpvCheck's own setText comes back through textChanged
};

// The frame that holds the fields and separators and offers the address as one text.
class ipLine : public QFrame {
    Q_OBJECT
public:
    explicit ipLine(QWidget* parent = nullptr);

    // Builds the fields and separators of the type (0 IPv4, 1 MAC) and fixes the
    // line's size; an IPv4 line gives its first field the focus. A second call
    // builds the line anew.
    void Init(int nWidth, int nHeight, int nType);
    // Acts on every field of the line's type; the separators stay as they are.
    void setEnabled(bool bEnabled);
    void setReadOnly(bool bReadOnly);
    // IPv4: "Empty" when every field is empty, else "Zero" when the first field
    // is "0", else the four texts joined with "."; MAC: the six texts joined with
    // "-". No check: callers match the text against an address pattern.
    QString text() const;
    // Fills the fields from an address text of exactly 4 ("."-separated, IPv4)
    // or 6 ("-"-separated, MAC) parts; anything else leaves the line unchanged.
    void setText(const QByteArray& szText);
    void setText(const QString& szText) { setText(szText.toUtf8()); }
    void setText(const char* szText) { setText(QByteArray(szText)); }

    int Type() const { return m_nType; }
    // The fields of the line's type, left to right (children of the line).
    const QList<IPInputEdit*>& Fields() const { return m_nType == 1 ? m_lstMac : m_lstIpv4; }
    const QList<QLabel*>& Separators() const { return m_lstSeparators; }

private:
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nType = -1;
    QList<IPInputEdit*> m_lstIpv4;
    QList<IPInputEdit*> m_lstMac;
    QList<QLabel*> m_lstSeparators;
};
