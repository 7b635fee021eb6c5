/*
 * Ties a pool slot to its read thread through one shared id array: starting a thread fills the
 * slot's entry, and the release acts when the calling thread's own id is the one stored there.
 */
#include "devices/BoardThreads.h"

std::atomic<uint32_t> g_anBoardThreadId[MAX_BOARD_NUM];

int Dev_StartBoardThread(int seq, VOS_THREADFN fn) {
    if (seq < 0 || seq >= MAX_BOARD_NUM || !fn) return -1;
    if (VOS_CreateThread(&g_anBoardThreadId[seq], fn, &g_cPool.ConInfo[seq]) != 0) return -1;
    g_cPool.ConInfo[seq].hThread = static_cast<int64_t>(g_anBoardThreadId[seq].load());
    return 0;
}

int Dev_SeqOfConnectInfo(const CONNECTINFO* pCi) {
    if (!pCi) return -1;
    for (int i = 0; i < MAX_BOARD_NUM; ++i)
        if (pCi == &g_cPool.ConInfo[i]) return i;
    return -1;
}

void Dev_ReleaseBoardThread(int seq) {
    if (seq < 0 || seq >= MAX_BOARD_NUM) return;
    const uint32_t me = VOS_CurrentThreadId();
    // Without the test for 0, a caller whose id is 0 would match an empty entry.
    if (me != 0 && g_anBoardThreadId[seq].load() == me) VOS_ReleaseThread(&g_anBoardThreadId[seq]);
}
