#pragma once
// The hotkey and touch test page: a full-screen picture of the screen grid,
// the board's identity and hotkey strips, every test point the board reports
// (pen, coordinates, frequencies, pen tray) and every hotkey press. Everything
// is drawn into an off-screen image of the main screen's size; paintEvent
// only copies that image. The page never talks to a board: the main window
// feeds it from its board-signal slots while the boards are in test mode.
#include "pipeline/CursorData.h"

#include <QImage>
#include <QWidget>

class QTimer;

class HotKeyTest : public QWidget {
    Q_OBJECT
public:
    explicit HotKeyTest(QWidget* parent = nullptr);
    ~HotKeyTest() override;

    void DrawTestBackground();
    void drawAdjustPointImage(int comNo, int boardType, TESTPOINTINFO pointInfo);
    void drawLeftKeyImage(TESTBUTTONINFO buttonInfo);
    void drawRightKeyImage(TESTBUTTONINFO buttonInfo);
    void drawLevelKeyImage(TESTBUTTONINFO buttonInfo);
    void drawLeftKeyImageUp();
    void drawRightKeyImageUp();
    void drawLevelKeyImageUp();
    void PaintWorkereaUp();
    void drawPoints();

    const QImage& PageImage() const { return m_image; }
    bool IsCalibrated() const { return m_bCalibrated; }
    QTimer* FocusTimer() const { return m_pFocusTimer; }
    QTimer* SpeedTimer() const { return m_pSpeedTimer; }
    // Text row of pen id k of the touch class.
    int TouchRowY(int penID) const;

public slots:
    void hotkeytestSetFocus();
    void UpdatePenSpeed();

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // Ends the boards' test state once, whichever way the page ends.
    void EndTestOnce();
    void Quit(const char* log);
    void Band(class QPainter& p, int x, int y, int w);
    void Text(class QPainter& p, int x, int y, const QString& s, const QColor& c);
    bool StripShown(int strip) const;
    void DrawStripUp(int strip);
    void DrawPress(int strip, const TESTBUTTONINFO& b);
    int Shown(int raw) const;
    QFont TextFont() const;

    QImage m_image;
    QTimer* m_pFocusTimer = nullptr;
    QTimer* m_pSpeedTimer = nullptr;
    int m_nW = 0, m_nH = 0;
    int m_nTx = 0, m_nTy = 0, m_nYe = 0;
    bool m_bCalibrated = false;
    bool m_bTestEnded = false;
};
