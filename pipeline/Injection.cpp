// Mouse and multi-touch injection. Three output paths, chosen per call:
// 1. multi-touch: touch contacts (library ready, touch supported, MT/enableMT
//    on, the board's screen at the origin);
// 2. the library's virtual mouse when the library is ready otherwise;
// 3. the Windows mouse path (XTest) when it is not.
// On Linux the "library" is the uinput touch device and virtual mouse of the
// input backend; without /dev/uinput (or with TOUCHHUB_UINPUT=0) it is missing.
#include "pipeline/Injection.h"

#include "store/Log.h"
#include "store/ServerConfig.h"
#include "pipeline/OrderedOutput.h"
#include "pipeline/PartnerApp.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubData.h"
#include "platform/Input.h"

#include <cstring>

// InitMT does its work only while this is 0, so a failed start stays failed until Injection_Reset.
// The path choice tests for exactly 1, which sends both "not tried" and "failed" to the Windows
// mouse path.
std::atomic<int> g_nIsMTOK{0};
std::atomic<int> g_nMTSupport{0};
int g_nMTBufferMode = 0;
// Changed only after a press or release has been output, because the partner message and the
// virtual button both test the state from before the call.
int g_nLeftDown = 0;
// MT pen id of the contact that began the current group of touches, 0 when there is none. It stays
// set until no contact is down, even if that pen itself lifts earlier.
int g_nMTWorkPenID = 0;
// Indexed by MT pen id. Ids run from 1 to 254; entry 0 is never handed out because id 0 means "no
// id".
int g_nMTPenIDUsed[255];
int g_nMTDownFlag[255];
int g_nDuplicateDisplay = 0;

namespace {
// Pixel of the last mapped main pen position. Calls whose flag is not 1 act here and ignore their
// own coordinates.
int g_nLastMainX = 0, g_nLastMainY = 0;
#define MT_BUF_POINTS 20
// Per MT pen id: 1 while the first points of a touch may still be held back, 0 once points go
// straight out as contacts. It matters only in buffer mode.
int g_anBufGate[255];
POINTINT g_astBuf[255][MT_BUF_POINTS];
int g_anBufNum[255];
int g_nLastLiftTime = 0;
int g_nLastLiftID = 0;
const char* kLib = "/dev/uinput";

bool LibReady() { return g_nIsMTOK.load() == 1; }

// The main pen's 1427 message to the partner application, when it asked for them.
void MainPenMessage(int event, int x, int y) {
    // Partner messages replace touch only when multi-touch is unsupported or switched off. A down
    // is dropped if the button is already down, and other events are dropped if it is not, so the
    // callers must run this before they change g_nLeftDown.
    if (!(g_nAppMainPenMsg == 1 && g_nAppRunning == 1 && (g_nMTSupport == 0 || g_nEnableMT == 0))) return;
    const int pen = FindMTPenID(g_nWorkPenID);
    (void)pen;
    if (event == 1 && g_nLeftDown != 0) return;
    if (event != 1 && g_nLeftDown != 1) return;
    WinAPP_PostMainPenMsg(g_nWorkPenID, event, x, y);
}

void MapMain(int seq, int absX, int absY) {
    const CONNECTINFO& ci = g_cPool.ConInfo[seq];
    g_nLastMainX = Pub_AbsToPixelX(ci, absX);
    g_nLastMainY = Pub_AbsToPixelY(ci, absY);
}

// The board pen of slot seq holding MT pen id mtid (0 when none).
int PenOfSlot(int seq, int mtid) {
    if (mtid <= 0) return 0;
    // Searches this board only. Callers that get 0 fall back to FindMTPenID, which searches all
    // boards.
    for (int p = 0; p < MAX_PEN_NUM; ++p)
        if (g_nMTPenID[PENKEY(seq, p)] == mtid) return p;
    return 0;
}
}  // namespace

