// The hotkey-strip calibration page: six end keys touched in order, their
// averaged raw points turned into the strip geometry and key table.
#include "calibration/HotkeyCalibrate.h"

#include "store/ConfigAccess.h"
#include "store/Log.h"
#include "gui/BurnBoardRecord.h"
#include "pipeline/GuiState.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/HotkeyStrip.h"
#include "pipeline/Pipeline.h"
#include "pipeline/Screens.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>
#include <cstdlib>

namespace {
// The board of the page's pool slot, or null when the slot is not a valid one.
const CONNECTINFO* PageBoard() {
    const int seq = gui_seqNo;
    if (seq < 0 || seq >= MAX_BOARD_NUM) return nullptr;
    return &g_cPool.ConInfo[seq];
}

// Targets come in pairs: 0 and 1 left, 2 and 3 right, 4 and 5 bottom. A result of 0 means the
// board lacks that strip.
int StripKeys(int target) {
    if (target < 2) return g_stBoardInfo.nLeftHotkeyNum;
    if (target < 4) return g_stBoardInfo.nRightHotkeyNum;
    return g_stBoardInfo.nBottomHotkeyNum;
}
}  // namespace

void HotkeyCalibrate::SaveHotkeyCalibrateParm(int pointsNum, const Point* points) {
    HotkeyStrip_SaveBound(pointsNum, points, g_stBoardInfo);
}
int HotkeyCalibrate::SetHotkeyBoundInfo() { return HotkeyStrip_BoundInfoBound(); }

HotkeyCalibrate::HotkeyCalibrate(QWidget* parent) : QDialog(parent) {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    setCursor(Qt::BlankCursor);
}

HotkeyCalibrate::~HotkeyCalibrate() {
    // The timer is created without a parent, so this class owns it and must delete it.
    if (m_pFlashTimer) m_pFlashTimer->stop();
    delete m_pFlashTimer;
}

bool HotkeyCalibrate::StripHasKeys(int target) const { return StripKeys(target) != 0; }

int HotkeyCalibrate::BoardComNo() const {
    const CONNECTINFO* c = PageBoard();
    return c ? c->comNo : -1;
}

QPoint HotkeyCalibrate::TargetCorner(int i) const {
    if (i < 0 || i >= HK_POINT_NUM) return QPoint();
    return QPoint(m_anTargetX[i], m_anTargetY[i]);
}

// Must run before points or paints arrive, because it sets the target corners and picks the first
// target. On a 1920 x 1080 screen the corners are (30,245), (30,970), (1830,245), (1830,970),
// (250,1055) and (1610,1055).
void HotkeyCalibrate::OnInitDialog() {
    gui_WidgetType = 3;
    DebugLog(LOG_GUI, "HotkeyCalibrate::OnInitDialog", 6, "HotkeyCalibrate::OnInitDialog");
    m_nW = g_nMainScreenX;
    m_nH = g_nMainScreenY;
    m_nCx = static_cast<int>((m_nW - 20) * 0.5);
    m_nCy = static_cast<int>((m_nH - 20) * 0.5);
    const int W = m_nW, H = m_nH;
    const int xs[HK_POINT_NUM] = {30, 30, W - 90, W - 90, 250, W - 310};
    const int ys[HK_POINT_NUM] = {H / 4 - 25, H - 110, H / 4 - 25, H - 110, H - 25, H - 25};
    for (int i = 0; i < HK_POINT_NUM; ++i) m_anTargetX[i] = xs[i], m_anTargetY[i] = ys[i];
    m_bShowTarget = true;
    m_bQuit = m_bCalibrateOK = false;
    m_nQuitPaintCount = m_nOkPaintCount = 0;
    m_bCalibrateEnded = false;
    ResetSample();
    // 65535 on both axes stands in for the accepted point until there is one, so touches well away
    // from it pass the jump test in OnWBClicked.
    m_nOldX = m_nOldY = 65535;
    // Sampling starts at the first strip that has keys; with only bottom keys both counters start
    // at 4. With no keys at all they stay at 0 and OnWBClicked ignores each point.
    int first = 0;
    if (g_stBoardInfo.nLeftHotkeyNum != 0) first = 0;
    else if (g_stBoardInfo.nRightHotkeyNum != 0) first = 2;
    else if (g_stBoardInfo.nBottomHotkeyNum != 0) first = 4;
    m_nAdjustCount = m_nPaintCount = first;
}

