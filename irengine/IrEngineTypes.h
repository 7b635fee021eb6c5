#pragma once
// Records and limits shared by the five per-board objects of the IR
// recognition engine. A raw-data IR frame streams the light value of every
// sender-to-receiver path; the engine turns those values into touches on
// fixed arrays (no heap use, no thread of its own).
#include <cstdint>

#define IRENG_MAX_BOARDS 8       // one object of each class per pool slot
#define IRENG_MAX_SND 1000       // senders of one frame
#define IRENG_MAX_RCV 150        // receivers of one frame
#define IRENG_MAX_WINDOW 300     // per-sender entries of a receiver record
#define IRENG_MAX_WINDOW_USED 250  // senders a receiver may see
#define IRENG_MAX_INDEX 8000     // index table slots = values of one frame
#define IRENG_MAX_BADTUBES 90
#define IRENG_SNAPSHOTS 5
#define IRENG_PACKET 64

// Work modes of a frame layout.
enum {
    IRWORK_TWOSIDED = 1,   // receivers on top/bottom only: lines, no points
    IRWORK_FOURSIDED = 2,  // the mode that reports touches
    IRWORK_TWORANGES = 3,  // four-sided with two scan ranges: lines, no points
    IRWORK_SECTIONS2 = 7,  // section layouts: lines, no points
    IRWORK_SECTIONS4 = 8,
};
// Only four-sided frames go on from lines to group counts, crossings and
// points; every other work mode stops after the lines, so a board set up in
// it would stream frames and never report a touch.
inline bool IRWork_GivesPoints(int mode) { return mode == IRWORK_FOURSIDED; }

// The parameter header every engine object of a board carries (28 ints).
struct IRPARAMHEADER {
    int32_t workMode;
    int32_t adaptiveLimit;     // more changed paths than this restart the baseline
    int32_t reserved300;
    int32_t changeThreshold;   // change percentage from which a path counts as changed
    int32_t upFrames;          // missed frames after which a tracked point is released
    int32_t downFrames;        // a new point is down once matched in more frames than this
    int32_t trackRangeX, trackRangeY;
    int32_t badTubeMin;        // baseline values below this mark a bad tube
    int32_t groupDistance;     // candidates closer than this merge
    int32_t maxPoints;
    int32_t baseFromHardware;  // 1: the board sends baseline frames itself
    int32_t getBaseOK;         // 1: a baseline is in place
    int32_t crossMode;
    int32_t dataSeq;
    int32_t edgeSenders;
    int32_t gain[4];
    int32_t lightTime[4];
    int32_t rcvMinX, rcvMaxX, rcvMaxY, rcvMinY;
};
static_assert(sizeof(IRPARAMHEADER) == 28 * 4, "the header is 28 ints");

// One receiver (913 ints).
struct RCVINFO {
    int32_t rcvNo;
    int32_t firstSnd, lastSnd;          // window, global sender numbers
    int32_t range1First, range1Last;    // negative first: no such range
    int32_t range2First, range2Last;
    int32_t sndCount;                   // last - first + 1
    int32_t side, group;
    int32_t x, y;                       // touch scale 0..32767
    int32_t base[IRENG_MAX_WINDOW];     // untouched value per sender of the window
    int32_t changed;                    // some path of this receiver changed this frame
    int32_t diff[IRENG_MAX_WINDOW];     // baseline - current value
    int32_t pct[IRENG_MAX_WINDOW];      // |diff| * 100 / baseline
};
static_assert(sizeof(RCVINFO) == 913 * 4, "a receiver record is 913 ints");

// Which path a value of the frame belongs to; -1, -1 when none.
struct IRINDEX {
    int32_t rcv;
    int32_t snd;   // sender index within the receiver's window
};

// One queued bulk packet.
struct BULKENTRY {
    int32_t kind;
    uint8_t data[IRENG_PACKET];
};

// Ring entry kinds: first, data and last packet of each data status.
enum {
    BULK_FULL_FIRST = 1, BULK_FULL_DATA = 2, BULK_FULL_LAST = 3,
    BULK_BASE_FIRST = 4, BULK_BASE_DATA = 5, BULK_BASE_LAST = 6,
    BULK_INCR_FIRST = 7, BULK_INCR_DATA = 8, BULK_INCR_LAST = 9,
};
// Data status of a board's stream.
enum { BULKSTATUS_FULL = 0, BULKSTATUS_BASE = 1, BULKSTATUS_INCR = 2 };
