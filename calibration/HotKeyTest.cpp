// The hotkey and touch test page.
#include "calibration/HotKeyTest.h"

#include "store/ConfigAccess.h"
#include "store/Log.h"
#include "pipeline/GuiState.h"
#include "store/ServerConfig.h"
#include "gui/PageGlobals.h"
#include "devices/HidCommands.h"
#include "devices/OemHid.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PipelineSetup.h"
#include "pipeline/PubUtil.h"
#include "pipeline/Screens.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <random>

namespace {
// Shows live touch, pen and hotkey input over a grid, so that a board's reports can be compared
// with its calibration. The draw methods paint into one off-screen image and request an update,
// and paintEvent copies that image to the widget, so dots accumulate until DrawTestBackground
// wipes them. That method also sets the calibrated flag that decides whether dots are drawn at
// all, so it has to run before points are expected on screen. Board, hotkey and calibration data
// are looked up by gui_seqNo on each call. Leaving by key, mouse or window close ends the test
// state once and may switch the board's work mode.
enum { kStripLeft = 0, kStripRight = 1, kStripLevel = 2 };

const QColor kWhite(255, 255, 255);
const QColor kRed(255, 0, 0);

// This and the next two lookups index the same slot of the pool's parallel arrays. Each returns
// null when gui_seqNo is out of range.
const CONNECTINFO* PageBoard() {
    const int seq = gui_seqNo;
    if (seq < 0 || seq >= MAX_BOARD_NUM) return nullptr;
    return &g_cPool.ConInfo[seq];
}
const HOTKEYINFO* PageHotkeys() {
    const int seq = gui_seqNo;
    if (seq < 0 || seq >= MAX_BOARD_NUM) return nullptr;
    return &g_cPool.HotInfo[seq];
}
const CALIBRATEINFO* PageCal() {
    const int seq = gui_seqNo;
    if (seq < 0 || seq >= MAX_BOARD_NUM) return nullptr;
    return &g_cPool.CalInfo[seq];
}

// Maps a board type to the language string id of its name; several types share one. For -1 the
// caller leaves the name out.
int BoardNameId(int boardType) {
    switch (boardType) {
    case 0: return 2;
    case 1: case 10: case 12: return 3;
    case 2: return 4;
    case 3: return 5;
    case 7: case 11: return 475;
    case 8: case 16: return 531;
    case 9: case 14: return 532;
    case 13: return 688;
    case 15: return 707;
    default: return -1;
    }
}

// The pen frequency base of the board (divided by a pen's frequency count).
int FreqBase(const CONNECTINFO* c) { return c ? c->reserved1 : 0; }
// A count of 0 gives 0.0 instead of a division by zero, so the text shows 0.00.
double Freq(int base, int count) { return count == 0 ? 0.0 : static_cast<double>(base) / count; }

// Splits three quarters of the screen height into the key count plus two parts. With 1080 lines
// and 10 keys that is 810 / 12 = 67 pixels. The left count wins when both side strips exist, so
// both are drawn with the same key height.
int SideKeyHeight(const HOTKEYINFO& h, int H) {
    const int n = h.nHasLeftKey != 0 ? h.nHasLeftKey : h.nHasRightKey;
    if (n == 0) return 0;
    return (3 * H / 4) / (n + 2);
}
// The same division across the width: 1920 pixels and 10 keys give 1440 / 12 = 120.
int BottomKeyWidth(const HOTKEYINFO& h, int W) {
    if (h.nHasLevelKey == 0) return 0;
    return (3 * W / 4) / (h.nHasLevelKey + 2);
}
}  // namespace

HotKeyTest::HotKeyTest(QWidget* parent) : QWidget(parent) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    setCursor(Qt::BlankCursor);
    // At least 1 x 1, because a QImage with a zero dimension is null and could not be painted on.
    m_nW = g_nMainScreenX > 0 ? g_nMainScreenX : 1;
    m_nH = g_nMainScreenY > 0 ? g_nMainScreenY : 1;
    m_image = QImage(m_nW, m_nH, QImage::Format_RGB32);
    m_image.fill(Qt::black);
    // Anchors for all text: the information block starts at m_nTy and the live rows sit around
    // m_nYe. A 1920 x 1080 screen gives 720, 135 and 675.
    m_nTx = 3 * m_nW / 8;
    m_nTy = m_nH / 8;
    m_nYe = 5 * (m_nH / 8);
    gui_WidgetType = 2;
    m_pFocusTimer = new QTimer(this);
    connect(m_pFocusTimer, &QTimer::timeout, this, &HotKeyTest::hotkeytestSetFocus);
    m_pFocusTimer->start(1000);
    DebugLog(LOG_GUI, "HotKeyTest::HotKeyTest", 6, "hotkeytest:: focusTimer->start(1000)");
    // Unlike the focus timer, this one has no parent, so the destructor deletes it.
    m_pSpeedTimer = new QTimer();
    connect(m_pSpeedTimer, &QTimer::timeout, this, &HotKeyTest::UpdatePenSpeed);
    m_pSpeedTimer->start(2000);
}

