// The receiver signal graph of the multi-IR test window and its analysis.
#include "diagnostics/MultiIRImgWidget.h"

#include "store/ConfigAccess.h"
#include "store/DataFiles.h"
#include "gui/GuiHelpers.h"
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "devices/IRMultTest.h"
#include "diagnostics/InfraredLightTest.h"
#include "diagnostics/LightImgWidget.h"
#include "diagnostics/MultiIRTest.h"
#include "diagnostics/SendImgWidget.h"

#include <QApplication>
#include <QFileDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Parallel lists: an entry must be added to or removed from all three together, or the indexes
// stop matching.
QList<int> g_listErrRecvID;
QList<int> g_listErrSendID;
QList<int> g_listErrValue;

namespace {
const int kH = 200;              // height of one analysis picture
const int kLeft = 20;            // the value scale's width left of the pictures
// Leaves 50 rows below the upper picture for its receiver numbers.
const int kSecondTop = 250;      // top of the lower picture
MultiIRSaveDialogFn g_fnSaveDialog;

// A receiver or emitter without an entry counts as 0, so a missing reading is judged like a dark
// one. The lookup uses find because the tables are const and must not grow.
int ValueOf(const std::vector<std::map<int, int>>& t, int rcv, int snd) {
    if (rcv < 0 || rcv >= (int)t.size()) return 0;
    const auto it = t[rcv].find(snd);
    return it == t[rcv].end() ? 0 : it->second;
}

// Percent tests in single precision, strict.
bool PercentOver(int quantity, int percent, int base) {
    // At 15 percent of 1000, 151 is over and 150 is not. A negative quantity against a positive
    // base is not over, which the dip test relies on to ignore peaks.
    return (float)quantity > ((float)percent / 100.0f) * (float)base;
}

// Clamped to 0..MULTIIR_MAX_RANGES because callers use the result as the bound when indexing the
// record's range arrays.
int RecordRecvNum(const MULTIIRTYPEINFO& info) {
    int r = info.totalRecvNum;
    if (r < 0) r = 0;
    if (r > MULTIIR_MAX_RANGES) r = MULTIIR_MAX_RANGES;
    return r;
}
// k must already be below RecordRecvNum; a negative size counts as no emitters.
int RecordSendNum(const MULTIIRTYPEINFO& info, int k) {
    const int n = info.rangeSize[k];
    return n < 0 ? 0 : n;
}

// The digits of a number as a column: hundreds, tens, units.
QString DigitColumn(int v) {
    // 105 gives 1, 0, 5, the v > 99 test keeping the inner zero; 42 gives 4, 2 and 7 gives 7
    // alone. Digits above the hundreds are dropped.
    QString s;
    const int h = (v / 100) % 10, t = (v / 10) % 10, u = v % 10;
    if (h != 0) s += QString::number(h) + "\n";
    if (t != 0 || v > 99) s += QString::number(t) + "\n";
    s += QString::number(u);
    return s;
}

QPen AxisPen(const QColor& c) { return QPen(QBrush(c), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin); }
}  // namespace

void MultiIRFaults_Clear() {
    g_listErrRecvID.clear();
    g_listErrSendID.clear();
    g_listErrValue.clear();
}

