// The composite-board calibration page: four targets, an averaged EM and IR
// point at each, and the bilinear EM -> IR fit from them.
#include "calibration/ComplexBrdCalibrate.h"

#include "store/ConfigAccess.h"
#include "store/Log.h"
#include "gui/BurnBoardRecord.h"
#include "pipeline/GuiState.h"
#include "devices/EMPenDecoder.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/Pipeline.h"
#include "pipeline/Screens.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <cmath>
#include <cstdlib>

// Collects raw EM and IR points until four targets each have an accepted pair of means, then
// solves the bilinear map and publishes it in the global coefficient arrays. Points enter through
// OnWBClicked, are filtered and averaged by Sample, and move the page to the next target through
// CompletionCheck and GotoNextPoint. The fourth target leads to Finish, which replaces the
// coefficients only when FitIsSound accepts them. A flash timer drives paintEvent, which draws the
// progress and also counts the paints that end the page after a quit, a disconnect or a finish.
// OnInitDialog has to run before points or paints, since it sets the geometry and clears the
// state.
double g_dTransforParam[8];
float g_fTransforParam[8];
CALPOINT g_pEmCalibratePoints[4];
CALPOINT g_pIrCalibratePoints[4];
int g_nEmSkipCount = 0, g_nIrSkipCount = 0, g_nBlinkPaintCount = 0;

namespace {
// Returns null while gui_seqNo lies outside 0..MAX_BOARD_NUM-1. The index is read again on each
// call, so callers test the result before using it.
const CONNECTINFO* PageBoard() {
    const int seq = gui_seqNo;
    if (seq < 0 || seq >= MAX_BOARD_NUM) return nullptr;
    return &g_cPool.ConInfo[seq];
}

// Whether the fitted map is usable: finite, and through the four IR points
// within a few raw units (a singular EM set leaves the solver's input as it was).
bool FitIsSound(const double a[8], const int em[4][2], const int ir[4][2], double* pWorst) {
    double worst = 0.0;
    for (int i = 0; i < 8; ++i)
        if (!std::isfinite(a[i])) {
            *pWorst = INFINITY;
            return false;
        }
    // Puts the four EM points back through the map and keeps the largest miss on either axis. Four
    // points fix four coefficients per axis, so a good solve misses by rounding alone.
    // Coefficients left at zero map everything to (0, 0), so an IR point at (16000, 9000) would
    // miss by 16000 and fail the tolerance.
    for (int i = 0; i < 4; ++i) {
        const double x = em[i][0], y = em[i][1];
        const double fx = a[0] * x + a[1] * y + a[2] * x * y + a[3];
        const double fy = a[4] * x + a[5] * y + a[6] * x * y + a[7];
        const double d = std::fmax(std::fabs(fx - ir[i][0]), std::fabs(fy - ir[i][1]));
        if (!(d <= worst)) worst = d;
    }
    *pWorst = worst;
    return std::isfinite(worst) && worst <= EMIR_FIT_TOLERANCE;
}
}  // namespace

ComplexBrdCalibrate::ComplexBrdCalibrate(QWidget* parent) : QDialog(parent) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    setCursor(Qt::BlankCursor);
}

ComplexBrdCalibrate::~ComplexBrdCalibrate() {
    // The flash timer is created without a parent, so Qt does not delete it along with the page.
    // It is null if StartCalibrateFlash was not called.
    if (m_pFlashTimer) m_pFlashTimer->stop();
    delete m_pFlashTimer;
}

int ComplexBrdCalibrate::BoardComNo() const {
    const CONNECTINFO* c = PageBoard();
    return c ? c->comNo : -1;
}

QPoint ComplexBrdCalibrate::TargetCentre(int i) const {
    if (i < 0 || i > 3) return QPoint();
    return QPoint(m_anCx[i], m_anCy[i]);
}

