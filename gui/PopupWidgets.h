#pragma once
// The two transient pop-ups the device side raises through the main window:
// a notification that slides up in a bottom corner, stays and fades out, and
// a small dark tip in the middle of the main screen.
#include <QDialog>
#include <QRect>
#include <QWidget>

class QLabel;
class QPushButton;
class QTimer;

// Gradient title bar with a close button.
class MessageTitle : public QWidget {
    Q_OBJECT
public:
    explicit MessageTitle(QWidget* parent = nullptr);
    QLabel* m_pTitleLabel;
    QPushButton* m_pCloseButton;
signals:
    void myClose();
protected:
    void paintEvent(QPaintEvent* e) override;
};

class MessageWidget : public QWidget {
    Q_OBJECT
public:
    explicit MessageWidget(QWidget* parent = nullptr);
    // side 0: bottom left corner; any other value: bottom right.
    void ShowMessage(const QString& title, const QString& text, int showTimeMs, int side);

    QLabel* m_pTextLabel;
    QTimer* m_pMoveTimer;
    QTimer* m_pStayTimer;
    QTimer* m_pCloseTimer;
    int m_nStayCount = 0;
    int m_nShowTime = 0;
    float m_fOpacity = 1.0f;
    MessageTitle* m_pTitle;
    int m_nCurrentY = 0;
    QRect m_rcAvailable;
    int m_nX = 0;
    int m_nTargetY = 0;
public slots:
    void SlotWidgetMove();
    void SlotWidgetStay();
    void SlotWidgetClose();
protected:
    void paintEvent(QPaintEvent* e) override;
};

class TipsWidget : public QDialog {
    Q_OBJECT
public:
    TipsWidget(const QString& message, int showtimeSeconds, QWidget* parent = nullptr);
    QLabel* label;
    double m_dOpacity = 1.0;
    QTimer* m_pStayTimer;
    QTimer* m_pCloseTimer;
    int m_nStayTime = 0;
public slots:
    void SlotTimerStayOut();
    void SlotTimerCloseOut();
protected:
    void paintEvent(QPaintEvent* e) override;
};