void Injection_Reset() {
    g_nIsMTOK = 0;
    g_nMTSupport = 0;
    g_nMTBufferMode = 0;
    g_nLeftDown = 0;
    g_nMTWorkPenID = 0;
    memset(g_nMTPenIDUsed, 0, sizeof(g_nMTPenIDUsed));
    memset(g_nMTDownFlag, 0, sizeof(g_nMTDownFlag));
    g_nDuplicateDisplay = 0;
    g_nLastMainX = g_nLastMainY = 0;
    // The gates start at 1, not 0, so that a pen's first touch in buffer mode can be held back.
    for (int& g : g_anBufGate) g = 1;
    memset(g_anBufNum, 0, sizeof(g_anBufNum));
    g_nLastLiftTime = g_nLastLiftID = 0;
}

namespace {
struct CInitInjection {
    // Runs the reset during static initialisation. Zero-initialised arrays alone would leave the
    // gates closed. It has to stay below the variables it sets.
    CInitInjection() { Injection_Reset(); }
} s_cInitInjection;
}  // namespace

int Pub_MTPathActive(int startX, int startY) {
    // Contacts are used only for a board whose screen starts at (0, 0). A board on a second screen
    // starting at x = 1920 gets the virtual mouse instead, even with multi-touch on.
    return LibReady() && g_nMTSupport == 1 && g_nEnableMT == 1 && startX == 0 && startY == 0;
}

void Pub_SetCursorPos(int x, int y) { Pub_Output().SetCursorPos(x, y); }

void InitMT() {
    const char* fn = "InitMT";
    // Both success (1) and failure (2) end later calls here, so the device is opened at most once
    // per reset.
    if (g_nIsMTOK != 0) return;
    DebugLog(LOG_PUB, fn, 6, "Begin InitMT(%s)......", kLib);
    IPlatInput& in = Plat_Input();
    if (in.TouchLoad() != 0) {
        DebugLog(LOG_PUB, fn, 6, "load (%s) failed", kLib);
        g_nIsMTOK = 2;
        g_nMTSupport = 0;
        return;
    }
    DebugLog(LOG_PUB, fn, 6, "load (%s) success", kLib);
    const int r = in.TouchInit();
    if (r <= 0) {
        DebugLog(LOG_PUB, fn, 6, "    Init failed!(%d)\n", r);
        g_nIsMTOK = 2;
        g_nMTSupport = 0;
        return;
    }
    if (in.TouchDeviceCount() == 0) {
        DebugLog(LOG_PUB, fn, 6, "    Init failed!(MT not installed!!)\n");
        g_nIsMTOK = 2;
        g_nMTSupport = 0;
        return;
    }
    DebugLog(LOG_PUB, fn, 6, "InitMT OK!!\n");
    g_nIsMTOK = 1;
    g_nMTSupport = 1;  // follows the touch device
}

// Returns the id the pen already holds, or else takes the lowest free one. With ids 1 and 2 in use
// a new pen gets 3; after id 1 is released the next new pen gets 1. A bad index or a full table
// gives -1.
int GiveMTPenID(int seq, int, int penID) {
    if (seq < 0 || seq >= MAX_BOARD_NUM) return -1;
    if (penID < 0 || penID >= MAX_PEN_NUM) {
        DebugLog(LOG_PUB, "GiveMTPenID", 3, "   penID(%d) too large", penID);
        return -1;
    }
    const int key = PENKEY(seq, penID);
    if (g_nMTPenID[key] > 0) return g_nMTPenID[key];
    for (int m = 1; m < 255; ++m) {
        if (g_nMTPenIDUsed[m] == 0) {
            g_nMTPenIDUsed[m] = 1;
            g_nMTPenID[key] = m;
            return m;
        }
    }
    return -1;
}

int FindMTPenID(int mtPenID) {
    if (mtPenID <= 0) return 0;
    // Ids are unique across boards, so the first match is enough. The result is the pen index
    // alone, without its board.
    for (int s = 0; s < MAX_BOARD_NUM; ++s)
        for (int p = 0; p < MAX_PEN_NUM; ++p)
            if (g_nMTPenID[PENKEY(s, p)] == mtPenID) return p;
    return 0;
}