// Works in two passes: the first judges emitters and gathers each receiver's mean, the second
// compares the means of adjacent receivers. It touches no widget or global state, so the result
// depends on the arguments alone.
void MultiIR_Analyse(const MULTIIRTYPEINFO& info, const IRMULTTESTVALUES& values, const MULTIIRLIMITS& lim,
                     MULTIIRANALYSIS* pOut) {
    if (!pOut) return;
    MULTIIRANALYSIS& a = *pOut;
    // Clears the previous result first, because the caller passes the same object on each paint
    // and the counters below only add up.
    a = MULTIIRANALYSIS();
    const int R = RecordRecvNum(info);
    // For a full value of 4096 this is 3891.2, so a reading counts as high from 3892; for 256 it
    // is 243.2, so from 244.
    const double fullHigh = 0.95 * lim.nFullValue;
    int judged = 0;
    a.receivers.resize(R);
    for (int k = 0; k < R; ++k) {
        MULTIIRRECEIVER& rc = a.receivers[k];
        rc.nRecv = k;
        const int n = RecordSendNum(info, k), s0 = info.rangeStart[k];
        // Receivers past the value tables still get emitters with ids, so that the drawing
        // reserves their columns; their values and other flags stay 0.
        const bool grey = k >= MULTIIR_VALUE_RCV;
        rc.emitters.resize(n);
        long long sum = 0;
        int highCount = 0;
        for (int i = 0; i < n; ++i) {
            MULTIIREMITTER& e = rc.emitters[i];
            e.nSend = s0 + i;
            e.bGrey = grey ? 1 : 0;
            if (grey) continue;
            e.nCur = ValueOf(values.cur, k, e.nSend);
            e.nBasic = ValueOf(values.basic, k, e.nSend);
            sum += e.nCur;
            if (e.nCur >= fullHigh) ++highCount;
            e.bLow = e.nCur < lim.nBasicValue ? 1 : 0;
            // The distance counts in both directions: with a reference of 2000 and 15 percent,
            // readings below 1700 or above 2300 fail. A reading under the basic value fails
            // whatever its reference is.
            e.bFault = (PercentOver(std::abs(e.nBasic - e.nCur), lim.nDiffPercent, e.nBasic) || e.bLow) ? 1 : 0;
            // The first and last emitters lack a neighbour on one side and are not tested.
            // Example: neighbours of 1000 and 1200 average 1100, and 33 percent of that is 363, so
            // 736 is a dip and 737 is not.
            if (i > 0 && i < n - 1) {
                const int m = (ValueOf(values.cur, k, e.nSend + 1) + ValueOf(values.cur, k, e.nSend - 1)) / 2;
                e.bDip = PercentOver(m - e.nCur, lim.nComparePercent, m) ? 1 : 0;
            }
            // Dips alone are not counted here, so they do not help to trigger the re-capture in
            // paintEvent.
            if (e.bFault) ++a.nFaultCount;
        }
        if (grey) continue;
        ++judged;
        // Of 32 emitters, 23 must be high, since 0.7 * 32 is 22.4.
        if (highCount >= 0.7 * n) {
            rc.bHigh = 1;
            ++a.nHighRecvNum;
        }
        rc.nMean = n > 0 ? (int)((double)sum / n) : 0;
    }
    // Measured against the judged receivers, not all of them: in a record with more than 60
    // receivers the bar stays at 30.
    a.bTooHigh = a.nHighRecvNum >= 0.5 * judged ? 1 : 0;
    // Neighbours are not compared across the first three corners.
    const int B = info.bottomRecvNum, Rr = info.rightRecvNum, T = info.topRecvNum;
    // Stops at the last judged receiver, because a grey one has mean 0 and would look like a huge
    // jump. Only the first differing pair is reported, and the last receiver is not compared with
    // receiver 0.
    for (int k = 0; k + 1 < R && k + 1 < MULTIIR_VALUE_RCV; ++k) {
        // With B = 10, Rr = 6 and T = 10, the pairs 9/10, 15/16 and 25/26 are skipped.
        if (k == B - 1 || k == B + Rr - 1 || k == B + Rr + T - 1) continue;
        if (std::abs(a.receivers[k].nMean - a.receivers[k + 1].nMean) > 1000) {
            a.nNeighbourPair = k;
            break;
        }
    }
}

