/*
 * Draws one circle per IR receiver around a small frame and lets the user pick one for the test
 * window's graph. InitWidget turns the current record and the mirroring into squares and label
 * boxes, and must run before SetActive because it switches the view off again. From then on a 100
 * ms timer asks for repaints; each paint takes a snapshot of the measured values, has
 * JudgeReceivers sort the receivers into good, bad and grey, and draws them in the stored squares.
 * Mouse moves just set the hover index, which the next paint shows.
 */
#include "diagnostics/RecvImgWidget.h"

#include "store/Log.h"
#include "devices/IRMultTest.h"
#include "diagnostics/MultiIRTest.h"
#include "irengine/IrEngine.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <cstdlib>
#include <map>

namespace {
// A value of one receiver's table; absent entries (and receivers outside the
// tables) read as 0 and nothing is inserted.
int TableValue(const std::vector<std::map<int, int>>& t, int rcv, int snd) {
    if (rcv < 0 || rcv >= static_cast<int>(t.size())) return 0;
    const auto it = t[static_cast<size_t>(rcv)].find(snd);
    return it == t[static_cast<size_t>(rcv)].end() ? 0 : it->second;
}

// Record fields pass through this before they serve as counts or loop limits, so a negative or
// oversized value cannot run past the fixed arrays.
int Bound(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
}  // namespace

RecvImgWidget::RecvImgWidget(QWidget* parent) : CToolPage<QWidget>(parent) {
    // The two arrays have no initial value in the class, so they are filled here for RecvBad calls
    // made before the first paint.
    for (int j = 0; j < RECVIMG_MAX_RECV; ++j) {
        m_nRecvBad[j] = 1;
        m_nRecvState[j] = kRecvBad;
    }
    setFixedSize(m_nWidth, m_nHeight);
}

void RecvImgWidget::InitWidget() {
    const MULTIIRTYPEINFO& rec = g_gui_stCurMultiIRInfo;
    m_bActive = 0;
    m_nHoverIndex = -1;
    m_nPickIndex = -1;
    m_nWidth = 400;
    m_nHeight = 300;
    m_nBottomRecvNum = Bound(rec.bottomRecvNum, 0, RECVIMG_MAX_RECV);
    m_nRightRecvNum = Bound(rec.rightRecvNum, 0, RECVIMG_MAX_RECV);
    m_nTopRecvNum = Bound(rec.topRecvNum, 0, RECVIMG_MAX_RECV);
    m_nLeftRecvNum = Bound(rec.leftRecvNum, 0, RECVIMG_MAX_RECV);
    m_nTotalRecvNum = Bound(rec.totalRecvNum, 0, RECVIMG_MAX_RECV);
    if (rec.totalRecvNum > RECVIMG_MAX_RECV)
        DebugLog(LOG_GUI, "RecvImgWidget::InitWidget", 3, "  %d receivers, the view draws %d", rec.totalRecvNum,
                 RECVIMG_MAX_RECV);
    // Squares and the gaps between them are equally wide. 18 bottom receivers give 380 / 38 = 10,
    // so squares start at x = 10, 30, 50 and so on under mirroring 0. The + 2 also keeps the
    // divisor above zero for an empty side. The top row uses the bottom's step and the left column
    // the right's.
    m_nHSize = 380 / (2 * m_nBottomRecvNum + 2);
    m_nVSize = 280 / (2 * m_nRightRecvNum + 2);

    const int W = m_nWidth, H = m_nHeight, h = m_nHSize, v = m_nVSize;
    const int mode = g_gui_nMultiIRMirror;
    const int B = m_nBottomRecvNum, R = m_nRightRecvNum, T = m_nTopRecvNum, N = m_nTotalRecvNum;
    // Edge of the drawing a square lies on: 0 bottom, 1 right, 2 top, 3 left.
    for (int j = 0; j < N; ++j) {
        int side, k;
        // Splits the running index into a side and a position on it: with 18 bottom and 13 right
        // receivers, j = 20 becomes side 1, k = 2. What is left after three sides goes to the left
        // one.
        if (j < B) side = 0, k = j;
        else if (j < B + R) side = 1, k = j - B;
        else if (j < B + R + T) side = 2, k = j - B - R;
        else side = 3, k = j - B - R - T;
        int x = 0, y = 0, edge = 0;
        const int size = (side == 0 || side == 2) ? h : v;
        // The side comes from the record, the edge from where the mirroring puts it, and the label
        // below follows the edge. With h = v = 10 and mode 0, j = 20 from above lands at x = 400 -
        // 10 - 10 = 380, y = 300 - 60 = 240 on the right edge, its label at x = 360.
        switch (mode) {
        case 0:
            if (side == 0) x = (2 * k + 1) * h, y = H - h - 10, edge = 0;
            else if (side == 1) x = W - v - 10, y = H - 2 * (k + 1) * v, edge = 1;
            else if (side == 2) x = W - 2 * (k + 1) * h, y = 10, edge = 2;
            else x = 10, y = (2 * k + 1) * v, edge = 3;
            break;
        case 1:
            if (side == 0) x = W - 2 * (k + 1) * h - 10, y = H - h - 10, edge = 0;
            else if (side == 1) x = 10, y = H - 2 * (k + 1) * v, edge = 3;
            else if (side == 2) x = (2 * k + 1) * h, y = 10, edge = 2;
            else x = W - v - 10, y = (2 * k + 1) * v, edge = 1;
            break;
        case 2:
            if (side == 0) x = (2 * k + 1) * h, y = 10, edge = 2;
            else if (side == 1) x = W - v - 10, y = (2 * k + 1) * v, edge = 1;
            else if (side == 2) x = W - 2 * (k + 1) * h, y = H - h - 10, edge = 0;
            else x = 10, y = H - 2 * (k + 1) * v, edge = 3;
            break;
        case 3:
            if (side == 0) x = W - 2 * (k + 1) * h, y = 10, edge = 2;
            else if (side == 1) x = 10, y = (2 * k + 1) * v, edge = 3;
            else if (side == 2) x = 2 * (k + 1) * h, y = H - h - 10, edge = 0;
            else x = W - v - 10, y = H - 2 * (k + 1) * v, edge = 1;
            break;
        default:
            continue;   // any other mirroring leaves the squares as they were
        }
        m_rcRecv[j] = QRect(x, y, size, size);
        // The number sits on the inner side of its square.
        int lx = x, ly = y;
        if (edge == 0) ly = y - 20;
        else if (edge == 2) ly = y + size;
        else if (edge == 1) lx = x - 20;
        else lx = x + size;
        // The box is far larger than a number needs; the text starts at its top left corner, so
        // that corner alone sets the position.
        m_rcLabel[j] = QRect(lx, ly, m_nLabelWidth, m_nLabelHeight);
    }
    for (int j = 0; j < RECVIMG_MAX_RECV; ++j) {
        m_nRecvBad[j] = 1;
        m_nRecvState[j] = kRecvBad;
    }
    // InitWidget may run more than once; without UniqueConnection each run would add another
    // repaint per tick.
    connect(&refreshTimer, &QTimer::timeout, this, &RecvImgWidget::UpdateWidget, Qt::UniqueConnection);
    refreshTimer.start(100);
    // Without tracking, Qt reports moves only while a button is held, and hovering would show
    // nothing.
    setMouseTracking(true);
    setFixedSize(m_nWidth, m_nHeight);
}

void RecvImgWidget::SetBasicValue(int nValue) { m_nBasicValue = nValue; }

void RecvImgWidget::SetActive(int nActive) { m_bActive = nActive; }

std::vector<int> RecvImgWidget::JudgeReceivers(const MULTIIRTYPEINFO& rec, const IRMULTTESTVALUES& values,
                                               int nBasicValue, int nDiffPercent) {
    const int N = Bound(rec.totalRecvNum, 0, RECVIMG_MAX_RECV);
    std::vector<int> state(static_cast<size_t>(N), kRecvBad);
    const float ratio = static_cast<float>(nDiffPercent) / 100.0f;
    for (int j = 0; j < N; ++j) {
        // The value tables hold receivers 0..59: the others are not judged.
        if (j >= MULTIIR_TABLE_RCV) {
            state[static_cast<size_t>(j)] = kRecvGrey;
            continue;
        }
        // A receiver with an empty range never enters the loop and stays bad.
        const int c = Bound(rec.rangeSize[j], 0, 1000);
        const int s = rec.rangeStart[j];
        for (int i = 0; i < c; ++i) {
            const int L = TableValue(values.cur, j, s + i);
            const int F = TableValue(values.basic, j, s + i);
            // F is the reference, L the current value. At 20 percent, F = 200 and L = 170 differ
            // by 30, within 40, so one such emitter makes the receiver good if the basic value is
            // at most 170. Missing entries read 0 and pass the first test as 0 <= 0; a basic value
            // above 0 then keeps them from counting as good.
            if (static_cast<float>(std::abs(F - L)) <= ratio * static_cast<float>(F) && L >= nBasicValue) {
                state[static_cast<size_t>(j)] = kRecvGood;
                break;
            }
        }
    }
    return state;
}

// Judges anew instead of reading m_nRecvState, so the answer does not depend on the view being
// active or painted. Grey receivers are left out.
std::vector<int> RecvImgWidget::RedReceivers() const {
    IRMULTTESTVALUES values;
    IRMULTTest_SnapshotValues(&values);
    const std::vector<int> state = JudgeReceivers(g_gui_stCurMultiIRInfo, values, m_nBasicValue, g_gui_nMultiIRDiff);
    std::vector<int> red;
    for (size_t j = 0; j < state.size(); ++j)
        if (state[j] == kRecvBad) red.push_back(static_cast<int>(j));
    return red;
}

void RecvImgWidget::UpdateWidget() { update(); }

void RecvImgWidget::paintEvent(QPaintEvent*) {
    // While inactive nothing is judged either, so the stored states keep their last values.
    if (!m_bActive) return;
    QPainter p(this);
    const int W = m_nWidth, H = m_nHeight, N = m_nTotalRecvNum;
    // One copy of the value tables per paint.
    IRMULTTESTVALUES values;
    IRMULTTest_SnapshotValues(&values);
    const std::vector<int> state = JudgeReceivers(g_gui_stCurMultiIRInfo, values, m_nBasicValue, g_gui_nMultiIRDiff);
    // The states follow the current record, the drawing loop the count stored by InitWidget.
    // Filling the whole array keeps that loop on defined values if the two differ.
    for (int j = 0; j < RECVIMG_MAX_RECV; ++j) {
        m_nRecvState[j] = j < static_cast<int>(state.size()) ? state[static_cast<size_t>(j)] : kRecvBad;
        m_nRecvBad[j] = m_nRecvState[j] == kRecvBad ? 1 : 0;
    }

    p.drawLine(5, 5, W - 5, 5);
    p.drawLine(W - 5, 5, W - 5, H - 5);
    p.drawLine(W - 5, H - 5, 5, H - 5);
    p.drawLine(5, H - 5, 5, 5);

    for (int j = 0; j < N; ++j) {
        if (m_nRecvState[j] == kRecvBad) {
            p.setPen(QColor("red"));
            p.setBrush(QBrush(QColor("red"), Qt::SolidPattern));
        } else {
            p.setPen(QColor(m_nRecvState[j] == kRecvGrey ? "grey" : "green"));
            p.setBrush(Qt::NoBrush);
        }
        p.drawEllipse(m_rcRecv[j]);
    }
    // Drawn after the circles so that the blue ring lies on top of the receiver's own colour.
    if (m_nHoverIndex >= 0 && m_nHoverIndex < N) {
        p.setPen(QColor("blue"));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(m_rcRecv[m_nHoverIndex]);
    }
    QFont font = QApplication::font();
    font.setPointSize(15);
    p.setFont(font);
    p.setPen(QColor("black"));
    for (int j = 0; j < N; ++j) p.drawText(m_rcLabel[j], QString::number(j));
}

int RecvImgWidget::ReceiverAt(const QPoint& pt) const {
    int found = -1;
    for (int j = 0; j < m_nTotalRecvNum; ++j) {
        const QRect& r = m_rcRecv[j];
        if (r.isNull()) continue;
        // The left and top border lines do not count: a square at x = 380 with width 10 is hit
        // from 381 to 389.
        if (r.left() < pt.x() && pt.x() <= r.right() && r.top() < pt.y() && pt.y() <= r.bottom()) found = j;
    }
    return found;
}

void RecvImgWidget::mouseMoveEvent(QMouseEvent* e) {
    m_nHoverIndex = -1;
    // No repaint is asked for here; the ring follows with the next timer tick, at most about 100
    // ms later.
    m_nHoverIndex = ReceiverAt(e->pos());
    QWidget::mouseMoveEvent(e);
}

void RecvImgWidget::mouseDoubleClickEvent(QMouseEvent* e) {
    if (!m_bActive) return;
    m_nPickIndex = -1;
    m_nHoverIndex = -1;
    MultiIRTest* pWin = MultiIRTest_Window();
    // The loop has no break: where squares overlap, each hit is passed to the window and the
    // highest index stays selected.
    for (int j = 0; j < m_nTotalRecvNum; ++j) {
        const QRect& r = m_rcRecv[j];
        if (r.isNull()) continue;
        const QPoint pt = e->pos();
        if (!(r.left() < pt.x() && pt.x() <= r.right() && r.top() < pt.y() && pt.y() <= r.bottom())) continue;
        m_nPickIndex = j;
        if (pWin) {
            pWin->SetGraphSelRecv(j);
            QString text;
            pWin->ShowGraphRecvText(text);
            pWin->SetRecvInfoText(text);
        }
    }
    // A double click beside the circles leaves the index at -1 and the view open.
    if (m_nPickIndex != -1) {
        DebugLog(LOG_GUI, "RecvImgWidget::mouseDoubleClickEvent", 6, "  receiver %d picked", m_nPickIndex);
        if (pWin) pWin->SetGraphOverview(0);
        // Hidden, not closed: the object and its timer live on, and the view can be shown again.
        hide();
    }
    QWidget::mouseDoubleClickEvent(e);
}

void RecvImgWidget::closeEvent(QCloseEvent* e) {
    // Accepts without PageCloseEvent or PageRestartScan, so closing this view does not restart the
    // board scan.
    e->accept();
}
