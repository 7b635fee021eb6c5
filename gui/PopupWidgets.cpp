/*
 * Draws two frameless pop-ups that time themselves with QTimers. MessageWidget is reusable:
 * ShowMessage resets its state, then the move, stay and close timers run one after another, each
 * slot stopping its own timer before the next phase. TipsWidget has no slide; its constructor
 * starts the stay timer, and the fade follows. Both fades lower the opacity step by step and end
 * in close(). Sizes and the tip's position come from g_nMainScreenX and g_nMainScreenY, which must
 * be set before a pop-up is built.
 */
#include "gui/PopupWidgets.h"

#include "pipeline/Screens.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Bypassing the X11 window manager lets the pop-ups place themselves; they then get no frame or
// management from it.
const Qt::WindowFlags kPopupFlags =
    Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint;
}

MessageTitle::MessageTitle(QWidget* parent) : QWidget(parent) {
    setFixedHeight(30);
    m_pTitleLabel = new QLabel(this);
    QFont f = m_pTitleLabel->font();
    f.setWeight(75);
    m_pTitleLabel->setFont(f);
    m_pCloseButton = new QPushButton(this);
    m_pCloseButton->setFixedHeight(23);
    m_pCloseButton->setToolTip(tr("close"));
    m_pCloseButton->setStyleSheet(
        "QPushButton::hover{border-image:url(:/images/close_hover.png)}QPushButton{border-image:url(:/images/"
        "close.png)}QPushButton::pressed{border-image:url(:/images/close_pressed.png)}");
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_pTitleLabel);
    layout->addStretch();
    layout->addWidget(m_pCloseButton);
    layout->setContentsMargins(0, 0, 0, 0);
    // The title bar only reports the click; the widget that owns it decides what closes.
    connect(m_pCloseButton, &QPushButton::clicked, this, &MessageTitle::myClose);
}

void MessageTitle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(rect().topLeft(), rect().bottomRight());
    g.setColorAt(0, QColor(55, 135, 215));
    g.setColorAt(0.5, QColor(140, 120, 185));
    g.setColorAt(1, QColor(55, 135, 215));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRect(rect());
}

MessageWidget::MessageWidget(QWidget* parent) : QWidget(parent) {
    // The size is fixed here because ShowMessage computes the corner from width() and height(). A
    // 1920 x 1080 screen gives 240 x 154.
    setFixedSize(g_nMainScreenX / 8, g_nMainScreenY / 7);
    setWindowFlags(kPopupFlags);
    m_pTitle = new MessageTitle(this);
    m_pTextLabel = new QLabel(this);
    m_pTextLabel->setWordWrap(true);
    m_pTextLabel->setAlignment(Qt::AlignCenter);
    QFont f = QApplication::font();
    f.setPointSize(14);
    m_pTextLabel->setFont(f);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pTitle);
    layout->addWidget(m_pTextLabel);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pMoveTimer = new QTimer(this);
    m_pStayTimer = new QTimer(this);
    m_pCloseTimer = new QTimer(this);
    connect(m_pMoveTimer, &QTimer::timeout, this, &MessageWidget::SlotWidgetMove);
    connect(m_pStayTimer, &QTimer::timeout, this, &MessageWidget::SlotWidgetStay);
    connect(m_pCloseTimer, &QTimer::timeout, this, &MessageWidget::SlotWidgetClose);
    connect(m_pTitle, &MessageTitle::myClose, this, &QWidget::close);
}