// Entries gather over successive paints, so an emitter that has recovered can stay listed while
// another one still fails.
void MultiIR_UpdateFaultList(const MULTIIRANALYSIS& a) {
    bool any = false;
    for (const MULTIIRRECEIVER& rc : a.receivers) {
        for (const MULTIIREMITTER& e : rc.emitters) {
            if (e.bGrey || !(e.bFault || e.bDip)) continue;
            any = true;
            if (g_listErrSendID.size() >= MULTIIR_MAX_FAULTS) {
                g_listErrRecvID.removeFirst();
                g_listErrSendID.removeFirst();
                g_listErrValue.removeFirst();
            }
            if (g_listErrRecvID.contains(rc.nRecv) && g_listErrSendID.contains(e.nSend)) continue;
            g_listErrRecvID.append(rc.nRecv);
            g_listErrSendID.append(e.nSend);
            g_listErrValue.append(e.nCur);
        }
    }
    if (!any) MultiIRFaults_Clear();
}

void MultiIRImgWidget_SetSaveDialog(MultiIRSaveDialogFn fn) { g_fnSaveDialog = std::move(fn); }

// ---------------------------------------------------------------- the widget

MultiIRImgWidget::MultiIRImgWidget(QWidget* parent) : QWidget(parent), m_pLast(new MULTIIRANALYSIS) {
    const int W = g_gui_stCurMultiIRInfo.totalSendNum2 > 0 ? g_gui_stCurMultiIRInfo.totalSendNum2 : 0;
    m_WidgetSize = QSize(W + 2 * kLeft, 500);
    m_ImgSize = QSize(W, kH);
    m_SecondImgSize = QSize(W, kH);
    m_SaveImgSize = QSize(W + 2 * kLeft, 500);
    // The two-point QRect constructor takes an inclusive bottom-right corner, hence the -1 terms.
    m_rectFirst = QRect(QPoint(kLeft, 0), QPoint(W + kLeft - 1, kH - 1));
    m_rectSecond = QRect(QPoint(kLeft, kSecondTop), QPoint(W + kLeft - 1, kSecondTop + kH - 1));
    QScreen* scr = QApplication::primaryScreen();
    m_nScreenWidth = scr ? scr->geometry().width() : 0;
    m_nScreenHeight = scr ? scr->geometry().height() : 0;
    setFixedSize(m_WidgetSize);
    // Created stopped; repaints by timer begin with StartRefreshTimer.
    refreshTimer = new QTimer(this);
    connect(refreshTimer, &QTimer::timeout, this, &MultiIRImgWidget::UpdateImg);
}

MultiIRImgWidget::~MultiIRImgWidget() = default;

// Until the next paint builds new pictures, BandColour returns 0 and DrawAnsysImg has nothing to
// draw.
void MultiIRImgWidget::ResetImages() {
    m_AnsysImage.reset();
    m_SecondImage.reset();
    // A new test may bring a new record: the overview's size follows it
    // before the first paint, so the window lays the views out once.
    if (m_bOverview) {
        const int W = g_gui_stCurMultiIRInfo.totalSendNum2 > 0 ? g_gui_stCurMultiIRInfo.totalSendNum2 : 0;
        m_WidgetSize = QSize(W + 2 * kLeft, 500);
        setFixedSize(m_WidgetSize);
    }
}

void MultiIRImgWidget::SetSN(const char* szSN) {
    m_strSN = QString::fromUtf8(szSN ? szSN : "");
    DebugLog(LOG_GUI, "MultiIRImgWidget::SetSN", 6, "  SN == %s", m_strSN.toUtf8().constData());
}

void MultiIRImgWidget::StartRefreshTimer(int ms) {
    DebugLog(LOG_GUI, "MultiIRImgWidget::StartRefreshTimer", 6, "start refreshTimer! %d ms", ms);
    refreshTimer->start(ms);
}

void MultiIRImgWidget::StopRefreshTimer() {
    if (!refreshTimer->isActive()) return;
    DebugLog(LOG_GUI, "MultiIRImgWidget::StopRefreshTimer", 6, "stop refreshTimer!!");
    refreshTimer->stop();
}

// A tick only asks for a repaint; the snapshot, analysis and drawing all happen in paintEvent.
void MultiIRImgWidget::UpdateImg() { update(); }

