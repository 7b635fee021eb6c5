// A read thread asks to become time-critical: granted only as far as the
// real-time limit allows, and the thread's policy says what happened.
#include "platform/Priority.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>

TEST(Priority, ThreadPriorityFollowsTheRealTimeLimit) {
    rlimit rl{};
    ASSERT_EQ(getrlimit(RLIMIT_RTPRIO, &rl), 0);
    int result = 99, policy = -1;
    std::thread t([&] {
        result = Plat_Priority().RaiseThreadPriority();
        sched_param sp{};
        pthread_getschedparam(pthread_self(), &policy, &sp);
    });
    t.join();
    if (rl.rlim_cur == 0) {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(policy, SCHED_OTHER);
    } else {
        EXPECT_EQ(result == 0, policy == SCHED_FIFO);
    }
}

TEST(Priority, FakeCountsThreadRequests) {
    CFakePriority fake;
    fake.m_nThreadResult = -1;
    Plat_SetPriority(&fake);
    EXPECT_EQ(Plat_Priority().RaiseThreadPriority(), -1);
    EXPECT_EQ(fake.m_nThreadCalls.load(), 1);
    Plat_SetPriority(nullptr);
}
