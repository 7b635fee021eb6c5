#pragma once
// The full-screen calibration page.
//
// The page covers the screen (or the half or sub screen) one board drives and
// shows one target at a time. While the board is in the calibrating session
// state the pipeline hands every raw board point to the page (OnWBClicked);
// the page averages the points of one target into one steady point, steps
// through its mode's target sequence and, after the last target, stores the
// 17 calibration points (serverconfig.dat, the pipeline and, on HID boards,
// the board's flash). The end phases (quit, disconnect, success) run in the
// 50 ms repaint and close the page.
//
// Modes (g_gui_nCalibrateMode): 0 nine points (11 on CCD boards, column order
// on Corvela boards), 1 twenty-one points, 2 four points (also the no-driver
// calibration). Every mode then takes the two ends of each hotkey strip the
// board has.
//
// The 17 points of a calibration, in raw board units, always in this order:
//   0 centre, 1..8 clockwise from the top-left corner (1 top left, 2 top
//   middle, 3 top right, 4 middle right, 5 bottom right, 6 bottom middle,
//   7 bottom left, 8 middle left), 9/10 left strip upper/lower end, 11/12
//   right strip upper/lower end, 13/14 level strip left/right end, 15/16 the
//   CCD quarter targets or the AR3 centre-hotkey targets.
#include "calibration/CalPointSet.h"

#include <QDialog>
#include <QLineF>
#include <QPoint>
#include <QRect>
#include <QString>

class QTimer;
class QPainter;


// Chosen before the page opens: its mode, the board position in dual mode 3
// (0 none, 1 left half, 2 right half) and 1 while a no-driver calibration runs.
extern int g_gui_nCalibrateMode;
extern int g_gui_nBoardPosition;
extern int g_gui_bNoDriverCalibrate;
// 1 while the page goes to the sub screen.
extern int g_gui_bIsSubScreen;
// The last raw point handed to the page (shown on the page).
extern int g_nLastCalX, g_nLastCalY;
// The production test state: the page sets autoFuncWidget to 3 when it closes
// while sopTestMode is 1.
extern int sopTestMode;
extern int autoFuncWidget;

// Which strips and extras a board has, as the page reads them from the pool.
struct CALBOARDFACTS {
    bool bValid = false;   // a board is chosen and its slot is in use
    bool bCCD = false;     // board type 3
    bool bAR3 = false;     // board type 2 with hotkey layout 3
    bool bL = false, bR = false, bV = false;
    bool bStripCheck = false;  // hotkeys on, layout set and checked, layout not 16
    int nExpressKey = 0, nCheckKey = 0;
    int nBoardType = -1;
    int nConnectType = -1;
    int nComNo = 0;
};

// Places a full-screen page: frameless, on top, at a rectangle in the
// system's coordinates (the primary screen at (0, 0)) turned into X root
// coordinates.
void Cal_PlacePage(QWidget* page, int x, int y, int w, int h);

class Calibrate : public QDialog {
    Q_OBJECT
public:
    explicit Calibrate(QWidget* parent = nullptr);
    ~Calibrate() override;

    void OnInitDialog();
    void StartCalibrateFlash();

    // Raw points, pen lifts, disconnection and quit requests from the board.
    void OnWBClicked(int x, int y);
    void ClearClickState();
    void SetBoardConnected(int connected);
    void SetQuitFlag(int flag) { m_bQuit = flag; }

    // The stepping and back-step operations of the modes.
    void GotoNextPoint(int x, int y);
    void CorvelaGotoNextPoint(int x, int y);
    void FakeGotoNextPoint(int x, int y);
    void Fake4GotoNextPoint(int x, int y);
    void GotoPrePoint();
    void FakeGotoPrePoint();
    void Fake4GotoPrePoint();

    void SetHotkeyPictureInfo();

    // --- read access for the launchers and tests ---
    const CALPOINTSET& Points() const { return m_Pointsbuf; }
    int AdjustCount() const { return m_nAdjustCount; }
    int PaintCount() const { return m_nPaintCount; }
    int HistoryCount() const { return m_nHistoryCount; }
    QPoint OldPoint() const { return QPoint(m_nOldX, m_nOldY); }
    QPoint StepPoint(int step) const;  // mode 1, step 1..27; (0, 0) outside
    bool IsSampling() const { return m_bSampling; }
    int IsQuit() const { return m_bQuit; }
    int IsCalibrateOK() const { return m_bCalibrateOK; }
    int IsBoardConnected() const { return m_bBoardConnected; }
    int FlashSaveStatus() const { return m_nFlashSaveStatus; }
    bool ConfigSaveFailed() const { return m_bConfigSaveFailed; }
    bool CalibrateEnded() const { return m_bEnded; }
    int EffectivePoints() const { return m_nEffectivePoints; }
    QPoint EffectivePoint() const { return QPoint(m_nEffectiveX, m_nEffectiveY); }
    int PageWidth() const { return m_nPageWidth; }
    int PageHeight() const { return m_nPageHeight; }
    QRect NineTarget(int i) const { return m_rcNine[i]; }
    QRect GridTarget(int i) const { return m_rcGrid[i]; }
    QPoint NineLabel(int i) const { return m_ptNineLabel[i]; }
    QPoint GridLabel(int i) const { return m_ptGridLabel[i]; }
    bool IsCorvelaBoard() const { return m_bCorvelaBoard; }
    QString PicturePath(int i) const;  // 0 basic, 1..6 the direction pictures
    int OnlyFlags() const { return m_nIsOnlyLeftHotkey | m_nIsOnlyRightHotkey << 1 | m_nIsOnlyLevelHotkey << 2; }
    QTimer* RepaintTimer() const { return m_pFlashTimer; }
    QTimer* FocusTimer() const { return m_pFocusTimer; }
    QTimer* SaveTimer() const { return m_pSaveTimer; }
    QTimer* FlashSavePollTimer() const { return m_pFlashSaveTimer; }
    void SetAutoCalParams(const int params[4]);