HotKeyTest::~HotKeyTest() {
    m_pSpeedTimer->stop();
    delete m_pSpeedTimer;
}

void HotKeyTest::hotkeytestSetFocus() {
    // Esc, C and Delete reach the page only while it has keyboard focus, so the focus is taken
    // back every second.
    activateWindow();
    setFocus();
}

// No part of the system fills a pen-speed table yet, so the column stays empty.
void HotKeyTest::UpdatePenSpeed() {}

QFont HotKeyTest::TextFont() const {
    QFont f = QApplication::font();
    const double r = g_gui_dFontScaleRatio > 0.0 ? g_gui_dFontScaleRatio : 1.0;
    // Divides out the display's font scaling and rounds to the nearest point: a ratio of 1.25
    // gives 12, a ratio of 2 gives 8. A ratio of zero or less counts as 1.
    const int size = static_cast<int>(std::floor(15.0 / r + 0.5));
    f.setPointSize(size > 0 ? size : 1);
    return f;
}

int HotKeyTest::TouchRowY(int penID) const {
    const int h = QFontMetrics(TextFont()).height();
    // Equals m_nYe + (penID - 1) * (h + 5), one row per touch. With a font height of 20 and m_nYe
    // at 675, pen 1 is at 675 and pen 3 at 725.
    return m_nYe + penID * (h + 5) - h - 5;
}

void HotKeyTest::Band(QPainter& p, int x, int y, int w) {
    p.save();
    p.setPen(QPen(kWhite, 1));
    p.setBrush(QColor(128, 128, 128));
    // y is the text baseline, so the box reaches from 20 pixels above it to 4 below. Painting it
    // first erases the previous text of that row without redrawing the background.
    p.drawRect(x, y - 20, w - 1, 24);
    p.restore();
}

void HotKeyTest::Text(QPainter& p, int x, int y, const QString& s, const QColor& c) {
    p.save();
    p.setPen(c);
    p.drawText(x, y, s);
    p.restore();
}

// The shown value: raw times COMMON/frequencetimes plus a small random part.
int HotKeyTest::Shown(int raw) const {
    // The generator is seeded anew from the tick count on each call, so calls that read the same
    // tick add the same amount, such as the x and y of one point.
    std::minstd_rand gen(static_cast<unsigned>(Pub_GetTickMs()) | 1u);
    // Worked out in 64 bits and then clamped to the int range. A raw 1200 with a factor of 10
    // shows as 12000 to 12009.
    const int64_t v = int64_t(raw) * g_stCfgCommon.frequencetimes + static_cast<int>(gen() % 10);
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int>(v));
}