// Leaves the text as it was when no valid receiver is selected, so callers should pass in the
// value they want for that case.
void MultiIRImgWidget::GetSelRecvText(QString& text) {
    const int k = m_nSelRecv;
    if (k < 0 || k >= RecordRecvNum(g_gui_stCurMultiIRInfo)) return;
    QString first, last;
    GetTubePosText(g_gui_stCurMultiIRInfo.rangeStart[k], first);
    GetTubePosText(g_gui_stCurMultiIRInfo.rangeEnd[k], last);
    text = GetLangStr(584) + GetLangStr(554) + ":" + first + ";" + GetLangStr(585) + GetLangStr(554) + ":" + last;
}

// Row 0 is the top, so larger values give smaller rows: at full scale 5000, value 0 is row 200,
// 2500 is row 100 and 5000 is row 0. A larger value gives a negative row, which the painter clips.
// The 5000 fallback also prevents a division by zero.
int MultiIRImgWidget::Y(int v) const {
    const int F = g_gui_nMultiIRFullScale > 0 ? g_gui_nMultiIRFullScale : 5000;
    return kH - v * kH / F;
}

// x counts picture columns, without the 20-pixel scale. Both ends of the column are read because
// DrawGraph starts fault bands at the top row but runs low and dip bands down to the bottom.
QRgb MultiIRImgWidget::BandColour(int bLower, int x) const {
    const QImage* img = bLower ? m_SecondImage.get() : m_AnsysImage.get();
    if (!img || x < 0 || x >= img->width()) return 0;
    const QRgb top = img->pixel(x, 0), bottom = img->pixel(x, img->height() - 1);
    const QRgb red = QColor(Qt::red).rgb();
    if (top == red || bottom == red) return red;
    return top;
}

// One analysis picture: the curves, the basic-value line and the bands of
// the receivers drawn on it (their columns side by side; one receiver spread
// over the width in the single view).
void MultiIRImgWidget::DrawGraph(QImage* pImg, const std::vector<int>& recvs, int bSingle, const char* szFn) {
    // A record without emitters gives a picture of width 0, which is a null image that no painter
    // can begin on.
    if (!pImg || pImg->isNull()) return;
    QPainter p;
    if (!p.begin(pImg)) {
        DebugLog(LOG_GUI, szFn, 7, "   painter.begin(m_AnsysImage) Error, %s", bSingle ? "DetailView SingleImg" : "NormalView ");
        return;
    }
    const int F = g_gui_nMultiIRFullScale > 0 ? g_gui_nMultiIRFullScale : 5000;
    const int yB = Y(m_nBasicValue);
    const int w = pImg->width();
    // Bands are collected here and painted after the loop, so they lie over the curves and the
    // yellow line. d is the distance from the reference in pixels and yc the row of the latest
    // value.
    struct BAND { int x0, x1, d, yc, fault, low, dip, grey; };
    std::vector<BAND> bands;
    int col = 0;
    for (int k : recvs) {
        if (k < 0 || k >= (int)m_pLast->receivers.size()) continue;
        const MULTIIRRECEIVER& rc = m_pLast->receivers[k];
        const int n = (int)rc.emitters.size();
        // In the single view paintEvent has made the width a multiple of n, so the division leaves
        // no unused columns.
        const int step = bSingle && n > 0 ? w / n : 1;
        QPolygon cur, basic;
        for (int i = 0; i < n; ++i) {
            const MULTIIREMITTER& e = rc.emitters[i];
            // In the overview, if receiver 0 has 32 emitters, emitter 3 of receiver 1 lies at
            // column 35. In the single view with a step of 58, emitter 3 covers columns 174 to
            // 231.
            const int x0 = bSingle ? i * step : col + i, x1 = bSingle ? (i + 1) * step : col + i + 1;
            const int d = std::abs(e.nBasic - e.nCur) * kH / F;
            // Two points at the same height make a flat tread per emitter; the polyline joins the
            // treads into a step curve.
            cur << QPoint(x0, Y(e.nCur)) << QPoint(x1, Y(e.nCur));
            basic << QPoint(x0, Y(e.nBasic)) << QPoint(x1, Y(e.nBasic));
            const int dip = bSingle ? ((i == 0 || i == n - 1) ? 0 : e.bDip) : e.bDip;
            bands.push_back({x0, x1, d, Y(e.nCur), e.bFault, e.bLow, dip, e.bGrey});
        }
        // Advances for grey receivers too, which keeps the receivers after them aligned with the
        // axes and the double-click test.
        col += n;
        if (rc.emitters.empty() || rc.emitters[0].bGrey) continue;
        p.setPen(QColor("green"));
        p.drawPolyline(cur);
        p.setPen(QColor("darkmagenta"));
        p.drawPolyline(basic);
    }
    p.setPen(QColor("yellow"));
    p.drawLine(0, yB, w, yB);
    for (const BAND& b : bands) {
        const int bw = b.x1 - b.x0;
        if (b.grey) {
            p.fillRect(b.x0, 0, bw, kH, QColor(Qt::gray));
            continue;
        }
        // The single view shortens the difference band to 30 percent, so a difference of 100
        // pixels is drawn 30 high.
        const int h = bSingle ? (int)(b.d * 0.3) : b.d;
        p.fillRect(b.x0, 0, bw, h, b.fault ? QColor("red") : QColor("cyan"));
        if (b.low) p.fillRect(b.x0, yB, bw, kH - yB, QColor("red"));
        if (b.dip) p.fillRect(b.x0, b.yc, bw, kH - b.yc, QColor("red"));
    }
}

