#pragma once
// The receiver bar view of the multi-IR test window: a 400 x 300 drawing of
// the frame outline with one circle per receiver, on the side where the
// receiver sits. A receiver that sees at least one emitter healthy (close to
// its reference value and not below the basic value) is a green ring, one
// that sees none a filled red disc; receivers beyond the 60 of the value
// tables are grey rings and never judged. Hovering draws a blue ring;
// double-clicking a receiver switches the test window's graph to it and
// hides this view.
//
// Receiver index j runs side by side: bottom 0..B-1, right B..B+R-1, top
// B+R..B+R+T-1, left up to the record's total. Layout by the mirroring:
//   0 counter-clockwise from the bottom-left corner, 1 left and right
//   swapped, 2 top and bottom swapped, 3 turned by half a turn.
// Each repaint copies the value tables once (IRMULTTest_SnapshotValues).
#include "store/DataFiles.h"
#include "gui/PageFrame.h"

#include <QRect>
#include <QTimer>
#include <QWidget>
#include <vector>

struct IRMULTTESTVALUES;

#define RECVIMG_MAX_RECV 90

// What a receiver of the bar view is drawn as.
enum { kRecvGood = 0, kRecvBad = 1, kRecvGrey = 2 };

class RecvImgWidget : public CToolPage<QWidget> {
    Q_OBJECT
public:
    explicit RecvImgWidget(QWidget* parent = nullptr);

    // Re-reads the layout of the current record, judges every receiver bad
    // until the first paint, starts the 100 ms repaint and fixes 400 x 300.
    void InitWidget();
    void SetBasicValue(int nValue);
    void SetActive(int nActive);

    // The receivers the paint draws red, computed on a fresh copy of the
    // value tables by the same judgement the paint uses.
    std::vector<int> RedReceivers() const;
    // The judgement of every receiver 0..N-1 of the record (kRecvGood, kRecvBad, kRecvGrey).
    static std::vector<int> JudgeReceivers(const MULTIIRTYPEINFO& rec, const IRMULTTESTVALUES& values,
                                           int nBasicValue, int nDiffPercent);

    // Read-only views for the test window and the tests.
    int IsActive() const { return m_bActive; }
    int HoverIndex() const { return m_nHoverIndex; }
    int PickIndex() const { return m_nPickIndex; }
    int BasicValue() const { return m_nBasicValue; }
    int TotalRecvNum() const { return m_nTotalRecvNum; }
    int HSize() const { return m_nHSize; }
    int VSize() const { return m_nVSize; }
    int RecvBad(int j) const { return (j >= 0 && j < RECVIMG_MAX_RECV) ? m_nRecvBad[j] : 1; }
    QRect RecvRect(int j) const { return (j >= 0 && j < RECVIMG_MAX_RECV) ? m_rcRecv[j] : QRect(); }
    QRect LabelRect(int j) const { return (j >= 0 && j < RECVIMG_MAX_RECV) ? m_rcLabel[j] : QRect(); }
    QTimer* RefreshTimer() { return &refreshTimer; }

public slots:
    void UpdateWidget();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override { EscCloseKeyPressEvent(e); }
    void closeEvent(QCloseEvent* e) override;

private:
    // The receiver whose square holds the point (highest index wins), -1 none.
    int ReceiverAt(const QPoint& pt) const;

    int m_nWidth = 450;
    int m_nHeight = 300;
    int m_nBottomRecvNum = 0;
    int m_nRightRecvNum = 0;
    int m_nTopRecvNum = 0;
    int m_nLeftRecvNum = 0;
    int m_nTotalRecvNum = 0;
    int m_nHSize = 0;
    int m_nVSize = 0;
    int m_nLabelWidth = 400;
    int m_nLabelHeight = 200;
    int m_nHoverIndex = -1;
    int m_nPickIndex = -1;
    int m_bActive = 0;
    int m_nBasicValue = 0;
    int m_nRecvBad[RECVIMG_MAX_RECV];
    int m_nRecvState[RECVIMG_MAX_RECV];
    QRect m_rcRecv[RECVIMG_MAX_RECV];
    QRect m_rcLabel[RECVIMG_MAX_RECV];
    QTimer refreshTimer;
};