void HotKeyTest::DrawTestBackground() {
    // Filling the image removes all earlier dots and rows, which is what makes C and Delete work
    // as a clear key.
    m_image.fill(QColor(100, 100, 100));
    GetScreenInfo();
    QPainter p(&m_image);
    p.setFont(TextFont());
    const int W = m_nW, H = m_nH;
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    for (int i = 1; i <= 31; ++i) {
        // Dividing by 32.0 keeps the fraction until the end. At 1366 pixels the last line falls at
        // 1323; an integer step of 42 would put it at 1302 and leave a wide last column.
        const int x = static_cast<int>(i * (W / 32.0)), y = static_cast<int>(i * (H / 32.0));
        p.drawLine(x, 0, x, H);
        p.drawLine(0, y, W, y);
    }
    const CALIBRATEINFO* cal = PageCal();
    const CONNECTINFO* c = PageBoard();
    // m_bCalibrated is refreshed here alone, so a calibration made while the page is open takes
    // effect at the next redraw. It is set before drawPoints, which returns early without it.
    if (!cal || !cal->IsCalibrateOK) {
        Text(p, m_nTx, m_nTy - 40, GetLangStr(160), kRed);
        m_bCalibrated = false;
    } else {
        m_bCalibrated = true;
    }
    Text(p, m_nTx, m_nTy - 20, GetLangStr(300) + QString::asprintf("(%4d, %4d)", W, H), kWhite);
    QString id;
    const int nameId = c ? BoardNameId(c->boardType) : -1;
    if (nameId >= 0) id = GetLangStr(nameId);
    id += QStringLiteral("   ");
    if (g_gui_nTestComNo >= 0) id += GetLangStr(307) + QString::asprintf("%d", g_gui_nTestComNo);
    Text(p, m_nTx, m_nTy, id, kWhite);
    // The painter has to end here, because the calls below open their own on the same image and Qt
    // allows one active painter per device.
    p.end();
    update();
    drawLeftKeyImageUp();
    drawRightKeyImageUp();
    drawLevelKeyImageUp();
    drawPoints();
}

bool HotKeyTest::StripShown(int strip) const {
    const HOTKEYINFO* h = PageHotkeys();
    // A true result also tells the callers that the hotkey record exists, so they use h without a
    // test of their own.
    if (!h || h->nKeyType != 0 || g_strForceKey.hotkeyFlag == 0) return false;
    const int n = strip == kStripLeft ? h->nHasLeftKey : (strip == kStripRight ? h->nHasRightKey : h->nHasLevelKey);
    return n != 0;
}

void HotKeyTest::DrawStripUp(int strip) {
    const HOTKEYINFO* h = PageHotkeys();
    const CONNECTINFO* c = PageBoard();
    if (!StripShown(strip) || !c) return;
    QPainter p(&m_image);
    p.setFont(TextFont());
    const int W = m_nW, H = m_nH, side = SideKeyHeight(*h, H), bottom = BottomKeyWidth(*h, W);
    QString info;
    int n = 0, infoY = 0;
    if (strip == kStripLeft) {
        info = GetLangStr(313) + QString::number(h->nHeight) + GetLangStr(314) + QString::number(h->nInterval) +
               GetLangStr(315) + QString::number(h->nLeftOff);
        n = h->nHasLeftKey, infoY = m_nTy + 60;
    } else if (strip == kStripRight) {
        info = GetLangStr(318) + QString::number(h->nRightKeyHeight) + GetLangStr(314) +
               QString::number(h->nRightKeyInterval) + GetLangStr(315) + QString::number(h->nRightOff);
        n = h->nHasRightKey, infoY = m_nTy + 80;
    } else {
        info = GetLangStr(319) + QString::number(h->nLevelKeyWidth) + GetLangStr(314) +
               QString::number(h->nLevelKeyInterval) + GetLangStr(320) + QString::number(h->nLevelOff);
        n = h->nHasLevelKey, infoY = m_nTy + 100;
    }
    Text(p, m_nTx, infoY, info, kWhite);
    p.setPen(QPen(kWhite, 1));
    p.setBrush(QColor(221, 160, 221));
    // At most one strip's worth of key slots is drawn.
    for (int i = 0; i < n && i < 50; ++i) {
        if (strip == kStripLeft) p.drawRect(4, i * (4 + side) + H / 8, 29, side - 1);
        else if (strip == kStripRight) p.drawRect(c->ActScreenX - 35, i * (4 + side) + c->ActScreenY / 8, 29, side - 1);
        else p.drawRect(i * (4 + bottom) + c->ActScreenX / 8, c->ActScreenY - 50, bottom - 1, 29);
    }
    p.end();
    update();
}

void HotKeyTest::drawLeftKeyImageUp() {
    const HOTKEYINFO* h = PageHotkeys();
    DebugLog(LOG_GUI, "HotKeyTest::drawLeftKeyImageUp", 6,
             "drawLeftKeyImageUp   (g_cPool.HotInfo[gui_seqNo].nKeyType=%d)(g_cPool.HotInfo[gui_seqNo].nHasLeftKey=%d)",
             h ? h->nKeyType : -1, h ? h->nHasLeftKey : -1);
    DrawStripUp(kStripLeft);
}
void HotKeyTest::drawRightKeyImageUp() { DrawStripUp(kStripRight); }
void HotKeyTest::drawLevelKeyImageUp() { DrawStripUp(kStripLevel); }