void HotkeyCalibrate::StartCalibrateFlash() {
    if (!m_pFlashTimer) {
        m_pFlashTimer = new QTimer();
        connect(m_pFlashTimer, &QTimer::timeout, this, &HotkeyCalibrate::FlashCalibrate);
    }
    m_pFlashTimer->start(50);
}

// These repaints also drive the end of the page, since paintEvent counts its own calls to time the
// closing.
void HotkeyCalibrate::FlashCalibrate() { repaint(); }

// An m_nPreX of 0 marks that no sample is running, and OnWBClicked then seeds a new one. The last
// accepted point is kept, so a pen still resting there is recognised after a reset.
void HotkeyCalibrate::ResetSample() {
    m_nEffectivePoints = 0;
    m_nSumX = m_nSumY = 0;
    m_nPreX = m_nPreY = 0;
}

void HotkeyCalibrate::ClearClickState() { ResetSample(); }

void HotkeyCalibrate::SetQuitFlag(int flag) { m_bQuit = flag != 0; }

void HotkeyCalibrate::OnWBClicked(int x, int y) {
    const char* fn = "HotkeyCalibrate::OnWBClicked";
    const BOARDINFO& b = g_stBoardInfo;
    DebugLog(LOG_GUI, fn, 8, "g_stBoardInfo.nLeftHotkeyNum == %d", b.nLeftHotkeyNum);
    DebugLog(LOG_GUI, fn, 8, "g_stBoardInfo.nRightHotkeyNum == %d", b.nRightHotkeyNum);
    DebugLog(LOG_GUI, fn, 8, "g_stBoardInfo.nBottomHotkeyNum == %d", b.nBottomHotkeyNum);
    if (b.nLeftHotkeyNum == 0 && b.nRightHotkeyNum == 0 && b.nBottomHotkeyNum == 0) return;
    // Points after the last target (or while quitting) have no target to go to.
    if (m_bCalibrateOK || m_bQuit || m_nAdjustCount >= HK_POINT_NUM) return;
    const CONNECTINFO* c = PageBoard();
    if (!c) return;
    if (!m_bShowTarget) m_bShowTarget = true;
    // The first point of a sample becomes the provisional mean, so it is compared with itself
    // below and passes whenever CalibrateOffset is above 0.
    if (m_nPreX == 0) {
        m_nPreX = m_nEffectiveX = x;
        m_nPreY = m_nEffectiveY = y;
        m_nSumX = m_nSumY = 0;
        m_nEffectivePoints = 0;
    }
    DebugLog(LOG_GUI, fn, 6, "HotkeyCalibrate::OnWBClicked1(m_nPreX=%d, m_nPreY=%d)!!!!", m_nPreX, m_nPreY);
    DebugLog(LOG_GUI, fn, 6, "HotkeyCalibrate::OnWBClicked1(nX=%d, nY=%d, m_nEffectivePoints=%d)!!!!", x, y,
             m_nEffectivePoints);
    DebugLog(LOG_GUI, fn, 6, "HotkeyCalibrate::OnWBClicked1(m_nOldX=%d, m_nOldY=%d)!!!!", m_nOldX, m_nOldY);
    DebugLog(LOG_GUI, fn, 6,
             "HotkeyCalibrate::OnWBClicked1(m_nEffectiveX=%d, m_nEffectiveY=%d, CalibrateOffset=%d,CalibrateJump=%d)!!!!",
             m_nEffectiveX, m_nEffectiveY, c->CalibrateOffset, c->CalibrateJump);
    // Differences are taken in 64 bits so that extreme coordinates cannot overflow. With an
    // accepted point (1000,1000) and a CalibrateJump of 20, a point (1010,1005) is 15 away and is
    // ignored.
    if (m_nPreX != 0 && m_nPreY != 0 &&
        std::llabs(int64_t(y) - m_nOldY) + std::llabs(int64_t(x) - m_nOldX) < c->CalibrateJump) {
        m_nPreX = x;
        m_nPreY = y;
        return;
    }
    DebugLog(LOG_GUI, fn, 6,
             "HotkeyCalibrate::OnWBClicked222(nX=%d,m_nEffectiveX=%d) (nY=%d, m_nEffectiveY=%d)(CalibrateOffset=%d)!!!!",
             x, m_nEffectiveX, y, m_nEffectiveY, c->CalibrateOffset);
    // The limit is strict and applies to each axis alone. After x values 1000 and 1004 the mean is
    // 2004 / 2 = 1002, and the next point is measured against 1002, not against the first one.
    if (std::llabs(int64_t(x) - m_nEffectiveX) < c->CalibrateOffset &&
        std::llabs(int64_t(y) - m_nEffectiveY) < c->CalibrateOffset) {
        m_nSumX += x;
        m_nSumY += y;
        ++m_nEffectivePoints;
        m_nEffectiveX = static_cast<int>(m_nSumX / m_nEffectivePoints);
        m_nEffectiveY = static_cast<int>(m_nSumY / m_nEffectivePoints);
        m_nPreX = x;
        m_nPreY = y;
        DebugLog(LOG_GUI, fn, 6, "HotkeyCalibrate::OnWBClicked3333(m_nEffectivePoints=%d,CalibratePoints=%d)!!!!",
                 m_nEffectivePoints, c->CalibratePoints);
        // With CalibratePoints at 10 the eleventh good point accepts the target. The sample is
        // emptied before moving on, so the next target starts from zero.
        if (m_nEffectivePoints > c->CalibratePoints) {
            const int mx = m_nEffectiveX, my = m_nEffectiveY;
            ResetSample();
            GotoNextPoint(mx, my);
        }
    } else {
        // The stray point is dropped too; the one after it seeds the new sample.
        ResetSample();
    }
}

