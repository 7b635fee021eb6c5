#pragma once
// The quiet tail of a HID board's read thread: what a round does when its
// read brought nothing. A pen or contact still down is released once the
// board has been quiet for the release time (the board's last report, not
// its last point, so heart beats keep a resting pen down); after the
// silence time the thread ends, unless something still needs the board (a
// calibration write-back pending: its time restarts); otherwise a 1 ms pause
// before the next read.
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
