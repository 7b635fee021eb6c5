// The drawing of the calibration page: targets and their numbers, the
// instruction texts, the coordinate labels of the points taken, the strip
// prompts with their pictures, the end-phase texts, and the blinking cross
// with the progress bar on the target on show.
#include "store/Log.h"
#include "pipeline/GuiState.h"
#include "store/ServerConfig.h"
#include "gui/PageGlobals.h"
#include "calibration/Calibrate.h"
#include "pipeline/ConnectPool.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <cmath>
#include <cstring>
#include <random>

namespace {
const QColor kHighlight(0, 181, 230);

QPen Pen(const QColor& c, int width = 1) { return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin); }

// The picture at path, or the built-in one when the path does not load.
QPixmap Picture(const QString& path, const char* builtIn) {
    // The file at path gets the first try. An empty, unreadable or undecodable one falls through
    // to the Qt resource, so a caller without a picture of its own can pass an empty path.
    QPixmap pm;
    if (!path.isEmpty() && pm.load(path) && !pm.isNull()) return pm;
    pm.load(QString::fromLatin1(builtIn));
    return pm;
}

// Board types whose users are told to touch with a finger or pen (text 101).
bool FingerText(int boardType) {
    return boardType == 0 || boardType == 2 || boardType == 3 || boardType == 8 || boardType == 13;
}

// The picture names of the hotkey layouts, by layout code and strip variant
// (all strips, left only, right only). No layout has its own picture yet, so
// every path stays the bare folder and the built-in pictures are shown.
QString HotkeyPictureFile(int /*expressKey*/, int /*manufacture*/, int /*variant*/, int /*which*/) { return QString(); }
}  // namespace

// Sets the three single-strip flags and the seven picture paths from the hotkey record of the
// page's board. Without a slot (seq below 0) the flags stay 0 and the paths are still filled, with
// express key 0.
void Calibrate::SetHotkeyPictureInfo() {
    const char* fn = "Calibrate::SetHotkeyPictureInfo";
    m_nIsOnlyLeftHotkey = m_nIsOnlyRightHotkey = m_nIsOnlyLevelHotkey = 0;
    const int seq = PageSeq();
    int expressKey = 0;
    if (seq >= 0) {
        const HOTKEYINFO& h = g_cPool.HotInfo[seq];
        expressKey = h.expressKey;
        // The three tests exclude each other, so at most one flag becomes 1. A board with a left
        // and a right strip gets none of them, just like a board with no strip.
        const bool L = h.nHasLeftKey != 0, R = h.nHasRightKey != 0, V = h.nHasLevelKey != 0;
        if (L && !R && !V) m_nIsOnlyLeftHotkey = 1;
        if (!L && R && !V) m_nIsOnlyRightHotkey = 1;
        if (!L && !R && V) m_nIsOnlyLevelHotkey = 1;
        // The description is fetched for the log line alone; nothing drawn depends on it here.
        char fw[64] = "", type[64] = "", sn[128] = "";
        g_cPool.GetBoardDescription(seq, fw, sizeof(fw), type, sizeof(type), sn, sizeof(sn));
        DebugLog(LOG_GUI, fn, 6, "  gui_seqNo:%d,boardType:%s, SN:%s", seq, type, sn);
    }
    DebugLog(LOG_GUI, fn, 6, "  m_nIsOnlyLeftHotkey:%d", m_nIsOnlyLeftHotkey);
    DebugLog(LOG_GUI, fn, 6, "  m_nIsOnlyRightHotkey:%d", m_nIsOnlyRightHotkey);
    DebugLog(LOG_GUI, fn, 6, "  m_nIsOnlyLevelHotkey:%d", m_nIsOnlyLevelHotkey);
    // A board with just a level strip shares variant 0 with the boards that have several strips or
    // none.
    const int variant = m_nIsOnlyLeftHotkey ? 1 : (m_nIsOnlyRightHotkey ? 2 : 0);
    // The order matters: an entry's position is the index passed on as "which" and has to agree
    // with the built-in list in DrawStripPicture, 0 for the basic picture and 1 to 6 for left up,
    // left down, right up, right down, bottom left and bottom right.
    QString* paths[] = {&m_szCalBasicPic, &m_szCalLUpPic,   &m_szCalLDownPic, &m_szCalRUpPic,
                        &m_szCalRDownPic, &m_szCalBLeftPic, &m_szCalBRightPic};
    const char* names[] = {"m_szCalBasicPic", "m_szCalLUpPic",   "m_szCalLDownPic", "m_szCalRUpPic",
                           "m_szCalRDownPic", "m_szCalBLeftPic", "m_szCalBRightPic"};
    for (int i = 0; i < 7; ++i) {
        *paths[i] = QStringLiteral(":/images/hotkey/") +
                    HotkeyPictureFile(expressKey, g_stCfgCommon.manufacture, variant, i);
        DebugLog(LOG_GUI, fn, 6, "  %s == %s", names[i], paths[i]->toUtf8().constData());
    }
}

