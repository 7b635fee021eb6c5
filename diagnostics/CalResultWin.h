#pragma once
// The draw-line result window of the multi-IR test: a full-screen canvas on
// which every contact the frame reports in line-test mode is drawn as a path,
// one colour per contact id, so the operator sees whether the frame tracks
// several fingers cleanly.
//
// Line-test report of the frame (64 bytes, little-endian):
//   [0..1]        report header, not looked at
//   [2]           0, else the report is rejected
//   [3]           1, else the report is rejected
//   [4]           n, the point count 0..8; more rejects the report
//   [5 + 7k]      contact id of point k (signed)
//   [6 + 7k]      a second byte, kept but not used
//   [7 + 7k]      state: 7 down or moving, 4 lifted (others change nothing)
//   [8 + 7k ..]   x, signed 16-bit, 0..32767 across the frame
//   [10 + 7k ..]  y, signed 16-bit, 0..32767 down the frame
// A report shorter than 62 bytes is rejected; with n = 8 the last point ends
// at byte 60.
//
// The device's line-test thread hands a copy of every report to DataGeted by
// a queued call (the window registers itself as the receiver when it is
// built), so everything here runs on the GUI thread.
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointF>
#include <QWidget>
#include <cstdint>
#include <vector>

class QTimer;

// One parsed contact: first on the frame's 0..32767 scale, then in window pixels.
struct ResultPoint {
    double x = 0;
    double y = 0;
    int8_t id = 0;
    int8_t reserved = 0;  // the report's second byte, not used
    int8_t state = 0;     // 7 down or moving, 4 lifted
};

enum { kLinePointDown = 7, kLinePointUp = 4, kLineFrameMinLen = 62, kLineFrameMaxPoints = 8 };

class CalResultWin : public QWidget {
    Q_OBJECT
public:
    explicit CalResultWin(QWidget* parent = nullptr);

    // Applies the report rules above: 0 and the points in report order, or -1
    // for a rejected report (pOut is then left empty).
    static int ParseFrame(const QByteArray& report, std::vector<ResultPoint>* pOut);
    // The pen colour of a contact id (black outside 0..31).
    static QColor ColorOfId(int id);

    // Read by tests and the opener.
    bool IsStopped() const { return m_bStopped; }
    int RecvCount() const { return m_nRecvCount; }
    const QImage& Canvas() const { return m_image; }
    const QMap<int, QList<QPointF>>& CurLines() const { return m_mapCurLines; }
    const QList<QPair<int, QList<QPointF>>>& FinishedLines() const { return m_listLines; }
    QTimer* CheckTimer() const { return checkTimer; }

public slots:
    // Starts collecting and shows the window (the canvas is kept).
    void startPlay();
    // The 5000 ms check: wipes the drawing once a whole period passed without a report.
    void checkDataRecvCount();
    // One report from the line-test thread.
    void DataGeted(QByteArray report);

public:
    void clearScreen();

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // Board scale to window pixels.
    void ScalePoints(std::vector<ResultPoint>& points) const;
    // Opens, extends and finishes the paths by contact id and state.
    void AddPoints(const std::vector<ResultPoint>& points);
    // Paints every stored path into the canvas.
    void RenderStrokes();

    bool m_bStopped = true;
    int m_nRecvCount = 0;
    int m_nLastRecvCount = 0;
    QMap<int, QList<QPointF>> m_mapCurLines;
    QList<QPair<int, QList<QPointF>>> m_listLines;
    QMap<int, QColor> m_mapColor;
    QImage m_image;
    QTimer* checkTimer = nullptr;
};
