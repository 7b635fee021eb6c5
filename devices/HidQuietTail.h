#pragma once
// The quiet tail of a HID board's read thread: what a round does when its
// read brought nothing. A pen or contact still down is released once the
// board has been quiet for the release time (the board's last report, not
// its last point, so heart beats keep a resting pen down); after the
// silence time the thread ends, unless something still needs the board (a
// calibration write-back pending: its time restarts). The round's read waits
// for the next report no longer than HID_QuietWaitMs, so these times are kept
// without a pause between two reads.
#include <functional>

struct HIDQUIETTAIL {
    const char* fn = "";           // the thread's name in the log
    int comNo = 0;
    int subType = 0;               // shown when the thread ends
    int releaseMs = 80;            // quiet time before a pen still down is released
    int releaseLogLevel = 6;
    int silenceMs = 6000;          // quiet time before the thread ends
    const char* silenceText = "[%d] End(%04x), long time no data!!";  // comNo, subType
    bool bKeepAlive = false;       // silence restarts the time instead of ending the thread
    bool bNeverEnds = false;       // silence does not count at all (a burn page is open)
};

// One quiet round. bPenDown: a pen or contact is still down; release() lifts
// it and does the thread's own bookkeeping (released flag, restarted times).
// lastReportTime restarts when bKeepAlive holds off the end. 1: the thread
// ends; 0: go on.
int HID_QuietTail(const HIDQUIETTAIL& q, bool bPenDown, int& lastReportTime, const std::function<void()>& release);

// How long a round's read may wait for the next report: until a pen still
// down is due for release, until the silence limit (not while it never ends),
// at most nCapMs; at least 1 ms.
int HID_QuietWaitMs(const HIDQUIETTAIL& q, bool bPenDown, int lastReportTime, int nCapMs);
// Milliseconds until nAfterMs have passed since t on the program clock,
// between 1 and nCapMs.
int HID_WaitBefore(int t, int nAfterMs, int nCapMs);
