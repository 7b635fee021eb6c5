#pragma once
// The emitter view of the multi-IR test: a frameless, screen-sized window
// that draws every emitter as a small ellipse along the screen edges, in the
// order and orientation of the frame's sides, with the PCB boundaries. An
// emitter is judged on the first two receivers that see it (the receivers
// whose emitter range holds it): healthy (green ring) when one of them sees it
// close to its reference value and not below the basic value and neither sees
// a dip against its neighbours; else failed (red disc, logged "Error
// SenderID: %d, value1:%d, value2:%d"). An emitter seen by one receiver is
// judged on that one, by none it is red; one seen only by receivers beyond
// the 60 of the value tables is grey and never judged. Resting the pointer on
// an emitter shows its number. Closing (close button, double-click, Esc)
// shows the test window again.
//
// Groups of emitters by the mirroring (group 1 = bottom range of the record,
// 2 right, 3 top, 4 left):
//   0  bottom L->R, right B->T, top R->L, left T->B
//   1  bottom R->L, left B->T, top L->R, right T->B
//   2  top L->R, right T->B, bottom R->L, left B->T
//   3  top R->L, left T->B, bottom L->R, right B->T
// Each repaint copies the value tables once (IRMULTTest_SnapshotValues).
#include "store/DataFiles.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

struct IRMULTTESTVALUES;
class QKeyEvent;

#define SENDIMG_MAX_SEND 1000
#define SENDIMG_MAX_PCB 10

// 1 while an emitter view is open (set by the test window when it shows one).
extern int g_gui_bSendImgOpen;
// Per emitter id the receivers whose emitter range holds it, in receiver
// order; filled when an emitter view is built.
extern QList<int> g_listSendRecvID[SENDIMG_MAX_SEND];

// What an emitter of the view is drawn as.
enum { kSendGood = 0, kSendBad = 1, kSendGrey = 2 };

// Shows the open multi-IR test window again (through the main window's pointer).
void ShowMultiIRTestWindow();

class SendImgWidget : public QWidget {
    Q_OBJECT
public:
    explicit SendImgWidget(QWidget* parent = nullptr);
    ~SendImgWidget() override;

    // Geometry, layout, receiver lists, repaint timer.
    void OnInitWidget();

    // The emitters the paint draws red, computed on a fresh copy of the value
    // tables by the same judgement the paint uses.
    std::vector<int> RedSenders() const;
    // The judgement of emitters 0..total-1 (kSendGood, kSendBad, kSendGrey),
    // with the receivers of each emitter from g_listSendRecvID; pDip (when
    // given) gets 1 for each emitter that dips on one of its receivers.
    static std::vector<int> JudgeSenders(int nTotalSend, const IRMULTTESTVALUES& values, int nBasic, int nDiff,
                                         int nCompare, std::vector<int>* pDip = nullptr);

    // Read-only views for the tests.
    int BottomSendNum() const { return m_nBottomSendNum; }
    int RightSendNum() const { return m_nRightSendNum; }
    int TopSendNum() const { return m_nTopSendNum; }
    int LeftSendNum() const { return m_nLeftSendNum; }
    int TotalSendNum() const { return m_nTotalSendNum; }
    int XInterval() const { return m_nXInterval; }
    int YInterval() const { return m_nYInterval; }
    int HoverSend() const { return m_nHoverSend; }
    QRect SendRect(int s) const { return (s >= 0 && s < SENDIMG_MAX_SEND) ? m_rectSend[s] : QRect(); }
    QRect TipRect() const { return m_rectTip; }
    QPoint PcbStart(int g, int m) const { return Pcb(m_ptPcbStart, g, m); }
    QPoint PcbEnd(int g, int m) const { return Pcb(m_ptPcbEnd, g, m); }
    int SendErr(int s) const { return (s >= 0 && s < SENDIMG_MAX_SEND) ? m_bSendErr[s] : 1; }
    int SendDip(int s) const { return (s >= 0 && s < SENDIMG_MAX_SEND) ? m_bSendDip[s] : 0; }
    QTimer* UpdateTimer() const { return updateTimer.get(); }

public slots:
    void UpdateWidget();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override { SubWindowEscKeyPressEvent(e); }
    // Esc: shows the test window again and closes; other keys: plain handling.
    void SubWindowEscKeyPressEvent(QKeyEvent* e);

private:
    static QPoint Pcb(const QPoint (&a)[4][SENDIMG_MAX_PCB], int g, int m) {
        return (g >= 0 && g < 4 && m >= 0 && m < SENDIMG_MAX_PCB) ? a[g][m] : QPoint();
    }

    int m_nScreenWidth = 0;
    int m_nScreenHeight = 0;
    int m_nBottomSendNum = 0;
    int m_nRightSendNum = 0;
    int m_nTopSendNum = 0;
    int m_nLeftSendNum = 0;
    int m_nTotalSendNum = 0;
    int m_nXInterval = 0;
    int m_nYInterval = 0;
    int m_nHoverSend = -1;
    int m_nTipWidth = 40;
    int m_nTipHeight = 20;
    QRect m_rectSend[SENDIMG_MAX_SEND];
    int m_nSendGroup[SENDIMG_MAX_SEND];   // 1..4, 0 not laid out
    QRect m_rectTip;
    QPoint m_ptPcbStart[4][SENDIMG_MAX_PCB];
    QPoint m_ptPcbEnd[4][SENDIMG_MAX_PCB];
    int m_nPcbMarks[4] = {0, 0, 0, 0};     // marks laid out per group
    int m_bSendErr[SENDIMG_MAX_SEND];
    int m_bSendDip[SENDIMG_MAX_SEND];
    std::unique_ptr<QTimer> updateTimer;
};
