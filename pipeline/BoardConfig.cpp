// Support for the general configuration of standard-module boards: its
// checksum and the mixed hotkey table filled from a key layout.
#include "pipeline/BoardConfig.h"

#include "store/Log.h"

#include <cstring>

// Adds up the 780 bytes before SumLen as unsigned values, at most 780 * 255 = 198900, so the sum
// cannot overflow. The log shows the CheckSum stored in the record, while the return value is the
// computed one; comparing the two is left to the caller.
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
        // A layout without keys ends the fill for board types below 8; higher types still have
        // their slots looked at.
        if (keyInfo.nTotalNum == 0 && pInfo->BoardType < 8) return;
        // Empty slots do not advance entry, so the table is packed: keys in slots 3 and 60 become
        // entries 0 and 1.
        if (keyInfo.nSeqNo[i] == 0) continue;
        const int32_t kx0 = keyInfo.X0[i], kx1 = keyInfo.X1[i], ky0 = keyInfo.Y0[i], ky1 = keyInfo.Y1[i];
        COMMMIXHOTKEY& e = pInfo->stMixHotkey[entry];
        e.index = entry;
        e.x0 = kx0 < kx1 ? kx0 : kx1;
        e.y0 = ky0 < ky1 ? ky0 : ky1;
        e.x1 = kx0 < kx1 ? kx1 : kx0;
        e.y1 = ky0 < ky1 ? ky1 : ky0;
        e.K0 = keyInfo.K0[i];
        e.K1 = keyInfo.K1[i];
        e.K3 = keyInfo.K3[i];
        e.spare = 0;
        e.C0 = keyInfo.nTotalNum;
        DebugLog(LOG_GUI, "Pub_FillCommBrdInfoMixHotkeyInfo", 7,
                 "ulIndex(%d), X0[%d],Y0[%d],X1[%d],Y1[%d],K0[%d],K1[%d],K3[%d],keynum[%d]", i, kx0, ky0, kx1, ky1,
                 keyInfo.K0[i], keyInfo.K1[i], keyInfo.K3[i], keyInfo.nTotalNum);
        ++entry;
    }
}