// Stores the mean for the current target and picks the next. m_nAdjustCount is the target being
// sampled and m_nPaintCount the one drawn; they must agree, or the operator touches one key while
// another is stored.
void HotkeyCalibrate::GotoNextPoint(int x, int y) {
    const char* fn = "HotkeyCalibrate::GotoNextPoint";
    DebugLog(LOG_GUI, fn, 6, "HotkeyCalibrate::GotoNextPoint");
    if (m_nAdjustCount < 0 || m_nAdjustCount >= HK_POINT_NUM) return;
    ++m_nAdjustCount;
    m_nOldX = x;
    m_nOldY = y;
    const int stored = m_nAdjustCount - 1;
    m_points[stored] = {x, y};
    DebugLog(LOG_GUI, fn, 6, "HotkeyCalibrate::m_nAdjustCount == %d", m_nAdjustCount);
    DebugLog(LOG_GUI, fn, 6, "HotkeyCalibrate::m_nPaintCount == %d", m_nPaintCount);
    switch (stored) {
    case HK_LEFT_FIRST: m_nPaintCount = 1; break;
    case HK_LEFT_LAST:
        // The increment above has already moved m_nAdjustCount to 2, so skipping an absent right
        // strip must set both counters to 4. Otherwise the bottom keys would be stored as right
        // ones.
        if (g_stBoardInfo.nRightHotkeyNum != 0) m_nPaintCount = 2;
        else if (g_stBoardInfo.nBottomHotkeyNum != 0) m_nPaintCount = m_nAdjustCount = 4;
        else Finish();
        break;
    case HK_RIGHT_FIRST: m_nPaintCount = 3; break;
    case HK_RIGHT_LAST:
        if (g_stBoardInfo.nBottomHotkeyNum != 0) m_nPaintCount = 4;
        else Finish();
        break;
    case HK_BOTTOM_FIRST: m_nPaintCount = 5; break;
    default: Finish(); break;
    }
}

// Stops sampling, ends the board's calibrating state and stores the result. The burn button is
// enabled last, after the save and bound calls have run.
void HotkeyCalibrate::Finish() {
    const char* fn = "HotkeyCalibrate::GotoNextPoint";
    DebugLog(LOG_GUI, fn, 6, "GtoNextPoint:: m_nAdjustCount >=7");
    m_bShowTarget = false;
    m_nPaintCount = 7;
    m_bCalibrateOK = true;
    // Strips without keys get zero points, so coordinates left from an earlier run are not saved
    // for them.
    for (int s = 0; s < 3; ++s) {
        if (StripKeys(2 * s) == 0) m_points[2 * s] = m_points[2 * s + 1] = {0, 0};
    }
    DebugLog(LOG_GUI, fn, 6, "Hotkey Calibrate Ok,exit");
    EndCalibrateOnce();
    SaveHotkeyCalibrateParm(HK_POINT_NUM, m_points);
    Gui_BurnSumHotkeyNum();
    SetHotkeyBoundInfo();
    Gui_EnableBurnButton(IBurnBoardPage::kBtnHotkey);
}

void HotkeyCalibrate::EndCalibrateOnce() {
    // Finish, the quit branch of paintEvent and closeEvent all come here, and a finished page
    // still passes closeEvent later. The flag keeps Pub_EndCalibrate to one call until
    // OnInitDialog clears it.
    if (m_bCalibrateEnded) return;
    m_bCalibrateEnded = true;
    Pub_EndCalibrate(BoardComNo());
}

