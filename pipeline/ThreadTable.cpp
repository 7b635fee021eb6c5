/*
 * Keeps a fixed table of threads so that they can be asked to stop by id. VOS_CreateThread claims
 * an entry and starts a detached thread through ThreadTrampoline; VOS_DestroyThread sets the flag
 * in that entry, and the thread reads it through VOS_GetThreadStopFlag. Nothing here joins a
 * thread or frees its entry when it ends, so the started function must call VOS_ReleaseThread
 * itself or the entry stays taken.
 */
#include "pipeline/ThreadTable.h"

#include "store/Log.h"
#include "platform/Clock.h"
#include "pipeline/BoardWake.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <pthread.h>

VOS_THREADENTRY VOS_ThreadTable[VOS_MAX_THREADS];

namespace {
std::atomic<uint32_t> g_nNextThreadId{1};
thread_local uint32_t t_nThreadId = 0;

struct THREADSTART {
    VOS_THREADFN fn;
    void* pArg;
    uint32_t nId;
    std::shared_ptr<void> clockToken;  // a test's clock waits for the thread while it runs
};

void* ThreadTrampoline(void* p) {
    std::unique_ptr<THREADSTART> st(static_cast<THREADSTART*>(p));
    CPlatClockThreadScope clockScope(std::move(st->clockToken));
    // Set before fn runs, so that VOS_CurrentThreadId already answers inside it.
    t_nThreadId = st->nId;
    st->fn(st->pArg);
    return nullptr;
}

uint32_t NewId() {
    uint32_t id;
    // Zero marks a free entry, so it is skipped when the counter wraps around.
    while ((id = g_nNextThreadId.fetch_add(1)) == 0) {}
    return id;
}
}  // namespace

uint32_t VOS_CurrentThreadId() { return t_nThreadId; }

void VOS_ClearThreadTable() {
    for (auto& e : VOS_ThreadTable) {
        e.nThreadId.store(0);
        e.nStopFlag.store(0);
    }
}

int VOS_CreateThread(std::atomic<uint32_t>* pThreadId, VOS_THREADFN fn, void* pArg) {
    if (pThreadId == nullptr || fn == nullptr) {
        DebugLog(LOG_PUB, "VOS_CreateThread", 3, "Input invalid");
        return -1;
    }
    const uint32_t id = NewId();
    // Take a free entry first: a thread that cannot be recorded could never be
    // asked to stop, so it is not started.
    int slot = -1;
    for (int i = 0; i < VOS_MAX_THREADS && slot < 0; ++i) {
        uint32_t expect = 0;
        // The exchange succeeds only on a free entry, so two threads creating at the same time
        // cannot claim the same one.
        if (VOS_ThreadTable[i].nThreadId.compare_exchange_strong(expect, id)) {
            VOS_ThreadTable[i].nStopFlag.store(0);
            slot = i;
        }
    }
    if (slot < 0) {
        DebugLog(LOG_PUB, "VOS_CreateThread", 3, "thread table full (%d entries), thread not started",
                 VOS_MAX_THREADS);
        return -1;
    }
    pThreadId->store(id);
    pthread_t th;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto pStart = std::make_unique<THREADSTART>(THREADSTART{fn, pArg, id, Plat_ClockThread()});
    const int rc = pthread_create(&th, &attr, ThreadTrampoline, pStart.get());
    pthread_attr_destroy(&attr);
    // The new thread may have deleted the start record by now; release only gives up the pointer
    // and does not touch the object.
    if (rc == 0) pStart.release();  // the new thread owns it
    if (rc != 0) {
        DebugLog(LOG_PUB, "VOS_CreateThread", 6, "_beginthreadex return null");
        DebugLog(LOG_PUB, "VOS_CreateThread", 3, "_beginthreadex Failed::(%d, %s)", rc, strerror(rc));
        VOS_ThreadTable[slot].nThreadId.store(0);
        pThreadId->store(0);
        return -1;
    }
    return 0;
}

int VOS_DestroyThread(uint32_t threadId) {
    if (threadId == 0) return -1;
    for (auto& e : VOS_ThreadTable) {
        if (e.nThreadId.load() == threadId) {
            DebugLog(LOG_PUB, "VOS_DestroyThread", 6, "VOS_DestroyThread(%u) OK!!!", threadId);
            // Set before the wake-up, since a thread woken first could still read 0 and go back to
            // waiting.
            e.nStopFlag.store(1);
            BoardWake_All();  // a thread that waits on its device sees the flag at once
            return 0;
        }
    }
    return -1;
}

int VOS_GetThreadStopFlag(uint32_t threadId) {
    if (threadId == 0) return -1;
    for (auto& e : VOS_ThreadTable)
        if (e.nThreadId.load() == threadId) return static_cast<int>(e.nStopFlag.load());
    return -1;
}

void VOS_ReleaseThread(std::atomic<uint32_t>* pThreadId) {
    if (!pThreadId) return;
    const uint32_t id = pThreadId->load();
    if (id == 0) return;
    for (auto& e : VOS_ThreadTable) {
        if (e.nThreadId.load() == id) {
            // The flag is cleared while the entry is still owned. Once the id is 0 another creator
            // may claim the entry, and a late clear could wipe out a stop meant for its thread.
            e.nStopFlag.store(0);
            e.nThreadId.store(0);
        }
    }
    pThreadId->store(0);
}