void MultiIRImgWidget::DrawAnsysImg(QPainter& p) {
    if (m_AnsysImage) p.drawImage(m_rectFirst.topLeft(), *m_AnsysImage);
    // The single view does not free m_SecondImage, so a picture from an earlier overview may still
    // exist and must not be drawn.
    if (m_bOverview && m_SecondImage) p.drawImage(m_rectSecond.topLeft(), *m_SecondImage);
}

void MultiIRImgWidget::DrawAxes(QPainter& p) { DrawAxesSized(p, m_WidgetSize); }
void MultiIRImgWidget::DrawSaveImgAxes(QPainter& p) { DrawAxesSized(p, m_SaveImgSize); }

// Shared by the widget and the saved picture; the size passed in only decides how far down the
// divider lines reach. It reads m_ImgSize, so paintEvent must have set the geometry before.
void MultiIRImgWidget::DrawAxesSized(QPainter& p, const QSize& size) {
    const MULTIIRTYPEINFO& info = g_gui_stCurMultiIRInfo;
    const int R = RecordRecvNum(info);
    const int F = g_gui_nMultiIRFullScale > 0 ? g_gui_nMultiIRFullScale : 5000;
    m_nScaleStep = g_gui_bMultiIRByteData ? 50 : 500;
    // Pixels between two marks: 500 * 200 / 5000 = 20.
    const int t = m_nScaleStep * m_ImgSize.height() / F;
    const QPen green = AxisPen(QColor("green")), black = AxisPen(Qt::black);
    // The scale's 20-pixel column holds "5000" only in a small font.
    const QFont oldFont = p.font();
    QFont small = oldFont;
    small.setPixelSize(7);
    // Marks climb from row yE; a full scale of 5000 in steps of 500 gives 11 marks, 0 to 5000.
    auto scale = [&](int yE) {
        p.setFont(small);
        for (int j = 0; j <= F / m_nScaleStep; ++j) {
            const int y = yE - j * t;
            p.setPen(black);
            p.drawText(QRect(QPoint(0, y), QPoint(kLeft - 1, y + t - 1)), QString::number(j * m_nScaleStep));
            p.setPen(green);
            p.drawLine(10, y, kLeft, y);
        }
        p.setFont(oldFont);
    };
    if (m_bOverview) {
        p.setPen(green);
        p.drawLine(kLeft, kH - 1, kLeft, size.height());
        int col = 0;
        for (int k = 0; k < R; ++k) {
            // This split must match the ones in paintEvent and mouseDoubleClickEvent. With an odd
            // count the lower graph gets the extra one: of 5 receivers, 0 and 1 are above and 2 to
            // 4 below.
            const bool lower = k >= R / 2;
            if (k == R / 2) col = 0;
            const int n = RecordSendNum(info, k);
            const int e = col + n;
            const int top = lower ? kSecondTop + kH - 1 : kH - 1;
            p.setPen(green);
            // For a height of 500 an upper divider ends at row 251, just where the lower picture
            // begins.
            p.drawLine(kLeft + e, top, kLeft + e, lower ? size.height() : size.height() - 249);
            p.setPen(black);
            // The number starts at the middle of the receiver's columns, n / 2 left of its end.
            p.drawText(QRect(kLeft + e - n / 2, top, 40, 40), Qt::AlignLeft, DigitColumn(k));
            col = e;
        }
        scale(kH - 1);
        scale(kSecondTop + kH - 1);
        return;
    }
    const int k = m_nSelRecv;
    if (k < 0 || k >= R) return;
    const int n = RecordSendNum(info, k);
    if (n <= 0) return;
    // The same step as in DrawGraph, so the dividers fall on the band edges.
    const int step = m_ImgSize.width() / n;
    for (int i = 0; i < n; ++i) {
        p.setPen(green);
        p.drawLine(kLeft + i * step, kH - 1, kLeft + i * step, size.height());
        p.setPen(black);
        p.drawText(QRect(kLeft + i * step, kH - 1, step, 40), Qt::AlignHCenter, DigitColumn(info.rangeStart[k] + i));
    }
    scale(kH - 1);
}