QImage Calibrate::PaintOnce() {
    // A page size of 0, as before the page is laid out, is raised to 1 because QPainter cannot
    // paint on an empty image.
    QImage img(qMax(1, m_nPageWidth), qMax(1, m_nPageHeight), QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so the background has to be filled before anything
    // is drawn.
    img.fill(m_bCorvelaBoard ? Qt::white : Qt::black);
    QPainter p(&img);
    DrawPage(p);
    return img;
}

void Calibrate::paintEvent(QPaintEvent*) {
    QPainter p(this);
    DrawPage(p);
}

// Paints one frame, and is more than drawing: RunEndPhases and the blink counter move on with each
// call, so the number of repaints drives them. The board facts are read once at the top, so every
// helper in a frame works from the same copy. Later steps paint over earlier ones, which puts the
// cross on top of the circles.
void Calibrate::DrawPage(QPainter& p) {
    const CALBOARDFACTS f = Facts();
    QFont font = g_gui_fontApp;
    // A ratio of 0 or less counts as 1, which avoids a division by zero. Otherwise the size
    // shrinks as the ratio grows: 15 points at 1.0, 12 at 1.25, 10 at 1.5.
    const double ratio = g_gui_dFontScaleRatio > 0 ? g_gui_dFontScaleRatio : 1.0;
    font.setPointSize(static_cast<int>(std::lround(15 / ratio)));
    p.setFont(font);
    p.setPen(Pen(m_bCorvelaBoard ? Qt::black : Qt::green));
    DrawTargets(p, f);
    // The instructions disappear once the calibration has succeeded. The separate Corvela text
    // belongs to mode 0; a Corvela board in mode 1 or 2 gets the general one.
    if (!m_bCalibrateOK) {
        if (g_gui_nCalibrateMode == 0 && m_bCorvelaBoard) CorvelaDrawNotifyInfo(p, f);
        else DrawNotifyInfo(p, f);
    }
    if (g_gui_bNoDriverCalibrate == 1 && m_bAutoCalParamsValid) {
        p.setPen(Pen(Qt::green));
        p.drawText(m_rcNine[0].left() - 90, m_rcNine[0].top() + 190,
                   QString("kx:%1 ky:%2 xoffset:%3 yoffset:%4")
                       .arg(m_nAutoCalParams[0])
                       .arg(m_nAutoCalParams[1])
                       .arg(m_nAutoCalParams[2])
                       .arg(m_nAutoCalParams[3]));
    }
    if (f.bValid && !(g_gui_nCalibrateMode == 0 && m_bCorvelaBoard)) {
        p.setPen(Pen(Qt::green));
        // m_nPaintCount is the zero-based target on show, while i counts finished steps from 1.
        // With target 3 on show, labels 1 to 3 are drawn for targets 0 to 2, and the current
        // target has none yet. The helpers drop the steps a board does not have.
        for (int i = 1; i <= m_nPaintCount; ++i) {
            if (g_gui_nCalibrateMode == 0) DrawCorrdinate(i, &p, f);
            else if (g_gui_nCalibrateMode == 1) DrawFakeCoordinate(i, &p, f);
            else if (g_gui_nCalibrateMode == 2) DrawFake4Coordinate(i, &p, f);
        }
    }
    if (f.bValid) {
        // Mode 1 numbers its strip targets from 21 and the other modes from 11, hence two prompt
        // functions. In mode 0 manufacture 23 gets no prompt texts, just the key boxes of
        // DrawTargetRects.
        if (g_gui_nCalibrateMode == 1) FakeHotkeyCalibrateNotify(p, f);
        else if (!(g_gui_nCalibrateMode == 0 && g_stCfgCommon.manufacture == 23)) DrawStripPrompts(p, f);
        if (g_stCfgCommon.manufacture == 23 && m_nPaintCount > 10) DrawTargetRects(p, f);
    }
    // Sets the colour RunEndPhases starts with, readable on the white Corvela page and on the
    // black one of the other boards.
    p.setPen(Pen(m_bCorvelaBoard ? Qt::black : Qt::white));
    RunEndPhases(p, f);
    DrawCrossAndBar(p, f);
}

void Calibrate::DrawTargets(QPainter& p, const CALBOARDFACTS& f) {
    const int mode = g_gui_nCalibrateMode;
    // The y given to drawText is the text's baseline, not its top, so dy has to reach down into
    // the circle.
    auto number = [&](const QRect& r, int n, int dx, int dy) { p.drawText(r.left() + dx, r.top() + dy, QString::number(n)); };
    if (mode == 1) {
        for (int i = 0; i < 21; ++i) {
            const QRect& r = m_rcGrid[i];
            p.drawEllipse(QRect(r.left(), r.top(), 25, 25));
            // Two-digit numbers start 5 pixels further left so that they stay centred in the 25
            // pixel circle.
            number(r, i + 1, i + 1 < 10 ? 8 : 3, 21);
        }
    } else if (mode == 2) {
        // The four corners in the clockwise order of the nine-point layout: entries 1, 3, 5 and 7
        // are shown to the user as 1, 2, 3 and 4.
        const int t[4] = {1, 3, 5, 7};
        for (int k = 0; k < 4; ++k) {
            const QRect& r = m_rcNine[t[k]];
            p.drawEllipse(QRect(r.left(), r.top(), 20, 20));
            number(r, k + 1, 6, 18);
        }
    } else if (m_bCorvelaBoard) {
        DrawNinePoints(p);
    } else {
        for (int i = 0; i < 9; ++i) {
            const QRect& r = m_rcNine[i];
            p.drawEllipse(QRect(r.left(), r.top(), 20, 20));
            number(r, i + 1, 6, 18);
        }
        // The two CCD quarter targets appear as 10 and 11, although their points are stored at 15
        // and 16.
        if (f.bCCD) {
            for (int i = 9; i < 11; ++i) {
                const QRect& r = m_rcNine[i];
                p.drawEllipse(QRect(r.left() - 2, r.top(), 25, 25));
                number(r, i + 1, 1, 18);
            }
        }
    }
}

// Draws the nine Corvela targets as circles with a cross reaching half a target width beyond them:
// a width of 20 gives a line from 10 pixels left of the target to 10 right of it. The highlight
// replaces the blinking cross, which DrawCrossAndBar leaves out here. From target 9 on, all nine
// are grey.
void Calibrate::DrawNinePoints(QPainter& p) {
    const int w = static_cast<int>(m_dTargetWidth);
    for (int i = 0; i < 9; ++i) {
        const QRect& r = m_rcNine[i];
        p.setPen(i == m_nPaintCount ? Pen(kHighlight, 5) : Pen(Qt::gray, 5));
        p.drawEllipse(QRect(r.left(), r.top(), w, w));
        p.drawLine(QLineF(r.left() - w / 2, r.top() + w / 2, r.right() + w / 2, r.top() + w / 2));
        p.drawLine(QLineF(r.left() + w / 2, r.top() - w / 2, r.left() + w / 2, r.bottom() + w / 2));
    }
    p.setPen(Pen(Qt::black));
}

void Calibrate::DrawNotifyInfo(QPainter& p, const CALBOARDFACTS& f) {
    if (!f.bValid) return;  // dual mode before a board has touched
    p.setPen(Pen(Qt::green));
    const int mode = g_gui_nCalibrateMode;
    // The texts hang below the middle of the page: grid entry 10 in mode 1, the centre target in
    // the other modes.
    const QRect& c = mode == 1 ? m_rcGrid[10] : m_rcNine[0];
    const bool finger = FingerText(f.nBoardType);
    if (finger && (mode == 0 || mode == 2)) p.drawText(c.left() - 90, c.bottom() + 110, GetLangStr(101));
    else p.drawText(c.left() - 90, c.top() + 110, GetLangStr(finger ? 101 : 100));
    if (g_cPool.m_nTotalNum <= 0) return;
    p.drawText(c.left() - 90, c.top() + 210, GetLangStr(686));
    char fw[64] = "", type[64] = "", sn[128] = "";
    g_cPool.GetBoardDescription(PageSeq(), fw, sizeof(fw), type, sizeof(type), sn, sizeof(sn));
    p.drawText(c.left() - 90, c.top() + 260, QString::fromUtf8(type) + " " + QString::fromUtf8(sn));
    if (mode == 0 || mode == 2)
        p.drawText(c.left() - 90, c.top() + 300, QString("X:%1, Y:%2").arg(g_nLastCalX).arg(g_nLastCalY));
}

void Calibrate::CorvelaDrawNotifyInfo(QPainter& p, const CALBOARDFACTS& f) {
    if (!f.bValid) return;
    p.setPen(Pen(Qt::black));
    const QRect& c = m_rcNine[0];
    if (FingerText(f.nBoardType)) p.drawText(c.left() - 90, c.bottom() + 80, GetLangStr(101));
    else p.drawText(c.left() - 90, c.top() + 80, GetLangStr(100));
    // The three extra lines go away at target 11, where the hotkey strips begin.
    if (g_cPool.m_nTotalNum > 0 && m_nPaintCount < 11) {
        p.drawText(c.left() - 90, c.top() + 150, GetLangStr(746));
        p.drawText(c.left() - 90, c.top() + 170, GetLangStr(747));
        p.drawText(c.left() - 90, c.top() + 190, GetLangStr(748));
    }
}

// "[x,y]" at the target's label position, the coordinates scaled by
// COMMON/frequencetimes plus a small repeatable jitter.
void Calibrate::DrawLabel(QPainter* p, int target, const CALPOINT& pt, int dx, bool grid) {
    if (!p) {
        DebugLog(LOG_GUI, "Calibrate::DrawLabel", 6, "pPainter == NULL");
        return;
    }
    // The limits are those of the label arrays, 27 grid and 19 nine-point positions; any other
    // target is dropped without a label.
    if (grid ? (target < 0 || target > 26) : (target < 0 || target > 18)) return;
    const QPoint pos = grid ? m_ptGridLabel[target] : m_ptNineLabel[target];
    // The generator restarts from seed 1 on each call, so a label keeps its value from one repaint
    // to the next instead of flickering. The jitter is therefore the same for every label, 1 for x
    // and 4 for y: a point (1000, 2000) with a factor of 4 reads [4001,8004].
    std::minstd_rand gen(1);
    const int jx = static_cast<int>(gen() % 10), jy = static_cast<int>(gen() % 10);
    const int times = g_stCfgCommon.frequencetimes;
    p->drawText(pos.x() + dx, pos.y(), QString("[%1,%2]").arg(pt.x * times + jx).arg(pt.y * times + jy));
}

// Turns step i of mode 0 into an index of the 17 stored points, whose order differs from the step
// order. Steps 1 to 9 give 0 to 8, the CCD steps 10 and 11 give 15 and 16, the strip steps 12 to
// 17 give 9 to 14, and the AR3 steps 18 and 19 give 15 and 16 again. Step 12, the upper left strip
// end, thus reads point 9.
void Calibrate::DrawCorrdinate(int i, QPainter* p, const CALBOARDFACTS& f) {
    int point = -1;
    if (i >= 1 && i <= 9) point = i - 1;
    else if ((i == 10 || i == 11) && f.bCCD) point = i + 5;
    else if (i >= 12 && i <= 17) point = i - 3;
    else if ((i == 18 || i == 19) && f.bAR3) point = i - 3;
    if (point < 0) return;
    // The step count runs past the strips a board lacks, so their steps are filtered here; no
    // point was taken for them.
    if (((i == 12 || i == 13) && !f.bL) || ((i == 14 || i == 15) && !f.bR) || ((i == 16 || i == 17) && !f.bV)) return;
    int dx = 0;
    // Labels at the left edge move right and those at the right edge move left, which keeps the
    // text on the page and off the target. Step 2 is the top left target, step 4 the top right
    // one.
    if (i == 2 || i == 8 || i == 9) dx = 20;
    if (i == 4 || i == 5 || i == 6) dx = -100;
    if (i == 14 || i == 15 || i == 19) dx = -85;
    DrawLabel(p, i - 1, m_Pointsbuf[point], dx, false);
}

// Mode 1 takes more points than the 17 that are stored, so its labels come from the per-step list,
// where step i is entry i - 1. Steps 22 to 27 are the strip ends.
void Calibrate::DrawFakeCoordinate(int i, QPainter* p, const CALBOARDFACTS& f) {
    if (i < 1 || i > kStepPoints) return;  // the list holds steps 1..27
    if (((i == 22 || i == 23) && !f.bL) || ((i == 24 || i == 25) && !f.bR) || ((i == 26 || i == 27) && !f.bV)) return;
    int dx = 0;
    // The shifts treat the grid as rows of 5, 4, 3, 4 and 5 steps: the first step of each row
    // moves right, the last one left.
    if (i == 1 || i == 6 || i == 10 || i == 13 || i == 17) dx = 20;
    if (i == 5 || i == 9 || i == 12 || i == 16 || i == 21) dx = -100;
    if (i == 24 || i == 25) dx = -85;
    DrawLabel(p, i - 1, m_aStepPoints[i - 1], dx, true);
}

void Calibrate::DrawFake4Coordinate(int i, QPainter* p, const CALBOARDFACTS& f) {
    // Mode 2 keeps the step numbers of mode 0 but takes just the corners, so steps 2, 4, 6 and 8
    // read points 1, 3, 5 and 7. The odd steps up to 9 and steps 10 and 11 have no label.
    int point = -1;
    if (i == 2 || i == 4 || i == 6 || i == 8) point = i - 1;
    else if (i >= 12 && i <= 17) point = i - 3;
    if (point < 0) return;
    if (((i == 12 || i == 13) && !f.bL) || ((i == 14 || i == 15) && !f.bR) || ((i == 16 || i == 17) && !f.bV)) return;
    int dx = 0;
    if (i == 2 || i == 8) dx = 20;
    if (i == 4 || i == 6) dx = -100;
    if (i == 14 || i == 15) dx = -85;
    DrawLabel(p, i - 1, m_Pointsbuf[point], dx, false);
}

// The direction picture of a strip target, alternating with the basic picture.
void Calibrate::DrawStripPicture(QPainter& p, int which) {
    static const char* const kBuiltIn[7] = {":/images/basicCal.png", ":/images/calLUp.png",   ":/images/calLDown.png",
                                            ":/images/calRUp.png",   ":/images/calRDown.png", ":/images/calBottomL.png",
                                            ":/images/calBottomR.png"};
    // The basic picture replaces the direction picture while the flash count is 10 or more. The
    // same index picks the path and its built-in substitute, so the two lists must stay in step.
    const int idx = m_nFlashCount >= 10 ? 0 : which;
    const QPixmap pm = Picture(PicturePath(idx), kBuiltIn[idx]);
    const QRect& t2 = m_rcNine[2];
    p.drawPixmap(t2.left() - 150, t2.bottom() + 50, pm);
}

void Calibrate::DrawStripPrompts(QPainter& p, const CALBOARDFACTS& f) {
    const int W = m_nPageWidth, H = m_nPageHeight, t = m_nPaintCount;
    const int m = m_rcNine[2].left();
    p.setPen(Pen(Qt::green));
    const QFontMetrics fm = p.fontMetrics();
    // Both corners belong to a QRect built from two points, hence the odd ends: H / 4 to H / 4 +
    // 99 is 100 pixels high. On a page 1920 wide the left box runs from x 10 to 784, which is 775
    // pixels.
    auto wrap = [&](int l, int tp, int r, int b, int id) {
        p.drawText(QRect(QPoint(l, tp), QPoint(r, b)), Qt::TextWordWrap, GetLangStr(id));
    };
    if (t == 11 && f.bL) {
        wrap(10, H / 4, (W - 370) / 2 + 9, H / 4 + 99, 104);
        DrawStripPicture(p, 1);
    } else if (t == 12 && f.bL) {
        wrap(10, H - 130, (W - 370) / 2 + 9, H - 31, 105);
        DrawStripPicture(p, 2);
    } else if (t == 13 && f.bR) {
        wrap(m + 220, H / 4 + 10, m + (W - 400) / 2 + 219, H / 4 + 109, 106);
        DrawStripPicture(p, 3);
    } else if (t == 14 && f.bR) {
        wrap(m + 220, H - 130, m + (W - 400) / 2 + 219, H - 31, 107);
        DrawStripPicture(p, 4);
    } else if (t == 15 && f.bV) {
        p.drawText(140, H - 40, GetLangStr(94));
        DrawStripPicture(p, 5);
    } else if (t == 16 && f.bV) {
        // The text width is measured so that the prompt ends 40 pixels before the right edge in
        // whatever language is loaded.
        p.drawText(W - fm.horizontalAdvance(GetLangStr(95)) - 40, H - 40, GetLangStr(95));
        // The AR3 centre-hotkey prompts also need a left strip; without one, targets 17 and 18
        // show nothing here.
        DrawStripPicture(p, 6);
    } else if (f.bAR3 && f.bL && (t == 17 || t == 18)) {
        const QPixmap pm = Picture(QString(), ":/images/centerHotkey.png");
        if (t == 17) {
            p.drawText(100, H / 2, GetLangStr(565));
            p.drawPixmap(m_rcNine[1].left(), m_rcNine[1].bottom() + 150, pm);
        } else {
            p.drawText(W - fm.horizontalAdvance(GetLangStr(566)) - 30, H / 2, GetLangStr(566));
            p.drawPixmap(m_rcNine[3].left() - 200, m_rcNine[3].bottom() + 150, pm);
        }
    }
}

// The mode 1 counterpart of DrawStripPrompts: the same texts and pictures with target numbers ten
// higher, 21 to 26 instead of 11 to 16. The texts are drawn on a single line without wrapping.
void Calibrate::FakeHotkeyCalibrateNotify(QPainter& p, const CALBOARDFACTS& f) {
    const int W = m_nPageWidth, H = m_nPageHeight, t = m_nPaintCount;
    p.setPen(Pen(Qt::green));
    const QFontMetrics fm = p.fontMetrics();
    auto right = [&](int id, int margin) { return W - fm.horizontalAdvance(GetLangStr(id)) - margin; };
    if (t == 21 && f.bL) {
        p.drawText(100, H / 4, GetLangStr(104));
        DrawStripPicture(p, 1);
    } else if (t == 22 && f.bL) {
        p.drawText(100, H - 130, GetLangStr(105));
        DrawStripPicture(p, 2);
    } else if (t == 23 && f.bR) {
        p.drawText(right(106, 30), H / 4 + 10, GetLangStr(106));
        DrawStripPicture(p, 3);
    } else if (t == 24 && f.bR) {
        p.drawText(right(107, 30), H - 130, GetLangStr(107));
        DrawStripPicture(p, 4);
    } else if (t == 25 && f.bV) {
        p.drawText(140, H - 40, GetLangStr(94));
        DrawStripPicture(p, 5);
    } else if (t == 26 && f.bV) {
        p.drawText(right(95, 40), H - 40, GetLangStr(95));
        DrawStripPicture(p, 6);
    }
}

void Calibrate::DrawTargetRects(QPainter& p, const CALBOARDFACTS&) {
    const int seq = PageSeq();
    if (seq < 0) return;
    const HOTKEYINFO& h = g_cPool.HotInfo[seq];
    const int W = m_nPageWidth, H = m_nPageHeight;
    // The strip fields are used as key counts here, not just as yes or no. The bound of 20 limits
    // the column: on a page 1080 high the twentieth box ends at y 1044.
    const int nLeft = qBound(0, h.nHasLeftKey, 20), nRight = qBound(0, h.nHasRightKey, 20);
    // Each box is 40 by 30 pixels, one every 40 pixels from a quarter of the page height down.
    // With a 1920 by 1080 page the first left box spans x 220 to 259 and y 255 to 284.
    auto key = [&](int cx, int k) { return QRect(QPoint(cx - 20, 40 * k + H / 4 - 15), QPoint(cx + 19, 40 * k + H / 4 + 14)); };
    p.setPen(Pen(Qt::gray, 1));
    for (int k = 0; k < nLeft; ++k) p.drawRect(key(4 * W / 32, k));
    for (int k = 0; k < nRight; ++k) p.drawRect(key(28 * W / 32, k));
    QRect r;
    // The two targets of a strip are its first and last key; with a single key both mark the same
    // box.
    if (m_nPaintCount == 11 && nLeft > 0) r = key(4 * W / 32, 0);
    else if (m_nPaintCount == 12 && nLeft > 0) r = key(4 * W / 32, nLeft - 1);
    else if (m_nPaintCount == 13 && nRight > 0) r = key(28 * W / 32, 0);
    else if (m_nPaintCount == 14 && nRight > 0) r = key(28 * W / 32, nRight - 1);
    // The rectangle stays null for targets after 14 and for a side without keys, so nothing is
    // highlighted then.
    if (r.isNull()) return;
    p.setPen(Pen(kHighlight, 5));
    // The offsets of 20 and 15 are half the box size, so the cross passes through the middle of
    // the key.
    p.drawLine(r.left() - 20, r.top() + 15, r.right() + 20, r.top() + 15);
    p.drawLine(r.left() + 20, r.top() - 15, r.left() + 20, r.bottom() + 15);
    p.drawRect(r);
}

void Calibrate::DrawCrossAndBar(QPainter& p, const CALBOARDFACTS& f) {
    // Counted before any return, so the phase moves on even when no cross is drawn. The colour
    // flips on every second repaint, about every 100 ms with the 50 ms repaint timer.
    if (++m_nBlinkCount % 2 == 0) m_bBlinkOn = !m_bBlinkOn;
    const int mode = g_gui_nCalibrateMode;
    if (m_bCorvelaBoard && (mode == 0 || mode == 2)) return;
    p.setPen(Pen(m_bBlinkOn ? Qt::green : Qt::black));
    if (m_bCorvelaBoard) p.setPen(Pen(Qt::white));
    const int t = m_nPaintCount;
    // Cross lines exist for the circle targets alone, 11 or 21 of them. The strip targets after
    // them lie beyond these arrays and are shown by their prompts.
    if ((mode == 0 || mode == 2) && t >= 0 && t <= 10) {
        p.drawLine(m_lnNine[t][0]);
        p.drawLine(m_lnNine[t][1]);
    } else if (mode == 1 && t >= 0 && t <= 20) {
        p.drawLine(m_lnGrid[t][0]);
        p.drawLine(m_lnGrid[t][1]);
    }
    if (!m_bSampling || !f.bValid) return;
    QPoint pos;
    // The bar takes the place where the target's coordinate label will appear. It is gone once
    // sampling stops, and the label follows when the page steps on.
    if (mode == 1 && t >= 0 && t <= 26) pos = m_ptGridLabel[t];
    else if ((mode == 0 || mode == 2) && ((t >= 0 && t <= 17) || (t == 18 && f.bAR3))) pos = m_ptNineLabel[t];
    else return;
    const int seq = PageSeq();
    const int need = seq >= 0 ? g_cPool.ConInfo[seq].CalibratePoints : 0;
    p.setPen(Pen(Qt::green));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(pos.x(), pos.y(), m_nBarWidth, m_nBarHeight));
    // The cast comes before the division because whole numbers would give 0 until the last point.
    // With 10 of 40 points and a bar 60 wide the fill is 15 pixels. A need of 0 leaves the frame
    // empty, and the fill is capped at the frame's width.
    const int width = need > 0 ? static_cast<int>(static_cast<double>(m_nEffectivePoints) / need * m_nBarWidth) : 0;
    if (width > 0) p.fillRect(QRect(pos.x(), pos.y(), qMin(width, m_nBarWidth), m_nBarHeight), Qt::yellow);
}
