// The calibration page: target layout, the step tables of the modes, the
// sampling of raw points, the save and the end phases. The drawing is in
// CalibrateDraw.cpp.
#include "calibration/Calibrate.h"

#include "store/Folders.h"
#include "store/IniFile.h"
#include "store/Log.h"
#include "pipeline/GuiState.h"
#include "store/ServerConfig.h"
#include "devices/DeviceRequests.h"
#include "devices/HidCommands.h"
#include "devices/OemHid.h"
#include "pipeline/WbHandshake.h"
#include "pipeline/ConnectPool.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubData.h"
#include "pipeline/Screens.h"
#include "platform/Screens.h"

#include <QCloseEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <cstdlib>
#include <cstring>

// Picks the step table in OnWBClicked: 0 runs the nine-target table (or the column-by-column one
// when m_bCorvelaBoard is set), 1 the 21-target grid, 2 four corners from which Done works out the
// other five points.
int g_gui_nCalibrateMode = 0;
// 0 gives the page the full main screen width. Any other value halves it, and in dual mode 1 and 2
// also choose the g_stBoardPos entry that SaveCalibrate fills.
int g_gui_nBoardPosition = 0;
int g_gui_bNoDriverCalibrate = 0;
int g_gui_bIsSubScreen = 0;
int g_nLastCalX = 0, g_nLastCalY = 0;
int sopTestMode = 0;
int autoFuncWidget = 0;

namespace {
int Abs(int v) { return v < 0 ? -v : v; }
}  // namespace

// x and y are relative to the primary screen's origin, which is added here because the geometry is
// in desktop coordinates. With the primary at (1920, 0), a request for (0, 0) lands at (1920, 0).
// An invalid primary index leaves the origin at (0, 0).
void Cal_PlacePage(QWidget* page, int x, int y, int w, int h) {
    IPlatScreens& screens = Plat_Screens();
    const std::vector<PLATSCREEN> list = screens.Screens();
    const int primary = screens.PrimaryIndex();
    int ox = 0, oy = 0;
    if (primary >= 0 && primary < static_cast<int>(list.size())) {
        ox = list[static_cast<size_t>(primary)].x;
        oy = list[static_cast<size_t>(primary)].y;
    }
    page->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    page->setGeometry(x + ox, y + oy, w, h);
}