// The order of the stages matters: the analysis comes before everything drawn from it, and the
// geometry before the images and axes that use its sizes. Without a running test nothing is
// analysed or drawn.
void MultiIRImgWidget::paintEvent(QPaintEvent*) {
    const char* fn = "MultiIRImgWidget::paintEvent";
    if (!m_bTestRunning) return;
    const MULTIIRTYPEINFO& info = g_gui_stCurMultiIRInfo;
    const int R = RecordRecvNum(info);

    // One copy of the value tables for the whole paint.
    IRMULTTESTVALUES values;
    IRMULTTest_SnapshotValues(&values);
    MULTIIRLIMITS lim;
    lim.nDiffPercent = m_nDiffPercent;
    lim.nComparePercent = m_nComparePercent;
    lim.nBasicValue = m_nBasicValue;
    lim.nFullValue = g_gui_bMultiIRByteData ? 256 : 4096;
    // The result stays in m_pLast, where DrawGraph and LastAnalysis read it.
    MultiIR_Analyse(info, values, lim, m_pLast.get());
    const MULTIIRANALYSIS& a = *m_pLast;

    // Receiver judgement into the window's texts.
    m_nHighRecvNum = a.nHighRecvNum;
    MultiIRTest* win = MultiIRTest_Window();
    if (win) {
        win->SetHighRecvCountText(QString::number(m_nHighRecvNum));
        win->SetResultText1(a.bTooHigh ? FormatErrorText(QString::fromUtf8("波形过高")) : QString());
        if (a.nNeighbourPair >= 0)
            win->SetResultText2(FormatErrorText(QString::fromUtf8("相邻接收管整体信号差异过大,编号为:") +
                                                QString::number(a.nNeighbourPair) + QString::fromUtf8("和") +
                                                QString::number(a.nNeighbourPair + 1)));
    }

    // Geometry.
    bool single = !m_bOverview && m_nSelRecv >= 0 && m_nSelRecv < R && RecordSendNum(info, m_nSelRecv) > 0;
    // A missing selection or a receiver without emitters also takes this branch, which keeps the
    // division by n in the other one from meeting zero.
    if (m_bOverview || !single) {
        const int W = info.totalSendNum2 > 0 ? info.totalSendNum2 : 0;
        m_ImgSize = m_SecondImgSize = QSize(W, kH);
        m_rectFirst = QRect(QPoint(kLeft, 0), QPoint(W + kLeft - 1, kH - 1));
        m_rectSecond = QRect(QPoint(kLeft, kSecondTop), QPoint(W + kLeft - 1, kSecondTop + kH - 1));
        m_SaveImgSize = QSize(W + 2 * kLeft, 500);
        m_WidgetSize = QSize(W + 2 * kLeft, 500);
        m_SecondImage.reset(new QImage(m_SecondImgSize, QImage::Format_RGB32));
        m_SecondImage->fill(Qt::black);
    } else {
        const int n = RecordSendNum(info, m_nSelRecv);
        // Rounds down to a whole number of columns per emitter: a 1920-pixel screen and 32
        // emitters give 1880 / 32 = 58 columns each, so 1856 in all.
        const int w = ((m_nScreenWidth - 2 * kLeft) / n) * n;
        m_ImgSize = QSize(w > 0 ? w : 0, kH);
        m_rectFirst = QRect(QPoint(kLeft, 0), QPoint(kLeft + m_ImgSize.width() - 1, kH - 1));
        m_SaveImgSize = QSize(m_ImgSize.width() + 2 * kLeft, 250);
        m_WidgetSize = QSize(m_nScreenWidth, 250);
    }
    const bool overview = m_bOverview || !single;
    // Resizing triggers layout and another paint, so it is done only when the size really changes.
    if (size() != m_WidgetSize) setFixedSize(m_WidgetSize);

    // Images.
    if (m_ImgSize.width() == 0 || m_ImgSize.height() == 0)
        DebugLog(LOG_GUI, fn, 7, " make m_AnsysImage, width(%d), height(%d)", m_ImgSize.width(), m_ImgSize.height());
    m_AnsysImage.reset(new QImage(m_ImgSize, QImage::Format_RGB32));
    if (!m_AnsysImage->isNull()) m_AnsysImage->fill(Qt::black);
    m_SaveImage.reset(new QImage(m_SaveImgSize, QImage::Format_RGB32));
    if (!m_SaveImage->isNull()) m_SaveImage->fill(Qt::lightGray);

    // Re-capture request.
    if (a.nFaultCount > MULTIIR_RECAPTURE_FAULTS) {
        DebugLog(LOG_GUI, fn, 7,
                 "  Call IRMULTDeviceTest_Refresh to update Basic Value, Total ErrLight Num (%d), %s",
                 a.nFaultCount, overview ? "NormalView" : "DetailView");
        // Not requested while g_gui_bSendImgOpen is 1, although the line above is logged either
        // way.
        if (g_gui_bSendImgOpen != 1) IRMULTTest_SetRedrawFlag();
    }

    // Analysis pictures.
    if (overview) {
        std::vector<int> upper, lower;
        for (int k = 0; k < R; ++k) (k < R / 2 ? upper : lower).push_back(k);
        DrawGraph(m_AnsysImage.get(), upper, 0, fn);
        DrawGraph(m_SecondImage.get(), lower, 0, fn);
    } else {
        DrawGraph(m_AnsysImage.get(), {m_nSelRecv}, 1, fn);
    }

    // The saved picture, the fault list, then the widget.
    if (!m_SaveImage->isNull()) {
        // Composed by the same routines as the widget, so the file shows what the screen shows.
        // The block ends this painter before the image can be used elsewhere.
        QPainter sp(m_SaveImage.get());
        DrawAnsysImg(sp);
        DrawSaveImgAxes(sp);
    }
    MultiIR_UpdateFaultList(a);
    QPainter wp(this);
    DrawAnsysImg(wp);
    DrawAxes(wp);
}