// Lift the contact with MT_MouseUp first: that function finds the id through g_nMTPenID and
// returns early once the entry is 0.
void ReleaseMTPenID(int seq, int penID) {
    if (seq < 0 || seq >= MAX_BOARD_NUM || penID < 0 || penID >= MAX_PEN_NUM) return;
    const int key = PENKEY(seq, penID);
    const int m = g_nMTPenID[key];
    if (m > 0 && m < 255) g_nMTPenIDUsed[m] = 0;
    g_nMTPenID[key] = 0;
}

// Serves both the first contact and every later move of a pen, since a repeated call for an id
// that is down just sends its new position. In buffer mode the first points may be stored and
// replayed later.
void MT_MouseDown(int seq, int penID, int x, int y) {
    if (seq < 0 || seq >= MAX_BOARD_NUM || penID < 0 || penID >= MAX_PEN_NUM) return;
    const int m = g_nMTPenID[PENKEY(seq, penID)];
    if (m <= 0 || m >= 255) return;
    if (g_nMTBufferMode == 1 && !g_nMTDownFlag[m] && g_anBufGate[m] == 1) {
        const int n = g_anBufNum[m];
        if (n < MT_BUF_POINTS) g_astBuf[m][g_anBufNum[m]++] = POINTINT{x, y};
        const int now = Pub_GetTickMs();
        // Keeps holding points while a different pen lifted less than 80 ms ago and there is room.
        // If pen 2 lifts and pen 3 lands 30 ms later, pen 3's points wait until a point arrives at
        // 80 ms or later, or until the 20th point fills the buffer.
        if (g_nLastLiftTime != 0 && Pub_TickDiff(now, g_nLastLiftTime) < 80 && g_nLastLiftID != m &&
            n + 1 < MT_BUF_POINTS)
            return;
        // Must be closed before the replay below, or the recursive calls would enter this block
        // again instead of sending contacts.
        g_anBufGate[m] = 0;
        // n counts the points stored before this one, so the pause applies from the third point
        // on.
        if (n > 1) Pub_OutputPause(70);
        const int count = g_anBufNum[m];
        POINTINT pts[MT_BUF_POINTS];
        memcpy(pts, g_astBuf[m], sizeof(pts));
        g_anBufNum[m] = 0;
        for (int i = 0; i < count; ++i) MT_MouseDown(seq, penID, pts[i].x, pts[i].y);
        if (n > 1) {
            // The pause and replay took time, so every pen of this board gets the current tick as
            // its last time.
            const int t = Pub_GetTickMs();
            for (int p = 0; p < MAX_PEN_NUM; ++p) g_nPenLastTime[PENKEY(seq, p)] = t;
        }
        return;
    }
    // The first contact of a group claims the work pen. If it is not the main pen and the main
    // pen's down flag is clear, it also becomes the main pen, and the partner application is told
    // before g_nWorkPenID changes.
    if (!g_nMTDownFlag[m] && g_nMTWorkPenID == 0) {
        g_nMTWorkPenID = m;
        if (m != g_nWorkPenID) {
            const int mainPen = PenOfSlot(seq, g_nWorkPenID);
            if (g_nPenDownFlag[PENKEY(seq, mainPen)] == 0) {
                WinAPP_SwitchToPen_MT(seq, m, x, y);
                g_nWorkPenID = m;
                g_nLeftDown = 1;
            }
        }
    }
    // From now on this id skips the buffering and the work pen choice above until MT_MouseUp
    // clears the flag.
    g_nMTDownFlag[m] = 1;
    // Duplicate-display aspect correction is a Windows 8 display mode; off on Linux.
    const CFGMT& mt = g_stCfgMT;
    Pub_Output().TouchContact(m, x, y, mt.mtpenpressure, mt.mtpenwidth, mt.mtpenheight);
    DebugLog(LOG_PUB, "MT_MouseDown", 7, "             End MT_MouseDown(MTPenID=%d, x=%d, y=%d, P=%d, W=%d, H=%d)", m,
             x, y, mt.mtpenpressure, mt.mtpenwidth, mt.mtpenheight);
}

