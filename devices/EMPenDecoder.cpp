/*
 * Turns a raw frame of an EM pen board into cursor, pen-tray or button events for the Dev_Process
 * functions. EMCOM_PressXYPos checks the frame, fetches the board's state by comNo and branches on
 * the type byte at index 4: one-coil frames are classified by frequency window, two-coil frames as
 * two pens or one brush. That last choice depends on earlier frames, so pen state, angle, midpoint
 * and brush time are kept in a fixed table between calls. Positions of board types 11 and 12 are
 * converted by EMIR_TransformPos, except in 0x41 frames and while calibration or burn page mode is
 * on.
 */
#include "devices/EMPenDecoder.h"

#include "store/Log.h"
#include "store/ServerConfig.h"
#include "pipeline/GuiState.h"
#include "devices/COMDevice.h"
#include "devices/DevTap.h"
#include "pipeline/PubUtil.h"
#include "pipeline/BoardWake.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {
std::atomic<int> g_nMultiCalibrateRaw{0};

struct EMSTATESLOT {
    int comNo;
    bool used;
    EMDECODESTATE st;
};
const int kStateSlots = 16;
EMSTATESLOT g_astEMState[kStateSlots];
// Guards finding, claiming and clearing entries. The decoder works on its entry without it, so
// frames of one comNo must be decoded one at a time.
std::mutex g_cEMStateLock;

// Both ends belong to the window.
bool InWin(int f, int lo, int hi) { return lo <= f && f <= hi; }

// Low byte first: bytes 34 12 give 0x1234 = 4660.
int U16(const unsigned char* p, int i) { return p[i] | (p[i + 1] << 8); }

void Position(const unsigned char* p, int i, int boardType, int* pX, int* pY) {
    const int x = U16(p, i), y = U16(p, i + 2);
    if ((boardType == 11 || boardType == 12) && g_nMultiCalibrateRaw.load() == 0 && g_gui_nBurnPageMode.load() == 0) {
        EMIR_TransformPos(x, y, pX, pY);
    } else {
        *pX = x;
        *pY = y;
    }
}

// parm1 carries the frequency for pens but the angle for a brush, whose two coil frequencies
// travel in res1 and res2.
void HandOn(int comNo, int penID, int penType, int x, int y, int parm1, int parm2, int res1 = 0, int res2 = 0) {
    CURSORDATA cd;
    memset(&cd, 0, sizeof(cd));
    cd.penID = penID;
    cd.penType = penType;
    cd.x = x;
    cd.y = y;
    cd.parm1 = parm1;
    cd.parm2 = parm2;
    cd.reserved1 = res1;
    cd.reserved2 = res2;
    Dev_ProcessCursorData(comNo, cd);
}

// Lowest pen-tray bit: bit 0 pen 4, bit 1 pen 3, bit 2 pen 2, bit 3 pen 1.
int TrayPen(int bits) {
    // With several bits set the lowest wins: bits 6 (0110) gives pen 3, not pen 2.
    if (bits & 1) return 4;
    if (bits & 2) return 3;
    if (bits & 4) return 2;
    if (bits & 8) return 1;
    return 0;
}
}  // namespace

int SetMultiCalibrateOn() {
    // Set before the wake-up, so that the woken thread already reads 1.
    g_nMultiCalibrateRaw = 1;
    BoardWake_All();  // the EM+IR read thread switches the mode
    return 0;
}

int SetMultiCalibrateOff() {
    g_nMultiCalibrateRaw = 0;
    return 0;
}

int EMCOM_GetMultiCalibrate() { return g_nMultiCalibrateRaw.load(); }