void MessageWidget::ShowMessage(const QString& title, const QString& text, int showTimeMs, int side) {
    m_pTitle->m_pTitleLabel->setText("  " + title);
    m_pTextLabel->setText("  " + text);
    m_nShowTime = showTimeMs;
    m_nStayCount = 0;
    m_fOpacity = 1.0f;
    // The slide starts at the bottom edge of the desktop, one pixel every 5 ms: from 1080 to a
    // target of 900 takes 180 steps, about 0.9 s.
    m_nCurrentY = QApplication::desktop()->height();
    // An earlier message may still be sliding, staying or fading; a timer left running would move
    // or close the new one.
    m_pMoveTimer->stop();
    m_pStayTimer->stop();
    m_pCloseTimer->stop();
    setWindowOpacity(1);
    QScreen* screen = QGuiApplication::primaryScreen();
    m_rcAvailable = screen ? screen->availableGeometry() : QRect(0, 0, g_nMainScreenX, g_nMainScreenY);
    m_nX = side != 0 ? m_rcAvailable.width() - width() : 0;
    m_nTargetY = m_rcAvailable.height() - height();
    move(m_nX, m_nTargetY);
    showNormal();
    m_pMoveTimer->start(5);
}

void MessageWidget::SlotWidgetMove() {
    --m_nCurrentY;
    move(m_nX, m_nCurrentY);
    if (m_nCurrentY <= m_nTargetY) {
        m_pMoveTimer->stop();
        // The stay is cut into seven ticks: 7000 ms gives ticks of 1000 ms, and SlotWidgetStay
        // ends it on the seventh.
        m_pStayTimer->start(m_nShowTime / 7);
    }
}

void MessageWidget::SlotWidgetStay() {
    if (++m_nStayCount > 6) {
        m_pStayTimer->stop();
        m_pCloseTimer->start(20);
    }
}

void MessageWidget::SlotWidgetClose() {
    m_fOpacity -= 0.01f;
    // Repeated subtraction of 0.01 need not land exactly on 0, so a small limit ends the fade.
    // About 100 steps of 20 ms take some 2 s.
    if (m_fOpacity <= 0.0001f) {
        m_pCloseTimer->stop();
        close();
    } else {
        setWindowOpacity(m_fOpacity);
    }
}

void MessageWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(55, 135, 215), 6, Qt::SolidLine));
    p.setBrush(QColor(250, 240, 230));
    p.drawRoundedRect(rect(), 5, 5);
}

TipsWidget::TipsWidget(const QString& message, int showtimeSeconds, QWidget* parent) : QDialog(parent) {
    setObjectName("TipsWidget");
    resize(149, 39);
    setStyleSheet(QString());
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(11, 11, 11, 11);
    label = new QLabel(this);
    label->setObjectName("label");
    label->setStyleSheet("color:white;font:16px;background:transparent;");
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    setWindowTitle(tr("TipsWidget"));
    label->setText(tr("TextLabel"));
    setWindowFlags(kPopupFlags);
    m_pStayTimer = new QTimer(this);
    m_pCloseTimer = new QTimer(this);
    connect(m_pStayTimer, &QTimer::timeout, this, &TipsWidget::SlotTimerStayOut);
    connect(m_pCloseTimer, &QTimer::timeout, this, &TipsWidget::SlotTimerCloseOut);
    m_nStayTime = showtimeSeconds * 1000;
    label->setText(message);
    // The time runs from construction, not from showing: 3 seconds give 3000 ms before the fade
    // begins.
    m_pStayTimer->start(m_nStayTime);
    move((g_nMainScreenX - width()) / 2, (g_nMainScreenY - height()) / 2);
    // Twice the text width leaves a margin on both sides: a text of 120 pixels gets a tip 240
    // wide.
    setFixedWidth(2 * label->fontMetrics().horizontalAdvance(message));
}

void TipsWidget::SlotTimerStayOut() {
    // The timer repeats, so without this stop each further tick would start the close timer again.
    m_pStayTimer->stop();
    m_pCloseTimer->start(20);
}

void TipsWidget::SlotTimerCloseOut() {
    m_dOpacity -= 0.01;
    if (m_dOpacity <= 0.0001) {
        m_pCloseTimer->stop();
        close();
    } else {
        setWindowOpacity(m_dOpacity);
    }
}

void TipsWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::darkGray);
    p.drawRoundedRect(rect(), 10, 10);
}