void HotKeyTest::DrawPress(int strip, const TESTBUTTONINFO& b) {
    const char* fn = "HotKeyTest::drawKeyImage";
    const HOTKEYINFO* h = PageHotkeys();
    const CONNECTINFO* c = PageBoard();
    if (!StripShown(strip) || !c) return;
    const int W = m_nW, H = m_nH, side = SideKeyHeight(*h, H), bottom = BottomKeyWidth(*h, W);
    QPoint corner;
    int pw = 30, ph = side;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const char* what = "Left";
    if (strip == kStripLeft) {
        corner = QPoint(4, (4 + side) * b.buttonNo + H / 8);
        DebugLog(LOG_GUI, fn, 6, "pixYLU   (pixYLU=%d)(buttonNo=%d)", corner.y(), b.buttonNo);
        x0 = h->nLeftL, y0 = h->nLeftT, x1 = h->nLeftR, y1 = h->nLeftB;
    } else if (strip == kStripRight) {
        corner = QPoint(c->ActScreenX - 35, (4 + side) * b.buttonNo + H / 8);
        x0 = h->nRightL, y0 = h->nRightT, x1 = h->nRightR, y1 = h->nRightB;
        what = "Right";
    } else {
        corner = QPoint((4 + bottom) * b.buttonNo + c->ActScreenX / 8, c->ActScreenY - 50);
        pw = bottom, ph = 30;
        x0 = h->nLevelL, y0 = h->nLevelT, x1 = h->nLevelR, y1 = h->nLevelB;
        what = "Level";
    }
    QPainter p(&m_image);
    p.setFont(TextFont());
    Band(p, m_nTx, m_nYe - 45, 600);
    const QString text = GetLangStr(331) + QString::asprintf("  %s Button:%d, offSetX:%d, offSetY:%d", what, b.buttonNo,
                                                             Shown(b.offX), Shown(b.offY));
    Text(p, m_nTx, m_nYe - 45, text, kRed);
    DebugLog(LOG_GUI, fn, 6, "  HotkeyButton Info: %s", text.toUtf8().constData());
    // Without a calibration the press is reported as text only.
    if (m_bCalibrated) {
        // The ends of a key's raw range may come in either order, so the absolute difference is
        // its size. An offset of 100 in a 400 unit wide side key lands at 30 * 100 / 400 = 7
        // pixels from the corner.
        const int64_t ex = std::llabs(int64_t(x1) - x0), ey = std::llabs(int64_t(y1) - y0);
        const int dx = ex == 0 ? 0 : static_cast<int>(int64_t(pw) * b.offX / ex);
        const int dy = ey == 0 ? 0 : static_cast<int>(int64_t(ph) * b.offY / ey);
        // A key with no raw extent on an axis cannot be scaled, so the dot goes to coordinate 0 on
        // that axis instead of dividing by zero.
        const QPoint at = ex == 0 ? QPoint(0, corner.y() + dy) : corner + QPoint(dx, dy);
        p.setPen(QPen(kRed, 3));
        p.drawPoint(ey == 0 ? QPoint(at.x(), 0) : at);
    }
    p.end();
    update();
}

void HotKeyTest::drawLeftKeyImage(TESTBUTTONINFO b) { DrawPress(kStripLeft, b); }
void HotKeyTest::drawRightKeyImage(TESTBUTTONINFO b) { DrawPress(kStripRight, b); }
void HotKeyTest::drawLevelKeyImage(TESTBUTTONINFO b) { DrawPress(kStripLevel, b); }

void HotKeyTest::PaintWorkereaUp() {
    DebugLog(LOG_GUI, "HotKeyTest::disWorkereaUp", 6, "Enter disWorkereaUp Function");
    QPainter p(&m_image);
    p.setFont(TextFont());
    // Blanks the row that DrawPress wrote, so the last button text goes away on release.
    Band(p, m_nTx, m_nYe - 45, 600);
    Band(p, m_nTx, m_nYe - 70, 300);
    Text(p, m_nTx, m_nYe - 70, GetLangStr(330), kWhite);
    p.end();
    update();
}

