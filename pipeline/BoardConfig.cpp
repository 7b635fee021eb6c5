// Support for the general configuration of standard-module boards: its
// checksum and the mixed hotkey table filled from a key layout.
#include "pipeline/BoardConfig.h"

#include "app/Log.h"

#include <cstring>

uint32_t Pub_CheckSumOfCommBoardInfo(COMMBOARDINFO info) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&info);
    uint32_t sum = 0;
    for (int i = 0; i < 780; ++i) sum += p[i];
    DebugLog(LOG_PUB, "Pub_CheckSumOfCommBoardInfo", 6, "  SumLen:%d", 780);
    DebugLog(LOG_PUB, "Pub_CheckSumOfCommBoardInfo", 6, "  CheckSum:%u", info.CheckSum);
    return sum;
}

void Pub_FillCommBrdInfoMixHotkeyInfo(COMMBOARDINFO* pInfo, KEYINFO keyInfo) {
    if (!pInfo) return;
    int entry = 0;
    for (int i = 0; i < 150 && entry < 6; ++i) {
        if (keyInfo.nTotalNum == 0 && pInfo->BoardType < 8) return;
        const KEYITEM& k = keyInfo.keys[i];
        if (k.nSeqNo == 0) continue;
        COMMMIXHOTKEY& e = pInfo->stMixHotkey[entry];
        e.index = entry;
        e.x0 = k.X0 < k.X1 ? k.X0 : k.X1;
        e.y0 = k.Y0 < k.Y1 ? k.Y0 : k.Y1;
        e.x1 = k.X0 < k.X1 ? k.X1 : k.X0;
        e.y1 = k.Y0 < k.Y1 ? k.Y1 : k.Y0;
        e.K0 = k.K0;
        e.K1 = k.K1;
        e.K3 = k.K3;
        e.spare = 0;
        e.C0 = keyInfo.nTotalNum;
        DebugLog(LOG_GUI, "Pub_FillCommBrdInfoMixHotkeyInfo", 7,
                 "ulIndex(%d), X0[%d],Y0[%d],X1[%d],Y1[%d],K0[%d],K1[%d],K3[%d],keynum[%d]", i, k.X0, k.Y0, k.X1, k.Y1,
                 k.K0, k.K1, k.K3, keyInfo.nTotalNum);
        ++entry;
    }
}