void HotkeyCalibrate::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QFont font = QApplication::font();
    font.setPointSize(15);
    p.setFont(font);
    p.setPen(QPen(Qt::green, 1, Qt::SolidLine));
    const int W = m_nW, H = m_nH;
    const CONNECTINFO* c = PageBoard();
    const int need = c ? c->CalibratePoints : 0;
    if (!m_bCalibrateOK) {
        const int t = g_stBoardInfo.nBoardType;
        p.drawText(m_nCx - 90, m_nCy - 80, GetLangStr((t == 0 || t == 2 || t == 3) ? 101 : 100));
    }
    for (int i = 0; i < m_nPaintCount && i < HK_POINT_NUM; ++i) {
        if (!StripHasKeys(i)) continue;
        const QString s = QStringLiteral("[%1,%2]").arg(m_points[i].x).arg(m_points[i].y);
        p.drawText(m_anTargetX[i] - ((i == 2 || i == 3) ? 85 : 0), m_anTargetY[i], s);
    }
    if (m_nPaintCount >= 0 && m_nPaintCount < HK_POINT_NUM && StripHasKeys(m_nPaintCount)) {
        static const int kPrompt[HK_POINT_NUM] = {104, 105, 106, 107, 94, 95};
        const QString s = GetLangStr(kPrompt[m_nPaintCount]);
        const int w = p.fontMetrics().horizontalAdvance(s);
        const QPoint at[HK_POINT_NUM] = {{100, H / 4},          {100, H - 130},    {W - w - 30, H / 4 + 10},
                                         {W - w - 30, H - 130}, {140, H - 40},     {W - w - 40, H - 40}};
        p.drawText(at[m_nPaintCount], s);
    }
    if (m_bQuit) {
        DebugLog(LOG_GUI, "HotkeyCalibrate::paintEvent", 6, "ESC or RightButton: quit Hotkey calibrate ");
        ++m_nQuitPaintCount;
        p.drawText(m_nCx - 90, m_nCy - 30, GetLangStr(102));
        // The 21st paint with the flag set ends the page, about one second at 50 ms per repaint.
        // Clearing m_bQuit stops this branch from repeating, and the zero timer delays the close
        // until this paint event has returned.
        if (m_nQuitPaintCount > 20) {
            EndCalibrateOnce();
            setCursor(Qt::ArrowCursor);
            if (m_pFlashTimer) m_pFlashTimer->stop();
            m_bQuit = false;
            QTimer::singleShot(0, this, &QWidget::close);
            gui_WidgetType = -1;
        }
    }
    if (m_bCalibrateOK) {
        ++m_nOkPaintCount;
        p.drawText(m_nCx - 90, m_nCy - 30, GetLangStr(103));
        // Same scheme with the 11th paint, about half a second. Finish has already ended the
        // calibrating state, so only the page itself is left to close.
        if (m_nOkPaintCount > 10) {
            if (m_pFlashTimer) m_pFlashTimer->stop();
            setCursor(Qt::ArrowCursor);
            m_bCalibrateOK = false;
            QTimer::singleShot(0, this, &QWidget::close);
            gui_WidgetType = -1;
        }
    }
    if (m_bShowTarget && m_nPaintCount >= 0 && m_nPaintCount < HK_POINT_NUM) {
        const int tx = m_anTargetX[m_nPaintCount], ty = m_anTargetY[m_nPaintCount];
        p.drawRect(tx, ty, m_nBarWidth, m_nBarHeight);
        // The bar shows progress: 5 of 10 points fill 30 of its 60 pixels. It is full one point
        // before the target is accepted, and a CalibratePoints of 0 or an invalid slot leaves it
        // empty.
        const int fill = need > 0 ? static_cast<int>(static_cast<double>(m_nEffectivePoints) / need * m_nBarWidth) : 0;
        if (fill > 0) p.fillRect(tx, ty, fill > m_nBarWidth ? m_nBarWidth : fill, m_nBarHeight, Qt::yellow);
    }
}

void HotkeyCalibrate::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        // The key is not passed on, because QDialog would answer Escape by dismissing the page at
        // once, without the quit text.
        m_bQuit = true;
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void HotkeyCalibrate::closeEvent(QCloseEvent* e) {
    e->accept();
    if (m_pFlashTimer) m_pFlashTimer->stop();
    EndCalibrateOnce();
    gui_WidgetType = -1;
}
