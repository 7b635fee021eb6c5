#pragma once
// The composite-board calibration page: a board with an EM pen digitiser and
// an IR touch frame over the same surface reports one pen touch in two raw
// coordinate systems. At four targets near the screen corners the page
// averages one EM and one IR point, then fits the bilinear map EM -> IR
//   x_IR = a0*x + a1*y + a2*x*y + a3,   y_IR = a4*x + a5*y + a6*x*y + a7
// whose float copy the board's flash keeps.
//
// Each target needs CalibratePoints good samples of both kinds (>=). After a
// target is accepted the first 14 EM and the first 4 IR points at the next
// target are dropped, while the pen settles.
#include <QDialog>
#include <cstdint>

class QTimer;

#include "store/ConfigAccess.h"

// The EM -> IR coefficients (doubles, and the float copy the flash writer stores).
extern double g_dTransforParam[8];
extern float g_fTransforParam[8];
// The accepted means of the last complete composite calibration.
extern CALPOINT g_pEmCalibratePoints[4];
extern CALPOINT g_pIrCalibratePoints[4];
// Settling counters (cleared when a target is accepted) and the blink paint counter.
extern int g_nEmSkipCount, g_nIrSkipCount, g_nBlinkPaintCount;
// A fit is refused when it misses one of the four IR points by more than this (raw units).
#define EMIR_FIT_TOLERANCE 4.0

class ComplexBrdCalibrate : public QDialog {
    Q_OBJECT
public:
    explicit ComplexBrdCalibrate(QWidget* parent = nullptr);
    ~ComplexBrdCalibrate() override;

    void OnInitDialog();
    void StartCalibrateFlash();
    // One raw point: boardType 1 EM pen, 0 IR frame.
    void OnWBClicked(int boardType, int x, int y);
    void SetBoardConnected(int connected);
    void SetQuitFlag(int flag);
    void SaveCalibrateParm(int n, const CALPOINT* em, const CALPOINT* ir);

    int AdjustCount() const { return m_nAdjustCount; }
    int PaintCount() const { return m_nPaintCount; }
    int EmEffectivePoints() const { return m_em.count; }
    int IrEffectivePoints() const { return m_ir.count; }
    bool IsCalibrateOK() const { return m_bCalibrateOK; }
    // True when the last fit was refused (coefficients kept).
    bool IsFitRefused() const { return m_bFitRefused; }
    QTimer* FlashTimer() const { return m_pFlashTimer; }
    // Centre of target i (0..3).
    QPoint TargetCentre(int i) const;

public slots:
    void FlashCalibrate();

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    struct SAMPLE {
        int preX = 0, preY = 0, effX = 0, effY = 0, count = 0;
        int64_t sumX = 0, sumY = 0;
        int oldX = 65535, oldY = 65535;
    };
    // Adds one point to a sample; true when it was counted.
    bool Sample(SAMPLE& s, int& skip, int skipLimit, const char* kind, int x, int y);
    void CompletionCheck();
    void GotoNextPoint(int emX, int emY, int irX, int irY);
    void Finish();
    void EndCalibrateOnce();
    void ClosePage();
    int BoardComNo() const;

    QTimer* m_pFlashTimer = nullptr;
    int m_anEm[4][2] = {}, m_anIr[4][2] = {};
    double m_dTargetWidth = 20.0, m_dTargetHeight = 20.0;
    int m_nW = 0, m_nH = 0, m_nCx0 = 0, m_nCy0 = 0;
    int m_anCx[4] = {}, m_anCy[4] = {};
    int m_nAdjustCount = 0, m_nPaintCount = 0;
    SAMPLE m_em, m_ir;
    bool m_bSampling = false;
    bool m_bBlinkOn = false;
    int m_bBoardConnected = 1;
    bool m_bQuit = false, m_bCalibrateOK = false, m_bFitRefused = false;
    int m_nQuitPaintCount = 0, m_nOkPaintCount = 0, m_nDisconnectPaintCount = 0;
    int m_nBarWidth = 60, m_nBarHeight = 10;
    bool m_bCalibrateEnded = false;
    bool m_bClosed = false;
};