// Puts all per-run state back to its start, so the same page object can run another calibration.
// m_bCalibrateEnded has to be cleared here, or EndCalibrateOnce would do nothing in the next run.
void ComplexBrdCalibrate::OnInitDialog() {
    gui_WidgetType = 4;
    DebugLog(LOG_GUI, "ComplexBrdCalibrate::OnInitDialog", 6, "ComplexBrdCalibrate::OnInitDialog");
    m_nW = g_nMainScreenX;
    m_nH = g_nMainScreenY;
    m_nCx0 = static_cast<int>((m_nW - 20) * 0.5);
    m_nCy0 = static_cast<int>((m_nH - 20) * 0.5);
    const int W = m_nW, H = m_nH;
    // Targets run clockwise from the top left, 1/32 of the screen in from the edges. A 1920 x 1080
    // screen gives x = 60, 1860, 1860, 60 and y = 33, 33, 1046, 1046 after integer division.
    const int cx[4] = {W / 32, 31 * W / 32, 31 * W / 32, W / 32};
    const int cy[4] = {H / 32, H / 32, 31 * H / 32, 31 * H / 32};
    for (int i = 0; i < 4; ++i) m_anCx[i] = cx[i], m_anCy[i] = cy[i];
    m_bBoardConnected = 1;
    m_nAdjustCount = m_nPaintCount = 0;
    m_bSampling = m_bBlinkOn = m_bQuit = m_bCalibrateOK = m_bFitRefused = false;
    m_nQuitPaintCount = m_nOkPaintCount = m_nDisconnectPaintCount = 0;
    // A fresh SAMPLE has oldX and oldY at 65535, far from ordinary raw points, so that the jump
    // test in Sample does not hold back the first target.
    m_em = SAMPLE();
    m_ir = SAMPLE();
    m_bCalibrateEnded = m_bClosed = false;
}

void ComplexBrdCalibrate::StartCalibrateFlash() {
    // The timer is created and connected once. A later call merely restarts it; a second connect
    // would paint twice per tick and halve the delays that paintEvent counts.
    if (!m_pFlashTimer) {
        m_pFlashTimer = new QTimer();
        connect(m_pFlashTimer, &QTimer::timeout, this, &ComplexBrdCalibrate::FlashCalibrate);
    }
    m_pFlashTimer->start(50);
}

// repaint() paints at once, while update() could merge several requests into one paint. The
// counters in paintEvent rely on about one paint per 50 ms tick.
void ComplexBrdCalibrate::FlashCalibrate() { repaint(); }

void ComplexBrdCalibrate::SetBoardConnected(int connected) { m_bBoardConnected = connected; }
void ComplexBrdCalibrate::SetQuitFlag(int flag) { m_bQuit = flag != 0; }

void ComplexBrdCalibrate::SaveCalibrateParm(int n, const CALPOINT* em, const CALPOINT* ir) {
    const char* fn = "ComplexBrdCalibrate::SaveCalibrateParm";
    // Copies at most four pairs and none for a zero or negative n. Entries from n onwards keep the
    // values of an earlier calibration.
    for (int i = 0; i < n && i < 4; ++i) {
        g_pEmCalibratePoints[i] = em[i];
        g_pIrCalibratePoints[i] = ir[i];
        DebugLog(LOG_GUI, fn, 6, "g_pEmCalibratePoints[%d].x == %d", i, em[i].x);
        DebugLog(LOG_GUI, fn, 6, "g_pEmCalibratePoints[%d].y == %d", i, em[i].y);
        DebugLog(LOG_GUI, fn, 6, "g_pIrCalibratePoints[%d].x == %d", i, ir[i].x);
        DebugLog(LOG_GUI, fn, 6, "g_pIrCalibratePoints[%d].y == %d", i, ir[i].y);
    }
}

