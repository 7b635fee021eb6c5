#pragma once
// Start and end of a board's read thread, shared by the serial families.
#include "pipeline/ConnectPool.h"
#include "pipeline/ThreadTable.h"

#include <atomic>
#include <cstdint>

// Thread-table ids of the read threads, one per pool slot.
extern std::atomic<uint32_t> g_anBoardThreadId[MAX_BOARD_NUM];

// Starts fn with the slot's CONNECTINFO through the thread table and stores
// the id in its hThread (high half 0). 0, or -1 when the thread did not start.
int Dev_StartBoardThread(int seq, VOS_THREADFN fn);
// Pool slot of a CONNECTINFO inside g_cPool, else -1.
int Dev_SeqOfConnectInfo(const CONNECTINFO* pCi);
// The read thread's last act: frees its thread-table entry (when it has one).
void Dev_ReleaseBoardThread(int seq);