// Finds the board's entry or claims one, so the result is never null. The pointer refers to the
// table itself and stays valid memory, but the entry can pass to another board once the table is
// full.
EMDECODESTATE* EMCOM_GetDecodeState(int comNo) {
    std::lock_guard<std::mutex> g(g_cEMStateLock);
    for (EMSTATESLOT& s : g_astEMState)
        if (s.used && s.comNo == comNo) return &s.st;
    EMSTATESLOT* pick = nullptr;
    for (EMSTATESLOT& s : g_astEMState)
        if (!s.used) { pick = &s; break; }
    if (!pick) {  // every entry taken: reuse one of a board that left the pool
        for (EMSTATESLOT& s : g_astEMState)
            if (g_cPool.GetSeqByComNo(s.comNo) < 0) { pick = &s; break; }
    }
    if (!pick) pick = &g_astEMState[0];
    pick->used = true;
    pick->comNo = comNo;
    // A claimed entry may hold another board's pen state; left in place, it could start this board
    // inside a brush hold.
    memset(&pick->st, 0, sizeof(pick->st));
    return &pick->st;
}

void EMCOM_ResetDecodeState(int comNo) {
    EMDECODESTATE* st = EMCOM_GetDecodeState(comNo);
    // Taken only after the lookup, which locks the same non-recursive mutex itself.
    std::lock_guard<std::mutex> g(g_cEMStateLock);
    memset(st, 0, sizeof(*st));
}

namespace {
// A rate comes from the board's flash as four raw bytes: NaN, infinity or a
// huge factor must not reach the float-to-int conversion (undefined there).
int ClampToInt(float v) {
    if (!std::isfinite(v)) return 0;
    // 2147483520 is the largest float below 2^31; the next one up no longer fits an int.
    if (v >= 2147483520.0f) return 2147483520;
    if (v <= -2147483520.0f) return -2147483520;
    return static_cast<int>(v);
}
}  // namespace

void EMIR_TransformPos(int x, int y, int* pX, int* pY) {
    float c[8];
    for (int i = 0; i < 8; ++i) {
        // Each coefficient falls back on its own, so a set may mix board and built-in values. A 0
        // counts as not set.
        const float r = g_afEM2IRPosRate[i];
        c[i] = (r != 0.0f && std::isfinite(r)) ? r : g_afEM2IRPosRateBuiltIn[i];
    }
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    // Linear terms plus a cross term and an offset: with c[0..3] = 2, 0.5, 0.5, 10 the point (10,
    // 20) gives x = 20 + 10 + 100 + 10 = 140.
    if (pX) *pX = ClampToInt(c[0] * fx + c[1] * fy + c[2] * fx * fy + c[3]);
    if (pY) *pY = ClampToInt(c[4] * fx + c[5] * fy + c[6] * fx * fy + c[7]);
}

// Whole degrees from the +y axis, turning towards -x: +y is 0, -x 90, -y 180, +x 270. For example
// (-1, 1) gives 45 and (1, 1) gives 315. The axes are handled first, which also keeps zero out of
// the divisions; (0, 0) gives 0.
int EMCOM_CalcAngle(float dx, float dy) {
    const double k = 180.0 / 3.1415;
    double a;
    if (dx == 0.0f) return dy >= 0.0f ? 0 : 180;
    if (dy == 0.0f) return dx >= 0.0f ? 270 : 90;
    if (dx < 0 && dy > 0) a = atan(-dx / dy) * k;
    else if (dx < 0 && dy < 0) a = atan(dy / dx) * k + 90;
    else if (dx > 0 && dy < 0) a = atan(-dx / dy) * k + 180;
    else a = atan(dy / dx) * k + 270;
    return static_cast<int>(a);
}