bool ComplexBrdCalibrate::Sample(SAMPLE& s, int& skip, int skipLimit, const char* kind, int x, int y) {
    const char* fn = "ComplexBrdCalibrate::OnWBClicked";
    const CONNECTINFO* c = PageBoard();
    m_bSampling = true;
    // A preX of 0 means that no reference point exists yet. The current point then becomes the
    // reference for the offset test, and the sums start again from zero.
    if (s.preX == 0) {
        s.preX = s.effX = x;
        s.preY = s.effY = y;
        s.sumX = s.sumY = 0;
        s.count = 0;
    }
    DebugLog(LOG_GUI, fn, 6, "ComplexBrdCalibrate::OnWBClicked1(m_n%sPreX=%d, m_n%sPreY=%d)!!!!", kind, s.preX, kind,
             s.preY);
    DebugLog(LOG_GUI, fn, 6, "ComplexBrdCalibrate::OnWBClicked1(n%sX=%d, n%sY=%d, m_n%sEffectivePoints=%d)!!!!", kind, x,
             kind, y, kind, s.count);
    DebugLog(LOG_GUI, fn, 6, "ComplexBrdCalibrate::OnWBClicked1(m_n%sOldX=%d, m_n%sOldY=%d)!!!!", kind, s.oldX, kind,
             s.oldY);
    DebugLog(LOG_GUI, fn, 6,
             "ComplexBrdCalibrate::OnWBClicked1(m_n%sEffectiveX=%d, m_n%sEffectiveY=%d, CalibrateOffset=%d,CalibrateJump=%d)!!!!",
             kind, s.effX, kind, s.effY, c->CalibrateOffset, c->CalibrateJump);
    // Until the pen has moved CalibrateJump or more (x and y distances added) from the mean
    // accepted at the previous target, its points are ignored and do not advance the settling
    // counter. Without this, a pen resting on the old target would fill the next one. The 64-bit
    // differences avoid int overflow.
    if (s.preX != 0 && s.preY != 0 &&
        std::llabs(int64_t(y) - s.oldY) + std::llabs(int64_t(x) - s.oldX) < c->CalibrateJump) {
        DebugLog(LOG_GUI, fn, 6, "%s still click on the last position will Return", kind[0] == 'E' ? "Em" : "IR");
        s.preX = x;
        s.preY = y;
        return false;
    }
    DebugLog(LOG_GUI, fn, 6,
             "ComplexBrdCalibrate::OnWBClicked222(n%sX=%d,m_n%sEffectiveX=%d) (n%sY=%d, m_n%sEffectiveY=%d)(CalibrateOffset=%d)!!!!",
             kind, x, kind, s.effX, kind, y, kind, s.effY, c->CalibrateOffset);
    // Settling: the first points at each target are dropped.
    if (++skip < skipLimit) return false;
    // Holds the counter at the limit, so settling happens once per target and later points go
    // straight to the offset test.
    if (skip > skipLimit) skip = skipLimit;
    // A point counts when both axes lie strictly within CalibrateOffset of the running mean. With
    // an offset of 50 and a reference of 1000, x = 1010 gives a mean of 1010, and x = 1030 then
    // gives 2040 / 2 = 1020. The reference itself is not part of the sum.
    if (std::llabs(int64_t(x) - s.effX) < c->CalibrateOffset && std::llabs(int64_t(y) - s.effY) < c->CalibrateOffset) {
        s.sumX += x;
        s.sumY += y;
        ++s.count;
        s.effX = static_cast<int>(s.sumX / s.count);
        s.effY = static_cast<int>(s.sumY / s.count);
        s.preX = x;
        s.preY = y;
        DebugLog(LOG_GUI, fn, 6, "ComplexBrdCalibrate::OnWBClicked3333(m_n%sEffectivePoints=%d,CalibratePoints=%d)!!!!",
                 kind, s.count, c->CalibratePoints);
        return true;
    }
    DebugLog(LOG_GUI, fn, 6, "----------%s click on invalid area", kind[0] == 'E' ? "Em" : "IR");
    // One stray point discards the whole average, and clearing preX makes the next point the new
    // reference. This also drops a reference taken while the pen was still on the previous target.
    s.count = 0;
    s.preX = s.preY = 0;
    s.sumX = s.sumY = 0;
    return false;
}

void ComplexBrdCalibrate::OnWBClicked(int boardType, int x, int y) {
    // Points after the fourth target, while quitting or after the board left go nowhere.
    if (m_nAdjustCount >= 4 || m_bCalibrateOK || m_bQuit || !m_bBoardConnected || !PageBoard()) return;
    // EM points need a longer settling run than IR points. A point that was not counted cannot
    // complete a target, so the method returns without checking.
    if (boardType == 1) {
        if (!Sample(m_em, g_nEmSkipCount, 15, "Em", x, y)) return;
    } else if (boardType == 0) {
        if (!Sample(m_ir, g_nIrSkipCount, 5, "Ir", x, y)) return;
    }
    CompletionCheck();
}

