/*
 * Decides after a read without data whether to release the pen, end the read thread or go on, and
 * works out how long the next read may wait, all measured from the caller's last report time.
 */
#include "devices/HidQuietTail.h"

#include "store/Log.h"
#include "pipeline/PubUtil.h"

#include <algorithm>

int HID_QuietTail(const HIDQUIETTAIL& q, bool bPenDown, int& lastReportTime, const std::function<void()>& release) {
    if (bPenDown && Pub_TickDiff(Pub_GetTickMs(), lastReportTime) >= q.releaseMs) {
        DebugLog(LOG_COM, q.fn, q.releaseLogLevel, "Pub_PenLeftBoard, preTime:%d", lastReportTime);
        if (release) release();
    }
    if (q.bNeverEnds || Pub_TickDiff(Pub_GetTickMs(), lastReportTime) < q.silenceMs) return 0;
    if (q.bKeepAlive) {
        lastReportTime = Pub_GetTickMs();
        return 0;
    }
    DebugLog(LOG_COM, q.fn, 3, q.silenceText, q.comNo, q.subType);
    return 1;
}

// With nAfterMs 80, 50 ms gone and a cap of 20, left is 30 and the result 20; once overdue, left
// is negative and the result is 1.
int HID_WaitBefore(int t, int nAfterMs, int nCapMs) {
    const int left = nAfterMs - Pub_TickDiff(Pub_GetTickMs(), t);
    return std::max(1, std::min(left, nCapMs));
}

int HID_QuietWaitMs(const HIDQUIETTAIL& q, bool bPenDown, int lastReportTime, int nCapMs) {
    int ms = std::max(1, nCapMs);
    if (bPenDown) ms = std::min(ms, HID_WaitBefore(lastReportTime, q.releaseMs, nCapMs));
    if (!q.bNeverEnds) ms = std::min(ms, HID_WaitBefore(lastReportTime, q.silenceMs, nCapMs));
    return ms;
}