void HotKeyTest::drawAdjustPointImage(int comNo, int boardType, TESTPOINTINFO pt) {
    const char* fn = "HotKeyTest::drawAdjustPointImage";
    const CONNECTINFO* c = PageBoard();
    const int gt = c ? c->boardType : -1;
    DebugLog(LOG_GUI, fn, 6,
             "drawAdjustPointImage   (g_cPool.ConInfo[gui_seqNo].boardType=%d)(boardType=%d)(penType=%d)(penID=%d)"
             "(comNo==%d)(OrgX=%d ,OrgY=%d) (pixX=%d, pixY=%d)",
             gt, boardType, pt.penType, pt.penID, comNo, pt.OrgX, pt.OrgY, pt.pixX, pt.pixY);
    // Composite boards deliver both kinds of point, so for them the point's own boardType picks
    // the branch: 0 is drawn as touch and 1 as pen. For other boards the board's type alone
    // decides.
    const bool composite = gt == 7 || gt == 11;
    const bool touch = gt == 0 || gt == 2 || gt == 3 || gt == 8 || gt == 9 || gt == 13 || gt == 14 || gt == 15 ||
                       (composite && boardType == 0);
    const bool pen = gt == 1 || gt == 10 || gt == 12 || (composite && boardType == 1);
    if (!touch && !pen) {
        DebugLog(LOG_GUI, fn, 6, "  board type %d, point type %d: not shown", gt, boardType);
        return;
    }
    const int X = Shown(pt.OrgX), Y = Shown(pt.OrgY);
    QPainter p(&m_image);
    p.setFont(TextFont());
    const int tx = m_nTx, Ye = m_nYe;
    // Clears the button row only for points outside the hotkeys, so a press text stays while the
    // pen remains on a key.
    if (pt.inHotkey == 0) Band(p, tx, Ye - 45, 600);
    Band(p, tx, Ye - 70, 300);
    Text(p, tx, Ye - 70, QString::asprintf(" penID: %d, penType: %d", pt.penID, pt.penType), kWhite);
    const int base = FreqBase(c);
    if (touch) {
        if (pt.penType == 1 || pt.penType == 8 || pt.penType == 14 || pt.penType == 15) {
            static const Qt::GlobalColor kPens[4] = {Qt::red, Qt::green, Qt::magenta, Qt::blue};
            // The double remainder keeps the index in 0..3 even for a negative ID: -1 gives (-1 +
            // 4) % 4 = 3. IDs four apart share a colour.
            const QPen dot(kPens[((pt.penID % 4) + 4) % 4], 2);
            if (m_bCalibrated) {
                p.setPen(dot);
                p.drawPoint(pt.pixX, pt.pixY);
            }
            if (composite)
                DebugLog(LOG_GUI, fn, 6,
                         "EMIR(ir point data), (g_cPool.ConInfo[gui_seqNo].boardType=%d)(penType=%d)(penID=%d)(pixX=%d)(pixY=%d)",
                         gt, pt.penType, pt.penID, pt.pixX, pt.pixY);
            const int y = TouchRowY(pt.penID);
            Band(p, tx, y, 600);
            QString s;
            if (gt == 2) s = QString::asprintf("PenID:%d, X:%6d, Y:%6d   Resistance:%6d", pt.penID, X, Y, pt.parm1);
            else if (g_stWbHskInfo.supportArea.load() > 0)
                s = QString::asprintf("PenID:%d, X:%6d, Y:%6d, (%6d*%6d)", pt.penID, X, Y, pt.penWidth, pt.penHeight);
            else s = QString::asprintf("PenID:%d, X:%6d, Y:%6d", pt.penID, X, Y);
            Text(p, tx, y, s, kWhite);
        } else if (pt.penType == 10) {
            // Takes the low four bits of parm2 apart, highest first. A parm2 of 0x1A leaves 10,
            // shown as 1 0 1 0.
            const int low = pt.parm2 & 15;
            const int n4 = (low >> 3) & 1, n3 = (low >> 2) & 1, n2 = (low >> 1) & 1, n1 = low & 1;
            DebugLog(LOG_GUI, fn, 6, "parm2 == %d", pt.parm2);
            DebugLog(LOG_GUI, fn, 6, "nLow == %d", low);
            DebugLog(LOG_GUI, fn, 6, "n4 == %d, n3 == %d, n2 == %d, n1 == %d", n4, n3, n2, n1);
            Band(p, tx, Ye - 20, 600);
            Text(p, tx, Ye - 20,
                 QString::asprintf("PEN_TRAY: %4x, params:(0x%x) %d %d %d %d", pt.parm1, pt.parm2, n4, n3, n2, n1),
                 kWhite);
        }
    } else {
        DebugLog(LOG_GUI, fn, 6,
                 composite ? "drawAdjustPointImage   EMIR(Em point data)(g_cPool.ConInfo[gui_seqNo].boardType=%d)"
                             "(penType=%d)(penID=%d)(pixX=%d)(pixY=%d)"
                           : "drawAdjustPointImage   EM(g_cPool.ConInfo[gui_seqNo].boardType=%d)(penType=%d)"
                             "(penID=%d)(pixX=%d)(pixY=%d)",
                 gt, pt.penType, pt.penID, pt.pixX, pt.pixY);
        // Pen 2 writes 20 pixels lower, so the rows of two pens can be read at the same time.
        const int ye = pt.penID == 2 ? Ye + 20 : Ye;
        const double f = Freq(base, pt.parm1), f1 = Freq(base, pt.reserved1), f2 = Freq(base, pt.reserved2);
        QPen dot;
        bool hasDot = true;
        // Used as a format string whenever a dot is drawn, so a case that leaves hasDot true must
        // also set it.
        const char* dotLog = nullptr;
        QString line, line2;
        switch (pt.penType) {
        case 1:
            if (pt.penID == 1) dot = QPen(composite ? QColor(128, 0, 128) : QColor(255, 0, 0), 2);
            else if (pt.penID == 2) dot = QPen(composite ? QColor(153, 51, 0) : QColor(0, 255, 0), 2);
            else dot = QPen(kWhite, 2);
            dotLog = "PEN_LEFTDOWN, drawPoint(%d, %d)";
            line = QString::asprintf("PenID:%d, X:%6d, Y:%6d, Freq:%6.2f", pt.penID, X, Y, f);
            break;
        case 3:
            dot = QPen(QColor(240, 255, 240), 2);
            dotLog = "PEN_LEFTUP, drawPoint(%d, %d)";
            line = QString::asprintf("PenID:%d, X:%6d, Y:%6d, Freq:%6.2f", pt.penID, X, Y, f);
            break;
        case 4:
            dot = QPen(QColor(255, 255, 0), 2);
            dotLog = "PEN_RIGHTDOWN, drawPoint(%d, %d)";
            line = QString::asprintf("X:%6d, Y:%6d, Freq:%6.2f", X, Y, f);
            break;
        case 5:
            dot = QPen(QColor(0, 0, 255), 2);
            dotLog = "PEN_RESERVED, drawPoint(%d, %d)";
            line = QString::asprintf("X:%6d, Y:%6d Freq1:%6.2f", X, Y, f1);
            break;
        case 6:
            dot = QPen(QColor(255, 255, 0), 4);
            dotLog = "PEN_ERASER, drawPoint(%d, %d)";
            line = QString::asprintf("X:%6d, Y:%6d, Freq:%6.2f", X, Y, f);
            break;
        case 11:
            dot = QPen(QColor(30, 144, 255), 4);
            dotLog = "PEN_BRUSHDOWN, drawPoint(%d, %d)";
            line = QString::asprintf("X:%6d, Y:%6d  Angle:%6d", X, Y, pt.parm1);
            line2 = QString::asprintf("Freq1:%6.2f, Freq2:%6.2f", f1, f2);
            break;
        // Reports frequencies without a position, so no dot is drawn and the main row keeps its
        // previous text.
        case 13:
            hasDot = false;
            line2 = QString::asprintf("Freq1:%6.2f, Freq2:%6.2f", f1, f2);
            break;
        default: hasDot = false; break;
        }
        if (hasDot && m_bCalibrated) {
            DebugLog(LOG_GUI, fn, 6, dotLog, pt.pixX, pt.pixY);
            p.setPen(dot);
            p.drawPoint(pt.pixX, pt.pixY);
        }
        if (!line.isEmpty()) {
            Band(p, tx, ye - 20, 600);
            Text(p, tx, ye - 20, line, kWhite);
        }
        if (!line2.isEmpty()) {
            Band(p, tx, ye + 30, 600);
            Text(p, tx, ye + 30, line2, kWhite);
        }
    }
    p.end();
    update();
}

