/*
 * Draws the IR emitters at screen size along the edges, so that a failing one can be found at its
 * place on the frame. The constructor lays out boxes, board marks and the list of receivers that
 * see each emitter, then starts a 100 ms repaint timer. Each paint takes a snapshot of the values
 * and lets JudgeSenders decide on the colours from that list and the tables. Hovering shows an
 * emitter's number; a double click, Esc or closing brings the test window back and destroys the
 * view.
 */
#include "diagnostics/SendImgWidget.h"

#include "store/Log.h"
#include "devices/IRMultTest.h"
#include "diagnostics/MultiIRTest.h"
#include "irengine/IrEngine.h"
#include "pipeline/Screens.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cstdlib>
#include <map>

// Set back to 0 on the ways out of the view, so it also holds for code that has no pointer to the
// widget.
int g_gui_bSendImgOpen = 0;
// Indexed by emitter, each entry holding receiver indexes in rising order. OnInitWidget rebuilds
// it and JudgeSenders reads it, so although JudgeSenders is static it needs a view built from the
// current record first.
QList<int> g_listSendRecvID[SENDIMG_MAX_SEND];

namespace {
// A value of one receiver's table; absent entries (and receivers outside the
// tables) read as 0 and nothing is inserted.
int TableValue(const std::vector<std::map<int, int>>& t, int rcv, int snd) {
    if (rcv < 0 || rcv >= static_cast<int>(t.size())) return 0;
    const auto it = t[static_cast<size_t>(rcv)].find(snd);
    return it == t[static_cast<size_t>(rcv)].end() ? 0 : it->second;
}

int Bound(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Where a group of emitters runs along the screen edges.
enum PLACEMENT { kBottomLR, kBottomRL, kTopLR, kTopRL, kRightBT, kRightTB, kLeftBT, kLeftTB };

// The placement of groups 1..4 (index 0..3) per mirroring 0..3.
const PLACEMENT kGroupPlacement[4][4] = {
    {kBottomLR, kRightBT, kTopRL, kLeftTB},
    {kBottomRL, kLeftBT, kTopLR, kRightTB},
    {kTopLR, kRightTB, kBottomRL, kLeftBT},
    {kTopRL, kLeftTB, kBottomLR, kRightBT},
};

// The first two receivers of an emitter inside the value tables; the count
// of all receivers that see it goes to *pSeen.
int TableReceivers(int s, int* pR, int* pSeen) {
    const QList<int>& list = g_listSendRecvID[s];
    *pSeen = list.size();
    // pR needs room for two entries, and slots not filled keep the caller's value. A list of 3, 4,
    // 5 gives pR = 3, 4, a result of 2 and *pSeen = 3. A list holding just receivers beyond the
    // tables gives 0 with *pSeen above 0, which is how JudgeSenders tells "not measurable" from
    // "seen by none".
    int n = 0;
    for (int r : list) {
        if (r < 0 || r >= MULTIIR_TABLE_RCV) continue;
        if (n < 2) pR[n] = r;
        ++n;
    }
    return n < 2 ? n : 2;
}
}  // namespace

void ShowMultiIRTestWindow() {
    if (MultiIRTest* pWin = MultiIRTest_Window()) pWin->setVisible(true);
}

SendImgWidget::SendImgWidget(QWidget* parent) : QWidget(parent) {
    for (int s = 0; s < SENDIMG_MAX_SEND; ++s) {
        m_bSendErr[s] = 1;
        m_bSendDip[s] = 0;
        m_nSendGroup[s] = 0;
    }
    // Each press of the test window's emitter button makes a new view; a
    // closed one is never shown again.
    setAttribute(Qt::WA_DeleteOnClose);
    // The layout is computed once per object; a changed record or mirroring needs a new view.
    OnInitWidget();
}

SendImgWidget::~SendImgWidget() {
    // The timer has no Qt parent; the unique_ptr owns and deletes it.
    if (updateTimer) updateTimer->stop();
}

void SendImgWidget::OnInitWidget() {
    const char* fn = "SendImgWidget::OnInitWidget";
    const MULTIIRTYPEINFO& rec = g_gui_stCurMultiIRInfo;
    m_nScreenWidth = g_nMainScreenX > 0 ? g_nMainScreenX : 0;
    m_nScreenHeight = g_nMainScreenY > 0 ? g_nMainScreenY : 0;
    // Both ends belong to the range, hence the + 1: 0 to 89 is 90 emitters. An end before the
    // start comes out as 0 instead of a negative count.
    m_nBottomSendNum = Bound(rec.bottomEnd - rec.bottomStart + 1, 0, SENDIMG_MAX_SEND);
    m_nRightSendNum = Bound(rec.rightEnd - rec.rightStart + 1, 0, SENDIMG_MAX_SEND);
    m_nTopSendNum = Bound(rec.topEnd - rec.topStart + 1, 0, SENDIMG_MAX_SEND);
    m_nLeftSendNum = Bound(rec.leftEnd - rec.leftStart + 1, 0, SENDIMG_MAX_SEND);
    m_nTotalSendNum = Bound(rec.totalSendNum, 0, SENDIMG_MAX_SEND);
    if (rec.totalSendNum > SENDIMG_MAX_SEND)
        DebugLog(LOG_GUI, fn, 3, "  %d emitters, the view draws %d", rec.totalSendNum, SENDIMG_MAX_SEND);
    // One emitter's share of the edge. A width of 1920 with 90 bottom emitters gives 1900 / 100 =
    // 19 pixels. The ten extra shares leave room for the 50 pixel offset at the corners and keep
    // the divisor above zero. The top row uses the same step as the bottom, the left column the
    // same as the right.
    m_nXInterval = static_cast<int>(static_cast<float>(m_nScreenWidth - 20) / static_cast<float>(m_nBottomSendNum + 10));
    m_nYInterval = static_cast<int>(static_cast<float>(m_nScreenHeight - 20) / static_cast<float>(m_nRightSendNum + 10));
    DebugLog(LOG_GUI, fn, 6, "  m_nBottomSendNum:%d", m_nBottomSendNum);
    DebugLog(LOG_GUI, fn, 6, "  m_nRightSendNum:%d", m_nRightSendNum);
    DebugLog(LOG_GUI, fn, 6, "  m_nTopSendNum:%d", m_nTopSendNum);
    DebugLog(LOG_GUI, fn, 6, "  m_nLeftSendNum:%d", m_nLeftSendNum);
    DebugLog(LOG_GUI, fn, 6, "  m_nTotalSendNum:%d", m_nTotalSendNum);
    DebugLog(LOG_GUI, fn, 6, "  m_nXInterval:%d", m_nXInterval);
    DebugLog(LOG_GUI, fn, 6, "  m_nYInterval:%d", m_nYInterval);

    const int W = m_nScreenWidth, H = m_nScreenHeight, X = m_nXInterval, Y = m_nYInterval;
    const int mode = g_gui_nMultiIRMirror;
    const int pcbNum[4] = {Bound(rec.bottomPcbNum, 0, SENDIMG_MAX_PCB), Bound(rec.rightPcbNum, 0, SENDIMG_MAX_PCB),
                           Bound(rec.topPcbNum, 0, SENDIMG_MAX_PCB), Bound(rec.leftPcbNum, 0, SENDIMG_MAX_PCB)};
    const int* pcbEnd[4] = {rec.bottomPcbEnd, rec.rightPcbEnd, rec.topPcbEnd, rec.leftPcbEnd};
    for (int g = 0; g < 4; ++g) m_nPcbMarks[g] = 0;
    // The mirroring indexes kGroupPlacement, so other values must stay out. The emitters then keep
    // group 0, which the hover test skips.
    if (mode >= 0 && mode <= 3) {
        const int B = m_nBottomSendNum, R = m_nRightSendNum, T = m_nTopSendNum;
        for (int s = 0; s < m_nTotalSendNum; ++s) {
            int g, a;
            // Finds the group and the position in it: with 90 bottom and 50 right emitters, s =
            // 100 becomes g = 1, a = 10.
            if (s < B) g = 0, a = s;
            else if (s < B + R) g = 1, a = s - B;
            else if (s < B + R + T) g = 2, a = s - B - R;
            else g = 3, a = s - B - R - T;
            const PLACEMENT pl = kGroupPlacement[mode][g];
            int left = 0, top = 0;
            QPoint ms, me;   // PCB mark at the far end of the box
            // The placement names the edge and the direction in which a grows. For kRightBT with a
            // screen of 1920 x 1080 and Y = 17, a = 10 gives left = 1920 - 17 - 20 = 1883 and top
            // = 1080 - 187 - 50 = 843. The mark lies on the side of the box where the next emitter
            // follows, here its upper edge at y = 843.
            switch (pl) {
            case kBottomLR:
                left = (a + 1) * X + 50, top = H - X - 20;
                ms = QPoint((a + 2) * X + 50, H - 5), me = QPoint((a + 2) * X + 50, H - 50);
                break;
            case kBottomRL:
                left = W - (a + 1) * X - 50, top = H - X - 20;
                ms = QPoint(W - (a + 1) * X - 50, H - 5), me = QPoint(W - (a + 1) * X - 50, H - 50);
                break;
            case kTopLR:
                left = (a + 1) * X + 50, top = 20;
                ms = QPoint((a + 2) * X + 50, 5), me = QPoint((a + 2) * X + 50, 50);
                break;
            case kTopRL:
                left = W - (a + 1) * X - 50, top = mode == 3 ? X + 20 : 20;
                ms = QPoint(W - (a + 1) * X - 50, 5), me = QPoint(W - (a + 1) * X - 50, 50);
                break;
            case kRightBT:
                left = W - Y - 20, top = H - (a + 1) * Y - 50;
                ms = QPoint(W - 5, H - (a + 1) * Y - 50), me = QPoint(W - 50, H - (a + 1) * Y - 50);
                break;
            case kRightTB:
                left = W - Y - 20, top = (a + 1) * Y + 50;
                ms = QPoint(W - 5, (a + 2) * Y + 50), me = QPoint(W - 50, (a + 2) * Y + 50);
                break;
            case kLeftBT:
                left = 20, top = H - (a + 1) * Y - 50;
                ms = QPoint(5, H - (a + 1) * Y - 50), me = QPoint(50, H - (a + 1) * Y - 50);
                break;
            case kLeftTB:
                left = mode == 3 ? Y + 20 : 20, top = (a + 1) * Y + 50;
                ms = QPoint(5, (a + 2) * Y + 50), me = QPoint(50, (a + 2) * Y + 50);
                break;
            }
            const bool horizontal = pl == kBottomLR || pl == kBottomRL || pl == kTopLR || pl == kTopRL;
            // Along the edge a box is exactly one step long, so neighbours touch without a gap;
            // across the edge it is twice that.
            m_rectSend[s] = horizontal ? QRect(left, top, X, 2 * X) : QRect(left, top, 2 * Y, Y);
            m_nSendGroup[s] = g + 1;
            for (int m = 0; m < pcbNum[g]; ++m) {
                // The record names a board's last emitter by its overall index s, not by its
                // position in the group. With boards ending at 29, 59 and 89, three marks are
                // stored.
                if (pcbEnd[g][m] != s) continue;
                m_ptPcbStart[g][m] = ms;
                m_ptPcbEnd[g][m] = me;
                // Highest filled slot plus one, not a count: a board end that matched no emitter
                // leaves an empty slot in between, which the paint passes over.
                if (m + 1 > m_nPcbMarks[g]) m_nPcbMarks[g] = m + 1;
            }
        }
    }

    // The receivers that see each emitter, in receiver order.
    for (QList<int>& l : g_listSendRecvID) l.clear();
    // The list is global and was cleared above, or an earlier view's receivers would remain in it.
    // A receiver with range 10 to 30 is added to emitters 10 and 30 as well as those between.
    const int nRecv = Bound(rec.totalRecvNum, 0, MULTIIR_MAX_RANGES);
    for (int s = 0; s < m_nTotalSendNum; ++s)
        for (int k = 0; k < nRecv; ++k)
            if (rec.rangeStart[k] <= s && s <= rec.rangeEnd[k]) g_listSendRecvID[s].append(k);

    updateTimer = std::make_unique<QTimer>();
    connect(updateTimer.get(), &QTimer::timeout, this, &SendImgWidget::UpdateWidget);
    updateTimer->start(100);
    setMouseTracking(true);
    setFixedSize(m_nScreenWidth, m_nScreenHeight);
}

std::vector<int> SendImgWidget::JudgeSenders(int nTotalSend, const IRMULTTESTVALUES& values, int nBasic, int nDiff,
                                             int nCompare, std::vector<int>* pDip) {
    const int total = Bound(nTotalSend, 0, SENDIMG_MAX_SEND);
    const MULTIIRTYPEINFO& rec = g_gui_stCurMultiIRInfo;
    const float diff = static_cast<float>(nDiff) / 100.0f;
    const float compare = static_cast<float>(nCompare) / 100.0f;
    // Emitters start out bad and must earn another state, so one that no receiver sees ends up
    // red.
    std::vector<int> state(static_cast<size_t>(total), kSendBad);
    if (pDip) pDip->assign(static_cast<size_t>(total), 0);
    for (int s = 0; s < total; ++s) {
        int r[2] = {-1, -1}, seen = 0;
        const int n = TableReceivers(s, r, &seen);
        // Seen only by receivers the value tables do not hold: not judged.
        if (n == 0 && seen > 0) {
            state[static_cast<size_t>(s)] = kSendGrey;
            continue;
        }
        // A dip against the neighbours on either receiver fails the emitter.
        bool dip = false;
        for (int i = 0; i < n; ++i) {
            const int k = r[i];
            // At either end of a receiver's range one neighbour lies outside it and may read as 0,
            // which would distort the average, so the dip test is left out there.
            if (s == rec.rangeStart[k] || s == rec.rangeEnd[k]) continue;
            const int c = TableValue(values.cur, k, s);
            // Neighbours of 200 and 180 average 190. With a compare value of 40 percent, a reading
            // of 100 lies 90 below, more than 76, and counts as a dip. A reading above the average
            // gives a negative difference and is no dip.
            const int m = (TableValue(values.cur, k, s + 1) + TableValue(values.cur, k, s - 1)) / 2;
            if (static_cast<float>(m - c) > compare * static_cast<float>(m)) dip = true;
        }
        // Skips the reference test, so a dip on one receiver outweighs a good value on the other.
        if (dip) {
            if (pDip) (*pDip)[static_cast<size_t>(s)] = 1;
            continue;
        }
        for (int i = 0; i < n; ++i) {
            const int c = TableValue(values.cur, r[i], s);
            const int b = TableValue(values.basic, r[i], s);
            // The limit is relative to the reference b: at 30 percent, b = 150 and c = 100 differ
            // by 50, more than 45, and fail. In contrast to the dip test, one passing receiver is
            // enough here.
            if (!(static_cast<float>(std::abs(b - c)) > diff * static_cast<float>(b)) && c >= nBasic) {
                state[static_cast<size_t>(s)] = kSendGood;
                break;
            }
        }
    }
    return state;
}

// Includes emitters failed by a dip, since they stay kSendBad; grey ones are left out. It takes
// its own snapshot, so the result can be newer than the picture on screen.
std::vector<int> SendImgWidget::RedSenders() const {
    IRMULTTESTVALUES values;
    IRMULTTest_SnapshotValues(&values);
    const std::vector<int> state =
        JudgeSenders(m_nTotalSendNum, values, g_gui_nMultiIRBasic, g_gui_nMultiIRDiff, g_gui_nMultiIRCompare);
    std::vector<int> red;
    for (size_t s = 0; s < state.size(); ++s)
        if (state[s] == kSendBad) red.push_back(static_cast<int>(s));
    return red;
}

void SendImgWidget::UpdateWidget() { update(); }

void SendImgWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int W = m_nScreenWidth, H = m_nScreenHeight;
    // One copy of the value tables per paint.
    IRMULTTESTVALUES values;
    IRMULTTest_SnapshotValues(&values);
    std::vector<int> dip;
    const std::vector<int> state =
        JudgeSenders(m_nTotalSendNum, values, g_gui_nMultiIRBasic, g_gui_nMultiIRDiff, g_gui_nMultiIRCompare, &dip);
    // Slots past the last emitter are reset too, to error 1 and dip 0.
    for (int s = 0; s < SENDIMG_MAX_SEND; ++s) {
        m_bSendErr[s] = 1;
        m_bSendDip[s] = s < static_cast<int>(dip.size()) ? dip[static_cast<size_t>(s)] : 0;
    }