// Drops the selection first. From the single view it returns to the overview; from the overview it
// looks for the receiver under the pointer and opens that one.
void MultiIRImgWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    m_nSelRecv = -1;
    if (!m_bTestRunning) {
        update();
        return;
    }
    MultiIRTest* win = MultiIRTest_Window();
    if (!m_bOverview) {
        m_bOverview = 1;
        if (win) {
            win->SetRecvViewVisible(true);
            win->SetRecvInfoText(QString());
        }
        update();
        return;
    }
    const MULTIIRTYPEINFO& info = g_gui_stCurMultiIRInfo;
    const int R = RecordRecvNum(info);
    const int x = e->pos().x(), y = e->pos().y();
    int c0 = 0;
    for (int k = 0; k < R; ++k) {
        if (k == R / 2) c0 = 0;
        const int n = RecordSendNum(info, k);
        const bool lower = k >= R / 2;
        const bool inRows = lower ? (y >= kSecondTop + 1 && y <= kSecondTop + kH - 1) : (y >= 1 && y <= kH - 1);
        // Strict bounds leave out the divider columns. With 32 emitters per receiver, receiver 1
        // is hit for x from 53 to 83. The ranges do not overlap, so at most one receiver matches
        // even though the loop runs on.
        if (inRows && kLeft + c0 < x && x < kLeft + c0 + n) {
            m_nSelRecv = k;
            QString text;
            GetSelRecvText(text);
            if (win) win->SetRecvInfoText(text);
            update();
        }
        c0 += n;
    }
    // A double-click outside the graphs leaves the selection at -1 and the overview in place.
    if (m_nSelRecv >= 0) {
        m_bOverview = 0;
        if (win) win->SetRecvViewVisible(false);
    }
    QWidget::mouseDoubleClickEvent(e);
}

