/*
 * Shows the signal level of 16 radio channels as bars and lets the operator start a new
 * measurement. A timer asks for repaints, and each repaint fetches the newest bytes, stores them
 * in two globals and draws bars and labels from those. The refresh button leads through a short
 * timer to StartTest, which starts the detection and leaves the button disabled for 5 seconds.
 * Closing brings the binding dialog back and stops the detection.
 */
#include "diagnostics/DongleSignalTest.h"

#include "store/ConfigAccess.h"
#include "gui/GuiHelpers.h"
#include "store/Log.h"
#include "devices/VXOWireless.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

unsigned char g_gui_acDongleSignalValue[16] = {0};

namespace {
// The sixteenth bar starts at 15 * 30 = 450 and is 20 wide, which gives the image width of 470.
// kImgX leaves room on the left for the axis values.
const int kImgW = 470, kImgH = 300, kImgX = 20;
const int kBarW = 20, kBarPitch = 30;
const int kFull = 255, kGood = 200, kWeak = 150, kAxisStep = 50;
}  // namespace

WirelessImgWidget::WirelessImgWidget(QWidget* parent) : QWidget(parent) { Init(); }

void WirelessImgWidget::Init() {
    m_pTimer = new QTimer(this);
    connect(m_pTimer, &QTimer::timeout, this, &WirelessImgWidget::UpdateImg);
    // update() has no effect on a hidden widget, so no levels are copied while the window is not
    // visible.
    m_pTimer->start(500);
    setFixedSize(650, 350);
}

void WirelessImgWidget::paintEvent(QPaintEvent*) {
    unsigned char v[WL_SIGNAL_SIZE];
    Dongle_CopySignalValue(v);
    // Three characters per byte plus one terminator; each snprintf overwrites the terminator of
    // the one before.
    char hex[WL_SIGNAL_SIZE * 3 + 1];
    for (int i = 0; i < WL_SIGNAL_SIZE; ++i) snprintf(hex + 3 * i, 4, "%02X ", v[i]);
    DebugLog(LOG_GUI, "WirelessImgWidget::paintEvent", 7, "  signal: %s", hex);
    // A value over 16 counts as no channel in use. With 0, cur - 1 is -1 below and no bar turns
    // green.
    g_gui_nDongleCurIndex = v[0] <= 16 ? v[0] : 0;
    for (int j = 0; j < 16; ++j) g_gui_acDongleSignalValue[j] = v[1 + j];
    const int cur = g_gui_nDongleCurIndex.load();

    m_Image = QImage(kImgW, kImgH, QImage::Format_RGB32);
    m_Image.fill(Qt::darkGray);
    {
        // The enclosing block ends this painter before the image is drawn onto the widget.
        QPainter ip(&m_Image);
        for (int j = 0; j < 16; ++j) {
            const int s = g_gui_acDongleSignalValue[j];
            if (s == 0) continue;
            QColor c = s <= kWeak ? Qt::red : Qt::yellow;
            if (j == cur - 1) c = Qt::green;
            // Level 200 gives 300 * 200 / 255 = 235 in integers, so top is 65; level 255 gives 0.
            const int top = kImgH - kImgH * s / kFull;
            // corners inclusive: (30 j, top) .. (30 j + 20, 300)
            ip.fillRect(QRect(QPoint(kBarPitch * j, top), QPoint(kBarPitch * j + kBarW, kImgH)), c);
        }
        // 50 levels are 58 pixels, rounded down. The green line for 200 lies at 299 - 4 * 58 = 67,
        // the red one for 150 at 125. DrawLabels repeats this step, and both must change together.
        const int d = kImgH * kAxisStep / kFull;
        ip.setPen(QPen(Qt::green, 3));
        ip.drawLine(0, 299 - 4 * d, kImgW, 299 - 4 * d);
        ip.setPen(QPen(Qt::red, 3));
        ip.drawLine(0, 299 - 3 * d, kImgW, 299 - 3 * d);
    }
    QPainter p(this);
    DrawLabels(p);
    p.drawImage(kImgX, 0, m_Image);
}