void MT_MouseUp(int seq, int penID) {
    if (seq < 0 || seq >= MAX_BOARD_NUM || penID < 0 || penID >= MAX_PEN_NUM) return;
    const int m = g_nMTPenID[PENKEY(seq, penID)];
    if (m <= 0 || m >= 255) return;
    DebugLog(LOG_PUB, "MT_MouseUp", 7,
             "             MT_MouseUp(seqNo=%d, penID=%d, MTPenID=%d, g_nMTWorkPenID=%d, g_nMTDownFlag=(%d, %d), "
             "g_nWorkPenID=%d",
             seq, penID, m, g_nMTWorkPenID, g_nMTDownFlag[1], g_nMTDownFlag[2], g_nWorkPenID);
    // A touch that ends while its points are still held back would otherwise vanish. Closing the
    // gate and replaying them puts the contact down before the liftoff below.
    if (g_nMTBufferMode == 1 && g_anBufNum[m] > 0) {
        g_anBufGate[m] = 0;
        Pub_OutputPause(70);
        const int count = g_anBufNum[m];
        POINTINT pts[MT_BUF_POINTS];
        memcpy(pts, g_astBuf[m], sizeof(pts));
        g_anBufNum[m] = 0;
        for (int i = 0; i < count; ++i) MT_MouseDown(seq, penID, pts[i].x, pts[i].y);
    }
    if (g_nMTDownFlag[m]) Pub_Output().TouchLiftoff(m);
    g_nMTDownFlag[m] = 0;
    // The work pen is freed only when the last contact lifts. With ids 1 and 2 down, lifting 1
    // leaves the work pen at 1; lifting 2 then sets it to 0.
    bool any = false;
    for (int i = 1; i < 255; ++i)
        if (g_nMTDownFlag[i]) any = true;
    if (!any) {
        g_nMTWorkPenID = 0;
        DebugLog(LOG_PUB, "MT_MouseUp", 7, "g_nMTWorkPenID released!!!");
    }
    // Opens the gate for this pen's next touch and starts the 80 ms window for the other pens.
    // Tick 0 is stored as 1 because 0 means no lift has happened yet.
    if (g_nMTBufferMode == 1) {
        g_anBufNum[m] = 0;
        g_anBufGate[m] = 1;
        const int now = Pub_GetTickMs();
        g_nLastLiftTime = now ? now : 1;
        g_nLastLiftID = m;
    }
    DebugLog(LOG_PUB, "MT_MouseUp", 7, "             End MT_MouseUp(MTPenID=%d)", m);
}

int SimulateMouseDown(int flag, int comNo, int absX, int absY) {
    const int seq = g_cPool.GetSeqByComNo(comNo);
    if (seq < 0) return -1;
    // Looks for the main pen on this board first, then on any board. A result of 0 counts as no
    // pen, and the call returns without output.
    const int pen = PenOfSlot(seq, g_nWorkPenID) ? PenOfSlot(seq, g_nWorkPenID) : FindMTPenID(g_nWorkPenID);
    if (pen == 0) return 0;
    if (flag == 1) MapMain(seq, absX, absY);
    const int x = g_nLastMainX, y = g_nLastMainY;
    g_nPenState[PENKEY(seq, pen)] = 1;
    DebugLog(LOG_PUB, "SimulateMouseDown", 6,
             "      SimulateMouseDown(comNo=%d, seqNo=%d, flag=%d, penID=%d, rel_x=%d, rel_Y=%d) g_nIsMTOK=%d, "
             "g_nMTSupport=%d, g_nLeftDown=%d, g_nEnableMT=%d",
             comNo, seq, flag, pen, x, y, g_nIsMTOK.load(), g_nMTSupport.load(), g_nLeftDown, g_nEnableMT);
    // Has to come before g_nLeftDown is set below, or the down message would be dropped.
    MainPenMessage(1, x, y);
    IPlatInput& in = Pub_Output();
    const CONNECTINFO& ci = g_cPool.ConInfo[seq];
    if (LibReady()) {
        if (Pub_MTPathActive(ci.ActScreenStartX, ci.ActScreenStartY)) {
            MT_MouseDown(seq, pen, x, y);
        } else {
            // The pointer moves before the button goes down, so the press lands on the new
            // position. With the button already down, no second press is sent.
            if (flag == 1) in.TouchMoveTo(x, y);
            if (g_nLeftDown == 0) VirtualMouseDown();
        }
    } else {
        if (flag == 1) in.SetCursorPos(x, y);
        in.MouseEvent(PLAT_MOUSE_LEFTDOWN, 0);
    }
    g_nLeftDown = 1;
    return 0;
}

