#pragma once
// The receiver signal graph of the multi-IR test window. On every repaint it
// copies the two value tables once (IRMULTTest_SnapshotValues), judges every
// receiver (too high; mean too far from its neighbour's) and every emitter of
// every receiver (too far from its reference, below the basic value, or a dip
// against its two neighbours), draws the values as step curves with failing
// emitters in red, keeps the fault list the detail dialog shows, and asks the
// device test for new reference values when more than 60 emitters fail.
//
// Overview: receivers 0 .. R/2-1 in the upper graph, the rest in the lower
// one, one pixel column per emitter, receiver after receiver. Single-receiver
// view: the emitters of one receiver spread over the screen width. A
// double-click switches between them.
//
// Receivers from 60 on are outside the value tables: they are drawn grey and
// never judged nor listed.
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QPainter;
class QTimer;
struct IRMULTTESTVALUES;
struct MULTIIRTYPEINFO;

// The fault list: entry i of each list is one fault (receiver number,
// emitter id, the emitter's latest value when listed). At most 100 entries.
#define MULTIIR_MAX_FAULTS 100
extern QList<int> g_listErrRecvID;
extern QList<int> g_listErrSendID;
extern QList<int> g_listErrValue;
void MultiIRFaults_Clear();

// Receivers the value tables hold.
#define MULTIIR_VALUE_RCV 60
// More faults than this in one paint ask for new reference values.
#define MULTIIR_RECAPTURE_FAULTS 60

// The thresholds of one analysis.
struct MULTIIRLIMITS {
    int nDiffPercent = 15;
    int nComparePercent = 33;
    int nBasicValue = 500;
    int nFullValue = 4096;     // 256 for byte values
};

// One emitter of one receiver, as the analysis judged it.
struct MULTIIREMITTER {
    int nSend = 0;       // emitter id
    int nCur = 0;        // latest value
    int nBasic = 0;      // reference value
    int bFault = 0;      // too far from the reference, or below the basic value
    int bLow = 0;        // below the basic value
    int bDip = 0;        // dips against its two neighbours
    int bGrey = 0;       // receiver outside the value tables: not judged
};
struct MULTIIRRECEIVER {
    int nRecv = 0;
    int bHigh = 0;       // 70 % of its emitters at 95 % of the full value
    int nMean = 0;
    std::vector<MULTIIREMITTER> emitters;   // id order
};
// The analysis of one snapshot against the current record.
struct MULTIIRANALYSIS {
    std::vector<MULTIIRRECEIVER> receivers;   // 0 .. R-1
    int nHighRecvNum = 0;
    int bTooHigh = 0;            // high receivers >= half of R
    int nNeighbourPair = -1;     // k of the first pair k, k+1 whose means differ by more than 1000
    int nFaultCount = 0;         // emitters failing the reference test
};
// Judges every receiver and emitter of the record on the snapshot.
void MultiIR_Analyse(const MULTIIRTYPEINFO& info, const IRMULTTESTVALUES& values, const MULTIIRLIMITS& lim,
                     MULTIIRANALYSIS* pOut);
// The fault list after one paint: every faulty emitter (fault or dip) of a
// judged receiver is offered in order; a paint with none empties the list.
void MultiIR_UpdateFaultList(const MULTIIRANALYSIS& a);

// The save dialog: (caption, starting folder, filter) -> the chosen name, or
// empty when cancelled. Tests install their own; nullptr restores
// QFileDialog::getSaveFileName.
using MultiIRSaveDialogFn = std::function<QString(const QString&, const QString&, const QString&)>;
void MultiIRImgWidget_SetSaveDialog(MultiIRSaveDialogFn fn);

class MultiIRImgWidget : public QWidget {
    Q_OBJECT
public:
    explicit MultiIRImgWidget(QWidget* parent = nullptr);
    ~MultiIRImgWidget() override;

    void SetDiffPercent(int v) { m_nDiffPercent = v; }
    void SetComparePercent(int v) { m_nComparePercent = v; }
    void SetBasicValue(int v) { m_nBasicValue = v; }
    void SetTestRunning(int v) { m_bTestRunning = v; }
    void SetOverview(int v) { m_bOverview = v; }
    void ResetImages();
    void SetSN(const char* szSN);
    void StartRefreshTimer(int ms);
    void StopRefreshTimer();
    void GetSelRecvText(QString& text);
    // 0 saved; -1 no running test or the write failed; -2 cancelled.
    int SaveImgToFile();

    // Read by tests and the window.
    int TestRunning() const { return m_bTestRunning; }
    int Overview() const { return m_bOverview; }
    int HighRecvNum() const { return m_nHighRecvNum; }
    int DiffPercent() const { return m_nDiffPercent; }
    int ComparePercent() const { return m_nComparePercent; }
    int BasicValue() const { return m_nBasicValue; }
    QString SN() const { return m_strSN; }
    QTimer* RefreshTimer() const { return refreshTimer; }
    const QImage* SaveImage() const { return m_SaveImage.get(); }
    const MULTIIRANALYSIS& LastAnalysis() const { return *m_pLast; }
    // The colour the last paint gave an emitter's band at column x of the
    // upper (bLower 0) or lower graph, or of the single receiver.
    QRgb BandColour(int bLower, int x) const;

    int m_nSelRecv = 0;

public slots:
    void UpdateImg();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void DrawAnsysImg(QPainter& p);
    void DrawAxes(QPainter& p);
    void DrawSaveImgAxes(QPainter& p);
    void DrawAxesSized(QPainter& p, const QSize& size);
    void DrawGraph(QImage* pImg, const std::vector<int>& recvs, int bSingle, const char* szFn);
    int Y(int v) const;

    std::unique_ptr<QImage> m_AnsysImage;
    std::unique_ptr<QImage> m_SecondImage;
    std::unique_ptr<QImage> m_SaveImage;
    QSize m_WidgetSize;
    QSize m_ImgSize;
    QSize m_SecondImgSize;
    QSize m_SaveImgSize;
    QRect m_rectFirst;
    QRect m_rectSecond;
    int m_bOverview = 1;
    int m_bTestRunning = 0;
    int m_nDiffPercent = 15;
    int m_nComparePercent = 33;
    int m_nBasicValue = 500;
    int m_nScreenWidth = 0;
    int m_nScreenHeight = 0;
    int m_nHighRecvNum = 0;
    int m_nScaleStep = 500;
    QString m_strSN;
    QTimer* refreshTimer = nullptr;
    std::unique_ptr<MULTIIRANALYSIS> m_pLast;
};