void ComplexBrdCalibrate::CompletionCheck() {
    const char* fn = "ComplexBrdCalibrate::OnWBClicked";
    const CONNECTINFO* c = PageBoard();
    if (!c) return;
    DebugLog(LOG_GUI, fn, 6, "  EmEffectivePoints == %d, EmPointsNeed == %d", m_em.count, c->CalibratePoints);
    DebugLog(LOG_GUI, fn, 6, "  IrEffectivePoints == %d, IrPointsNeed == %d", m_ir.count, c->CalibratePoints);
    // The two kinds fill independently, and whichever finishes first keeps averaging until the
    // other reaches CalibratePoints. Clearing the counts and skip counters afterwards makes the
    // next target start from nothing.
    if (m_em.count >= c->CalibratePoints && m_ir.count >= c->CalibratePoints) {
        const int emX = m_em.effX, emY = m_em.effY, irX = m_ir.effX, irY = m_ir.effY;
        for (SAMPLE* s : {&m_em, &m_ir}) {
            s->count = 0;
            s->sumX = s->sumY = 0;
            s->preX = s->preY = 0;
        }
        g_nEmSkipCount = g_nIrSkipCount = 0;
        GotoNextPoint(emX, emY, irX, irY);
    }
}

void ComplexBrdCalibrate::GotoNextPoint(int emX, int emY, int irX, int irY) {
    const char* fn = "ComplexBrdCalibrate::GotoNextPoint";
    DebugLog(LOG_GUI, fn, 6, "ComplexBrdCalibrate::GotoNextPoint");
    if (m_nAdjustCount < 0 || m_nAdjustCount >= 4) return;
    ++m_nAdjustCount;
    // The accepted means become the old position that Sample measures the jump from at the next
    // target.
    m_em.oldX = emX, m_em.oldY = emY;
    m_ir.oldX = irX, m_ir.oldY = irY;
    // The count was already raised, so the target just accepted is one below it: the first
    // acceptance gives count 1 and fills row 0.
    const int i = m_nAdjustCount - 1;
    m_anEm[i][0] = emX, m_anEm[i][1] = emY;
    m_anIr[i][0] = irX, m_anIr[i][1] = irY;
    DebugLog(LOG_GUI, fn, 6, "ComplexBrdCalibrate::m_nAdjustCount == %d", m_nAdjustCount);
    DebugLog(LOG_GUI, fn, 6, "ComplexBrdCalibrate::m_nPaintCount == %d", m_nPaintCount);
    if (m_nAdjustCount < 4) m_nPaintCount = m_nAdjustCount;
    else Finish();
}

void ComplexBrdCalibrate::Finish() {
    const char* fn = "ComplexBrdCalibrate::GotoNextPoint";
    DebugLog(LOG_GUI, fn, 6, "GtoNextPoint:: m_nAdjustCount >=4");
    m_bSampling = false;
    // Any value of 4 or more hides the crosshair and bars in paintEvent, while its label loop
    // still shows all four coordinate pairs.
    m_nPaintCount = 5;
    m_bCalibrateOK = true;
    DebugLog(LOG_GUI, fn, 6, "ComplexBrd Calibrate Ok,exit");
    EndCalibrateOnce();
    CALPOINT em[4], ir[4];
    double src[4][2], dst[4][2];
    for (int i = 0; i < 4; ++i) {
        em[i] = {m_anEm[i][0], m_anEm[i][1]};
        ir[i] = {m_anIr[i][0], m_anIr[i][1]};
        src[i][0] = em[i].x, src[i][1] = em[i].y;
        dst[i][0] = ir[i].x, dst[i][1] = ir[i].y;
    }
    // The means are stored before the fit is judged, so they are replaced even when the
    // coefficients are not.
    SaveCalibrateParm(4, em, ir);
    double a[8] = {};
    BuildCalibrationMatrix(src, dst, a);
    double worst = 0.0;
    if (!FitIsSound(a, m_anEm, m_anIr, &worst)) {
        // A singular or degenerate set of EM points: the board keeps its map.
        DebugLog(LOG_GUI, fn, 3, "EM->IR fit refused (largest miss %.3f raw units), coefficients kept", worst);
        m_bFitRefused = true;
        return;
    }
    for (int i = 0; i < 8; ++i) {
        // Reached only with an accepted fit, so both arrays change together and a refused fit
        // leaves the previous map whole.
        g_dTransforParam[i] = a[i];
        DebugLog(LOG_GUI, fn, 6, "g_dTransforParam[%d] == %.32f", i, a[i]);
        g_fTransforParam[i] = static_cast<float>(a[i]);
    }
    for (int i = 0; i < 8; ++i)
        DebugLog(LOG_GUI, fn, 6, "g_fTransforParam[%d] == %.32f", i, static_cast<double>(g_fTransforParam[i]));
    const BOARDINFO& b = g_stBoardInfo;
    if (b.nBoardType == 7) {
        DebugLog(LOG_GUI, fn, 6, "After ComplexBoard calibrate, set writehotkeyButton Enabled");
        Gui_EnableBurnButton(IBurnBoardPage::kBtnHotkey);
    } else if (b.nBoardType == 11) {
        // A type 11 board moves on to the hotkey button when it has no hotkey strips or their
        // coordinates are already valid; otherwise the calibrate button is enabled.
        const bool noStrip = b.nLeftHotkeyNum == 0 && b.nRightHotkeyNum == 0 && b.nBottomHotkeyNum == 0;
        Gui_EnableBurnButton(noStrip || Gui_BurnHotkeyCoordValid() ? IBurnBoardPage::kBtnHotkey
                                                                     : IBurnBoardPage::kBtnCalibrate);
    }
}

