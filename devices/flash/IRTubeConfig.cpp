// A PCB design's computed tube layout handed to the recognition engine.
#include "devices/flash/IRTubeConfig.h"

#include "store/Log.h"
#include "irengine/IrEngine.h"

#include <cmath>
#include <cstring>
#include <memory>

// Turns a named PCB design into the tube layout of one engine slot. IRTube_SetupFromDesign looks
// the design up through IRTube_LayoutFromDesign, which passes it to
// HID_GetIRTubConfigInfoFromPcbdesign to store senders, summary and receivers, and then closes the
// set-up with FinishSet. The steps share state through g_cBaseInfo[slot], so the layout has to be
// in place before FinishSet runs. Tube coordinates pass through this scaling function first: c =
// 50 on an axis of 200 gives 32767 * 50 / 200 = 8191.75 and so 8191.
int IRTube_TouchScale(double c, double m) {
    if (m == 0) return 0;
    const float v = std::floor(32767.0f * static_cast<float>(c) / static_cast<float>(m));
    // far outside the scale only for a broken design; kept inside int
    if (!(v > -1e9f)) return -1000000000;
    // A NaN fails the negated test above and comes out as -1000000000, so the cast below never
    // sees a value that int cannot hold.
    if (!(v < 1e9f)) return 1000000000;
    return static_cast<int>(v);
}

namespace {
int TouchScale(double c, double m) { return IRTube_TouchScale(c, m); }
}  // namespace

