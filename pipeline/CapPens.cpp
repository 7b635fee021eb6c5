// Capacitive pen kinds: a capacitive contact is classified by its size
// (stylus, bold pen, eraser); the first six frames of a stroke are buffered
// until the kind is settled, one stylus at a time is allowed, and the frames
// then go to the pipeline, whose stylus path reads the settled kind here.
#include "store/Log.h"
#include "store/ServerConfig.h"
#include "pipeline/Pipeline.h"
#include "pipeline/PubData.h"

#include <cstring>

namespace {
// The literals 5 in Pub_ProcessCapSocketData (kindNum < 5 and kinds[5]) depend on this being 6, so
// change them together.
#define CAP_KINDS 6
// One pen's stroke state. ResetPen clears it with memset, so its members must stay plain data.
struct CAPPEN {
    int kinds[CAP_KINDS];
    int kindNum;
    CURSORDATA frames[CAP_KINDS];  // the stroke's buffered frames
    int frameNum;
    // Equal to frameNum when nothing is waiting, whether the frames were sent or dropped.
    int unsentFrom;                 // frames from here on are not sent yet
    int settled;
    // 1 stylus, 2 eraser, 3 bold pen, -1 while unsettled.
    int finalKind;
    int frameCnt;
};
CAPPEN g_astCap[PEN_TABLE_SIZE];
std::mutex g_mtxCap;

void ResetPen(CAPPEN& c) {
    memset(&c, 0, sizeof(c));
    c.finalKind = -1;
}

// Width is tested first, so 50 wide by 400 high is still a stylus (1). A width of 120 with height
// 80 gives 3, and a width of 300 gives 2 whatever the height. Width 0 fails the first test and
// gives 3 if the height is at most 255.
int Classify(const CURSORDATA& d) {
    if (d.penWidth >= 1 && d.penWidth <= 99) {
        DebugLog(LOG_CAP, "Pub_ProcessCapSocketData", 7, "  stylus_pen data ++, penType:%d", d.penType);
        return 1;
    }
    if (d.penWidth <= 255 && d.penHeight <= 255) {
        DebugLog(LOG_CAP, "Pub_ProcessCapSocketData", 7, "  bold pen data ++, penType:%d", d.penType);
        return 3;
    }
    DebugLog(LOG_CAP, "Pub_ProcessCapSocketData", 7, "  eraser data ++, penType:%d", d.penType);
    return 2;
}

// The one-stylus rule: false when another stylus holds the claim.
bool StylusAllowed(int penID) {
    // Any non-zero setting switches the rule off; otherwise -1 means that the claim is free.
    if (g_stCfgCommon.supportMultiStylusPen != 0) return true;
    if (g_nStylusID == -1 || g_nStylusID == penID) return true;
    return false;
}

// Static storage starts as zeros, which would leave finalKind at 0; running the reset at start-up
// gives every pen -1 instead.
struct CInitCap {
    CInitCap() { CapPens_Reset(); }
} s_cInitCap;
}  // namespace

void CapPens_Reset() {
    std::lock_guard<std::mutex> g(g_mtxCap);
    g_nStylusID = -1;
    for (CAPPEN& c : g_astCap) ResetPen(c);
}

// Returns -1 for an index out of range as well as for an unsettled pen, so callers can't tell the
// two apart.
int Pub_GetCapPenKind(int seq, int penID) {
    if (seq < 0 || seq >= MAX_BOARD_NUM || penID < 0 || penID >= MAX_PEN_NUM) return -1;
    return g_astCap[PENKEY(seq, penID)].finalKind;
}

void CapPens_EndStroke(int seq, int penID) {
    if (seq < 0 || seq >= MAX_BOARD_NUM || penID < 0 || penID >= MAX_PEN_NUM) return;
    CAPPEN& c = g_astCap[PENKEY(seq, penID)];
    DebugLog(LOG_CAP, "Pub_ProcessStylusData", 6, "  Pen left up, penID:%d, framNum:%d", penID, c.frameCnt);
    ResetPen(c);
}