void ComplexBrdCalibrate::EndCalibrateOnce() {
    // Finish, a quit, a disconnect and closeEvent all come through here, and the flag lets only
    // the first one reach Pub_EndCalibrate. After a normal run that is Finish, and the later close
    // adds nothing.
    if (m_bCalibrateEnded) return;
    m_bCalibrateEnded = true;
    Pub_EndCalibrate(BoardComNo());
}

void ComplexBrdCalibrate::ClosePage() {
    setCursor(Qt::ArrowCursor);
    if (m_pFlashTimer) m_pFlashTimer->stop();
    gui_WidgetType = -1;
    // ClosePage is called from inside paintEvent, so the close waits for the event loop instead of
    // running while a painter is active on the page.
    QTimer::singleShot(0, this, &QWidget::close);
}

void ComplexBrdCalibrate::paintEvent(QPaintEvent*) {
    const char* fn = "ComplexBrdCalibrate::paintEvent";
    QPainter p(this);
    QFont font = QApplication::font();
    font.setPointSize(15);
    p.setFont(font);
    const QPen green(Qt::green, 1, Qt::SolidLine);
    p.setPen(green);
    const CONNECTINFO* c = PageBoard();
    const int need = c ? c->CalibratePoints : 0;
    for (int i = 0; i < 4; ++i) {
        p.drawEllipse(QRectF(m_anCx[i] - 10, m_anCy[i] - 10, m_dTargetWidth, m_dTargetHeight));
        p.drawText(m_anCx[i] - 4, m_anCy[i] + 8, tr(QString::asprintf("%d", i + 1).toUtf8().constData()));
    }
    if (!m_bCalibrateOK) p.drawText(m_nCx0 - 90, m_nCy0 - 80, GetLangStr(100));
    // Scales a count to the bar: 5 of 20 points gives 15 of 60 pixels. The cap matters because one
    // kind can pass its quota while the other catches up, and a need of 0 would divide by zero.
    auto width = [&](int count) {
        if (need <= 0) return 0;
        const int w = static_cast<int>(static_cast<double>(count) / need * m_nBarWidth);
        return w > m_nBarWidth ? m_nBarWidth : w;
    };
    const int emW = width(m_em.count), irW = width(m_ir.count);
    // Bar corners (EM, IR) and label base points (EM, IR) relative to the target centre.
    static const int kBar[4][4] = {{-20, 41, -20, 31}, {-40, 41, -40, 31}, {-40, -42, -40, -52}, {-20, -42, -20, -52}};
    static const int kLabel[4][4] = {{0, 41, 0, 61}, {-140, 41, -140, 61}, {-140, -42, -140, -22}, {0, -42, 0, -22}};
    for (int i = 0; i < m_nPaintCount && i <= 3; ++i) {
        p.drawText(m_anCx[i] + kLabel[i][0], m_anCy[i] + kLabel[i][1],
                   QStringLiteral("[%1,%2]").arg(m_anEm[i][0]).arg(m_anEm[i][1]));
        p.drawText(m_anCx[i] + kLabel[i][2], m_anCy[i] + kLabel[i][3],
                   QStringLiteral("[%1,%2]").arg(m_anIr[i][0]).arg(m_anIr[i][1]));
    }
    if (m_bQuit) {
        DebugLog(LOG_GUI, fn, 6, "ESC or RightButton: quit ComplexBrdCalibrate calibrate ");
        p.drawText(m_nCx0 - 90, m_nCy0 - 30, GetLangStr(102));
        // Delays are counted in paints. At 50 ms per tick the 21st paint comes after about one
        // second, which leaves the message readable before the page closes.
        if (++m_nQuitPaintCount > 20) {
            EndCalibrateOnce();
            m_bQuit = false;
            ClosePage();
        }
    }
    if (!m_bBoardConnected) {
        DebugLog(LOG_GUI, fn, 6, "  BoardDisconect: quit Complexbrd Calibrate");
        p.drawText(m_nCx0 - 90, m_nCy0 + 130, GetLangStr(602));
        if (++m_nDisconnectPaintCount > 20) {
            EndCalibrateOnce();
            ClosePage();
        }
    }
    if (m_bCalibrateOK) {
        if (m_bFitRefused) {
            // The refused fit stays on screen as long as a quit does.
            p.setPen(QColor(255, 0, 0));
            p.drawText(m_nCx0 - 90, m_nCy0 - 30, GetLangStr(546));
            p.setPen(green);
        } else {
            p.drawText(m_nCx0 - 90, m_nCy0 - 30, GetLangStr(103));
        }
        if (++m_nOkPaintCount > (m_bFitRefused ? 20 : 10)) {
            m_bCalibrateOK = false;
            ClosePage();
        }
    }
    // Flips the crosshair between green and black every tenth paint, about twice a second. Black
    // matches the page background, so the cross seems to vanish.
    if (++g_nBlinkPaintCount >= 10) {
        g_nBlinkPaintCount = 0;
        m_bBlinkOn = !m_bBlinkOn;
    }
    const QPen blink(m_bBlinkOn ? Qt::green : Qt::black, 1, Qt::SolidLine);
    if (m_nPaintCount >= 0 && m_nPaintCount < 4) {
        p.setPen(blink);
        const int cx = m_anCx[m_nPaintCount], cy = m_anCy[m_nPaintCount];
        p.drawLine(cx - 30, cy, cx + 29, cy);
        p.drawLine(cx, cy - 30, cx, cy + 29);
        p.setPen(green);
    }
    if (m_bSampling && m_nPaintCount >= 0 && m_nPaintCount < 4) {
        const int i = m_nPaintCount, cx = m_anCx[i], cy = m_anCy[i];
        p.drawRect(cx + kBar[i][0], cy + kBar[i][1], m_nBarWidth, m_nBarHeight);
        p.drawRect(cx + kBar[i][2], cy + kBar[i][3], m_nBarWidth, m_nBarHeight);
        if (emW > 0) p.fillRect(cx + kBar[i][0], cy + kBar[i][1], emW, m_nBarHeight, Qt::yellow);
        if (irW > 0) p.fillRect(cx + kBar[i][2], cy + kBar[i][3], irW, m_nBarHeight, Qt::yellow);
    }
}

void ComplexBrdCalibrate::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        // Only marks the quit: OnWBClicked then ignores points, and paintEvent shows the message
        // and closes later. Passed to QDialog, Escape would reject the dialog at once.
        m_bQuit = true;
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void ComplexBrdCalibrate::closeEvent(QCloseEvent* e) {
    DebugLog(LOG_GUI, "ComplexBrdCalibrate::closeEvent", 6, "  Close complexBrd calibrate, EMIRHID_ChangeDoubleModToNormal");
    if (m_pFlashTimer) m_pFlashTimer->stop();
    // Covers a close that did not come through ClosePage, such as one from the window manager, so
    // the calibration is still ended and the page globals are reset.
    EndCalibrateOnce();
    g_nIREMSPECIAL = 0;
    gui_WidgetType = -1;
    e->accept();
    SetMultiCalibrateOff();
}
