#pragma once
// The hotkey-strip calibration page: the factory operator touches the two end
// keys of every hotkey strip of the board (left, right, bottom); the six
// averaged raw points give the strip geometry and the key table that the
// board-information burn window writes into the board's flash.
//
// Sampling per target: a sample starts at the first raw point; each point
// within CalibrateOffset (per axis) of the running mean is added, any other
// point or a pen lift restarts it; CalibratePoints + 1 good points accept the
// target. A point within CalibrateJump (city block) of the point accepted
// last is the pen still resting there and adds nothing.
#include "pipeline/HotkeyStrip.h"

#include <QDialog>

class QTimer;

class HotkeyCalibrate : public QDialog {
    Q_OBJECT
public:
    explicit HotkeyCalibrate(QWidget* parent = nullptr);
    ~HotkeyCalibrate() override;

    void OnInitDialog();
    // Creates and starts the 50 ms repaint timer.
    void StartCalibrateFlash();
    // One raw point of the calibrating board.
    void OnWBClicked(int x, int y);
    // Pen lifted: the running sample restarts.
    void ClearClickState();
    // Esc or the pen's right button: the page quits after its quit text.
    void SetQuitFlag(int flag);

    // The bound forms of the strip geometry (process-wide records).
    static void SaveHotkeyCalibrateParm(int pointsNum, const Point* points);
    static int SetHotkeyBoundInfo();

    // State, read by tests and the burn window.
    const Point* Points() const { return m_points; }
    int AdjustCount() const { return m_nAdjustCount; }
    int PaintCount() const { return m_nPaintCount; }
    int EffectivePoints() const { return m_nEffectivePoints; }
    bool IsCalibrateOK() const { return m_bCalibrateOK; }
    bool IsQuitting() const { return m_bQuit; }
    QTimer* FlashTimer() const { return m_pFlashTimer; }
    // Target bar corner of target i (0..5).
    QPoint TargetCorner(int i) const;

public slots:
    void FlashCalibrate();

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void GotoNextPoint(int x, int y);
    void Finish();
    void ResetSample();
    // Ends the board's calibrating state once, whichever way the page ends.
    void EndCalibrateOnce();
    int BoardComNo() const;
    bool StripHasKeys(int target) const;

    QTimer* m_pFlashTimer = nullptr;
    Point m_points[HK_POINT_NUM] = {};
    int m_nW = 0, m_nH = 0;
    int m_nCx = 0, m_nCy = 0;
    int m_anTargetX[HK_POINT_NUM] = {}, m_anTargetY[HK_POINT_NUM] = {};
    int m_nBarWidth = 60, m_nBarHeight = 10;
    int m_nAdjustCount = 0;
    int m_nPaintCount = 0;
    int m_nOldX = 65535, m_nOldY = 65535;
    int m_nPreX = 0, m_nPreY = 0;
    int m_nEffectiveX = 0, m_nEffectiveY = 0;
    int m_nEffectivePoints = 0;
    int64_t m_nSumX = 0, m_nSumY = 0;
    bool m_bShowTarget = false;
    bool m_bQuit = false;
    int m_nQuitPaintCount = 0;
    bool m_bCalibrateOK = false;
    int m_nOkPaintCount = 0;
    bool m_bCalibrateEnded = false;
};