void WirelessImgWidget::DrawLabels(QPainter& p) {
    const Qt::Alignment at = Qt::AlignLeft | Qt::AlignTop;
    QFont font = p.font();
    font.setPixelSize(10);  // the axis values fit their 20-pixel boxes
    p.setFont(font);
    p.setPen(Qt::black);
    for (int i = 0; i < 16; ++i) p.drawText(QRect(QPoint(25 + 30 * i, 299), QPoint(44 + 30 * i, 338)), at, QString::number(i + 1));
    const int c = g_gui_nDongleCurIndex.load();
    if (c != 0) {
        // The tip points at the middle of the bar: channel 3 has its bar at x 80 to 100 in the
        // widget, so the tip is at 90.
        const QPoint tri[3] = {QPoint(30 * (c - 1) + 30, 309), QPoint(30 * (c - 1) + 20, 324), QPoint(30 * (c - 1) + 40, 324)};
        p.setPen(Qt::green);
        p.setBrush(Qt::green);
        p.drawPolygon(tri, 3);
        p.setBrush(Qt::NoBrush);
        p.setPen(Qt::black);
    }
    const int d = kImgH * kAxisStep / kFull;
    for (int k = 0; k <= 5; ++k) {
        const int y = 299 - d * k;
        p.drawText(QRect(0, y, 20, d), at, QString::number(kAxisStep * k));
        p.drawLine(10, y, 20, y);
    }
    for (int level : {kGood, kWeak}) {
        const int y = 299 - (level == kGood ? 4 : 3) * d;
        p.drawLine(489, y, 499, y);
    }
    // Each text starts at the height of a level inside its band: 75 gives y 212, 175 gives 95, 225
    // gives 36.
    const struct {
        int textId, level;
    } bands[] = {{685, 75}, {684, 175}, {683, 225}};
    for (const auto& b : bands) p.drawText(QRect(500, kImgH - kImgH * b.level / kFull, 40, 20), at, GetLangStr(b.textId));
}

DongleSignalTest::DongleSignalTest() {
    setWindowTitle(GetLangStr(673));
    setWindowFlags(Qt::WindowCloseButtonHint);
    setFixedSize(550, 500);
    // Everything fits the fixed 550 x 500 window: the status line and the two
    // buttons share the last row (the refresh button stands beside Close).
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(2);
    m_pGraph = new WirelessImgWidget(this);
    column->addWidget(m_pGraph);
    column->addStretch();
    for (int id : {682, 679, 680, 681}) column->addWidget(new QLabel(GetLangStr(id), this));
    m_btnRefresh = new QPushButton(GetLangStr(9), this);
    m_btnRefresh->setFixedSize(80, 40);
    m_btnClose = new QPushButton(GetLangStr(10), this);
    m_btnClose->setFixedSize(80, 40);
    m_statusBar = new QStatusBar(this);
    m_statusBar->setFixedHeight(44);
    m_statusBar->setSizeGripEnabled(false);
    m_labStatus = new QLabel(this);
    m_statusBar->addWidget(m_labStatus, 1);
    m_statusBar->addPermanentWidget(m_btnRefresh);
    m_statusBar->addPermanentWidget(m_btnClose);
    column->addWidget(m_statusBar);
    m_startTimer = new QTimer(this);
    m_startTimer->setSingleShot(true);
    m_buttonTimer = new QTimer(this);
    m_buttonTimer->setSingleShot(true);
    connect(m_btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(m_btnRefresh, &QPushButton::clicked, this, &DongleSignalTest::DealWithRefresh);
    connect(m_startTimer, &QTimer::timeout, this, &DongleSignalTest::StartTest);
    connect(m_buttonTimer, &QTimer::timeout, this, &DongleSignalTest::ButtonStatusCtrl);
}

void DongleSignalTest::DealWithRefresh() {
    m_btnRefresh->setEnabled(false);
    // StartTest runs from the event loop after this slot has returned, so the clear below cannot
    // wipe its error text.
    m_startTimer->start(1);
    m_labStatus->clear();
}

void DongleSignalTest::StartTest() {
    const int r = g_cWireless.DongleSignalDetech_Start();
    if (r != 0) {
        DebugLog(LOG_GUI, "DongleSignalTest::StartTest", 3, "   DongleSignalDetech_Start Error! Error Number:%d", r);
        m_labStatus->setText(FormatErrorText(GetLangStr(546)));
        // m_buttonTimer is not started on this path, so the button has to be given back here.
        m_btnRefresh->setEnabled(true);
        return;
    }
    m_buttonTimer->start(5000);
}

void DongleSignalTest::ButtonStatusCtrl() { m_btnRefresh->setEnabled(true); }
void DongleSignalTest::SetStatusLabelText(const QString& text) { m_labStatus->setText(text); }

void DongleSignalTest::ShowBinding() {
    if (m_pBinding) m_pBinding->show();
}

void DongleSignalTest::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        ShowBinding();
        // Leads to closeEvent, where the detection is stopped.
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

void DongleSignalTest::closeEvent(QCloseEvent* e) {
    e->accept();
    ShowBinding();
    const int r = g_cWireless.DongleSignalDetech_Stop();
    if (r != 0) DebugLog(LOG_GUI, "DongleSignalTest::closeEvent", 3, "   DongleSignalDetech_Stop error! nRet:%d", r);
}
