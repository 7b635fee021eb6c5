#pragma once
// The linearity test page: full screen; every raw point the current board
// reports (board units, uncalibrated) is plotted as a red dot, so bends in
// lines the operator draws straight show the board's own distortion. The
// launcher puts the board into the linear-test state; the page's close ends
// it. The picture can be cleared and saved as a PNG in the current folder.
#include "gui/PageFrame.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QDateTime>
#include <QWidget>
#include <functional>
#include <memory>

class QLineEdit;
class QPushButton;
class QSlider;
class QLabel;

// The clock the file name of a save reads; tests install their own, nullptr
// restores the system clock.
void LinearTest_SetClock(std::function<QDateTime()> fn);

class LinearTest : public CToolPage<QWidget> {
    Q_OBJECT
public:
    explicit LinearTest(QWidget* parent = nullptr);
    ~LinearTest() override;

    // One raw point of the board (board units); the board type is not used.
    void DrawOriginPoint(int boardType, int x, int y);
    // Board units to image pixels: 0 and out[0], out[1]; -1 (logged) when a
    // range is not positive.
    int CoordConversion(int x, int y, int out[2]);

    // Read by tests.
    const QImage& Image() const { return *m_pImage; }
    QRect ImageRect() const { return m_imgRect; }
    int ScreenWidthRange() const { return m_nScreenWidth; }
    int ScreenHeightRange() const { return m_nScreenHeight; }
    // The file name the next save would use (no folder: the current one).
    QString SaveFileName() const;

    QPushButton* m_btnClear = nullptr;
    QPushButton* m_btnSave = nullptr;
    QPushButton* m_btnQuit = nullptr;
    QLabel* m_labHeading = nullptr;
    QLineEdit* m_leWidth = nullptr;
    QSlider* m_slWidth = nullptr;
    QLineEdit* m_leHeight = nullptr;
    QSlider* m_slHeight = nullptr;

public slots:
    void DealWithQuit();
    int DealWithClear();
    int DealWithSave();
    void SetScreenWidthLineEditValue(int value);
    void SetScreenHeightLineEditValue(int value);

protected:
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    int m_nScreenWidth = 20000;
    int m_nScreenHeight = 20000;
    QSize m_imgSize;
    QRect m_imgRect;
    std::unique_ptr<QImage> m_pImage;
    QString m_strBoardType;
    int m_nComNo = -1;  // the board the page was opened for (-1 none)
};