// Writes the picture composed by the last paint; it does not draw a new one.
int MultiIRImgWidget::SaveImgToFile() {
    const char* fn = "MultiIRImgWidget::SaveImgToFile";
    if (!m_bTestRunning) return -1;
    const QString dir = QString::fromUtf8(g_gui_szMultiIRImgPath);
    const QString filter = "PNG (*.png);;BMP (*.bmp)";
    const QString name = g_fnSaveDialog ? g_fnSaveDialog(QString(), dir, filter)
                                        : QFileDialog::getSaveFileName(nullptr, QString(), dir, filter);
    if (name.isEmpty()) return -2;
    const QByteArray utf = name.toUtf8();
    // Recorded before the write, so the global holds the chosen name even when saving fails.
    snprintf(g_gui_szMultiImgName, sizeof(g_gui_szMultiImgName), "%s", utf.constData());
    DebugLog(LOG_GUI, fn, 6, "  g_gui_szMultiImgName == %s", utf.constData());
    if (!m_SaveImage || m_SaveImage->isNull() || !m_SaveImage->save(name)) {
        DebugLog(LOG_GUI, fn, 3, "   save %s error", utf.constData());
        return -1;
    }
    // Qt's file dialog returns forward slashes on each platform, so one separator is enough:
    // /tmp/a/b.png gives the folder /tmp/a.
    const int nIndex = utf.lastIndexOf('/');
    DebugLog(LOG_GUI, fn, 6, "  nIndex: %d", nIndex);
    const QByteArray folder = nIndex >= 0 ? utf.left(nIndex) : utf;
    // A folder of exactly CFG_PATH_SIZE bytes is refused too, as the terminating zero needs a
    // byte. The result is still 0 because the picture has already been written.
    if (folder.size() >= CFG_PATH_SIZE) {
        // The 300-byte field cannot hold it: the last folder stays as it was.
        DebugLog(LOG_GUI, fn, 3, "  folder of %d bytes too long, not remembered", (int)folder.size());
        return 0;
    }
    // The zero fill supplies the terminator, since memcpy copies only the folder's own bytes.
    memset(g_gui_szMultiIRImgPath, 0, CFG_PATH_SIZE);
    memcpy(g_gui_szMultiIRImgPath, folder.constData(), folder.size());
    DebugLog(LOG_GUI, fn, 6, "  g_gui_szMultiIRImgPath: %s", g_gui_szMultiIRImgPath);
    return 0;
}
