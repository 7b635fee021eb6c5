/*
 * Shows a fixed, screen-sized page whose two sliders set the coordinate ranges and whose
 * off-screen image collects a red pixel for each plotted point. A point given to DrawOriginPoint
 * passes through CoordConversion, which scales it by those ranges and mirrors it by the current
 * board's calibration flags; paintEvent then copies the image to the widget. The image keeps
 * pixels rather than coordinates, so a range change affects only later points. Closing the page
 * ends the test with the number stored at construction and resets the shared page-state globals.
 */
#include "diagnostics/LinearTest.h"

#include "gui/GuiHelpers.h"
#include "store/Log.h"
#include "pipeline/GuiState.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/Pipeline.h"
#include "pipeline/Screens.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>

namespace {
// Must equal the initial m_nScreenWidth and m_nScreenHeight: the sliders get this value before
// their signals are connected, so the constructor does not copy it into those members.
const int kRangeStart = 20000;
// A positive minimum keeps slider values usable as divisors in CoordConversion.
const int kRangeMin = 1000;
const int kRangeMax = 65535;
const int kImageTop = 200;  // the controls take the top 200 pixels

std::function<QDateTime()> g_fnClock;

QDateTime Now() { return g_fnClock ? g_fnClock() : QDateTime::currentDateTime(); }

// The current board's pool slot, or -1 when that slot holds no board.
int CurrentSeq() {
    // Copied once, so the range check, the slot lookup and the returned number all use the same
    // value.
    const int seq = gui_seqNo;
    return (seq >= 0 && seq < MAX_BOARD_NUM && g_cPool.Slot[seq] == 1) ? seq : -1;
}

// The last fallback, 1 x 201, still leaves an image one pixel high below the controls.
QSize ScreenSize() {
    if (g_nMainScreenX > 0 && g_nMainScreenY > 0) return QSize(g_nMainScreenX, g_nMainScreenY);
    if (QScreen* s = QApplication::primaryScreen()) return s->geometry().size();
    return QSize(1, kImageTop + 1);
}
}  // namespace

void LinearTest_SetClock(std::function<QDateTime()> fn) { g_fnClock = std::move(fn); }

LinearTest::LinearTest(QWidget* parent) : CToolPage<QWidget>(parent) {
    setWindowTitle(GetLangStr(570));
    gui_WidgetType = 5;
    const int seq = CurrentSeq();
    // Without a board the page still opens: the number stays -1 and the type text stays empty.
    if (seq >= 0) {
        m_nComNo = g_cPool.ConInfo[seq].comNo;
        m_strBoardType = GetBoardTypeText(g_cPool.ConInfo[seq].boardType);
    }

    const QSize screen = ScreenSize();
    setFixedSize(screen);
    // A screen 1080 high leaves 880 image rows; qMax keeps one row when the screen is no higher
    // than the control strip, as a QImage of height 0 would be null.
    m_imgSize = QSize(screen.width(), qMax(1, screen.height() - kImageTop));
    m_imgRect = QRect(QPoint(0, kImageTop), m_imgSize);
    m_pImage.reset(new QImage(m_imgSize, QImage::Format_RGB32));
    // A new QImage has uninitialised pixels, so it must be filled before the first paint.
    m_pImage->fill(Qt::lightGray);

    // group box: the heading above the two range rows
    auto* group = new QGroupBox(this);
    group->setFixedHeight(100);
    auto* groupColumn = new QVBoxLayout(group);
    m_labHeading = new QLabel(GetLangStr(91) + m_strBoardType, group);
    groupColumn->addWidget(m_labHeading);
    // Builds one label, value and slider row; the edit and slider go back through the pointers so
    // the slots can reach them later.
    auto rangeRow = [group](int textId, QLineEdit** ppEdit, QSlider** ppSlider) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(GetLangStr(textId), group));
        auto* edit = new QLineEdit(QString::number(kRangeStart), group);
        edit->setFixedWidth(100);
        // The slider is the only input; the edit just mirrors its value.
        edit->setReadOnly(true);
        row->addWidget(edit);
        auto* slider = new QSlider(group);  // vertical, the default orientation
        slider->setRange(kRangeMin, kRangeMax);
        slider->setValue(kRangeStart);
        row->addWidget(slider);
        row->addStretch();
        *ppEdit = edit;
        *ppSlider = slider;
        return row;
    };
    auto* ranges = new QHBoxLayout;
    ranges->addLayout(rangeRow(567, &m_leWidth, &m_slWidth));
    ranges->addLayout(rangeRow(568, &m_leHeight, &m_slHeight));
    ranges->addStretch();
    groupColumn->addLayout(ranges);

    auto button = [this](const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setFixedSize(120, 40);
        return b;
    };
    m_btnClear = button(GetLangStr(569));
    m_btnSave = button(GetLangStr(478));
    m_btnSave->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    m_btnQuit = button(GetLangStr(10));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_btnClear);
    buttons->addStretch();
    buttons->addWidget(m_btnSave);
    buttons->addStretch();
    buttons->addWidget(m_btnQuit);

    auto* column = new QVBoxLayout(this);
    column->addWidget(group);
    column->addLayout(buttons);
    // Takes up the spare height, so the controls stay packed above the picture.
    column->addStretch();

    connect(m_btnClear, &QPushButton::clicked, this, &LinearTest::DealWithClear);
    connect(m_btnSave, &QPushButton::clicked, this, &LinearTest::DealWithSave);
    connect(m_btnQuit, &QPushButton::clicked, this, &LinearTest::DealWithQuit);
    connect(m_slWidth, &QSlider::valueChanged, this, &LinearTest::SetScreenWidthLineEditValue);
    connect(m_slHeight, &QSlider::valueChanged, this, &LinearTest::SetScreenHeightLineEditValue);
}