    // One repaint cycle without a window system (tests): paints into an image
    // of the page size, which runs the end phases as a real repaint does.
    QImage PaintOnce();

public slots:
    void FlashCalibrate();
    void SaveCalibrate();
    void CalibrateSetFocus();
    void CheckCalFlashSaveStatus();

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    CALBOARDFACTS Facts() const;
    int Threshold(const CALBOARDFACTS& f) const;
    void PushStep(int x, int y, const char* szFn);
    void Show(int target) { m_nPaintCount = target; }
    void EntryRule(int base, const CALBOARDFACTS& f, bool* pDone);
    void RuleRightStrip(int base, const CALBOARDFACTS& f, bool* pDone);
    void RuleLevelStrip(int base, const CALBOARDFACTS& f, bool* pDone);
    void StripStep(int A, const CALPOINT& P, const CALBOARDFACTS& f, bool* pDone);
    void Done(const CALBOARDFACTS& f);
    void PopHistory();
    void ClearSample();
    void InitTargetRects();
    void DrawPage(QPainter& p);
    void DrawTargets(QPainter& p, const CALBOARDFACTS& f);
    void DrawNotifyInfo(QPainter& p, const CALBOARDFACTS& f);
    void CorvelaDrawNotifyInfo(QPainter& p, const CALBOARDFACTS& f);
    void DrawCorrdinate(int i, QPainter* p, const CALBOARDFACTS& f);
    void DrawFakeCoordinate(int i, QPainter* p, const CALBOARDFACTS& f);
    void DrawFake4Coordinate(int i, QPainter* p, const CALBOARDFACTS& f);
    void DrawLabel(QPainter* p, int target, const CALPOINT& pt, int dx, bool grid);
    void DrawStripPrompts(QPainter& p, const CALBOARDFACTS& f);
    void FakeHotkeyCalibrateNotify(QPainter& p, const CALBOARDFACTS& f);
    void DrawNinePoints(QPainter& p);
    void DrawTargetRects(QPainter& p, const CALBOARDFACTS& f);
    void DrawStripPicture(QPainter& p, int pictureIndex);
    void RunEndPhases(QPainter& p, const CALBOARDFACTS& f);
    void DrawCrossAndBar(QPainter& p, const CALBOARDFACTS& f);
    void EndPhase(bool endFirst);
    void EndCalibrateOnce();
    int PageSeq() const;

    CALPOINTSET m_Pointsbuf{};
    int m_nAdjustCount = 0;
    int m_nPaintCount = 0;
    int m_nHistoryCount = 0;
    static constexpr int kHistorySize = 32;
    CALPOINT m_aHistory[kHistorySize]{};
    int m_nOldX = 65535, m_nOldY = 65535;
    static constexpr int kStepPoints = 27;
    CALPOINT m_aStepPoints[kStepPoints]{};
    QRect m_rcNine[11];
    QRect m_rcGrid[21];
    QLineF m_lnNine[11][2];
    QLineF m_lnGrid[21][2];
    QPoint m_ptNineLabel[19];
    QPoint m_ptGridLabel[27];
    double m_dTargetWidth = 20.0, m_dTargetHeight = 20.0;
    int m_nPageWidth = 0, m_nPageHeight = 0;
    bool m_bCorvelaBoard = false;
    int m_bQuit = 0;
    int m_bCalibrateOK = 0;
    int m_bBoardConnected = 0;
    bool m_bSampling = false;
    bool m_bBlinkOn = false;
    int m_nBlinkCount = 0;
    int m_nFlashCount = 0;
    int m_nQuitPaintCount = 0, m_nDisconnectPaintCount = 0, m_nOkPaintCount = 0;
    int m_nFlashSaveStatus = 0;
    int m_nBarWidth = 60, m_nBarHeight = 10;
    // sample state
    int m_nEffectivePoints = 0, m_nSkipCount = 0;
    int m_nPreX = 0, m_nPreY = 0;
    int m_nEffectiveX = 0, m_nEffectiveY = 0;
    int m_nSumX = 0, m_nSumY = 0;
    // pictures
    QString m_szCalBasicPic, m_szCalLUpPic, m_szCalLDownPic, m_szCalRUpPic, m_szCalRDownPic, m_szCalBLeftPic,
        m_szCalBRightPic;
    int m_nIsOnlyLeftHotkey = 0, m_nIsOnlyRightHotkey = 0, m_nIsOnlyLevelHotkey = 0;
    // no-driver calibration result
    bool m_bAutoCalParamsValid = false;
    int m_nAutoCalParams[4] = {0, 0, 0, 0};
    // the board's calibrating state ended (once per page), a failed settings write
    bool m_bEnded = false;
    bool m_bConfigSaveFailed = false;
    bool m_bCloseQueued = false;
    bool m_bStepStop = false;  // a strip rule ended the step: no centre-hotkey rule after it
    int m_nSaveSeq = -1;  // the slot the flash save was asked for
    QTimer* m_pFlashTimer = nullptr;
    QTimer* m_pFocusTimer = nullptr;
    QTimer* m_pSaveTimer = nullptr;
    QTimer* m_pFlashSaveTimer = nullptr;
};