void HotKeyTest::drawPoints() {
    const char* fn = "HotKeyTest::drawPoints";
    const CALIBRATEINFO* cal = PageCal();
    const CONNECTINFO* c = PageBoard();
    if (!m_bCalibrated || !cal || !c) return;
    QPainter p(&m_image);
    p.setFont(TextFont());
    p.setPen(QPen(QColor(255, 255, 200), 5));
    for (int i = 0; i < 17; ++i) {
        // All 17 points are mapped and logged, but only 0 to 8 are drawn, plus 15 and 16 on a type
        // 3 board.
        const bool shown = i <= 8 || (c->boardType == 3 && (i == 15 || i == 16));
        const CALPOINT& raw = cal->CalPoints[i];
        DebugLog(LOG_GUI, fn, 6, "  priPoint[%d]: x:%6d, y:%6d", i, raw.x, raw.y);
        // Starts at (0, 0), so the log and the drawing have a defined position even if the mapping
        // writes nothing.
        ABSPOINT px{0, 0};
        Pub_MapRawToScreen(c->comNo, raw.x, raw.y, &px);
        DebugLog(LOG_GUI, fn, 6, "  After Pub_PixlMap, pixPoint[%d]: x:%6d, y:%6d", i, px.x, px.y);
        if (!shown) continue;
        // Labels sit 20 pixels below their point; for points 3 to 5 they also move 150 pixels
        // left. Each label gives the raw coordinates, while its position is the mapped pixel.
        QPoint off(0, 20);
        if (i == 4 || i == 5) off = QPoint(-150, 20);
        else if (i == 3) off = c->boardType == 3 ? QPoint(-150, 50) : QPoint(-150, 20);
        p.drawPoint(px.x, px.y);
        p.drawText(QPoint(px.x, px.y) + off, QStringLiteral("[%1,%2]").arg(raw.x).arg(raw.y));
    }
    p.end();
    update();
}