    p.drawLine(5, 5, W - 5, 5);
    p.drawLine(W - 5, 5, W - 5, H - 5);
    p.drawLine(5, H - 5, W - 5, H - 5);
    p.drawLine(5, 5, 5, H - 5);

    for (int s = 0; s < m_nTotalSendNum; ++s) {
        // The index is in range because JudgeSenders got the same count, already limited by
        // OnInitWidget, and returns one state per emitter.
        const int st = state[static_cast<size_t>(s)];
        m_bSendErr[s] = st == kSendBad ? 1 : 0;
        if (st == kSendBad) {
            // The -1 start values matter: for an emitter with fewer than two usable receivers,
            // TableValue turns the -1 into a logged 0.
            int r[2] = {-1, -1}, seen = 0;
            TableReceivers(s, r, &seen);
            p.setPen(QColor("red"));
            p.setBrush(QBrush(QColor("red"), Qt::SolidPattern));
            DebugLog(LOG_GUI, "SendImgWidget::paintEvent", 6, "Error SenderID: %d, value1:%d, value2:%d", s,
                     TableValue(values.cur, r[0], s), TableValue(values.cur, r[1], s));
        } else {
            p.setBrush(Qt::NoBrush);
            p.setPen(QColor(st == kSendGrey ? "grey" : "green"));
        }
        p.drawEllipse(m_rectSend[s]);
    }
    // Drawn after the circles, so number and blue ring are not painted over by neighbouring
    // emitters.
    if (m_nHoverSend >= 0 && m_nHoverSend < m_nTotalSendNum) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QColor("black"));
        QFont font = QApplication::font();
        font.setPointSize(15);
        p.setFont(font);
        p.drawText(m_rectTip, QString::number(m_nHoverSend));
        p.setPen(QColor("blue"));
        p.drawEllipse(m_rectSend[m_nHoverSend]);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QColor("black"));
    // Slots with both points still at 0,0 were never filled and would otherwise draw a dot in the
    // corner.
    for (int g = 0; g < 4; ++g)
        for (int m = 0; m < m_nPcbMarks[g]; ++m)
            if (!m_ptPcbStart[g][m].isNull() || !m_ptPcbEnd[g][m].isNull())
                p.drawLine(m_ptPcbStart[g][m], m_ptPcbEnd[g][m]);
}