// Returns the pen type of the last event handed on, with exceptions: 0 for nothing decoded or a
// tray or button frame, -1 for a frame dropped by the brush hold, 10 for type 0x52, and 6 for a
// 0x13 position although it is handed on as type 1.
int EMCOM_PressXYPos(int comNo, const unsigned char* pData, int nLen, const FREQINFO* pFreq, int boardType) {
    if (!pData || !pFreq || nLen < 1) return 0;
    // A zeroed copy: every fixed offset below lies inside it, whatever the caller passed.
    unsigned char p[64];
    memset(p, 0, sizeof(p));
    const int n = nLen < 64 ? nLen : 64;
    memcpy(p, pData, n);
    const unsigned char lead = (comNo >= 601 && comNo <= 799) ? 0x80 : 0x7E;
    if (p[0] != lead && p[0] != 0xFE) return 0;
    if (p[3] != 0xFA) return 0;
    // The end byte may sit before the end of the buffer, so fixed places are tried too; index 5
    // fits the heart beat 7E 04 id FA 52 CE.
    if (p[n - 1] != 0xCE && p[16] != 0xCE && p[5] != 0xCE && p[12] != 0xCE && p[18] != 0xCE) return 0;
    DebugLog(LOG_COM, "EMCOM_PressXYPos", 6, "(%s)", ByteArrayToHexStr(p, n));

    EMDECODESTATE& st = *EMCOM_GetDecodeState(comNo);
    const FREQINFO& fq = *pFreq;
    const int type = p[4];

    // Stands before the brush hold, so a button gets through during a stroke.
    if (type == 0x15 && p[1] == 5) Dev_ProcessButtonData(comNo, p[5]);

    // Brush hold: a brush stroke owns the board for 1000 ms after its last point.
    if (((st.nPenState == 11 && type != 0x33 && type != 0x52) || (st.nPenState == 13 && type != 0x33 && type != 0x51)) &&
        GetElapsedMs(st.nLastBrushTime) <= 1000) {
        // The time counts from the last stroke point, as a lift (state 13) does not renew it. A
        // 0x11 frame 400 ms after that point is dropped, one after 1001 ms is decoded.
        if (st.nPenState == 11) DebugLog(LOG_COM, "EMCOM_PressXYPos", 7, "invalid data in 2 seconds, abandon...");
        else DebugLog(LOG_COM, "EMCOM_PressXYPos", 7, "maybe invalid data in 2 seconds, abandon....");
        return -1;
    }

    int x = 0, y = 0;
    switch (type) {
    case 0x11:
    case 0x31: {
        Position(p, 5, boardType, &x, &y);
        const int f = U16(p, 9);
        int t = 0;
        // The first matching window wins, so the order matters if windows overlap. A frequency
        // outside them all produces no event.
        if (InWin(f, fq.nFREQ_PENUP_MIN, fq.nFREQ_PENUP_MAX)) t = 3;
        else if (InWin(f, fq.nFREQ_PENDOWN_MIN, fq.nFREQ_PENDOWN_MAX)) t = 1;
        else if (InWin(f, fq.nFREQ_PENRIGHT_MIN, fq.nFREQ_PENRIGHT_MAX)) t = 4;
        else if (InWin(f, fq.nFREQ_RESERVED_MIN, fq.nFREQ_RESERVED_MAX)) t = 5;
        else if (InWin(f, fq.nFREQ_ERASER_MIN, fq.nFREQ_ERASER_MAX)) t = 6;
        if (t) HandOn(comNo, 1, t, x, y, f, 1);
        return t;
    }
    case 0x91:
    case 0x32: {
        Position(p, 5, boardType, &x, &y);
        const int f = U16(p, 9);
        int t = 0;
        // Pen 2 has its own set of windows, without an eraser.
        if (InWin(f, fq.nFREQ_PENUP_MIN2, fq.nFREQ_PENUP_MAX2)) t = 3;
        else if (InWin(f, fq.nFREQ_PENDOWN_MIN2, fq.nFREQ_PENDOWN_MAX2)) t = 1;
        else if (InWin(f, fq.nFREQ_PENRIGHT_MIN2, fq.nFREQ_PENRIGHT_MAX2)) t = 4;
        else if (InWin(f, fq.nFREQ_RESERVED_MIN2, fq.nFREQ_RESERVED_MAX2)) t = 5;
        if (t) HandOn(comNo, 2, t, x, y, f, 1);
        return t;
    }
    case 0x13: {
        // A position of (0, 0) marks a tray frame, with the pen bits in byte 9.
        if (U16(p, 5) != 0 || U16(p, 7) != 0) {
            Position(p, 5, boardType, &x, &y);
            HandOn(comNo, 1, 1, x, y, p[10], 0);
            return 6;
        }
        Dev_ProcessPentrayData(comNo, TrayPen(p[9]), p[9]);
        return 0;
    }
    case 0x41: {
        // Two zero statuses mean a tray frame. Unlike type 0x13, it is reported only if a pen bit
        // is set, and the remembered statuses stay as they are.
        if (p[9] == 0 && p[14] == 0) {
            const int pen = TrayPen(p[15]);
            if (p[15] & 0x0F) Dev_ProcessPentrayData(comNo, pen, p[15]);
            return 0;
        }
        int last = 0;
        for (int k = 0; k < 2; ++k) {
            const int off = 5 + k * 5;
            const int status = p[off + 4];
            int t = 0;
            // Status 7 is down and 2 is up. Any other status right after a 7 still counts as down,
            // once: 7, 1, 1 gives down, down, nothing.
            if (status == 7) t = 1;
            else if (status == 2) t = 3;
            else if (st.anLastStatus[k] == 7) t = 1;
            if (t) {
                HandOn(comNo, k + 1, t, U16(p, off), U16(p, off + 2), 0, 0);
                DebugLog(LOG_COM, "EMCOM_PressXYPos", 7, "[%d]pen id[%d]type[%d]x[%d]y[%d]preflag[%d]curflag[%d]", comNo,
                         k + 1, t, U16(p, off), U16(p, off + 2), st.anLastStatus[k], status);
                last = t;
            }
            st.anLastStatus[k] = status;
        }
        return last;
    }
    case 0x52:
        return 10;
    case 0x33:
    case 0x92:
        break;
    default:
        return 0;
    }

    // Two coils.
    const int limit = (boardType == 11 || boardType == 12) ? 460 : 260;
    // Distance of the raw coordinates: x bytes 10 01 and 20 02 give 1 * 256 + 16 = 272, which is
    // over 260 but within 460.
    const int dx = abs((p[12] - p[6]) * 256 + p[11] - p[5]);
    const int dy = abs((p[14] - p[8]) * 256 + p[13] - p[7]);
    // Coils far apart are two pens unless a stroke is running; close ones are a brush unless the
    // last state was 1, 4 or 5, so pens that come near each other do not turn into a brush. State
    // 11 selects brush either way, and here only the lift below ends it.
    bool brush;
    if (dx > limit || dy > limit) brush = (st.nPenState == 11);
    else brush = !(st.nPenState == 1 || st.nPenState == 4 || st.nPenState == 5);

    int ax, ay, bx, by;
    Position(p, 5, boardType, &ax, &ay);
    const int fA = U16(p, 9);
    const int fB = U16(p, 15);
    DebugLog(LOG_COM, "EMCOM_PressXYPos", 7, "dx[%d], dy[%d], freq[%d], min[%d], max[%d]", dx, dy, fA,
             fq.nFREQ_PAIBIL_MIN, fq.nFREQ_PAIBIL_MAX);
    // A pen-down of coil A is not sent here; it waits until coil B has been classified.
    if (!brush) {
        int t = 0;
        if (InWin(fA, fq.nFREQ_PENUP_MIN, fq.nFREQ_PENUP_MAX)) t = 3;
        else if (InWin(fA, fq.nFREQ_PENRIGHT_MIN, fq.nFREQ_PENRIGHT_MAX)) t = 4;
        else if (InWin(fA, fq.nFREQ_RESERVED_MIN, fq.nFREQ_RESERVED_MAX)) t = 5;
        else if (InWin(fA, fq.nFREQ_ERASER_MIN, fq.nFREQ_ERASER_MAX)) t = 6;
        if (t) HandOn(comNo, 1, t, ax, ay, fA, 1);
    } else if (InWin(fA, fq.nFREQ_PAIBIUP_MIN, fq.nFREQ_PAIBIUP_MAX) && st.nPenState == 11) {
        // Returns before the angle is recalculated, so the lift carries the angle of the stroke.
        st.nPenState = 13;
        HandOn(comNo, 1, 13, ax, ay, st.nLastAngle, 1, fA, fB);
        return 13;
    }

    Position(p, 11, boardType, &bx, &by);
    DebugLog(LOG_COM, "EMCOM_PressXYPos", 7, "dxx[%d], dyy[%d], freq[%d], min[%d], max[%d]", dx, dy, fB,
             fq.nFREQ_PAIBIH_MIN, fq.nFREQ_PAIBIH_MAX);
    const float relx = static_cast<float>(bx - ax), rely = static_cast<float>(by - ay);
    st.nLastAngle = EMCOM_CalcAngle(relx, rely);
    const int sumxy = abs(bx - ax) + abs(by - ay);
    DebugLog(LOG_COM, "EMCOM_PressXYPos", 8, "relx[%f], rely[%f], rate[%d], sumxy[%d]", relx, rely, st.nLastAngle,
             sumxy);

    if (!brush) {
        const bool aDown = InWin(fA, fq.nFREQ_PENDOWN_MIN, fq.nFREQ_PENDOWN_MAX);
        if (InWin(fB, fq.nFREQ_PENUP_MIN2, fq.nFREQ_PENUP_MAX2)) {
            if (aDown) HandOn(comNo, 1, 1, ax, ay, fA, 1);
            HandOn(comNo, 2, 3, bx, by, fB, 1);
            // The state records coil B's result. 3 lets the next close pair be a brush, while 1, 4
            // and 5 prevent it.
            st.nPenState = 3;
            return 3;
        }
        if (InWin(fB, fq.nFREQ_PENDOWN_MIN2, fq.nFREQ_PENDOWN_MAX2)) {
            if (aDown) HandOn(comNo, 1, 1, ax, ay, fA, 1);
            HandOn(comNo, 2, 1, bx, by, fB, 1);
            st.nPenState = 1;
            return 1;
        }
        if (InWin(fB, fq.nFREQ_PENRIGHT_MIN2, fq.nFREQ_PENRIGHT_MAX2)) {
            HandOn(comNo, 2, 4, bx, by, fB, 1);
            st.nPenState = 4;
            return 4;
        }
        if (InWin(fB, fq.nFREQ_RESERVED_MIN2, fq.nFREQ_RESERVED_MAX2)) {
            HandOn(comNo, 2, 5, bx, by, fB, 1);
            st.nPenState = 5;
            return 5;
        }
    } else if (InWin(fA, fq.nFREQ_PAIBIL_MIN, fq.nFREQ_PAIBIL_MAX) &&
               InWin(fB, fq.nFREQ_PAIBIH_MIN, fq.nFREQ_PAIBIH_MAX) && sumxy < limit) {
        // The brush is placed midway between the coils: without conversion, A (100, 200) and B
        // (140, 260) have sumxy 100, below 260, and give (120, 230) at angle 326.
        st.nPenState = 11;
        st.nLastMidX = (ax + bx) / 2;
        st.nLastMidY = (ay + by) / 2;
        HandOn(comNo, 1, 11, st.nLastMidX, st.nLastMidY, st.nLastAngle, 1, fA, fB);
        st.nLastBrushTime = Pub_GetTickMs();
        return 11;
    }

    // A 0x33 frame that yields no new point during a stroke repeats the last midpoint and renews
    // the hold, so a frequency or distance outside the limits does not break the stroke.
    if (st.nPenState == 11 && type == 0x33) {
        HandOn(comNo, 1, 11, st.nLastMidX, st.nLastMidY, st.nLastAngle, 1, fA, fB);
        st.nLastBrushTime = Pub_GetTickMs();
        return 11;
    }
    return 0;
}
