#include "devices/HidQuietTail.h"

#include "store/Log.h"
#include "pipeline/PubUtil.h"

int HID_QuietTail(const HIDQUIETTAIL& q, bool bPenDown, int& lastReportTime, const std::function<void()>& release) {
    if (bPenDown && Pub_TickDiff(Pub_GetTickMs(), lastReportTime) >= q.releaseMs) {
        DebugLog(LOG_COM, q.fn, q.releaseLogLevel, "Pub_PenLeftBoard, preTime:%d", lastReportTime);
        if (release) release();
    }
    if (q.bNeverEnds || Pub_TickDiff(Pub_GetTickMs(), lastReportTime) < q.silenceMs) {
        Pub_Sleep(1);
        return 0;
    }
    if (q.bKeepAlive) {
        lastReportTime = Pub_GetTickMs();
        return 0;
    }
    DebugLog(LOG_COM, q.fn, 3, q.silenceText, q.comNo, q.subType);
    return 1;
}