int HID_GetIRTubConfigInfoFromPcbdesign(const PCBDESIGNINFO* pDesign, int slot) {
    const char* fn = "HID_GetIRTubConfigInfoFromPcbdesign";
    if (!pDesign) {
        DebugLog(LOG_COM, fn, 3, "invalid parameter");
        return -1;
    }
    if (slot < 0 || slot >= IRENG_MAX_BOARDS) {
        DebugLog(LOG_COM, fn, 3, "GetSeq return (%d).", slot);
        return -1;
    }
    const PCBDESIGNINFO& d = *pDesign;
    // The engine's tables hold 1000 senders and 150 receivers.
    if (d.sndNum < 0 || d.sndNum > IRENG_MAX_SND || d.rcvNum < 0 || d.rcvNum > IRENG_MAX_RCV ||
        d.sndNum > PCB_MAX_SND) {
        DebugLog(LOG_COM, fn, 3, "invalid parameter: %d senders, %d receivers", d.sndNum, d.rcvNum);
        return -1;
    }
    CBaseInfo& b = g_cBaseInfo[slot];
    DebugLog(LOG_COM, fn, 7, "irtube summary config: tbsndnum=%d, rlsndnum=%d, tbrcvnum=%d, rlrcvnum=%d", d.tbsndnum,
             d.rlsndnum, d.tbrcvnum, d.rlrcvnum);
    if (d.rlrcvnum == 0) b.SetWorkMode(1);
    // Kept outside the loop so that a sender in no section inherits the last match. With sections
    // 0..9 and 12..19, senders 10 and 11 stay in section 0; senders ahead of the first match get 0
    // as well.
    int sec = 0;
    for (int s = 0; s < d.sndNum; ++s) {
        b.m_anSndXY[s][0] = TouchScale(d.sndX[s], d.maxx);
        b.m_anSndXY[s][1] = TouchScale(d.sndY[s], d.maxy);
        // the first section holding the sender, else the previous sender's
        const int nSec = d.secNum < PCB_MAX_RCV ? d.secNum : PCB_MAX_RCV;
        for (int j = 0; j < nSec; ++j) {
            if (d.secInfo[j].firstSnd <= s && s <= d.secInfo[j].lastSnd) {
                sec = j;
                break;
            }
        }
        b.m_anSndSec[s] = sec;
        DebugLog(LOG_COM, fn, 6, "SndIndex:%d, SectIndex:%d", s, sec);
    }
    // The summary indexes below come from the per-side counts, not from sndNum, so an index past
    // the design's senders yields 0.0 instead of an out-of-range read.
    auto sx = [&](int s) { return s >= 0 && s < d.sndNum ? d.sndX[s] : 0.0; };
    auto sy = [&](int s) { return s >= 0 && s < d.sndNum ? d.sndY[s] : 0.0; };
    // With tbsndnum 100 and rlsndnum 60 the first senders of the four sides are 0, 100, 160 and
    // 260; the last two are measured back from maxx and maxy.
    const float first0 = static_cast<float>(sx(0));
    const float first1 = static_cast<float>(sy(d.tbsndnum));
    const float first2 = static_cast<float>(d.maxx - sx(d.tbsndnum + d.rlsndnum));
    const float first3 = static_cast<float>(d.maxy - sy(2 * d.tbsndnum + d.rlsndnum));
    b.SetTubeSummary(d.tbrcvnum, d.rlrcvnum, d.tbsndnum, d.rlsndnum, static_cast<float>(d.maxx),
                     static_cast<float>(d.maxy), static_cast<float>(d.offsetx), static_cast<float>(d.offsety), first0,
                     first1, first2, first3);
    DebugLog(LOG_COM, fn, 7, "maxX=%f, maxY=%f, offsetX=%f, offsetY=%f, offsetfirst[%f][%f][%f][%f]", d.maxx, d.maxy,
             d.offsetx, d.offsety, first0, first1, first2, first3);
    DebugLog(LOG_COM, fn, 6, "get irtube sender config OK");
    std::unique_ptr<RCVINFO> rc(new RCVINFO);
    for (int i = 0; i < d.rcvNum; ++i) {
        const PCBRCVINFO& r = d.rcvInfo[i];
        // One record serves the whole loop, so it is cleared to keep the previous receiver's
        // values out.
        memset(rc.get(), 0, sizeof(RCVINFO));
        rc->rcvNo = i;
        rc->firstSnd = r.minSnd;
        rc->lastSnd = r.maxSnd;
        rc->range1First = r.range1First;
        rc->range1Last = r.range1Last;
        rc->range2First = r.range2First;
        rc->range2Last = r.range2Last;
        rc->sndCount = r.sndCount;
        rc->side = r.side;
        rc->group = 0;
        rc->x = TouchScale(r.x, d.maxx);
        rc->y = TouchScale(r.y, d.maxy);
        b.SetRcvInfo(*rc);
    }
    DebugLog(LOG_COM, fn, 6, "get irtube receiver config OK");
    return 0;
}

int IRTube_LayoutFromDesign(const char* szName, int slot, int* pWorkMode) {
    const char* fn = "IRTube_LayoutFromDesign";
    std::unique_ptr<PCBDESIGNINFO> d(new PCBDESIGNINFO);
    memset(d.get(), 0, sizeof(PCBDESIGNINFO));
    if (!g_cPcbDesign.GetParam(szName ? szName : "", d.get())) {
        DebugLog(LOG_COM, fn, 3, "g_cPcbDesign.GetParam by name(%s) error", szName ? szName : "");
        return -1;
    }
    if (HID_GetIRTubConfigInfoFromPcbdesign(d.get(), slot) != 0) return -2;
    // Written on success alone, so the caller's preset survives a failure.
    if (pWorkMode) *pWorkMode = d->workMode;
    return 0;
}

int IRTube_SetupFromDesign(const char* szName, int slot) {
    int workMode = 1;
    if (IRTube_LayoutFromDesign(szName, slot, &workMode) != 0) return 0;
    // The layout call has already range-checked slot, which makes the index valid here.
    const int rc = g_cBaseInfo[slot].FinishSet(slot, workMode);
    if (rc != 1)
        DebugLog(LOG_COM, "IRTube_SetupFromDesign", 3, "[%d]layout of design %s refused by the engine", slot, szName);
    return rc;
}
