// Screens: the target screen of every board (main screen, or the second
// screen of a two-monitor desktop), refreshed on start, connect and display
// change. Positions inside the system start at (0,0) on the primary screen.
#include "pipeline/Screens.h"

#include "store/Log.h"
#include "store/ServerConfig.h"
#include "pipeline/Injection.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubData.h"
#include "platform/DisplayModes.h"
#include "platform/Input.h"
#include "platform/Screens.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <cstring>

int g_nMainScreenX = 0, g_nMainScreenY = 0;
// The start is relative to the primary screen's top left corner, so it is negative for a screen to
// the left or above. A size of 0 means no second screen was found.
int g_nSubScreenX = 0, g_nSubScreenY = 0, g_nSubStartX = 0, g_nSubStartY = 0;
int g_nScreenCount = 0;
int g_gui_nPriScreenIndex = 0;

namespace {
// The right and bottom edges are exclusive, so a point on the border of two adjoining screens
// belongs to one of them only.
bool Contains(const PLATSCREEN& s, int x, int y) {
    return x >= s.x && x < s.x + s.width && y >= s.y && y < s.y + s.height;
}
}  // namespace

// Reads the screen list once, derives the main screen, the desktop's bounding box and the second
// screen from it, hands the box to the input layer, and then rewrites the target screen of each
// used board slot. The globals must be set before the board loop, which copies them.
void Pub_FreshScreenInfo() {
    const char* fn = "Pub_FreshScreenInfo";
    const std::vector<PLATSCREEN> list = Plat_Screens().Screens();
    const int pi = Plat_Screens().PrimaryIndex();
    // With no valid primary index the main screen stays 0 x 0 at the origin.
    PLATSCREEN prim{0, 0, 0, 0};
    if (pi >= 0 && pi < static_cast<int>(list.size())) prim = list[pi];
    g_nMainScreenX = prim.width;
    g_nMainScreenY = prim.height;
    int minX = prim.x, minY = prim.y, maxX = prim.x + prim.width, maxY = prim.y + prim.height;
    for (const PLATSCREEN& s : list) {
        minX = std::min(minX, s.x);
        minY = std::min(minY, s.y);
        maxX = std::max(maxX, s.x + s.width);
        maxY = std::max(maxY, s.y + s.height);
    }
    // Cleared before the search, so a second screen that was unplugged does not leave its old
    // geometry behind.
    g_nSubScreenX = g_nSubScreenY = g_nSubStartX = g_nSubStartY = 0;
    const int w = prim.width, h = prim.height;
    // When the bounding box equals the primary screen, nothing sticks out of it (a single or
    // mirrored screen) and there is no second screen to look for.
    if (maxX - minX != w || maxY - minY != h) {
        // Probe points 10 pixels outside the primary screen, along the top, right, bottom and left
        // edge in that order; the first one inside another screen decides. With a 1920x1080
        // primary and an equal screen to its right, the five top probes miss and (1930, 0) hits,
        // giving the start (1920, 0). A screen more than 10 pixels away is not found.
        const int probes[20][2] = {{0, -10},      {w / 4, -10},     {w / 2, -10},     {3 * w / 4, -10}, {w, -10},
                                   {w + 10, 0},   {w + 10, h / 4},  {w + 10, h / 2},  {w + 10, 3 * h / 4},
                                   {w + 10, h},   {0, h + 10},      {w / 4, h + 10},  {w / 2, h + 10},
                                   {3 * w / 4, h + 10}, {w, h + 10}, {-10, 0},        {-10, h / 4},
                                   {-10, h / 2},  {-10, 3 * h / 4}, {-10, h}};
        bool found = false;
        for (const auto& p : probes) {
            const int rx = p[0] + prim.x, ry = p[1] + prim.y;
            for (int i = 0; i < static_cast<int>(list.size()) && !found; ++i) {
                if (i == pi || !Contains(list[i], rx, ry)) continue;
                g_nSubStartX = list[i].x - prim.x;
                g_nSubStartY = list[i].y - prim.y;
                g_nSubScreenX = list[i].width;
                g_nSubScreenY = list[i].height;
                found = true;
            }
            if (found) break;
        }
    }
    DebugLog(LOG_PUB, fn, 6, "Screen(%d, %d) (%d, %d -- %d, %d)", g_nMainScreenX, g_nMainScreenY, g_nSubScreenX,
             g_nSubScreenY, g_nSubStartX, g_nSubStartY);
    // The primary screen's place inside the whole desktop, then the desktop size. With a 1280 wide
    // screen to the left of a 1920 wide primary this passes x = 1280 and width 3200.
    Plat_Input().SetDesktop(prim.x - minX, prim.y - minY, maxX - minX, maxY - minY);
    for (int seq = 0; seq < MAX_BOARD_NUM; ++seq) {
        if (g_cPool.Slot[seq] != 1) continue;
        CONNECTINFO& ci = g_cPool.ConInfo[seq];
        if (g_nSubScreenX > 0 && g_nSubScreenY > 0) {
            for (int i = 0; i < 2; ++i) {
                // The stored SN may fill its field without a terminator, hence strnlen. Only that
                // many characters are compared, so the stored text matches as a prefix of the
                // board's SN, and the first matching entry wins.
                const size_t n = strnlen(g_stBoardScr[i].SN, sizeof(g_stBoardScr[i].SN));
                if (strncmp(ci.SN, g_stBoardScr[i].SN, n) != 0) continue;
                if (g_stBoardScr[i].position == 1) Pub_SetScreenParm(ci.comNo, g_nMainScreenX, g_nMainScreenY, 0, 0);
                else Pub_SetScreenParm(ci.comNo, g_nSubScreenX, g_nSubScreenY, g_nSubStartX, g_nSubStartY);
                break;
            }
        }
        if (GetDisplayMonitorMode() == 2) Pub_SetScreenParm(ci.comNo, g_nMainScreenX, g_nMainScreenY, 0, 0);
        g_nDuplicateDisplay = 0;
        // A non-zero start is the mark of a board on the second screen. This step also brings
        // boards without a matching entry to the new sizes, keeping each on the screen it had.
        if (ci.ActScreenStartX != 0 || ci.ActScreenStartY != 0) {
            ci.ActScreenX = g_nSubScreenX;
            ci.ActScreenY = g_nSubScreenY;
            ci.ActScreenStartX = g_nSubStartX;
            ci.ActScreenStartY = g_nSubStartY;
        } else {
            ci.ActScreenX = g_nMainScreenX;
            ci.ActScreenY = g_nMainScreenY;
        }
    }
}