Calibrate::Calibrate(QWidget* parent) : QDialog(parent) {
    // Fixed for the life of the page. It changes the colours, the length of the cross arms, the
    // order of the targets in mode 0 and whether Backspace can undo there.
    m_bCorvelaBoard = g_stCfgCommon.manufacture == 22 || g_stCfgCommon.manufacture == 23;
    QPalette pal = palette();
    pal.setColor(QPalette::Window, m_bCorvelaBoard ? Qt::white : Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    setCursor(Qt::BlankCursor);
    memset(&m_Pointsbuf, 0, sizeof(m_Pointsbuf));
    m_bAutoCalParamsValid = false;
}

// The timers are created without a Qt parent, so nothing else deletes them. A pointer is still
// null if its timer was never started, which delete accepts.
Calibrate::~Calibrate() {
    for (QTimer* t : {m_pFlashTimer, m_pFocusTimer, m_pSaveTimer, m_pFlashSaveTimer})
        if (t) t->stop();
    delete m_pFlashTimer;
    delete m_pFocusTimer;
    delete m_pSaveTimer;
    delete m_pFlashSaveTimer;
}

// Returns the page's pool slot, or -1 when none is chosen or the slot is no longer in use. The
// slot can empty while the page is open, so callers ask again each time instead of keeping the
// number, and must handle -1 before indexing the pool.
int Calibrate::PageSeq() const {
    const int seq = gui_seqNo;
    if (seq < 0 || seq >= MAX_BOARD_NUM || g_cPool.Slot[seq] != 1) return -1;
    return seq;
}

// Takes a snapshot of the board's properties for one step or paint. Without a board the
// default-built value comes back with bValid not set here, so the step tables can still run on it.
CALBOARDFACTS Calibrate::Facts() const {
    CALBOARDFACTS f;
    const int seq = PageSeq();
    if (seq < 0) return f;
    const CONNECTINFO& c = g_cPool.ConInfo[seq];
    const HOTKEYINFO& h = g_cPool.HotInfo[seq];
    f.bValid = true;
    f.nBoardType = c.boardType;
    f.nConnectType = c.connectType;
    f.nComNo = c.comNo;
    f.bCCD = c.boardType == 3;
    f.bAR3 = c.boardType == 2 && h.expressKey == 3;
    f.bL = h.nHasLeftKey != 0;
    f.bR = h.nHasRightKey != 0;
    f.bV = h.nHasLevelKey != 0;
    f.nExpressKey = h.expressKey;
    f.nCheckKey = h.CheckKey;
    // The strips are calibrated only if all these conditions hold. When this is false, EntryRule
    // skips straight to the completion count, even if the board reports strips.
    f.bStripCheck = g_strForceKey.hotkeyFlag != 0 && h.expressKey != 0 && h.CheckKey != 0 && h.expressKey != 16;
    return f;
}

// The step count at which a run is complete.
int Calibrate::Threshold(const CALBOARDFACTS& f) const {
    // These counts must agree with the step tables. The 21 grid steps plus six strip ends finish
    // at step 27, so 28 means complete. In the other modes the strips take steps 12 to 17, so 18
    // is complete, and the two extra AR3 targets raise that to 20.
    if (g_gui_nCalibrateMode == 1) return 28;
    if (g_gui_nCalibrateMode == 0 && !m_bCorvelaBoard && f.bAR3) return 20;
    return 18;
}

// step counts from 1, as m_nAdjustCount does, while the array counts from 0. A step outside the
// range gives (0, 0), the same value as a step that has not been taken.
QPoint Calibrate::StepPoint(int step) const {
    if (step < 1 || step > kStepPoints) return QPoint(0, 0);
    return QPoint(m_aStepPoints[step - 1].x, m_aStepPoints[step - 1].y);
}

QString Calibrate::PicturePath(int i) const {
    const QString* p[] = {&m_szCalBasicPic, &m_szCalLUpPic,   &m_szCalLDownPic, &m_szCalRUpPic,
                          &m_szCalRDownPic, &m_szCalBLeftPic, &m_szCalBRightPic};
    return (i >= 0 && i < 7) ? *p[i] : QString();
}

void Calibrate::SetAutoCalParams(const int params[4]) {
    memcpy(m_nAutoCalParams, params, sizeof(m_nAutoCalParams));
    m_bAutoCalParamsValid = true;
}

// --- layout ---

void Calibrate::InitTargetRects() {
    const int W = m_nPageWidth, H = m_nPageHeight;
    const int w = static_cast<int>(m_dTargetWidth), h = static_cast<int>(m_dTargetHeight);
    // Both helpers turn a target's centre into its left or top edge. On a page 1920 wide, the
    // first column's centre is 1920 / 32 = 60, so a 20 pixel target starts at 50.
    auto left = [&](int cx) { return static_cast<int>(cx - m_dTargetWidth * 0.5); };
    auto top = [&](int cy) { return static_cast<int>(cy - m_dTargetHeight * 0.5); };
    const int centreLeft = static_cast<int>((W - m_dTargetWidth) * 0.5);
    const int centreTop = static_cast<int>((H - m_dTargetHeight) * 0.5);
    // Columns and rows: 1/32, 17/64, 1/2, 47/64, 31/32 of the page.
    const int colL = left(W / 32), colA = left(17 * W / 64), colC = centreLeft, colB = left(47 * W / 64),
              colR = left(31 * W / 32);
    const int rowL = top(H / 32), rowA = top(17 * H / 64), rowC = centreTop, rowB = top(47 * H / 64),
              rowR = top(31 * H / 32);
    // A QRect built from two corner points includes both of them, so the -1 is what makes the
    // target exactly w by h.
    auto rect = [&](int l, int t) { return QRect(QPoint(l, t), QPoint(l + w - 1, t + h - 1)); };

    // Index 0 is the centre and 1 to 8 run clockwise from the upper left corner, so the odd ones
    // are the corners. The step tables, the labels and the midpoints in Done depend on this order.
    // Entries 9 and 10 are the two extra top-row targets of a CCD board.
    const int nine[11][2] = {{colC, rowC}, {colL, rowL}, {colC, rowL}, {colR, rowL}, {colR, rowC}, {colR, rowR},
                             {colC, rowR}, {colL, rowR}, {colL, rowC}, {left(W / 4), rowL}, {left(3 * W / 4), rowL}};
    const int reach = m_bCorvelaBoard ? w / 2 : w;
    for (int i = 0; i < 11; ++i) {
        const QRect r = rect(nine[i][0], nine[i][1]);
        m_rcNine[i] = r;
        m_lnNine[i][0] = QLineF(r.left() - reach, r.top() + w / 2, r.right() + reach, r.top() + w / 2);
        m_lnNine[i][1] = QLineF(r.left() + w / 2, r.top() - reach, r.left() + w / 2, r.bottom() + reach);
    }
    // Row by row from the top, with 5, 4, 3, 4 and 5 targets. Step n of mode 1 uses entry n - 1,
    // so kPoint in FakeGotoNextPoint must change with this order. Entry 10 is the page centre.
    const int grid[21][2] = {{colL, rowL}, {colA, rowL}, {colC, rowL}, {colB, rowL}, {colR, rowL}, {colL, rowA},
                             {colA, rowA}, {colB, rowA}, {colR, rowA}, {colL, rowC}, {colC, rowC}, {colR, rowC},
                             {colL, rowB}, {colA, rowB}, {colB, rowB}, {colR, rowB}, {colL, rowR}, {colA, rowR},
                             {colC, rowR}, {colB, rowR}, {colR, rowR}};
    const int over = static_cast<int>(m_dTargetWidth + 5), off = 25 / 2;
    for (int i = 0; i < 21; ++i) {
        const QRect r = rect(grid[i][0], grid[i][1]);
        m_rcGrid[i] = r;
        m_lnGrid[i][0] = QLineF(r.left() - over, r.top() + off, r.right() + over, r.top() + off);
        m_lnGrid[i][1] = QLineF(r.left() + off, r.top() - over, r.left() + off, r.bottom() + over);
    }

    // Label positions: under or over the target, clear of the cross.
    for (int i = 0; i < 11; ++i) {
        const QRect& r = m_rcNine[i];
        QPoint p(r.left() - 30, r.bottom() + 32);
        if (i == 1 || i == 8) p = QPoint(r.left() + 10 - 20, r.bottom() + 32);
        // Bottom-row labels go above their target, because below it they would fall off the page.
        if (i == 5 || i == 6) p = QPoint(r.left() - 30, r.top() - 32);
        if (i == 7) p = QPoint(r.left() - 10, r.top() - 32);
        m_ptNineLabel[i] = p;
    }
    // Places for the strip labels, near the page edges where the strips are. The first six serve
    // both layouts. The last two are added to the nine-target layout only, since mode 1 has no
    // steps after the strips.
    const QPoint strip[8] = {{30, H / 4 - 25},  {30, H - 110},     {W - 90, H / 4 - 25}, {W - 90, H - 110},
                             {250, H - 25},     {W - 310, H - 25}, {30, H / 2 - 55},     {W - 90, H / 2 - 55}};
    for (int i = 0; i < 8; ++i) m_ptNineLabel[11 + i] = strip[i];
    for (int i = 0; i < 21; ++i) {
        const QRect& r = m_rcGrid[i];
        QPoint p(r.left() - 35, r.bottom() + 37);
        if (i == 0 || i == 5 || i == 9 || i == 12) p = QPoint(r.left() - 25 + 10, r.bottom() + 25 + 12);
        if (i == 16) p = QPoint(r.left() - 15, r.top() - 37);
        if (i >= 17 && i <= 20) p = QPoint(r.left() - 35, r.top() - 37);
        m_ptGridLabel[i] = p;
    }
    for (int i = 0; i < 6; ++i) m_ptGridLabel[21 + i] = strip[i];
}

// Puts the page back to its starting state so that the same object can be shown again. m_Pointsbuf
// is not cleared here: the points of an earlier run stay until a step overwrites them or Done
// clears the strips.
void Calibrate::OnInitDialog() {
    m_nFlashCount = 0;
    gui_WidgetType = 1;
    m_dTargetWidth = 20.0;
    m_dTargetHeight = 20.0;
    m_bBoardConnected = 1;
    m_bBlinkOn = false;
    m_bSampling = false;
    m_nAdjustCount = 0;
    m_nHistoryCount = 0;
    m_aHistory[0] = CALPOINT{0, 0};
    memset(m_aStepPoints, 0, sizeof(m_aStepPoints));
    // The paint count is the index of the target on show. These two tables begin at the upper left
    // corner, target 1, while the others begin at entry 0 of their layout.
    m_nPaintCount = (g_gui_nCalibrateMode == 2 || (g_gui_nCalibrateMode == 0 && m_bCorvelaBoard)) ? 1 : 0;
    // A position far from real touches, so that the first one is not dropped as still being on the
    // last target. A touch at (1000, 2000) is 64535 + 63535 = 128070 away, well over a usual jump
    // limit.
    m_nOldX = m_nOldY = 65535;
    ClearSample();
    m_nEffectiveX = m_nEffectiveY = 0;
    m_bQuit = 0;
    m_bCalibrateOK = 0;
    m_nQuitPaintCount = m_nDisconnectPaintCount = m_nOkPaintCount = 0;
    m_nFlashSaveStatus = 0;
    m_bConfigSaveFailed = false;
    // Must be cleared for each showing, or EndCalibrateOnce would do nothing the second time and
    // the board would stay in its calibrating state.
    m_bEnded = false;
    m_bCloseQueued = false;
    m_nBarWidth = 60;
    m_nBarHeight = 10;
    if (g_gui_bIsSubScreen) {
        m_nPageWidth = g_nSubScreenX;
        m_nPageHeight = g_nSubScreenY;
    } else {
        m_nPageWidth = g_gui_nBoardPosition != 0 ? g_nMainScreenX / 2 : g_nMainScreenX;
        m_nPageHeight = g_nMainScreenY;
    }
    // Needs the page and target sizes set above, since the layout is worked out from them once and
    // not on each paint.
    InitTargetRects();

    // The timers are built on the first showing and then reused. Building them again would leak
    // the old ones, and connecting twice would run their slots twice.
    if (!m_pSaveTimer) {
        m_pSaveTimer = new QTimer();
        m_pSaveTimer->setSingleShot(true);
        connect(m_pSaveTimer, &QTimer::timeout, this, &Calibrate::SaveCalibrate);
    }
    if (!m_pFlashSaveTimer) {
        m_pFlashSaveTimer = new QTimer();
        connect(m_pFlashSaveTimer, &QTimer::timeout, this, &Calibrate::CheckCalFlashSaveStatus);
    }
    if (!m_pFocusTimer) {
        m_pFocusTimer = new QTimer();
        connect(m_pFocusTimer, &QTimer::timeout, this, &Calibrate::CalibrateSetFocus);
    }
    DebugLog(LOG_GUI, "Calibrate::OnInitDialog", 6, "calibrate setFocusTimer start!");
    m_pFocusTimer->start(100);
    if (g_nDualMode == 3) gui_seqNo = -1;  // the first board that touches becomes the page's board
    else SetHotkeyPictureInfo();
}

void Calibrate::StartCalibrateFlash() {
    if (!m_pFlashTimer) {
        m_pFlashTimer = new QTimer();
        connect(m_pFlashTimer, &QTimer::timeout, this, &Calibrate::FlashCalibrate);
    }
    // This timer also paces the end of the page: each tick asks for a repaint, and RunEndPhases
    // measures its waiting times in paints, about 50 ms each.
    m_pFlashTimer->start(50);
}

void Calibrate::FlashCalibrate() {
    // The count runs from 0 to 20 and wraps, so one cycle is 21 ticks, a little over a second.
    if (++m_nFlashCount > 20) m_nFlashCount = 0;
    update();
}

// Keeps the keyboard: without a window manager nobody else activates the page.
void Calibrate::CalibrateSetFocus() {
    // The timer may still fire while the page is hidden, and taking the focus then would pull it
    // away from whatever the user is working in.
    if (!isVisible()) return;
    if (!isActiveWindow()) activateWindow();
    setFocus(Qt::OtherFocusReason);
}

// --- steps ---

void Calibrate::PushStep(int x, int y, const char* szFn) {
    // The history holds one entry per step; steps after completion would run
    // past its end, so the last entry is reused then.
    if (m_nHistoryCount < kHistorySize - 1) ++m_nHistoryCount;
    else DebugLog(LOG_GUI, szFn, 6, "  history full, step %d not kept", m_nAdjustCount + 1);
    // Saves the previously accepted position before replacing it. OnWBClicked compares new samples
    // with m_nOldX and m_nOldY to tell whether the pen has left the last target.
    m_aHistory[m_nHistoryCount] = CALPOINT{m_nOldX, m_nOldY};
    m_nOldX = x;
    m_nOldY = y;
    ++m_nAdjustCount;
}

// Closes the set of points but does not save it. m_bCalibrateOK makes RunEndPhases take over at
// the next paint, and that starts the save timer.
void Calibrate::Done(const CALBOARDFACTS& f) {
    DebugLog(LOG_GUI, "Calibrate::Done", 6, "Calibrate Ok, exit calibrate page");
    const int thr = Threshold(f);
    m_nPaintCount = thr;
    m_bSampling = false;
    m_bCalibrateOK = 1;
    if (g_gui_nCalibrateMode == 2) {
        CALPOINT* p = m_Pointsbuf.Points;
        // Mode 2 measured only the corners 1, 3, 5 and 7. The edge points are midpoints of
        // neighbouring corners and the centre is the mean of all four: corners (100, 100) and
        // (900, 120) give (500, 110) for point 2.
        auto mid = [](const CALPOINT& a, const CALPOINT& b) { return CALPOINT{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
        p[2] = mid(p[1], p[3]);
        p[4] = mid(p[3], p[5]);
        p[6] = mid(p[5], p[7]);
        p[8] = mid(p[7], p[1]);
        p[0] = CALPOINT{(p[1].x + p[3].x + p[5].x + p[7].x) / 4, (p[1].y + p[3].y + p[5].y + p[7].y) / 4};
    }
    if (g_gui_nCalibrateMode == 0) {
        DebugLog(LOG_GUI, "Calibrate::Done", 6, "time 0");
        update();
    }
    // Strips the board does not have are set to zero, as the buffer may still hold values from an
    // earlier run of this page.
    if (!f.bL) m_Pointsbuf[9] = m_Pointsbuf[10] = CALPOINT{0, 0};
    if (!f.bR) m_Pointsbuf[11] = m_Pointsbuf[12] = CALPOINT{0, 0};
    if (!f.bV) m_Pointsbuf[13] = m_Pointsbuf[14] = CALPOINT{0, 0};
}

// Rule 13 (base 11) / 23 (base 21): after the left strip's lower end.
void Calibrate::RuleRightStrip(int base, const CALBOARDFACTS& f, bool* pDone) {
    const bool ar3 = g_gui_nCalibrateMode == 0 && !m_bCorvelaBoard && f.bAR3;
    if (f.bR) {
        // The target index equals the step count already reached, so the next touch becomes step
        // base + 3 and is stored as the strip's upper end.
        Show(base + 2);
    } else if (f.bV) {
        // Moves the count on as if the right strip had been touched, so that the level strip keeps
        // the same step numbers and storage places whichever strips exist. The level rule then
        // shows its first target.
        m_nAdjustCount = base + 4;
        RuleLevelStrip(base, f, pDone);
    } else if (ar3) {
        m_nAdjustCount = 18;
        m_bSampling = true;
        m_bStepStop = true;
    } else {
        Show(base + 2);
        // base + 7 is 18 for base 11 and 28 for base 21, the completion counts of Threshold. No
        // strip is left, so the set is complete.
        m_nAdjustCount = base + 7;
        m_bSampling = false;
        *pDone = true;
    }
}

// Rule 15 (base 11) / 25 (base 21): after the right strip's lower end.
void Calibrate::RuleLevelStrip(int base, const CALBOARDFACTS& f, bool* pDone) {
    const bool ar3 = g_gui_nCalibrateMode == 0 && !m_bCorvelaBoard && f.bAR3;
    Show(base + 4);
    if (f.bV) return;
    if (ar3) {
        m_nAdjustCount = f.bL ? 17 : 18;
        Show(m_nAdjustCount);
        m_bStepStop = true;
        return;
    }
    m_nAdjustCount = base + 7;
    m_bSampling = false;
    *pDone = true;
}

// Runs once the main targets are finished and starts with the first strip the board has, in the
// order left, right, level. base is the step count just before the first strip end: 11 for modes 0
// and 2, 21 for the grid.
void Calibrate::EntryRule(int base, const CALBOARDFACTS& f, bool* pDone) {
    const char* fmt = g_gui_nCalibrateMode == 2 ? "g_nHotKeyFlag == %d, expressKey == %d, CheckKey == %d"
                                                : "g_strForceKey.hotkeyFlag == %d, expressKey == %d, CheckKey == %d";
    DebugLog(LOG_GUI, "Calibrate::EntryRule", 6, fmt, g_strForceKey.hotkeyFlag, f.nExpressKey, f.nCheckKey);
    if (!f.bStripCheck) {
        // Does not set *pDone. Reaching the threshold is enough, because the callers compare the
        // count with it afterwards and call Done.
        m_nAdjustCount = Threshold(f);
        return;
    }
    if (f.bL) {
        Show(base);
        // Mode 2 arrives here at step 4, so the count has to be lifted to 11 for the next touch to
        // be step 12. The other modes are already at base when they get here.
        if (g_gui_nCalibrateMode == 2) m_nAdjustCount = base;
    } else if (f.bR) {
        m_nAdjustCount = base + 2;
        RuleRightStrip(base, f, pDone);
    } else if (f.bV) {
        m_nAdjustCount = base + 4;
        RuleLevelStrip(base, f, pDone);
    }
}

// Steps 12..17 of modes 0 and 2: both ends of the left, right and level
// strips go into points 9..14; the last end completes the set, except on an
// AR3 board, whose two centre-hotkey targets follow.
void Calibrate::StripStep(int A, const CALPOINT& P, const CALBOARDFACTS& f, bool* pDone) {
    // Steps 12 to 17 map to points 9 to 14. Steps 13 and 15 end a strip, so the rules decide there
    // which strip follows, while the other steps just move to the next target.
    m_Pointsbuf[A - 3] = P;
    if (A == 13) RuleRightStrip(11, f, pDone);
    else if (A == 15) RuleLevelStrip(11, f, pDone);
    else Show(A);
    if (A != 17) return;
    if (f.bAR3) {
        m_nAdjustCount = f.bL ? 18 : 19;
    } else {
        m_nAdjustCount = 18;
        m_bSampling = false;
        *pDone = true;
    }
}

// Takes one accepted point in mode 0. PushStep raises the count first, so A is the number of the
// step just made, and Show(A) then names the target after it. Step 3, for example, fills point 2
// and shows target 3.
void Calibrate::GotoNextPoint(int x, int y) {
    const CALBOARDFACTS f = Facts();
    PushStep(x, y, "Calibrate::GotoNextPoint");
    DebugLog(LOG_GUI, "Calibrate::GotoNextPoint", 6, "  GotoNextPoint: m_nAdjustCount=%d,m_nPaintCount=%d",
             m_nAdjustCount, m_nPaintCount);
    const CALPOINT P{x, y};
    bool done = false;
    // The strip rules set this when they have already chosen what follows. It keeps the block for
    // the centre-hotkey targets from using the same touch again, so it must be cleared before each
    // step.
    m_bStepStop = false;
    const int A = m_nAdjustCount;
    if (A >= 1 && A <= 8) {
        m_Pointsbuf[A - 1] = P;
        Show(A);
    } else if (A == 9) {
        m_Pointsbuf[8] = P;
        if (f.bCCD) {
            Show(9);
        } else {
            // Steps 10 and 11 belong to the extra CCD targets. Other boards jump over them, so
            // that the strips begin at step 12 on every board.
            m_nAdjustCount = 11;
            EntryRule(11, f, &done);
        }
    } else if (A == 10 && f.bCCD) {
        m_Pointsbuf[15] = P;
        Show(10);
    } else if (A == 11 && f.bCCD) {
        m_Pointsbuf[16] = P;
        EntryRule(11, f, &done);
    } else if (A >= 12 && A <= 17) {
        StripStep(A, P, f, &done);
    }
    if (f.bAR3 && !m_bStepStop) {  // the two centre-hotkey targets
        if (m_nAdjustCount == 18) {
            m_Pointsbuf[15] = P;
            Show(18);
        } else if (m_nAdjustCount == 19) {
            m_Pointsbuf[16] = P;
            Show(19);
            m_nAdjustCount = 20;
            m_bSampling = false;
        }
    }
    // Both tests are needed: some branches report completion through done, others only by raising
    // the count.
    if (done || m_nAdjustCount >= Threshold(f)) Done(f);
}

void Calibrate::CorvelaGotoNextPoint(int x, int y) {
    CALBOARDFACTS f = Facts();
    // The AR3 targets are not part of this table. With the flag cleared, StripStep finishes the
    // set at step 17 and Threshold gives 18.
    f.bAR3 = false;
    PushStep(x, y, "Calibrate::CorvelaGotoNextPoint");
    DebugLog(LOG_GUI, "Calibrate::CorvelaGotoNextPoint", 6,
             "  CorvelaGotoNextPoint: m_nAdjustCount=%d,m_nPaintCount=%d", m_nAdjustCount, m_nPaintCount);
    const CALPOINT P{x, y};
    bool done = false;
    // Column by column: the point each step stores and the target shown next.
    static const int kStore[10] = {-1, 1, 8, 7, 2, 0, 6, 3, 4, 5};
    // Index 0 is unused because steps begin at 1. Step 1 fills point 1 and shows target 8, which
    // step 2 then fills, so kNext[n] must equal kStore[n + 1] when either table is changed.
    static const int kNext[10] = {-1, 8, 7, 2, 0, 6, 3, 4, 5, -1};
    const int A = m_nAdjustCount;
    if (A >= 1 && A <= 8) {
        m_Pointsbuf[kStore[A]] = P;
        Show(kNext[A]);
    } else if (A == 9) {
        m_Pointsbuf[5] = P;
        // There are no steps 10 and 11 here, so the count jumps to where the strip numbering
        // starts.
        m_nAdjustCount = 11;
        EntryRule(11, f, &done);
    } else if (A >= 12 && A <= 17) {
        StripStep(A, P, f, &done);
    }
    if (done || m_nAdjustCount >= Threshold(f)) Done(f);
}

void Calibrate::Fake4GotoNextPoint(int x, int y) {
    CALBOARDFACTS f = Facts();
    f.bAR3 = false;
    PushStep(x, y, "Calibrate::Fake4GotoNextPoint");
    DebugLog(LOG_GUI, "Calibrate::Fake4GotoNextPoint", 6, "  Fake4GotoNextPoint: m_nAdjustCount=%d,m_nPaintCount=%d",
             m_nAdjustCount, m_nPaintCount);
    const CALPOINT P{x, y};
    bool done = false;
    const int A = m_nAdjustCount;
    if (A >= 1 && A <= 3) {
        // Steps 1, 2 and 3 fill corners 1, 3 and 5 and show corners 3, 5 and 7. Step 4 fills
        // corner 7, and the five points between are left for Done.
        m_Pointsbuf[2 * A - 1] = P;
        Show(2 * A + 1);
    } else if (A == 4) {
        m_Pointsbuf[7] = P;
        EntryRule(11, f, &done);
    } else if (A >= 12 && A <= 17) {
        StripStep(A, P, f, &done);
    }
    if (done || m_nAdjustCount >= Threshold(f)) Done(f);
}

void Calibrate::FakeGotoNextPoint(int x, int y) {
    CALBOARDFACTS f = Facts();
    f.bAR3 = false;
    PushStep(x, y, "Calibrate::FakeGotoNextPoint");
    DebugLog(LOG_GUI, "Calibrate::FakeGotoNextPoint", 6, "  FakeGotoNextPoint: m_nAdjustCount=%d,m_nPaintCount=%d",
             m_nAdjustCount, m_nPaintCount);
    const CALPOINT P{x, y};
    bool done = false;
    const int A = m_nAdjustCount;
    // The raw grid touches are kept apart from the calibration points, because most of them have
    // no place in m_Pointsbuf. StepPoint reads them back.
    if (A >= 1 && A <= kStepPoints) m_aStepPoints[A - 1] = P;
    // The grid steps that become calibration points, by step number.
    static const int kPoint[28] = {-1, 1, -1, 2, -1, 3, -1, -1, -1, -1, 8, 0, 4, -1,
                                   -1, -1, -1, 7, -1, 6, -1, 5, 9, 10, 11, 12, 13, 14};
    // Nine of the 21 grid steps also become the usual nine points. Step 1 is the upper left corner
    // and fills point 1, step 11 is the centre and fills point 0. Steps 22 to 27 are the strip
    // ends and fill points 9 to 14.
    if (A >= 1 && A <= 27 && kPoint[A] >= 0) m_Pointsbuf[kPoint[A]] = P;
    if (A >= 1 && A < 21) {
        // Grid entry A is the target of step A + 1. Steps 21, 23 and 25 are handled apart because
        // what follows them depends on the strips the board has.
        Show(A);
    } else if (A == 21) {
        EntryRule(21, f, &done);
    } else if (A == 23) {
        RuleRightStrip(21, f, &done);
    } else if (A == 25) {
        RuleLevelStrip(21, f, &done);
    } else if (A == 22 || A == 24 || A == 26) {
        Show(A);
    } else if (A == 27) {
        Show(27);
        m_bSampling = false;
        m_nAdjustCount = 28;
    }
    if (done || m_nAdjustCount >= Threshold(f)) Done(f);
}

void Calibrate::PopHistory() {
    // With an empty history the old position is left alone, so Backspace on the first target
    // cannot take the count below zero.
    if (m_nHistoryCount > 0) {
        --m_nHistoryCount;
        m_nOldX = m_aHistory[m_nHistoryCount].x;
        m_nOldY = m_aHistory[m_nHistoryCount].y;
    }
}

// Undoes one step in mode 0 by reversing the jumps that GotoNextPoint makes in the count. The
// stored point is not cleared, because the repeated touch overwrites it.
void Calibrate::GotoPrePoint() {
    const CALBOARDFACTS f = Facts();
    PopHistory();
    int A = m_nAdjustCount;
    if (f.bAR3 && A == 18) {
        A = 17;
    } else if (f.bAR3 && A == 17 && f.bV) {
        A = 16;
    } else {
        if (f.bAR3 && A == 17) A = 15;  // and on as from 15
        // The count does not fall by one where steps were skipped. A board without CCD stands at
        // 11 after its ninth target, so it goes back to 8 and the next touch is step 9 again.
        if (A == 15) A = f.bR ? 14 : 12;
        else if (A == 13) A = f.bL ? 12 : 8;
        else if (A == 11) A = 8;
        else if (A > 0) A = A - 1;
    }
    m_nAdjustCount = A;
    Show(A);
    DebugLog(LOG_GUI, "Calibrate::GotoPrePoint", 6, "GotoPrePoint: m_nAdjustCount=%d,m_nPaintCount=%d",
             m_nAdjustCount, m_nPaintCount);
}

void Calibrate::FakeGotoPrePoint() {
    const CALBOARDFACTS f = Facts();
    PopHistory();
    int A = m_nAdjustCount;
    // The grid touch is cleared as well, so that StepPoint no longer reports a step that has been
    // undone.
    if (A >= 1 && A <= kStepPoints) m_aStepPoints[A - 1] = CALPOINT{0, 0};
    // Without a right strip the count went from 23 straight to 25, so going back must land on 22,
    // the left strip's lower end. In the same way, 23 returns to the last grid target when there
    // is no left strip.
    if (A == 25) A = f.bR ? 24 : 22;
    else if (A == 23) A = f.bL ? 22 : 20;
    else if (A > 0) A = A - 1;
    m_nAdjustCount = A;
    Show(A);
    DebugLog(LOG_GUI, "Calibrate::FakeGotoPrePoint", 6, "FakeGotoPrePoint: m_nAdjustCount=%d,m_nPaintCount=%d",
             m_nAdjustCount, m_nPaintCount);
}

void Calibrate::Fake4GotoPrePoint() {
    const CALBOARDFACTS f = Facts();
    PopHistory();
    const int A = m_nAdjustCount;
    if (A == 15) {
        m_nAdjustCount = f.bR ? 14 : 12;
        Show(m_nAdjustCount);
    } else if ((A == 13 && !f.bL) || A == 11) {
        // Back from the first strip to the fourth corner: count 3 makes the next touch step 4, and
        // target 7 is that corner.
        m_nAdjustCount = 3;
        Show(7);
    } else if (A == 13) {
        m_nAdjustCount = 12;
        Show(12);
    } else if (A >= 1 && A <= 4) {
        m_nAdjustCount = A - 1;
        // Corner targets are two apart. From count 3 this goes to count 2 and shows target 5,
        // which step 3 fills again.
        Show(2 * A - 1);
    } else if (A > 0) {
        m_nAdjustCount = A - 1;
        Show(A - 1);
    }
    DebugLog(LOG_GUI, "Calibrate::Fake4GotoPrePoint", 6, "Fake4GotoPrePoint: m_nAdjustCount=%d,m_nPaintCount=%d",
             m_nAdjustCount, m_nPaintCount);
}

// --- samples ---

void Calibrate::ClearSample() {
    m_nEffectivePoints = m_nSkipCount = 0;
    m_nPreX = m_nPreY = 0;
    m_nSumX = m_nSumY = 0;
}

void Calibrate::ClearClickState() { ClearSample(); }

void Calibrate::SetBoardConnected(int connected) { m_bBoardConnected = connected; }

// Turns the stream of raw samples into one accepted point per target: samples near the last target
// are dropped, the rest are averaged while they stay close together, and enough of them in a row
// make a step.
void Calibrate::OnWBClicked(int x, int y) {
    const char* fn = "Calibrate::OnWBClicked";
    DebugLog(LOG_GUI, fn, 6, "OnWBClicked");
    g_nLastCalX = x;
    g_nLastCalY = y;
    if (!m_bSampling) m_bSampling = true;
    // The first sample of a run becomes the reference for the offset test until there is an
    // average to compare with.
    if (m_nPreX == 0) {
        m_nPreX = m_nEffectiveX = x;
        m_nPreY = m_nEffectiveY = y;
        m_nSumX = m_nSumY = m_nEffectivePoints = m_nSkipCount = 0;
    }
    // In dual mode the page follows whichever board is being touched, so its slot, strip facts and
    // sampling limits change with it.
    if (g_nDualMode == 3 && g_nCurrentSeqNo >= 0 && g_nCurrentSeqNo < MAX_BOARD_NUM &&
        g_nCurrentSeqNo != gui_seqNo) {
        gui_seqNo = g_nCurrentSeqNo;
        SetHotkeyPictureInfo();
    }
    const int seq = PageSeq();
    if (seq < 0) {
        // No board chosen (dual mode before the first touch) or the board left the pool.
        DebugLog(LOG_GUI, fn, 6, "  no board for the page (gui_seqNo %d), point dropped", gui_seqNo);
        return;
    }
    const CONNECTINFO& c = g_cPool.ConInfo[seq];
    const int points = c.CalibratePoints, offset = c.CalibrateOffset, jump = c.CalibrateJump;
    DebugLog(LOG_GUI, fn, 6, "Calibrate::OnWBClicked1(m_nPreX=%d, m_nPreY=%d)!!!!", m_nPreX, m_nPreY);
    DebugLog(LOG_GUI, fn, 6, "Calibrate::OnWBClicked1(nX=%d, nY=%d, m_nEffectivePoints=%d)!!!!", x, y,
             m_nEffectivePoints);
    DebugLog(LOG_GUI, fn, 6, "Calibrate::OnWBClicked1(m_nOldX=%d, m_nOldY=%d)!!!!", m_nOldX, m_nOldY);
    DebugLog(LOG_GUI, fn, 6,
             "Calibrate::OnWBClicked1(m_nEffectiveX=%d, m_nEffectiveY=%d, CalibrateOffset=%d,CalibrateJump=%d)!!!!",
             m_nEffectiveX, m_nEffectiveY, offset, jump);
    // The horizontal and vertical distances are added. With the last point at (1000, 1000) and a
    // jump limit of 300, a sample at (1100, 1150) is 250 away and is dropped, so holding the pen
    // still cannot answer two targets.
    const long dist = static_cast<long>(Abs(y - m_nOldY)) + Abs(x - m_nOldX);
    if (m_nPreX != 0 && m_nPreY != 0 && dist < jump) {
        DebugLog(LOG_GUI, fn, 6, "still click on the last position, will return");
        DebugLog(LOG_GUI, fn, 6, "  Actual CalibrateJump:%ld, Min CalibrateJump Need:%d", dist, jump);
        m_nPreX = x;
        m_nPreY = y;
        return;
    }
    DebugLog(LOG_GUI, fn, 6, "Calibrate::OnWBClicked222(nX=%d,m_nEffectiveX=%d) (nY=%d, m_nEffectiveY=%d)(CalibrateOffset=%d)!!!!",
             x, m_nEffectiveX, y, m_nEffectiveY, offset);
    // Both axes must be within the offset of the running average, or of the first sample while
    // nothing has been averaged yet.
    const bool inside = Abs(x - m_nEffectiveX) < offset && Abs(y - m_nEffectiveY) < offset;
    if (g_stWbHskInfo.supportArea.load() > 0 && inside) {
        // Boards that report a support area settle first: their first near samples are dropped.
        if (++m_nSkipCount <= points) return;
    }
    // One stray sample throws away the whole run, so a moving pen cannot produce a point. The
    // stray one is not kept as a new start: the next sample begins the run.
    if (!inside) {
        DebugLog(LOG_GUI, fn, 6, "OnWBClicked333333333 click on invalid area");
        DebugLog(LOG_GUI, fn, 6, "  CalibrateOffsetX:%d, CalibrateOffsetY:%d, Max CalibrateOffset Allowed:%d",
                 Abs(x - m_nEffectiveX), Abs(y - m_nEffectiveY), offset);
        ClearSample();
        return;
    }
    m_nSumX += x;
    m_nSumY += y;
    ++m_nEffectivePoints;
    m_nEffectiveX = m_nSumX / m_nEffectivePoints;
    m_nEffectiveY = m_nSumY / m_nEffectivePoints;
    m_nPreX = x;
    m_nPreY = y;
    DebugLog(LOG_GUI, fn, 6, "Calibrate::OnWBClicked44444444(m_nEffectivePoints=%d,CalibratePoints=%d)!!!!",
             m_nEffectivePoints, points);
    // One more sample than CalibratePoints is needed. With a value of 5, the sixth counted sample
    // is accepted. A board that reports a support area first loses five samples to settling, so
    // there it is the eleventh.
    if (m_nEffectivePoints <= points) return;
    DebugLog(LOG_GUI, fn, 6, "Get One Effective Point (%d, %d)", m_nEffectiveX, m_nEffectiveY);
    // Cleared before the step is taken, so that the next target starts with an empty run. The
    // averages passed on below survive the clear.
    ClearSample();
    switch (g_gui_nCalibrateMode) {
    case 0:
        if (m_bCorvelaBoard) CorvelaGotoNextPoint(m_nEffectiveX, m_nEffectiveY);
        else GotoNextPoint(m_nEffectiveX, m_nEffectiveY);
        break;
    case 1: FakeGotoNextPoint(m_nEffectiveX, m_nEffectiveY); break;
    case 2: Fake4GotoNextPoint(m_nEffectiveX, m_nEffectiveY); break;
    default: break;
    }
}

// --- keys and mouse ---

void Calibrate::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        // Sets a flag instead of closing, so that RunEndPhases can show the quit message for a
        // moment. Passing Esc on to QDialog would dismiss the page at once.
        m_bQuit = 1;
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_Backspace) {
        // The column-by-column table has no way back, so with m_bCorvelaBoard set in mode 0
        // Backspace is accepted but does nothing.
        if (g_gui_nCalibrateMode == 0 && !m_bCorvelaBoard) GotoPrePoint();
        else if (g_gui_nCalibrateMode == 1) FakeGotoPrePoint();
        else if (g_gui_nCalibrateMode == 2) Fake4GotoPrePoint();
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void Calibrate::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) m_bQuit = 1;
    e->accept();
}

// --- save ---

void Calibrate::SaveCalibrate() {
    const char* fn = "Calibrate::SaveCalibrate";
    DebugLog(LOG_GUI, fn, 8, "SaveCalibrate()");
    if (m_pSaveTimer && m_pSaveTimer->isActive()) m_pSaveTimer->stop();
    char path[PATH_TEXT_MAX + 32];
    snprintf(path, sizeof(path), "%s/serverconfig.dat", g_szConfigPath);
    // Paired with the call passing 1 after the file is written. That second call is also reached
    // when Sync fails, so keep any new early return out of the stretch between them.
    SetCfgDirAttr(g_szConfigPath, 0);
    CIniFile ini(QString::fromLocal8Bit(path));
    DebugLog(LOG_KEY, fn, 6, "Calibrate info save position:%d", g_stCfgCalibrateParm.savePos);
    for (int i = 0; i < 17; ++i) {
        DebugLog(LOG_GUI, fn, 8, "m_Pointsbuf[%2d].x == %5d, m_Pointsbuf[%2d].y == %5d", i, m_Pointsbuf[i].x, i,
                 m_Pointsbuf[i].y);
        DebugLog(LOG_KEY, fn, 6, "  point index=%2d, x[%5d],y[%5d]", i, m_Pointsbuf[i].x, m_Pointsbuf[i].y);
    }
    DebugLog(LOG_GUI, fn, 6, "time 1");
    const int seq = PageSeq();
    // In dual mode the port number is 0 and the board position passed below tells the two halves
    // apart.
    const int comNo = g_nDualMode == 3 ? 0 : (seq >= 0 ? g_cPool.ConInfo[seq].comNo : 0);
    if (g_nDualMode == 3)
        DebugLog(LOG_GUI, fn, 6, "  call Pub_SaveCalibrateParm, g_gui_nBoardPosition== %d", g_gui_nBoardPosition);
    Pub_SaveCalibrateParm(comNo, 17, m_Pointsbuf.Points, g_gui_nBoardPosition);
    if (g_nDualMode == 3) {
        const int first = g_nCurrentSeqNo;
        const char* sn = (first >= 0 && first < MAX_BOARD_NUM) ? g_cPool.ConInfo[first].SN : "";
        if (g_gui_nBoardPosition == 1 || g_gui_nBoardPosition == 2) {
            // Position 1 uses entry 0 and is stored as the left board, position 2 uses entry 1 and
            // is the right one. The serial number ties that side to the board touched last.
            BOARDPOSINFO& e = g_stBoardPos[g_gui_nBoardPosition - 1];
            e.position = g_gui_nBoardPosition;
            memset(e.SN, 0, 30);
            strncpy(e.SN, sn, 30);
            ini.SetValue(g_gui_nBoardPosition == 1 ? "BoardPosition/LeftSN" : "BoardPosition/RightSN",
                         QString::fromLocal8Bit(e.SN));
        }
        for (int i = 0; i < 2; ++i) {
            DebugLog(LOG_GUI, fn, 6, "  g_stBoardPos[%d].position: %d", i, g_stBoardPos[i].position);
            DebugLog(LOG_GUI, fn, 6, "  g_stBoardPos[%d].SN: %.31s", i, g_stBoardPos[i].SN);
        }
    }
    DebugLog(LOG_GUI, fn, 6, "time 2");
    // All six point sets are written, not just the one calibrated now, so the file matches the
    // tables in memory.
    for (int n = 0; n < 6; ++n)
        for (int i = 0; i < 17; ++i) {
            DebugLog(LOG_GUI, fn, 7,
                     "CalibratePage(g_pCalibratePoints[%d][%d].x=%6d,    g_pCalibratePoints[%d][%d].y=%6d)!!!!", n,
                     i, g_pCalibratePoints[n][i].x, n, i, g_pCalibratePoints[n][i].y);
            ini.SetValue(QString::asprintf("PointInfo%d/px%d", n, i), g_pCalibratePoints[n][i].x);
            ini.SetValue(QString::asprintf("PointInfo%d/py%d", n, i), g_pCalibratePoints[n][i].y);
        }
    for (int k = 0; k < 2; ++k) {
        // The length is limited to 32 because a serial number that fills its field need not end in
        // a zero byte.
        ini.SetValue(QString::asprintf("BoardScreen%d/SN", k + 1),
                     QString::fromLocal8Bit(g_stBoardScr[k].SN, static_cast<int>(strnlen(g_stBoardScr[k].SN, 32))));
        ini.SetValue(QString::asprintf("BoardScreen%d/position", k + 1), g_stBoardScr[k].position);
    }
    DebugLog(LOG_GUI, fn, 6, "time 3");
    if (!ini.Sync()) {
        // The calibration is in the pipeline but would be lost with a restart: say so.
        m_bConfigSaveFailed = true;
        DebugLog(LOG_GUI, fn, 3, "  write %s failed", path);
    }
    SetCfgDirAttr(g_szConfigPath, 1);
    if (seq >= 0 && g_cPool.ConInfo[seq].connectType == CONN_HID) {
        DebugLog(LOG_GUI, fn, 6, "  save CalibrateInfo to Flash start");
        // Remembers the slot being written, for the status checks that follow. RunEndPhases does
        // not close an HID board's page while this is negative.
        m_nSaveSeq = seq;
        if (g_gui_bNoDriverCalibrate == 1) {
            memset(m_nAutoCalParams, 0, sizeof(m_nAutoCalParams));
            SaveAutoCalibrateParams(&m_Pointsbuf, m_nAutoCalParams);
            m_bAutoCalParamsValid = true;
        } else {
            SaveHIDCalibrateInfoToFlash_Start(seq);
        }
        // The flash write goes on after this method returns, so its result is polled once a
        // second.
        m_pFlashSaveTimer->start(1000);
    }
}

// -1 means failure and 0 means finished, and both stop the polling; any other value waits for the
// next tick. The status is kept for RunEndPhases, which picks its message by it.
void Calibrate::CheckCalFlashSaveStatus() {
    const int status = g_gui_bNoDriverCalibrate == 1 ? GetAutoCalibrateParamsStatus()
                                                     : SaveHIDCalibrateInfoToFlash_Status(m_nSaveSeq);
    m_nFlashSaveStatus = status;
    if (status == -1) {
        m_pFlashSaveTimer->stop();
        DebugLog(LOG_GUI, "Calibrate::CheckCalFlashSaveStatus", 3, "   save CalibrateInfo to Flash Error");
    } else if (status == 0) {
        m_pFlashSaveTimer->stop();
        DebugLog(LOG_GUI, "Calibrate::CheckCalFlashSaveStatus", 6, "  save CalibrateInfo to Flash OK");
    }
}

// --- ending ---

// Ends the board's calibrating state, once per page, whichever way it closes.
void Calibrate::EndCalibrateOnce() {
    // Several ways out reach this method, among them EndPhase and closeEvent, and the flag lets
    // just the first one tell the pipeline. If the board has left the pool, port 0 is passed.
    if (m_bEnded) return;
    m_bEnded = true;
    const int seq = PageSeq();
    Pub_EndCalibrate(seq >= 0 ? g_cPool.ConInfo[seq].comNo : 0);
}

// endFirst decides whether the calibrating state ends before or after the close is queued. The
// second call at the end then finds the work done and returns.
void Calibrate::EndPhase(bool endFirst) {
    if (endFirst) EndCalibrateOnce();
    setCursor(Qt::ArrowCursor);
    if (m_pFlashTimer) m_pFlashTimer->stop();
    if (!m_bCloseQueued) {
        // Not inside the paint: the close hides the window.
        m_bCloseQueued = true;
        // Giving this page as the context drops the queued close if the page is destroyed before
        // the event loop gets to it.
        QTimer::singleShot(0, this, [this] { close(); });
    }
    EndCalibrateOnce();
}

// Called while painting, and counts paints to time the messages. The three conditions are checked
// one after another, so quitting still works while the page waits in the completed state with an
// error.
void Calibrate::RunEndPhases(QPainter& p, const CALBOARDFACTS& f) {
    const char* fn = "Calibrate::paintEvent";
    const QRect& c = m_rcNine[0];
    if (m_bQuit == 1) {
        DebugLog(LOG_GUI, fn, 6, "ESC or RightButton :quit calibrate");
        ++m_nQuitPaintCount;
        p.drawText(c.left() - 90, c.top() + 160, GetLangStr(102));
        // Leaves the message up for 21 paints, about a second at 50 ms each.
        if (m_nQuitPaintCount > 20) {
            EndPhase(true);
            m_bQuit = 0;
        }
    }
    if (m_bBoardConnected == 0) {
        DebugLog(LOG_GUI, fn, 6, "  BoardDisconect: quit Calibrate");
        ++m_nDisconnectPaintCount;
        p.drawText(c.left() - 90, c.top() + 130, GetLangStr(602));
        if (m_nDisconnectPaintCount > 20) EndPhase(true);
    }
    if (m_bCalibrateOK == 1) {
        DebugLog(LOG_GUI, fn, 6, "calibrate ok  :quit calibrate page");
        ++m_nOkPaintCount;
        if (m_bConfigSaveFailed) p.drawText(c.left() - 90, c.top() + 130, GetLangStr(546));
        else if (m_nFlashSaveStatus != -1) p.drawText(c.left() - 90, c.top() + 130, GetLangStr(103));
        // Started on the first paint only. The delay lets the completion message reach the screen
        // before the file is written on this same thread.
        if (m_nOkPaintCount == 1 && m_pSaveTimer) m_pSaveTimer->start(200);
        char path[PATH_TEXT_MAX + 32];
        snprintf(path, sizeof(path), "%s/serverconfig.dat", g_szConfigPath);
        ChangeConfigInfo("COMMON/threshold", g_stCfgCommon.threshold, path);
        if (m_bConfigSaveFailed) return;  // stays open with the error until the user quits
        if (f.nConnectType != CONN_HID) {
            // The eleventh paint comes about 500 ms after the first, so the 200 ms save timer has
            // normally fired by then. closeEvent stops that timer, so a much shorter wait would
            // lose the calibration.
            if (m_nOkPaintCount > 10) {
                EndPhase(false);
                m_bCalibrateOK = 0;
            }
            return;
        }
        // A failed flash write does not close the page: the message stays until the user leaves
        // with Esc or the right button.
        if (m_nFlashSaveStatus == -1) {
            p.drawText(m_rcGrid[10].left() - 90, m_rcGrid[10].top() + 150, GetLangStr(738));
            return;
        }
        const int seq = PageSeq();
        // Read atomically, as the flash write may be carried on by another thread. If the board
        // has left the pool the flag counts as 0, so the page does not wait for it forever.
        const int flag = seq >= 0 ? __atomic_load_n(&g_cPool.ConInfo[seq].needWriteFlash, __ATOMIC_ACQUIRE) : 0;
        // At 50 ms a paint, 200 is about ten seconds and 20 about one. This is a minimum time: the
        // page also waits for the flag to clear.
        const int minCount = g_gui_bNoDriverCalibrate == 1 ? 200 : 20;
        if (flag == 0 && m_nOkPaintCount > minCount && m_nSaveSeq >= 0) {
            EndPhase(false);
            m_bCalibrateOK = 0;
        }
    }
}

// Reached however the window is closed, so the clean-up that must not be missed is here and not in
// the end phases.
void Calibrate::closeEvent(QCloseEvent* e) {
    const char* fn = "Calibrate::closeEvent";
    DebugLog(LOG_GUI, fn, 6, "close Calibrate page !!! closeEvent");
    gui_WidgetType = -1;
    if (sopTestMode == 1) autoFuncWidget = 3;
    EndCalibrateOnce();
    // Stopped but not deleted, so that OnInitDialog can start them again for the next showing.
    for (QTimer* t : {m_pFlashTimer, m_pFocusTimer, m_pSaveTimer, m_pFlashSaveTimer})
        if (t) t->stop();
    const int support = HID_GetWbSupportMode();
    const int merge = g_stCfgCommon.usemergemode;
    // Puts the board back into its configured work mode after calibration. Setting 1 needs any
    // support above 0 and gives merge mode; setting 2 gives merge mode at support 1 and special
    // mode at support 2. Other combinations leave the mode alone.
    if ((support > 0 && merge == 1) || (support == 1 && merge == 2)) {
        DebugLog(LOG_GUI, fn, 6, "  Switch to HID_WMODE_MERGE(%d)", HID_WMODE_MERGE);
        Pub_SwitchWorkMode(HID_WMODE_MERGE);
    } else if (support == 2 && merge == 2) {
        DebugLog(LOG_GUI, fn, 6, "  Switch to HID_WMODE_SPECIAL(%d)", HID_WMODE_SPECIAL);
        Pub_SwitchWorkMode(HID_WMODE_SPECIAL);
    }
    if (g_nOEMSupportMode.load() == 1) Pub_SwitchOEMWorkMode(2);
    e->accept();
}
