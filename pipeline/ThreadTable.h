#pragma once
// The thread table: every worker thread is started here and recorded with a
// stop flag. A thread is never killed: its stopper sets the flag and the
// thread, which polls it, ends itself and releases its entry.
#include <atomic>
#include <cstdint>

#define VOS_MAX_THREADS 100

struct VOS_THREADENTRY {
    std::atomic<uint32_t> nThreadId;  // 0 = free
    std::atomic<uint32_t> nStopFlag;  // 0 run, 1 stop
};
extern VOS_THREADENTRY VOS_ThreadTable[VOS_MAX_THREADS];

typedef unsigned (*VOS_THREADFN)(void* pArg);

// Starts fn(arg) on a new detached thread and records it. The new thread's id
// is in *pThreadId before fn runs. -1 for null arguments, a failed start, or
// a full table (then the thread is not started at all).
int VOS_CreateThread(std::atomic<uint32_t>* pThreadId, VOS_THREADFN fn, void* pArg);
// Asks the thread to stop (sets its flag); does not wait. -1 when unknown.
int VOS_DestroyThread(uint32_t threadId);
// 0 run, 1 stop, -1 unknown (so a polling loop also ends when its entry is gone).
int VOS_GetThreadStopFlag(uint32_t threadId);
// Frees every entry holding *pThreadId and zeroes it; the thread's last act.
void VOS_ReleaseThread(std::atomic<uint32_t>* pThreadId);
// Clears all entries (pipeline start).
void VOS_ClearThreadTable();
// The id the table gives the calling thread (0 for threads not started here).
uint32_t VOS_CurrentThreadId();