void HotKeyTest::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The image is stretched to the widget, so a widget of another size than the screen still
    // shows the whole page.
    p.drawImage(rect(), m_image);
}

void HotKeyTest::EndTestOnce() {
    // Quit ends the test and then closes, which brings closeEvent here a second time; the flag
    // makes that call do nothing.
    if (m_bTestEnded) return;
    m_bTestEnded = true;
    Pub_EndTestMode();
}

void HotKeyTest::Quit(const char* log) {
    EndTestOnce();
    setCursor(Qt::ArrowCursor);
    DebugLog(LOG_GUI, "HotKeyTest::keyPressEvent", 6, "%s", log);
    close();
    gui_WidgetType = -1;
}

void HotKeyTest::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        Quit("quit hotkeytest page !!!");
    } else if (e->key() == Qt::Key_C || e->key() == Qt::Key_Delete) {
        DrawTestBackground();
    } else {
        QWidget::keyPressEvent(e);
    }
}

void HotKeyTest::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        Quit("Mouse right key quit hotkeytest page !!!");
        return;
    }
    QWidget::mousePressEvent(e);
}

void HotKeyTest::closeEvent(QCloseEvent* e) {
    const char* fn = "HotKeyTest::closeEvent";
    e->accept();
    gui_WidgetType = -1;
    // A close by the window manager ends the test state as Esc does.
    EndTestOnce();
    const int m = g_stWbHskInfo.supportMode.load();
    const int u = g_stCfgCommon.usemergemode;
    // With usemergemode 1, any positive support mode selects mode 5. With 2, support mode 1
    // selects 5 and support mode 2 selects 7. Other combinations leave the work mode alone.
    if ((m > 0 && u == 1) || (m == 1 && u == 2)) {
        DebugLog(LOG_GUI, fn, 6, "  Switch to HID_WMODE_MERGE(%d)", 5);
        Pub_SwitchWorkMode(5);
    } else if (m == 2 && u == 2) {
        DebugLog(LOG_GUI, fn, 6, "  Switch to HID_WMODE_SPECIAL(%d)", 7);
        Pub_SwitchWorkMode(7);
    }
    if (g_nOEMSupportMode.load() == 1) Pub_SwitchOEMWorkMode(2);
    // Closing only hides a widget unless it is set to be deleted, so a running focus timer would
    // go on trying to activate the page.
    if (m_pFocusTimer->isActive()) m_pFocusTimer->stop();
    if (m_pSpeedTimer->isActive()) m_pSpeedTimer->stop();
}
