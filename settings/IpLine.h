#pragma once
// Address line editor (interim: fields and separators only, no key handling).
#include <QFrame>
#include <QList>
#include <QString>

class QLineEdit;

class ipLine : public QFrame {
    Q_OBJECT
public:
    explicit ipLine(QWidget* parent = nullptr);
    void Init(int width, int height, int type);
    void setEnabled(bool enabled);
    void setReadOnly(bool readOnly);
    QString text();
    void setText(const QString& text);

private:
    int m_nType = 0;
    QList<QLineEdit*> m_lFields;
};