// Assigns a target screen to the board with this comNo; a comNo without a slot is ignored.
void Pub_SetScreenParm(int comNo, int width, int height, int startX, int startY) {
    const int seq = g_cPool.GetSeqByComNo(comNo);
    if (seq < 0) return;
    CONNECTINFO& ci = g_cPool.ConInfo[seq];
    ci.ActScreenX = width;
    ci.ActScreenY = height;
    ci.ActScreenStartX = startX;
    ci.ActScreenStartY = startY;
    DebugLog(LOG_PUB, "Pub_SetScreenParm", 6, "Pub_SetScreenParm(seqNo=%d, comNo=%d)(%d, %d)(%d, %d)", seq, comNo,
             width, height, startX, startY);
    // The right-key check depends on whether the MT path serves a screen with this start, so it
    // must be set again with each change of screen.
    g_nNeedCheckRightKey[seq] = Pub_MTPathActive(startX, startY) ? 0 : 1;
}

void Pub_GetMaxResolution(int* pWidth, int* pHeight) {
    // The largest mode of the primary display; X gives the current mode only.
    const std::vector<PLATSCREEN> list = Plat_Screens().Screens();
    // Both sizes come back as 0 when there is no valid primary screen; callers must be ready for
    // that and pass two valid pointers.
    const int pi = Plat_Screens().PrimaryIndex();
    *pWidth = *pHeight = 0;
    if (pi >= 0 && pi < static_cast<int>(list.size())) {
        *pWidth = list[pi].width;
        *pHeight = list[pi].height;
    }
}

// Passes on the display layer's result code; anything but success, a required restart included, is
// logged at level 3.
int ChangeDesktopResolution(int width, int height) {
    // only the size changes: the output keeps its position, rotation and (as near as offered) refresh rate
    const int r = Plat_DisplayModes().SetPrimaryMode(width, height);
    DebugLog(LOG_PUB, "ChangeDesktopResolution", r == DISP_CHANGE_SUCCESSFUL ? 6 : 3, "%dx%d: %s (%d)", width,
             height, DispChangeText(r), r);
    return r;
}

const char* DispChangeText(int r) {
    switch (r) {
    case DISP_CHANGE_SUCCESSFUL: return "DISP_CHANGE_SUCCESSFUL";
    case DISP_CHANGE_RESTART: return "DISP_CHANGE_RESTART";
    case DISP_CHANGE_BADDUALVIEW: return "DISP_CHANGE_BADDUALVIEW";
    case DISP_CHANGE_BADPARAM: return "DISP_CHANGE_BADPARAM";
    case DISP_CHANGE_BADFLAGS: return "DISP_CHANGE_BADFLAGS";
    case DISP_CHANGE_NOTUPDATED: return "DISP_CHANGE_NOTUPDATED";
    case DISP_CHANGE_BADMODE: return "DISP_CHANGE_BADMODE";
    case DISP_CHANGE_FAILED: return "DISP_CHANGE_FAILED";
    default: return "Unkown error,DISP_CHANGE";
    }
}

// Ratio of the measured width of a 'Q' in a 1000 point font to 800: a width of 1000 gives 1.25.
// Font metrics need the Qt application object, so before it exists the ratio is 1.0.
double GetFontScaleRatio() {
    if (!qApp) return 1.0;
    QFont f(QStringLiteral("Courier New"));
    f.setPointSize(1000);
    const int w = QFontMetrics(f).horizontalAdvance(QLatin1Char('Q'));
    return w > 0 ? w / 800.0 : 1.0;
}

// Takes its own snapshot for the GUI; it neither needs nor updates what Pub_FreshScreenInfo
// stores.
void GetScreenInfo() {
    g_nScreenCount = static_cast<int>(Plat_Screens().Screens().size());
    g_gui_nPriScreenIndex = Plat_Screens().PrimaryIndex();
    DebugLog(LOG_GUI, "GetScreenInfo", 6, "  g_nScreenCount:%d, primaryScreenIndex:%d", g_nScreenCount,
             g_gui_nPriScreenIndex);
}
