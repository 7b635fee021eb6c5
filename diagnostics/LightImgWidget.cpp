/*
 * Runs the end of a light test from its own repainting: the refresh timer requests an update, and
 * paintEvent fetches the samples, checks whether the curve is complete, and then analyses, reports
 * and draws it. The need-analyse and reset-done flags limit the report and the table reset to one
 * each until the setters arm them again. The curve and its marks go into an off-screen image
 * first; axes and image are then painted onto the widget. DrawAxis uses the scale and the
 * completeness flag that paintEvent sets earlier in the same pass.
 */
#include "diagnostics/LightImgWidget.h"

#include "gui/GuiHelpers.h"
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "devices/IRTube.h"
#include "diagnostics/InfraredLightTest.h"

#include <QMouseEvent>
#include <QPainter>

// The raw value at the top edge of the plot. Y and DrawAxis use 5000 in its place when it is zero
// or negative.
int g_gui_nMultiIRFullScale = 5000;

namespace {
const int kViewW = 800, kViewH = 300;
const int kPlotX = 30, kPlotW = 600, kPlotH = 250;

QString F2(double d) { return QString::number(d, 'f', 2); }
}  // namespace

// The size is fixed because the drawing uses absolute pixel positions. The timer is owned by the
// widget through its parent and stays idle until StartRefreshTimer.
LightImgWidget::LightImgWidget(InfraredLightTest* pOwner, QWidget* parent) : QWidget(parent), m_pOwner(pOwner) {
    setFixedSize(kViewW, kViewH);
    m_pRefreshTimer = new QTimer(this);
    connect(m_pRefreshTimer, &QTimer::timeout, this, &LightImgWidget::UpdateImg);
}

// Reads the configuration on each call, so changed requirements apply from the next analysis or
// report without being passed to the widget.
LIGHTCURVEPARAM LightImgWidget::Params() const {
    LIGHTCURVEPARAM par;
    par.nTotalSteps = m_nTotalStepNum;
    par.nLightType = m_nLightType;
    par.nCenterSampleNum = m_nCenterSampleNum;
    par.nMinValuePercent = g_stCfgLightTest.minvaluepercent;
    par.nRecvMinValue = g_stCfgLightTest.recvminvalue;
    par.nSendMinValue = g_stCfgLightTest.sendminvalue;
    par.nRecvMinAngle = g_stCfgLightTest.recvminangle;
    par.nSendMinAngle = g_stCfgLightTest.sendminangle;
    return par;
}

// Multiplies in 64 bits so large values do not overflow. At full scale 5000, value 0 gives 250,
// 1200 gives 190 and 5000 gives 0; larger values give a negative y and are clipped by the painter.
int LightImgWidget::Y(int value) const {
    const int fs = g_gui_nMultiIRFullScale > 0 ? g_gui_nMultiIRFullScale : 5000;
    return kPlotH - static_cast<int>(static_cast<long long>(value) * kPlotH / fs);
}

// On failure the previous m_stResult stays in place, so m_bAnalysed must be checked before its
// marks are used.
void LightImgWidget::FindMaxHalfMaxValueAngel(const std::vector<int>& v) {
    LIGHTCURVERESULT r;
    m_bAnalysed = LightCurve_Analyse(v, Params(), &r) == 0;
    if (m_bAnalysed) m_stResult = r;
}

// Must follow FindMaxHalfMaxValueAngel, whose outcome selects between the full report and the
// single red line. The currents are shown in both cases.
void LightImgWidget::SetTestResult() {
    if (!m_pOwner) return;
    m_pOwner->SetSndElecLineEditText(0, QString::number(LightCurve_CurrentMa(g_nTubeTestSndElec.load()), 'g', 6));
    m_pOwner->SetSndElecLineEditText(1, QString::number(LightCurve_CurrentMa(g_nTubeStdSndElec.load()), 'g', 6));
    m_pOwner->ClearTestResult();
    // Read before the report is built, because the offset between physical and measured centre is
    // computed from it.
    m_nPhysicalCenterStep = g_nIrTubeCenterStep.load();
    if (!m_bAnalysed) {
        m_pOwner->AppendTestResult(LightCurve_ShortCurveLine());
        return;
    }
    for (const QString& line : LightCurve_Report(m_stResult, Params(), m_nPhysicalCenterStep))
        m_pOwner->AppendTestResult(line);
}