void Pub_ProcessCapSocketData(int comNo, int seq, int, CURSORDATA d) {
    const char* fn = "Pub_ProcessCapSocketData";
    if (seq < 0 || seq >= MAX_BOARD_NUM || d.penID < 0 || d.penID >= MAX_PEN_NUM) return;
    // Large enough for either path: six frames when the kind settles, or at most five waiting
    // frames plus the up.
    CURSORDATA out[CAP_KINDS + 1];
    int outNum = 0;
    {
        std::lock_guard<std::mutex> g(g_mtxCap);
        CAPPEN& c = g_astCap[PENKEY(seq, d.penID)];
        // An up is classified too, but its result is not stored; only earlier frames decide the
        // kind.
        const int kind = Classify(d);
        if (d.penType != PENTYPE_UP) {
            // Frames one to five only fill the buffer; nothing reaches the pipeline yet.
            if (c.kindNum < 5) {
                c.kinds[c.kindNum++] = kind;
                c.frames[c.frameNum++] = d;
                return;
            }
            if (!c.settled) {
                c.kinds[c.kindNum++] = kind;
                c.frames[c.frameNum++] = d;
                DebugLog(LOG_CAP, fn, 7, "  PenKindsList[%d] size = %d", d.penID, c.kindNum);
                // The sixth frame alone decides: kinds 3, 3, 3, 3, 3, 1 settle as stylus, with no
                // majority vote.
                c.finalKind = c.kinds[5];
                c.settled = 1;
                DebugLog(LOG_CAP, fn, 6, "  FinalPenKinds[nSeqNo][%d]=%d", d.penID, c.finalKind);
                if (c.finalKind == 1 && !StylusAllowed(d.penID)) {
                    DebugLog(LOG_CAP, fn, 6, "  Only one styluspen(%d) allowed, ID:%d abandon", g_nStylusID, d.penID);
                    // Marks the buffered frames as dropped, so a later up finds none pending. The
                    // pen stays settled, and each later frame tests the claim again.
                    c.unsentFrom = c.frameNum;
                    return;
                }
                if (c.finalKind == 1 && g_nStylusID == -1) g_nStylusID = d.penID;
                for (int i = c.unsentFrom; i < c.frameNum; ++i) {
                    out[outNum] = c.frames[i];
                    // Only the first frame of the stroke gets endFlag 1; the other buffered frames
                    // get 0.
                    out[outNum].endFlag = i == 0 ? 1 : 0;
                    ++outNum;
                    ++c.frameCnt;
                }
                c.unsentFrom = c.frameNum;
            } else {
                if (c.finalKind == 1 && !StylusAllowed(d.penID)) {
                    DebugLog(LOG_CAP, fn, 6, "  Only one styluspen(%d) allowed, ID:%d abandon", g_nStylusID, d.penID);
                    return;
                }
                ++c.frameCnt;
                out[outNum++] = d;
            }
        } else {
            const int pending = c.frameNum - c.unsentFrom;
            if (pending > 0) {
                // The stroke ended before six frames, so the last one buffered decides. With three
                // frames and then an up, kinds[2] is used and four frames go out, the up last.
                c.finalKind = c.kinds[c.kindNum - 1];
                for (int i = c.unsentFrom; i < c.frameNum; ++i) {
                    DebugLog(LOG_CAP, fn, 6, "  Pen up when sample data still in buffer, intdex:%d, total Num:%d", i,
                             c.frameNum);
                    if (c.finalKind == 1 && !StylusAllowed(d.penID)) {
                        DebugLog(LOG_CAP, fn, 6,
                                 "  Only one styluspen(%d) allowed, ID:%d abandon, Pen up when sample data still in buffer",
                                 g_nStylusID, d.penID);
                        c.unsentFrom = c.frameNum;
                        return;
                    }
                    out[outNum] = c.frames[i];
                    out[outNum].endFlag = i == 0 ? 1 : 0;
                    ++outNum;
                }
                c.unsentFrom = c.frameNum;
            }
            if (c.finalKind == 1 && !StylusAllowed(d.penID)) {
                DebugLog(LOG_CAP, fn, 6, "  Only one styluspen(%d) allowed, ID:%d abandon, Pen up", g_nStylusID, d.penID);
                for (int i = 0; i < outNum; ++i) Pub_ProcessCursorData(comNo, out[i]);
                return;
            }
            out[outNum++] = d;
            // Remember the kind before ResetPen sets it to -1.
            const bool stylus = c.finalKind == 1;
            ResetPen(c);
            if (stylus) c.finalKind = 1;  // the up below is still a stylus up for the stylus path
        }
    }
    // Sending works from the local copies with g_mtxCap released, so the pen's slot may be reset
    // meanwhile without changing what is sent.
    for (int i = 0; i < outNum; ++i) {
        Pub_ProcessCursorData(comNo, out[i]);
        if (i + 1 < outNum) DebugLog(LOG_CAP, fn, 7, "  Send buffed frame:%d", i);
    }
    // After the up has been handled the pen's kind is unsettled again.
    if (d.penType == PENTYPE_UP) {
        std::lock_guard<std::mutex> g(g_mtxCap);
        g_astCap[PENKEY(seq, d.penID)].finalKind = -1;
    }
}