int SimulateMouseMove(int comNo, int absX, int absY) {
    const int seq = g_cPool.GetSeqByComNo(comNo);
    if (seq < 0) return -1;
    const int pen = PenOfSlot(seq, g_nWorkPenID) ? PenOfSlot(seq, g_nWorkPenID) : FindMTPenID(g_nWorkPenID);
    MapMain(seq, absX, absY);
    const int x = g_nLastMainX, y = g_nLastMainY;
    DebugLog(LOG_PUB, "SimulateMouseMove", 7, "      SimulateMouseMove(comNo=%d, seqNo=%d, penID=%d, x=%d, y=%d) g_nLeftDown=%d",
             comNo, seq, pen, x, y, g_nLeftDown);
    MainPenMessage(2, x, y);
    IPlatInput& in = Pub_Output();
    const CONNECTINFO& ci = g_cPool.ConInfo[seq];
    if (!LibReady()) {
        in.SetCursorPos(x, y);
        in.MouseEvent(PLAT_MOUSE_MOVE, 0);
    } else if (Pub_MTPathActive(ci.ActScreenStartX, ci.ActScreenStartY)) {
        // A drag is sent as another contact update. Without a press the pointer follows the pen
        // only while the board has fewer than two pens, so several pens do not pull it back and
        // forth.
        if (g_nLeftDown == 1) MT_MouseDown(seq, pen, x, y);
        else if (Pub_GetPenNum(seq) < 2) in.SetCursorPos(x, y);
    } else {
        if (g_nLeftDown == 1) in.TouchMoveTo(x, y);
        else in.SetCursorPos(x, y);
    }
    return 0;
}

int SimulateMouseUp(int flag, int comNo, int absX, int absY) {
    const int seq = g_cPool.GetSeqByComNo(comNo);
    if (seq < 0) return -1;
    const int pen = PenOfSlot(seq, g_nWorkPenID) ? PenOfSlot(seq, g_nWorkPenID) : FindMTPenID(g_nWorkPenID);
    if (flag == 1) MapMain(seq, absX, absY);
    const int x = g_nLastMainX, y = g_nLastMainY;
    g_nPenState[PENKEY(seq, pen)] = 3;
    DebugLog(LOG_PUB, "SimulateMouseUp", 6, "      SimulateMouseUp(comNo=%d, seqNo=%d, flag=%d, penID=%d, x=%d, y=%d) g_nLeftDown=%d",
             comNo, seq, flag, pen, x, y, g_nLeftDown);
    // Sent while g_nLeftDown still holds the old state: a release without an earlier press
    // produces no message.
    MainPenMessage(0, x, y);
    IPlatInput& in = Pub_Output();
    const CONNECTINFO& ci = g_cPool.ConInfo[seq];
    if (!LibReady()) {
        in.SetCursorPos(x, y);
        in.MouseEvent(PLAT_MOUSE_LEFTUP, 0);
    } else if (Pub_MTPathActive(ci.ActScreenStartX, ci.ActScreenStartY)) {
        if (g_nLeftDown == 1) MT_MouseUp(seq, pen);
    } else {
        // Moves to the final position first, so a drag ends where the pen lifted.
        in.TouchMoveTo(x, y);
        if (g_nLeftDown == 1) {
            in.TouchLeftUp(1);
            DebugLog(LOG_PUB, "SimulateMouseUp", 7, "VirtualMouseUp");
        }
        Pub_OutputPause(20);
    }
    g_nLeftDown = 0;
    return 0;
}