LinearTest::~LinearTest() = default;

// Example: in an image 1920 wide with range 20000, x = 5000 becomes 480, or 1440 when nRLFlag is
// 0. The result is not clipped to the image.
int LinearTest::CoordConversion(int x, int y, int out[2]) {
    const char* fn = "LinearTest::CoordConversion";
    if (m_nScreenWidth <= 0 || m_nScreenHeight <= 0) {
        DebugLog(LOG_GUI, fn, 3, "m_nScreenWidth(%d), m_nScreenHeight(%d)", m_nScreenWidth, m_nScreenHeight);
        return -1;
    }
    DebugLog(LOG_GUI, fn, 7, "m_nScreenWidth(%d), m_nScreenHeight(%d), m_imgSize:width(%d) height(%d)",
             m_nScreenWidth, m_nScreenHeight, m_imgSize.width(), m_imgSize.height());
    // Orientation of the current board's axes: 0 runs opposite to the screen.
    int rl = 1, ud = 1;
    const int seq = CurrentSeq();
    if (seq >= 0) {
        rl = g_cPool.CalInfo[seq].nRLFlag;
        ud = g_cPool.CalInfo[seq].nUDFlag;
    }
    // single precision; each product before its division; truncated toward zero
    const float iw = static_cast<float>(m_imgSize.width()), ih = static_cast<float>(m_imgSize.height());
    const float fx = static_cast<float>(x) * iw / static_cast<float>(m_nScreenWidth);
    const float fy = static_cast<float>(y) * ih / static_cast<float>(m_nScreenHeight);
    out[0] = static_cast<int>(rl != 0 ? fx : iw - fx);
    out[1] = static_cast<int>(ud != 0 ? fy : ih - fy);
    return 0;
}

// Draws into the image rather than the widget, so dots survive repaints. Points that land outside
// the image leave no mark, because QPainter clips to its device.
void LinearTest::DrawOriginPoint(int /*boardType*/, int x, int y) {
    int pt[2];
    if (CoordConversion(x, y, pt) != 0) return;
    QPainter painter(m_pImage.get());
    painter.setPen(QPen(QColor(255, 0, 0)));
    painter.drawPoint(pt[0], pt[1]);
    painter.end();
    update();
}

void LinearTest::paintEvent(QPaintEvent* e) {
    {
        // The enclosing block destroys this painter before the base handler runs, as a widget may
        // have only one active painter.
        QPainter painter(this);
        painter.fillRect(m_imgRect, QColor(100, 100, 100));
        painter.drawImage(m_imgRect, *m_pImage);
    }
    QWidget::paintEvent(e);
}

void LinearTest::SetScreenWidthLineEditValue(int value) {
    m_leWidth->setText(QString::number(value));
    m_nScreenWidth = value;
}

void LinearTest::SetScreenHeightLineEditValue(int value) {
    m_leHeight->setText(QString::number(value));
    m_nScreenHeight = value;
}

// Goes through closeEvent, so the button and the window's own close control end the test in the
// same way.
void LinearTest::DealWithQuit() { close(); }

int LinearTest::DealWithClear() {
    m_pImage.reset(new QImage(m_imgSize, QImage::Format_RGB32));
    m_pImage->fill(Qt::lightGray);
    update();
    return 0;
}

// The time part has no colons, which some file systems reject: 14:05:09 becomes 140509. Saves
// within the same second get the same name.
QString LinearTest::SaveFileName() const {
    const QDateTime now = Now();
    QString name = GetLangStr(570) + QStringLiteral("_") + m_strBoardType + now.date().toString(Qt::ISODate) +
                   QStringLiteral("_") + now.time().toString(QStringLiteral("hhmmss")) + QStringLiteral(".png");
    // The name comes from texts; a separator in one must not lead into another folder.
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return name;
}

int LinearTest::DealWithSave() {
    const char* fn = "LinearTest::DealWithSave";
    const QString name = SaveFileName();
    const QByteArray local = name.toLocal8Bit();
    // No format is passed, so QImage picks the PNG writer from the suffix.
    if (m_pImage->save(name)) {
        DebugLog(LOG_GUI, fn, 6, "   save %s ok", local.constData());
        return 0;
    }
    DebugLog(LOG_GUI, fn, 3, "   save %s error", local.constData());
    return -1;
}

void LinearTest::closeEvent(QCloseEvent* e) {
    DebugLog(LOG_GUI, "LinearTest::closeEvent", 6, "quit LinearTest Page, comNo(%d)", m_nComNo);
    // Uses the number remembered by the constructor, so a later change of gui_seqNo does not
    // redirect the end of the test to another board.
    Pub_EndLinearTest(m_nComNo);
    e->accept();
    g_gui_bPageOpen = 0;
    gui_WidgetType = -1;
}