void LightImgWidget::mousePressEvent(QMouseEvent* e) {
    DebugLog(LOG_GUI, "LightImgWidget::mousePressEvent", 6, "  mouse press at x:%d", e->pos().x());
}

// The empty override accepts the move event, so Qt does not pass it on to the parent widget.
void LightImgWidget::mouseMoveEvent(QMouseEvent*) {}

void LightImgWidget::paintEvent(QPaintEvent*) {
    const int T = m_nTotalStepNum;
    // Sized up front because setPoint does not grow the polygon.
    m_curve = QPolygon(T > 0 ? T : 0);
    // no steps: nothing is drawn along the steps and nothing is divided by them
    m_fPixelsPerStep = T > 0 ? static_cast<float>(kPlotW) / static_cast<float>(T) : 0.0f;
    m_Image.reset(new QImage(kPlotW, kPlotH, QImage::Format_RGB32));
    // QImage is null when its memory cannot be allocated; this repaint then ends without axes or
    // image.
    if (m_Image->isNull()) {
        DebugLog(LOG_GUI, "LightImgWidget::paintEvent", 6, "  new m_Image error!!");
        m_Image.reset();
        return;
    }
    m_Image->fill(m_nLightType == 1 ? QColor(255, 255, 255) : QColor(Qt::darkGray));
    // Completeness is decided anew in each repaint, so DrawAxis never labels marks on the strength
    // of an earlier curve.
    m_bComplete = false;
    if (m_nTestRunning) {
        std::vector<int> v;
        // Count, analysis and drawing all use this one local vector, so they agree within a
        // repaint.
        IRTube_CopyCurve(&v);
        const int n = static_cast<int>(v.size());
        // Runs in every repaint of a running test; m_nValuesWritten keeps a curve that is already
        // logged from being written again.
        LightCurve_LogValues(v, T, g_stCfgLightTest.lightdata, &m_nValuesWritten);
        // judged once the fixture's reader has also taken the currents and
        // the centre step that follow the last samples
        if (T > 0 && n == T && !IRTube_TestReaderRunning()) {
            m_bComplete = true;
            // At 1320 steps a step is about 0.45 pixels wide, so step 660 lands at x 300 of the
            // image and neighbouring steps can share a column.
            for (int i = 0; i < n; ++i)
                m_curve.setPoint(i, static_cast<int>(static_cast<float>(i) * m_fPixelsPerStep), Y(v[static_cast<size_t>(i)]));
            // The flag is cleared before the work, so later repaints draw the stored result
            // instead of judging and reporting again.
            if (m_nNeedAnalyse) {
                m_nNeedAnalyse = 0;
                FindMaxHalfMaxValueAngel(v);
                SetTestResult();
            }
            // Set before the call for the same reason: the finished curve is repainted many times
            // but must request only one reset.
            if (m_nResetDone == 0) {
                m_nResetDone = 1;
                if (m_pOwner) m_pOwner->DealWithReset();
            }
        }
        // This painter ends with the block, before DrawImage reads the image it draws on.
        QPainter ip(m_Image.get());
        if (m_bComplete) {
            ip.setPen(m_nLightType == 1 ? QColor(Qt::darkMagenta) : QColor(Qt::yellow));
            ip.drawPolyline(m_curve);
            // Without a verdict the curve is still drawn, but its marks are left out.
            if (m_bAnalysed) {
                const LIGHTCURVERESULT& r = m_stResult;
                const int cx = static_cast<int>(r.m_nCenterValueStep * m_fPixelsPerStep);
                const int lx = static_cast<int>(r.nLeftMinValueStep * m_fPixelsPerStep);
                const int rx = static_cast<int>(r.nRightMinValueStep * m_fPixelsPerStep);
                ip.setPen(QPen(Qt::red, 1));
                ip.drawLine(cx, 0, cx, kPlotH - 1);
                ip.setPen(QPen(Qt::blue, 1));
                ip.drawLine(lx, 0, lx, kPlotH - 1);
                ip.drawLine(rx, 0, rx, kPlotH - 1);
                ip.setPen(QPen(Qt::red, 3));
                // The end point lies beyond the 600-pixel image and is clipped, so the line spans
                // the full plot width.
                ip.drawLine(0, Y(r.NoiseValue), kPlotX + kPlotW - 1, Y(r.NoiseValue));
                ip.drawLine(0, Y(r.MaxValue), kPlotX + kPlotW - 1, Y(r.MaxValue));
                ip.setPen(QPen(Qt::green, 3));
                ip.drawLine(0, Y(r.MinValue), kPlotX + kPlotW - 1, Y(r.MinValue));
            }
        }
    }
    QPainter p(this);
    // The axes come first; the image then covers whatever reaches into the plot area.
    DrawAxis(p);
    DrawImage(p);
}

