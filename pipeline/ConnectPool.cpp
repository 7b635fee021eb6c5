#include "pipeline/ConnectPool.h"

#include <cstring>

CConnectPool g_cPool;

CConnectPool::CConnectPool() : m_nTotalNum(0) {
    memset(ConInfo, 0, sizeof(ConInfo));
    memset(HotInfo, 0, sizeof(HotInfo));
    memset(FreqInfo, 0, sizeof(FreqInfo));
    for (int& s : Slot) s = -1;
}

int CConnectPool::GetSeqByIndex(int n) const {
    if (n < 0) return -1;
    for (int seq = 0; seq < MAX_BOARD_NUM; ++seq) {
        if (Slot[seq] == 1 && n-- == 0) return seq;
    }
    return -1;
}

int CConnectPool::GetSeqByComNo(int comNo) const {
    for (int seq = 0; seq < MAX_BOARD_NUM; ++seq) {
        if (Slot[seq] == 1 && ConInfo[seq].comNo == comNo) return seq;
    }
    return -1;
}