void SendImgWidget::mouseMoveEvent(QMouseEvent* e) {
    const int x = e->pos().x(), y = e->pos().y();
    const int mode = g_gui_nMultiIRMirror;
    const bool mirrorTB = mode == 2 || mode == 3;   // top and bottom swapped
    // Cleared first so that the number and ring vanish once the pointer leaves the emitters. The
    // change shows with the next timer repaint.
    m_nHoverSend = -1;
    for (int s = 0; s < m_nTotalSendNum; ++s) {
        const QRect& r = m_rectSend[s];
        if (m_nSendGroup[s] == 0) continue;
        if (!(r.left() < x && x <= r.right() && r.top() < y && y <= r.bottom())) continue;
        m_nHoverSend = s;
        int left = r.left(), top = r.top();
        // Moves the number from the box towards the middle of the screen. Group 1 lies at the
        // bottom in modes 0 and 1, so its number goes 20 up, and at the top in modes 2 and 3, so
        // it goes 20 down. Sideways the step is 40 to the left but 20 to the right, because the
        // text runs rightwards from its corner.
        switch (m_nSendGroup[s]) {
        case 1: top += mirrorTB ? 20 : -20; break;
        case 2: left += (mode == 0 || mode == 2) ? -40 : 20; break;
        case 3: top += mirrorTB ? -20 : 20; break;
        default: left += (mode == 0 || mode == 2) ? 20 : -40; break;
        }
        m_rectTip = QRect(left, top, m_nTipWidth, m_nTipHeight);
    }
    QWidget::mouseMoveEvent(e);
}

// Works anywhere in the view, not just on an emitter. close() runs closeEvent before it returns,
// and Qt defers the deletion to the event loop, so the lines after it still run on a live object.
void SendImgWidget::mouseDoubleClickEvent(QMouseEvent*) {
    close();
    g_gui_bSendImgOpen = 0;
    ShowMultiIRTestWindow();
}

// The user's close button, Esc and the double click all pass through here. Once accepted,
// WA_DeleteOnClose destroys the widget, so pointers to it must not be kept.
void SendImgWidget::closeEvent(QCloseEvent* e) {
    e->accept();
    g_gui_bSendImgOpen = 0;
    ShowMultiIRTestWindow();
}

void SendImgWidget::SubWindowEscKeyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        // The test window is shown before this one goes; closeEvent asks for it again, which does
        // nothing to a window already visible.
        ShowMultiIRTestWindow();
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}
