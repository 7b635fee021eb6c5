/*
 * Runs real threads through the thread table: a caller-owned id variable is filled at the start,
 * the stop is requested by that id, and the worker ends by releasing its entry, which sets the
 * variable back to 0. The tests wait for that 0, since nothing here joins a thread. Each test
 * clears the table first, so that it starts with every place free.
 */
#include "pipeline/PubUtil.h"
#include "pipeline/ThreadTable.h"

#include <atomic>
#include <gtest/gtest.h>

namespace {
// A worker that follows the stop protocol: poll the flag, release at the end.
struct WORKER {
    std::atomic<uint32_t> id{0};
    std::atomic<int> rounds{0};
};
unsigned PollingWorker(void* p) {
    WORKER* w = static_cast<WORKER*>(p);
    // Any non-zero answer ends the loop: a stop request, but also the -1 of an id the table does
    // not know.
    while (VOS_GetThreadStopFlag(w->id.load()) == 0) {
        ++w->rounds;
        Pub_Sleep(1);
    }
    // The last use of w: once the id reads 0, the waiting test may return and destroy the WORKER.
    VOS_ReleaseThread(&w->id);
    return 0;
}
unsigned Noop(void*) { return 0; }
}  // namespace

TEST(ThreadTable, StopProtocol) {
    VOS_ClearThreadTable();
    WORKER w;
    ASSERT_EQ(VOS_CreateThread(&w.id, PollingWorker, &w), 0);
    const uint32_t id = w.id.load();
    ASSERT_NE(id, 0u);
    EXPECT_EQ(VOS_GetThreadStopFlag(id), 0);
    while (w.rounds.load() < 3) Pub_Sleep(1);
    EXPECT_EQ(VOS_DestroyThread(id), 0);
    for (int i = 0; i < 2000 && w.id.load() != 0; ++i) Pub_Sleep(1);  // the stopper waits for the release
    EXPECT_EQ(w.id.load(), 0u);
    EXPECT_EQ(VOS_GetThreadStopFlag(id), -1);
    EXPECT_EQ(VOS_DestroyThread(id), -1);  // released already
}

TEST(ThreadTable, BadArgumentsAndUnknownIds) {
    VOS_ClearThreadTable();
    std::atomic<uint32_t> id{0};
    EXPECT_EQ(VOS_CreateThread(nullptr, Noop, nullptr), -1);
    EXPECT_EQ(VOS_CreateThread(&id, nullptr, nullptr), -1);
    EXPECT_EQ(VOS_DestroyThread(0), -1);
    EXPECT_EQ(VOS_GetThreadStopFlag(0), -1);
    EXPECT_EQ(VOS_GetThreadStopFlag(123456), -1);
    VOS_ReleaseThread(&id);  // a zero variable: nothing happens
    EXPECT_EQ(id.load(), 0u);
}

TEST(ThreadTable, FullTableRefusesToStartAThread) {
    VOS_ClearThreadTable();
    // Static, so that threads still running after a failed ASSERT keep valid memory.
    static WORKER workers[VOS_MAX_THREADS];
    for (auto& w : workers) ASSERT_EQ(VOS_CreateThread(&w.id, PollingWorker, &w), 0);
    std::atomic<int> ran{0};
    std::atomic<uint32_t> extra{0};
    auto mark = [](void* p) -> unsigned { ++*static_cast<std::atomic<int>*>(p); return 0; };
    EXPECT_EQ(VOS_CreateThread(&extra, mark, &ran), -1);
    EXPECT_EQ(extra.load(), 0u);
    for (auto& w : workers) VOS_DestroyThread(w.id.load());
    for (auto& w : workers)
        for (int i = 0; i < 5000 && w.id.load() != 0; ++i) Pub_Sleep(1);
    // Gives a thread started by mistake time to raise ran before the check.
    Pub_Sleep(20);
    EXPECT_EQ(ran.load(), 0);
    // Entries are free again.
    WORKER again;
    EXPECT_EQ(VOS_CreateThread(&again.id, PollingWorker, &again), 0);
    VOS_DestroyThread(again.id.load());
    for (int i = 0; i < 2000 && again.id.load() != 0; ++i) Pub_Sleep(1);
}
