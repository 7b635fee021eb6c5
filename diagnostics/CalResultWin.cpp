/*
 * Shows contact reports from the IR line test as coloured strokes in a window. DataGeted takes a
 * raw report, ParseFrame checks and decodes it, ScalePoints turns board units into window pixels,
 * AddPoints sorts the points into strokes, and RenderStrokes draws these into an off-screen image
 * that paintEvent copies out. Open strokes sit in a map by contact id and move to a list when the
 * contact lifts. A timer empties both and the image once reports stop coming, and closing the
 * window also stops the device's line test.
 */
#include "diagnostics/CalResultWin.h"

#include "gui/GuiHelpers.h"
#include "store/Log.h"
#include "devices/IRMultTest.h"
#include "pipeline/Screens.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace {
const int kBoardScale = 32767;
const int kCheckMs = 5000;

// The pen colour of each contact id 0..31; ids outside the table draw black.
const int kColorNum = 32;
const Qt::GlobalColor kColors[kColorNum] = {
    Qt::red,       Qt::blue,      Qt::magenta,   Qt::green,     Qt::yellow,      Qt::darkGreen, Qt::darkBlue,
    Qt::cyan,      Qt::darkCyan,  Qt::magenta,   Qt::darkMagenta, Qt::yellow,    Qt::darkYellow, Qt::gray,
    Qt::darkGray,  Qt::red,       Qt::darkBlue,  Qt::cyan,      Qt::darkCyan,    Qt::magenta,   Qt::yellow,
    Qt::red,       Qt::darkRed,   Qt::green,     Qt::darkGreen, Qt::blue,        Qt::darkBlue,  Qt::cyan,
    Qt::darkCyan,  Qt::magenta,   Qt::yellow,    Qt::red};

// Low byte first. The uint8_t casts keep a byte of 80 or more from sign-extending over the other
// half: FF 7F gives 32767, 00 80 gives -32768.
int S16(const QByteArray& r, int i) {
    return static_cast<int16_t>(static_cast<uint8_t>(r[i]) | (static_cast<uint8_t>(r[i + 1]) << 8));
}

// The canvas covers the screen the pipeline maps to; before the screen data
// is known (tests without a start-up), the primary screen.
QSize ScreenSize() {
    if (g_nMainScreenX > 0 && g_nMainScreenY > 0) return QSize(g_nMainScreenX, g_nMainScreenY);
    if (QScreen* s = QApplication::primaryScreen()) return s->geometry().size();
    // One pixel rather than an empty size, so that the constructor still gets an image that can be
    // painted on.
    return QSize(1, 1);
}
}  // namespace

CalResultWin::CalResultWin(QWidget* parent) : QWidget(parent), checkTimer(new QTimer(this)) {
    for (int i = 0; i < kColorNum; ++i) m_mapColor.insert(i, QColor(kColors[i]));
    m_image = QImage(ScreenSize(), QImage::Format_RGB32);
    m_image.fill(Qt::darkGray);
    setCursor(Qt::BlankCursor);
    connect(checkTimer, &QTimer::timeout, this, &CalResultWin::checkDataRecvCount);
    checkTimer->start(kCheckMs);
    // The line-test thread hands every report over as a queued call; the
    // device side holds a guarded pointer, so a deleted window gets nothing.
    IRMULTTest_PostLineReportsTo(this, "DataGeted");
}

// Returns 0 for a valid frame and -1 otherwise. With a null pOut it only validates; a given pOut
// is emptied even when the frame is rejected. The point loop does not check the size again, so
// kLineFrameMinLen has to cover the last possible point.
int CalResultWin::ParseFrame(const QByteArray& r, std::vector<ResultPoint>* pOut) {
    if (pOut) pOut->clear();
    if (r.size() < kLineFrameMinLen) return -1;
    if (r[2] != 0 || r[3] != 1) return -1;
    // Read as unsigned, so a count byte of C8 is 200 and not a negative number that would pass the
    // limit below.
    const int n = static_cast<uint8_t>(r[4]);
    if (n > kLineFrameMaxPoints) return -1;
    if (!pOut) return 0;
    for (int k = 0; k < n; ++k) {
        const int o = 5 + 7 * k;  // the last point (k = 7) ends at byte 60
        ResultPoint p;
        // Signed: an id byte of 80 or more becomes negative, finds no colour and draws black.
        p.id = static_cast<int8_t>(r[o]);
        p.reserved = static_cast<int8_t>(r[o + 1]);
        p.state = static_cast<int8_t>(r[o + 2]);
        p.x = S16(r, o + 3);
        p.y = S16(r, o + 5);
        pOut->push_back(p);
    }
    return 0;
}

QColor CalResultWin::ColorOfId(int id) {
    return (id >= 0 && id < kColorNum) ? QColor(kColors[id]) : QColor(Qt::black);
}

void CalResultWin::startPlay() {
    m_bStopped = false;
    m_mapCurLines.clear();
    m_listLines.clear();
    show();
}