void LightImgWidget::DrawAxis(QPainter& p) {
    const int fs = g_gui_nMultiIRFullScale > 0 ? g_gui_nMultiIRFullScale : 5000;
    // The pixel height of 500 raw units: 25 at full scale 5000. The minimum of 1 keeps the label
    // rows apart when a very large full scale would round it to 0.
    const int h = kPlotH * 500 / fs > 0 ? kPlotH * 500 / fs : 1;
    const Qt::Alignment at = Qt::AlignLeft | Qt::AlignTop;
    QFont font = p.font();
    font.setPixelSize(10);  // "5000" fits the 30-pixel box
    p.setFont(font);
    p.setPen(Qt::red);
    p.drawText(QRect(689, 0, 90, h), at, QStringLiteral("mW/sr"));
    for (int i = 0; i <= fs / 500; ++i) {
        // Rows count upward from the bottom plot row: value 0 is at y 249 and 500 at y 224.
        const int y = kPlotH - 1 - i * h;
        p.setPen(Qt::black);
        p.drawText(QRect(0, y, 30, h), at, QString::number(i * 500));
        p.drawText(QRect(629, y, 90, h), at, F2(LightCurve_ToMwSr(i * 500)));
        p.setPen(Qt::green);
        p.drawLine(15, y, 30, y);
        p.drawLine(629, y, 644, y);
    }
    p.setPen(Qt::black);
    // All three flags are needed, since m_stResult may hold values from an earlier analysis.
    if (m_nTestRunning && m_bComplete && m_bAnalysed) {
        const LIGHTCURVERESULT& r = m_stResult;
        const int cx = static_cast<int>(r.m_nCenterValueStep * m_fPixelsPerStep);
        const int lx = static_cast<int>(r.nLeftMinValueStep * m_fPixelsPerStep);
        const int rx = static_cast<int>(r.nRightMinValueStep * m_fPixelsPerStep);
        // Image positions need 30 added to become view positions. The left label's box therefore
        // ends at its blue line, while the other two boxes start at their lines.
        p.drawText(QRect(lx - 30, 249, 60, 40), at, QStringLiteral("-") + F2(r.dLeftAngle));
        p.drawText(QRect(cx + 30, 249, 30, 40), at, QStringLiteral("0"));
        p.drawText(QRect(rx + 30, 249, 60, 40), at, F2(r.dRightAngle));
        m_nPhysicalCenterStep = g_nIrTubeCenterStep.load();
        const int px = static_cast<int>(m_nPhysicalCenterStep * m_fPixelsPerStep);
        // The tip points at the centre step reported by the fixture, which can differ from the
        // measured centre: step 660 of 1320 puts it at x 330.
        const QPoint tri[3] = {QPoint(px + 30, 249), QPoint(px + 20, 269), QPoint(px + 40, 269)};
        p.setPen(Qt::red);
        p.setBrush(Qt::red);
        p.drawPolygon(tri, 3);
        p.setBrush(Qt::NoBrush);
        p.setPen(Qt::black);
    }
    QString left, right;
    // The end labels depend only on the step count, so they are drawn even when no test is
    // running.
    LightCurve_DegreeAxisEnds(m_nTotalStepNum, &left, &right);
    p.drawText(QRect(30, 249, 60, 40), at, left);
    p.drawText(QRect(585, 249, 60, 40), at, right);
}

// The shift by kPlotX happens only here, which is why drawing into the image itself starts at x 0.
void LightImgWidget::DrawImage(QPainter& p) {
    if (m_Image) p.drawImage(kPlotX, 0, *m_Image);
}
