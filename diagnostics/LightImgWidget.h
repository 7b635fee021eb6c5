#pragma once
// The light curve view of the IR tube light test window: while a test runs it
// repaints every 100 ms from the curve the fixture's reader collects (one
// value per turntable step); once the curve holds all its steps it judges it
// once (diagnostics/LightCurveAnalysis.h), writes the report into the
// window's result text and asks the window to turn the table back. It draws
// the curve with its marks over a value axis in raw units and in mW/sr.
//
// Plot: 600 x 250 pixels at x 30 of the 800 x 300 view; a value v is drawn
// at y = 250 - v * 250 / full scale (integers), step i at x = i * 600 / T.
#include "diagnostics/LightCurveAnalysis.h"

#include <QImage>
#include <QPolygon>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

class InfraredLightTest;

// The value full scale of the light views (the multi-IR test changes it).
extern int g_gui_nMultiIRFullScale;

class LightImgWidget : public QWidget {
    Q_OBJECT
public:
    explicit LightImgWidget(InfraredLightTest* pOwner, QWidget* parent = nullptr);

    void SetLightType(int n) { m_nLightType = n; }
    void SetCenterSampleNum(int n) { m_nCenterSampleNum = n; }
    void SetTotalStepNum(int n) { m_nTotalStepNum = n; }
    void DeleteImage() { m_Image.reset(); }
    void SetResetDone(int n) { m_nResetDone = n; }
    void SetNeedAnalyse(int n) { m_nNeedAnalyse = n; }
    void SetTestRunning(int n) { m_nTestRunning = n; }
    void SetNoiseValue(int n) { m_stResult.NoiseValue = n; }
    void StartRefreshTimer(int ms) { m_pRefreshTimer->start(ms); }

    int TestRunning() const { return m_nTestRunning; }
    int NeedAnalyse() const { return m_nNeedAnalyse; }
    int ResetDone() const { return m_nResetDone; }
    int TotalStepNum() const { return m_nTotalStepNum; }
    int LightType() const { return m_nLightType; }
    int ValuesWritten() const { return m_nValuesWritten; }
    int Analysed() const { return m_bAnalysed ? 1 : 0; }
    const LIGHTCURVERESULT& Result() const { return m_stResult; }
    QTimer* RefreshTimer() const { return m_pRefreshTimer; }

public slots:
    void UpdateImg() { update(); }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    LIGHTCURVEPARAM Params() const;
    void FindMaxHalfMaxValueAngel(const std::vector<int>& v);
    void SetTestResult();
    void DrawAxis(QPainter& p);
    void DrawImage(QPainter& p);
    int Y(int value) const;

    InfraredLightTest* m_pOwner;
    std::unique_ptr<QImage> m_Image;
    QTimer* m_pRefreshTimer;
    int m_nTotalStepNum = LC_ANGLE_STEPS;
    int m_nLightType = 0;
    int m_nTestRunning = 0;
    int m_nNeedAnalyse = 0;
    int m_nResetDone = 0;
    int m_nValuesWritten = 0;
    int m_nCenterSampleNum = 400;
    int m_nPhysicalCenterStep = 0;
    bool m_bComplete = false;   // the curve of this repaint holds all steps
    bool m_bAnalysed = false;   // the last analysis gave a verdict (marks drawn)
    LIGHTCURVERESULT m_stResult;
    float m_fPixelsPerStep = 600.0f / LC_ANGLE_STEPS;
    QPolygon m_curve;
};