// The constructor registers this method by its name as a string, so a rename must change both.
void CalResultWin::DataGeted(QByteArray report) {
    const char* fn = "CalResultWin::DataGeted";
    QString hex;
    BytesToHexText(report, hex);
    DebugLog(LOG_GUI, fn, 7, "  szData size == %d", static_cast<int>(report.size()));
    DebugLog(LOG_GUI, fn, 7, "  szData == %s", hex.toLatin1().constData());
    std::vector<ResultPoint> points;
    if (ParseFrame(report, &points) != 0) return;
    DebugLog(LOG_GUI, fn, 7, "  DataGeted valid data!!");
    // Counted before the stop check, so the idle timer sees valid frames even while drawing is
    // stopped.
    ++m_nRecvCount;
    if (m_bStopped) return;
    // Scaling comes first because strokes are stored in window pixels, not board units.
    ScalePoints(points);
    AddPoints(points);
    RenderStrokes();
    update();
}

void CalResultWin::ScalePoints(std::vector<ResultPoint>& points) const {
    const int64_t w = width(), h = height();
    for (ResultPoint& p : points) {
        // integer arithmetic, the division truncated toward zero
        p.x = static_cast<double>(static_cast<int64_t>(p.x) * w / kBoardScale);
        // With a height of 1080, y = 16383 gives 17693640 / 32767 = 539.98, stored as 539.
        p.y = static_cast<double>(static_cast<int64_t>(p.y) * h / kBoardScale);
    }
}

// A down point opens a stroke for a new id or extends the open one. An up point for an id without
// an open stroke is ignored.
void CalResultWin::AddPoints(const std::vector<ResultPoint>& points) {
    for (const ResultPoint& p : points) {
        const int id = p.id;
        auto it = m_mapCurLines.find(id);
        if (it != m_mapCurLines.end()) {
            if (p.state == kLinePointDown) {
                it->append(QPointF(p.x, p.y));
            } else if (p.state == kLinePointUp) {
                // the lift position itself is not part of the path
                m_listLines.append(qMakePair(id, *it));
                // Erased only after the copy above, which reads through the iterator. The next
                // down point with this id then starts a separate stroke.
                m_mapCurLines.erase(it);
            }
        } else if (p.state == kLinePointDown) {
            m_mapCurLines.insert(id, QList<QPointF>() << QPointF(p.x, p.y));
        }
    }
    update();
}

void CalResultWin::RenderStrokes() {
    QPainter painter(&m_image);
    auto draw = [&](int id, const QList<QPointF>& path) {
        if (path.isEmpty()) return;
        painter.setPen(QPen(QBrush(m_mapColor.value(id, QColor(Qt::black))), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        // A polyline needs two points, so a single touch becomes a circle 4 pixels wide centred on
        // it.
        if (path.size() < 2) {
            painter.drawEllipse(QRectF(path.first() - QPointF(2, 2), QSizeF(4, 4)));
        } else {
            painter.drawPolyline(path.toVector().constData(), path.size());
        }
    };
    for (const auto& line : m_listLines) draw(line.first, line.second);
    for (auto it = m_mapCurLines.cbegin(); it != m_mapCurLines.cend(); ++it) draw(it.key(), it.value());
}

void CalResultWin::clearScreen() {
    m_mapCurLines.clear();
    m_listLines.clear();
    m_image.fill(Qt::darkGray);
    update();
}

// Clears when a whole interval passes without a valid frame, so 5 to 10 seconds after the last
// one. Counts of 40 and 40 on successive ticks clear; 40 and 41 only store 41.
void CalResultWin::checkDataRecvCount() {
    if (m_nRecvCount == m_nLastRecvCount && m_nRecvCount != 0) {
        DebugLog(LOG_GUI, "CalResultWin::checkDataRecvCount", 7, " clearScreen()  free memory!!");
        clearScreen();
    } else {
        m_nLastRecvCount = m_nRecvCount;
    }
}

void CalResultWin::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, m_image);
}

void CalResultWin::keyReleaseEvent(QKeyEvent* e) {
    switch (e->key()) {
    case Qt::Key_C:
    case Qt::Key_Delete:
        clearScreen();
        return;
    case Qt::Key_F:
        showFullScreen();
        return;
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_R:
        return;
    default:
        QWidget::keyReleaseEvent(e);
    }
}

void CalResultWin::mouseDoubleClickEvent(QMouseEvent*) { close(); }

void CalResultWin::closeEvent(QCloseEvent* e) {
    // Set before the device is told to stop, so reports still queued are counted but not drawn.
    m_bStopped = true;
    m_mapCurLines.clear();
    hide();
    DebugLog(LOG_GUI, "CalResultWin::closeEvent", 6, "  closeEvent to call Com interface IRMULTDevLineTest_Stop");
    IRMULTDevLineTest_Stop();
    setCursor(Qt::ArrowCursor);
    e->accept();
}