// Has no multi-touch form: when the library is ready the click goes through the virtual mouse,
// even if contacts are active. The left button state is not touched.
int SimulateMouseRight(int flag, int comNo, int absX, int absY) {
    const int seq = g_cPool.GetSeqByComNo(comNo);
    if (seq < 0) return -1;
    if (flag == 1) MapMain(seq, absX, absY);
    const int x = g_nLastMainX, y = g_nLastMainY;
    DebugLog(LOG_PUB, "SimulateMouseRight", 6, "      SimulateMouseRight(flag=%d, x=%d, y=%d)", flag, x, y);
    IPlatInput& in = Pub_Output();
    if (LibReady()) {
        in.TouchMoveTo(x, y);
        in.TouchRightDown(1);
        Pub_OutputPause(5);
        in.TouchRightUp(1);
    } else {
        in.SetCursorPos(x, y);
        in.MouseEvent(PLAT_MOUSE_RIGHTDOWN, 0);
        in.MouseEvent(PLAT_MOUSE_RIGHTUP, 0);
    }
    return 0;
}

void SimulateMouseDClick(int flag, int comNo, int absX, int absY) {
    const int seq = g_cPool.GetSeqByComNo(comNo);
    if (seq < 0) return;
    if (flag == 1) MapMain(seq, absX, absY);
    DebugLog(LOG_PUB, "SimulateMouseDClick", 6, "      SimulateMouseDClick(flag=%d, rel_x=%d, rel_Y=%d) g_nLeftDown=%d",
             flag, g_nLastMainX, g_nLastMainY, g_nLeftDown);
    const int type = g_cPool.ConInfo[seq].boardType;
    // With multi-touch on, these board types get no simulated double click. Type 8 or 13 returns
    // here, type 7 continues; the mapped position has been stored either way.
    if ((type == 0 || type == 8 || type >= 13) && g_nIsMTOK == 1 && g_nMTSupport == 1 && g_nEnableMT == 1) return;
    if (g_stCfgCommon.portable != 1) {
        SimulateMouseDown(flag, comNo, absX, absY);
        Pub_OutputPause(1);
        SimulateMouseDown(flag, comNo, absX, absY);
        Pub_OutputPause(1);
    }
    // This down and up pair runs for every setting; with portable at 1 it is the whole output.
    SimulateMouseDown(flag, comNo, absX, absY);
    Pub_OutputPause(4);
    SimulateMouseUp(flag, comNo, absX, absY);
}

void SimulateMouseWheel(int delta) {
    if (LibReady()) Pub_Output().TouchWheel(delta);
    else Pub_Output().MouseEvent(PLAT_MOUSE_WHEEL, delta);
    DebugLog(LOG_PUB, "SimulateMouseWheel", 6, "SimulateMouseWheel(%d)！！！", delta);
}

void SimulateMiddleClick(int data) {
    // Sends only the press, and always on the Windows mouse path. The button stays down until
    // SimulateMiddleUp is called.
    Pub_Output().MouseEvent(PLAT_MOUSE_MIDDLEDOWN, data);
    DebugLog(LOG_PUB, "SimulateMiddleClick", 6, "SimulateMiddleClick(%d)！！！", data);
}

void SimulateMiddleUp(int data) {
    Pub_Output().MouseEvent(PLAT_MOUSE_MIDDLEUP, data);
    DebugLog(LOG_PUB, "SimulateMiddleUp", 6, "SimulateMiddleUp(%d)！！！", data);
}

void VirtualMouseDown() {
    // Does not set g_nLeftDown; SimulateMouseDown does that after this returns.
    Pub_Output().TouchLeftDown(1);
    DebugLog(LOG_PUB, "VirtualMouseDown", 7, "VirtualMouseDown");
}
